// PackBits rows: run choice, the 127-byte run limits, padding to a multiple of
// 4, the size limit, and a decode round trip.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pdl/pclxl/xlmemorysink.h"
#include "pdl/pclxl/xlpackbits.h"
#include "tests/pdl/xltokenizer/xltokenizer.h"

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
  const Case cases[] = {
      {"empty", {}, ""},
      {"repeat4", {1, 1, 1, 1}, "FD 01"},
      {"literal4", {1, 2, 3, 4}, "03 01 02 03 04"},
      // A literal gives back its last byte when a repeat begins.
      {"mixed", {1, 2, 2, 2, 3, 4, 5, 5}, "00 01 FE 02 01 03 04 FF 05"},
      {"pad3", {7, 7, 7, 7, 7}, "FC 07 FE 00"},
      {"pad2", {1, 2, 3, 4, 5, 6}, "05 01 02 03 04 05 06 FF 00"},
      {"pad1", {9, 9, 9, 9, 9, 9, 9}, "FA 09 00 00"},
      {"single", {5}, "00 05 FE 00"},
      {"repeat130", std::vector<uint8_t>(130, 0xAA), "82 AA FE AA FF 00"},
      {"literal130", literal130,
       Join({"7E", ToHex(Seq(0, 127)), "02", ToHex(Seq(127, 3)), "FF 00"})},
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

TEST(XLPackBits, DecodesToTheRowPaddedWithZeros) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<uint8_t> row(rng() % 400);
    const uint32_t alphabet = 1 + rng() % 4;  // few values: long repeats as well as literals
    for (auto& b : row) b = static_cast<uint8_t>(rng() % alphabet);
    XLMemorySink sink;
    XLStreamPtr s(XLCreateStream(37, &sink, 0));
    XLWritePackBits(s.get(), 0, row.data(), row.size());
    XLFlushStream(s.get());
    std::vector<uint8_t> expected = row;
    expected.resize((row.size() + 3) / 4 * 4, 0);
    ASSERT_EQ(Unpack(sink.Bytes()), expected) << "trial " << trial;
  }
}

}  // namespace
