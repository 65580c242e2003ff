// The Color tab on the document sheet of the sample model, driven as a user
// drives it: automatic and manual colour control, the Color Settings dialog
// with OK and Cancel, the automatic grids of transparencies chosen on the
// Paper tab, Print In Grayscale, and what reaches the DEVMODE.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialog/canvas.h"
#include "platform/dialog/window.h"
#include "core/association.h"
#include "core/component.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/valueattribute.h"
#include "settings/vermaro.h"
#include "tests/winnt40/uidriver/uifixture.h"
#include "ui/colorpage.h"
#include "ui/colorsettings.h"
#include "ui/paperpage.h"
#include "ui/sharedcontrols.h"
#include "winnt40/compropsheet.h"
#include "winnt40/nt40qddi.h"
#include "winnt40/uidata.h"
#include "winnt40/uisession.h"
#include "winnt40/uiutil.h"

using namespace uitest;
namespace C = ColorIds;
namespace CS = ColorSettingsIds;

namespace {

// Runs the Color page, its Color Settings dialog and the Paper page in one open sheet, and
// compares the controls with the settings held by the session. RunSheet stores a script in gScript
// and calls DrvDocumentProperties; the hook OnSheet fills a Sheet with the two page windows and
// their session, then runs the script, whose return value answers the sheet. Scripts for nested
// dialogs are queued before the click that opens them. The session is shared by both pages, so a
// change made on one becomes visible on the other after a set-active notification.
struct Sheet {
  WindowHandle color = 0;
  WindowHandle paper = 0;
  GUISession* session = nullptr;
};

using Script = std::function<int32_t(const Sheet&)>;
Script* gScript = nullptr;

// Collects the windows and the session in one pass over the pages, and runs the script only when
// all three were found. A failure is recorded and the sheet cancelled otherwise.
int32_t OnSheet(const GSheetView& view) {
  Sheet sheet;
  for (size_t i = 0; i < view.pages.size(); ++i) {
    if (view.pages[i]->templateId == C::kTemplate) sheet.color = view.pageWindows[i];
    if (view.pages[i]->templateId == PaperIds::kTemplate) sheet.paper = view.pageWindows[i];
    // A page's lParam carries its GPageRecord; each link is tested for null before the session is
    // taken from it.
    auto* record = reinterpret_cast<GPageRecord*>(view.pages[i]->lParam);
    if (record != nullptr && record->data != nullptr && record->data->session != nullptr)
      sheet.session = record->data->session;
  }
  if (sheet.color == 0 || sheet.paper == 0 || sheet.session == nullptr) {
    ADD_FAILURE() << "no Color or Paper page";
    return 0;
  }
  // Activates the Color page as turning to its tab would, so the script starts with controls that
  // reflect the current settings.
  SendNotify(sheet.color, Nc::kPsnSetActive);
  return (*gScript)(sheet);
}

// The ten bytes of a grid of the sample's generation (797): neutral grays and
// halftone of text, graphics and photos, edge control, sRGB.
using GridBytes = std::array<uint8_t, 8>;
// Values come in the order in which Grid reads them: neutral then halftone for text, graphics and
// photos, followed by edge control and RGB. In the dialog, 70 reads "Black Only", 71 "4 Colors",
// 40 "Smooth", 41 "Detail", 95 "Maximum" and 98 "Default (sRGB)".
constexpr GridBytes kAutomaticGrid = {70, 41, 70, 41, 71, 40, 95, 98};     // the model's 208
// Differs from the automatic grid in two places: photo halftone is 41 instead of 40, and edge
// control is 93, shown as "Off", instead of 95.
constexpr GridBytes kTransparencyGrid = {70, 41, 70, 41, 71, 41, 93, 98};  // the model's 227

// Flattens the session's grid attribute into an array that EXPECT_EQ can compare whole. When the
// attribute is missing or of another type, it records a failure and returns zeros.
GridBytes Grid(GUISession* session) {
  auto* grid = dynamic_cast<GVermaroAttribute*>(session->Settings()->FindById(C::kGrid));
  GridBytes bytes{};
  if (grid == nullptr) {
    ADD_FAILURE() << "no grid";
    return bytes;
  }
  // Rows 0 to 2 are text, graphics and photos, with neutral gray in column 0 and halftone in
  // column 1. Row 3 holds the page-wide values, edge control in column 2 and RGB in column 3.
  const std::pair<int16_t, int16_t> cells[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 2}, {3, 3}};
  for (size_t i = 0; i < bytes.size(); ++i) grid->GetSetting(cells[i].first, cells[i].second, &bytes[i]);
  return bytes;
}

