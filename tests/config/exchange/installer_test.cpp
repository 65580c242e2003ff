// The mini installer controller against the fixture "quinsta": it starts the
// module only when the printer's data asks for an update (or does not say yet),
// stops it once and releases it once.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/miniinstaller.h"
#include "platform/os/module.h"
#include "platform/os/printerdata.h"
#include "platform/os/registry.h"
#include "tests/winnt40/uidriver/uifixture.h"

namespace installer_test {

using namespace uitest;

namespace {

// Keeps its own handle on the module through the whole test, so the counters can still be read
// after a controller has released its own.
class InstallerTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    module_ = OpenModule(GModuleArea::kDriver, "quinsta");
    ASSERT_NE(module_, nullptr);
    // Exports come back as untyped pointers, so these casts must match the signatures in the
    // fixture module exactly; the compiler cannot check them.
    reset_ = reinterpret_cast<void (*)(int32_t)>(FindModuleExport(module_, "QuinstaFixtureReset"));
    calls_ = reinterpret_cast<int (*)(int*, uint32_t*, char*, int)>(FindModuleExport(module_, "QuinstaFixtureCalls"));
    reset_(0);
    printer_ = Open();
  }
  void TearDown() override {
    CloseModule(module_);
    UiTest::TearDown();
  }
  // The assertion returns from this helper only. After a failed write the calling test goes on,
  // though it is marked as failed.
  void SetRequest(uint32_t value) {
    ASSERT_EQ(PrinterDataSet(printer_, "QvrdbUpdateRequest", kRegDword, &value, 4), kSpoolOk);
  }
  // Empty when the value cannot be read or is not four bytes long. The bytes are joined lowest
  // first, so 1, 0, 0, 0 gives 1. The top byte is widened to unsigned before the shift because
  // 0x80 or more, moved up by 24, would not fit a signed int.
  std::optional<uint32_t> Request() {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (PrinterDataGet(printer_, "QvrdbUpdateRequest", &type, &data) != kSpoolOk || data.size() != 4) return {};
    return data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
  }
  // Returns the number of starts. The other results are optional, and null pointers for kills and
  // printer are handed straight on to the fixture's export.
  int Starts(int* kills = nullptr, uint32_t* printer = nullptr, std::string* name = nullptr) {
    char text[128];
    const int starts = calls_(kills, printer, text, sizeof text);
    if (name != nullptr) *name = text;
    return starts;
  }

  void* module_ = nullptr;
  void (*reset_)(int32_t) = nullptr;
  int (*calls_)(int*, uint32_t*, char*, int) = nullptr;
  PrinterHandle printer_{};
};

TEST_F(InstallerTest, FirstUseCreatesTheRequestAndStartsOnce) {
  ASSERT_FALSE(Request().has_value());
  {
    // The inner block ends the controller's life before the kill count is read, since the stop
    // comes from its destructor.
    GMiniInstaller installer(kPrinterW, printer_);
    EXPECT_EQ(installer.IsLoaded(), 1);
    // An absent request counts as a reason to start, but it is written as 0, a value that starts
    // nothing the next time, as the following test shows.
    EXPECT_EQ(Request(), 0u);
    uint32_t handle = 0;
    EXPECT_EQ(Starts(nullptr, &handle), 1);
    EXPECT_EQ(handle, printer_);
  }
  int kills = 0;
  EXPECT_EQ(Starts(&kills), 1);
  EXPECT_EQ(kills, 1);
}

TEST_F(InstallerTest, OnlyARequestOfOneStartsIt) {
  // 2 and 0xFFFFFFFF are here to show that the request is compared with 1 and not merely tested
  // for being nonzero.
  for (uint32_t value : {0u, 2u, 0xFFFFFFFFu}) {
    SetRequest(value);
    GMiniInstaller installer(kPrinterW, printer_);
    EXPECT_EQ(installer.IsLoaded(), 0) << value;
  }
  EXPECT_EQ(Starts(), 0);
  SetRequest(1);
  // Opened by name, the printer is the controller's own.
  GMiniInstaller installer(kPrinterW, kNoPrinter);
  EXPECT_EQ(installer.IsLoaded(), 1);
  uint32_t handle = 0;
  EXPECT_EQ(Starts(nullptr, &handle), 1);
  EXPECT_NE(handle, 0u);
  // With no handle passed in, the controller opens the printer by name, so the module is given a
  // different handle from the test's.
  EXPECT_NE(handle, printer_);
}

TEST_F(InstallerTest, AStartItRefusesReleasesTheModule) {
  SetRequest(1);
  // The argument chooses how the module answers a start: after 0 or 1 the controller counts as
  // loaded, after 2 it does not.
  reset_(2);
  {
    GMiniInstaller installer(kPrinterW, printer_);
    EXPECT_EQ(installer.IsLoaded(), 0);
  }
  int kills = 0;
  EXPECT_EQ(Starts(&kills), 1);
  // The start was attempted and counted, but a start that was refused must not be matched by a
  // stop.
  EXPECT_EQ(kills, 0);
  // Stopped by hand, the module is not stopped again by the destructor.
  reset_(1);
  GMiniInstaller installer(kPrinterW, printer_);
  EXPECT_EQ(installer.IsLoaded(), 1);
  EXPECT_EQ(installer.Stop(), 0);
  EXPECT_EQ(installer.IsLoaded(), 0);
  // The second stop finds nothing running and says so with -1, where the first gave 0.
  EXPECT_EQ(installer.Stop(), -1);
}

TEST_F(InstallerTest, AnUnknownPrinterLoadsNothing) {
  GMiniInstaller installer(u"Nobody's printer", kNoPrinter);
  EXPECT_EQ(installer.IsLoaded(), 0);
  // The printer cannot be opened by this name, so there is no request to read. This differs from a
  // known printer without a request, which does start the module.
  EXPECT_EQ(Starts(), 0);
}

TEST_F(InstallerTest, ADirectoryOthersMayChangeIsNotLoadedFrom) {
  EXPECT_TRUE(IsPrivateModuleDirectory(PRN_BINARY_DIR));
  const std::string open = std::string(PRN_FIXTURE_PARTIAL_DIR) + "/shared";
  std::filesystem::create_directories(open);
  // Set explicitly because the process's file mask may have taken the write permission for others
  // away when the directory was created.
  std::filesystem::permissions(open, std::filesystem::perms::all);
  EXPECT_FALSE(IsPrivateModuleDirectory(open));
  // A directory that does not exist is refused as well, not taken as private for want of
  // permissions to look at.
  EXPECT_FALSE(IsPrivateModuleDirectory(open + "/missing"));
  std::filesystem::remove(open);
}

}  // namespace

}  // namespace installer_test
