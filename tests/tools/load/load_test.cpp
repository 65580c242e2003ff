// The graphics library under a print server's load: four printers of the
// sample model printing from eight threads at once in one process. Every
// job's bytes equal those of the same job printed alone (the clock is fixed),
// and the process's memory comes back to its level after a warm-up round.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/statestore.h"
#include "tools/driverhost.h"

namespace {

namespace dh = driverhost;

const std::string kModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser.model";
constexpr int kPrinters = 4;
constexpr int kThreads = 8;
constexpr int kJobs = 1000;

std::string PrinterName(int index) { return "Load " + std::to_string(index + 1); }

std::string Script(int printer) {
  return "startdoc " + std::to_string(10 + printer) + " \"Load job " + std::to_string(printer) +
         "\"\n"
         "startpage\n"
         "rect 600 600 1300 1300 fill=DC1E1E pen=000000 width=6\n"
         "polygon pen=7800A0 width=8 dash=60,30 2400,1600 2620,2250 3300,2250 2750,2650\n"
         "sendpage\n"
         "startpage\nsendpage\n"
         "enddoc\n";
}

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kModel));
    directory_ = teststate::UseFreshStore("load");
    setenv("PRN_STATE_DIR", directory_.c_str(), 1);
    new dh::HostFactory;
    CreateDriverServer();
    ENG_TIME_FIELDS time;
    time.usYear = 2026;
    time.usMonth = 12;
    time.usDay = 14;
    EngSetFixedLocalTime(&time);
    std::string error;
    for (int p = 0; p < kPrinters; ++p) {
      const std::string name = PrinterName(p);
      ASSERT_TRUE(dh::InstallPrinter({name, "Quvantis ColourLaser 5500 Series PCL XL", "USB00" + std::to_string(p + 1),
                                      kModel, {}, "RAW"},
                                     &error))
          << error;
      ASSERT_TRUE(SpoolerAddJob({name, static_cast<uint32_t>(10 + p), "user" + std::to_string(p), "HOST", "Load"}));
      // Each printer prints its own choices.
      devmodes_.push_back(dh::MakeDevmode(name, {static_cast<int16_t>(p + 1), 1, static_cast<int16_t>(1 + p % 3),
                                                 static_cast<int16_t>(p % 2 == 0 ? 9 : 1), 0}));
      ASSERT_FALSE(devmodes_.back().empty());
    }
    ASSERT_TRUE(library_.Load(PRN_BINARY_DIR, "prngfx", &error)) << error;
  }
  void TearDown() override {
    library_.Unload();
    EngSetFixedLocalTime(nullptr);
    DeleteDriverServer();
    DeleteOSFactory();
    teststate::CloseStore(directory_);
  }

  // One job on printer p into the file; its bytes, or empty on failure.
  std::vector<uint8_t> PrintJob(int p, const std::string& file) {
    std::vector<uint8_t> bytes;
    {
      dh::PrinterSession session(library_);
      if (!session.Open(PrinterName(p), devmodes_[p])) return bytes;
      dh::ScriptPlayer player(session, PrinterName(p), file);
      std::string error;
      if (!player.Play(dh::ParseJobScript(Script(p), &error), &error)) return bytes;
    }
    dh::ReadFile(file, &bytes);
    std::filesystem::remove(file);
    return bytes;
  }

  std::filesystem::path directory_;
  dh::DriverLibrary library_;
  std::vector<std::vector<uint8_t>> devmodes_;
};

TEST_F(LoadTest, ThousandJobsOnFourPrintersFromEightThreads) {
  std::vector<std::vector<uint8_t>> alone;
  for (int p = 0; p < kPrinters; ++p) {
    alone.push_back(PrintJob(p, (directory_ / ("alone" + std::to_string(p))).string()));
    ASSERT_FALSE(alone.back().empty()) << p;
  }
  // A warm-up round sets the level the memory must come back to.
  for (int p = 0; p < kPrinters; ++p) PrintJob(p, (directory_ / ("warm" + std::to_string(p))).string());
  malloc_trim(0);
  const size_t before = mallinfo2().uordblks;

  std::atomic<int> next{0};
  std::atomic<int> failed{0};
  std::atomic<int> different{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int job = next++; job < kJobs; job = next++) {
        const int p = job % kPrinters;
        const std::vector<uint8_t> bytes =
            PrintJob(p, (directory_ / ("job" + std::to_string(t) + "-" + std::to_string(job))).string());
        if (bytes.empty()) ++failed;
        else if (bytes != alone[p]) ++different;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(different.load(), 0);

  malloc_trim(0);
  const size_t after = mallinfo2().uordblks;
  // Caches may hold another printer's device than before: a small allowance.
  EXPECT_LT(after, before + 512 * 1024) << "before " << before << " after " << after;
}

}  // namespace
