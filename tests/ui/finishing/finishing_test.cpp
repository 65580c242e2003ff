// The Finishing tab on the document sheet of the sample model, driven as a
// user drives it: two-sided printing with flip-up and rear-bin order,
// booklets, pages per sheet, the hints the rules publish, and the print
// quality group with its details dialog.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialog/canvas.h"
#include "platform/dialog/window.h"
#include "settings/attributecomposite.h"
#include "settings/valueattribute.h"
#include "tests/ui/finishing/finishingsettings.h"
#include "tests/winnt40/uidriver/uifixture.h"
#include "ui/aboutbox.h"
#include "ui/finishingpage.h"
#include "ui/qualitypage.h"
#include "winnt40/compropsheet.h"
#include "winnt40/nt40qddi.h"
#include "winnt40/uidata.h"
#include "winnt40/uisession.h"

using namespace uitest;
namespace F = FinishingIds;

namespace {

std::function<int32_t(WindowHandle, GUISession*)>* gScript = nullptr;

int32_t OnFinishing(const GSheetView& view) {
  for (size_t i = 0; i < view.pages.size(); ++i)
    if (view.pages[i]->templateId == F::kTemplate && view.pageWindows[i] != 0) {
      auto* record = reinterpret_cast<GPageRecord*>(view.pages[i]->lParam);
      finishingtest::CarryFinishingSettings(record->data->session);
      SendNotify(view.pageWindows[i], Nc::kPsnSetActive);
      return (*gScript)(view.pageWindows[i], record->data->session);
    }
  ADD_FAILURE() << "no Finishing page";
  return 0;
}

class FinishingTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ResetWindowSystem();
    printer_ = Open();
    SetPropertySheetUser(&OnFinishing);
  }
  void TearDown() override {
    SetPropertySheetUser(nullptr);
    gScript = nullptr;
    ResetWindowSystem();
    UiTest::TearDown();
  }
  // Runs the sheet with the script; 1 when the script pressed OK.
  int32_t RunSheet(std::function<int32_t(WindowHandle, GUISession*)> script) {
    gScript = &script;
    std::vector<uint8_t> out(1172);
    const int32_t answer = DrvDocumentProperties(nullptr, printer_, kPrinterW, out.data(), nullptr, 4 | 2);
    gScript = nullptr;
    return answer;
  }
  PrinterHandle printer_{};
};

int16_t Setting(GUISession* session, int32_t id) { return FindValueOr(session->Settings(), id, -999); }

// Settings changed behind the page (as another tab would), then shown again.
void Change(WindowHandle page, GUISession* session, int32_t id, int16_t value) {
  session->BeginUpdate(page);
  session->DocumentAccessor().SetInt(id, value);
  session->Propagate(0);
  session->EndUpdate();
  SendNotify(page, Nc::kPsnSetActive);
}

void LeavePagesEdit(WindowHandle page) {
  SendMessageW(page, Wm::kCommand, MakeWParam(F::kPagesEdit, 0x200), GetDlgItem(page, F::kPagesEdit));
}

std::u16string Text(WindowHandle page, int32_t id) { return WindowText(GetDlgItem(page, id)); }
bool Enabled(WindowHandle page, int32_t id) { return IsWindowEnabled(GetDlgItem(page, id)); }
bool Visible(WindowHandle page, int32_t id) { return IsWindowVisible(GetDlgItem(page, id)); }
bool Checked(WindowHandle page, int32_t id) { return IsDlgButtonChecked(page, id) == kBstChecked; }

TEST_F(FinishingTest, TypedPagesPerSheetSnapToTheLayouts) {
  struct Case {
    std::u16string typed;
    int16_t stored;
  } cases[] = {{u"3", 4},  {u"5", 6},  {u"7", 6},   {u"8", 9},   {u"10", 9},  {u"11", 9},
               {u"12", 9}, {u"13", 16}, {u"0", 1},  {u"-2", 4},  {u"x", 4},   {u"2", 2}};
  RunSheet([&](WindowHandle page, GUISession* session) {
    int16_t before = Setting(session, F::kPages);
    for (const Case& c : cases) {
      EXPECT_TRUE(TypeText(page, F::kPagesEdit, c.typed));
      LeavePagesEdit(page);
      // Text that is no unsigned number leaves the value as it was.
      const bool number = c.typed.find_first_not_of(u"0123456789") == std::u16string::npos;
      const int16_t expected = number ? c.stored : before;
      EXPECT_EQ(Setting(session, F::kPages), expected) << std::string(c.typed.begin(), c.typed.end());
      before = Setting(session, F::kPages);
    }
    return 0;
  });
}

