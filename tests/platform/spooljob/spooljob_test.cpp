// Job records of the spooler stand-in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/os/spooljob.h"
#include "platform/os/store.h"
#include "tests/fixtures/statestore.h"

namespace {

// Checks that job records are stored and found by printer name and job number together. SetUp
// makes a fresh store for each test and TearDown closes it through the directory kept in between,
// so no test sees another's records.
class SpoolJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = teststate::UseFreshStore("spooljob");
  }
  void TearDown() override {
    teststate::CloseStore(directory_);
  }
  std::filesystem::path directory_;
};

TEST_F(SpoolJobTest, RecordsAreKeptPerPrinterAndJob) {
  // Both records use job 7, so only the printer name tells them apart.
  ASSERT_TRUE(SpoolerAddJob({"Colour Laser", 7, "alice", "WS-ALICE", "Quarterly \xc3\xa9"}));
  ASSERT_TRUE(SpoolerAddJob({"Other", 7, "bob", "WS-BOB", "Notes"}));
  SpoolerJobRecord record;
  // The lookup ignores case, yet the name comes back spelled as it was added.
  ASSERT_TRUE(SpoolerGetJob("colour laser", 7, &record));
  EXPECT_EQ(record.printerName, "Colour Laser");
  EXPECT_EQ(record.jobId, 7u);
  EXPECT_EQ(record.ownerName, "alice");
  EXPECT_EQ(record.machineName, "WS-ALICE");
  // A two-byte UTF-8 character must survive storage unchanged.
  EXPECT_EQ(record.documentName, "Quarterly \xc3\xa9");
  ASSERT_TRUE(SpoolerGetJob("Other", 7, &record));
  EXPECT_EQ(record.ownerName, "bob");
  EXPECT_FALSE(SpoolerGetJob("Colour Laser", 8, &record));

  // Replacing keeps one record; deleting removes it.
  ASSERT_TRUE(SpoolerAddJob({"Colour Laser", 7, "carol", "WS-C", "Again"}));
  ASSERT_TRUE(SpoolerGetJob("Colour Laser", 7, &record));
  EXPECT_EQ(record.ownerName, "carol");
  EXPECT_TRUE(SpoolerDeleteJob("Colour Laser", 7));
  // Nothing is left to remove, so a repeated delete reports false.
  EXPECT_FALSE(SpoolerDeleteJob("Colour Laser", 7));
  EXPECT_FALSE(SpoolerGetJob("Colour Laser", 7, &record));
}

TEST_F(SpoolJobTest, RefusesRecordsWithoutPrinterOrJobAndStoreFailures) {
  EXPECT_FALSE(SpoolerAddJob({"", 1, "a", "b", "c"}));
  // Job number 0 counts as no job.
  EXPECT_FALSE(SpoolerAddJob({"P", 0, "a", "b", "c"}));
  SpoolerJobRecord record;
  EXPECT_FALSE(SpoolerGetJob("P", 0, &record));
  EXPECT_FALSE(SpoolerGetJob("P", 1, nullptr));
  StoreFailWritesAfter(0);
  // The add must report the failed write to its caller.
  EXPECT_FALSE(SpoolerAddJob({"P", 1, "a", "b", "c"}));
  StoreFailWritesAfter(-1);
  // The failed add must leave no record behind.
  EXPECT_FALSE(SpoolerGetJob("P", 1, &record));
}

}  // namespace
