// Bitmap source and crop stage over small hand-made bitmaps.
#include <gtest/gtest.h>

#include "core/palette.h"
#include "raster/bitmapsourcestage.h"
#include "raster/cropstage.h"
#include "tests/raster/raster/rasterfixtures.h"
#include "tests/pipeline/bitmaps/bitmapfixtures.h"

namespace source_test {

namespace {

using raster::Bytes;
using raster::PullRow;

// Sets only depth and size; other fields keep the defaults of Layout, and a test that needs a
// palette adds it to the result.
bmp::Layout L(uint8_t bits, int16_t width, int16_t height) {
  bmp::Layout l;
  l.bits = bits;
  l.width = width;
  l.height = height;
  return l;
}

// 8-bit, 4 x 3: row r holds 10r + column.
GBitmap Grid8() { return bmp::Make(L(8, 4, 3), {10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33}); }

TEST(BitmapSourceStage, DeliversTheAreaRowByRowThenEnds) {
  // Right and bottom are exclusive, so 1..3 selects columns 1 and 2, two bytes a row at 8 bits.
  GBitmapSourceStage source(2, GRect{1, 0, 3, 3}, Grid8());
  EXPECT_EQ(source.BufferSize(), 2u);
  EXPECT_EQ(source.BitsPerPixel(), 8);
  EXPECT_EQ(source.Bounds(), (GRect{1, 0, 3, 3}));
  const Bytes expected[] = {{11, 12}, {21, 22}, {31, 32}};
  for (int16_t r = 0; r < 3; ++r) {
    raster::Pull p = PullRow(source);
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.bytes, expected[r]);
    EXPECT_EQ(p.y, r);
    EXPECT_EQ(p.repeat, 1);
    EXPECT_EQ(p.rows, 1);
  }
  // The end: length 0 and y = rows delivered, as often as asked.
  for (int i = 0; i < 2; ++i) {
    raster::Pull end = PullRow(source);
    EXPECT_EQ(end.length, 0u);
    EXPECT_EQ(end.y, 3);
  }
}

TEST(BitmapSourceStage, AreaStartingBelowTheTop) {
  GBitmapSourceStage source(2, GRect{0, 1, 4, 3}, Grid8());
  EXPECT_EQ(PullRow(source).bytes, (Bytes{20, 21, 22, 23}));
  raster::Pull second = PullRow(source);
  EXPECT_EQ(second.bytes, (Bytes{30, 31, 32, 33}));
  // y counts from the top of the area, not of the image: this is image row 2 but the area's row 1.
  EXPECT_EQ(second.y, 1);
  EXPECT_EQ(PullRow(source).length, 0u);
}

TEST(BitmapSourceStage, OneBitColumnsMoveToTheFirstBit) {
  // 12 pixels 1010 0101 1111; from column 3: 0 0101 1111 -> 0x2F 0x80.
  GBitmapSourceStage source(2, GRect{3, 0, 12, 1}, bmp::Make(L(1, 12, 1), {0xA5, 0xF0}));
  // Columns 3 to 11 are nine pixels, and nine bits round up to two bytes.
  EXPECT_EQ(source.BufferSize(), 2u);
  EXPECT_EQ(PullRow(source).bytes, (Bytes{0x2F, 0x80}));
}

TEST(BitmapSourceStage, SkipsMoveCursorAndRowNumber) {
  GBitmapSourceStage source(2, GRect{0, 0, 4, 3}, Grid8());
  source.SkipRows(2);
  raster::Pull p = PullRow(source);
  EXPECT_EQ(p.bytes, (Bytes{30, 31, 32, 33}));
  EXPECT_EQ(p.y, 2);
  source.SkipRows(100);  // never past the end row
  raster::Pull end = PullRow(source);
  EXPECT_EQ(end.length, 0u);
  // The cursor stops at the end, but the row number takes the full count: 3 after the row
  // delivered above, plus 100.
  EXPECT_EQ(end.y, 103);
}

TEST(BitmapSourceStage, ShortBufferAnswersOneAndKeepsTheRow) {
  GBitmapSourceStage source(2, GRect{0, 0, 4, 3}, Grid8());
  raster::Pull small = PullRow(source, 3);
  // A 4-byte row does not fit in 3 bytes. The refusal must leave both cursor and row number alone,
  // so the next pull still brings row 0.
  EXPECT_EQ(small.result, 1);
  raster::Pull p = PullRow(source);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.bytes, (Bytes{10, 11, 12, 13}));
  EXPECT_EQ(p.y, 0);
}

