// The process-wide Unicode converter and the code-page converter behind it.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "fonts/codepage.h"
#include "tests/fonts/fontbuilder.h"

namespace {

using fonttest::TestFactory;

// One test: the instance lives for the whole process once made.
TEST(UnicodeConverterInstance, MadeOnceByTheFactoryAndNullWithoutOne) {
  // The counts below only hold if nothing has made a factory earlier in the process, so the test
  // stops here when one already exists.
  ASSERT_EQ(GetOSFactory(), nullptr);
  EXPECT_EQ(GUnicodeConverter::Instance(), nullptr);

  // Nothing in this test deletes the factory, since the converter obtained through it outlives the
  // test.
  auto* factory = new TestFactory;  // becomes the current factory
  factory->makeConverter = false;   // as the interface library's factory
  EXPECT_EQ(GUnicodeConverter::Instance(), nullptr);
  EXPECT_EQ(GUnicodeConverter::Instance(), nullptr);
  // A null answer is not remembered: each of the two calls above asked the factory, giving 2. The
  // call made before the factory existed is not in the count.
  EXPECT_EQ(factory->converterRequests, 2);  // asked again each time

  factory->makeConverter = true;
  GUnicodeConverter* first = GUnicodeConverter::Instance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GUnicodeConverter::Instance(), first);
  // Making the converter cost one request, 2 + 1 = 3. The second call returned the stored object
  // without asking again.
  EXPECT_EQ(factory->converterRequests, 3);

  std::vector<std::thread> threads;
  // The vector has its full size before the threads start, so each thread writes its own element
  // and needs no lock.
  std::vector<GUnicodeConverter*> seen(8);
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = GUnicodeConverter::Instance(); });
  for (auto& t : threads) t.join();
  for (GUnicodeConverter* c : seen) EXPECT_EQ(c, first);
  // The converter already exists when the threads start, so this checks concurrent lookup, not a
  // race to create it.
  EXPECT_EQ(factory->converterRequests, 3);
}

TEST(CodePages, CharsetsAndTheirCodePages) {
  // Each row is a charset and its code page. Two charsets may share one, as 18 and 19 share 936,
  // and 0 means that the charset has none.
  const std::pair<int32_t, int32_t> table[] = {{4, 1252}, {5, 1250}, {6, 1254}, {7, 1253}, {8, 1255},
                                               {9, 1256}, {12, 1257}, {14, 1251}, {15, 874},  {17, 932},
                                               {18, 936}, {19, 936},  {20, 949},  {21, 949},  {22, 1361},
                                               {23, 950}, {0, 0},     {1, 0},     {3, 0},     {16, 0},
                                               {10, 0},   {11, 0},    {13, 0},    {24, 0}};
  for (auto [charset, codePage] : table) EXPECT_EQ(CodePageOfCharset(charset), codePage) << charset;
}

class Converter : public ::testing::Test {
 protected:
  GCodePageConverter converter_;
};

TEST_F(Converter, CharToUnicodeConvertsSingleBytesAndLeadTrailPairs) {
  EXPECT_EQ(converter_.CharToUnicode(0x80, 4), 0x20AC);
  EXPECT_EQ(converter_.CharToUnicode(0xC0, 14), 0x0410);
  EXPECT_EQ(converter_.CharToUnicode(0xE1, 7), 0x03B1);
  EXPECT_EQ(converter_.CharToUnicode(0xA1, 15), 0x0E01);
  EXPECT_EQ(converter_.CharToUnicode(0x81, 4), 0x0081);  // undefined in 1252: the C1 control
  // Charsets without a code page go through the ANSI code page.
  EXPECT_EQ(converter_.CharToUnicode(0x80, 3), 0x20AC);
  // The table gives charset 0 no code page, so the euro sign is expected only where the ANSI code
  // page has it at 0x80, as 1252 does.
  EXPECT_EQ(converter_.CharToUnicode(0x80, 0), 0x20AC);
  EXPECT_EQ(converter_.CharToUnicode(0x1241, 4), 0x41);  // single-byte sets use the low byte
  // A double-byte character is passed with its lead byte high and its trail byte low: bytes 82 A0
  // become 0x82A0.
  EXPECT_EQ(converter_.CharToUnicode(0x82A0, 17), 0x3042);
  EXPECT_EQ(converter_.CharToUnicode(0xB0A1, 18), 0x554A);
  EXPECT_EQ(converter_.CharToUnicode(0xB0A1, 20), 0xAC00);
  EXPECT_EQ(converter_.CharToUnicode(0xA440, 23), 0x4E00);
  // A zero high byte means a single-byte character, even in a double-byte charset.
  EXPECT_EQ(converter_.CharToUnicode(0x41, 17), 0x41);
  EXPECT_EQ(converter_.CharToUnicode(0x82, 17), 0);  // a lead byte alone
}

