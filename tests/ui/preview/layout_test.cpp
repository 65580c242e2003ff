// The page preview's layout: the sheet and its thumbnails in logical units,
// for every pages-per-sheet layout, order and orientation, booklets and
// printing on another paper, and the degenerate sizes that draw nothing.
// Expected numbers are worked out by hand from the layout rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/pagepreview.h"

namespace {

// Letter at 600 dpi; the window must hold twice its short side.
constexpr GMediaSize kLetter{5100, 6600};
constexpr GMediaSize kLegal{5100, 8400};
constexpr int32_t kReference = 10200;
constexpr int32_t kSide = 105;

GPreviewSnapshot Sheet(int16_t pages, int16_t order = 0, int16_t angle = 0) {
  GPreviewSnapshot s;
  s.pagesPerSheet = pages;
  s.order = order;
  s.angle = angle;
  s.paper = kLetter;
  return s;
}

bool Inside(const Rect& inner, const Rect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

TEST(PreviewLayout, OnePagePortraitFillsTheCentredSheet) {
  const GPreviewLayout layout = LayoutPreview(Sheet(1), kReference, kSide, kSide);
  ASSERT_TRUE(layout.valid);
  // E = 105 x (10200 / 90 + 1) = 11970; Letter centred with the short side across.
  EXPECT_EQ(layout.extent, 11970);
  EXPECT_EQ(layout.sheet, (Rect{3435, 2685, 8535, 9285}));
  EXPECT_EQ(layout.page, layout.sheet);
  ASSERT_EQ(layout.thumbnails.size(), 1u);
  EXPECT_EQ(layout.thumbnails[0].rect, layout.sheet);
  EXPECT_EQ(layout.ToDevice(layout.sheet), (Rect{30, 24, 75, 81}));
  // Margin o/28 + l/28, line step the larger of 2 pixels and the longer side / 24 (through pixels).
  EXPECT_EQ(layout.margin, 5100 / 28 + 6600 / 28);
  EXPECT_EQ(layout.lineStep, 2 * 11970 / 105 * 1);
}

TEST(PreviewLayout, TwoPagesOnLetterPortraitAreSideBySideOnALandscapeSheet) {
  const GPreviewLayout layout = LayoutPreview(Sheet(2), kReference, kSide, kSide);
  ASSERT_TRUE(layout.valid);
  EXPECT_EQ(layout.sheet, (Rect{2685, 3435, 9285, 8535}));
  EXPECT_EQ(layout.rows, 1);
  EXPECT_EQ(layout.columns, 2);
  EXPECT_EQ(layout.gap, 417);
  // l = 5100 - 834 = 4266, o = 3306 leaves no gap across: o = (6600 - 1251) / 2 = 2674,
  // l = 2674 x 129 / 100 = 3449, gaps 825 down and 417 across.
  ASSERT_EQ(layout.thumbnails.size(), 2u);
  EXPECT_EQ(layout.thumbnails[0].rect, (Rect{3102, 4260, 5776, 7709}));
  EXPECT_EQ(layout.thumbnails[1].rect, (Rect{6193, 4260, 8867, 7709}));
  EXPECT_GT(layout.thumbnails[0].rect.Height(), layout.thumbnails[0].rect.Width());  // portrait pages
}

TEST(PreviewLayout, GridsOrdersAndOrientations) {
  struct Grid {
    int16_t pages;
    int32_t portraitRows, portraitColumns;
  };
  const Grid grids[] = {{1, 1, 1}, {2, 1, 2}, {4, 2, 2}, {6, 2, 3}, {9, 3, 3}, {16, 4, 4}};
  for (const Grid& g : grids)
    for (int16_t angle : {0, 90, 180, 270})
      for (int16_t order = 0; order < 4; ++order) {
        const std::string what = std::to_string(g.pages) + " pages, angle " + std::to_string(angle) + ", order " +
                                 std::to_string(order);
        const GPreviewLayout layout = LayoutPreview(Sheet(g.pages, order, angle), kReference, kSide, kSide);
        ASSERT_TRUE(layout.valid) << what;
        const bool portrait = angle == 0 || angle == 180;
        const bool turned = g.pages == 2 || g.pages == 6;
        EXPECT_EQ(layout.rows, portrait ? g.portraitRows : g.portraitColumns) << what;
        EXPECT_EQ(layout.columns, portrait ? g.portraitColumns : g.portraitRows) << what;
        // The sheet lies landscape for landscape angles, turned for 2 and 6.
        EXPECT_EQ(layout.sheet.Width() > layout.sheet.Height(), portrait == turned) << what;
        ASSERT_EQ(layout.thumbnails.size(), static_cast<size_t>(g.pages)) << what;
        for (const GPreviewThumbnail& t : layout.thumbnails) {
          EXPECT_TRUE(Inside(t.rect, layout.sheet)) << what;
          // Every page keeps the document's orientation.
          if (g.pages > 1) {
            EXPECT_EQ(t.rect.Height() > t.rect.Width(), portrait) << what;
          }
        }
        // Numbered in drawing order; the first page's corner follows the order.
        const Rect& first = layout.thumbnails.front().rect;
        const Rect& second = layout.thumbnails.size() > 1 ? layout.thumbnails[1].rect : first;
        for (const GPreviewThumbnail& t : layout.thumbnails) {
          EXPECT_GE(t.rect.top, first.top) << what;
          if (order == 0 || order == 1) {
            EXPECT_GE(t.rect.left, first.left) << what;
          } else {
            EXPECT_LE(t.rect.left, first.left) << what;
          }
        }
        if (layout.columns > 1 && layout.rows > 1) {
          const bool down = order == 1 || order == 3;
          EXPECT_EQ(second.left == first.left, down) << what;
          EXPECT_EQ(second.top == first.top, !down) << what;
        }
      }
}

TEST(PreviewLayout, DownThenLeftNumbersTheTopRightOneAndTheBottomRightTwo) {
  const GPreviewLayout layout = LayoutPreview(Sheet(4, 3), kReference, kSide, kSide);
  ASSERT_EQ(layout.thumbnails.size(), 4u);
  const Rect& one = layout.thumbnails[0].rect;
  const Rect& two = layout.thumbnails[1].rect;
  const Rect& three = layout.thumbnails[2].rect;
  EXPECT_EQ(one.left, two.left);
  EXPECT_LT(one.top, two.top);
  EXPECT_GT(one.left, three.left);
  EXPECT_EQ(layout.thumbnails[1].number, 2);
}

TEST(PreviewLayout, ScaleShrinksTheSinglePage) {
  GPreviewSnapshot s = Sheet(1);
  s.scale = 50;
  const GPreviewLayout layout = LayoutPreview(s, kReference, kSide, kSide);
  ASSERT_EQ(layout.thumbnails.size(), 1u);
  EXPECT_EQ(layout.thumbnails[0].rect, (Rect{3435, 2685, 3435 + 2550, 2685 + 3300}));
}

TEST(PreviewLayout, BookletOnTwiceTheSheetHalvesItWithoutGaps) {
  GPreviewSnapshot s = Sheet(1);
  s.bookletSheetKey = 99;
  s.bookletPaper = 21;  // 11x17
  s.paper = {6600, 10200};
  s.bookletBinding = 1;
  GPreviewLayout layout = LayoutPreview(s, kReference, kSide, kSide);
  ASSERT_EQ(layout.thumbnails.size(), 2u);
  EXPECT_EQ(layout.gap, 0);
  EXPECT_EQ(layout.sheet.Width(), 10200);
  EXPECT_EQ(layout.thumbnails[0].rect, (Rect{layout.sheet.left, layout.sheet.top, layout.sheet.left + 5100,
                                             layout.sheet.bottom}));
  EXPECT_EQ(layout.thumbnails[1].rect.left, layout.sheet.left + 5100);
  // Binding on the right lays the pages out right to left.
  s.bookletBinding = 2;
  layout = LayoutPreview(s, kReference, kSide, kSide);
  EXPECT_EQ(layout.thumbnails[0].rect.left, layout.sheet.left + 5100);
  // A booklet on its own paper keeps the gaps of two pages per sheet.
  s.bookletPaper = 1;
  s.paper = kLetter;
  layout = LayoutPreview(s, kReference, kSide, kSide);
  EXPECT_EQ(layout.gap, 417);
  EXPECT_EQ(layout.thumbnails.size(), 2u);
}

TEST(PreviewLayout, PrintingOnAnotherPaper) {
  GPreviewSnapshot s = Sheet(1);
  s.fitToOther = true;
  s.target = kLetter;
  GPreviewLayout layout = LayoutPreview(s, kReference, kSide, kSide);
  EXPECT_TRUE(layout.exact);
  EXPECT_EQ(layout.thumbnails[0].rect, layout.page);
  // Legal on Letter, scaled to fit: min(100, 6600 x 100 / 8400 = 78) percent, centred on the Letter page.
  s.paper = kLegal;
  s.scaleToFit = true;
  layout = LayoutPreview(s, kReference, kSide, kSide);
  EXPECT_FALSE(layout.exact);
  EXPECT_EQ(layout.scale, 78);
  EXPECT_EQ(layout.page, (Rect{3435, 2685, 8535, 9285}));
  const Rect& t = layout.thumbnails[0].rect;
  EXPECT_EQ(t.Width(), 5100 * 78 / 100);
  EXPECT_EQ(t.Height(), 8400 * 78 / 100);
  EXPECT_EQ(t.left, 3435 + (5100 - t.Width()) / 2);
  EXPECT_EQ(t.top, 2685 + (6600 - t.Height()) / 2);
}

TEST(PreviewLayout, DegenerateSizesLayOutNothing) {
  struct Case {
    const char* what;
    int32_t width, height;
    GMediaSize paper;
    bool valid;
  } cases[] = {
      {"control of 15 pixels", 15, 200, kLetter, false},
      {"control of 0 pixels", 0, 0, kLetter, false},
      {"negative control", -40, 105, kLetter, false},
      {"control of 16 pixels", 16, 16, kLetter, true},
      {"paper of size 0", kSide, kSide, {0, 0}, false},
      {"paper of width 0", kSide, kSide, {0, 6600}, false},
      {"negative paper", kSide, kSide, {-5100, 6600}, false},
      {"paper of 1 x 1", kSide, kSide, {1, 1}, true},
  };
  for (const Case& c : cases) {
    for (int16_t pages : {1, 2, 4, 6, 9, 16}) {
      GPreviewSnapshot s = Sheet(pages);
      s.paper = c.paper;
      const GPreviewLayout layout = LayoutPreview(s, kReference, c.width, c.height);
      if (pages == 1 || !c.valid) {
        EXPECT_EQ(layout.valid, c.valid) << c.what;
      }
      if (!layout.valid) {
        EXPECT_TRUE(layout.thumbnails.empty()) << c.what;
      }
    }
  }
  // A target of size 0 is no other paper.
  GPreviewSnapshot s = Sheet(1);
  s.fitToOther = true;
  s.target = {};
  EXPECT_TRUE(LayoutPreview(s, kReference, kSide, kSide).valid);
  // Without a reference the paper alone sizes the window.
  EXPECT_TRUE(LayoutPreview(Sheet(1), 0, kSide, kSide).valid);
}

// Sizes and percentages of a damaged DEVMODE or model: any 16-bit value lays
// out without overflow, or not at all.
TEST(PreviewLayout, ExtremeSizesStayInRange) {
  const GMediaSize sizes[] = {{32767, 32767}, {1, 32767}, {32767, 1}, {1, 1}, {2, 3}};
  const int16_t scales[] = {1, 100, 400, 32767, -5};
  for (GMediaSize paper : sizes)
    for (GMediaSize target : sizes)
      for (int16_t scale : scales)
        for (int16_t pages : {1, 2, 6, 16})
          for (bool fit : {false, true}) {
            GPreviewSnapshot s = Sheet(pages);
            s.paper = paper;
            s.target = target;
            s.scale = scale;
            s.fitToOther = fit;
            s.scaleToFit = fit;
            for (int32_t side : {16, 105, 4000}) {
              const GPreviewLayout layout = LayoutPreview(s, kReference, side, side);
              for (const GPreviewThumbnail& t : layout.thumbnails) {
                EXPECT_LE(t.rect.left, t.rect.right);
                EXPECT_LE(t.rect.top, t.rect.bottom);
              }
              if (layout.valid) {
                EXPECT_GT(layout.extent, 0);
              }
            }
          }
}

TEST(PreviewColours, NegativeAndTonerSaving) {
  GPreviewSnapshot s;
  EXPECT_EQ(PreviewColour(s, 0x12, 0x34, 0x56), 0x123456u);
  // Toner saving: ((x - 255) / 2 - 1) modulo 256, so 0 -> 128, 128 -> 192, 255 -> 255.
  s.tonerSave = true;
  EXPECT_EQ(PreviewColour(s, 0, 255, 128), 0x80FFC0u);
  s.negative = true;  // inverted first
  EXPECT_EQ(PreviewColour(s, 0, 255, 127), 0xFF80C0u);
  s.tonerSave = false;
  EXPECT_EQ(PreviewColour(s, 0, 255, 128), 0xFF007Fu);
}

TEST(PreviewColours, WatermarkTints) {
  struct Case {
    uint32_t rgb;
    int32_t shade;
    bool grayscale;
    uint32_t expected;
  } cases[] = {
      {0xFF0000, 128, false, 0xFF8080}, {0x00FF00, 64, false, 0x40FF40}, {0x0000FF, 0, false, 0x0000FF},
      {0xFFFF00, 160, false, 0xFFFFA0}, {0x00FFFF, 96, false, 0x60FFFF}, {0xFF00FF, 32, false, 0xFF20FF},
      // Lightest reads as 232; a shade no list offers as "Very Light" 224.
      {0xFF0000, 255, false, 0xFFE8E8}, {0xFF0000, 200, false, 0xFFE0E0},
      // Grey, and grayscale, give the level alone.
      {0xFFFFFF, 128, false, 0x808080}, {0x808080, 192, false, 0xC0C0C0}, {0xFF0000, 96, true, 0x606060},
  };
  for (const Case& c : cases) EXPECT_EQ(TintColour(c.rgb, c.shade, c.grayscale), c.expected) << std::hex << c.rgb;
}

}  // namespace
