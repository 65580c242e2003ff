// PackBits rows: run choice, the 128-byte packet limits, padding to a multiple
// of 4, the size limit, and the same bytes as the row compressor.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pdl/pclxl/xlmemorysink.h"
#include "pdl/pclxl/xlpackbits.h"
#include "raster/packbitscompressor.h"
#include "tests/pdl/xltokenizer/xltokenizer.h"

namespace xlpackbits_test {

namespace {

using xltest::Hex;
using xltest::ToHex;

std::string Encode(const std::vector<uint8_t>& row, uint32_t limit = 0, uint32_t* size = nullptr) {
  XLMemorySink sink;
  XLStreamPtr s(XLCreateStream(64, &sink, 0));
  const uint32_t n = XLWritePackBits(s.get(), limit, row.data(), row.size());
  if (size) *size = n;
  XLFlushStream(s.get());
  return ToHex(sink.Bytes());
}

std::vector<uint8_t> Seq(int first, int count) {
  std::vector<uint8_t> v;
  for (int i = 0; i < count; ++i) v.push_back(static_cast<uint8_t>(first + i));
  return v;
}

std::string Join(std::initializer_list<std::string> parts) {
  std::string s;
  for (const auto& p : parts) s += (s.empty() ? "" : " ") + p;
  return s;
}

TEST(XLPackBits, RunsAndPadding) {
  struct Case {
    const char* name;
    std::vector<uint8_t> row;
    std::string expected;
  };
  const std::vector<uint8_t> literal130 = Seq(0, 130);
  // 127 (126) different bytes, then a triple starting at the literal's 128th
  // (127th) byte.
  std::vector<uint8_t> tripleAt128 = Seq(0, 127);
  tripleAt128.insert(tripleAt128.end(), {0xF0, 0xF0, 0xF0, 0x01});
  std::vector<uint8_t> tripleAt127 = Seq(0, 126);
  tripleAt127.insert(tripleAt127.end(), {0xF0, 0xF0, 0xF0, 0x01});
  // Packets as the row compressor makes them of the row followed by its pad
  // zeros: repeats and literals of up to 128 bytes; two equal bytes start a
  // repeat only at a packet start, inside a literal it takes three.
  const Case cases[] = {
      {"empty", {}, ""},
      {"repeat4", {1, 1, 1, 1}, "FD 01"},
      {"literal4", {1, 2, 3, 4}, "03 01 02 03 04"},
      // Three equal bytes end a literal; a pair stays in it.
      {"mixed", {1, 2, 2, 2, 3, 4, 5, 5}, "00 01 FE 02 03 03 04 05 05"},
      {"a pair inside a literal", {1, 2, 2, 3}, "03 01 02 02 03"},
      // Runs carry on into the pad zeros.
      {"pad3", {7, 7, 7, 7, 7}, "FC 07 FE 00"},
      {"pad2", {1, 2, 3, 4, 5, 6}, "07 01 02 03 04 05 06 00 00"},
      {"pad1", {9, 9, 9, 9, 9, 9, 9}, "FA 09 00 00"},
      {"pad after a zero", {1, 0}, "00 01 FE 00"},
      {"single", {5}, "00 05 FE 00"},
      {"repeat130", std::vector<uint8_t>(130, 0xAA), "81 AA FF AA FF 00"},
      {"literal130", literal130, Join({"7F", ToHex(Seq(0, 128)), "03 80 81 00 00"})},
      // A triple starting at the 128th byte: its first byte ends the literal,
      // the other two are a repeat.
      {"triple at the 128th byte", tripleAt128, Join({"7F", ToHex(Seq(0, 127)), "F0 FF F0 01 01 00"})},
      {"triple at the 127th byte", tripleAt127, Join({"7D", ToHex(Seq(0, 126)), "FE F0 02 01 00 00"})},
  };
  for (const Case& c : cases) {
    uint32_t size = 99;
    EXPECT_EQ(Encode(c.row, 0, &size), ToHex(Hex(c.expected))) << c.name;
    EXPECT_EQ(size, Hex(c.expected).size()) << c.name;
    EXPECT_EQ(XLPackBitsSize(c.row.data(), c.row.size()), size) << c.name;
  }
}

TEST(XLPackBits, RowReachingTheLimitIsNotWrittenAtAll) {
  const std::vector<uint8_t> row = {1, 2, 3, 4, 5, 6, 7, 8};  // 9 bytes encoded
  ASSERT_EQ(XLPackBitsSize(row.data(), row.size()), 9u);
  uint32_t size = 99;
  EXPECT_EQ(Encode(row, 9, &size), "");
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(Encode(row, 5, &size), "");
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(Encode(row, 10, &size), "07 01 02 03 04 05 06 07 08");
  EXPECT_EQ(size, 9u);
}

std::vector<uint8_t> Unpack(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < in.size()) {
    const auto h = static_cast<int8_t>(in[i++]);
    if (h >= 0) {
      for (int k = 0; k <= h && i < in.size(); ++k) out.push_back(in[i++]);
    } else if (h != -128 && i < in.size()) {
      out.insert(out.end(), static_cast<size_t>(1 - h), in[i++]);
    }
  }
  return out;
}

// A plain greedy encoder: a repeat for every two or more equal bytes, a
// literal up to the next pair.
size_t GreedySize(const std::vector<uint8_t>& in) {
  size_t size = 0;
  size_t i = 0;
  while (i < in.size()) {
    size_t run = 1;
    while (i + run < in.size() && run < 128 && in[i + run] == in[i]) ++run;
    if (run >= 2) {
      size += 2;
      i += run;
      continue;
    }
    size_t literal = 1;
    while (i + literal < in.size() && literal < 128 &&
           !(i + literal + 1 < in.size() && in[i + literal] == in[i + literal + 1]))
      ++literal;
    size += 1 + literal;
    i += literal;
  }
  return size;
}

// The packets spelled a byte at a time: a run of two or more is a repeat at
// a packet start; a literal runs to the next three equal bytes whose first two
// fit in it, or 128 bytes.
std::vector<uint8_t> Packets(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < in.size()) {
    size_t run = 1;
    while (i + run < in.size() && run < 128 && in[i + run] == in[i]) ++run;
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));
      out.push_back(in[i]);
      i += run;
      continue;
    }
    size_t literal = 1;
    while (i + literal < in.size() && literal < 128 &&
           !(literal < 127 && i + literal + 2 < in.size() && in[i + literal] == in[i + literal + 1] &&
             in[i + literal] == in[i + literal + 2]))
      ++literal;
    out.push_back(static_cast<uint8_t>(literal - 1));
    out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(i),
               in.begin() + static_cast<std::ptrdiff_t>(i + literal));
    i += literal;
  }
  return out;
}

