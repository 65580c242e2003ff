// A print server's graphics library when memory runs out and the spool disk
// fills: plain and booklet jobs on PCL XL and PostScript printers with the
// N-th allocation of the library failing (once, or from then on) and its
// writes failing after N bytes, for a range of N. Every job either prints
// exactly what it prints without the fault or fails with no output; the
// process never ends, and the library's teardown survives the pressure too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/fixtures/mixedload.h"
#include "tests/fixtures/statestore.h"
#include "tests/tools/faults/faultshim.h"

namespace {

namespace dh = driverhost;
namespace ml = mixedload;

constexpr uint32_t kEngineOutOfMemory = 8;

struct JobCase {
  const char* name;
  ml::Language language;
  ml::Kind kind;
};

const JobCase kCases[] = {
    {"PCL XL plain", ml::Language::kPclXl, ml::Kind::kPlain},
    {"PCL XL booklet", ml::Language::kPclXl, ml::Kind::kBooklet},
    {"PostScript copies", ml::Language::kPostScript, ml::Kind::kCopies},
    {"PostScript booklet", ml::Language::kPostScript, ml::Kind::kBooklet},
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
    for (const char* printer : {"Faults XL", "Faults PS"})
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
    return job.language == ml::Language::kPclXl ? "Faults XL" : "Faults PS";
  }

  std::vector<uint8_t> Print(const JobCase& job, std::string* error = nullptr) {
    const std::string printer = Printer(job);
    // Made once per job kind: the property sheet's work is not what is tested.
    std::vector<uint8_t>& devmode = devmodes_[job.name];
    if (devmode.empty()) devmode = ml::Devmode(printer, job.kind);
    return ml::PrintJob(library_, printer, devmode, ml::Script(21, "Faults"), (directory_ / "job").string(), error);
  }

  // Prints the job under the armed fault: the printout is the faultless one
  // or nothing, and the job's spool files are gone. Answers whether it failed.
  bool PrintUnderFault(const JobCase& job, const std::vector<uint8_t>& expected, const std::string& fault) {
    std::string error;
    std::vector<uint8_t> bytes;
    {
      faults::Armed armed;
      bytes = Print(job, &error);
    }
    const bool failed = bytes.empty();
    EXPECT_TRUE(failed || bytes == expected) << job.name << ", " << fault << ": a wrong printout reported as printed";
    EXPECT_FALSE(std::filesystem::exists(directory_ / "job")) << job.name << ", " << fault;
    EXPECT_EQ(ml::Leftovers(Spool()), std::vector<std::string>{}) << job.name << ", " << fault;
    return failed;
  }

  std::filesystem::path directory_;
  dh::DriverLibrary library_;
  std::map<std::string, std::vector<uint8_t>> devmodes_;
};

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
// every failed job freed all it had built.
TEST_F(FaultTest, AllocationFailingOnceOrFromThenOn) {
  constexpr int kPointsPerJob = 4;
  for (const JobCase& job : kCases) {
    faults::FailAllocation(INT64_MAX, false);  // counts only
    std::string error;
    const std::vector<uint8_t> expected = Print(job, &error);
    faults::Disarm();
    ASSERT_FALSE(expected.empty()) << job.name << ": " << error;
    const int64_t total = faults::Allocations();
    ASSERT_GT(total, 100) << job.name;
    int failures = 0;
    for (const bool lasting : {false, true}) {
      for (int64_t n : Between(total, kPointsPerJob, lasting ? 0.25 : -0.25)) {
        faults::FailAllocation(n, lasting);
        failures += PrintUnderFault(job, expected,
                                    std::string(lasting ? "allocations failing from " : "allocation ") +
                                        std::to_string(n) + " of " + std::to_string(total))
                        ? 1
                        : 0;
      }
    }
    EXPECT_GT(failures, 0) << job.name;
    // The library is whole again afterwards.
    EXPECT_EQ(Print(job), expected) << job.name;
  }
}

TEST_F(FaultTest, SpoolDiskFillingDuringTheJob) {
  for (const JobCase& job : kCases) {
    faults::FailWritesAfter(INT64_MAX);  // counts only
    std::string error;
    const std::vector<uint8_t> expected = Print(job, &error);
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

// The booklet's last writes come at the document end, when the covers' page
// starts are written back and the spooled pages are walked to be imposed: a
// disk that fills there fails the job at its end with the disk-full reason,
// never prints the pages unimposed.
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
      bytes = Print(job, &error);
    }
    EXPECT_TRUE(bytes.empty() || bytes == expected) << room << " of " << total;
    if (bytes.empty() && error.rfind("enddoc failed", 0) == 0) {
      ++endFailures;
      EXPECT_EQ(error, "enddoc failed (engine error " + std::to_string(kEngineDiskFull) + ")");
    }
  }
  EXPECT_GT(endFailures, 0);
}

// An enable that runs out of memory fails with the reason and frees all it
// made (the leak checker sees to that).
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

}  // namespace
