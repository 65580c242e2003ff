// Where the marks of a PCL 5e job land, against the engine stand-in's
// picture of the same calls: the PCL 5e variant of the sample printer,
// the graphics library loaded through the driver host, pages drawn with
// the engine's path and text calls. The stream is read back by the
// test-side tokenizer and placement model.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/spooljob.h"
#include "settings/drvrsrvr.h"
#include "tests/fixtures/pcl5placement.h"
#include "tests/fixtures/pcl5tokenizer.h"
#include "tests/fixtures/statestore.h"
#include "tools/driverhost.h"

namespace pcl5eplacement_test {

namespace {

namespace dh = driverhost;
using pcl5test::Pcl5Kind;
using pcl5test::Pcl5Parse;
using pcl5test::Pcl5PlacementModel;

const std::string kModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser-pcl.model";
constexpr char kPrinter[] = "Colour PCL";
constexpr char kSans[] = "DejaVuSans.ttf";

class Pcl5ePlacementJob : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kModel)) << kModel;
    directory_ = teststate::UseFreshStore("pcl5eplace");
    setenv("PRN_STATE_DIR", directory_.c_str(), 1);
    new dh::HostFactory;
    CreateDriverServer();
    std::string error;
    ASSERT_TRUE(dh::InstallPrinter({kPrinter, "Quvantis ColourLaser 5500 Series PCL", "USB001", kModel, {}, "RAW"},
                                   &error))
        << error;
    ASSERT_TRUE(SpoolerAddJob({kPrinter, 7, "alice", "FINANCE-PC", "Placed"}));
    ASSERT_TRUE(library_.Load(PRN_BINARY_DIR, "prngfx", &error)) << error;
  }
  void TearDown() override {
    if (directory_.empty()) return;
    library_.Unload();
    DeleteDriverServer();
    DeleteOSFactory();
    teststate::CloseStore(directory_);
  }

  // The job's stream, tokenized; `pages` drawn by `draw` with the picture
  // of each checked by `picture`.
  Pcl5Parse Print(int16_t orientation, int pages, const std::function<void(dh::PrinterSession&)>& draw,
                  const std::function<void(SURFOBJ*)>& picture, GDIINFO* gdi) {
    const std::string output = (directory_ / ("placed-" + std::to_string(orientation) + ".pcl")).string();
    {
      dh::PrinterSession session(library_);
      dh::DevmodeChoices choices;
      choices.orientation = orientation;
      EXPECT_TRUE(session.Open(kPrinter, dh::MakeDevmode(kPrinter, choices)));
      *gdi = session.GdiInfo();
      session.KeepPictures(true);
      EXPECT_TRUE(session.StartDoc(u"Placed", 7, output));
      for (int page = 0; page < pages; ++page) {
        EXPECT_TRUE(session.StartPage());
        draw(session);
        if (SURFOBJ* p = session.Picture()) picture(p);
        EXPECT_TRUE(session.SendPage());
      }
      EXPECT_TRUE(session.EndDoc());
    }
    std::vector<uint8_t> bytes;
    dh::ReadFile(output, &bytes);
    return pcl5test::ParsePcl5(bytes);
  }

  // Token ranges of the pages: up to each form feed.
  static std::vector<std::pair<size_t, size_t>> Pages(const Pcl5Parse& p) {
    std::vector<std::pair<size_t, size_t>> pages;
    size_t start = 0;
    for (size_t i = 0; i < p.tokens.size(); ++i) {
      if (p.tokens[i].kind != Pcl5Kind::kFormFeed) continue;
      pages.emplace_back(start, i);
      start = i + 1;
    }
    return pages;
  }

  std::filesystem::path directory_;
  dh::DriverLibrary library_;
};

// Black at (x, y) of a 24-bit picture.
bool Inked(SURFOBJ* picture, int32_t x, int32_t y) {
  const auto* row = static_cast<const uint8_t*>(picture->pvScan0) + static_cast<ptrdiff_t>(y) * picture->lDelta;
  return row[x * 3] == 0 && row[x * 3 + 1] == 0 && row[x * 3 + 2] == 0;
}

