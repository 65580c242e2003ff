// The NT Forms tab on the device sheet of the sample model, as a user drives
// it: each installed tray is given a paper size and type, the choices keep
// each other consistent, Clear All removes them, and OK stores them with the
// printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialog/canvas.h"
#include "platform/dialog/window.h"
#include "settings/formtray.h"
#include "settings/stringattribute.h"
#include "tests/winnt40/uidriver/uifixture.h"
#include "ui/formstab.h"
#include "winnt40/compropsheet.h"
#include "winnt40/modaldialog.h"
#include "winnt40/nt40qddi.h"
#include "winnt40/uidata.h"
#include "winnt40/uisession.h"

using namespace uitest;
namespace F = FormsTabIds;

namespace {

using PageScript = std::function<void(WindowHandle page, GUISession* session)>;
// The sheet user installed in SetUp is a plain function without state of its own, so these two
// globals carry the script and the closing choice to it. The pointer refers to a parameter of Run
// and is valid just while Run is active.
PageScript* gScript = nullptr;
int32_t gPressOk = 0;

// Walks the pages of the open sheet and takes the first with the NT Forms template whose window
// exists. The script runs there, and its page edits are finished before gPressOk is returned to
// close the sheet. Without such a page the test fails and 0, the Cancel value, is returned, so
// nothing is stored.
int32_t OnForms(const GSheetView& view) {
  for (size_t i = 0; i < view.pages.size(); ++i) {
    if (view.pages[i]->templateId != F::kTemplate || view.pageWindows[i] == 0) continue;
    // The page's lParam carries the address of its GPageRecord, which is the way from a bare sheet
    // page to its session.
    auto* record = reinterpret_cast<GPageRecord*>(view.pages[i]->lParam);
    (*gScript)(view.pageWindows[i], record->page->Session());
    return gPressOk;
  }
  ADD_FAILURE() << "no NT Forms page";
  return 0;
}

std::vector<std::u16string> Items(WindowHandle page, int32_t id) {
  ControlView view;
  ViewControl(GetDlgItem(page, id), &view);
  return view.items;
}

// A negative current index means that nothing is selected and gives an empty text, which differs
// from a selected "Unspecified" entry.
std::u16string Selected(WindowHandle page, int32_t id) {
  ControlView view;
  ViewControl(GetDlgItem(page, id), &view);
  return view.current >= 0 ? view.items[view.current] : u"";
}

// Looks for the exact text in the list as it stands now and selects it by position. The position
// can't be kept between calls, because the sizes and types offered change with the tray. False
// means that the text is not offered or that the selection failed.
bool Choose(WindowHandle page, int32_t id, const std::u16string& text) {
  const std::vector<std::u16string> items = Items(page, id);
  auto it = std::find(items.begin(), items.end(), text);
  return it != items.end() && SelectItem(page, id, static_cast<int32_t>(it - items.begin()));
}

// Looks the database up in the session's document at each call. The dynamic_cast gives null when
// nothing is found or when the object is of another class, so a test that can't count on a
// database checks for null first.
GFormToTrayDatabase* Database(GUISession* session) {
  return dynamic_cast<GFormToTrayDatabase*>(session->DocumentAccessor().FindTyped(F::kDatabase, 1012));
}

// Tray source codes of the sample model.
constexpr int16_t kMultipurpose = 4, kTray2 = 1;
// Windows paper codes (the sample's paper keys).
constexpr int16_t kLetter = 1, kA4 = 9, kEnvelopeDL = 27;

// Each test passes Run a script that acts as the user on the open page. Run opens the device
// sheet, the sheet calls OnForms, and OnForms calls the script with the page window and the
// session.
class FormsTabTest : public UiTest {
 protected:
  // The window system is reset before the sheet user is installed, so each test starts from an
  // empty one with OnForms in place.
  void SetUp() override {
    UiTest::SetUp();
    ResetWindowSystem();
    printer_ = Open();
    SetPropertySheetUser(&OnForms);
  }
  // The sheet user goes first and the script pointer next, so that no later sheet can call into a
  // script that no longer exists. The base class is torn down last, mirroring SetUp.
  void TearDown() override {
    SetPropertySheetUser(nullptr);
    gScript = nullptr;
    ResetWindowSystem();
    UiTest::TearDown();
  }
  // Runs the device sheet with the script; OK when `ok`, else Cancel.
  void Run(PageScript script, int32_t ok = 0) {
    // This is the address of the by-value parameter, so it has to be cleared again before Run
    // returns.
    gScript = &script;
    gPressOk = ok;
    // The result is 1 for OK and for Cancel alike, so it doesn't tell whether the choices were
    // stored.
    EXPECT_EQ(PrinterProperties(nullptr, printer_), 1);
    gScript = nullptr;
  }
  // One handle serves all Run calls of a test, which lets a second sheet show what the first one
  // stored.
  PrinterHandle printer_{};
};

// Two sheets are needed: the first ends with OK, the second only reads and ends with Cancel, the
// default of Run.
TEST_F(FormsTabTest, ATrayIsGivenASizeAndAType) {
  Run([](WindowHandle page, GUISession* session) {
    // Installed trays only; the stored tray is none of them, so the first is shown.
    EXPECT_EQ(Items(page, F::kTrays), (std::vector<std::u16string>{u"Tray 1 (Multipurpose)", u"Tray 2 (500 sheets)"}));
    EXPECT_EQ(Selected(page, F::kTrays), u"Tray 1 (Multipurpose)");
    EXPECT_EQ(Selected(page, F::kSizes), u"Unspecified");
    EXPECT_EQ(Selected(page, F::kTypes), u"Unspecified");
    const std::vector<std::u16string> sizes = Items(page, F::kSizes);
    EXPECT_EQ(sizes.front(), u"Unspecified");
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), u"A4"), sizes.end());
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), u"Letter"), sizes.end());
    // The type list is sorted by the control.
    const std::vector<std::u16string> types = Items(page, F::kTypes);
    EXPECT_TRUE(std::is_sorted(types.begin(), types.end()));
    EXPECT_NE(std::find(types.begin(), types.end(), u"Card Stock >163 g/m2"), types.end());

    // A size alone leaves the type as it was. The opposite order, further down, does fill in a
    // size.
    EXPECT_TRUE(Choose(page, F::kSizes, u"A4"));
    EXPECT_EQ(Selected(page, F::kTypes), u"Unspecified");
    EXPECT_TRUE(Choose(page, F::kTypes, u"Bond"));
    // The assignment is filed under the tray's source code, 4, not under its place in the list. A4
    // is kept as paper code 9, and Bond as number 11108 together with its name.
    GFormToTrayAssociation* association = Database(session)->FindByTray(kMultipurpose);
    EXPECT_EQ(association->GetFormKey(), kA4);
    EXPECT_EQ(association->GetMediaType(), 11108);
    EXPECT_EQ(association->Name(), u"Bond");

    // "Unspecified" as size also resets the type.
    EXPECT_TRUE(Choose(page, F::kSizes, u"Unspecified"));
    EXPECT_EQ(Selected(page, F::kTypes), u"Unspecified");
    // The association is looked up again instead of trusting the pointer from before the change.
    // It still exists after the reset, with form key 0 and the unspecified type, so a reset is not
    // a removal.
    association = Database(session)->FindByTray(kMultipurpose);
    EXPECT_EQ(association->GetFormKey(), 0);
    EXPECT_EQ(association->GetMediaType(), F::kUnspecified);
    // A type without a size picks the regional default size (Letter here).
    EXPECT_TRUE(Choose(page, F::kTypes, u"Recycled"));
    EXPECT_EQ(Selected(page, F::kSizes), u"Letter");
    EXPECT_EQ(Database(session)->FindByTray(kMultipurpose)->GetFormKey(), kLetter);
  }, 1);
  // OK stored the assignment with the printer: the next sheet shows it.
  Run([](WindowHandle page, GUISession* session) {
    EXPECT_EQ(Selected(page, F::kTrays), u"Tray 1 (Multipurpose)");
    EXPECT_EQ(Selected(page, F::kSizes), u"Letter");
    EXPECT_EQ(Selected(page, F::kTypes), u"Recycled");
    // The assertion ends the script here, because the next line uses the pointer.
    ASSERT_NE(Database(session), nullptr);
    EXPECT_TRUE(Database(session)->HasNonDefaultAssignment());
  });
}

