// Rows of every stored layout against a pixel-by-pixel reading of the layout
// rules: random images, odd column ranges, both colour orders, every kind and
// every gray method, so each way a row converts is pinned to the rules and
// not only to a few hand-made pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/pipeline/bitmaps/bitmapfixtures.h"

namespace convert_test {

namespace {

using bmp::Bytes;
using bmp::Layout;

// The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
uint8_t Bit(const uint8_t* row, uint32_t x) { return (row[x / 8] >> (7 - x % 8)) & 1; }

// Both divisions are whole-number ones, so full intensity need not reach 255: a 5-bit 31 gives 31
// * 8 = 248, while a 10-bit 1023 gives 1023 / 4 = 255. A count of 0 returns early, as it would
// divide by zero below. The 64-bit shift keeps a count of 32 defined, and the clamp catches values
// wider than their count.
uint32_t ScaleChannel(uint32_t value, uint8_t count) {
  if (count == 0) return 0;
  if (count == 8) return std::min<uint32_t>(value, 255);
  if (count > 8) return std::min<uint64_t>(value / ((((uint64_t{1} << count) - 1)) / 255), 255);
  return std::min<uint32_t>(value * (255 / ((1u << count) - 1)), 255);
}

// No function and FixedGray must give the same result, a truncated 30/59/11 percent sum. Other
// functions return 16 bits, of which only the low byte counts.
uint8_t GrayOf(GGrayFunction function, const GGrayState& state, uint32_t r, uint32_t g, uint32_t b) {
  if (function == nullptr || function == &FixedGray) return uint8_t((30 * r + 59 * g + 11 * b) / 100);
  return uint8_t(function(state, uint8_t(r), uint8_t(g), uint8_t(b)) & 0xFF);
}

// The stride is the padded length of one row of one plane, so an image holds height * planes *
// stride bytes.
struct Image {
  Layout layout;
  Bytes data;
  uint32_t stride;
};

// The row of `image` read one pixel at a time (top-down rows).
Bytes Expected(const Image& image, uint32_t row, uint32_t x0, uint32_t x1, int32_t kind, GGrayFunction function,
               const GGrayState& state, const std::array<GBitmapImp::Channel, 3>& channels) {
  const Layout& l = image.layout;
  // The planes of a row lie one after another before the next row starts: with three planes, row 1
  // begins at 3 * stride.
  const uint8_t* p = image.data.data() + size_t{row} * l.planes * image.stride;
  const uint8_t* planes[3] = {p, p + image.stride, p + 2 * image.stride};
  // Kind 3 and rgbOrder 1 each reverse the colour order, so both together cancel out.
  const bool swap = (kind == 3) != (l.rgbOrder == 1);
  // This is the delivered depth, not the stored one: three 1-bit planes become 4-bit pixels, and
  // 16- and 32-bit pixels become 24-bit ones. Only those of depth 24 are turned to gray.
  const uint32_t depth = l.planes == 3 && l.bits == 1 ? 4 : (l.bits == 16 || l.bits == 32) ? 24 : l.bits * l.planes;
  const bool gray = depth == 24 && (kind == 0 || kind == 1 || kind == 4);
  Bytes out;
  std::vector<uint8_t> bits;  // 1- and 4-bit pixels before packing
  for (uint32_t x = x0; x < x1; ++x) {
    uint32_t c[3] = {0, 0, 0};  // bytes as stored: c[0] first
    // Cleared by the branches that have already stored their pixel, so that the shared 24-bit
    // output below is skipped.
    bool colour = true;
    if (l.planes == 3 && l.bits == 1) {
      uint8_t b0 = Bit(planes[0], x), b1 = Bit(planes[1], x), b2 = Bit(planes[2], x);
      if (swap) std::swap(b0, b2);
      bits.push_back(uint8_t(b0 << 2 | b1 << 1 | b2));
      colour = false;
    } else if (l.planes == 3) {
      c[0] = planes[0][x], c[1] = planes[1][x], c[2] = planes[2][x];
    } else if (l.bits == 1) {
      bits.push_back(Bit(p, x));
      colour = false;
    } else if (l.bits == 4) {
      bits.push_back(x % 2 == 0 ? p[x / 2] >> 4 : p[x / 2] & 15);
      colour = false;
    } else if (l.bits == 8) {
      out.push_back(p[x]);
      colour = false;
    } else if (l.bits == 24) {
      c[0] = p[3 * x], c[1] = p[3 * x + 1], c[2] = p[3 * x + 2];
    } else {
      const uint32_t size = l.bits / 8;
      uint32_t pixel = 0;
      // Pixels are assembled low byte first, so the masks apply to the number and not to the byte
      // order in memory.
      for (uint32_t k = 0; k < size; ++k) pixel |= uint32_t{p[size * x + k]} << (8 * k);
      uint32_t ch[3];
      for (int k = 0; k < 3; ++k)
        ch[k] = ScaleChannel((pixel & channels[k].mask) >> channels[k].shift, channels[k].count);
      if (gray) {
        // At 32 bits channel 0 is taken as red whatever rgbOrder says; at 16 bits that holds only
        // for rgbOrder 1.
        const bool redFirst = l.bits == 32 || l.rgbOrder == 1;
        out.push_back(redFirst ? GrayOf(function, state, ch[0], ch[1], ch[2])
                               : GrayOf(function, state, ch[2], ch[1], ch[0]));
      } else {
        out.insert(out.end(), {uint8_t(swap ? ch[0] : ch[2]), uint8_t(ch[1]), uint8_t(swap ? ch[2] : ch[0])});
      }
      continue;
    }
    if (!colour) continue;
    if (gray) {
      out.push_back(l.rgbOrder == 1 ? GrayOf(function, state, c[0], c[1], c[2])
                                    : GrayOf(function, state, c[2], c[1], c[0]));
    } else if (swap) {
      out.insert(out.end(), {uint8_t(c[2]), uint8_t(c[1]), uint8_t(c[0])});
    } else {
      out.insert(out.end(), {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2])});
    }
  }
  // Mirroring comes after the columns are picked, so x0 and x1 name stored columns and only their
  // order in the output turns round.
  if (l.mirror != 0) {
    // The delivered pixels in reverse order.
    std::reverse(bits.begin(), bits.end());
    if (bits.empty() && (gray || depth == 8)) {
      std::reverse(out.begin(), out.end());
    } else if (bits.empty()) {
      // Whole three-byte pixels change places, which keeps the order of the bytes within each. The
      // start value of j needs at least one pixel in the range, or it would wrap.
      for (size_t i = 0, j = out.size() / 3 - 1; i < j; ++i, --j)
        std::swap_ranges(out.begin() + 3 * i, out.begin() + 3 * i + 3, out.begin() + 3 * j);
    }
  }
  // Packing follows the mirroring, so the padding bits stay at the end of the last byte in both
  // directions.
  if (!bits.empty()) {
    const uint32_t each = depth == 4 ? 4 : 1;
    out.assign((bits.size() * each + 7) / 8, 0);
    // The first pixel lands in the highest bits: with 4 bits each, pixel 0 is shifted by 4 and
    // pixel 1 by 0.
    for (size_t i = 0; i < bits.size(); ++i) out[i * each / 8] |= uint8_t(bits[i] << (8 - each - i * each % 8));
    // Three planes pad a last half byte with 7.
    if (l.planes == 3 && bits.size() % 2 != 0) out.back() |= 0x07;
  }
  return out;
}

