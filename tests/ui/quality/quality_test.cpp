// Print quality on the sample model (a PCL XL printer): the bundles moved
// member by member, the Default / Custom group of the Finishing tab and the
// Print Quality Details dialog, driven as a user drives them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/dialog/window.h"
#include "settings/valueattribute.h"
#include "tests/ui/finishing/finishingsettings.h"
#include "tests/ui/rules/rulesfixture.h"
#include "ui/finishingpage.h"
#include "ui/qualitypage.h"
#include "winnt40/compropsheet.h"
#include "winnt40/nt40qddi.h"

namespace rulestest {
namespace {

namespace Q = QualityIds;

class QualityBundleTest : public RulesTest {
 protected:
  // Members 323, 324 and 325 sit inside composite 249, so the accessor has to be pointed there
  // before SetInt; the other ids are written at the accessor's starting level. The write is
  // bracketed by BeginUpdate and EndUpdate.
  void SetLive(int32_t id, int16_t value) {
    GAttributeAccessor live = session_->DocumentAccessor();
    if (id == 323 || id == 324 || id == 325) live.SelectComposite(249);
    session_->BeginUpdate(0);
    live.SetInt(id, value);
    session_->EndUpdate();
  }
  // Reads the saved bundle, not the live settings. -999 means either that no bundle exists yet or
  // that it lacks the member; no tested value equals it.
  int16_t Custom(int32_t presetId) {
    MPersistentComponent* custom = Settings()->FindById(Q::kCustomGroup);
    return custom != nullptr ? FindValueOr(custom, presetId, -999) : -999;
  }
};

// Bundle members the sample holds: (live id, preset id, a value other than the default's).
struct MemberCase {
  int32_t live;
  int32_t preset;
  int16_t value;
};
// Each value has to differ from the sample's default, otherwise the test's check that the preset
// is no longer 0 would fail.
const MemberCase kMembers[] = {{250, 218, 4}, {277, 221, 1}, {442, 443, 1}, {251, 219, 1}, {255, 242, 2},
                               {293, 220, 1}, {585, 589, 1}, {323, 223, 1200}, {324, 224, 1200}};

TEST_F(QualityBundleTest, EachMemberIsSavedAppliedAndCompared) {
  GPrintQualityFeature quality(session_);
  ASSERT_EQ(quality.GetPresetValue(), 0);  // the sample starts at the default bundle
  // Each pass ends on the default bundle, so only one member differs at a time. For 323, the live
  // value goes 600, 1200, is saved under 223, returns to 600 with preset 0 and comes back as 1200
  // with preset 2.
  for (const MemberCase& m : kMembers) {
    SCOPED_TRACE(m.live);
    const int16_t before = Value(m.live);
    SetLive(m.live, m.value);
    EXPECT_NE(quality.GetPresetValue(), 0);
    quality.SaveCustom();
    EXPECT_EQ(Custom(m.preset), m.value);
    // Going through the default first proves that the later value comes from the saved bundle and
    // was not simply left in the live settings.
    quality.ApplyPreset(0);
    EXPECT_EQ(Value(m.live), before);
    EXPECT_EQ(quality.GetPresetValue(), 0);
    quality.ApplyPreset(2);
    EXPECT_EQ(Value(m.live), m.value);
    quality.ApplyPreset(0);
  }
}

TEST_F(QualityBundleTest, CustomBeforeAnyBundleKeepsTheSettings) {
  GPrintQualityFeature quality(session_);
  ASSERT_EQ(Settings()->FindById(Q::kCustomGroup), nullptr);
  SetLive(293, 1);
  // With no saved bundle to copy from, preset 2 must leave both the changed member and the
  // untouched ones alone.
  quality.ApplyPreset(2);
  EXPECT_EQ(Value(293), 1);
  EXPECT_EQ(Value(323), 600);  // never zero
  EXPECT_EQ(Value(324), 600);
}

TEST_F(QualityBundleTest, ComparisonRules) {
  GPrintQualityFeature quality(session_);
  struct Case {
    std::vector<std::pair<int32_t, int16_t>> live;
    int16_t expected;
  } cases[] = {
      {{}, 0},
      {{{442, -1}}, 0},                          // edge to edge -1 matches any preset
      {{{250, 1}}, 2},                           // 1 counts as 4, the default is 0
      {{{250, 2}, {323, 1200}, {324, 1200}}, 1},  // 2 and the second bundle's 4 are alike
      {{{250, 4}, {323, 1200}, {324, 1200}, {442, -1}}, 1},
      {{{405, 2}}, 0},  // compression takes part only when the model has it
  };
  // The default is applied and 442 and 405 are set to 0 before each case, so a -1 or 2 from an
  // earlier case cannot sway the next result.
  for (const Case& c : cases) {
    quality.ApplyPreset(0);
    SetLive(442, 0);
    SetLive(405, 0);
    for (auto [id, value] : c.live) SetLive(id, value);
    EXPECT_EQ(quality.GetPresetValue(), c.expected) << c.live.size();
  }
}

// ---- the page and the dialog ----

std::function<int32_t(WindowHandle, GUISession*)>* gScript = nullptr;

// Finds the Finishing page by its template, takes the session from the page record and hands both
// to the current script, whose result it returns. gScript must be set by then, which RunSheet
// does.
int32_t OnFinishing(const GSheetView& view) {
  for (size_t i = 0; i < view.pages.size(); ++i)
    if (view.pages[i]->templateId == FinishingIds::kTemplate && view.pageWindows[i] != 0) {
      auto* record = reinterpret_cast<GPageRecord*>(view.pages[i]->lParam);
      finishingtest::CarryFinishingSettings(record->data->session);
      SendNotify(view.pageWindows[i], Nc::kPsnSetActive);
      return (*gScript)(view.pageWindows[i], record->data->session);
    }
  ADD_FAILURE() << "no Finishing page";
  return 0;
}

// Drives the real property sheet: RunSheet opens it through DrvDocumentProperties, and
// OnFinishing, registered as the sheet's user, runs the test's steps while the sheet is up.
class QualityPageTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ResetWindowSystem();
    printer_ = Open();
    SetPropertySheetUser(&OnFinishing);
  }
  // The sheet user is global, so it is unhooked here to keep it from acting on sheets opened by
  // later tests.
  void TearDown() override {
    SetPropertySheetUser(nullptr);
    ResetWindowSystem();
    UiTest::TearDown();
  }
  void RunSheet(std::function<int32_t(WindowHandle, GUISession*)> script) {
    // Points at the parameter itself, so it is valid only during this call and is cleared before
    // returning.
    gScript = &script;
    std::vector<uint8_t> out(1172);
    DrvDocumentProperties(nullptr, printer_, uitest::kPrinterW, out.data(), nullptr, 4 | 2);
    gScript = nullptr;
  }
  PrinterHandle printer_{};
};

