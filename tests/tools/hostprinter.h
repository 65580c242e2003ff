// The sample printer installed in a fresh state store with job 7 queued and
// the graphics library loaded through the driver host: the set-up the host
// suites share.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/os/spooljob.h"
#include "settings/drvrsrvr.h"
#include "tests/fixtures/statestore.h"
#include "tools/driverhost.h"

namespace hosttest {

namespace dh = driverhost;

inline const std::string kModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser.model";
inline constexpr char kPrinter[] = "Colour 1";

class HostPrinterTest : public ::testing::Test {
 protected:
  // `store` names the state store, `document` the queued job's document.
  void OpenPrinter(const char* store, const char* document) {
    ASSERT_TRUE(std::filesystem::exists(kModel)) << kModel;
    directory_ = teststate::UseFreshStore(store);
    setenv("PRN_STATE_DIR", directory_.c_str(), 1);
    new dh::HostFactory;
    CreateDriverServer();
    std::string error;
    ASSERT_TRUE(dh::InstallPrinter({kPrinter, "Quvantis ColourLaser 5500 Series PCL XL", "USB001", kModel, {}, "RAW"},
                                   &error))
        << error;
    ASSERT_TRUE(SpoolerAddJob({kPrinter, 7, "alice", "FINANCE-PC", document}));
    ASSERT_TRUE(library_.Load(PRN_BINARY_DIR, "prngfx", &error)) << error;
  }
  void TearDown() override {
    if (directory_.empty()) return;  // skipped before opening
    library_.Unload();
    DeleteDriverServer();
    DeleteOSFactory();
    teststate::CloseStore(directory_);
  }

  std::filesystem::path directory_;
  dh::DriverLibrary library_;
};

}  // namespace hosttest
