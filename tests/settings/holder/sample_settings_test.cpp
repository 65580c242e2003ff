// Settings of the sample model through the holder: older DEVMODEs and pools
// holding nodes without a compact form keep their settings, an application's
// blob stands for the job only with the job settings root, the physical
// settings compare every attribute kind, and stored pools that cannot be read
// survive a load from defaults.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/lzwcodec.h"
#include "core/osfactry.h"
#include "platform/classlib/flavour.h"
#include "settings/attributecomposite.h"
#include "settings/rangeattribute.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "tests/settings/goldenbytes.h"
#include "tests/settings/holder/sample_fixture.h"

namespace {

using namespace sampletest;
using holdertest::ValueIn;

constexpr int32_t kRasterCompression = 297;
constexpr int16_t kModelCompression = 4;
constexpr int32_t kWatermarkEntry = 380;  // one watermark of list 378

Bytes Lzw(std::span<const uint8_t> raw) {
  RWVectorSink sink;
  GBitOutputStream bits(sink);
  GLzwCodec codec;
  EXPECT_EQ(codec.Encode(raw, bits), 1);
  return sink.Bytes();
}

size_t ChildCount(MPersistentComponent* node) {
  return node != nullptr ? DevmodeLayout::ChildNodes(node).size() : 0;
}

GAttributeComposite* Settings(holdertest::TestHolder* h) { return h->GetDevmodeSettings(); }

// ---- older DEVMODEs -------------------------------------------------------------

// How the older DEVMODE reaches the holder: handed in by an application, or
// stored as the printer's default.
enum class Arrival { kMerged, kPrinterDefault };

struct OlderCase {
  const char* name;
  bool lzw;
  Arrival arrival;
};

void PrintTo(const OlderCase& c, std::ostream* os) { *os << c.name; }

class SampleOlderDevmode : public SampleModelTest, public ::testing::WithParamInterface<OlderCase> {};

// The job settings of an older build (one collectable on a portable-text
// stream) hold the page settings' colour controls. Migrating them through the
// compact form cuts those short, and the defaults fill them in again; every
// other private setting survives.
TEST_P(SampleOlderDevmode, KeepsPrivateSettings) {
  const Bytes current = DefaultDevmode();
  auto* old = static_cast<GAttributeComposite*>(Settings(holder_)->DeepCopy());
  GCountedRef hold(old);
  const size_t colourControls = ChildCount(ModelColourControls());
  ASSERT_GT(colourControls, 0u);
  ASSERT_EQ(ChildCount(old->FindById(A::GraphicStateGroup)), colourControls);
  auto* compression = FindValueAttribute(old->FindById(A::PrintingGroup2), kRasterCompression);
  ASSERT_NE(compression, nullptr);
  compression->SetValue(2);
  auto* media = dynamic_cast<GStringAttribute*>(old->FindById(A::PrintingGroup2)->FindById(A::MediaType));
  ASSERT_NE(media, nullptr);
  media->SetString("Glossy");

  const Bytes text = PortableText(old);
  const Bytes older = WithBlob(current, GetParam().lzw ? Lzw(text) : Zlib(text));
  holdertest::TestHolder* h = holder_;
  if (GetParam().arrival == Arrival::kMerged) {
    ASSERT_EQ(h->LoadDevMode(older), 1);
  } else {
    AddPrinter(older);
    h = MakeHolder();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->LoadDevMode({}), 1);
    ASSERT_TRUE(h->Devmode()->IsFromPrinter());
  }
  GAttributeComposite* migrated = Settings(h);
  ASSERT_NE(migrated, nullptr);
  EXPECT_EQ(ValueIn(migrated, A::PrintingGroup2, kRasterCompression), 2);
  auto* migratedMedia = dynamic_cast<GStringAttribute*>(migrated->FindById(A::MediaType));
  ASSERT_NE(migratedMedia, nullptr);
  EXPECT_EQ(migratedMedia->String(), "Glossy");
  EXPECT_EQ(ChildCount(migrated->FindById(A::GraphicStateGroup)), colourControls);
  if (GetParam().arrival == Arrival::kPrinterDefault) return;
  // A merged DEVMODE is stored again, in the compact form.
  MPersistentComponent* again = h->Devmode()->ReadBlob(h->Devmode()->Buffer(), 0);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(ValueIn(again, A::PrintingGroup2, kRasterCompression), 2);
  DeleteIfUnreferenced(again);
}

