#include <gtest/gtest.h>

#include "tests/pipeline/bitmaps/bitmapfixtures.h"

namespace span_test {

namespace {

using bmp::Bytes;
using bmp::Layout;
using bmp::Make;
using bmp::Row;

struct SpanCase {
  const char* name;
  Layout layout;
  Bytes data;
  uint32_t row, x0, x1;
  int32_t kind;
  Bytes expected;
};

Layout L(uint8_t bits, uint8_t planes, int16_t width, int16_t height) {
  Layout l;
  l.bits = bits;
  l.planes = planes;
  l.width = width;
  l.height = height;
  return l;
}

Layout With(Layout l, void (*edit)(Layout&)) {
  edit(l);
  return l;
}

// Expected rows are worked out by hand from the stored layouts.
std::vector<SpanCase> Cases() {
  return {
      // 1 bit: bits from x0, moved to bit 7; bits past x1 are 0.
      {"1 bit whole row", L(1, 1, 12, 1), {0xA5, 0xF0}, 0, 0, 12, 2, {0xA5, 0xF0}},
      {"1 bit from column 3", L(1, 1, 12, 1), {0xA5, 0xFF}, 0, 3, 12, 2, {0x2F, 0x80}},
      {"1 bit from column 7, two bits", L(1, 1, 16, 1), {0x01, 0x80}, 0, 7, 9, 2, {0xC0}},
      {"1 bit, columns 1..5 only", L(1, 1, 8, 1), {0xFF}, 0, 1, 5, 2, {0xF0}},
      // 4 bits: nibbles from x0, shifted by one nibble for odd x0.
      {"4 bits even start", L(4, 1, 5, 1), {0x12, 0x34, 0x5F}, 0, 0, 5, 2, {0x12, 0x34, 0x50}},
      {"4 bits odd start", L(4, 1, 5, 1), {0x12, 0x34, 0x56}, 0, 1, 4, 2, {0x23, 0x40}},
      // 8 bits: the bytes.
      {"8 bits", L(8, 1, 4, 1), {1, 2, 3, 4}, 0, 1, 3, 3, {2, 3}},
      // 1 bit in three planes: nibble 0 b0 b1 b2; past the pixels 0x77.
      {"1 bit 3 planes", L(1, 3, 3, 1), {0xA0, 0x60, 0xC0}, 0, 0, 3, 2, {0x53, 0x67}},
      {"1 bit 3 planes swapped", L(1, 3, 3, 1), {0xA0, 0x60, 0xC0}, 0, 0, 3, 3, {0x56, 0x37}},
      // 8 bits in three planes: 24-bit pixels.
      {"8 bits 3 planes", L(8, 3, 2, 1), {1, 2, 3, 4, 5, 6}, 0, 0, 2, 2, {1, 3, 5, 2, 4, 6}},
      {"8 bits 3 planes swapped", L(8, 3, 2, 1), {1, 2, 3, 4, 5, 6}, 0, 0, 2, 3, {5, 3, 1, 6, 4, 2}},
      {"8 bits 3 planes gray", L(8, 3, 1, 1), {200, 100, 0}, 0, 0, 1, 0, {(30 * 0 + 59 * 100 + 11 * 200) / 100}},
      // 24 bits: as stored, reversed when swapping; the RGB order swaps again.
      {"24 bits", L(24, 1, 2, 1), {1, 2, 3, 4, 5, 6}, 0, 0, 2, 2, {1, 2, 3, 4, 5, 6}},
      {"24 bits swapped", L(24, 1, 2, 1), {1, 2, 3, 4, 5, 6}, 0, 1, 2, 3, {6, 5, 4}},
      {"24 bits red first, kind 2", With(L(24, 1, 1, 1), [](Layout& l) { l.rgbOrder = 1; }), {1, 2, 3}, 0, 0, 1, 2,
       {3, 2, 1}},
      {"24 bits red first, kind 3", With(L(24, 1, 1, 1), [](Layout& l) { l.rgbOrder = 1; }), {1, 2, 3}, 0, 0, 1, 3,
       {1, 2, 3}},
      // Gray: red is byte 2 (byte 0 when red first); fixed weights 30/59/11.
      {"24 bits gray", L(24, 1, 2, 1), {0, 0, 255, 255, 0, 0}, 0, 0, 2, 0, {76, 28}},
      {"24 bits gray kind 1", L(24, 1, 1, 1), {10, 20, 30}, 0, 0, 1, 1, {(30 * 30 + 59 * 20 + 11 * 10) / 100}},
      {"24 bits gray kind 4, red first", With(L(24, 1, 1, 1), [](Layout& l) { l.rgbOrder = 1; }), {0, 0, 255}, 0, 0,
       1, 4, {28}},
      // 16 bits without bit fields: 5-5-5; 0x7FFF gives 248 each.
      {"16 bits white", L(16, 1, 1, 1), {0xFF, 0x7F}, 0, 0, 1, 2, {248, 248, 248}},
      {"16 bits red", L(16, 1, 1, 1), {0x00, 0x7C}, 0, 0, 1, 2, {0, 0, 248}},
      {"16 bits red swapped", L(16, 1, 1, 1), {0x00, 0x7C}, 0, 0, 1, 3, {248, 0, 0}},
      // Gray of 16 bits: red is c3 unless the data are red first.
      {"16 bits gray", L(16, 1, 1, 1), {0x1F, 0x00}, 0, 0, 1, 0, {(30 * 248) / 100}},
      {"16 bits gray red first", With(L(16, 1, 1, 1), [](Layout& l) { l.rgbOrder = 1; }), {0x1F, 0x00}, 0, 0, 1, 0,
       {(11 * 248) / 100}},
      // 16 bits with 5-6-5 bit fields.
      {"16 bits 565", With(L(16, 1, 1, 1),
                           [](Layout& l) {
                             l.bitFields = 1;
                             l.masks = {0xF800, 0x07E0, 0x001F};
                           }),
       {0xE0, 0x07}, 0, 0, 1, 2, {0, 252, 0}},
      // A row of several 5-5-5 pixels (c1 red 31, c2 green 31, c3 16), from
      // column 1, in both orders.
      {"16 bits row", L(16, 1, 4, 1), {0xFF, 0x7F, 0x00, 0x7C, 0xE0, 0x03, 0x10, 0x00}, 0, 1, 4, 2,
       {0, 0, 248, 0, 248, 0, 128, 0, 0}},
      {"16 bits row swapped", L(16, 1, 4, 1), {0xFF, 0x7F, 0x00, 0x7C, 0xE0, 0x03, 0x10, 0x00}, 0, 1, 4, 3,
       {248, 0, 0, 0, 248, 0, 0, 0, 128}},
      // Scattered mask bits: c1 0x005 (2 bits, times 85, at most 255), c2
      // 0x0F0 and c3 0xF00 (4 bits, times 17).
      {"16 bits scattered field", With(L(16, 1, 2, 1),
                                       [](Layout& l) {
                                         l.bitFields = 1;
                                         l.masks = {0x0005, 0x00F0, 0x0F00};
                                       }),
       {0x05, 0x00, 0xF1, 0x0F}, 0, 0, 2, 2, {0, 0, 255, 255, 255, 85}},
      // 32 bits: c1 = 0xFF0000; gray takes red from c1 whatever the order.
      {"32 bits", L(32, 1, 1, 1), {0x10, 0x20, 0x30, 0x00}, 0, 0, 1, 2, {0x10, 0x20, 0x30}},
      {"32 bits swapped", L(32, 1, 1, 1), {0x10, 0x20, 0x30, 0x00}, 0, 0, 1, 3, {0x30, 0x20, 0x10}},
      {"32 bits gray", With(L(32, 1, 1, 1), [](Layout& l) { l.rgbOrder = 1; }), {0x00, 0x00, 0xFF, 0x00}, 0, 0, 1, 0,
       {76}},
      // 32 bits with 10-bit channels: divided by (1023 / 255) = 4.
      {"32 bits 10-bit fields", With(L(32, 1, 1, 1),
                                     [](Layout& l) {
                                       l.bitFields = 1;
                                       l.masks = {0x3FF00000, 0x000FFC00, 0x000003FF};
                                     }),
       {0xFF, 0x03, 0x00, 0x00}, 0, 0, 1, 2, {255, 0, 0}},
      // Bottom-up: row 0 is the last stored row.
      {"bottom-up", With(L(8, 1, 1, 3), [](Layout& l) { l.bottomUp = 1; }), {1, 2, 3}, 0, 0, 1, 2, {3}},
      {"bottom-up last row", With(L(8, 1, 1, 3), [](Layout& l) { l.bottomUp = 1; }), {1, 2, 3}, 2, 0, 1, 2, {1}},
      // Rows are padded to the alignment.
      {"aligned rows", With(L(8, 1, 3, 2), [](Layout& l) { l.alignment = 4; }), {1, 2, 3, 0, 4, 5, 6, 0}, 1, 0, 3,
       2, {4, 5, 6}},
      {"planes of aligned rows", With(L(8, 3, 1, 2), [](Layout& l) { l.alignment = 2; }),
       {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0}, 1, 0, 1, 2, {4, 5, 6}},
      // Mirror: the delivered pixels reversed.
      {"mirrored 1 bit", With(L(1, 1, 10, 1), [](Layout& l) { l.mirror = 1; }), {0xC0, 0x40}, 0, 0, 10, 2,
       {0x80, 0xC0}},
      {"mirrored 4 bits", With(L(4, 1, 3, 1), [](Layout& l) { l.mirror = 1; }), {0x12, 0x30}, 0, 0, 3, 2,
       {0x32, 0x10}},
      {"mirrored 8 bits", With(L(8, 1, 3, 1), [](Layout& l) { l.mirror = 1; }), {1, 2, 3}, 0, 0, 3, 2, {3, 2, 1}},
      {"mirrored 24 bits", With(L(24, 1, 2, 1), [](Layout& l) { l.mirror = 1; }), {1, 2, 3, 4, 5, 6}, 0, 0, 2, 2,
       {4, 5, 6, 1, 2, 3}},
      {"mirrored gray", With(L(24, 1, 2, 1), [](Layout& l) { l.mirror = 1; }), {0, 0, 255, 255, 0, 0}, 0, 0, 2, 0,
       {28, 76}},
  };
}

TEST(GetSpan, EveryDepthAndLayout) {
  for (const SpanCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    GBitmap bitmap = Make(c.layout, c.data);
    EXPECT_EQ(Row(bitmap, c.row, c.kind, c.x0, c.x1), c.expected);
  }
}

// 16- and 32-bit pixels of a long span convert through byte tables, those
// of a short span one by one: both must give every kind the same values.
TEST(GetSpan, LongAndShortSpansAgree) {
  struct Case {
    uint8_t bits;
    std::array<uint32_t, 3> masks;  // none: the standard channels
  };
  const Case cases[] = {{16, {}},
                        {16, {0xF800, 0x07E0, 0x001F}},
                        {16, {0x0005, 0x00F0, 0x0F00}},  // no tables: pixel by pixel both ways
                        {16, {0x0003, 0x00F0, 0x0F00}},  // narrow channels the tables take
                        {32, {0x0000FF, 0x00FF00, 0xFF0000}},
                        {32, {0x00003F, 0x000FC0, 0x03F000}},
                        {32, {0x3FF00000, 0x000FFC00, 0x000003FF}}};
  constexpr int16_t kWidth = 600;  // past the widest short span and a chunk
  for (const Case& c : cases) {
    for (int32_t order : {0, 1}) {
      Layout l = L(c.bits, 1, kWidth, 1);
      l.bitFields = c.masks[0] != 0 ? 1 : 0;
      l.masks = c.masks;
      l.rgbOrder = order;
      Bytes data(size_t{kWidth} * c.bits / 8);
      for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 151 + i / 7 + 17);
      GBitmap bitmap = Make(l, data);
      for (int32_t kind = 0; kind < 5; ++kind) {
        SCOPED_TRACE(testing::Message() << int{c.bits} << " bits, mask " << c.masks[0] << ", order " << order
                                        << ", kind " << kind);
        const Bytes whole = Row(bitmap, 0, kind);
        ASSERT_EQ(whole.size() % kWidth, 0u);
        const size_t per = whole.size() / kWidth;
        ASSERT_GT(per, 0u);
        for (uint32_t x = 0; x + 3 <= kWidth; x += 37) {
          const auto at = whole.begin() + static_cast<std::ptrdiff_t>(x * per);
          EXPECT_EQ(Row(bitmap, 0, kind, x, x + 3), Bytes(at, at + static_cast<std::ptrdiff_t>(3 * per))) << x;
        }
      }
    }
  }
}

// A mirrored row delivers the plain row's pixels in reverse order at every
// width and start column; the pad behind the last pixel (7 for planar bits)
// stays as the plain row has it.
TEST(GetSpan, MirroredRowsReverseThePixels) {
  for (uint8_t planes : {1, 3}) {
    for (uint8_t bits : {1, 4}) {
      if (planes == 3 && bits == 4) continue;
      for (int16_t width = 2; width <= 40; ++width) {
        Layout plain = L(bits, planes, width, 1);
        Bytes data(size_t{planes} * ((width * bits + 7) / 8));
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 73 + 41);
        Layout turned = plain;
        turned.mirror = 1;
        const GBitmap a = Make(plain, data);
        const GBitmap b = Make(turned, data);
        const uint32_t depth = a.GetBitsPerPixel();
        for (uint32_t x0 : {0u, 3u}) {
          if (x0 + 2 > static_cast<uint32_t>(width)) continue;
          SCOPED_TRACE(testing::Message() << int{bits} << " bits x" << int{planes} << ", width " << width << ", from " << x0);
          const Bytes forward = Row(a, 0, 2, x0, width);
          Bytes expected = forward;
          const uint32_t n = width - x0;
          const uint32_t perByte = 8 / depth;
          const uint8_t mask = static_cast<uint8_t>((1u << depth) - 1);
          auto pixel = [&](const Bytes& row, uint32_t i) {
            return static_cast<uint8_t>(row[i / perByte] >> (8 - depth * (i % perByte + 1)) & mask);
          };
          for (uint32_t i = 0; i < n; ++i) {
            const uint32_t shift = 8 - depth * (i % perByte + 1);
            uint8_t& byte = expected[i / perByte];
            byte = static_cast<uint8_t>((byte & ~(mask << shift)) | pixel(forward, n - 1 - i) << shift);
          }
          EXPECT_EQ(Row(b, 0, 2, x0, width), expected);
        }
      }
    }
  }
}

