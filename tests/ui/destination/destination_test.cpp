// The Destination tab and the Job Retention Options dialog on the document
// sheet of the sample model, driven as a user drives them: the retention
// modes, the names the job is kept under, the PIN, OK and Cancel, and the
// DEVMODE the sheet hands back.
#include <algorithm>
#include <filesystem>
#include <functional>

#include "core/binarydata.h"
#include "platform/dialog/canvas.h"
#include "platform/os/registry.h"
#include "settings/devmode.h"
#include "tests/ui/destination/destinationfixture.h"
#include "winnt40/controls.h"
#include "winnt40/pagebuilders.h"
#include "winnt40/uiutil.h"

namespace destinationtest {
namespace {

// Reads the list through the combo box messages, as a program would. An entry must fit into 255
// characters and its terminator.
std::vector<std::u16string> ComboItems(WindowHandle dialog, int32_t id) {
  std::vector<std::u16string> items;
  const int32_t count = static_cast<int32_t>(SendDlgItemMessageW(dialog, id, Cm::kCbGetCount, 0, 0));
  for (int32_t i = 0; i < count; ++i) {
    char16_t buffer[256] = {};
    SendDlgItemMessageW(dialog, id, Cm::kCbGetLbText, static_cast<WParam>(i), reinterpret_cast<LParam>(buffer));
    items.emplace_back(buffer);
  }
  return items;
}

// ---- the tab ----

TEST_F(DestinationTest, APageSetAskingForItGetsTheTabAfterTheDocumentTabs) {
  PropSheetPageW* entry = DestinationEntry();
  ASSERT_NE(entry, nullptr);
  // The tab comes last, after the document tabs.
  EXPECT_EQ(entry, &entries_.back());
  ASSERT_NE(entry->title, nullptr);
  EXPECT_EQ(std::u16string(entry->title), u"Destination");
  EXPECT_EQ(entry->flags & PageFlags::kHasHelp, PageFlags::kHasHelp);
  // The standard document set has no such tab.
  GUIData plain;
  plain.driver = data_.driver;
  plain.pageSet = BuiltInPages::kDocumentSet;
  // entries_ holds the document tabs and the Destination tab, so the document set alone counts one
  // fewer.
  EXPECT_EQ(UI_INITIALIZE(&plain, 0), static_cast<int16_t>(entries_.size() - 1));
  plain.pageSet = BuiltInPages::kDestinationSet;
  EXPECT_EQ(UI_INITIALIZE(&plain, 0), 0);
}

// Availability decides whether the group is shown, and setting 579 only whether the Settings
// button can be used. An absent setting 579 counts as allowed.
TEST_F(DestinationTest, DestinationFeaturesFollowTheRetentionAvailability) {
  struct Case {
    const char* name;
    int16_t available;
    int16_t settingsAllowed;  // -1: setting 579 absent
    bool shown;
    bool settingsEnabled;
  } cases[] = {{"not installed", 0, -1, false, false},
               {"installed", 1, -1, true, true},
               {"installed, settings allowed", 1, 1, true, true},
               {"installed, settings refused", 1, 0, true, false}};
  for (const Case& c : cases) {
    Preset(D::kRetentionAvailable, c.available);
    // Not preset for -1, so that the row runs with the setting missing and not with a value of its
    // own.
    if (c.settingsAllowed >= 0) Preset(D::kSettingsAllowed, c.settingsAllowed);
    const WindowHandle page = ShowPage();
    ASSERT_NE(page, 0u) << c.name;
    for (int32_t id : {D::kFeaturesGroup, D::kFeaturesCombo, D::kSettingsButton})
      EXPECT_EQ(Visible(page, id), c.shown) << c.name << " " << id;
    EXPECT_EQ(Enabled(page, D::kSettingsButton), c.settingsEnabled) << c.name;
    EXPECT_EQ(ComboItems(page, D::kFeaturesCombo), std::vector<std::u16string>{u"Job Retention"}) << c.name;
    EXPECT_EQ(ItemText(page, D::kFeaturesCombo), u"Job Retention") << c.name;
    // Each row needs a page built from its own settings. The old window is destroyed and page_
    // cleared before the next ShowPage, and setting 579 is taken out so that it cannot leak into a
    // row that wants it absent.
    DestroyWindow(page);
    page_ = 0;
    delete Settings()->RemoveById(D::kSettingsAllowed);
  }
}

TEST_F(DestinationTest, OutputBinListsTheTopBinAndStoresTheChoice) {
  const WindowHandle page = ShowPage();
  // The rear bin (code 2) is not a bin the list offers.
  EXPECT_EQ(ComboItems(page, D::kBinCombo), std::vector<std::u16string>{u"Top Bin (face down)"});
  EXPECT_EQ(ItemText(page, D::kBinCombo), u"Top Bin (face down)");
  EXPECT_EQ(ComboItems(page, D::kOptionsCombo), std::vector<std::u16string>{u"(None)"});
  // With "(None)" as its only entry the options list offers no choice and is disabled.
  EXPECT_FALSE(Enabled(page, D::kOptionsCombo));
  // Set to a value the choice cannot produce. Selecting entry 0 must then store 1, the bin's code
  // and not its index in the list.
  Preset(D::kOutputBin, 0);
  EXPECT_TRUE(SelectItem(page, D::kBinCombo, 0));
  EXPECT_EQ(Value(D::kOutputBin), 1);
}

// A click on the picture at (x, y) of the control, as the mouse gives it.
void ClickAt(WindowHandle page, int32_t x, int32_t y) {
  // The command message carries no position, so the cursor has to be placed first. It takes screen
  // coordinates, hence the control's window corner added to x and y.
  Rect r;
  GetWindowRect(GetDlgItem(page, D::kPicture), &r);
  SetCursorPos(r.left + x, r.top + y);
  SendMessageW(page, Wm::kCommand, MakeWParam(static_cast<uint16_t>(D::kPicture), 0), GetDlgItem(page, D::kPicture));
}

// The picture shows the printer with its top bin, highlighted when chosen;
// clicking the bin chooses it.
TEST_F(DestinationTest, ThePictureHighlightsAndChoosesTheTopBin) {
  Preset(D::kOutputBin, 0);
  const WindowHandle page = ShowPage();
  const WindowHandle picture = GetDlgItem(page, D::kPicture);
  Rect control, bitmap, where;
  GetClientRect(picture, &control);
  GetBitmapSize(SharedIds::kPrinterBitmap, &bitmap);
  GetWindowRect(picture, &where);
  // The bitmap is centred in its control, so half the difference in size is the offset from the
  // control's corner to the bitmap's. With a control 200 wide and a bitmap 140 wide, ox would be
  // 30. The points below are bitmap coordinates with this offset added.
  const int32_t ox = (control.Width() - bitmap.Width()) / 2, oy = (control.Height() - bitmap.Height()) / 2;
  // Checked before any click, so that the highlight found later is known to come from the choice.
  EXPECT_NE(RenderDialog(page).At(where.left + ox + 113, where.top + oy + 8), GBitmapPictureWrapper::kHighlight);
  // Beside the bin: nothing.
  ClickAt(page, ox + 60, oy + 8);
  EXPECT_EQ(Value(D::kOutputBin), 0);
  ClickAt(page, ox + 110, oy + 8);
  EXPECT_EQ(Value(D::kOutputBin), 1);
  const GImage image = RenderDialog(page);
  EXPECT_EQ(image.At(where.left + ox + 113, where.top + oy + 8), GBitmapPictureWrapper::kHighlight);
  // The highlight covers the bin only; the point beside it, where the first click had no effect,
  // stays as it was.
  EXPECT_NE(image.At(where.left + ox + 60, where.top + oy + 8), GBitmapPictureWrapper::kHighlight);
}

// Context help finds each control's topic in its own group's table.
std::vector<std::pair<int32_t, int32_t>> HelpTopics(WindowHandle dialog, const std::vector<int32_t>& controls) {
  // Sends a help request for each control and reads the topic from the table it produced. Two
  // values mark failures and show up in the comparison: -2 if no help was asked for, -3 if the
  // table lacks the control or ends right after it.
  std::vector<std::pair<int32_t, int32_t>> topics;
  for (int32_t control : controls) {
    HelpInfo info;
    info.item = GetDlgItem(dialog, control);
    info.controlId = control;
    // The log keeps growing, so only a larger size proves that this request was answered; its last
    // entry could be left from an earlier one.
    const size_t before = HelpLog().size();
    SendMessageW(dialog, Wm::kHelp, 0, reinterpret_cast<LParam>(&info));
    if (HelpLog().size() == before) {
      topics.emplace_back(control, -2);
      continue;
    }
    const std::vector<int32_t>& table = HelpLog().back().table;
    auto it = std::find(table.begin(), table.end(), control);
    topics.emplace_back(control, it != table.end() && it + 1 != table.end() ? *(it + 1) : -3);
  }
  return topics;
}

TEST_F(DestinationTest, ContextHelpNamesEachControl) {
  // Without retention the features list and the Settings button are hidden, and the dialog is
  // reached through that button's group.
  RetentionInstalled(true);
  const WindowHandle page = ShowPage();
  EXPECT_EQ(HelpTopics(page, {D::kFeaturesCombo, D::kSettingsButton, D::kBinCombo, D::kPicture}),
            (std::vector<std::pair<int32_t, int32_t>>{
                {D::kFeaturesCombo, 410}, {D::kSettingsButton, 411}, {D::kBinCombo, 402}, {D::kPicture, 401}}));
  RunRetentionDialog([&](WindowHandle dialog) {
    EXPECT_EQ(HelpTopics(dialog, {R::kOff, R::kQuickCopy, R::kProofAndHold, R::kStoredJob, R::kPrivateJob,
                                  R::kRequirePin, R::kJobEdit, R::kPinEdit, R::kUserEdit}),
              (std::vector<std::pair<int32_t, int32_t>>{{R::kOff, 413},
                                                        {R::kQuickCopy, 414},
                                                        {R::kProofAndHold, 415},
                                                        {R::kStoredJob, 416},
                                                        {R::kPrivateJob, 417},
                                                        {R::kRequirePin, 421},
                                                        {R::kJobEdit, 418},
                                                        {R::kPinEdit, 419},
                                                        {R::kUserEdit, 420}}));
    // Closes the dialog from within the script, leaving the settings as they were.
    EXPECT_TRUE(ClickButton(dialog, kIdCancel));
  });
}

// ---- the dialog: modes ----

struct ModeCase {
  const char* name;
  // Whether a hard disk is installed. Quick copy and stored job need one, so the rows without it
  // use only the other modes.
  bool disk;
  int32_t radio;
  bool requirePin;  // click Require PIN after the radio
  // The values expected in the settings after OK; pinEnabled below is checked while the dialog is
  // open.
  int16_t mode;
  int16_t pinRequired;
  bool pinEnabled;
};

// A private job opens the PIN edit although its pinRequired stays 0: the mode itself asks for the
// PIN. For a stored job the PIN opens only through Require PIN, which is stored as 1.
const ModeCase kModes[] = {
    {"off", true, R::kOff, false, 0, 0, false},
    {"quick copy", true, R::kQuickCopy, false, 1, 0, false},
    {"proof and hold", true, R::kProofAndHold, false, 2, 0, false},
    {"proof and hold without disk", false, R::kProofAndHold, false, 2, 0, false},
    {"stored job", true, R::kStoredJob, false, 3, 0, false},
    {"stored job behind a PIN", true, R::kStoredJob, true, 3, 1, true},
    {"private job", true, R::kPrivateJob, false, 4, 0, true},
    {"private job without disk", false, R::kPrivateJob, false, 4, 0, true},
};

TEST_F(DestinationTest, EachModeIsStoredWithThePinItNeeds) {
  for (const ModeCase& c : kModes) {
    // Each row starts again from mode 0 with no PIN, while the page is built once and kept for all
    // rows. What a row finds after OK is therefore its own doing.
    RetentionInstalled(c.disk);
    Preset(R::kMode, 0);
    Preset(R::kPinRequired, 0);
    PresetText(R::kPin, "");
    if (page_ == 0) ShowPage();
    RunRetentionDialog([&](WindowHandle dialog) {
      EXPECT_TRUE(ClickButton(dialog, c.radio)) << c.name;
      if (c.requirePin) {
        EXPECT_TRUE(ClickButton(dialog, R::kRequirePin)) << c.name;
      }
      EXPECT_EQ(Enabled(dialog, R::kPinEdit), c.pinEnabled) << c.name;
      EXPECT_EQ(Enabled(dialog, R::kUserEdit), c.mode != 0) << c.name;
      // The PIN has to be complete before OK, which would otherwise be refused and leave the mode
      // unstored.
      if (c.pinEnabled) TypeAndLeave(dialog, R::kPinEdit, u"2468");
      EXPECT_TRUE(ClickButton(dialog, kIdOk)) << c.name;
    });
    EXPECT_EQ(Value(R::kMode), c.mode) << c.name;
    EXPECT_EQ(Value(R::kPinRequired), c.pinRequired) << c.name;
    // Modes without a PIN leave the setting empty.
    EXPECT_EQ(Text(R::kPin), c.pinEnabled ? "2468" : "") << c.name;
    // Any mode but off gives the job its names.
    EXPECT_EQ(Text(R::kUserName), c.mode != 0 ? "JO-SMITH" : "") << c.name;
    EXPECT_EQ(Text(R::kJobName), c.mode != 0 ? "UNTITLED" : "") << c.name;
    // Emptied again so that the next row shows the defaults being filled in, not the names left by
    // this one.
    PresetText(R::kUserName, "");
    PresetText(R::kJobName, "");
  }
}

TEST_F(DestinationTest, WithoutAHardDiskTheDiskModesAreHiddenAndNotChecked) {
  // Modes 1 and 3 are quick copy and stored job, the two that need a disk.
  for (int16_t stored : {1, 3}) {
    RetentionInstalled(false);
    Preset(R::kMode, stored);
    if (page_ == 0) ShowPage();
    RunRetentionDialog([&](WindowHandle dialog) {
      // No mode is checked, not even Off: the dialog does not pretend that another mode was
      // chosen.
      for (int32_t id : {R::kOff, R::kQuickCopy, R::kProofAndHold, R::kStoredJob, R::kPrivateJob})
        EXPECT_FALSE(Checked(dialog, id)) << stored << " " << id;
      for (int32_t id : {R::kQuickCopy, R::kStoredJob, R::kRequirePin}) EXPECT_FALSE(Visible(dialog, id)) << id;
      EXPECT_TRUE(Visible(dialog, R::kPrivateJob));
      EXPECT_TRUE(ClickButton(dialog, kIdCancel));
    });
    // Opening the dialog and cancelling it must not rewrite a mode that it cannot show.
    EXPECT_EQ(Value(R::kMode), stored);
  }
}

// Goes through the modes within a single dialog, because the point is what one mode leaves behind
// for the next.
TEST_F(DestinationTest, PrivateJobTakesThePinWhateverRequirePinSaysStoredJobOnlyWithIt) {
  RetentionInstalled(true);
  ShowPage();
  RunRetentionDialog([&](WindowHandle dialog) {
    EXPECT_TRUE(ClickButton(dialog, R::kStoredJob));
    EXPECT_TRUE(Enabled(dialog, R::kRequirePin));
    // Stored Job makes Require PIN available but does not check it, so the PIN edit waits for that
    // click.
    EXPECT_FALSE(Enabled(dialog, R::kPinEdit));
    EXPECT_TRUE(ClickButton(dialog, R::kRequirePin));
    EXPECT_TRUE(Enabled(dialog, R::kPinEdit));
    EXPECT_TRUE(ClickButton(dialog, R::kPrivateJob));
    // Leaving Stored Job clears Require PIN; the PIN stays open.
    EXPECT_FALSE(Enabled(dialog, R::kRequirePin));
    EXPECT_TRUE(Enabled(dialog, R::kPinEdit));
    EXPECT_TRUE(ClickButton(dialog, R::kProofAndHold));
    EXPECT_FALSE(Enabled(dialog, R::kPinEdit));
    // The cleared Require PIN is already in the settings, although the dialog is still open.
    EXPECT_EQ(Value(R::kPinRequired), 0);
    EXPECT_TRUE(ClickButton(dialog, kIdCancel));
  });
}

TEST_F(DestinationTest, DescriptionsFollowTheMode) {
  RetentionInstalled(true);
  ShowPage();
  RunRetentionDialog([&](WindowHandle dialog) {
    // Pairs each radio button with the string resource that describes its mode.
    const std::pair<int32_t, uint16_t> modes[] = {{R::kOff, 12101},
                                                  {R::kQuickCopy, 12102},
                                                  {R::kProofAndHold, 12103},
                                                  {R::kStoredJob, 12104},
                                                  {R::kPrivateJob, 12105}};
    for (auto [radio, text] : modes) {
      EXPECT_TRUE(ClickButton(dialog, radio));
      std::u16string expected;
      LoadUIString(text, &expected);
      // Without this check a missing string would match an empty description and the test would
      // pass for nothing.
      EXPECT_FALSE(expected.empty());
      EXPECT_EQ(ItemText(dialog, R::kDescription), expected) << text;
    }
    EXPECT_TRUE(ClickButton(dialog, kIdCancel));
  });
}

// ---- names ----

TEST_F(DestinationTest, NamesAreUpperCaseAsciiOfSixteenCharacters) {
  RetentionInstalled(true);
  ShowPage();
  RunRetentionDialog([&](WindowHandle dialog) {
    EXPECT_TRUE(ClickButton(dialog, R::kProofAndHold));
    // Typed without leaving the field: upper case and the stored value follow each change of the
    // text.
    EXPECT_TRUE(TypeText(dialog, R::kUserEdit, u"ab"));
    EXPECT_EQ(ItemText(dialog, R::kUserEdit), u"AB");
    EXPECT_EQ(Text(R::kUserName), "AB");  // stored as typed
    EXPECT_TRUE(TypeText(dialog, R::kJobEdit, u"quarterly report 2026"));
    // "quarterly report" is exactly 16 characters, so the blank and the year behind it are cut
    // off.
    EXPECT_EQ(ItemText(dialog, R::kJobEdit), u"QUARTERLY REPORT");
    Leave(dialog, R::kJobEdit);
    EXPECT_EQ(Text(R::kJobName), "QUARTERLY REPORT");
    // A quote or a control character ends the name.
    TypeAndLeave(dialog, R::kJobEdit, u"q4 \"final\"");
    // The quote cuts the name at the third character; the blank before it stays part of the name.
    EXPECT_EQ(Text(R::kJobName), "Q4 ");
    // Empty names take the defaults when the user leaves them.
    TypeAndLeave(dialog, R::kJobEdit, u"");
    EXPECT_EQ(ItemText(dialog, R::kJobEdit), u"UNTITLED");
    EXPECT_EQ(Text(R::kJobName), "UNTITLED");
    // The user name falls back to the logon name in upper case, the job name to a fixed word.
    TypeAndLeave(dialog, R::kUserEdit, u"");
    EXPECT_EQ(ItemText(dialog, R::kUserEdit), u"JO-SMITH");
    // Proof and hold needs no PIN, so OK goes through and the names below are the final ones.
    EXPECT_TRUE(ClickButton(dialog, kIdOk));
  });
  EXPECT_EQ(Text(R::kUserName), "JO-SMITH");
  EXPECT_EQ(Text(R::kJobName), "UNTITLED");
}

TEST_F(DestinationTest, ALogonNameOutsideTheRuleGivesUntitled) {
  // Set before the dialog opens, because the default name is taken from it there. One letter
  // outside ASCII rules out the whole logon name; it is not shortened to the "J" in front, unlike
  // a typed name, which is cut at a quote.
  SetSystemUserName(u"j\u00f6rg");
  RetentionInstalled(true);
  ShowPage();
  RunRetentionDialog([&](WindowHandle dialog) {
    EXPECT_TRUE(ClickButton(dialog, R::kProofAndHold));
    EXPECT_EQ(ItemText(dialog, R::kUserEdit), u"UNTITLED");
    EXPECT_TRUE(ClickButton(dialog, kIdOk));
  });
  EXPECT_EQ(Text(R::kUserName), "UNTITLED");
}

// The printer's panel shows the characters of its table (a format-4
// character map: here A-Z, a-z and the digits, and 0xFFFF to end it).
std::vector<uint8_t> PanelTable() {
  // Segments are in ascending order of their end codes, as the format requires. The blank lies in
  // none of them, which is why it becomes a tilde in the test below.
  const std::vector<std::pair<uint16_t, uint16_t>> segments = {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}, {0xFFFF, 0xFFFF}};
  std::vector<uint8_t> bytes;
  // Appends one 16-bit word with the high byte first, the byte order of the font format, whatever
  // the order of the machine.
  auto word = [&](uint16_t w) {
    bytes.push_back(static_cast<uint8_t>(w >> 8));
    bytes.push_back(static_cast<uint8_t>(w));
  };
  word(0);                                              // language
  // Twice the number of segments: 4 x 2 = 8.
  word(static_cast<uint16_t>(segments.size() * 2));     // segCountX2
  // Derived from the 4 segments: the search range is twice the largest power of two not above 4,
  // so 8; its exponent is 2; the shift is 2 x 4 - 8 = 0. A change in the number of segments
  // changes all three.
  word(8), word(2), word(0);                            // search range, entry selector, range shift
  // All end codes come first, then the pad word, then all start codes; they are not stored as
  // pairs. With the five words in front this makes 14 words, 28 bytes.
  for (auto [start, end] : segments) word(end);
  word(0);                                              // reserved pad
  for (auto [start, end] : segments) word(start);
  return bytes;
}

TEST_F(DestinationTest, WithThePanelsTableOtherCharactersBecomeTildesAndTheUserIsToldOnce) {
  std::vector<uint8_t> table = PanelTable();
  // The bytes are copied to a heap block of their own, which is passed to the GBinaryData and not
  // deleted here.
  auto* data = new uint8_t[table.size()];
  std::copy(table.begin(), table.end(), data);
  session_->CapabilityRecord()->Insert(
      new GBinaryData(data, static_cast<uint32_t>(table.size()), 1, R::kCharacterTable));
  // Confirms that the record took the table. Without it the dialog would follow the plain ASCII
  // rule and the expectations below would fail for a misleading reason.
  ASSERT_NE(session_->CapabilityRecord()->FindById(R::kCharacterTable), nullptr);
  RetentionInstalled(true);
  ShowPage();
  RunRetentionDialog([&](WindowHandle dialog) {
    EXPECT_TRUE(ClickButton(dialog, R::kProofAndHold));
    // Typing keeps the case and only cuts to 16 characters.
    EXPECT_TRUE(TypeText(dialog, R::kJobEdit, u"Budget 2026 draft one"));
    EXPECT_EQ(ItemText(dialog, R::kJobEdit), u"Budget 2026 draf");
    Leave(dialog, R::kJobEdit);
    // Characters are replaced only when the field is left. Both blanks become tildes, and one
    // notice covers the two of them.
    EXPECT_EQ(ItemText(dialog, R::kJobEdit), u"Budget~2026~draf");
    EXPECT_EQ(Text(R::kJobName), "Budget~2026~draf");
    ASSERT_EQ(MessageBoxLog().size(), 1u);
    std::u16string notice;
    LoadUIString(R::kReplacedNotice, &notice);
    EXPECT_EQ(MessageBoxLog()[0].text, notice);
    // A name of nothing the panel shows falls back to "Untitled".
    TypeAndLeave(dialog, R::kJobEdit, u"###");
    // With the table the fallback is "Untitled" in mixed case, since names are no longer put in
    // upper case. The notice still appears, as characters were lost.
    EXPECT_EQ(Text(R::kJobName), "Untitled");
    EXPECT_EQ(MessageBoxLog().size(), 2u);
    // On the way to Cancel, leaving the name is not checked.
    EXPECT_TRUE(TypeText(dialog, R::kUserEdit, u"#"));
    // The focus is on Cancel before the edit reports that it was left. That order is how the
    // dialog can tell that the user is cancelling and need not be told about the "#".
    SetFocus(GetDlgItem(dialog, kIdCancel));
    Leave(dialog, R::kUserEdit);
    EXPECT_EQ(MessageBoxLog().size(), 2u);
    EXPECT_TRUE(ClickButton(dialog, kIdCancel));
  });
  EXPECT_EQ(MessageBoxLog().size(), 2u);
  EXPECT_EQ(Value(R::kMode), 0);  // cancelled
}

// ---- the PIN ----

TEST_F(DestinationTest, ThePinKeepsFourDigitsAndIsNeverFilledUp) {
  RetentionInstalled(true);
  ShowPage();
  RunRetentionDialog([&](WindowHandle dialog) {
    EXPECT_TRUE(ClickButton(dialog, R::kPrivateJob));
    // No PIN is made up for the user.
    EXPECT_EQ(ItemText(dialog, R::kPinEdit), u"");
    EXPECT_EQ(Text(R::kPin), "");
    EXPECT_TRUE(TypeText(dialog, R::kPinEdit, u"12a345"));
    // Everything but digits is dropped and the rest is cut to four: "12a345" gives 12345 and then
    // 1234.
    EXPECT_EQ(ItemText(dialog, R::kPinEdit), u"1234");
    TypeAndLeave(dialog, R::kPinEdit, u"7");
    EXPECT_EQ(ItemText(dialog, R::kPinEdit), u"7");
    // An unfinished PIN is stored as it stands, without padding. Only OK insists on four digits.
    EXPECT_EQ(Text(R::kPin), "7");
    // OK is refused while the PIN has fewer than four digits: the user is
    // told and finds the PIN edit focused.
    EXPECT_TRUE(ClickButton(dialog, kIdOk));
    ASSERT_EQ(MessageBoxLog().size(), 1u);
    std::u16string needed;
    LoadUIString(R::kPinNeeded, &needed);
    EXPECT_EQ(MessageBoxLog()[0].text, needed);
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, R::kPinEdit));
    TypeAndLeave(dialog, R::kPinEdit, u"");
    EXPECT_TRUE(ClickButton(dialog, kIdOk));
    // An empty PIN is refused like a short one.
    EXPECT_EQ(MessageBoxLog().size(), 2u);
    // Typed and OK pressed at once: the PIN is taken as leaving it would.
    EXPECT_TRUE(TypeText(dialog, R::kPinEdit, u"0 4 1 9"));
    // The edit was not left before this click, so OK itself has to take the PIN. The blanks are
    // dropped, and the leading zero survives because the PIN is kept as text.
    EXPECT_TRUE(ClickButton(dialog, kIdOk));
  });
  // No further message: the last OK was accepted.
  EXPECT_EQ(MessageBoxLog().size(), 2u);
  EXPECT_EQ(Value(R::kMode), 4);
  EXPECT_EQ(Text(R::kPin), "0419");
}

