// Registry, spooler and printer-data stand-ins over the shared state store.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/os/printerdata.h"
#include "platform/os/registry.h"
#include "platform/os/spooler.h"
#include "platform/os/store.h"
#include "tests/fixtures/statestore.h"

namespace store_test {

namespace {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = teststate::UseFreshStore("store");
  }
  void TearDown() override {
    teststate::CloseStore(directory_);
  }
  std::filesystem::path directory_;
};

TEST_F(StoreTest, RegistryValuesKeepTypeAndBytes) {
  ASSERT_TRUE(RegistrySetString(kRegRootCurrentUser, "Software\\Prn\\Test", "Name", u"Größe"));
  ASSERT_TRUE(RegistrySetDword(kRegRootCurrentUser, "Software\\Prn\\Test", "Count", 0x01020304));

  std::u16string text;
  EXPECT_TRUE(RegistryGetString(kRegRootCurrentUser, "software\\prn\\TEST", "name", &text));
  EXPECT_EQ(text, u"Größe");
  RegistryValue raw;
  ASSERT_TRUE(RegistryGetValue(kRegRootCurrentUser, "Software\\Prn\\Test", "Count", &raw));
  EXPECT_EQ(raw.type, kRegDword);
  EXPECT_EQ(raw.data, (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01}));
  ASSERT_TRUE(RegistryGetValue(kRegRootCurrentUser, "Software\\Prn\\Test", "Name", &raw));
  EXPECT_EQ(raw.data.size(), 12u);  // five units and a terminating zero, UTF-16LE

  uint32_t value = 0;
  EXPECT_TRUE(RegistryGetDword(kRegRootCurrentUser, "\\Software\\Prn\\Test\\", "Count", &value));
  EXPECT_EQ(value, 0x01020304u);
  // Wrong type, wrong root, missing name.
  EXPECT_FALSE(RegistryGetDword(kRegRootCurrentUser, "Software\\Prn\\Test", "Name", &value));
  EXPECT_FALSE(RegistryGetString(kRegRootCurrentUser, "Software\\Prn\\Test", "Count", &text));
  EXPECT_FALSE(RegistryGetDword(kRegRootLocalMachine, "Software\\Prn\\Test", "Count", &value));
  EXPECT_FALSE(RegistryGetDword(kRegRootCurrentUser, "Software\\Prn\\Test", "Other", &value));

  // Parents exist; deleting a value leaves the key.
  EXPECT_TRUE(RegistryKeyExists(kRegRootCurrentUser, "Software\\Prn"));
  EXPECT_FALSE(RegistryKeyExists(kRegRootCurrentUser, "Software\\Other"));
  EXPECT_TRUE(RegistryDeleteValue(kRegRootCurrentUser, "Software\\Prn\\Test", "Count"));
  EXPECT_FALSE(RegistryDeleteValue(kRegRootCurrentUser, "Software\\Prn\\Test", "Count"));
  EXPECT_TRUE(RegistryKeyExists(kRegRootCurrentUser, "Software\\Prn\\Test"));
}

