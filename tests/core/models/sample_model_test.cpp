// The generated sample model restores through the driver server, and the
// driver context answers paper, source, resolution and custom-size questions
// from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "settings/drvrsrvr.h"
#include "core/osfwin32.h"
#include "core/printeridentity.h"
#include "core/resourcemap.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/customsize.h"
#include "settings/drivercontext.h"
#include "settings/media.h"
#include "settings/mediapool.h"
#include "settings/paperhandling.h"
#include "settings/stringattribute.h"
#include "settings/tray.h"
#include "settings/valueattribute.h"

namespace sample_model_test {

namespace {

// Loads the generated colour laser model through the real driver server and checks what a driver
// context answers from it. Factory points the server at the model file and supplies a Host, which
// builds its own small job tree, so model data and job data meet in that one context. Each test
// gets a newly acquired host from SetUp and then queries nodes, papers, trays, custom sizes or
// DEVMODE values. The enumeration tests pass free callbacks that record what they are given in a
// Seen, or in a plain vector of strings.
const std::string kModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser.model";

// Both comparisons answer 1 whatever they are given, so the tests can hand over a bare Identity
// without describing a printer.
struct Identity : GPrinterIdentity {
  int IsSamePrinter(const GPrinterIdentity&) const override { return 1; }
  int IsSameDriver(const GPrinterIdentity&) const override { return 1; }
};

// A host whose job settings are a small tree made on demand: A4, 600 dpi,
// portrait, with user sizes (276) and user sources (701).
class Host : public GDriverContext {
 public:
  void RefreshApplicationFlags() override {}
  void* GetDevice() override { return this; }
  void* GetUIDriver() override { return this; }
  GAttributeComposite* NewDefaultSettings() override { return new GAttributeComposite(360); }
  // Builds the whole tree first and registers it with SetJobSettings before returning it. The
  // custom size group starts empty, which the key numbers in CustomKeysAndRange rely on, and the
  // source list holds one name, which shows up as user source bin 50.
  GAttributeComposite* CreateJobSettings() override {
    ++created;
    auto* job = new GAttributeComposite(246);
    job->Insert(new GValueAttribute(0, AttributeId::Orientation));
    auto* resolution = new GAttributeComposite(AttributeId::Resolution);
    resolution->Insert(new GValueAttribute(600, AttributeId::ResolutionX));
    resolution->Insert(new GValueAttribute(600, AttributeId::ResolutionY));
    job->Insert(resolution);
    job->Insert(new GAttributeComposite(AttributeId::UserCustomSizes));
    auto* users = new GAttributeComposite(AttributeId::UserSourceList);
    users->Insert(new GStringAttribute("Letterhead drawer", 0));
    job->Insert(users);
    SetJobSettings(job);
    return job;
  }
  void OnCached() override {}
  GPrinterIdentity* NewIdentity() override { return new Identity; }
  GAttributeComposite* GetDevmodeSettings() override { return nullptr; }

  // Goes through EnsureJobSettings so that the job tree exists before the lookup. The result is
  // null if node 276 is missing or is not a composite.
  GAttributeComposite* UserSizes() { return dynamic_cast<GAttributeComposite*>(EnsureJobSettings()->FindById(276)); }
  int created = 0;
};

// Supplies the two things these tests replace: the context type, which makes the downcast in SetUp
// valid, and the path of the model file.
class Factory : public GOSFactoryWin32 {
 public:
  GDriverContext* CreateDevice(GPrinterIdentity*) override { return new Host; }
  std::string GetDriverDataFile(GDriverContext*) override { return kModel; }
};

class SampleModel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kModel)) << kModel;
    // Not leaked: constructing a factory makes it the current one, and DeleteOSFactory in TearDown
    // deletes it. It must exist before a device is acquired, because the host and the model path
    // come from it.
    new Factory;
    CreateDriverServer();
    // The inner cast goes to the base type first and the outer one down to Host. This holds only
    // because Factory::CreateDevice makes nothing but Host objects.
    host_ = static_cast<Host*>(static_cast<GDriverContext*>(GetDriverServer()->AcquireDevice(new Identity, &handle_)));
    ASSERT_NE(host_, nullptr);
  }
  void TearDown() override {
    // Tears down in the reverse order of SetUp: the server goes while the factory it was set up
    // with is still current.
    DeleteDriverServer();
    DeleteOSFactory();
  }
  Host* host_ = nullptr;
  int32_t handle_ = 0;
};

