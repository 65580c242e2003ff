// Halftoning: output bit 1 (white) when the pixel's gray reaches the
// threshold of the matrix cell under it; the matrix is aligned to device
// space by the image's left and top. Expected rows are worked out by hand.
#include <gtest/gtest.h>

#include "raster/dithermatrix.h"
#include "raster/halftonestage.h"
#include "raster/rowconverterstage.h"
#include "tests/raster/halftone/teststages.h"

namespace {

GDitherMatrix Uniform(uint8_t width, uint8_t height, uint8_t threshold) {
  std::vector<uint8_t> cells(size_t{width} * height, threshold);
  return GDitherMatrix(width, height, cells.data(), 600, 0);
}

struct Halftone {
  Halftone(GRect bounds, uint8_t bpp, std::vector<Bytes> rows, GDitherMatrix* matrix,
           std::vector<uint8_t> repeats = {}, GGrayFunction gray = &FixedGray)
      : source(bounds, bpp, std::move(rows), std::move(repeats)), stage(bounds, matrix, gray) {
    stage.SetSource(&source);
  }
  RowListSource source;
  GHalftoneStage stage;
};

TEST(HalftoneStage, EightBitsWithoutPaletteAgainstAFlatMatrix) {
  GDitherMatrix matrix = Uniform(4, 4, 128);
  Halftone h({0, 0, 9, 1}, 8, {Bytes{0, 127, 128, 255, 200, 100, 128, 129, 3}}, &matrix);
  ASSERT_EQ(h.stage.Init(), 1);
  EXPECT_EQ(h.stage.BufferSize(), 2u);
  EXPECT_EQ(h.stage.BitsPerPixel(), 1);
  Pull p = PullRow(h.stage);
  // 0 0 1 1 1 0 1 1 | 0
  EXPECT_EQ(p.bytes, (Bytes{0x3B, 0x00}));
  EXPECT_EQ(p.repeat, 1);
  const GPaletteTable* palette = h.stage.Palette();
  ASSERT_NE(palette, nullptr);
  ASSERT_EQ(palette->Count(), 2u);
  EXPECT_TRUE(palette->At(0).SameColour(GRGBColor(0, 0, 0, 255)));
  EXPECT_TRUE(palette->At(1).SameColour(GRGBColor(255, 255, 255, 255)));
}

TEST(HalftoneStage, PhasesFollowTheDevicePosition) {
  GDitherMatrix four = Uniform(4, 4, 1);
  Halftone h({5, -3, 13, 1}, 8, {}, &four);
  ASSERT_EQ(h.stage.Init(), 1);
  EXPECT_EQ(h.stage.XPhase(), 1);
  EXPECT_EQ(h.stage.YPhase(), 1);

  // Widths that are not powers of two: -1 mod 3 is 2 (as unsigned 32-bit
  // it would be 0, since 2^32 - 1 is a multiple of 3); -3 mod 3 is 0.
  GDitherMatrix three = Uniform(3, 5, 1);
  const struct { int16_t left; int16_t top; uint8_t x; uint16_t y; } cases[] = {
      {-1, -1, 2, 4}, {-3, -5, 0, 0}, {-4, -7, 2, 3}, {7, 12, 1, 2}, {-32768, -32768, 1, 2}};
  for (const auto& c : cases) {
    Halftone s({c.left, c.top, static_cast<int16_t>(c.left + 8), static_cast<int16_t>(c.top + 1)}, 8, {},
               &three);
    ASSERT_EQ(s.stage.Init(), 1);
    EXPECT_EQ(s.stage.XPhase(), c.x) << c.left;
    EXPECT_EQ(s.stage.YPhase(), c.y) << c.top;
  }
}

// A 3 x 3 matrix whose rows are (10 20 30), (40 50 60), (70 80 90); the image
// starts at (-1, -4), so x phase 2 and y phase 2: row y uses matrix row
// (y + 2) mod 3 rotated left by 2. Gray 45 everywhere.
TEST(HalftoneStage, NegativeOriginRowsUseRotatedMatrixRows) {
  const uint8_t cells[] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  GDitherMatrix matrix(3, 3, cells, 600, 0);
  Halftone h({-1, -4, 7, -1}, 8, {Bytes(8, 45), Bytes(8, 45), Bytes(8, 45)}, &matrix);
  ASSERT_EQ(h.stage.Init(), 1);
  // y 0: row 2 rotated: 90 70 80 -> 0 0 0 ...           -> 0x00
  // y 1: row 0 rotated: 30 10 20 -> 1 1 1 1 1 1 1 1     -> 0xFF
  // y 2: row 1 rotated: 60 40 50 -> 0 1 0 0 1 0 0 1     -> 0x49
  EXPECT_EQ(PullRow(h.stage).bytes, Bytes{0x00});
  EXPECT_EQ(PullRow(h.stage).bytes, Bytes{0xFF});
  EXPECT_EQ(PullRow(h.stage).bytes, Bytes{0x49});
  EXPECT_EQ(PullRow(h.stage).bytes, Bytes{});
}

TEST(HalftoneStage, OneBitPaletteMapsEachBitPosition) {
  GDitherMatrix matrix = Uniform(8, 1, 128);
  Halftone h({0, 0, 8, 1}, 1, {Bytes{0xA5}}, &matrix);
  // Entry 0 white, entry 1 black: set bits are dark.
  h.source.SetPalette({GRGBColor(255, 255, 255), GRGBColor(0, 0, 0)});
  ASSERT_EQ(h.stage.Init(), 1);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(h.stage.GrayMap()[1 << k], 0) << k;
  EXPECT_EQ(h.stage.GrayMap()[0], 255);
  EXPECT_EQ(PullRow(h.stage).bytes, Bytes{0x5A});
}

// Palette of three grays at 4 bits: each gray sits at index i and i << 4;
// indexes beyond the palette keep their own value.
TEST(HalftoneStage, FourBitPaletteAndIdentityBeyondIt) {
  GDitherMatrix matrix = Uniform(2, 2, 50);
  Halftone h({0, 0, 4, 1}, 4, {Bytes{0x12, 0x03}}, &matrix);
  h.source.SetPalette({GRGBColor(10, 10, 10), GRGBColor(100, 100, 100), GRGBColor(200, 200, 200)});
  ASSERT_EQ(h.stage.Init(), 1);
  const auto& map = h.stage.GrayMap();
  EXPECT_EQ(map[0x00], 10);
  EXPECT_EQ(map[0x01], 100);
  EXPECT_EQ(map[0x10], 100);
  EXPECT_EQ(map[0x02], 200);
  EXPECT_EQ(map[0x20], 200);
  EXPECT_EQ(map[0x03], 0x03);
  EXPECT_EQ(map[0x30], 0x30);
  EXPECT_EQ(map[0xFF], 0xFF);
  // Pixels 1 2 0 3 -> grays 100 200 10 3 -> 1 1 0 0.
  EXPECT_EQ(PullRow(h.stage).bytes, Bytes{0xC0});
}

// FixedGray uses the 30/59/11 weights; other functions give their low byte.
TEST(HalftoneStage, GrayFunctionOfPaletteEntries) {
  GDitherMatrix matrix = Uniform(1, 1, 1);
  {
    Halftone h({0, 0, 1, 1}, 8, {}, &matrix);
    h.source.SetPalette({GRGBColor(200, 100, 50)});
    ASSERT_EQ(h.stage.Init(), 1);
    EXPECT_EQ(h.stage.GrayMap()[0], (30 * 200 + 59 * 100 + 11 * 50) / 100);
  }
  {
    GGrayFunction highAndLow = [](const GGrayState&, uint8_t red, uint8_t, uint8_t) -> uint16_t {
      return static_cast<uint16_t>(0x4200 | red);
    };
    Halftone h({0, 0, 1, 1}, 8, {}, &matrix, {}, highAndLow);
    h.source.SetPalette({GRGBColor(7, 0, 0)});
    ASSERT_EQ(h.stage.Init(), 1);
    EXPECT_EQ(h.stage.GrayMap()[0], 7);
  }
}

// A repeated source row is halftoned once per output row, each with its own
// matrix row, without pulling the source again.
TEST(HalftoneStage, RepeatedSourceRowIsUnrolled) {
  const uint8_t cells[] = {10, 20, 30};
  GDitherMatrix matrix(1, 3, cells, 600, 0);
  Halftone h({0, 0, 1, 4}, 8, {Bytes{25}, Bytes{25}}, &matrix, {3, 1});
  ASSERT_EQ(h.stage.Init(), 1);
  const struct { int16_t y; uint8_t bits; } expected[] = {{0, 0x80}, {1, 0x80}, {2, 0x00}, {3, 0x80}};
  for (const auto& e : expected) {
    Pull p = PullRow(h.stage);
    EXPECT_EQ(p.y, e.y);
    EXPECT_EQ(p.repeat, 1);
    EXPECT_EQ(p.bytes, Bytes{e.bits});
  }
  EXPECT_EQ(h.source.Pulls(), 2u);
}

TEST(HalftoneStage, InitRefusesUnusableMatrixOrDepth) {
  GDitherMatrix empty;
  GDitherMatrix flat = Uniform(4, 0, 1);
  GDitherMatrix wide = Uniform(65, 1, 1);
  GDitherMatrix widest = Uniform(64, 1, 1);
  GDitherMatrix fine = Uniform(4, 4, 1);
  const struct { GDitherMatrix* matrix; uint8_t bpp; int32_t init; } cases[] = {
      {nullptr, 8, 0}, {&empty, 8, 0}, {&flat, 8, 0}, {&wide, 8, 0}, {&widest, 8, 1},
      {&fine, 1, 1},   {&fine, 4, 1},  {&fine, 8, 1}, {&fine, 2, 0},  {&fine, 24, 0}};
  for (const auto& c : cases) {
    Halftone h({0, 0, 8, 1}, c.bpp, {Bytes(24, 0)}, c.matrix);
    EXPECT_EQ(h.stage.Init(), c.init) << int(c.bpp) << " " << (c.matrix ? int(c.matrix->Width()) : -1);
  }
  GHalftoneStage alone({0, 0, 8, 1}, &fine, &FixedGray);
  EXPECT_EQ(alone.Init(), 0);
}

TEST(HalftoneStage, ShortBufferAnswersOneWithoutPulling) {
  GDitherMatrix matrix = Uniform(4, 4, 128);
  Halftone h({0, 0, 9, 1}, 8, {Bytes(9, 255)}, &matrix);
  ASSERT_EQ(h.stage.Init(), 1);
  Pull refused = PullRow(h.stage, 1);
  EXPECT_EQ(refused.result, 1);
  EXPECT_EQ(h.source.Pulls(), 0u);
  EXPECT_EQ(PullRow(h.stage).bytes, (Bytes{0xFF, 0x80}));
}

// A 2-row image stretched over 600 rows and halftoned: every destination
// row arrives once, in order, although one source row covers 300 rows.
TEST(HalftonePipeline, StretchedImageDeliversEveryRow) {
  const uint8_t cells[] = {100, 200};
  GDitherMatrix matrix(1, 2, cells, 600, 0);
  RowListSource source({0, 0, 1, 2}, 8, {Bytes{150}, Bytes{250}});
  GRowConverterStage converter({0, 0, 1, 600});
  converter.SetSource(&source);
  ASSERT_EQ(converter.Init(), 1);
  GHalftoneStage halftone({0, 0, 1, 600}, &matrix, &FixedGray);
  halftone.SetSource(&converter);
  ASSERT_EQ(halftone.Init(), 1);
  // The converter never ends the image: the caller stops after 600 rows.
  for (int rows = 0; rows < 600; ++rows) {
    Pull p = PullRow(halftone);
    ASSERT_EQ(p.y, rows);
    ASSERT_EQ(p.repeat, 1);
    // Source row 0 (gray 150) on rows 0..299: white on even rows only.
    const uint8_t expected = rows < 300 ? (rows % 2 == 0 ? 0x80 : 0x00) : 0x80;
    ASSERT_EQ(p.bytes, Bytes{expected}) << rows;
  }
  EXPECT_EQ(source.Pulls(), 2u);
}

}  // namespace
