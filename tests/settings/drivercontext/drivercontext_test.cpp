// Driver context operations over a small model built here: installed options,
// pools, custom keys, added fonts, user sizes and the extension gate with the
// spooler's access rights.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "settings/compactcodec.h"
#include "core/configuration.h"
#include "core/osfwin32.h"
#include "core/printeridentity.h"
#include "core/resourcemap.h"
#include "pipeline/peripheralcomposite.h"
#include "pipeline/printer.h"
#include "settings/state.h"
#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwobjectio.h"
#include "platform/os/spooler.h"
#include "platform/os/store.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/customsize.h"
#include "settings/devicefonts.h"
#include "settings/drivercontext.h"
#include "settings/massstorage.h"
#include "settings/mediapool.h"
#include "settings/paperhandling.h"
#include "settings/rangeattribute.h"
#include "settings/stringattribute.h"
#include "settings/tray.h"
#include "settings/valueattribute.h"

namespace {

namespace A = AttributeId;

// Answers that every printer has the same driver, so a comparison of identities can't be what
// makes a test fail.
struct Identity : GPrinterIdentity {
  int IsSameDriver(const GPrinterIdentity&) const override { return 1; }
};

// The smallest concrete driver context: it has no device and no devmode tree, and acts as its own
// UI driver. The tests run the base class's work through it.
class Host : public GDriverContext {
 public:
  void RefreshApplicationFlags() override {}
  void* GetDevice() override { return nullptr; }
  void* GetUIDriver() override { return this; }
  GAttributeComposite* NewDefaultSettings() override {
    auto* defaults = new GAttributeComposite(360);
    // These two ids also matter when a compact pool is loaded: an attribute missing from the
    // stored data is filled in from here, and one that the model doesn't know is dropped.
    auto* physical = new GAttributeComposite(A::PhysicalGroup);
    physical->Insert(new GValueAttribute(0, A::DuplexUnit));
    physical->Insert(new GValueAttribute(0, A::ManualDuplex));
    defaults->Insert(physical);
    return defaults;
  }
  GAttributeComposite* CreateJobSettings() override {
    auto* job = new GAttributeComposite(246);
    // The empty group for user sizes must exist beforehand, because the tests look it up and add
    // sizes to it. The context gets the tree through SetJobSettings, and the returned pointer is
    // there for access.
    job->Insert(new GAttributeComposite(A::UserCustomSizes));
    SetJobSettings(job);
    return job;
  }
  void OnCached() override {}
  GPrinterIdentity* NewIdentity() override { return new Identity; }
  GAttributeComposite* GetDevmodeSettings() override { return nullptr; }
  // The host's forms: user key 16385 is Windows paper 300.
  int32_t MediaKeyToWindowsPaper(MediaKey key, uint16_t* code) override {
    // Other keys go to the base class. Overriding one overload hides its namesakes in the base,
    // and the using declaration below brings them back.
    if (key != 16385) return GDriverContext::MediaKeyToWindowsPaper(key, code);
    *code = 300;
    return 1;
  }
  using GDriverContext::MediaKeyToWindowsPaper;
};

// Printer data of a context lives under its printer name.
class Factory : public GOSFactoryWin32 {
 public:
  explicit Factory(std::string modules) : modules_(std::move(modules)) {}
  // Modules are looked up in the test's own temporary directory, so nothing installed on the
  // machine affects the result.
  std::string GetModuleDirectory() override { return modules_; }