Image RandomImage(std::mt19937& random, uint8_t bits, uint8_t planes) {
  Image image;
  Layout& l = image.layout;
  l.bits = bits;
  l.planes = planes;
  l.width = int16_t(1 + random() % 300);
  l.height = int16_t(1 + random() % 3);
  l.alignment = uint8_t(std::array<int, 3>{1, 2, 4}[random() % 3]);
  l.rgbOrder = int32_t(random() % 2);
  l.mirror = random() % 4 == 0;
  // The stride comes from the bitmap code's own helpers, so these tests take the row length as
  // given and do not check it.
  image.stride = GBitmapImp::StrideFor(GBitmapImp::RowBytesFor(bits, uint32_t(l.width)), l.alignment);
  image.data.resize(size_t{image.stride} * planes * uint32_t(l.height));
  // The padding is random too, so a read that strays into it most likely shows up as a wrong
  // pixel.
  for (auto& b : image.data) b = uint8_t(random());
  return image;
}

// Masks of the layouts bit fields take: the usual ones, narrow, wide,
// missing and scattered channels.
std::array<uint32_t, 3> RandomMasks(std::mt19937& random, uint8_t bits) {
  static const std::array<std::array<uint32_t, 3>, 6> k32 = {{{0xFF0000, 0xFF00, 0xFF},
                                                              {0xFF, 0xFF00, 0xFF0000},
                                                              {0x3FF00000, 0xFFC00, 0x3FF},
                                                              {0xF800, 0x7E0, 0x1F},
                                                              {0, 0xFF00, 0xFF000000},
                                                              {0x80000001, 0x70, 0x0F00}}};
  static const std::array<std::array<uint32_t, 3>, 4> k16 = {
      {{0xF800, 0x7E0, 0x1F}, {0x7C00, 0x3E0, 0x1F}, {0xF000, 0x0F00, 0x00F0}, {0x8001, 0x7000, 0}}};
  return bits == 32 ? k32[random() % k32.size()] : k16[random() % k16.size()];
}