TEST(GetSpan, DeliveredLengths) {
  struct Case {
    uint8_t bits, planes;
    int32_t kind;
    uint32_t x0, x1, length, depth;
  };
  const Case cases[] = {
      {1, 1, 2, 3, 12, 2, 1},   {1, 3, 2, 0, 3, 2, 4},  {4, 1, 2, 1, 4, 2, 4},   {8, 1, 0, 0, 5, 5, 8},
      {8, 3, 2, 0, 2, 6, 24},   {8, 3, 0, 0, 2, 2, 24}, {16, 1, 2, 0, 2, 6, 24}, {16, 1, 4, 0, 2, 2, 24},
      {24, 1, 3, 0, 2, 6, 24},  {24, 1, 1, 0, 2, 2, 24}, {32, 1, 2, 0, 2, 6, 24},
  };
  for (const Case& c : cases) {
    Layout l = L(c.bits, c.planes, 16, 1);
    GBitmap bitmap = Make(l, Bytes(16 * 4 * 3, 0));
    EXPECT_EQ(bitmap.GetBitsPerPixel(), c.depth) << int{c.bits} << "x" << int{c.planes};
    EXPECT_EQ(bitmap.GetBody()->SpanLength(c.x0, c.x1, c.kind), c.length) << int{c.bits} << "x" << int{c.planes};
  }
}

