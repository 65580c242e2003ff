// A print server's graphics library when memory runs out and the spool disk
// fills: plain and booklet jobs on the PCL XL, PostScript and PCL 5e printers
// with the N-th allocation of the library failing (once, or from then on),
// from the library's load through the job to its unload, and with the spool
// disk full after N bytes (writes and claimed growth refused, and a real
// small disk where the suite may mount one). Every job either prints exactly
// what it prints without the fault or fails with no output and no spool file
// left; the process never ends, and the library's teardown survives the
// pressure too.
//
// Which N: a job's whole cycle makes some tens of thousands of allocations,
// too many to fail each one under the sanitizers in CI. Every N of the first
// allocations of each phase (load, PDEV enable, document start, page, document
// end, teardown) runs, where the library builds its state and where a failure
// is hardest to undo; across the rest, evenly spread points whose offset moves
// with the phase so runs of one job meet different steps. PRN_FAULT_STRIDE=k
// (1: every allocation) runs every k-th N instead, for a night's run, and
// PRN_FAULT_JOB names the one job of it to run (say "PCL 5e booklet"), and
// PRN_FAULT_AT=n the one N (a failure's "allocation n of ..." to replay).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fixtures/mixedload.h"
#include "tests/fixtures/statestore.h"
#include "tests/tools/faults/faultshim.h"

namespace {

namespace dh = driverhost;
namespace ml = mixedload;

constexpr uint32_t kEngineOutOfMemory = 8;

enum class Model { kPclXl, kPostScript, kPcl5e };

struct JobCase {
  const char* name;
  Model model;
  ml::Kind kind;
};

const JobCase kCases[] = {
    {"PCL XL plain", Model::kPclXl, ml::Kind::kPlain},
    {"PCL XL booklet", Model::kPclXl, ml::Kind::kBooklet},
    {"PostScript copies", Model::kPostScript, ml::Kind::kCopies},
    {"PostScript booklet", Model::kPostScript, ml::Kind::kBooklet},
    {"PCL 5e plain", Model::kPcl5e, ml::Kind::kPlain},
    {"PCL 5e booklet", Model::kPcl5e, ml::Kind::kBooklet},
};

// Plain and booklet on each model.
const JobCase kPlainAndBooklet[] = {
    {"PCL XL plain", Model::kPclXl, ml::Kind::kPlain},         {"PCL XL booklet", Model::kPclXl, ml::Kind::kBooklet},
    {"PostScript plain", Model::kPostScript, ml::Kind::kPlain}, {"PostScript booklet", Model::kPostScript, ml::Kind::kBooklet},
    {"PCL 5e plain", Model::kPcl5e, ml::Kind::kPlain},         {"PCL 5e booklet", Model::kPcl5e, ml::Kind::kBooklet},
};

// `count` values of N spread over 1..total: every one of the first few, then
// evenly further on.
std::vector<int64_t> Spread(int64_t total, int count) {
  std::vector<int64_t> values;
  for (int64_t n = 1; n <= std::min<int64_t>(total, 8); ++n) values.push_back(n);
  for (int i = 1; i <= count; ++i) values.push_back(std::max<int64_t>(1, total * i / (count + 1)));
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = teststate::UseFreshStore("faults");
    setenv("PRN_STATE_DIR", directory_.c_str(), 1);
    // Jobs spool into private directories under the process's temporary
    // directory; the printers name the same root.
    std::filesystem::create_directories(Spool());
    setenv("TMP", Spool().c_str(), 1);
    new dh::HostFactory;
    CreateDriverServer();
    ENG_TIME_FIELDS time;
    time.usYear = 2026;
    time.usMonth = 12;
    time.usDay = 14;
    EngSetFixedLocalTime(&time);
    std::string error;
    ASSERT_TRUE(ml::InstallPrinter("Faults XL", ml::Language::kPclXl, "USB001", Spool(), &error)) << error;
    ASSERT_TRUE(ml::InstallPrinter("Faults PS", ml::Language::kPostScript, "USB002", Spool(), &error)) << error;
    ASSERT_TRUE(ml::InstallPrinter("Faults PCL", ml::Language::kPcl5e, "USB003", Spool(), &error)) << error;
    for (const char* printer : {"Faults XL", "Faults PS", "Faults PCL"})
      ASSERT_TRUE(SpoolerAddJob({printer, 21, "user", "HOST", "Faults"}));
    Load();
  }
  void TearDown() override {
    faults::Disarm();
    library_.Unload();
    EngSetFixedLocalTime(nullptr);
    DeleteDriverServer();
    DeleteOSFactory();
    teststate::CloseStore(directory_);
    unsetenv("TMP");
  }

  void Load() {
    std::string error;
    ASSERT_TRUE(library_.Load(PRN_BINARY_DIR, "prngfx", &error)) << error;
    ASSERT_TRUE(faults::Watch("libprngfx.so"));
  }

