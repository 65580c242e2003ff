// The About box, opened from the logo button of the Paper tab and from the
// Basics tab's push button of a running sheet: version and model lines,
// extension lines bounded by their registration fields, and the status lines
// from the printer data.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dialog/canvas.h"
#include "platform/os/printerdata.h"
#include "settings/attributecomposite.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "tests/ui/paper/papersheet.h"
#include "ui/aboutbox.h"

namespace papertest {
namespace {

namespace Ab = AboutIds;

// What one About box showed, copied while it was open, because its windows can't be read after it
// closes. The counter tells whether the box appeared, and how often.
struct BoxView {
  std::u16string model, driver, version;
  std::vector<std::u16string> extensions, status;
  int32_t opened = 0;
};

class AboutTest : public PaperSheetTest {
 protected:
  // Stores the text as registry-style string data: the closing zero is part of the value and the
  // size is in bytes. "Auto" becomes 5 units of 2 bytes, so 10 bytes.
  void SetPrinterText(const std::string& name, const std::u16string& text) {
    std::u16string value = text;
    value.push_back(0);
    ASSERT_EQ(PrinterDataSet(printer_, name, kRegString, value.data(), value.size() * 2), kSpoolOk);
  }
  // Opens the box from the Paper tab's logo button and reads it.
  static void Open(WindowHandle page, int32_t button, BoxView* view) {
    // The script is queued before the command is sent, because the box runs modally inside that
    // call. It fills the view, then presses OK so that the sheet gets control back.
    PushModalScript([view](WindowHandle box) {
      ++view->opened;
      view->model = WindowText(GetDlgItem(box, Ab::kModel));
      view->driver = WindowText(GetDlgItem(box, Ab::kDriver));
      view->version = WindowText(GetDlgItem(box, Ab::kVersion));
      view->extensions = Items(box, Ab::kExtensions);
      view->status = Items(box, Ab::kStatus);
      EXPECT_TRUE(ClickButton(box, kIdOk));
    });
    // The low word of the parameter is the control id and the high word 0 is the click
    // notification, so the page sees what a real button press sends.
    SendMessageW(page, Wm::kCommand, MakeWParam(static_cast<uint16_t>(button), 0), GetDlgItem(page, button));
  }
};

TEST_F(AboutTest, WithoutPrinterDataTheStatusIsTheDefault) {
  BoxView view;
  RunSheet([&](const Sheet& s) -> int32_t {
    Open(s.paper, Ab::kButton, &view);
    return 0;
  });
  EXPECT_EQ(view.opened, 1);
  EXPECT_EQ(view.model, u"Quvantis ColourLaser 5500");
  EXPECT_EQ(view.driver, u"PCL XL Printer Driver - Quvantis ColourLaser");
  // The sample model lets administrators register driver extensions.
  EXPECT_EQ(view.version, u"Version 5.50.12  (VSK 2.0)");
  EXPECT_TRUE(view.extensions.empty());
  // The sample model configures itself (1025) and takes the administrator's
  // preferences (1100): neither has happened yet.
  EXPECT_EQ(view.status, (std::vector<std::u16string>{u"Not Auto-Configured", u"Administrator Preferences Not Applied",
                                                       u"Last Configured FAILED", u"Default Configuration"}));
}

// The type text is compared with case: "User" gives its own line, but "user" falls back to the
// default line like an unknown word. The date is stored once and shown unchanged in every case.
TEST_F(AboutTest, StatusLinesFromThePrinterData) {
  struct Case {
    std::u16string type;
    std::u16string line;
  } cases[] = {{u"User", u"User-Configured"},
               {u"Auto", u"Auto-Configured"},
               {u"Admin", u"Administrator-Configured"},
               {u"Default", u"Default Configuration"},
               {u"user", u"Default Configuration"}};
  SetPrinterText("LastUpdated", u"12/ 14/ 2026");
  // Each case overwrites the type and opens a new sheet, so its box reads the new printer data.
  for (const Case& c : cases) {
    SetPrinterText("LastUpdateType", c.type);
    BoxView view;
    RunSheet([&](const Sheet& s) -> int32_t {
      Open(s.basics, 1050, &view);  // the Basics tab's push button
      return 0;
    });
    // The type is added to the failure message as narrow text. Copying character by character is
    // enough, as the types are plain ASCII.
    EXPECT_EQ(view.status, (std::vector<std::u16string>{u"Not Auto-Configured", u"Administrator Preferences Not Applied",
                                                         u"Last Configured 12/ 14/ 2026", c.line}))
        << std::string(c.type.begin(), c.type.end());
  }
}

TEST_F(AboutTest, AutomaticConfigurationAndAdministratorLines) {
  // The text "ERROR" is not shown as such but turns into the "Not Attempted" line, while a date,
  // as on the next line, is shown as it is.
  SetPrinterText("OWXLastUpdate", u"ERROR");
  SetPrinterText("ZRMLastUpdate", u"01/ 02/ 2026");
  BoxView first;
  BoxView second;
  RunSheet([&](const Sheet& s) -> int32_t {
    // With these two values set to 1, the first two status lines follow the printer data instead
    // of reading "Not Auto-Configured" and "Not Applied".
    s.session->Settings()->Insert(new GValueAttribute(1, Ab::kAutoConfiguration));
    s.session->Settings()->Insert(new GValueAttribute(1, Ab::kAdminPreferences));
    Open(s.paper, Ab::kButton, &first);
    Open(s.paper, Ab::kButton, &second);  // built anew: each line once
    return 0;
  });
  const std::vector<std::u16string> expected = {u"Auto-Configuration Not Attempted",
                                                u"Administrator Preferences 01/ 02/ 2026",
                                                u"Last Configured FAILED", u"Default Configuration"};
  EXPECT_EQ(first.status, expected);
  EXPECT_EQ(second.status, expected);
}

TEST_F(AboutTest, ExtensionLinesAreBoundedByTheirFields) {
  BoxView view;
  RunSheet([&](const Sheet& s) -> int32_t {
    auto* list = new GAttributeComposite(Ab::kRegistrations);
    // Builds one registration from its text fields. The last text is 80 characters long on
    // purpose, and the box shows 60 of them.
    auto entry = [](const char* unique, const std::string& name) {
      auto* e = new GAttributeComposite(0);
      e->Insert(new GStringAttribute(name.c_str(), Ab::kExtensionName));
      e->Insert(new GStringAttribute(unique, Ab::kUniqueName));
      e->Insert(new GStringAttribute("Third", Ab::kThirdText));
      e->Insert(new GStringAttribute("Sixth", Ab::kSixthText));
      e->Insert(new GStringAttribute(std::string(80, 'S').c_str(), Ab::kSeventhText));
      return e;
    };
    list->Insert(entry("", "Unnamed"));  // no unique name: no lines
    list->Insert(entry("Stapler", std::string(50, 'N')));
    // In place of the model's empty registration list (group 368).
    GCountedPtr hold(list);
    auto* group = dynamic_cast<GAttributeComposite*>(s.session->Settings()->FindById(368));
    if (group == nullptr || group->ReplaceById(Ab::kRegistrations, list) == 0) s.session->Settings()->Insert(list);
    Open(s.paper, Ab::kButton, &view);
    return 0;
  });
  // The five lines all come from "Stapler": the heading, the name, the support line, the last text
  // and a dashed line to close the entry. The assertion protects the indexing that follows.
  ASSERT_EQ(view.extensions.size(), 5u);
  EXPECT_EQ(view.extensions[0], u"Stapler   Third");
  // The name was registered with 50 characters and 40 of them are shown, after an indent of three
  // spaces.
  EXPECT_EQ(view.extensions[1], u"   " + std::u16string(40, u'N'));  // the 40-byte name field
  EXPECT_EQ(view.extensions[2], u"   Extension support: Sixth");
  EXPECT_EQ(view.extensions[3], u"   " + std::u16string(60, u'S'));
  EXPECT_EQ(view.extensions[4], std::u16string(70, u'-'));
}

// Saves a picture of the box for viewing by eye. It checks that the file is written and compares
// nothing.
TEST_F(AboutTest, RendersTheBox) {
  RunSheet([&](const Sheet& s) -> int32_t {
    PushModalScript([](WindowHandle box) {
      const std::string folder = std::string(PRN_BINARY_DIR) + "/ui-pages/";
      // The folder has to exist before the picture is written. Creating it again on a later run
      // does no harm.
      std::filesystem::create_directories(folder);
      EXPECT_TRUE(RenderDialog(box).WritePng(folder + "about.png"));
    });
    SendMessageW(s.paper, Wm::kCommand, MakeWParam(static_cast<uint16_t>(Ab::kButton), 0),
                 GetDlgItem(s.paper, Ab::kButton));
    return 0;
  });
}

}  // namespace
}  // namespace papertest