TEST_F(FormsTabTest, EachTrayOffersWhatItTakes) {
  Run([](WindowHandle page, GUISession* session) {
    EXPECT_TRUE(Choose(page, F::kTrays, u"Tray 2 (500 sheets)"));
    int16_t tray = 0;
    // The page keeps the chosen tray in the document. Starting from 0 makes a read that writes
    // nothing fail the comparison with code 1.
    session->DocumentAccessor().GetInt(F::kCurrentTray, &tray);
    EXPECT_EQ(tray, kTray2);
    // Tray code 1 takes few sizes and no heavy types.
    std::vector<int16_t> keys;
    const WindowHandle sizes = GetDlgItem(page, F::kSizes);
    const auto count = SendMessageW(sizes, Cm::kCbGetCount, 0, 0);
    // Each size entry carries its paper key as item data, so the check does not depend on the
    // displayed names. Key 0 belongs to "Unspecified".
    for (LResult i = 0; i < count; ++i) keys.push_back(static_cast<int16_t>(SendMessageW(sizes, Cm::kCbGetItemData, i, 0)));
    EXPECT_EQ(keys, (std::vector<int16_t>{0, kLetter, kEnvelopeDL}));
    for (const std::u16string heavy : {u"Card Stock >163 g/m2", u"Heavy 106-163 g/m2", u"Heavy Glossy", u"Envelope", u"Labels"}) {
      const std::vector<std::u16string> types = Items(page, F::kTypes);
      EXPECT_EQ(std::find(types.begin(), types.end(), heavy), types.end());
    }
    EXPECT_TRUE(Choose(page, F::kSizes, u"Letter"));
    // The other tray keeps its own (empty) assignment.
    EXPECT_TRUE(Choose(page, F::kTrays, u"Tray 1 (Multipurpose)"));
    EXPECT_EQ(Selected(page, F::kSizes), u"Unspecified");
    // Going back to Tray 1 refills the type list, so the heavy types missing for Tray 2 are
    // offered again.
    EXPECT_EQ(Items(page, F::kTypes).size(), 17u);  // Unspecified and the 16 built-in types
  });
}