  std::filesystem::path Spool() const { return directory_ / "spool"; }
  static std::string Printer(const JobCase& job) {
    switch (job.model) {
      case Model::kPclXl: return "Faults XL";
      case Model::kPostScript: return "Faults PS";
      case Model::kPcl5e: return "Faults PCL";
    }
    return {};
  }

  std::vector<uint8_t> Print(const JobCase& job, std::string* error = nullptr) {
    return PrintAsLoaded(job, error);
  }

  std::vector<uint8_t> PrintAsLoaded(const JobCase& job, std::string* error = nullptr) {
    const std::string printer = Printer(job);
    // Made once per job kind: the property sheet's work is not what is tested.
    std::vector<uint8_t>& devmode = devmodes_[job.name];
    if (devmode.empty()) devmode = ml::Devmode(printer, job.kind);
    return ml::PrintJob(library_, printer, devmode, ml::Script(21, "Faults"), (directory_ / "job").string(), error);
  }

  // Prints the job under the armed fault: the printout is the faultless one
  // or nothing, and the job's spool files are gone. Answers whether it
  // failed; *why, when given, gets the failure's words.
  bool PrintUnderFault(const JobCase& job, const std::vector<uint8_t>& expected, const std::string& fault,
                       std::string* why = nullptr) {
    std::string error;
    std::vector<uint8_t> bytes;
    {
      faults::Armed armed;
      bytes = PrintAsLoaded(job, &error);
    }
    const bool failed = bytes.empty();
    EXPECT_TRUE(failed || bytes == expected) << job.name << ", " << fault << ": a wrong printout reported as printed";
    EXPECT_FALSE(std::filesystem::exists(directory_ / "job")) << job.name << ", " << fault;
    EXPECT_EQ(ml::Leftovers(Spool()), std::vector<std::string>{}) << job.name << ", " << fault;
    if (why != nullptr) *why = error;
    return failed;
  }

  // The library's whole life around one job: load, the job, unload. Answers
  // the printout, empty when a step failed. `marks`, when given, receives the
  // allocation counts at the end of the load and of the job; `loaded`
  // whether the load succeeded.
  std::vector<uint8_t> Cycle(const JobCase& job, std::string* error = nullptr, int64_t* marks = nullptr,
                             bool* loaded = nullptr) {
    std::string why;
    std::vector<uint8_t> bytes;
    const bool isLoaded = library_.Load(PRN_BINARY_DIR, "prngfx", &why);
    if (loaded != nullptr) *loaded = isLoaded;
    if (isLoaded) {
      if (marks != nullptr) marks[0] = faults::Allocations();
      bytes = PrintAsLoaded(job, &why);
      if (marks != nullptr) marks[1] = faults::Allocations();
    }
    library_.Unload();
    if (error != nullptr) *error = why;
    return bytes;
  }

  // The cycle under the armed fault: the printout is the faultless one or
  // nothing, no spool file stays, and a job that failed once the library had
  // loaded says that memory ran out (the call that met the failure tells it,
  // not a later call that met the failed job). Answers whether the job failed.
  bool CycleUnderFault(const JobCase& job, const std::vector<uint8_t>& expected, const std::string& fault) {
    std::vector<uint8_t> bytes;
    std::string why;
    bool loaded = false;
    {
      faults::Armed armed;
      bytes = Cycle(job, &why, nullptr, &loaded);
    }
    const bool failed = bytes.empty();
    EXPECT_TRUE(failed || bytes == expected) << job.name << ", " << fault << ": a wrong printout reported as printed";
    // "not enough memory (engine error 8)" for a call of the job's script;
    // the fixture's enable gives the code alone.
    if (failed && loaded) EXPECT_NE(why.find("(engine error 8)"), std::string::npos) << job.name << ", " << fault << ": " << why;
    EXPECT_FALSE(std::filesystem::exists(directory_ / "job")) << job.name << ", " << fault;
    EXPECT_EQ(ml::Leftovers(Spool()), std::vector<std::string>{}) << job.name << ", " << fault;
    return failed;
  }

  // Plays the script as the job into `file`; whether every call succeeded.
  bool PlayInto(const JobCase& job, const std::string& file, const std::string& script, std::string* error) {
    dh::PrinterSession session(library_);
    if (!session.Open(Printer(job), devmodes_[job.name])) return false;
    dh::ScriptPlayer player(session, Printer(job), file);
    return player.Play(dh::ParseJobScript(script, error), error);
  }

  // Makes each job kind's DEVMODE ahead, outside any fault.
  void MakeDevmodes() {
    for (const JobCase& job : kCases) devmodes_[job.name] = ml::Devmode(Printer(job), job.kind);
    for (const JobCase& job : kPlainAndBooklet) devmodes_[job.name] = ml::Devmode(Printer(job), job.kind);
  }

  std::filesystem::path directory_;
  dh::DriverLibrary library_;
  std::map<std::string, std::vector<uint8_t>> devmodes_;
};

// Every `stride`-th N of 1..total, from `offset`.
std::vector<int64_t> Strided(int64_t total, int64_t stride, int64_t offset) {
  std::vector<int64_t> values;
  for (int64_t n = 1 + offset % stride; n <= total; n += stride) values.push_back(n);
  return values;
}

