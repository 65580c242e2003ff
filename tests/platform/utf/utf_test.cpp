// UTF-16 to UTF-8 and back, and the one policy for what is not well formed:
// a lone surrogate or a malformed UTF-8 sequence becomes U+FFFD and the text
// goes on, and the caller can ask whether that happened.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/utf.h"

namespace {

const std::string kFffd = "\xEF\xBF\xBD";

std::u16string Units(std::initializer_list<char16_t> units) { return std::u16string(units); }

TEST(Utf, Utf16ToUtf8) {
  const struct {
    std::u16string text;
    std::string bytes;
    bool wellFormed;
  } kCases[] = {
      {u"", "", true},
      {u"abc", "abc", true},
      {u"\u007f\u0080\u07ff\u0800\uffff", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", true},
      {u"x\U0001F600y", "x\xF0\x9F\x98\x80y", true},
      {u"\U00010000\U0010FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true},
      // A lone high surrogate: before another unit, before another high one, at the end.
      {Units({u'a', 0xD800, u'b'}), "a" + kFffd + "b", false},
      {Units({0xD83D, 0xD83D, 0xDE00}), kFffd + "\xF0\x9F\x98\x80", false},
      {Units({u'a', 0xDBFF}), "a" + kFffd, false},
      // A lone low surrogate, also one after a complete pair.
      {Units({0xDC00, u'b'}), kFffd + "b", false},
      {Units({0xD83D, 0xDE00, 0xDE00}), "\xF0\x9F\x98\x80" + kFffd, false},
      // Low before high is two lone halves.
      {Units({0xDE00, 0xD83D}), kFffd + kFffd, false},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3), true},
  };
  for (const auto& c : kCases) {
    bool wellFormed = !c.wellFormed;
    EXPECT_EQ(utf::ToUtf8(c.text, &wellFormed), c.bytes);
    EXPECT_EQ(wellFormed, c.wellFormed) << c.bytes;
  }
}

TEST(Utf, Utf8ToUtf16) {
  const struct {
    std::string bytes;
    std::u16string text;
    bool wellFormed;
  } kCases[] = {
      {"", u"", true},
      {"a\xC3\xA9\xE2\x82\xAC", u"a\u00e9\u20ac", true},
      {"\xF0\x9F\x98\x80z", u"\U0001F600z", true},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
      // Cut short: the lead and what followed it give one replacement.
      {"a\xC3", u"a\uFFFD", false},
      {"a\xE2\x82", u"a\uFFFD", false},
      {"a\xC3(b", u"a\uFFFD(b", false},
      // Overlong forms, a surrogate's code point, beyond U+10FFFF.
      {"a\xC0\xAF" "b", u"a\uFFFDb", false},
      {"\xE0\x80\xAF", u"\uFFFD", false},
      {"\xED\xA0\x80", u"\uFFFD", false},
      {"\xF4\x90\x80\x80", u"\uFFFD", false},
      // Bytes that start nothing.
      {"a\x80" "b", u"a\uFFFDb", false},
      {"\xFF\xFE", u"\uFFFD\uFFFD", false},
  };
  for (const auto& c : kCases) {
    bool wellFormed = !c.wellFormed;
    EXPECT_EQ(utf::ToUtf16(c.bytes, &wellFormed), c.text) << c.bytes;
    EXPECT_EQ(wellFormed, c.wellFormed) << c.bytes;
  }
}

TEST(Utf, EveryCodePointRoundTrips) {
  for (char32_t c = 0; c <= 0x10FFFF; c += (c < 0x11000 ? 1 : 0x3F)) {
    if (utf::IsSurrogate(c)) continue;
    std::u16string wide;
    utf::AppendUtf16(wide, c);
    ASSERT_EQ(wide.size(), c >= 0x10000 ? 2u : 1u) << std::hex << static_cast<uint32_t>(c);
    bool wellFormed = false;
    const std::string bytes = utf::ToUtf8(wide, &wellFormed);
    ASSERT_TRUE(wellFormed) << std::hex << static_cast<uint32_t>(c);
    ASSERT_EQ(bytes.size(), utf::Utf8Size(c)) << std::hex << static_cast<uint32_t>(c);
    ASSERT_EQ(utf::ToUtf16(bytes, &wellFormed), wide) << std::hex << static_cast<uint32_t>(c);
    ASSERT_TRUE(wellFormed) << std::hex << static_cast<uint32_t>(c);
  }
}

TEST(Utf, ReplacedTextIsWellFormedTheNextTime) {
  const std::string once = utf::ToUtf8(Units({u'x', 0xDFFF, 0xD800}));
  bool wellFormed = false;
  const std::u16string back = utf::ToUtf16(once, &wellFormed);
  EXPECT_TRUE(wellFormed);
  EXPECT_EQ(back, u"x\uFFFD\uFFFD");
  EXPECT_EQ(utf::ToUtf8(back), once);
}

}  // namespace
