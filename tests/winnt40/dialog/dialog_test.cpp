// Dialogs driven through the headless window system as a user drives them:
// pages and modal sub-dialogs bound to the sample model's settings, with the
// settings tree checked after each step.
#include <memory>

#include "tests/winnt40/session/sessionfixture.h"
#include "platform/dialog/canvas.h"
#include "winnt40/dialog.h"
#include "winnt40/modaldialog.h"
#include "winnt40/uiutil.h"

namespace sessiontest {
namespace {

// Plays a user at a property page, its modal sub-dialogs and the timed notices, and compares the
// controls with the settings after each step. A click changes a setting, the session's rules may
// change others, and the controls are then refreshed from what the rules left. DoModal doesn't
// return until its dialog closes, so what happens inside one is pushed beforehand as a script that
// runs once the dialog is up. Nested dialogs need their script pushed from within the outer one.
// Notices run against the simulated tick count, so their times can be checked without waiting.
constexpr uint16_t kPageTemplate = 6000;
constexpr uint16_t kSubTemplate = 5000;
constexpr uint16_t kInnerTemplate = 5001;
constexpr uint16_t kCollateBox = 100;
constexpr uint16_t kGrayBox = 101;
constexpr uint16_t kLabel = 102;
constexpr uint16_t kOpenSub = 200;
constexpr uint16_t kOpenInner = 300;

// A wrapper's table lists pairs of control id and help id and ends with a pair of zeros. It tells
// the wrapper both which controls are its own and what help they have.
constexpr int32_t kCollateTable[] = {kCollateBox, 3101, 0, 0};
// Two controls under one wrapper: the box is item 0 and the label item 1. The label's -1 is no
// real help id, but the box's 3102 lets the wrapper answer for both.
constexpr int32_t kGrayTable[] = {kGrayBox, 3102, kLabel, -1, 0, 0};
constexpr int32_t kOpenSubTable[] = {kOpenSub, 0, 0, 0};
constexpr int32_t kOpenInnerTable[] = {kOpenInner, -1, 0, 0};

void RegisterTemplates() {
  auto button = [](uint16_t id, const char16_t* text, Rect r, ControlKind kind = ControlKind::kPushButton) {
    return ControlTemplate{id, kind, text, r};
  };
  // The page and the dialogs below reuse the ids of the two check boxes, so one wrapper table
  // serves in each place where the setting appears.
  RegisterDialogTemplate({kPageTemplate, u"Finishing", {0, 0, 400, 300},
                          {button(kCollateBox, u"Collate", {10, 10, 150, 30}, ControlKind::kCheckBox),
                           button(kGrayBox, u"Print in grayscale", {10, 40, 150, 60}, ControlKind::kCheckBox),
                           {kLabel, ControlKind::kStatic, u"Colour", {160, 40, 260, 60}},
                           button(kOpenSub, u"More...", {10, 80, 100, 100})}});
  RegisterDialogTemplate({kSubTemplate, u"More Options", {0, 0, 300, 200},
                          {button(kGrayBox, u"Print in grayscale", {10, 10, 150, 30}, ControlKind::kCheckBox),
                           button(kOpenInner, u"Advanced...", {10, 40, 100, 60}),
                           button(kIdOk, u"OK", {100, 160, 160, 180}, ControlKind::kDefaultButton),
                           button(kIdCancel, u"Cancel", {170, 160, 230, 180}),
                           button(kIdHelp, u"Help", {240, 160, 290, 180})}});
  RegisterDialogTemplate({kInnerTemplate, u"Advanced", {0, 0, 200, 120},
                          {button(kCollateBox, u"Collate", {10, 10, 150, 30}, ControlKind::kCheckBox),
                           button(kIdOk, u"OK", {40, 90, 100, 110}, ControlKind::kDefaultButton),
                           button(kIdCancel, u"Cancel", {110, 90, 170, 110})}});
}

// A button that opens a modal sub-dialog (with a change set) built by `make`.
class OpenDialogWrapper : public GWrapper {
 public:
  using Maker = std::function<std::unique_ptr<GModalDialog>()>;
  // The wrapper has no feature behind it, so there is no setting that could lock its button.
  OpenDialogWrapper(const int32_t* table, Maker make) : GWrapper(nullptr, table), make_(std::move(make)) {}
  // There is no setting to show, so refreshing and preparing have nothing to do.
  void Refresh(int32_t) override {}
  void Prepare() override {}
  void OnCommand() override {
    // A new dialog is built for each click. DoModal runs the nested dialog to its end inside this
    // handler, so the page's click returns only when the dialog has closed.
    std::unique_ptr<GModalDialog> dialog = make_();
    // The wrapper's own dialog is the owner and is disabled in the meantime. The 1 asks for a
    // change set, which is what lets Cancel take everything back.
    result = dialog->DoModal(dialog_, 1);
  }
  LResult result = 0;

