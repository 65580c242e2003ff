// The sample model configures itself as the printers of its line do: printer
// initialisation starts the mini installer and imports the administrator's
// preferences from the companion configuration module, and says in the
// printer's status values when either module is missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/osfwin32.h"
#include "platform/os/module.h"
#include "platform/os/printerdata.h"
#include "settings/attributecomposite.h"
#include "settings/valueattribute.h"
#include "tests/config/exchange/companion.h"
#include "tests/winnt40/uidriver/uifixture.h"
#include "winnt40/nt40qddi.h"
#include "winnt40/uitypes.h"

using namespace uitest;

namespace {

class StockModelInitialisation : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    companion_ = std::make_unique<configtest::Companion>();
    ASSERT_TRUE(companion_->Loaded());
    installer_ = OpenModule(GModuleArea::kDriver, "quinsta");
    ASSERT_NE(installer_, nullptr);
    reinterpret_cast<void (*)(int32_t)>(FindModuleExport(installer_, "QuinstaFixtureReset"))(0);
    calls_ = reinterpret_cast<int (*)(int*, uint32_t*, char*, int)>(FindModuleExport(installer_, "QuinstaFixtureCalls"));
    ASSERT_NE(calls_, nullptr);
  }
  void TearDown() override {
    if (installer_ != nullptr) CloseModule(installer_);
    companion_.reset();
    UiTest::TearDown();
  }
  std::string Status(const char* name) { return PrinterText(name); }
  static bool IsDate(const std::string& text) {
    // "MM/ DD/ YYYY"
    return text.size() == 12 && text[2] == '/' && text[3] == ' ' && text[6] == '/' && text[7] == ' ';
  }
  // Starts and stops of the installer module.
  int Starts(int* kills) { return calls_(kills, nullptr, nullptr, 0); }

  std::unique_ptr<configtest::Companion> companion_;
  void* installer_ = nullptr;
  int (*calls_)(int*, uint32_t*, char*, int) = nullptr;
};

TEST_F(StockModelInitialisation, ImportsTheAdministratorsPreferencesAndRunsTheInstaller) {
  companion_->Set("physical/Memory", "192");
  ASSERT_EQ(DrvPrinterEvent(kPrinterW, PrinterEvent::kInitialize, 0, 0), 1);
  EXPECT_EQ(Status("Stale"), "FALSE");
  EXPECT_TRUE(IsDate(Status("ZRMLastUpdate"))) << Status("ZRMLastUpdate");
  EXPECT_EQ(Status("LastUpdateType"), "Admin");
  std::string source;
  EXPECT_EQ(companion_->LastMode(&source), 0);
  EXPECT_EQ(source, "Colour 1");
  EXPECT_EQ(companion_->Calls("StartConfig"), 1);
  EXPECT_EQ(companion_->Calls("EndConfig"), 1);
  // The installer was started for the initialisation and stopped after it.
  int kills = 0;
  EXPECT_EQ(Starts(&kills), 1);
  EXPECT_EQ(kills, 1);
  EXPECT_EQ(Status("OWXLastUpdate"), "<none>");
  // The imported memory is in the printer's settings.
  Driver driver(Open());
  ASSERT_TRUE(driver);
  ASSERT_EQ(driver->LoadDevMode({}), 1);
  EXPECT_EQ(FindValueOr(driver->CurrentJobSettings(), 925, -1), 192);
}

TEST_F(StockModelInitialisation, MissingModulesAreReportedAndInitialisationGoesOn) {
  const std::filesystem::path empty = std::filesystem::path(directory_) / "no-modules";
  std::filesystem::create_directories(empty);
  ASSERT_TRUE(SetModuleDirectory(GModuleArea::kDriver, empty.string()));
  ASSERT_EQ(DrvPrinterEvent(kPrinterW, PrinterEvent::kInitialize, 0, 0), 1);
  EXPECT_EQ(Status("ZRMLastUpdate"), "ERROR");
  EXPECT_EQ(Status("OWXLastUpdate"), "ERROR");
  EXPECT_EQ(Status("LastUpdateType"), "Default");
  EXPECT_NE(Status("PrinterUUID"), "<none>");
  EXPECT_EQ(companion_->Calls("StartConfig"), 0);
  int kills = 0;
  EXPECT_EQ(Starts(&kills), 0);
  SpoolerPrinterRecord record;
  ASSERT_TRUE(SpoolerGetPrinterRecord(kPrinter, &record));
  EXPECT_EQ(record.defaultDevmode.size(), 1172u);
}

}  // namespace