// Both trays get an assignment, and the button is pressed while Tray 2 is shown. Tray 1 is then
// selected to prove that the tray out of view was cleared as well.
TEST_F(FormsTabTest, ClearAllRemovesEveryAssignment) {
  Run([](WindowHandle page, GUISession* session) {
    EXPECT_TRUE(Choose(page, F::kSizes, u"A4"));
    EXPECT_TRUE(Choose(page, F::kTrays, u"Tray 2 (500 sheets)"));
    EXPECT_TRUE(Choose(page, F::kSizes, u"Letter"));
    EXPECT_TRUE(Choose(page, F::kTypes, u"Plain"));
    EXPECT_TRUE(ClickButton(page, F::kClearAll));
    EXPECT_EQ(GetFocus(), GetDlgItem(page, F::kClearAll));
    EXPECT_FALSE(Database(session)->HasNonDefaultAssignment());
    EXPECT_EQ(Selected(page, F::kSizes), u"Unspecified");
    EXPECT_EQ(Selected(page, F::kTypes), u"Unspecified");
    EXPECT_TRUE(Choose(page, F::kTrays, u"Tray 1 (Multipurpose)"));
    EXPECT_EQ(Selected(page, F::kSizes), u"Unspecified");
    EXPECT_EQ(Selected(page, F::kTypes), u"Unspecified");
  });
}

