// Prints one long spooled job of vector pages through the graphics library,
// as the engine and the spooler would, and tells how long it took: the jobs
// whose pages the driver keeps on its spool disk until the end (reverse
// order, booklet) must reach their end however many pages they have.
//
//   longjob <state directory> <model file> <pages> <reverse|booklet> <output file>
//
// The printer "Long Job Printer" of the model is installed afresh in the state
// directory, spooling under it; each page holds a coloured bar and a row of
// squares whose count follows the page number. Exit status 0 when the job
// printed and no spool file was left behind.
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/printerdata.h"
#include "platform/os/store.h"
#include "settings/attrids.h"
#include "tools/driverhost.h"

namespace {

namespace dh = driverhost;

constexpr char kPrinter[] = "Long Job Printer";

int Usage() {
  std::fprintf(stderr, "usage: longjob <state directory> <model file> <pages> <reverse|booklet> <output file>\n");
  return 2;
}

std::string Script(int pages) {
  static const char* kColours[] = {"C83228", "288C3C", "2846BE", "DCA014"};
  std::string script = "startdoc 7 \"Long job\"\n";
  for (int page = 0; page < pages; ++page) {
    script += "startpage\n";
    script += std::string("rect 400 400 4400 1000 fill=") + kColours[page % 4] + "\n";
    for (int i = 0; i <= page % 5; ++i) {
      const int x = 400 + i * 900;
      script += "rect " + std::to_string(x) + " 1400 " + std::to_string(x + 700) + " 2100 fill=3C3C3C\n";
    }
    script += "sendpage\n";
  }
  return script + "enddoc\n";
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
  const std::string state = std::filesystem::absolute(argv[1]).string();
  const std::string model = std::filesystem::absolute(argv[2]).string();
  const int pages = std::atoi(argv[3]);
  const std::string kind = argv[4];
  const std::string output = std::filesystem::absolute(argv[5]).string();
  if (pages <= 0 || (kind != "reverse" && kind != "booklet")) return Usage();

  std::setlocale(LC_CTYPE, "C.UTF-8");
  const std::filesystem::path spool = std::filesystem::path(state) / "spool";
  std::filesystem::create_directories(spool);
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
        const auto calls = dh::ParseJobScript(Script(pages), &error);
        ok = error.empty() && player.Play(calls, &error);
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
  std::error_code code;
  std::printf("%s job of %d pages printed to %s: %ju bytes in %.1f s\n", kind.c_str(), printed, output.c_str(),
              static_cast<uintmax_t>(std::filesystem::file_size(output, code)), seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return Usage();
  return Run(argv);
}
