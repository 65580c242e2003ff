// The watermark, print-quality and colour mappers through the fixture
// companion module: what is imported exports back as the same tokens, and
// the choices that were one-way before (the watermark's gray, a custom angle,
// the quality presets, automatic colour control) go both ways.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/configimporter.h"
#include "config/configmodulebinding.h"
#include "config/qualitymappers.h"
#include "config/watermarkmappers.h"
#include "settings/attributecomposite.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "settings/vermaro.h"
#include "tests/config/exchange/companion.h"
#include "tests/winnt40/uidriver/uifixture.h"

namespace printing_test {

using namespace uitest;
using configtest::Companion;

namespace {

// Checks the watermark, gray, text, colour control and print quality mappers by importing tokens
// from a companion module into a settings tree and exporting them again. NewTree supplies the
// starting values, and tests read the result through In, Record or FindValueOr before the export.
// Several tests blank the companion's tokens between import and export, so that the tokens
// compared afterwards have to come from the tree. Tree and companion keep their state within a
// test, and later steps often build on the values earlier ones left.
GAttributeComposite* Group(int32_t id, std::initializer_list<MPersistentComponent*> members) {
  auto* group = new GAttributeComposite(id);
  for (MPersistentComponent* m : members) group->Insert(m);
  return group;
}

GValueAttribute* Value(int16_t value, int32_t id) { return new GValueAttribute(value, id); }
GStringAttribute* Text(const char* text, int32_t id) { return new GStringAttribute(text, id); }

// Builds one stored watermark with a complete look, so that a mapper can export from it directly.
// The three colour values 398, 399 and 400 all start at 224, which the gray test relies on. The
// index under 1112 is what Record searches by.
GAttributeComposite* WatermarkRecord(const char* name, int16_t index) {
  return Group(380, {Text(name, 384), Text("Arial", 386), Value(0, 387), Value(0, 388), Value(72, 390),
                     Value(1, 393), Value(0, 394), Value(224, 398), Value(224, 399), Value(224, 400), Value(224, 403),
                     Value(2, 382), Value(index, 1112)});
}

// The current watermark, group 379, starts with only a text and an index and no look at all; a
// look value found there later was added by an import. The list 378 holds two records with index
// 0, the unnamed one and "Mine", while 1 and 2 occur once each. Group 1102 starts empty, and 304
// starts at 7, the automatic colour setting.
GAttributeComposite* NewTree() {
  return Group(0, {Group(362, {Value(0, 250), Value(0, 277), Value(0, 442), Value(0, 251), Value(0, 410)}),
                   Group(364, {Value(0, 296), Value(0, 293), Value(7, 304),
                               new GVermaroEnhancedAttribute(295, 70, 41, 70, 41, 71, 40, 95, 98),
                               Group(379, {Text("", 383), Value(0, 1112)})}),
                   Value(0, 585),
                   Group(366, {Group(1102, {}),
                               Group(378, {WatermarkRecord("", 0), WatermarkRecord("Confidential", 1),
                                           WatermarkRecord("Draft", 2), WatermarkRecord("Mine", 0)})})});
}

class PrintingMapperTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    companion_ = std::make_unique<Companion>();
    binding_ = std::make_unique<GConfigModuleBinding>();
    ASSERT_TRUE(companion_->Loaded());
    printer_ = Open();
    driver_ = std::make_unique<Driver>(printer_);
    tree_ = NewTree();
    collector_ = new GAttributeComposite(1101);
  }
  // Releases the tree and collector first, then the driver, and only then lets the base fixture
  // close down what Open relied on.
  void TearDown() override {
    DeleteIfUnreferenced(tree_);
    DeleteIfUnreferenced(collector_);
    driver_.reset();
    UiTest::TearDown();
  }
  std::unique_ptr<GSettingMapper> Mapper(const std::u16string& key) {
    return std::unique_ptr<GSettingMapper>(CreateSettingMapper(key, binding_.get(), driver_->operator->()));
  }
  // Looks for the id inside the given group rather than in the whole tree. The default -999 marks
  // a missing value and stays distinct from -1, which the quality test expects as a real setting.
  int16_t In(int32_t group, int32_t id) { return FindValueOr(tree_->FindById(group), id, -999); }
  // Returns the first record with this index, or null when there is none; for index 0 that is the
  // unnamed record, not "Mine". The record still belongs to the tree.
  MPersistentComponent* Record(int16_t index) {
    MComponentIterator* it = tree_->FindById(378)->CreateIterator();
    MPersistentComponent* found = nullptr;
    // Testing found before Advance stops the walk on the match. The iterator has to be advanced
    // once before Current gives the first record.
    while (found == nullptr && it->Advance())
      if (FindValueOr(it->Current(), 1112, -1) == index) found = it->Current();
    // The iterator belongs to the caller; deleting it leaves the record it pointed at in place.
    delete it;
    return found;
  }

  std::unique_ptr<Companion> companion_;
  std::unique_ptr<GConfigModuleBinding> binding_;
  PrinterHandle printer_{};
  std::unique_ptr<Driver> driver_;
  GAttributeComposite* tree_ = nullptr;
  GAttributeComposite* collector_ = nullptr;
};

