// Watermarks on the Effects tab of the sample model's document sheet: the
// default list, the choice for all pages or the first page (group 379 of the
// DEVMODE's settings), and creating, changing and deleting watermarks in the
// Watermark Details dialog, with OK and Cancel, kept in the printer's stored
// settings for the next sheet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dialog/canvas.h"
#include "platform/dialog/fontlist.h"
#include "tests/ui/effects/effectssheet.h"
#include "ui/watermarkdialog.h"
#include "ui/watermarklist.h"

using namespace effectstest;
namespace W = WatermarkIds;
namespace D = WatermarkDialogIds;

namespace {

// Each test hands RunSheet a body that works the open sheet. A body that ends with 1 accepts the
// sheet, and the bytes RunSheet returns can open the next one; a body that ends with 0 leaves
// without accepting. Those bodies return a number, so they can't use the ASSERT macros, which need
// a void function; the dialog scripts can.
class WatermarkTest : public EffectsSheetTest {
 protected:
  void TearDown() override {
    // The font list is shared by the whole program. Left as one test set it, it would reach later
    // tests, such as the one that expects six families.
    SetScreenFontFamilies({});
    EffectsSheetTest::TearDown();
  }
};

// Opens the dialog with Edit and runs `script` in it.
void InDialog(const Sheet& s, std::function<void(WindowHandle)> script) {
  // The script has to be queued before the click, because the dialog is modal and the click comes
  // back only when it has closed. So a script must end by pressing OK or Cancel.
  PushModalScript(std::move(script));
  EXPECT_TRUE(ClickButton(s.page, W::kEditButton));
  // A script still waiting means that the dialog never opened. Without this check its expectations
  // would be skipped unnoticed, and it would run in the next dialog instead.
  EXPECT_EQ(PendingModalScripts(), 0u);
}

// -999 stands for a missing member, which keeps it apart from a stored 0.
int16_t Member(MPersistentComponent* record, int32_t id) { return FindValueOr(record, id, -999); }
std::string TextMember(MPersistentComponent* record, int32_t id) {
  // A null record and a member that is no text both end as "<missing>", so a failed lookup shows
  // up as a mismatch and not as a crash.
  auto* text = dynamic_cast<GStringAttribute*>(record != nullptr ? record->FindById(id) : nullptr);
  return text != nullptr ? text->String() : "<missing>";
}

TEST_F(WatermarkTest, DefaultsAreMadeByTheEditButtonAndListedSorted) {
  RunSheet([](const Sheet& s) -> int32_t {
    // Before Edit is pressed the list holds the entry for no watermark alone. The blank in front
    // belongs to its text and must be given in Choose as well.
    EXPECT_EQ(Items(s.page, W::kCombo), std::vector<std::u16string>{u" (none)"});
    EXPECT_EQ(Current(s.page, W::kCombo), u" (none)");
    EXPECT_FALSE(Enabled(s.page, W::kFirstPage));
    InDialog(s, [](WindowHandle dialog) {
      EXPECT_EQ(Items(dialog, D::kList),
                (std::vector<std::u16string>{u" (none)", u"Confidential", u"Draft", u"SAMPLE"}));
      EXPECT_EQ(Current(dialog, D::kList), u" (none)");
      EXPECT_EQ(Text(dialog, D::kMessage), u" (none)");
      EXPECT_FALSE(Enabled(dialog, D::kDelete));
      EXPECT_TRUE(ClickButton(dialog, kIdCancel));
    });
    // The dialog was cancelled, yet the defaults remain: they are made on the way in and are not
    // part of what Cancel drops. The records keep the order in which they were made, with an empty
    // name for " (none)"; sorting is done for the controls.
    EXPECT_EQ(s.Names(), (std::vector<std::string>{"", "Confidential", "SAMPLE", "Draft"}));
    MPersistentComponent* draft = s.Record("Draft");
    EXPECT_EQ(TextMember(draft, W::kMessage), "Draft");
    EXPECT_EQ(TextMember(draft, W::kFace), "Arial");
    EXPECT_EQ(Member(draft, W::kCharset), 0);  // the module's translation is code page 1252
    EXPECT_EQ(Member(draft, W::kStyle), 1);
    EXPECT_EQ(Member(draft, W::kSize), 220);
    EXPECT_EQ(Member(draft, W::kAngleMode), 1);
    EXPECT_EQ(Member(draft, W::kShade), 224);
    EXPECT_EQ(Member(draft, W::kRed), 224);
    // The index is stored in the record and is not its place in the list: Draft is at position 3
    // of the names above, counted from 0, but carries 2.
    EXPECT_EQ(Member(draft, W::kIndex), 2);
    EXPECT_EQ(Member(s.Record(""), W::kStyle), 0);
    EXPECT_EQ(Member(s.Record(""), W::kSize), 150);
    EXPECT_EQ(Items(s.page, W::kCombo),
              (std::vector<std::u16string>{u" (none)", u"Confidential", u"Draft", u"SAMPLE"}));
    return 0;
  });
}

TEST_F(WatermarkTest, ChoiceForAllOrFirstPageReachesTheDevmode) {
  const std::vector<uint8_t> out = RunSheet([](const Sheet& s) -> int32_t {
    // Opening and cancelling the dialog is how the tests get the default watermarks; until then
    // SAMPLE could not be chosen.
    InDialog(s, [](WindowHandle dialog) { EXPECT_TRUE(ClickButton(dialog, kIdCancel)); });
    EXPECT_TRUE(Choose(s.page, W::kCombo, u"SAMPLE"));
    EXPECT_EQ(s.SelectedName(), "SAMPLE");
    EXPECT_EQ(s.Selection(W::kIndex), 3);
    // The page mode is 0 for every page, 1 for the first page and 2 for no watermark.
    EXPECT_EQ(s.Selection(W::kPageMode), 0);
    EXPECT_TRUE(Enabled(s.page, W::kFirstPage));
    EXPECT_FALSE(Checked(s.page, W::kFirstPage));
    // None: no watermark, the check box goes.
    EXPECT_TRUE(Choose(s.page, W::kCombo, u" (none)"));
    EXPECT_EQ(s.SelectedName(), "");
    EXPECT_EQ(s.Selection(W::kPageMode), 2);
    EXPECT_EQ(s.Selection(W::kIndex), 0);
    EXPECT_FALSE(Enabled(s.page, W::kFirstPage));
    // A watermark again: every page, then the first page only.
    EXPECT_TRUE(Choose(s.page, W::kCombo, u"Draft"));
    // Leaving " (none)" sets the mode from 2 back to 0, so a new choice starts with every page.
    EXPECT_EQ(s.Selection(W::kPageMode), 0);
    EXPECT_EQ(s.Selection(W::kIndex), 2);
    EXPECT_TRUE(ClickButton(s.page, W::kFirstPage));
    EXPECT_EQ(s.Selection(W::kPageMode), 1);
    return 1;
  });
  // With no bytes the second sheet would have nothing to restore the choice from, and its failures
  // would only mislead.
  ASSERT_FALSE(out.empty());
  RunSheet(
      [](const Sheet& s) -> int32_t {
        EXPECT_EQ(s.SelectedName(), "Draft");
        EXPECT_EQ(s.Selection(W::kPageMode), 1);
        EXPECT_EQ(s.Selection(W::kIndex), 2);
        EXPECT_EQ(s.Selection(381), 0);  // shown: the overlay prints it
        EXPECT_EQ(Current(s.page, W::kCombo), u"Draft");
        EXPECT_TRUE(Checked(s.page, W::kFirstPage));
        // The list came back from the printer's stored settings.
        EXPECT_NE(s.Record("Draft"), nullptr);
        return 0;
      },
      out);
}

TEST_F(WatermarkTest, NewWatermarkGetsAUniqueNameAndIsKeptForTheNextSheet) {
  const std::vector<uint8_t> out = RunSheet([](const Sheet& s) -> int32_t {
    InDialog(s, [](WindowHandle dialog) {
      EXPECT_TRUE(ClickButton(dialog, D::kNew));
      EXPECT_EQ(Text(dialog, D::kMessage), u"Untitled");
      EXPECT_EQ(Current(dialog, D::kList), u"Untitled");
      EXPECT_TRUE(TypeText(dialog, D::kMessage, u"Draft"));
      // The list shows the name, not the message. Draft is already taken by a stored record, so
      // the name gets a number while the message stays as typed.
      EXPECT_EQ(Current(dialog, D::kList), u"Draft #2");
      EXPECT_TRUE(SelectItem(dialog, D::kStyle, 3));  // Bold Italic
      // Horizontal writes both members: mode 0 and angle 0, as checked below.
      EXPECT_TRUE(ClickButton(dialog, D::kHorizontal));
      EXPECT_TRUE(ClickButton(dialog, kIdOk));
    });
    MPersistentComponent* mine = s.Record("Draft #2");
    EXPECT_NE(mine, nullptr);
    EXPECT_EQ(TextMember(mine, W::kMessage), "Draft");
    EXPECT_EQ(Member(mine, W::kStyle), 3);
    EXPECT_EQ(Member(mine, W::kAngleMode), 0);
    EXPECT_EQ(Member(mine, W::kAngle), 0);
    EXPECT_EQ(s.SelectedName(), "Draft #2");
    // 999 is the index of a watermark that is not one of the defaults, which carry small numbers
    // such as 2 for Draft and 3 for SAMPLE.
    EXPECT_EQ(s.Selection(W::kIndex), 999);
    EXPECT_EQ(s.Selection(W::kPageMode), 0);
    EXPECT_EQ(Current(s.page, W::kCombo), u"Draft #2");
    // The four defaults, counting the one with the empty name, and the new one.
    EXPECT_EQ(s.Names().size(), 5u);
    return 1;
  });
  ASSERT_FALSE(out.empty());
  RunSheet(
      [](const Sheet& s) -> int32_t {
        EXPECT_NE(s.Record("Draft #2"), nullptr);
        EXPECT_EQ(s.Names().size(), 5u);
        EXPECT_EQ(s.SelectedName(), "Draft #2");
        EXPECT_EQ(Current(s.page, W::kCombo), u"Draft #2");
        return 0;
      },
      out);
}

TEST_F(WatermarkTest, ChangedStoredWatermarkKeepsItsNameOnOkAndIsUntouchedOnCancel) {
  RunSheet([](const Sheet& s) -> int32_t {
    EXPECT_TRUE(Choose(s.page, W::kCombo, u" (none)"));
    InDialog(s, [](WindowHandle dialog) { EXPECT_TRUE(ClickButton(dialog, kIdCancel)); });
    EXPECT_TRUE(Choose(s.page, W::kCombo, u"SAMPLE"));
    // Cancel: the record and the selection stay as they were.
    InDialog(s, [](WindowHandle dialog) {
      EXPECT_EQ(Current(dialog, D::kList), u"SAMPLE");
      EXPECT_TRUE(Enabled(dialog, D::kDelete));
      EXPECT_TRUE(ClickButton(dialog, D::kAngle));
      // The arrows and the edit box show one value, so moving the arrows to 30 changes the text
      // too.
      EXPECT_TRUE(SetUpDownPosition(dialog, D::kAngleArrows, 30));
      EXPECT_EQ(Text(dialog, D::kAngleEdit), u"30");
      EXPECT_TRUE(ClickButton(dialog, kIdCancel));
    });
    // The dialog changes a working copy, so the stored record still has mode 1, diagonal, after
    // Cancel.
    EXPECT_EQ(Member(s.Record("SAMPLE"), W::kAngleMode), 1);
    EXPECT_EQ(s.SelectedName(), "SAMPLE");
    // OK: the changed record replaces the stored one under its name.
    InDialog(s, [](WindowHandle dialog) {
      EXPECT_TRUE(ClickButton(dialog, D::kAngle));
      EXPECT_TRUE(TypeText(dialog, D::kAngleEdit, u"400"));
      // The range is applied when the box loses the focus, not while typing: 400 is cut to 360
      // here, while 45 below is kept.
      Leave(dialog, D::kAngleEdit);
      EXPECT_EQ(Text(dialog, D::kAngleEdit), u"360");
      EXPECT_TRUE(TypeText(dialog, D::kAngleEdit, u"45"));
      Leave(dialog, D::kAngleEdit);
      // The stored version is not listed beside the working one.
      EXPECT_EQ(Items(dialog, D::kList),
                (std::vector<std::u16string>{u" (none)", u"Confidential", u"Draft", u"SAMPLE"}));
      EXPECT_TRUE(ClickButton(dialog, kIdOk));
    });
    MPersistentComponent* sample = s.Record("SAMPLE");
    // Mode 4 is an angle of the user's own, beside 0 for horizontal and 1 for diagonal; the number
    // of degrees is then taken from the angle member.
    EXPECT_EQ(Member(sample, W::kAngleMode), 4);
    EXPECT_EQ(Member(sample, W::kAngle), 45);
    // Still four names: OK replaced the record and did not add a second one.
    EXPECT_EQ(s.Names().size(), 4u);
    EXPECT_EQ(s.SelectedName(), "SAMPLE");
    return 0;
  });
}

TEST_F(WatermarkTest, ChangingTheMessageRenamesTheWatermark) {
  RunSheet([](const Sheet& s) -> int32_t {
    InDialog(s, [](WindowHandle dialog) { EXPECT_TRUE(ClickButton(dialog, kIdCancel)); });
    EXPECT_TRUE(Choose(s.page, W::kCombo, u"Confidential"));
    InDialog(s, [](WindowHandle dialog) {
      EXPECT_TRUE(TypeText(dialog, D::kMessage, u"Secret"));
      EXPECT_EQ(Current(dialog, D::kList), u"Secret");
      EXPECT_TRUE(ClickButton(dialog, kIdOk));
    });
    // The name follows the message, so OK must remove the record under the old name as well as
    // store the new one.
    EXPECT_EQ(s.Record("Confidential"), nullptr);
    EXPECT_EQ(TextMember(s.Record("Secret"), W::kMessage), "Secret");
    EXPECT_EQ(s.SelectedName(), "Secret");
    // Once renamed, the watermark no longer counts as a default and takes the index 999.
    EXPECT_EQ(s.Selection(W::kIndex), 999);
    return 0;
  });
}

TEST_F(WatermarkTest, DeleteAsksAndCancelKeepsTheDeletion) {
  RunSheet([](const Sheet& s) -> int32_t {
    InDialog(s, [](WindowHandle dialog) {
      EXPECT_TRUE(Choose(dialog, D::kList, u"Confidential"));
      EXPECT_TRUE(Enabled(dialog, D::kDelete));
      // This answer serves the next click on Delete only. The click after that finds no answer
      // queued and gets OK.
      PushMessageBoxAnswer(kIdCancel);
      EXPECT_TRUE(ClickButton(dialog, D::kDelete));
      EXPECT_EQ(Items(dialog, D::kList).size(), 4u);
      EXPECT_TRUE(ClickButton(dialog, D::kDelete));  // answered OK
      EXPECT_EQ(MessageBoxLog().back().text, u"Are you sure you want to delete the selected item?");
      EXPECT_EQ(MessageBoxLog().back().caption, u"Warning");
      EXPECT_EQ(Items(dialog, D::kList), (std::vector<std::u16string>{u" (none)", u"Draft", u"SAMPLE"}));
      // With its record gone the dialog falls back to " (none)", which can't be deleted itself.
      EXPECT_EQ(Current(dialog, D::kList), u" (none)");
      EXPECT_FALSE(Enabled(dialog, D::kDelete));
      // Deleting acts on the list at once, after its own question, so Cancel does not bring the
      // record back.
      EXPECT_TRUE(ClickButton(dialog, kIdCancel));
    });
    EXPECT_EQ(s.Record("Confidential"), nullptr);
    EXPECT_EQ(s.SelectedName(), "");
    EXPECT_EQ(Items(s.page, W::kCombo), (std::vector<std::u16string>{u" (none)", u"Draft", u"SAMPLE"}));
    return 0;
  });
}

TEST_F(WatermarkTest, DeletionIsKeptForTheNextSheet) {
  const std::vector<uint8_t> out = RunSheet([](const Sheet& s) -> int32_t {
    InDialog(s, [](WindowHandle dialog) {
      EXPECT_TRUE(Choose(dialog, D::kList, u"SAMPLE"));
      EXPECT_TRUE(ClickButton(dialog, D::kDelete));
      EXPECT_TRUE(ClickButton(dialog, kIdOk));
    });
    return 1;
  });
  ASSERT_FALSE(out.empty());
  RunSheet(
      [](const Sheet& s) -> int32_t {
        // This sheet does not press Edit, so the list it shows is the stored one and the deleted
        // default has not been made again.
        EXPECT_EQ(s.Record("SAMPLE"), nullptr);
        EXPECT_EQ(s.Names(), (std::vector<std::string>{"", "Confidential", "Draft"}));
        EXPECT_EQ(Items(s.page, W::kCombo), (std::vector<std::u16string>{u" (none)", u"Confidential", u"Draft"}));
        return 0;
      },
      out);
}

TEST_F(WatermarkTest, CancellingTheSheetForgetsTheDialogsWork) {
  RunSheet([](const Sheet& s) -> int32_t {
    InDialog(s, [](WindowHandle dialog) {
      EXPECT_TRUE(ClickButton(dialog, D::kNew));
      EXPECT_TRUE(TypeText(dialog, D::kMessage, u"Mine"));
      EXPECT_TRUE(ClickButton(dialog, kIdOk));
    });
    EXPECT_NE(s.Record("Mine"), nullptr);
    // OK in the dialog put the record into this sheet's list only. Ending with 0 cancels the
    // sheet, so nothing reaches the stored settings.
    return 0;
  });
  // No bytes are passed in, so this sheet starts from the stored settings alone and would find the
  // record there had it been kept.
  RunSheet([](const Sheet& s) -> int32_t {
    EXPECT_EQ(s.Record("Mine"), nullptr);
    EXPECT_EQ(s.SelectedName(), "");
    return 0;
  });
}

// Stored settings may hold records of any shape: a record that is no group is
// never loaded, and a group without members reads as zeros.
TEST_F(WatermarkTest, MalformedStoredRecordsAreTolerated) {
  RunSheet([](const Sheet& s) -> int32_t {
    InDialog(s, [](WindowHandle dialog) { EXPECT_TRUE(ClickButton(dialog, kIdCancel)); });
    // A plain value under the id of a record: code that takes every child with this id for a group
    // would fail on it.
    s.List()->Insert(new GValueAttribute(5, W::kRecord));
    auto* bare = new GAttributeComposite(W::kRecord);
    bare->Insert(new GStringAttribute("Bare", W::kName));
    s.List()->Insert(bare);
    // The records were added behind the controls' back. Activating the page makes it fill its list
    // again, without which Bare could not be chosen.
    SendNotify(s.page, Nc::kPsnSetActive);
    EXPECT_TRUE(Choose(s.page, W::kCombo, u"Bare"));
    InDialog(s, [](WindowHandle dialog) {
      EXPECT_EQ(Current(dialog, D::kList), u"Bare");
      EXPECT_EQ(Text(dialog, D::kMessage), u"");
      // The size is shown as read; the smallest size is not applied on loading. The face, in
      // contrast, falls back to Arial at once.
      EXPECT_EQ(Text(dialog, D::kSize), u"0");
      EXPECT_EQ(Current(dialog, D::kFace), u"Arial");
      EXPECT_EQ(Current(dialog, D::kColour), u"Gray");
      EXPECT_TRUE(ClickButton(dialog, D::kHorizontal));
      EXPECT_TRUE(ClickButton(dialog, kIdOk));
    });
    MPersistentComponent* record = s.Record("Bare");
    EXPECT_EQ(Member(record, W::kAngleMode), 0);
    // The face shown as a fallback is written on OK, so the bare record is filled in by saving it.
    EXPECT_EQ(TextMember(record, W::kFace), "Arial");
    return 0;
  });
}

TEST_F(WatermarkTest, ReservedMessageIsRefused) {
  RunSheet([](const Sheet& s) -> int32_t {
    InDialog(s, [](WindowHandle dialog) {
      EXPECT_TRUE(ClickButton(dialog, D::kNew));
      // The log may hold earlier boxes, so the test compares the count before and after.
      const size_t boxes = MessageBoxLog().size();
      EXPECT_TRUE(TypeText(dialog, D::kMessage, u" (none)"));
      // This has to be an ASSERT, as the next line reads the last entry of the log.
      ASSERT_EQ(MessageBoxLog().size(), boxes + 1);
      EXPECT_EQ(MessageBoxLog().back().text,
                u"That item can't be added because the name is either reserved, in use or zero-length.");
      // The refused text is put back to the last accepted one, so the OK below saves the watermark
      // as Untitled.
      EXPECT_EQ(Text(dialog, D::kMessage), u"Untitled");
      EXPECT_EQ(Current(dialog, D::kList), u"Untitled");
      EXPECT_TRUE(ClickButton(dialog, kIdOk));
    });
    EXPECT_NE(s.Record("Untitled"), nullptr);
    EXPECT_EQ(s.SelectedName(), "Untitled");
    return 0;
  });
}

TEST_F(WatermarkTest, FullListDisablesNewAndShowsTheHint) {
  RunSheet([](const Sheet& s) -> int32_t {
    InDialog(s, [](WindowHandle dialog) { EXPECT_TRUE(ClickButton(dialog, kIdCancel)); });
    // 26 more of the user's own: 30 records.
    GAttributeComposite* list = s.List();
    // The four defaults and 26 copies make 30 records, one short of the full list.
    for (int i = 0; i < 26; ++i) {
      auto* record = dynamic_cast<GAttributeComposite*>(s.Record("Draft")->DeepCopy());
      // Records are found by name, so each copy needs its own; otherwise a lookup could not tell
      // it from Draft.
      dynamic_cast<GStringAttribute*>(record->FindById(W::kName))->SetString("Mark " + std::to_string(i));
      list->Insert(record);
    }
    InDialog(s, [&](WindowHandle dialog) {
      EXPECT_TRUE(Enabled(dialog, D::kNew));
      EXPECT_FALSE(Visible(dialog, D::kListFullHint));
      EXPECT_TRUE(ClickButton(dialog, D::kNew));  // 30 and a new one: full
      EXPECT_FALSE(Enabled(dialog, D::kNew));
      EXPECT_TRUE(Visible(dialog, D::kListFullHint));
      // The full state is also kept as a setting, from which the rest of the sheet can read it.
      EXPECT_EQ(FindValueOr(s.session->Settings(), W::kListFullText, 0), W::kListFull);
      EXPECT_TRUE(ClickButton(dialog, D::kListFullHint));
      EXPECT_EQ(MessageBoxLog().back().text,
                u"You cannot add a new watermark because the list is full.  You may edit existing watermarks, or "
                u"you may delete unused ones to make more room.");
      EXPECT_TRUE(ClickButton(dialog, kIdOk));
    });
    // 31 with the nameless record: the new one was still accepted, and the limit stops the next.
    EXPECT_EQ(s.Names().size(), 31u);
    InDialog(s, [](WindowHandle dialog) {
      // The limit is checked when the dialog opens too, not just after New is pressed.
      EXPECT_FALSE(Enabled(dialog, D::kNew));
      EXPECT_TRUE(ClickButton(dialog, kIdCancel));
    });
    return 0;
  });
}

TEST_F(WatermarkTest, FontShadeColourAndSizeOfTheWorkingWatermark) {
  RunSheet([](const Sheet& s) -> int32_t {
    InDialog(s, [](WindowHandle dialog) {
      // Only TrueType families are offered, sorted.
      const std::vector<std::u16string> faces = Items(dialog, D::kFace);
      EXPECT_EQ(faces, (std::vector<std::u16string>{u"Arial", u"Courier New", u"DejaVu Sans", u"Symbol",
                                                    u"Times New Roman", u"Verdana"}));
      EXPECT_TRUE(Choose(dialog, D::kList, u"Draft"));
      EXPECT_EQ(Current(dialog, D::kFace), u"Arial");
      EXPECT_EQ(Current(dialog, D::kStyle), u"Bold");
      EXPECT_EQ(Current(dialog, D::kShade), u"Very Light");
      EXPECT_EQ(Current(dialog, D::kColour), u"Gray");
      EXPECT_EQ(Items(dialog, D::kColour).size(), 7u);
      EXPECT_EQ(Text(dialog, D::kSize), u"220");
      EXPECT_TRUE(Choose(dialog, D::kFace, u"Symbol"));
      EXPECT_TRUE(Choose(dialog, D::kShade, u"Dark"));
      EXPECT_TRUE(Choose(dialog, D::kColour, u"Cyan"));
      // Sizes: above the largest is ignored, below the smallest raised to it.
      EXPECT_TRUE(TypeText(dialog, D::kSize, u"500"));
      // Typing alone does not settle the size; leaving the box does. 500 is dropped and the
      // earlier 220 comes back, while 3 below becomes 6.
      Leave(dialog, D::kSize);
      EXPECT_EQ(Text(dialog, D::kSize), u"220");
      EXPECT_TRUE(TypeText(dialog, D::kSize, u"3"));
      Leave(dialog, D::kSize);
      EXPECT_EQ(Text(dialog, D::kSize), u"6");
      // One step up turns 6 into 7. The first 0 below takes it back to 6 and the second changes
      // nothing.
      EXPECT_TRUE(SetUpDownPosition(dialog, D::kSizeArrows, 1));
      EXPECT_EQ(Text(dialog, D::kSize), u"7");
      EXPECT_TRUE(SetUpDownPosition(dialog, D::kSizeArrows, 0));
      EXPECT_TRUE(SetUpDownPosition(dialog, D::kSizeArrows, 0));
      EXPECT_EQ(Text(dialog, D::kSize), u"6");  // not below the smallest
      EXPECT_TRUE(ClickButton(dialog, kIdOk));
    });
    MPersistentComponent* draft = s.Record("Draft");
    EXPECT_EQ(TextMember(draft, W::kFace), "Symbol");
    // Symbol has a character set of its own, 2 in Windows, so choosing the face must change this
    // member as well as the name.
    EXPECT_EQ(Member(draft, W::kCharset), 2);
    EXPECT_EQ(Member(draft, W::kShade), 64);
    // Cyan is stored as 0, 255, 255. The shade of 64 is kept beside it and not worked into the
    // three parts, while for the gray Draft the red part equals the shade, 224.
    EXPECT_EQ(Member(draft, W::kRed), 0);
    EXPECT_EQ(Member(draft, W::kGreen), 255);
    EXPECT_EQ(Member(draft, W::kBlue), 255);
    EXPECT_EQ(Member(draft, W::kSize), 6);
    return 0;
  });
}

TEST_F(WatermarkTest, FaceTheScreenLacksBecomesArial) {
  // The families must be set before the sheet opens, so that the dialog finds Verdana and Arial
  // and nothing else.
  SetScreenFontFamilies({{u"Verdana", 0, kTrueTypeFontType}, {u"Arial", 0, kTrueTypeFontType}});
  RunSheet([](const Sheet& s) -> int32_t {
    InDialog(s, [](WindowHandle dialog) { EXPECT_TRUE(ClickButton(dialog, kIdCancel)); });
    // The dialog offers installed faces only, so a missing one has to be written straight into the
    // record.
    dynamic_cast<GStringAttribute*>(s.Record("SAMPLE")->FindById(W::kFace))->SetString("Gone Sans");
    EXPECT_TRUE(Choose(s.page, W::kCombo, u"SAMPLE"));
    InDialog(s, [](WindowHandle dialog) {
      EXPECT_EQ(Current(dialog, D::kFace), u"Arial");
      EXPECT_TRUE(ClickButton(dialog, kIdOk));
    });
    // Pressing OK without any edit is enough to replace the stored face.
    EXPECT_EQ(TextMember(s.Record("SAMPLE"), W::kFace), "Arial");
    return 0;
  });
}

TEST_F(WatermarkTest, WithoutColourWatermarksOnlyGrayIsOffered) {
  RunSheet([](const Sheet& s) -> int32_t {
    // The dialog reads the capability when it fills the colour list, so it is switched off before
    // the dialog opens and put back afterwards.
    FindValueAttribute(s.session->CapabilityRecord(), W::kColourCapable)->SetValue(0);
    InDialog(s, [](WindowHandle dialog) {
      EXPECT_EQ(Items(dialog, D::kColour), std::vector<std::u16string>{u"Gray"});
      EXPECT_TRUE(Choose(dialog, D::kList, u"Draft"));
      EXPECT_TRUE(SelectItem(dialog, D::kColour, 0));
      EXPECT_TRUE(ClickButton(dialog, kIdOk));
    });
    FindValueAttribute(s.session->CapabilityRecord(), W::kColourCapable)->SetValue(1);
    EXPECT_EQ(Member(s.Record("Draft"), W::kRed), 224);  // unchanged
    return 0;
  });
}

TEST_F(WatermarkTest, DiagonalFollowsThePage) {
  RunSheet([](const Sheet& s) -> int32_t {
    InDialog(s, [](WindowHandle dialog) {
      EXPECT_TRUE(Choose(dialog, D::kList, u"Draft"));
      EXPECT_TRUE(Checked(dialog, D::kDiagonal));
      // The angle agrees with the diagonal of an 8.5 by 11 inch page: the arc tangent of 11/8.5 is
      // 52.3 degrees. On its side the page gives 37.7, shown as 37, so the fraction is cut off and
      // not rounded.
      EXPECT_EQ(Text(dialog, D::kAngleEdit), u"52");  // Letter in portrait
      // A diagonal angle comes from the page, so the user can't type one.
      EXPECT_FALSE(Enabled(dialog, D::kAngleEdit));
      EXPECT_TRUE(ClickButton(dialog, D::kHorizontal));
      EXPECT_EQ(Text(dialog, D::kAngleEdit), u"0");
      EXPECT_TRUE(ClickButton(dialog, D::kDiagonal));
      EXPECT_TRUE(ClickButton(dialog, kIdCancel));
    });
    // The orientation is changed between two dialogs: the angle has to follow the page even though
    // the Draft record is the same.
    s.Set(265, 90);
    InDialog(s, [](WindowHandle dialog) {
      EXPECT_TRUE(Choose(dialog, D::kList, u"Draft"));
      EXPECT_EQ(Text(dialog, D::kAngleEdit), u"37");  // landscape
      EXPECT_TRUE(ClickButton(dialog, kIdCancel));
    });
    return 0;
  });
}

TEST_F(WatermarkTest, EditingStateIsSharedThroughARegistryKey) {
  RunSheet([](const Sheet& s) -> int32_t {
    const int16_t key = FindValueOr(s.session->Settings(), W::kStateKey, 0);
    EXPECT_GT(key, 0);
    // The lookup gives an untyped object, so the cast relies on this key being used for the
    // editing state and nothing else.
    auto* state = static_cast<GWatermarkEditState*>(s.session->LookupObject(key));
    // The body returns a number, so a missing state is reported by hand and the body left before
    // the pointer is used.
    if (state == nullptr) {
      ADD_FAILURE() << "no shared state";
      return 0;
    }
    // The select, list and Edit features of the tab, the four of the dialog
    // and the one its preview reads the watermark being edited from.
    EXPECT_EQ(state->users, 7);
    EXPECT_EQ(s.session->FindDeviceSetting(0x4000006E), nullptr);  // no address halves
    {
      // A further feature finds the key in the settings and joins the same state instead of making
      // its own. The count goes from 7 to 8 and, when the block ends and the feature is destroyed,
      // back to 7.
      GWatermarkListFeature another(s.session);
      EXPECT_EQ(another.StateKey(), key);
      EXPECT_EQ(state->users, 8);
    }
    EXPECT_EQ(state->users, 7);
    return 0;
  });
}

TEST_F(WatermarkTest, EditButtonNeedsPermission) {
  RunSheet([](const Sheet& s) -> int32_t {
    EXPECT_TRUE(Enabled(s.page, W::kEditButton));
    // A user who may not write the printer's settings.
    s.session->Data()->flags |= UIDataFlags::kNoPrinterGroups;
    // Changing the flags does nothing by itself; the permission is worked out again when the page
    // becomes active.
    SendNotify(s.page, Nc::kPsnSetActive);
    // Any value but 0 means that editing is refused.
    EXPECT_NE(FindValueOr(s.session->Settings(), W::kPermission, 0), 0);
    EXPECT_FALSE(Enabled(s.page, W::kEditButton));
    // Unless the watermarks are kept per user.
    s.session->Data()->flags |= UIDataFlags::kPerUserToo;
    SendNotify(s.page, Nc::kPsnSetActive);
    EXPECT_TRUE(Enabled(s.page, W::kEditButton));
    // Both flags are taken away again so that the sheet closes without them.
    s.session->Data()->flags &= ~(UIDataFlags::kNoPrinterGroups | UIDataFlags::kPerUserToo);
    return 0;
  });
}

TEST_F(WatermarkTest, PerUserSheetEditsOnlyTheUsersOwnWatermarks) {
  RunSheet([](const Sheet& s) -> int32_t {
    // The flag has to be there before the dialog opens, and the click on Edit makes the printer's
    // default watermarks as well.
    s.session->Data()->flags |= UIDataFlags::kPerUserToo;
    InDialog(s, [&](WindowHandle dialog) {
      // A printer watermark: it can be chosen but neither deleted nor retitled.
      EXPECT_TRUE(Choose(dialog, D::kList, u"Draft"));
      EXPECT_FALSE(Enabled(dialog, D::kDelete));
      EXPECT_FALSE(Enabled(dialog, D::kMessage));
      // The user's own one carries the editable mark.
      EXPECT_TRUE(ClickButton(dialog, D::kNew));
      EXPECT_TRUE(Enabled(dialog, D::kMessage));
      EXPECT_TRUE(TypeText(dialog, D::kMessage, u"Mine"));
      EXPECT_TRUE(ClickButton(dialog, kIdOk));
    });
    // The user's own record is marked with 2. Draft has no such member at all, hence -999, and
    // that difference decides what the dialog lets the user change.
    EXPECT_EQ(Member(s.Record("Mine"), W::kEditable), 2);
    EXPECT_EQ(Member(s.Record("Draft"), W::kEditable), -999);
    InDialog(s, [](WindowHandle dialog) {
      EXPECT_EQ(Current(dialog, D::kList), u"Mine");
      EXPECT_TRUE(Enabled(dialog, D::kDelete));
      EXPECT_TRUE(Enabled(dialog, D::kMessage));
      EXPECT_TRUE(ClickButton(dialog, kIdCancel));
    });
    s.session->Data()->flags &= ~UIDataFlags::kPerUserToo;
    return 0;
  });
}

// Pictures of the dialog for a person to look at (written when PRN_UI_PICTURES names a directory).
TEST_F(WatermarkTest, RendersTheDialog) {
  RunSheet([](const Sheet& s) -> int32_t {
    InDialog(s, [](WindowHandle dialog) {
      EXPECT_TRUE(Choose(dialog, D::kList, u"SAMPLE"));
      // The picture is taken inside the script, while the dialog is still open. It is drawn in
      // every run, so drawing is tested even when no file is written.
      const GImage image = RenderDialog(dialog);
      EXPECT_GT(image.Width(), 0);
      if (const char* directory = std::getenv("PRN_UI_PICTURES")) {
        // With the variable set, writing must succeed, so a directory that can't be written to
        // fails the test.
        EXPECT_TRUE(image.WritePng(std::string(directory) + "/watermarkdetails.png"));
      }
      EXPECT_TRUE(ClickButton(dialog, kIdCancel));
    });
    EXPECT_TRUE(Choose(s.page, W::kCombo, u"Draft"));
    // The second picture shows the tab itself, after the dialog has closed and with Draft chosen.
    const GImage image = RenderDialog(s.page);
    if (const char* directory = std::getenv("PRN_UI_PICTURES")) {
      EXPECT_TRUE(image.WritePng(std::string(directory) + "/effects-watermark.png"));
    }
    return 0;
  });
}

}  // namespace
