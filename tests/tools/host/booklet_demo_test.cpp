// The demo's booklet job, printed as the demo prints it (the driver host,
// libprngfx.so and the sample model, the booklet chosen in the DEVMODE's
// private part): four pages, each told by the squares under its title bar,
// come out on the two sides of one sheet in folding order, each side turned
// to landscape with two pages under their placement transforms. The job is
// printed from the application's side with the "Confidential" watermark: the
// interface library draws it at each page's end, so each placed page carries
// the watermark's text, turned along the page's diagonal, in its own light
// gray, in characters downloaded before they are used into a font whose
// header goes to the printer once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "tests/pdl/xltokenizer/xltokenizer.h"
#include "tools/demobooklet.h"
#include "tools/demojob.h"
#include "tools/demotext.h"

namespace booklet_demo_test {

namespace {

const std::string kModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser.model";

// A text operator: its characters, the direction of its advances in degrees
// (counter-clockwise, y up) and the brush it is painted with.
struct TextRun {
  std::u16string text;
  double direction = 0;
  bool downloaded = false;  // every character was downloaded into its font
  std::vector<double> brush;
};

// One placement transform and the rectangles and texts painted under it.
struct Placed {
  double x = 0, y = 0, angle = 0, scale = 0;
  int rects = 0;
  std::vector<TextRun> texts;
};

struct Side {
  double orientation = -1;
  std::vector<Placed> pages;  // transforms under which something was painted
};

// The font downloads of a job: headers sent and fonts removed, by name.
struct Downloads {
  std::map<std::string, int> headers, removals;
};

class BookletDemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kModel)) << kModel;
    const char* base = std::getenv("PRN_TEST_TMP");
    std::filesystem::path root = base != nullptr ? base : std::filesystem::temp_directory_path();
    directory_ = root / ("booklet-" + std::to_string(getpid()));
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_);
    new demo::DemoFactory(kModel);
  }
  void TearDown() override {
    DeleteOSFactory();
    std::filesystem::remove_all(directory_);
  }

  static std::vector<Side> Sides(const std::vector<uint8_t>& bytes, Downloads* downloads = nullptr) {
    const std::string text(bytes.begin(), bytes.end());
    const size_t begin = text.find(") HP-PCL XL;");
    const size_t end = text.rfind("\x1b%-12345X@PJL EOJ");
    EXPECT_NE(begin, std::string::npos);
    EXPECT_NE(end, std::string::npos);
    if (begin == std::string::npos || end == std::string::npos) return {};
    xltest::XLDecoded decoded = xltest::XLTokenize(bytes.data() + begin, end - begin);
    EXPECT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
    std::vector<Side> sides;
    std::vector<Placed> placed;
    Placed pending;
    // Downloaded characters by font name; the font and brush in use.
    std::map<std::string, std::set<uint32_t>> fonts;
    std::string font, loading;
    std::vector<double> brush;
    auto name = [](const xltest::XLOperation& op) {
      std::string n;
      if (const xltest::XLAttribute* a = op.Find(0xA8))  // FontName
        for (double c : a->value.numbers) n += static_cast<char>(c);
      return n;
    };
    for (const xltest::XLOperation& op : decoded.operations) {
      switch (op.code) {
        case 0x4F:  // BeginFontHeader: a font starts empty
          fonts[name(op)].clear();
          if (downloads != nullptr) ++downloads->headers[name(op)];
          break;
        case 0x55:  // RemoveFont
          fonts.erase(name(op));
          if (downloads != nullptr) ++downloads->removals[name(op)];
          break;
        case 0x52:  // BeginChar
          loading = name(op);
          break;
        case 0x53:  // ReadChar
          if (const auto* code = op.Find(0xA2)) fonts[loading].insert(static_cast<uint32_t>(code->value.numbers.at(0)));
          break;
        case 0x6F:  // SetFont
          font = name(op);
          break;
        case 0x63:  // SetBrushSource: RGBColor or GrayLevel
          brush.clear();
          for (uint8_t id : {0x0B, 0x09})
            if (const auto* colour = op.Find(id)) brush = colour->value.numbers;
          break;
        case 0xA8: {  // Text
          TextRun run;
          run.brush = brush;
          run.downloaded = fonts.count(font) != 0;
          if (const auto* data = op.Find(0xAB))
            for (double c : data->value.numbers) {
              run.text += static_cast<char16_t>(c);
              run.downloaded = run.downloaded && fonts[font].count(static_cast<uint32_t>(c)) != 0;
            }
          double dx = 0, dy = 0;
          if (const auto* x = op.Find(0xAF))
            for (double v : x->value.numbers) dx += v;
          if (const auto* y = op.Find(0xB0))
            for (double v : y->value.numbers) dy += v;
          run.direction = std::atan2(-dy, dx) * 180 / std::numbers::pi;
          if (!placed.empty()) placed.back().texts.push_back(run);
          break;
        }
        case 0x43:  // BeginPage
          sides.emplace_back();
          placed.clear();
          if (const auto* a = op.Find(0x28)) sides.back().orientation = a->value.numbers.at(0);
          break;
        case 0x75:  // SetPageOrigin
          pending = Placed{};
          pending.x = op.attributes.at(0).value.numbers.at(0);
          pending.y = op.attributes.at(0).value.numbers.at(1);
          break;
        case 0x76:  // SetPageRotation
          pending.angle = op.attributes.at(0).value.numbers.at(0);
          break;
        case 0x77:  // SetPageScale
          pending.scale = op.attributes.at(0).value.numbers.at(0);
          placed.push_back(pending);
          break;
        case 0x44:  // EndPage
          if (!sides.empty())
            for (const Placed& p : placed)
              if (p.rects > 0) sides.back().pages.push_back(p);
          break;
        case 0x4B:  // Rectangle (filled with the brush)
        case 0x4C:  // RectanglePath
        case 0x60:  // PaintPath
        case 0xA0:
        case 0xA1:
          if (!placed.empty()) ++placed.back().rects;
          break;
        default:
          break;
      }
    }
    return sides;
  }

  std::filesystem::path directory_;
};