TEST_F(PrintingMapperTest, APreselectedWatermarkAndItsLookRoundTrip) {
  const std::pair<const char*, const char*> features[] = {
      {"printing/Watermarks", "Draft"},
      {"printing/Watermarks/WMColor", "Red"},
      {"printing/Watermarks/WMFont", "Helvetica"},
      {"printing/Watermarks/WMFontEscapement", "Custom"},
      {"printing/Watermarks/WMFirstPageOnly", "FirstPageOnly"},
      {"printing/Watermarks/WMFontStyle", "BoldItalic"},
      {"printing/Watermarks/WMShadeLevel", "MediumDark"},
  };
  for (const auto& [path, token] : features) companion_->Set(path, token);
  // Kept out of the features table because it does not come back as the same token: -45 is stored
  // as -45 + 360 = 315 and exported as "315".
  companion_->Set("printing/Watermarks/WMFontEscapement/WMCustomAngle", "-45");
  ASSERT_EQ(Mapper(u"Watermarks")->Import(tree_, collector_), 1);
  MPersistentComponent* current = tree_->FindById(379);
  EXPECT_EQ(dynamic_cast<GStringAttribute*>(current->FindById(383))->String(), "Draft");
  EXPECT_EQ(FindValueOr(current, 1112, -1), 2);
  EXPECT_EQ(FindValueOr(current, 398, -1), 255);
  EXPECT_EQ(FindValueOr(current, 399, -1), 0);
  EXPECT_EQ(FindValueOr(current, 393, -1), 4);
  EXPECT_EQ(FindValueOr(current, 394, -1), 315);  // -45 degrees, within 0..359
  // The predefined record takes the look.
  EXPECT_EQ(FindValueOr(Record(2), 388, -1), 3);
  EXPECT_EQ(FindValueOr(Record(2), 403, -1), 96);
  // Blanks the tokens so that the comparison below sees what the export wrote, not what was set
  // for the import.
  for (const auto& [path, token] : features) companion_->Set(path, "");
  ASSERT_EQ(Mapper(u"Watermarks")->Export(tree_), 1);
  for (const auto& [path, token] : features) EXPECT_EQ(companion_->Exported(path), token) << path;
  EXPECT_EQ(companion_->Exported("printing/Watermarks/WMFontEscapement/WMCustomAngle"), "315");
}

TEST_F(PrintingMapperTest, GrayIsTheDefaultWatermarksGray) {
  companion_->Set("printing/Watermarks/WMColor", "Gray");
  // Created directly rather than through Mapper, so that the colour is handled alone, without the
  // watermark choice that normally runs it.
  GWatermarkPropertyMapper color(binding_.get(), GWatermarkPropertyMapper::kColor);
  ASSERT_EQ(color.Import(tree_, collector_), 1);
  EXPECT_EQ(FindValueOr(tree_->FindById(379), 400, -1), 224);
  // Export of a single property takes a watermark record, not the whole tree. Record 1 was never
  // touched by the import, so its Gray comes from the 224 values it was built with.
  EXPECT_EQ(color.Export(dynamic_cast<GAttributeComposite*>(Record(1))), 1);
  EXPECT_EQ(companion_->Exported("printing/Watermarks/WMColor"), "Gray");
  // An unknown watermark changes nothing and runs no property.
  companion_->Set("printing/Watermarks", "TopSecret");
  companion_->Set("printing/Watermarks/WMFontStyle", "Bold");
  EXPECT_EQ(Mapper(u"Watermarks")->Import(tree_, collector_), 0);
  // The -1 is the default for a missing value: 379 never received a font style, although Bold was
  // waiting on the companion.
  EXPECT_EQ(FindValueOr(tree_->FindById(379), 388, -1), -1);
}

TEST_F(PrintingMapperTest, ColourAsGrayTextAsBlackAndTrueTypeRoundTrip) {
  companion_->Set("printing/PrintColorAsGray", "TRUE");
  companion_->Set("printing/PrintColorAsGray[TRUE]/PrintColorAsGrayOptions", "BlackOnly");
  companion_->SetLock("printing/PrintColorAsGray", "TRUE");
  EXPECT_EQ(Mapper(u"PrintColorAsGray")->Import(tree_, collector_), 1);
  EXPECT_EQ(In(364, 296), 1);
  EXPECT_EQ(In(362, 410), 1);
  // The lock set on the feature shows up in group 1102 as an entry with id 0 whose value is 296,
  // the id of the locked setting.
  EXPECT_EQ(FindValueOr(tree_->FindById(1102), 0, -1), 296);
  companion_->Refuse("printing/PrintColorAsGray");
  EXPECT_EQ(Mapper(u"PrintColorAsGray")->Export(tree_), 1);  // the options were taken
  EXPECT_EQ(companion_->Exported("printing/PrintColorAsGray[TRUE]/PrintColorAsGrayOptions"), "BlackOnly");
  for (const char* token : {"TRUE", "FALSE"}) {
    companion_->Set("printing/TextAsBlack", token);
    // Passing no collector is allowed for this mapper. FALSE runs after TRUE, so it also shows
    // that the setting is switched back.
    EXPECT_EQ(Mapper(u"TextAsBlack")->Import(tree_, nullptr), 1);
    EXPECT_EQ(Mapper(u"TextAsBlack")->Export(tree_), 1);
    EXPECT_EQ(companion_->Exported("printing/TextAsBlack"), token);
  }
  companion_->Set("printing/TTAsBitmapSetting", "TTModeBitmap");
  EXPECT_EQ(Mapper(u"TTAsBitmapSetting")->Import(tree_, collector_), 1);
  EXPECT_EQ(In(364, 293), 1);
}