 private:
  std::string modules_;
};

GPaperHandlingDevice* Device(const char* name, int32_t kind, int32_t installable, int16_t firstSource,
                             int32_t groups = 1) {
  // A fixed device starts as installed and an installable one as not installed, so a 1 read back
  // from an installable device shows that the options were applied.
  auto* device = new GPaperHandlingDevice(name, kind, installable, installable != 0 ? 0 : 1, 0, 0, 0);
  // Keys run from 1 to groups. A device needs two groups before default key 2 can name one of
  // them, so the devices whose key is checked are built with two.
  for (int32_t key = 1; key <= groups; ++key) {
    auto* group = new GAttributeComposite(key);
    group->Insert(new GTray(name, firstSource, 0));
    device->AddChild(static_cast<uint16_t>(key), group);
  }
  return device;
}

// Model: printer 76 whose configuration has device options 228 (with the bin
// pool 90), manual duplex 245, accessory bins 311, 915, extensions 984 and a
// media pool with a custom-check range.
MPersistentComponent* BuildModel() {
  auto* printer = new GPrinter("Test", nullptr, nullptr, A::PrinterNode);
  MPersistentComponent* c = printer->GetOwnConfiguration();
  auto* options = new GAttributeComposite(A::DeviceOptions);
  options->Insert(new GValueAttribute(0, A::DeviceMemory));
  options->Insert(new GValueAttribute(0, A::ScannerInstalled));
  options->Insert(new GValueAttribute(0, A::DuplexUnitInstalled));
  options->Insert(new GValueAttribute(0, A::CollateCapable));
  // Starts at 7, unlike its neighbours at 0, because the expected result is 0. A start value of 0
  // would hide that nothing had been written.
  options->Insert(new GValueAttribute(7, A::HardDiskInstalled));
  options->Insert(new GValueAttribute(0, A::JobRetentionAvailable));
  auto* bins = new GAttributeComposite(A::BinPool);
  // The order matters, as DeviceAt counts positions in this pool: Tray 2 is 0, the two Tray 3 are
  // 1 and 2, the envelope feeder is 3, the stacker 4 and the mailbox 5.
  bins->Insert(Device("Tray 2", GPaperHandlingDevice::kInputDevice, 0, 1, 2));
  bins->Insert(Device("Tray 3", GPaperHandlingDevice::kInputDevice, 1, 2, 2));
  bins->Insert(Device("Tray 3", GPaperHandlingDevice::kInputDevice, 1, 3));  // same name: stays out
  bins->Insert(Device("Envelope Feeder", GPaperHandlingDevice::kInputDevice, 1, 5));
  bins->Insert(Device("Stacker", GPaperHandlingDevice::kOutputDevice, 1, 0, 2));
  bins->Insert(Device("Mailbox", GPaperHandlingDevice::kOutputDevice, 1, 0));
  options->Insert(bins);
  c->Insert(options);
  c->Insert(new GValueAttribute(0, A::ManualDuplex));
  c->Insert(new GValueAttribute(0, A::AccessoryOutputBins));
  c->Insert(new GValueAttribute(0, A::ScaleFromLargePaper));
  // The model allows extensions, so the extension test can pin its refusals on the printer's
  // access rights and on the file name.
  c->Insert(new GValueAttribute(1, A::ExtensionsAllowed));
  auto* pool = new GMediaPool(A::MediaPool);
  auto media = [&](MediaKey key, int16_t w, int16_t h) {
    pool->Insert(new GMedia("", GMediaSize{w, h}, GMediaSize{w, h}, GMediaPoint{0, 0}, 0, key, 600, 600, 0, 0, "", ""));
  };
  // The check window, 2000 x 3000 to 5000 x 8000, lies inside the custom window, 1000 x 1000 to
  // 6000 x 9000. The sizes used below are clear of both edges: 3000 x 4000 is inside both windows,
  // and a width of 7000 is outside both.
  media(MediaKeys::kCheckMaximum, 5000, 8000);  // 600 dpi dots
  media(MediaKeys::kCheckMinimum, 2000, 3000);
  media(MediaKeys::kCustomMaximum, 6000, 9000);
  media(MediaKeys::kCustomMinimum, 1000, 1000);
  c->Insert(pool);
  printer->UpdateSettings(printer);
  // The printer hangs below a root node, and this root is what SetModelRoot receives. A second
  // call to BuildModel gives a separate tree with none of its nodes shared.
  auto* root = new GPeripheralComposite(A::ModelRoot);
  root->Insert(printer);
  return root;
}

class DriverContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("PRN_TEST_TMP");
    std::filesystem::path root = base != nullptr ? base : std::filesystem::temp_directory_path();
    // Process id and test name together keep tests that run side by side out of each other's
    // directories.
    directory_ = root / ("context-" + std::to_string(getpid()) + "-" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A crashed run may have left a directory with the same name, and stored pools from it would
    // change the results.
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_ / "modules");
    StoreSetDirectory(directory_.string());
    // The record's name has to match the one given to SetNames below, because the extension test
    // finds the access rights through it. No rights are named here, so the record gets the default
    // ones.
    ASSERT_TRUE(SpoolerAddPrinter({"Office", "Model", "LPT1:", "", {}, "RAW"}));
    // The pointer is not kept: the tests reach the factory through GetOSFactory, and TearDown
    // removes it with DeleteOSFactory.
    new Factory((directory_ / "modules").string());
    host_ = std::make_unique<Host>();
    host_->SetNames(u"Office", u"Model", u"LPT1:");
    host_->SetModelRoot(BuildModel());
    host_->SetPaperMapping(new GResourceMappingList(A::PaperMapping));
  }
  void TearDown() override {
    // Takes things down in the reverse order of SetUp. The context goes first, while the factory
    // and the store still exist, and the store is closed before its directory is deleted.
    host_.reset();
    DeleteOSFactory();
    StoreClose();
    std::filesystem::remove_all(directory_);
  }
  GPaperHandlingDevice* DeviceAt(size_t index) {
    auto* pool = dynamic_cast<GAttributeComposite*>(host_->GetBinPool());
    // Null stands for a missing pool, an index past the end or a node of another type. A null at
    // index 1 can therefore show that the pool holds a single device.
    return pool != nullptr && index < pool->Count() ? dynamic_cast<GPaperHandlingDevice*>(pool->At(index)) : nullptr;
  }
  int16_t Option(int32_t id) {
    auto* v = dynamic_cast<GValueAttribute*>(host_->FindConfigurationNode(id));
    // None of the tests sets -999, so it marks a node that is missing or isn't a plain value.
    return v != nullptr ? v->GetValue() : -999;
  }
  std::filesystem::path directory_;
  std::unique_ptr<Host> host_;
};

