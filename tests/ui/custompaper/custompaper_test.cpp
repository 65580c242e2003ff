// The Custom Paper Size dialog on the document sheet of the sample model, as
// a user drives it: sizes saved in the dialog become spooler forms, join the
// custom paper list and the paper sizes offered, and can be replaced,
// renamed and deleted; typed sizes stay within the printer's limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/osfwin32.h"
#include "platform/dialog/canvas.h"
#include "platform/dialog/window.h"
#include "platform/os/forms.h"
#include "platform/os/registry.h"
#include "settings/customsize.h"
#include "settings/drivercontext.h"
#include "tests/winnt40/uidriver/uifixture.h"
#include "ui/custompaperdialog.h"
#include "winnt40/compropsheet.h"
#include "winnt40/modaldialog.h"
#include "winnt40/nt40qddi.h"
#include "winnt40/uidata.h"
#include "winnt40/uisession.h"

using namespace uitest;
namespace C = CustomPaperIds;

namespace {

// The dialog as the user sees it, and what the user does in it.
using DialogScript = std::function<void(WindowHandle dialog, GUISession* session)>;
// Points at the by-value parameter of Run, so it is valid only while Run is on the stack. Run sets
// it before the sheet opens and clears it afterwards; OnSheet reads it in between.
DialogScript* gScript = nullptr;

// Walks from the sheet's pages to their session: each page's lParam holds a GPageRecord, and the
// first record with a built page answers. Null means that no page of the sheet has one.
GUISession* SessionOf(const GSheetView& view) {
  for (PropSheetPageW* page : view.pages) {
    auto* record = reinterpret_cast<GPageRecord*>(page->lParam);
    if (record != nullptr && record->page != nullptr) return record->page->Session();
  }
  return nullptr;
}

// A script that uses the sheet's session itself.
using SheetScript = std::function<void(GUISession* session)>;
// When set, OnSheet runs this script and does not open the dialog itself, so the script given to
// Run is not called. The test that sets it clears it again after Run.
SheetScript* gSheetScript = nullptr;

// Opens the dialog on the sheet's session, as the Paper page's Custom button does.
int32_t OnSheet(const GSheetView& view) {
  GUISession* session = SessionOf(view);
  if (session == nullptr) {
    ADD_FAILURE() << "no session";
    return 0;
  }
  if (gSheetScript != nullptr) {
    (*gSheetScript)(session);
    return 0;
  }
  // Both objects live for this one opening. The collection is declared after the dialog and so is
  // destroyed before it.
  std::unique_ptr<GModalDialog> dialog(BuildCustomPaperDialog(session, 1));
  GCustomPaperCollection collection(session);
  DialogScript* script = gScript;
  // The script is queued before the dialog opens because the dialog is modal: the call below comes
  // back only when it has closed. The pointers are captured by value.
  PushModalScript([script, session](WindowHandle d) { (*script)(d, session); });
  OpenCustomPaperDialog(dialog.get(), &collection, view.pageWindows.empty() ? 0 : view.pageWindows[0]);
  return 1;
}

std::u16string Text(WindowHandle dialog, int32_t id) { return WindowText(GetDlgItem(dialog, id)); }

// Takes a snapshot of the control's items; later changes in the dialog do not show in the returned
// list.
std::vector<std::u16string> Items(WindowHandle dialog, int32_t id) {
  ControlView view;
  ViewControl(GetDlgItem(dialog, id), &view);
  return view.items;
}

// The comparison is exact, case included. A missing text gives -1, which is no valid index for a
// selection.
int32_t IndexOf(WindowHandle dialog, int32_t id, const std::u16string& text) {
  const std::vector<std::u16string> items = Items(dialog, id);
  auto it = std::find(items.begin(), items.end(), text);
  return it != items.end() ? static_cast<int32_t>(it - items.begin()) : -1;
}

// Typing alone does not make the dialog take a size. The kill-focus notification stands for the
// user leaving the field, and that is when the text is parsed, limited to the range and written
// back. A failed ASSERT leaves only this helper, not the calling test.
void Type(WindowHandle dialog, int32_t id, const std::u16string& text) {
  ASSERT_TRUE(TypeText(dialog, id, text));
  SendMessageW(dialog, Wm::kCommand, MakeWParam(static_cast<uint16_t>(id), Nc::kEnKillFocus), GetDlgItem(dialog, id));
}

// No kill-focus is sent here: the dialog reacts to a name while it is typed, as the Rename caption
// in the rename test shows.
void TypeName(WindowHandle dialog, const std::u16string& name) { ASSERT_TRUE(TypeText(dialog, C::kNameCombo, name)); }

// The paper size setting holds a media key, for standard and custom papers alike. The result is 0
// if the accessor stores nothing.
int16_t PaperSize(GUISession* session) {
  int16_t key = 0;
  session->DocumentAccessor().GetInt(C::kPaperSize, &key);
  return key;
}

class CustomPaperTest : public UiTest {
 protected:
  // The window system is reset before the printer is opened, so message boxes and queued answers
  // of an earlier test do not count here. From the last line on, each property sheet that opens is
  // handed to OnSheet.
  void SetUp() override {
    UiTest::SetUp();
    ResetWindowSystem();
    printer_ = Open();
    SetPropertySheetUser(&OnSheet);
  }
  // OnSheet is taken out first, so no sheet can reach it while the rest is torn down.
  void TearDown() override {
    SetPropertySheetUser(nullptr);
    gScript = nullptr;
    ResetWindowSystem();
    UiTest::TearDown();
  }
  // Runs the sheet with the dialog script; the DEVMODE OK copied out.
  std::vector<uint8_t> Run(DialogScript script) {
    gScript = &script;
    std::vector<uint8_t> out(1172);
    // 4 is DM_IN_PROMPT, which shows the sheet, and 2 is DM_OUT_BUFFER, which has the result
    // written to the buffer. No input DEVMODE is passed.
    const int32_t answer = DrvDocumentProperties(nullptr, printer_, kPrinterW, out.data(), nullptr, 4 | 2);
    gScript = nullptr;
    // Only IDOK (1) yields the buffer. An empty vector tells the caller that the sheet was not
    // accepted.
    return answer == 1 ? out : std::vector<uint8_t>{};
  }
  // The name is cleared before the lookup and the lookup's result is not examined, so callers
  // recognise a missing form by its empty name.
  FormInfo1 Form(const std::u16string& name) {
    FormInfo1 form;
    form.name.clear();
    FormsGet(printer_, name, &form);
    return form;
  }
  // Defines a size through the dialog: name, width, length (millimetres), Save.
  static void Define(WindowHandle d, const std::u16string& name, const std::u16string& width,
                     const std::u16string& height) {
    // After a save the new size is the selected one, and a new name alone would turn the button
    // into Rename. Changing the width or length makes it a new size again while the typed name
    // stays. A second call in the same dialog therefore needs dimensions other than those shown.
    TypeName(d, name);
    Type(d, C::kWidthEdit, width);
    Type(d, C::kHeightEdit, height);
    // This asserts only that the button could be clicked. Whether the size was saved is for the
    // caller to check, as the tests of refused names do.
    ASSERT_TRUE(ClickButton(d, C::kNameButton));
  }
  PrinterHandle printer_{};
};

// Follows one size from the dialog into the spooler, the paper list and the document settings,
// then opens a second sheet to show that the size outlives the first session.
TEST_F(CustomPaperTest, ASavedSizeBecomesAFormOfferedAsPaperSize) {
  const std::vector<uint8_t> out = Run([&](WindowHandle d, GUISession* session) {
    // A standard paper (A4) opens an untitled size of its dimensions, in millimetres.
    EXPECT_EQ(Text(d, C::kNameCombo), u"Untitled");
    EXPECT_EQ(Text(d, C::kNameButton), u"Sa&ve");
    EXPECT_EQ(DefaultButtonId(d), C::kNameButton);
    EXPECT_EQ(PaperSize(session), 1);  // Letter
    // Letter is 8.5 x 11 inches, that is 215.9 x 279.4 mm, shown rounded to 216 and 279.
    EXPECT_EQ(Text(d, C::kWidthEdit), u"216");
    EXPECT_EQ(Text(d, C::kHeightEdit), u"279");
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(d, C::kWidthMillimetres)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, C::kWidthInches)));
    EXPECT_EQ(Text(d, C::kUnitsButton), u"&Use Inches");

