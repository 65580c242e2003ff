// The demo's booklet ("Product brochure" on A4, with the "Confidential"
// watermark the interface library draws on every page) printed as the demo
// prints it, on the PCL 5e and PCL XL sample models: each side's two pages,
// watermark included, land where PCL XL puts them. A suite of its own: the
// interface library's part of the job takes most of a minute unoptimised.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/fixtures/interpreters.h"
#include "tests/fixtures/pclinterpreter.h"
#include "tests/fixtures/pclpairjob.h"
#include "tests/fixtures/statestore.h"
#include "tests/tools/cells/cellcompare.h"
#include "tools/demobooklet.h"
#include "tools/demojob.h"

namespace {

using cellcompare::kDpi;
using cellcompare::kInk;
using papertest::PaperPicture;

class DemoBookletCells : public ::testing::Test {
 protected:
  void SetUp() override {
    PRN_SKIP_WITHOUT_GPCL6();
    directory_ = teststate::UseFreshStore("cellsdemo");
  }

  std::string Print(const std::string& model, const char* driver, const char* file) {
    new demo::DemoFactory(model);
    demo::JobRequest request = demo::BookletRequest();
    request.driverName = driver;
    request.fileName = file;
    request.pictures = false;
    const demo::JobReport report = demo::SampleJob(directory_.string(), PRN_BINARY_DIR).Run(request);
    DeleteOSFactory();
    EXPECT_TRUE(report.ok) << report.error;
    return std::string(report.bytes.begin(), report.bytes.end());
  }

  std::filesystem::path directory_;
};

TEST_F(DemoBookletCells, BookletInPcl5ePrintsLikeInPclXl) {
  const std::string xl = Print(pclpair::kXlModel, "Quvantis ColourLaser 5500 Series PCL XL", "booklet-job.pxl");
  const std::string pcl = Print(pclpair::kPclModel, "Quvantis ColourLaser 5500 Series PCL", "booklet-job.pcl");
  if (const char* dump = std::getenv("PRN_PAPER_DUMP")) {
    std::ofstream(std::string(dump) + "/demo-booklet.pxl", std::ios::binary) << xl;
    std::ofstream(std::string(dump) + "/demo-booklet.pcl", std::ios::binary) << pcl;
  }
  const rendertest::Rendered x = pcltest::Render(xl, kDpi);
  const rendertest::Rendered p = pcltest::Render(pcl, kDpi);
  EXPECT_EQ(pcltest::Complaints(x.out + x.err), "");
  EXPECT_EQ(pcltest::Complaints(p.out + p.err), "");
  ASSERT_EQ(x.pages.size(), 2u);
  ASSERT_EQ(p.pages.size(), 2u);
  cellcompare::CompareCells(x, p, 1, 2, "demo-booklet");
  // The watermark is there: as much light grey on each side as in PCL XL.
  for (size_t side = 0; side < 2; ++side) {
    auto grey = [](const PaperPicture& picture) {
      return std::count_if(picture.grey.begin(), picture.grey.end(), [](uint8_t g) { return g > 200 && g < kInk; });
    };
    const auto inXl = grey(papertest::FromRendered(x.pages[side], kDpi));
    const auto inPcl = grey(papertest::FromRendered(p.pages[side], kDpi));
    EXPECT_GT(inXl, 1000);
    EXPECT_NEAR(static_cast<double>(inPcl), static_cast<double>(inXl), inXl * 0.1) << "side " << side + 1;
  }
}

}  // namespace