// The N to fail in a cycle of `total` allocations whose phases end after the
// allocations in `ends` (the last phase ends at `total`): the first and the
// last `head` of each phase, and `spread` more evenly over the whole, their
// offset moved by `shift` (0 to 1).
std::vector<int64_t> CyclePoints(int64_t total, std::vector<int64_t> ends, int64_t head, int spread, double shift) {
  std::set<int64_t> points;
  ends.push_back(total);
  int64_t start = 0;
  for (int64_t end : ends) {
    for (int64_t n = start + 1; n <= std::min(end, start + head); ++n) points.insert(n);
    for (int64_t n = std::max(start + 1, end - head + 1); n <= end; ++n) points.insert(n);
    start = end;
  }
  for (int i = 0; i < spread; ++i)
    points.insert(std::clamp<int64_t>(static_cast<int64_t>(total * (i + shift) / spread) + 1, 1, total));
  return {points.begin(), points.end()};
}

int64_t StrideFromEnvironment() {
  const char* text = std::getenv("PRN_FAULT_STRIDE");
  return text != nullptr && std::atoll(text) > 0 ? std::atoll(text) : 0;
}

// `count` values of N inside 1..total, evenly apart and none at either end;
// `shift` (-0.5 to 0.5) moves them by that part of the gap, so that runs of
// one job with different shifts meet different steps.
std::vector<int64_t> Between(int64_t total, int count, double shift) {
  std::vector<int64_t> values;
  for (int i = 0; i < count; ++i)
    values.push_back(std::clamp<int64_t>(static_cast<int64_t>(total * (i + 0.5 + shift) / count), 1, total));
  return values;
}

// Memory runs out once, or from some point of the job on, anywhere in the
// job (an enable that fails is the case below). The leak checker sees that
// every failed job freed all it had built, and a job that failed never
// blames the disk, which had room.
TEST_F(FaultTest, AllocationFailingOnceOrFromThenOn) {
  constexpr int kPointsPerJob = 4;
  for (const JobCase& job : kCases) {
    faults::FailAllocation(INT64_MAX, false);  // counts only
    std::string error;
    const std::vector<uint8_t> expected = PrintAsLoaded(job, &error);
    faults::Disarm();
    ASSERT_FALSE(expected.empty()) << job.name << ": " << error;
    const int64_t total = faults::Allocations();
    ASSERT_GT(total, 100) << job.name;
    int failures = 0;
    for (const bool lasting : {false, true}) {
      for (int64_t n : Between(total, kPointsPerJob, lasting ? 0.25 : -0.25)) {
        faults::FailAllocation(n, lasting);
        const std::string fault = std::string(lasting ? "allocations failing from " : "allocation ") +
                                  std::to_string(n) + " of " + std::to_string(total);
        std::string why;
        if (!PrintUnderFault(job, expected, fault, &why)) continue;
        ++failures;
        EXPECT_EQ(why.find("no space left on device"), std::string::npos) << job.name << ", " << fault << ": " << why;
      }
    }
    EXPECT_GT(failures, 0) << job.name;
    // The library is whole again afterwards.
    EXPECT_EQ(Print(job), expected) << job.name;
  }
}

// Memory that runs out while a booklet's pages are spooled is told as memory
// ("not enough memory", engine error 8), never as a full disk (112): the
// spool disk had room.
TEST_F(FaultTest, MemoryRunningOutWhileSpoolingIsNoFullDisk) {
  const JobCase& job = kCases[1];
  faults::FailAllocation(INT64_MAX, false);  // counts only
  const std::vector<uint8_t> expected = PrintAsLoaded(job);
  const int64_t total = faults::Allocations();
  faults::Disarm();
  ASSERT_FALSE(expected.empty());
  int memory = 0;
  for (int64_t n : Between(total, 24, 0)) {
    const std::string fault = "allocation " + std::to_string(n) + " of " + std::to_string(total);
    faults::FailAllocation(n, false);
    std::string why;
    if (!PrintUnderFault(job, expected, fault, &why)) continue;
    EXPECT_EQ(why.find("no space left on device"), std::string::npos) << fault << ": " << why;
    if (why.find("not enough memory (engine error 8)") != std::string::npos) ++memory;
  }
  EXPECT_GT(memory, 0);
}

TEST_F(FaultTest, SpoolDiskFillingDuringTheJob) {
  for (const JobCase& job : kCases) {
    faults::FailWritesAfter(INT64_MAX);  // counts only
    std::string error;
    const std::vector<uint8_t> expected = PrintAsLoaded(job, &error);
    faults::Disarm();
    ASSERT_FALSE(expected.empty()) << job.name << ": " << error;
    const int64_t total = faults::WrittenBytes();
    if (job.kind == ml::Kind::kBooklet) ASSERT_GT(total, 0) << job.name;
    if (total == 0) continue;  // nothing spooled
    int failures = 0;
    for (int64_t n : Spread(total, 12)) {
      faults::FailWritesAfter(n - 1);
      failures += PrintUnderFault(job, expected, "writes failing after " + std::to_string(n - 1) + " of " +
                                                     std::to_string(total) + " bytes")
                      ? 1
                      : 0;
    }
    EXPECT_GT(failures, 0) << job.name;
  }
}