GAttributeComposite* Physical() {
  auto* p = new GAttributeComposite(A::PhysicalGroup);
  // Most entries are 1. The 128 here and the 2 under id 311 stand out, so those two results can be
  // traced back to their source.
  p->Insert(new GValueAttribute(128, 925));
  p->Insert(new GValueAttribute(1, 918));
  p->Insert(new GValueAttribute(1, 308));
  p->Insert(new GValueAttribute(1, 245));
  p->Insert(new GValueAttribute(1, 310));
  p->Insert(new GValueAttribute(2, 311));
  p->Insert(new GValueAttribute(3, 239));  // not 1: no hard disk
  p->Insert(new GValueAttribute(1, 441));
  p->Insert(new GValueAttribute(1, 915));
  // Installable devices are chosen by name: 316 names the output device and 315 the input device.
  // Two devices in the model are called Tray 3, and only the first may react.
  p->Insert(new GStringAttribute("Stacker", 316));
  p->Insert(new GStringAttribute("Tray 3", 315));
  p->Insert(new GValueAttribute(1, 275));
  // The default keys are 2 and not 1, so a device that merely falls back to its first group would
  // be noticed.
  p->Insert(new GValueAttribute(2, 274));
  p->Insert(new GValueAttribute(2, 318));
  p->Insert(new GValueAttribute(2, 213));
  return p;
}

TEST_F(DriverContextTest, InstalledOptionsReachTheModel) {
  auto* settings = new GAttributeComposite(246);
  settings->Insert(Physical());
  host_->SetJobSettings(settings);
  // With a null argument the physical group is taken from the job settings, so it has to be nested
  // in the tree set just before.
  ASSERT_EQ(host_->ApplyInstalledOptions(nullptr), 1);
  EXPECT_EQ(Option(201), 128);
  EXPECT_EQ(Option(1011), 1);
  EXPECT_EQ(Option(204), 1);
  EXPECT_EQ(Option(245), 1);
  EXPECT_EQ(Option(231), 1);
  EXPECT_EQ(Option(311), 2);
  // The stored value was 3 and the model held 7. Neither is copied or kept, since anything other
  // than 1 counts as no disk.
  EXPECT_EQ(Option(226), 0);
  EXPECT_EQ(Option(441), 1);
  EXPECT_EQ(Option(915), 1);
  // Fixed tray 2 takes the default key 274; the first "Tray 3" is installed
  // with key 318, its namesake is not; the envelope feeder (source 5) is;
  // the stacker is the installed output device with key 213.
  EXPECT_EQ(DeviceAt(0)->GetDefaultKey(), 2);
  EXPECT_EQ(DeviceAt(1)->IsInstalled(), 1);
  EXPECT_EQ(DeviceAt(1)->GetDefaultKey(), 2);
  EXPECT_EQ(DeviceAt(2)->IsInstalled(), 0);
  EXPECT_EQ(DeviceAt(3)->IsInstalled(), 1);
  EXPECT_EQ(DeviceAt(4)->IsInstalled(), 1);
  EXPECT_EQ(DeviceAt(4)->GetDefaultKey(), 2);
  EXPECT_EQ(DeviceAt(5)->IsInstalled(), 0);
  // Without job settings and without a group: nothing to apply.
  host_->SetJobSettings(nullptr);
  // A return of 0 separates having no group to read from an apply that happened to change nothing.
  EXPECT_EQ(host_->ApplyInstalledOptions(nullptr), 0);
}

