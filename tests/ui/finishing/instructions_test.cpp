// The print-on-both-sides instructions, shown on their own as the built-in
// extension shows them for the second half of a hand-duplexed job.
#include "tests/ui/rules/rulesfixture.h"
#include "ui/finishingpage.h"
#include "platform/dialog/canvas.h"

namespace rulestest {
namespace {

TEST_F(RulesTest, InstructionsFollowTheRearBinOrder) {
  for (int16_t rear : {0, 1}) {
    Preset({905, rear});
    std::u16string shown;
    PushModalScript([&](WindowHandle dialog) {
      shown = WindowText(GetDlgItem(dialog, 7405));
      RenderDialog(dialog);  // paints the pictures
      EXPECT_TRUE(ClickButton(dialog, kIdOk));
    });
    // Started outside the sheet, on data of its own: the sheet's pages keep
    // their session.
    GUIData single = data_;
    single.pages = nullptr;
    single.pageCount = 0;
    single.session = nullptr;
    EXPECT_EQ(UI_INITIALIZE(&single, GCPSOSUI::kSinglePageCode), 1);
    UI_DESTROY(&single);
    EXPECT_EQ(shown, rear != 0 ? u"Insert the paper stack into Tray 1 with printed side down."
                               : u"Maintaining the same orientation, insert the paper stack into Tray 1 printed side down.");
  }
}

}  // namespace
}  // namespace rulestest

namespace rulestest {
namespace {

// The preview's duplex model: 0 off, 1 on, 2 on with flip, by orientation.
TEST_F(RulesTest, SimpleDuplexFollowsTheOrientation) {
  GSimpleDuplexFeature duplex(session_);
  struct Case {
    int16_t angle, duplex, value;
  } cases[] = {{0, 1, 2}, {0, 2, 1}, {90, 1, 1}, {90, 2, 2}, {0, 0, 0}};
  for (const Case& c : cases) {
    Preset({265, c.angle});
    Preset({253, c.duplex});
    EXPECT_EQ(duplex.GetValue(), c.value) << c.angle << " " << c.duplex;
  }
  Preset({265, int16_t{0}});
  Preset({279, int16_t{1}});
  session_->BeginUpdate(0);
  duplex.SetValue(1);
  EXPECT_EQ(Value(253), 2);
  duplex.SetValue(0);
  EXPECT_EQ(Value(253), 0);
  EXPECT_EQ(Value(279), 0);  // off takes the booklet with it
  session_->EndUpdate();
}

}  // namespace
}  // namespace rulestest