// Reads a document setting by id. GetInt returns 0 on failure, and -999 is then put back, so a
// missing setting cannot pass for one of the expected modes.
int16_t Setting(GUISession* session, int32_t id) {
  int16_t value = -999;
  if (session->DocumentAccessor().GetInt(id, &value) == 0) value = -999;
  return value;
}

// Compares with the checked state itself, so a button in an indeterminate state does not count as
// checked.
bool Checked(WindowHandle page, int32_t id) { return IsDlgButtonChecked(page, id) == kBstChecked; }
bool Visible(WindowHandle page, int32_t id) { return IsWindowVisible(GetDlgItem(page, id)); }
std::u16string Text(WindowHandle page, int32_t id) { return WindowText(GetDlgItem(page, id)); }

std::vector<std::u16string> Items(WindowHandle dialog, int32_t id) {
  ControlView view;
  ViewControl(GetDlgItem(dialog, id), &view);
  return view.items;
}

// Returns the text of the current entry, or an empty string if the control cannot be viewed or has
// no selection. The test for a negative index must come before the cast, which would turn -1 into
// a huge subscript.
std::u16string Selected(WindowHandle dialog, int32_t id) {
  ControlView view;
  if (!ViewControl(GetDlgItem(dialog, id), &view) || view.current < 0) return {};
  return view.items[static_cast<size_t>(view.current)];
}

// Looks the entry up by its text and selects the first match by index, so tests don't depend on
// list positions. Returns false if no entry has that text.
bool Choose(WindowHandle dialog, int32_t id, const std::u16string& text) {
  const std::vector<std::u16string> items = Items(dialog, id);
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == text) return SelectItem(dialog, id, static_cast<int32_t>(i));
  return false;
}

// Opens Color Settings from the page; the script works in the dialog.
void OpenSettings(WindowHandle page, std::function<void(WindowHandle)> script) {
  // The script is queued first because the click does not return until the modal dialog has
  // closed. The pending count of 0 afterwards proves that a dialog really opened and took the
  // script.
  PushModalScript(std::move(script));
  EXPECT_TRUE(ClickButton(page, C::kSettingsButton));
  EXPECT_EQ(PendingModalScripts(), 0u);
}

const std::u16string kAutomaticText = u"This is the \"Automatic\" setting";
const std::u16string kCustomText = u"This is a \"Custom\" setting";

class ColorTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ResetWindowSystem();
    printer_ = Open();
    SetPropertySheetUser(&OnSheet);
  }
  void TearDown() override {
    SetPropertySheetUser(nullptr);
    gScript = nullptr;
    ResetWindowSystem();
    UiTest::TearDown();
  }
  // Runs the sheet from `in` (or the printer's DEVMODE); the DEVMODE that OK
  // copied out, empty when the script cancelled.
  std::vector<uint8_t> RunSheet(Script script, const std::vector<uint8_t>& in = {}) {
    // The pointer refers to this call's own parameter and is reset once the driver returns, so the
    // hook must not run outside this function.
    gScript = &script;
    std::vector<uint8_t> out(1172);
    // An input DEVMODE adds DM_IN_BUFFER (8) to DM_IN_PROMPT (4) and DM_OUT_BUFFER (2). Passing
    // the output of one run as input to the next is how tests check that settings survive the
    // round trip.
    const int32_t answer = DrvDocumentProperties(nullptr, printer_, kPrinterW, out.data(),
                                                 in.empty() ? nullptr : in.data(), in.empty() ? 4 | 2 : 8 | 4 | 2);
    gScript = nullptr;
    return answer == 1 ? out : std::vector<uint8_t>{};
  }
  PrinterHandle printer_{};
};

TEST_F(ColorTest, StartsAutomaticWithTheModelsGrid) {
  RunSheet([](const Sheet& s) {
    EXPECT_TRUE(Checked(s.color, C::kAutomatic));
    EXPECT_FALSE(Checked(s.color, C::kManual));
    EXPECT_FALSE(Checked(s.color, C::kGrayscale));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(s.color, C::kSettingsButton)));
    // Mode 7 is automatic with plain media. The other modes seen in these tests are 6 for manual
    // and 8 to 10 for automatic with transparencies.
    EXPECT_EQ(Setting(s.session, C::kMode), 7);
    EXPECT_EQ(Grid(s.session), kAutomaticGrid);
    return 0;
  });
}