 private:
  Maker make_;
};

// Global because the hook is a plain function that can't reach the fixture; SetUp sets it back to
// 0 for each test.
int32_t gHookCalls = 0;
// Returning 0 lets the page go on to handle the message itself.
int16_t CountHook(WindowHandle, uint32_t, WParam, LParam, GUIData*) {
  ++gHookCalls;
  return 0;
}

class DialogTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // The templates have to be known before a page or dialog names one by its id.
    RegisterTemplates();
    gHookCalls = 0;
    data_.hook = CountHook;
    // Grayscale printing turns collation off; nothing turns it back on.
    session_->AddRule(new LambdaRule(session_.get(), [](GUISession* s, const std::vector<int32_t>& changed, int32_t) {
      int16_t gray = 0;
      s->DocumentAccessor().GetInt(A::PrintColorAsGray, &gray);
      // Acts only when the grayscale setting is among the changes. Collation can therefore be
      // turned on again later while grayscale stays on, which the nested dialog in the Cancel test
      // relies on.
      if (Contains(changed, A::PrintColorAsGray) && gray == 1) s->DocumentAccessor().SetInt(A::Collate, 0);
    }));
  }

  std::unique_ptr<GModalDialog> MakeInner() {
    auto inner = std::make_unique<GModalDialog>(kInnerTemplate, session_.get(), 0, 0);
    inner->AddWrapper(new GCheckBoxWrapper(new GAttributeFeature(session_.get(), A::Collate), kCollateTable));
    return inner;
  }
  std::unique_ptr<GModalDialog> MakeSub() {
    // 4321 is the help topic that the dialog's Help button opens.
    auto sub = std::make_unique<GModalDialog>(kSubTemplate, session_.get(), 1, 4321);
    sub->AddWrapper(new GCheckBoxWrapper(new GAttributeFeature(session_.get(), A::PrintColorAsGray), kGrayTable));
    // The inner dialog is made only when its button is clicked, not together with this one.
    sub->AddWrapper(new OpenDialogWrapper(kOpenInnerTable, [this] { return MakeInner(); }));
    return sub;
  }

  // The page as the sheet host creates it.
  WindowHandle OpenPage() {
    // The links are set up before the page is made: the entry points to the record, and the record
    // to the data that carries the hook.
    record_.data = &data_;
    entry_.lParam = reinterpret_cast<LParam>(&record_);
    // The constructor fills the entry with its template id and dialog procedure, which the call at
    // the end of this function reads back.
    page_ = std::make_unique<GPropertyPage>(&entry_, nullptr, kPageTemplate, session_.get(), 1, 300);
    // The wrappers have to be added before the window is created, because creating it already
    // shows the settings in their controls.
    page_->AddWrapper(new GCheckBoxWrapper(new GAttributeFeature(session_.get(), A::Collate), kCollateTable));
    page_->AddWrapper(new GCheckBoxWrapper(new GAttributeFeature(session_.get(), A::PrintColorAsGray), kGrayTable));
    opener_ = new OpenDialogWrapper(kOpenSubTable, [this] { return MakeSub(); });
    page_->AddWrapper(opener_);
    // The entry's address is the creation parameter, and through it the dialog procedure finds the
    // page for the new window.
    return CreateDialogParamW(nullptr, entry_.templateId, 0, entry_.dialogProc, reinterpret_cast<LParam>(&entry_));
  }

  PropSheetPageW entry_;
  GPageRecord record_;
  // Declared after the entry and the record it refers to, so it is destroyed before them.
  std::unique_ptr<GPropertyPage> page_;
  // Kept only to read the sub-dialog's result after the click.
  OpenDialogWrapper* opener_ = nullptr;
};

