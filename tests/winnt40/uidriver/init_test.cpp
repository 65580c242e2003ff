// Printer initialisation on the sample model: the first state of a newly
// installed printer and its status values.
#include <regex>
#include <string>
#include <vector>

#include "core/osfactry.h"
#include "core/osfwin32.h"
#include "platform/os/printerdata.h"
#include "tests/winnt40/uidriver/uifixture.h"

namespace uitest {
namespace {

class Init : public UiTest {
 protected:
  std::string Status(const char* name) { return PrinterText(name); }
};

TEST_F(Init, InstallationGivesThePrinterItsFirstState) {
  ASSERT_EQ(DrvPrinterEvent(kPrinterW, PrinterEvent::kInitialize, 0, 0), 1);
  const std::string uuid = Status("PrinterUUID");
  EXPECT_TRUE(std::regex_match(uuid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << uuid;
  EXPECT_TRUE(std::regex_match(Status("LastUpdated"), std::regex("[01][0-9]/ [0-3][0-9]/ [0-9]{4}")))
      << Status("LastUpdated");
  EXPECT_EQ(Status("LastUpdateType"), "Default");
  EXPECT_EQ(Status("Stale"), "FALSE");  // the model takes the companion module's preferences
  // The printer-level groups and the DEVMODE are stored.
  uint32_t type = 0;
  std::vector<uint8_t> pool;
  EXPECT_EQ(PrinterDataGet(Open(), "365", &type, &pool), kSpoolOk);
  SpoolerPrinterRecord record;
  ASSERT_TRUE(SpoolerGetPrinterRecord(kPrinter, &record));
  EXPECT_EQ(record.defaultDevmode.size(), 1172u);
  // A second installation gives a new identity.
  ASSERT_EQ(DrvPrinterEvent(kPrinterW, PrinterEvent::kInitialize, 0, 0), 1);
  EXPECT_NE(Status("PrinterUUID"), uuid);
}

TEST_F(Init, ACallerWithoutAdministerRightsInitialisesNothing) {
  AddPrinter(kPrinterAccessUse);
  EXPECT_EQ(DrvPrinterEvent(kPrinterW, PrinterEvent::kInitialize, 0, 0), 0);
  EXPECT_EQ(Status("PrinterUUID"), "<none>");
}

}  // namespace
}  // namespace uitest