// A4 sheets (4960 x 7015 at 600 dpi, margins of 100) turned to landscape,
// two cells of (7015 - 30 - 200) / 2 - 4 = 3388 by 4960 - 200 - 4 = 4756 at
// x 102 and 3520, y 102. An A4 page fits a cell at 4756 / 7015; centred and
// moved by its own margin of 100 it starts at (cell x + 80, 169).
TEST_F(BookletDemoTest, FourWatermarkedPagesOnTheTwoSidesOfOneSheet) {
  demo::JobRequest request = demo::BookletRequest();
  request.pictures = false;
  demo::JobReport report = demo::SampleJob(directory_.string()).Run(request);
  ASSERT_TRUE(report.ok) << report.error;
  EXPECT_EQ(report.path, (directory_ / "booklet-job.pxl").string());
  Downloads downloads;
  std::vector<Side> sides = Sides(report.bytes, &downloads);
  ASSERT_EQ(sides.size(), 2u);
  const double s = 4756.0 / 7015.0;
  // Page n carries n + 1 rectangles: the front holds pages 4 and 1, the
  // back pages 2 and 3.
  const int expected[2][2] = {{5, 2}, {3, 4}};
  for (size_t i = 0; i < sides.size(); ++i) {
    const Side& side = sides[i];
    EXPECT_EQ(side.orientation, 1);  // landscape
    ASSERT_EQ(side.pages.size(), 2u);
    EXPECT_EQ(side.pages[0].x, 182);
    EXPECT_EQ(side.pages[1].x, 3600);
    for (size_t k = 0; k < 2; ++k) {
      const Placed& p = side.pages[k];
      EXPECT_EQ(p.y, 169);
      EXPECT_EQ(p.angle, 0);
      EXPECT_NEAR(p.scale, s, 1e-5);
      EXPECT_EQ(p.rects, expected[i][k]) << "side " << i << " cell " << k;
      // The watermark, once on each page, along the A4 page's rising
      // diagonal (atan(7016 / 4960) = 54.7 degrees, whole degrees by the
      // interface library), in the default watermarks' light gray, every
      // character downloaded.
      ASSERT_EQ(p.texts.size(), 1u) << "side " << i << " cell " << k;
      EXPECT_EQ(p.texts[0].text, u"Confidential");
      EXPECT_NEAR(p.texts[0].direction, 54, 1);
      EXPECT_EQ(p.texts[0].brush, (std::vector<double>{224, 224, 224}));
      EXPECT_TRUE(p.texts[0].downloaded) << "side " << i << " cell " << k;
    }
  }
  // Each font's header goes to the printer once; it leaves at the job's end.
  EXPECT_FALSE(downloads.headers.empty());
  for (const auto& [font, count] : downloads.headers) {
    EXPECT_EQ(count, 1) << font;
    EXPECT_LE(downloads.removals[font], 1) << font;
  }
}

