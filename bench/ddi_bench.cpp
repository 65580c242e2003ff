// Pages a second through the whole graphics library from the engine's DDI
// calls: the driver host enables a PDEV of the sample model and prints
// documents of ten blank or ten simple pages (a few filled and stroked
// shapes), or ten text pages (forty lines each in three DejaVu faces, some
// simulated bold and so sent as glyph bitmaps, one line turned). The
// reference ("vs_spool") is the spooler taking the same job's bytes alone,
// so the counter tells how far the library is from the cost of merely
// delivering its output; "bytes_per_page" is what a page costs on the wire.
//
// The pages of real jobs are varied, as a user's are: each document holds 50
// distinct pages, text of words drawn at random in lines of varied length
// (one face, or paragraphs alternating between two), and vector pages of 480
// shapes in random colours and line widths. They are measured against
// Ghostscript's `pxlcolor` device printing the same pages described in
// PostScript (bench/ghostscriptreference.h), run between the driver's
// repetitions so that both share the machine's load: "vs_gs" is
// Ghostscript's processor time a page over the driver's (2 = twice as fast as
// Ghostscript) and "bytes_vs_gs" the driver's bytes a page over Ghostscript's;
// both are left out when Ghostscript cannot be run, and a page whose
// resolution or paper differs from Ghostscript's fails the bench.
//
// Jobs that the driver must spool (reverse order, booklet, manual duplex,
// driver copies) are also measured against the same pages printed directly,
// in order ("vs_direct": the direct job's processor time over the spooled
// one's, so 1/3 is three times the direct cost), and a spooled booklet of
// photo pages against the same photos printed directly. The driver's time is
// the thread's processor time for playing the script, so it also holds the
// driver host's own work (the engine stand-in building paths, strings and
// glyphs), as Ghostscript's holds its reading of the PostScript; "user_ms"
// and "sys_ms" split the driver's time a page into user and system time.
//
// Spooled vector jobs are printed as a print server prints them, one after
// another in one process and measured from the third, with 400 and 10,000
// pages, each against the same pages printed directly and against
// Ghostscript, interleaved. They report the spool disk their files take at
// most ("spool_kb_per_page") and the resident memory they add
// ("rss_kb_per_page"), each over the pages; the 10,000-page jobs their cost a
// page against 1,000-page jobs of the same kind ("per_page_vs_1000").
// PRN_BENCH_LOAD=n runs n busy processes beside them, to measure them on a
// loaded machine.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bench/ghostscriptreference.h"
#include "bench/pairedtiming.h"
#include "core/jobescapes.h"
#include "platform/os/store.h"
#include "settings/devmodebuffer.h"
#include "settings/devmodefields.h"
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

// Processor time of the calling thread, user and system apart.
struct Cpu {
  double user = 0;
  double system = 0;
  double Total() const { return user + system; }
  Cpu operator-(const Cpu& other) const { return {user - other.user, system - other.system}; }
  Cpu& operator+=(const Cpu& other) {
    user += other.user;
    system += other.system;
    return *this;
  }
};

Cpu ThreadCpu() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

constexpr char kBasicPrinter[] = "Bench basic";

// The library loaded once for the run, with its printers in a private store
// and the spool files in a directory of their own.
struct Host {
  std::string directory;
  std::string spool;
  dh::DriverLibrary library;
  std::unique_ptr<dh::PrinterSession> session;
  bool ok = false;