TEST_F(FinishingTest, ArrowsCycleThroughTheLayoutsAndWrap) {
  RunSheet([](WindowHandle page, GUISession* session) {
    EXPECT_EQ(Text(page, F::kPagesEdit), u"1");
    EXPECT_FALSE(Enabled(page, F::kBorders));
    EXPECT_TRUE(SetUpDownPosition(page, F::kPagesArrows, 0));  // down from 1
    EXPECT_EQ(Setting(session, F::kPages), 16);
    EXPECT_EQ(Text(page, F::kPagesEdit), u"16");
    EXPECT_TRUE(Enabled(page, F::kBorders));
    EXPECT_TRUE(Enabled(page, F::kOrderList));
    EXPECT_TRUE(SetUpDownPosition(page, F::kPagesArrows, 17));  // up from 16
    EXPECT_EQ(Setting(session, F::kPages), 1);
    EXPECT_TRUE(SetUpDownPosition(page, F::kPagesArrows, 2));  // up from 1
    EXPECT_EQ(Setting(session, F::kPages), 2);
    EXPECT_TRUE(ClickButton(page, F::kBorders));
    EXPECT_TRUE(SelectItem(page, F::kOrderList, 1));
    EXPECT_EQ(Setting(session, F::kBorderFlag), 1);
    EXPECT_EQ(Setting(session, F::kOrder), 1);
    EXPECT_TRUE(SetUpDownPosition(page, F::kPagesArrows, 1));  // down to 1: borders and order go
    EXPECT_EQ(Setting(session, F::kPages), 1);
    EXPECT_FALSE(Checked(page, F::kBorders));
    EXPECT_EQ(Setting(session, F::kOrder), 0);
    return 0;
  });
}

TEST_F(FinishingTest, FlipUpFollowsOrientationAndBooklet) {
  RunSheet([](WindowHandle page, GUISession* session) {
    // The sample starts two-sided on the long edge (253 = 2) in portrait:
    // flip up reads unchecked, as a book turns.
    EXPECT_TRUE(Checked(page, F::kDuplexBox));
    EXPECT_EQ(Setting(session, F::kDuplex), 2);
    EXPECT_FALSE(Checked(page, F::kFlipUp));
    // The same binding on a landscape page is over its top: flip up.
    Change(page, session, F::kOrientation, 90);
    EXPECT_TRUE(Checked(page, F::kFlipUp));
    EXPECT_TRUE(Enabled(page, F::kFlipUp));
    // A booklet decides the flip: disabled, checked in landscape.
    EXPECT_TRUE(SelectItem(page, F::kBookletList, 1));
    EXPECT_EQ(Setting(session, F::kBooklet), 1);
    EXPECT_FALSE(Enabled(page, F::kFlipUp));
    EXPECT_TRUE(Checked(page, F::kFlipUp));
    // Two-sided off takes the booklet with it.
    EXPECT_TRUE(ClickButton(page, F::kDuplexBox));
    EXPECT_EQ(Setting(session, F::kDuplex), 0);
    EXPECT_EQ(Setting(session, F::kBooklet), 0);
    EXPECT_FALSE(Enabled(page, F::kFlipUp));
    EXPECT_FALSE(Enabled(page, F::kBookletList));  // no two-sided printing, no booklet (no hint)
    EXPECT_FALSE(Visible(page, F::kBookletHint));
    return 0;
  });
}

TEST_F(FinishingTest, ClicksSetDuplexBindingAndRearOrder) {
  RunSheet([](WindowHandle page, GUISession* session) {
    EXPECT_TRUE(ClickButton(page, F::kFlipUp));  // portrait, flip on: short edge
    EXPECT_EQ(Setting(session, F::kDuplex), 1);
    EXPECT_TRUE(Checked(page, F::kFlipUp));
    EXPECT_TRUE(ClickButton(page, F::kFlipUp));  // and off again: long edge
    EXPECT_EQ(Setting(session, F::kDuplex), 2);
    EXPECT_FALSE(Checked(page, F::kFlipUp));
    // Rear-bin order counts only with manual duplexing (off in the sample).
    EXPECT_FALSE(Visible(page, F::kRearBin));
    Change(page, session, F::kManualDuplex, 3);
    EXPECT_TRUE(Visible(page, F::kRearBin));
    EXPECT_TRUE(ClickButton(page, F::kRearBin));
    EXPECT_EQ(Setting(session, F::kRearOrder), 1);
    EXPECT_TRUE(Checked(page, F::kRearBin));
    Change(page, session, F::kManualDuplex, 0);
    EXPECT_FALSE(Checked(page, F::kRearBin));  // ignored without manual duplexing
    return 0;
  });
}

