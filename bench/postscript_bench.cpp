// PostScript writer throughput. Procedure calls: a page of rectangles written
// as numbers and calls, against appending the same text already formatted
// (vs_memcpy: the writer's speed as a fraction of copying its output).
// Data: 1 MB of image bytes in each encoding (hexadecimal, ASCII base-85,
// protected binary), against copying the bytes (vs_memcpy).
// Text: the sample text page (four faces of DejaVu, turned and styled
// lines) as the first page of a job through the PostScript generator and
// through the PCL XL generator, each in a printer chain writing to a memory
// port: the PostScript page's time against the PCL XL page's
// (vs_pclxl), and counters with the bytes of each and their ratio
// (ps_vs_pclxl_bytes; goal: at most 2).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/pairedtiming.h"
#include "pdl/pclxl/kestrin.h"
#include "pdl/postscript/postscript.h"
#include "pdl/postscript/pswriter.h"
#include "pipeline/documentcommands.h"
#include "pipeline/memoryport.h"
#include "pipeline/printer.h"
#include "settings/attrids.h"
#include "settings/state.h"
#include "tools/demotext.h"

namespace {

class CountingSink : public GPSWriterSink {
 public:
  int32_t GetValue() const override { return 0; }
  void Flush(const uint8_t* buffer, uint32_t length) override {
    benchmark::DoNotOptimize(buffer);
    bytes += length;
  }
  uint64_t bytes = 0;
};

constexpr int kFigures = 5000;

void WriteFigures(GPSWriter& w) {
  for (int i = 0; i < kFigures; ++i) {
    const auto x = static_cast<int16_t>(i % 4000);
    const auto y = static_cast<int16_t>(i % 6000);
    w.Call(PSToken("O"));
    w.Operand(static_cast<int16_t>(120), static_cast<int16_t>(80), x, y, 0);
    w.Call(PSToken("B"));
  }
}

void BM_Calls(benchmark::State& state) {
  CountingSink sink;
  GPSWriter writer(&sink);
  // The same output, formatted once.
  std::string text;
  {
    struct Collect : GPSWriterSink {
      int32_t GetValue() const override { return 0; }
      void Flush(const uint8_t* buffer, uint32_t length) override {
        out->append(reinterpret_cast<const char*>(buffer), length);
      }
      std::string* out;
    } collect;
    collect.out = &text;
    GPSWriter formatter(&collect);
    WriteFigures(formatter);
    formatter.Flush();
  }
  std::vector<char> copy(text.size());
  PairedTiming(
      state, "memcpy",
      [&] {
        WriteFigures(writer);
        writer.Flush();
      },
      [&] {
        std::memcpy(copy.data(), text.data(), text.size());
        benchmark::DoNotOptimize(copy.data());
      });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_Data(benchmark::State& state) {
  std::vector<uint8_t> data(1 << 20);
  std::mt19937 random(7);
  for (uint8_t& byte : data) byte = static_cast<uint8_t>(random() >> 24);
  CountingSink sink;
  GPSWriter writer(&sink);
  writer.SetBase85Mode(state.range(0) == 1);
  writer.SetBinaryMode(state.range(0) == 2);
  std::vector<uint8_t> copy(data.size());
  PairedTiming(
      state, "memcpy",
      [&] {
        writer.BeginData(false, true);
        writer.WriteData(data.data(), static_cast<uint32_t>(data.size()));
        writer.EndData(false, true);
        writer.Flush();
      },
      [&] {
        std::memcpy(copy.data(), data.data(), data.size());
        benchmark::DoNotOptimize(copy.data());
      });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

// One job of the sample text page through a printer holding the generator;
// answers the bytes the port received.
template <typename Generator>
size_t TextJobBytes(const std::vector<GCommand*>& page) {
  GMemoryPortProvider memory;
  GProviderRegistration registration(memory, kMemoryPortProviderName);
  GCountedPtr printer(new GPrinter(AttributeId::PrinterNode));
  GCountedPtr model(new Generator("GENERATOR", nullptr, nullptr, AttributeId::PdlNode));
  model.As<Generator>()->Accept(*printer.As<GPrinter>());
  GCountedRef out;
  auto send = [&](GCommand* command) {
    out = command;
    printer.As<GPrinter>()->ProcessHeld(out);
  };
  send(new GDocumentStart(u"Bench", u"LPT1:", nullptr, 0));
  send(new GPageStart(new GState(kPageGroupId), 0));
  for (GCommand* graphic : page) send(static_cast<GCommand*>(graphic->copy()));
  send(new GPageEnd());
  send(new GDocumentEnd());
  out.Reset();
  return memory.Record().bytes.size();
}

void BM_TextPageBytes(benchmark::State& state) {
  std::vector<GCountedPtr> held;
  std::vector<GCommand*> page;
  for (GCommand* command : demo::TextPage()) {
    held.emplace_back(command);
    page.push_back(command);
  }
  if (page.empty()) {
    state.SkipWithError("fonts-dejavu is not installed");
    return;
  }
  size_t postscript = 0;
  size_t pclxl = 0;
  PairedTiming(
      state, "pclxl", [&] { postscript = TextJobBytes<GPostScript>(page); },
      [&] { pclxl = TextJobBytes<GKestrin>(page); });
  state.counters["ps_bytes"] = static_cast<double>(postscript);
  state.counters["pclxl_bytes"] = static_cast<double>(pclxl);
  state.counters["ps_vs_pclxl_bytes"] = pclxl != 0 ? static_cast<double>(postscript) / static_cast<double>(pclxl) : 0;
}

}  // namespace

BENCHMARK(BM_TextPageBytes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Calls)->UseManualTime();
// 0 hexadecimal, 1 ASCII base-85, 2 protected binary.
BENCHMARK(BM_Data)->Arg(0)->Arg(1)->Arg(2)->UseManualTime();
