// The driver host as a program: prints a job script through the graphics
// library, as the engine and the spooler would.
//
//   prnhost <state directory> <model file> <job script> <output file>
//           [copies=N] [duplex=N] [paper=N] [collate=N] [orientation=N]
//
// The printer "Host Printer" of the model is installed afresh in the state
// directory (never the user's own); the DEVMODE is the printer's default with
// the given public fields; the job's bytes go to the output file. The
// library is loaded from the program's own directory.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/os/store.h"
#include "tools/driverhost.h"

namespace {

constexpr char kPrinter[] = "Host Printer";

int Usage() {
  std::fprintf(stderr,
               "usage: prnhost <state directory> <model file> <job script> <output file> "
               "[copies=N] [duplex=N] [paper=N] [collate=N] [orientation=N]\n");
  return 2;
}

bool Choice(const std::string& word, const char* key, int16_t* value) {
  const std::string prefix = std::string(key) + "=";
  if (word.rfind(prefix, 0) != 0) return false;
  *value = static_cast<int16_t>(std::atoi(word.c_str() + prefix.size()));
  return true;
}

int Run(int argc, char** argv) {
  const std::string state = std::filesystem::absolute(argv[1]).string();
  const std::string model = std::filesystem::absolute(argv[2]).string();
  std::ifstream scriptFile(argv[3]);
  if (!scriptFile) {
    std::fprintf(stderr, "cannot read %s\n", argv[3]);
    return 1;
  }
  std::stringstream script;
  script << scriptFile.rdbuf();
  driverhost::DevmodeChoices choices;
  for (int i = 5; i < argc; ++i) {
    const std::string word = argv[i];
    if (!Choice(word, "copies", &choices.copies) && !Choice(word, "duplex", &choices.duplex) &&
        !Choice(word, "paper", &choices.paper) && !Choice(word, "collate", &choices.collate) &&
        !Choice(word, "orientation", &choices.orientation))
      return Usage();
  }

  std::setlocale(LC_CTYPE, "C.UTF-8");
  std::filesystem::create_directories(state);
  setenv("PRN_STATE_DIR", state.c_str(), 1);
  StoreSetDirectory(state);
  new driverhost::HostFactory;
  CreateDriverServer();
  std::string error;
  bool ok = driverhost::InstallPrinter({kPrinter, "Quvantis ColourLaser 5500 Series PCL XL", "FILE:", model, {}, "RAW"},
                                       &error);
  const std::vector<uint8_t> dm = ok ? driverhost::MakeDevmode(kPrinter, choices) : std::vector<uint8_t>{};
  int pages = 0;
  if (ok) {
    driverhost::DriverLibrary library;
    ok = library.Load(driverhost::ProgramDirectory(), "prngfx", &error);
    if (ok) {
      driverhost::PrinterSession session(library);
      ok = session.Open(kPrinter, dm);
      if (!ok) error = "the graphics library refused the PDEV";
      if (ok) {
        driverhost::ScriptPlayer player(session, kPrinter, std::filesystem::absolute(argv[4]).string());
        const auto calls = driverhost::ParseJobScript(script.str(), &error);
        ok = error.empty() && player.Play(calls, &error);
        pages = player.Pages();
      }
    }
  }
  DeleteDriverServer();
  DeleteOSFactory();
  StoreClose();
  if (!ok) {
    std::fprintf(stderr, "prnhost: %s\n", error.c_str());
    return 1;
  }
  std::printf("%d pages printed to %s\n", pages, argv[4]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return Usage();
  return Run(argc, argv);
}
