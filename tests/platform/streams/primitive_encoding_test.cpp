// Primitive values in every stream kind, against bytes spelled from the layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/streams/stream_helpers.h"

namespace primitive_encoding_test {

namespace {

using namespace streamtest;

// One value of every primitive type, in the order the golden bytes list them.
void WriteSample(RWvostream& s) {
  // The braced types pick the overload for each exact width. 0xBEEF and 4000000000 lie above the
  // signed maximum of their width, so a writer that took them as signed would spell them as
  // negative numbers in the text form.
  s << int16_t{-2} << uint16_t{0xBEEF} << int32_t{-100000} << uint32_t{4000000000u} << 1.5f << -0.25;
  s << 'A' << static_cast<unsigned char>('{');
  // put() writes the numeric form where << writes the character form. The two differ only in the
  // text kind, where 'A' comes out as A but -1 comes out as "-1" and a line feed.
  s.put(static_cast<char>(-1));
  s.put(static_cast<unsigned char>(200));
  s << std::string("abc") << std::u16string(u"h\u00e9");
}

// The calls must follow WriteSample one for one, with get() for each put() and >> for each <<,
// because the binary layout carries no type marks that would reveal a mismatch.
void ReadAndCheckSample(RWvistream& s) {
  int16_t i16 = 0;
  uint16_t u16 = 0;
  int32_t i32 = 0;
  uint32_t u32 = 0;
  float f = 0;
  double d = 0;
  char c = 0;
  unsigned char uc = 0;
  char n = 0;
  unsigned char un = 0;
  std::string text;
  std::u16string wide;
  s >> i16 >> u16 >> i32 >> u32 >> f >> d >> c >> uc;
  s.get(n);
  s.get(un);
  s >> text >> wide;
  // In a helper, ASSERT_TRUE returns from the helper alone, so the calling test still goes on to
  // its check of the bytes left over.
  ASSERT_TRUE(s.good());
  EXPECT_EQ(i16, -2);
  EXPECT_EQ(u16, 0xBEEF);
  EXPECT_EQ(i32, -100000);
  EXPECT_EQ(u32, 4000000000u);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(d, -0.25);
  EXPECT_EQ(c, 'A');
  EXPECT_EQ(uc, '{');
  EXPECT_EQ(n, -1);
  EXPECT_EQ(un, 200);
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(wide, u"h\u00e9");
}

// Numbers are little-endian: -100000 is 0xFFFE7960 and so appears as 60 79 FE FF. The wide
// string's count is in 16-bit units, so a count of 2 is followed by 4 bytes.
const std::vector<uint8_t> kBinaryBody = Bytes()
    .raw({0xFE, 0xFF})                                      // int16 -2
    .raw({0xEF, 0xBE})                                      // uint16 0xBEEF
    .raw({0x60, 0x79, 0xFE, 0xFF})                          // int32 -100000
    .raw({0x00, 0x28, 0x6B, 0xEE})                          // uint32 4000000000
    .raw({0x00, 0x00, 0xC0, 0x3F})                          // float 1.5
    .raw({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD0, 0xBF})  // double -0.25
    .raw({0x41, 0x7B, 0xFF, 0xC8})                          // 'A', '{', -1, 200
    .raw({0x03, 0, 0, 0, 0x03, 0, 0, 0, 0x61, 0x62, 0x63})  // "abc": length twice
    .raw({0x02, 0, 0, 0, 0x68, 0x00, 0xE9, 0x00});          // u"hé": count, units

struct Golden {
  int kind;
  std::vector<uint8_t> bytes;
};

// The kEndian entry is nine leading bytes and then the binary body unchanged, while kFileStore
// differs from that body only in giving the narrow string's length once, which makes it 43 bytes
// instead of 47. In the portable text, numbers end in a line feed but characters and closing
// quotes do not, hence A\[-1 and "abc"2 run together.
std::vector<Golden> Goldens() {
  return {
      {kBinary, kBinaryBody},
      {kEndian, Bytes().raw({0x65, 0x73, 0x01, 0x00, 2, 4, 4, 2, 4}).append(kBinaryBody)},
      {kFileStore, Bytes()
                       .raw({0xFE, 0xFF, 0xEF, 0xBE, 0x60, 0x79, 0xFE, 0xFF, 0x00, 0x28, 0x6B, 0xEE})
                       .raw({0x00, 0x00, 0xC0, 0x3F, 0, 0, 0, 0, 0, 0, 0xD0, 0xBF, 0x41, 0x7B, 0xFF, 0xC8})
                       .raw({0x03, 0, 0, 0, 0x61, 0x62, 0x63})  // the length once
                       .raw({0x02, 0, 0, 0, 0x68, 0x00, 0xE9, 0x00})},
      {kPortable, Text("-2\n48879\n-100000\n4000000000\n"
                       "1.5000000000000000e+00\n-2.5000000000000000e-01\n"
                       "A\\[-1\n200\n"
                       "3\n\"abc\"2\n104\n233\n")},
  };
}

class PrimitiveGolden : public testing::TestWithParam<Golden> {};

TEST_P(PrimitiveGolden, WritesTheLayoutAndReadsItBack) {
  const Golden& golden = GetParam();
  EXPECT_EQ(WriteBytes(golden.kind, WriteSample), golden.bytes);

  // The reader gets the golden bytes and not the writer's output, so a writer and a reader that
  // share the same mistake cannot cancel each other out.
  RWMemorySource source(golden.bytes);
  auto reader = MakeReader(golden.kind, source);
  ReadAndCheckSample(*reader);
  // The portable form ends in the line feed of its last number.
  EXPECT_EQ(reader->Remaining(), golden.kind == kPortable ? 1u : 0u);
}

// gtest uses the returned string as the test name's suffix, so it must be unique for each kind and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllKinds, PrimitiveGolden, testing::ValuesIn(Goldens()),
                         [](const auto& info) { return std::string(KindName(info.param.kind)); });

TEST(BinaryStream, NarrowStringAbcIsElevenBytes) {
  auto bytes = WriteBytes(kBinary, [](RWvostream& s) { s << std::string("abc"); });
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x03, 0, 0, 0, 0x03, 0, 0, 0, 0x61, 0x62, 0x63}));
}