// Every page, portrait and landscape, is placed where the engine drew it:
// a square the engine fills at (600, 600) and a character whose baseline
// starts there land at the printable area's origin plus (600, 600) of the
// page in its orientation, on the first page as on the later ones.
TEST_F(Pcl5ePlacementJob, PagesLandWhereTheEngineDrawsThem) {
  for (int16_t orientation : {1, 2}) {
    GDIINFO gdi{};
    FONTOBJ* font = nullptr;
    const Pcl5Parse p = Print(
        orientation, 2,
        [&](dh::PrinterSession& s) {
          PATHOBJ* path = dh::PathOf(dh::RectanglePoints(600, 600, 700, 700), false, true);
          EXPECT_EQ(s.FillPath(path, nullptr, 0, dh::kMixCopyPen, dh::kFillWinding), 1);
          EngDeletePath(path);
          if (font == nullptr) font = s.Font(kSans, 100, 0, 0);
          ASSERT_NE(font, nullptr);
          EXPECT_EQ(s.TextOut(font, u"M", POINTL{600, 1200}, nullptr, 0), 1);
        },
        [](SURFOBJ* picture) {
          EXPECT_TRUE(Inked(picture, 650, 650)) << "the engine draws the square at (600, 600)";
          EXPECT_TRUE(Inked(picture, 610, 1190)) << "the engine draws the character from (600, 1200)";
        },
        &gdi);
    ASSERT_TRUE(p.Ok()) << p.ErrorText();
    EXPECT_EQ(p.Count(orientation == 2 ? "&l1O" : "&l0O"), 2u);
    const double ox = gdi.ptlPhysOffset.x;
    const double oy = gdi.ptlPhysOffset.y;
    ASSERT_GT(ox, 0);
    const auto pages = Pages(p);
    ASSERT_EQ(pages.size(), 2u) << orientation;
    for (const auto& [from, to] : pages) {
      Pcl5PlacementModel model(gdi.ulLogPixelsX, gdi.szlPhysSize.cx, gdi.szlPhysSize.cy);
      model.Read(p, from, to);
      ASSERT_FALSE(model.penUps.empty()) << orientation;
      EXPECT_NEAR(model.penUps.front().x, ox + 600, 1) << orientation;
      EXPECT_NEAR(model.penUps.front().y, oy + 600, 1) << orientation;
      ASSERT_EQ(model.characters.size(), 1u) << orientation;
      EXPECT_NEAR(model.characters[0].x, ox + 600, 1) << orientation;
      EXPECT_NEAR(model.characters[0].y, oy + 1200, 1) << orientation;
    }
  }
}

// Turned text prints from the engine's turned glyphs, each character placed
// where the engine placed it; a character that the printable area's edge
// cuts is a GL/2 label, and one whose code is the label terminator is
// labelled behind another terminator, so no byte of the page is read as
// anything but what it is.
TEST_F(Pcl5ePlacementJob, TurnedTextAndEdgeLabelsThroughTheHost) {
  GDIINFO gdi{};
  std::vector<POINTL> turned;
  FONTOBJ* up = nullptr;
  FONTOBJ* plain = nullptr;
  const Pcl5Parse p = Print(
      1, 1,
      [&](dh::PrinterSession& s) {
        up = s.Font(kSans, 120, 900, 0);
        plain = s.Font(kSans, 100, 0, 0);
        ASSERT_NE(up, nullptr);
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(s.TextOut(up, u"Up", POINTL{1000, 3000}, nullptr, 0), 1);
        const int32_t edge = static_cast<int32_t>(s.GdiInfo().ulHorzRes);
        EXPECT_EQ(s.TextOut(plain, std::u16string(u"x") + char16_t{3} + u"y", POINTL{edge - 90, 2000}, nullptr, 0), 1);
      },
      [](SURFOBJ* picture) {
        // The engine draws the turned run upwards from its origin.
        bool inked = false;
        for (int32_t y = 2900; y < 3000 && !inked; ++y)
          for (int32_t x = 900; x < 1000 && !inked; ++x) inked = Inked(picture, x, y);
        EXPECT_TRUE(inked);
      },
      &gdi);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  const double ox = gdi.ptlPhysOffset.x;
  const double oy = gdi.ptlPhysOffset.y;
  Pcl5PlacementModel model(gdi.ulLogPixelsX, gdi.szlPhysSize.cx, gdi.szlPhysSize.cy);
  model.Read(p);
  // "U" at the run's origin, "p" straight above it.
  ASSERT_GE(model.characters.size(), 2u);
  EXPECT_NEAR(model.characters[0].x, ox + 1000, 1);
  EXPECT_NEAR(model.characters[0].y, oy + 3000, 1);
  EXPECT_NEAR(model.characters[1].x, ox + 1000, 1);
  EXPECT_LT(model.characters[1].y, model.characters[0].y - 40);
  // The edge run: labels, the terminator code behind another terminator.
  std::vector<std::string> labels;
  for (const pcl5test::Pcl5Token& t : p.tokens)
    if (t.IsGl2("LB")) labels.push_back(t.params);
  EXPECT_NE(std::find(labels.begin(), labels.end(), std::string(1, '\x03')), labels.end());
  EXPECT_GE(p.Count(std::string("DT\x04,1")), 1u);
}

}  // namespace

}  // namespace pcl5eplacement_test
