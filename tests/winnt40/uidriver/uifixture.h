// The interface library started in the test process as the spooler starts it,
// with one installed printer of the sample model in a fresh state store. The
// library's resource module for the model lies beside the libraries.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/osfwin32.h"
#include "platform/os/module.h"
#include "platform/os/printerdata.h"
#include "platform/os/spooler.h"
#include "settings/drvrsrvr.h"
#include "tests/fixtures/statestore.h"
#include "winnt40/nt40qddi.h"
#include "winnt40/uidriver.h"

namespace uitest {

inline const std::string kModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser.model";
inline constexpr char kPrinter[] = "Colour 1";
inline constexpr char16_t kPrinterW[] = u"Colour 1";
inline constexpr char kDriver[] = "Quvantis ColourLaser 5500 Series PCL XL";

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = teststate::UseFreshStore("ui");
    ASSERT_TRUE(std::filesystem::exists(kModel)) << kModel;
    ASSERT_TRUE(SetModuleDirectory(GModuleArea::kDriver, PRN_BINARY_DIR));
    ASSERT_EQ(PrnUiAttach(reinterpret_cast<const void*>(&PrnUiAttach)), 1);
    AddPrinter(kPrinterAccessUse | kPrinterAccessAdminister);
  }
  void TearDown() override {
    for (PrinterHandle handle : open_) SpoolerClosePrinter(handle);
    PrnUiDetach();
    SetModuleDirectory(GModuleArea::kDriver, "");
    teststate::CloseStore(directory_);
  }

  static void AddPrinter(uint32_t access, std::vector<uint8_t> devmode = {}) {
    SpoolerPrinterRecord record{kPrinter, kDriver, "LPT1:", kModel, std::move(devmode), "RAW"};
    record.access = access;
    ASSERT_TRUE(SpoolerAddPrinter(record));
  }
  PrinterHandle Open() {
    PrinterHandle handle = SpoolerOpenPrinter(kPrinter);
    open_.push_back(handle);
    return handle;
  }
  // A text value of the printer's data, or "<none>".
  std::string PrinterText(const char* name) {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (PrinterDataGet(Open(), name, &type, &data) != kSpoolOk) return "<none>";
    std::u16string text;
    for (size_t i = 0; i + 1 < data.size(); i += 2) text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    while (!text.empty() && text.back() == 0) text.pop_back();
    return Utf16ToUtf8(text);
  }

  // A UI driver of the printer from the driver server, given back at the end.
  class Driver {
   public:
    explicit Driver(PrinterHandle printer) {
      driver_ = static_cast<GDriverBase*>(
          GetDriverServer()->AcquireUIDriver(new GPrinterKey(printer, kPrinterW, 0), &handle_));
    }
    ~Driver() {
      if (driver_ != nullptr) GetDriverServer()->ReleaseUIDriver(handle_);
    }
    GUIDriver* operator->() const { return static_cast<GUIDriver*>(driver_); }
    explicit operator bool() const { return driver_ != nullptr; }

   private:
    GDriverBase* driver_ = nullptr;
    int32_t handle_ = 0;
  };

  std::filesystem::path directory_;
  std::vector<PrinterHandle> open_;
};

}  // namespace uitest