TEST(BinaryStream, StringWhoseTwoLengthsDifferFails) {
  // The counts are 3 and 2, and three letters follow. Either count could be satisfied by the data,
  // so only their disagreement can cause the failure.
  std::vector<uint8_t> bytes{0x03, 0, 0, 0, 0x02, 0, 0, 0, 0x61, 0x62, 0x63};
  RWMemorySource source(bytes);
  RWbistream s(source);
  // A preset value shows that a failed read leaves its target alone and does not clear it.
  std::string text = "kept";
  s >> text;
  EXPECT_TRUE(s.fail());
  EXPECT_EQ(text, "kept");
}

TEST(BinaryStream, ArraysHaveNoCount) {
  // Three shorts and two chars give 6 + 2 = 8 bytes with nothing in front, so whoever reads them
  // back must already know both counts.
  const int16_t shorts[3] = {1, -2, 3};
  const char chars[2] = {'A', 'B'};
  auto bytes = WriteBytes(kBinary, [&](RWvostream& s) {
    s.put(shorts, 3);
    s.put(chars, 2);
  });
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x01, 0x00, 0xFE, 0xFF, 0x03, 0x00, 0x41, 0x42}));
}

// An array is its elements in order, each in its numeric form, whether the
// kind moves it as one block or element by element; a reader short of bytes
// fails instead of handing back part of it.
class ArrayForm : public testing::TestWithParam<int> {};