INSTANTIATE_TEST_SUITE_P(Forms, SampleOlderDevmode,
                         ::testing::Values(OlderCase{"ZlibMerged", false, Arrival::kMerged},
                                           OlderCase{"LzwMerged", true, Arrival::kMerged},
                                           OlderCase{"ZlibPrinterDefault", false, Arrival::kPrinterDefault},
                                           OlderCase{"LzwPrinterDefault", true, Arrival::kPrinterDefault}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- pools holding nodes without a compact form ------------------------------------

using SampleCompactPools = SampleModelTest;

// Group 366 as a user's change writes it, with a node of the model that has
// no compact form after the watermark list.
GAttributeComposite* StorageWithWatermark(MPersistentComponent* colourControls, const char* mark) {
  auto* storage = new GAttributeComposite(A::StorageGroup);
  storage->Insert(new GValueAttribute(1, A::SerializationKind));
  auto* list = new GAttributeComposite(A::WatermarkList);
  auto* entry = new GAttributeComposite(kWatermarkEntry);
  entry->Insert(new GStringAttribute(mark, A::WatermarkEntryName));
  list->Insert(entry);
  storage->Insert(list);
  storage->Insert(DevmodeLayout::ChildNodes(colourControls).front()->DeepCopy());
  return storage;
}

bool HasWatermark(MPersistentComponent* storage, const std::string& name) {
  MPersistentComponent* list = storage != nullptr ? storage->FindById(A::WatermarkList) : nullptr;
  for (MPersistentComponent* mark : DevmodeLayout::ChildNodes(list)) {
    auto* text = dynamic_cast<GStringAttribute*>(mark->FindById(A::WatermarkEntryName));
    if (text != nullptr && text->String() == name) return true;
  }
  return false;
}

#if !PRN_KERNEL_MODE  // the graphics library stores no pools
TEST_F(SampleCompactPools, WritingSettingsStoresTheGroupWithoutTheNode) {
  ASSERT_EQ(holder_->LoadDevMode({}), 1);
  auto* tree = static_cast<GAttributeComposite*>(holder_->CurrentJobSettings()->DeepCopy());
  GCountedRef hold(tree);
  StripAttribute(tree, A::StorageGroup);
  tree->Insert(StorageWithWatermark(ModelColourControls(), "Confidential"));
  EXPECT_EQ(holder_->ApplySettings(tree, 1), 1);
  GAttributeComposite* stored = holder_->ReadStoredObject(A::StorageGroup);
  ASSERT_NE(stored, nullptr);
  EXPECT_TRUE(HasWatermark(stored, "Confidential"));
  DeleteIfUnreferenced(stored);
}
#endif

TEST_F(SampleCompactPools, UpgradeStoresTheOlderPoolInTheCompactForm) {
  auto* older = StorageWithWatermark(ModelColourControls(), "Draft");
  const Bytes text = PortableText(older);
  DeleteIfUnreferenced(older);
  ASSERT_EQ(factory_->SetPrinterBlob(holder_, "366", text.data(), static_cast<uint32_t>(text.size())), 1);
  ASSERT_EQ(holder_->UpgradePool("366"), 1);
  MPersistentComponent* upgraded = holder_->LoadPool("366", 0);
  ASSERT_NE(upgraded, nullptr);
  EXPECT_TRUE(HasWatermark(upgraded, "Draft"));
  DeleteIfUnreferenced(upgraded);
}

// ---- the root of an application's blob -------------------------------------------

struct RootCase {
  const char* name;
  Bytes serialised;  // before compression
  bool taken;        // the blob stands for the job
};

void PrintTo(const RootCase& c, std::ostream* os) { *os << c.name; }

golden::Bytes Signature() {
  golden::Bytes b;
  for (int i = 0; i < 20; ++i) b.u8(0x73);
  return b;
}

// A blob root of tag and id (16-bit fields) holding raster compression 2.
Bytes CompactRoot(uint8_t tag, uint16_t id) {
  return Signature().u8(tag).u16(1).u16(id).u16(7).u8(112).u16(kRasterCompression).u8(0);
}

// The job settings root 360 holding the print settings group with compression 2.
Bytes CompactJob() {
  return Signature()
      .u8(1).u16(1).u16(A::DefaultsGroup).u16(15)
      .u8(1).u16(1).u16(A::PrintingGroup2).u16(7).u8(112).u16(kRasterCompression).u8(0)
      .u8(0);
}

Bytes OlderRoot(MPersistentComponent* root) {
  const Bytes text = PortableText(root);
  DeleteIfUnreferenced(root);
  return text;
}

std::vector<RootCase> RootCases() {
  auto* printing = new GAttributeComposite(A::PrintingGroup2);
  printing->Insert(new GValueAttribute(2, kRasterCompression));
  return {{"CompactJobRoot", CompactJob(), true},
          {"CompactPrintingGroup", CompactRoot(1, A::PrintingGroup2), false},
          {"CompactStateRoot", CompactRoot(2, A::GraphicStateGroup), false},
          {"CompactEnumRoot", CompactRoot(9, A::PrintingGroup2), false},
          {"CompactSchemaRoot", CompactRoot(1, 0), false},
          {"OlderPrintingGroup", OlderRoot(printing), false},
          {"OlderLeaf", OlderRoot(new GValueAttribute(2, kRasterCompression)), false}};
}

class SampleBlobRoot : public SampleModelTest, public ::testing::WithParamInterface<RootCase> {};

TEST_P(SampleBlobRoot, OnlyTheJobSettingsRootStandsForTheJob) {
  const Bytes dm = WithBlob(DefaultDevmode(), Zlib(GetParam().serialised));
  ASSERT_EQ(holder_->LoadDevMode(dm), 1);
  GAttributeComposite* settings = Settings(holder_);
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->GetId(), A::DefaultsGroup);
  EXPECT_EQ(settings->isA(), kAttributeCompositeClassId);
  EXPECT_NE(settings->FindById(A::PageDefaultsGroup), nullptr);
  EXPECT_EQ(ValueIn(settings, A::PrintingGroup2, kRasterCompression), GetParam().taken ? 2 : kModelCompression);
}

INSTANTIATE_TEST_SUITE_P(Roots, SampleBlobRoot, ::testing::ValuesIn(RootCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- physical settings --------------------------------------------------------------

using SamplePhysicalSettings = SampleModelTest;

TEST_F(SamplePhysicalSettings, EveryAttributeKindIsCompared) {
  MPersistentComponent* model = holder_->GetDeviceConfiguration()->FindById(A::PhysicalGroup);
  ASSERT_NE(model, nullptr);
  ASSERT_NE(dynamic_cast<GRangeAttribute*>(model->FindById(A::WorkSpaceOption)), nullptr);
  ASSERT_EQ(factory_->SavePool(holder_, "PhySetting", model), 1);
  struct Case {
    const char* name;
    void (*change)(MPersistentComponent* group);
    int32_t matches;
  };
  const Case cases[] = {
      {"unchanged", [](MPersistentComponent*) {}, 1},
      {"range", [](MPersistentComponent* g) { static_cast<GRangeAttribute*>(g->FindById(A::WorkSpaceOption))->SetValue(8); }, 0},
      {"value", [](MPersistentComponent* g) { FindValueAttribute(g, A::Memory)->SetValue(128); }, 0},
      {"text", [](MPersistentComponent* g) {
         static_cast<GStringAttribute*>(g->FindById(A::InstalledOutputDevices))->SetString("Stapler");
       }, 0},
  };
  for (const Case& c : cases) {
    auto* group = static_cast<GAttributeComposite*>(model->DeepCopy());
    c.change(group);
    EXPECT_EQ(holder_->MatchesPhysicalSettings(group), c.matches) << c.name;
    DeleteIfUnreferenced(group);
  }
}

// ---- stored pools that cannot be read --------------------------------------------------
// (the user mode's alone: the graphics library stores no pools)

#if !PRN_KERNEL_MODE

struct UnreadableCase {
  const char* name;
  Bytes stored;
};

void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

std::vector<UnreadableCase> UnreadableCases() {
  auto* storage = new GAttributeComposite(A::StorageGroup);
  storage->Insert(new GValueAttribute(1, A::SerializationKind));
  // Pools carry 32-bit version and id fields.
  Bytes wrongSignature = Signature().u8(1).i32(1).i32(A::StorageGroup).u16(4).u8(0);
  wrongSignature[0] = 0x72;
  return {{"OlderForm", OlderRoot(storage)},
          {"WrongSignature", wrongSignature},
          {"Damaged", Bytes{0x01, 0x02, 0x03, 0xFF, 0xFE}}};
}

class SampleUnreadablePool : public SampleModelTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(SampleUnreadablePool, LoadingDefaultsLeavesItAndReportsIt) {
  const Bytes& bytes = GetParam().stored;
  ASSERT_EQ(factory_->SetPrinterBlob(holder_, "366", bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
  ASSERT_EQ(holder_->LoadDevMode({}), 1);
  ASSERT_EQ(holder_->LoadedFromDefaults(), 1);
  Bytes after(4096);
  uint32_t length = 0;
  ASSERT_EQ(factory_->GetPrinterBlob(holder_, "366", after.data(), static_cast<uint32_t>(after.size()), &length), 1);
  after.resize(length);
  EXPECT_EQ(after, bytes);
  EXPECT_EQ(holder_->UnreadablePools(), std::vector<int32_t>{A::StorageGroup});
  // The missing pools are still made.
  GAttributeComposite* physical = holder_->ReadStoredObject(A::PhysicalGroup);
  EXPECT_NE(physical, nullptr);
  if (physical != nullptr) DeleteIfUnreferenced(physical);
}

INSTANTIATE_TEST_SUITE_P(Forms, SampleUnreadablePool, ::testing::ValuesIn(UnreadableCases()),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

}  // namespace