// The refused OK leaves the dialog open: a user who then closes it has
// cancelled, and nothing of the private job stays.
TEST_F(DestinationTest, AnOkRefusedForThePinLeavesTheDialogOpen) {
  struct Case {
    const char* name;
    int32_t radio;
    bool requirePin;
    std::u16string pin;
    // 0 marks the rows whose OK is refused; the others show the mode stored.
    int16_t mode;  // after the dialog
  } cases[] = {{"private job without PIN", R::kPrivateJob, false, u"", 0},
               {"private job with three digits", R::kPrivateJob, false, u"123", 0},
               {"stored job behind a PIN without one", R::kStoredJob, true, u"", 0},
               {"stored job without a PIN asked for", R::kStoredJob, false, u"", 3},
               {"proof and hold", R::kProofAndHold, false, u"", 2}};
  RetentionInstalled(true);
  ShowPage();
  for (const Case& c : cases) {
    // A row that was accepted leaves its mode behind, so each one starts from Off.
    Preset(R::kMode, 0);
    RunRetentionDialog([&](WindowHandle dialog) {
      EXPECT_TRUE(ClickButton(dialog, c.radio)) << c.name;
      if (c.requirePin) {
        EXPECT_TRUE(ClickButton(dialog, R::kRequirePin)) << c.name;
      }
      // In rows without a PIN the edit is disabled and cannot be typed into.
      if (Enabled(dialog, R::kPinEdit)) TypeAndLeave(dialog, R::kPinEdit, c.pin);
      EXPECT_TRUE(ClickButton(dialog, kIdOk)) << c.name;
      // The script ends here; a dialog still open is closed by its user.
    });
    EXPECT_EQ(Value(R::kMode), c.mode) << c.name;
    // Even the three digits typed in the second row are gone once the dialog is closed.
    EXPECT_EQ(Text(R::kPin), "") << c.name;
  }
}

