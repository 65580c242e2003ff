// The print-on-both-sides instructions, shown on their own as the built-in
// extension shows them for the second half of a hand-duplexed job.
#include "tests/ui/rules/rulesfixture.h"
#include "ui/finishingpage.h"
#include "platform/dialog/canvas.h"

namespace rulestest {
namespace {

TEST_F(RulesTest, InstructionsFollowTheRearBinOrder) {
  for (int16_t rear : {0, 1}) {
    Setup({905, rear});
    std::u16string shown;
    PushModalScript([&](WindowHandle dialog) {
      shown = WindowText(GetDlgItem(dialog, 7405));
      RenderDialog(dialog);  // paints the pictures
      EXPECT_TRUE(ClickButton(dialog, kIdOk));
    });
    EXPECT_EQ(UI_INITIALIZE(&data_, GCPSOSUI::kSinglePageCode), 1);
    session_ = data_.session;
    EXPECT_EQ(shown, rear != 0 ? u"Insert the paper stack into Tray 1 with printed side down."
                               : u"Maintaining the same orientation, insert the paper stack into Tray 1 printed side down.");
  }
}

}  // namespace
}  // namespace rulestest
