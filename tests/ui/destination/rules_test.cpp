// The naming and PIN rules of Job Retention Options and the text
// conversions of the names, which come from DEVMODEs (outside input).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/destinationpage.h"
#include "ui/jobretention.h"

namespace {

namespace Rules = RetentionRules;
using Name = Rules::Name;

// Conversion stops at the first character it can't keep instead of skipping it: a"b gives A, and a
// name that starts with é gives nothing, although the t after it is plain ASCII. What remains is
// upper-cased and holds at most 16 characters, so the 20 letters a to t end at P.
TEST(RetentionRules, AsciiNames) {
  const struct {
    std::u16string in, out;
  } cases[] = {{u"ab", u"AB"},
               {u"Payroll 2026", u"PAYROLL 2026"},
               {u"a\"b", u"A"},
               {u"x\ty", u"X"},
               {u"\u00e9t\u00e9", u""},
               {u"~z{}", u"~Z{}"},
               {u"abcdefghijklmnopqrst", u"ABCDEFGHIJKLMNOP"},
               {u"", u""}};
  for (const auto& c : cases) EXPECT_EQ(Rules::Ascii(c.in), c.out) << std::string(c.in.begin(), c.in.end());
}

// An empty user name takes the logon name, upper-cased and cut to 16 characters. A logon name with
// a non-ASCII letter is dropped whole, so jörg gives UNTITLED and not J. Job names ignore the
// logon name.
TEST(RetentionRules, AsciiDefaultsWhenLeavingAnEmptyName) {
  const std::u16string untitled = u"Untitled", upper = u"UNTITLED";
  EXPECT_EQ(Rules::AsciiOnLeave(u"", Name::kUser, u"jo-smith", untitled, upper), u"JO-SMITH");
  EXPECT_EQ(Rules::AsciiOnLeave(u"", Name::kUser, u"a-very-long-logon-name", untitled, upper), u"A-VERY-LONG-LOGO");
  EXPECT_EQ(Rules::AsciiOnLeave(u"", Name::kUser, u"j\u00f6rg", untitled, upper), u"UNTITLED");
  EXPECT_EQ(Rules::AsciiOnLeave(u"", Name::kUser, u"", untitled, upper), u"UNTITLED");  // no logon name
  EXPECT_EQ(Rules::AsciiOnLeave(u"", Name::kJob, u"jo", untitled, upper), u"UNTITLED");
  // The quote cuts the name to nothing, so the default applies just as for an empty field.
  EXPECT_EQ(Rules::AsciiOnLeave(u"\"", Name::kJob, u"jo", untitled, upper), u"UNTITLED");
  EXPECT_EQ(Rules::AsciiOnLeave(u"report", Name::kJob, u"jo", untitled, upper), u"REPORT");
}

// A format-4 map of the given ranges, from its language field on.
std::vector<uint8_t> Table(std::vector<std::pair<uint16_t, uint16_t>> ranges) {
  // Format 4 ends with a segment for 0xFFFF, and segments are sorted by end code, so callers pass
  // their ranges in ascending order.
  ranges.emplace_back(0xFFFF, 0xFFFF);
  std::vector<uint8_t> bytes;
  // Font tables are big-endian, so the high byte goes first.
  auto word = [&](uint16_t w) {
    bytes.push_back(static_cast<uint8_t>(w >> 8));
    bytes.push_back(static_cast<uint8_t>(w));
  };
  word(0);
  // The format stores twice the segment count: three ranges plus the closing one give 8.
  word(static_cast<uint16_t>(ranges.size() * 2));
  // The three binary-search fields are left at zero.
  word(0), word(0), word(0);
  // All end codes come first, then a padding word, then all start codes. The glyph mapping arrays
  // that would follow are left out.
  for (auto [start, end] : ranges) word(end);
  word(0);
  for (auto [start, end] : ranges) word(start);
  return bytes;
}

TEST(RetentionRules, TableNamesReplaceWhatThePanelCannotShow) {
  const std::vector<uint8_t> bytes = Table({{'0', '9'}, {'A', 'Z'}, {'a', 'z'}});
  const GCharacterTable panel(bytes);
  const Rules::Allows table = [&](char16_t c) { return panel.Allows(c); };
  Rules::TableState state;
  // The space is outside the three ranges and becomes a tilde, which also sets the replaced flag.
  EXPECT_EQ(Rules::WithTable(u"Budget 2026", Name::kJob, table, u"jo", u"Untitled", u"UNTITLED", &state),
            u"Budget~2026");
  EXPECT_TRUE(state.replaced);
  state.replaced = false;
  EXPECT_EQ(Rules::WithTable(u"", Name::kJob, table, u"jo", u"Untitled", u"UNTITLED", &state), u"Untitled");
  // When no character can be shown the default is used, not a row of tildes. Unlike the ASCII
  // rule, the default keeps its mixed case here.
  EXPECT_EQ(Rules::WithTable(u"%%", Name::kJob, table, u"jo", u"Untitled", u"UNTITLED", &state), u"Untitled");
  EXPECT_EQ(Rules::WithTable(u"", Name::kUser, table, u"jo", u"Untitled", u"UNTITLED", &state), u"jo");
  EXPECT_EQ(Rules::WithTable(u"", Name::kUser, table, u"", u"Untitled", u"UNTITLED", &state), u"Untitled");
  EXPECT_EQ(Rules::WithTable(u"abcdefghijklmnopqrs", Name::kUser, table, u"jo", u"Untitled", u"UNTITLED", &state),
            u"abcdefghijklmnop");
  // A damaged table (shorter than its segment count) allows nothing.
  const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 12);
  EXPECT_FALSE(GCharacterTable(cut).Allows(u'A'));
  EXPECT_FALSE(GCharacterTable().Present());
}