TEST_F(DriverContextTest, InstalledOptionsTakeTheStoredTrayMapAndBinPool) {
  auto* trays = new GResourceMappingList(A::SourceMapping);
  // The second number, 260, is the external code: the same value finds the entry again through
  // FindByExternalCode.
  trays->AddMapping(new GResourceMapping(0, 260, 1));
  ASSERT_EQ(host_->SavePool("VSKOSTrayMap", trays), 1);
  // The list can go as soon as it is saved, because the store keeps a serialised form and not the
  // node. The load below therefore has to rebuild it.
  DeleteIfUnreferenced(trays);
  auto* bins = new GAttributeComposite(A::BinPool);
  bins->Insert(Device("Only Tray", GPaperHandlingDevice::kInputDevice, 0, 1));
  ASSERT_EQ(host_->SavePool("VSKBinPool", bins), 1);
  DeleteIfUnreferenced(bins);

  std::unique_ptr<GAttributeComposite> physical(Physical());
  // Here the group is passed in directly. It stays with the caller, which is why a unique_ptr
  // holds it.
  ASSERT_EQ(host_->ApplyInstalledOptions(physical.get()), 1);
  ASSERT_NE(host_->GetSourceMapping(), nullptr);
  EXPECT_NE(host_->GetSourceMapping()->FindByExternalCode(260), nullptr);
  ASSERT_NE(DeviceAt(0), nullptr);
  EXPECT_EQ(DeviceAt(0)->Name(), "Only Tray");
  // The stored pool replaces the model's six devices as a whole and isn't merged with them, so
  // there is no second device.
  EXPECT_EQ(DeviceAt(1), nullptr);
  // Source 260 comes from the stored tray map and the tray from the stored bin pool, so this
  // answer needs both pools loaded.
  EXPECT_EQ(host_->IsSourceAvailable(260), 1);
}

TEST_F(DriverContextTest, CustomKeysRunOutWithoutChangingTheList) {
  GAttributeComposite list(A::UserCustomSizes);
  // Fills the whole range of user keys, both ends included, so that no key is left for the next
  // size.
  for (int32_t key = MediaKeys::kFirstUserForm; key <= MediaKeys::kLastUserForm; ++key)
    list.Insert(new GCustomMediaSize(static_cast<MediaKey>(key), ("F" + std::to_string(key)).c_str(), 3, 1, 1, 0));
  const uint32_t before = list.Count();
  auto* size = new GCustomMediaSize(0, "New", 3, 100, 100, 0);
  // A refused size is not taken over: the list keeps its length, the key stays 0, and the caller
  // still has to delete it.
  EXPECT_EQ(host_->AllocateCustomPaperKey(&list, size), 0);
  EXPECT_EQ(list.Count(), before);
  EXPECT_EQ(size->GetMediaKey(), 0);
  delete size;
  // Freeing one key lets the next size take exactly that key.
  GCustomMediaSize* second = static_cast<GCustomMediaSize*>(list.At(1));
  // The list starts at key 16385, so its second entry holds 16386. Freeing one in the middle shows
  // that gaps are found again and that keys aren't just counted upwards.
  ASSERT_EQ(host_->RemoveCustomPaper(&list, second, nullptr), 1);
  auto* fits = new GCustomMediaSize(0, "New", 3, 100, 100, 0);
  // On success the list owns the size, so it isn't deleted here.
  EXPECT_EQ(host_->AllocateCustomPaperKey(&list, fits), 1);
  EXPECT_EQ(fits->GetMediaKey(), 16386);
}

