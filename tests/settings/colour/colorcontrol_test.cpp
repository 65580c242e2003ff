// Colour-control attributes: stored forms, device codes from colour tables,
// visits.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/association.h"
#include "core/configuration.h"
#include "settings/colorcontrol.h"
#include "settings/settingsclasses.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "tests/settings/devicemodel/visitlog.h"
#include "tests/settings/goldenbytes.h"

namespace {

using golden::Bytes;

// One row per colour-control class, driving the identity test below. storedId is the class id
// written to a stream and answered by isA, while kind is what GetClassId answers. The two agree
// except for GHalftone, which is stored as 793 but counts as kind 790, so a new row must state
// both. The visit text ends in a colon because the test appends the decimal value to it.
struct ClassCase {
  const char* name;
  std::function<GColorControl*()> make;  // default constructed
  RWClassID storedId;
  RWClassID kind;
  int16_t defaultOption;
  const char* visit;
};

// Each make call hands out a new object by raw pointer, so the caller has to take ownership; the
// test does so by wrapping it in a GCountedPtr.
std::vector<ClassCase> Classes() {
  return {
      {"GColorMap", [] { return new GColorMap; }, 791, 791, 15, "SetColorMap:"},
      {"GHalftone", [] { return new GHalftone; }, 793, 790, 40, "SetHalftone:"},
      {"GHalftoneEnhanced", [] { return new GHalftoneEnhanced; }, 790, 790, 40, "SetHalftoneEnhanced:"},
      {"GNeutralGrays", [] { return new GNeutralGrays; }, 798, 798, 70, "SetNeutralGrays:"},
      {"GEdgeControl", [] { return new GEdgeControl; }, 799, 799, 93, "SetEdgeControl:"},
      {"GSRGBColor", [] { return new GSRGBColor; }, 800, 800, 98, "SetSRGBColor:"},
      {"GSRGBExtension", [] { return new GSRGBExtension; }, 1202, 1202, 100, "SetSRGBExtension:"},
  };
}

TEST(ColorControls, IdentityStoredFormAndVisitPerClass) {
  for (const ClassCase& c : Classes()) {
    SCOPED_TRACE(c.name);
    GCountedPtr held(c.make());
    auto* control = held.As<GColorControl>();
    EXPECT_EQ(control->GetValue(), c.defaultOption);
    EXPECT_EQ(control->GetId(), 0);
    EXPECT_EQ(control->isA(), c.storedId);
    EXPECT_EQ(control->GetClassId(), c.kind);
    for (RWClassID id : {c.kind, RWClassID{754}, RWClassID{753}, RWClassID{751}}) EXPECT_TRUE(control->IsKindOf(id));
    EXPECT_STREQ(RWFactory::Instance().className(c.storedId), c.name);

    // This value is wider than 16 bits, which separates two views of it: the stream holds the full
    // 0x12345, while GetValue on the object read back gives only the low half, 0x2345.
    control->SetValue(0x12345);
    // The expected bytes hold fixed numbers, so the serial number must be set to a known one
    // before saving.
    control->SetSerialNumber(0);
    // Graphic attribute part (attribute part and its own version), version,
    // the 32-bit option number.
    std::vector<uint8_t> expected = Bytes().open(c.storedId).attribute(0, 0, 1).i32(1).i32(1).i32(0x12345).close();
    std::vector<uint8_t> bytes = golden::Save(control);
    EXPECT_EQ(bytes, expected);
    // Colour controls travel in DEVMODE blobs and pools: settings streams take them.
    GCountedPtr back(golden::Load<GColorControl>(bytes, SettingsClassFilter()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->isA(), c.storedId);  // each class comes back as itself
    EXPECT_EQ(back.As<GColorControl>()->GetValue(), 0x2345);
    EXPECT_TRUE(back->IsDeepEqual(control));

    visitlog::VisitLog peripheral;
    EXPECT_EQ(back.As<GColorControl>()->Accept(peripheral), 7);
    // Exactly one visit may be logged, with the value in decimal: 0x2345 on a GColorMap gives
    // SetColorMap:9029.
    EXPECT_EQ(peripheral.visits, std::vector<std::string>{c.visit + std::to_string(0x2345)});
  }
}

TEST(ColorControls, StoredHalftoneKindIsEnhanced) {
  // What every stream means by 790.
  std::vector<uint8_t> bytes = Bytes().open(790).attribute(0, 0, 1).i32(1).i32(1).i32(41).close();
  GCountedPtr read(golden::Load<GColorControl>(bytes));
  ASSERT_TRUE(read);
  // GHalftone also answers 790 from GetClassId, so the kind alone cannot show which class was
  // built; the cast and the visit name can.
  EXPECT_NE(read.As<GHalftoneEnhanced>(), nullptr);
  visitlog::VisitLog peripheral;
  read.As<GColorControl>()->Accept(peripheral);
  EXPECT_EQ(peripheral.visits, std::vector<std::string>{"SetHalftoneEnhanced:41"});
}

TEST(ColorControls, EqualityIgnoresIdsButNotClasses) {
  GNeutralGrays a(71, 3);
  GNeutralGrays b(71, 9);
  GNeutralGrays c(72, 3);
  EXPECT_TRUE(a.IsDeepEqual(&b));
  EXPECT_FALSE(a.IsDeepEqual(&c));
  // Value and id are the same here and both classes share kind 790, so only the exact class can
  // make the two unequal.
  GHalftone basic(40, 0);
  GHalftoneEnhanced enhanced(40, 0);
  EXPECT_FALSE(basic.IsDeepEqual(&enhanced));
  GEdgeControl copy(GEdgeControl(95, 2));
  EXPECT_EQ(copy.GetValue(), 95);
  EXPECT_EQ(copy.GetId(), 2);
}

// Supplies a configuration whose single table, list 533, maps halftone options to device codes: 40
// to 7, 41 to 0, and 42 to a text instead of a number. holder_ keeps the configuration for the
// length of a test.
class ColorTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* configuration = new GConfiguration(198);
    auto* halftones = new MAssociationList(533);
    halftones->Add(new MPersistentAssociation(new GValueAttribute(40, 0), new GValueAttribute(7, 0)));
    halftones->Add(new MPersistentAssociation(new GValueAttribute(41, 0), new GValueAttribute(0, 0)));
    halftones->Add(new MPersistentAssociation(new GValueAttribute(42, 0), new GStringAttribute("Detail", 0)));
    configuration->Insert(halftones);
    holder_.Assign(configuration);
  }
  GCountedPtr holder_;
};

