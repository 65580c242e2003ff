// The demo's sample job printed with the PCL 5e model prints like the
// PCL XL one.
#include <gtest/gtest.h>

#include "tests/tools/paper/paperjob.h"

namespace paper_demo_test {

namespace {

using namespace paperjob;

// ---- the demo's sample job -----------------------------------------------------------------

class DemoPaperJob : public ::testing::Test {
 protected:
  void SetUp() override {
    PRN_SKIP_WITHOUT_GPCL6();
    directory_ = teststate::UseFreshStore("paperdemo");
  }

  // The demo's three pages (shapes, images, text) printed with the model.
  std::string Print(const std::string& model, const char* driver, const char* file) {
    new demo::DemoFactory(model);
    demo::JobRequest request;
    request.driverName = driver;
    request.fileName = file;
    request.copies = 1;
    request.pageGraphics = [](int page) {
      return page == 0 ? demo::VectorShapesPage() : page == 1 ? demo::ImagesPage() : demo::TextPage();
    };
    const demo::JobReport report = demo::SampleJob(directory_.string(), PRN_BINARY_DIR).Run(request);
    DeleteOSFactory();
    EXPECT_TRUE(report.ok) << report.error;
    return std::string(report.bytes.begin(), report.bytes.end());
  }

  std::filesystem::path directory_;
};

// sample-job.pcl prints like sample-job.pxl: the shapes page and the images
// page (the back of the sheet, turned over its long edge) with the same ink,
// the best-laid shift within two 300 dpi pixels (4 dots) of each other: the
// shapes page's dashes start at each language's own phase, its pattern
// tiles print their ink differently, and PCL XL lets marks past the
// printable area reach the paper. The
// text page too, rendered at the printer's 600 dpi and averaged down: at
// 300 dpi the interpreter thickens the PCL 5e job's downloaded glyphs more
// than the PCL XL ones (up to 15 % more ink on a line), which moves the
// ink's centre 26 dots up though every line lies where PCL XL puts it.
TEST_F(DemoPaperJob, SampleJobInPcl5ePrintsLikeInPclXl) {
  const std::string xl = Print(kXlModel, "Quvantis ColourLaser 5500 Series PCL XL", "sample-job.pxl");
  const std::string pcl = Print(kPclModel, "Quvantis ColourLaser 5500 Series PCL", "sample-job.pcl");
  if (const char* dump = std::getenv("PRN_PAPER_DUMP")) {
    std::ofstream(std::string(dump) + "/demo.pxl", std::ios::binary) << xl;
    std::ofstream(std::string(dump) + "/demo.pcl", std::ios::binary) << pcl;
  }
  const rendertest::Rendered x = pcltest::Render(xl, kDpi);
  const rendertest::Rendered p = pcltest::Render(pcl, kDpi);
  EXPECT_EQ(pcltest::Complaints(x.out + x.err), "");
  EXPECT_EQ(pcltest::Complaints(p.out + p.err), "");
  ASSERT_EQ(x.pages.size(), 3u);
  ASSERT_EQ(p.pages.size(), 3u);
  auto sheet = [](const std::string& job, const rendertest::Rendered& rendered, size_t page) {
    return page < 2 ? papertest::FromRendered(rendered.pages[page], kDpi) : FineSheet(job, page);
  };
  // The boxes filled with pattern tiles (page dots, the printable area 100
  // dots in): their tiles start in phase in both languages, but PCL 5e
  // prints the enlarged hatch's lines with grey edges at 300 dpi and the
  // two-colour checks at twice their size, which moves their ink and so the
  // ink's centre; they are left out of the placement, not out of the ink's
  // agreement.
  const std::vector<RECTL> tiled[3] = {
      {RECTL{3500, 1600, 4100, 2200}, RECTL{4200, 1600, 4800, 2200}}, {RECTL{600, 2300, 2500, 3000}}, {}};
  const POINTL inset{100, 100};
  for (size_t page = 0; page < 3; ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    const PaperPicture a = sheet(xl, x, page);
    const PaperPicture b = sheet(pcl, p, page);
    const papertest::Alignment at = papertest::Align(Without(a, tiled[page], inset), Without(b, tiled[page], inset));
    ASSERT_TRUE(at.found);
    EXPECT_LE(std::abs(at.dx) * 600 / kDpi, 4) << at.dotsX;
    EXPECT_LE(std::abs(at.dy) * 600 / kDpi, 4) << at.dotsY;
    EXPECT_GE(papertest::InkAgreement(a, b), 0.95);
    if (const char* dump = std::getenv("PRN_PAPER_DUMP")) {
      papertest::WritePgm(a, std::string(dump) + "/demo-pxl-" + std::to_string(page + 1) + ".pgm");
      papertest::WritePgm(b, std::string(dump) + "/demo-pcl-" + std::to_string(page + 1) + ".pgm");
    }
  }
}

}  // namespace

}  // namespace paper_demo_test