TEST_F(DestinationTest, CancelPutsEverythingBack) {
  RetentionInstalled(true);
  // Starts from a mode and names other than the defaults, so that putting back the old values can
  // be told from resetting them.
  Preset(R::kMode, 2);
  PresetText(R::kUserName, "ANN");
  PresetText(R::kJobName, "BUDGET");
  ShowPage();
  RunRetentionDialog([&](WindowHandle dialog) {
    EXPECT_TRUE(Checked(dialog, R::kProofAndHold));
    EXPECT_EQ(ItemText(dialog, R::kUserEdit), u"ANN");
    EXPECT_EQ(ItemText(dialog, R::kJobEdit), u"BUDGET");
    EXPECT_TRUE(ClickButton(dialog, R::kPrivateJob));
    TypeAndLeave(dialog, R::kPinEdit, u"1234");
    TypeAndLeave(dialog, R::kJobEdit, u"other");
    // Changes reach the settings while the dialog is open, which is why Cancel has to restore them
    // and cannot just close.
    EXPECT_EQ(Value(R::kMode), 4);
    EXPECT_TRUE(ClickButton(dialog, kIdCancel));
  });
  EXPECT_EQ(Value(R::kMode), 2);
  EXPECT_EQ(Text(R::kPin), "");
  EXPECT_EQ(Text(R::kJobName), "BUDGET");
  EXPECT_EQ(Text(R::kUserName), "ANN");
}

