// A private job chosen on the Destination tab, printed: the sheet's DEVMODE
// goes to the graphics library (loaded through the driver host, as the
// engine loads it), whose PJL header asks the printer to hold the job under
// its names until the PIN is typed. The PIN appears on its line only.
#include <string>
#include <vector>

#include "platform/os/spooljob.h"
#include "tests/ui/destination/destinationfixture.h"
#include "tools/driverhost.h"

namespace destinationtest {
namespace {

namespace dh = driverhost;

std::string Set(const std::string& assignment) { return "@PJL SET " + assignment + "\r\n"; }

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class RetentionJobTest : public DestinationTest {
 protected:
  // The sheet's settings as the sheet's OK hands them back.
  std::vector<uint8_t> SheetDevmode() {
    EXPECT_NE(Ui()->ApplySettings(Settings(), 0), 0);
    std::vector<uint8_t> dm(1172);
    dm.resize(Ui()->Devmode()->CopyOut(dm));
    return dm;
  }

  // One page with the DEVMODE; the printer's bytes.
  std::string Print(const std::vector<uint8_t>& dm) {
    std::string error;
    dh::DriverLibrary library;
    EXPECT_TRUE(library.Load(PRN_BINARY_DIR, "prngfx", &error)) << error;
    if (!library.IsLoaded()) return {};
    EXPECT_TRUE(SpoolerAddJob({uitest::kPrinter, 7, "alice", "FINANCE-PC", "Payroll"}));
    const std::string output = (directory_ / "job.pxl").string();
    {
      dh::PrinterSession session(library);
      EXPECT_TRUE(session.Open(uitest::kPrinter, dm));
      EXPECT_TRUE(session.StartDoc(u"Payroll", 7, output));
      EXPECT_TRUE(session.StartPage());
      EXPECT_TRUE(session.SendPage());
      EXPECT_TRUE(session.EndDoc());
    }
    library.Unload();
    std::vector<uint8_t> bytes;
    dh::ReadFile(output, &bytes);
    return std::string(bytes.begin(), bytes.end());
  }
};

TEST_F(RetentionJobTest, APrivateJobChosenOnTheTabIsHeldByThePrinterUnderItsPin) {
  RetentionInstalled(false);
  ShowPage();
  RunRetentionDialog([&](WindowHandle dialog) {
    EXPECT_TRUE(ClickButton(dialog, R::kPrivateJob));
    TypeAndLeave(dialog, R::kUserEdit, u"ann");
    TypeAndLeave(dialog, R::kJobEdit, u"payroll");
    TypeAndLeave(dialog, R::kPinEdit, u"8642");
    EXPECT_TRUE(ClickButton(dialog, kIdOk));
  });
  const std::string job = Print(SheetDevmode());
  ASSERT_FALSE(job.empty());
  const std::string header = job.substr(0, job.find("@PJL ENTER LANGUAGE="));
  EXPECT_NE(header.find(Set("HOLD=ON") + Set("HOLDTYPE=PRIVATE") + Set("HOLDKEY=\"8642\"") +
                        Set("USERNAME=\"ANN\"") + Set("JOBNAME=\"PAYROLL\"")),
            std::string::npos)
      << header;
  EXPECT_EQ(Count(job, "8642"), 1u);
}

TEST_F(RetentionJobTest, ProofAndHoldNeedsNoPinAndSendsNone) {
  RetentionInstalled(false);
  ShowPage();
  RunRetentionDialog([&](WindowHandle dialog) {
    EXPECT_TRUE(ClickButton(dialog, R::kProofAndHold));
    EXPECT_TRUE(ClickButton(dialog, kIdOk));
  });
  const std::string job = Print(SheetDevmode());
  const std::string header = job.substr(0, job.find("@PJL ENTER LANGUAGE="));
  EXPECT_NE(header.find(Set("HOLD=PROOF") + Set("USERNAME=\"JO-SMITH\"") + Set("JOBNAME=\"UNTITLED\"")),
            std::string::npos)
      << header;
  EXPECT_EQ(header.find("HOLDKEY"), std::string::npos);
  EXPECT_EQ(header.find("HOLDTYPE"), std::string::npos);
}

}  // namespace
}  // namespace destinationtest