TEST_F(ColorTableTest, DeviceCodesAndTexts) {
  // found and code are separate columns because a code of 0 is ambiguous: option 41 has 0 as its
  // code, option 43 is absent, and LookupOptionValue answers 0 for both. Only FindOptionValue
  // tells them apart.
  struct Case {
    int32_t option;
    bool found;
    int16_t code;
    const char* text;
  } cases[] = {
      {40, true, 7, ""},
      {41, true, 0, ""},       // a real device code 0
      {43, false, 0, ""},      // no such option
      {42, false, 0, "Detail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    std::optional<int16_t> found = FindOptionValue(533, holder_, c.option);
    EXPECT_EQ(found.has_value(), c.found);
    EXPECT_EQ(LookupOptionValue(533, holder_, c.option), c.code);
    // Starting with old text shows that a miss answers an empty string and does not hand back what
    // the caller had in the buffer.
    std::string text = "stale";
    EXPECT_EQ(LookupOptionString(text, 533, holder_, c.option), c.text);
    EXPECT_EQ(GHalftone(c.option, 0).ResolveSetting(holder_), c.code);
  }
}

TEST_F(ColorTableTest, MissingTableAnswersNothing) {
  GColorMap map(15, 0);
  EXPECT_EQ(map.ResolveSetting(holder_), 0);
  EXPECT_FALSE(FindOptionValue(537, holder_, 15).has_value());
  std::string text;
  EXPECT_EQ(LookupOptionString(text, 537, holder_, 15), "");
  // Without a configuration the default halftone option 40 resolves to 0, though the fixture's
  // table would give 7.
  GCountedPtr empty;
  EXPECT_EQ(GHalftone().ResolveSetting(empty), 0);
}

}  // namespace