// The booklet's last writes come at the end of its last page (imposing the
// pages writes no page file again; the covers' page starts are written back
// only when a cover takes another source): a disk that fills there fails the
// job at its end with the disk-full reason, never prints the pages unimposed.
TEST_F(FaultTest, BookletFailsAtItsEndWhenTheDiskFillsThere) {
  constexpr uint32_t kEngineDiskFull = 112;
  const JobCase& job = kCases[1];
  faults::FailWritesAfter(INT64_MAX);
  const std::vector<uint8_t> expected = Print(job);
  const int64_t total = faults::WrittenBytes();
  faults::Disarm();
  ASSERT_FALSE(expected.empty());
  int endFailures = 0;
  for (int64_t room = total - 1; room >= 0 && room > total - 16384; room -= 2048) {
    faults::FailWritesAfter(room);
    std::string error;
    std::vector<uint8_t> bytes;
    {
      faults::Armed armed;
      bytes = PrintAsLoaded(job, &error);
    }
    EXPECT_TRUE(bytes.empty() || bytes == expected) << room << " of " << total;
    size_t end = error.find("enddoc failed");
    if (end == std::string::npos) end = error.find("endpage failed");
    if (bytes.empty() && end != std::string::npos) {
      ++endFailures;
      const std::string call = error.substr(end, error.find(' ', end) - end);
      EXPECT_EQ(error.substr(end), call + " failed: no space left on device (engine error " +
                                       std::to_string(kEngineDiskFull) + ")");
    }
  }
  EXPECT_GT(endFailures, 0);
}

// An enable that runs out of memory fails with the reason, told as memory
// (not as refused settings), and frees all it made (the leak checker sees
// to that).
TEST_F(FaultTest, EnableFailingOnMemoryTellsWhy) {
  const JobCase& job = kCases[0];
  const std::string printer = Printer(job);
  const std::vector<uint8_t> devmode = ml::Devmode(printer, job.kind);
  // The PDEV's allocations: those of a session that opens and closes.
  faults::FailAllocation(INT64_MAX, false);
  {
    dh::PrinterSession session(library_);
    ASSERT_TRUE(session.Open(printer, devmode));
  }
  const int64_t total = faults::Allocations();
  faults::Disarm();
  int refused = 0;
  for (int64_t n : Spread(total, 64)) {
    faults::FailAllocation(n, true);
    dh::PrinterSession session(library_);
    EngSetLastError(0);
    const bool opened = session.Open(printer, devmode);
    const uint32_t reason = EngGetLastError();
    session.Close();
    faults::Disarm();
    if (opened || session.Pdev() != nullptr) continue;
    ++refused;
    EXPECT_EQ(reason, kEngineOutOfMemory) << "allocations failing from " << n << " of " << total;
    // As prnhost tells it.
    EXPECT_EQ(dh::EnableProblem(reason),
              "the graphics library cannot enable the printer: not enough memory (engine error 8)");
  }
  EXPECT_GT(refused, 0);
}

// A job that memory ran out under may never have reached its end or abort:
// the next job on the same printer prints as if it had (it printed the
// PCL XL fonts under the next names and the PostScript job's unwritten last
// page first). The leak checker sees that the failed job freed all it made.
TEST_F(FaultTest, NextJobPrintsTheSameAfterOneThatRanOutOfMemory) {
  for (const JobCase& job : {kCases[0], kCases[2]}) {
    faults::FailAllocation(INT64_MAX, false);
    const std::vector<uint8_t> expected = Print(job);
    const int64_t total = faults::Allocations();
    faults::Disarm();
    ASSERT_FALSE(expected.empty()) << job.name;
    for (int64_t n : Spread(total, 8)) {
      if (n <= 8) continue;  // the enable fails: no job starts
      faults::FailAllocation(n, true);
      {
        faults::Armed armed;
        Print(job);
      }
      EXPECT_EQ(Print(job), expected) << job.name << ", after allocations failing from " << n << " of " << total;
    }
  }
}

