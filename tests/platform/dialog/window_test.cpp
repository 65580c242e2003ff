// The headless window system: controls answer their messages, dialog
// procedures get theirs synchronously, subclasses see messages first, modal
// dialogs run their script and expire on the virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dialog/window.h"

namespace window_test {

namespace {

// Drives the window system through its Win32-style calls and checks the results and the messages a
// dialog procedure receives. Recorder, the procedure of most tests, logs into the global gSeen and
// ends the dialog with 42 for OK or 7 for a timer, so a modal result tells which path closed it.
// The fixture resets the window system, empties the log and registers the template before each
// test. Scripts and answers must be queued before the call that uses them, because modal calls
// return only when finished.
constexpr uint16_t kTemplate = 900;

struct Seen {
  uint32_t message;
  WParam wParam;
};
// Global because a dialog procedure is a plain function with no context argument; tests clear it
// after creating a dialog to drop the creation messages.
std::vector<Seen> gSeen;

LResult Recorder(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  gSeen.push_back({message, wParam});
  if (message == Wm::kInitDialog) SetWindowLongPtrW(window, kDwlUser, lParam);
  // The low word of wParam is the control's id; the notification code in the high word is not
  // looked at.
  if (message == Wm::kCommand && LoWord(wParam) == kIdOk) EndDialog(window, 42);
  if (message == Wm::kTimer) EndDialog(window, 7);
  return 0;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetWindowSystem();
    gSeen.clear();
    // The optional values after a rectangle are visible, enabled and group: edit 22 starts
    // disabled, and radio buttons 11 and 12 share group 1.
    RegisterDialogTemplate({kTemplate, u"Test", {0, 0, 200, 100},
                            {{1, ControlKind::kDefaultButton, u"OK", {10, 70, 60, 90}},
                             {10, ControlKind::kCheckBox, u"Box", {10, 10, 100, 20}},
                             {11, ControlKind::kRadioButton, u"A", {10, 25, 100, 35}, true, true, 1},
                             {12, ControlKind::kRadioButton, u"B", {10, 40, 100, 50}, true, true, 1},
                             {20, ControlKind::kComboBox, u"", {110, 10, 190, 20}},
                             {21, ControlKind::kMultiListBox, u"", {110, 25, 190, 60}},
                             {22, ControlKind::kEdit, u"", {110, 65, 190, 75}, true, false},
                             {23, ControlKind::kUpDown, u"", {110, 80, 190, 90}}}});
  }
  void TearDown() override { ResetWindowSystem(); }
};

TEST_F(WindowTest, ADialogIsBuiltFromItsTemplateAndGetsInitDialogWithItsParameter) {
  const WindowHandle dialog = CreateDialogParamW(nullptr, kTemplate, 0, Recorder, 1234);
  ASSERT_NE(dialog, 0u);
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].message, Wm::kInitDialog);
  EXPECT_EQ(GetWindowLongPtrW(dialog, kDwlUser), 1234);
  EXPECT_EQ(GetDlgCtrlID(GetDlgItem(dialog, 20)), 20);
  EXPECT_EQ(GetParent(GetDlgItem(dialog, 20)), dialog);
  EXPECT_EQ(GetDlgItem(dialog, 99), 0u);
  EXPECT_EQ(DefaultButtonId(dialog), 1);
  EXPECT_EQ(ChildWindowFromPoint(dialog, 15, 12), GetDlgItem(dialog, 10));
  // No template 901 is registered, so creation fails with a zero handle.
  EXPECT_EQ(CreateDialogParamW(nullptr, 901, 0, Recorder, 0), 0u);
}

TEST_F(WindowTest, UserActionsReachTheDialogAsCommands) {
  const WindowHandle dialog = CreateDialogParamW(nullptr, kTemplate, 0, Recorder, 0);
  gSeen.clear();
  ASSERT_TRUE(ClickButton(dialog, 10));
  EXPECT_EQ(IsDlgButtonChecked(dialog, 10), static_cast<uint32_t>(kBstChecked));
  ASSERT_TRUE(ClickButton(dialog, 11));
  ASSERT_TRUE(ClickButton(dialog, 12));
  // Clicking 12 cleared 11 because they share a group; the check box is unaffected by either.
  EXPECT_EQ(IsDlgButtonChecked(dialog, 11), static_cast<uint32_t>(kBstUnchecked));
  EXPECT_EQ(IsDlgButtonChecked(dialog, 12), static_cast<uint32_t>(kBstChecked));
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 12));
  EXPECT_FALSE(TypeText(dialog, 22, u"x"));  // disabled
  EnableWindow(GetDlgItem(dialog, 22), 1);
  ASSERT_TRUE(TypeText(dialog, 22, u"x"));
  // Three clicks and one accepted edit; the refused typing, the enabling and the focus changes add
  // no message to the log.
  ASSERT_EQ(gSeen.size(), 4u);
  EXPECT_EQ(gSeen[0].wParam, MakeWParam(10, Nc::kBnClicked));
  EXPECT_EQ(gSeen[3].wParam, MakeWParam(22, Nc::kEnChange));
  ShowWindow(GetDlgItem(dialog, 10), kSwHide);
  EXPECT_FALSE(ClickButton(dialog, 10));
}