TEST_F(DialogTest, APageShowsTheSettingsAndPassesEveryMessageToTheSheetHook) {
  const WindowHandle page = OpenPage();
  ASSERT_NE(page, 0u);
  EXPECT_EQ(entry_.flags, PageFlags::kRtlReading | PageFlags::kHasHelp);
  EXPECT_EQ(record_.page, page_.get());
  EXPECT_EQ(page_->Hwnd(), page);
  EXPECT_EQ(IsDlgButtonChecked(page, kCollateBox), static_cast<uint32_t>(kBstChecked));
  EXPECT_EQ(IsDlgButtonChecked(page, kGrayBox), static_cast<uint32_t>(kBstUnchecked));
  // Opening the page brings one call to the hook, and the click in the next test a second.
  EXPECT_EQ(gHookCalls, 1);
  // A depth of 0 means that each update level begun while the page was opening has been ended.
  EXPECT_EQ(session_->UpdateDepth(), 0);
}

TEST_F(DialogTest, AClickChangesTheSettingAndTheRulesResultIsShown) {
  const WindowHandle page = OpenPage();
  ASSERT_TRUE(ClickButton(page, kGrayBox));
  EXPECT_EQ(Setting(A::PrintColorAsGray), 1);
  // The click touches only the grayscale box, which leaves the rule as the one that cleared
  // collation.
  EXPECT_EQ(Setting(A::Collate), 0);  // by the rule
  EXPECT_EQ(IsDlgButtonChecked(page, kCollateBox), static_cast<uint32_t>(kBstUnchecked));
  EXPECT_EQ(session_->UpdateDepth(), 0);
  EXPECT_EQ(gHookCalls, 2);
  // The action is one undo unit: the user's change and the rule's.
  session_->UndoChanges();
  EXPECT_EQ(Setting(A::PrintColorAsGray), 0);
  EXPECT_EQ(Setting(A::Collate), 1);
}

TEST_F(DialogTest, ACheckBoxShowsTheValueTheRulesLeft) {
  session_->AddRule(new LambdaRule(session_.get(), [](GUISession* s, const std::vector<int32_t>& changed, int32_t) {
    // Sets the value back after each change, so a click on the box can't stick.
    if (Contains(changed, A::Collate)) s->DocumentAccessor().SetInt(A::Collate, 1);  // collation is fixed
  }));
  const WindowHandle page = OpenPage();
  ASSERT_TRUE(ClickButton(page, kCollateBox));
  EXPECT_EQ(Setting(A::Collate), 1);
  // The click itself would clear the box, so this holds only if the box is set again from the
  // setting once the rules have run.
  EXPECT_EQ(IsDlgButtonChecked(page, kCollateBox), static_cast<uint32_t>(kBstChecked));
}

TEST_F(DialogTest, CancelInASubDialogRestoresEverythingChangedInsideItAndInItsNestedDialogs) {
  const WindowHandle page = OpenPage();
  ASSERT_TRUE(ClickButton(page, kCollateBox));  // before the sub-dialog: kept
  ASSERT_EQ(Setting(A::Collate), 0);
  // Collation is on again when the sub-dialog opens, so that the grayscale rule has something to
  // turn off inside it.
  ASSERT_TRUE(ClickButton(page, kCollateBox));
  ASSERT_EQ(Setting(A::Collate), 1);
  int16_t depthInside = -1;
  // Pushed before the click that opens the dialog, since that click doesn't return until the
  // dialog has closed.
  PushModalScript([&](WindowHandle sub) {
    depthInside = session_->UpdateDepth();
    EXPECT_EQ(ModalDepth(), 1);
    // The owner page is disabled while the sub-dialog is up.
    EXPECT_FALSE(IsWindowEnabled(page));
    ASSERT_TRUE(ClickButton(sub, kGrayBox));
    EXPECT_EQ(Setting(A::PrintColorAsGray), 1);
    EXPECT_EQ(Setting(A::Collate), 0);
    // This script is for the dialog opened a few lines below, so it has to be pushed while the
    // outer script is still running.
    PushModalScript([&](WindowHandle inner) {
      EXPECT_EQ(ModalDepth(), 2);
      // The inner dialog starts from the value the rule has just left, not from the one the page
      // opened with.
      EXPECT_EQ(IsDlgButtonChecked(inner, kCollateBox), static_cast<uint32_t>(kBstUnchecked));
      ASSERT_TRUE(ClickButton(inner, kCollateBox));
      ASSERT_TRUE(ClickButton(inner, kIdOk));
    });
    ASSERT_TRUE(ClickButton(sub, kOpenInner));
    // The inner dialog was closed with OK, so its change holds here, and the grayscale rule
    // doesn't undo it.
    EXPECT_EQ(Setting(A::Collate), 1);
    // Cancelling the outer dialog also takes back what the inner one had confirmed.
    ASSERT_TRUE(ClickButton(sub, kIdCancel));
  });
  ASSERT_TRUE(ClickButton(page, kOpenSub));
  EXPECT_EQ(opener_->result, kIdCancel);
  // The page's click runs under an update level of its own, yet the sub-dialog sees a depth of 0:
  // outer levels are put aside while it is open.
  EXPECT_EQ(depthInside, 0);
  EXPECT_EQ(Setting(A::PrintColorAsGray), 0);
  EXPECT_EQ(Setting(A::Collate), 1);
  // Both change sets, the confirmed and the cancelled one, have to be closed.
  EXPECT_EQ(session_->OpenChangeSets(), 0u);
  EXPECT_EQ(session_->UpdateDepth(), 0);
  EXPECT_TRUE(IsWindowEnabled(page));
  EXPECT_EQ(IsDlgButtonChecked(page, kGrayBox), static_cast<uint32_t>(kBstUnchecked));
}

