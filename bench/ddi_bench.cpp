// Pages a second through the whole graphics library from the engine's DDI
// calls: the driver host enables a PDEV of the sample model and prints
// documents of ten blank or ten simple pages (a few filled and stroked
// shapes), or ten text pages (forty lines each in three DejaVu faces, some
// simulated bold and so sent as glyph bitmaps, one line turned). The
// reference ("vs_spool") is the spooler taking the same job's bytes alone,
// so the counter tells how far the library is from the cost of merely
// delivering its output; "bytes_per_page" is what a page costs on the wire.
//
// The page kinds of real jobs, each a document of ten pages: text of one face
// (60 lines of 88 characters), the same text in two faces (paragraphs
// alternating), and a vector page (480 filled and stroked rectangles and
// polygons, lines and curves in a chart's colours); besides "vs_spool",
// the two-face text reports its bytes and time against the one-face text of
// the same run ("bytes_vs_one_face", "vs_one_face"). A photo page spooled
// for a booklet is timed against the same pages printed directly
// ("vs_direct": the direct job's time as a fraction of the spooled one's),
// and the vector and two-face text pages printed in reverse order, spooled
// and replayed, are measured against Ghostscript printing them in order.
//
// The text and vector pages are also measured against Ghostscript's
// `pxlcolor` device printing the same pages described in PostScript
// (bench/ghostscriptreference.h): "vs_gs" is Ghostscript's processor time a
// page over the driver's (2 = twice as fast as Ghostscript), "bytes_vs_gs" the
// driver's bytes a page over Ghostscript's. Both are left out when Ghostscript
// cannot be run; a page whose resolution or paper differs from Ghostscript's
// fails the bench. The driver's time is the thread's processor time for
// playing the script, so it also holds the driver host's own work (the
// engine stand-in building paths, strings and glyphs), as Ghostscript's holds
// its reading of the PostScript.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "bench/ghostscriptreference.h"
#include "bench/pairedtiming.h"
#include "platform/os/store.h"
#include "settings/devmodebuffer.h"
#include "tools/demobooklet.h"
#include "tools/demoimages.h"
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

// Counters against Ghostscript for the pages of `calls`, given the driver's
// processor seconds for `jobs` documents and one document's bytes.
void CompareWithGhostscript(benchmark::State& state, const std::string& key,
                            const std::vector<dh::ScriptCall>& calls, double driverSeconds, int64_t jobs,
                            const std::vector<uint8_t>& bytes) {
  const ghostscript::Reference& gs = ghostscript::MeasureOnce(key, calls, TheHost().directory);
  if (!gs.ok || jobs == 0 || driverSeconds <= 0) return;
  if (!(ghostscript::PageSetupOf(bytes) == gs.setup)) {
    state.SkipWithError("the driver's page and Ghostscript's differ in resolution or paper");
    return;
  }
  const double driverPerPage = driverSeconds / static_cast<double>(jobs * kPages);
  state.counters["vs_gs"] = gs.secondsPerPage / driverPerPage;
  state.counters["bytes_vs_gs"] = static_cast<double>(bytes.size()) / kPages / gs.bytesPerPage;
}

