// A small host on the settings holder, the sample model with the settings
// groups the holder reads, and a fresh state store per test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/configuration.h"
#include "settings/drvrsrvr.h"
#include "core/osfwin32.h"
#include "core/resourcemap.h"
#include "platform/os/forms.h"
#include "platform/os/registry.h"
#include "platform/os/spooler.h"
#include "platform/os/store.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/customsize.h"
#include "settings/devmode.h"
#include "settings/devmodeholder.h"
#include "settings/formtray.h"
#include "settings/mediapool.h"
#include "settings/settingsclasses.h"
#include "pipeline/peripheral.h"
#include "settings/state.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "tests/fixtures/statestore.h"

namespace holdertest {

namespace A = AttributeId;

// The path is put together from the PRN_BINARY_DIR macro, so the model has to exist in the build
// tree before a test runs; SetUp asserts that first.
inline const std::string kModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser.model";
inline constexpr MediaKey kWideCard = 0x3FFF;  // a model paper without a Windows code
// AddSettingsModel maps this string id to kWideCard, and the forms tests' name callback answers
// "Wide card" for it, so both must use the same number.
inline constexpr int32_t kWideCardString = 5001;

// The smallest concrete holder. The handle is public because MakeHolder opens it after
// construction and TestFactory reads it back; until then it is 0.
class TestHolder : public GDevmodeHolder {
 public:
  uint32_t handle = 0;
  void* GetDevice() override { return nullptr; }
  void* GetUIDriver() override { return this; }
  void OnCached() override {}
  GPrinterIdentity* NewIdentity() override { return nullptr; }
  uint32_t PrinterHandle() override { return handle; }
};

// Answers for the operating system side of the driver. Whatever context asks gets the same model
// file, so printers with different driver names still share one model.
class TestFactory : public GOSFactoryWin32 {
 public:
  std::string GetDriverDataFile(GDriverContext*) override { return kModel; }
  std::string GetModuleDirectory() override { return "/opt/prn/lib"; }