    Define(d, u"Banner", u"100", u"150");
    // Once saved, the size is a stored one and the same button deletes it. The default moves to
    // Close, so that Enter does not delete what was just saved.
    EXPECT_EQ(Text(d, C::kNameButton), u"D&elete");
    EXPECT_EQ(DefaultButtonId(d), C::kClose);
    EXPECT_EQ(Items(d, C::kNameCombo), std::vector<std::u16string>{u"Banner"});
    const FormInfo1 form = Form(u"Banner");
    EXPECT_EQ(form.flags, kFormUser);
    // Forms measure in thousandths of a millimetre: 100 mm is 100000. The imageable area reaches
    // the right and bottom edges of the sheet.
    EXPECT_EQ(form.width, 100000);
    EXPECT_EQ(form.height, 150000);
    EXPECT_EQ(form.right, 100000);
    EXPECT_EQ(form.bottom, 150000);

    // The paper size list offers it under its key.
    GCustomMediaSize* stored = session->FindCustomPaperByName("Banner");
    // In a script a failed ASSERT returns from the lambda only; the sheet and the rest of the test
    // carry on.
    ASSERT_NE(stored, nullptr);
    const int16_t key = stored->GetMediaKey();
    EXPECT_GE(key, C::kFirstKey);
    // The callback is a lambda without captures, so its result travels through the user pointer. A
    // key left at 0 means the name was not offered.
    struct Found {
      int16_t key = 0;
    } found;
    session->Driver()->EnumFormsForTrays(
        [](int32_t, MediaKey k, const std::u16string& name, void* user) {
          if (name == u"Banner") static_cast<Found*>(user)->key = k;
          return 1;
        },
        &found, 1, session->Settings());
    EXPECT_EQ(found.key, key);