// ---- what the sheet hands back ----

// The DEVMODE of the sheet's settings, as the sheet's OK writes it.
std::vector<uint8_t> SheetDevmode(GUIDriver* ui, GAttributeComposite* settings) {
  // The settings must be applied to the driver first, since the DEVMODE is copied from there and
  // not from the settings themselves.
  EXPECT_NE(ui->ApplySettings(settings, 0), 0);
  std::vector<uint8_t> dm(1172);
  // Cuts the buffer to the number of bytes CopyOut reports, so the caller can check the size.
  dm.resize(ui->Devmode()->CopyOut(dm));
  return dm;
}

TEST_F(DestinationTest, ThePrivateJobTravelsInTheJobsDevmodeButNotInTheUsersDefaults) {
  // Without a disk: a private job is among the modes that still work then.
  RetentionInstalled(false);
  ShowPage();
  RunRetentionDialog([&](WindowHandle dialog) {
    EXPECT_TRUE(ClickButton(dialog, R::kPrivateJob));
    TypeAndLeave(dialog, R::kUserEdit, u"ann");
    TypeAndLeave(dialog, R::kJobEdit, u"payroll");
    TypeAndLeave(dialog, R::kPinEdit, u"8642");
    EXPECT_TRUE(ClickButton(dialog, kIdOk));
  });
  const std::vector<uint8_t> dm = SheetDevmode(Ui(), Settings());
  ASSERT_EQ(dm.size(), 1172u);
  // The job's DEVMODE carries the choice to the graphics library.
  GDevmode reader(Ui(), 0);
  MPersistentComponent* tree = reader.ReadBlob(dm, 0);
  ASSERT_NE(tree, nullptr);
  // -1 stands for a setting missing from the tree, which is thus told apart from mode 0.
  EXPECT_EQ(FindValueOr(tree, R::kMode, -1), 4);
  auto text = [&](int32_t id) {
    auto* node = dynamic_cast<GStringAttribute*>(tree->FindById(id));
    return node != nullptr ? node->String() : "<none>";
  };
  EXPECT_EQ(text(R::kUserName), "ANN");
  EXPECT_EQ(text(R::kJobName), "PAYROLL");
  EXPECT_EQ(text(R::kPin), "8642");
  DeleteIfUnreferenced(tree);

  // Stored as the user's defaults, the copy loses the PIN and keeps the rest.
  ASSERT_TRUE(RegistrySetValue(kRegRootCurrentUser, "Printers\\DevModes2", uitest::kPrinter, kRegBinary, dm.data(),
                               dm.size()));
  // Called for its effect on the stored copy and not for the size, which is ignored. The value
  // read back below is the one it left in the registry.
  Ui()->DevmodeSize(1);
  RegistryValue stored;
  ASSERT_TRUE(RegistryGetValue(kRegRootCurrentUser, "Printers\\DevModes2", uitest::kPrinter, &stored));
  // The copy without the PIN is as long as the one stored, so readers that expect the full size
  // still accept it.
  ASSERT_EQ(stored.data.size(), 1172u);
  tree = reader.ReadBlob(stored.data, 0);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(FindValueOr(tree, R::kMode, -1), 4);
  // (Read back over the model's defaults, whose PIN is empty.)
  EXPECT_TRUE(text(R::kPin) == "" || text(R::kPin) == "<none>") << text(R::kPin);
  EXPECT_EQ(text(R::kUserName), "ANN");
  DeleteIfUnreferenced(tree);
}