TEST_F(DriverContextTest, UserSizesAnswerPaperQuestions) {
  GAttributeComposite* job = host_->CreateJobSettings();
  auto* sizes = dynamic_cast<GAttributeComposite*>(job->FindById(A::UserCustomSizes));
  ASSERT_NE(sizes, nullptr);
  // 3000 x 4000 dots at 600 dpi in micrometres (127 x 169.33 mm).
  ASSERT_EQ(host_->AllocateCustomPaperKey(sizes, new GCustomMediaSize(0, "Mine", 3, 127000, 169334, 0)), 1);
  // Host maps key 16385, the first user key, to Windows paper 300, so 300 finds this size while
  // 301 belongs to nothing.
  EXPECT_EQ(host_->IsPaperAvailable(0, 600, 600, 0, 300), 1);
  EXPECT_EQ(host_->IsPaperAvailable(0, 600, 600, 0, 301), 0);
  EXPECT_EQ(host_->IsCustomSizeInRange(16385, nullptr), 1);
  // Outside the window of the custom sizes: 1000 x 1000 up to 6000 x 9000, so a
  // size of 7000 dots wide is not available in the window.
  auto* wide = new GCustomMediaSize(0, "Wide", 3, 296334, 169334, 0);
  // Removing the first size frees key 16385, and the wide one then takes it. That is why paper 300
  // still applies below.
  ASSERT_EQ(host_->RemoveCustomPaper(sizes, static_cast<GCustomMediaSize*>(sizes->At(0)), nullptr), 1);
  ASSERT_EQ(host_->AllocateCustomPaperKey(sizes, wide), 1);
  EXPECT_EQ(host_->IsPaperAvailable(0, 600, 600, 0, 300), 1);
  // The fourth argument turns on the check against the window. The size is 296334 micrometres
  // wide, which is 7000 dots at 600 dpi and more than the 6000 allowed. With 0 the same size
  // passes because it merely has to exist.
  EXPECT_EQ(host_->IsPaperAvailable(0, 600, 600, 1, 300), 0);
  EXPECT_EQ(host_->IsCustomSizeInRange(16385, nullptr), 0);
}

TEST_F(DriverContextTest, ExtensionsNeedBareNamesAndTheStoredAdministerRight) {
  SpoolerPrinterRecord record{"Office", "Model", "LPT1:", "", {}, "RAW"};
  SpoolerPrinterRecord read;
  ASSERT_TRUE(SpoolerGetPrinterRecord("Office", &read));
  // The record was added in SetUp without naming rights and comes back with the use right alone,
  // which is not enough for extensions.
  EXPECT_EQ(read.access, kPrinterAccessUse);
  // An empty name has nothing to load and succeeds even without the administer right.
  EXPECT_EQ(host_->ManageExtension(u"", 0), 1);
  EXPECT_EQ(host_->ManageExtension(u"ext.so", 0), kExtensionAccessDenied);
  EXPECT_EQ(host_->ManageExtension(u"ext.so", 1), kExtensionAccessDenied);

  record.access = kPrinterAccessUse | kPrinterAccessAdminister;
  // Adding a record under an existing name replaces the stored one, which is how the right is
  // granted here.
  ASSERT_TRUE(SpoolerAddPrinter(record));
  // The name is given in lower case on purpose: the lookup ignores case.
  ASSERT_TRUE(SpoolerGetPrinterRecord("office", &read));
  EXPECT_EQ(read.access, kPrinterAccessUse | kPrinterAccessAdminister);
  // The right is granted by now, so these refusals come from the name. The list covers a parent
  // path, an absolute path, a backslash, a drive prefix, a bare ".." and a control character.
  for (const char16_t* bad : {u"../ext.so", u"/usr/lib/ext.so", u"dir\\ext.dll", u"C:ext.dll", u"..", u"a\nb"})
    EXPECT_EQ(host_->ManageExtension(bad, 0), kExtensionBadName) << std::string(bad, bad + 2);
  EXPECT_EQ(host_->ManageExtension(u"ext.so", 0), kExtensionNoManager);  // past both gates

  // Another printer's right does not count; a deleted record grants nothing.
  host_->SetNames(u"Other", u"Model", u"LPT1:");
  // No record exists for the new name, so the right held by Office must not carry over to it.
  EXPECT_EQ(host_->ManageExtension(u"ext.so", 0), kExtensionAccessDenied);
  host_->SetNames(u"Office", u"Model", u"LPT1:");
  ASSERT_TRUE(SpoolerDeletePrinter("Office"));
  // The right is read from the record on each call. A copy kept in the context would still let
  // this one through.
  EXPECT_EQ(host_->ManageExtension(u"ext.so", 0), kExtensionAccessDenied);
}

