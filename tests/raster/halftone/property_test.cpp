// Random sizes checked against direct formulas: destination row d shows
// source row floor(d * sh / dh); a packed destination pixel shows the source
// pixel whose 16.16 position first reaches it; a halftone bit compares the
// pixel with the matrix cell at its device position. Buffers are guarded.
#include <gtest/gtest.h>

#include <random>

#include "raster/dithermatrix.h"
#include "raster/halftonestage.h"
#include "raster/rowconverterstage.h"
#include "tests/raster/halftone/teststages.h"

namespace {

TEST(RowConverterProperty, DestinationRowShowsSourceRowByProportion) {
  std::mt19937 random(13);
  for (int round = 0; round < 300; ++round) {
    const int32_t sh = 1 + static_cast<int32_t>(random() % 300);
    const int32_t dh = 1 + static_cast<int32_t>(random() % (round % 10 == 0 ? 5000 : 400));
    std::vector<Bytes> rows;
    for (int32_t r = 0; r < sh; ++r) rows.push_back(Bytes{uint8_t(r >> 8), uint8_t(r & 0xFF)});
    RowListSource source({0, 0, 2, int16_t(sh)}, 8, rows);
    GRowConverterStage stage({0, 0, 2, int16_t(dh)});
    stage.SetSource(&source);
    ASSERT_EQ(stage.Init(), 1);
    int32_t d = 0;
    while (d < dh) {
      Pull p = PullRow(stage);
      ASSERT_EQ(p.y, d);
      ASSERT_GE(p.repeat, 1);
      ASSERT_EQ(p.bytes.size(), 2u);
      const int32_t shown = p.bytes[0] << 8 | p.bytes[1];
      for (int32_t k = 0; k < p.repeat && d < dh; ++k, ++d)
        ASSERT_EQ(shown, int64_t{d} * sh / dh) << sh << " -> " << dh << " row " << d;
    }
    ASSERT_EQ(d, dh) << sh << " -> " << dh;
    EXPECT_LE(source.Pulls(), size_t(sh));
  }
}

// The source pixel shown at destination pixel x, from the stepper's
// positions A(i) = i * step: shrinking, the first pixel whose position
// reaches x; enlarging, the last pixel whose position is at most x.
int32_t PackedPick(int32_t sw, int32_t dw, int32_t x) {
  const uint64_t step = (uint64_t(dw) * 65536 + sw - 1) / sw;
  if (sw > dw) return int32_t((uint64_t(x) * 65536 + step - 1) / step);
  return int32_t((uint64_t(x + 1) * 65536 + step - 1) / step) - 1;
}

Bytes Pack(const std::vector<uint8_t>& pixels, uint8_t depth) {
  Bytes out((pixels.size() * depth + 7) / 8, 0);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const size_t bit = i * depth;
    out[bit / 8] |= uint8_t(pixels[i] << (8 - depth - bit % 8));
  }
  return out;
}

TEST(RowConverterProperty, PackedPixelsFollowTheStepper) {
  std::mt19937 random(7);
  for (int round = 0; round < 600; ++round) {
    const uint8_t depth = std::array<uint8_t, 3>{1, 4, 8}[round % 3];
    const int32_t sw = 1 + int32_t(random() % 256);
    const int32_t dw = 1 + int32_t(random() % 700);
    std::vector<uint8_t> in(sw);
    for (auto& v : in) v = uint8_t(random() & ((1u << depth) - 1));
    std::vector<uint8_t> expected(dw);
    for (int32_t x = 0; x < dw; ++x) expected[x] = in[PackedPick(sw, dw, x)];
    RowListSource source({0, 0, int16_t(sw), 1}, depth, {Pack(in, depth)});
    GRowConverterStage stage({0, 0, int16_t(dw), 1});
    stage.SetSource(&source);
    ASSERT_EQ(stage.Init(), 1);
    Pull p = PullRow(stage);
    ASSERT_EQ(p.bytes, Pack(expected, depth)) << int(depth) << ": " << sw << " -> " << dw;
  }
}