TEST_P(ArrayForm, IsTheElementsInOrderAndReadsBackWhole) {
  const int kind = GetParam();
  std::vector<unsigned char> pixels(3000);
  // Since 7 has no factor in common with 256, i * 7 runs through all 256 byte values before it
  // repeats, which gives the text form numbers of one, two and three digits.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 7);
  const char chars[3] = {'x', '\n', static_cast<char>(-3)};
  const uint16_t shorts[3] = {1, 0xFFFE, 0x1234};
  const int32_t ints[2] = {-7, 0x12345678};
  const double doubles[2] = {0.5, -3.0};
  auto arrays = [&](RWvostream& s) {
    s.put(pixels.data(), pixels.size()).put(chars, 3).put(shorts, 3).put(ints, 2).put(doubles, 2);
  };
  // Bytes and chars go through put() because << would give them the character form in the portable
  // kind. The wider types have one form, so << matches their array output.
  auto elements = [&](RWvostream& s) {
    for (unsigned char p : pixels) s.put(p);
    for (char c : chars) s.put(c);
    for (uint16_t v : shorts) s << v;
    for (int32_t v : ints) s << v;
    for (double v : doubles) s << v;
  };
  std::vector<uint8_t> bytes = WriteBytes(kind, arrays);
  // Without this check, two writes that both produced nothing would compare as equal.
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes, WriteBytes(kind, elements));

  RWMemorySource source(bytes);
  auto reader = MakeReader(kind, source);
  std::vector<unsigned char> pixelsBack(pixels.size());
  char charsBack[3] = {};
  uint16_t shortsBack[3] = {};
  int32_t intsBack[2] = {};
  double doublesBack[2] = {};
  reader->get(pixelsBack.data(), pixelsBack.size()).get(charsBack, 3).get(shortsBack, 3).get(intsBack, 2);
  reader->get(doublesBack, 2);
  ASSERT_TRUE(reader->good());
  EXPECT_EQ(pixelsBack, pixels);
  EXPECT_EQ(std::vector<char>(charsBack, charsBack + 3), std::vector<char>(chars, chars + 3));
  EXPECT_EQ(std::vector<uint16_t>(shortsBack, shortsBack + 3), std::vector<uint16_t>(shorts, shorts + 3));
  // The last element comes out right only if the reader was still at the correct byte after
  // everything before it.
  EXPECT_EQ(intsBack[1], ints[1]);
  EXPECT_EQ(doublesBack[1], doubles[1]);

  // The pixels take up nearly all of the output, so half of it ends inside them: in kBinary, 1516
  // of 3033 bytes against 3000 pixels. The first get() therefore runs short, and the chained one
  // must leave the failure set.
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
  RWMemorySource shortSource(cut);
  auto shortReader = MakeReader(kind, shortSource);
  shortReader->get(pixelsBack.data(), pixelsBack.size()).get(charsBack, 3);
  EXPECT_TRUE(shortReader->fail());
}

// A failed stream hands back no array, and a count whose byte length does not
// fit a size_t fails instead of wrapping round to a short read.
TEST_P(ArrayForm, FailedStreamsAndOverlongCountsTakeNothing) {
  const int kind = GetParam();
  const int32_t ints[3] = {-7, 0x12345678, 9};
  std::vector<uint8_t> bytes = WriteBytes(kind, [&](RWvostream& s) { s.put(ints, 3); });
  ASSERT_FALSE(bytes.empty());

  RWMemorySource failedSource(bytes);
  auto failed = MakeReader(kind, failedSource);
  // The position is taken after the reader is built, so bytes consumed during construction do not
  // count against the failed get().
  const uint64_t start = failedSource.Position();
  // The data is complete and well formed, so only the fail state can keep get() from reading it.
  failed->setFail();
  // These values differ from the stored ones, so an element overwritten by the read would show.
  int32_t back[3] = {1, 2, 3};
  failed->get(back, 3);
  EXPECT_EQ(failedSource.Position(), start);
  EXPECT_EQ(back[0], 1);
  EXPECT_EQ(back[2], 3);

  RWMemorySource overlongSource(bytes);
  auto overlong = MakeReader(kind, overlongSource);
  // The stream holds three ints and there is room for four. A wrapped 4-byte read would fit and
  // succeed, which the fail() check would expose, and a reader that goes element by element runs
  // out of data before it runs out of room.
  int32_t room[4] = {};
  // 4 * count wraps round to 4 bytes.
  overlong->get(room, SIZE_MAX / 4 + 2);
  EXPECT_TRUE(overlong->fail());
}

INSTANTIATE_TEST_SUITE_P(AllKinds, ArrayForm, testing::Values(kPortable, kBinary, kEndian, kFileStore),
                         [](const auto& info) { return std::string(KindName(info.param)); });

TEST(StreamReals, RealsAreStoredAsFloatsInBothFlavours) {
  // The kernel flavour's 8-byte real and the user flavour's float write alike.
  GReal real = 1.25;
  EXPECT_EQ(WriteBytes(kBinary, [&](RWvostream& s) { s << real; }),
            (std::vector<uint8_t>{0x00, 0x00, 0xA0, 0x3F}));
  EXPECT_EQ(WriteBytes(kPortable, [&](RWvostream& s) { s << real; }), Text("1.2500000000000000e+00\n"));
  std::vector<uint8_t> bytes{0x00, 0x00, 0xA0, 0x3F};
  RWMemorySource source(bytes);
  RWbistream in(source);
  GReal back = 0;
  in >> back;
  EXPECT_EQ(static_cast<double>(back), 1.25);
}

// ---- portable text ---------------------------------------------------------------