 protected:
  uint32_t GetPrinterHandle(GDriverContext* context) override {
    // The cast yields null for a null context as well as for one that is not a TestHolder, and
    // both then give handle 0.
    auto* holder = dynamic_cast<TestHolder*>(context);
    return holder != nullptr ? holder->handle : 0;
  }
};

inline GValueAttribute* Value(int16_t value, int32_t id) { return new GValueAttribute(value, id); }

// Inserts the children in the order listed, which matters where a search by id stops at the first
// match. Callers release just the root of the tree they build.
inline GAttributeComposite* Group(int32_t id, std::initializer_list<MPersistentComponent*> children) {
  auto* group = new GAttributeComposite(id);
  for (MPersistentComponent* child : children) group->Insert(child);
  return group;
}

// With origin 0 no origin attribute is inserted at all, which is how a test makes an unmarked
// watermark.
inline GAttributeComposite* Watermark(const char* name, int16_t origin) {
  auto* mark = Group(0, {new GStringAttribute(name, A::WatermarkEntryName)});
  if (origin != 0) mark->Insert(Value(origin, HolderKeys::kWatermarkOrigin));
  return mark;
}

// A null tree, an absent id and a node of another class all give the missing value, so a wrong
// tree shows up as a failed comparison with -999 instead of a crash.
inline int16_t ValueAt(MPersistentComponent* tree, int32_t id, int16_t missing = -999) {
  auto* node = tree != nullptr ? dynamic_cast<GValueAttribute*>(tree->FindById(id)) : nullptr;
  return node != nullptr ? node->GetValue() : missing;
}

// Looks up the group first because the same id can occur in several groups: Copies is in both the
// document group and PrintingGroup2.
inline int16_t ValueIn(MPersistentComponent* tree, int32_t group, int32_t id, int16_t missing = -999) {
  return ValueAt(tree != nullptr ? tree->FindById(group) : nullptr, id, missing);
}

// Positions count from 1 in the spooler's form list. Position 120 gives 120 + 16383 = 16503, or
// 0x4077; subtracting 0x3FFF leads back.
inline MediaKey FormKey(size_t position) { return static_cast<MediaKey>(position + 0x3FFF); }

// Prunes a tree in place, top down. The node passed in is not itself tested, and a refused child
// goes together with everything below it.
inline void KeepSettingsClasses(MPersistentComponent* node) {
  if (node->IsComposite() == 0) return;
  // The children are copied out first, because removing one while the iterator walks the composite
  // would change what it is walking over.
  std::vector<MPersistentComponent*> children;
  std::unique_ptr<MComponentIterator> it(node->CreateIterator());
  while (it->Advance()) children.push_back(it->Current());
  for (MPersistentComponent* child : children) {
    if (IsSettingsClass(child->isA()))
      KeepSettingsClasses(child);
    else
      DeleteIfUnreferenced(node->Remove(child));
  }
}

class HolderTest : public ::testing::Test {
 protected:
  // The order counts: the fresh store comes first, so that the printer is registered in it, and
  // the factory and driver server must exist before MakeHolder loads the model.
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kModel)) << kModel;
    directory_ = teststate::UseFreshStore("holder");
    // These flags are static and outlive a test; without the reset, the bits set by the
    // application flag test would carry over into the next one.
    GDevmodeHolder::SetProcessAppFlags(0);
    factory_ = new TestFactory;
    CreateDriverServer();
    ASSERT_TRUE(SpoolerAddPrinter({"Colour 1", "ColourLaser 5500 Series", "LPT1:", kModel, {}, "NT EMF 1.003"}));
    holder_ = MakeHolder("Colour 1", u"ColourLaser 5500 Series");
    ASSERT_NE(holder_, nullptr);
  }
  // Undoes SetUp backwards: holders go first, while the server and factory still exist, and the
  // store is closed last.
  void TearDown() override {
    for (TestHolder* h : holders_) {
      SpoolerClosePrinter(h->handle);
      delete h;
    }
    DeleteDriverServer();
    DeleteOSFactory();
    teststate::CloseStore(directory_);
  }

  TestHolder* MakeHolder(const std::string& printer, const std::u16string& driver) {
    auto* h = new TestHolder;
    // Registered before anything can fail, so TearDown also closes and deletes a holder for which
    // null is returned.
    holders_.push_back(h);
    h->SetNames(std::u16string(printer.begin(), printer.end()), driver, u"LPT1:");
    h->handle = SpoolerOpenPrinter(printer);
    if (h->handle == kNoPrinter || GetDriverServer()->LoadModelFile(h) == 0) return nullptr;
    AddSettingsModel(*h);
    return h;
  }

  // The sample model names papers, trays and bins; the groups the holder
  // reads (defaults 359, document 246, page 256, presets 369, the pool map
  // 950) are added here, with a model paper that has no Windows code.
  static void AddSettingsModel(TestHolder& h) {
    GConfiguration* c = h.GetDeviceConfiguration();
    ASSERT_NE(c, nullptr);
    // Ours replace whatever the generated model has, so the expectations hold.
    for (int32_t id : {A::SerializationGroup, A::DocumentGroup, A::PageGroup, A::Presets, A::PresetByDriverName,
                       A::PrinterDataValueMap})
      StripAttribute(c, id);
    c->Insert(Group(A::SerializationGroup,
                    {Group(A::Resolution, {Value(600, A::ResolutionX), Value(600, A::ResolutionY)}),
                     Value(0, A::Orientation),
                     Group(A::UserCustomSizes, {new GCustomMediaSize(0, "Index card", kUnitMillimetre, 76, 127, 0)}),
                     Group(A::PhysicalGroup, {Value(0, A::UseSourceNames), Value(0, A::ManualDuplex),
                                              new GStringAttribute("", A::OptionalPaperSources)}),
                     Group(A::StorageGroup, {Value(0, A::SerializationKind),
                                             Group(A::WatermarkList, {Watermark("Draft", 1)})}),
                     Group(A::Group368, {Value(5, A::DryTime)}),
                     Group(A::PrintingGroup2, {Value(1, A::Copies)})}));
    c->Insert(Group(A::DocumentGroup, {Value(1, A::Copies), Value(9, A::CurrentMedia)}));
    c->Insert(Group(A::PageGroup, {Value(1, A::PageCopies)}));
    // Each preset nests its copies as a defaults group with PrintingGroup2 inside, the same shape
    // as the defaults it is laid over.
    auto preset = [](const char* name, int16_t copies) {
      return Group(0, {new GStringAttribute(name, A::PresetName),
                       Group(A::DefaultsGroup, {Group(A::PrintingGroup2, {Value(copies, A::Copies)})})});
    };
    // "ColourLaser 5500" is what the fixture's driver name shortens to, so its defaults have 3
    // copies instead of the 1 set above. "Office" is there for tests that set "Base".
    c->Insert(Group(A::Presets, {preset("ColourLaser 5500", 3), preset("Office", 7)}));
    c->Insert(Value(1, A::PresetByDriverName));
    // Value takes the value first and the id second, so this entry holds the id of ManualDuplex as
    // its value, next to the name of the printer data that overrides it.
    c->Insert(Group(A::PrinterDataValueMap, {Group(0, {Value(A::ManualDuplex, 0),
                                                       new GStringAttribute("ManualDuplexValue", 0)})}));
    // These tests keep their settings in the object-stream form, whose reader
    // admits settings classes only: the printer's own job defaults keep only those.
    auto* printer = dynamic_cast<GPeripheral*>(h.GetModelRoot()->FindById(A::PrinterNode));
    ASSERT_NE(printer, nullptr);
    if (printer->GetSettings() != nullptr) KeepSettingsClasses(printer->GetSettings());
    GMediaPool* pool = h.GetMediaPool();
    ASSERT_NE(pool, nullptr);
    // 120 x 180 mm at 600 dpi.
    pool->Insert(new GMedia("Wide card", GMediaSize{2835, 4252}, GMediaSize{2635, 4052}, GMediaPoint{100, 100}, 0,
                            kWideCard, 600, 600, 0, 0, "", ""));
    h.GetPaperMapping()->AddMapping(new GResourceMapping(kWideCardString, 0, kWideCard));
  }

  // A DEVMODE made by another holder whose tree has these copies.
  std::vector<uint8_t> DevmodeWithCopies(int16_t copies, const char* pin = nullptr) {
    // A separate holder leaves holder_ untouched, but it opens the same printer. In the user build
    // its load also creates the pools that are still missing, so a test that wants its own pool
    // contents saves them first.
    TestHolder* other = MakeHolder("Colour 1", u"ColourLaser 5500 Series");
    EXPECT_NE(other, nullptr);
    other->LoadDevMode({});
    // Edits a copy, so the other holder's own settings change through ApplySettings and not behind
    // its back.
    auto* tree = static_cast<GAttributeComposite*>(other->GetDevmodeSettings()->DeepCopy());
    static_cast<GValueAttribute*>(tree->FindById(A::PrintingGroup2)->FindById(A::Copies))->SetValue(copies);
    if (pin != nullptr) tree->FindById(A::PrintingGroup)->Insert(new GStringAttribute(pin, HolderKeys::kHoldPin));
    EXPECT_EQ(other->ApplySettings(tree, 0), 1);
    DeleteIfUnreferenced(tree);
    std::vector<uint8_t> bytes(DevmodeLayout::kTotalSize);
    EXPECT_EQ(other->Devmode()->CopyOut(bytes), DevmodeLayout::kTotalSize);
    return bytes;
  }

  // Sizes are in thousandths of a millimetre, and the printable rectangle covers the whole form.
  uint32_t AddForm(const std::u16string& name, int32_t w, int32_t h, uint32_t flags = kFormUser) {
    return FormsAdd(holder_->handle, {flags, name, w, h, 0, 0, w, h});
  }
  size_t FormCount() {
    std::vector<FormInfo1> forms;
    FormsEnum(holder_->handle, &forms);
    return forms.size();
  }

  std::filesystem::path directory_;
  TestFactory* factory_ = nullptr;
  TestHolder* holder_ = nullptr;
  // Owns the holders, including those made by DevmodeWithCopies; holder_ merely points at the
  // first.
  std::vector<TestHolder*> holders_;
};

}  // namespace holdertest