// The machine values a Windows 2000 workstation has are there from the start
// (the OS version detection reads them); a written value wins.
TEST_F(StoreTest, MachineHasTheStandInSystemsProductOptions) {
  const char* key = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
  std::u16string text;
  ASSERT_TRUE(RegistryGetString(kRegRootLocalMachine, key, "ProductType", &text));
  EXPECT_EQ(text, u"WinNT");
  RegistryValue suite;
  ASSERT_TRUE(RegistryGetValue(kRegRootLocalMachine, "system\\currentcontrolset\\control\\productoptions",
                               "productsuite", &suite));
  EXPECT_EQ(suite.type, kRegMultiString);
  EXPECT_EQ(suite.data, (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_FALSE(RegistryGetString(kRegRootCurrentUser, key, "ProductType", &text));

  ASSERT_TRUE(RegistrySetString(kRegRootLocalMachine, key, "ProductType", u"ServerNT"));
  ASSERT_TRUE(RegistryGetString(kRegRootLocalMachine, key, "ProductType", &text));
  EXPECT_EQ(text, u"ServerNT");
}

TEST_F(StoreTest, RegistryRefusesMalformedKeysAndRoots) {
  for (const char* key : {"Software\\..\\System", "Software\\\\A", "Software\\.\\A", ".."}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(RegistryIsValidKey(kRegRootCurrentUser, key));
    EXPECT_FALSE(RegistrySetDword(kRegRootCurrentUser, key, "V", 1));
  }
  EXPECT_FALSE(RegistrySetDword(0x12345678u, "Software", "V", 1));
  EXPECT_TRUE(RegistryIsValidKey(kRegRootLocalMachine, "SYSTEM\\CurrentControlSet"));
}

TEST_F(StoreTest, PrinterDataNeedsAnOpenPrinter) {
  EXPECT_EQ(SpoolerOpenPrinter("Missing"), kNoPrinter);
  SpoolerPrinterRecord record{"Office", "Model 5", "LPT1:", "/opt/prn/model.dat", {1, 2, 3}, "RAW"};
  ASSERT_TRUE(SpoolerAddPrinter(record));
  PrinterHandle handle = SpoolerOpenPrinter("office");
  ASSERT_NE(handle, kNoPrinter);

  SpoolerPrinterRecord read;
  ASSERT_TRUE(SpoolerGetPrinter(handle, &read));
  EXPECT_EQ(read.printerName, "Office");
  EXPECT_EQ(read.driverName, "Model 5");
  EXPECT_EQ(read.portName, "LPT1:");
  EXPECT_EQ(read.modelFile, "/opt/prn/model.dat");
  EXPECT_EQ(read.defaultDevmode, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(read.datatype, "RAW");

  const uint8_t bytes[] = {9, 8, 7};
  EXPECT_EQ(PrinterDataSet(handle, "Blob", kRegBinary, bytes, 3), kSpoolOk);
  EXPECT_EQ(PrinterDataSet(handle, "Empty", kRegBinary, nullptr, 0), kSpoolOk);
  uint32_t type = 0;
  std::vector<uint8_t> data;
  EXPECT_EQ(PrinterDataGet(handle, "BLOB", &type, &data), kSpoolOk);
  EXPECT_EQ(type, kRegBinary);
  EXPECT_EQ(data, (std::vector<uint8_t>{9, 8, 7}));
  EXPECT_EQ(PrinterDataGet(handle, "Empty", &type, &data), kSpoolOk);
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(PrinterDataGet(handle, "None", &type, &data), kSpoolNotFound);
  EXPECT_EQ(PrinterDataDelete(handle, "Blob"), kSpoolOk);
  EXPECT_EQ(PrinterDataDelete(handle, "Blob"), kSpoolNotFound);

  // A closed handle stays dead even when its slot is taken again.
  EXPECT_TRUE(SpoolerClosePrinter(handle));
  PrinterHandle again = SpoolerOpenPrinter("Office");
  ASSERT_NE(again, kNoPrinter);
  EXPECT_NE(again, handle);
  EXPECT_EQ(PrinterDataSet(handle, "X", kRegDword, bytes, 3), kSpoolInvalidHandle);
  EXPECT_FALSE(SpoolerClosePrinter(handle));
  EXPECT_TRUE(SpoolerClosePrinter(again));
}

TEST_F(StoreTest, TransactionWithoutCommitLeavesNothing) {
  {
    StoreTransaction transaction;
    ASSERT_TRUE(transaction.Ok());
    ASSERT_TRUE(RegistrySetDword(kRegRootCurrentUser, "Software\\T", "A", 1));  // joins
  }
  uint32_t value = 0;
  EXPECT_FALSE(RegistryGetDword(kRegRootCurrentUser, "Software\\T", "A", &value));

  // A failing write inside a group undoes the writes before it.
  StoreFailWritesAfter(2);
  {
    StoreTransaction transaction;
    ASSERT_TRUE(transaction.Ok());
    EXPECT_TRUE(StoreExecute("INSERT INTO registry_values VALUES(2147483649, 'K', 'A', 4, x'01000000')", {}));
    EXPECT_TRUE(StoreExecute("INSERT INTO registry_values VALUES(2147483649, 'K', 'B', 4, x'02000000')", {}));
    EXPECT_FALSE(StoreExecute("INSERT INTO registry_values VALUES(2147483649, 'K', 'C', 4, x'03000000')", {}));
    EXPECT_FALSE(transaction.Commit());
  }
  StoreFailWritesAfter(-1);
  EXPECT_FALSE(RegistryGetDword(kRegRootCurrentUser, "K", "A", &value));
}

TEST_F(StoreTest, AnotherProcessSeesTheSameStore) {
  ASSERT_TRUE(RegistrySetDword(kRegRootLocalMachine, "Software\\Shared", "FromParent", 7));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child drops the inherited connection and opens its own.
    uint32_t value = 0;
    bool ok = RegistryGetDword(kRegRootLocalMachine, "Software\\Shared", "FromParent", &value) && value == 7 &&
              RegistrySetDword(kRegRootLocalMachine, "Software\\Shared", "FromChild", 9);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  uint32_t value = 0;
  EXPECT_TRUE(RegistryGetDword(kRegRootLocalMachine, "Software\\Shared", "FromChild", &value));
  EXPECT_EQ(value, 9u);
}

// Statements are kept prepared between calls: the same text run again from
// inside its own row callback, and after the store moved to another
// directory, still answers from the right rows.
TEST_F(StoreTest, KeptStatementsServeNestedCallsAndAReopenedStore) {
  ASSERT_TRUE(RegistrySetDword(kRegRootCurrentUser, "K", "A", 1));
  ASSERT_TRUE(RegistrySetDword(kRegRootCurrentUser, "K", "B", 2));
  const char* const sql = "SELECT name FROM registry_values WHERE path = ? ORDER BY name";
  std::vector<std::string> outer, inner;
  EXPECT_TRUE(StoreQuery(sql, {"K"}, [&](const StoreRow& row) {
    outer.push_back(row.Text(0));
    EXPECT_TRUE(StoreQuery(sql, {"K"}, [&](const StoreRow& nested) {
      inner.push_back(nested.Text(0));
      return true;
    }));
    return true;
  }));
  EXPECT_EQ(outer, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(inner, (std::vector<std::string>{"A", "B", "A", "B"}));
  // A text that fails to prepare fails each time, and leaves the others working.
  EXPECT_FALSE(StoreQuery("SELECT nothing FROM nowhere", {}, [](const StoreRow&) { return true; }));
  EXPECT_FALSE(StoreQuery("SELECT nothing FROM nowhere", {}, [](const StoreRow&) { return true; }));

  const std::filesystem::path other = teststate::UseFreshStore("store-other");
  size_t rows = 0;
  EXPECT_TRUE(StoreQuery(sql, {"K"}, [&](const StoreRow&) { return ++rows, true; }));
  EXPECT_EQ(rows, 0u);
  ASSERT_TRUE(RegistrySetDword(kRegRootCurrentUser, "K", "C", 3));
  EXPECT_TRUE(StoreQuery(sql, {"K"}, [&](const StoreRow&) { return ++rows, true; }));
  EXPECT_EQ(rows, 1u);
  teststate::CloseStore(other);
  directory_ = teststate::UseFreshStore("store");
}

}  // namespace

namespace {

// The stamp moves with every change that can be seen, and only then.
TEST_F(StoreTest, ChangeStampMovesWithEveryChangeAndOnlyThen) {
  const uint64_t start = StoreChangeStamp();
  uint32_t value = 0;
  RegistryGetDword(kRegRootCurrentUser, "Software\\S", "A", &value);
  EXPECT_EQ(StoreChangeStamp(), start) << "a read changes nothing";
  {
    // A transaction that only reads and ends without commit changes nothing.
    StoreTransaction reading;
    ASSERT_TRUE(reading.Ok());
    RegistryGetDword(kRegRootCurrentUser, "Software\\S", "A", &value);
  }
  EXPECT_EQ(StoreChangeStamp(), start);

  ASSERT_TRUE(RegistrySetDword(kRegRootCurrentUser, "Software\\S", "A", 1));
  const uint64_t written = StoreChangeStamp();
  EXPECT_NE(written, start);
  EXPECT_EQ(StoreLocalChangeStamp(), written);
  // A statement that matches no row changes nothing.
  EXPECT_TRUE(StoreExecute("DELETE FROM registry_values WHERE name = 'none'", {}));
  EXPECT_EQ(StoreChangeStamp(), written);

  // A change undone by a rollback moves the stamp again: what was read
  // inside the transaction is gone.
  uint64_t inside = 0;
  {
    StoreTransaction undone;
    ASSERT_TRUE(undone.Ok());
    ASSERT_TRUE(RegistrySetDword(kRegRootCurrentUser, "Software\\S", "A", 2));
    inside = StoreChangeStamp();
    EXPECT_NE(inside, written);
  }
  EXPECT_NE(StoreChangeStamp(), inside);
  EXPECT_NE(StoreChangeStamp(), written);

  // Another process's commit is seen by the next full stamp, not by the local one.
  const uint64_t before = StoreChangeStamp();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(RegistrySetDword(kRegRootCurrentUser, "Software\\S", "B", 9) ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(StoreLocalChangeStamp(), before);
  const uint64_t after = StoreChangeStamp();
  EXPECT_NE(after, before);
  EXPECT_EQ(StoreChangeStamp(), after);

  // Another state directory is another store.
  teststate::UseFreshStore("store-stamp-other");
  EXPECT_NE(StoreChangeStamp(), after);
}

}  // namespace

}  // namespace store_test
