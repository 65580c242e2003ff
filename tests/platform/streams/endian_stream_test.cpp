// The endian stream's reader: byte swapping and size conversion driven by the
// writer's header, with failure on narrowing that would lose bits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/streams/stream_helpers.h"

namespace endian_stream_test {

namespace {

using namespace streamtest;

// The values are read in exactly the order the bytes were laid down, because the stream carries no
// type tags between them. Reversing each value's bytes is what recovers it on a little-endian
// host: FF FE 79 60 is 0xFFFE7960, which is -100000 as int32.
TEST(EndianStream, SwapsEveryMultiByteValueOfABigEndianWriter) {
  // The fourth header byte is 1 here for big-endian and 0 in the little-endian cases below. The
  // five sizes after it are short, int, long, wide character and string length. A narrow string
  // stores its length twice before its text, a wide string once, counted in characters.
  std::vector<uint8_t> bytes = Bytes()
      .raw({0x65, 0x73, 0x01, 0x01, 2, 4, 4, 2, 4})
      .raw({0xFF, 0xFE})                                     // int16 -2
      .raw({0xBE, 0xEF})                                     // uint16 0xBEEF
      .raw({0xFF, 0xFE, 0x79, 0x60})                         // int32 -100000
      .raw({0xEE, 0x6B, 0x28, 0x00})                         // uint32 4000000000
      .raw({0x3F, 0xC0, 0x00, 0x00})                         // float 1.5
      .raw({0xBF, 0xD0, 0, 0, 0, 0, 0, 0})                   // double -0.25
      .raw({0x41})                                           // 'A'
      .raw({0, 0, 0, 3, 0, 0, 0, 3, 0x61, 0x62, 0x63})       // "abc"
      .raw({0, 0, 0, 2, 0x00, 0x68, 0x00, 0xE9});            // u"hé"
  RWMemorySource source(bytes);
  RWeistream in(source);
  int16_t i16 = 0;
  uint16_t u16 = 0;
  int32_t i32 = 0;
  uint32_t u32 = 0;
  float f = 0;
  double d = 0;
  char c = 0;
  std::string text;
  std::u16string wide;
  in >> i16 >> u16 >> i32 >> u32 >> f >> d >> c >> text >> wide;
  // Checked once after the whole chain, since a failure at any value leaves the stream failed.
  // ASSERT stops here rather than comparing variables that were never filled.
  ASSERT_TRUE(in.good());
  EXPECT_EQ(i16, -2);
  EXPECT_EQ(u16, 0xBEEF);
  EXPECT_EQ(i32, -100000);
  EXPECT_EQ(u32, 4000000000u);
  // Exact comparison is fine because 1.5 and -0.25 have exact binary forms.
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(d, -0.25);
  EXPECT_EQ(c, 'A');
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(wide, u"h\u00e9");
}

// Narrowing is allowed when the dropped bytes only repeat what the kept ones imply: sign fill for
// signed targets, zeros for unsigned ones. 0xBEEF has its top bit set, yet zeros above it are
// right because the target is unsigned.
TEST(EndianStream, NarrowsWiderStoredValuesThatFit) {
  // short 4, int 8, long 8, wide character 4, string length 8 bytes.
  std::vector<uint8_t> bytes = Bytes()
      .raw({0x65, 0x73, 0x01, 0x00, 4, 8, 8, 4, 8})
      .raw({0xFE, 0xFF, 0xFF, 0xFF})                          // int16 -2
      .raw({0xEF, 0xBE, 0x00, 0x00})                          // uint16 0xBEEF
      .raw({0x60, 0x79, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})  // int32 -100000
      .raw({0x00, 0x28, 0x6B, 0xEE, 0, 0, 0, 0})              // uint32 4000000000
      .raw({2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0x61, 0x62})  // "ab"
      .raw({1, 0, 0, 0, 0, 0, 0, 0, 0x68, 0, 0, 0});          // u"h"
  RWMemorySource source(bytes);
  RWeistream in(source);
  int16_t i16 = 0;
  uint16_t u16 = 0;
  int32_t i32 = 0;
  uint32_t u32 = 0;
  std::string text;
  std::u16string wide;
  in >> i16 >> u16 >> i32 >> u32 >> text >> wide;
  ASSERT_TRUE(in.good());
  EXPECT_EQ(i16, -2);
  EXPECT_EQ(u16, 0xBEEF);
  EXPECT_EQ(i32, -100000);
  EXPECT_EQ(u32, 4000000000u);
  EXPECT_EQ(text, "ab");
  EXPECT_EQ(wide, u"h");
}

// The same stored bits go to a signed and an unsigned target, so only the target's type decides
// the fill: FE becomes 0xFFFE (-2) as int16 but 0x00FE (254) as uint16.
TEST(EndianStream, ExtendsNarrowerStoredValues) {
  // short 1, int 2: signed values are sign-extended, unsigned zero-extended.
  std::vector<uint8_t> bytes = Bytes()
      .raw({0x65, 0x73, 0x01, 0x00, 1, 2, 4, 2, 4})
      .raw({0xFE})          // int16 -2
      .raw({0xFE})          // uint16 254
      .raw({0xFE, 0xFF})    // int32 -2
      .raw({0xFE, 0xFF});   // uint32 65534
  RWMemorySource source(bytes);
  RWeistream in(source);
  int16_t i16 = 0;
  uint16_t u16 = 0;
  int32_t i32 = 0;
  uint32_t u32 = 0;
  in >> i16 >> u16 >> i32 >> u32;
  ASSERT_TRUE(in.good());
  EXPECT_EQ(i16, -2);
  EXPECT_EQ(u16, 254);
  EXPECT_EQ(i32, -2);
  EXPECT_EQ(u32, 65534u);
}

struct Lossy {
  // Becomes the suffix of the test's name, so it must be unique in its suite and hold only
  // characters GoogleTest accepts there.
  const char* name;
  std::vector<uint8_t> value;  // after a header with short 4, int 8, length 8
  int type;                    // 0 int16, 1 uint16, 2 int32, 3 uint32, 4 string length
};

class EndianLossyNarrowing : public testing::TestWithParam<Lossy> {};

TEST_P(EndianLossyNarrowing, FailsTheStream) {
  std::vector<uint8_t> bytes = Bytes().raw({0x65, 0x73, 0x01, 0x00, 4, 8, 8, 2, 8}).append(GetParam().value);
  RWMemorySource source(bytes);
  RWeistream in(source);
  // No case has 7 in its low bytes, so a reader that stored the truncated value before failing
  // would be caught. Int16TooLarge, for example, would leave 0x9C40, or -25536.
  int16_t i16 = 7;
  uint16_t u16 = 7;
  int32_t i32 = 7;
  uint32_t u32 = 7;
  std::string text = "kept";
  // One extraction runs per case; the variables for the other types just keep their starting
  // values.
  switch (GetParam().type) {
    case 0: in >> i16; break;
    case 1: in >> u16; break;
    case 2: in >> i32; break;
    case 3: in >> u32; break;
    default: in >> text; break;
  }
  EXPECT_TRUE(in.fail());
  EXPECT_EQ(i16, 7);
  EXPECT_EQ(u16, 7);
  EXPECT_EQ(i32, 7);
  EXPECT_EQ(u32, 7u);
  EXPECT_EQ(text, "kept");
}

// Several low halves look valid alone: -40000 is 0xFFFF63C0, whose low half is a positive 25536,
// so the reader has to compare the upper bytes with the sign of the kept part.
INSTANTIATE_TEST_SUITE_P(
    Cases, EndianLossyNarrowing,
    testing::Values(Lossy{"Int16TooLarge", {0x40, 0x9C, 0x00, 0x00}, 0},              // 40000
                    Lossy{"Int16TooSmall", {0xC0, 0x63, 0xFF, 0xFF}, 0},              // -40000
                    Lossy{"Uint16HighBits", {0x00, 0x00, 0x01, 0x00}, 1},
                    Lossy{"Uint16Negative", {0xFF, 0xFF, 0xFF, 0xFF}, 1},             // sign fill is not zero fill
                    Lossy{"Int32SignBitLost", {0x00, 0x00, 0x00, 0x80, 0, 0, 0, 0}, 2},  // 2^31
                    Lossy{"Int32HighGarbage", {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF}, 2},
                    Lossy{"Uint32HighBits", {0, 0, 0, 0, 1, 0, 0, 0}, 3},
                    Lossy{"StringLengthHighBits", {3, 0, 0, 0, 0, 0, 0, 1}, 4}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadHeader {
  const char* name;
  std::vector<uint8_t> header;
};

class EndianBadHeader : public testing::TestWithParam<BadHeader> {};

TEST_P(EndianBadHeader, FailsAtOnce) {
  std::vector<uint8_t> bytes = GetParam().header;
  RWMemorySource source(bytes);
  RWeistream in(source);
  // Checked before any extraction, so the header must be read and judged while the reader is being
  // constructed.
  EXPECT_TRUE(in.fail());
  int32_t value = 7;
  in >> value;
  EXPECT_EQ(value, 7);
}

// Each full-length case changes one field of the valid header 65 73 01 00 2 4 4 2 4, so its
// failure points to that field's check. OddSize gives int 3 bytes, ZeroSize gives short none, and
// Short ends right after the magic.
INSTANTIATE_TEST_SUITE_P(
    Cases, EndianBadHeader,
    testing::Values(BadHeader{"Magic", {0x65, 0x74, 0x01, 0x00, 2, 4, 4, 2, 4}},
                    BadHeader{"Version", {0x65, 0x73, 0x02, 0x00, 2, 4, 4, 2, 4}},
                    BadHeader{"ByteOrder", {0x65, 0x73, 0x01, 0x02, 2, 4, 4, 2, 4}},
                    BadHeader{"OddSize", {0x65, 0x73, 0x01, 0x00, 2, 3, 4, 2, 4}},
                    BadHeader{"ZeroSize", {0x65, 0x73, 0x01, 0x00, 0, 4, 4, 2, 4}},
                    BadHeader{"Short", {0x65, 0x73}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace endian_stream_test