int16_t Live(GUISession* session, int32_t id) { return FindValueOr(session->Settings(), id, -999); }
bool Checked(WindowHandle w, int32_t id) { return IsDlgButtonChecked(w, id) == kBstChecked; }

TEST_F(QualityPageTest, DetailsOkSavesTheCustomBundleAndTheGroupSwitchesBundles) {
  RunSheet([](WindowHandle page, GUISession* session) {
    EXPECT_TRUE(Checked(page, 3031));
    // Custom before any bundle is saved: nothing changes, the group shows Default.
    EXPECT_TRUE(ClickButton(page, 3033));
    EXPECT_TRUE(Checked(page, 3031));
    EXPECT_EQ(Live(session, 323), 600);
    // The dialog script is queued before the click at 3034, because that click opens the modal
    // dialog and the queued steps have to be waiting for it.
    PushModalScript([](WindowHandle dialog) {
      EXPECT_EQ(WindowText(GetDlgItem(dialog, 9002)), u"This is the \"Default\" setting");
      EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, 1005)));  // raster compression of PCL XL
      EXPECT_EQ(GetDlgItem(dialog, 9021), 0u);                   // no rendering modes
      EXPECT_TRUE(ClickButton(dialog, 3021));
      EXPECT_EQ(WindowText(GetDlgItem(dialog, 9002)), u"This is a \"Custom\" setting");
      EXPECT_TRUE(SelectItem(dialog, 1005, 2));
      EXPECT_TRUE(ClickButton(dialog, kIdOk));
    });
    EXPECT_TRUE(ClickButton(page, 3034));
    EXPECT_EQ(Live(session, 293), 1);
    EXPECT_EQ(Live(session, 405), 2);
    EXPECT_TRUE(Checked(page, 3033));
    // The bundle is stored under preset ids: live 293 is found as 220 and live 323 as 223. Members
    // the user did not touch are saved too, hence the 600.
    MPersistentComponent* custom = session->Settings()->FindById(328);
    EXPECT_NE(custom, nullptr);
    EXPECT_EQ(FindValueOr(custom, 220, -1), 1);
    EXPECT_EQ(FindValueOr(custom, 223, -1), 600);
    // Default and back to Custom.
    EXPECT_TRUE(ClickButton(page, 3031));
    // Returning to the default resets the live value but keeps the stored bundle, which is why the
    // next click on 3033 can bring 1 back.
    EXPECT_EQ(Live(session, 293), 0);
    EXPECT_TRUE(Checked(page, 3031));
    EXPECT_TRUE(ClickButton(page, 3033));
    EXPECT_EQ(Live(session, 293), 1);
    EXPECT_TRUE(Checked(page, 3033));
    return 0;
  });
}