TEST_F(FinishingTest, ManualDuplexingLabelForAPaperTheUnitDoesNotTake) {
  RunSheet([](WindowHandle page, GUISession* session) {
    EXPECT_EQ(Text(page, F::kDuplexBox), u"Print &on Both Sides");
    Change(page, session, F::kManualDuplex, 3);
    Change(page, session, F::kDuplex, 1);
    EXPECT_EQ(Text(page, F::kDuplexBox), u"Print &on Both Sides");  // A4 goes through the unit
    session->BeginUpdate(page);
    session->DocumentAccessor().SetInt(F::kPaperSize, 20);  // Envelope #10: no two-sided printing by the unit
    session->EndUpdate();
    SendNotify(page, Nc::kPsnSetActive);
    EXPECT_EQ(Text(page, F::kDuplexBox), u"Print &on Both Sides (Manually)");
    return 0;
  });
}

TEST_F(FinishingTest, BookletAndPagesPerSheetExcludeEachOtherWithHints) {
  RunSheet([](WindowHandle page, GUISession* session) {
    Change(page, session, F::kPaperSize, 9);  // A4 in the sample
    EXPECT_TRUE(SelectItem(page, F::kBookletList, 1));
    EXPECT_EQ(Setting(session, F::kBooklet), 1);
    EXPECT_EQ(WindowText(GetDlgItem(page, F::kBookletList)), u"A4 (Left Binding)");
    EXPECT_FALSE(Visible(page, F::kBookletHint));
    // A booklet leaves one page per sheet: the edit is disabled and says why.
    EXPECT_FALSE(Enabled(page, F::kPagesEdit));
    EXPECT_TRUE(ClickButton(page, F::kPagesHint));
    EXPECT_EQ(MessageBoxLog().back().text,
              u"To use this feature, set the \"Booklet Printing\" option to Off (see \"Finishing\" tab).");
    EXPECT_EQ(MessageBoxLog().back().caption, u"Feature Tip");
    // Two pages per sheet from elsewhere (a quick set): the booklet gives way.
    Change(page, session, F::kPages, 2);
    EXPECT_EQ(Setting(session, F::kBooklet), 0);
    EXPECT_EQ(Setting(session, F::kDuplex), 2);
    EXPECT_TRUE(Visible(page, F::kBookletHint));
    EXPECT_FALSE(Enabled(page, F::kBookletList));
    EXPECT_TRUE(Enabled(page, F::kPagesEdit));
    EXPECT_TRUE(ClickButton(page, F::kBookletHint));
    EXPECT_EQ(MessageBoxLog().back().text,
              u"To use this feature, set \"Pages Per Sheet\" to 1 (see \"Finishing\" tab).");
    return 0;
  });
}

TEST_F(FinishingTest, ManualDuplexingMovesTheBookletControls) {
  RunSheet([](WindowHandle page, GUISession* session) {
    auto top = [&](int32_t id) {
      Rect rect;
      GetWindowRect(GetDlgItem(page, id), &rect);
      return rect.top;
    };
    EXPECT_EQ(top(F::kBookletLabel) - top(F::kFlipUp), 15);
    EXPECT_EQ(top(F::kBookletList) - top(F::kBookletLabel), 10);
    Change(page, session, F::kManualDuplex, 3);
    EXPECT_EQ(top(F::kBookletLabel) - top(F::kFlipUp), 27);
    EXPECT_EQ(top(F::kBookletList) - top(F::kBookletLabel), 10);
    EXPECT_EQ(top(F::kBookletHint) - top(F::kBookletLabel), 10);
    return 0;
  });
}

// A picture of the tab for a person to look at (written when PRN_UI_PICTURES names a directory).
TEST_F(FinishingTest, RendersTheTab) {
  RunSheet([](WindowHandle page, GUISession* session) {
    Change(page, session, F::kManualDuplex, 3);
    EXPECT_TRUE(SetUpDownPosition(page, F::kPagesArrows, 2));
    const GImage image = RenderDialog(page);
    EXPECT_GT(image.Width(), 0);
    if (const char* directory = std::getenv("PRN_UI_PICTURES")) {
      EXPECT_TRUE(image.WritePng(std::string(directory) + "/finishing.png"));
    }
    return 0;
  });
}

}  // namespace

namespace {

// The tab's "A&bout..." button opens the About box with the model's lines.
TEST_F(FinishingTest, AboutOpensTheAboutBox) {
  int32_t opened = 0;
  std::u16string model;
  RunSheet([&](WindowHandle page, GUISession*) {
    PushModalScript([&](WindowHandle box) {
      ++opened;
      model = WindowText(GetDlgItem(box, AboutIds::kModel));
      EXPECT_TRUE(ClickButton(box, kIdOk));
    });
    EXPECT_TRUE(ClickButton(page, AboutIds::kPushButton));
    return 0;
  });
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(model, u"Quvantis ColourLaser 5500");
}

}  // namespace
