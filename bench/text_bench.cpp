// Text pages through the PCL XL and the PostScript generator: a full page of
// 60 lines of 80 characters in a TrueType face (DejaVu Sans through the
// TrueType reader), sent as text commands through the printer chain into a
// memory port, against the same page's operators written straight into the
// generator's writer with a font the printer already holds (vs_writers: the
// generator's speed as a fraction of the bare writers'). Counters: pages/s;
// the bytes of the first page, which downloads the font and its characters
// (goal for PCL XL: at most 20 KB); the bytes of a later page; and the later
// page's size against the bare writers' page.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/pairedtiming.h"
#include "bench/textpage.h"
#include "fonts/textgraphic.h"
#include "pdl/pclxl/kestrin.h"
#include "pdl/pclxl/xloperators.h"
#include "pdl/postscript/postscript.h"
#include "pdl/postscript/pswriter.h"
#include "pipeline/documentcommands.h"
#include "pipeline/memoryport.h"
#include "pipeline/printer.h"
#include "settings/attrids.h"
#include "settings/media.h"
#include "settings/state.h"
#include "tests/fixtures/standinfont.h"

namespace {

using benchtext::kAdvance;
using benchtext::kColumns;
using benchtext::kLineHeight;
using benchtext::kLines;
using benchtext::PageLines;
using benchtext::TextPage;

class CountingSink : public XLSink {
 public:
  int16_t Flush(XLStream&, uint32_t, const uint8_t* buffer, int32_t length) override {
    if (length > 0) benchmark::DoNotOptimize(buffer[length - 1]);
    bytes += length;
    return 0;
  }
  int64_t bytes = 0;
};

void WriteTextPage(XLStream* s, const std::vector<std::u16string>& lines) {
  const std::vector<int16_t> spacing(kColumns, kAdvance);
  XLWriteSetFont(s, "DejaVuSans", 100.0f, 2);
  for (int i = 0; i < kLines; ++i) {
    std::vector<uint16_t> codes(lines[i].begin(), lines[i].end());
    XLWriteSetCursorSInt16(s, 300, static_cast<int16_t>(300 + i * kLineHeight));
    XLWriteText(s, codes.data(), codes.size(), spacing.data());
  }
}

// The first page (downloads) and a later page through a printer holding the
// generator, then later pages timed against `reference` (which answers the
// bytes of its page).
template <class Generator, class Reference>
void TextPages(benchmark::State& state, const char* name, Reference&& reference) {
  GMemoryPortProvider memory;
  GProviderRegistration registration(memory, kMemoryPortProviderName);
  GCountedPtr printer(new GPrinter(AttributeId::PrinterNode));
  GCountedPtr model(new Generator(name, nullptr, nullptr, AttributeId::PdlNode));
  printer.As<GPrinter>()->InstallGenerator(*model.As<Generator>());
  GCountedRef out;
  auto send = [&](GCommand* command) {
    out = command;
    printer.As<GPrinter>()->ProcessHeld(out);
  };
  GCountedPtr font(standin::NewFont(standin::Description("DejaVu Sans", 100, 16, 0, 0xFFFF), 3));
  if (!font.As<standin::Font>()->Own().ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) {
    state.SkipWithError("fonts-dejavu is not installed");
    return;
  }
  const std::vector<std::u16string> lines = PageLines();
  const std::vector<GCountedPtr> page = TextPage(font.As<GFont>(), lines);
  auto sendPage = [&] {
    // A4 at 600 dpi with margins of 100 dots.
    auto* group = new GState(kPageGroupId);
    group->Add(new GMedia("A4", GMediaSize{4960, 7016}, GMediaSize{4760, 6816}, GMediaPoint{100, 100}, 0, 9, 600, 600,
                          AttributeId::CurrentMedia, 0, "", ""));
    send(new GPageStart(group, 0));
    for (const GCountedPtr& graphic : page) send(static_cast<GCommand*>(graphic.Get()));
    send(new GPageEnd());
  };
  send(new GDocumentStart(u"Bench", u"LPT1:", nullptr, 0));
  memory.Record().Clear();
  sendPage();
  const auto firstPage = static_cast<double>(memory.Record().bytes.size());
  memory.Record().Clear();
  sendPage();
  const auto laterPage = static_cast<double>(memory.Record().bytes.size());
  const auto referencePage = static_cast<double>(reference(lines));
  PairedTiming(
      state, "writers",
      [&] {
        sendPage();
        memory.Record().Clear();
      },
      [&] { reference(lines); });
  send(new GDocumentEnd());
  out.Reset();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["first_page_bytes"] = firstPage;
  state.counters["later_page_bytes"] = laterPage;
  state.counters["size_vs_writers"] = referencePage != 0 ? laterPage / referencePage : 0;
}

void BM_KestrinTextPages(benchmark::State& state) {
  CountingSink sink;
  XLStreamPtr reference(XLCreateStream(8192, &sink, 0));
  TextPages<GKestrin>(state, "PCL XL", [&](const std::vector<std::u16string>& lines) {
    sink.bytes = 0;
    XLWriteBeginPage(reference.get(), 0, 2, 1);
    WriteTextPage(reference.get(), lines);
    XLWriteEndPageCopies(reference.get(), 1);
    XLFlushStream(reference.get());
    return sink.bytes;
  });
}
BENCHMARK(BM_KestrinTextPages)->UseManualTime();

class PSCountingSink : public GPSWriterSink {
 public:
  int32_t GetValue() const override { return 0; }
  void Flush(const uint8_t* buffer, uint32_t length) override {
    if (length > 0) benchmark::DoNotOptimize(buffer[length - 1]);
    bytes += length;
  }
  int64_t bytes = 0;
};

// The page's runs as the PostScript generator shows them: position, font
// matrix, codes and advances of each line.
void WritePostScriptPage(GPSWriter& w, const std::vector<std::u16string>& lines) {
  const std::vector<int16_t> spacing(kColumns, kAdvance);
  std::vector<uint8_t> codes(kColumns);
  w.Append("%%Page: 1 1\r\n");
  for (int i = 0; i < kLines; ++i) {
    for (int c = 0; c < kColumns; ++c) codes[c] = static_cast<uint8_t>(lines[i][c]);
    w.Append("BRUSH_TYPE psisfill pop\r\n");
    w.WriteNumber(300);
    w.WriteNumber(300 + i * kLineHeight);
    w.Call(PSToken("Q"));
    w.Append("[ 100 0 0 -100 0 0 ] 0 /F000000 DF ");
    w.WriteHexString(codes.data(), kColumns);
    w.WriteNumberArray(spacing.data(), kColumns);
    w.Append(" 0  XS\r\n");
  }
  w.Append("showpage\r\n");
}

void BM_PostScriptTextPages(benchmark::State& state) {
  PSCountingSink sink;
  GPSWriter writer(&sink);
  TextPages<GPostScript>(state, "PostScript", [&](const std::vector<std::u16string>& lines) {
    sink.bytes = 0;
    WritePostScriptPage(writer, lines);
    writer.Flush();
    return sink.bytes;
  });
}
BENCHMARK(BM_PostScriptTextPages)->UseManualTime();

}  // namespace