TEST_F(QualityPageTest, DetailsCancelLeavesSettingsAndBundleAsTheyWere) {
  RunSheet([](WindowHandle page, GUISession* session) {
    PushModalScript([](WindowHandle dialog) {
      EXPECT_TRUE(ClickButton(dialog, 9015));
      EXPECT_TRUE(ClickButton(dialog, 6044));
      EXPECT_TRUE(ClickButton(dialog, kIdCancel));
    });
    // Both controls were clicked before Cancel, so zeros here and no composite 328 show that the
    // dialog's edits were dropped.
    EXPECT_TRUE(ClickButton(page, 3034));
    EXPECT_EQ(Live(session, 277), 0);
    EXPECT_EQ(Live(session, 585), 0);
    EXPECT_EQ(session->Settings()->FindById(328), nullptr);
    EXPECT_TRUE(Checked(page, 3031));
    return 0;
  });
}

TEST_F(QualityPageTest, TheSecondBundleShowsCustomButIsNotSaved) {
  RunSheet([](WindowHandle page, GUISession* session) {
    session->BeginUpdate(page);
    GAttributeAccessor live = session->DocumentAccessor();
    live.SetInt(250, 2);
    // 250 is written before this call because it lies outside composite 249, while 323 and 324 lie
    // inside it.
    live.SelectComposite(249);
    live.SetInt(323, 1200);
    live.SetInt(324, 1200);
    session->EndUpdate();
    // The settings were changed behind the page's back; activating it again makes its buttons
    // follow them.
    SendNotify(page, Nc::kPsnSetActive);
    // These values compare as preset 1, yet the group has the same button checked as for a saved
    // custom bundle.
    EXPECT_TRUE(Checked(page, 3033));
    PushModalScript([](WindowHandle dialog) {
      EXPECT_EQ(WindowText(GetDlgItem(dialog, 9002)), u"This is a \"Custom\" setting");
      EXPECT_TRUE(ClickButton(dialog, kIdOk));
    });
    EXPECT_TRUE(ClickButton(page, 3034));
    // OK with nothing changed in the dialog must not create a custom bundle, even though the text
    // read "Custom".
    EXPECT_EQ(session->Settings()->FindById(328), nullptr);
    return 0;
  });
}

}  // namespace
}  // namespace rulestest
