// The job-option mappers through the fixture companion module: every row of
// every table exports its token and imports back to the same setting, and
// the mappers that depend on each other (duplex, stapling, pages per sheet,
// booklet, output bin with its accessories) keep their settings consistent.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/configmodulebinding.h"
#include "config/installedoptionmappers.h"
#include "config/joboptionmappers.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "tests/config/exchange/companion.h"
#include "tests/winnt40/uidriver/uifixture.h"

namespace joboptions_test {

using configtest::Companion;
namespace A = AttributeId;

namespace {

// The two printing groups the job options live in.
constexpr int32_t kJob = A::PrintingGroup;
constexpr int32_t kJob2 = A::PrintingGroup2;

// Inserts the members in the order given. They are allocated by the caller, and the tests later
// release nothing but the root and the collector.
GAttributeComposite* Group(int32_t id, std::initializer_list<MPersistentComponent*> members) {
  auto* group = new GAttributeComposite(id);
  for (MPersistentComponent* m : members) group->Insert(m);
  return group;
}

GValueAttribute* Value(int16_t value, int32_t id) { return new GValueAttribute(value, id); }

// Builds the smallest tree the job-option mappers can work in: the two printing groups, the
// physical group that says which hardware is there, and the storage group with an empty list for
// lock markers.
GAttributeComposite* NewTree() {
  auto* job = Group(kJob, {Group(A::Resolution, {Value(1, A::ResolutionDepth), Value(600, A::ResolutionX),
                                                  Value(600, A::ResolutionY)})});
  // Every setting the table test touches needs a node in the tree, because Node() hands back null
  // for a missing one and the tests use its result unchecked. A new row in the table therefore
  // needs its id here or in the second group.
  for (int32_t id : {A::Orientation, A::Morlex, A::XavChoice, A::KovChoice, A::RasterizationChoice, A::PatternScaling,
                     A::EdgeToEdge, A::JobRetentionMode, A::BinderChoice, A::BookletTargetSize, A::ScalePage,
                     A::SymmetricMargins, A::EmulateMargins, A::PageOrder, A::StraightPaperPath, A::NupBorder,
                     A::NupOrder, A::NupPages, A::BookletPrinting, A::ScaleChoice, A::DryTime, A::Duplex,
                     A::AutoDuplexScaling, A::OutputBin, A::StaplerChoice, A::Stapling, 982})
    job->Insert(Value(0, id));
  // Manual duplexing at 3 and the duplex unit at 1 let the duplex mapper work from the start. The
  // duplex test sets both to 0 to close that gate, and the accessory test fills in the output
  // device, which is left unnamed here.
  return Group(0, {job, Group(kJob2, {Value(1, A::Copies), Value(0, A::IgnoreCollation)}),
                   Group(A::PhysicalGroup, {Value(3, A::ManualDuplex), Value(1, A::DuplexUnit),
                                            Value(1, A::AccessoryOutputBins),
                                            new GStringAttribute("", A::InstalledOutputDevices)}),
                   Group(A::StorageGroup, {Group(A::AdminLockedList, {})})});
}

// Runs single mappers against the tree. Import moves a token from the module into the tree and
// Export moves a setting from the tree into the module; a test plays the other end through
// companion_ and Node().
class JobOptionTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    companion_ = std::make_unique<Companion>();
    // Made after the companion, whose handle keeps the module loaded, so that both talk to the
    // same instance.
    binding_ = std::make_unique<GConfigModuleBinding>();
    ASSERT_TRUE(companion_->Loaded());
    tree_ = NewTree();
    collector_ = new GAttributeComposite(1101);
  }
  void TearDown() override {
    DeleteIfUnreferenced(tree_);
    DeleteIfUnreferenced(collector_);
    UiTest::TearDown();
  }
  // Looks in the named group only. The result is null when the id is missing there or belongs to
  // another kind of node, such as the installed output device, which is a string.
  GValueAttribute* Node(int32_t group, int32_t id) {
    return dynamic_cast<GValueAttribute*>(tree_->FindById(group)->FindById(id));
  }
  // A mapper is made afresh for every call and keeps nothing between calls. A key that no mapper
  // answers to gives -1, which keeps a misspelt key apart from a refused import, 0, and a
  // completed one, 1.
  int32_t Import(const std::u16string& key) {
    std::unique_ptr<GSettingMapper> mapper(CreateJobOptionMapper(key, binding_.get()));
    return mapper ? mapper->Import(tree_, collector_) : -1;
  }
  // Takes no collector, as an export only carries settings from the tree to the module.
  int32_t Export(const std::u16string& key) {
    std::unique_ptr<GSettingMapper> mapper(CreateJobOptionMapper(key, binding_.get()));
    return mapper ? mapper->Export(tree_) : -1;
  }

