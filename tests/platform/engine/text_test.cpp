// The engine's UTF-16 to UTF-8 conversion of file names: ASCII, every
// sequence length, surrogate pairs and lone surrogates, against the bytes
// UTF-8 defines.
#include <gtest/gtest.h>

#include <string>

#include "platform/engine/engtext.h"

TEST(EngineText, Utf16ToUtf8GivesTheBytesOfEachSequenceLength) {
  const struct {
    std::u16string text;
    std::string bytes;
  } kCases[] = {
      {u"", ""},
      {u"/tmp/spool/ac56686a.rpg", "/tmp/spool/ac56686a.rpg"},
      {u"/tmp/caf\u00e9", "/tmp/caf\xC3\xA9"},
      {u"\u00e9/x", "\xC3\xA9/x"},
      {u"a\u20acb", "a\xE2\x82\xAC" "b"},
      {u"x\U0001F600y", "x\xF0\x9F\x98\x80y"},
      {std::u16string(u"a") + char16_t(0xD800) + u"b", "a\xEF\xBF\xBD" "b"},
      {std::u16string(u"a") + char16_t(0xDC00), "a\xEF\xBF\xBD"},
      {std::u16string(u"ab\0c", 4), std::string("ab\0c", 4)},
  };
  for (const auto& c : kCases) EXPECT_EQ(EngUtf16ToUtf8(c.text.data(), c.text.size()), c.bytes);
  // A count that stops inside the text converts only what it covers.
  EXPECT_EQ(EngUtf16ToUtf8(u"/tmp/\u00e9t\u00e9", 7), "/tmp/\xC3\xA9t");
  EXPECT_EQ(EngUtf16ToUtf8(nullptr, 5), "");
}