TEST(GetSpan, GrayFunctionOtherThanFixed) {
  Layout l = L(24, 1, 1, 1);
  GBitmap bitmap = Make(l, {0, 0, 255});
  GGrayState state;
  bitmap.SetGrayFunction(&WeightedGray, &state);
  EXPECT_EQ(Row(bitmap, 0, 0), (Bytes{static_cast<uint8_t>(WeightedGray(state, 255, 0, 0))}));
  bitmap.SetGrayFunction(&FixedGray, &state);
  EXPECT_EQ(Row(bitmap, 0, 0), (Bytes{76}));
}

TEST(GetSpan, SegmentedRows) {
  // Two rows to a 64 KB segment: row 2 starts the second segment.
  Layout l = L(8, 1, 4, 4);
  l.rowsPerSegment = 2;
  l.segmentIncrement = 1;
  Bytes data(65536 + 8, 0);
  data[0] = 1, data[4] = 2, data[65536] = 3, data[65536 + 4] = 4;
  GBitmap bitmap = Make(l, data);
  EXPECT_TRUE(bitmap.IsSegmented());
  for (uint32_t row = 0; row < 4; ++row) EXPECT_EQ(Row(bitmap, row, 2, 0, 1), (Bytes{static_cast<uint8_t>(row + 1)}));
}

