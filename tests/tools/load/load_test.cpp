// The graphics library under a print server's load: PCL XL, PostScript and
// PCL 5e printers of the sample model printing a mixed load (text in two faces,
// collated copies, duplex and booklets) from eight threads at once in one
// process. Every job's bytes equal those of the same job printed alone (the
// clock is fixed), no job leaves spool files behind, and the process's memory
// comes back to its level after a warm-up round.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/mixedload.h"
#include "tests/fixtures/statestore.h"

namespace {

namespace dh = driverhost;
namespace ml = mixedload;

constexpr int kLanguages = 3;
constexpr int kPrinters = 2 * kLanguages;  // two of each language
constexpr int kKindsPerPrinter = 4;
constexpr int kJobKinds = kPrinters * kKindsPerPrinter;
constexpr int kThreads = 8;
constexpr int kJobs = 4 * kJobKinds;

std::string PrinterName(int index) { return "Load " + std::to_string(index + 1); }
ml::Language LanguageOf(int printer) {
  static constexpr ml::Language kOrder[kLanguages] = {ml::Language::kPclXl, ml::Language::kPostScript,
                                                      ml::Language::kPcl5e};
  return kOrder[printer % kLanguages];
}

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(ml::kXlModel));
    ASSERT_TRUE(std::filesystem::exists(ml::kPsModel));
    ASSERT_TRUE(std::filesystem::exists(ml::kPclModel));
    directory_ = teststate::UseFreshStore("load");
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
    for (int p = 0; p < kPrinters; ++p) {
      const std::string name = PrinterName(p);
      ASSERT_TRUE(ml::InstallPrinter(name, LanguageOf(p), "USB00" + std::to_string(p + 1), Spool(), &error))
          << error;
      for (ml::Kind kind : ml::kKinds) {
        const int k = static_cast<int>(kind);
        const auto jobId = static_cast<uint32_t>(10 + p * kKindsPerPrinter + k);
        ASSERT_TRUE(SpoolerAddJob({name, jobId, "user" + std::to_string(p), "HOST", "Load"}));
        jobs_.push_back({p, ml::Devmode(name, kind),
                         ml::Script(jobId, "Load " + std::string(ml::KindName(kind)) + " " + std::to_string(p))});
        ASSERT_FALSE(jobs_.back().devmode.empty()) << name << " " << ml::KindName(kind);
      }
    }
    ASSERT_TRUE(library_.Load(PRN_BINARY_DIR, "prngfx", &error)) << error;
  }
  void TearDown() override {
    library_.Unload();
    EngSetFixedLocalTime(nullptr);
    DeleteDriverServer();
    DeleteOSFactory();
    teststate::CloseStore(directory_);
    unsetenv("TMP");
  }

  std::filesystem::path Spool() const { return directory_ / "spool"; }

  // Each job kind printed by a device that printed nothing before: the
  // driver server keeps one released device for reuse, and consecutive jobs
  // here are on different printers.
  std::vector<std::vector<uint8_t>> PrintEachAlone() {
    std::vector<std::vector<uint8_t>> alone(kJobKinds);
    for (int k = 0; k < kKindsPerPrinter; ++k) {
      for (int p = 0; p < kPrinters; ++p) {
        const int j = p * kKindsPerPrinter + k;
        std::string error;
        alone[j] = Print(j, "alone" + std::to_string(j), &error);
        EXPECT_FALSE(alone[j].empty()) << j << ": " << error;
      }
    }
    return alone;
  }

  // Job kind j into the file; its bytes, or empty on failure.
  std::vector<uint8_t> Print(int j, const std::string& file, std::string* error = nullptr) {
    const Job& job = jobs_[j];
    return ml::PrintJob(library_, PrinterName(job.printer), job.devmode, job.script, (directory_ / file).string(),
                        error);
  }

  struct Job {
    int printer;
    std::vector<uint8_t> devmode;
    std::string script;
  };
  std::filesystem::path directory_;
  dh::DriverLibrary library_;
  std::vector<Job> jobs_;
};

TEST_F(LoadTest, MixedLoadOnSixPrintersFromEightThreads) {
  const std::vector<std::vector<uint8_t>> alone = PrintEachAlone();
  // A warm-up round sets the level the memory must come back to.
  for (int j = 0; j < kJobKinds; ++j) Print(j, "warm" + std::to_string(j));
  malloc_trim(0);
  const size_t before = mallinfo2().uordblks;

  std::atomic<int> next{0};
  std::atomic<int> failed{0};
  std::atomic<int> different{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int job = next++; job < kJobs; job = next++) {
        // Each thread walks the kinds in its own order, so every job follows
        // every other kind on its printer now and then.
        const int j = (job * (t % 2 == 0 ? 1 : 7) + t) % kJobKinds;
        const std::vector<uint8_t> bytes = Print(j, "job" + std::to_string(t) + "-" + std::to_string(job));
        if (bytes.empty()) ++failed;
        else if (bytes != alone[j]) ++different;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(different.load(), 0);
  // The private spool directory of each job goes with it.
  EXPECT_EQ(ml::Leftovers(Spool()), std::vector<std::string>{});

  malloc_trim(0);
  const size_t after = mallinfo2().uordblks;
  // Caches may hold another printer's device than before: a small allowance.
  // Closed page files also keep up to 4 MB of their cache memory for the
  // next file, more of it after jobs that spooled side by side.
  EXPECT_LT(after, before + 512 * 1024 + 4 * 1024 * 1024) << "before " << before << " after " << after;
}

// Every job prints what it prints on a device of its own, whatever job its
// printer printed before: each kind after a plain job and after a booklet,
// on a printer of each language (a booklet after a plain job once kept the
// plain job's page transform).
TEST_F(LoadTest, JobsPrintTheSameWhateverRanBefore) {
  const std::vector<std::vector<uint8_t>> alone = PrintEachAlone();
  for (int p = 0; p < kLanguages; ++p) {
    for (int before : {0, kKindsPerPrinter - 1}) {
      for (int k = 0; k < kKindsPerPrinter; ++k) {
        const int first = p * kKindsPerPrinter + before;
        const int second = p * kKindsPerPrinter + k;
        Print(first, "before");
        EXPECT_EQ(Print(second, "after"), alone[second])
            << PrinterName(p) << ": " << ml::KindName(ml::kKinds[k]) << " after " << ml::KindName(ml::kKinds[before]);
      }
    }
  }
}

}  // namespace