TEST_F(DialogTest, OkInASubDialogKeepsItsChangesAndThePageShowsThem) {
  const WindowHandle page = OpenPage();
  PushModalScript([&](WindowHandle sub) {
    ASSERT_TRUE(ClickButton(sub, kGrayBox));
    ASSERT_TRUE(ClickButton(sub, kIdOk));
  });
  ASSERT_TRUE(ClickButton(page, kOpenSub));
  EXPECT_EQ(opener_->result, kIdOk);
  EXPECT_EQ(Setting(A::PrintColorAsGray), 1);
  EXPECT_EQ(Setting(A::Collate), 0);
  // The page's boxes were not touched directly. They are refreshed after the sub-dialog closes.
  EXPECT_EQ(IsDlgButtonChecked(page, kGrayBox), static_cast<uint32_t>(kBstChecked));
  EXPECT_EQ(IsDlgButtonChecked(page, kCollateBox), static_cast<uint32_t>(kBstUnchecked));
}

TEST_F(DialogTest, EnterPressesTheDefaultButtonAndEscapeCancels) {
  GModalDialog sub(kSubTemplate, session_.get(), 0, 0);
  sub.AddWrapper(new GCheckBoxWrapper(new GAttributeFeature(session_.get(), A::PrintColorAsGray), kGrayTable));
  PushModalScript([&](WindowHandle dialog) {
    ClickButton(dialog, kGrayBox);
    // While the dialog runs, the session's owner window is the one passed to DoModal.
    EXPECT_EQ(session_->OwnerWindow(), 0x99u);
    PressEnter(dialog);
  });
  EXPECT_EQ(sub.DoModal(0x99, 1), kIdOk);
  EXPECT_EQ(Setting(A::PrintColorAsGray), 1);
  // The same dialog object runs a second time. Grayscale is on from the first run, so this click
  // turns it off and Escape has to turn it on again.
  PushModalScript([&](WindowHandle dialog) {
    ClickButton(dialog, kGrayBox);
    PressEscape(dialog);
  });
  EXPECT_EQ(sub.DoModal(0, 1), kIdCancel);
  EXPECT_EQ(Setting(A::PrintColorAsGray), 1);
}

TEST_F(DialogTest, ASubDialogOpenedUnderTwoUpdateLevelsLeavesTwoOpen) {
  GModalDialog sub(kSubTemplate, session_.get(), 0, 0);
  // Two levels are opened under different windows, to see which of the two is put back.
  session_->BeginUpdate(0x55);
  session_->BeginUpdate(0x66);
  PushModalScript([&](WindowHandle dialog) {
    // The levels are set aside while the dialog is up, so changes made in it can be shown at once.
    EXPECT_EQ(session_->UpdateDepth(), 0);
    ClickButton(dialog, kIdOk);
  });
  EXPECT_EQ(sub.DoModal(0, 0), kIdOk);
  EXPECT_EQ(session_->UpdateDepth(), 2);
  // The update window is that of the first level, 0x55, not that of the second.
  EXPECT_EQ(session_->UpdateWindow(), 0x55u);
  EXPECT_EQ(session_->IsRefreshPending(), 0);  // pending, but hidden at depth 2
  session_->EndUpdate();
  // At depth 1 the refresh that was held back at depth 2 can be seen.
  EXPECT_EQ(session_->IsRefreshPending(), 1);
}