TEST(GetSpan, RefusesWhatItCannotReadSafely) {
  GBitmap bitmap = Make(L(8, 1, 4, 2), Bytes(8, 1));
  Bytes out(16);
  EXPECT_EQ(bitmap.GetSpan(out, 0, 5, 0, 2), 0u);                       // past the width
  EXPECT_EQ(bitmap.GetSpan(out, 2, 2, 0, 2), 0u);                       // no columns
  EXPECT_EQ(bitmap.GetSpan(out, 0, 4, 2, 2), 0u);                       // past the height
  EXPECT_EQ(bitmap.GetSpan(std::span<uint8_t>(out.data(), 3), 0, 4, 0, 2), 0u);  // buffer too short
  EXPECT_EQ(GBitmap().GetSpan(out, 0, 1, 0, 2), 0u);

  // Data shorter than the geometry: the rows present read, the others not.
  GBitmap shortData = Make(L(8, 1, 4, 3), Bytes(6, 7));
  EXPECT_EQ(Row(shortData, 0), (Bytes{7, 7, 7, 7}));
  EXPECT_EQ(Row(shortData, 1), Bytes{});
  // Segments beyond the data.
  Layout segmented = L(8, 1, 4, 4);
  segmented.rowsPerSegment = 1;
  segmented.segmentIncrement = 1;
  EXPECT_EQ(Row(Make(segmented, Bytes(100, 1)), 1), Bytes{});
  // Layouts rows cannot be read in.
  EXPECT_EQ(Row(Make(L(4, 3, 2, 1), Bytes(3, 0)), 0), Bytes{});
  EXPECT_EQ(Row(Make(L(24, 3, 2, 1), Bytes(18, 0)), 0), Bytes{});
  EXPECT_EQ(Row(Make(L(2, 1, 4, 1), Bytes(1, 0)), 0), Bytes{});
  // LZW-held data are expanded before rows are read.
  Layout lzw = L(8, 1, 4, 1);
  lzw.compression = 3;
  EXPECT_EQ(Row(Make(lzw, Bytes(12, 0)), 0), Bytes{});
  // An empty or inverted box has no rows.
  GBitmapDescription d = bmp::Describe(L(8, 1, 4, 1), Bytes(4, 1));
  d.bounds = GRect{4, 0, 0, 1};
  EXPECT_EQ(GBitmap(d).GetSpan(out, 0, 1, 0, 2), 0u);
}

