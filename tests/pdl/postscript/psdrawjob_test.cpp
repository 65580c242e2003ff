// The demo's drawn pages printed through the PostScript variant of the
// sample model, the way the demo prints: the model restored by the driver
// server, the application's DEVMODE, the model's chain into a file port.
// The PostScript program between the PJL lines runs in Ghostscript, and the
// rendered pages show the shapes and images where the pages put them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/pdl/postscript/dsccheck.h"
#include "tests/pdl/postscript/psrender.h"
#include "tools/demohost.h"
#include "tools/demoimages.h"
#include "tools/demopages.h"

namespace psdrawjob_test {

namespace {

using pstest::RenderedPage;
using Pixel = RenderedPage::Pixel;

const std::string kModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser-ps.model";
constexpr char kExit[] = "\x1b%-12345X";
constexpr int kDpi = 50;
// The model's A4 page starts drawing at its imageable origin.
constexpr int kOrigin = 100;

// The pixel under a point of the page as the job drew it.
Pixel At(const RenderedPage& page, int x, int y) { return page.At(x + kOrigin, y + kOrigin, kDpi); }

bool Near(const Pixel& p, int r, int g, int b) {
  auto close = [](int a, int e) { return a >= e - 40 && a <= e + 40; };
  return close(p.r, r) && close(p.g, g) && close(p.b, b);
}
bool White(const Pixel& p) { return Near(p, 255, 255, 255); }

class PostScriptDrawnJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kModel)) << kModel;
    const char* base = std::getenv("PRN_TEST_TMP");
    std::filesystem::path root = base != nullptr ? base : std::filesystem::temp_directory_path();
    directory_ = root / ("psdrawjob-" + std::to_string(getpid()));
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_);
    new demo::DemoFactory(kModel);
  }
  void TearDown() override {
    DeleteOSFactory();
    std::filesystem::remove_all(directory_);
  }

  // The PostScript program of a job of the demo's vector and image pages
  // (or of `pages` pages of `graphics`).
  std::string Program(int pages = 2, std::function<std::vector<GCommand*>(int)> graphics = nullptr) {
    demo::JobRequest request;
    request.fileName = "drawn-job.ps";
    request.pictures = false;
    request.copies = 1;
    request.duplex = 1;
    request.pages = pages;
    request.pageGraphics = graphics != nullptr ? std::move(graphics) : [](int page) {
      return page == 0 ? demo::VectorShapesPage() : demo::ImagesPage();
    };
    demo::JobReport report = demo::SampleJob(directory_.string()).Run(request);
    EXPECT_TRUE(report.ok) << report.error;
    const std::string text(report.bytes.begin(), report.bytes.end());
    const std::string enter = "@PJL ENTER LANGUAGE=POSTSCRIPT\r\n";
    const size_t begin = text.find(enter);
    const size_t end = text.rfind(std::string(kExit) + "@PJL EOJ");
    if (begin == std::string::npos || end == std::string::npos || end < begin + enter.size()) {
      ADD_FAILURE() << "no PostScript program";
      return {};
    }
    return text.substr(begin + enter.size(), end - begin - enter.size());
  }

  std::filesystem::path directory_;
};