// Collects what an enumeration passes on.
struct Seen {
  std::vector<int32_t> keys;
  std::vector<int32_t> codes;
  std::vector<int32_t> indexes;
};

// Records one paper and returns 1 to keep the walk going. It leaves the match flag alone, so an
// enumeration with this callback ends in -1 even though every paper was seen. A paper without a
// mapping entry is recorded with code -1.
int32_t CollectPaper(GMedia* media, GResourceMapping* entry, int32_t index, void* key, int32_t*) {
  auto* seen = static_cast<Seen*>(key);
  seen->keys.push_back(media->GetMediaKey());
  seen->codes.push_back(entry != nullptr ? entry->GetExternalCode() : -1);
  seen->indexes.push_back(index);
  return 1;
}

// The tray counterpart of CollectPaper: it stores the source code as the key, uses -1 for a
// missing mapping, and likewise reports no match.
int32_t CollectTray(GTray* tray, GResourceMapping* entry, int32_t, void* key, int32_t*) {
  auto* seen = static_cast<Seen*>(key);
  seen->keys.push_back(tray->GetSourceCode());
  seen->codes.push_back(entry != nullptr ? entry->GetExternalCode() : -1);
  return 1;
}

// Checks that each accessor reaches the node with the expected id. The other tests query through
// these same nodes, so a failure here usually explains failures further down.
TEST_F(SampleModel, NodesAreWhereTheContextLooks) {
  ASSERT_NE(host_->GetModelRoot(), nullptr);
  EXPECT_EQ(host_->GetModelRoot()->GetId(), 353);
  ASSERT_NE(host_->GetPaperMapping(), nullptr);
  EXPECT_EQ(host_->GetPaperMapping()->GetId(), 191);
  ASSERT_NE(host_->GetSourceMapping(), nullptr);
  EXPECT_EQ(host_->GetSourceMapping()->GetId(), 84);
  ASSERT_NE(host_->GetResourceMappings(), nullptr);
  EXPECT_EQ(host_->GetResourceMappings()->GetId(), 194);
  EXPECT_GT(host_->GetResourceMappings()->Count(), 0u);
  ASSERT_NE(host_->GetDeviceConfiguration(), nullptr);
  EXPECT_NE(host_->GetMediaPool(), nullptr);
  EXPECT_NE(host_->GetBinPool(), nullptr);
  EXPECT_EQ(host_->GetModelString(), u"Quvantis ColourLaser 5500 PCL XL");
  // Node 90 sits in the device options, where the installed options replace it.
  MPersistentComponent* options = host_->FindConfigurationNode(AttributeId::DeviceOptions);
  ASSERT_NE(options, nullptr);
  // Compares pointers, not contents: the pool reached through the device options must be the very
  // object GetBinPool returns.
  EXPECT_EQ(options->FindById(AttributeId::BinPool), host_->GetBinPool());
  for (int32_t id : {188, 192, 193, 195, 205, 206, 262, 359, 369, 375, 1114, 1132})
    EXPECT_NE(host_->FindConfigurationNode(id), nullptr) << "id " << id;
  auto* types = host_->FindConfigurationNode(AttributeId::MediaType);
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(types->Count(), 8u);
  auto* kind = host_->FindConfigurationNode(AttributeId::SerializationKind);
  ASSERT_NE(kind, nullptr);
  // The cast result is used unchecked, so a node 1 of another type would crash here instead of
  // failing. The same value comes back as SerialisationKind in AnswersTheDevmodeQuestions.
  EXPECT_EQ(dynamic_cast<GValueAttribute*>(kind)->GetValue(), 1);
  EXPECT_EQ(host_->GetCachedValue(), 1);  // a colour printer
}

