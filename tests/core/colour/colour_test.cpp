/*
 * Checks the stored form, comparison and arithmetic of numbers, colours and palettes, and the
 * conversion of colours to gray. The storage tests give an object a fixed serial number, compare
 * its saved fields with bytes put together by hand, then pass it through SaveObject and LoadObject
 * and look at what comes back. A palette stores its colours as nested records, so its expected
 * bytes reuse those of a colour. The gray tests hand a GGrayState to the conversion functions;
 * weights and tables live in that state, so a test must load them before it converts.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/colour.h"
#include "core/gray.h"
#include "core/palette.h"
#include "core/persistablenumber.h"
#include "tests/core/recordtest.h"

using namespace recordtest;

namespace {

std::vector<uint8_t> ColourFields(int32_t id, int32_t serial, uint8_t r, uint8_t g, uint8_t b, uint8_t fourth) {
  // Component part, the colour base's version, the colour's version, 4 bytes.
  return Bytes().component(id, serial).u32(1).u32(1).u8(r).u8(g).u8(b).u8(fourth);
}

TEST(PersistableNumbers, StoredFormSizeAndOrder) {
  GPersistableLong negative(-5);
  // The serial number is part of the saved bytes, so it is set to a known value before saving.
  negative.SetSerialNumber(2);
  EXPECT_EQ(SaveGuts(negative), std::vector<uint8_t>(Bytes().component(0, 2).u32(1).i32(-5)));
  // Four bytes of version and four of value; the component part is not counted here.
  EXPECT_EQ(OwnStoredSize(negative), 8u);
  GPersistableULong big(0xFFFFFFFFu);
  big.SetSerialNumber(3);
  EXPECT_EQ(SaveGuts(big), std::vector<uint8_t>(Bytes().component(0, 3).u32(1).u32(0xFFFFFFFFu)));
  EXPECT_EQ(OwnStoredSize(big), 8u);
  EXPECT_STREQ(RWFactory::Instance().className(777), "GPersistableLong");
  EXPECT_STREQ(RWFactory::Instance().className(778), "GPersistableULong");

  GPersistableULong one(1);
  // The order must be unsigned: read as signed, 0xFFFFFFFF would be -1 and sort below 1.
  EXPECT_EQ(big.compareTo(&one), 1);
  EXPECT_EQ(one.compareTo(&big), -1);
  GPersistableLong minusOne(-1), plusOne(1);
  EXPECT_EQ(minusOne.compareTo(&plusOne), -1);
  EXPECT_EQ(plusOne.compareTo(&minusOne), 1);
  EXPECT_EQ(GPersistableLong(1).compareTo(&plusOne), 0);
  EXPECT_TRUE(GPersistableLong(1).isEqual(&plusOne));
  EXPECT_FALSE(plusOne.isEqual(&one));  // another class

  std::unique_ptr<GPersistableLong> back(LoadObject<GPersistableLong>(SaveObject(&negative)));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetValue(), -5);
}

TEST(RGBColor, StoredFormAndSize) {
  GRGBColor colour(200, 100, 50, 7);
  colour.SetSerialNumber(9);
  EXPECT_EQ(SaveGuts(colour), ColourFields(0, 9, 200, 100, 50, 7));
  EXPECT_EQ(OwnStoredSize(colour), 4u + 8);
  // The size computed in advance must match the bytes really written.
  EXPECT_EQ(FileStoreBytes(&colour), RWRecursiveStoreSize(&colour));
  EXPECT_TRUE(colour.IsKindOf(53) && colour.IsKindOf(51) && colour.IsKindOf(751));
  // 51 is a kind the colour answers to, but the factory has no entry for it; objects are created
  // under 53.
  EXPECT_FALSE(RWFactory::Instance().isRegistered(51));
  EXPECT_STREQ(RWFactory::Instance().className(53), "GRGBColor");

  std::unique_ptr<GRGBColor> back(LoadObject<GRGBColor>(SaveObject(&colour)));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsDeepEqual(&colour));
  EXPECT_EQ(back->GetFourth(), 7);
}

TEST(RGBColor, ConstructionAndAccess) {
  GRGBColor zero;
  // Starting at 1 shows that GetAll writes all four. The sum is taken in int, so it cannot wrap to
  // 0 by chance.
  uint8_t r = 1, g = 1, b = 1, f = 1;
  zero.GetAll(r, g, b, f);
  EXPECT_EQ(r + g + b + f, 0);
  GRGBColor fromTriple(GRGBTriple(1, 2, 3));
  // A triple has no fourth value; the colour made from it gets 255.
  EXPECT_EQ(fromTriple.GetFourth(), 255);
  EXPECT_EQ(fromTriple.GetBlue(), 3);
  GRGBColor rgb = fromTriple.GetRGB();
  EXPECT_TRUE(rgb.isEqual(&fromTriple));
  rgb.SetGreen(9);
  EXPECT_FALSE(rgb.isEqual(&fromTriple));
  // Negation is modulo 256 in each channel, not the complement: 1 becomes 255, 0 stays 0 and 255
  // becomes 1.
  EXPECT_EQ(-GRGBColor(1, 0, 255), GRGBTriple(255, 0, 1));
}

TEST(RGBColor, Arithmetic) {
  struct Case {
    GRGBColor result;
    GRGBColor expected;
  };
  // Both operands have 0 as fourth value, yet the results below must have 255: the operators do
  // not compute it from their operands.
  const GRGBColor a(200, 100, 50, 0), b(100, 100, 100, 0);
  // Channels wrap modulo 256 without carrying into each other: 200 + 100 = 300 gives 44, 50 - 100
  // gives 206. Division drops the remainder, so 50 / 100 is 0.
  Case cases[] = {
      {a + b, GRGBColor(44, 200, 150)},
      {a - b, GRGBColor(100, 0, 206)},
      {a * b, GRGBColor(32, 16, 136)},  // 20000, 10000, 5000 mod 256
      {a / b, GRGBColor(2, 1, 0)},
      {a + 60u, GRGBColor(4, 160, 110)},
      {10u - a, GRGBColor(66, 166, 216)},
      {a * 2u, GRGBColor(144, 200, 100)},
      {255u / b, GRGBColor(2, 2, 2)},
      {a / GRGBColor(0, 1, 0), GRGBColor(255, 100, 255)},  // zero divisor gives 255
      {a / 0u, GRGBColor(255, 255, 255)},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_TRUE(cases[i].result.SameColour(cases[i].expected)) << "case " << i;
    EXPECT_EQ(cases[i].result.GetFourth(), 255) << "case " << i;
  }

  GRGBColor c(200, 100, 50, 3);
  c.SetId(31);
  c.SetSerialNumber(77);
  c += b;
  EXPECT_TRUE(c.SameColour(GRGBColor(44, 200, 150)));
  EXPECT_EQ(c.GetId(), 31);  // in-place keeps the object's identity
  EXPECT_EQ(c.GetSerialNumber(), 77);
  // From (44, 200, 150): minus 44 gives (0, 156, 106), times (1, 1, 2) gives (0, 156, 212), halved
  // gives (0, 78, 106).
  c -= 44u;
  c *= GRGBColor(1, 1, 2);
  c /= 2u;
  EXPECT_TRUE(c.SameColour(GRGBColor(0, 78, 106)));
}

TEST(PaletteTable, DefaultIsWhiteThenBlack) {
  GPaletteTable palette;
  EXPECT_EQ(palette.Count(), 2u);
  EXPECT_TRUE(palette.At(0).SameColour(GRGBColor(255, 255, 255, 255)));
  EXPECT_TRUE(palette.At(1).SameColour(GRGBColor(0, 0, 0, 255)));
  EXPECT_EQ(palette.IsGray(), 1);
  EXPECT_TRUE(palette.IsKindOf(553));
  EXPECT_STREQ(RWFactory::Instance().className(553), "GPaletteTable");
}

TEST(PaletteTable, IndexOutsideAnswersBlack) {
  GPaletteTable palette({GRGBColor(1, 2, 3)});
  // Index 1 is the first one past the single entry. Bad indexes are answered with a colour, not an
  // error.
  EXPECT_TRUE(palette.At(1).SameColour(GRGBColor(0, 0, 0, 255)));
  EXPECT_TRUE(palette.At(0xFFFFFFFFu).SameColour(GRGBColor(0, 0, 0, 255)));
  EXPECT_EQ(palette.IsGray(), 0);
}

TEST(PaletteTable, StoredFormAndSize) {
  GRGBColor red(255, 0, 0), gray(7, 7, 7, 1);
  // Set before the palette is built, because the palette receives copies; the expected 11 and 12
  // show that a copy keeps its serial number.
  red.SetSerialNumber(11);
  gray.SetSerialNumber(12);
  GPaletteTable palette({red, gray});
  palette.SetSerialNumber(10);
  // Version 1 and the count 2 come first, then one full record per colour in palette order.
  std::vector<uint8_t> expected = Concat({Bytes().component(0, 10).u32(1).u32(2),
                                          Record(53, ColourFields(0, 11, 255, 0, 0, 255)),
                                          Record(53, ColourFields(0, 12, 7, 7, 7, 1))});
  EXPECT_EQ(SaveGuts(palette), expected);
  // 8 + two first occurrences of (2 + 12 + 4 + 8).
  EXPECT_EQ(OwnStoredSize(palette), 8u + 2 * 26);
  EXPECT_EQ(FileStoreBytes(&palette), RWRecursiveStoreSize(&palette));

  std::unique_ptr<GPaletteTable> back(LoadObject<GPaletteTable>(SaveObject(&palette)));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Count(), 2u);
  EXPECT_TRUE(back->IsDeepEqual(&palette));
  GPaletteTable copy(*back);
  EXPECT_NE(&copy.At(0), &back->At(0));  // entries are cloned
  EXPECT_TRUE(copy.IsDeepEqual(back.get()));
  // Assignment replaces the cloned entries with the default white and black, while the source
  // palette keeps its own.
  copy = GPaletteTable();
  EXPECT_FALSE(copy.IsDeepEqual(back.get()));
}

TEST(PaletteTable, RestoreRefusesNonColours) {
  GPersistableLong stranger(1);
  stranger.SetSerialNumber(4);
  // A well-formed stream that announces one entry, but the entry is a number (777) instead of a
  // colour. The whole load must fail, not just that entry.
  std::vector<uint8_t> bytes = Record(553, Concat({Bytes().component(0, 1).u32(1).u32(1),
                                                   Record(777, Bytes().component(0, 4).u32(1).i32(1))}));
  bool good = true;
  EXPECT_EQ(LoadObject<GPaletteTable>(bytes, &good), nullptr);
  EXPECT_FALSE(good);
  std::vector<uint8_t> nullEntry = Record(553, Concat({Bytes().component(0, 1).u32(1).u32(1), NullReference()}));
  EXPECT_EQ(LoadObject<GPaletteTable>(nullEntry, &good), nullptr);
  EXPECT_FALSE(good);
}

TEST(Gray, FixedAndWeighted) {
  GGrayState state;
  struct Case {
    uint8_t r, g, b;
    uint16_t fixed, weighted;
  } cases[] = {
      {255, 255, 255, 65535, 255},  // white is white
      {0, 0, 0, 0, 0},
      {255, 0, 0, 76 * 257, 76},
      {128, 128, 128, 128 * 257, 128},  // neutral grays keep their value
      {1, 1, 1, 257, 1},
      {0, 255, 0, 151 * 257, 151},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FixedGray(state, c.r, c.g, c.b), c.fixed) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(WeightedGray(state, c.r, c.g, c.b), c.weighted) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
  // For every neutral input the standard weights must add up to exactly the input, with no
  // rounding error at any level.
  for (int v = 0; v < 256; ++v) {
    auto b = static_cast<uint8_t>(v);
    ASSERT_EQ(WeightedGray(state, b, b, b), v);
  }
}

TEST(Gray, WeightsBelongToTheirJob) {
  GGrayState standard, redOnly;
  // The first byte is the shift, then come the weights for red, green and blue. Here 255 * 255 =
  // 65025, shifted by 8, is just over 254 and rounds up to 255.
  const uint8_t weights[4] = {8, 255, 0, 0};
  redOnly.SetGrayWeights(weights);
  EXPECT_EQ(WeightedGray(redOnly, 255, 0, 0), 255);
  EXPECT_EQ(WeightedGray(standard, 255, 0, 0), 76);
  // Weights that overshoot are limited to 255; huge shifts give 0.
  const uint8_t heavy[4] = {0, 255, 255, 255};
  GGrayState overshoot;
  overshoot.SetGrayWeights(heavy);
  EXPECT_EQ(WeightedGray(overshoot, 255, 255, 255), 255);
  // A shift of 200 leaves nothing of the sum, but a sum above zero still rounds up to 1; only a
  // zero sum gives 0.
  const uint8_t shifted[4] = {200, 255, 255, 255};
  overshoot.SetGrayWeights(shifted);
  EXPECT_EQ(WeightedGray(overshoot, 1, 0, 0), 1);  // rounds up
  EXPECT_EQ(WeightedGray(overshoot, 0, 0, 0), 0);
}

TEST(Gray, Tables) {
  std::vector<uint8_t> tables(GGrayState::kTableBytes, 0);
  // Five tables of 256 bytes lie one after another. Red and green add 200 whatever their value, so
  // the sum overshoots a byte easily.
  for (int i = 0; i < 256; ++i) {
    tables[i] = 200;                               // red contribution
    tables[256 + i] = 200;                         // green
    tables[512 + i] = static_cast<uint8_t>(i / 4); // blue
    tables[768 + i] = static_cast<uint8_t>(255 - i);  // correction: invert
    tables[1024 + i] = i >= 100 ? 255 : 0;         // blend only colourful pixels
  }
  GGrayState state;
  // One byte short is refused, and the state must stay as it was.
  EXPECT_FALSE(state.LoadGrayTables(tables.data(), tables.size() - 1));
  EXPECT_EQ(TableGray(state, 10, 10, 10), 0);  // still the empty tables
  ASSERT_TRUE(state.LoadGrayTables(tables.data(), tables.size()));

  struct Case {
    uint8_t r, g, b;
    uint16_t gray;
  } cases[] = {
      // s = 200 + 200 + 2 = 402 is limited to 255 (a wrap would give 146);
      // spread 0: no blend, so the result is s.
      {8, 8, 8, 255},
      // spread d = 200 blends fully: the corrected value of s = 255 is 0.
      {200, 200, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TableGray(state, c.r, c.g, c.b), c.gray);
}

}  // namespace
