// Update Now as a user meets it: the model's mini installer starts, the
// stand-in agent answers for the printer, the Configure page then shows what
// the printer has, the Paper tab offers the tray the agent found, and the
// About box tells when the configuration was last set.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog/window.h"
#include "platform/os/module.h"
#include "platform/os/printerdata.h"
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

// The fixture mini installer, held so its counts can be read.
class Installer {
 public:
  Installer() : module_(OpenModule(GModuleArea::kDriver, "quinsta")) {
    if (module_ == nullptr) return;
    auto reset = reinterpret_cast<void (*)(int32_t)>(FindModuleExport(module_, "QuinstaFixtureReset"));
    calls_ = reinterpret_cast<int (*)(int*, uint32_t*, char*, int)>(FindModuleExport(module_, "QuinstaFixtureCalls"));
    if (reset != nullptr) reset(0);
  }
  ~Installer() { CloseModule(module_); }
  Installer(const Installer&) = delete;
  Installer& operator=(const Installer&) = delete;
  bool Loaded() const { return calls_ != nullptr; }
  int Starts(int* kills) const { return calls_(kills, nullptr, nullptr, 0); }

 private:
  void* module_;
  int (*calls_)(int*, uint32_t*, char*, int) = nullptr;
};

// A module directory with the build's modules but one: links to them.
class ModulesWithout {
 public:
  ModulesWithout(const std::filesystem::path& path, const std::string& left) : path_(path) {
    std::filesystem::create_directories(path_);
    for (const auto& entry : std::filesystem::directory_iterator(PRN_BINARY_DIR)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && name.size() > 3 && name.ends_with(".so") && name != left)
        std::filesystem::create_symlink(entry.path(), path_ / name);
    }
  }
  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

class UpdateNowTest : public PaperSheetTest {
 protected:
  std::optional<uint32_t> Request() {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (PrinterDataGet(printer_, "QvrdbUpdateRequest", &type, &data) != kSpoolOk || data.size() != 4) return {};
    return data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
  }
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
    EXPECT_EQ(status.size(), 4u);
    if (status.size() != 4) return 0;
    // The model's own configuration lines: the printer was never initialised.
    EXPECT_EQ(status[0], u"Not Auto-Configured");
    EXPECT_EQ(status[1], u"Administrator Preferences Not Applied");
    // "Last Configured MM/ DD/ YYYY", set by the sheet's OK.
    EXPECT_EQ(status[2].rfind(u"Last Configured ", 0), 0u);
    EXPECT_EQ(status[2].size(), std::u16string(u"Last Configured ").size() + 12);
    EXPECT_EQ(status[2][18], u'/');
    EXPECT_EQ(status[3], u"User-Configured");
    return 0;
  });
}

// The model updates through its mini installer, so Update Now is offered
// without an agent: the installer is started and stopped around the device
// query, the request value is set back, and with no agent to answer the
// page keeps what it showed.
TEST_F(UpdateNowTest, WithoutAnAgentTheInstallerRunsAndNothingChanges) {
  Installer installer;
  ASSERT_TRUE(installer.Loaded());
  RunDeviceSheet([](WindowHandle page) {
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, C::kUpdateNow)));
    EXPECT_TRUE(ClickButton(page, C::kUpdateNow));
    // No agent answered: the user is told.
    EXPECT_FALSE(MessageBoxLog().empty());
    if (!MessageBoxLog().empty())
      EXPECT_EQ(MessageBoxLog().back().text,
                u"The command could not be completed because a printer communication error occurred.");
    EXPECT_EQ(IsDlgButtonChecked(page, C::kDuplexUnit), 1u);
    EXPECT_EQ(ItemText(page, C::kSourcesList), u"(None)");
    return 0;
  });
  int kills = 0;
  EXPECT_EQ(installer.Starts(&kills), 1);
  EXPECT_EQ(kills, 1);
  EXPECT_EQ(Request(), 0u);
}

// Without the installer module Update Now asks the device through the agent
// itself: the agent's answers reach the page, and the request is set back.
TEST_F(UpdateNowTest, WithoutTheInstallerModuleTheAgentIsAskedDirectly) {
  configtest::AgentProcess agent(uitest::kPrinter, kAnswers);
  ASSERT_TRUE(agent.Ready());
  const ModulesWithout modules(directory_ / "modules", "quinsta.so");
  ASSERT_TRUE(SetModuleDirectory(GModuleArea::kDriver, modules.Path()));
  RunDeviceSheet([](WindowHandle page) {
    const size_t boxes = MessageBoxLog().size();
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, C::kUpdateNow)));
    EXPECT_TRUE(ClickButton(page, C::kUpdateNow));
    EXPECT_EQ(MessageBoxLog().size(), boxes);
    EXPECT_EQ(IsDlgButtonChecked(page, C::kDuplexUnit), 0u);
    EXPECT_EQ(ItemText(page, C::kSourcesList), u"Optional Tray 3");
    return 0;
  });
  EXPECT_EQ(Request(), 0u);
}

// With neither the installer module nor an agent, Update Now tells the user
// that the printer could not be reached, and the page keeps what it showed.
TEST_F(UpdateNowTest, WithoutTheInstallerModuleOrAnAgentTheUserIsTold) {
  const ModulesWithout modules(directory_ / "modules", "quinsta.so");
  ASSERT_TRUE(SetModuleDirectory(GModuleArea::kDriver, modules.Path()));
  RunDeviceSheet([](WindowHandle page) {
    const size_t boxes = MessageBoxLog().size();
    EXPECT_TRUE(ClickButton(page, C::kUpdateNow));
    EXPECT_EQ(MessageBoxLog().size(), boxes + 1);
    if (MessageBoxLog().size() == boxes + 1)
      EXPECT_EQ(MessageBoxLog().back().text,
                u"The command could not be completed because a printer communication error occurred.");
    EXPECT_EQ(IsDlgButtonChecked(page, C::kDuplexUnit), 1u);
    EXPECT_EQ(ItemText(page, C::kSourcesList), u"(None)");
    return 0;
  });
  EXPECT_EQ(Request(), 0u);
}

}  // namespace