// Prints the document against the spooler; with a key, also against
// Ghostscript.
void PrintScript(benchmark::State& state, const std::string& document, const std::string& gsKey = {}) {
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
  double driverSeconds = 0;
  PairedTiming(
      state, "spool",
      [&] {
        const double t0 = ghostscript::ThreadSeconds();
        dh::ScriptPlayer player(*host.session, kPrinter, out);
        player.Play(calls, &error);
        driverSeconds += ghostscript::ThreadSeconds() - t0;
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
  if (!gsKey.empty()) CompareWithGhostscript(state, gsKey, calls, driverSeconds, state.iterations(), bytes);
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

// ---- page kinds of real jobs ---------------------------------------------------------

constexpr char kTextLine[] =
    "The quarter closed with revenue up 12 percent; costs fell in every region, as noted. (%d)";

// 60 lines of 88 characters; with `faces` 2, paragraphs of five lines alternate
// between a sans and a serif face.
std::string ParagraphsDocument(int faces) {
  std::string script = "startdoc 1 \"Bench\"\n";
  for (int page = 0; page < kPages; ++page) {
    script += "startpage\n";
    for (int line = 0; line < 60; ++line) {
      const char* face = faces == 2 && (line / 5) % 2 == 1 ? "DejaVuSerif.ttf" : "DejaVuSans.ttf";
      char text[100];
      std::snprintf(text, sizeof text, kTextLine, line % 10);
      script += std::string("text ") + face + " 80 300," + std::to_string(400 + line * 105) + " \"" + text + "\"\n";
    }
    script += "sendpage\n";
  }
  return script + "enddoc\n";
}

// 480 shapes a page: 160 framed bars, 160 filled polygons, 80 lines and 80
// curves, in eight colours and three line widths.
std::string VectorDocument() {
  static const char* const kColours[] = {"1F77B4", "FF7F0E", "2CA02C", "D62728",
                                         "9467BD", "8C564B", "E377C2", "7F7F7F"};
  std::string script = "startdoc 1 \"Bench\"\n";
  for (int page = 0; page < kPages; ++page) {
    script += "startpage\n";
    for (int i = 0; i < 160; ++i) {
      const int x = 300 + (i % 20) * 220;
      const int y = 300 + (i / 20) * 420;
      const std::string colour = kColours[i % 8];
      const std::string width = std::to_string(2 + (i / 8) % 3 * 2);
      script += "rect " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + 180) + " " +
                std::to_string(y + 100 + (i * 37) % 200) + " fill=" + colour + " pen=000000 width=2\n";
      const int py = y + 3600;
      script += "polygon fill=" + std::string(kColours[(i + 3) % 8]) + " " + std::to_string(x) + "," +
                std::to_string(py) + " " + std::to_string(x + 90) + "," + std::to_string(py + 120) + " " +
                std::to_string(x + 180) + "," + std::to_string(py + 40) + " " + std::to_string(x + 60) + "," +
                std::to_string(py + 200) + "\n";
      if (i % 2 == 0) {
        script += "polygon pen=" + colour + " width=" + width + " " + std::to_string(x) + "," +
                  std::to_string(y + 320) + " " + std::to_string(x + 200) + "," + std::to_string(y + 360) + "\n";
      } else {
        script += "bezier pen=" + colour + " width=" + width + " " + std::to_string(x) + "," +
                  std::to_string(y + 330) + " " + std::to_string(x + 60) + "," + std::to_string(y + 250) + " " +
                  std::to_string(x + 120) + "," + std::to_string(y + 410) + " " + std::to_string(x + 180) + "," +
                  std::to_string(y + 330) + "\n";
      }
    }
    script += "sendpage\n";
  }
  return script + "enddoc\n";
}

bool FontsInstalled(benchmark::State& state) {
  if (std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) return true;
  state.SkipWithError("fonts-dejavu is not installed");
  return false;
}

void BM_DdiOneFaceText(benchmark::State& state) {
  if (FontsInstalled(state)) PrintScript(state, ParagraphsDocument(1), "oneface");
}
void BM_DdiVectorPages(benchmark::State& state) { PrintScript(state, VectorDocument(), "vector"); }

// The two-face text against the one-face text, played alternately.
void BM_DdiTwoFaceText(benchmark::State& state) {
  Host& host = TheHost();
  if (!FontsInstalled(state)) return;
  if (!host.ok) {
    state.SkipWithError("the graphics library could not be loaded");
    return;
  }
  std::string error;
  const auto two = dh::ParseJobScript(ParagraphsDocument(2), &error);
  const auto one = dh::ParseJobScript(ParagraphsDocument(1), &error);
  const std::string twoOut = host.directory + "/two.pxl";
  const std::string oneOut = host.directory + "/one.pxl";
  double driverSeconds = 0;
  PairedTiming(
      state, "one_face",
      [&] {
        const double t0 = ghostscript::ThreadSeconds();
        dh::ScriptPlayer player(*host.session, kPrinter, twoOut);
        if (!player.Play(two, &error)) state.SkipWithError(error.c_str());
        driverSeconds += ghostscript::ThreadSeconds() - t0;
      },
      [&] {
        dh::ScriptPlayer player(*host.session, kPrinter, oneOut);
        player.Play(one, &error);
      });
  std::vector<uint8_t> twoBytes;
  std::vector<uint8_t> oneBytes;
  dh::ReadFile(twoOut, &twoBytes);
  dh::ReadFile(oneOut, &oneBytes);
  state.counters["pages_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPages,
                                                     benchmark::Counter::kIsRate);
  state.counters["bytes_per_page"] = static_cast<double>(twoBytes.size()) / kPages;
  if (!oneBytes.empty())
    state.counters["bytes_vs_one_face"] = static_cast<double>(twoBytes.size()) / static_cast<double>(oneBytes.size());
  CompareWithGhostscript(state, "twoface", two, driverSeconds, state.iterations(), twoBytes);
}

// A 24-bit photograph of 1,200 x 900 pixels on each of four pages, drawn at
// twice its size.
std::vector<GCommand*> PhotoPage(int) {
  static const GBitmap photo = demo::DemoBitmap(24, 1200, 900, demo::DemoRows(900, 3600, [](int y, uint32_t i) {
    const uint32_t x = i / 3;
    switch (i % 3) {
      case 0: return static_cast<uint8_t>((x * 7 + y * 3) & 0xFF);
      case 1: return static_cast<uint8_t>((x + 2 * y) / 5);
      default: return static_cast<uint8_t>((x * x / 97 + y) & 0xFF);
    }
  }));
  return {demo::DemoImage(photo, GRect{300, 300, 2700, 2100})};
}

// A DEVMODE with `choose` applied to the job's settings, as the property
// sheet writes it.
template <class Choose>
std::vector<uint8_t> DevmodeWith(Choose&& choose) {
  std::vector<uint8_t> dm = dh::MakeDevmode(kPrinter, {});
  dh::SettingsHolder holder;
  SpoolerPrinterRecord record;
  if (dm.empty() || !SpoolerGetPrinterRecord(kPrinter, &record)) return {};
  holder.SetNames(Utf8ToUtf16(record.printerName), Utf8ToUtf16(record.driverName), Utf8ToUtf16(record.portName));
  holder.handle = SpoolerOpenPrinter(kPrinter);
  std::vector<uint8_t> out;
  if (holder.handle != kNoPrinter && GetDriverServer()->LoadModelFile(&holder) != 0 && holder.LoadDevMode(dm) != 0) {
    if (GAttributeComposite* settings = holder.CurrentJobSettings()) {
      choose(settings);
      if (holder.ApplySettings(settings, 0) != 0 && holder.Devmode() != nullptr) {
        out.resize(DevmodeLayout::kTotalSize);
        out.resize(holder.Devmode()->CopyOut(out));
      }
    }
  }
  if (holder.handle != kNoPrinter) SpoolerClosePrinter(holder.handle);
  return out;
}

std::vector<uint8_t> BookletDevmode() { return DevmodeWith(demo::ChooseBooklet); }

// Reverse page order: the job is spooled and its pages replayed last first.
std::vector<uint8_t> ReverseOrderDevmode() {
  return DevmodeWith([](GAttributeComposite* settings) {
    auto* group = dynamic_cast<GAttributeComposite*>(settings->FindById(AttributeId::PrintingGroup));
    if (group == nullptr) group = settings;
    if (auto* order = dynamic_cast<GValueAttribute*>(group->FindById(AttributeId::PageOrder))) {
      order->SetValue(1);
    } else {
      group->Insert(new GValueAttribute(1, AttributeId::PageOrder));
    }
  });
}

void BM_DdiSpooledPhotoPages(benchmark::State& state) {
  Host& host = TheHost();
  if (!host.ok) {
    state.SkipWithError("the graphics library could not be loaded");
    return;
  }
  const std::vector<uint8_t> devmode = BookletDevmode();
  dh::PrinterSession booklet(host.library);
  if (devmode.empty() || !booklet.Open(kPrinter, devmode)) {
    state.SkipWithError("the booklet session could not be opened");
    return;
  }
  std::string error;
  std::string script = "startdoc 1 \"Bench\"\n";
  for (int page = 0; page < demo::kBookletPages; ++page) script += "startpage\nsendpage\n";
  const auto calls = dh::ParseJobScript(script + "enddoc\n", &error);
  const std::string spooled = host.directory + "/booklet.pxl";
  const std::string direct = host.directory + "/direct.pxl";
  PairedTiming(
      state, "direct",
      [&] {
        dh::ScriptPlayer player(booklet, kPrinter, spooled);
        player.pageGraphics = PhotoPage;
        if (!player.Play(calls, &error)) state.SkipWithError(error.c_str());
      },
      [&] {
        dh::ScriptPlayer player(*host.session, kPrinter, direct);
        player.pageGraphics = PhotoPage;
        player.Play(calls, &error);
      });
  std::vector<uint8_t> bytes;
  dh::ReadFile(spooled, &bytes);
  state.counters["pages_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * demo::kBookletPages,
                                                     benchmark::Counter::kIsRate);
  state.counters["bytes_per_page"] = static_cast<double>(bytes.size()) / demo::kBookletPages;
}

// Pages printed in reverse order, so spooled and replayed, against
// Ghostscript printing them in order.
void PrintReversed(benchmark::State& state, const std::string& document, const std::string& gsKey) {
  Host& host = TheHost();
  if (!host.ok) {
    state.SkipWithError("the graphics library could not be loaded");
    return;
  }
  const std::vector<uint8_t> devmode = ReverseOrderDevmode();
  dh::PrinterSession reverse(host.library);
  if (devmode.empty() || !reverse.Open(kPrinter, devmode)) {
    state.SkipWithError("the reverse-order session could not be opened");
    return;
  }
  std::string error;
  const auto calls = dh::ParseJobScript(document, &error);
  const std::string out = host.directory + "/reverse.pxl";
  double driverSeconds = 0;
  for (auto _ : state) {
    const double t0 = ghostscript::ThreadSeconds();
    dh::ScriptPlayer player(reverse, kPrinter, out);
    if (!player.Play(calls, &error)) state.SkipWithError(error.c_str());
    const double seconds = ghostscript::ThreadSeconds() - t0;
    driverSeconds += seconds;
    state.SetIterationTime(seconds);
  }
  std::vector<uint8_t> bytes;
  dh::ReadFile(out, &bytes);
  state.counters["pages_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPages,
                                                     benchmark::Counter::kIsRate);
  state.counters["bytes_per_page"] = static_cast<double>(bytes.size()) / kPages;
  CompareWithGhostscript(state, gsKey, calls, driverSeconds, state.iterations(), bytes);
}

void BM_DdiReverseVectorPages(benchmark::State& state) { PrintReversed(state, VectorDocument(), "vector"); }
void BM_DdiReverseTwoFaceText(benchmark::State& state) {
  if (FontsInstalled(state)) PrintReversed(state, ParagraphsDocument(2), "twoface");
}

BENCHMARK(BM_DdiOneFaceText)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdiTwoFaceText)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdiVectorPages)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdiSpooledPhotoPages)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdiReverseVectorPages)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdiReverseTwoFaceText)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_DdiBlankPages)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdiSimplePages)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdiTextPages)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdiBandedPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