// The row compressor's encoding of the row and its pad.
std::vector<uint8_t> RowCompressorBytes(const std::vector<uint8_t>& row) {
  std::vector<uint8_t> staged = row;
  const uint32_t pad = static_cast<uint32_t>((4 - row.size() % 4) % 4);
  staged.resize(row.size() + pad);
  std::vector<uint8_t> out(GPackBitsCompressor::MaxEncodedSize(static_cast<uint32_t>(row.size()), pad));
  GBoundedWriter writer(out.data(), static_cast<uint32_t>(out.size()));
  EXPECT_TRUE(GPackBitsCompressor::Encode(staged.data(), static_cast<uint32_t>(row.size()), pad, false, writer));
  out.resize(writer.Size());
  return out;
}

// Rows of every length up to a few thousand bytes, through stream buffers
// smaller and larger than a packet: the row compressor's bytes, decoding to
// the padded row, never larger than the greedy encoder's.
TEST(XLPackBits, IsTheRowCompressorsEncodingOfThePaddedRow) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 600; ++trial) {
    std::vector<uint8_t> row(rng() % (trial < 300 ? 400 : 3000));
    const uint32_t alphabet = 1 + rng() % (trial % 3 == 0 ? 256 : 4);  // long repeats as well as literals
    for (auto& b : row) b = static_cast<uint8_t>(rng() % alphabet);
    const int32_t bufferSize = trial % 2 == 0 ? 37 : 200 + static_cast<int32_t>(rng() % 5000);
    XLMemorySink sink;
    XLStreamPtr s(XLCreateStream(bufferSize, &sink, 0));
    XLWriteRawByte(s.get(), 0xEE);  // the row starts anywhere in the buffer
    const uint32_t size = XLWritePackBits(s.get(), 0, row.data(), row.size());
    XLFlushStream(s.get());
    std::vector<uint8_t> bytes = sink.Bytes();
    ASSERT_FALSE(bytes.empty());
    bytes.erase(bytes.begin());
    std::vector<uint8_t> expected = row;
    expected.resize((row.size() + 3) / 4 * 4, 0);
    ASSERT_EQ(Unpack(bytes), expected) << "trial " << trial;
    ASSERT_EQ(bytes, RowCompressorBytes(row)) << "trial " << trial;
    ASSERT_EQ(bytes, Packets(expected)) << "trial " << trial;
    ASSERT_EQ(size, bytes.size()) << "trial " << trial;
    ASSERT_EQ(XLPackBitsSize(row.data(), row.size()), size) << "trial " << trial;
    ASSERT_LE(bytes.size(), GreedySize(expected)) << "trial " << trial;
  }
}

}  // namespace

}  // namespace xlpackbits_test
