// A long spooled job keeps its pages on the spool disk until the end, and
// hands them on to the printer one at a time: what it holds in memory for
// each page, while the document spools and while it prints, must stay small,
// so that a print server can print a document of a hundred thousand pages.
// The allocator's high-water mark over a whole job (spooling and printing)
// is read for a short job and for a long one of the same kind; the
// difference, a page, is what each page costs at the job's peak.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/jobescapes.h"
#include "settings/devmodefields.h"
#include "tests/fixtures/mixedload.h"
#include "tests/tools/host/hostfixture.h"
#include "tools/vectorpages.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PRN_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PRN_TEST_ASAN 1
#endif
#ifdef PRN_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace spoolmemory_test {

namespace {

namespace dh = driverhost;
namespace fs = std::filesystem;
namespace ml = mixedload;

constexpr char kPrinter[] = "Spool Memory";
constexpr char kBasicPrinter[] = "Spool Memory Basic";
const std::string kBasicModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser-basic.model";

// What a page may cost at the job's peak: a hundred-thousand-page job grows
// by no more than 10 MB. A page waits as its file's number and what the
// store knew of the file, and its place in the recording handed on; it is a
// bundle only while it is walked.
constexpr double kBytesAPage = 100;

// The bytes the process holds and their high-water mark since the last
// reset, kept by the allocator's hooks.
std::atomic<int64_t> gLive{0};
std::atomic<int64_t> gPeak{0};

#ifdef PRN_TEST_ASAN
void OnAllocate(const volatile void*, size_t size) {
  const int64_t now = gLive.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed) + static_cast<int64_t>(size);
  int64_t peak = gPeak.load(std::memory_order_relaxed);
  while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}
void OnFree(const volatile void* block) {
  gLive.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(const_cast<const void*>(block))),
                  std::memory_order_relaxed);
}
bool HooksInstalled() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnAllocate, &OnFree) != 0;
  return installed;
}
#else
bool HooksInstalled() { return false; }
#endif

using vectorpages::Pages;

struct Case {
  const char* name;
  const char* printer;
  std::vector<uint8_t> (*devmode)();
  // Whether the job marks the end of its first half (a manual duplex job).
  bool marker;
};

std::vector<uint8_t> Reverse() {
  return dh::MakeDevmode(kPrinter, dh::DevmodeChoices{}, {{AttributeId::PageOrder, 1}});
}
std::vector<uint8_t> Booklet() { return ml::Devmode(kPrinter, ml::Kind::kBooklet); }
// The basic model has no duplex unit: the driver turns the sheets by hand.
std::vector<uint8_t> ManualDuplex() { return dh::MakeDevmode(kBasicPrinter, {.duplex = 2}); }
// Uncollated copies, which the basic model leaves to the driver.
std::vector<uint8_t> DriverCopies() {
  namespace F = DevmodeFields;
  std::vector<uint8_t> dm = dh::MakeDevmode(kBasicPrinter, {.copies = 2});
  int32_t fields = 0;
  if (dm.empty() || !F::Read(dm, F::kFields, &fields)) return {};
  F::Write(dm, F::kFields, fields | static_cast<int32_t>(F::kDmCollate));
  F::Write(dm, F::kCollate, 0);
  return dm;
}