// Memory runs out at each allocation of a page start in turn, in a library
// loaded afresh (what ran once keeps its buffers): the booklet's first page
// start, where the document start reaches the chain and the spool directory
// is made, and the PCL XL generator's second, where the first page's
// transform, still held, is replaced in the graphic state. A start that
// fails leaves nothing on the spool disk, and the leak checker sees that it
// freed all it made.
TEST_F(FaultTest, AllocationFailingAtEachStepOfAPageStart) {
  struct StartCase {
    const JobCase& job;
    int pagesBefore;
  };
  const StartCase cases[] = {{kCases[1], 0}, {kCases[0], 1}};
  const std::string file = (directory_ / "job").string();
  for (const StartCase& c : cases) {
    const std::vector<uint8_t> devmode = ml::Devmode(Printer(c.job), c.job.kind);
    // The script up to the failing page's start.
    const std::string script = ml::Script(21, "Faults");
    size_t cut = script.find("startpage");
    for (int page = 0; page < c.pagesBefore; ++page) cut = script.find("startpage", cut + 1);
    std::string error;
    const std::vector<dh::ScriptCall> before = dh::ParseJobScript(script.substr(0, cut), &error);
    ASSERT_FALSE(before.empty()) << error;
    int failures = 0;
    bool struck = true;
    for (int64_t n = 1; struck; ++n) {
      ASSERT_LE(n, 1000) << c.job.name;
      library_.Unload();
      Load();
      dh::PrinterSession session(library_);
      ASSERT_TRUE(session.Open(Printer(c.job), devmode)) << c.job.name;
      {
        dh::ScriptPlayer player(session, Printer(c.job), file);
        ASSERT_TRUE(player.Play(before, &error)) << c.job.name << ": " << error;
      }
      bool started = false;
      {
        faults::Armed armed;
        faults::FailAllocation(n, false);
        started = session.StartPage();
        struck = faults::Struck();
      }
      failures += started ? 0 : 1;
      session.Close();  // aborts the document
      std::filesystem::remove(file);
      EXPECT_EQ(ml::Leftovers(Spool()), std::vector<std::string>{}) << c.job.name << ", allocation " << n << " failing";
      if (HasFailure()) return;
    }
    EXPECT_GT(failures, 0) << c.job.name;
  }
}

// Memory runs out at each allocation of a filled rectangle in turn, the
// booklet's third page's last: the call that met the failure fails with that
// reason. (A path call that answered FALSE handed the path back to be
// painted, and the paint, meeting the failed job, said "the printer cannot
// print now", 1906.)
TEST_F(FaultTest, AllocationFailingInAPathCallTellsWhy) {
  const JobCase& job = kCases[1];
  const std::vector<uint8_t> devmode = ml::Devmode(Printer(job), job.kind);
  const std::string file = (directory_ / "job").string();
  std::string error;
  const std::vector<dh::ScriptCall> calls = dh::ParseJobScript(ml::Script(21, "Faults"), &error);
  ASSERT_GT(calls.size(), 18u) << error;
  // Lines 1 to 17 of the script, then the rectangle of line 18.
  const std::vector<dh::ScriptCall> before(calls.begin(), calls.begin() + 17);
  const std::vector<dh::ScriptCall> rect(calls.begin() + 17, calls.begin() + 18);
  int failures = 0;
  bool struck = true;
  for (int64_t n = 1; struck; ++n) {
    ASSERT_LE(n, 1000);
    dh::PrinterSession session(library_);
    ASSERT_TRUE(session.Open(Printer(job), devmode));
    bool drawn = false;
    {
      dh::ScriptPlayer player(session, Printer(job), file);
      ASSERT_TRUE(player.Play(before, &error)) << error;
      faults::Armed armed;
      faults::FailAllocation(n, false);
      drawn = player.Play(rect, &error);
      struck = faults::Struck();
    }
    if (!drawn) {
      ++failures;
      EXPECT_NE(error.find("rect failed: not enough memory (engine error 8)"), std::string::npos)
          << "allocation " << n << " of the rectangle: " << error;
    }
    session.Close();
    std::filesystem::remove(file);
    EXPECT_EQ(ml::Leftovers(Spool()), std::vector<std::string>{}) << "allocation " << n << " failing";
    if (HasFailure()) return;
  }
  EXPECT_GT(failures, 0);
}

// Under lasting pressure the library still disables its PDEVs and itself,
// and loads and prints again once memory is back.
TEST_F(FaultTest, TeardownUnderLastingPressure) {
  const JobCase& job = kCases[1];
  faults::FailAllocation(INT64_MAX, false);
  const std::vector<uint8_t> expected = Print(job);
  const int64_t total = faults::Allocations();
  faults::Disarm();
  ASSERT_FALSE(expected.empty());
  for (int64_t n : Spread(total, 6)) {
    faults::FailAllocation(n, true);
    Print(job);
    library_.Unload();
    faults::Disarm();
    // Nothing of the job stays on the spool disk either.
    EXPECT_EQ(ml::Leftovers(Spool()), std::vector<std::string>{}) << "allocations failing from " << n;
    Load();
    EXPECT_EQ(Print(job), expected) << "allocations failing from " << n << " of " << total;
  }
}