TEST(RowConverterProperty, TrueColourKeepsOrderAndWidth) {
  std::mt19937 random(24);
  for (int round = 0; round < 300; ++round) {
    const int32_t sw = 1 + int32_t(random() % 255);
    const int32_t dw = 1 + int32_t(random() % 600);
    Bytes in;
    for (int32_t i = 0; i < sw; ++i) in.insert(in.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    RowListSource source({0, 0, int16_t(sw), 1}, 24, {in});
    GRowConverterStage stage({0, 0, int16_t(dw), 1});
    stage.SetSource(&source);
    ASSERT_EQ(stage.Init(), 1);
    Pull p = PullRow(stage);
    ASSERT_EQ(p.bytes.size(), size_t(3 * dw));
    EXPECT_EQ(p.bytes[0], 0);
    for (int32_t x = 1; x < dw; ++x) {
      ASSERT_GE(p.bytes[3 * x], p.bytes[3 * x - 3]);
      // Enlarging never skips a pixel; shrinking never shows one twice.
      if (sw < dw) {
        ASSERT_LE(p.bytes[3 * x] - p.bytes[3 * x - 3], 1);
      }
      if (sw > dw) {
        ASSERT_GT(p.bytes[3 * x], p.bytes[3 * x - 3]);
      }
    }
  }
}

int32_t Mod(int32_t value, int32_t divisor) { return ((value % divisor) + divisor) % divisor; }

TEST(HalftoneProperty, BitsCompareWithTheCellAtTheDevicePosition) {
  std::mt19937 random(126);
  for (int round = 0; round < 300; ++round) {
    const uint8_t depth = std::array<uint8_t, 3>{1, 4, 8}[round % 3];
    const uint8_t mw = uint8_t(1 + random() % 64);
    const uint8_t mh = uint8_t(1 + random() % 20);
    std::vector<uint8_t> cells(size_t(mw) * mh);
    for (auto& c : cells) c = uint8_t(random());
    GDitherMatrix matrix(mw, mh, cells.data(), 600, 0);
    const int16_t left = int16_t(int32_t(random() % 4000) - 2000);
    const int16_t top = int16_t(int32_t(random() % 4000) - 2000);
    // Now and then rows of several thresholding chunks.
    const int32_t width = 1 + int32_t(random() % (round % 5 == 0 ? 1500 : 200));
    const int32_t height = 1 + int32_t(random() % 6);
    std::vector<std::vector<uint8_t>> pixels(height, std::vector<uint8_t>(width));
    std::vector<Bytes> rows;
    for (auto& row : pixels) {
      for (auto& v : row) v = uint8_t(random() & ((1u << depth) - 1));
      rows.push_back(Pack(row, depth));
    }
    // A full palette of random colours for every other image.
    const GRect bounds{left, top, int16_t(left + width), int16_t(top + height)};
    RowListSource source(bounds, depth, rows);
    const bool withPalette = round % 2 == 0;
    std::vector<uint8_t> paletteGray(size_t{1} << depth);
    if (withPalette) {
      std::vector<GRGBColor> colours;
      for (auto& g : paletteGray) {
        const uint8_t r = uint8_t(random()), gr = uint8_t(random()), b = uint8_t(random());
        colours.emplace_back(r, gr, b);
        g = uint8_t((30 * r + 59 * gr + 11 * b) / 100);
      }
      source.SetPalette(colours);
    }
    GHalftoneStage stage(bounds, &matrix, &FixedGray);
    stage.SetSource(&source);
    ASSERT_EQ(stage.Init(), 1);
    for (int32_t y = 0; y < height; ++y) {
      Pull p = PullRow(stage);
      ASSERT_EQ(p.bytes.size(), size_t((width + 7) / 8));
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t v = pixels[y][x];
        // Without a palette the gray is the pixel masked in place in its byte.
        const uint8_t gray = withPalette ? paletteGray[v] : uint8_t(v << (8 - depth - (x * depth) % 8));
        const uint8_t cell = cells[size_t(Mod(top + y, mh)) * mw + size_t(Mod(left + x, mw))];
        const bool white = (p.bytes[x / 8] >> (7 - x % 8)) & 1;
        ASSERT_EQ(white, gray >= cell) << "round " << round << " x " << x << " y " << y;
      }
      for (int32_t x = width; x < int32_t(p.bytes.size()) * 8; ++x) ASSERT_FALSE((p.bytes[x / 8] >> (7 - x % 8)) & 1);
    }
  }
}

}  // namespace