TEST_F(DriverContextTest, AddedFontsKeepAUsersDisabledSlot) {
  GOSFactory* factory = GetOSFactory();
  // Slots 0 and 1 name files that do not exist; slot 0 is disabled by the
  // user (state 2), slot 1 enabled (state 1).
  ASSERT_EQ(factory->SetPrinterString(host_.get(), "ROMAddOnFonts1", u"missing0.fnt"), 1);
  // The names count from 1 and the slots from 0, so slot 1 is stored as ROMAddOnFonts2.
  ASSERT_EQ(factory->SetPrinterString(host_.get(), "ROMAddOnFonts2", u"missing1.fnt"), 1);
  ASSERT_EQ(SetMassStorageDeviceState(host_.get(), 0, 2), 1);
  ASSERT_EQ(SetMassStorageDeviceState(host_.get(), 1, 1), 1);
  // A stored pool that still lists slot 1's fonts.
  auto* stored = new GDeviceFontListComposite;
  // The list has no fonts in it. Its id alone ties it to slot 1, and that id is what the last
  // check looks for.
  stored->InsertList(new GDeviceFontList(GetMassStorageDevice(1)->listId));
  ASSERT_EQ(host_->SavePool("AddedFonts", stored), 1);
  DeleteIfUnreferenced(stored);

  std::unique_ptr<GDeviceFontListComposite> fonts(host_->LoadAddedFonts());
  // Both files are missing, yet the slots end differently: the disabled one keeps its 2, so the
  // user's choice survives, while the enabled one drops to 0.
  EXPECT_EQ(GetMassStorageDeviceState(host_.get(), 0), 2);
  EXPECT_EQ(GetMassStorageDeviceState(host_.get(), 1), 0);
  ASSERT_NE(fonts, nullptr);
  // When a slot loses its file, its list must also leave the loaded pool, or the fonts would still
  // be offered.
  EXPECT_EQ(fonts->FindListById(GetMassStorageDevice(1)->listId), nullptr);
}

TEST_F(DriverContextTest, PoolsPassThroughTheCompactFormAgainstTheSchema) {
  auto* physical = new GAttributeComposite(A::PhysicalGroup);
  physical->Insert(new GValueAttribute(1, A::DuplexUnit));
  physical->Insert(new GValueAttribute(5, 4242));  // unknown to the model
  // Without a name the pool is filed under the group's id as text, so it is found again as "365".
  ASSERT_EQ(host_->StorePoolCompact(physical, nullptr), 1);
  // The custom deleter sends the loaded tree through DeleteIfUnreferenced, the way nodes are freed
  // in the rest of these tests.
  std::unique_ptr<MPersistentComponent, void (*)(MPersistentComponent*)> back(
      host_->LoadPool("365", 0), [](MPersistentComponent* n) { DeleteIfUnreferenced(n); });
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetId(), A::PhysicalGroup);
  auto* duplex = dynamic_cast<GValueAttribute*>(back->FindById(A::DuplexUnit));
  ASSERT_NE(duplex, nullptr);
  EXPECT_EQ(duplex->GetValue(), 1);
  EXPECT_NE(back->FindById(A::ManualDuplex), nullptr);  // filled from the defaults
  EXPECT_EQ(back->FindById(4242), nullptr);             // dropped
  const std::string name = "Named";
  // A given name takes the place of the id, so this doesn't overwrite the pool stored before. Even
  // a group without children can be stored and read back.
  ASSERT_EQ(host_->StorePoolCompact(new GAttributeComposite(A::PhysicalGroup), &name), 1);
  MPersistentComponent* named = host_->LoadPool(name, 0);
  ASSERT_NE(named, nullptr);
  DeleteIfUnreferenced(named);
  // Upgrading reads the older text form and stores the tree again.
  EXPECT_EQ(host_->UpgradePool("absent"), 0);
}