    // Close in Delete mode selects the size.
    ASSERT_TRUE(ClickButton(d, C::kClose));
    // The session belongs to the sheet, not to the dialog, and can still be asked after Close.
    EXPECT_EQ(PaperSize(session), key);
  });
  ASSERT_FALSE(out.empty());
  // The next sheet finds the size again in the spooler's forms.
  Run([&](WindowHandle d, GUISession* session) {
    EXPECT_EQ(Items(d, C::kNameCombo), std::vector<std::u16string>{u"Banner"});
    GCustomMediaSize* stored = session->FindCustomPaperByName("Banner");
    ASSERT_NE(stored, nullptr);
    // Asking for micrometres makes the check independent of the unit the record is kept in.
    EXPECT_EQ(stored->GetSizeInUnit(kUnitMicrometre), (GCustomSize{100000, 150000}));
  });
}

// The rows run in order in one dialog, and an ignored text leaves the width of the row before it.
// So "abc" and "-5" show 216 because the row above them ended at the maximum. For the wrap,
// 4294968 x 1000 is 4294968000, which is 704 in 32 bits; that would be raised to 76 instead of
// lowered to 216.
TEST_F(CustomPaperTest, TypedSizesAreRangeCheckedBeforeNarrowing) {
  struct Case {
    std::u16string typed;
    std::u16string shown;
  };
  // Limits of the sample model: 76 x 127 mm to 216 x 356 mm.
  const Case widths[] = {
      {u"3", u"76"},                      // below the minimum: the minimum
      {u"120", u"120"},                   //
      {u"4294968", u"216"},               // times 1000 wraps 32 bits into range; must not
      {u"9999999999999999", u"216"},      // the longest text taken
      {u"abc", u"216"},                   // not a number: ignored
      {u"-5", u"216"},                    // negative: ignored
      {u" 150mm", u"150"},                // leading blanks, trailing text
  };
  Run([&](WindowHandle d, GUISession*) {
    for (const Case& c : widths) {
      Type(d, C::kWidthEdit, c.typed);
      EXPECT_EQ(Text(d, C::kWidthEdit), c.shown) << Utf16ToUtf8(c.typed);
    }
    // The length has its own limits: 1000 mm is brought down to 356.
    Type(d, C::kHeightEdit, u"1000");
    EXPECT_EQ(Text(d, C::kHeightEdit), u"356");
  });
}