std::vector<uint8_t> Bracket(uint32_t first, uint32_t second, uint32_t third) {
  std::vector<uint8_t> payload(12);
  const uint32_t words[3] = {first, second, third};
  for (size_t i = 0; i < 12; ++i) payload[i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
  return payload;
}

class SpoolMemoryTest : public hostfixture::InstalledPrinter<::testing::TestWithParam<Case>> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(ml::kXlModel));
    ASSERT_TRUE(fs::exists(kBasicModel)) << kBasicModel;
    UseStore("spoolmemory");
    Install(kPrinter, ml::Language::kPclXl, directory_ / "spool");
    std::string error;
    ASSERT_TRUE(dh::InstallPrinter(
        {kBasicPrinter, "Quvantis ColourLaser 5500 Basic PCL XL", "USB002", kBasicModel, {}, "RAW"}, &error))
        << error;
    const PrinterHandle printer = SpoolerOpenPrinter(kBasicPrinter);
    const std::u16string spool = Utf8ToUtf16((directory_ / "spool").string());
    ASSERT_EQ(PrinterDataSet(printer, "TempDirectoryLocation", kRegString, spool.c_str(),
                             (spool.size() + 1) * sizeof(char16_t)),
              kSpoolOk);
    SpoolerClosePrinter(printer);
  }

  static constexpr int kPiece = 50;

  // The high-water marks of a job, above what was held before it: while it
  // spools (from its session's opening to its last page) and while it
  // prints (from the document's end to the session's closing). Each phase
  // is measured apart, so that what a phase holds for a while does not
  // hide what the other keeps a page.
  struct Peaks {
    int64_t spooling = -1;
    int64_t printing = -1;
  };

  // Prints `pages` pages (a multiple of kPiece) as the case asks; its peaks,
  // -1 when the job failed.
  Peaks PeakGrowth(int pages, uintmax_t* bytes) {
    const Case& c = GetParam();
    const std::vector<uint8_t> devmode = c.devmode();
    EXPECT_FALSE(devmode.empty());
    std::string error;
    const fs::path file = directory_ / "job";
    const int64_t before = gLive.load();
    gPeak.store(before);
    bool ok = false;
    Peaks peaks;
    {
      dh::PrinterSession session(library_);
      if (session.Open(c.printer, devmode)) {
        dh::ScriptPlayer player(session, c.printer, file.string());
        const auto play = [&](const std::string& script) {
          const auto calls = dh::ParseJobScript(script, &error);
          return error.empty() && player.Play(calls, &error);
        };
        ok = play("startdoc 7 \"Long report\"\n");
        // The script goes in pieces of the same size, so that its own text
        // does not grow with the job.
        for (int first = 0; ok && first < pages; first += kPiece) ok = play(Pages(first, kPiece));
        if (ok && c.marker) {
          const auto payload = Bracket(JobEscape::kDuplexTag, 1, 0);
          session.Escape(JobEscape::kManualDuplex, payload.data(), static_cast<uint32_t>(payload.size()), nullptr, 0);
        }
        peaks.spooling = gPeak.load() - before;
        gPeak.store(gLive.load());
        ok = ok && play("enddoc\n");
        EXPECT_EQ(player.Pages(), pages);
      } else {
        error = "the session did not open";
      }
    }
    peaks.printing = gPeak.load() - before;
    EXPECT_TRUE(ok) << error;
    *bytes = fs::exists(file) ? fs::file_size(file) : 0;
    fs::remove(file);
    return ok ? peaks : Peaks{};
  }
};

constexpr int kShort = 100;
constexpr int kLong = 700;

TEST_P(SpoolMemoryTest, APageCostsLittleMemoryAtTheJobsPeak) {
  if (!HooksInstalled()) GTEST_SKIP() << "the allocator's hooks come with the address sanitizer only";
  uintmax_t shortBytes = 0;
  uintmax_t longBytes = 0;
  // The first job of the process fills what the driver keeps from then on.
  ASSERT_GE(PeakGrowth(SpoolMemoryTest::kPiece, &shortBytes).printing, 0);
  const Peaks shortPeaks = PeakGrowth(kShort, &shortBytes);
  const Peaks longPeaks = PeakGrowth(kLong, &longBytes);
  ASSERT_GE(shortPeaks.printing, 0);
  ASSERT_GE(longPeaks.printing, 0);
  // Every page went out: the long job's output grows with its pages.
  EXPECT_GT(longBytes, shortBytes * (kLong / kShort) * 8 / 10);
  const auto perPage = [](int64_t shortPeak, int64_t longPeak) {
    return static_cast<double>(longPeak - shortPeak) / (kLong - kShort);
  };
  const double spooling = perPage(shortPeaks.spooling, longPeaks.spooling);
  const double printing = perPage(shortPeaks.printing, longPeaks.printing);
  RecordProperty("spooling_bytes_per_page", std::to_string(spooling));
  RecordProperty("printing_bytes_per_page", std::to_string(printing));
  EXPECT_LT(spooling, kBytesAPage) << "bytes a page at the peak while spooling (short job " << shortPeaks.spooling
                                   << ", long job " << longPeaks.spooling << ")";
  EXPECT_LT(printing, kBytesAPage) << "bytes a page at the peak while printing (short job " << shortPeaks.printing
                                   << ", long job " << longPeaks.printing << ")";
  EXPECT_EQ(ml::Leftovers(directory_ / "spool"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Jobs, SpoolMemoryTest,
                         ::testing::Values(Case{"reverse", kPrinter, Reverse, false},
                                           Case{"booklet", kPrinter, Booklet, false},
                                           Case{"manual_duplex", kBasicPrinter, ManualDuplex, true},
                                           Case{"driver_copies", kBasicPrinter, DriverCopies, false}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace spoolmemory_test
