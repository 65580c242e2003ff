// The importer's update and export against the fixture companion module, and
// the status values it leaves: the date whenever the exchange succeeded,
// "ERROR" whenever it failed, and an exchange closed only when it was opened.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/configimporter.h"
#include "core/osfactry.h"
#include "core/stringconv.h"
#include "platform/os/registry.h"
#include "settings/attributecomposite.h"
#include "settings/valueattribute.h"
#include "tests/config/exchange/companion.h"
#include "tests/winnt40/uidriver/uifixture.h"

namespace importer_test {

using namespace uitest;
using configtest::Companion;

namespace {

// Holds one driver, one small settings tree and the companion module for each test. The tests
// reach the same exchange from two sides: the importer works through its own binding, while
// companion_ fills the module beforehand and reads its call counts afterwards.
class ImporterTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Comes before any importer is made: the constructor loads the module and calls its reset, so
    // the call counts checked later belong to this test alone.
    companion_ = std::make_unique<Companion>();
    ASSERT_TRUE(companion_->Loaded());
    printer_ = Open();
    driver_ = std::make_unique<Driver>(printer_);
    ASSERT_TRUE(*driver_);
    // Setting 308 starts at 1 and 925 at 64, so the imports below, which bring 0 and 192, leave
    // visible changes.
    tree_ = new GAttributeComposite(0);
    auto* physical = new GAttributeComposite(365);
    physical->Insert(new GValueAttribute(1, 308));
    physical->Insert(new GValueAttribute(64, 925));
    tree_->Insert(physical);
  }
  // The tree is a plain pointer and has to be released by hand. The driver goes before the base's
  // TearDown, while companion_ lives on until the fixture object itself is destroyed.
  void TearDown() override {
    DeleteIfUnreferenced(tree_);
    driver_.reset();
    UiTest::TearDown();
  }
  GDriverContext* Context() { return driver_->operator->(); }
  std::u16string Status(const char* name) { return GetOSFactory()->GetPrinterString(Context(), name, u"(none)"); }
  // Each call builds a new importer, so whatever carries over from one update to the next does so
  // through the tree, the printer's data or the module.
  int32_t Update(const std::u16string& source, int32_t mode) {
    return GConfigImporter(tree_, Context()).Update(source, mode);
  }

  std::unique_ptr<Companion> companion_;
  PrinterHandle printer_{};
  std::unique_ptr<Driver> driver_;
  GAttributeComposite* tree_ = nullptr;
};

// Checks the shape and not the digits. For "01/ 02/ 2026" the slashes are at 2 and 6, the blanks
// at 3 and 7, and the year fills 8 to 11, twelve characters in all. The length is tested first,
// which keeps the indexes in range.
bool IsDate(const std::u16string& text) {
  // "MM/ DD/ YYYY"
  return text.size() == 12 && text[2] == u'/' && text[3] == u' ' && text[6] == u'/' && text[7] == u' ';
}

TEST_F(ImporterTest, AnUpdateThatChangesSettingsReportsItsDate) {
  companion_->Set("physical/DuplexUnit", "NotInstalled");
  companion_->Set("physical/Memory", "192");
  // A feature that no mapper takes does not spoil the update: the two settings before it are still
  // applied and the result is 1.
  companion_->Set("physical/NoSuchFeature", "x");
  EXPECT_EQ(Update(u"Colour 1", 0), 1);
  EXPECT_EQ(FindValueOr(tree_, 308, -1), 0);
  EXPECT_EQ(FindValueOr(tree_, 925, -1), 192);
  EXPECT_TRUE(IsDate(Status("ZRMLastUpdate"))) << ToNarrow(Status("ZRMLastUpdate"));
  EXPECT_EQ(Status("LastUpdateType"), u"Admin");
  std::string source;
  EXPECT_EQ(companion_->LastMode(&source), 0);
  EXPECT_EQ(source, "Colour 1");
  EXPECT_EQ(companion_->Calls("StartConfig"), 1);
  EXPECT_EQ(companion_->Calls("EndConfig"), 1);
}

// Imports that succeed but take up nothing report "ERROR"; imports the
// module refuses (result 0) leave the status as it was.
TEST_F(ImporterTest, AnUpdateWithoutChangesReportsAnError) {
  // Seeded with a value of its own so that an update which wrongly wrote "Admin" would show.
  GetOSFactory()->SetPrinterString(Context(), "LastUpdateType", u"Default");
  companion_->Set("physical/NoMapper", "x");  // listed, but nothing takes it
  EXPECT_EQ(Update(u"Colour 1", 0), 1);
  EXPECT_EQ(Status("ZRMLastUpdate"), u"ERROR");
  EXPECT_EQ(Status("LastUpdateType"), u"Default");
  GetOSFactory()->SetPrinterString(Context(), "ZRMLastUpdate", u"01/ 02/ 2026");
  // The result 0 alone does not tell what happened: here the status keeps its date, while the
  // failed updates in the next test also answer 0 but leave "ERROR".
  EXPECT_EQ(Update(u"Colour 1", 1), 0);  // a mode that imports nothing
  EXPECT_EQ(Status("ZRMLastUpdate"), u"01/ 02/ 2026");
}

