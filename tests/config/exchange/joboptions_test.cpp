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
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "tests/config/exchange/companion.h"
#include "tests/winnt40/uidriver/uifixture.h"

using configtest::Companion;

namespace {

GAttributeComposite* Group(int32_t id, std::initializer_list<MPersistentComponent*> members) {
  auto* group = new GAttributeComposite(id);
  for (MPersistentComponent* m : members) group->Insert(m);
  return group;
}

GValueAttribute* Value(int16_t value, int32_t id) { return new GValueAttribute(value, id); }

GAttributeComposite* NewTree() {
  auto* job = Group(362, {Group(249, {Value(1, 325), Value(600, 323), Value(600, 324)})});
  for (int32_t id : {265, 252, 250, 251, 255, 277, 442, 287, 612, 280, 271, 713, 711, 710, 905, 267, 268, 266, 279,
                     269, 1133, 253, 983, 248, 278, 289, 982})
    job->Insert(Value(0, id));
  return Group(0, {job, Group(364, {Value(1, 291), Value(0, 451)}),
                   Group(365, {Value(3, 245), Value(1, 308), Value(1, 311), new GStringAttribute("", 316)}),
                   Group(366, {Group(1102, {})})});
}

class JobOptionTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    companion_ = std::make_unique<Companion>();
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
  GValueAttribute* Node(int32_t group, int32_t id) {
    return dynamic_cast<GValueAttribute*>(tree_->FindById(group)->FindById(id));
  }
  int32_t Import(const std::u16string& key) {
    std::unique_ptr<GSettingMapper> mapper(CreateJobOptionMapper(key, binding_.get()));
    return mapper ? mapper->Import(tree_, collector_) : -1;
  }
  int32_t Export(const std::u16string& key) {
    std::unique_ptr<GSettingMapper> mapper(CreateJobOptionMapper(key, binding_.get()));
    return mapper ? mapper->Export(tree_) : -1;
  }

  std::unique_ptr<Companion> companion_;
  std::unique_ptr<GConfigModuleBinding> binding_;
  GAttributeComposite* tree_ = nullptr;
  GAttributeComposite* collector_ = nullptr;
};

struct Row {
  int16_t value;
  const char* token;
};

struct Table {
  const char16_t* key;
  const char* path;
  const char* exportPath;
  int32_t group, id;
  std::vector<Row> rows;  // each value with the token it exports as
};

