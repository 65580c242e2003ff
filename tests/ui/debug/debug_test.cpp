// The Debug tab, added to the document sheet's session of the sample model
// as a build that offers it would add it, and clicked as a user clicks it.
#include "settings/attributecomposite.h"
#include "tests/ui/rules/rulesfixture.h"
#include "ui/debugtab.h"
#include "winnt40/modaldialog.h"

namespace rulestest {
namespace {

class DebugTabTest : public RulesTest {
 protected:
  WindowHandle ShowPage() {
    record_.data = &data_;
    entry_.lParam = reinterpret_cast<LParam>(&record_);
    page_.reset(BuildDebugPage(&entry_, session_, 1));
    return CreateDialogParamW(entry_.instance, entry_.templateId, 0, entry_.dialogProc,
                              reinterpret_cast<LParam>(&entry_));
  }
  void TearDown() override {
    ResetWindowSystem();
    page_.reset();
    RulesTest::TearDown();
  }
  PropSheetPageW entry_{};
  GPageRecord record_{};
  std::unique_ptr<GPropertyPage> page_;
};

TEST_F(DebugTabTest, WithoutTheSettingNoCompressionIsChecked) {
  DeleteIfUnreferenced(Settings()->RemoveById(297));
  const WindowHandle page = ShowPage();
  ASSERT_NE(page, 0u);
  EXPECT_EQ(entry_.templateId, DebugIds::kTemplate);
  EXPECT_EQ(IsDlgButtonChecked(page, DebugIds::kNoCompression), 1u);
  EXPECT_EQ(IsDlgButtonChecked(page, DebugIds::kRleCompression), 0u);
}

TEST_F(DebugTabTest, ClicksStoreTheCompression) {
  Preset({297, int16_t{0}});
  const WindowHandle page = ShowPage();
  EXPECT_TRUE(ClickButton(page, DebugIds::kRleCompression));
  EXPECT_EQ(Value(297), 1);
  EXPECT_TRUE(ClickButton(page, DebugIds::kNoCompression));
  EXPECT_EQ(Value(297), 0);
  EXPECT_EQ(IsDlgButtonChecked(page, DebugIds::kNoCompression), 1u);
}

}  // namespace
}  // namespace rulestest