  // Members are destroyed in reverse order, so the binding goes first and the companion closes its
  // handle on the module last.
  std::unique_ptr<Companion> companion_;
  std::unique_ptr<GConfigModuleBinding> binding_;
  GAttributeComposite* tree_ = nullptr;
  GAttributeComposite* collector_ = nullptr;
};

struct Row {
  int16_t value;
  const char* token;
};

// One mapper with its tokens. The key picks the mapper, the path is where the module offers the
// token, and group and id name the node that takes the value. exportPath is null when tokens go
// out under the path they came in by.
struct Table {
  const char16_t* key;
  const char* path;
  const char* exportPath;
  int32_t group, id;
  std::vector<Row> rows;  // each value with the token it exports as
};

TEST_F(JobOptionTest, EveryTableRowRoundTrips) {
  // The values are whatever the setting stores, not positions in the list: Orientation keeps
  // angles, XavChoice and some others use -1 for "NotSupported", and StaplerChoice and Stapling
  // are two settings although one path lies below the other.
  const Table tables[] = {
      {u"Orientation", "printing/Orientation", nullptr, kJob, A::Orientation,
       {{0, "Portrait"}, {90, "Landscape"}, {270, "RotatedLandscape"}, {180, "RotatedPortrait"}}},
      {u"Morlex", "printing/Morlex", nullptr, kJob, A::Morlex, {{0, "FALSE"}, {1, "TRUE"}}},
      {u"XavChoice", "printing/XavChoice", nullptr, kJob, A::XavChoice,
       {{-1, "NotSupported"}, {0, "OFF"}, {1, "Light"}, {2, "Medium"}, {3, "Dark"}, {4, "ON"}}},
      {u"KovChoice", "printing/KovChoice", nullptr, kJob, A::KovChoice,
       {{-1, "NotSupported"}, {1, "ON"}, {0, "OFF"}, {2, "PageProtOff"}, {3, "PageProtLetter"},
        {4, "PageProtLegal"}, {5, "PageProtA4"}}},
      {u"RasterizationChoice", "printing/RasterizationChoice", nullptr, kJob, A::RasterizationChoice,
       {{0, "RasterizationAuto"}, {1, "RasterizationVector"}, {2, "RasterizationGRaster"}, {3, "RasterizationRaster"}}},
      {u"PatternScalingChoice", "printing/PatternScalingChoice", nullptr, kJob, A::PatternScaling,
       {{0, "NeverScalePatterns"}, {1, "AlwaysScalePatterns"}}},
      {u"EdgeToEdge", "printing/EdgeToEdge", nullptr, kJob, A::EdgeToEdge,
       {{-1, "NotSupported"}, {2, "Supported"}, {0, "OFF"}, {1, "ON"}}},
      {u"JobRetentionModeChoice", "printing/JobRetentionModeChoice", nullptr, kJob, A::JobRetentionMode,
       {{-1, "NotSupported"}, {0, "OFF"}, {1, "QuickCopy"}, {2, "ProofNHold"}, {3, "StoreJob"}, {4, "PrivatePrint"}}},
      {u"BinderChoice", "printing/BinderChoice", "printing/BindChoice", kJob, A::BinderChoice,
       {{0, "DontBindThisJob"}, {1, "BindThisJob"}, {3, "BindStacker"}}},
      {u"IgnoreCollationChoice", "printing/IgnoreCollationChoice", nullptr, kJob2, A::IgnoreCollation,
       {{0, "OFF"}, {1, "ON"}}},
      {u"BookletTargetSize", "printing/BookletTargetSize", nullptr, kJob, A::BookletTargetSize,
       {{1, "LETTER"}, {21, "11X17"}, {6, "LEGAL"}, {23, "A4"}, {22, "A3"}, {39, "B4_JIS"}, {40, "B5_JIS"}}},
      {u"ScalePageChoice", "printing/ScalePageChoice", nullptr, kJob, A::ScalePage,
       {{0, "FitWithoutScaling"}, {1, "ScaleToFit"}}},
      {u"QVSymmetricalMargins", "printing/QVSymmetricalMargins", nullptr, kJob, A::SymmetricMargins,
       {{0, "FALSE"}, {1, "TRUE"}}},
      {u"QVEmulatePNMargins", "printing/QVEmulatePNMargins", nullptr, kJob, A::EmulateMargins,
       {{0, "FALSE"}, {1, "TRUE"}}},
      {u"PageOrder", "printing/PageOrder", nullptr, kJob, A::PageOrder, {{0, "FrontToBack"}, {1, "BackToFront"}}},
      {u"StraightPaperPath", "printing/StraightPaperPath", nullptr, kJob, A::StraightPaperPath,
       {{0, "OFF"}, {1, "ON"}}},
      {u"OutputBin", "printing/OutputBin", nullptr, kJob, A::OutputBin,
       {{0, "Auto"}, {1, "Top"}, {2, "Left"}, {14, "Stacker-Stapled"}, {13, "Stacker"}, {12, "StackerFaceDown"},
        {11, "StackerFaceUp"}, {10, "Booklet"}}},
      {u"BookletPrintingChoice", "printing/BookletPrintingChoice", nullptr, kJob, A::BookletPrinting,
       {{0, "OFF"}, {1, "LeftEdge"}, {2, "RightEdge"}}},
      {u"NUpChoice", "printing/NUpChoice", nullptr, kJob, A::NupPages,
       {{1, "OneUp"}, {2, "TwoUp"}, {4, "FourUp"}, {6, "SixUp"}, {9, "NineUp"}, {16, "SixteenUp"}}},
      {u"Stapling", "printing/StaplerChoice/Stapling", nullptr, kJob, A::Stapling,
       {{0, "Default"}, {1, "1parallel"}, {2, "1diagonal"}, {3, "2parallel"}, {4, "3parallel"}, {5, "6parallel"},
        {7, "None"}}},
      {u"StaplerChoice", "printing/StaplerChoice", nullptr, kJob, A::StaplerChoice, {{0, "FALSE"}, {1, "TRUE"}}},
      {u"Copies", "printing/Copies", nullptr, kJob2, A::Copies, {{1, "1"}, {250, "250"}, {9999, "9999"}}},
      {u"ScaleChoice", "printing/ScaleChoice", nullptr, kJob, A::ScaleChoice, {{25, "25"}, {100, "100"}, {400, "400"}}},
      {u"DryTime", "printing/DryTime", nullptr, kJob, A::DryTime,
       {{1, "-15"}, {2, "-10"}, {3, "-5"}, {4, "0"}, {5, "5"}, {6, "10"}, {7, "15"}, {8, "20"}, {9, "25"}, {10, "30"}}},
  };
  // For the row 90, "Landscape", the setting is put to 90 and exported, and the module must have
  // received "Landscape". The setting is then spoilt, the token offered for import, and 90 has to
  // come back.
  for (const Table& t : tables) {
    // BinderChoice is the row that needs this: it is read from "printing/BinderChoice" but written
    // to "printing/BindChoice".
    const std::string exportPath = t.exportPath != nullptr ? t.exportPath : t.path;
    for (const Row& r : t.rows) {
      // All rows share the same assertions, so a failure would otherwise not show which path and
      // token it belongs to.
      SCOPED_TRACE(std::string(t.path) + " " + r.token);
      Node(t.group, t.id)->SetValue(r.value);
      // Stops the test when the export fails, since the token checked next could then be left over
      // from an earlier row.
      ASSERT_EQ(Export(t.key), 1);
      EXPECT_EQ(companion_->Exported(exportPath), r.token);
      // No row uses -99, so an import that reports success without writing anything is caught by
      // the comparison below.
      Node(t.group, t.id)->SetValue(-99);
      companion_->Set(t.path, r.token);
      ASSERT_EQ(Import(t.key), 1);
      EXPECT_EQ(Node(t.group, t.id)->GetValue(), r.value);
      // Booklet printing forces one page a sheet, which the next rows reset.
      Node(A::PrintingGroup, A::NupPages)->SetValue(1);
      // Booklet printing has to go back to 0 as well. The NUpChoice rows follow the booklet rows,
      // and with the last one's "RightEdge" still set their imports would be refused.
      Node(A::PrintingGroup, A::BookletPrinting)->SetValue(0);
    }
  }
}