TEST_F(SampleModel, PaperAnswers) {
  struct Case {
    uint16_t code;
    int32_t available;
  };
  // A3 (8) is no paper of the model: not available, even before any job exists.
  for (Case c : {Case{9, 1}, Case{1, 1}, Case{5, 1}, Case{27, 1}, Case{37, 1}, Case{8, 0}, Case{256, 0}}) {
    // The two calls differ in orientation and resolution only. Every code must get the same answer
    // from both, so the model needs its papers at 600 and 1200 dpi, upright and turned.
    EXPECT_EQ(host_->IsPaperAvailable(0, 600, 600, 0, c.code), c.available) << c.code;
    EXPECT_EQ(host_->IsPaperAvailable(90, 1200, 1200, 0, c.code), c.available) << c.code;
  }
  // In the custom window (76 x 127 mm to 216 x 356 mm) Legal still fits, A5 too.
  EXPECT_EQ(host_->IsPaperAvailable(0, 600, 600, 1, 5), 1);
  MediaKey key = 0;
  EXPECT_EQ(host_->WindowsPaperToMediaKey(9, &key), 1);
  EXPECT_EQ(key, 9);
  // An unknown paper is reported by the return value 0; the key is not checked after a failure.
  EXPECT_EQ(host_->WindowsPaperToMediaKey(8, &key), 0);
  uint16_t code = 0;
  EXPECT_EQ(host_->MediaKeyToWindowsPaper(20, &code), 1);
  EXPECT_EQ(code, 20);
  EXPECT_EQ(host_->CheckPaperKey(11, 0, 600, 600), 1);
  // A known key gives 1 and an unknown one 2, so a plain true or false test on the result would
  // not tell them apart. The custom key 0x4000 counts as unknown here too.
  EXPECT_EQ(host_->CheckPaperKey(8, 0, 600, 600), 2);
  EXPECT_EQ(host_->CheckPaperKey(0x4000, 0, 600, 600), 2);
  GMediaPool* pool = host_->GetMediaPool();
  ASSERT_NE(pool, nullptr);
  GMedia* a4 = pool->FindMedia(9, 0, 600);
  ASSERT_NE(a4, nullptr);
  // Sizes are in device dots, worked out from tenths of a millimetre with integer division: 2100 *
  // 600 / 254 gives 4960. The turned sheet below uses the long side, 2970 * 1200 / 254, which
  // gives 14031.
  EXPECT_EQ(a4->PaperSize().width, 2100 * 600 / 254);
  GMedia* a4Landscape = pool->FindMedia(9, 90, 1200);
  ASSERT_NE(a4Landscape, nullptr);
  EXPECT_EQ(a4Landscape->PaperSize().width, 2970 * 1200 / 254);
  EXPECT_NE(pool->FindMedia(MediaKeys::kCustomMaximum, 0, 1200), nullptr);
}

// Passes every paper and sets no match flag; with a null key the enumeration counts each one as a
// match by itself.
int32_t Count(GMedia*, GResourceMapping*, int32_t, void*, int32_t*) { return 1; }

// Shows the callback contract: returning 1 moves on to the next paper, while setting the match
// flag and returning 0 ends the walk with a hit.
int32_t FindA5(GMedia* media, GResourceMapping*, int32_t, void*, int32_t* match) {
  if (media->GetMediaKey() != 11) return 1;
  *match = 1;
  return 0;
}

