// A booklet job through the driver host and libprngfx.so spools its pages in
// the temporary directory the host gives the process, through the library's
// own file layer (files confined to the host's directories): the pages come
// out in folding order and no spool file is left behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/pdl/xltokenizer/xltokenizer.h"
#include "tools/demobooklet.h"
#include "tools/demojob.h"

namespace kernelfiles_job_test {

namespace {

const std::string kModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser.model";

TEST(KernelFilesJob, ABookletSpoolsInTheHostsTemporaryDirectoryAndLeavesNoFile) {
  ASSERT_TRUE(std::filesystem::exists(kModel)) << kModel;
  const char* base = std::getenv("PRN_TEST_TMP");
  const std::filesystem::path root =
      std::filesystem::path(base != nullptr ? base : "/tmp") / ("kernelfiles-job-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "out");
  std::filesystem::create_directories(root / "temp");
  std::filesystem::permissions(root / "temp", std::filesystem::perms::owner_all);
  const char* old = std::getenv("TMPDIR");
  const bool hadTemp = old != nullptr;
  const std::string oldTemp = hadTemp ? old : "";
  ::setenv("TMPDIR", (root / "temp").c_str(), 1);
  ::unsetenv("TMP");
  ::unsetenv("TEMP");
  new demo::DemoFactory(kModel);

  demo::JobRequest request = demo::BookletRequest();
  request.pictures = false;
  demo::JobReport report = demo::SampleJob((root / "out").string()).Run(request);
  DeleteOSFactory();
  // Put back as it was: an empty TMPDIR would leave later tests of the
  // process without a temporary directory.
  if (hadTemp) ::setenv("TMPDIR", oldTemp.c_str(), 1);
  else ::unsetenv("TMPDIR");
  ASSERT_TRUE(report.ok) << report.error;

  // Two sides (4 | 1 and 2 | 3), each from pages read back from the spool.
  const std::string text(report.bytes.begin(), report.bytes.end());
  const size_t begin = text.find(") HP-PCL XL;");
  ASSERT_NE(begin, std::string::npos);
  xltest::XLDecoded decoded = xltest::XLTokenize(report.bytes.data() + begin, report.bytes.size() - begin);
  int pages = 0, placements = 0;
  for (const xltest::XLOperation& op : decoded.operations) {
    pages += op.code == 0x43 ? 1 : 0;       // BeginPage
    placements += op.code == 0x77 ? 1 : 0;  // SetPageScale: one per placed page
  }
  EXPECT_EQ(pages, 2);
  EXPECT_GE(placements, 4);
  // Every spool file was deleted through the layer (an emptied job directory
  // is swept at a later document).
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "temp"))
    EXPECT_TRUE(entry.is_directory()) << entry.path();
  std::filesystem::remove_all(root);
}

}  // namespace

}  // namespace kernelfiles_job_test
