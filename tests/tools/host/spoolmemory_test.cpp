// A long spooled job keeps its pages on the spool disk until the end: what
// it keeps in memory for each page must stay small, so that a print server
// can spool a document of a hundred thousand pages. The memory the process
// holds is read after the first pages of a job and again after as many more,
// both before anything is replayed; the growth between them, a page, is
// what each page costs while it waits.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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

// What a waiting page may keep: a hundred-thousand-page job grows by no
// more than 10 MB. A page waits as its file's number and what the store knew
// of the file, and its font table's stand-in; never a bundle or a path.
constexpr double kBytesAPage = 100;

// Bytes the process has allocated and not freed.
size_t AllocatedBytes() {
#ifdef PRN_TEST_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

using vectorpages::Pages;

struct Case {
  const char* name;
  std::vector<uint8_t> (*devmode)();
};

std::vector<uint8_t> Reverse() {
  return dh::MakeDevmode(kPrinter, dh::DevmodeChoices{}, {{AttributeId::PageOrder, 1}});
}
std::vector<uint8_t> Booklet() { return ml::Devmode(kPrinter, ml::Kind::kBooklet); }

class SpoolMemoryTest : public hostfixture::InstalledPrinter<::testing::TestWithParam<Case>> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(ml::kXlModel));
    UseStore("spoolmemory");
    Install(kPrinter, ml::Language::kPclXl, directory_ / "spool");
  }
};

TEST_P(SpoolMemoryTest, APageWaitingOnTheSpoolDiskKeepsLittleMemory) {
  constexpr int kFirst = 500;
  constexpr int kMore = 2500;
  const std::vector<uint8_t> devmode = GetParam().devmode();
  ASSERT_FALSE(devmode.empty());
  std::string error;
  size_t afterFirst = 0;
  size_t afterMore = 0;
  {
    dh::PrinterSession session(library_);
    ASSERT_TRUE(session.Open(kPrinter, devmode));
    dh::ScriptPlayer player(session, kPrinter, (directory_ / "job").string());
    const auto play = [&](const std::string& script) {
      const auto calls = dh::ParseJobScript(script, &error);
      return error.empty() && player.Play(calls, &error);
    };
    ASSERT_TRUE(play("startdoc 7 \"Long report\"\n" + Pages(0, kFirst))) << error;
    afterFirst = AllocatedBytes();
    ASSERT_TRUE(play(Pages(kFirst, kMore))) << error;
    afterMore = AllocatedBytes();
    ASSERT_TRUE(play("enddoc\n")) << error;
    EXPECT_EQ(player.Pages(), kFirst + kMore);
  }
  EXPECT_GT(fs::file_size(directory_ / "job"), 0u);
  const double perPage = (static_cast<double>(afterMore) - static_cast<double>(afterFirst)) / kMore;
  RecordProperty("bytes_per_page", std::to_string(perPage));
  EXPECT_LT(perPage, kBytesAPage) << "bytes kept a spooled page";
  EXPECT_EQ(ml::Leftovers(directory_ / "spool"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Jobs, SpoolMemoryTest, ::testing::Values(Case{"reverse", Reverse}, Case{"booklet", Booklet}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace spoolmemory_test
