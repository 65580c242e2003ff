// A printer of the mixed-load models installed in a fresh state store through
// the driver host, with the graphics library loaded: the set-up the host
// suites that print whole jobs share. A suite calls UseStore, does what must
// come before the host starts, then Install.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/os/spooljob.h"
#include "settings/drvrsrvr.h"
#include "tests/fixtures/mixedload.h"
#include "tests/fixtures/statestore.h"

namespace hostfixture {

template <class Base = ::testing::Test>
class InstalledPrinter : public Base {
 protected:
  // Points the state at a fresh store named `store`.
  void UseStore(const char* store) {
    directory_ = teststate::UseFreshStore(store);
    setenv("PRN_STATE_DIR", directory_.c_str(), 1);
  }

  // Starts the host, installs `printer` spooling into `spool`, queues `job`
  // when it names one, and loads the graphics library.
  void Install(const char* printer, mixedload::Language language, const std::filesystem::path& spool,
               const SpoolerJobRecord& job = {}) {
    new driverhost::HostFactory;
    CreateDriverServer();
    std::string error;
    ASSERT_TRUE(mixedload::InstallPrinter(printer, language, "USB001", spool, &error)) << error;
    if (job.jobId != 0) ASSERT_TRUE(SpoolerAddJob(job));
    ASSERT_TRUE(library_.Load(PRN_BINARY_DIR, "prngfx", &error)) << error;
  }

  void TearDown() override {
    if (directory_.empty()) return;  // skipped before the store was made
    library_.Unload();
    DeleteDriverServer();
    DeleteOSFactory();
    teststate::CloseStore(directory_);
  }

  std::filesystem::path directory_;
  driverhost::DriverLibrary library_;
};

}  // namespace hostfixture