TEST_F(SampleModel, EnumeratesPapersWithMappingAndWindow) {
  // Without a key every paper passed on is a match.
  int32_t index = 0;
  EXPECT_EQ(host_->EnumPaperSizes(Count, nullptr, 0, 600, 600, 1, 0, &index), 1);
  // The counter ends at the number of papers passed on, one more than the last index a callback
  // sees. Ten papers have indexes 0 to 9 and leave 10.
  EXPECT_EQ(index, 10);
  // With one the callback decides; the walk stops where it says.
  int32_t dummy = 0;
  index = 0;
  EXPECT_EQ(host_->EnumPaperSizes(FindA5, &dummy, 0, 600, 600, 1, 0, &index), 1);
  EXPECT_EQ(index, 5);  // Letter, Legal, Executive, A4, A5
  Seen mapped;
  index = 0;
  EXPECT_EQ(host_->EnumPaperSizes(CollectPaper, &mapped, 0, 600, 600, 1, 0, &index), -1);  // nothing matched
  EXPECT_EQ(mapped.keys, (std::vector<int32_t>{1, 5, 7, 9, 11, 13, 20, 27, 28, 37}));
  // The external codes equal the media keys for all of these papers, so mapping changes which
  // papers are listed but not their numbers.
  EXPECT_EQ(mapped.codes, mapped.keys);
  EXPECT_EQ(mapped.indexes, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  Seen unmapped;
  EXPECT_EQ(host_->EnumPaperSizes(CollectPaper, &unmapped, 0, 600, 600, 0, 0, nullptr), -1);
  // Without mapping the walk also passes records that have no external code: 10 mapped papers and
  // 4 custom-range records make 14.
  EXPECT_EQ(unmapped.keys.size(), 14u);  // with the four custom-range records
  // Within the custom window (76 x 127 mm to 216 x 356 mm) every model paper fits.
  Seen window;
  host_->EnumPaperSizes(CollectPaper, &window, 90, 1200, 1200, 1, 1, nullptr);
  EXPECT_EQ(window.keys.size(), 10u);
  // Even with a null key the result is -1 when no paper is passed on, so callers can tell an empty
  // list from a match.
  EXPECT_EQ(host_->EnumPaperSizes(Count, nullptr, 0, 300, 300, 1, 0, nullptr), -1);  // no 300 dpi papers
}

TEST_F(SampleModel, SourceAnswersAndTrayOrder) {
  EXPECT_EQ(host_->IsSourceAvailable(4), 1);  // multipurpose tray
  EXPECT_EQ(host_->IsSourceAvailable(1), 1);  // tray 2
  EXPECT_EQ(host_->IsSourceAvailable(2), 0);  // tray 3 is not installed
  EXPECT_EQ(host_->IsSourceAvailable(14), 0);
  Seen trays;
  int32_t index = 0;
  EXPECT_EQ(host_->EnumInputTrays(CollectTray, &trays, 1, &index), -1);
  EXPECT_EQ(trays.keys, (std::vector<int32_t>{4, 1}));  // the model's source order
  // As with papers, the counter ends at the number of trays passed on. Tray 3 is left out because
  // it is not installed.
  EXPECT_EQ(index, 2);
  // Installing tray 3 shows it.
  std::unique_ptr<MComponentIterator> it(host_->GetBinPool()->CreateIterator());
  while (it->Advance()) {
    // Pool entries of other types give null and are skipped. The tray is found by its display
    // name, so renaming it in the model would leave it uninstalled and fail the next check.
    auto* device = dynamic_cast<GPaperHandlingDevice*>(it->Current());
    if (device != nullptr && device->Name() == "Optional Tray 3") device->SetInstalled(1);
  }
  EXPECT_EQ(host_->IsSourceAvailable(2), 1);
  EXPECT_EQ(host_->IsResolutionSupported(600, 600), 1);
  EXPECT_EQ(host_->IsResolutionSupported(1200, 1200), 1);
  EXPECT_EQ(host_->IsResolutionSupported(300, 300), 0);
  // Both axes must match one supported pair: 600 and 1200 are each fine on their own as square
  // resolutions, but not mixed.
  EXPECT_EQ(host_->IsResolutionSupported(600, 1200), 0);
}

// Writes each source as a digit, a colon and the name. Only the last digit of the external code is
// kept, so bin 50 appears as 0 (50 % 10) and bin 7 as 7; a missing entry shows as a dash.
int32_t CollectSource(GResourceMapping* entry, const std::u16string* name, int32_t, void* key, int32_t*) {
  auto* seen = static_cast<std::vector<std::u16string>*>(key);
  seen->push_back((entry != nullptr ? std::u16string(1, static_cast<char16_t>(u'0' + entry->GetExternalCode() % 10)) : u"-") +
                  u":" + (name != nullptr ? *name : u""));
  return 1;
}

TEST_F(SampleModel, PaperSourcesIncludeUserSources) {
  std::vector<std::u16string> seen;
  host_->EnumPaperSources(CollectSource, &seen, 1, nullptr);
  // Automatic selection (bin 7) from the resource mappings, then user source bin 50.
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"7:", u"0:Letterhead drawer"}));
  EXPECT_EQ(host_->IsUserSource(50), 1);
  // The automatic bin 7 answers yes as well, although it comes from the resource mappings and not
  // from the job's list. Bin 51 would need a second user source.
  EXPECT_EQ(host_->IsUserSource(7), 1);
  EXPECT_EQ(host_->IsUserSource(51), 0);
  GResourceMappingList list(0);
  // Starts from an empty list, so the entry for bin 50 can only have come from this call. The
  // group returned is the job's user source list, node 701.
  MPersistentComponent* group = host_->AddUserSourceMappings(&list);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetId(), 701);
  ASSERT_NE(list.FindByExternalCode(50), nullptr);
  EXPECT_EQ(list.FindByExternalCode(50)->GetStringId(), 16690);
}