TEST_F(ColorTest, SettingsDialogOffersTheModelsChoicesForEachCell) {
  RunSheet([](const Sheet& s) {
    OpenSettings(s.color, [](WindowHandle dialog) {
      EXPECT_EQ(WindowText(dialog), u"Color Settings");
      EXPECT_EQ(Text(dialog, CS::kSettingText), kAutomaticText);
      const std::vector<std::u16string> halftones = {u"Smooth", u"Detail", u"Basic"};
      const std::vector<std::u16string> grays = {u"Black Only", u"4 Colors"};
      const std::vector<std::u16string> rgb = {u"Default (sRGB)", u"Photo (sRGB)", u"Vivid"};
      const std::vector<std::u16string> edges = {u"Off", u"Light", u"Maximum"};
      // Each row ties a list to the choices it must offer and to the entry that matches
      // kAutomaticGrid; photo neutral, for example, holds 71 and so shows "4 Colors".
      struct Case {
        int32_t id;
        const std::vector<std::u16string>* items;
        std::u16string selected;
      } cases[] = {{CS::kTextHalftone, &halftones, u"Detail"},    {CS::kTextNeutral, &grays, u"Black Only"},
                   {CS::kGraphicsHalftone, &halftones, u"Detail"}, {CS::kGraphicsNeutral, &grays, u"Black Only"},
                   {CS::kPhotoHalftone, &halftones, u"Smooth"},    {CS::kPhotoNeutral, &grays, u"4 Colors"},
                   {CS::kPhotoRgb, &rgb, u"Default (sRGB)"},       {CS::kEdge, &edges, u"Maximum"}};
      for (const Case& c : cases) {
        EXPECT_TRUE(Visible(dialog, c.id)) << c.id;
        EXPECT_EQ(Items(dialog, c.id), *c.items) << c.id;
        EXPECT_EQ(Selected(dialog, c.id), c.selected) << c.id;
      }
      // The sample's grid has one RGB byte for the page: one list, in the photographs' row.
      for (int32_t id : {CS::kTextRgb, CS::kGraphicsRgb, CS::kTextRgbLabel, CS::kGraphicsRgbLabel})
        EXPECT_FALSE(Visible(dialog, id)) << id;
      EXPECT_TRUE(Visible(dialog, CS::kPhotoRgbLabel));
    });
    return 0;
  });
}

// Changes three cells, accepts both the dialog and the sheet, and reopens a sheet from the
// resulting DEVMODE to see that nothing was lost.
TEST_F(ColorTest, ACellChosenWithOkMakesTheSettingCustomAndTheModeManual) {
  const std::vector<uint8_t> out = RunSheet([](const Sheet& s) {
    OpenSettings(s.color, [&](WindowHandle dialog) {
      EXPECT_TRUE(Choose(dialog, CS::kTextHalftone, u"Smooth"));
      // The text turns to custom on the first differing cell, while the dialog is still open and
      // before OK.
      EXPECT_EQ(Text(dialog, CS::kSettingText), kCustomText);
      EXPECT_TRUE(Choose(dialog, CS::kEdge, u"Light"));
      EXPECT_TRUE(Choose(dialog, CS::kPhotoRgb, u"Vivid"));
      EXPECT_TRUE(ClickButton(dialog, 1));
    });
    // Three bytes moved from the automatic grid: text halftone 41 to 40, edge control 95 to 94 and
    // RGB 98 to 100. The other five must be untouched.
    EXPECT_EQ(Grid(s.session), (GridBytes{70, 40, 70, 41, 71, 40, 94, 100}));
    EXPECT_EQ(Setting(s.session, C::kMode), 6);
    EXPECT_TRUE(Checked(s.color, C::kManual));
    EXPECT_FALSE(Checked(s.color, C::kAutomatic));
    return 1;
  });
  ASSERT_FALSE(out.empty());
  // The DEVMODE carries the grid and the mode: a new sheet from it shows them.
  RunSheet(
      [](const Sheet& s) {
        EXPECT_EQ(Grid(s.session), (GridBytes{70, 40, 70, 41, 71, 40, 94, 100}));
        EXPECT_EQ(Setting(s.session, C::kMode), 6);
        EXPECT_TRUE(Checked(s.color, C::kManual));
        OpenSettings(s.color, [](WindowHandle dialog) {
          EXPECT_EQ(Selected(dialog, CS::kTextHalftone), u"Smooth");
          EXPECT_EQ(Selected(dialog, CS::kEdge), u"Light");
          EXPECT_EQ(Text(dialog, CS::kSettingText), kCustomText);
        });
        return 0;
      },
      out);
}

