// The installed-option mappers against the fixture companion module: every
// mapper imports its tokens into group 365 and exports them back; tokens and
// numbers the setting cannot take change nothing; accessories that are
// removed are taken out of the driver's paper handling; the lock markers of
// the mapper base are kept once per setting.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/configmodulebinding.h"
#include "config/installedoptionmappers.h"
#include "config/settingmapper.h"
#include "core/configuration.h"
#include "settings/attributecomposite.h"
#include "settings/paperhandling.h"
#include "settings/rangeattribute.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "tests/config/exchange/companion.h"
#include "tests/winnt40/uidriver/uifixture.h"

namespace mappers_test {

using namespace uitest;
using configtest::Companion;

namespace {

// The nested calls build the tree from the leaves up, so a group is complete before it goes into
// its parent. Its release follows from that of the root.
GAttributeComposite* Group(int32_t id, std::initializer_list<MPersistentComponent*> members) {
  auto* group = new GAttributeComposite(id);
  for (MPersistentComponent* m : members) group->Insert(m);
  return group;
}

GValueAttribute* Value(int16_t value, int32_t id) { return new GValueAttribute(value, id); }

// A settings tree with every installed option the mappers write.
GAttributeComposite* NewTree() {
  // Most settings start at 0, but 308 starts at 1 and 925 at 64, so a first import of
  // "NotInstalled" or "128" changes something. Group 365 is where Setting() and Text() look. The
  // list 1102 in group 366 and the value 265 in group 362 serve the lock marker test.
  return Group(0, {Group(365, {Value(0, 245), Value(1, 308), Value(0, 239), Value(0, 613), Value(0, 275),
                               Value(0, 918), Value(0, 310), Value(0, 518), Value(0, 520), Value(0, 441),
                               Value(64, 925), new GRangeAttribute(0, 16, 1, 4, 307), Value(0, 915), Value(0, 927),
                               new GStringAttribute("", 316), new GStringAttribute("", 315), Value(0, 311),
                               Value(0, 981)}),
                   Group(366, {Group(1102, {})}), Group(362, {Value(0, 265)}),
                   Group(364, {new GStringAttribute("Plain", 262)})});
}

// Adds a live driver to the tree and the module, because some of these mappers also change the
// paper handling that the driver holds. An import can thus be seen in three places: the tree, the
// collector and the driver's devices.
class MapperTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    companion_ = std::make_unique<Companion>();
    binding_ = std::make_unique<GConfigModuleBinding>();
    ASSERT_TRUE(companion_->Loaded());
    printer_ = Open();
    driver_ = std::make_unique<Driver>(printer_);
    ASSERT_TRUE(*driver_);
    tree_.reset(NewTree());
    // Stands for the list of changed settings: mappers that report a change add an entry to it,
    // and the tests count those entries.
    collector_.reset(new GAttributeComposite(1101));
  }
  // Both trees and the driver are released before the base's TearDown. The binding and the
  // companion are left to the destructor, which drops the binding first.
  void TearDown() override {
    tree_.reset();
    collector_.reset();
    driver_.reset();
    UiTest::TearDown();
  }
  GDriverContext* Context() { return driver_->operator->(); }
  // A range is a node of its own kind and is read through its own type; the others go through
  // FindValueOr. A setting that is not there gives -999, a number none of the tests expects as a
  // result.
  int16_t Setting(int32_t id) {
    MPersistentComponent* node = tree_->FindById(365)->FindById(id);
    if (auto* range = dynamic_cast<GRangeAttribute*>(node)) return range->GetValue();
    return FindValueOr(tree_->FindById(365), id, -999);
  }
  // Gives "(missing)" when there is no string node with this id, so a node that has vanished is
  // not mistaken for one whose text was cleared.
  std::string Text(int32_t id) {
    auto* text = dynamic_cast<GStringAttribute*>(tree_->FindById(365)->FindById(id));
    return text != nullptr ? text->String() : "(missing)";
  }
  // 1 means the setting was taken and 0 that nothing was. A key for which there is no mapper gives
  // -1, so a misspelt key fails the checks for 0 as well.
  int32_t Import(const std::u16string& key) {
    std::unique_ptr<GSettingMapper> mapper(CreateInstalledOptionMapper(key, binding_.get(), Context()));
    return mapper ? mapper->Import(tree_.get(), collector_.get()) : -1;
  }
  int32_t Export(const std::u16string& key) {
    std::unique_ptr<GSettingMapper> mapper(CreateInstalledOptionMapper(key, binding_.get(), Context()));
    return mapper ? mapper->Export(tree_.get()) : -1;
  }
  // Searches the driver's own device pool, not the settings tree, and returns null when no device
  // has the name. The loop tests found before it advances and so stops at the first match. The
  // iterator belongs to the caller and is deleted here; the device stays in the pool's hands.
  GPaperHandlingDevice* Device(const std::string& name) {
    MPersistentComponent* pool = Context()->GetDeviceConfiguration()->FindById(90);
    MComponentIterator* it = pool->CreateIterator();
    GPaperHandlingDevice* found = nullptr;
    while (found == nullptr && it->Advance())
      if (auto* d = dynamic_cast<GPaperHandlingDevice*>(it->Current()); d != nullptr && d->Name() == name) found = d;
    delete it;
    return found;
  }

