// Raster operations of the brush and an image worked out on the host: which
// operations need it, and the colours of the combined image, written from
// the ternary operations' truth tables (brush 0xF0, source 0xCC, paper
// 0xAA) over white paper.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "raster/ropimage.h"
#include "tools/demoimages.h"

namespace ropimage_test {

namespace {

using demo::DemoBitmap;

TEST(RopImage, OperationsThatReadBrushAndSource) {
  struct Case {
    uint8_t rop;
    bool both;
  };
  const Case cases[] = {
      {0xC0, true},   // brush and source
      {0xFC, true},   // brush or source
      {0xCA, true},   // the brush picks source or paper
      {0xB8, true},   // the source picks paper or brush
      {0x3C, true},   // brush xor source
      {0xCC, false},  // source copy
      {0xF0, false},  // brush copy
      {0x5A, false},  // brush xor paper
      {0x66, false},  // source xor paper
      {0x00, false},  // blackness
  };
  for (const Case& c : cases) EXPECT_EQ(ReadsBrushAndSource(c.rop), c.both) << std::hex << int{c.rop};
}

// Only operations whose result is the same over black and white paper may
// be worked out without the page.
TEST(RopImage, OperationsThatReadThePaper) {
  const std::pair<uint8_t, bool> cases[] = {{0xC0, false}, {0xFC, false}, {0x3C, false}, {0xCC, false},
                                            {0xF0, false}, {0x00, false}, {0xCA, true},  {0xB8, true},
                                            {0xE2, true},  {0x5A, true},  {0xAA, true},  {0x88, true}};
  for (const auto& [rop, reads] : cases) EXPECT_EQ(ReadsPaper(rop), reads) << std::hex << int{rop};
}

// Operations that read the source, and the result over white paper of a
// brush and a source byte, from the truth tables: brush 0xF0, source
// 0xCC over paper of all ones.
TEST(RopImage, SourceReadAndResultOverWhitePaper) {
  struct Case {
    uint8_t rop;
    bool source;
    uint8_t overWhite;  // brush 0xF0, source 0xCC
  };
  const Case cases[] = {
      {0xF0, false, 0xF0},  // brush copy: the brush
      {0x0F, false, 0x0F},  // brush inverted
      {0x00, false, 0x00},  // blackness
      {0xFF, false, 0xFF},  // whiteness
      {0x55, false, 0x00},  // paper inverted: white paper turns black
      {0x5A, false, 0x0F},  // brush xor paper
      {0xA0, false, 0xF0},  // brush and paper
      {0xCC, true, 0xCC},   // source copy
      {0x88, true, 0xCC},   // source and paper
      {0xC0, true, 0xC0},   // brush and source
      {0xE2, true, 0xF3},   // the source picks the brush (set) or the paper
      {0xB8, true, 0xFC},   // the source picks the paper (set) or the brush
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadsSource(c.rop), c.source) << std::hex << int{c.rop};
    EXPECT_EQ(RopOverWhitePaper(c.rop, 0xF0, 0xCC), c.overWhite) << std::hex << int{c.rop};
  }
}

// A brush prints an operation that reads no source by itself where the
// operation gives its colours back over white paper.
TEST(RopImage, BrushKeptByAnOperation) {
  GBrushTile black;
  black.SetColour(0, 0, 0);
  GBrushTile white;
  white.SetColour(255, 255, 255);
  GBrushTile none;
  EXPECT_TRUE(black.IsBlack());
  EXPECT_FALSE(white.IsBlack());
  EXPECT_FALSE(none.IsBlack());
  EXPECT_TRUE(black.KeptBy(0xF0));
  EXPECT_TRUE(black.KeptBy(0x00));   // blackness paints black
  EXPECT_FALSE(white.KeptBy(0x00));
  EXPECT_TRUE(white.KeptBy(0xFF));
  EXPECT_FALSE(black.KeptBy(0x0F));  // the inverted brush
  EXPECT_FALSE(black.KeptBy(0x5A));  // black xor white paper is white
  EXPECT_FALSE(none.KeptBy(0xF0));
}

// The colours, red first, of a composed band's row.
std::vector<uint8_t> RowOf(const GBitmap& band, uint32_t row) {
  std::vector<uint8_t> scratch, rgb;
  EXPECT_TRUE(ReadColours(band, 0, static_cast<uint32_t>(band.GetBounds().right), row, scratch, rgb));
  return rgb;
}

// Two pixels, blue first: red-ish (0xF0, 0x0F, 0x33) and white.
GBitmap TwoPixels() { return DemoBitmap(24, 2, 1, {0x33, 0x0F, 0xF0, 0xFF, 0xFF, 0xFF, 0, 0}); }

TEST(RopImage, ColourBrushCombinedBitwise) {
  GBrushTile brush;
  brush.SetColour(0x3C, 0x66, 0x0F);
  struct Case {
    uint8_t rop;
    std::array<uint8_t, 6> expected;
  };
  const Case cases[] = {
      {0xC0, {0x30, 0x06, 0x03, 0x3C, 0x66, 0x0F}},  // and
      {0xFC, {0xFC, 0x6F, 0x3F, 0xFF, 0xFF, 0xFF}},  // or
      {0x3C, {0xCC, 0x69, 0x3C, 0xC3, 0x99, 0xF0}},  // xor
      {0x30, {0x0C, 0x60, 0x0C, 0x00, 0x00, 0x00}},  // brush and not source
      {0xCA, {0xF3, 0x9F, 0xF3, 0xFF, 0xFF, 0xFF}},  // brush picks source, else white paper
  };
  for (const Case& c : cases) {
    GRopImage composed(TwoPixels(), GRect{0, 0, 2, 1}, GRect{100, 50, 102, 51}, brush, c.rop);
    const GBitmap band = composed.Band(0, 1);
    ASSERT_FALSE(band.IsEmpty());
    EXPECT_EQ(band.GetBitsPerPixel(), 24u);
    const std::vector<uint8_t> row = RowOf(band, 0);
    EXPECT_EQ(row, std::vector<uint8_t>(c.expected.begin(), c.expected.end())) << std::hex << int{c.rop};
  }
}

// A stretched image shows each source pixel over its share of the
// destination; the pattern repeats from the page's origin, whatever the
// image's place.
TEST(RopImage, StretchedImageOverAPatternFromThePageOrigin) {
  // 2 x 1 pattern, blue first: black, white.
  GBrushTile brush;
  ASSERT_TRUE(brush.SetPattern(DemoBitmap(24, 2, 2, {0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0}), 2));
  // Brush or source: black pattern dots show the source, white ones stay white.
  GRopImage composed(TwoPixels(), GRect{0, 0, 2, 1}, GRect{101, 0, 105, 2}, brush, 0xFC);
  const GBitmap band = composed.Band(0, 2);
  ASSERT_FALSE(band.IsEmpty());
  ASSERT_EQ(band.GetBounds().right, 4);
  ASSERT_EQ(band.GetBounds().bottom, 2);
  // Columns 101..104: pattern columns 1, 0, 1, 0 (white, black, ...);
  // source columns 0, 0, 1, 1.
  const std::vector<uint8_t> expected = {0xFF, 0xFF, 0xFF, 0xF0, 0x0F, 0x33, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(RowOf(band, 0), expected);
  EXPECT_EQ(RowOf(band, 1), expected);
}

// A tile given a device pixel a colour repeats from the origin set, also
// left of and above it.
TEST(RopImage, TileRepeatsFromItsOrigin) {
  GBrushTile brush;
  // 2 x 2, red first: red, green / blue, white.
  ASSERT_TRUE(brush.SetTile({255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}, 2));
  brush.SetOrigin(5, 3);
  const struct {
    int32_t x, y;
    uint8_t red, green, blue;
  } cases[] = {{5, 3, 255, 0, 0},       {6, 3, 0, 255, 0},    {5, 4, 0, 0, 255},
               {4, 2, 255, 255, 255}, {-1, -1, 255, 0, 0}, {-2, -1, 0, 255, 0}};
  for (const auto& c : cases) {
    const uint8_t* rgb = brush.At(c.x, c.y);
    EXPECT_EQ((std::array<uint8_t, 3>{rgb[0], rgb[1], rgb[2]}), (std::array<uint8_t, 3>{c.red, c.green, c.blue}))
        << c.x << "," << c.y;
  }
  // Colours that are not side x side pixels are no brush.
  EXPECT_FALSE(brush.SetTile({1, 2, 3}, 2));
  EXPECT_FALSE(brush.Present());
}

TEST(RopImage, NoBrushUntilOneIsSet) {
  GBrushTile brush;
  EXPECT_FALSE(brush.Present());
  brush.SetColour(1, 2, 3);
  EXPECT_TRUE(brush.Present());
  brush.Clear();
  EXPECT_FALSE(brush.Present());
  // A pattern without pixels is no brush.
  EXPECT_FALSE(brush.SetPattern(GBitmap(), 8));
  EXPECT_FALSE(brush.Present());
}

}  // namespace

}  // namespace ropimage_test
