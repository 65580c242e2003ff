// Pages that draw past the edges of their printable area (images past the
// right and left edges, fills through a clip rectangle and a clip region
// reaching past the bottom and the left edge, text with no clip past the
// right edge) and the check that what they draw there reaches neither the
// paper around a page nor a neighbour's cell.
#pragma once

#include "tests/tools/paper/paperlayout.h"

namespace paperjob {

// Page n: an image and a line of text inside, a bar whose place tells the
// page apart, and the drawing past the edges. Within 2,000 dots each way
// but for what reaches past the edges, so that it fits custom paper of
// 100 x 150 mm either way round.
inline Draw EdgesPage(int n) {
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

class PaperEdges : public PaperLayout {
 protected:
  // The layout's sheets of edge pages in every language, cell by cell
  // against the engine's picture and with no stray ink.
  void CheckEdges(const Layout& layout, bool postscript) {
    CheckLayout(layout, postscript, EdgesPage, 0,
                [](const PaperPicture& engine, const PaperPicture& printed, const std::vector<sheettest::Cell>&) {
                  EXPECT_LE(StrayInk(engine, printed, 200, 3), kMostStray) << "ink where no page drew any";
                });
    ReportPlacement();
  }
};

}  // namespace paperjob