  std::unique_ptr<Companion> companion_;
  std::unique_ptr<GConfigModuleBinding> binding_;
  PrinterHandle printer_{};
  std::unique_ptr<Driver> driver_;
  // The deleter is a function pointer so that reset() and the destructor go through
  // DeleteIfUnreferenced instead of a plain delete.
  std::unique_ptr<GAttributeComposite, void (*)(GAttributeComposite*)> tree_{nullptr, [](GAttributeComposite* t) {
                                                                              if (t != nullptr) DeleteIfUnreferenced(t);
                                                                            }};
  std::unique_ptr<GAttributeComposite, void (*)(GAttributeComposite*)> collector_{
      nullptr, [](GAttributeComposite* t) {
        if (t != nullptr) DeleteIfUnreferenced(t);
      }};
};

TEST_F(MapperTest, BindingResolvesTheModulesEntries) {
  EXPECT_TRUE(binding_->IsLoaded());
  EXPECT_TRUE(binding_->EntriesResolved());
  // The module has not been given this feature, so it cannot be selected. The next lines add a
  // feature and see the selection succeed.
  EXPECT_EQ(binding_->SetContext(u"physical/Nothing"), 0);
  companion_->Set("physical/Memory", "96");
  EXPECT_NE(binding_->SetContext(u"physical/Memory"), 0);
  // A buffer the module fills to its end still ends inside it.
  char16_t small[3] = {u'x', u'x', u'x'};
  // "96" and its terminator need exactly three places, so this is the tightest buffer that still
  // takes the whole text.
  EXPECT_EQ(binding_->Get(nullptr, small, 3), 1);
  EXPECT_EQ(std::u16string(small), u"96");
  char16_t tiny[2] = {u'x', u'x'};
  // One place too few for "96" and its end. The result is not checked here, only that the last
  // place holds the terminator, which keeps later reads inside the buffer.
  binding_->Get(nullptr, tiny, 2);
  EXPECT_EQ(tiny[1], 0);
}

// The key picks the mapper, path is where the token is offered, and exportPath is where it goes
// out, which can differ: "CollationUnit" goes out as "CollationUnitSetting", and "DuplexUnit"
// changes its case. collected tells whether the import also makes an entry in the collector.
struct RoundTrip {
  const char16_t* key;
  const char* path;
  const char* token;
  int32_t id;
  int16_t value;
  const char* exportPath;
  bool collected;
};

