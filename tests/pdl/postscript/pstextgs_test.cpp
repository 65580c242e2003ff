// Text jobs of the PostScript generator run in Ghostscript: DejaVu faces
// downloaded as Type 42 fonts (glyph data filled in as text needs it) and as
// Type 3 bitmap fonts, 8- and 16-bit text over several sub-fonts, bold,
// italic and turned text; and the sample job's text page printed through the
// PostScript variant of the sample model. Every job must run without a
// PostScript error and put ink where its text is. Skipped without
// Ghostscript or fonts-dejavu.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fonts/textgraphic.h"
#include "tests/fixtures/freetyperaster.h"
#include "tests/fixtures/ghostscript.h"
#include "tests/fixtures/interpreters.h"
#include "tests/pdl/postscript/dsccheck.h"
#include "tests/pdl/postscript/pschain.h"
#include "tools/demohost.h"
#include "tools/demotext.h"

namespace pstest {
namespace pstextgs_test {
namespace {

bool HaveDejaVu() { return std::filesystem::exists(standin::DejaVuSans()); }

std::filesystem::path TempDir(const std::string& name) {
  const char* base = std::getenv("PRN_TEST_TMP");
  std::filesystem::path root = base != nullptr ? base : std::filesystem::temp_directory_path();
  std::filesystem::path dir = root / (name + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

// A page rendered to gray pixels at 50 dpi.
struct GrayPage {
  int width = 0;
  int height = 0;
  std::string pixels;
  // Dark pixels inside a box of PostScript points measured from the top left.
  int Ink(double left, double top, double right, double bottom) const {
    int count = 0;
    const double scale = 50.0 / 72.0;
    for (int y = static_cast<int>(top * scale); y < static_cast<int>(bottom * scale) && y < height; ++y) {
      for (int x = static_cast<int>(left * scale); x < static_cast<int>(right * scale) && x < width; ++x) {
        count += static_cast<uint8_t>(pixels[static_cast<size_t>(y) * width + x]) < 128 ? 1 : 0;
      }
    }
    return count;
  }
};

struct GsRun {
  int status = -1;
  std::string out;
  std::string err;
  std::vector<GrayPage> pages;
};

GsRun RunGs(const std::string& program) {
  // Every text job is a conforming document that leaves the interpreter's
  // stacks as it found them.
  EXPECT_EQ(Joined(DscProblems(program)), "");
  std::string log;
  bool balanced = false;
  const gstest::Run ran = RunBalanced(program, "-r50 -sDEVICE=pgmraw", &balanced, &log);
  EXPECT_TRUE(balanced) << log;
  GsRun run{ran.status, ran.out, ran.err, {}};
  for (const std::string& data : ran.pages) {
    // "P5", width, height, maximum, each perhaps after comment lines.
    std::istringstream in(data);
    auto field = [&in]() {
      std::string word;
      while (in >> word && word[0] == '#') std::getline(in, word);
      return word;
    };
    GrayPage gray;
    field();
    gray.width = std::atoi(field().c_str());
    gray.height = std::atoi(field().c_str());
    field();
    in.get();
    // The rest of the data as it is, taken whole rather than a byte at a time.
    const std::streamoff at = in.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
    if (at >= 0 && static_cast<size_t>(at) <= data.size()) gray.pixels.assign(data.begin() + at, data.end());
    if (gray.pixels.size() < static_cast<size_t>(gray.width) * static_cast<size_t>(gray.height)) gray.width = gray.height = 0;
    run.pages.push_back(std::move(gray));
  }
  return run;
}

class TextInGhostscript : public PostScriptChain {
 protected:
  void SetUp() override {
    PRN_SKIP_WITHOUT_GHOSTSCRIPT();
    if (!HaveDejaVu()) GTEST_SKIP() << "fonts-dejavu is not installed";
    PostScriptChain::SetUp();
    Install();
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(BeginPage(A4()), 0);
  }
  std::string Finish() {
    EXPECT_EQ(EndPage(), 0);
    EXPECT_EQ(End(), 0);
    return Out();
  }
  static void ExpectClean(const GsRun& run) {
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.find("Error"), std::string::npos) << run.out;
  }
  // A run of Unicode text, characters `step` apart.
  static GTextStringGraphic* Line(GFont* font, const std::u16string& text, GPoint at, int16_t step) {
    std::vector<uint16_t> codes(text.begin(), text.end());
    std::vector<GPoint> points;
    for (size_t i = 0; i < codes.size(); ++i) points.push_back({static_cast<int16_t>(at.x + step * i), at.y});
    return new GTextStringGraphic(font, codes.data(), true, 16, points.data(), 0,
                                  static_cast<uint16_t>(codes.size()), 0);
  }
};

// Device units are 1/600 inch; a point is 600 / 72 of them.
constexpr double kPoint = 600.0 / 72.0;

TEST_F(TextInGhostscript, TrueTypeTextAsType42Fonts) {
  GFontInfo info = standin::Description("DejaVu Sans", 200, 16, 0, 0xFFFF);
  auto* plain = standin::FileFont(standin::DejaVuSans(), info, 3);
  GFontExtra styled;
  styled.word = 700;
  styled.values[0] = 1;
  auto* bold = standin::FileFont(standin::DejaVuSans(), info, 3, styled);
  GFontExtra turned;
  turned.escapement = GAngle(GReal(90));
  auto* up = standin::FileFont(standin::DejaVuSerif(), info, 3, turned);
  // Sub-fonts 0 and 32 (the euro sign) in one run.
  EXPECT_EQ(ErrorCode(Send(Line(plain, u"Sales \u20ac 42", {600, 1200}, 130))), 0);
  EXPECT_EQ(ErrorCode(Send(Line(plain, u"Sales again", {600, 1600}, 130))), 0);
  EXPECT_EQ(ErrorCode(Send(Line(bold, u"Bold italic", {600, 2000}, 130))), 0);
  auto* vertical = Line(up, u"Upward", {4000, 5000}, 0);
  EXPECT_EQ(ErrorCode(Send(vertical)), 0);
  const std::string job = Finish();
  EXPECT_NE(job.find("/F000000 DF"), std::string::npos);
  EXPECT_NE(job.find("/F000032 DF"), std::string::npos);
  GsRun run = RunGs(job);
  ExpectClean(run);
  ASSERT_EQ(run.pages.size(), 1u);
  const GrayPage& page = run.pages[0];
  // Each line has ink just above its baseline, and the euro sign its own.
  EXPECT_GT(page.Ink(600 / kPoint, 1050 / kPoint, 1400 / kPoint, 1220 / kPoint), 40);
  EXPECT_GT(page.Ink(1380 / kPoint, 1050 / kPoint, 1510 / kPoint, 1220 / kPoint), 5);
  EXPECT_GT(page.Ink(600 / kPoint, 1450 / kPoint, 1900 / kPoint, 1620 / kPoint), 40);
  EXPECT_GT(page.Ink(600 / kPoint, 1850 / kPoint, 1900 / kPoint, 2020 / kPoint), 40);
  // The turned line runs up from its start.
  EXPECT_GT(page.Ink(3800 / kPoint, 4000 / kPoint, 4020 / kPoint, 5000 / kPoint), 40);
  EXPECT_EQ(page.Ink(600 / kPoint, 3000 / kPoint, 3000 / kPoint, 4000 / kPoint), 0);
}

TEST_F(TextInGhostscript, BitmapTextAsType3Fonts) {
  GFontInfo info = standin::Description("DejaVu Sans", 120, 16, 0, 0xFFFF);
  auto* font = standin::FileFont(standin::DejaVuSans(), info, 1);
  // U+0100 and U+0141 become compact codes of sub-font 1.
  EXPECT_EQ(ErrorCode(Send(Line(font, u"A\u0100B\u0141C", {600, 1200}, 100))), 0);
  EXPECT_EQ(ErrorCode(Send(Line(font, u"\u0141A", {600, 1600}, 100))), 0);
  const std::string job = Finish();
  EXPECT_NE(job.find("/F000001 DF"), std::string::npos);
  GsRun run = RunGs(job);
  ExpectClean(run);
  ASSERT_EQ(run.pages.size(), 1u);
  const GrayPage& page = run.pages[0];
  // Every character of the first line, in its own cell.
  for (int i = 0; i < 5; ++i) {
    const double left = (600 + 100 * i) / kPoint;
    EXPECT_GT(page.Ink(left, 1100 / kPoint, left + 90 / kPoint, 1210 / kPoint), 3) << i;
  }
  EXPECT_GT(page.Ink(600 / kPoint, 1500 / kPoint, 800 / kPoint, 1610 / kPoint), 6);
}

// The sample job's text page through the production chain: the model
// restored by the driver server, the driver host's text calls, PJL around.
TEST(TextJobGhostscript, SampleTextPagePrintsThroughThePostScriptModel) {
  PRN_SKIP_WITHOUT_GHOSTSCRIPT();
  if (!HaveDejaVu()) GTEST_SKIP() << "fonts-dejavu is not installed";
  const std::string model = std::string(PRN_BINARY_DIR) + "/models/colourlaser-ps.model";
  ASSERT_TRUE(std::filesystem::exists(model)) << model;
  const std::filesystem::path dir = TempDir("pstext-job");
  new demo::DemoFactory(model);
  demo::JobRequest request;
  request.fileName = "text-job.ps";
  request.pictures = false;
  request.pages = 1;
  request.copies = 1;
  request.duplex = 1;
  request.pageGraphics = [](int) { return demo::TextPage(); };
  demo::JobReport report = demo::SampleJob(dir.string()).Run(request);
  DeleteOSFactory();
  ASSERT_TRUE(report.ok) << report.error;
  const std::string bytes(report.bytes.begin(), report.bytes.end());
  const size_t begin = bytes.find("%!PS-Adobe-3.0");
  const size_t end = bytes.find("%%EOF", begin);
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const std::string program = bytes.substr(begin, end + 7 - begin);
  EXPECT_NE(program.find("t42mF"), std::string::npos);
  GsRun run = RunGs(program);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.pages.size(), 1u);
  const GrayPage& page = run.pages[0];
  // The title line (200 units high at 600, 800) and the small print (60
  // units at 600, 1700), in a space that starts at the printable area, 100
  // units in from the paper's corner.
  EXPECT_GT(page.Ink(700 / kPoint, 720 / kPoint, 3100 / kPoint, 920 / kPoint), 100);
  EXPECT_GT(page.Ink(700 / kPoint, 1740 / kPoint, 2600 / kPoint, 1810 / kPoint), 20);
  EXPECT_EQ(page.Ink(700 / kPoint, 2000 / kPoint, 3000 / kPoint, 3000 / kPoint), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pstextgs_test
}  // namespace pstest
