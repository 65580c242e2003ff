// The page's colour treatment: the colour-control grid of the page group,
// resolved through the model's option tables, written after BeginPage.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "settings/vermaro.h"
#include "tests/pdl/kestrin/kestrinchain.h"

namespace {

using namespace kestrintest;
using xltest::XLOperation;

// An option table: option → printer value.
MAssociationList* Table(int32_t id, std::vector<std::pair<int16_t, int16_t>> entries) {
  auto* list = new MAssociationList(id);
  for (const auto& [option, value] : entries) list->Add(Pair(option, new GValueAttribute(value, 0)));
  return list;
}

// Each test sends one page carrying one grid and compares the complete operator list, so a
// missing, extra or reordered operator fails as well as a wrong value.
class KestrinColour : public KestrinChain {
 protected:
  // The page's operators between BeginPage and SetClipMode.
  std::vector<std::string> PageStartWith(GAttribute* grid) {
    Install(nullptr, [](GConfiguration& c) {
      // The second number of each pair is what the expected lines show: option 70 gives 1, so a
      // gray choice of 70 appears as a 1 after operator 7E.
      c.Insert(Table(543, {{70, 1}, {80, 2}, {91, 3}, {7, 1}}));            // neutral grays
      c.Insert(Table(533, {{41, 4}, {51, 5}, {61, 6}}));                     // halftone
      c.Insert(Table(552, {{100, 7}, {103, 8}, {106, 9}, {8, 2}}));          // sRGB
      c.Insert(Table(545, {{95, 2}, {0, 0}}));                               // edge control
    });
    EXPECT_EQ(Start(), 0);
    GPageStart* page = NewPage(A4());
    page->GetAttributes()->Add(grid);
    EXPECT_EQ(ErrorCode(Send(page)), 0);
    EXPECT_EQ(ErrorCode(Send(new GPageEnd())), 0);
    EXPECT_EQ(End(), 0);
    decoded_ = xltest::XLTokenize(Port().bytes);
    EXPECT_TRUE(decoded_.ok) << decoded_.error;
    std::vector<std::string> out;
    bool on = false;
    for (const XLOperation& op : decoded_.operations) {
      // The break does not depend on `on`, so a 7F ahead of BeginPage would end the scan with an
      // empty result.
      if (op.code == 0x7F) break;
      if (on) {
        std::string text = op.Signature();
        // Only the first number of each attribute is kept, in attribute order after the signature;
        // an attribute without numbers makes at() throw.
        for (const auto& a : op.attributes) text += " " + std::to_string(int(a.value.numbers.at(0)));
        out.push_back(text);
      }
      // Tested last, so that BeginPage (43) itself stays out of the list.
      if (op.code == 0x43) on = true;
    }
    return out;
  }
  xltest::XLDecoded decoded_;
};

TEST_F(KestrinColour, SecondFormTreatsEachObjectKind) {
  // Text 70/41/100, graphics 80/51/103, photo 91/61/106, edge 95.
  auto lines = PageStartWith(new GVermaroEnhancedAttributeVer2(1201));
  // Values run text, graphics, photo: halftones 41, 51, 61 become 4 5 6, sRGB 100, 103, 106 become
  // 7 8 9, and edge 95 becomes the 2 of operator 92.
  std::vector<std::string> expected{"7E 1E:C0 1F:C0 20:C0 1 2 3", "6D 1E:C0 1F:C0 20:C0 4 5 6",
                                    "58 1E:C0 1F:C0 20:C0 7 8 9", "94 1D:C0 1", "92 1D:C0 2"};
  EXPECT_EQ(lines, expected);
}

TEST_F(KestrinColour, FirstFormTreatsAllObjectsAlike) {
  // Neutral grays 70/80/91, halftone 41/51/61, edge control 0, sRGB 8.
  auto lines = PageStartWith(new GVermaroEnhancedAttribute(797, 70, 41, 80, 51, 91, 61, 0, 8));
  // The constructor interleaves grays and halftones (70, 41, 80, 51, 91, 61), yet they come out
  // grouped as 1 2 3 and 4 5 6. The single sRGB option 8 gives one value, 2, in place of three.
  std::vector<std::string> expected{"7E 1E:C0 1F:C0 20:C0 1 2 3", "6D 1E:C0 1F:C0 20:C0 4 5 6",
                                    "94 1E:C0 1F:C0 20:C0 0 0 0", "92 1D:C0 0", "58 78:C0 2"};
  EXPECT_EQ(lines, expected);
}

}  // namespace