// Changes are visible in the dialog's text before Cancel, so this checks that the button (id 2,
// IDCANCEL) restores both the grid and the mode.
TEST_F(ColorTest, CancelTakesBackEveryCellChosenInTheDialog) {
  RunSheet([](const Sheet& s) {
    OpenSettings(s.color, [](WindowHandle dialog) {
      EXPECT_TRUE(Choose(dialog, CS::kGraphicsNeutral, u"4 Colors"));
      EXPECT_TRUE(Choose(dialog, CS::kPhotoHalftone, u"Basic"));
      EXPECT_EQ(Text(dialog, CS::kSettingText), kCustomText);
      EXPECT_TRUE(ClickButton(dialog, 2));
    });
    EXPECT_EQ(Grid(s.session), kAutomaticGrid);
    EXPECT_EQ(Setting(s.session, C::kMode), 7);
    // Activating the page again makes the radio buttons follow the restored settings, rather than
    // showing what they held before the dialog.
    SendNotify(s.color, Nc::kPsnSetActive);
    EXPECT_TRUE(Checked(s.color, C::kAutomatic));
    return 0;
  });
}

// Shows that "Custom" depends on comparing the grid with the automatic one, and not on whether a
// cell was ever touched: neutral gray goes from 70 to 71 and back to 70, and OK then leaves mode
// 7.
TEST_F(ColorTest, ChoosingTheCellsBackReadsAutomaticAgain) {
  RunSheet([](const Sheet& s) {
    OpenSettings(s.color, [](WindowHandle dialog) {
      EXPECT_TRUE(Choose(dialog, CS::kTextNeutral, u"4 Colors"));
      EXPECT_EQ(Text(dialog, CS::kSettingText), kCustomText);
      EXPECT_TRUE(Choose(dialog, CS::kTextNeutral, u"Black Only"));
      EXPECT_EQ(Text(dialog, CS::kSettingText), kAutomaticText);
      EXPECT_TRUE(ClickButton(dialog, 1));
    });
    EXPECT_EQ(Setting(s.session, C::kMode), 7);
    EXPECT_TRUE(Checked(s.color, C::kAutomatic));
    return 0;
  });
}

// Covers both directions of the radio buttons: Automatic discards a custom grid, and Manual has no
// lasting effect while the grid still equals the automatic one.
TEST_F(ColorTest, AutomaticPutsTheModelsGridBack) {
  RunSheet([](const Sheet& s) {
    OpenSettings(s.color, [](WindowHandle dialog) {
      EXPECT_TRUE(Choose(dialog, CS::kGraphicsHalftone, u"Smooth"));
      EXPECT_TRUE(ClickButton(dialog, 1));
    });
    EXPECT_TRUE(Checked(s.color, C::kManual));
    EXPECT_TRUE(ClickButton(s.color, C::kAutomatic));
    EXPECT_EQ(Grid(s.session), kAutomaticGrid);
    EXPECT_EQ(Setting(s.session, C::kMode), 7);
    EXPECT_TRUE(Checked(s.color, C::kAutomatic));
    // Manual with the automatic grid is the automatic setting: the page says so.
    EXPECT_TRUE(ClickButton(s.color, C::kManual));
    EXPECT_TRUE(Checked(s.color, C::kAutomatic));
    EXPECT_EQ(Setting(s.session, C::kMode), 7);
    EXPECT_EQ(Grid(s.session), kAutomaticGrid);
    return 0;
  });
}

// The paper types of the Paper tab, chosen as a user chooses them there.
void ChooseType(const Sheet& s, int16_t tab, const std::u16string& type) {
  // The tab is a session setting, so it is changed inside a BeginUpdate and EndUpdate pair made on
  // behalf of the Paper page. The set-active notification must follow, before the list is read, so
  // that the page shows the types for the chosen tab.
  s.session->BeginUpdate(s.paper);
  s.session->DeviceSettingsAccessor().SetInt(SharedIds::kPaperTab, tab);
  s.session->EndUpdate();
  SendNotify(s.paper, Nc::kPsnSetActive);
  const std::vector<std::u16string> items = Items(s.paper, PaperIds::kTypeList);
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == type) {
      // Selecting through the control, rather than writing the setting, lets the page's own
      // handling pass the new type on to the colour mode.
      EXPECT_TRUE(SelectItem(s.paper, PaperIds::kTypeList, static_cast<int32_t>(i)));
      return;
    }
  ADD_FAILURE() << "no such paper type";
}