TEST_F(JobOptionTest, EveryTableRowRoundTrips) {
  const Table tables[] = {
      {u"Orientation", "printing/Orientation", nullptr, 362, 265,
       {{0, "Portrait"}, {90, "Landscape"}, {270, "RotatedLandscape"}, {180, "RotatedPortrait"}}},
      {u"Morlex", "printing/Morlex", nullptr, 362, 252, {{0, "FALSE"}, {1, "TRUE"}}},
      {u"XavChoice", "printing/XavChoice", nullptr, 362, 250,
       {{-1, "NotSupported"}, {0, "OFF"}, {1, "Light"}, {2, "Medium"}, {3, "Dark"}, {4, "ON"}}},
      {u"KovChoice", "printing/KovChoice", nullptr, 362, 251,
       {{-1, "NotSupported"}, {1, "ON"}, {0, "OFF"}, {2, "PageProtOff"}, {3, "PageProtLetter"},
        {4, "PageProtLegal"}, {5, "PageProtA4"}}},
      {u"RasterizationChoice", "printing/RasterizationChoice", nullptr, 362, 255,
       {{0, "RasterizationAuto"}, {1, "RasterizationVector"}, {2, "RasterizationGRaster"}, {3, "RasterizationRaster"}}},
      {u"PatternScalingChoice", "printing/PatternScalingChoice", nullptr, 362, 277,
       {{0, "NeverScalePatterns"}, {1, "AlwaysScalePatterns"}}},
      {u"EdgeToEdge", "printing/EdgeToEdge", nullptr, 362, 442, {{-1, "NotSupported"}, {2, "Supported"}, {0, "OFF"}, {1, "ON"}}},
      {u"JobRetentionModeChoice", "printing/JobRetentionModeChoice", nullptr, 362, 287,
       {{-1, "NotSupported"}, {0, "OFF"}, {1, "QuickCopy"}, {2, "ProofNHold"}, {3, "StoreJob"}, {4, "PrivatePrint"}}},
      {u"BinderChoice", "printing/BinderChoice", "printing/BindChoice", 362, 612,
       {{0, "DontBindThisJob"}, {1, "BindThisJob"}, {3, "BindStacker"}}},
      {u"IgnoreCollationChoice", "printing/IgnoreCollationChoice", nullptr, 364, 451, {{0, "OFF"}, {1, "ON"}}},
      {u"BookletTargetSize", "printing/BookletTargetSize", nullptr, 362, 280,
       {{1, "LETTER"}, {21, "11X17"}, {6, "LEGAL"}, {23, "A4"}, {22, "A3"}, {39, "B4_JIS"}, {40, "B5_JIS"}}},
      {u"ScalePageChoice", "printing/ScalePageChoice", nullptr, 362, 271, {{0, "FitWithoutScaling"}, {1, "ScaleToFit"}}},
      {u"QVSymmetricalMargins", "printing/QVSymmetricalMargins", nullptr, 362, 713, {{0, "FALSE"}, {1, "TRUE"}}},
      {u"QVEmulatePNMargins", "printing/QVEmulatePNMargins", nullptr, 362, 711, {{0, "FALSE"}, {1, "TRUE"}}},
      {u"PageOrder", "printing/PageOrder", nullptr, 362, 710, {{0, "FrontToBack"}, {1, "BackToFront"}}},
      {u"StraightPaperPath", "printing/StraightPaperPath", nullptr, 362, 905, {{0, "OFF"}, {1, "ON"}}},
      {u"OutputBin", "printing/OutputBin", nullptr, 362, 248,
       {{0, "Auto"}, {1, "Top"}, {2, "Left"}, {14, "Stacker-Stapled"}, {13, "Stacker"}, {12, "StackerFaceDown"},
        {11, "StackerFaceUp"}, {10, "Booklet"}}},
      {u"BookletPrintingChoice", "printing/BookletPrintingChoice", nullptr, 362, 279,
       {{0, "OFF"}, {1, "LeftEdge"}, {2, "RightEdge"}}},
      {u"NUpChoice", "printing/NUpChoice", nullptr, 362, 266,
       {{1, "OneUp"}, {2, "TwoUp"}, {4, "FourUp"}, {6, "SixUp"}, {9, "NineUp"}, {16, "SixteenUp"}}},
      {u"Stapling", "printing/StaplerChoice/Stapling", nullptr, 362, 289,
       {{0, "Default"}, {1, "1parallel"}, {2, "1diagonal"}, {3, "2parallel"}, {4, "3parallel"}, {5, "6parallel"},
        {7, "None"}}},
      {u"StaplerChoice", "printing/StaplerChoice", nullptr, 362, 278, {{0, "FALSE"}, {1, "TRUE"}}},
      {u"Copies", "printing/Copies", nullptr, 364, 291, {{1, "1"}, {250, "250"}, {9999, "9999"}}},
      {u"ScaleChoice", "printing/ScaleChoice", nullptr, 362, 269, {{25, "25"}, {100, "100"}, {400, "400"}}},
      {u"DryTime", "printing/DryTime", nullptr, 362, 1133,
       {{1, "-15"}, {2, "-10"}, {3, "-5"}, {4, "0"}, {5, "5"}, {6, "10"}, {7, "15"}, {8, "20"}, {9, "25"}, {10, "30"}}},
  };
  for (const Table& t : tables) {
    const std::string exportPath = t.exportPath != nullptr ? t.exportPath : t.path;
    for (const Row& r : t.rows) {
      SCOPED_TRACE(std::string(t.path) + " " + r.token);
      Node(t.group, t.id)->SetValue(r.value);
      ASSERT_EQ(Export(t.key), 1);
      EXPECT_EQ(companion_->Exported(exportPath), r.token);
      Node(t.group, t.id)->SetValue(-99);
      companion_->Set(t.path, r.token);
      ASSERT_EQ(Import(t.key), 1);
      EXPECT_EQ(Node(t.group, t.id)->GetValue(), r.value);
      // Booklet printing forces one page a sheet, which the next rows reset.
      Node(362, 266)->SetValue(1);
      Node(362, 279)->SetValue(0);
    }
  }
}

TEST_F(JobOptionTest, ExtremesImportAsTheirValuesAndExportByName) {
  companion_->Set("printing/XavChoice", "MaxValue");
  EXPECT_EQ(Import(u"XavChoice"), 1);
  EXPECT_EQ(Node(362, 250)->GetValue(), 4);
  EXPECT_EQ(Export(u"XavChoice"), 1);
  EXPECT_EQ(companion_->Exported("printing/XavChoice"), "ON");
  for (const char* refused : {"24", "401", "x"}) {
    companion_->Set("printing/ScaleChoice", refused);
    EXPECT_EQ(Import(u"ScaleChoice"), 0) << refused;
  }
  companion_->Set("printing/DryTime", "7");
  EXPECT_EQ(Import(u"DryTime"), 0);
  companion_->Set("printing/Copies", "0");
  EXPECT_EQ(Import(u"Copies"), 0);
}

TEST_F(JobOptionTest, ResolutionIsCarriedInDotsPerInch) {
  struct Case {
    const char* token;
    int16_t dpi, mode;
  } cases[] = {{"300dpi", 300, 1}, {"600dpi", 600, 1}, {"SWIFTDOT_1200", 1200, 2}, {"PELLUCE_1200", 1200, 1}};
  GAttributeComposite* resolution = dynamic_cast<GAttributeComposite*>(tree_->FindById(249));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    companion_->Set("printing/Resolution", c.token);
    ASSERT_EQ(Import(u"Resolution"), 1);
    EXPECT_EQ(FindValueOr(resolution, 323, 0), c.dpi);
    EXPECT_EQ(FindValueOr(resolution, 324, 0), c.dpi);
    EXPECT_EQ(FindValueOr(resolution, 325, 0), c.mode);
    ASSERT_EQ(Export(u"Resolution"), 1);
    EXPECT_EQ(companion_->Exported("printing/Resolution"), c.token);
  }
}