TEST_F(JobOptionTest, ExtremesImportAsTheirValuesAndExportByName) {
  // "MaxValue" is a second name for the top of the scale. It is stored as 4, the value of "ON", so
  // the export gives "ON" and not the name that came in.
  companion_->Set("printing/XavChoice", "MaxValue");
  EXPECT_EQ(Import(u"XavChoice"), 1);
  EXPECT_EQ(Node(A::PrintingGroup, A::XavChoice)->GetValue(), 4);
  EXPECT_EQ(Export(u"XavChoice"), 1);
  EXPECT_EQ(companion_->Exported("printing/XavChoice"), "ON");
  // 24 and 401 lie one step outside the limits 25 and 400, both of which the table test above
  // accepts; "x" is no number at all.
  for (const char* refused : {"24", "401", "x"}) {
    companion_->Set("printing/ScaleChoice", refused);
    EXPECT_EQ(Import(u"ScaleChoice"), 0) << refused;
  }
  // The dry time is a choice from a list and not a free number. Its tokens go from -15 to 30 in
  // steps of 5 and are stored as 1 to 10, so "0" is kept as 4, and 7 falls between two tokens.
  companion_->Set("printing/DryTime", "7");
  EXPECT_EQ(Import(u"DryTime"), 0);
  // One below the smallest count that the table test accepts.
  companion_->Set("printing/Copies", "0");
  EXPECT_EQ(Import(u"Copies"), 0);
}