TEST_F(DestinationTest, QuickSetsOfTheModelNeverCarryThePin) {
  // The quick-set template names the settings a quick set copies.
  MPersistentComponent* templ = session_->CapabilityRecord()->FindById(AttributeId::QuickSetTemplate);
  // Checked first: without a template there would be nothing to look the PIN up in.
  ASSERT_NE(templ, nullptr);
  // A setting that the template does not name is not copied, so its absence here keeps the PIN out
  // of the quick sets.
  EXPECT_EQ(templ->FindById(R::kPin), nullptr);
}

// ---- pictures for a person to look at ----

TEST_F(DestinationTest, RendersTheTabAndTheDialog) {
  const std::string folder = std::string(PRN_BINARY_DIR) + "/ui-pages/";
  // Created up front, because the pictures go into a folder that may not exist yet; an existing
  // one is no error.
  std::filesystem::create_directories(folder);
  RetentionInstalled(true);
  const WindowHandle page = ShowPage();
  EXPECT_TRUE(RenderDialog(page).WritePng(folder + "destination.png"));
  RunRetentionDialog([&](WindowHandle dialog) {
    // Chosen for the picture because it opens the PIN edit as well as the names.
    EXPECT_TRUE(ClickButton(dialog, R::kPrivateJob));
    EXPECT_TRUE(RenderDialog(dialog).WritePng(folder + "jobretention.png"));
    EXPECT_TRUE(ClickButton(dialog, kIdCancel));
  });
}