TEST(PortableStream, EscapesEveryByteThatIsNotPrintable) {
  const std::string text("\b\t\n\f\r{}\"\\ \x01\x7f\xff~!:@", 17);
  auto bytes = WriteBytes(kPortable, [&](RWvostream& s) { s << text; });
  // The leading 17 counts the characters of the string, not the longer escaped text. Braces become
  // \[ and \], and bytes without a short escape, the space among them, become \x with two
  // lowercase hex digits.
  EXPECT_EQ(bytes, Text("17\n\"\\b\\t\\n\\f\\r\\[\\]\\\"\\\\\\x20\\x01\\x7f\\xff~!:@\""));

  RWMemorySource source(bytes);
  RWpistream in(source);
  std::string back;
  in >> back;
  EXPECT_TRUE(in.good());
  EXPECT_EQ(back, text);
}

TEST(PortableStream, CharactersUseTheCharacterFormAndNumbersTheNumericForm) {
  auto bytes = WriteBytes(kPortable, [](RWvostream& s) {
    s << ' ' << static_cast<unsigned char>(0xAB) << ':' << '@' << '}';
    s.put('A');
    s.put(static_cast<unsigned char>(0xFF));
    const char column[2] = {'x', 'y'};
    s.put(column, 2);
    const int16_t shorts[3] = {1, -2, 3};
    s.put(shorts, 3);
    // A wide string is a count followed by its units as numbers, without quotes, so one unit of
    // 0xFFFF gives "1" and "65535" on separate lines.
    s << std::u16string(u"\xFFFF");
  });
  EXPECT_EQ(bytes, Text("\\x20\\xab:@\\]65\n255\n120\n121\n1\n-2\n3\n1\n65535\n"));
}

TEST(PortableStream, IntegersAtTheirLimitsAreSpelledInFull) {
  auto bytes = WriteBytes(kPortable, [](RWvostream& s) {
    s << int16_t{-32768} << int16_t{32767} << uint16_t{0} << uint16_t{65535};
    // The minimum is written as a subtraction because C++ has no negative literals, and 2147483648
    // by itself does not fit an int.
    s << int32_t{-2147483647 - 1} << int32_t{2147483647} << uint32_t{0} << uint32_t{4294967295u};
    s.put(static_cast<char>(-128));
    s.put(static_cast<unsigned char>(0));
    s << std::string(10, 'a');
  });
  EXPECT_EQ(bytes, Text("-32768\n32767\n0\n65535\n-2147483648\n2147483647\n0\n4294967295\n-128\n0\n"
                        "10\n\"aaaaaaaaaa\""));
}

TEST(PortableStream, FloatsHaveSixteenDigitsAfterThePoint) {
  // 0.1f is widened to double before printing, so the digits show the value the float really
  // holds. The exponent has at least two digits and grows to three for 1e100.
  auto bytes = WriteBytes(kPortable, [](RWvostream& s) { s << 0.1f << 1e100 << 0.0; });
  EXPECT_EQ(bytes, Text("1.0000000149011612e-01\n1.0000000000000000e+100\n0.0000000000000000e+00\n"));
}

TEST(PortableStream, BreaksTheLineBeforeASingleCharacterPassesEighty) {
  std::string text(100, 'a');
  auto bytes = WriteBytes(kPortable, [&](RWvostream& s) { s << text; });
  // The quote is character 1, so 79 letters fill the line.
  EXPECT_EQ(bytes, Text("100\n\"" + std::string(79, 'a') + "\n" + std::string(21, 'a') + "\""));

  // The inserted line feed is not part of the 100 counted characters, so the reader has to drop it
  // inside the quotes to get the same text back.
  RWMemorySource source(bytes);
  RWpistream in(source);
  std::string back;
  in >> back;
  EXPECT_TRUE(in.good());
  EXPECT_EQ(back, text);
}