// Configuration lookups come from an index of the model: every change to the
// configuration, deep down too, shows in the next answer.
TEST_F(DriverContextTest, ConfigurationLookupsFollowChangesToTheModel) {
  GConfiguration* configuration = host_->GetDeviceConfiguration();
  ASSERT_NE(configuration, nullptr);
  MPersistentComponent* memory = host_->FindConfigurationNode(A::DeviceMemory);
  ASSERT_NE(memory, nullptr);
  // The lookup returns the model's own node and not a copy, so changes made through it reach the
  // configuration.
  EXPECT_EQ(memory, configuration->FindById(A::DeviceMemory));
  EXPECT_EQ(host_->FindConfigurationNode(4999), nullptr);

  auto* added = new GValueAttribute(3, 4999);
  configuration->Insert(added);
  // Id 4999 was asked for just before and not found. That miss must not be remembered once the
  // node exists.
  EXPECT_EQ(host_->FindConfigurationNode(4999), added);

  added->SetId(4998);
  // Changing an id has to update both entries: the old one must stop answering and the new one
  // must start.
  EXPECT_EQ(host_->FindConfigurationNode(4999), nullptr);
  EXPECT_EQ(host_->FindConfigurationNode(4998), added);

  auto* options = dynamic_cast<GAttributeComposite*>(host_->FindConfigurationNode(A::DeviceOptions));
  ASSERT_NE(options, nullptr);
  // The node sits one group down, so removing it changes the options group and not the
  // configuration's own list. An index that missed this would hand out a pointer to a deleted
  // node.
  DeleteIfUnreferenced(options->RemoveById(A::DeviceMemory));
  EXPECT_EQ(host_->FindConfigurationNode(A::DeviceMemory), nullptr);

  // Replaces the whole model. Pointers taken from the old one, configuration and options included,
  // must not be used after this line.
  host_->SetModelRoot(BuildModel());
  EXPECT_EQ(host_->FindConfigurationNode(4998), nullptr);
  MPersistentComponent* fresh = host_->FindConfigurationNode(A::DeviceMemory);
  ASSERT_NE(fresh, nullptr);
  // Compared with a lookup in the new tree and not with the old pointer, because a new node may
  // happen to be placed at the old address.
  EXPECT_EQ(fresh, host_->GetDeviceConfiguration()->FindById(A::DeviceMemory));
}

// The model's colour mode is looked up again after each invalidation (every
// reuse of a cached driver) and answers what a walk of the configuration
// finds: a mode added, changed or moved deeper shows; without one the last
// answer stays.
TEST_F(DriverContextTest, ColourModeFollowsTheConfigurationAfterInvalidation) {
  GConfiguration* configuration = host_->GetDeviceConfiguration();
  ASSERT_NE(configuration, nullptr);
  ASSERT_EQ(configuration->FindById(A::ModelColorMode), nullptr);
  // Without a mode node the answer is 0. This call also fills the cache that the next steps depend
  // on.
  EXPECT_EQ(host_->ModelColourMode(), 0);

  auto* mode = new GValueAttribute(2, A::ModelColorMode);
  configuration->Insert(mode);
  EXPECT_EQ(host_->ModelColourMode(), 0);  // kept until invalidated
  host_->InvalidateCaches(nullptr);
  EXPECT_EQ(host_->ModelColourMode(), 2);

  mode->SetValue(1);
  host_->InvalidateCaches(nullptr);
  // Asks through GetCachedValue this time, which has to show the refreshed mode as well, with no
  // call to ModelColourMode in between.
  EXPECT_EQ(host_->GetCachedValue(), 1);

  // A nearer node of the same id, inside an earlier group, is what the walk finds.
  auto* options = dynamic_cast<GAttributeComposite*>(host_->FindConfigurationNode(A::DeviceOptions));
  ASSERT_NE(options, nullptr);
  auto* nearer = new GValueAttribute(2, A::ModelColorMode);
  options->Insert(nearer);
  // The options group was inserted before the first mode node, so the walk reaches it earlier.
  // This check makes sure of that before the cached answer is compared with it.
  ASSERT_EQ(configuration->FindById(A::ModelColorMode), nearer);
  host_->InvalidateCaches(nullptr);
  EXPECT_EQ(host_->ModelColourMode(), 2);

  DeleteIfUnreferenced(options->RemoveById(A::ModelColorMode));
  // With the nearer node removed and this one renamed, no mode node is left. The answer stays at
  // 2, the last one found, and not 1, the value this node still holds.
  mode->SetId(4997);
  host_->InvalidateCaches(nullptr);
  EXPECT_EQ(host_->ModelColourMode(), 2);
  mode->SetId(A::ModelColorMode);
  host_->InvalidateCaches(nullptr);
  // Giving the node its id back makes it visible again after the next invalidation, and the kept 2
  // gives way to its 1.
  EXPECT_EQ(host_->ModelColourMode(), 1);
}

}  // namespace