TEST(BitmapSourceStage, RowsOutsideTheImageAreZeroAndKeepTheirPlace) {
  // Rows 2 and 3 of the area lie below the 3-row image.
  GBitmapSourceStage source(2, GRect{0, 1, 4, 5}, Grid8());
  EXPECT_EQ(PullRow(source).bytes, (Bytes{20, 21, 22, 23}));
  EXPECT_EQ(PullRow(source).bytes, (Bytes{30, 31, 32, 33}));
  EXPECT_EQ(PullRow(source).bytes, (Bytes{0, 0, 0, 0}));
  raster::Pull last = PullRow(source);
  EXPECT_EQ(last.bytes, (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(last.y, 3);
  EXPECT_EQ(PullRow(source).length, 0u);
}

TEST(BitmapSourceStage, AreasThatCannotBeReadDeliverNoRows) {
  // In turn: a left edge before the image, a right edge left of the left edge, and an empty width.
  for (GRect area : {GRect{-1, 0, 2, 2}, GRect{3, 0, 1, 2}, GRect{2, 0, 2, 2}}) {
    GBitmapSourceStage source(2, area, Grid8());
    // 64 bytes is more than such narrow rows could need, so length 0 means no rows and not a short
    // buffer.
    EXPECT_EQ(PullRow(source, 64).length, 0u) << area.left << " " << area.right;
  }
}

// Pixels are stored blue, green, red; gray = (30 r + 59 g + 11 b) / 100.
TEST(BitmapSourceStage, KindsReduceAndComplementTrueColour) {
  // (b, g, r) = (200, 100, 0): gray 81; (0, 0, 255): gray 76.
  const Bytes pixels{200, 100, 0, 0, 0, 255};
  // Kinds 1 and 4 complement after the reduction to gray, giving 174 and 179; kind 2 passes the
  // colour bytes through.
  const struct {
    int32_t kind;
    uint8_t depth;
    Bytes row;
  } cases[] = {
      {0, 8, {81, 76}},
      {1, 8, {255 - 81, 255 - 76}},
      {4, 8, {255 - 81, 255 - 76}},
      {2, 24, pixels},
  };
  for (const auto& c : cases) {
    GBitmapSourceStage source(c.kind, GRect{0, 0, 2, 1}, bmp::Make(L(24, 2, 1), pixels));
    EXPECT_EQ(source.BitsPerPixel(), c.depth) << c.kind;
    // The buffer has to hold the unreduced row, 2 pixels of 3 bytes, even where the gray row
    // delivered is only 2 bytes long.
    EXPECT_EQ(source.BufferSize(), 6u) << c.kind;
    EXPECT_EQ(PullRow(source).bytes, c.row) << c.kind;
    EXPECT_EQ(source.Palette(), nullptr) << c.kind;
  }
}

TEST(BitmapSourceStage, KindFourComplementsIndexedRows) {
  // There is no palette here, so the complement has to fall on the row bytes themselves.
  GBitmapSourceStage source(4, GRect{0, 0, 2, 1}, bmp::Make(L(8, 2, 1), {0x0F, 0x80}));
  EXPECT_EQ(PullRow(source).bytes, (Bytes{0xF0, 0x7F}));
}

TEST(BitmapSourceStage, KindOneInvertsThePalette) {
  auto layout = L(8, 1, 1);
  layout.palette = new GPaletteTable(std::vector<GRGBColor>{GRGBColor(0, 0x10, 0xFF, 7), GRGBColor(1, 2, 3, 0)});
  const GBitmap bitmap = bmp::Make(layout, {1});

  GBitmapSourceStage inverted(1, GRect{0, 0, 1, 1}, bitmap);
  const GPaletteTable* palette = inverted.Palette();
  ASSERT_NE(palette, nullptr);
  // The inverted palette must be a separate table, because the bitmap and other sources reading it
  // still use the original.
  EXPECT_NE(palette, bitmap.GetPalette());
  ASSERT_EQ(palette->Count(), 2u);
  // Each component is taken from 255: 0, 0x10, 0xFF become 0xFF, 0xEF, 0x00.
  EXPECT_TRUE(palette->At(0).SameColour(GRGBColor(0xFF, 0xEF, 0x00, 255)));
  EXPECT_TRUE(palette->At(1).SameColour(GRGBColor(0xFE, 0xFD, 0xFC, 255)));
  // Indexed rows themselves are not complemented by kind 1.
  EXPECT_EQ(PullRow(inverted).bytes, (Bytes{1}));

  GBitmapSourceStage plain(2, GRect{0, 0, 1, 1}, bitmap);
  EXPECT_EQ(plain.Palette(), bitmap.GetPalette());
}

TEST(CropStage, PassesRowsAndSkipsThroughAndReportsItsRectangle) {
  GBitmapSourceStage source(2, GRect{0, 0, 4, 3}, Grid8());
  // The rectangle has the source's 4 x 3 size and only changes where the rows are said to lie;
  // their bytes are untouched.
  GCropStage crop(GRect{100, 200, 104, 203});
  crop.SetSource(&source);
  // The source is set before Init, the same order the other stage tests follow.
  ASSERT_EQ(crop.Init(), 1);
  EXPECT_EQ(crop.Bounds(), (GRect{100, 200, 104, 203}));
  EXPECT_EQ(crop.BufferSize(), 4u);
  EXPECT_EQ(crop.BitsPerPixel(), 8);
  EXPECT_EQ(PullRow(crop).bytes, (Bytes{10, 11, 12, 13}));
  crop.SkipRows(1);
  raster::Pull p = PullRow(crop);
  EXPECT_EQ(p.bytes, (Bytes{30, 31, 32, 33}));
  // One row delivered and one skipped make this row 2. The number is the source's own, without the
  // rectangle's top of 200 added.
  EXPECT_EQ(p.y, 2);
  EXPECT_EQ(PullRow(crop).length, 0u);
}

}  // namespace

}  // namespace source_test