TEST(Bitmaps, Properties) {
  Layout l = L(1, 3, 10, 2);
  l.alignment = 4;
  GBitmap bitmap = Make(l, Bytes(24, 0));
  EXPECT_EQ(bitmap.GetBitsPerPixel(), 4u);
  EXPECT_EQ(bitmap.GetRowBytes(1, 4), 2u);
  EXPECT_EQ(bitmap.GetBody()->GetStoredRowBytes(), 2u);
  EXPECT_EQ(bitmap.GetBody()->GetRowStride(), 4u);
  EXPECT_EQ(bitmap.GetRowAlignment(), 4);
  EXPECT_FALSE(bitmap.IsCompressed());
  EXPECT_EQ(bitmap.GetEffectiveLength(), 24u);
  Layout lzw = L(8, 1, 2, 2);
  lzw.compression = 3;
  GBitmap compressed = Make(lzw, Bytes(10, 0));
  EXPECT_TRUE(compressed.IsCompressed());
  EXPECT_EQ(compressed.GetEffectiveLength(), 20u);
  EXPECT_TRUE(GBitmap().IsEmpty());
  EXPECT_EQ(GBitmap().GetBitsPerPixel(), 0u);

  // Channel layout from bit fields: shift of the lowest bit, count of bits.
  Layout fields = L(16, 1, 1, 1);
  fields.bitFields = 1;
  fields.masks = {0xF800, 0x07E0, 0};
  GBitmap b16 = Make(fields, Bytes(2, 0));
  EXPECT_EQ(b16.GetBody()->GetChannel(0).shift, 11);
  EXPECT_EQ(b16.GetBody()->GetChannel(0).count, 5);
  EXPECT_EQ(b16.GetBody()->GetChannel(1).shift, 5);
  EXPECT_EQ(b16.GetBody()->GetChannel(1).count, 6);
  EXPECT_EQ(b16.GetBody()->GetChannel(2).shift, 0);
  EXPECT_EQ(b16.GetBody()->GetChannel(2).count, 0);
}

}  // namespace

}  // namespace span_test