TEST_F(PrintingMapperTest, ColourControlRoundTripsManualAndAutomatic) {
  const std::pair<const char*, const char*> manual[] = {
      {"printing/QVVermaro/QVVermaro_Text_Halftone", "Smooth"},
      {"printing/QVVermaro/QVVermaro_Text_NeutralGrays", "BlackOnly"},
      {"printing/QVVermaro/QVVermaro_Graphics_Halftone", "Detail"},
      {"printing/QVVermaro/QVVermaro_Graphics_NeutralGrays", "4-Color"},
      {"printing/QVVermaro/QVVermaro_Photo_Halftone", "Smooth"},
      {"printing/QVVermaro/QVVermaro_Photo_NeutralGrays", "BlackOnly"},
      {"printing/QVVermaro/QVVermaro_ColorOptions_RGBColor", "Device"},
      {"printing/QVVermaro/QVVermaro_ColorOptions_EdgeControl", "Light"},
  };
  companion_->Set("printing/QVVermaro", "Manual");
  for (const auto& [path, token] : manual) companion_->Set(path, token);
  ASSERT_EQ(Mapper(u"QVVermaro")->Import(tree_, collector_), 1);
  EXPECT_EQ(In(364, 304), 6);
  auto* grid = dynamic_cast<GVermaroAttribute*>(tree_->FindById(295));
  uint8_t byte = 0;
  // Neither 94 here nor 42 below is among the values NewTree gives the grid, so both must come
  // from the imported tokens.
  ASSERT_EQ(grid->GetSetting(3, 2, &byte), 1);
  EXPECT_EQ(byte, 94);
  ASSERT_EQ(grid->GetSetting(0, 1, &byte), 1);
  EXPECT_EQ(byte, 42);
  for (const auto& [path, token] : manual) companion_->Set(path, "");
  ASSERT_EQ(Mapper(u"QVVermaro")->Export(tree_), 1);
  EXPECT_EQ(companion_->Exported("printing/QVVermaro"), "Manual");
  for (const auto& [path, token] : manual) EXPECT_EQ(companion_->Exported(path), token) << path;
  // The sRGB settings of the other grid generation are not made up.
  EXPECT_EQ(companion_->Exported("printing/QVVermaro/QVVermaro_Text_SRGBColor"), "(none)");
  // Follows the manual case on purpose of order: 304 is 6 by now, so the 7 expected next shows a
  // real change and not the starting value.
  companion_->Set("printing/QVVermaro", "Automatic");
  ASSERT_EQ(Mapper(u"QVVermaro")->Import(tree_, collector_), 1);
  EXPECT_EQ(In(364, 304), 7);
  ASSERT_EQ(Mapper(u"QVVermaro")->Export(tree_), 1);
  EXPECT_EQ(companion_->Exported("printing/QVVermaro"), "Automatic");
}

TEST_F(PrintingMapperTest, QualityPresetsGoBothWaysByTheSameToken) {
  for (const char* token : {"Best", "Normal"}) {
    companion_->Set("printing/PrintQuality", token);
    ASSERT_EQ(Mapper(u"PrintQuality")->Import(tree_, collector_), 1) << token;
    ASSERT_EQ(Mapper(u"PrintQuality")->Export(tree_), 1) << token;
    EXPECT_EQ(companion_->Exported("printing/PrintQuality"), token);
  }
  EXPECT_EQ(In(362, 250), 4);  // the "Normal" preset's enhancement
  // Settings that match no preset export nothing.
  dynamic_cast<GValueAttribute*>(tree_->FindById(250))->SetValue(2);
  // With 250 changed from 4 to 2 the settings no longer equal the "Normal" preset, and no nearest
  // preset is chosen.
  EXPECT_EQ(Mapper(u"PrintQuality")->Export(tree_), 0);
  // A direct quality setting takes the tokens as they are.
  tree_->FindById(362)->Insert(Value(0, 901));
  companion_->Set("printing/PrintQuality", "FastNormal");
  EXPECT_EQ(Mapper(u"PrintQuality")->Import(tree_, collector_), 1);
  // With 901 present the token goes into that one setting, and "FastNormal" is stored as -1.
  EXPECT_EQ(In(362, 901), -1);
  // A token outside the known ones is turned down even with the direct setting in place.
  companion_->Set("printing/PrintQuality", "Draftish");
  EXPECT_EQ(Mapper(u"PrintQuality")->Import(tree_, collector_), 0);
}

}  // namespace

}  // namespace printing_test