TEST_F(SampleModel, CustomKeysAndRange) {
  GAttributeComposite* sizes = host_->UserSizes();
  ASSERT_NE(sizes, nullptr);
  // 200 x 300 mm in micrometres: inside the duplex custom range (148 x 210 to 216 x 356 mm).
  auto* inside = new GCustomMediaSize(0, "Inside", kUnitMicrometre, 200000, 300000, 0);
  // The sizes start with key 0 and receive their real key here. The first allocation gives 16385,
  // one above 0x4000, and the next gives 16386.
  ASSERT_EQ(host_->AllocateCustomPaperKey(sizes, inside), 1);
  EXPECT_EQ(inside->GetMediaKey(), 16385);
  EXPECT_EQ(inside->GetState(), 1);
  auto* small = new GCustomMediaSize(0, "Small", kUnitMicrometre, 100000, 150000, 0);
  ASSERT_EQ(host_->AllocateCustomPaperKey(sizes, small), 1);
  EXPECT_EQ(small->GetMediaKey(), 16386);
  EXPECT_EQ(host_->IsCustomSizeInRange(16385, nullptr), 1);
  // 100 x 150 mm is below the 148 x 210 mm minimum, yet allocation still succeeded: the range is
  // judged by this query and not when a key is given out.
  EXPECT_EQ(host_->IsCustomSizeInRange(16386, nullptr), 0);
  EXPECT_EQ(host_->IsCustomSizeInRange(16999, nullptr), 0);  // no such size
  // A size of a taken name replaces the old one; its key is the first free one.
  auto* again = new GCustomMediaSize(0, "Small", kUnitMicrometre, 150000, 220000, 0);
  ASSERT_EQ(host_->AllocateCustomPaperKey(sizes, again), 1);
  // Still two entries: "Inside" and the new "Small", whose 150 x 220 mm now lies within the range.
  EXPECT_EQ(sizes->Count(), 2u);
  EXPECT_EQ(host_->IsCustomSizeInRange(again->GetMediaKey(), nullptr), 1);
  EXPECT_EQ(host_->RemoveCustomPaper(sizes, again, nullptr), 1);
  EXPECT_EQ(sizes->Count(), 1u);
  // Lives on the stack because it is never put into the group; removal finds no such size and
  // returns 0.
  GCustomMediaSize absent(16500, "Absent", kUnitMicrometre, 1, 1, 0);
  EXPECT_EQ(host_->RemoveCustomPaper(sizes, &absent, nullptr), 0);
}

TEST_F(SampleModel, AnswersTheDevmodeQuestions) {
  // Calls go through the const base interface, which reports success as a bool and writes int16_t
  // results, unlike the MediaKey and uint16_t calls in PaperAnswers.
  const GDevmodeContext& context = *host_;
  EXPECT_EQ(context.SchemaKey(), host_->GetModelRoot());
  int16_t value = 0;
  EXPECT_TRUE(context.ConfigurationValue(294, &value));
  EXPECT_EQ(value, 1);
  EXPECT_FALSE(context.ConfigurationValue(12345, &value));
  EXPECT_EQ(context.SerialisationKind(), 1);  // compact settings in DEVMODE and pools
  EXPECT_EQ(context.ModelColourMode(), 1);
  int16_t out = 0;
  // Source 2 is tray 3, which is not installed in a freshly loaded model, yet its code still
  // translates. Translation does not depend on availability.
  EXPECT_TRUE(context.SourceToWindowsBin(2, &out));
  EXPECT_EQ(out, 2);
  EXPECT_TRUE(context.WindowsBinToSource(4, &out));
  EXPECT_EQ(out, 4);
  EXPECT_FALSE(context.WindowsBinToSource(15, &out));
  EXPECT_TRUE(context.WindowsPaperToMediaKey(11, &out));
  EXPECT_EQ(out, 11);
}

}  // namespace

}  // namespace sample_model_test
