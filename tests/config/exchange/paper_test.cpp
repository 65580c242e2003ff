// The media, tray and paper-size mappers and their switches through the
// fixture companion module: every row round-trips, trays are matched by
// exact name before a name that holds the tray text as a word, a token that
// names no kind of tray changes nothing, and the switches run the variants
// they enable.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/configimporter.h"
#include "config/configmodulebinding.h"
#include "config/papermappers.h"
#include "core/configuration.h"
#include "settings/attributecomposite.h"
#include "settings/paperhandling.h"
#include "settings/stringattribute.h"
#include "settings/tray.h"
#include "settings/valueattribute.h"
#include "tests/config/exchange/companion.h"
#include "tests/winnt40/uidriver/uifixture.h"

namespace paper_test {

using namespace uitest;
using configtest::Companion;

namespace {

// Runs the media type, tray, paper size and switch mappers against a small hand-built settings
// tree and a companion module that stands in for the feature tokens. Import reads a token set on
// the companion and writes attributes of the tree; Export reads the tree and leaves a token that
// the test fetches with Exported. Both answer 1 when something was taken over and 0 when nothing
// was. The fixture opens a printer and driver first, because each mapper is created with the
// driver and the binding. Tree and companion keep their state between the steps of a test, so the
// order of steps matters.
GAttributeComposite* Group(int32_t id, std::initializer_list<MPersistentComponent*> members) {
  auto* group = new GAttributeComposite(id);
  for (MPersistentComponent* m : members) group->Insert(m);
  return group;
}

// The value comes first and the id second, the reverse of Group, which takes its id first.
GValueAttribute* Value(int16_t value, int32_t id) { return new GValueAttribute(value, id); }
GStringAttribute* Text(const char* text, int32_t id) { return new GStringAttribute(text, id); }

class PaperMapperTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    companion_ = std::make_unique<Companion>();
    binding_ = std::make_unique<GConfigModuleBinding>();
    // A failure here leaves SetUp at once and skips the test body, but TearDown still runs, with
    // tree_ and collector_ still null.
    ASSERT_TRUE(companion_->Loaded());
    printer_ = Open();
    driver_ = std::make_unique<Driver>(printer_);
    tree_ = Group(0, {Group(362, {Value(9, 260), Value(9, 272), Value(0, 270), Value(0, 920)}),
                      Group(364, {Value(0, 264), Text("Plain", 261), Text("Plain", 262), Text("Plain", 973),
                                  Value(7, 258), Value(7, 263), Value(7, 921)}),
                      Group(366, {Group(1102, {})})});
    collector_ = new GAttributeComposite(1101);
  }
  // Undoes SetUp in reverse: the driver, built on the handle from Open, goes before the base
  // fixture is torn down.
  void TearDown() override {
    DeleteIfUnreferenced(tree_);
    DeleteIfUnreferenced(collector_);
    driver_.reset();
    UiTest::TearDown();
  }
  // Makes a fresh mapper for each call, owned by the caller. The key is the feature path without
  // its "printing/" prefix. The mapper is given raw pointers to the binding and driver, so use it
  // only while the fixture holds both.
  std::unique_ptr<GSettingMapper> Mapper(const std::u16string& key) {
    return std::unique_ptr<GSettingMapper>(CreateSettingMapper(key, binding_.get(), driver_->operator->()));
  }
  // The id must name a string attribute of the tree, since the cast result is used directly.
  std::string TextOf(int32_t id) { return dynamic_cast<GStringAttribute*>(tree_->FindById(id))->String(); }
  GValueAttribute* Node(int32_t id) { return dynamic_cast<GValueAttribute*>(tree_->FindById(id)); }
  // An installed input device with the trays (name, source code).
  void AddTrays(std::initializer_list<std::pair<const char*, int16_t>> trays) {
    auto* device = new GPaperHandlingDevice("Test feeder", GPaperHandlingDevice::kInputDevice, 0, 1, 0, 0, 0);
    auto* group = new GAttributeComposite(1);
    for (const auto& [name, code] : trays) group->Insert(new GTray(name, code, 0));
    device->AddChild(1, group);
    driver_->operator->()->GetDeviceConfiguration()->FindById(90)->Insert(device);
  }