TEST_F(PostScriptDrawnJobTest, DemoPagesRenderWhereTheyWereDrawn) {
  const std::string ps = Program();
  ASSERT_FALSE(ps.empty());
  // The figures and images became procset calls.
  for (const char* call : {" B\r\n", "M\r\n", "BZ\r\n", " CB\r\n", " AG\r\n", "AP\r\n", "AM\r\n", "AR\r\n"})
    EXPECT_NE(ps.find(call), std::string::npos) << call;
  EXPECT_EQ(pstest::Joined(pstest::DscProblems(ps)), "");
  PRN_SKIP_WITHOUT_GHOSTSCRIPT();
  std::string log;
  bool balanced = false;
  const pstest::Rendered rendered = pstest::RenderBalanced(ps, kDpi, &balanced, &log);
  EXPECT_TRUE(balanced) << log;
  EXPECT_EQ(rendered.status, 0) << rendered.out << rendered.err;
  EXPECT_EQ(rendered.err, "");
  ASSERT_EQ(rendered.pages.size(), 2u);

  const RenderedPage& shapes = rendered.pages[0];
  // The row of filled rectangles, their centres.
  EXPECT_TRUE(Near(At(shapes, 950, 950), 220, 30, 30));
  EXPECT_TRUE(Near(At(shapes, 1850, 950), 30, 160, 60));
  EXPECT_TRUE(Near(At(shapes, 2750, 950), 40, 70, 200));
  EXPECT_TRUE(Near(At(shapes, 3650, 950), 240, 200, 20));
  EXPECT_TRUE(White(At(shapes, 1400, 950)));
  // The even-odd frame and its hole.
  EXPECT_TRUE(Near(At(shapes, 700, 5100), 90, 90, 90));
  EXPECT_TRUE(White(At(shapes, 1500, 5100)));
  // The diamond cut by its clip: its left tip is there, its right tip not.
  EXPECT_TRUE(Near(At(shapes, 3450, 2750), 0, 150, 90));
  EXPECT_TRUE(White(At(shapes, 4120, 2750)));
  // Stripes kept inside a rectangle from 4700 down (red) and outside it
  // (black): the first red one lies above it, the first black one whole.
  EXPECT_TRUE(White(At(shapes, 3400, 4530)));
  EXPECT_TRUE(Near(At(shapes, 3400, 4650), 0, 0, 0));
  EXPECT_TRUE(Near(At(shapes, 3400, 4770), 200, 0, 0));
  EXPECT_TRUE(White(At(shapes, 2700, 4770)));
  EXPECT_TRUE(Near(At(shapes, 2700, 4890), 0, 0, 0));
  EXPECT_TRUE(White(At(shapes, 3400, 4890)));

  const RenderedPage& images = rendered.pages[1];
  // The checkerboard: dark blue and white squares of 64 units.
  EXPECT_TRUE(Near(At(images, 632, 632), 20, 40, 140));
  EXPECT_TRUE(White(At(images, 696, 632)));
  // The photograph enlarged and the clipped one: outside the clip, white.
  EXPECT_FALSE(White(At(images, 1000, 1700)));
  EXPECT_FALSE(White(At(images, 2100, 1700)));
  EXPECT_TRUE(White(At(images, 1750, 1450)));
  // The hatched rectangle holds green lines on white.
  int green = 0;
  int white = 0;
  for (int y = 2400; y < 2900; y += 12) {
    for (int x = 700; x < 2400; x += 12) {
      const Pixel px = At(images, x, y);
      green += px.g > px.r + 40 && px.g > px.b ? 1 : 0;
      white += White(px) ? 1 : 0;
    }
  }
  EXPECT_GT(green, 100);
  EXPECT_GT(white, 100);
}

// The stock model sends a photograph's pixels run-length compressed in
// ASCII base-85 (its bitmap compression setting, 580 = 1): the image's one
// data stream is announced with run-length flag 1 and decoder 2, ends with
// base-85's end mark, and its data take 1.3 times the raw pixels (five
// characters for four bytes, lines of 65, what run-length coding adds to
// pixels it cannot shorten), where hexadecimal takes twice. Ghostscript
// shows the photograph's colours where it was drawn.
TEST_F(PostScriptDrawnJobTest, PhotoGoesCompressedInAscii85) {
  const std::string ps = Program(1, [](int) {
    return std::vector<GCommand*>{demo::DemoImage(demo::DemoPhoto(), GRect{600, 600, 1880, 1560})};
  });
  ASSERT_FALSE(ps.empty());
  const size_t data = ps.find("0 240 1 2 AQ\r\n0 l \r\n");
  ASSERT_NE(data, std::string::npos);
  const size_t end = ps.find("~>\r\nAR\r\n", data);
  ASSERT_NE(end, std::string::npos);
  constexpr size_t kRaw = 320 * 240 * 3;
  EXPECT_LT(end - data, kRaw * 132 / 100);
  EXPECT_EQ(pstest::Joined(pstest::DscProblems(ps)), "");
  PRN_SKIP_WITHOUT_GHOSTSCRIPT();
  const pstest::Rendered rendered = pstest::RenderPostScript(ps, kDpi);
  EXPECT_EQ(rendered.status, 0) << rendered.out << rendered.err;
  EXPECT_EQ(rendered.err, "");
  ASSERT_EQ(rendered.pages.size(), 1u);
  // Each pixel of the photograph is 4 units a side: red grows to the
  // right, blue falls downwards, green grows with both.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{40, 30}, {280, 30}, {40, 210}, {280, 210}, {160, 120}}) {
    const Pixel px = At(rendered.pages[0], 600 + 4 * x, 600 + 4 * y);
    EXPECT_TRUE(Near(px, x * 255 / 320, (x + y) / 3, 255 - y)) << x << "," << y << ": " << int{px.r} << " "
                                                                << int{px.g} << " " << int{px.b};
  }
  EXPECT_TRUE(White(At(rendered.pages[0], 2000, 1000)));
}

}  // namespace

}  // namespace psdrawjob_test
