// Resampling by the row converter. Expected rows are worked out by hand from
// the two steppers: the 16.16 stepper for packed depths (step = ceil(dw *
// 65536 / sw), a pixel covers the integer advance it causes) and the integer
// stepper for 24-bit pixels.
#include <gtest/gtest.h>

#include "raster/rowconverterstage.h"
#include "tests/raster/halftone/teststages.h"

namespace {

std::vector<Bytes> NumberedRows(int count, size_t bytes) {
  std::vector<Bytes> rows;
  for (int i = 0; i < count; ++i) rows.push_back(Bytes(bytes, static_cast<uint8_t>(0x10 + i)));
  return rows;
}

struct Converter {
  Converter(GRect from, GRect to, uint8_t bpp, std::vector<Bytes> rows)
      : source(from, bpp, std::move(rows)), stage(to) {
    stage.SetSource(&source);
  }
  RowListSource source;
  GRowConverterStage stage;
};

TEST(RowConverterVertical, EnlargingTwoRowsToFiveRepeatsThreeThenTwo) {
  Converter c({0, 0, 2, 2}, {0, 0, 2, 5}, 8, NumberedRows(2, 2));
  ASSERT_EQ(c.stage.Init(), 1);
  Pull a = PullRow(c.stage);
  Pull b = PullRow(c.stage);
  EXPECT_EQ(a.y, 0);
  EXPECT_EQ(a.repeat, 3);
  EXPECT_EQ(a.bytes, (Bytes{0x10, 0x10}));
  EXPECT_EQ(b.y, 3);
  EXPECT_EQ(b.repeat, 2);
  EXPECT_EQ(b.bytes, (Bytes{0x11, 0x11}));
  EXPECT_EQ(c.source.Pulls(), 2u);
}

TEST(RowConverterVertical, ShrinkingFiveRowsToTwoTakesRowsZeroAndTwo) {
  Converter c({0, 0, 1, 5}, {0, 0, 1, 2}, 8, NumberedRows(5, 1));
  ASSERT_EQ(c.stage.Init(), 1);
  Pull a = PullRow(c.stage);
  EXPECT_EQ(c.source.Skipped(), 0u);
  Pull b = PullRow(c.stage);
  EXPECT_EQ(c.source.Skipped(), 1u);
  EXPECT_EQ(a.bytes, Bytes{0x10});
  EXPECT_EQ(b.bytes, Bytes{0x12});
  EXPECT_EQ(a.repeat, 1);
  EXPECT_EQ(b.y, 1);
}

// One source row over 1000 destination rows: repeats travel in 8 bits, so
// the row is reported 255 + 255 + 255 + 235 times, each pull with the row's
// data, and the source is pulled once.
TEST(RowConverterVertical, RepeatAbove255IsCarriedIntoFollowingPulls) {
  for (int16_t destinationWidth : {4, 8}) {  // widths equal (copied row) and resampled
    SCOPED_TRACE(destinationWidth);
    Converter c({0, 0, 4, 1}, {0, 0, destinationWidth, 1000}, 8, {Bytes{1, 2, 3, 4}});
    ASSERT_EQ(c.stage.Init(), 1);
    const Bytes expected = destinationWidth == 4 ? Bytes{1, 2, 3, 4} : Bytes{1, 1, 2, 2, 3, 3, 4, 4};
    const int repeats[] = {255, 255, 255, 235};
    int y = 0;
    for (int r : repeats) {
      Pull p = PullRow(c.stage);
      EXPECT_EQ(p.repeat, r);
      EXPECT_EQ(p.y, y);
      EXPECT_EQ(p.bytes, expected);
      y += r;
    }
    EXPECT_EQ(c.source.Pulls(), 1u);
  }
}

TEST(RowConverterVertical, TwoRowsOver600CarryWithinEachRow) {
  Converter c({0, 0, 1, 2}, {0, 0, 1, 600}, 8, NumberedRows(2, 1));
  ASSERT_EQ(c.stage.Init(), 1);
  const struct { int16_t y; uint8_t repeat; uint8_t value; } expected[] = {
      {0, 255, 0x10}, {255, 45, 0x10}, {300, 255, 0x11}, {555, 45, 0x11}};
  for (const auto& e : expected) {
    Pull p = PullRow(c.stage);
    EXPECT_EQ(p.y, e.y);
    EXPECT_EQ(p.repeat, e.repeat);
    EXPECT_EQ(p.bytes, Bytes{e.value});
  }
}

TEST(RowConverterVertical, SkipRowsKeepsTheRowMapping) {
  {  // enlarging 2 -> 5: destination rows 3 and 4 come from source row 1
    Converter c({0, 0, 1, 2}, {0, 0, 1, 5}, 8, NumberedRows(2, 1));
    ASSERT_EQ(c.stage.Init(), 1);
    c.stage.SkipRows(3);
    Pull p = PullRow(c.stage);
    EXPECT_EQ(p.y, 3);
    EXPECT_EQ(p.repeat, 2);
    EXPECT_EQ(p.bytes, Bytes{0x11});
  }
  {  // shrinking 5 -> 2: destination row 1 is source row 2
    Converter c({0, 0, 1, 5}, {0, 0, 1, 2}, 8, NumberedRows(5, 1));
    ASSERT_EQ(c.stage.Init(), 1);
    c.stage.SkipRows(1);
    Pull p = PullRow(c.stage);
    EXPECT_EQ(p.y, 1);
    EXPECT_EQ(p.bytes, Bytes{0x12});
  }
  {  // a skip inside a carried row uses up the carry first: of 2 -> 600,
     // row 0 covers 0..299; after 255 reported and 100 skipped, row 1 covers 355..599
    Converter c({0, 0, 1, 2}, {0, 0, 1, 600}, 8, NumberedRows(2, 1));
    ASSERT_EQ(c.stage.Init(), 1);
    PullRow(c.stage);
    c.stage.SkipRows(100);
    Pull p = PullRow(c.stage);
    EXPECT_EQ(p.y, 355);
    EXPECT_EQ(p.repeat, 245);
    EXPECT_EQ(p.bytes, Bytes{0x11});
    EXPECT_EQ(c.source.Pulls(), 2u);
  }
}

// The largest extents a page image can have: products of heights and row
// counts outgrow 16 bits and repeats outgrow 8 bits many times over.
TEST(RowConverterVertical, LargestExtentsKeepCountsAndRows) {
  {
    Converter c({0, 0, 1, 1}, {0, 0, 1, 32767}, 8, {Bytes{9}});
    ASSERT_EQ(c.stage.Init(), 1);
    int32_t y = 0;
    Pull p;
    for (int pull = 0; pull < 129; ++pull) {
      p = PullRow(c.stage);
      ASSERT_EQ(p.y, y);
      ASSERT_EQ(p.repeat, pull < 128 ? 255 : 127);
      y += p.repeat;
    }
    EXPECT_EQ(y, 32767);
    EXPECT_EQ(c.source.Pulls(), 1u);
  }
  {
    // 32767 -> 2: destination row 1 is source row 32767 / 2 = 16383.
    std::vector<Bytes> rows;
    for (int r = 0; r < 32767; ++r) rows.push_back(Bytes{uint8_t(r >> 8), uint8_t(r)});
    Converter c({0, 0, 2, 32767}, {0, 0, 2, 2}, 8, rows);
    ASSERT_EQ(c.stage.Init(), 1);
    c.stage.SkipRows(1);
    Pull p = PullRow(c.stage);
    EXPECT_EQ(p.y, 1);
    EXPECT_EQ(p.bytes, (Bytes{16383 >> 8, 16383 & 0xFF}));
  }
  {
    // 3 -> 32767, skipping 32000 rows at once: row 32000 shows 32000 * 3 / 32767 = 2.
    Converter c({0, 0, 1, 3}, {0, 0, 1, 32767}, 8, NumberedRows(3, 1));
    ASSERT_EQ(c.stage.Init(), 1);
    c.stage.SkipRows(32000);
    Pull p = PullRow(c.stage);
    EXPECT_EQ(p.y, 32000);
    EXPECT_EQ(p.repeat, 255);
    EXPECT_EQ(p.bytes, Bytes{0x12});
  }
}

// Pixels picked for each width pair, by depth. Packed depths and 24 bits
// use different steppers and pick different pixels.
struct HorizontalCase {
  const char* name;
  uint8_t bpp;
  int16_t sw;
  int16_t dw;
  Bytes in;
  Bytes out;
};

class RowConverterHorizontal : public ::testing::TestWithParam<HorizontalCase> {};

TEST_P(RowConverterHorizontal, PicksTheSteppersPixels) {
  const HorizontalCase& t = GetParam();
  Converter c({0, 0, t.sw, 1}, {0, 0, t.dw, 1}, t.bpp, {t.in});
  ASSERT_EQ(c.stage.Init(), 1);
  EXPECT_EQ(c.stage.BufferSize(), t.out.size());
  Pull p = PullRow(c.stage);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.bytes, t.out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowConverterHorizontal,
    ::testing::Values(
        // step 32768: pixel 0 advances nothing, pixel 1 is passed over, pixel 2 shown.
        HorizontalCase{"Bytes4to2", 8, 4, 2, {10, 11, 12, 13}, {10, 12}},
        // step 98304 (1.5): pixel 0 covers 1, pixel 1 covers 2.
        HorizontalCase{"Bytes2to3", 8, 2, 3, {10, 11}, {10, 11, 11}},
        // step 39322: A = 0.6 (show 0), 1.2 (pass 1), 1.8 (show 2), 2.4 (pass 3), 3.0 (show 4).
        HorizontalCase{"Bytes5to3", 8, 5, 3, {10, 11, 12, 13, 14}, {10, 12, 14}},
        // 1 0 1 0, step 98304: covers 1, 2, 1, 2 -> 1 0 0 1 0 0, rest of the byte clear.
        HorizontalCase{"Bits4to6", 1, 4, 6, {0xA0}, {0x90}},
        // 1 2 3, step 109227: covers 1, 2, 2 -> 1 2 2 3 3, a half-filled last byte.
        HorizontalCase{"Nibbles3to5", 4, 3, 5, {0x12, 0x30}, {0x12, 0x23, 0x30}},
        // 8 bits to 3: step 24576, the integer part advances at pixels 2, 5 and 7
        // (0.375, 0.75, 1.125 | 1.5, 1.875, 2.25 | 2.625, 3.0) -> pixels 0, 3, 6.
        HorizontalCase{"Bits8to3", 1, 8, 3, {0x92}, {0xE0}},
        // 24 bits, A = sw at start: 4 -> 2 shows pixels 0 and 1.
        HorizontalCase{"Rgb4to2", 24, 4, 2, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}, {1, 1, 1, 2, 2, 2}},
        // 2 -> 3: pixel 0 covers two rounds, pixel 1 one -> 0 0 1.
        HorizontalCase{"Rgb2to3", 24, 2, 3, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 1, 2, 3, 4, 5, 6}},
        // 5 -> 3: A 5 -> 8 - 5 = 3 -> 6 - 5 = 1 -> pixels 0, 1, 2.
        HorizontalCase{"Rgb5to3", 24, 5, 3, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5}, {1, 1, 1, 2, 2, 2, 3, 3, 3}},
        // 3 -> 5: coverages 2, 2, 1.
        HorizontalCase{"Rgb3to5", 24, 3, 5, {1, 1, 1, 2, 2, 2, 3, 3, 3},
                       {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RowConverter, InitRefusesWithoutSourceOrExtent) {
  GRowConverterStage alone({0, 0, 4, 4});
  EXPECT_EQ(alone.Init(), 0);
  RowListSource flat({0, 0, 4, 0}, 8, {});
  GRowConverterStage fromFlat({0, 0, 4, 4});
  fromFlat.SetSource(&flat);
  EXPECT_EQ(fromFlat.Init(), 0);
  RowListSource square({0, 0, 4, 4}, 8, {});
  GRowConverterStage toNothing({0, 0, 0, 4});
  toNothing.SetSource(&square);
  EXPECT_EQ(toNothing.Init(), 0);
}

TEST(RowConverter, ShortBufferAnswersOneAndLosesNoRow) {
  Converter c({0, 0, 2, 2}, {0, 0, 4, 5}, 8, NumberedRows(2, 2));
  ASSERT_EQ(c.stage.Init(), 1);
  Pull refused = PullRow(c.stage, 3);
  EXPECT_EQ(refused.result, 1);
  EXPECT_TRUE(refused.bytes.empty());
  EXPECT_EQ(c.source.Pulls(), 0u);
  Pull p = PullRow(c.stage);
  EXPECT_EQ(p.y, 0);
  EXPECT_EQ(p.repeat, 3);
  EXPECT_EQ(p.bytes, (Bytes{0x10, 0x10, 0x10, 0x10}));
}

// Depths without a stepper pass unconverted, cut to the destination row.
TEST(RowConverter, DepthWithoutStepperPassesCutToTheRow) {
  Bytes in(4 * 4);
  for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i);
  Converter c({0, 0, 4, 1}, {0, 0, 2, 1}, 32, {in});
  ASSERT_EQ(c.stage.Init(), 1);
  EXPECT_EQ(c.stage.BufferSize(), 8u);
  EXPECT_EQ(PullRow(c.stage).bytes, Bytes(in.begin(), in.begin() + 8));
}

// The converter never ends the image: past the source's end the last row
// stands for the remaining destination rows.
TEST(RowConverter, ExhaustedSourceRepeatsTheLastRow) {
  for (int16_t destinationWidth : {2, 3}) {
    SCOPED_TRACE(destinationWidth);
    Converter c({0, 0, 2, 1}, {0, 0, destinationWidth, 1}, 8, {Bytes{7, 9}});
    ASSERT_EQ(c.stage.Init(), 1);
    Pull first = PullRow(c.stage);
    Pull after = PullRow(c.stage);
    EXPECT_EQ(after.bytes, first.bytes);
    EXPECT_EQ(after.y, 1);
  }
}

}  // namespace