TEST_F(WindowTest, ComboAndListBoxesKeepItemsDataAndSelection) {
  const WindowHandle dialog = CreateDialogParamW(nullptr, kTemplate, 0, Recorder, 0);
  const std::u16string a = u"Letter";
  const std::u16string b = u"A4";
  EXPECT_EQ(SendDlgItemMessageW(dialog, 20, Cm::kCbAddString, 0, reinterpret_cast<LParam>(a.c_str())), 0);
  EXPECT_EQ(SendDlgItemMessageW(dialog, 20, Cm::kCbAddString, 0, reinterpret_cast<LParam>(b.c_str())), 1);
  SendDlgItemMessageW(dialog, 20, Cm::kCbSetItemData, 1, 9);
  EXPECT_EQ(SendDlgItemMessageW(dialog, 20, Cm::kCbGetItemData, 1, 0), 9);
  // Adding items selects nothing, so the selection is still -1.
  EXPECT_EQ(SendDlgItemMessageW(dialog, 20, Cm::kCbGetCurSel, 0, 0), -1);
  // Index 5 is beyond the two items and gives the error value.
  EXPECT_EQ(SendDlgItemMessageW(dialog, 20, Cm::kCbGetLbTextLen, 5, 0), Cm::kError);
  ASSERT_TRUE(SelectItem(dialog, 20, 1));
  EXPECT_EQ(SendDlgItemMessageW(dialog, 20, Cm::kCbGetCurSel, 0, 0), 1);
  EXPECT_EQ(WindowText(GetDlgItem(dialog, 20)), u"A4");
  for (const char16_t* text : {u"one", u"two", u"three"})
    SendDlgItemMessageW(dialog, 21, Cm::kLbAddString, 0, reinterpret_cast<LParam>(text));
  // In a multiple-selection list each call adds to the selection, so items 0 and 2 both stay
  // selected.
  SelectItem(dialog, 21, 0);
  SelectItem(dialog, 21, 2);
  EXPECT_EQ(SendDlgItemMessageW(dialog, 21, Cm::kLbGetSelCount, 0, 0), 2);
  int32_t items[4] = {};
  // The 4 is the capacity of the array; the result is the number of indices written, in ascending
  // order here.
  EXPECT_EQ(SendDlgItemMessageW(dialog, 21, Cm::kLbGetSelItems, 4, reinterpret_cast<LParam>(items)), 2);
  EXPECT_EQ(items[0], 0);
  EXPECT_EQ(items[1], 2);
  char16_t buffer[8] = {};
  // The size 2 counts the terminator, so "A4" is cut to one character and the call returns 1.
  EXPECT_EQ(GetWindowTextW(GetDlgItem(dialog, 20), buffer, 2), 1);
  EXPECT_EQ(std::u16string(buffer), u"A");
}

TEST_F(WindowTest, TheNewestSubclassSeesAControlsMessagesFirst) {
  const WindowHandle dialog = CreateDialogParamW(nullptr, kTemplate, 0, Recorder, 0);
  const WindowHandle edit = GetDlgItem(dialog, 22);
  std::vector<std::string> order;
  SubclassWindow(edit, [&](WindowHandle, uint32_t m, WParam w, LParam l, const auto& next) {
    order.push_back("first");
    return next(m, w, l);
  });
  SubclassWindow(edit, [&](WindowHandle, uint32_t m, WParam w, LParam l, const auto& next) {
    order.push_back("second");
    if (m == Wm::kSetText) return LResult{0};  // swallowed
    return next(m, w, l);
  });
  SetWindowTextW(edit, u"kept out");
  // Reading through WindowText leaves the order list at one entry, so it bypasses the subclasses,
  // while GetWindowTextLengthW below passes through both.
  EXPECT_EQ(WindowText(edit), u"");
  EXPECT_EQ(order, (std::vector<std::string>{"second"}));
  EXPECT_EQ(GetWindowTextLengthW(edit), 0);
  EXPECT_EQ(order, (std::vector<std::string>{"second", "second", "first"}));
}

TEST_F(WindowTest, AModalDialogRunsItsScriptAndReturnsTheEndResult) {
  // The script runs inside DialogBoxParamW: the click on button 1 sends kCommand to Recorder,
  // which ends the dialog with 42.
  PushModalScript([](WindowHandle dialog) {
    EXPECT_EQ(ModalDepth(), 1);
    ClickButton(dialog, 1);
  });
  EXPECT_EQ(DialogBoxParamW(nullptr, kTemplate, 0, Recorder, 0), 42);
  EXPECT_EQ(gSeen.back().message, Wm::kDestroy);
  EXPECT_EQ(ModalDepth(), 0);
  // A missing template gives -1 here, unlike the zero handle of CreateDialogParamW.
  EXPECT_EQ(DialogBoxParamW(nullptr, 901, 0, Recorder, 0), -1);
  // No script and no timer: the user closes it.
  EXPECT_EQ(DialogBoxParamW(nullptr, kTemplate, 0, Recorder, 0), kIdCancel);
}