// Needs a test of its own because one token fills three values, both directions and the depth,
// where a table row covers a single one.
TEST_F(JobOptionTest, ResolutionIsCarriedInDotsPerInch) {
  struct Case {
    const char* token;
    int16_t dpi, mode;
  } cases[] = {{"300dpi", 300, 1}, {"600dpi", 600, 1}, {"SWIFTDOT_1200", 1200, 2}, {"PELLUCE_1200", 1200, 1}};
  // Found from the root although it lies inside the printing group, so the search goes down into
  // nested groups. The pointer stays good for all cases, as the imports change the values inside
  // the group and not the group itself.
  GAttributeComposite* resolution = dynamic_cast<GAttributeComposite*>(tree_->FindById(A::Resolution));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    companion_->Set("printing/Resolution", c.token);
    ASSERT_EQ(Import(u"Resolution"), 1);
    EXPECT_EQ(FindValueOr(resolution, A::ResolutionX, 0), c.dpi);
    EXPECT_EQ(FindValueOr(resolution, A::ResolutionY, 0), c.dpi);
    // The depth is what separates the last two cases: both are 1200 in each direction, but one has
    // mode 2 and the other mode 1. The export must therefore look at the depth to choose between
    // their tokens.
    EXPECT_EQ(FindValueOr(resolution, A::ResolutionDepth, 0), c.mode);
    ASSERT_EQ(Export(u"Resolution"), 1);
    EXPECT_EQ(companion_->Exported("printing/Resolution"), c.token);
  }
}

TEST_F(JobOptionTest, DuplexSetsItsEdgeOrderAndScaling) {
  // Duplex is spread over three paths: whether it is on, which edge it turns on, and whether it
  // scales. One import reads them together, and one export writes all three.
  companion_->Set("printing/Duplex", "TRUE");
  companion_->Set("printing/Duplex/DuplexEdge", "ShortEdge");
  companion_->Set("printing/Duplex/QVAutoDuplexScaling", "FALSE");
  companion_->SetLock("printing/Duplex", "TRUE");
  EXPECT_EQ(Import(u"Duplex"), 1);
  // The edge decides the value stored: "ShortEdge" gives 1. The same import also moves the page
  // order, the scaling and the margins, all of which started at 0.
  EXPECT_EQ(Node(A::PrintingGroup, A::Duplex)->GetValue(), 1);
  EXPECT_EQ(Node(A::PrintingGroup, A::PageOrder)->GetValue(), 1);  // back to front
  EXPECT_EQ(Node(A::PrintingGroup, A::AutoDuplexScaling)->GetValue(), 1);  // scaling left out...
  EXPECT_EQ(Node(A::PrintingGroup, A::SymmetricMargins)->GetValue(), 1);  // ...so the margins are symmetric
  // The marker in the list is a value with id 0 whose content is the id of the locked setting. The
  // list was empty before, so this entry comes from the lock set above.
  EXPECT_EQ(FindValueOr(tree_->FindById(A::AdminLockedList), 0, -1), A::Duplex);
  EXPECT_EQ(Export(u"Duplex"), 1);
  EXPECT_EQ(companion_->Exported("printing/Duplex"), "TRUE");
  EXPECT_EQ(companion_->Exported("printing/Duplex/DuplexEdge"), "ShortEdge");
  // The scaling is held the other way round from its token: "FALSE" came in, 1 is stored, and the
  // export has to turn that back into "FALSE".
  EXPECT_EQ(companion_->Exported("printing/Duplex/QVAutoDuplexScaling"), "FALSE");
  // An edge the table lacks changes nothing but the scaling.
  Node(A::PrintingGroup, A::Duplex)->SetValue(0);
  companion_->Set("printing/Duplex/DuplexEdge", "Sideways");
  // "printing/Duplex" still says "TRUE", so it is the unknown edge alone that makes the import
  // answer 0 and keeps duplex off.
  EXPECT_EQ(Import(u"Duplex"), 0);
  EXPECT_EQ(Node(A::PrintingGroup, A::Duplex)->GetValue(), 0);
  // Without a duplex unit or manual duplexing nothing is read.
  Node(A::PhysicalGroup, A::ManualDuplex)->SetValue(0);
  Node(A::PhysicalGroup, A::DuplexUnit)->SetValue(0);
  // Comparing the count before and after proves that the hardware is checked first. The result 0
  // would look the same if the module had been asked and its answer dropped.
  const int gets = companion_->Calls("SetContext");
  EXPECT_EQ(Import(u"Duplex"), 0);
  EXPECT_EQ(companion_->Calls("SetContext"), gets);
}