// Each mapper's rows: import the token, then export the setting back.
TEST_F(MapperTest, InstalledOptionsRoundTripThroughTheModule) {
  // The tree is kept from row to row, so the order counts. "NotInstalled" comes before "Installed"
  // for 308 because that setting starts at 1, and the row for "DeviceIsCopister" takes 310 back to
  // 0 after the "CollationUnit" row has set it to 1.
  const RoundTrip cases[] = {
      {u"ManualDuplex", "physical/ManualDuplex", "Enabled", 245, 3, "physical/ManualDuplex", true},
      {u"ManualDuplex", "physical/ManualDuplex", "Disabled", 245, 0, "physical/ManualDuplex", true},
      {u"DuplexUnit", "physical/DuplexUnit", "NotInstalled", 308, 0, "physical/duplexunit", true},
      {u"DuplexUnit", "physical/DuplexUnit", "Installed", 308, 1, "physical/duplexunit", true},
      {u"PrinterHardDisk", "physical/PrinterHardDisk", "Installed", 239, 1, "physical/PrinterHardDisk", true},
      {u"BinderUnit", "physical/BinderUnit", "Installed", 613, 1, "physical/binderunit", true},
      {u"EnvFeeder", "physical/EnvFeeder", "Installed", 275, 1, "physical/EnvFeeder", false},
      {u"ScannerChoice", "physical/ScannerChoice", "Installed", 918, 1, "physical/ScannerChoice", false},
      {u"CollationUnit", "physical/CollationUnit", "TRUE", 310, 1, "physical/CollationUnitSetting", false},
      {u"DeviceIsCopister", "physical/DeviceIsCopister", "NotInstalled", 310, 0, "physical/DeviceIsCopister", false},
      {u"MonoChromeChoice", "physical/MonoChromeChoice", "ON", 518, 1, "physical/MonoChromeChoice", false},
      {u"JobRetention", "physical/JobRetention", "Enabled", 520, 1, "physical/JobRetention", false},
      {u"JobRetentionAvailable", "physical/JobRetentionAvailable", "TRUE", 441, 1, "physical/JobRetentionAvailable",
       false},
      {u"ScaleFromLargePaper", "physical/ScaleFromLargePaper", "TRUE", 915, 1, "physical/ScaleFromLargePaper", false},
      {u"ScaleFromLargePaper", "physical/ScaleFromLargePaper", "FALSE", 915, 0, "physical/ScaleFromLargePaper", false},
      {u"Memory", "physical/Memory", "128", 925, 128, "physical/Memory", true},
      {u"DriverWorkSpaceSetting", "physical/DriverWorkSpaceSetting", "12", 307, 12,
       "physical/DriverWorkSpaceSetting", true},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.path + std::string(" ") + c.token);
    companion_->Set(c.path, c.token);
    const uint32_t before = collector_->Count();
    ASSERT_EQ(Import(c.key), 1);
    EXPECT_EQ(Setting(c.id), c.value);
    // A collecting mapper adds one entry and the others leave the count alone. The ManualDuplex
    // row, for example, goes from 0 to 1, the EnvFeeder row from 0 to 0.
    EXPECT_EQ(collector_->Count(), before + (c.collected ? 1 : 0));
    if (c.collected) EXPECT_NE(collector_->FindById(c.id), nullptr);
    ASSERT_EQ(Export(c.key), 1);
    // The setting was just imported from this token, so the export has to find the same token
    // again from the stored value alone.
    EXPECT_EQ(companion_->Exported(c.exportPath), c.token);
    // Every row gets an empty collector. Otherwise an entry made by the first ManualDuplex row
    // would still be found in the second and hide a missing one.
    DeleteIfUnreferenced(collector_.release());
    collector_.reset(new GAttributeComposite(1101));
  }
}

// Carries no expected value, because the expected result is whatever the setting held before.
struct Refused {
  const char16_t* key;
  const char* path;
  const char* token;
  int32_t id;
};