TEST_F(WindowTest, TimersFireOnTheVirtualClockWithoutSleeping) {
  // The script leaves the dialog open with a timer pending, so the modal loop has to move the
  // clock on to reach it.
  PushModalScript([](WindowHandle dialog) { SetTimer(dialog, 5, 60000); });
  const uint32_t start = GetTickCount();
  EXPECT_EQ(DialogBoxParamW(nullptr, kTemplate, 0, Recorder, 0), 7);
  // The unsigned difference stays right even if the tick count wraps; exactly one period passes
  // before Recorder ends the dialog.
  EXPECT_EQ(GetTickCount() - start, 60000u);
  const WindowHandle dialog = CreateDialogParamW(nullptr, kTemplate, 0, Recorder, 0);
  SetTimer(dialog, 3, 100);
  gSeen.clear();
  // A 100 ms timer comes due at 100, 200 and 300 within 350 ms, hence three messages. It repeats
  // until killed, even though Recorder calls EndDialog on this modeless dialog each time.
  AdvanceClock(350);
  EXPECT_EQ(gSeen.size(), 3u);
  EXPECT_TRUE(KillTimer(dialog, 3));
  EXPECT_FALSE(HasTimer(dialog, 3));
  DestroyWindow(dialog);
  EXPECT_FALSE(IsWindow(dialog));
}

// Starts a repeating timer but never ends the dialog, so ticks alone would keep a modal loop
// running for ever.
LResult Ticks(WindowHandle window, uint32_t message, WParam, LParam) {
  if (message == Wm::kInitDialog) SetTimer(window, 1, 1000);
  return 0;
}

TEST_F(WindowTest, ADialogWhoseTimerNeverClosesItIsClosedByTheUser) {
  EXPECT_EQ(DialogBoxParamW(nullptr, kTemplate, 0, Ticks, 0), kIdCancel);
}

TEST_F(WindowTest, MessageBoxesAreRecordedAndAnsweredFromTheScript) {
  // One answer serves one box: the first takes the 6, and the second finds the queue empty and
  // gets kIdOk.
  PushMessageBoxAnswer(6);
  EXPECT_EQ(MessageBoxW(3, u"Replace?", u"Quick Sets", 4), 6);
  EXPECT_EQ(MessageBoxW(3, u"Done", u"Quick Sets", 0), kIdOk);
  ASSERT_EQ(MessageBoxLog().size(), 2u);
  EXPECT_EQ(MessageBoxLog()[0].text, u"Replace?");
  EXPECT_EQ(MessageBoxLog()[0].style, 4u);
}

TEST_F(WindowTest, FileDialogsAreRecordedAndAnsweredFromTheScript) {
  std::u16string path = u"unchanged";
  // With no answer queued the dialog counts as cancelled: it returns false, leaves the path alone
  // and is still logged.
  EXPECT_FALSE(GetOpenFileNameW(5, u"Open Watermark", u"*.wmk", &path));
  EXPECT_EQ(path, u"unchanged");
  PushFileDialogAnswer(u"/home/user/marks.wmk");
  EXPECT_TRUE(GetSaveFileNameW(5, u"Save Watermark", u"*.wmk", &path));
  EXPECT_EQ(path, u"/home/user/marks.wmk");
  ASSERT_EQ(FileDialogLog().size(), 2u);
  EXPECT_FALSE(FileDialogLog()[0].save);
  EXPECT_TRUE(FileDialogLog()[1].save);
  EXPECT_EQ(FileDialogLog()[1].title, u"Save Watermark");
}

TEST_F(WindowTest, EnterPressesTheDefaultButton) {
  // Enter acts as a click on button 1, the template's default button, so Recorder returns the same
  // 42 as for a click.
  PushModalScript([](WindowHandle dialog) { EXPECT_TRUE(PressEnter(dialog)); });
  EXPECT_EQ(DialogBoxParamW(nullptr, kTemplate, 0, Recorder, 0), 42);
}

TEST_F(WindowTest, UpDownPositionsStayInTheirRange) {
  const WindowHandle dialog = CreateDialogParamW(nullptr, kTemplate, 0, Recorder, 0);
  // The low word holds the maximum and the high word the minimum, so the range is 1 to 99 and the
  // 150 below is clamped to 99.
  SendDlgItemMessageW(dialog, 23, Cm::kUdmSetRange, 0, (1 << 16) | 99);
  gSeen.clear();
  ASSERT_TRUE(SetUpDownPosition(dialog, 23, 150));
  EXPECT_EQ(SendDlgItemMessageW(dialog, 23, Cm::kUdmGetPos, 0, 0), 99);
  // The clamped change still succeeds and notifies the dialog once.
  ASSERT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(gSeen[0].message, Wm::kNotify);
}

}  // namespace

}  // namespace window_test