  std::unique_ptr<Companion> companion_;
  std::unique_ptr<GConfigModuleBinding> binding_;
  PrinterHandle printer_{};
  std::unique_ptr<Driver> driver_;
  GAttributeComposite* tree_ = nullptr;
  GAttributeComposite* collector_ = nullptr;
};

TEST_F(PaperMapperTest, MediaTypesRoundTripAndFillEveryPageOfTheJob) {
  const std::pair<const char*, const char*> rows[] = {
      {"", "AUTO"},          {"Plain", "PLAIN"},      {"Letterhead", "LETTERHEAD"}, {"Card Stock", "CARDSTOCK_GP"},
      {"Heavy", "HEAVY_GP"}, {"Envelope", "ENVELOPE"}, {"Photo Glossy", "QV_PHOTO_GLOSSY"}};
  for (const auto& [name, token] : rows) {
    SCOPED_TRACE(token);
    dynamic_cast<GStringAttribute*>(tree_->FindById(261))->SetString(name);
    ASSERT_EQ(Mapper(u"MediaType")->Export(tree_), 1);
    EXPECT_EQ(companion_->Exported("printing/MediaType"), token);
    companion_->Set("printing/MediaType", token);
    // Overwrites the name just exported, so that the check after the import cannot pass on the old
    // value.
    dynamic_cast<GStringAttribute*>(tree_->FindById(261))->SetString("x");
    ASSERT_EQ(Mapper(u"MediaType")->Import(tree_, collector_), 1);
    EXPECT_EQ(TextOf(261), name);
    EXPECT_EQ(TextOf(262), name);  // the same paper for the other pages
    EXPECT_EQ(TextOf(973), name);
  }
  // Two tokens lead to "Card Stock": this one and CARDSTOCK_GP, which is the one exported for that
  // name in the rows above.
  companion_->Set("printing/MediaType", "CARDSTOCK");
  EXPECT_EQ(Mapper(u"MediaType")->Import(tree_, collector_), 1);
  EXPECT_EQ(TextOf(261), "Card Stock");
  companion_->Refuse("printing/MediaType");
  EXPECT_EQ(Mapper(u"MediaType")->Export(tree_), 0);
  // Tokens are compared with their case: "PLAIN" is a row above, "plain" is not, and the name from
  // the previous import stays.
  companion_->Set("printing/MediaType", "plain");
  EXPECT_EQ(Mapper(u"MediaType")->Import(tree_, collector_), 0);
  EXPECT_EQ(TextOf(261), "Card Stock");
}

TEST_F(PaperMapperTest, TraysMatchByExactNameThenByWord) {
  // "Tray 10" stands before "Tray 1" on purpose of the check: Tray1 must still give 22, not 21.
  // "Tray 4 (2000 sheets)" has no exact match for Tray4 and is found by word, giving 23. Tray2
  // gives 1 although no such tray is installed, while Tray9 falls back to 19, the code of
  // PrinterSelect.
  AddTrays({{"Tray 10", 21}, {"Tray 1", 22}, {"Tray 4 (2000 sheets)", 23}});
  struct Case {
    const char* token;
    int16_t code;
  } cases[] = {{"Tray1", 22}, {"Tray10", 21}, {"Tray4", 23}, {"Tray2", 1}, {"PrinterSelect", 19}, {"Tray9", 19}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    companion_->Set("printing/InputBin", c.token);
    ASSERT_EQ(Mapper(u"InputBin")->Import(tree_, collector_), 1);
    EXPECT_EQ(Node(258)->GetValue(), c.code);
    EXPECT_EQ(Node(263)->GetValue(), c.code);
    ASSERT_EQ(Mapper(u"InputBin")->Export(tree_), 1);
    // Tray9 is left out because it was stored as 19, the same code as PrinterSelect, so its own
    // name cannot be recovered from the tree.
    if (std::string(c.token) != "Tray9") EXPECT_EQ(companion_->Exported("printing/InputBin"), c.token);
  }
  // Not a kind of tray: the job keeps its tray, and the import says so.
  companion_->Set("printing/InputBin", "Tray 1");
  EXPECT_EQ(Mapper(u"InputBin")->Import(tree_, collector_), 0);
  // 19 is what the last row, Tray9, left behind.
  EXPECT_EQ(Node(258)->GetValue(), 19);
}