TEST_F(ImporterTest, FailedUpdatesReportAnErrorAndCloseOnlyWhatTheyOpened) {
  GetOSFactory()->SetPrinterString(Context(), "ZRMLastUpdate", u"01/ 02/ 2026");
  companion_->Set("physical/DuplexUnit", "NotInstalled");
  // The module now refuses to open the exchange. No EndConfig may follow, and 308 keeps its 1
  // although the module holds "NotInstalled" for it.
  companion_->SetStartResult(0);
  EXPECT_EQ(Update(u"Colour 1", 0), 0);
  EXPECT_EQ(Status("ZRMLastUpdate"), u"ERROR");
  EXPECT_EQ(companion_->Calls("EndConfig"), 0);
  EXPECT_EQ(FindValueOr(tree_, 308, -1), 1);
  // A printer the spooler does not know is a stale source; so is one marked stale.
  companion_->SetStartResult(1);
  // The date is put back first, so the "ERROR" below has to come from this update and not from the
  // one before.
  GetOSFactory()->SetPrinterString(Context(), "ZRMLastUpdate", u"01/ 02/ 2026");
  EXPECT_EQ(Update(u"Nobody's printer", 0), 0);
  EXPECT_EQ(Status("ZRMLastUpdate"), u"ERROR");
  GetOSFactory()->SetPrinterString(Context(), "Stale", u"TRUE");
  EXPECT_EQ(Update(u"Colour 1", 0), 0);
  // The one start counted is the refused one from the beginning. The module would accept a start
  // by now, so an unknown or stale source must be turned away before StartConfig is reached.
  EXPECT_EQ(companion_->Calls("StartConfig"), 1);
}

TEST_F(ImporterTest, AConnectionIsFoundByItsCommaFormAndKeepsTheNameBeforeTheComma) {
  // The key name is the connection's name with each backslash turned into a comma: \\server\Colour
  // 1 becomes ",,server,Colour 1".
  ASSERT_TRUE(RegistryCreateKey(kRegRootCurrentUser, "Printers\\Connections\\,,server,Colour 1"));
  EXPECT_EQ(Update(u"\\\\server\\Colour 1,LocalsplOnly", 2), 1);
  std::string source;
  EXPECT_EQ(companion_->LastMode(&source), 2);
  EXPECT_EQ(source, "\\\\server\\Colour 1");
  // For a connection the mark is read from its own key under the current user, not from the
  // printer data used in the test above.
  ASSERT_TRUE(RegistrySetString(kRegRootCurrentUser, "Printers\\Connections\\,,server,Colour 1", "Stale", u"TRUE"));
  EXPECT_EQ(Update(u"\\\\server\\Colour 1", 2), 0);
  EXPECT_EQ(Status("ZRMLastUpdate"), u"ERROR");
}

TEST_F(ImporterTest, ExportSendsBothSectionsInOneExchange) {
  companion_->Set("physical/DuplexUnit", "Installed");
  companion_->Set("physical/Memory", "64");
  GConfigImporter importer(tree_, Context());
  EXPECT_EQ(importer.ExportAll(u"Colour 1"), 1);
  EXPECT_EQ(companion_->Exported("physical/duplexunit"), "Installed");
  EXPECT_EQ(companion_->Exported("physical/Memory"), "64");
  // However many settings are sent, they share a single start and a single end.
  EXPECT_EQ(companion_->Calls("StartExport"), 1);
  EXPECT_EQ(companion_->Calls("EndExport"), 1);
}

TEST_F(ImporterTest, WithoutTheModuleNothingIsCalled) {
  // Moves the search directory after the companion has loaded the real module. Its handle stays
  // valid, which is how the untouched call count can still be read below.
  SetModuleDirectory(GModuleArea::kDriver, PRN_FIXTURE_PARTIAL_DIR "/none");
  GConfigImporter importer(tree_, Context());
  EXPECT_FALSE(importer.Binding().IsLoaded());
  EXPECT_EQ(importer.Update(u"Colour 1", 0), 0);
  EXPECT_EQ(Status("ZRMLastUpdate"), u"ERROR");
  EXPECT_EQ(importer.Export(u"factory/physical"), 0);
  EXPECT_EQ(importer.ImportPhysical(), 0);
  EXPECT_EQ(companion_->Calls("StartConfig"), 0);
  // A module that lacks one entry answers 0 there only.
  SetModuleDirectory(GModuleArea::kDriver, PRN_FIXTURE_PARTIAL_DIR);
  // Built after the directory changes, so that it resolves its entries from the partial module.
  GConfigModuleBinding partial;
  EXPECT_TRUE(partial.IsLoaded());
  EXPECT_EQ(partial.SetExport(u"physical/Memory", u"64"), 0);
  // An entry that is present still works beside the absent one. This start succeeds, so it is
  // paired with an EndConfig.
  EXPECT_EQ(partial.StartConfig(u"Colour 1", 0, u"ZRM_DRIVER", 0), 1);
  partial.EndConfig();
}

}  // namespace

}  // namespace importer_test
