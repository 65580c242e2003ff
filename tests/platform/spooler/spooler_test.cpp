// Spooler stand-in: a printer's record comes back whole with the caller's
// rights, by any spelling of its name, also from a store whose records were
// written before the rights table existed.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/spooler.h"
#include "platform/os/store.h"
#include "tests/fixtures/statestore.h"

namespace {

class SpoolerTest : public ::testing::Test {
 protected:
  void SetUp() override { directory_ = teststate::UseFreshStore("spooler"); }
  void TearDown() override { teststate::CloseStore(directory_); }
  std::filesystem::path directory_;
};

TEST_F(SpoolerTest, RecordsComeWithTheirRightsByAnySpellingOfTheName) {
  // A record from before the rights table: it may be used, not administered.
  ASSERT_TRUE(StoreExecute("INSERT INTO printers(name, driver, port, model_file, devmode, datatype) "
                           "VALUES('Old', 'D0', 'LPT0:', '/m0', x'0102', 'RAW')",
                           {}));
  SpoolerPrinterRecord admin{"Admin", "D1", "LPT1:", "/m1", {1, 2, 3}, "EMF"};
  admin.access = kPrinterAccessUse | kPrinterAccessAdminister | kPrinterChangesNeedAdminister;
  struct Row {
    const char* asked;
    bool addAdminFirst;
    bool found;
    const char* name;
    const char* model;
    std::vector<uint8_t> devmode;
    uint32_t access;
  };
  const Row rows[] = {
      {"Old", false, true, "Old", "/m0", {1, 2}, kPrinterAccessUse},  // no rights table yet
      {"OLD", false, true, "Old", "/m0", {1, 2}, kPrinterAccessUse},
      {"Nobody", false, false, "", "", {}, 0},
      {"Old", true, true, "Old", "/m0", {1, 2}, kPrinterAccessUse},  // the table exists, without its row
      {"admin", true, true, "Admin", "/m1", {1, 2, 3}, admin.access},
      {"Nobody", true, false, "", "", {}, 0},
  };
  for (const Row& row : rows) {
    if (row.addAdminFirst) ASSERT_TRUE(SpoolerAddPrinter(admin));
    SpoolerPrinterRecord record;
    ASSERT_EQ(SpoolerGetPrinterRecord(row.asked, &record), row.found) << row.asked;
    if (!row.found) continue;
    EXPECT_EQ(record.printerName, row.name);
    EXPECT_EQ(record.modelFile, row.model);
    EXPECT_EQ(record.defaultDevmode, row.devmode);
    EXPECT_EQ(record.access, row.access) << row.asked;
    // A handle reads the same record.
    const PrinterHandle handle = SpoolerOpenPrinter(row.asked);
    ASSERT_NE(handle, kNoPrinter);
    SpoolerPrinterRecord viaHandle;
    ASSERT_TRUE(SpoolerGetPrinter(handle, &viaHandle));
    EXPECT_EQ(viaHandle.printerName, row.name);
    EXPECT_EQ(viaHandle.access, row.access);
    SpoolerClosePrinter(handle);
  }
  // A deleted printer's record and rights are gone.
  ASSERT_TRUE(SpoolerDeletePrinter("Admin"));
  SpoolerPrinterRecord record;
  EXPECT_FALSE(SpoolerGetPrinterRecord("Admin", &record));
  ASSERT_TRUE(SpoolerAddPrinter({"Admin", "D1", "LPT1:", "/m1", {}, "RAW"}));
  ASSERT_TRUE(SpoolerGetPrinterRecord("Admin", &record));
  EXPECT_EQ(record.access, kPrinterAccessUse);
}

}  // namespace