// Gives the first page settings of its own, after which tab 0 in ChooseType stands for the first
// page and tab 1 for the others. Both values change within one update.
void DifferentFirstPage(const Sheet& s) {
  s.session->BeginUpdate(s.paper);
  s.session->DocumentAccessor().SetInt(SharedIds::kDiffFirst, 1);
  // The other pages from no particular tray: their type is their own.
  s.session->DocumentAccessor().SetInt(SharedIds::kSourceOther, SharedIds::kSourceByType);
  s.session->EndUpdate();
}

// Walks through all four combinations of plain and transparent media. With first page and other
// pages in that order, transparency and plain give mode 9, both transparent 8, plain and
// transparency 10, and both plain 7.
TEST_F(ColorTest, TransparenciesOnThePaperTabTakeTheirAutomaticGrid) {
  RunSheet([](const Sheet& s) {
    DifferentFirstPage(s);
    ChooseType(s, 0, u"Transparency");
    EXPECT_EQ(Setting(s.session, C::kMode), 9);
    EXPECT_EQ(Grid(s.session), kTransparencyGrid);
    SendNotify(s.color, Nc::kPsnSetActive);
    EXPECT_TRUE(Checked(s.color, C::kAutomatic));
    ChooseType(s, 1, u"Transparency");
    EXPECT_EQ(Setting(s.session, C::kMode), 8);
    ChooseType(s, 0, u"Plain");
    EXPECT_EQ(Setting(s.session, C::kMode), 10);
    // One transparent part is enough: mode 10 uses the same transparency grid as mode 9, though
    // here the first page is plain.
    EXPECT_EQ(Grid(s.session), kTransparencyGrid);
    ChooseType(s, 1, u"Plain");
    EXPECT_EQ(Setting(s.session, C::kMode), 7);
    EXPECT_EQ(Grid(s.session), kAutomaticGrid);
    SendNotify(s.color, Nc::kPsnSetActive);
    EXPECT_TRUE(Checked(s.color, C::kAutomatic));
    return 0;
  });
}

TEST_F(ColorTest, ACustomGridStaysWhenThePaperTypeChanges) {
  RunSheet([](const Sheet& s) {
    OpenSettings(s.color, [](WindowHandle dialog) {
      EXPECT_TRUE(Choose(dialog, CS::kPhotoNeutral, u"Black Only"));
      EXPECT_TRUE(ClickButton(dialog, 1));
    });
    ChooseType(s, 0, u"Transparency");
    EXPECT_EQ(Setting(s.session, C::kMode), 6);
    // Just photo neutral differs from the automatic grid, 71 having become 70. Had the
    // transparency grid been applied, photo halftone would be 41 and edge control 93.
    EXPECT_EQ(Grid(s.session), (GridBytes{70, 41, 70, 41, 70, 40, 95, 98}));
    return 0;
  });
}

// Checks that clicking Automatic takes the current media into account instead of returning to mode
// 7, even when the media were chosen while the mode was manual.
TEST_F(ColorTest, AutomaticWithTransparentFirstPageStoresModeNineAndItsGrid) {
  RunSheet([](const Sheet& s) {
    OpenSettings(s.color, [](WindowHandle dialog) {
      EXPECT_TRUE(Choose(dialog, CS::kTextHalftone, u"Basic"));
      EXPECT_TRUE(ClickButton(dialog, 1));
    });
    DifferentFirstPage(s);
    ChooseType(s, 0, u"Transparency");
    EXPECT_EQ(Setting(s.session, C::kMode), 6);  // manual: the media leave the grid alone
    // Brings the Color page up to date after the work on the Paper tab, before its button is
    // clicked.
    SendNotify(s.color, Nc::kPsnSetActive);
    EXPECT_TRUE(ClickButton(s.color, C::kAutomatic));
    EXPECT_EQ(Setting(s.session, C::kMode), 9);
    EXPECT_EQ(Grid(s.session), kTransparencyGrid);
    OpenSettings(s.color, [](WindowHandle dialog) {
      // The text reads automatic although this grid is not kAutomaticGrid, so the comparison has
      // to use the grid that belongs to the current mode.
      EXPECT_EQ(Text(dialog, CS::kSettingText), kAutomaticText);
      EXPECT_EQ(Selected(dialog, CS::kEdge), u"Off");
    });
    return 0;
  });
}

