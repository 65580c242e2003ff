// The Effects tab's "Fit To Page" group on the document sheet of the sample
// model: the percent of normal size typed and scrolled within the model's
// range, printing on another paper with scale to fit, and the way all of it
// reaches the DEVMODE (a second sheet started from the first one's DEVMODE
// sees it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dialog/canvas.h"
#include "tests/ui/effects/effectssheet.h"
#include "ui/effectsscaling.h"
#include "ui/watermarklist.h"

using namespace effectstest;
namespace S = ScalingIds;

namespace {

class EffectsTest : public EffectsSheetTest {};

TEST_F(EffectsTest, TypedPercentIsClampedToTheModelRange) {
  struct Case {
    std::u16string typed;
    int16_t stored;  // -1: unchanged
  } cases[] = {{u"250", 250}, {u"999", 400}, {u"10", 25}, {u"abc", -1}, {u"", -1}, {u"-5", -1}, {u"100", 100},
               {u"99999999999", -1}, {u"400", 400}, {u"25", 25}};
  RunSheet([&](const Sheet& s) -> int32_t {
    EXPECT_EQ(Text(s.page, S::kEdit), u"100");
    int16_t before = s.Int(S::kScale);
    for (const Case& c : cases) {
      EXPECT_TRUE(TypeText(s.page, S::kEdit, c.typed));
      Leave(s.page, S::kEdit);
      const int16_t expected = c.stored < 0 ? before : c.stored;
      EXPECT_EQ(s.Int(S::kScale), expected) << std::string(c.typed.begin(), c.typed.end());
      // Leaving the edit shows the stored value again.
      EXPECT_EQ(Text(s.page, S::kEdit), std::u16string(u"") + [&] {
        const std::string n = std::to_string(expected);
        return std::u16string(n.begin(), n.end());
      }());
      before = s.Int(S::kScale);
    }
    return 0;
  });
}

TEST_F(EffectsTest, ScrollBarStepsAndThumb) {
  struct Case {
    uint16_t code;
    int32_t position;
    int16_t stored;
  } cases[] = {{Sb::kLineRight, 0, 101},      {Sb::kPageRight, 0, 111},     {Sb::kLineLeft, 0, 110},
               {Sb::kPageLeft, 0, 100},       {Sb::kThumbPosition, 391, 400}, {Sb::kThumbPosition, 390, 390},
               {Sb::kThumbTrack, 50, 50},     {Sb::kThumbTrack, 10, 25},    {Sb::kPageLeft, 0, 25},
               {Sb::kEndScroll, 0, 25},       {Sb::kThumbTrack, 400, 400},  {Sb::kPageRight, 0, 400}};
  RunSheet([&](const Sheet& s) -> int32_t {
    ScrollInfo info;
    EXPECT_TRUE(GetScrollInfo(GetDlgItem(s.page, S::kScrollBar), &info));
    EXPECT_EQ(info.minimum, 25);
    EXPECT_EQ(info.maximum, 400);
    EXPECT_EQ(info.page, 10u);
    EXPECT_EQ(info.position, 100);
    for (const Case& c : cases) {
      EXPECT_TRUE(ScrollControl(s.page, S::kScrollBar, c.code, c.position));
      EXPECT_EQ(s.Int(S::kScale), c.stored) << c.code << " " << c.position;
      EXPECT_TRUE(GetScrollInfo(GetDlgItem(s.page, S::kScrollBar), &info));
      EXPECT_EQ(info.position, c.stored);
      const std::string n = std::to_string(c.stored);
      EXPECT_EQ(Text(s.page, S::kEdit), std::u16string(n.begin(), n.end()));
    }
    return 0;
  });
}

TEST_F(EffectsTest, ScaleReachesTheDevmode) {
  const std::vector<uint8_t> out = RunSheet([](const Sheet& s) -> int32_t {
    EXPECT_TRUE(TypeText(s.page, S::kEdit, u"75"));
    Leave(s.page, S::kEdit);
    return 1;
  });
  ASSERT_FALSE(out.empty());
  RunSheet(
      [](const Sheet& s) -> int32_t {
        EXPECT_EQ(s.Int(S::kScale), 75);
        EXPECT_EQ(Text(s.page, S::kEdit), u"75");
        return 0;
      },
      out);
}

TEST_F(EffectsTest, PrintOnAnotherPaperWithScaleToFit) {
  const std::vector<uint8_t> out = RunSheet([](const Sheet& s) -> int32_t {
    // Off: the list shows the document's paper and stays disabled.
    EXPECT_FALSE(Checked(s.page, S::kFitBox));
    EXPECT_FALSE(Enabled(s.page, S::kPaperList));
    EXPECT_FALSE(Enabled(s.page, S::kScaleToFitBox));
    EXPECT_EQ(Text(s.page, S::kFitBox), u"P&rint Document On:");
    EXPECT_EQ(Current(s.page, S::kPaperList), u"Letter");
    EXPECT_TRUE(ClickButton(s.page, S::kFitBox));
    EXPECT_EQ(s.Int(S::kFitToOther), 1);
    EXPECT_TRUE(Enabled(s.page, S::kPaperList));
    EXPECT_TRUE(Enabled(s.page, S::kScaleToFitBox));
    EXPECT_TRUE(Choose(s.page, S::kPaperList, u"A4"));
    EXPECT_EQ(s.Int(S::kTarget), 9);
    // Fit to on without scale to fit: 100 whatever 269 holds.
    EXPECT_EQ(Text(s.page, S::kEdit), u"100");
    EXPECT_TRUE(ClickButton(s.page, S::kScaleToFitBox));
    EXPECT_EQ(s.Int(S::kScaleToFit), 1);
    // Letter onto A4: width 8.26 / 8.5 in gives 97 %, height 11.69 / 11 in 106 %: the smaller.
    EXPECT_EQ(Text(s.page, S::kEdit), u"97");
    ScrollInfo info;
    EXPECT_TRUE(GetScrollInfo(GetDlgItem(s.page, S::kScrollBar), &info));
    EXPECT_EQ(info.position, 97);
    EXPECT_EQ(s.Int(S::kScale), 100);
    return 1;
  });
  ASSERT_FALSE(out.empty());
  RunSheet(
      [](const Sheet& s) -> int32_t {
        EXPECT_EQ(s.Int(S::kFitToOther), 1);
        EXPECT_EQ(s.Int(S::kScaleToFit), 1);
        EXPECT_EQ(s.Int(S::kTarget), 9);
        EXPECT_TRUE(Checked(s.page, S::kFitBox));
        EXPECT_TRUE(Checked(s.page, S::kScaleToFitBox));
        EXPECT_EQ(Current(s.page, S::kPaperList), u"A4");
        EXPECT_EQ(Text(s.page, S::kEdit), u"97");
        // Turning it off again shows the document's own percent and paper.
        EXPECT_TRUE(ClickButton(s.page, S::kFitBox));
        EXPECT_EQ(s.Int(S::kFitToOther), 0);
        EXPECT_EQ(Text(s.page, S::kEdit), u"100");
        EXPECT_FALSE(Enabled(s.page, S::kPaperList));
        return 0;
      },
      out);
}

TEST_F(EffectsTest, UnlistedTargetFallsBackToTheDocumentsPaper) {
  RunSheet([](const Sheet& s) -> int32_t {
    EXPECT_TRUE(ClickButton(s.page, S::kFitBox));
    s.Set(S::kTarget, 0x4005);  // a custom size that no longer exists
    EXPECT_EQ(s.Int(S::kTarget), s.Int(S::kPaperSize));
    return 0;
  });
}

TEST_F(EffectsTest, FitScaleOfPapersWithoutMediaIsOneHundred) {
  RunSheet([](const Sheet& s) -> int32_t {
    GScaleFeature scale(s.session);
    s.session->DocumentAccessor().SetInt(S::kScaleToFit, 1);
    s.session->DocumentAccessor().SetInt(S::kTarget, 9);
    EXPECT_EQ(scale.FitScale(), 97);
    s.session->DocumentAccessor().SetInt(S::kTarget, 9999);  // no such paper
    EXPECT_EQ(scale.FitScale(), 100);
    s.session->DocumentAccessor().SetInt(S::kScaleToFit, 0);
    s.session->DocumentAccessor().SetInt(S::kTarget, 9);
    EXPECT_EQ(scale.FitScale(), 100);
    return 0;
  });
}

TEST_F(EffectsTest, RulesLockTheScaleWhilePrintingOnAnotherPaper) {
  RunSheet([](const Sheet& s) -> int32_t {
    EXPECT_TRUE(Enabled(s.page, S::kEdit));
    EXPECT_FALSE(Visible(s.page, S::kScaleHint));
    EXPECT_TRUE(ClickButton(s.page, S::kFitBox));
    // The scale rule publishes its hint and the group is disabled.
    EXPECT_FALSE(Enabled(s.page, S::kEdit));
    EXPECT_FALSE(Enabled(s.page, S::kScrollBar));
    EXPECT_TRUE(Visible(s.page, S::kScaleHint));
    // Typing into a disabled edit stores nothing.
    EXPECT_FALSE(TypeText(s.page, S::kEdit, u"50"));
    EXPECT_EQ(s.Int(S::kScale), 100);
    return 0;
  });
}

// Pictures of the tab for a person to look at (written when PRN_UI_PICTURES names a directory).
TEST_F(EffectsTest, RendersTheTab) {
  RunSheet([](const Sheet& s) -> int32_t {
    EXPECT_TRUE(ClickButton(s.page, S::kFitBox));
    const GImage image = RenderDialog(s.page);
    EXPECT_GT(image.Width(), 0);
    if (const char* directory = std::getenv("PRN_UI_PICTURES")) {
      EXPECT_TRUE(image.WritePng(std::string(directory) + "/effects.png"));
    }
    return 0;
  });
}

}  // namespace
