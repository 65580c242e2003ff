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
//
// Everything that can be checked before the job starts is: the arguments,
// the model, the whole script (a line that does not read is named with its
// word, a call out of its place with the document or page it is in, a font
// the engine cannot use with its line), the output's directory (and that the
// output is none of the job's own files) and the choices, the command line's
// and the script's resetdc, against what the printer takes. The script's
// documents go to the output one after another, as a printer port receives
// them; a file output is replaced only once the last has ended, so it holds
// the old file or the whole job. Exit status 0 only when the whole script
// played and is in the output (documents it cancels itself with abortdoc are
// left out of it, and said so); 2 for a usage error, 1 for anything else.
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <new>
#include <string>
#include <system_error>

#include <csignal>
#include <sys/stat.h>

#include "platform/os/spooldoc.h"
#include "platform/os/store.h"
#include "tools/driverhost.h"
#include "tools/statelock.h"

namespace {

namespace dh = driverhost;
namespace fs = std::filesystem;

constexpr char kPrinter[] = "Host Printer";
constexpr int kFailed = 1;
constexpr int kUsageError = 2;
// A script is read whole: a million drawing calls fit many times over.
constexpr uintmax_t kLargestScript = 256u << 20;

constexpr char kUsage[] =
    "usage: prnhost <state directory> <model file> <job script> <output file>\n"
    "               [copies=N] [duplex=N] [paper=N] [collate=N] [orientation=N]\n"
    "\n"
    "Prints the job script through the graphics library into the output file.\n"
    "The printer is installed afresh in the state directory (made when missing).\n"
    "  copies=N       1 up to the printer's most\n"
    "  duplex=N       1 one side, 2 long edge, 3 short edge\n"
    "  paper=N        a paper code of the model (1 Letter, 9 A4, ...)\n"
    "  collate=N      1 collated\n"
    "  orientation=N  1 portrait, 2 landscape\n"
    "Values left out are the printer's defaults. The job script's language is\n"
    "described in the README (tools/jobs/sample.job is an example).\n";

int Usage(const std::string& problem = {}) {
  if (!problem.empty()) std::fprintf(stderr, "prnhost: %s\n", problem.c_str());
  std::fputs(kUsage, stderr);
  return kUsageError;
}

int Fail(const std::string& problem) {
  std::fprintf(stderr, "prnhost: %s\n", problem.c_str());
  return kFailed;
}

std::string Reason(const std::error_code& code) { return code.message(); }

// "key=N" into *value; false with *problem for a key it names but whose
// value is no number in range.
bool Choice(const std::string& word, const char* key, int16_t* value, bool* named, std::string* problem) {
  const std::string prefix = std::string(key) + "=";
  if (word.rfind(prefix, 0) != 0) return false;
  *named = true;
  int32_t n = 0;
  if (!dh::scriptwords::Number(word.substr(prefix.size()), &n) || n < 1 || n > INT16_MAX) {
    *problem = word + ": not a number from 1 to 32767";
    return false;
  }
  *value = static_cast<int16_t>(n);
  return true;
}

bool ReadChoices(int argc, char** argv, dh::DevmodeChoices* choices, std::string* problem) {
  for (int i = 5; i < argc; ++i) {
    const std::string word = argv[i];
    bool named = false;
    if (Choice(word, "copies", &choices->copies, &named, problem) ||
        Choice(word, "duplex", &choices->duplex, &named, problem) ||
        Choice(word, "paper", &choices->paper, &named, problem) ||
        Choice(word, "collate", &choices->collate, &named, problem) ||
        Choice(word, "orientation", &choices->orientation, &named, problem))
      continue;
    if (!named) *problem = "unknown argument \"" + word + "\"";
    return false;
  }
  return true;
}

// A readable regular file (a FIFO or a directory is no model or script).
bool ReadableFile(const std::string& path, const char* what, std::string* problem) {
  std::error_code code;
  const fs::file_status status = fs::status(path, code);
  if (code) {
    *problem = std::string("cannot read ") + what + " " + path + ": " + Reason(code);
    return false;
  }
  if (!fs::is_regular_file(status)) {
    *problem = std::string("cannot read ") + what + " " + path + ": not a regular file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *problem = std::string("cannot read ") + what + " " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// The script's calls, checked whole: every line reads, there is a document
// and each document is ended.
bool ReadScript(const std::string& path, std::vector<dh::ScriptCall>* calls, std::string* problem) {
  if (!ReadableFile(path, "job script", problem)) return false;
  std::error_code code;
  if (fs::file_size(path, code) > kLargestScript) {
    *problem = "the job script " + path + " is larger than " + std::to_string(kLargestScript >> 20) + " MB";
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  const std::string script = text.str();
  // A script is text: NUL bytes say the file is something else (a model
  // given in the script's place).
  if (script.find('\0') != std::string::npos) {
    *problem = path + " is not a job script (it holds binary data: a printer model in the script's place?)";
    return false;
  }
  std::string error;
  *calls = dh::ParseJobScript(script, &error);
  if (!error.empty()) {
    *problem = path + ", " + error;
    return false;
  }
  const bool documents = std::any_of(calls->begin(), calls->end(),
                                     [](const dh::ScriptCall& call) { return call.kind == dh::ScriptVerb::kStartDoc; });
  if (!documents) {
    *problem = path + ": no startdoc, nothing to print" + (calls->empty() ? " (the script is empty)" : "");
    return false;
  }
  if (const std::string order = dh::ScriptOrderProblem(*calls); !order.empty()) {
    *problem = path + ", " + order;
    return false;
  }
  return true;
}

// The output file's directory exists, and the output is no directory.
bool UsableOutput(const std::string& output, std::string* problem) {
  const fs::path path = fs::absolute(output);
  std::error_code code;
  const fs::path directory = path.parent_path();
  if (!fs::is_directory(directory, code)) {
    *problem = "the output directory " + directory.string() + " does not exist";
    return false;
  }
  if (fs::is_directory(path, code)) {
    *problem = "the output " + path.string() + " is a directory, not a file";
    return false;
  }
  return true;
}

// The output is none of the files the job reads or keeps (the same file by
// any name): printing would overwrite it. Checked before anything is written.
bool OutputIsNoInput(const std::string& output, const std::string& model, const std::string& script,
                     const std::string& state, std::string* problem) {
  struct stat out {};
  if (::stat(output.c_str(), &out) != 0 || !S_ISREG(out.st_mode)) return true;
  const auto same = [&out](const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && info.st_dev == out.st_dev && info.st_ino == out.st_ino;
  };
  std::string what;
  if (same(model)) what = "the model file " + model;
  else if (same(script)) what = "the job script " + script;
  std::error_code code;
  for (fs::recursive_directory_iterator it(state, code), end; what.empty() && !code && it != end; it.increment(code))
    if (same(it->path().string())) what = "a file of the state directory, " + it->path().string();
  if (what.empty()) return true;
  *problem = "the output " + output + " is " + what + ": printing would overwrite it";
  return false;
}

bool MakeStateDirectory(const std::string& state, std::string* problem) {
  std::error_code code;
  fs::create_directories(state, code);
  if (code || !fs::is_directory(state)) {
    *problem = "cannot make the state directory " + state + ": " + (code ? Reason(code) : "not a directory");
    return false;
  }
  return true;
}

int Run(int argc, char** argv) {
  dh::DevmodeChoices choices;
  std::string problem;
  if (!ReadChoices(argc, argv, &choices, &problem)) return Usage(problem);
  std::error_code code;
  const std::string state = fs::absolute(argv[1], code).string();
  const std::string model = fs::absolute(argv[2], code).string();
  const std::string output = fs::absolute(argv[4], code).string();
  std::vector<dh::ScriptCall> calls;
  if (!ReadableFile(model, "model", &problem) || !ReadScript(argv[3], &calls, &problem) ||
      !UsableOutput(output, &problem))
    return Fail(problem);
  if (!OutputIsNoInput(output, model, fs::absolute(argv[3], code).string(), state, &problem)) return Usage(problem);
  if (!MakeStateDirectory(state, &problem)) return Fail(problem);
  const auto documents = std::count_if(calls.begin(), calls.end(),
                                       [](const dh::ScriptCall& call) { return call.kind == dh::ScriptVerb::kStartDoc; });

  if (!statelock::HoldStateDirectory("prnhost", state, &problem)) return Fail(problem);
  std::setlocale(LC_CTYPE, "C.UTF-8");
  setenv("PRN_STATE_DIR", state.c_str(), 1);
  StoreSetDirectory(state);
  new dh::HostFactory;
  CreateDriverServer();
  std::string error;
  bool ok = dh::InstallPrinter({kPrinter, "Quvantis ColourLaser 5500 Series PCL XL", "FILE:", model, {}, "RAW"},
                               &error);
  bool usage = false;
  if (ok) {
    error = dh::RefusedChoice(kPrinter, choices);
    usage = !error.empty();
    ok = !usage;
  }
  // The script's own choices too, before anything prints.
  if (ok) {
    error = dh::ScriptChoiceProblem(kPrinter, calls);
    ok = error.empty();
    if (!ok) error = std::string(argv[3]) + ", " + error;
  }
  const std::vector<uint8_t> dm = ok ? dh::MakeDevmode(kPrinter, choices) : std::vector<uint8_t>{};
  if (ok && dm.empty()) {
    ok = false;
    error = "the printer's default settings cannot be had";
  }
  int pages = 0;
  int cancelled = 0;
  if (ok) {
    dh::DriverLibrary library;
    ok = library.Load(dh::ProgramDirectory(), "prngfx", &error);
    if (ok) {
      dh::PrinterSession session(library);
      EngSetLastError(0);
      ok = session.Open(kPrinter, dm);
      if (!ok) error = dh::EnableProblem(EngGetLastError());
      if (ok) {
        dh::ScriptPlayer player(session, kPrinter, output);
        ok = player.Play(calls, &error);
        if (!ok) error = std::string(argv[3]) + ", " + error;
        pages = player.Pages();
        cancelled = player.Cancelled();
      }
    }
  }
  DeleteDriverServer();
  DeleteOSFactory();
  StoreClose();
  if (usage) return Usage(error);
  if (!ok) return Fail(error);
  // Every ended document is in the output; cancelled ones are not.
  if (cancelled == 0)
    std::printf("%d %s printed to %s\n", pages, pages == 1 ? "page" : "pages", argv[4]);
  else if (pages > 0 || documents > cancelled)
    std::printf("%d %s printed to %s; %d cancelled %s (abortdoc) left out\n", pages, pages == 1 ? "page" : "pages",
                argv[4], cancelled, cancelled == 1 ? "document" : "documents");
  else
    std::printf("nothing printed to %s: the script cancelled its %s (abortdoc)\n", argv[4],
                cancelled == 1 ? "document" : "documents");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--help" || word == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (argc < 5) return Usage(argc > 1 ? "too few arguments" : "");
  // An interrupt leaves no file of the job beside the output, and a FIFO
  // whose reader quits fails the job in words (EPIPE), not by the signal.
  SpoolerRemoveTemporariesOnSignals();
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    return Fail("not enough memory for the job");
  }
}