TEST_F(DialogTest, ALockedFeatureKeepsItsControlsDisabled) {
  // Has to be set before the page opens, because that is when its controls get their states.
  data_.flags = UIDataFlags::kNoPermission;
  const WindowHandle page = OpenPage();
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kCollateBox)));
  // A disabled control refuses the click, so the setting below is unchanged.
  EXPECT_FALSE(ClickButton(page, kCollateBox));
  EXPECT_EQ(Setting(A::Collate), 1);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, kOpenSub)));  // no model, no lock
}

TEST_F(DialogTest, EnableAndShowStatesAreCachedUntilTheWrapperIsAttachedAgain) {
  const WindowHandle page = OpenPage();
  // A second wrapper on controls the page already has, so that its states can be set without going
  // through the settings.
  GCheckBoxWrapper wrapper(new GAttributeFeature(session_.get(), A::PrintColorAsGray), kGrayTable);
  wrapper.Attach(page);
  // Disabling the wrapper reaches both of its items, the box and the label.
  wrapper.SetState(FeatureState::kDisabled);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kGrayBox)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kLabel)));
  wrapper.EnableItem(0, 1);  // the wrapper as a whole is disabled
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kGrayBox)));
  // Enables the window without the wrapper's knowledge, which makes it visible whether the next
  // call sends anything.
  EnableWindow(GetDlgItem(page, kGrayBox), 1);
  wrapper.EnableAll(0);  // same state: nothing sent
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, kGrayBox)));
  // Attaching forgets the remembered states, so the same call now reaches the window.
  wrapper.Attach(page);
  wrapper.EnableAll(0);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kGrayBox)));
  wrapper.SetState(FeatureState::kHidden);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, kLabel)));
  wrapper.ShowItem(1, 1);  // the wrapper as a whole is hidden
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, kLabel)));
  // Brings back both states at once: the controls are visible and also enabled, though they had
  // been disabled before they were hidden.
  wrapper.SetState(FeatureState::kShown);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, kLabel)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, kLabel)));
}

TEST_F(DialogTest, ContextHelpUsesTheMergedTableForEveryControl) {
  const WindowHandle page = OpenPage();
  // Joins the tables of the wrappers in the order in which they were added.
  page_->BuildControlTable();
  HelpInfo info;
  info.item = GetDlgItem(page, kOpenSub);
  SendMessageW(page, Wm::kHelp, 0, reinterpret_cast<LParam>(&info));
  ASSERT_EQ(HelpLog().size(), 1u);
  EXPECT_EQ(HelpLog()[0].command, kHelpWmHelp);
  EXPECT_EQ(HelpLog()[0].file, session_->GetHelpFilePath());
  // The tables' own end markers are dropped and a single pair of zeros closes the whole. The
  // opener's pair stays although its help id is 0, as only a control id of 0 marks the end.
  const std::vector<int32_t> merged = {kCollateBox, 3101, kGrayBox, 3102, kLabel, -1, kOpenSub, 0, 0, 0};
  EXPECT_EQ(HelpLog()[0].table, merged);
}

TEST_F(DialogTest, WithoutAMergedTableOnlyAWrapperWithARealHelpIdAnswers) {
  const WindowHandle page = OpenPage();
  // The click is on the label, whose own help id is -1. The wrapper still answers because it also
  // has the box with its real id.
  SendMessageW(page, Wm::kContextMenu, GetDlgItem(page, kLabel), 0);
  ASSERT_EQ(HelpLog().size(), 1u);
  EXPECT_EQ(HelpLog()[0].command, kHelpContextMenu);
  // Only the answering wrapper's table is passed on, not those of the whole page.
  EXPECT_EQ(HelpLog()[0].table, (std::vector<int32_t>{kGrayBox, 3102, kLabel, -1, 0, 0}));
  // The opener has no real help id: the message goes to the wrapper, which
  // takes only commands.
  SendMessageW(page, Wm::kContextMenu, GetDlgItem(page, kOpenSub), 0);
  EXPECT_EQ(HelpLog().size(), 1u);
  EXPECT_EQ(session_->UpdateDepth(), 0);
}