TEST_F(CustomPaperTest, InchesUseTheUsersDecimalSeparator) {
  // Written before the sheet opens, so that the dialog finds the comma when it formats and reads
  // inches.
  ASSERT_TRUE(RegistrySetString(kRegRootCurrentUser, "Control Panel\\International", "sDecimal", u","));
  Run([&](WindowHandle d, GUISession* session) {
    // The dialog starts in millimetres, so one click switches to inches. The caption names the
    // unit that the next click would bring.
    ASSERT_TRUE(ClickButton(d, C::kUnitsButton));
    EXPECT_EQ(Text(d, C::kUnitsButton), u"&Use Millimeters");
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(d, C::kWidthInches)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(d, C::kHeightInches)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, C::kHeightMillimetres)));
    EXPECT_EQ(Text(d, C::kWidthEdit), u"8,50");  // Letter
    // Each row starts from the width the previous one left. "-1" is ignored and keeps 7,50, while
    // "1e30" is a number and is cut to the maximum of 216 mm, 8,50 inches. "3,005" is rounded to
    // hundredths, and "0" is raised to the minimum: 76 mm / 25.4 = 2,99.
    const struct {
      std::u16string typed, shown;
    } cases[] = {{u"7,5", u"7,50"}, {u"-1", u"7,50"}, {u"1e30", u"8,50"}, {u"nan", u"8,50"}, {u"3,005", u"3,01"},
                 {u"0", u"2,99"}};
    for (const auto& c : cases) {
      Type(d, C::kWidthEdit, c.typed);
      EXPECT_EQ(Text(d, C::kWidthEdit), c.shown) << Utf16ToUtf8(c.typed);
    }
    // The arrows step a tenth of an inch, on tenths.
    Type(d, C::kWidthEdit, u"5,55");
    // The position acts as a direction, not as a value: 1 steps up each time, 0 steps down. The
    // first step from 5,55 goes to the next full tenth, 5,60, and not to 5,65.
    ASSERT_TRUE(SetUpDownPosition(d, C::kWidthArrows, 1));
    EXPECT_EQ(Text(d, C::kWidthEdit), u"5,60");
    ASSERT_TRUE(SetUpDownPosition(d, C::kWidthArrows, 1));
    EXPECT_EQ(Text(d, C::kWidthEdit), u"5,70");
    ASSERT_TRUE(SetUpDownPosition(d, C::kWidthArrows, 0));
    EXPECT_EQ(Text(d, C::kWidthEdit), u"5,60");
    // Back to millimetres: the arrows step one millimetre.
    ASSERT_TRUE(ClickButton(d, C::kUnitsButton));
    EXPECT_EQ(Text(d, C::kUnitsButton), u"&Use Inches");
    // 5,60 inches x 25.4 = 142.24 mm, shown as 142.
    EXPECT_EQ(Text(d, C::kWidthEdit), u"142");
    ASSERT_TRUE(SetUpDownPosition(d, C::kWidthArrows, 1));
    EXPECT_EQ(Text(d, C::kWidthEdit), u"143");
    // The chosen unit is kept in the document settings, not just in the dialog.
    int16_t units = 0;
    session->DocumentAccessor().GetInt(C::kUnits, &units);
    EXPECT_EQ(units, C::kUnitsMillimetres);
  });
}

TEST_F(CustomPaperTest, UnitsConvertTheStoredSizes) {
  Run([&](WindowHandle d, GUISession* session) {
    Define(d, u"Card", u"100", u"150");
    // The click converts the records already stored as well as the numbers on display.
    ASSERT_TRUE(ClickButton(d, C::kUnitsButton));
    GCustomMediaSize* stored = session->FindCustomPaperByName("Card");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetUnit(), kUnitHundredthInch);
    // 100 mm / 25.4 = 3.937 inches, so 394 hundredths; 150 mm gives 5.906 inches, so 591.
    EXPECT_EQ(stored->GetSize(), (GCustomSize{394, 591}));
    EXPECT_EQ(Text(d, C::kWidthEdit), u"3.94");
  });
}