// The same token stands for another value when a certain accessory is installed, so import and
// export both have to look at the installed output device in the physical group.
TEST_F(JobOptionTest, AccessoriesRefineBinsAndStapling) {
  auto* device =
      dynamic_cast<GStringAttribute*>(tree_->FindById(A::PhysicalGroup)->FindById(A::InstalledOutputDevices));
  device->SetString(OutputAccessory::kA);
  companion_->Set("printing/OutputBin", "Stacker");
  EXPECT_EQ(Import(u"OutputBin"), 1);
  // With this accessory "Stacker" becomes 15, not the 13 of the plain table. The export below must
  // lead 15 back to the same token.
  EXPECT_EQ(Node(A::PrintingGroup, A::OutputBin)->GetValue(), 15);
  EXPECT_EQ(Export(u"OutputBin"), 1);
  EXPECT_EQ(companion_->Exported("printing/OutputBin"), "Stacker");
  device->SetString(OutputAccessory::kE);
  companion_->Set("printing/OutputBin", "Stacker-Stapled");
  EXPECT_EQ(Import(u"OutputBin"), 1);
  // The other accessory moves "Stacker-Stapled" from 14 to 9 in the same way.
  EXPECT_EQ(Node(A::PrintingGroup, A::OutputBin)->GetValue(), 9);
  companion_->Set("printing/StaplerChoice", "TRUE");
  companion_->Set("printing/StaplerChoice/Stapling", "1parallel");
  EXPECT_EQ(Import(u"StaplerChoice"), 1);
  EXPECT_EQ(Node(A::PrintingGroup, A::StaplerChoice)->GetValue(), 1);
  // The stapler import sets two nodes, the stapler itself and the way it staples. "1parallel" is
  // stored as 8 here, where the plain table has 1.
  EXPECT_EQ(Node(A::PrintingGroup, A::Stapling)->GetValue(), 8);
  // Exported through the Stapling mapper, although the value was imported by the StaplerChoice
  // mapper: the two share this setting and must agree on the accessory's values.
  EXPECT_EQ(Export(u"Stapling"), 1);
  EXPECT_EQ(companion_->Exported("printing/StaplerChoice/Stapling"), "1parallel");
}

TEST_F(JobOptionTest, BookletAndPagesPerSheetExcludeEachOther) {
  // Starts from four pages a sheet, so the 1 checked below can only be the work of the booklet
  // import.
  Node(A::PrintingGroup, A::NupPages)->SetValue(4);
  companion_->Set("printing/BookletPrintingChoice", "LeftEdge");
  EXPECT_EQ(Import(u"BookletPrintingChoice"), 1);
  EXPECT_EQ(Node(A::PrintingGroup, A::NupPages)->GetValue(), 1);
  companion_->Set("printing/NUpChoice", "FourUp");
  companion_->Set("printing/NUpChoice/NUpBordersChoice", "PrintBorders");
  // Refused because the booklet is still on. The booklet wins in whichever order the two are
  // imported, and the page count stays at 1.
  EXPECT_EQ(Import(u"NUpChoice"), 0);
  EXPECT_EQ(Node(A::PrintingGroup, A::NupPages)->GetValue(), 1);
  Node(A::PrintingGroup, A::BookletPrinting)->SetValue(0);
  // The same tokens are accepted once the booklet is off, so it was the booklet and not the tokens
  // that stood in the way. The border is read from its own path in the same import.
  EXPECT_EQ(Import(u"NUpChoice"), 1);
  EXPECT_EQ(Node(A::PrintingGroup, A::NupPages)->GetValue(), 4);
  EXPECT_EQ(Node(A::PrintingGroup, A::NupBorder)->GetValue(), 1);
  // One export sends the page count and its border, each under its own path.
  EXPECT_EQ(Export(u"NUpChoice"), 1);
  EXPECT_EQ(companion_->Exported("printing/NUpChoice/NUpBordersChoice"), "PrintBorders");
}

}  // namespace

}  // namespace joboptions_test