TEST_F(DialogTest, TheHelpButtonOpensTheDialogsOwnTopic) {
  GModalDialog sub(kSubTemplate, session_.get(), 1, 4321);
  sub.AddWrapper(new GCheckBoxWrapper(new GAttributeFeature(session_.get(), A::PrintColorAsGray), kGrayTable));
  sub.BuildControlTable();
  PushModalScript([&](WindowHandle dialog) {
    // The Help button and the help notification are two ways to the same topic, hence two entries
    // in the log.
    ClickButton(dialog, kIdHelp);
    SendNotify(dialog, Nc::kPsnHelp);
    ClickButton(dialog, kIdOk);
  });
  sub.DoModal(0, 0);
  ASSERT_EQ(HelpLog().size(), 2u);
  for (const HelpCall& call : HelpLog()) {
    EXPECT_EQ(call.command, kHelpContext);
    EXPECT_EQ(call.data, 4321u);
  }
}

TEST_F(DialogTest, SetActiveRefreshesEveryControlFromTheSettings) {
  const WindowHandle page = OpenPage();
  Set(A::Collate, 0);  // changed behind the page's back
  // Still checked: changing a setting directly doesn't refresh the page.
  EXPECT_EQ(IsDlgButtonChecked(page, kCollateBox), static_cast<uint32_t>(kBstChecked));
  SendNotify(page, Nc::kPsnSetActive);
  EXPECT_EQ(IsDlgButtonChecked(page, kCollateBox), static_cast<uint32_t>(kBstUnchecked));
  SendNotify(page, Nc::kPsnKillActive);
  // Becoming active and inactive have to balance, so no update level stays open.
  EXPECT_EQ(session_->UpdateDepth(), 0);
}

TEST_F(DialogTest, MessagesBeforeTheDialogIsKnownAreAnsweredWithZero) {
  // Created with neither a dialog procedure nor a creation parameter, so no dialog object is tied
  // to this window.
  const WindowHandle bare = CreateDialogParamW(nullptr, kInnerTemplate, 0, nullptr, 0);
  ASSERT_NE(bare, 0u);
  EXPECT_EQ(GModalDialog::ModalDlgProc(bare, Wm::kCommand, kIdOk, 0), 0);
  EXPECT_EQ(GPropertyPage::PropertyPageProc(bare, Wm::kCommand, kIdOk, 0), 0);
  EXPECT_EQ(GTimedModalDialog::ModalDlgProc(bare, Wm::kTimer, 1, 0), 0);
}

// The page as a person would see it: each control where its template puts it,
// showing the settings.
TEST_F(DialogTest, ARenderedPageShowsItsControlsWhereTheTemplatePutsThem) {
  const WindowHandle page = OpenPage();
  // Counts the pixels in the text colour. Right and bottom are exclusive, as in the templates'
  // rectangles.
  auto marks = [](const GImage& image, const Rect& box) {
    int32_t n = 0;
    for (int32_t y = box.top; y < box.bottom; ++y)
      for (int32_t x = box.left; x < box.right; ++x) n += image.At(x, y) == SysColour::kText ? 1 : 0;
    return n;
  };
  const GImage before = RenderDialog(page);
  ASSERT_EQ(before.Width(), 400);
  ASSERT_EQ(before.Height(), 300);
  const Rect collateBox{10, 13, 23, 27};  // the 13-pixel box, vertically centred in 10..30
  const Rect grayBox{10, 43, 23, 57};
  // Two pixels are taken off each side, so that only the tick counts and not the frame of the box.
  EXPECT_GT(marks(before, {collateBox.left + 2, collateBox.top + 2, collateBox.right - 2, collateBox.bottom - 2}), 3);
  EXPECT_EQ(marks(before, {grayBox.left + 2, grayBox.top + 2, grayBox.right - 2, grayBox.bottom - 2}), 0);
  EXPECT_EQ(before.At(10, 80), SysColour::kHighlight);   // the button's raised frame
  // The button covers 10 to 100 across and 80 to 100 down with exclusive ends, so its last pixel
  // is at (99, 99).
  EXPECT_EQ(before.At(99, 99), SysColour::kDarkShadow);
  EXPECT_EQ(before.At(300, 200), SysColour::kButtonFace);
  ASSERT_TRUE(ClickButton(page, kGrayBox));
  const GImage after = RenderDialog(page);
  // One click swaps the ticks: it turns grayscale on, and the rule turns collation off.
  EXPECT_EQ(marks(after, {collateBox.left + 2, collateBox.top + 2, collateBox.right - 2, collateBox.bottom - 2}), 0);
  EXPECT_GT(marks(after, {grayBox.left + 2, grayBox.top + 2, grayBox.right - 2, grayBox.bottom - 2}), 3);
}