TEST_F(CustomPaperTest, NamesAreBoundedToTheLongestFormName) {
  Run([&](WindowHandle d, GUISession*) {
    // Forms are looked up by name, so the name shown, the stored record and the spooler's form
    // must all be cut at the same place.
    Define(d, u"A very long name for a custom paper size  ", u"100", u"150");
    EXPECT_EQ(Text(d, C::kNameCombo).size(), C::kMaxNameLength);
  });
  // The name is cut after 31 characters, in the middle of "paper". The form is still in the
  // spooler after the sheet has closed.
  EXPECT_EQ(Form(u"A very long name for a custom p").width, 100000);
  EXPECT_EQ(BoundedName(std::string(40, 'x')).size(), C::kMaxNameLength);
  // A character outside the basic plane is not cut in half.
  std::u16string wide(30, u'x');
  // 30 letters and one surrogate pair make 32 UTF-16 units. A cut at 31 would leave half a pair,
  // so the whole character goes and 30 units remain.
  wide += u"\U0001F600";
  EXPECT_EQ(Utf8ToUtf16(BoundedName(Utf16ToUtf8(wide))), std::u16string(30, u'x'));
}

TEST_F(CustomPaperTest, ASpoolerWithoutRoomForAnotherKeyReportsTooMany) {
  // Keys end at 17383: 1000 forms, the built-in ones included.
  std::vector<FormInfo1> forms;
  ASSERT_EQ(FormsEnum(printer_, &forms), kSpoolOk);
  // Starts at the number of forms already there, so the total comes to exactly 1000 however many
  // are built in, and the last key is taken.
  for (size_t i = forms.size(); i < 1000; ++i) {
    const std::string name = "Form " + std::to_string(i);
    FormInfo1 form{kFormUser, std::u16string(name.begin(), name.end()), 100000, 150000, 0, 0, 100000, 150000};
    ASSERT_EQ(FormsAdd(printer_, form), kSpoolOk);
  }
  Run([&](WindowHandle d, GUISession*) {
    Define(d, u"One too many", u"100", u"150");
    ASSERT_FALSE(MessageBoxLog().empty());
    EXPECT_EQ(MessageBoxLog().back().text,
              u"There are too many custom papers defined.  Please delete some before adding new ones.");
    // The button still offers Save: after the refusal the size does not count as stored.
    EXPECT_EQ(Text(d, C::kNameButton), u"Sa&ve");
  });
  // The form the settings could not name did not stay.
  EXPECT_TRUE(Form(u"One too many").name.empty());
}

TEST_F(CustomPaperTest, AWiderSizeIsStoredUpright) {
  // Width and length are exchanged when the width is the larger: 200 x 150 mm is stored as 150 x
  // 200. Callers must not expect a form to have the width that was typed.
  Run([&](WindowHandle d, GUISession*) { Define(d, u"Wide", u"200", u"150"); });
  EXPECT_EQ(Form(u"Wide").width, 150000);
  EXPECT_EQ(Form(u"Wide").height, 200000);
}

TEST_F(CustomPaperTest, AStandardNameIsRefused) {
  Run([&](WindowHandle d, GUISession*) {
    Define(d, u"Letter", u"100", u"150");
    // Exactly one message box: the refusal comes at once, without the question whether to replace.
    // Afterwards the dialog goes back to an untitled size with the focus on the name, ready for
    // another one.
    ASSERT_EQ(MessageBoxLog().size(), 1u);
    EXPECT_EQ(MessageBoxLog()[0].text, u"A standard paper size already exists with that name.  Please choose a different name.");
    EXPECT_EQ(MessageBoxLog()[0].caption, u"Custom Paper Problem");
    EXPECT_EQ(Text(d, C::kNameCombo), u"Untitled");
    EXPECT_EQ(Text(d, C::kNameButton), u"Sa&ve");
    EXPECT_EQ(GetFocus(), GetDlgItem(d, C::kNameCombo));
  });
  // The form of that name is still the built-in one, neither replaced nor hidden by a user form.
  EXPECT_EQ(Form(u"Letter").flags, kFormBuiltIn);
}

