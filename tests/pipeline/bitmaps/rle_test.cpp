#include <gtest/gtest.h>

#include <random>

#include "pipeline/rledecode.h"
#include "tests/pipeline/bitmaps/bitmapfixtures.h"

namespace rle_test {

namespace {

using bmp::Bytes;
using Grid = std::vector<std::vector<uint8_t>>;  // pixel values by row

// A decoder written from the format's definition, on a grid of pixels:
// pairs (count, value) repeat; escape 0 then 0 ends a line, 1 ends the bitmap,
// 2 moves by (dx, dy), n >= 3 copies n literal pixels padded to a 2-byte
// boundary. A row filled to its width continues on the next row.
Grid ReferenceDecode(const Bytes& in, int depth, int width, int height) {
  Grid grid(height, std::vector<uint8_t>(width, 0));
  int x = 0, y = 0;
  auto put = [&](uint8_t v) {
    if (y < height) grid[y][x] = v;
    if (++x == width) x = 0, ++y;
  };
  auto nibble = [](uint8_t byte, int k) { return static_cast<uint8_t>(k % 2 == 0 ? byte >> 4 : byte & 15); };
  size_t i = 0;
  while (i + 1 < in.size() && y < height) {
    int n = in[i], c = in[i + 1];
    i += 2;
    if (n > 0) {
      for (int k = 0; k < n; ++k) put(depth == 8 ? static_cast<uint8_t>(c) : nibble(static_cast<uint8_t>(c), k));
    } else if (c == 0) {
      if (x != 0) x = 0, ++y;
    } else if (c == 1) {
      break;
    } else if (c == 2) {
      x += in[i], y += in[i + 1];
      i += 2;
    } else {
      for (int k = 0; k < c; ++k) put(depth == 8 ? in[i + k] : nibble(in[i + k / 2], k));
      size_t bytes = depth == 8 ? c : (c + 1) / 2;
      i += bytes + bytes % 2;
    }
  }
  return grid;
}

// The rows of a grid packed at the given depth, each padded to `stride`.
Bytes Pack(const Grid& grid, int depth, size_t stride) {
  Bytes out;
  for (const auto& row : grid) {
    Bytes packed(stride, 0);
    for (size_t x = 0; x < row.size(); ++x) {
      if (depth == 8) {
        packed[x] = row[x];
      } else {
        packed[x / 2] |= static_cast<uint8_t>(x % 2 == 0 ? row[x] << 4 : row[x]);
      }
    }
    out.insert(out.end(), packed.begin(), packed.end());
  }
  return out;
}

// An encoder for well-formed streams: runs of equal pixels, literals of three
// or more, deltas over blank stretches, an end of line after every row.
Bytes Encode(const Grid& grid, int depth, bool useDeltas) {
  Bytes out;
  auto literal = [&](const std::vector<uint8_t>& px) {
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(px.size()));
    size_t start = out.size();
    if (depth == 8) {
      out.insert(out.end(), px.begin(), px.end());
    } else {
      for (size_t k = 0; k < px.size(); k += 2) {
        out.push_back(static_cast<uint8_t>(px[k] << 4 | (k + 1 < px.size() ? px[k + 1] : 0)));
      }
    }
    if ((out.size() - start) % 2 != 0) out.push_back(0);
  };
  for (const auto& row : grid) {
    size_t x = 0;
    const size_t width = row.size();
    while (x < width) {
      size_t blank = x;
      while (blank < width && row[blank] == 0) ++blank;
      if (useDeltas && blank - x >= 4 && blank < width) {
        out.insert(out.end(), {0, 2, static_cast<uint8_t>(std::min<size_t>(blank - x, 255)), 0});
        x += std::min<size_t>(blank - x, 255);
        continue;
      }
      size_t run = x + 1;
      while (run < width && row[run] == row[x] && run - x < 255) ++run;
      if (run - x >= 2 || width - x < 3) {
        size_t n = std::max<size_t>(run - x, 1);
        out.push_back(static_cast<uint8_t>(n));
        out.push_back(depth == 8 ? row[x] : static_cast<uint8_t>(row[x] << 4 | row[x]));
        x += n;
        continue;
      }
      size_t end = x + 1;
      while (end < width && end - x < 255 && !(end + 1 < width && row[end] == row[end + 1])) ++end;
      if (end - x < 3) end = std::min(width, x + 3);
      literal(std::vector<uint8_t>(row.begin() + static_cast<ptrdiff_t>(x), row.begin() + static_cast<ptrdiff_t>(end)));
      x = end;
    }
    out.insert(out.end(), {0, 0});
  }
  out.insert(out.end(), {0, 1});
  return out;
}

Bytes Decode(const Bytes& in, int depth, int width, int height, size_t stride) {
  Bytes out(stride * (height + 1), 0);
  DecodeRunLength(in, out, depth, width, height, static_cast<uint32_t>(stride));
  out.resize(stride * height);
  return out;
}

struct HandCase {
  const char* name;
  int depth, width, height;
  Bytes input;
  Bytes rows;  // packed with stride (width * depth + 7) / 8
};

TEST(RunLength, HandMadeStreams) {
  const HandCase cases[] = {
      // The run wraps after two pixels; the end of line at column 1 ends row 1.
      {"run wraps", 8, 2, 2, {0x03, 0x41, 0x00, 0x00}, {0x41, 0x41, 0x41, 0x00}},
      {"literal with pad", 8, 4, 1, {0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x01, 0x05, 0x00, 0x01}, {1, 2, 3, 5}},
      {"delta", 8, 4, 3, {0x01, 0x07, 0x00, 0x02, 0x02, 0x01, 0x01, 0x08, 0x00, 0x01},
       {7, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0}},
      {"end of line mid-row", 8, 3, 2, {0x01, 0x05, 0x00, 0x00, 0x02, 0x06, 0x00, 0x01}, {5, 0, 0, 6, 6, 0}},
      {"full row then end of line", 8, 2, 2, {0x02, 0x09, 0x00, 0x00, 0x01, 0x04, 0x00, 0x01}, {9, 9, 4, 0}},
      {"4-bit run alternates nibbles", 4, 5, 1, {0x05, 0x12, 0x00, 0x01}, {0x12, 0x12, 0x10}},
      {"4-bit literal", 4, 4, 1, {0x00, 0x03, 0xAB, 0xC0, 0x01, 0xFF, 0x00, 0x01}, {0xAB, 0xCF}},
      {"4-bit literal with pad", 4, 6, 1, {0x00, 0x05, 0x12, 0x34, 0x50, 0x00, 0x01, 0x66, 0x00, 0x01},
       {0x12, 0x34, 0x56}},
      {"stops after the last row", 8, 1, 1, {0x01, 0x03, 0x05, 0x04}, {3}},
  };
  for (const HandCase& c : cases) {
    SCOPED_TRACE(c.name);
    size_t stride = (c.width * c.depth + 7) / 8;
    EXPECT_EQ(Decode(c.input, c.depth, c.width, c.height, stride), c.rows);
    EXPECT_EQ(Pack(ReferenceDecode(c.input, c.depth, c.width, c.height), c.depth, stride), c.rows);
  }
}

TEST(RunLength, RandomImagesDecodeAsTheReference) {
  std::mt19937 random(12345);
  for (int depth : {4, 8}) {
    for (int trial = 0; trial < 60; ++trial) {
      int width = 1 + static_cast<int>(random() % 40);
      int height = 1 + static_cast<int>(random() % 12);
      int colours = depth == 4 ? 16 : 1 + static_cast<int>(random() % 256);
      Grid grid(height, std::vector<uint8_t>(width));
      for (auto& row : grid) {
        for (auto& px : row) px = random() % 3 == 0 ? 0 : static_cast<uint8_t>(random() % colours);
        // Runs, so that run codes appear.
        if (random() % 2 == 0) std::fill(row.begin(), row.begin() + random() % (width + 1), row[0]);
      }
      Bytes input = Encode(grid, depth, trial % 2 == 0);
      size_t stride = ((width * depth + 7) / 8 + 3) / 4 * 4;
      Bytes expected = Pack(ReferenceDecode(input, depth, width, height), depth, stride);
      ASSERT_EQ(expected, Pack(grid, depth, stride)) << "the test's encoder and reference disagree";
      EXPECT_EQ(Decode(input, depth, width, height, stride), expected) << depth << "-bit " << width << "x" << height;
    }
  }
}

TEST(RunLength, HostileStreamsAreClippedToTheBuffer) {
  struct Case {
    const char* name;
    int depth, width, height;
    Bytes input;
    Bytes rows;
  };
  const Case cases[] = {
      {"run past the last row", 8, 2, 2, {0xFF, 0x11, 0xFF, 0x22}, {0x11, 0x11, 0x11, 0x11}},
      {"delta past the last row", 8, 2, 2, {0x00, 0x02, 0xFF, 0xFF, 0x05, 0x22}, {0, 0, 0, 0}},
      {"delta past the row wraps", 8, 2, 2, {0x00, 0x02, 0x03, 0x00, 0x01, 0x07}, {0, 0, 0, 7}},
      {"literal longer than the input", 8, 4, 1, {0x00, 0xFF, 0x01, 0x02}, {1, 2, 0, 0}},
      {"literal past the last row", 8, 2, 1, {0x00, 0x05, 1, 2, 3, 4, 5, 0}, {1, 2}},
      {"delta cut short", 8, 2, 1, {0x01, 0x03, 0x00, 0x02, 0x05}, {3, 0}},
      {"odd trailing byte", 8, 2, 1, {0x01, 0x03, 0x01}, {3, 0}},
      {"4-bit literal past the input", 4, 4, 1, {0x00, 0x07, 0x12}, {0x12, 0x00}},
      {"empty input", 8, 2, 1, {}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t stride = (c.width * c.depth + 7) / 8;
    // Exactly the rows: anything written past them would show under ASan.
    Bytes out(stride * c.height, 0);
    DecodeRunLength(c.input, out, c.depth, c.width, c.height, static_cast<uint32_t>(stride));
    EXPECT_EQ(out, c.rows);
  }
  Bytes out(4, 0);
  EXPECT_EQ(DecodeRunLength(Bytes{1, 1}, out, 8, 5, 1, 4), 0u);  // width beyond the stride
  EXPECT_EQ(DecodeRunLength(Bytes{1, 1}, out, 1, 4, 1, 4), 0u);  // no run-length form of that depth
}

// Runs and literals go in a row's part at a time: they must still wrap at
// the width, leave the stride's pad alone, start where a delta lands (an odd
// column for 4-bit pixels) and stop at the end of a buffer that ends inside a
// row.
TEST(RunLength, LongRunsAndLiteralsWrapAndClip) {
  struct Case {
    const char* name;
    int depth, width, height, stride;
    size_t buffer;
    Bytes input;
    Bytes rows;
  };
  const Case cases[] = {
      {"run over three rows", 8, 3, 3, 4, 12, {0x07, 0x09}, {9, 9, 9, 0, 9, 9, 9, 0, 9, 0, 0, 0}},
      {"literal over rows", 8, 2, 3, 4, 12, {0x00, 0x05, 1, 2, 3, 4, 5, 0}, {1, 2, 0, 0, 3, 4, 0, 0, 5, 0, 0, 0}},
      {"run from a delta", 8, 3, 2, 3, 6, {0x00, 0x02, 0x02, 0x00, 0x03, 0x07}, {0, 0, 7, 7, 7, 0}},
      {"run into a short buffer", 8, 4, 2, 4, 6, {0x08, 0x09}, {9, 9, 9, 9, 9, 9}},
      {"literal into a short buffer", 8, 4, 2, 4, 5, {0x00, 0x06, 1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5}},
      {"literal cut by the input", 8, 3, 2, 3, 6, {0x00, 0x06, 1, 2, 3, 4}, {1, 2, 3, 4, 0, 0}},
      {"run past the last row", 8, 2, 1, 4, 8, {0xFF, 0x05, 0x03, 0x06}, {5, 5, 0, 0, 0, 0, 0, 0}},
      // The nibbles of a run keep alternating across a row of odd width.
      {"4-bit run over odd rows", 4, 3, 2, 2, 4, {0x05, 0x12}, {0x12, 0x10, 0x21, 0x00}},
      {"4-bit literal from an odd column", 4, 4, 1, 2, 2, {0x00, 0x02, 0x01, 0x00, 0x00, 0x03, 0xAB, 0xC0},
       {0x0A, 0xBC}},
      {"4-bit run from an odd column", 4, 4, 2, 3, 6, {0x00, 0x02, 0x03, 0x00, 0x03, 0x9E},
       {0x00, 0x09, 0x00, 0xE9, 0x00, 0x00}},
      {"4-bit run into a short buffer", 4, 4, 2, 2, 3, {0x08, 0x5A}, {0x5A, 0x5A, 0x5A}},
      {"4-bit literal cut by the input", 4, 4, 1, 2, 2, {0x00, 0x04, 0x12}, {0x12, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out(c.buffer, 0);
    DecodeRunLength(c.input, out, c.depth, c.width, c.height, static_cast<uint32_t>(c.stride));
    EXPECT_EQ(out, c.rows);
  }
  // Pixels no run reaches and the stride's pad keep what the buffer held.
  Bytes bytes(12, 0xEE);
  DecodeRunLength(Bytes{0x07, 0x09}, bytes, 8, 3, 3, 4);
  EXPECT_EQ(bytes, (Bytes{9, 9, 9, 0xEE, 9, 9, 9, 0xEE, 9, 0xEE, 0xEE, 0xEE}));
  Bytes nibbles(4, 0xEE);
  DecodeRunLength(Bytes{0x05, 0x12}, nibbles, 4, 3, 2, 2);
  EXPECT_EQ(nibbles, (Bytes{0x12, 0x1E, 0x21, 0xEE}));
}

TEST(RunLength, BitmapsDecodeAtConstruction) {
  bmp::Layout l;
  l.bits = 8;
  l.width = 2;
  l.height = 2;
  l.alignment = 4;
  l.compression = GBitmapImp::kRunLength8;
  GBitmap bitmap = bmp::Make(l, {0x03, 0x41, 0x00, 0x00});
  EXPECT_EQ(bitmap.GetCompression(), 0);
  EXPECT_TRUE(bitmap.GetBody()->OwnsData());
  EXPECT_EQ(bitmap.GetDataLength(), 4u * 3);  // stride × (height + 1)
  EXPECT_EQ(bmp::Row(bitmap, 0), (Bytes{0x41, 0x41}));
  EXPECT_EQ(bmp::Row(bitmap, 1), (Bytes{0x41, 0x00}));

  // Borrowed run-length data: the body owns the decoded pixels.
  Bytes coded{0x04, 0x35, 0x00, 0x01};
  GBitmapDescription d = bmp::Describe(l, {});
  delete[] d.data;
  d.ownsData = 0;
  d.data = coded.data();
  d.dataLength = 4;
  d.bitsPerPixel = 4;
  d.compression = GBitmapImp::kRunLength4;
  GBitmap four(d);
  coded.assign(4, 0);
  EXPECT_EQ(bmp::Row(four, 1), (Bytes{0x35}));

  // Run-length data of another depth give no pixels rather than wrong ones.
  l.bits = 4;
  l.compression = GBitmapImp::kRunLength8;
  GBitmap mismatch = bmp::Make(l, {0x03, 0x41});
  EXPECT_EQ(mismatch.GetData(), nullptr);
  EXPECT_EQ(mismatch.GetDataLength(), 0u);
  EXPECT_EQ(bmp::Row(mismatch, 0), Bytes{});
}

}  // namespace

}  // namespace rle_test