// Spooled text: the booklet spools every page before it prints one, and the
// engine's fonts are gone by then; the text pages' runs (downloaded TrueType,
// and bitmaps for bold and turned text) still reach the printer with every
// character downloaded before a Text operator uses it.
TEST_F(BookletDemoTest, SpooledTextKeepsItsCharacters) {
  demo::JobRequest request = demo::BookletRequest();
  request.application = false;
  request.pictures = false;
  request.pages = 2;
  request.fileName = "booklet-text.pxl";
  request.pageGraphics = [](int) { return demo::TextPage(); };
  demo::JobReport report = demo::SampleJob(directory_.string()).Run(request);
  ASSERT_TRUE(report.ok) << report.error;
  const std::string text(report.bytes.begin(), report.bytes.end());
  const size_t begin = text.find(") HP-PCL XL;");
  const size_t end = text.rfind("\x1b%-12345X@PJL EOJ");
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const xltest::XLDecoded decoded = xltest::XLTokenize(report.bytes.data() + begin, end - begin);
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
  auto name = [](const xltest::XLOperation& op) {
    std::string n;
    if (const xltest::XLAttribute* a = op.Find(0xA8))  // FontName
      for (double c : a->value.numbers) n += static_cast<char>(c);
    return n;
  };
  std::map<std::string, std::set<uint32_t>> fonts;  // downloaded characters by font
  std::set<std::string> bitmaps;                     // fonts whose header says bitmap (scaling 254)
  std::string font, loading, header;
  int runs = 0, bitmapRuns = 0, missing = 0;
  for (const xltest::XLOperation& op : decoded.operations) {
    if (op.code == 0x4F) {  // BeginFontHeader
      header = name(op);
      fonts[header].clear();
      bitmaps.erase(header);
    } else if (op.code == 0x50) {  // ReadFontHeader: the first block holds the scaling technology
      if (!header.empty() && op.data.size() > 4 && op.data[4] == 0xFE) bitmaps.insert(header);
      header.clear();
    } else if (op.code == 0x55) {  // RemoveFont
      fonts.erase(name(op));
    } else if (op.code == 0x52) {  // BeginChar
      loading = name(op);
    } else if (op.code == 0x53) {  // ReadChar
      if (const auto* code = op.Find(0xA2)) fonts[loading].insert(static_cast<uint32_t>(code->value.numbers.at(0)));
    } else if (op.code == 0x6F) {  // SetFont
      font = name(op);
    } else if (op.code == 0xA8) {  // Text
      ++runs;
      bitmapRuns += bitmaps.count(font) != 0 ? 1 : 0;
      if (const auto* data = op.Find(0xAB))
        for (double c : data->value.numbers) missing += fonts[font].count(static_cast<uint32_t>(c)) == 0;
    }
  }
  EXPECT_GT(bitmapRuns, 0);     // bitmap fonts (bold, turned text)
  EXPECT_GT(runs, bitmapRuns);  // and downloaded TrueType fonts
  EXPECT_EQ(missing, 0);
}

}  // namespace

}  // namespace booklet_demo_test