// ---- timed notices ----

constexpr uint16_t kNoticeTemplate = 7000;

// Six text controls, the box that stops the notice, and OK. The texts share one rectangle, which
// does no harm as notices are read by control id and not rendered.
void RegisterNotice() {
  DialogTemplate notice{kNoticeTemplate, u"Notice", {0, 0, 300, 200}, {}};
  for (int32_t id : {11541, 11542, 11543, 11544, 11545, 11546})
    notice.controls.push_back({static_cast<uint16_t>(id), ControlKind::kRichEdit, u"", {10, 10, 290, 30}});
  notice.controls.push_back({GTimedModalDialog::kDontShowAgain, ControlKind::kCheckBox, u"Do not show again",
                             {10, 150, 200, 170}});
  notice.controls.push_back({static_cast<uint16_t>(kIdOk), ControlKind::kDefaultButton, u"OK", {220, 150, 290, 170}});
  RegisterDialogTemplate(notice);
}

TEST_F(DialogTest, ATimedNoticeClosesItselfAfterItsSeconds) {
  RegisterNotice();
  // The time is 3 seconds. The attribute after it is the setting that decides whether the notice
  // appears; collation stands in because it starts as on.
  GTimedModalDialog notice(kNoticeTemplate, session_.get(), 3, A::Collate, 0, 0);
  const uint32_t start = GetTickCount();
  // No script is pushed, so only the timer can end the notice, and it ends as if OK had been
  // pressed.
  EXPECT_EQ(notice.DoModal(0, 0), kIdOk);
  const uint32_t shown = GetTickCount() - start;
  // The lower bound is exact; the upper one leaves 250 milliseconds for the tick on which the end
  // is noticed.
  EXPECT_GE(shown, 3000u);
  EXPECT_LT(shown, 3250u);
  // Running out of time is not a wish to stop the notice, so the setting stays on.
  EXPECT_EQ(Setting(A::Collate), 1);
}

TEST_F(DialogTest, ATimedNoticeWhoseSettingIsOffEndsAtOnce) {
  RegisterNotice();
  // Grayscale is off in the sample settings, so this notice is not wanted.
  GTimedModalDialog notice(kNoticeTemplate, session_.get(), 3, A::PrintColorAsGray, 0, 0);
  const uint32_t start = GetTickCount();
  EXPECT_EQ(notice.DoModal(0, 0), kIdOk);
  // The clock has not moved, and yet the result is the same kIdOk as for a notice that was shown.
  EXPECT_EQ(GetTickCount(), start);
}

TEST_F(DialogTest, DontShowAgainTurnsTheNoticesSettingOff) {
  RegisterNotice();
  GTimedModalDialog notice(kNoticeTemplate, session_.get(), 5, A::Collate, 0, 0);
  PushModalScript([](WindowHandle dialog) {
    // One second of the five has passed, so it is the click on OK and not the timer that ends the
    // notice.
    AdvanceClock(1000);
    ASSERT_TRUE(ClickButton(dialog, GTimedModalDialog::kDontShowAgain));
    ASSERT_TRUE(ClickButton(dialog, kIdOk));
  });
  EXPECT_EQ(notice.DoModal(0, 0), kIdOk);
  EXPECT_EQ(Setting(A::Collate), 0);
}

TEST_F(DialogTest, AResourceModuleNoticeShowsItsTextsAndClosesAfterItsTime) {
  RegisterNotice();
  // The time is in milliseconds here, whereas the notice tied to a setting takes seconds.
  GTimedDialog notice(kNoticeTemplate, 4000, {u"one", u"two", u"three", u"four", u"five"});
  std::vector<std::u16string> shown;
  PushModalScript([&](WindowHandle dialog) {
    // The texts don't go into the controls in id order: the second lands in 11544 and the third in
    // 11542. Reading the controls in this sequence gives the list back as it was passed in.
    for (int32_t id : {11541, 11544, 11542, 11543, 11546}) shown.push_back(WindowText(GetDlgItem(dialog, id)));
    // The resource module is loaded while the notice is up, and the checks at the end show that it
    // is released afterwards.
    EXPECT_EQ(ResourceModuleLoadCount(), 1);
  });
  const uint32_t start = GetTickCount();
  EXPECT_EQ(notice.DoModal(0, u"Quvantis ColourLaser 5500 PCL XL"), kIdOk);
  EXPECT_EQ(GetTickCount() - start, 4000u);
  EXPECT_EQ(shown, (std::vector<std::u16string>{u"one", u"two", u"three", u"four", u"five"}));
  EXPECT_EQ(notice.ShowAgain(), 1);
  EXPECT_EQ(ResourceModuleLoadCount(), 0);
  EXPECT_EQ(GetResourceModule(), nullptr);
}

