// The printer-font rules the three languages share: which of a printer
// font's symbol sets carries a run whole (or none, and the run goes the
// download way), and which printer face serves bold asked of a face.
#include "fonts/printerfont.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/devicefont.h"
#include "fonts/textstring.h"
#include "settings/devicefonts.h"
#include "tests/fixtures/standinfont.h"

namespace {

// A text face of the stock models: Windows Latin 1, Latin 2, Turkish, Baltic.
GDeviceFontDescription TextFace(const std::string& face, const std::string& name, uint16_t weight) {
  return GDeviceFontDescription(face, name, 4, {4, 5, 6, 12}, weight, 0, 0, 0, 1, 0, 0,
                                GDeviceFontDescription::kInternal);
}

GTextString Unicode(const std::u16string& text) {
  return GTextString(std::vector<uint16_t>(text.begin(), text.end()), 16);
}

struct RunCase {
  const char* name;
  std::u16string text;
  int32_t preferred;
  int32_t encoding;             // 0: no symbol set holds the run
  std::vector<uint16_t> codes;  // the first codes, when it goes
};

class PrinterRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(PrinterRun, GoesInTheFirstSymbolSetThatHoldsEveryCharacter) {
  const RunCase& c = GetParam();
  std::vector<uint16_t> codes;
  const GTextString run = Unicode(c.text);
  EXPECT_EQ(PrinterRunCodes(run, TextFace("Courier", "Courier", 400), c.preferred, PrinterFontRules{}, codes),
            c.encoding);
  if (c.encoding == 0) {
    EXPECT_TRUE(codes.empty());
    return;
  }
  ASSERT_EQ(codes.size(), c.text.size());
  EXPECT_EQ(std::vector<uint16_t>(codes.begin(), codes.begin() + static_cast<ptrdiff_t>(c.codes.size())), c.codes);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PrinterRun,
    ::testing::Values(RunCase{"Ascii", u"Hello", 4, 4, {'H', 'e'}},
                      // Windows Latin 1 punctuation: left and right double quotes, euro.
                      RunCase{"Quotes", u"\u201CA\u201D \u20AC", 4, 4, {0x93, 'A', 0x94}},
                      // Polish: z with dot above is 0xBF in Windows Latin 2.
                      RunCase{"Polish", u"Za\u017C\u00F3\u0142\u0107", 4, 5, {'Z', 'a', 0xBF, 0xF3, 0xB3, 0xE6}},
                      // Turkish: g with breve 0xF0, dotless i 0xFD.
                      RunCase{"Turkish", u"ya\u011F\u0131z", 4, 6, {'y', 'a', 0xF0, 0xFD}},
                      // Lithuanian: I with ogonek 0xC1 in Windows Baltic.
                      RunCase{"Lithuanian", u"\u012Elinkdama", 4, 12, {0xC1, 'l'}},
                      // The one the font was made for first, where several hold the run.
                      RunCase{"PreferredFirst", u"\u00F3", 5, 5, {0xF3}},
                      // No symbol set holds Greek, nor Polish and Turkish together.
                      RunCase{"Greek", u"\u039E\u03B5", 4, 0, {}},
                      RunCase{"PolishAndTurkish", u"\u0142\u011F", 4, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrinterRunRules, ALanguageShowsOnlyTheCodePagesItCan) {
  PrinterFontRules rules;
  rules.showsCodePage = [](int32_t encoding) { return encoding == 4; };
  std::vector<uint16_t> codes;
  EXPECT_EQ(PrinterRunCodes(Unicode(u"\u0142"), TextFace("Courier", "Courier", 400), 4, rules, codes), 0);
  EXPECT_EQ(PrinterRunCodes(Unicode(u"\u00E9"), TextFace("Courier", "Courier", 400), 4, rules, codes), 4);
  EXPECT_EQ(codes, std::vector<uint16_t>{0xE9});
}

TEST(PrinterRunRules, SymbolRunsTakeThePrinterSymbolSetAsTheyAre) {
  const GDeviceFontDescription dingbats("Wingdings", "Wingdings", 53, {3, 53}, 400, 0, 0, 0, 1, 0, 0,
                                        GDeviceFontDescription::kInternal);
  std::vector<uint16_t> codes;
  EXPECT_EQ(PrinterRunCodes(GTextString(std::vector<uint16_t>{0x41, 0xFE}, 3), dingbats, 3, {}, codes), 53);
  EXPECT_EQ(codes, (std::vector<uint16_t>{0x41, 0xFE}));
  // A code no 8-bit font has.
  EXPECT_EQ(PrinterRunCodes(GTextString(std::vector<uint16_t>{0x141}, 3), dingbats, 3, {}, codes), 0);
}

class BoldFace : public ::testing::Test {
 protected:
  void SetUp() override {
    list_ = new GDeviceFontList(415);
    list_->Add(TextFace("Courier", "Courier", 400));
    list_->Add(TextFace("Courier", "Courier Bd", 700));
    list_->Add(TextFace("CG Times", "CG Times", 400));
    lists_.InsertList(list_);
  }
  const GDeviceFontDescription* For(const std::string& face, uint16_t asked) {
    GFontExtra extra;
    extra.word = asked;
    GCountedPtr font(standin::NewFont(standin::Description(face, 100), 3, extra));
    return FindPrinterFontFor(&lists_, *static_cast<GFont*>(font.Get()));
  }
  GDeviceFontListComposite lists_;
  GDeviceFontList* list_ = nullptr;
};

TEST_F(BoldFace, BoldAskedOfAFaceTakesThePrintersBoldFaceWhereItListsOne) {
  const GDeviceFontDescription* regular = For("Courier", 400);
  ASSERT_NE(regular, nullptr);
  EXPECT_EQ(regular->GetDeviceFontName(), "Courier");
  const GDeviceFontDescription* bold = For("Courier", 700);
  ASSERT_NE(bold, nullptr);
  EXPECT_EQ(bold->GetDeviceFontName(), "Courier Bd");
  // No bold face: the face's own, which the language emboldens.
  const GDeviceFontDescription* times = For("CG Times", 700);
  ASSERT_NE(times, nullptr);
  EXPECT_EQ(times->GetDeviceFontName(), "CG Times");
  EXPECT_EQ(For("Arial", 400), nullptr);
}

}  // namespace