TEST_F(CustomPaperTest, AnExistingNameIsReplacedInPlaceOnlyWhenTheUserAgrees) {
  Run([&](WindowHandle d, GUISession* session) {
    Define(d, u"Banner", u"100", u"150");
    Define(d, u"Other", u"110", u"160");
    const int16_t key = session->FindCustomPaperByName("Banner")->GetMediaKey();
    // Answers are queued before the click that brings up the box, since the box is answered inside
    // that click.
    PushMessageBoxAnswer(7);  // IDNO
    // Names match without regard to case: "banner" meets the stored "Banner".
    Define(d, u"banner", u"120", u"170");
    ASSERT_EQ(MessageBoxLog().size(), 1u);
    EXPECT_EQ(MessageBoxLog()[0].style, 0x24u);  // MB_ICONQUESTION | MB_YESNO
    EXPECT_EQ(Form(u"Banner").width, 100000);
    PushMessageBoxAnswer(6);  // IDYES
    // After No the typed name and size are still in the dialog, so a second click asks the same
    // question again.
    ASSERT_TRUE(ClickButton(d, C::kNameButton));
    EXPECT_EQ(Form(u"Banner").width, 120000);
    EXPECT_EQ(Form(u"Banner").height, 170000);
    // Same form, same place: the key stands, one list record.
    EXPECT_EQ(session->FindCustomPaperByName("Banner")->GetMediaKey(), key);
    // The stored spelling "Banner" survives the replacement by "banner", and no second entry
    // appears.
    EXPECT_EQ(Items(d, C::kNameCombo), (std::vector<std::u16string>{u"Banner", u"Other"}));
    EXPECT_EQ(Text(d, C::kNameButton), u"D&elete");
  });
}

TEST_F(CustomPaperTest, EditingTheNameOfAStoredSizeRenamesIt) {
  Run([&](WindowHandle d, GUISession* session) {
    Define(d, u"Banner", u"100", u"150");
    Define(d, u"Zeta", u"110", u"160");
    // The size defined last is the selected one, so Banner has to be picked before it can be
    // renamed.
    ASSERT_TRUE(SelectItem(d, C::kNameCombo, IndexOf(d, C::kNameCombo, u"Banner")));
    EXPECT_EQ(Text(d, C::kNameButton), u"D&elete");
    EXPECT_EQ(Text(d, C::kWidthEdit), u"100");
    TypeName(d, u"Poster");
    // With only the name changed, the button renames the stored size. A changed width or length
    // would offer Save instead.
    EXPECT_EQ(Text(d, C::kNameButton), u"&Rename");
    EXPECT_EQ(DefaultButtonId(d), C::kNameButton);
    ASSERT_TRUE(ClickButton(d, C::kNameButton));
    EXPECT_EQ(Form(u"Poster").width, 100000);
    EXPECT_TRUE(Form(u"Banner").name.empty());
    EXPECT_EQ(Items(d, C::kNameCombo), (std::vector<std::u16string>{u"Poster", u"Zeta"}));
    EXPECT_EQ(Text(d, C::kNameButton), u"D&elete");
    // The keys moved; each record is found again by its name.
    EXPECT_NE(session->FindCustomPaperByName("Poster"), nullptr);
    EXPECT_EQ(session->FindCustomPaperByName("Banner"), nullptr);
    // Renaming to a taken name is refused.
    TypeName(d, u"zeta");
    // "zeta" differs from the stored name in case only and still counts as taken. Unlike Save,
    // Rename does not offer to replace the other size.
    ASSERT_TRUE(ClickButton(d, C::kNameButton));
    ASSERT_FALSE(MessageBoxLog().empty());
    EXPECT_EQ(MessageBoxLog().back().text, u"A custom paper already exists with that name.  Please choose another name.");
    EXPECT_EQ(Form(u"Poster").width, 100000);
  });
}