TEST(PortableStream, BreaksBeforeAnEscapeAndRestartsTheCountAtItsLength) {
  std::string text = std::string(78, 'a') + "{{";
  auto bytes = WriteBytes(kPortable, [&](RWvostream& s) {
    s << text;
    s << int32_t{5};  // numbers do not move the count
    // The column carries over from one << to the next, which is why the 76 letters break at a
    // point that depends on the string and the 'x' written before them.
    s << 'x' << std::string(76, 'b') << 'y';
  });
  // Quote + 78 letters = 79; "\[" would reach 81. On the new line "\[" is 2,
  // the second 4, the quote 5, 'x' 6; "76\n" counts nothing; quote 7, 76
  // letters reach 83, so the break comes after 73 of them.
  std::string expected = "80\n\"" + std::string(78, 'a') + "\n\\[\\[\"5\nx76\n\"" + std::string(73, 'b') + "\n" +
                         std::string(3, 'b') + "\"y";
  EXPECT_EQ(bytes, Text(expected));

  RWMemorySource source(bytes);
  RWpistream in(source);
  std::string back;
  int32_t five = 0;
  char x = 0;
  char y = 0;
  std::string bs;
  in >> back >> five >> x >> bs >> y;
  EXPECT_TRUE(in.good());
  EXPECT_EQ(back, text);
  EXPECT_EQ(five, 5);
  EXPECT_EQ(x, 'x');
  EXPECT_EQ(bs, std::string(76, 'b'));
  EXPECT_EQ(y, 'y');
}

TEST(PortableStream, AnEscapeThatEndsExactlyAtEightyStaysOnTheLine) {
  auto bytes = WriteBytes(kPortable, [](RWvostream& s) { s << std::string(78, 'a') + "\t"; });
  // Quote 1, letters to 79... the escape would reach 81: break. With 77 letters it fits.
  EXPECT_EQ(bytes, Text("79\n\"" + std::string(78, 'a') + "\n\\t\""));
  bytes = WriteBytes(kPortable, [](RWvostream& s) { s << std::string(77, 'a') + "\t"; });
  // The quote and 77 letters make 78 and the two-character escape ends at 80, so it stays. The
  // closing quote would be character 81 and moves to the next line by itself.
  EXPECT_EQ(bytes, Text("78\n\"" + std::string(77, 'a') + "\\t\n\""));
}

// One malformed stream: name becomes the test's suffix, and text is the whole input, meant to be
// read as an int and then a string.
struct BadPortable {
  const char* name;
  std::string text;
};

class PortableReaderRefuses : public testing::TestWithParam<BadPortable> {};

TEST_P(PortableReaderRefuses, MalformedText) {
  std::vector<uint8_t> bytes = Text(GetParam().text);
  RWMemorySource source(bytes);
  RWpistream in(source);
  int32_t number = 77;
  std::string text = "kept";
  in >> number >> text;
  EXPECT_TRUE(in.fail());
  EXPECT_EQ(text, "kept");
}

// IntOverflow is one above the int32 maximum. LengthBeyondData claims 999999 characters with two
// present. MissingCloseQuote has a fourth letter where the quote belongs, and EscapedOpenQuote
// shows that \" does not count as an opening quote.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortableReaderRefuses,
    testing::Values(BadPortable{"NotANumber", "x\n"}, BadPortable{"IntOverflow", "2147483648\n"},
                    BadPortable{"Empty", ""}, BadPortable{"LengthBeyondData", "1\n999999\n\"ab\""},
                    BadPortable{"MissingOpenQuote", "1\n3\nabc\""}, BadPortable{"EscapedOpenQuote", "1\n1\n\\\"a\""},
                    BadPortable{"MissingCloseQuote", "1\n3\n\"abcd"}, BadPortable{"BadEscape", "1\n1\n\"\\q\""},
                    BadPortable{"BadHexEscape", "1\n1\n\"\\xg0\""}, BadPortable{"Truncated", "1\n3\n\"ab"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PortableStream, ReaderSkipsWhiteSpaceBeforeValues) {
  // Raw white space is skipped even before a character, so a space meant as a value has to be
  // spelled \x20. The quoted string at the end is left unread.
  std::vector<uint8_t> bytes = Text("  12\n\n -3\n\t\\x20 \"ok\"");
  RWMemorySource source(bytes);
  RWpistream in(source);
  uint16_t a = 0;
  int16_t b = 0;
  char c = 0;
  in >> a >> b >> c;
  EXPECT_TRUE(in.good());
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, -3);
  EXPECT_EQ(c, ' ');
}

TEST(PortableStream, UnsignedReaderRefusesASign) {
  std::vector<uint8_t> bytes = Text("-1\n");
  RWMemorySource source(bytes);
  RWpistream in(source);
  // The preset 9 shows that the sign is refused outright and that -1 is not wrapped to 4294967295.
  uint32_t value = 9;
  in >> value;
  EXPECT_TRUE(in.fail());
  EXPECT_EQ(value, 9u);
}

}  // namespace

}  // namespace primitive_encoding_test