// Every control lies inside its dialog and no two of a dialog's controls
// overlap unless one is a group box around the other.
void ExpectLaidOut(uint16_t templateId) {
  // Works on the registered template, so no window is needed and hidden controls are checked too.
  const DialogTemplate* dialog = FindDialogTemplate(templateId);
  ASSERT_NE(dialog, nullptr);
  for (const ControlTemplate& c : dialog->controls) {
    // Control and dialog rectangles are compared directly, in the same coordinates. Touching the
    // dialog's edge is allowed.
    EXPECT_GE(c.rect.left, dialog->rect.left) << c.id;
    EXPECT_GE(c.rect.top, dialog->rect.top) << c.id;
    EXPECT_LE(c.rect.right, dialog->rect.right) << c.id;
    EXPECT_LE(c.rect.bottom, dialog->rect.bottom) << c.id;
  }
  for (const ControlTemplate& a : dialog->controls)
    for (const ControlTemplate& b : dialog->controls) {
      // Skips a control paired with itself and any pair with a group box, which is meant to
      // surround others.
      if (&a == &b || a.kind == ControlKind::kGroupBox || b.kind == ControlKind::kGroupBox) continue;
      // The comparisons are strict, so neighbours may share an edge: with one control ending at 90
      // and the next starting at 90, 90 < 90 is false and there is no overlap.
      const bool overlap = a.rect.left < b.rect.right && b.rect.left < a.rect.right && a.rect.top < b.rect.bottom &&
                           b.rect.top < a.rect.bottom;
      EXPECT_FALSE(overlap) << a.id << " and " << b.id;
    }
}

TEST_F(DestinationTest, ControlsLieInsideTheirDialogsWithoutOverlapping) {
  ExpectLaidOut(D::kTemplate);
  ExpectLaidOut(R::kTemplate);
}

}  // namespace
}  // namespace destinationtest