TEST_F(DialogTest, TheNoticesHeadingsGetABoldCopyOfItsFont) {
  RegisterNotice();
  GTimedDialog notice(kNoticeTemplate, 1000, {u"a", u"b", u"c", u"d", u"e"});
  std::vector<FontInfo> fonts;
  PushModalScript([&](WindowHandle dialog) {
    // The first and last of these keep the dialog's font; the three between them are the headings.
    for (int32_t id : {11541, 11543, 11542, 11545, 11544})
      fonts.push_back(*reinterpret_cast<const FontInfo*>(SendDlgItemMessageW(dialog, id, Wm::kGetFont, 0, 0)));
  });
  notice.DoModal(0, u"Quvantis ColourLaser 5500 PCL XL");
  ASSERT_EQ(fonts.size(), 5u);
  // The bold font has to equal the dialog's font in all but weight and quality.
  FontInfo bold = *DialogFont();
  bold.weight = 700;
  bold.quality = kProofQuality;
  EXPECT_EQ(fonts[0], *DialogFont());
  EXPECT_EQ(fonts[1], bold);
  EXPECT_EQ(fonts[2], bold);
  EXPECT_EQ(fonts[3], bold);
  EXPECT_EQ(fonts[4], *DialogFont());
}

TEST_F(DialogTest, ANoticeWithoutItsResourceModuleIsNotShown) {
  RegisterNotice();
  GTimedDialog notice(kNoticeTemplate, 4000, {});
  // The second argument names the module. When it can't be loaded the result is -1, which no
  // button gives, and no load is left counted.
  EXPECT_EQ(notice.DoModal(0, u"no such module"), -1);
  EXPECT_EQ(ResourceModuleLoadCount(), 0);
  PushModalScript([](WindowHandle dialog) {
    ClickButton(dialog, GTimedDialog::kDontShowAgain);
    ClickButton(dialog, kIdOk);
  });
  // The same object can still be shown after the failed attempt.
  EXPECT_EQ(notice.DoModal(0, u"Quvantis ColourLaser 5500 PCL XL"), kIdOk);
  EXPECT_EQ(notice.ShowAgain(), 0);
}

// ---- the quick-set name prompt ----

TEST_F(DialogTest, TheNamePromptTakesANameWithACharacterOtherThanABlank) {
  // The last argument limits the length of the text, and the one before it selects the prompt
  // shown, here "Off".
  GGetStringDialog prompt(0, 11032, 8);
  PushModalScript([](WindowHandle dialog) {
    EXPECT_EQ(WindowText(GetDlgItem(dialog, GGetStringDialog::kPrompt)), u"Off");
    // OK starts disabled because the field is empty.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, kIdOk)));
    ASSERT_TRUE(TypeText(dialog, GGetStringDialog::kEdit, u"    "));
    // Four blanks are still no name, so OK stays disabled and refuses the click.
    EXPECT_FALSE(ClickButton(dialog, kIdOk));
    ASSERT_TRUE(TypeText(dialog, GGetStringDialog::kEdit, u"  A "));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, kIdOk)));
    ASSERT_TRUE(ClickButton(dialog, kIdOk));
  });
  EXPECT_EQ(prompt.DoModal(), kIdOk);
  // The blanks only matter for enabling OK; the name is returned as typed, with its leading and
  // trailing blanks.
  EXPECT_EQ(prompt.Text(), u"  A ");
  GGetStringDialog limited(0, 1, 3);
  PushModalScript([](WindowHandle dialog) {
    TypeText(dialog, GGetStringDialog::kEdit, u"abcdef");
    ClickButton(dialog, kIdCancel);
  });
  EXPECT_EQ(limited.DoModal(), kIdCancel);
  // The limit of 3 cuts the six typed letters to "abc". The text can be read even though the
  // prompt was cancelled, so callers have to go by the result of DoModal.
  EXPECT_EQ(limited.Text(), u"abc");
}

}  // namespace
}  // namespace sessiontest