// Memory runs out once, or from then on, at any point of the library's life
// around a job: its load (DrvEnableDriver), the PDEV's enable, the job, the
// PDEV's disable and the unload (DrvDisableDriver). No allocation that fails
// ends the process; the job prints exactly or fails with no output, nothing
// stays on the spool disk, and the library loads and prints again afterwards.
TEST_F(FaultTest, AllocationFailingAnywhereFromLoadToUnload) {
  constexpr int64_t kHead = 4;
  constexpr int kSpread = 8;
  const int64_t stride = StrideFromEnvironment();
  const char* atText = std::getenv("PRN_FAULT_AT");
  const int64_t at = atText != nullptr ? std::atoll(atText) : 0;
  MakeDevmodes();
  library_.Unload();
  int caseIndex = 0;
  const char* only = std::getenv("PRN_FAULT_JOB");
  for (const JobCase& job : kPlainAndBooklet) {
    if (only != nullptr && job.name != std::string_view(only)) continue;
    int64_t marks[2] = {0, 0};
    // A first cycle fills what the process keeps across loads (the engine's
    // idle converters and FreeType instances), so the counted cycle makes the
    // allocations that each faulted cycle makes.
    Cycle(job);
    faults::FailAllocation(INT64_MAX, false);  // counts only
    std::string error;
    const std::vector<uint8_t> expected = Cycle(job, &error, marks);
    const int64_t total = faults::Allocations();
    faults::Disarm();
    ASSERT_FALSE(expected.empty()) << job.name << ": " << error;
    ASSERT_GT(marks[0], 0) << job.name << ": the load allocates nothing the suite sees";
    int failures = 0;
    for (const bool lasting : {false, true}) {
      const double shift = (caseIndex * 2 + (lasting ? 1 : 0)) / 12.0;
      const std::vector<int64_t> points =
          at > 0       ? std::vector<int64_t>{at}
          : stride > 0 ? Strided(total, stride, caseIndex + (lasting ? stride / 2 : 0))
                       : CyclePoints(total, {marks[0], marks[1]}, kHead, kSpread, shift);
      for (int64_t n : points) {
        faults::FailAllocation(n, lasting);
        failures += CycleUnderFault(job, expected,
                                    std::string(lasting ? "allocations failing from " : "allocation ") +
                                        std::to_string(n) + " of " + std::to_string(total) + " (load " +
                                        std::to_string(marks[0]) + ", job to " + std::to_string(marks[1]) + ")")
                        ? 1
                        : 0;
        if (HasFailure()) return;
      }
    }
    if (at == 0) EXPECT_GT(failures, 0) << job.name;
    EXPECT_EQ(Cycle(job), expected) << job.name << ": the library is whole again afterwards";
    ++caseIndex;
  }
  Load();
}

// The spool disk fills: growing a spool file fails, whether the file is
// written or its room claimed ahead (fallocate), at points over all the room
// the job claims.
TEST_F(FaultTest, SpoolDiskFullRefusesWritesAndClaims) {
  MakeDevmodes();
  for (const JobCase& job : kPlainAndBooklet) {
    faults::FillDiskAfter(Spool().string(), INT64_MAX);  // counts only
    std::string error;
    const std::vector<uint8_t> expected = PrintAsLoaded(job, &error);
    const int64_t total = faults::ClaimedBytes();
    faults::Disarm();
    ASSERT_FALSE(expected.empty()) << job.name << ": " << error;
    if (job.kind == ml::Kind::kBooklet) ASSERT_GT(total, 0) << job.name;
    if (total == 0) continue;  // nothing spooled
    int failures = 0;
    for (int64_t n : Spread(total, 10)) {
      faults::FillDiskAfter(Spool().string(), n - 1);
      failures += PrintUnderFault(job, expected, "spool disk full after " + std::to_string(n - 1) + " of " +
                                                     std::to_string(total) + " bytes")
                      ? 1
                      : 0;
    }
    EXPECT_GT(failures, 0) << job.name;
    EXPECT_EQ(Print(job), expected) << job.name;
  }
}

// The disk of the job's output fills: the spooler stand-in's writes (which
// the library makes through EngWritePrinter) come up short. The job fails
// with the write's own error, the file it was to replace stays as it was,
// nothing is left beside it or in the spool, and the next job prints the same.
TEST_F(FaultTest, OutputDiskFillingDuringTheJob) {
  MakeDevmodes();
  const std::filesystem::path disk = directory_ / "output";
  std::filesystem::create_directories(disk);
  const std::string file = (disk / "job").string();
  const std::string before = "the printout of an earlier job";
  const auto play = [&](const JobCase& job, std::string* error) {
    return PlayInto(job, file, ml::Script(21, "Faults"), error);
  };
  const auto read = [&file] {
    std::vector<uint8_t> bytes;
    dh::ReadFile(file, &bytes);
    return bytes;
  };
  for (const JobCase& job : {kCases[0], kCases[1], kCases[3], kCases[4]}) {
    std::string error;
    std::filesystem::remove(file);
    faults::FillDiskAfter(disk.string(), INT64_MAX);  // counts only
    ASSERT_TRUE(play(job, &error)) << job.name << ": " << error;
    const int64_t total = faults::ClaimedBytes();
    faults::Disarm();
    const std::vector<uint8_t> expected = read();
    ASSERT_GT(total, 0) << job.name;
    ASSERT_EQ(static_cast<int64_t>(expected.size()), total) << job.name;
    // The first write, and points through the job to its last byte.
    for (const int64_t room : {int64_t{0}, total / 3, total * 2 / 3, total - 1}) {
      SCOPED_TRACE(std::string(job.name) + ", output disk full after " + std::to_string(room) + " bytes");
      std::ofstream(file, std::ios::binary | std::ios::trunc) << before;
      bool printed = false;
      {
        faults::Armed armed;
        faults::FillDiskAfter(disk.string(), room);
        printed = play(job, &error);
      }
      EXPECT_FALSE(printed);
      const std::vector<uint8_t> left = read();
      EXPECT_EQ(std::string(left.begin(), left.end()), before);
      EXPECT_NE(error.find(" failed: no space left on device (writing " + file + ")"), std::string::npos) << error;
      EXPECT_EQ(ml::Leftovers(disk), std::vector<std::string>{"job"});
      EXPECT_EQ(ml::Leftovers(Spool()), std::vector<std::string>{});
    }
    std::filesystem::remove(file);
    ASSERT_TRUE(play(job, &error)) << job.name << ": " << error;
    EXPECT_EQ(read(), expected) << job.name;
  }
}

