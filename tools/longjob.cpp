// Prints one long spooled job of vector pages through the graphics library,
// as the engine and the spooler would, and tells how long it took: the jobs
// whose pages the driver keeps on its spool disk until the end (reverse
// order, booklet) must reach their end however many pages they have.
//
//   longjob <state directory> <model file> <pages> <reverse|booklet> <output file>
//
// The printer "Long Job Printer" of the model is installed afresh in the state
// directory (runs that share one take turns), spooling under it; each page holds a coloured bar and a row of
// squares whose count follows the page number. Exit status 0 when the job
// printed and no spool file was left behind.
#include <charconv>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/printerdata.h"
#include "platform/os/store.h"
#include "settings/attrids.h"
#include "tools/driverhost.h"
#include "tools/statelock.h"
#include "tools/toolusage.h"
#include "tools/vectorpages.h"

namespace {

namespace dh = driverhost;

constexpr char kPrinter[] = "Long Job Printer";

constexpr char kUsage[] =
    "usage: longjob <state directory> <model file> <pages> <reverse|booklet> <output file>\n"
    "\n"
    "Prints one spooled job of <pages> vector pages (1 to 1000000) in reverse order\n"
    "or as a booklet through the graphics library into the output file; the printer\n"
    "is installed afresh in the state directory (made when missing), which also\n"
    "holds the spool directory.\n";

constexpr toolusage::Tool kTool{"longjob", kUsage};
using toolusage::Usage;
using toolusage::Fail;

constexpr long kMostPages = 1'000'000;

// The page count, a whole decimal number in range (no sign, no blanks).
bool Pages(const char* text, int* pages) {
  const char* end = text + std::strlen(text);
  long n = 0;
  const auto [last, ec] = std::from_chars(text, end, n);
  if (ec != std::errc() || last != end || n < 1 || n > kMostPages) return false;
  *pages = static_cast<int>(n);
  return true;
}

// Plays a piece of the job, `text` in the script's words, into the player.
// The job is the program's own, not a script of the user's: a failure names
// `where` in the job (a page, or nothing), never a line.
bool PlayPiece(dh::ScriptPlayer& player, const std::string& text, const std::string& where, std::string* error) {
  std::string problem;
  const std::vector<dh::ScriptCall> calls = dh::ParseJobScript(text, &problem);
  if (problem.empty() && player.Play(calls, &problem)) return true;
  if (problem.rfind("line ", 0) == 0 && problem.find(": ") != std::string::npos)
    problem.erase(0, problem.find(": ") + 2);
  *error = where + problem;
  return false;
}

// The job a page at a time: however many pages it has, it never holds more
// than one page's calls (a script of a million pages would not fit a host's
// memory, nor the bound of a script's calls).
bool PlayJob(dh::ScriptPlayer& player, int pages, std::string* error) {
  if (!PlayPiece(player, "startdoc 7 \"Long job\"\n", "", error)) return false;
  for (int page = 0; page < pages; ++page)
    if (!PlayPiece(player, vectorpages::Pages(page, 1), "page " + std::to_string(page + 1) + ": ", error))
      return false;
  return PlayPiece(player, "enddoc\n", "", error);
}

// The printer's default DEVMODE with the job's page order or booklet chosen
// on its settings, as the property sheet stores them.
std::vector<uint8_t> Devmode(bool booklet) {
  dh::DevmodeChoices choices;
  if (!booklet) return dh::MakeDevmode(kPrinter, choices, {{AttributeId::PageOrder, 1}});
  choices.duplex = 2;
  return dh::MakeDevmode(kPrinter, choices, {{AttributeId::BookletPrinting, 1}, {AttributeId::BookletTargetSize, 9}});
}

bool SpoolLeftEmpty(const std::filesystem::path& spool) {
  std::error_code code;
  return std::filesystem::is_empty(spool, code) && !code;
}

int Run(char** argv) {
  std::error_code code;
  const std::string state = std::filesystem::absolute(argv[1], code).string();
  const std::string model = std::filesystem::absolute(argv[2], code).string();
  int pages = 0;
  const std::string kind = argv[4];
  const std::string output = std::filesystem::absolute(argv[5], code).string();
  if (!Pages(argv[3], &pages))
    return Usage(kTool, std::string("\"") + argv[3] + "\" is not a page count from 1 to " + std::to_string(kMostPages));
  if (kind != "reverse" && kind != "booklet") return Usage(kTool, "\"" + kind + "\" is neither reverse nor booklet");
  if (!std::filesystem::is_regular_file(model, code))
    return Fail(kTool, "cannot read the model " + model + ": " + (code ? code.message() : "not a regular file"));
  const std::filesystem::path outputDirectory = std::filesystem::path(output).parent_path();
  if (!std::filesystem::is_directory(outputDirectory, code))
    return Fail(kTool, "the output directory " + outputDirectory.string() + " does not exist");

  std::setlocale(LC_CTYPE, "C.UTF-8");
  const std::filesystem::path spool = std::filesystem::path(state) / "spool";
  std::filesystem::create_directories(spool, code);
  if (code || !std::filesystem::is_directory(spool))
    return Fail(kTool, "cannot make the state directory " + state + ": " + (code ? code.message() : "not a directory"));
  std::string problem;
  if (!statelock::HoldStateDirectory("longjob", state, &problem)) return Fail(kTool, problem);
  setenv("PRN_STATE_DIR", state.c_str(), 1);
  setenv("TMP", spool.c_str(), 1);
  StoreSetDirectory(state);
  new dh::HostFactory;
  CreateDriverServer();
  std::string error;
  bool ok = dh::InstallPrinter({kPrinter, "Quvantis ColourLaser 5500 Series PCL XL", "FILE:", model, {}, "RAW"}, &error);
  if (ok) {
    const PrinterHandle printer = SpoolerOpenPrinter(kPrinter);
    const std::u16string directory = Utf8ToUtf16(spool.string());
    ok = PrinterDataSet(printer, "TempDirectoryLocation", kRegString, directory.c_str(),
                        (directory.size() + 1) * sizeof(char16_t)) == kSpoolOk;
    SpoolerClosePrinter(printer);
    if (!ok) error = "cannot set the spool directory";
  }
  const std::vector<uint8_t> dm = ok ? Devmode(kind == "booklet") : std::vector<uint8_t>{};
  if (ok && dm.empty()) {
    ok = false;
    error = "the job's settings were not taken";
  }
  int printed = 0;
  const auto start = std::chrono::steady_clock::now();
  if (ok) {
    dh::DriverLibrary library;
    ok = library.Load(dh::ProgramDirectory(), "prngfx", &error);
    if (ok) {
      dh::PrinterSession session(library);
      ok = session.Open(kPrinter, dm);
      if (!ok) error = "the graphics library refused the PDEV";
      if (ok) {
        dh::ScriptPlayer player(session, kPrinter, output);
        ok = PlayJob(player, pages, &error);
        printed = player.Pages();
      }
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  DeleteDriverServer();
  DeleteOSFactory();
  StoreClose();
  if (ok && !SpoolLeftEmpty(spool)) {
    ok = false;
    error = "spool files were left in " + spool.string();
  }
  if (!ok) {
    std::fprintf(stderr, "longjob: %s (after %.1f s)\n", error.c_str(), seconds);
    return 1;
  }
  std::printf("%s job of %d pages printed to %s: %ju bytes in %.1f s\n", kind.c_str(), printed, output.c_str(),
              static_cast<uintmax_t>(std::filesystem::file_size(output, code)), seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int answered = toolusage::AnswerOptions(kTool, argc, argv, false); answered >= 0) return answered;
  if (argc != 6) return Usage(kTool, argc < 6 ? "too few arguments" : "too many arguments");
  return Run(argv);
}
