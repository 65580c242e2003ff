// The UI driver's handles, identity and printer events, the printer key, and
// the device-context table of the document-event export.
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "core/osfactry.h"
#include "core/osfwin32.h"
#include "platform/os/printerdata.h"
#include "tests/winnt40/uidriver/uifixture.h"
#include "winnt40/keepalive.h"
#include "winnt40/osfactoryui.h"

namespace uitest {
namespace {

using UiDriver = UiTest;

TEST_F(UiDriver, KeysCompareAllFieldsOrTheDriverName) {
  const GPrinterKey byName(kNoPrinter, kPrinterW, 0);
  EXPECT_EQ(byName.Printer(), kNoPrinter);  // opened for its names, then closed
  EXPECT_EQ(byName.DriverName(), u"Quvantis ColourLaser 5500 Series PCL XL");
  EXPECT_EQ(byName.PortName(), u"LPT1:");
  const PrinterHandle printer = Open();
  const GPrinterKey byHandle(printer, u"", 0);
  EXPECT_EQ(byHandle.PrinterName(), kPrinterW);  // an empty name comes from the printer
  EXPECT_EQ(byHandle.Printer(), printer);
  const GPrinterKey a(printer, u"P", u"D", u"LPT1:", 0), b(printer, u"P", u"D", u"LPT2:", 0);
  EXPECT_EQ(a.IsSamePrinter(b), 0);
  EXPECT_EQ(a.IsSameDriver(b), 1);
  EXPECT_EQ(a.IsSamePrinter(GPrinterKey(printer, u"P", u"D", u"LPT1:", 0)), 1);
}

// Keys keep the names of the record last read while the store is unchanged:
// a record changed, another printer or a deleted one is read afresh, whether
// the key is made from a name or a handle, and a printer asked for before it
// exists is found once added.
TEST_F(UiDriver, KeysReadTheRecordAgainOnceItChanges) {
  const PrinterHandle printer = Open();
  struct Step {
    const char* printer;
    const char* port;  // null: the printer is deleted (or never added)
    const char16_t* expectedPort;
    bool byHandle;  // the key is made from the handle opened on kPrinter
  };
  const Step steps[] = {{kPrinter, "LPT1:", u"LPT1:", false},   {kPrinter, "LPT2:", u"LPT2:", false},
                        {kPrinter, "LPT3:", u"LPT3:", true},    {kPrinter, "LPT1:", u"LPT1:", true},
                        {"Colour 2", "COM1:", u"COM1:", false}, {"Colour 3", nullptr, u"", false},
                        {"Colour 3", "COM2:", u"COM2:", false}, {kPrinter, "LPT2:", u"LPT2:", false},
                        {kPrinter, "LPT2:", u"LPT2:", true},    {kPrinter, nullptr, u"", true},
                        {kPrinter, nullptr, u"", false}};
  for (const Step& step : steps) {
    SpoolerPrinterRecord record;
    if (SpoolerGetPrinterRecord(step.printer, &record)) ASSERT_TRUE(SpoolerDeletePrinter(step.printer));
    if (step.port != nullptr) {
      SpoolerPrinterRecord fresh{step.printer, "Quvantis ColourLaser 5500 Series PCL XL", step.port, kModel, {}, "RAW"};
      ASSERT_TRUE(SpoolerAddPrinter(fresh));
    }
    const std::u16string name = Utf8ToUtf16(step.printer);
    for (int again = 0; again < 2; ++again) {
      const GPrinterKey key(step.byHandle ? printer : kNoPrinter, step.byHandle ? u"" : name, 0);
      const std::string where = std::string(step.printer) + (step.byHandle ? " by handle " : " by name ") + "#" +
                                std::to_string(again);
      EXPECT_EQ(key.PortName(), step.expectedPort) << where;
      EXPECT_EQ(key.ModelFile() != nullptr, step.port != nullptr) << where;
    }
  }
}

// A key that read the printer's record names the record's model file, so the
// driver server need not read the record again; a key given its names, or of
// a printer without a record, names none.
TEST_F(UiDriver, AKeyNamesTheModelFileOfTheRecordItRead) {
  const PrinterHandle printer = Open();
  struct Row {
    PrinterHandle printer;
    const char16_t* name;
    bool named;
  };
  for (const Row& row : {Row{kNoPrinter, kPrinterW, true}, Row{kNoPrinter, u"colour 1", true}, Row{printer, u"", true},
                         Row{kNoPrinter, u"Nobody", false}, Row{kNoPrinter, u"", false}}) {
    const GPrinterKey key(row.printer, row.name, 0);
    ASSERT_EQ(key.ModelFile() != nullptr, row.named) << Utf16ToUtf8(row.name);
    if (row.named) {
      EXPECT_EQ(*key.ModelFile(), kModel);
      EXPECT_EQ(key.PrinterName(), kPrinterW);  // the stored spelling
    }
    EXPECT_EQ(key.Printer(), row.printer);
  }
  EXPECT_EQ(GPrinterKey(printer, u"P", u"D", u"LPT1:", 0).ModelFile(), nullptr);
}

TEST_F(UiDriver, AdministratorHandleOnlyWhenOpened) {
  const PrinterHandle printer = Open();
  Driver driver(printer);
  ASSERT_TRUE(driver);
  driver->UseAdminHandle(1);
  EXPECT_EQ(driver->PrinterHandle(), printer);
  ASSERT_EQ(driver->OpenAdminHandle(), 1);
  driver->UseAdminHandle(1);
  const uint32_t admin = driver->PrinterHandle();
  EXPECT_NE(admin, printer);
  EXPECT_NE(SpoolerHandleAccess(admin) & kPrinterAccessAdminister, 0u);
  // Printer data of this driver goes through the administrator handle.
  EXPECT_EQ(GetOSFactory()->SetPrinterString(driver.operator->(), "Probe", u"x"), 1);
  driver->CloseAdminHandle();
  EXPECT_EQ(driver->PrinterHandle(), printer);
}

TEST_F(UiDriver, WritingPrinterDataSwitchesToTheAdministratorHandleWhenAllowed) {
  // A printer whose data only an administrator handle may change.
  AddPrinter(kPrinterAccessUse | kPrinterAccessAdminister | kPrinterChangesNeedAdminister);
  const PrinterHandle printer = Open();
  {
    Driver driver(printer);
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver->CanWritePrinterData(), 1);
    EXPECT_NE(driver->PrinterHandle(), printer);
    driver->CloseAdminHandle();
  }
  // A user who may only print: no handle stays open.
  AddPrinter(kPrinterAccessUse | kPrinterChangesNeedAdminister);
  Driver driver(printer);
  ASSERT_TRUE(driver);
  EXPECT_EQ(driver->CanWritePrinterData(), 0);
  EXPECT_EQ(driver->PrinterHandle(), printer);
  EXPECT_EQ(driver->OpenAdminHandle(), 0);
}

TEST_F(UiDriver, ARetargetedDriverDropsThePreviousPrintersAdministratorHandle) {
  SpoolerPrinterRecord other{"Colour 2", kDriver, "LPT2:", kModel, {}, "RAW"};
  other.access = kPrinterAccessUse | kPrinterAccessAdminister;
  ASSERT_TRUE(SpoolerAddPrinter(other));
  GUIDriver* first = nullptr;
  {
    Driver driver(Open());
    ASSERT_TRUE(driver);
    ASSERT_EQ(driver->OpenAdminHandle(), 1);
    driver->UseAdminHandle(1);
    first = driver.operator->();
  }
  GPrinterKey key(kNoPrinter, u"Colour 2", 0);
  first->InvalidateCaches(&key);
  EXPECT_EQ(first->PrinterName(), u"Colour 2");
  EXPECT_EQ(first->PrinterHandle(), kNoPrinter);
}

// A released driver serves the next call for any printer of its driver, by
// handle or by name, re-targeted to it; a printer whose record names another
// model file gets a driver restored from that file.
TEST_F(UiDriver, AReleasedDriverServesThePrintersOfItsDriverWithTheirModelFile) {
  const std::string otherModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser-ps.model";
  for (const auto& [name, model] : {std::pair<const char*, std::string>{"Colour 2", kModel}, {"Colour PS", otherModel}}) {
    SpoolerPrinterRecord record{name, kDriver, "LPT2:", model, {}, "RAW"};
    record.access = kPrinterAccessUse | kPrinterAccessAdminister;
    ASSERT_TRUE(SpoolerAddPrinter(record));
  }
  GUIDriver* first = nullptr;
  {
    Driver driver(Open());
    ASSERT_TRUE(driver);
    first = driver.operator->();
  }
  GDriverServer* server = GetDriverServer();
  struct Step {
    const char16_t* printer;
    bool sameObject;
    std::string model;
  };
  for (const Step& step : {Step{kPrinterW, true, kModel}, Step{u"Colour 2", true, kModel},
                           Step{u"Colour PS", false, otherModel}}) {
    int32_t handle = 0;
    auto* driver = static_cast<GUIDriver*>(
        static_cast<GDriverBase*>(server->AcquireUIDriver(new GPrinterKey(kNoPrinter, step.printer, 0), &handle)));
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver == first, step.sameObject) << Utf16ToUtf8(step.printer);
    EXPECT_EQ(driver->PrinterName(), step.printer);
    EXPECT_EQ(driver->ModelFile(), step.model) << Utf16ToUtf8(step.printer);
    EXPECT_EQ(GetOSFactory()->GetDriverDataFile(driver), step.model);
    server->ReleaseUIDriver(handle);
  }
}