// A job of two documents, into one output.
std::string TwoDocuments() { return ml::Script(21, "Faults") + ml::Script(22, "Faults again"); }

// The output's end fails: the rename over the output, the close or the
// flush of the file the job was written to. The job fails with the call's
// own error at its last enddoc, the file it was to replace stays as it was,
// and nothing is left beside it or in the spool.
TEST_F(FaultTest, OutputEndFailing) {
  MakeDevmodes();
  const std::filesystem::path disk = directory_ / "output";
  std::filesystem::create_directories(disk);
  const std::string file = (disk / "job").string();
  const std::string before = "the printout of an earlier job";
  const std::string script = TwoDocuments();
  const std::string last = "line " + std::to_string(std::count(script.begin(), script.end(), '\n')) + ": enddoc failed: ";
  const struct {
    const char* name;
    faults::OutputCall call;
    int error;
    std::string says;
  } cases[] = {
      {"rename", faults::OutputCall::kRename, EACCES, file + ": cannot put the job in place: Permission denied"},
      {"rename", faults::OutputCall::kRename, EROFS, file + ": cannot put the job in place: Read-only file system"},
      {"close", faults::OutputCall::kClose, EIO, file + ": Input/output error"},
      {"fsync", faults::OutputCall::kFsync, EIO, file + ": Input/output error"},
      {"fsync", faults::OutputCall::kFsync, ENOSPC, "no space left on device (writing " + file + ")"},
  };
  for (const JobCase& job : {kCases[0], kCases[3]}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(job.name) + ", " + c.name + " failing with " + std::strerror(c.error));
      std::ofstream(file, std::ios::binary | std::ios::trunc) << before;
      std::string error;
      bool printed = false;
      {
        faults::Armed armed;
        faults::FailOutputCall(disk.string(), c.call, c.error);
        printed = PlayInto(job, file, script, &error);
        EXPECT_TRUE(faults::Struck());
      }
      EXPECT_FALSE(printed);
      EXPECT_NE(error.find(last + c.says), std::string::npos) << error;
      std::vector<uint8_t> left;
      dh::ReadFile(file, &left);
      EXPECT_TRUE(std::string(left.begin(), left.end()) == before) << "the output holds " << left.size() << " bytes";
      EXPECT_EQ(ml::Leftovers(disk), std::vector<std::string>{"job"});
      EXPECT_EQ(ml::Leftovers(Spool()), std::vector<std::string>{});
    }
  }
}

// The output's folder is removed while the second document prints: the job
// cannot be put in place and fails saying so; nothing of it is made again.
TEST_F(FaultTest, OutputFolderGoneMidJob) {
  MakeDevmodes();
  const JobCase& job = kCases[0];
  const std::filesystem::path disk = directory_ / "output";
  const std::string file = (disk / "job").string();
  const std::string script = TwoDocuments();
  const size_t second = script.find("startdoc 22");
  const size_t cut = script.find("sendpage\n", second) + 9;
  std::string error;
  std::filesystem::create_directories(disk);
  dh::PrinterSession session(library_);
  ASSERT_TRUE(session.Open(Printer(job), devmodes_[job.name]));
  dh::ScriptPlayer player(session, Printer(job), file);
  ASSERT_TRUE(player.Play(dh::ParseJobScript(script.substr(0, cut), &error), &error)) << error;
  std::filesystem::remove_all(disk);
  EXPECT_FALSE(player.Play(dh::ParseJobScript(script.substr(cut), &error), &error));
  EXPECT_NE(error.find(": enddoc failed: " + file + ": cannot put the job in place: No such file or directory"),
            std::string::npos)
      << error;
  EXPECT_FALSE(std::filesystem::exists(disk));
  EXPECT_EQ(ml::Leftovers(Spool()), std::vector<std::string>{});
}