TEST_F(ColorTest, GrayscaleReachesTheDevmode) {
  const std::vector<uint8_t> out = RunSheet([](const Sheet& s) {
    EXPECT_TRUE(ClickButton(s.color, C::kGrayscale));
    EXPECT_EQ(Setting(s.session, C::kGray), 1);
    return 1;
  });
  // The size is asserted first because a cancelled sheet yields an empty vector, and the bytes at
  // 92 and 93 are indexed below.
  ASSERT_EQ(out.size(), 1172u);
  constexpr size_t kColorOffset = 92;  // dmColor
  EXPECT_EQ(out[kColorOffset] | out[kColorOffset + 1] << 8, 1);  // DMCOLOR_MONOCHROME
  RunSheet(
      [](const Sheet& s) {
        EXPECT_TRUE(Checked(s.color, C::kGrayscale));
        // The box starts checked from the input DEVMODE, so this click clears it and the setting
        // must fall from 1 to 0.
        EXPECT_TRUE(ClickButton(s.color, C::kGrayscale));
        EXPECT_EQ(Setting(s.session, C::kGray), 0);
        return 0;
      },
      out);
}

TEST_F(ColorTest, GrayscaleLockedByTheAdministratorShowsWhy) {
  RunSheet([](const Sheet& s) {
    // Builds the administrator's lock by hand: a composite under AdminLockedList that holds the
    // grayscale attribute with the value 0, inserted into the live settings.
    auto* locks = new GAttributeComposite(AttributeId::AdminLockedList);
    locks->Insert(new GValueAttribute(C::kGray, 0));
    s.session->Settings()->Insert(locks);
    // The lock is propagated before the page is activated again, so that the page sees the
    // restriction when it updates its controls.
    s.session->Propagate(1);
    SendNotify(s.color, Nc::kPsnSetActive);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(s.color, C::kGrayscale)));
    EXPECT_TRUE(Visible(s.color, C::kGrayscaleHint));
    // The hint control explains the lock in a message box, which the test window system logs
    // instead of waiting for a user.
    EXPECT_TRUE(ClickButton(s.color, C::kGrayscaleHint));
    EXPECT_EQ(MessageBoxLog().back().text, u"This feature was set and locked by the system administrator.");
    return 0;
  });
}

// Removes the mode from the job group while the grid stays, so the page and the dialog have to
// work out from the grid alone whether the setting is automatic.
TEST_F(ColorTest, SettingsWithoutAModeStillShowTheGridsMode) {
  RunSheet([](const Sheet& s) {
    MPersistentComponent* job = s.session->Settings()->FindById(AttributeId::PrintingGroup);
    if (job == nullptr) {
      ADD_FAILURE() << "no job group";
      return 0;
    }
    // RemoveById hands back the detached component, and DeleteIfUnreferenced disposes of it if
    // nothing else still refers to it.
    DeleteIfUnreferenced(job->RemoveById(C::kMode));
    SendNotify(s.color, Nc::kPsnSetActive);
    EXPECT_TRUE(Checked(s.color, C::kAutomatic));
    OpenSettings(s.color, [](WindowHandle dialog) {
      EXPECT_EQ(Text(dialog, CS::kSettingText), kAutomaticText);
      EXPECT_TRUE(Choose(dialog, CS::kTextHalftone, u"Basic"));
      EXPECT_EQ(Text(dialog, CS::kSettingText), kCustomText);
    });
    return 0;
  });
}

TEST_F(ColorTest, TitleAndHelpOfThePage) {
  RunSheet([](const Sheet& s) {
    // The page carries its own title string.
    std::u16string title;
    // A result above 0 means that the string was found; the text itself is compared next.
    EXPECT_GT(LoadUIString(1056, &title), 0);
    EXPECT_EQ(title, u"Color");
    EXPECT_FALSE(Visible(s.color, C::kGrayscaleHint));  // no rule restricts it
    return 0;
  });
}

TEST_F(ColorTest, ACellWithNothingSelectedStoresNothing) {
  RunSheet([](const Sheet& s) {
    OpenSettings(s.color, [](WindowHandle dialog) {
      WindowHandle combo = GetDlgItem(dialog, CS::kTextHalftone);
      // CB_SETCURSEL with -1 clears the selection but, as in Windows, sends no notification of its
      // own. The CBN_SELCHANGE below is therefore sent by hand, to reach the handler with nothing
      // selected.
      SendMessageW(combo, Cm::kCbSetCurSel, static_cast<WParam>(-1), 0);
      SendMessageW(dialog, Wm::kCommand, MakeWParam(static_cast<uint16_t>(CS::kTextHalftone), Nc::kCbnSelChange),
                   combo);
      EXPECT_EQ(Text(dialog, CS::kSettingText), kAutomaticText);
      EXPECT_TRUE(ClickButton(dialog, 1));
    });
    // If the handler had stored a value for the missing selection, the text halftone would no
    // longer be 41 and the mode would have turned manual.
    EXPECT_EQ(Grid(s.session), kAutomaticGrid);
    EXPECT_EQ(Setting(s.session, C::kMode), 7);
    return 0;
  });
}

