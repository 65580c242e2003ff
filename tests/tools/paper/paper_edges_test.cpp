// Paper and layout meet: custom and stock paper in both orientations in
// layouts a stock model offers, each page drawing past the edges of its
// printable area too (images past the right and left edges, fills through
// a clip rectangle and a clip region reaching past the bottom and the left
// edge, text with no clip past the right edge). Every sheet
// side in PCL XL, PCL 5e and PostScript is held cell by
// cell to the engine's picture, which cuts each page at its surface: what
// a page draws past its edges must not reach the paper, nor a neighbour's
// cell.
#include <gtest/gtest.h>

#include "tests/tools/paper/paperlayout.h"

namespace paper_edges_test {

namespace {

using namespace paperjob;

// Page n: an image and a line of text inside, a bar whose place tells the
// page apart, and the drawing past the edges. Within 2,000 dots each way
// but for what reaches past the edges, so that it fits custom paper of
// 100 x 150 mm either way round.
Draw EdgesPage(int n) {
  return [n](dh::PrinterSession& s) {
    const auto right = static_cast<int32_t>(s.GdiInfo().ulHorzRes);
    const auto bottom = static_cast<int32_t>(s.GdiInfo().ulVertRes);
    Source picture(400, 300, BMF_24BPP, [](int32_t x, int32_t y) { return kFour[Check4(x, y)]; });
    EXPECT_EQ(s.StretchBlt(picture.surface, nullptr, nullptr, nullptr, RECTL{200, 200, 800, 650}, RECTL{0, 0, 400, 300}),
              1);
    FONTOBJ* font = s.Font(kSans, 150, 0, 0);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(s.TextOut(font, u"Page " + std::u16string(1, static_cast<char16_t>(u'1' + n % 9)), POINTL{200, 1000},
                        nullptr, 0),
              1);
    const int32_t row = n % 8;
    PATHOBJ* bar = dh::PathOf(dh::RectanglePoints(1000, 200 + 120 * row, 1500, 280 + 120 * row), false, true);
    EXPECT_EQ(s.FillPath(bar, nullptr, dh::Rgb(0, 60, 0), dh::kMixCopyPen, dh::kFillWinding), 1);
    EngDeletePath(bar);
    // Past the right edge and past the left: images with no clip.
    EXPECT_EQ(s.StretchBlt(picture.surface, nullptr, nullptr, nullptr, RECTL{right - 400, 1200, right + 400, 1500},
                           RECTL{0, 0, 400, 300}),
              1);
    EXPECT_EQ(s.StretchBlt(picture.surface, nullptr, nullptr, nullptr, RECTL{-400, 1600, 400, 1900},
                           RECTL{0, 0, 400, 300}),
              1);
    // A fill at the bottom edge, within the page.
    PATHOBJ* box = dh::PathOf(dh::RectanglePoints(300, bottom - 200, 1200, bottom), false, true);
    EXPECT_EQ(s.FillPath(box, nullptr, dh::Rgb(0, 0, 128), dh::kMixCopyPen, dh::kFillWinding), 1);
    EngDeletePath(box);
    // Past the bottom, a fill through one clip rectangle reaching past it
    // too; past the left edge, a fill through a clip of two rectangles (a
    // region: an outline in PCL XL and PostScript, rectangles in PCL 5e).
    PATHOBJ* below = dh::PathOf(dh::RectanglePoints(1300, bottom - 150, 1800, bottom + 300), false, true);
    CLIPOBJ* belowClip = EngCreateClip({RECTL{1250, bottom - 250, 1850, bottom + 400}});
    EXPECT_EQ(s.FillPath(below, belowClip, dh::Rgb(128, 0, 0), dh::kMixCopyPen, dh::kFillWinding), 1);
    EngDeleteClip(belowClip);
    EngDeletePath(below);
    PATHOBJ* left = dh::PathOf(dh::RectanglePoints(-300, 480, 150, 670), false, true);
    CLIPOBJ* leftClip = EngCreateClip({RECTL{-400, 470, 100, 560}, RECTL{-400, 580, 140, 680}});
    EXPECT_EQ(s.FillPath(left, leftClip, dh::Rgb(0, 0, 0), dh::kMixCopyPen, dh::kFillWinding), 1);
    EngDeleteClip(leftClip);
    EngDeletePath(left);
    // Past the right edge, text with no clip: the edge falls among spaces,
    // whole characters on either side (a character the edge cuts lands a
    // pixel apart in PCL 5e's labels, which a cut then shows as a sliver
    // the engine's lacks).
    EXPECT_EQ(s.TextOut(font, u"Ed     ge", POINTL{right - 250, 1000}, nullptr, 0), 1);
  };
}

// 100 x 150 mm, as the Custom Paper Size dialog stores it.
constexpr int16_t kCustom = 256;
constexpr int16_t kWidth = 1000;
constexpr int16_t kLength = 1500;

// Custom and stock paper in the layouts a stock model offers: each page's
// drawing past its edges is cut at its page, in its cell or on the paper
// around a page scaled down. Custom paper goes both ways round in every
// layout; stock paper where its sheet lies otherwise than custom paper's
// or its cells are smallest. Left out, as they differ from a case here
// only by the paper: A4 landscape 9 and 16 a sheet, scaled and fitted, and
// Letter upright 4, 6 and 9 a sheet, booklet and scaled. (A4 landscape 16
// a sheet puts PostScript's odd columns 2.0-2.1 dots left of the engine's,
// past the 2 dots held: the whole points of turned A4, docs/limits.md.)
std::vector<Layout> EdgeLayouts() {
  namespace A = AttributeId;
  return {
      {"custom, 2 a sheet", {{A::NupPages, 2}}, 1, 1, kCustom, 2, kWidth, kLength},
      {"custom landscape, 2 a sheet", {{A::NupPages, 2}}, 1, 2, kCustom, 2, kWidth, kLength},
      {"custom, 4 a sheet", {{A::NupPages, 4}}, 1, 1, kCustom, 4, kWidth, kLength},
      {"custom, 6 a sheet", {{A::NupPages, 6}}, 1, 1, kCustom, 6, kWidth, kLength},
      {"custom, 9 a sheet", {{A::NupPages, 9}}, 1, 1, kCustom, 9, kWidth, kLength},
      {"custom, 16 a sheet", {{A::NupPages, 16}}, 1, 1, kCustom, 16, kWidth, kLength},
      {"custom booklet", {{A::BookletPrinting, 1}}, 2, 1, kCustom, 4, kWidth, kLength},
      {"custom, scaled to half", {{A::ScaleChoice, 50}}, 1, 1, kCustom, 1, kWidth, kLength},
      {"custom landscape fitted to Letter", {{A::FitToOtherSize, 1}, {A::TargetPaperSize, 1}, {A::ScalePage, 1}}, 1, 2,
       kCustom, 1, kWidth, kLength},
      {"custom landscape, two-sided", {}, 2, 2, kCustom, 2, kWidth, kLength},
      {"Letter, 2 a sheet", {{A::NupPages, 2}}, 1, 1, 1, 2},
      {"Letter landscape, 4 a sheet", {{A::NupPages, 4}}, 1, 2, 1, 4},
      {"custom landscape, 4 a sheet", {{A::NupPages, 4}}, 1, 2, kCustom, 4, kWidth, kLength},
      {"custom landscape, 6 a sheet", {{A::NupPages, 6}}, 1, 2, kCustom, 6, kWidth, kLength},
      {"custom landscape, 9 a sheet", {{A::NupPages, 9}}, 1, 2, kCustom, 9, kWidth, kLength},
      {"custom landscape, 16 a sheet", {{A::NupPages, 16}}, 1, 2, kCustom, 16, kWidth, kLength},
      {"custom landscape booklet", {{A::BookletPrinting, 1}}, 2, 2, kCustom, 4, kWidth, kLength},
      {"custom landscape, scaled to half", {{A::ScaleChoice, 50}}, 1, 2, kCustom, 1, kWidth, kLength},
      {"A4 landscape, 2 a sheet", {{A::NupPages, 2}}, 1, 2, 9, 2},
      {"A4 landscape, 6 a sheet", {{A::NupPages, 6}}, 1, 2, 9, 6},
      {"A4 landscape booklet", {{A::BookletPrinting, 1}}, 2, 2, 9, 4},
      {"Letter, 16 a sheet", {{A::NupPages, 16}}, 1, 1, 1, 16},
  };
}

// Stray ink on a side: none beyond a few pixels of the interpreters'
// rounding (a whole glyph or image past a page's edge is thousands).
constexpr int kMostStray = 40;

class EdgesLayout : public PaperLayout, public ::testing::WithParamInterface<Layout> {};

TEST_P(EdgesLayout, DrawingPastTheEdgesStaysOnItsPage) {
  const bool postscript = InstallPostScript();
  CheckLayout(GetParam(), postscript, EdgesPage, 0, [](const PaperPicture& engine, const PaperPicture& printed, const std::vector<sheettest::Cell>&) {
    EXPECT_LE(StrayInk(engine, printed, 200, 3), kMostStray) << "ink where no page drew any";
  });
  ReportPlacement();
}

INSTANTIATE_TEST_SUITE_P(PaperLayouts, EdgesLayout, ::testing::ValuesIn(EdgeLayouts()), LayoutTestName);

}  // namespace

}  // namespace paper_edges_test