// The added 0x1200 fills the high byte, so a conversion that clamps the result or keeps more than
// its low byte fails.
uint16_t OddGray(const GGrayState&, uint8_t red, uint8_t green, uint8_t blue) {
  return uint16_t(red * 3 + green * 5 + blue * 7 + 0x1200);
}

TEST(GetSpanProperty, EveryLayoutKindAndGrayMethodFollowsTheRules) {
  // The fixed seed gives the same sequence in each run, so a reported round can be reproduced.
  std::mt19937 random(140);
  const std::array<std::pair<uint8_t, uint8_t>, 9> layouts = {
      {{1, 1}, {4, 1}, {8, 1}, {1, 3}, {8, 3}, {16, 1}, {24, 1}, {32, 1}, {32, 1}}};
  const GGrayFunction functions[] = {nullptr, &FixedGray, &WeightedGray, &TableGray, &OddGray};
  for (int round = 0; round < 1500; ++round) {
    const auto [bits, planes] = layouts[round % layouts.size()];
    Image image = RandomImage(random, bits, planes);
    if ((bits == 16 || bits == 32) && random() % 2 == 0) {
      image.layout.bitFields = 1;
      image.layout.masks = RandomMasks(random, bits);
    }
    GGrayState state;
    const uint8_t weights[4] = {uint8_t(random() % 12), uint8_t(random()), uint8_t(random()), uint8_t(random())};
    state.SetGrayWeights(weights);
    std::vector<uint8_t> tables(GGrayState::kTableBytes);
    for (auto& t : tables) t = uint8_t(random());
    state.LoadGrayTables(tables.data(), tables.size());
    const GGrayFunction function = functions[random() % std::size(functions)];

    GBitmap bitmap = bmp::Make(image.layout, image.data);
    // The bitmap is handed a pointer to the state, which is declared before it in the loop body
    // and so outlives it.
    bitmap.SetGrayFunction(function, &state);
    const GBitmapImp& body = *bitmap.GetBody();
    // Shift and count are taken from the bitmap under test, so the expected rows check how
    // channels are used, not how masks are split.
    const std::array<GBitmapImp::Channel, 3> channels = {body.GetChannel(0), body.GetChannel(1),
                                                         body.GetChannel(2)};
    const uint32_t width = uint32_t(image.layout.width);
    const uint32_t x0 = random() % width;
    // The range holds at least one column and ends at the width at most: for width 1 it is 0 to 1.
    const uint32_t x1 = x0 + 1 + random() % (width - x0);
    const uint32_t row = random() % uint32_t(image.layout.height);
    for (int32_t kind = 0; kind <= 4; ++kind) {
      ASSERT_EQ(bmp::Row(bitmap, row, kind, x0, x1), Expected(image, row, x0, x1, kind, function, state, channels))
          << "round " << round << ": " << int(bits) << " bits x " << int(planes) << ", kind " << kind << ", columns "
          << x0 << ".." << x1 << ", order " << image.layout.rgbOrder << ", fields " << image.layout.bitFields << ", mirror "
          << image.layout.mirror;
    }
  }
}

// Rows end where their pixels end: a row read up to the last column of a
// buffer that stops right there reads nothing beyond it (ASan watches).
TEST(GetSpanProperty, ReadsNothingPastTheLastPixel) {
  for (uint8_t bits : {1, 4, 8, 16, 24, 32}) {
    for (int16_t width = 1; width < 40; ++width) {
      Layout l;
      l.bits = bits;
      l.width = width;
      l.alignment = 1;
      // With alignment 1 the data holds exactly one row, and Describe copies it into a heap block
      // of that size, so a read one byte too far leaves the block.
      const Bytes data(GBitmapImp::RowBytesFor(bits, uint32_t(width)), 0x5A);
      GBitmap bitmap = bmp::Make(l, data);
      for (uint32_t x0 = 0; x0 < uint32_t(width); ++x0)
        for (int32_t kind : {0, 2, 3}) EXPECT_FALSE(bmp::Row(bitmap, 0, kind, x0, uint32_t(width)).empty());
    }
  }
}

}  // namespace

}  // namespace convert_test