TEST_F(CustomPaperTest, DeletingKeepsThePaperSizesMeaning) {
  Run([&](WindowHandle d, GUISession* session) {
    Define(d, u"First", u"100", u"150");
    Define(d, u"Second", u"110", u"160");
    Define(d, u"Third", u"120", u"170");
    // The last one is the paper size; deleting an earlier one moves its key.
    const int16_t third = session->FindCustomPaperByName("Third")->GetMediaKey();
    // Makes the setting point at a key that the deletion below will move. Keys follow the position
    // among the forms, so removing First lowers the key of Third by one.
    session->DocumentAccessor().SetInt(C::kPaperSize, third);
    ASSERT_TRUE(SelectItem(d, C::kNameCombo, IndexOf(d, C::kNameCombo, u"First")));
    ASSERT_TRUE(ClickButton(d, C::kNameButton));  // asks; the default answer is OK
    EXPECT_EQ(MessageBoxLog().back().text, u"Are you sure you want to delete the selected item?");
    EXPECT_EQ(MessageBoxLog().back().style, 0x31u);  // MB_ICONWARNING | MB_OKCANCEL
    EXPECT_TRUE(Form(u"First").name.empty());
    EXPECT_EQ(Text(d, C::kNameCombo), u"Untitled");
    EXPECT_EQ(Text(d, C::kNameButton), u"Sa&ve");
    const int16_t moved = session->FindCustomPaperByName("Third")->GetMediaKey();
    EXPECT_EQ(moved, third - 1);
    // The setting is moved along with the key. Left at the old number, it would no longer stand
    // for Third.
    EXPECT_EQ(PaperSize(session), moved);
    // Deleting the paper size itself selects the default paper.
    int16_t fallback = 0;
    session->DefaultsAccessor().GetInt(C::kPaperSize, &fallback);
    ASSERT_TRUE(SelectItem(d, C::kNameCombo, IndexOf(d, C::kNameCombo, u"Third")));
    PushMessageBoxAnswer(2);  // IDCANCEL keeps it
    ASSERT_TRUE(ClickButton(d, C::kNameButton));
    EXPECT_FALSE(Form(u"Third").name.empty());
    // With no answer queued the box takes its default, OK, and this time the size is deleted.
    ASSERT_TRUE(ClickButton(d, C::kNameButton));
    EXPECT_TRUE(Form(u"Third").name.empty());
    EXPECT_EQ(PaperSize(session), fallback);
    // The fallback lies outside the range of custom keys, so it cannot be a size that the user has
    // deleted.
    EXPECT_FALSE(fallback >= C::kFirstKey && fallback <= C::kLastKey);
    EXPECT_EQ(Items(d, C::kNameCombo), std::vector<std::u16string>{u"Second"});
  });
}

TEST_F(CustomPaperTest, ChangingAStoredSizeMakesItANewOne) {
  Run([&](WindowHandle d, GUISession*) {
    Define(d, u"Banner", u"100", u"150");
    // One millimetre is enough to detach the fields from the stored Banner: the dialog then holds
    // an unsaved, untitled size.
    Type(d, C::kWidthEdit, u"101");
    EXPECT_EQ(Text(d, C::kNameButton), u"Sa&ve");
    EXPECT_EQ(Text(d, C::kNameCombo), u"Untitled");
  });
}