// The OS services learn from the driver context where its printer data lives
// and whether its model stores pools in the compact form: pools of such a
// model are compact, the bin pool and other models keep the object stream.
TEST_F(DriverContextTest, PoolsTakeTheFormTheirModelAsks) {
  GOSFactory* factory = GetOSFactory();
  // Reads the raw bytes under a name, so the tests compare the stored form itself and not what a
  // load makes of it. Blobs must fit into 4096 bytes. GoogleTest's ASSERT macros need a void
  // function, hence EXPECT here.
  auto stored = [&](const std::string& name) {
    std::vector<uint8_t> bytes(4096);
    uint32_t length = 0;
    EXPECT_EQ(factory->GetPrinterBlob(host_.get(), name, bytes.data(), 4096, &length), 1) << name;
    bytes.resize(length);
    return bytes;
  };
  auto* physical = new GAttributeComposite(A::PhysicalGroup);
  physical->Insert(new GValueAttribute(1, A::DuplexUnit));
  physical->Insert(new GValueAttribute(0, A::ManualDuplex));
  // Holds a reference for the whole test, because the same tree is saved several times and
  // compared at the end.
  GCountedPtr tree(physical);
  RWVectorSink sink;
  RWbostream stream(sink);
  // Builds the expected object stream independently of the factory, so the comparison below
  // doesn't test SavePool against itself.
  RWWriteObject(stream, tree.Get());
  const std::vector<uint8_t> objectForm = sink.Bytes();

  ASSERT_EQ(factory->SavePool(host_.get(), "365", tree.Get()), 1);
  EXPECT_EQ(stored("365"), objectForm);

  auto* serialisation = new GAttributeComposite(A::SerializationGroup);
  auto* storage = new GAttributeComposite(A::StorageGroup);
  // The kind sits two groups below the configuration, and the value 1 selects the compact form.
  // The earlier save ran without this node and used the object stream.
  storage->Insert(new GValueAttribute(1, A::SerializationKind));
  serialisation->Insert(storage);
  host_->GetDeviceConfiguration()->Insert(serialisation);
  std::vector<uint8_t> compact;
  ASSERT_EQ(GCompactCodec().Save(tree.Get(), &compact, 1), 1);
  // If both forms had the same bytes, the checks that follow would pass whichever one was stored.
  ASSERT_NE(compact, objectForm);

  // Saved under the same name as before, so the compact bytes must replace the longer-standing
  // object stream entirely.
  ASSERT_EQ(factory->SavePool(host_.get(), "365", tree.Get()), 1);
  EXPECT_EQ(stored("365"), compact);
  GCountedPtr back(factory->LoadPool(host_.get(), "365", 0));
  ASSERT_TRUE(back);
  // The tree holds exactly the two attributes that the host's defaults define. Loading therefore
  // neither drops nor fills in anything, and the result can be deeply equal.
  EXPECT_TRUE(back->IsDeepEqual(tree.Get()));

  // The name alone makes the exception: the tree is still the physical group, yet under VSKBinPool
  // it is stored as an object stream although the model asks for the compact form.
  ASSERT_EQ(factory->SavePool(host_.get(), "VSKBinPool", tree.Get()), 1);
  EXPECT_EQ(stored("VSKBinPool"), objectForm);
}
