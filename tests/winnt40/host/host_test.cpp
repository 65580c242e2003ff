// The interface library as the spooler loads it: the shared object from the
// build, its exports and nothing else, answering for a printer of the
// sample model kept in the shared state store.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/spooler.h"
#include "tests/fixtures/statestore.h"
#include "winnt40/uitypes.h"

namespace {

const std::string kLibrary = std::string(PRN_BINARY_DIR) + "/libprnui.so";
const std::string kModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser.model";

class LoadedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = teststate::UseFreshStore("host");
    setenv("PRN_STATE_DIR", directory_.c_str(), 1);
    SpoolerPrinterRecord record{"Colour 1", "Quvantis ColourLaser 5500 Series PCL XL", "LPT1:", kModel, {}, "RAW"};
    record.access = kPrinterAccessUse | kPrinterAccessAdminister;
    ASSERT_TRUE(SpoolerAddPrinter(record));
    library_ = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (library_ != nullptr) dlclose(library_);
    teststate::CloseStore(directory_);
  }
  template <class F>
  F Export(const char* name) {
    return reinterpret_cast<F>(dlsym(library_, name));
  }

  std::filesystem::path directory_;
  void* library_ = nullptr;
};

// One load per process: the library's keep-alive reference keeps it loaded
// (no unloader is given), so a second load would find the first.
TEST_F(LoadedLibrary, ExportsItsEntryPointsAndAnswersForThePrinter) {
  for (const char* name : {"DrvDeviceCapabilities", "DrvDocumentProperties", "DrvAdvancedDocumentProperties",
                           "PrinterProperties", "DrvDocumentPropertySheets", "DrvDevicePropertySheets",
                           "DrvConvertDevMode", "DevQueryPrintEx", "DrvUpgradePrinter", "DrvPrinterEvent",
                           "DrvDocumentEvent", "QVDrv_RegisterExtension"})
    EXPECT_NE(dlsym(library_, name), nullptr) << name;
  for (const char* name : {"PrnUiAttach", "GetOSFactory", "_ZN9GUIDriverD1Ev", "_Z12GetOSFactoryv"})
    EXPECT_EQ(dlsym(library_, name), nullptr) << name;

  using Caps = int32_t (*)(PrinterHandle, const char16_t*, uint16_t, void*, const uint8_t*);
  using Convert = int32_t (*)(const char16_t*, const uint8_t*, uint8_t*, int32_t*, uint32_t);
  auto caps = Export<Caps>("DrvDeviceCapabilities");
  auto convert = Export<Convert>("DrvConvertDevMode");
  ASSERT_TRUE(caps && convert);
  EXPECT_EQ(caps(kNoPrinter, u"Colour 1", DeviceCap::kPrivate, nullptr, nullptr), 1538);
  EXPECT_EQ(caps(kNoPrinter, u"Colour 1", DeviceCap::kSize, nullptr, nullptr), 220);
  std::vector<uint8_t> dm(1172);
  int32_t needed = 1172;
  ASSERT_EQ(convert(u"Colour 1", nullptr, dm.data(), &needed, kDriverDefaultDevmode), 1);
  EXPECT_EQ(dm[68] | dm[69] << 8, 220);
  EXPECT_EQ(dm[70] | dm[71] << 8, 952);
  SpoolerPrinterRecord record;
  ASSERT_TRUE(SpoolerGetPrinterRecord("Colour 1", &record));
  // The stored DEVMODE is the one handed out (which ends its driver name with a 0).
  ASSERT_EQ(record.defaultDevmode.size(), dm.size());
  record.defaultDevmode[255] = 0;
  EXPECT_EQ(record.defaultDevmode, dm);
}

}  // namespace
