// What the UI driver keeps of its printer's data between export calls: each
// call answers from the data as it is now, whoever changed it (this process
// through the spooler, another process), for the printer asked about, with
// the model the printer now names, from several threads at once.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "settings/devmodefields.h"
#include "tests/winnt40/uidriver/uifixture.h"

namespace uitest {
namespace {

using namespace DevmodeLayout;

constexpr uint32_t kDmCopy = 2, kDmModify = 8;
constexpr char kSecond[] = "Colour 2";
constexpr char16_t kSecondW[] = u"Colour 2";

class PrinterData : public UiTest {
 protected:
  // The printer's default DEVMODE as an application gets it.
  static std::vector<uint8_t> Defaults(PrinterHandle printer, const char16_t* name) {
    std::vector<uint8_t> out(kTotalSize);
    EXPECT_EQ(DrvDocumentProperties(nullptr, printer, name, out.data(), nullptr, kDmCopy), 1);
    return out;
  }
  static int16_t Copies(const std::vector<uint8_t>& dm) {
    return static_cast<int16_t>(GetU16(dm, DevmodeFields::kCopies.offset));
  }
  // A whole DEVMODE of the driver with that many copies, as the driver makes it.
  static std::vector<uint8_t> WithCopies(PrinterHandle printer, const char16_t* name, int16_t copies) {
    std::vector<uint8_t> in = Defaults(printer, name);
    PutU16(in, DevmodeFields::kCopies.offset, static_cast<uint16_t>(copies));
    std::vector<uint8_t> out(kTotalSize);
    EXPECT_EQ(DrvDocumentProperties(nullptr, printer, name, out.data(), in.data(), kDmCopy | kDmModify), 1);
    EXPECT_EQ(Copies(out), copies);
    return out;
  }
  static void AddSecond(const std::string& model = kModel) {
    SpoolerPrinterRecord record{kSecond, kDriver, "LPT2:", model, {}, "RAW"};
    record.access = kPrinterAccessUse | kPrinterAccessAdminister;
    ASSERT_TRUE(SpoolerAddPrinter(record));
  }
  // Adds the second printer and opens it for the test.
  PrinterHandle OpenSecond() {
    AddSecond();
    const PrinterHandle second = SpoolerOpenPrinter(kSecond);
    open_.push_back(second);
    return second;
  }
};

TEST_F(PrinterData, AStoredDevmodeChangedThroughTheSpoolerIsSeenAtTheNextCall) {
  const PrinterHandle printer = Open();
  EXPECT_EQ(Copies(Defaults(printer, kPrinterW)), 1);
  EXPECT_EQ(Copies(Defaults(printer, kPrinterW)), 1);  // the second call answers from what was kept
  for (int16_t copies : {3, 4, 1}) {
    ASSERT_EQ(SpoolerSetPrinterDevmode(printer, WithCopies(printer, kPrinterW, copies)), kSpoolOk);
    EXPECT_EQ(Copies(Defaults(printer, kPrinterW)), copies);
  }
}

TEST_F(PrinterData, AnotherProcessesChangeIsSeenAtTheNextCall) {
  const PrinterHandle printer = Open();
  const std::vector<uint8_t> five = WithCopies(printer, kPrinterW, 5);
  EXPECT_EQ(Copies(Defaults(printer, kPrinterW)), 1);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child only writes the store, as another client of the spooler would.
    const PrinterHandle own = SpoolerOpenPrinter(kPrinter);
    _exit(own != kNoPrinter && SpoolerSetPrinterDevmode(own, five) == kSpoolOk ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Copies(Defaults(printer, kPrinterW)), 5);
}

TEST_F(PrinterData, EachPrinterAnswersFromItsOwnData) {
  const PrinterHandle first = Open();
  const PrinterHandle second = OpenSecond();
  ASSERT_EQ(SpoolerSetPrinterDevmode(second, WithCopies(second, kSecondW, 6)), kSpoolOk);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(Copies(Defaults(first, kPrinterW)), 1);
    EXPECT_EQ(Copies(Defaults(second, kSecondW)), 6);
  }
  // The printer name in the answers is the printer's own.
  const std::vector<uint8_t> a = Defaults(first, kPrinterW), b = Defaults(second, kSecondW);
  EXPECT_EQ(a[kDeviceNameOffset + 14], '1');
  EXPECT_EQ(b[kDeviceNameOffset + 14], '2');
}

// A printer moved to another model (a driver upgrade that changes the model
// file) is answered from the new model at once, never from what was kept
// of the old one.
TEST_F(PrinterData, AnotherModelIsAnsweredAtTheNextCall) {
  const PrinterHandle printer = Open();
  ASSERT_EQ(SpoolerSetPrinterDevmode(printer, WithCopies(printer, kPrinterW, 3)), kSpoolOk);
  EXPECT_EQ(Copies(Defaults(printer, kPrinterW)), 3);
  SpoolerPrinterRecord record;
  ASSERT_TRUE(SpoolerGetPrinterRecord(kPrinter, &record));
  const std::string basic = std::string(PRN_BINARY_DIR) + "/models/colourlaser-basic.model";
  record.modelFile = basic;
  record.access = kPrinterAccessUse | kPrinterAccessAdminister;
  ASSERT_TRUE(SpoolerAddPrinter(record));
  EXPECT_EQ(Copies(Defaults(printer, kPrinterW)), 3);
  Driver driver(printer);
  ASSERT_TRUE(driver);
  EXPECT_EQ(driver->ModelFile(), basic);
}

// Callers on several threads each get their own printer's answers.
TEST_F(PrinterData, ConcurrentCallersGetTheirOwnPrintersAnswers) {
  const PrinterHandle first = Open();
  const PrinterHandle second = OpenSecond();
  ASSERT_EQ(SpoolerSetPrinterDevmode(first, WithCopies(first, kPrinterW, 2)), kSpoolOk);
  ASSERT_EQ(SpoolerSetPrinterDevmode(second, WithCopies(second, kSecondW, 7)), kSpoolOk);
  std::atomic<int> wrong{0};
  auto run = [&](PrinterHandle printer, const char16_t* name, int16_t copies) {
    for (int i = 0; i < 40; ++i)
      if (Copies(Defaults(printer, name)) != copies) ++wrong;
  };
  std::thread a(run, first, kPrinterW, 2), b(run, second, kSecondW, 7), c(run, first, kPrinterW, 2);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace uitest
