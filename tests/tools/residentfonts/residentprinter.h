// A stock model's printer installed in a fresh state store through the
// driver host, with a job queued and the graphics library loaded: the
// set-up of the resident-font suites. Uninstall (or the test's end) takes
// it down again, so one test may install each model in turn.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/spooljob.h"
#include "settings/drvrsrvr.h"
#include "tests/fixtures/statestore.h"
#include "tools/driverhost.h"

namespace residentfonts {

inline const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";

class ResidentPrinter : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kDejaVu + "DejaVuSansMono.ttf")) GTEST_SKIP() << "fonts-dejavu is not installed";
  }
  void TearDown() override { Uninstall(); }

  // Installs `printer` of the model file `model` (in the build's models)
  // with its `driver`, in the store `store`, and queues `job`.
  void InstallModel(const char* printer, const char* model, const char* driver, const char* store,
                    const SpoolerJobRecord& job) {
    const std::string file = std::string(PRN_BINARY_DIR) + "/models/" + model;
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    directory_ = teststate::UseFreshStore(store);
    setenv("PRN_STATE_DIR", directory_.c_str(), 1);
    new driverhost::HostFactory;
    CreateDriverServer();
    std::string error;
    ASSERT_TRUE(driverhost::InstallPrinter({printer, driver, "USB001", file, {}, "RAW"}, &error)) << error;
    ASSERT_TRUE(SpoolerAddJob(job));
    ASSERT_TRUE(library_.Load(PRN_BINARY_DIR, "prngfx", &error)) << error;
  }
  void Uninstall() {
    if (directory_.empty()) return;
    library_.Unload();
    DeleteDriverServer();
    DeleteOSFactory();
    teststate::CloseStore(directory_);
    directory_.clear();
  }

  // Frees fonts the test made for a document, the driver's part first.
  void DeleteFonts(const std::vector<FONTOBJ*>& fonts) {
    for (FONTOBJ* font : fonts) {
      if (auto destroy = library_.Function<PFN_DrvDestroyFont>(INDEX_DrvDestroyFont)) destroy(font);
      EngDeleteFont(font);
    }
  }

  std::filesystem::path directory_;
  driverhost::DriverLibrary library_;
};

}  // namespace residentfonts