// Tokens not in the table (case counts), numbers the setting cannot hold and
// text that is not a number are refused and change nothing.
TEST_F(MapperTest, TokensTheSettingCannotTakeChangeNothing) {
  // The large numbers look for values cut to 16 bits: 65537 would turn into 1 and 65535 into -1.
  // "12MB" begins with a number but must not be read as 12. 40 is too much for setting 307, which
  // takes 12 in the round trip above.
  const Refused cases[] = {
      {u"DuplexUnit", "physical/DuplexUnit", "installed", 308},
      {u"ManualDuplex", "physical/ManualDuplex", "On", 245},
      {u"Memory", "physical/Memory", "0", 925},
      {u"Memory", "physical/Memory", "-2", 925},
      {u"Memory", "physical/Memory", "65537", 925},
      {u"Memory", "physical/Memory", "65535", 925},
      {u"Memory", "physical/Memory", "12MB", 925},
      {u"Memory", "physical/Memory", "", 925},
      {u"DriverWorkSpaceSetting", "physical/DriverWorkSpaceSetting", "40", 307},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.path + std::string(" '") + c.token + "'");
    const int16_t before = Setting(c.id);
    companion_->Set(c.path, c.token);
    EXPECT_EQ(Import(c.key), 0);
    EXPECT_EQ(Setting(c.id), before);
  }
  // Checked once after the loop, as the same collector serves all rows: not one of the refused
  // tokens may have been reported as a change.
  EXPECT_EQ(collector_->Count(), 0u);
  // A number with blanks around it is a number.
  companion_->Set("physical/Memory", " 256 ");
  EXPECT_EQ(Import(u"Memory"), 1);
  EXPECT_EQ(Setting(925), 256);
}

// The mapper selects a feature first and reads its token second, and the two call counts show how
// far it got.
TEST_F(MapperTest, AFeatureTheModuleLacksReadsNothing) {
  // The module holds no token for this feature, so the selection fails and Get is never called.
  // Setting 308 keeps its 1.
  EXPECT_EQ(Import(u"DuplexUnit"), 0);
  EXPECT_EQ(Setting(308), 1);
  EXPECT_EQ(companion_->Calls("Get"), 0);
  // Without its group the mapper asks the module nothing.
  DeleteIfUnreferenced(tree_->RemoveById(365));
  companion_->Set("physical/DuplexUnit", "Installed");
  EXPECT_EQ(Import(u"DuplexUnit"), 0);
  EXPECT_EQ(Export(u"DuplexUnit"), 0);
  // The one selection counted is from the first import. With group 365 gone, neither the import
  // nor the export gets as far as the module, even though it has a token by now.
  EXPECT_EQ(companion_->Calls("SetContext"), 1);
}

TEST_F(MapperTest, ARefusedExportIsNotReportedAsDone) {
  companion_->Refuse("physical/ManualDuplex");
  companion_->Refuse("physical/Memory");
  // The setting is 0, which has the token "Disabled", so the 0 returned here comes from the
  // module's refusal. A mapper has to pass that on and not report the token as sent.
  EXPECT_EQ(Export(u"ManualDuplex"), 0);
  EXPECT_EQ(Export(u"Memory"), 0);
  // Not among the refused paths, so one refusal does not carry over to other settings. Setting 239
  // is 0 in the new tree, hence "NotInstalled".
  EXPECT_EQ(Export(u"PrinterHardDisk"), 1);
  EXPECT_EQ(companion_->Exported("physical/PrinterHardDisk"), "NotInstalled");
  // A value without a token exports nothing.
  static_cast<GValueAttribute*>(tree_->FindById(245))->SetValue(1);
  EXPECT_EQ(Export(u"ManualDuplex"), 0);
}

TEST_F(MapperTest, OptionalPaperSourceIsInstalledAndRemoved) {
  GPaperHandlingDevice* tray = Device("Optional Tray 3");
  ASSERT_NE(tray, nullptr);
  // The tray has to be out at the start, or the check after the import would prove nothing.
  ASSERT_EQ(tray->IsInstalled(), 0);
  companion_->Set("physical/OptionalPaperSources", "Optional Tray 3");
  EXPECT_EQ(Import(u"OptionalPaperSources"), 1);
  EXPECT_EQ(Text(315), "Optional Tray 3");
  // Two things must move together: the name kept in setting 315 and the installed flag of the
  // device in the driver. The export reads the first, while the driver's paper handling depends on
  // the second.
  EXPECT_EQ(tray->IsInstalled(), 1);
  EXPECT_EQ(Export(u"OptionalPaperSources"), 1);
  EXPECT_EQ(companion_->Exported("physical/OptionalPaperSources"), "Optional Tray 3");
  companion_->Set("physical/OptionalPaperSources", "None");
  // "None" is a token the mapper knows and not a refusal, so the import answers 1 and takes the
  // tray out again.
  EXPECT_EQ(Import(u"OptionalPaperSources"), 1);
  EXPECT_EQ(Text(315), "");
  EXPECT_EQ(tray->IsInstalled(), 0);
  EXPECT_EQ(Export(u"OptionalPaperSources"), 1);
  EXPECT_EQ(companion_->Exported("physical/OptionalPaperSources"), "None");
}