  Host() {
    directory = (std::filesystem::temp_directory_path() / ("prn-ddi-bench-" + std::to_string(getpid()))).string();
    spool = directory + "/spool";
    std::filesystem::create_directories(spool);
    std::filesystem::permissions(spool, std::filesystem::perms::owner_all);
    setenv("PRN_STATE_DIR", directory.c_str(), 1);
    setenv("TMP", spool.c_str(), 1);
    StoreSetDirectory(directory);
    new dh::HostFactory;
    CreateDriverServer();
    std::string error;
    const std::string models = dh::ProgramDirectory() + "/models/";
    ok = dh::InstallPrinter({kPrinter, "Quvantis ColourLaser 5500 Series PCL XL", "FILE:", models + "colourlaser.model",
                             {}, "RAW"},
                            &error) &&
         dh::InstallPrinter({kBasicPrinter, "Quvantis ColourLaser 5500 Basic PCL XL", "FILE:",
                             models + "colourlaser-basic.model", {}, "RAW"},
                            &error) &&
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

// Prints the document against the spooler taking the same job's bytes alone.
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

// ---- varied pages of real jobs -------------------------------------------------------

constexpr int kVariedPages = 50;

// A small fixed generator, so every run prints the same pages.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15u + 1) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<uint32_t>(state_ >> 16);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }

 private:
  uint64_t state_;
};

constexpr const char* kWords[] = {
    "the",       "quarter",  "closed",    "with",      "revenue",   "up",        "percent",  "costs",
    "fell",      "in",       "every",     "region",    "as",        "noted",     "budget",   "forecast",
    "northern",  "southern", "figures",   "are",       "rounded",   "to",        "nearest",  "thousand",
    "see",       "notes",    "on",        "page",      "for",       "treatment", "of",       "one-off",
    "items",     "growth",   "margin",    "staff",     "supplier",  "contract",  "delivery", "warehouse",
    "customer",  "orders",   "returned",  "shipping",  "invoices",  "payment",   "terms",    "quality",
    "survey",    "results",  "improved",  "slightly",  "Monday",    "Tuesday",   "March",    "October",
    "Zurich",    "Quebec",   "jazz",      "oxygen",    "vivid",     "maximum",   "equipment", "framework",
    "2024",      "17.5",     "(draft)",   "approx.",   "i.e.",      "42%",       "#7",        "Q3:",
    "analysis",  "whereas",  "therefore", "although",  "because",   "however",   "which",    "would",
};

// A line of words drawn at random, 30 to 95 characters long.
std::string RandomLine(Random& random) {
  const size_t length = 30 + static_cast<size_t>(random.Below(66));
  std::string line;
  while (line.size() < length) {
    if (!line.empty()) line += ' ';
    line += kWords[random.Below(static_cast<int>(std::size(kWords)))];
  }
  if (random.Below(4) == 0) line += '.';
  return line;
}

// 60 lines a page; with `faces` 2, paragraphs of five lines alternate between
// a sans and a serif face.
std::string VariedTextDocument(int faces) {
  std::string script = "startdoc 1 \"Bench\"\n";
  for (int page = 0; page < kVariedPages; ++page) {
    Random random(static_cast<uint64_t>(page) + 1);
    script += "startpage\n";
    for (int line = 0; line < 60; ++line) {
      const char* face = faces == 2 && (line / 5) % 2 == 1 ? "DejaVuSerif.ttf" : "DejaVuSans.ttf";
      script += std::string("text ") + face + " 80 300," + std::to_string(400 + line * 105) + " \"" +
                RandomLine(random) + "\"\n";
    }
    script += "sendpage\n";
  }
  return script + "enddoc\n";
}

std::string RandomColour(Random& random) {
  char text[8];
  std::snprintf(text, sizeof text, "%06X", random.Next() & 0xFFFFFF);
  return text;
}

std::string Point(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

// 480 shapes a page: 160 framed bars, 160 filled polygons, 80 lines and 80
// curves, each in a colour of its own, the pens in widths from 1 to 16.
std::string VariedVectorDocument() {
  std::string script = "startdoc 1 \"Bench\"\n";
  for (int page = 0; page < kVariedPages; ++page) {
    Random random(static_cast<uint64_t>(page) + 1000);
    script += "startpage\n";
    for (int i = 0; i < 160; ++i) {
      const int x = 300 + (i % 20) * 220 + random.Below(30);
      const int y = 300 + (i / 20) * 420 + random.Below(30);
      script += "rect " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + 100 + random.Below(90)) +
                " " + std::to_string(y + 60 + random.Below(240)) + " fill=" + RandomColour(random) + " pen=" +
                RandomColour(random) + " width=" + std::to_string(1 + random.Below(6)) + "\n";
      const int py = y + 3600;
      script += "polygon fill=" + RandomColour(random);
      for (int corner = 0; corner < 3 + random.Below(4); ++corner)
        script += " " + Point(x + random.Below(190), py + random.Below(220));
      script += "\n";
      const std::string pen = " pen=" + RandomColour(random) + " width=" + std::to_string(1 + random.Below(16));
      if (i % 2 == 0) {
        script += "polygon" + pen + " " + Point(x, y + 320 + random.Below(40)) + " " +
                  Point(x + 120 + random.Below(80), y + 330 + random.Below(60)) + "\n";
      } else {
        script += "bezier" + pen;
        for (int k = 0; k < 4; ++k) script += " " + Point(x + k * 60, y + 250 + random.Below(160));
        script += "\n";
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

// A DEVMODE of `printer` with `choose` applied to the job's settings, as the
// property sheet writes it; `choices` are its public fields.
template <class Choose>
std::vector<uint8_t> DevmodeWith(const char* printer, const dh::DevmodeChoices& choices, Choose&& choose) {
  std::vector<uint8_t> dm = dh::MakeDevmode(printer, choices);
  dh::SettingsHolder holder;
  SpoolerPrinterRecord record;
  if (dm.empty() || !SpoolerGetPrinterRecord(printer, &record)) return {};
  holder.SetNames(Utf8ToUtf16(record.printerName), Utf8ToUtf16(record.driverName), Utf8ToUtf16(record.portName));
  holder.handle = SpoolerOpenPrinter(printer);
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

std::vector<uint8_t> BookletDevmode() { return DevmodeWith(kPrinter, {}, demo::ChooseBooklet); }

// Reverse page order: the job is spooled and its pages replayed last first.
std::vector<uint8_t> ReverseOrderDevmode() {
  return DevmodeWith(kPrinter, {}, [](GAttributeComposite* settings) {
    auto* group = dynamic_cast<GAttributeComposite*>(settings->FindById(AttributeId::PrintingGroup));
    if (group == nullptr) group = settings;
    if (auto* order = dynamic_cast<GValueAttribute*>(group->FindById(AttributeId::PageOrder))) {
      order->SetValue(1);
    } else {
      group->Insert(new GValueAttribute(1, AttributeId::PageOrder));
    }
  });
}

// Copies the driver makes itself (the basic printer cannot), uncollated.
constexpr int16_t kDriverCopies = 2;

// Copies on the basic printer, uncollated: the driver makes them itself.
std::vector<uint8_t> UncollatedDevmode() {
  namespace F = DevmodeFields;
  std::vector<uint8_t> dm = dh::MakeDevmode(kBasicPrinter, {.copies = kDriverCopies});
  int32_t fields = 0;
  if (dm.empty() || !F::Read(dm, F::kFields, &fields)) return {};
  F::Write(dm, F::kFields, fields | static_cast<int32_t>(F::kDmCollate));
  F::Write(dm, F::kCollate, 0);
  return dm;
}

// How a job is printed: directly, or spooled and replayed.
enum class Spooling { kDirect, kReverse, kBooklet, kManualDuplex, kDriverCopies };

// A session printing jobs one way; Play prints a document's calls, the
// manual-duplex marker sent before its end as the host sends it.
class JobPrinter {
 public:
  JobPrinter(Host& host, Spooling spooling) : host_(host), spooling_(spooling) {
    if (spooling == Spooling::kDirect) return;
    std::vector<uint8_t> devmode;
    switch (spooling) {
      case Spooling::kReverse: devmode = ReverseOrderDevmode(); break;
      case Spooling::kBooklet: devmode = BookletDevmode(); break;
      case Spooling::kDriverCopies: devmode = UncollatedDevmode(); break;
      default: devmode = dh::MakeDevmode(kBasicPrinter, {.duplex = 2}); break;
    }
    own_ = std::make_unique<dh::PrinterSession>(host.library);
    if (devmode.empty() || !own_->Open(Printer(), devmode)) own_.reset();
  }

  bool Ok() const { return spooling_ == Spooling::kDirect || own_ != nullptr; }
  const char* Printer() const {
    return spooling_ == Spooling::kManualDuplex || spooling_ == Spooling::kDriverCopies ? kBasicPrinter : kPrinter;
  }
  dh::PrinterSession& Session() { return own_ != nullptr ? *own_ : *host_.session; }

  // The calls up to (not including) the document's end, then the end.
  bool Play(dh::ScriptPlayer& player, const std::vector<dh::ScriptCall>& body, std::string* error) {
    if (!player.Play(body, error)) return false;
    if (spooling_ == Spooling::kManualDuplex) {
      // The first half's end, as the host marks it.
      const uint32_t words[3] = {JobEscape::kDuplexTag, 1, 0};
      Session().Escape(JobEscape::kManualDuplex, words, sizeof words, nullptr, 0);
    }
    static const std::vector<dh::ScriptCall> end = [] {
      std::string ignored;
      return dh::ParseJobScript("enddoc\n", &ignored);
    }();
    return player.Play(end, error);
  }

  // One whole job into `out`; the thread's processor time it took.
  Cpu Print(const std::vector<dh::ScriptCall>& body, const std::string& out, std::string* error, bool* ok) {
    const Cpu before = ThreadCpu();
    dh::ScriptPlayer player(Session(), Printer(), out);
    *ok = Play(player, body, error);
    return ThreadCpu() - before;
  }

 private:
  Host& host_;
  Spooling spooling_;
  std::unique_ptr<dh::PrinterSession> own_;
};

// A document's calls without its closing enddoc.
std::vector<dh::ScriptCall> BodyOf(const std::string& document, std::string* error) {
  std::vector<dh::ScriptCall> calls = dh::ParseJobScript(document, error);
  if (!calls.empty() && calls.back().verb == "enddoc") calls.pop_back();
  return calls;
}

// The driver's counters a page: user and system milliseconds.
void ReportCpu(benchmark::State& state, const Cpu& total, int64_t pages, const char* prefix = "") {
  if (pages <= 0) return;
  state.counters[std::string(prefix) + "user_ms"] = total.user * 1e3 / static_cast<double>(pages);
  state.counters[std::string(prefix) + "sys_ms"] = total.system * 1e3 / static_cast<double>(pages);
}

// Against Ghostscript, from the reference's runs so far.
void ReportGhostscript(benchmark::State& state, const ghostscript::Interleaved& gs, const Cpu& driver, int64_t pages,
                       const std::vector<uint8_t>& bytes, int64_t bytePages) {
  if (!gs.Ok() || gs.SecondsPerPage() <= 0 || driver.Total() <= 0 || pages <= 0) return;
  if (!(ghostscript::PageSetupOf(bytes) == gs.Setup())) {
    state.SkipWithError("the driver's page and Ghostscript's differ in resolution or paper");
    return;
  }
  state.counters["vs_gs"] = gs.SecondsPerPage() / (driver.Total() / static_cast<double>(pages));
  if (bytePages > 0)
    state.counters["bytes_vs_gs"] = static_cast<double>(bytes.size()) / static_cast<double>(bytePages) / gs.BytesPerPage();
}

// Varied pages printed directly, four documents a repetition, against
// Ghostscript run between the repetitions.
void PrintVaried(benchmark::State& state, const std::string& document, const std::string& key) {
  Host& host = TheHost();
  if (!host.ok) {
    state.SkipWithError("the graphics library could not be loaded");
    return;
  }
  std::string error;
  const auto body = BodyOf(document, &error);
  const auto calls = dh::ParseJobScript(document, &error);
  ghostscript::Interleaved gs(calls, host.directory, key);
  JobPrinter direct(host, Spooling::kDirect);
  const std::string out = host.directory + "/" + key + ".pxl";
  constexpr int kRepeats = 4;
  Cpu driver;
  for (auto _ : state) {
    Cpu round;
    bool ok = true;
    for (int i = 0; i < kRepeats && ok; ++i) round += direct.Print(body, out, &error, &ok);
    if (!ok) {
      state.SkipWithError(error.c_str());
      return;
    }
    driver += round;
    state.SetIterationTime(round.Total());
    gs.Run();
  }
  std::vector<uint8_t> bytes;
  dh::ReadFile(out, &bytes);
  const int64_t pages = state.iterations() * kRepeats * kVariedPages;
  state.counters["pages_per_s"] = static_cast<double>(pages) / std::max(driver.Total(), 1e-9);
  state.counters["bytes_per_page"] = static_cast<double>(bytes.size()) / kVariedPages;
  ReportCpu(state, driver, pages);
  ReportGhostscript(state, gs, driver, pages, bytes, kVariedPages);
}

void BM_DdiOneFaceText(benchmark::State& state) {
  if (FontsInstalled(state)) PrintVaried(state, VariedTextDocument(1), "oneface");
}
void BM_DdiTwoFaceText(benchmark::State& state) {
  if (FontsInstalled(state)) PrintVaried(state, VariedTextDocument(2), "twoface");
}
void BM_DdiVectorPages(benchmark::State& state) { PrintVaried(state, VariedVectorDocument(), "vector"); }

// Varied pages spooled (`state.range(0)` a Spooling, `state.range(1)` 0 for
// two-face text, 1 for vector pages) against the same document printed
// directly and against Ghostscript printing it in order, all three run in
// turn in every repetition.
void BM_DdiSpooledPages(benchmark::State& state) {
  Host& host = TheHost();
  const bool vector = state.range(1) == 1;
  if (!vector && !FontsInstalled(state)) return;
  if (!host.ok) {
    state.SkipWithError("the graphics library could not be loaded");
    return;
  }
  const auto spooling = static_cast<Spooling>(state.range(0));
  static const char* const kNames[] = {"direct", "reverse", "booklet", "manual duplex", "driver copies"};
  state.SetLabel(std::string(kNames[state.range(0)]) + (vector ? ", vector" : ", two-face text"));
  const std::string document = vector ? VariedVectorDocument() : VariedTextDocument(2);
  const std::string key = vector ? "vector" : "twoface";
  std::string error;
  const auto body = BodyOf(document, &error);
  ghostscript::Interleaved gs(dh::ParseJobScript(document, &error), host.directory, key);
  JobPrinter spooled(host, spooling);
  JobPrinter direct(host, Spooling::kDirect);
  if (!spooled.Ok()) {
    state.SkipWithError("the spooling session could not be opened");
    return;
  }
  const std::string out = host.directory + "/spooled.pxl";
  const std::string directOut = host.directory + "/direct.pxl";
  Cpu driver, reference;
  for (auto _ : state) {
    bool ok = false, directOk = false;
    const Cpu used = spooled.Print(body, out, &error, &ok);
    reference += direct.Print(body, directOut, &error, &directOk);
    if (!ok || !directOk) {
      state.SkipWithError(error.c_str());
      return;
    }
    driver += used;
    state.SetIterationTime(used.Total());
    gs.Run();
  }
  std::vector<uint8_t> bytes;
  dh::ReadFile(directOut, &bytes);
  const int64_t pages = state.iterations() * kVariedPages;
  state.counters["pages_per_s"] = static_cast<double>(pages) / std::max(driver.Total(), 1e-9);
  if (driver.Total() > 0) state.counters["vs_direct"] = reference.Total() / driver.Total();
  ReportCpu(state, driver, pages);
  ReportCpu(state, reference, pages, "direct_");
  // The spooled job's own bytes are laid out differently (a booklet's
  // sheets): Ghostscript's bytes are compared with the direct job's.
  ReportGhostscript(state, gs, driver, pages, bytes, 0);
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

// Photo pages spooled for a booklet against the same pages printed directly,
// in processor time.
void BM_DdiSpooledPhotoPages(benchmark::State& state) {
  Host& host = TheHost();
  if (!host.ok) {
    state.SkipWithError("the graphics library could not be loaded");
    return;
  }
  JobPrinter booklet(host, Spooling::kBooklet);
  JobPrinter direct(host, Spooling::kDirect);
  if (!booklet.Ok()) {
    state.SkipWithError("the booklet session could not be opened");
    return;
  }
  std::string error;
  std::string script = "startdoc 1 \"Bench\"\n";
  for (int page = 0; page < demo::kBookletPages; ++page) script += "startpage\nsendpage\n";
  const auto body = BodyOf(script + "enddoc\n", &error);
  const std::string spooled = host.directory + "/booklet.pxl";
  const std::string directOut = host.directory + "/direct.pxl";
  Cpu driver, reference;
  for (auto _ : state) {
    bool ok = false, directOk = false;
    const Cpu before = ThreadCpu();
    {
      dh::ScriptPlayer player(booklet.Session(), booklet.Printer(), spooled);
      player.pageGraphics = PhotoPage;
      ok = booklet.Play(player, body, &error);
    }
    const Cpu middle = ThreadCpu();
    {
      dh::ScriptPlayer player(direct.Session(), direct.Printer(), directOut);
      player.pageGraphics = PhotoPage;
      directOk = direct.Play(player, body, &error);
    }
    const Cpu after = ThreadCpu();
    if (!ok || !directOk) {
      state.SkipWithError(error.c_str());
      return;
    }
    driver += middle - before;
    reference += after - middle;
    state.SetIterationTime((middle - before).Total());
  }
  std::vector<uint8_t> bytes;
  dh::ReadFile(spooled, &bytes);
  const int64_t pages = state.iterations() * demo::kBookletPages;
  state.counters["pages_per_s"] = static_cast<double>(pages) / std::max(driver.Total(), 1e-9);
  state.counters["bytes_per_page"] = static_cast<double>(bytes.size()) / demo::kBookletPages;
  if (driver.Total() > 0) state.counters["vs_direct"] = reference.Total() / driver.Total();
  ReportCpu(state, driver, pages);
  ReportCpu(state, reference, pages, "direct_");
}

// ---- long spooled jobs -----------------------------------------------------------------

// Resident bytes of the process.
uint64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Bytes the files under `directory` take on the disk.
uint64_t DiskBytes(const std::string& directory) {
  uint64_t total = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(directory, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
      total += static_cast<uint64_t>(info.st_blocks) * 512;
  }
  return total;
}

// Other processes loading the machine while a benchmark runs: PRN_BENCH_LOAD
// busy processes (none when unset), stopped when it ends.
class MachineLoad {
 public:
  MachineLoad() {
    const char* text = std::getenv("PRN_BENCH_LOAD");
    const int count = text != nullptr ? std::atoi(text) : 0;
    for (int i = 0; i < count && i < 64; ++i) {
      const pid_t child = fork();
      if (child == 0) {
        for (;;) asm volatile("" ::: "memory");
      }
      if (child > 0) children_.push_back(child);
    }
  }
  ~MachineLoad() {
    for (pid_t child : children_) kill(child, SIGKILL);
    for (pid_t child : children_) waitpid(child, nullptr, 0);
  }
  MachineLoad(const MachineLoad&) = delete;
  MachineLoad& operator=(const MachineLoad&) = delete;

 private:
  std::vector<pid_t> children_;
};

// Samples the spool disk from a thread of its own while the document is
// handed on (a booklet lays its pages out then, and changed page files may
// take more disk than when they were spooled); the job's thread pays nothing.
class SpoolWatch {
 public:
  SpoolWatch(const std::string& directory, uint64_t& peak) : directory_(directory), peak_(peak) {
    thread_ = std::thread([this] { Run(); });
  }
  ~SpoolWatch() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    peak_ = std::max(peak_, seen_);
  }
  SpoolWatch(const SpoolWatch&) = delete;
  SpoolWatch& operator=(const SpoolWatch&) = delete;

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      lock.unlock();
      seen_ = std::max(seen_, DiskBytes(directory_));
      lock.lock();
      wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stop_; });
    }
  }

  const std::string& directory_;
  uint64_t& peak_;
  uint64_t seen_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// A job of `pages` vector pages (the 50 varied pages over and over) printed
// one way. The largest spool disk seen (sampled every 100 pages, before the
// document's end and, from another thread, while the document is handed on)
// is kept; the sampling's own processor time is left out of the job's.
class VectorJob {
 public:
  VectorJob(Host& host, Spooling spooling) : host_(host), printer_(host, spooling) {
    std::vector<dh::ScriptCall> body = BodyOf(VariedVectorDocument(), &error_);
    if (body.empty()) return;
    start_.assign(body.begin(), body.begin() + 1);
    varied_.assign(body.begin() + 1, body.end());
  }

  bool Ok() const { return printer_.Ok() && !start_.empty(); }
  const std::string& Error() const { return error_; }
  uint64_t PeakSpoolBytes() const { return peakDisk_; }
  // The most resident memory a job added.
  uint64_t PeakAddedResident() const { return peakAdded_; }

  // The job's processor time; *ok false when it failed.
  Cpu Print(int64_t pages, const std::string& out, bool* ok) {
    Cpu sampling;
    baseResident_ = ResidentBytes();
    const Cpu before = ThreadCpu();
    {
      dh::ScriptPlayer player(printer_.Session(), printer_.Printer(), out);
      player.pageGraphics = [&](int page) {
        if (page % 100 == 99) Sample(sampling);
        return std::vector<GCommand*>{};
      };
      *ok = player.Play(start_, &error_);
      for (int64_t done = 0; *ok && done < pages; done += kVariedPages) {
        if (pages - done >= kVariedPages) {
          *ok = player.Play(varied_, &error_);
          continue;
        }
        // The calls of the pages still wanted, each page ending at its sendpage.
        std::vector<dh::ScriptCall> part;
        int64_t left = pages - done;
        for (const dh::ScriptCall& call : varied_) {
          part.push_back(call);
          if (call.verb == "sendpage" && --left == 0) break;
        }
        *ok = player.Play(part, &error_);
      }
      Sample(sampling);
      SpoolWatch watch(host_.spool, peakDisk_);
      *ok = *ok && printer_.Play(player, {}, &error_);
    }
    Cpu used = ThreadCpu() - before;
    used.user -= sampling.user;
    used.system -= sampling.system;
    return used;
  }

 private:
  void Sample(Cpu& sampling) {
    const Cpu before = ThreadCpu();
    peakDisk_ = std::max(peakDisk_, DiskBytes(host_.spool));
    const uint64_t resident = ResidentBytes();
    if (resident > baseResident_) peakAdded_ = std::max(peakAdded_, resident - baseResident_);
    sampling += ThreadCpu() - before;
  }

  Host& host_;
  JobPrinter printer_;
  std::string error_;
  std::vector<dh::ScriptCall> start_, varied_;
  uint64_t peakDisk_ = 0;
  uint64_t baseResident_ = 0;
  uint64_t peakAdded_ = 0;
};

// Spooled vector jobs as a print server prints them: one job after another
// in one process, measured from the third. `state.range(0)` is the Spooling,
// `state.range(1)` the pages. Each repetition prints the spooled job, the
// same pages directly and Ghostscript's pages, in an order that alternates,
// so all three share the machine's load ("vs_direct", "vs_gs" and
// "bytes_vs_gs" as for the other jobs). A job of 10,000 pages is also
// measured against jobs of 1,000 pages printed just before and after it:
// "per_page_vs_1000" is its cost a page over theirs. "spool_kb_per_page"
// is the largest spool disk the job took, over its pages; PRN_BENCH_LOAD=n
// runs n busy processes beside it.
void BM_DdiSpooledVectorJob(benchmark::State& state) {
  Host& host = TheHost();
  if (!host.ok) {
    state.SkipWithError("the graphics library could not be loaded");
    return;
  }
  const auto spooling = static_cast<Spooling>(state.range(0));
  const int64_t pages = state.range(1);
  static const char* const kNames[] = {"direct", "reverse", "booklet", "manual duplex", "driver copies"};
  state.SetLabel(std::string(kNames[state.range(0)]) + ", " + std::to_string(pages) + " vector pages");
  MachineLoad load;
  VectorJob spooled(host, spooling);
  VectorJob direct(host, Spooling::kDirect);
  if (!spooled.Ok() || !direct.Ok()) {
    state.SkipWithError("the spooling session could not be opened");
    return;
  }
  std::string error;
  ghostscript::Interleaved gs(dh::ParseJobScript(VariedVectorDocument(), &error), host.directory, "vector");
  const std::string out = host.directory + "/spooled.pxl";
  const std::string directOut = host.directory + "/direct.pxl";
  // A long job's output is not kept: the direct job of the same length,
  // which it is measured against, writes none either.
  const bool keep = pages <= 1000;
  bool ok = true;
  // The first two jobs of each kind, unmeasured.
  for (int i = 0; i < 2 && ok; ++i) {
    bool directOk = false;
    spooled.Print(kVariedPages, out, &ok);
    direct.Print(kVariedPages, directOut, &directOk);
    ok = ok && directOk;
  }
  Cpu driver, reference, shorter;
  int64_t shorterPages = 0;
  int round = 0;
  for (auto _ : state) {
    if (!ok) break;
    const bool spooledFirst = round++ % 2 == 0;
    Cpu used;
    bool directOk = true;
    if (!spooledFirst) gs.Run();
    if (!spooledFirst) reference += direct.Print(pages, keep ? directOut : "/dev/null", &directOk);
    if (pages > 1000) {
      shorter += spooled.Print(1000, "/dev/null", &ok);
      shorterPages += 1000;
    }
    if (ok) used = spooled.Print(pages, keep ? out : "/dev/null", &ok);
    if (ok && pages > 1000) {
      shorter += spooled.Print(1000, "/dev/null", &ok);
      shorterPages += 1000;
    }
    if (spooledFirst) reference += direct.Print(pages, keep ? directOut : "/dev/null", &directOk);
    if (spooledFirst) gs.Run();
    ok = ok && directOk;
    driver += used;
    state.SetIterationTime(std::max(used.Total(), 1e-9));
  }
  if (!ok) {
    state.SkipWithError((spooled.Error() + direct.Error()).c_str());
    return;
  }
  const int64_t printed = state.iterations() * pages;
  state.counters["pages_per_s"] = static_cast<double>(printed) / std::max(driver.Total(), 1e-9);
  state.counters["ms_per_page"] = driver.Total() * 1e3 / static_cast<double>(printed);
  if (driver.Total() > 0) state.counters["vs_direct"] = reference.Total() / driver.Total();
  ReportCpu(state, driver, printed);
  ReportCpu(state, reference, printed, "direct_");
  if (shorterPages > 0 && shorter.Total() > 0)
    state.counters["per_page_vs_1000"] =
        (driver.Total() / static_cast<double>(printed)) / (shorter.Total() / static_cast<double>(shorterPages));
  state.counters["spool_kb_per_page"] = static_cast<double>(spooled.PeakSpoolBytes()) / 1024.0 / static_cast<double>(pages);
  state.counters["rss_kb_per_page"] = static_cast<double>(spooled.PeakAddedResident()) / 1024.0 / static_cast<double>(pages);
  // Ghostscript's bytes against the direct job's (a booklet's sheets are laid
  // out differently); a long job's direct bytes are those of a short one.
  std::vector<uint8_t> bytes;
  if (!keep) {
    bool directOk = false;
    direct.Print(kVariedPages, directOut, &directOk);
  }
  dh::ReadFile(directOut, &bytes);
  ReportGhostscript(state, gs, driver, printed, bytes, keep ? pages : kVariedPages);
}

BENCHMARK(BM_DdiOneFaceText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DdiTwoFaceText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DdiVectorPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DdiSpooledPages)
    ->ArgsProduct({{static_cast<int>(Spooling::kReverse), static_cast<int>(Spooling::kBooklet),
                    static_cast<int>(Spooling::kManualDuplex)},
                   {0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);
BENCHMARK(BM_DdiSpooledPhotoPages)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdiSpooledVectorJob)
    ->ArgsProduct({{static_cast<int>(Spooling::kReverse), static_cast<int>(Spooling::kBooklet),
                    static_cast<int>(Spooling::kManualDuplex), static_cast<int>(Spooling::kDriverCopies)},
                   {400}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_DdiSpooledVectorJob)
    ->ArgsProduct({{static_cast<int>(Spooling::kReverse), static_cast<int>(Spooling::kBooklet),
                    static_cast<int>(Spooling::kManualDuplex), static_cast<int>(Spooling::kDriverCopies)},
                   {10000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK(BM_DdiBlankPages)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdiSimplePages)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdiTextPages)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdiBandedPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