TEST_F(UiDriver, PrinterEvents) {
  struct Row {
    int32_t event;
    int32_t answer;
  };
  for (const Row& row : {Row{PrinterEvent::kDeleteConnection, 1}, Row{PrinterEvent::kDelete, 1},
                         Row{PrinterEvent::kCacheDelete, 1}, Row{PrinterEvent::kAddConnection, 1},
                         Row{PrinterEvent::kCacheRefresh, 1}, Row{7, 0}, Row{0, 0}})
    EXPECT_EQ(DrvPrinterEvent(kPrinterW, row.event, 0, 0), row.answer) << row.event;
  // No such printer: no driver can be had.
  EXPECT_EQ(DrvPrinterEvent(u"Nobody", PrinterEvent::kDelete, 0, 0), 0);
}

TEST_F(UiDriver, FactoryFindsTheModelFileThroughThePrinter) {
  Driver driver(kNoPrinter);
  ASSERT_TRUE(driver);
  EXPECT_EQ(GetOSFactory()->GetDriverDataFile(driver.operator->()), kModel);
}

TEST_F(UiDriver, EachDeviceContextKeepsItsOwnDriver) {
  const PrinterHandle printer = Open();
  EXPECT_EQ(DrvDocumentEvent(printer, 0x10, kDocumentEventCreateDcPre, 0, nullptr, 0, nullptr), 1);
  EXPECT_EQ(DrvDocumentEvent(printer, 0x20, kDocumentEventCreateDcPre, 0, nullptr, 0, nullptr), 1);
  EXPECT_EQ(PrnUiHeldContexts(), 2u);
  // The first context goes; the second still reaches its driver.
  EXPECT_EQ(DrvDocumentEvent(printer, 0x10, kDocumentEventDeleteDc, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(DrvDocumentEvent(printer, 0x10, 2, 0, nullptr, 0, nullptr), -1);
  EXPECT_EQ(DrvDocumentEvent(printer, 0x20, kDocumentEventDeleteDc, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(PrnUiHeldContexts(), 0u);
  // Events of a context that was never created call nothing.
  EXPECT_EQ(DrvDocumentEvent(printer, 0x30, 2, 0, nullptr, 0, nullptr), -1);
}

TEST_F(UiDriver, AContextCreatedAgainGivesItsEarlierDriverBack) {
  const PrinterHandle printer = Open();
  ASSERT_EQ(DrvDocumentEvent(printer, 0x10, kDocumentEventCreateDcPre, 0, nullptr, 0, nullptr), 1);
  ASSERT_EQ(DrvDocumentEvent(printer, 0x10, kDocumentEventCreateDcPre, 0, nullptr, 0, nullptr), 1);
  EXPECT_EQ(PrnUiHeldContexts(), 1u);
  EXPECT_EQ(DrvDocumentEvent(printer, 0x10, kDocumentEventDeleteDc, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(PrnUiHeldContexts(), 0u);
}

// One context goes on one thread while another comes on a second: the hold
// that keeps the library loaded must stay with the context that lives on.
// The going context's driver is given back while the server drops an older
// cached driver, which takes a while; the coming context meanwhile takes the
// driver just given back.
TEST_F(UiDriver, TheHoldStaysWhileAContextLivesWhateverTheOrderOfThreads) {
  const PrinterHandle printer = Open();
  constexpr int kRounds = 100;
  std::barrier meet(2);
  int lost = 0;
  std::thread going([&] {
    for (int round = 0; round < kRounds; ++round) {
      DrvDocumentEvent(printer, 0x10, kDocumentEventCreateDcPre, 0, nullptr, 0, nullptr);
      DrvDeviceCapabilities(printer, nullptr, DeviceCap::kSize, nullptr, nullptr);  // a second driver, cached
      meet.arrive_and_wait();
      DrvDocumentEvent(printer, 0x10, kDocumentEventDeleteDc, 0, nullptr, 0, nullptr);
      meet.arrive_and_wait();
      meet.arrive_and_wait();
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    meet.arrive_and_wait();
    DrvDocumentEvent(printer, 0x20, kDocumentEventCreateDcPre, 0, nullptr, 0, nullptr);
    meet.arrive_and_wait();
    if (PrnUiHeldContexts() == 1 && LibraryKeepAlive().HoldFlag() == 0) ++lost;
    DrvDocumentEvent(printer, 0x20, kDocumentEventDeleteDc, 0, nullptr, 0, nullptr);
    meet.arrive_and_wait();
  }
  going.join();
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(PrnUiHeldContexts(), 0u);
  EXPECT_EQ(LibraryKeepAlive().HoldFlag(), 0);
}

TEST_F(UiDriver, StartMakesTheLibrarysServicesAndStopFlushesTheServer) {
  EXPECT_NE(dynamic_cast<GOSFactoryUI*>(GetOSFactory()), nullptr);
  ASSERT_NE(GetDriverServer(), nullptr);
  { Driver driver(Open()); }
  EXPECT_NE(GetDriverServer()->CachedUIDriver(), nullptr);
  PrnUiDetach();
  EXPECT_EQ(GetDriverServer()->CachedUIDriver(), nullptr);
  EXPECT_EQ(PrnUiAttach(reinterpret_cast<const void*>(&PrnUiAttach)), 1);
}

TEST_F(UiDriver, PapersMapToFormsBySizeOrDisplayName) {
  Driver driver(Open());
  ASSERT_TRUE(driver);
  uint16_t index = 0;
  ASSERT_EQ(driver->MediaKeyToWindowsPaperByName(9, &index), 1);  // A4: its built-in form
  EXPECT_EQ(index, 9);
  ASSERT_EQ(driver->MediaKeyToWindowsPaperByName(0x4000, &index), 1);
  EXPECT_EQ(index, 256);
}

TEST_F(UiDriver, RegisteringAnExtensionForAnUnknownPrinterAnswersOne) {
  EXPECT_EQ(QVDrv_RegisterExtension("Nobody", 0, "ext", 1), 1);
}

}  // namespace
}  // namespace uitest
