// Pages a second through the whole graphics library from the engine's DDI
// calls: the driver host enables a PDEV of the sample model and prints
// documents of ten blank or ten simple pages (a few filled and stroked
// shapes), or ten text pages (forty lines each in three DejaVu faces, some
// simulated bold and so sent as glyph bitmaps, one line turned). The
// reference ("vs_spool") is the spooler taking the same job's bytes alone,
// so the counter tells how far the library is from the cost of merely
// delivering its output; "bytes_per_page" is what a page costs on the wire.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "bench/pairedtiming.h"
#include "platform/os/store.h"
#include "tools/driverhost.h"

namespace {

namespace dh = driverhost;

constexpr int kPages = 10;
constexpr char kPrinter[] = "Bench";

std::string Document(bool shapes) {
  std::string script = "startdoc 1 \"Bench\"\n";
  for (int page = 0; page < kPages; ++page) {
    script += "startpage\n";
    if (shapes) {
      script +=
          "rect 600 600 1300 1300 fill=DC1E1E pen=000000 width=6\n"
          "rect 1500 600 2200 1300 fill=1EA03C\n"
          "polygon pen=7800A0 width=8 dash=60,30 2400,1600 2620,2250 3300,2250 2750,2650\n"
          "bezier pen=0078C8 width=10 600,3800 750,3500 900,4100 1050,3800\n";
    }
    script += "sendpage\n";
  }
  return script + "enddoc\n";
}

std::string TextDocument() {
  static const char* const kFaces[] = {"DejaVuSans.ttf", "DejaVuSerif.ttf", "DejaVuSansMono.ttf"};
  static const char* const kTexts[] = {
      "Revenue grew by 12 % over the quarter, led by the northern region.",
      "Costs fell in every region; figures are rounded to the nearest thousand.",
      "See the notes on page 3 for the treatment of one-off items.",
  };
  constexpr int kLines = 40;
  std::string script = "startdoc 1 \"Bench\"\n";
  for (int page = 0; page < kPages; ++page) {
    script += "startpage\n";
    script += "text DejaVuSans.ttf 200 600,500 \"Quarterly report, page " + std::to_string(page + 1) + "\"\n";
    for (int line = 0; line < kLines; ++line) {
      // Paragraphs of a face follow each other, as in a report.
      const int face = line * 3 / kLines;
      script += std::string("text ") + kFaces[face] + " 100 600," + std::to_string(800 + line * 150) + " \"" +
                kTexts[line % 3] + "\"" + (line % 10 == 9 ? " bold" : "") + "\n";
    }
    script += "text DejaVuSerif.ttf 120 4500,6500 \"Draft - not for circulation\" angle=90\n";
    script += "sendpage\n";
  }
  return script + "enddoc\n";
}

// The library loaded once for the run, with its printer in a private store.
struct Host {
  std::string directory;
  dh::DriverLibrary library;
  std::unique_ptr<dh::PrinterSession> session;
  bool ok = false;

  Host() {
    directory = (std::filesystem::temp_directory_path() / ("prn-ddi-bench-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(directory);
    setenv("PRN_STATE_DIR", directory.c_str(), 1);
    StoreSetDirectory(directory);
    new dh::HostFactory;
    CreateDriverServer();
    std::string error;
    const std::string model = dh::ProgramDirectory() + "/models/colourlaser.model";
    ok = dh::InstallPrinter({kPrinter, "Quvantis ColourLaser 5500 Series PCL XL", "FILE:", model, {}, "RAW"}, &error) &&
         library.Load(dh::ProgramDirectory(), "prngfx", &error);
    if (ok) {
      session = std::make_unique<dh::PrinterSession>(library);
      ok = session->Open(kPrinter, dh::MakeDevmode(kPrinter, {}));
    }
  }
  ~Host() {
    session.reset();
    library.Unload();
    DeleteDriverServer();
    DeleteOSFactory();
    StoreClose();
    std::filesystem::remove_all(directory);
  }
};

Host& TheHost() {
  static Host host;
  return host;
}

void PrintScript(benchmark::State& state, const std::string& document) {
  Host& host = TheHost();
  if (!host.ok) {
    state.SkipWithError("the graphics library could not be loaded");
    return;
  }
  const std::string out = host.directory + "/job.pxl";
  std::string error;
  const auto calls = dh::ParseJobScript(document, &error);
  dh::ScriptPlayer first(*host.session, kPrinter, out);
  if (!first.Play(calls, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<uint8_t> bytes;
  dh::ReadFile(out, &bytes);
  const std::string copy = host.directory + "/copy.pxl";
  PairedTiming(
      state, "spool",
      [&] {
        dh::ScriptPlayer player(*host.session, kPrinter, out);
        player.Play(calls, &error);
      },
      [&] {
        SpoolerStartDocPrinter(host.session->Printer(), "Bench", copy);
        uint32_t written = 0;
        SpoolerWritePrinter(host.session->Printer(), bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
        SpoolerEndDocPrinter(host.session->Printer());
      });
  state.counters["pages_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPages,
                                                     benchmark::Counter::kIsRate);
  state.counters["bytes_per_page"] = static_cast<double>(bytes.size()) / kPages;
}

// The same simple pages rasterised (render mode 3): drawn band by band by the
// engine's routines into the band bitmap, each band sent as an image. The
// reference is the vector job of the same pages, so "vs_vector" is the
// banded page rate as a fraction of the vector page rate.
void BM_DdiBandedPages(benchmark::State& state) {
  Host& host = TheHost();
  if (!host.ok) {
    state.SkipWithError("the graphics library could not be loaded");
    return;
  }
  std::vector<uint8_t> devmode = dh::MakeDevmode(kPrinter, {});
  constexpr uint32_t kRasterText = 0x200000;
  for (int i = 0; i < 4 && devmode.size() > 260; ++i) devmode[256 + i] = static_cast<uint8_t>(kRasterText >> (8 * i));
  dh::PrinterSession banded(host.library);
  if (!banded.Open(kPrinter, devmode) || !banded.Banding()) {
    state.SkipWithError("the raster session does not band");
    return;
  }
  std::string error;
  const auto calls = dh::ParseJobScript(Document(true), &error);
  const std::string out = host.directory + "/banded.pxl";
  const std::string vector = host.directory + "/vector.pxl";
  PairedTiming(
      state, "vector",
      [&] {
        dh::ScriptPlayer player(banded, kPrinter, out);
        player.Play(calls, &error);
      },
      [&] {
        dh::ScriptPlayer player(*host.session, kPrinter, vector);
        player.Play(calls, &error);
      });
  state.counters["pages_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPages,
                                                     benchmark::Counter::kIsRate);
}

void BM_DdiBlankPages(benchmark::State& state) { PrintScript(state, Document(false)); }
void BM_DdiSimplePages(benchmark::State& state) { PrintScript(state, Document(true)); }
void BM_DdiTextPages(benchmark::State& state) {
  if (!std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) {
    state.SkipWithError("fonts-dejavu is not installed");
    return;
  }
  PrintScript(state, TextDocument());
}

BENCHMARK(BM_DdiBlankPages)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdiSimplePages)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdiTextPages)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdiBandedPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