TEST_F(ColorTest, AnOptionWithoutTextEndsTheList) {
  RunSheet([](const Sheet& s) {
    // The third halftone choice of text names a string the resources lack.
    auto* list = dynamic_cast<MAssociationList*>(s.session->CapabilityAccessor().Record()->FindById(530));
    if (list == nullptr) {
      ADD_FAILURE() << "no list 530";
      return 0;
    }
    std::unique_ptr<MComponentIterator> it(list->CreateIterator());
    GValueAttribute* third = nullptr;
    // Advance comes before each Current, so the third pass leaves the third association's value in
    // the pointer. An entry whose value is not a GValueAttribute sets it to null, which is caught
    // below.
    for (int i = 0; i < 3 && it->Advance(); ++i)
      if (auto* association = dynamic_cast<MPersistentAssociation*>(it->Current()))
        third = dynamic_cast<GValueAttribute*>(association->GetValue());
    if (third == nullptr) {
      ADD_FAILURE() << "no third choice";
      return 0;
    }
    // The attribute belongs to the capability record and not to this test, so the old value is
    // kept and written back after the dialog has closed.
    const int16_t kept = third->GetValue();
    third->SetValue(11364);
    OpenSettings(s.color, [](WindowHandle dialog) {
      EXPECT_EQ(Items(dialog, CS::kTextHalftone), (std::vector<std::u16string>{u"Smooth", u"Detail"}));
      // The graphics list still has three entries, which shows that only the list with the missing
      // string is cut short.
      EXPECT_EQ(Items(dialog, CS::kGraphicsHalftone).size(), 3u);
    });
    third->SetValue(kept);
    return 0;
  });
}

// The tab-strip variant is not on the standard page; a dialog that places it
// (as users of the exported procedure do) keeps the tab in 0x40000070.
TEST_F(ColorTest, TabStripVariantMovesWithTheArrowKeys) {
  constexpr uint16_t kHostTemplate = 14590;
  constexpr int32_t kStrip = 13550;
  RegisterDialogTemplate({kHostTemplate,
                          u"Colour Tabs",
                          {0, 0, 200, 80},
                          {{kStrip, ControlKind::kTabStrip, u"", {7, 7, 193, 40}},
                           {1, ControlKind::kDefaultButton, u"OK", {90, 55, 140, 69}},
                           {2, ControlKind::kPushButton, u"Cancel", {145, 55, 195, 69}}}});
  RunSheet([&](const Sheet& s) {
    // Static storage keeps the table alive for as long as the wrapper may refer to it.
    static const int32_t kTable[] = {kStrip, -1, 0, 0};
    GModalDialog host(kHostTemplate, s.session, 0, 0);
    auto* wrapper = new GVermaroTabsWrapper(new GVermaroTabsFeature(s.session), kTable);
    host.AddWrapper(wrapper);
    // Queued before DoModal, which blocks until the dialog closes. The script captures locals by
    // reference, which is sound because it runs inside that call.
    PushModalScript([&](WindowHandle dialog) {
      const GTabStrip& strip = wrapper->Strip();
      ASSERT_EQ(strip.TabCount(), 3);
      EXPECT_EQ(strip.Label(0), u"Text");
      EXPECT_EQ(strip.Label(1), u"Graphics");
      EXPECT_EQ(strip.Label(2), u"Photos");
      WindowHandle control = GetDlgItem(dialog, kStrip);
      EXPECT_EQ(SendMessageW(control, 0x0087, 0, 0) & 1, 1);  // WM_GETDLGCODE: wants the arrows
      constexpr uint32_t kKeyDown = 0x0100;
      // Key 0x27 is the right arrow and 0x25 the left. From tab 0 the sequence right, right,
      // right, left gives 1, 2, 2 and 1, and the session setting follows the strip.
      SendMessageW(control, kKeyDown, 0x27, 0);
      EXPECT_EQ(strip.GetCurSel(), 1);
      EXPECT_EQ(Setting(s.session, C::kSelectedTab), 1);
      SendMessageW(control, kKeyDown, 0x27, 0);
      SendMessageW(control, kKeyDown, 0x27, 0);  // the last tab stays
      EXPECT_EQ(Setting(s.session, C::kSelectedTab), 2);
      SendMessageW(control, kKeyDown, 0x25, 0);
      EXPECT_EQ(Setting(s.session, C::kSelectedTab), 1);
      EXPECT_TRUE(ClickButton(dialog, 1));
    });
    EXPECT_EQ(host.DoModal(s.color, 1), kIdOk);
    return 0;
  });
}