TEST_F(MapperTest, AccessoryOutputBinsFollowTheAccessory) {
  MPersistentComponent* pool = Context()->GetDeviceConfiguration()->FindById(90);
  // The test brings its own output devices and puts them into the driver's pool. They are not
  // deleted here; the pointers are kept only to look at the installed flag after each import.
  auto* finisher = new GPaperHandlingDevice(OutputAccessory::kE, GPaperHandlingDevice::kOutputDevice, 1, 0, 0, 0, 0);
  pool->Insert(finisher);
  auto* stacker = new GPaperHandlingDevice(OutputAccessory::kA, GPaperHandlingDevice::kOutputDevice, 1, 0, 0, 0, 0);
  pool->Insert(stacker);
  companion_->Set("physical/AccessoryOutputBins", OutputAccessory::kE);
  EXPECT_EQ(Import(u"AccessoryOutputBins"), 1);
  EXPECT_EQ(Text(316), OutputAccessory::kE);
  // Settings 311 and 981 follow the kind of accessory: both become 1 with this one and drop back
  // to 0 further down, when the other takes its place.
  EXPECT_EQ(Setting(311), 1);
  EXPECT_EQ(Setting(981), 1);
  EXPECT_EQ(finisher->IsInstalled(), 1);
  EXPECT_EQ(Export(u"AccessoryOutputBins"), 1);
  EXPECT_EQ(companion_->Exported("physical/AccessoryOutputBins"), OutputAccessory::kE);
  // Another accessory takes the finisher's place.
  companion_->Set("physical/AccessoryOutputBins", OutputAccessory::kA);
  EXPECT_EQ(Import(u"AccessoryOutputBins"), 1);
  // There is room for one accessory at a time, so naming a new one also has to take the old one
  // out of the driver, not just overwrite the name.
  EXPECT_EQ(finisher->IsInstalled(), 0);
  EXPECT_EQ(stacker->IsInstalled(), 1);
  EXPECT_EQ(Setting(311), 0);
  EXPECT_EQ(Setting(981), 0);
  // Removing it reaches the driver.
  companion_->Set("physical/AccessoryOutputBins", "NotInstalled");
  EXPECT_EQ(Import(u"AccessoryOutputBins"), 1);
  EXPECT_EQ(Text(316), "");
  // The device is looked at directly because a cleared setting alone would not show whether the
  // driver had been told.
  EXPECT_EQ(stacker->IsInstalled(), 0);
  EXPECT_EQ(Export(u"AccessoryOutputBins"), 1);
  EXPECT_EQ(companion_->Exported("physical/AccessoryOutputBins"), "NotInstalled");
}

TEST_F(MapperTest, BundleAppliesTheNamedPresetOnly) {
  // Made directly instead of through the helper, which looks mappers up by key.
  GBundleMapper bundle(binding_.get(), Context());
  // The new tree has no node 296, so this is the fallback -999. An unknown bundle must leave it
  // so, while "QVDraft" brings the setting in with the value 1.
  const int32_t before = FindValueOr(tree_.get(), 296, -999);
  companion_->Set("physical/Bundles", "QVUnknown");
  EXPECT_EQ(bundle.Import(tree_.get(), collector_.get()), 0);
  EXPECT_EQ(FindValueOr(tree_.get(), 296, -999), before);
  companion_->Set("physical/Bundles", "QVDraft");
  EXPECT_EQ(bundle.Import(tree_.get(), collector_.get()), 1);
  EXPECT_EQ(FindValueOr(tree_.get(), 296, -999), 1);
}

