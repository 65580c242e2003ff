// Update Now as a user meets it: the stand-in agent answers for the printer,
// the Configure page then shows what the printer has, the Paper tab offers
// the tray the agent found, and the About box tells when the configuration
// was last set.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dialog/window.h"
#include "tests/config/query/agent.h"
#include "tests/ui/paper/papersheet.h"
#include "ui/aboutbox.h"
#include "ui/configurepage.h"
#include "winnt40/compropsheet.h"
#include "winnt40/nt40qddi.h"
#include "winnt40/uidata.h"

using namespace papertest;
namespace C = ConfigureIds;

namespace {

constexpr char kAnswers[] =
    "S MODEL_NAME Quvantis ColourLaser 5500n\n"
    "D hrMemorySize 262144\n"
    "D RPLX_MODE 4\n"
    "S PHD1-MODEL Quvantis Optional Tray 3 500-sheet feeder\n"
    "S prtOutputName1 Top Bin (face down)\n"
    "S prtOutputName2 Rear Bin (face up)\n";

std::function<int32_t(WindowHandle)>* gDeviceScript = nullptr;

int32_t OnDeviceSheet(const GSheetView& view) {
  for (size_t i = 0; i < view.pages.size(); ++i)
    if (view.pages[i]->templateId == C::kTemplate && view.pageWindows[i] != 0)
      return (*gDeviceScript)(view.pageWindows[i]);
  ADD_FAILURE() << "no Configure page";
  return 0;
}

class UpdateNowTest : public PaperSheetTest {
 protected:
  // The device sheet with its Configure page; the script answers OK (1) or Cancel.
  void RunDeviceSheet(std::function<int32_t(WindowHandle)> script) {
    gDeviceScript = &script;
    SetPropertySheetUser(&OnDeviceSheet);
    PrinterProperties(nullptr, printer_);
    SetPropertySheetUser(&RunScript);
    gDeviceScript = nullptr;
  }
  std::vector<std::u16string> AboutStatus(WindowHandle paper) {
    std::vector<std::u16string> status;
    PushModalScript([&status](WindowHandle box) {
      status = Items(box, AboutIds::kStatus);
      EXPECT_TRUE(ClickButton(box, kIdOk));
    });
    SendMessageW(paper, Wm::kCommand, MakeWParam(PaperIds::kAboutButton, 0), GetDlgItem(paper, PaperIds::kAboutButton));
    return status;
  }
};

TEST_F(UpdateNowTest, TheAgentsConfigurationReachesThePages) {
  configtest::AgentProcess agent(uitest::kPrinter, kAnswers);
  ASSERT_TRUE(agent.Ready());
  std::vector<std::u16string> traysBefore;
  RunSheet([&](const Sheet& s) -> int32_t {
    traysBefore = Items(s.paper, PaperIds::kSourceList);
    return 0;
  });
  RunDeviceSheet([](WindowHandle page) {
    EXPECT_EQ(IsDlgButtonChecked(page, C::kDuplexUnit), 1u);
    EXPECT_EQ(ItemText(page, C::kSourcesList), u"(None)");
    EXPECT_TRUE(ClickButton(page, C::kUpdateNow));
    // What the printer reported: no second media path (no duplex unit), the third tray.
    EXPECT_EQ(IsDlgButtonChecked(page, C::kDuplexUnit), 0u);
    EXPECT_EQ(ItemText(page, C::kSourcesList), u"Optional Tray 3");
    return 1;
  });
  RunSheet([&](const Sheet& s) -> int32_t {
    const std::vector<std::u16string> trays = Items(s.paper, PaperIds::kSourceList);
    EXPECT_EQ(trays.size(), traysBefore.size() + 1);
    bool offered = false;
    for (const std::u16string& tray : trays) offered = offered || tray.find(u"Tray 3") != std::u16string::npos;
    EXPECT_TRUE(offered);
    const std::vector<std::u16string> status = AboutStatus(s.paper);
    EXPECT_EQ(status.size(), 2u);
    if (status.size() != 2) return 0;
    // "Last Configured MM/ DD/ YYYY", set by the sheet's OK.
    EXPECT_EQ(status[0].rfind(u"Last Configured ", 0), 0u);
    EXPECT_EQ(status[0].size(), std::u16string(u"Last Configured ").size() + 12);
    EXPECT_EQ(status[0][18], u'/');
    EXPECT_EQ(status[1], u"User-Configured");
    return 0;
  });
}

TEST_F(UpdateNowTest, WithoutAnAgentThereIsNothingToUpdateFrom) {
  RunDeviceSheet([](WindowHandle page) {
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, C::kUpdateNow)));
    EXPECT_EQ(IsDlgButtonChecked(page, C::kDuplexUnit), 1u);
    EXPECT_EQ(ItemText(page, C::kSourcesList), u"(None)");
    return 0;
  });
}

}  // namespace