TEST_F(Converter, UnicodeToCharGivesOneByteOrLeadAndTrail) {
  EXPECT_EQ(converter_.UnicodeToChar(0x3042, 17), 0x82A0);
  EXPECT_EQ(converter_.UnicodeToChar(0x41, 17), 0x41);
  EXPECT_EQ(converter_.UnicodeToChar(0xFF71, 17), 0xB1);  // half-width katakana: one byte
  // Charset 19 shares code page 936 with 18, so this reverses the 0xB0A1 conversion tested above
  // for 18.
  EXPECT_EQ(converter_.UnicodeToChar(0x554A, 19), 0xB0A1);
  EXPECT_EQ(converter_.UnicodeToChar(0x20AC, 4), 0x80);
  EXPECT_EQ(converter_.UnicodeToChar(0x4E00, 4), 0);      // not in the code page
  EXPECT_EQ(converter_.UnicodeToChar(0xD800, 17), 0);     // a lone surrogate
}

TEST_F(Converter, SingleByteCodePagesRoundTripEveryByte) {
  for (int32_t charset : {4, 5, 6, 7, 8, 9, 12, 14, 15}) {
    // Byte 0 is left out because a result of 0 also means that there is no conversion.
    for (int b = 1; b < 256; ++b) {
      uint16_t unit = converter_.CharToUnicode(static_cast<uint16_t>(b), charset);
      if (unit == 0) {
        EXPECT_GE(b, 0xA0) << charset;  // only undefined bytes above the C1 range have none
        continue;
      }
      // Getting the same byte back also proves that no two converted bytes of a charset share a
      // unit.
      EXPECT_EQ(converter_.UnicodeToChar(unit, charset), b) << charset << " " << b;
    }
  }
}

TEST_F(Converter, StringConversions) {
  const uint8_t sjis[] = {'A', 0x82, 0xA0, 'B'};
  char16_t units[4] = {};
  // The last argument counts source bytes and the result counts units: 41, 82 A0 and 42 are four
  // bytes but three units.
  EXPECT_EQ(converter_.MultiByteToUnicode(units, sjis, 17, 4), 3);
  EXPECT_EQ(units[0], u'A');
  EXPECT_EQ(units[1], u'\u3042');
  EXPECT_EQ(units[2], u'B');

  uint8_t bytes[8] = {};
  const char16_t text[] = {u'A', u'\u3042', u'\u00E9', u'B'};
  // Here the count goes the other way: 1 + 2 + 1 + 1 = 5 bytes from four units, the unmappable one
  // taking a single byte.
  EXPECT_EQ(converter_.UnicodeToMultiByte(text, bytes, 17, 4), 5);
  EXPECT_EQ(bytes[1], 0x82);
  EXPECT_EQ(bytes[2], 0xA0);
  EXPECT_EQ(bytes[3], '?');  // not in 932
  EXPECT_EQ(bytes[4], 'B');

  const uint8_t ansi[] = {0x80, 'x', 0xE9};
  EXPECT_EQ(converter_.AnsiToUnicode(units, ansi, 3), 3);
  EXPECT_EQ(units[0], u'\u20AC');
  EXPECT_EQ(units[2], u'\u00E9');

  const uint8_t broken[] = {'A', 0x82};  // ends inside a double-byte character
  // The unfinished character still yields a unit, so the count is 2. CharToUnicode answers 0 for
  // the same lone lead byte.
  EXPECT_EQ(converter_.MultiByteToUnicode(units, broken, 17, 2), 2);
  EXPECT_EQ(units[1], 0xFFFD);
}

TEST_F(Converter, CharsetsWithoutCodePageConvertNoStrings) {
  const uint8_t bytes[] = {'A', 'B'};
  const char16_t units[] = {u'A', u'B'};
  char16_t out16[4];
  uint8_t out8[8];
  // String conversion does not fall back to the ANSI code page as CharToUnicode does. Charsets 2
  // and 40 are not in the table test and convert nothing either.
  for (int32_t charset : {0, 1, 2, 3, 10, 11, 13, 16, 24, 40}) {
    EXPECT_EQ(converter_.MultiByteToUnicode(out16, bytes, charset, 2), 0) << charset;
    EXPECT_EQ(converter_.UnicodeToMultiByte(units, out8, charset, 2), 0) << charset;
  }
  // Charset 4 has a code page, so the zero here comes from the null source and, in the next line,
  // from the negative length.
  EXPECT_EQ(converter_.MultiByteToUnicode(out16, nullptr, 4, 2), 0);
  EXPECT_EQ(converter_.MultiByteToUnicode(out16, bytes, 4, -1), 0);
}

TEST_F(Converter, ConvertsFromManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  // One counter per thread avoids locking, and the counters are read only after every thread has
  // been joined.
  std::vector<int> failures(6, 0);
  for (size_t t = 0; t < failures.size(); ++t) {
    threads.emplace_back([&, t] {
      // Each thread has its own converter, so the test covers whatever state separate converters
      // may share, using code pages 932 and 950 in turn.
      GCodePageConverter converter;
      for (int i = 0; i < 2000; ++i) {
        if (converter.CharToUnicode(0x82A0, 17) != 0x3042) ++failures[t];
        if (converter.UnicodeToChar(0x4E00, 23) != 0xA440) ++failures[t];
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