TEST_F(FormsTabTest, UserDefinedTypesAreFoundByName) {
  Run([](WindowHandle page, GUISession* session) {
    MPersistentComponent* names = session->FindCustomMediaNames();
    ASSERT_NE(names, nullptr);
    names->Insert(new GStringAttribute("Blue", 0));
    names->Insert(new GStringAttribute("Green", 0));
    // The names were added after the page had been built. Activating the page again makes it
    // reload its lists, so that "Green" can be chosen.
    SendNotify(page, Nc::kPsnSetActive);
    EXPECT_TRUE(Choose(page, F::kSizes, u"A4"));
    EXPECT_TRUE(Choose(page, F::kTypes, u"Green"));
    GFormToTrayAssociation* association = Database(session)->FindByTray(kMultipurpose);
    // "Green" is the second name here and has the number 11145. The name is stored beside the
    // number, which lets the type be found again when its position changes.
    EXPECT_EQ(association->GetMediaType(), 11145);
    EXPECT_EQ(association->Name(), u"Green");
    // "Blue" goes: "Green" moves to the first position and is still the type shown.
    MPersistentComponent* blue = nullptr;
    // Returning false ends the walk at the first child, here "Blue". The removal waits until the
    // walk is over, so the list is not changed under it.
    ForEachChildOf(names, [&](MPersistentComponent* child) {
      blue = child;
      return false;
    });
    DeleteIfUnreferenced(names->Remove(blue));
    SendNotify(page, Nc::kPsnSetActive);
    EXPECT_EQ(Selected(page, F::kTypes), u"Green");
    // A name no longer listed is no type.
    ForEachChildOf(names, [&](MPersistentComponent* child) {
      blue = child;
      return false;
    });
    DeleteIfUnreferenced(names->Remove(blue));
    SendNotify(page, Nc::kPsnSetActive);
    EXPECT_EQ(Selected(page, F::kTypes), u"Unspecified");
  });
}

TEST_F(FormsTabTest, ATrayNoLongerInstalledIsReplaced) {
  Run([](WindowHandle page, GUISession* session) {
    // The list can't offer this tray, so its code is written directly. On activation the page
    // finds no entry for 2, shows the first installed tray and records that tray's code, 4, in the
    // document.
    session->DeviceSettingsAccessor().SetInt(F::kCurrentTray, 2);  // the optional tray 3, not installed
    SendNotify(page, Nc::kPsnSetActive);
    EXPECT_EQ(Selected(page, F::kTrays), u"Tray 1 (Multipurpose)");
    int16_t tray = 0;
    session->DocumentAccessor().GetInt(F::kCurrentTray, &tray);
    EXPECT_EQ(tray, kMultipurpose);
  });
}

TEST_F(FormsTabTest, AssociationsOfTraysNoLongerInstalledArePurged) {
  Run([](WindowHandle page, GUISession* session) {
    EXPECT_TRUE(Choose(page, F::kSizes, u"A4"));
    Database(session)->SetAssignment(2, kLetter, 11102, u"Plain");  // the optional tray 3, not installed
    GFormToTrayFeature feature(session);
    // The purge drops the record of tray 2 altogether, so the lookup gives null, while the A4
    // assignment of installed tray 4 stays.
    feature.PurgeStaleAssociations();
    EXPECT_EQ(Database(session)->FindByTray(2), nullptr);
    ASSERT_NE(Database(session)->FindByTray(kMultipurpose), nullptr);
    EXPECT_EQ(Database(session)->FindByTray(kMultipurpose)->GetFormKey(), kA4);
  });
}

TEST_F(FormsTabTest, ContextHelpCoversTheControls) {
  Run([](WindowHandle page, GUISession*) {
    HelpInfo info;
    info.item = GetDlgItem(page, F::kTypes);
    info.controlId = F::kTypes;
    SendMessageW(page, Wm::kHelp, 0, reinterpret_cast<LParam>(&info));
    EXPECT_FALSE(HelpLog().empty());
    const std::vector<int32_t>& table = HelpLog().back().table;
    auto it = std::find(table.begin(), table.end(), F::kTypes);
    // The table is a flat run of pairs, each control id followed by its help id. The entry after
    // the type list's id is therefore its help topic, 703.
    ASSERT_NE(it, table.end());
    EXPECT_EQ(*(it + 1), 703);
  });
}

// The choices are made first so that the picture shows filled lists. The test checks that the file
// can be written, not what the picture looks like.
TEST_F(FormsTabTest, RenderedPage) {
  Run([](WindowHandle page, GUISession*) {
    EXPECT_TRUE(Choose(page, F::kSizes, u"A4"));
    EXPECT_TRUE(Choose(page, F::kTypes, u"Bond"));
    EXPECT_TRUE(RenderDialog(page).WritePng(std::string(PRN_BINARY_DIR) + "/ui-ntforms.png"));
  });
}

}  // namespace