TEST_F(JobOptionTest, DuplexSetsItsEdgeOrderAndScaling) {
  companion_->Set("printing/Duplex", "TRUE");
  companion_->Set("printing/Duplex/DuplexEdge", "ShortEdge");
  companion_->Set("printing/Duplex/QVAutoDuplexScaling", "FALSE");
  companion_->SetLock("printing/Duplex", "TRUE");
  EXPECT_EQ(Import(u"Duplex"), 1);
  EXPECT_EQ(Node(362, 253)->GetValue(), 1);
  EXPECT_EQ(Node(362, 710)->GetValue(), 1);  // back to front
  EXPECT_EQ(Node(362, 983)->GetValue(), 1);  // scaling left out...
  EXPECT_EQ(Node(362, 713)->GetValue(), 1);  // ...so the margins are symmetric
  EXPECT_EQ(FindValueOr(tree_->FindById(1102), 0, -1), 253);
  EXPECT_EQ(Export(u"Duplex"), 1);
  EXPECT_EQ(companion_->Exported("printing/Duplex"), "TRUE");
  EXPECT_EQ(companion_->Exported("printing/Duplex/DuplexEdge"), "ShortEdge");
  EXPECT_EQ(companion_->Exported("printing/Duplex/QVAutoDuplexScaling"), "FALSE");
  // An edge the table lacks changes nothing but the scaling.
  Node(362, 253)->SetValue(0);
  companion_->Set("printing/Duplex/DuplexEdge", "Sideways");
  EXPECT_EQ(Import(u"Duplex"), 0);
  EXPECT_EQ(Node(362, 253)->GetValue(), 0);
  // Without a duplex unit or manual duplexing nothing is read.
  Node(365, 245)->SetValue(0);
  Node(365, 308)->SetValue(0);
  const int gets = companion_->Calls("SetContext");
  EXPECT_EQ(Import(u"Duplex"), 0);
  EXPECT_EQ(companion_->Calls("SetContext"), gets);
}

TEST_F(JobOptionTest, AccessoriesRefineBinsAndStapling) {
  auto* device = dynamic_cast<GStringAttribute*>(tree_->FindById(365)->FindById(316));
  device->SetString(OutputAccessory::kA);
  companion_->Set("printing/OutputBin", "Stacker");
  EXPECT_EQ(Import(u"OutputBin"), 1);
  EXPECT_EQ(Node(362, 248)->GetValue(), 15);
  EXPECT_EQ(Export(u"OutputBin"), 1);
  EXPECT_EQ(companion_->Exported("printing/OutputBin"), "Stacker");
  device->SetString(OutputAccessory::kE);
  companion_->Set("printing/OutputBin", "Stacker-Stapled");
  EXPECT_EQ(Import(u"OutputBin"), 1);
  EXPECT_EQ(Node(362, 248)->GetValue(), 9);
  companion_->Set("printing/StaplerChoice", "TRUE");
  companion_->Set("printing/StaplerChoice/Stapling", "1parallel");
  EXPECT_EQ(Import(u"StaplerChoice"), 1);
  EXPECT_EQ(Node(362, 278)->GetValue(), 1);
  EXPECT_EQ(Node(362, 289)->GetValue(), 8);
  EXPECT_EQ(Export(u"Stapling"), 1);
  EXPECT_EQ(companion_->Exported("printing/StaplerChoice/Stapling"), "1parallel");
}

TEST_F(JobOptionTest, BookletAndPagesPerSheetExcludeEachOther) {
  Node(362, 266)->SetValue(4);
  companion_->Set("printing/BookletPrintingChoice", "LeftEdge");
  EXPECT_EQ(Import(u"BookletPrintingChoice"), 1);
  EXPECT_EQ(Node(362, 266)->GetValue(), 1);
  companion_->Set("printing/NUpChoice", "FourUp");
  companion_->Set("printing/NUpChoice/NUpBordersChoice", "PrintBorders");
  EXPECT_EQ(Import(u"NUpChoice"), 0);
  EXPECT_EQ(Node(362, 266)->GetValue(), 1);
  Node(362, 279)->SetValue(0);
  EXPECT_EQ(Import(u"NUpChoice"), 1);
  EXPECT_EQ(Node(362, 266)->GetValue(), 4);
  EXPECT_EQ(Node(362, 267)->GetValue(), 1);
  EXPECT_EQ(Export(u"NUpChoice"), 1);
  EXPECT_EQ(companion_->Exported("printing/NUpChoice/NUpBordersChoice"), "PrintBorders");
}

}  // namespace
