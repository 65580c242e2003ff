/*
 * Checks when ReduceToPalette turns an image into an indexed one and when it hands back the same
 * body. Image24 builds 24-bit inputs from a colour function, while the other depths fill a Layout
 * and pass their bytes to bmp::Make directly. One or two colours are expected to give 1-bit pixels
 * and three to give 8-bit ones, with palette entries numbered by first use from the top row.
 */
#include <gtest/gtest.h>

#include "tests/pipeline/bitmaps/bitmapfixtures.h"

namespace reduce_test {

namespace {

using bmp::Bytes;
using bmp::Layout;

Layout Layout24(int16_t width, int16_t height) {
  Layout l;
  l.bits = 24;
  l.width = width;
  l.height = height;
  l.alignment = 4;
  return l;
}

// A 24-bit image whose pixel (x, y) has the stored bytes colour(x, y).
template <typename F>
GBitmap Image24(int16_t width, int16_t height, F colour, int32_t bottomUp = 0) {
  Layout l = Layout24(width, height);
  // y counts stored rows, so with bottomUp set, colour(x, 0) fills the bottom row of the picture.
  l.bottomUp = bottomUp;
  // Must agree with the alignment of 4 set in Layout24: a width of 10 takes 30 bytes and is padded
  // to 32.
  size_t stride = (3 * width + 3) / 4 * 4;
  Bytes data(stride * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::array<uint8_t, 3> c = colour(x, y);
      std::copy(c.begin(), c.end(), data.begin() + static_cast<ptrdiff_t>(y * stride + 3 * x));
    }
  }
  return bmp::Make(l, data);
}

TEST(ReduceToPalette, ThreeColoursBecomeIndexesInOrderOfFirstUse) {
  // Stored blue, green, red: (0, 0, 200) is red 200.
  GBitmap image = Image24(100, 100, [](int x, int) {
    return x < 10 ? std::array<uint8_t, 3>{0, 0, 200} : x < 50 ? std::array<uint8_t, 3>{0, 100, 0}
                                                               : std::array<uint8_t, 3>{7, 8, 9};
  });
  GBitmap reduced = image.ReduceToPalette();
  ASSERT_NE(reduced.GetBody(), image.GetBody());
  EXPECT_EQ(reduced.GetBitsPerPixel(), 8u);
  EXPECT_EQ(reduced.GetBounds(), (GRect{0, 0, 100, 100}));
  const GPaletteTable* palette = reduced.GetPalette();
  ASSERT_NE(palette, nullptr);
  ASSERT_EQ(palette->Count(), 3u);
  EXPECT_TRUE(palette->At(0).SameColour(GRGBColor(200, 0, 0, 255)));
  EXPECT_TRUE(palette->At(1).SameColour(GRGBColor(0, 100, 0, 255)));
  // The stored bytes 7, 8, 9 are blue, green, red, hence red 9 and blue 7.
  EXPECT_TRUE(palette->At(2).SameColour(GRGBColor(9, 8, 7, 255)));
  // The columns checked below sit on the colour edges: 9 is the last of the first colour, 10 and
  // 50 start the next two.
  Bytes row = bmp::Row(reduced, 99);
  ASSERT_EQ(row.size(), 100u);
  EXPECT_EQ(row[9], 0);
  EXPECT_EQ(row[10], 1);
  EXPECT_EQ(row[50], 2);
}

TEST(ReduceToPalette, TwoColoursGoOnToOneBit) {
  GBitmap image = Image24(10, 3, [](int x, int y) {
    return (x + y) % 3 == 0 ? std::array<uint8_t, 3>{1, 1, 1} : std::array<uint8_t, 3>{2, 2, 2};
  });
  GBitmap reduced = image.ReduceToPalette();
  EXPECT_EQ(reduced.GetBitsPerPixel(), 1u);
  ASSERT_NE(reduced.GetPalette(), nullptr);
  ASSERT_EQ(reduced.GetPalette()->Count(), 2u);
  EXPECT_TRUE(reduced.GetPalette()->At(0).SameColour(GRGBColor(1, 1, 1, 255)));
  // Row 0: index 0 at x = 0, 3, 6, 9; index 1 elsewhere.
  EXPECT_EQ(bmp::Row(reduced, 0), (Bytes{0x6D, 0x80}));
  // Row 1: index 0 at x = 2, 5, 8.
  EXPECT_EQ(bmp::Row(reduced, 1), (Bytes{0xDB, 0x40}));
}

TEST(ReduceToPalette, BottomUpImagesComeOutTopDown) {
  GBitmap image = Image24(2, 2, [](int, int y) {
    return y == 0 ? std::array<uint8_t, 3>{5, 5, 5} : std::array<uint8_t, 3>{6, 6, 6};
  }, 1);
  // Stored row 1 is the top row.
  GBitmap reduced = image.ReduceToPalette();
  EXPECT_FALSE(reduced.IsBottomUp());
  // The 6s are stored second but shown on top, so they are met first and take index 0.
  EXPECT_TRUE(reduced.GetPalette()->At(0).SameColour(GRGBColor(6, 6, 6, 255)));
}

TEST(ReduceToPalette, LeavesOtherImagesAlone) {
  struct Case {
    const char* name;
    GBitmap image;
  };
  Layout gray8;
  gray8.width = 4;
  gray8.height = 1;
  gray8.palette = new GPaletteTable(std::vector<GRGBColor>{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}});
  Layout four;
  four.bits = 4;
  four.width = 4;
  four.height = 1;
  four.palette = new GPaletteTable;
  const Case cases[] = {
      {"40000 pixels", Image24(200, 200, [](int, int) { return std::array<uint8_t, 3>{1, 2, 3}; })},
      {"257 colours",
       Image24(20, 20, [](int x, int y) {
         // i runs from 0 to 399 and is split over two bytes (300 gives 44, 1), so no colour
         // repeats and 8-bit indexes cannot number them all.
         int i = y * 20 + x;
         return std::array<uint8_t, 3>{static_cast<uint8_t>(i & 0xFF), static_cast<uint8_t>(i >> 8), 0};
       })},
      {"8 bits of three colours", bmp::Make(gray8, {0, 1, 2, 1})},
      {"4 bits", bmp::Make(four, {0x01, 0x10})},
      {"no body", GBitmap()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing body pointers means that even a copy with equal pixels fails.
    EXPECT_EQ(c.image.ReduceToPalette().GetBody(), c.image.GetBody());
  }
}

TEST(ReduceToPalette, EightBitsOfTwoColoursBecomeOneBit) {
  Layout l;
  l.width = 9;
  l.height = 1;
  l.palette = new GPaletteTable;
  GBitmap image = bmp::Make(l, {0, 1, 1, 0, 0, 0, 0, 0, 1});
  GBitmap reduced = image.ReduceToPalette();
  EXPECT_EQ(reduced.GetBitsPerPixel(), 1u);
  // The first eight indexes, 01100000, make 0x60; the ninth lands in the top bit of a second byte,
  // 0x80.
  EXPECT_EQ(bmp::Row(reduced, 0), (Bytes{0x60, 0x80}));
  // The result carries a table object of its own, with equal contents.
  EXPECT_NE(reduced.GetPalette(), image.GetPalette());
  EXPECT_TRUE(reduced.GetPalette()->isEqual(image.GetPalette()));
}

TEST(ReduceToPalette, ThirtyTwoBitImagesAreReducedToo) {
  Layout l;
  l.bits = 32;
  l.width = 2;
  l.height = 1;
  // Both pixels are alike, so a single colour also ends at 1 bit.
  GBitmap image = bmp::Make(l, {0x10, 0x20, 0x30, 0, 0x10, 0x20, 0x30, 0});
  GBitmap reduced = image.ReduceToPalette();
  EXPECT_EQ(reduced.GetBitsPerPixel(), 1u);
  EXPECT_TRUE(reduced.GetPalette()->At(0).SameColour(GRGBColor(0x30, 0x20, 0x10, 255)));
}

}  // namespace

}  // namespace reduce_test