// The base's lock markers, as the job-option mappers use them: "TRUE" or
// "true" locks the setting, with one marker however often it is imported
// (the list is stored with the printer's settings, which every printer
// initialisation imports into again); any other lock text neither locks nor
// unlocks.
TEST_F(MapperTest, LockMarkersAreKeptOncePerSetting) {
  static constexpr GTokenRow kRows[] = {{1, u"Upper"}, {2, u"Lower"}};
  // Describes a mapper for the value 265 in group 362 with the two rows above. The 2 is the number
  // of rows and has to change with them; 248 is the id that goes into the lock marker.
  const GTableSpec spec{u"printing/OutputBin", nullptr, {362, 265}, kRows, 2, 255, GCollect::kNew, false, 248};
  // Counts the matching entries instead of looking one up, since a lookup could not tell one
  // marker from two. It finds the list anew on each call, so it goes on working after the list is
  // replaced further down, but it needs group 366 to be there.
  auto locked = [&] {
    int count = 0;
    MComponentIterator* it = tree_->FindById(1102)->CreateIterator();
    while (it->Advance()) count += FindValueOr(it->Current(), 0, 0) == 248 ? 1 : 0;
    delete it;
    return count;
  };
  companion_->Set("printing/OutputBin", "Lower");
  // "True" is in the list because just the two spellings "TRUE" and "true" lock; the comparison
  // does not ignore case in general. The token itself is good each time, so the import still
  // answers 1.
  for (const char* text : {"FALSE", "True", "yes", ""}) {
    companion_->SetLock("printing/OutputBin", text);
    EXPECT_EQ(GTableMapper(binding_.get(), spec).Import(tree_.get(), collector_.get()), 1) << text;
    EXPECT_EQ(locked(), 0) << text;
  }
  // The first pass adds the marker and the next two have to find it there, so the count stays at 1
  // and does not grow to 3.
  for (const char* text : {"TRUE", "true", "TRUE"}) {
    companion_->SetLock("printing/OutputBin", text);
    EXPECT_EQ(GTableMapper(binding_.get(), spec).Import(tree_.get(), collector_.get()), 1) << text;
    EXPECT_EQ(locked(), 1) << text;
  }
  // "Lower" is the row with value 2. The collector has been through all the imports above and
  // still gives the value under the id of the setting.
  EXPECT_EQ(FindValueOr(collector_.get(), 265, -999), 2);
  // An unlocking text leaves the marker; a token the table lacks still reads
  // the lock.
  companion_->SetLock("printing/OutputBin", "false");
  companion_->Set("printing/OutputBin", "Middle");
  // Two answers in one import: 0 because "Middle" is not in the table, while the marker made
  // earlier stays.
  EXPECT_EQ(GTableMapper(binding_.get(), spec).Import(tree_.get(), collector_.get()), 0);
  EXPECT_EQ(locked(), 1);
  // The list is swapped for an empty one so that a marker found afterwards must be new. "Middle"
  // is still set, so the import answers 0 and yet leaves one marker: the lock does not depend on
  // the token.
  DeleteIfUnreferenced(tree_->FindById(366)->RemoveById(1102));
  tree_->FindById(366)->Insert(new GAttributeComposite(1102));
  companion_->SetLock("printing/OutputBin", "TRUE");
  EXPECT_EQ(GTableMapper(binding_.get(), spec).Import(tree_.get(), collector_.get()), 0);
  EXPECT_EQ(locked(), 1);
  // Without the storage group the value is applied and no marker made.
  DeleteIfUnreferenced(tree_->RemoveById(366));
  companion_->Set("printing/OutputBin", "Upper");
  companion_->SetLock("printing/OutputBin", "TRUE");
  // Passes no collector either, so a mapper has to work without a place to report changes.
  EXPECT_EQ(GTableMapper(binding_.get(), spec).Import(tree_.get(), nullptr), 1);
  // "Upper" is the row with value 1; the last value applied was 2, so the import did reach the
  // setting.
  EXPECT_EQ(FindValueOr(tree_.get(), 265, -999), 1);
}

}  // namespace

}  // namespace mappers_test