// An interrupt at each phase of a two-document job, in a process of its own
// that removes the job's file on interrupts as prnhost does: during the
// first document, between the documents, during the second and after its
// end before the job is put in place. The process ends by the signal, the
// output stays as it was, and nothing is left beside it.
TEST_F(FaultTest, InterruptAtEachPhaseOfATwoDocumentJob) {
  MakeDevmodes();
  const JobCase& job = kCases[0];
  const std::filesystem::path disk = directory_ / "output";
  std::filesystem::create_directories(disk);
  const std::string file = (disk / "job").string();
  const std::string before = "the printout of an earlier job";
  const std::string script = TwoDocuments();
  const size_t second = script.find("startdoc 22");
  // Where the script is cut, and whether the document there is then ended
  // (the job not yet put in place).
  const struct {
    const char* phase;
    size_t cut;
    bool ended;
    int signal;
  } cases[] = {
      {"during document 1", script.find("sendpage\n") + 9, false, SIGINT},
      {"between the documents", script.find("enddoc\n"), true, SIGTERM},
      {"during document 2", script.find("sendpage\n", second) + 9, false, SIGHUP},
      {"after the last document's end", script.rfind("enddoc\n"), true, SIGINT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phase);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << before;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SpoolerRemoveTemporariesOnSignals();
      std::string error;
      dh::PrinterSession session(library_);
      if (!session.Open(Printer(job), devmodes_[job.name])) _exit(3);
      dh::ScriptPlayer player(session, Printer(job), file);
      if (!player.Play(dh::ParseJobScript(script.substr(0, c.cut), &error), &error)) _exit(4);
      if (c.ended && !session.EndDoc(false, /*placeOutput=*/false)) _exit(5);
      ::raise(c.signal);
      _exit(6);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
    std::vector<uint8_t> left;
    dh::ReadFile(file, &left);
    EXPECT_TRUE(std::string(left.begin(), left.end()) == before) << "the output holds " << left.size() << " bytes";
    EXPECT_EQ(ml::Leftovers(disk), std::vector<std::string>{"job"});
  }
}

// A real small disk as the spool directory: a tmpfs of a few sizes, where the
// suite may mount one (it needs the privilege to; elsewhere it skips).
TEST_F(FaultTest, RealSmallSpoolDisk) {
  MakeDevmodes();
  std::map<std::string, std::vector<uint8_t>> expected;
  for (const JobCase& job : kPlainAndBooklet) {
    std::string error;
    expected[job.name] = Print(job, &error);
    ASSERT_FALSE(expected[job.name].empty()) << job.name << ": " << error;
  }
  const std::string spool = Spool().string();
  bool mounted = false;
  int failures = 0;
  for (const char* size : {"4k", "16k", "64k", "256k", "1m"}) {
    const std::string options = std::string("size=") + size + ",mode=0700";
    if (::mount("faults", spool.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      if (!mounted) GTEST_SKIP() << "no tmpfs may be mounted here: " << std::strerror(errno);
      ADD_FAILURE() << "mounting a " << size << " tmpfs failed";
      break;
    }
    mounted = true;
    for (const JobCase& job : kPlainAndBooklet) {
      failures += PrintUnderFault(job, expected[job.name], std::string("spool disk of ") + size) ? 1 : 0;
    }
    ::umount2(spool.c_str(), MNT_DETACH);
  }
  EXPECT_GT(failures, 0);
  for (const JobCase& job : kPlainAndBooklet) EXPECT_EQ(Print(job), expected[job.name]) << job.name;
}

// Disabling a PDEV and unloading the library need no memory: they run when
// memory may be exhausted, and whatever they could not do would stay behind.
// With every allocation failing from the teardown's first on, after a whole
// job or in the middle of one (the application gone before its document
// end), the teardown completes: nothing stays on the spool disk, and the
// library loads and prints the same again.
TEST_F(FaultTest, TeardownNeedsNoMemory) {
  MakeDevmodes();
  const std::string whole = ml::Script(21, "Faults");
  const std::string unfinished = whole.substr(0, whole.rfind("enddoc"));
  for (const JobCase& job : kPlainAndBooklet) {
    const std::vector<uint8_t> expected = Print(job);
    ASSERT_FALSE(expected.empty()) << job.name;
    for (const std::string* script : {&whole, &unfinished}) {
      const std::string printer = Printer(job);
      const std::string file = (directory_ / "job").string();
      const char* when = script == &whole ? "after the job" : "in the middle of the job";
      {
        dh::PrinterSession session(library_);
        ASSERT_TRUE(session.Open(printer, devmodes_[job.name])) << job.name;
        std::string error;
        {
          dh::ScriptPlayer player(session, printer, file);
          ASSERT_TRUE(player.Play(dh::ParseJobScript(*script, &error), &error)) << job.name << ": " << error;
        }
        faults::FailAllocation(1, true);
        session.Close();
      }
      library_.Unload();
      faults::Disarm();
      std::filesystem::remove(file);
      EXPECT_EQ(ml::Leftovers(Spool()), std::vector<std::string>{}) << job.name << ", " << when;
      Load();
      EXPECT_EQ(Print(job), expected) << job.name << ", " << when;
    }
  }
}

}  // namespace