// The same input gives a different result on each call because the shared state remembers the
// fallback reached, so the order of these calls matters. With capitals only, Untitled shows as U
// and seven tildes, which is why the upper-case form follows it.
TEST(RetentionRules, AUserNameNothingOfWhichShowsStepsThroughItsFallbacks) {
  const std::vector<uint8_t> bytes = Table({{'A', 'Z'}});
  const GCharacterTable panel(bytes);
  const Rules::Allows table = [&](char16_t c) { return panel.Allows(c); };
  Rules::TableState state;
  auto user = [&](const std::u16string& text) {
    return Rules::WithTable(text, Name::kUser, table, u"JO", u"Untitled", u"UNTITLED", &state);
  };
  EXPECT_EQ(user(u"##"), u"JO");
  EXPECT_EQ(user(u"##"), u"U~~~~~~~");
  EXPECT_EQ(user(u"##"), u"UNTITLED");
  EXPECT_EQ(user(u"##"), u"JO");  // and round again
}

// Non-digits are skipped and the first four ASCII digits kept: 12a345 gives 1234. Short input is
// never padded, so 7 stays 7 and counts as incomplete, and Arabic-Indic digits are dropped.
TEST(RetentionRules, PinsAreDigitsAndNeverMadeUp) {
  const struct {
    std::u16string typed, kept;
    bool complete;
  } cases[] = {{u"1234", u"1234", true},   {u"12a345", u"1234", true}, {u"0 4 1 9", u"0419", true},
               {u"7", u"7", false},        {u"", u"", false},          {u"\u0663\u0664", u"", false},
               {u"abcd", u"", false},      {u"0000", u"0000", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(Rules::Pin(c.typed), c.kept);
    EXPECT_EQ(Rules::PinComplete(Rules::Pin(c.typed)), c.complete);
  }
  // The completeness check also stands on its own: it rejects unfiltered text that is too long or
  // contains a letter.
  EXPECT_FALSE(Rules::PinComplete(u"12345"));
  EXPECT_FALSE(Rules::PinComplete(u"12a4"));
}

// Mode 3 needs a PIN only when both flags are set, while mode 4 needs one even with both clear.
// The other modes listed need none even with both set.
TEST(RetentionRules, ModesThatNeedAPin) {
  const struct {
    int16_t mode;
    bool required, disk, needed;
  } cases[] = {{0, true, true, false}, {1, true, true, false}, {2, true, true, false}, {3, false, true, false},
               {3, true, false, false}, {3, true, true, true}, {4, false, false, true}, {5, true, true, false}};
  for (const auto& c : cases)
    EXPECT_EQ(Rules::PinNeeded(c.mode, c.required, c.disk), c.needed) << c.mode << c.required << c.disk;
}

// A bad sequence yields one U+FFFD as a whole, so the three bytes E0 80 AF give one mark, not
// three. A byte that can't continue the sequence is kept, as the bracket after C3 shows. Split
// literals stop the hex escape from swallowing the letter b.
TEST(RetentionRules, Utf8FromTheSettingsReplacesEachIllFormedSequence) {
  const struct {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"abc", u"abc"},
      {"a\xC3\xA9", u"a\u00e9"},
      {"\xE2\x82\xAC", u"\u20ac"},
      {"\xF0\x9F\x98\x80z", u"\U0001F600z"},
      {"a\xC3", u"a\uFFFD"},             // cut short
      {"a\xE2\x82", u"a\uFFFD"},         // cut short
      {"a\xC0\xAF" "b", u"a\uFFFDb"},     // overlong
      {"a\xE0\x80\xAF", u"a\uFFFD"},     // overlong
      {"a\xED\xA0\x80" "b", u"a\uFFFDb"}, // a surrogate
      {"a\xF4\x90\x80\x80", u"a\uFFFD"}, // beyond U+10FFFF
      {"a\x80" "b", u"a\uFFFDb"},         // a stray continuation
      {"a\xC3(b", u"a\uFFFD(b"},           // no continuation
      {"a\xFF", u"a\uFFFD"},
      {"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(Rules::FromUtf8(c.in), c.out) << c.in;
}

TEST(RetentionRules, Utf8ToTheSettingsReplacesAnUnpairedSurrogate) {
  EXPECT_EQ(Rules::ToUtf8(u"a\u00e9\u20ac"), "a\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(Rules::ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Rules::ToUtf8(std::u16string{u'a', char16_t(0xD800), u'b'}), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(Rules::ToUtf8(std::u16string{u'a', char16_t(0xDC00)}), "a\xEF\xBF\xBD");
  EXPECT_EQ(Rules::ToUtf8(std::u16string{u'a', char16_t(0xD83D)}), "a\xEF\xBF\xBD");
  // Round trip of what the dialog stores.
  const std::u16string name = u"J\u00f6rg \u6771\U0001F600";
  EXPECT_EQ(Rules::FromUtf8(Rules::ToUtf8(name)), name);
}

// Source 1 needs no installed option. Source 3 needs either the matching key text or a last
// argument of 1, and a null key counts as not installed.
TEST(RetentionRules, TheOptional500SheetTrayIsUsableOnlyWhenInstalled) {
  const std::string installed = kTray500Key, other = "Envelope Feeder";
  EXPECT_EQ(IsSourceUsable(1, nullptr, 0), 1);
  EXPECT_EQ(IsSourceUsable(3, nullptr, 0), 0);
  EXPECT_EQ(IsSourceUsable(3, &other, 0), 0);
  EXPECT_EQ(IsSourceUsable(3, &installed, 0), 1);
  EXPECT_EQ(IsSourceUsable(3, nullptr, 1), 1);
}

}  // namespace