// ---- layout ----

// Every control lies inside its dialog, texts fit their controls, and no two
// controls other than group boxes overlap.
void ExpectTidyLayout(WindowHandle dialog) {
  Rect client;
  ASSERT_TRUE(GetClientRect(dialog, &client));
  std::vector<ControlView> views;
  // Covers the whole range of 16-bit control ids, so new controls are checked without being listed
  // here.
  for (int32_t id = 1; id < 0x10000; ++id) {
    WindowHandle item = GetDlgItem(dialog, id);
    ControlView view;
    if (item != 0 && ViewControl(item, &view) && view.visible) views.push_back(view);
  }
  // Ampersands are dropped before measuring because they mark mnemonics and are not drawn. Check
  // boxes, radio buttons and combo boxes need 14 units beyond the text and group boxes 12; a combo
  // box must have room for its widest entry.
  auto fitsText = [](const ControlView& v) {
    std::u16string text;
    for (char16_t ch : v.text)
      if (ch != u'&') text += ch;
    const int32_t width = v.rect.right - v.rect.left;
    switch (v.kind) {
      case ControlKind::kCheckBox:
      case ControlKind::kRadioButton: return GuiTextWidth(text) + 14 <= width;
      case ControlKind::kComboBox:
        for (const std::u16string& item : v.items)
          if (GuiTextWidth(item) + 14 > width) return false;
        return true;
      case ControlKind::kGroupBox: return GuiTextWidth(text) + 12 <= width;
      default: return GuiTextWidth(text) <= width;
    }
  };
  for (size_t i = 0; i < views.size(); ++i) {
    const ControlView& a = views[i];
    EXPECT_TRUE(a.rect.left >= client.left && a.rect.top >= client.top && a.rect.right <= client.right &&
                a.rect.bottom <= client.bottom)
        << a.id;
    EXPECT_TRUE(fitsText(a)) << a.id;
    // Group boxes enclose other controls by design, so they take part in the bounds and text
    // checks but not in the overlap check.
    if (a.kind == ControlKind::kGroupBox) continue;
    // Starting at i + 1 visits each pair once and never compares a control with itself.
    for (size_t j = i + 1; j < views.size(); ++j) {
      const ControlView& b = views[j];
      if (b.kind == ControlKind::kGroupBox) continue;
      // Edges that merely touch count as apart: a control ending at 50 and another starting at 50
      // do not overlap.
      const bool apart = a.rect.right <= b.rect.left || b.rect.right <= a.rect.left || a.rect.bottom <= b.rect.top ||
                         b.rect.bottom <= a.rect.top;
      EXPECT_TRUE(apart) << a.id << " overlaps " << b.id;
    }
  }
}

// Uses the folder named by the environment variable if it is set, and one under the build
// directory if not. Existing folders are accepted, and the returned path ends in a slash so that
// callers can append a file name.
std::string PictureFolder() {
  const char* directory = std::getenv("PRN_UI_PICTURES");
  const std::string folder = directory != nullptr ? directory : std::string(PRN_BINARY_DIR) + "/ui-pages";
  std::filesystem::create_directories(folder);
  return folder + "/";
}

TEST_F(ColorTest, PageAndDialogAreTidyAndRender) {
  RunSheet([](const Sheet& s) {
    ExpectTidyLayout(s.color);
    const GImage page = RenderDialog(s.color);
    EXPECT_GT(page.Width(), 0);
    EXPECT_TRUE(page.WritePng(PictureFolder() + "color.png"));
    OpenSettings(s.color, [](WindowHandle dialog) {
      ExpectTidyLayout(dialog);
      // Chosen before the picture is taken, so the rendered dialog shows the custom state.
      EXPECT_TRUE(Choose(dialog, CS::kTextHalftone, u"Smooth"));
      EXPECT_TRUE(RenderDialog(dialog).WritePng(PictureFolder() + "colorsettings.png"));
    });
    return 0;
  });
}

}  // namespace