TEST_F(PaperMapperTest, PaperSizesRoundTrip) {
  const std::pair<int16_t, const char*> rows[] = {{1, "LETTER"}, {23, "A4"}, {56, "B5"}, {71, "DBL_JAPANESE_POSTCARD"},
                                                  {73, "QV_ENV_PREMIUM"}, {72, "OfukuHagaki"}};
  for (const auto& [code, token] : rows) {
    SCOPED_TRACE(token);
    Node(260)->SetValue(code);
    ASSERT_EQ(Mapper(u"PaperSize")->Export(tree_), 1);
    EXPECT_EQ(companion_->Exported("printing/PaperSize"), token);
    companion_->Set("printing/PaperSize", token);
    // Clears the code so that only the import can bring it back.
    Node(260)->SetValue(0);
    ASSERT_EQ(Mapper(u"PaperSize")->Import(tree_, collector_), 1);
    EXPECT_EQ(Node(260)->GetValue(), code);
  }
  // The imports record an entry 1111 with value 0 in the collector; the default -1 would mean that
  // it is absent.
  EXPECT_EQ(FindValueOr(collector_, 1111, -1), 0);
  // A second token for code 56, which exports as "B5".
  companion_->Set("printing/PaperSize", "B5ISO");
  ASSERT_EQ(Mapper(u"PaperSize")->Import(tree_, collector_), 1);
  EXPECT_EQ(Node(260)->GetValue(), 56);
  // A custom key with no standard paper exports nothing.
  Node(260)->SetValue(0x4000);
  EXPECT_EQ(Mapper(u"PaperSize")->Export(tree_), 0);
}

TEST_F(PaperMapperTest, ADifferentFirstPageRunsTheOtherPagesVariants) {
  companion_->Set("printing/UseDiffFirstPageChoice", "DifferentFirstPage");
  companion_->Set("printing/UseDiffFirstPageChoice/MediaTypeRest", "RECYCLED");
  companion_->Set("printing/UseDiffFirstPageChoice/InputBinRest", "Tray2");
  companion_->Set("printing/UseDiffFirstPageChoice/BackCoverChoice", "UseAlternateSource");
  companion_->Set("printing/UseDiffFirstPageChoice/BackCoverChoice/BackCoverMediaTypeSetting", "BOND");
  ASSERT_EQ(Mapper(u"UseDiffFirstPageChoice")->Import(tree_, collector_), 1);
  EXPECT_EQ(Node(264)->GetValue(), 1);
  EXPECT_EQ(TextOf(262), "Recycled");
  // Tray2 gives code 1 here too, with no trays added by this test.
  EXPECT_EQ(Node(263)->GetValue(), 1);
  EXPECT_EQ(Node(920)->GetValue(), 2);
  EXPECT_EQ(TextOf(973), "Bond");
  // The first page keeps its own paper; only the other pages and the back cover changed.
  EXPECT_EQ(TextOf(261), "Plain");
  ASSERT_EQ(Mapper(u"UseDiffFirstPageChoice")->Export(tree_), 1);
  EXPECT_EQ(companion_->Exported("printing/UseDiffFirstPageChoice/MediaTypeRest"), "RECYCLED");
  EXPECT_EQ(companion_->Exported("printing/UseDiffFirstPageChoice/BackCoverChoice/BackCoverMediaTypeSetting"), "BOND");
  companion_->Set("printing/FitToOtherSizeChoice", "FitToOtherSize");
  companion_->Set("printing/FitToOtherSizeChoice/TargetSizeChoice", "LEGAL");
  ASSERT_EQ(Mapper(u"FitToOtherSizeChoice")->Import(tree_, collector_), 1);
  EXPECT_EQ(Node(272)->GetValue(), 6);
}

}  // namespace

}  // namespace paper_test