// The Paper page's "Custo&m..." button on a page of its own.
TEST_F(CustomPaperTest, TheCustomButtonOpensTheDialogUnlessLocked) {
  // A template of the test's own with nothing but the button, registered before the window is
  // created from it.
  constexpr uint16_t kPage = 2999;
  RegisterDialogTemplate({kPage, u"Paper", {0, 0, 200, 100}, {{C::kCustomButton, ControlKind::kPushButton, u"Custo&m...", {10, 10, 80, 24}}}});
  SheetScript script = [](GUISession* session) {
    PropSheetPageW entry;
    GPageRecord record;
    entry.lParam = reinterpret_cast<LParam>(&record);
    auto* page = new GPropertyPage(&entry, nullptr, kPage, session, 1, 200);
    // Added before the window is created, so that the page's controls are in place when it
    // initialises.
    AddCustomPaperControls(page, session, 1);
    const WindowHandle window = CreateDialogParamW(nullptr, kPage, 0, &GPropertyPage::PropertyPageProc,
                                                   reinterpret_cast<LParam>(&entry));
    const WindowHandle button = GetDlgItem(window, C::kCustomButton);
    EXPECT_TRUE(IsWindowVisible(button));
    EXPECT_TRUE(IsWindowEnabled(button));
    // Shows that the script really ran. Without it, the expectations inside would pass unseen if
    // the dialog never opened.
    bool opened = false;
    PushModalScript([&](WindowHandle d) {
      opened = true;
      EXPECT_EQ(Text(d, C::kNameCombo), u"Untitled");
      Define(d, u"Banner", u"100", u"150");
      EXPECT_TRUE(ClickButton(d, C::kClose));
    });
    EXPECT_TRUE(ClickButton(window, C::kCustomButton));
    EXPECT_TRUE(opened);
    // Closing the dialog with a stored size showing made it the paper size, the same as on the
    // real sheet.
    EXPECT_EQ(PaperSize(session), session->FindCustomPaperByName("Banner")->GetMediaKey());
    // The permission rule locks the button for a user who may not save the
    // printer's settings (the rules re-run on activation); the other Paper tabs hide it.
    session->Data()->flags |= 1;
    SendNotify(window, Nc::kPsnSetActive);
    int16_t lock = 0;
    // The return value tells a lock that was stored from a variable nobody wrote to.
    EXPECT_NE(session->DeviceSettingsAccessor().GetInt(C::kSystemLock, &lock), 0);
    EXPECT_EQ(lock, 1);
    EXPECT_FALSE(IsWindowEnabled(button));
    // Clearing the flag is not enough by itself: the button follows at the next activation.
    session->Data()->flags &= ~1u;
    SendNotify(window, Nc::kPsnSetActive);
    EXPECT_TRUE(IsWindowEnabled(button));
    session->DeviceSettingsAccessor().SetInt(C::kPaperTab, 2);
    SendNotify(window, Nc::kPsnSetActive);
    EXPECT_FALSE(IsWindowVisible(button));
    session->DeviceSettingsAccessor().SetInt(C::kPaperTab, 0);
    SendNotify(window, Nc::kPsnSetActive);
    EXPECT_TRUE(IsWindowVisible(button));
    EXPECT_TRUE(IsWindowEnabled(button));
    // The window goes first, because its dialog procedure works on the page object deleted next.
    DestroyWindow(window);
    delete page;
  };
  gSheetScript = &script;
  // The empty script is never called; Run serves only to open a sheet whose session the sheet
  // script uses.
  Run([](WindowHandle, GUISession*) {});
  gSheetScript = nullptr;
}

TEST_F(CustomPaperTest, ContextHelpNamesEachControl) {
  Run([&](WindowHandle d, GUISession*) {
    // The width edit and its arrows share a topic. -1 for the group box means it is listed in the
    // table but has no topic.
    const struct {
      int32_t control, context;
    } cases[] = {{C::kNameCombo, 218}, {C::kNameButton, 217}, {C::kClose, 221},     {C::kWidthEdit, 212},
                 {C::kWidthArrows, 212}, {C::kHeightEdit, 211}, {C::kUnitsButton, 213}, {C::kSizeGroup, -1}};
    for (const auto& c : cases) {
      HelpInfo info;
      info.item = GetDlgItem(d, c.control);
      info.controlId = c.control;
      SendMessageW(d, Wm::kHelp, 0, reinterpret_cast<LParam>(&info));
      ASSERT_FALSE(HelpLog().empty());
      const std::vector<int32_t>& table = HelpLog().back().table;
      // The help table is a flat list of pairs, control id followed by context number, so the
      // number wanted is the entry after the id.
      auto it = std::find(table.begin(), table.end(), c.control);
      ASSERT_NE(it, table.end()) << c.control;
      EXPECT_EQ(*(it + 1), c.context) << c.control;
    }
  });
}

TEST_F(CustomPaperTest, RenderedDialog) {
  Run([&](WindowHandle d, GUISession*) {
    Define(d, u"Banner", u"100", u"150");
    // The picture is for looking at; the test checks only that it could be written.
    const GImage image = RenderDialog(d);
    EXPECT_TRUE(image.WritePng(std::string(PRN_BINARY_DIR) + "/ui-custompaper.png"));
  });
}

}  // namespace
