// Every text of the property sheets fits where the window system draws it:
// each tab and each dialog its buttons open, toured on a printer of the
// sample model as a user opens them, with the texts they show then (the
// model's names and choices in the lists), and every other registered dialog
// with the texts its template starts with.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/dialog/canvas.h"
#include "tests/winnt40/uidriver/uifixture.h"
#include "tools/dialogtour.h"
#include "ui/effectspage.h"
#include "ui/jobretention.h"
#include "ui/watermarkdialog.h"
#include "winnt40/modaldialog.h"

using namespace uitest;

namespace {

LResult Plain(WindowHandle, uint32_t, WParam, LParam) { return 0; }
// The measuring case's own template, whose texts are cut on purpose.
constexpr uint16_t kFitTemplate = 64000;

// The measuring itself, on a template made for it.
TEST(TextsThatDoNotFit, FindsWhatIsCutAndPassesWhatFits) {
  ResetWindowSystem();
  using K = ControlKind;
  ControlTemplate wrapped{30, K::kCheckBox, u"Include Types in Application\nSource List", {0, 40, 200, 66}};
  wrapped.multiLine = true;
  ControlTemplate tooHigh{31, K::kStatic, u"one two three four", {0, 70, 48, 96}};
  tooHigh.multiLine = true;
  RegisterDialogTemplate({kFitTemplate,
                          u"Fit",
                          {0, 0, 300, 200},
                          {{10, K::kCheckBox, u"&First Page Only", {0, 0, 103, 13}},  // 90 px beside the box: 4 short
                           {11, K::kCheckBox, u"&First Page Only", {0, 0, 107, 13}},
                           {12, K::kPushButton, u"A&bout...", {0, 0, 50, 14}},        // 48 px in 44
                           {13, K::kPushButton, u"A&bout...", {0, 0, 54, 14}},
                           {14, K::kStatic, u"St&yle:", {0, 0, 34, 13}},
                           {15, K::kGroupBox, u"More Configuration Options", {0, 0, 143, 40}},
                           {16, K::kCheckBox, u"Two\nlines", {0, 0, 200, 26}},         // single-line: a glyph
                           {17, K::kComboBox, u"", {0, 0, 100, 12}},
                           {18, K::kEdit, u"a long text that scrolls in its box", {0, 0, 20, 12}},
                           wrapped,
                           tooHigh}});
  const WindowHandle dialog = CreateDialogParamW(nullptr, kFitTemplate, 0, Plain, 0);
  SendDlgItemMessageW(dialog, 17, Cm::kCbAddString, 0, reinterpret_cast<LParam>(u"Default (sRGB)"));
  SendDlgItemMessageW(dialog, 17, Cm::kCbAddString, 0, reinterpret_cast<LParam>(u"Photo"));
  const std::vector<std::string> faults = TextsThatDoNotFit(dialog);
  EXPECT_EQ(faults, (std::vector<std::string>{
                        "10 \"&First Page Only\" is 4 px too wide",
                        "12 \"A&bout...\" is 4 px too wide",
                        "14 \"St&yle:\" is 2 px too wide",
                        "15 \"More Configuration Options\" is 23 px too wide",
                        "16 \"Two\nlines\" breaks its line in a single-line control",
                        "17 \"Default (sRGB)\" is 4 px too wide",
                        "31 \"one two three four\" needs 3 lines, 13 px more than its height",
                    }));
  EXPECT_EQ(WrapGuiText(u"Include Types in Application\nSource List", 183),
            (std::vector<std::u16string>{u"Include Types in Application", u"Source List"}));
  EXPECT_EQ(WrapGuiText(u"one two three four", 48), (std::vector<std::u16string>{u"one two", u"three", u"four"}));
  DestroyWindow(dialog);
}

class LayoutTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ResetWindowSystem();
  }
  void TearDown() override {
    ResetWindowSystem();
    UiTest::TearDown();
  }
};

TEST_F(LayoutTest, EveryTextOfEveryTabAndDialogFits) {
  const PrinterHandle printer = Open();
  std::set<uint16_t> seen;
  std::vector<std::string> faults;
  dialogtour::TourSheets(printer, kPrinterW, [&](const dialogtour::Stop& stop) {
    seen.insert(stop.templateId);
    for (const std::string& fault : TextsThatDoNotFit(stop.window))
      faults.push_back(std::to_string(stop.templateId) + ": " + fault);
  });
  // The sample model's tabs and the dialogs they open.
  for (uint16_t id : {1000, 2000, 3000, 6000, 14000, 7000, 12000, 11520, 8000, 9000, 5000, 14501, 7500, 7100, 7200})
    EXPECT_EQ(seen.count(id), 1u) << id;

  RegisterUIDialogTemplates();
  RegisterAboutBoxTemplate();
  RegisterEffectsTemplate();
  RegisterWatermarkDialogTemplate();
  RegisterFontDimmTemplates();
  RegisterJobRetentionTemplate();
  for (uint16_t id : DialogTemplateIds()) {
    if (seen.count(id) != 0 || id == kFitTemplate) continue;
    const WindowHandle dialog = CreateDialogParamW(nullptr, id, 0, Plain, 0);
    for (const std::string& fault : TextsThatDoNotFit(dialog)) faults.push_back(std::to_string(id) + ": " + fault);
    DestroyWindow(dialog);
  }
  EXPECT_EQ(faults, std::vector<std::string>{});
}

// The Configure tab names the printer's model in its Printer Model box.
TEST_F(LayoutTest, ConfigureNamesThePrinterModel) {
  const PrinterHandle printer = Open();
  std::u16string model;
  dialogtour::TourSheets(printer, kPrinterW, [&](const dialogtour::Stop& stop) {
    if (stop.templateId != ConfigureIds::kTemplate) return;
    ControlView view;
    ASSERT_TRUE(ViewControl(GetDlgItem(stop.window, ConfigureIds::kModelList), &view));
    model = view.current >= 0 && view.current < static_cast<int32_t>(view.items.size()) ? view.items[view.current]
                                                                                          : view.text;
  });
  EXPECT_EQ(model, u"ColourLaser 5500dn");
}

}  // namespace
