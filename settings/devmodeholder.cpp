// Settings holder: DEVMODE loading, job settings, pools, defaults, the
// application-flag gate and the per-user DEVMODE copy. See the header.
#include "settings/devmodeholder.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "core/configuration.h"
#include "core/osfactry.h"
#include "core/osfwin32.h"
#include "core/streamholder.h"
#include "settings/peripheralgroups.h"
#include "settings/state.h"
#include "platform/classlib/flavour.h"
#include "platform/classlib/rwobjectio.h"
#include "platform/os/registry.h"
#include "platform/os/store.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/devmode.h"
#include "settings/printerdatacache.h"
#include "settings/rangeattribute.h"
#include "settings/settingsclasses.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

namespace A = AttributeId;

namespace {

std::atomic<uint32_t> gProcessAppFlags{0};

constexpr const char* kGateKey = "SOFTWARE\\Quvantis\\QV FA Drivers";
constexpr const char* kGateValue = "EnableDevmodeAppflag";
constexpr const char* kUserDevmodeKey = "Printers\\DevModes2";
constexpr const char16_t* kNone = u"<none>";

// The application flags the graphics library takes from a DEVMODE's stamp:
// the compatibility bits it acts on whose cost stays that of the job. The
// bits that turn the whole job into raster output (0x200000, 0x400000,
// 0x04000000, 0x08000000) are not among them: the word comes with the
// DEVMODE, from whoever made it, and those bits alone could multiply a
// page's size by thousands. Rasterising stays the user's choice (setting
// 255 of the job).
constexpr uint32_t kStampedAppFlags = 0x1 | 0x4 | 0x8 | 0x20 | kAppFlagMonochrome | kAppFlagPaperFromPool | 0x2000 |
                                      0x20000 | kAppFlagPublicOnly | 0x80000 | 0x800000 | 0x02000000 | 0x10000000 |
                                      0x40000000;

// The stamp of a DEVMODE: only a DEVMODE of this driver's whole layout
// carries one (the interface library stamps no other), so any other private
// part, however its bytes read, gives no flags.
uint32_t StampedAppFlags(std::span<const uint8_t> dm) {
  namespace L = DevmodeLayout;
  if (dm.size() != L::kTotalSize || L::GetU16(dm, L::kSizeOffset) != L::kPublicSize ||
      L::GetU16(dm, L::kDriverExtraOffset) != L::kPrivateSize || L::GetU16(dm, L::kTotalSizeOffset) != L::kTotalSize ||
      L::GetU16(dm, L::kHeaderSizeOffset) != L::kHeaderSize)
    return 0;
  return L::GetU32(dm, L::kFlagsOffset) & kStampedAppFlags;
}

template <class F>
void ForEachChild(MPersistentComponent* node, F&& f) {
  if (node == nullptr || node->IsComposite() == 0) return;
  std::unique_ptr<MComponentIterator> it(node->CreateIterator());
  if (!it) return;
  std::vector<MPersistentComponent*> children;
  while (it->Advance()) children.push_back(it->Current());
  for (MPersistentComponent* child : children)
    if (!f(child)) return;
}

GAttributeComposite* AsGroup(MPersistentComponent* node) { return dynamic_cast<GAttributeComposite*>(node); }

bool ValueOf(MPersistentComponent* tree, int32_t id, int16_t* value) {
  GValueAttribute* node = FindValueAttribute(tree, id);
  if (node == nullptr) return false;
  *value = node->GetValue();
  return true;
}

void DisposeNode(MPersistentComponent* node) {
  if (node != nullptr) DeleteIfUnreferenced(node);
}

// A node the caller owns until it hands it on: memory running out part way
// frees it.
class Owned {
 public:
  explicit Owned(MPersistentComponent* node = nullptr) : node_(node) {}
  ~Owned() { DisposeNode(node_); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  void Hold(MPersistentComponent* node) { node_ = node; }
  void Release() { node_ = nullptr; }

 private:
  MPersistentComponent* node_;
};

// Takes the group out of the tree, or makes an empty one.
GAttributeComposite* TakeGroup(GAttributeComposite* tree, int32_t id, bool* found) {
  MPersistentComponent* node = tree->RemoveById(id);
  *found = node != nullptr;
  if (auto* group = AsGroup(node)) return group;
  DisposeNode(node);
  *found = false;
  return new GAttributeComposite(id);
}

bool IsHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

char16_t LowerChar(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

size_t FindNoCase(const std::u16string& text, const std::u16string& word) {
  if (word.empty() || text.size() < word.size()) return std::u16string::npos;
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    size_t j = 0;
    while (j < word.size() && LowerChar(text[i + j]) == LowerChar(word[j])) ++j;
    if (j == word.size()) return i;
  }
  return std::u16string::npos;
}

}  // namespace

// ---- free helpers -----------------------------------------------------------------

bool IsCanonicalUuid(const std::u16string& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != u'-' : !IsHex(text[i])) return false;
  }
  return true;
}

std::u16string PresetNameFromDriverName(const std::u16string& driverName) {
  size_t at = FindNoCase(driverName, u"series");
  if (at == std::u16string::npos) at = FindNoCase(driverName, u"pcl");
  if (at == std::u16string::npos) return driverName;
  // The separator before the word goes too; a match at the start leaves nothing.
  return at == 0 ? std::u16string() : driverName.substr(0, at - 1);
}

int32_t StripAttribute(MPersistentComponent* tree, int32_t id) {
  if (tree == nullptr) return 0;
  int32_t count = 0;
  while (MPersistentComponent* node = tree->RemoveById(id)) {
    DisposeNode(node);
    ++count;
  }
  return count;
}

// ---- construction -----------------------------------------------------------------

GDevmodeHolder::GDevmodeHolder() : printerData_(std::make_unique<GPrinterDataCache>()) {}

GDevmodeHolder::~GDevmodeHolder() { delete devmode_; }

GPrinterDataCache& GDevmodeHolder::PrinterData(uint32_t printer) {
  // The stamp is taken before anything is read under it: data changed after
  // it only makes the next check drop the entries.
  // Other processes' changes are looked for once a call (the query costs as
  // much as a small read); this process's own changes move the stamp at once.
  if (!storeStampCurrent_ || StoreLocalChangeStamp() != storeStamp_) {
    storeStamp_ = StoreChangeStamp();
    storeStampCurrent_ = true;
  }
  GPrinterDataCache::Key key;
  key.store = storeStamp_;
  key.model = SchemaGeneration();
  key.modelRoot = GetModelRoot();
  key.handle = printer;
  key.appFlags = GetAppFlags();
  key.colourMode = ModelColourMode();
  key.printer = PrinterNameRef();
  key.driver = DriverNameRef();
  printerData_->Validate(key);
  return *printerData_;
}

void GDevmodeHolder::ForgetPrinterData() { printerData_->Clear(); }

GDevmode* GDevmodeHolder::NewDevmode(uint32_t printer) {
  // Without a printer the object holds the defaults, which follow the model's
  // configuration as it is now: made afresh.
  if (printer == 0) return new GDevmode(this, printer);
  GPrinterDataCache& cache = PrinterData(printer);
  if (GDevmode* copy = cache.NewPrinterDevmode()) return copy;
  auto* made = new GDevmode(this, printer);
  if (made->IsFromPrinter()) cache.KeepPrinterDevmode(*made);
  return made;
}

void GDevmodeHolder::SetProcessAppFlags(uint32_t flags) { gProcessAppFlags.store(flags); }
uint32_t GDevmodeHolder::ProcessAppFlags() { return gProcessAppFlags.load(); }

uint32_t GDevmodeHolder::PrinterHandle() { return 0; }

void GDevmodeHolder::ReplaceDevmode() {
  delete devmode_;
  devmode_ = nullptr;
  devmode_ = NewDevmode(PrinterHandle());
}

GDevmode* GDevmodeHolder::RenewDevmode(uint32_t printer) {
  delete devmode_;
  devmode_ = nullptr;
  devmode_ = NewDevmode(printer);
  return devmode_;
}

void GDevmodeHolder::DropDevmode() {
  delete devmode_;
  devmode_ = nullptr;
}

GAttributeComposite* GDevmodeHolder::GetDevmodeSettings() {
  return devmode_ != nullptr ? AsGroup(devmode_->Settings()) : nullptr;
}

// ---- loading ----------------------------------------------------------------------

int32_t GDevmodeHolder::LoadDevMode(std::span<const uint8_t> dm) {
  const bool withDm = !dm.empty();
  bool replaced = false;
  if (devmode_ != nullptr) {
    if (withDm) {
      if (devmode_->EqualBuffers(dm) != 0) return 1;
      loadedFromDefaults_ = 0;
    } else {
      if (loadedFromDefaults_ != 0) {
        ReplaceDevmode();
        // A printer without a stored DEVMODE gets the defaults applied, as
        // at the first load: a reused driver answers what a new one would.
        if (devmode_->IsFromPrinter()) return 1;
        replaced = true;
      }
      loadedFromDefaults_ = 1;
    }
  } else {
    loadedFromDefaults_ = withDm ? 0 : 1;
  }

  staleFlags_ = 0xFFFFFFFFu;
  if (!replaced) ReplaceDevmode();
  if (devmode_->IsFromPrinter()) {
    if (GAttributeComposite* physical = ReadStoredObject(A::PhysicalGroup)) {
      Owned hold(physical);
      ApplyInstalledOptions(physical);
    }
    devmode_->FixCollate(devmode_->Buffer());
  } else if (GAttributeComposite* defaults = BuildDefaults()) {
    Owned hold(defaults);
    // The printer's stored groups stay; only missing ones are made.
    ApplySettingsTo(defaults, PoolWrite::kMissingOnly);
  }

  int32_t result = 1;
  if (withDm) {
    // The application flags that the interface library stamped.
    if (kKernelMode) SetAppFlags(StampedAppFlags(dm));
    const int32_t merged = devmode_->MergeFrom(dm);
    result = merged != 0 ? merged : 1;
  }
  if (GOSFactory* factory = GetOSFactory()) factory->SetTimeBias(devmode_->TimeBias());
  if (withDm && devmode_->IsFromPrinter()) emf_ = devmode_->IsEmfDataType() ? 1 : 0;
  return result;
}

// ---- writing ----------------------------------------------------------------------

int32_t GDevmodeHolder::ApplySettings(GAttributeComposite* tree, int32_t write) {
  return ApplySettingsTo(tree, write == 1 ? PoolWrite::kAll : PoolWrite::kNone);
}

int32_t GDevmodeHolder::ApplySettingsTo(GAttributeComposite* tree, PoolWrite write) {
  if (tree == nullptr) return 0;
  if (auto* papers = tree->FindById(A::UserCustomSizes); papers != nullptr && papers->IsComposite() != 0)
    papers->Clear();
  ApplyInstalledOptions(tree);

  // Taken out while the rest is stored; owned here until they go back.
  MPersistentComponent* deviceSettings = tree->RemoveById(A::DeviceSettingsGroup);
  Owned holdDevice(deviceSettings);
  constexpr int32_t kIds[] = {A::Group368, A::StorageGroup, A::PhysicalGroup};
  GAttributeComposite* groups[3] = {};
  Owned holdGroups[3];
  bool found[3] = {};
  for (int i = 0; i < 3; ++i) holdGroups[i].Hold(groups[i] = TakeGroup(tree, kIds[i], &found[i]));

  bool ok = true;
  if (write == PoolWrite::kMissingOnly) unreadablePools_.clear();
  if (!kKernelMode && write != PoolWrite::kNone) {
    for (int i = 0; i < 3; ++i) {
      if (write == PoolWrite::kMissingOnly && StoredPoolExists(kIds[i])) {
        GAttributeComposite* stored = ReadStoredObject(kIds[i]);
        Owned holdStored(stored);
        // The printer's installed options, not the defaults', describe the model.
        if (stored != nullptr && kIds[i] == A::PhysicalGroup) ApplyInstalledOptions(stored);
        // One that cannot be read (an older form, damaged) is still the
        // printer's: it stays for an upgrade or an administrator to mend.
        if (stored == nullptr) {
          unreadablePools_.push_back(kIds[i]);
          ok = false;
        }
        continue;
      }
      if (kIds[i] == A::StorageGroup && perUserWatermarks_ != 0) SplitLocalWatermarks(groups[i]);
      if (WriteStoredObject(groups[i]) == 0) ok = false;
    }
  }

  if (devmode_ == nullptr) ReplaceDevmode();
  if (devmode_->StoreSettings(tree) != 1) ok = false;
  staleFlags_ |= kStaleJobSettings;

  // Insert frees a child it cannot hold.
  for (int i = 2; i >= 0; --i) {
    holdGroups[i].Release();
    tree->Insert(groups[i]);
  }
  holdDevice.Release();
  if (deviceSettings != nullptr) tree->Insert(deviceSettings);
  return ok ? 1 : 0;
}

// Pools are outside data: the object stream may create settings classes only,
// and the answer must be a settings group. The compact form creates nodes of
// the model's own schema.
GAttributeComposite* GDevmodeHolder::LoadSettingsPool(const std::string& name) {
  GOSFactory* factory = GetOSFactory();
  if (factory == nullptr || name.empty()) return nullptr;
  GPrinterDataCache& cache = PrinterData(PrinterHandle());
  constexpr auto kSettings = GPrinterDataCache::PoolKind::kSettings;
  // Only settings groups are kept, so a kept copy is one.
  if (std::optional<MPersistentComponent*> kept = cache.Pool(kSettings, name)) return AsGroup(*kept);
  GAttributeComposite* group = ReadSettingsPool(factory, name);
  cache.KeepPool(kSettings, name, group);
  return group;
}

MPersistentComponent* GDevmodeHolder::LoadPool(const std::string& name, int32_t text) {
  GPrinterDataCache& cache = PrinterData(PrinterHandle());
  const auto kind = text != 0 ? GPrinterDataCache::PoolKind::kText : GPrinterDataCache::PoolKind::kBinary;
  if (std::optional<MPersistentComponent*> kept = cache.Pool(kind, name)) return *kept;
  MPersistentComponent* tree = GDriverContext::LoadPool(name, text);
  cache.KeepPool(kind, name, tree);
  return tree;
}

GAttributeComposite* GDevmodeHolder::ReadSettingsPool(GOSFactory* factory, const std::string& name) {
  MPersistentComponent* tree = nullptr;
  if (SerialisationKind() == 1) {
    tree = factory->LoadPool(this, name, 0);
  } else {
    uint32_t length = 0;
    if (factory->GetPrinterBlob(this, name, nullptr, 0, &length) == 0 || length == 0 ||
        length > kMaxPoolBlobLength)
      return nullptr;
    std::vector<uint8_t> buffer(length);
    if (factory->GetPrinterBlob(this, name, buffer.data(), length, &length) == 0 || length > buffer.size())
      return nullptr;
    std::unique_ptr<GInputStreamHolder> holder(factory->NewInputStream(buffer.data(), length, kBinaryStream));
    RWvistream* stream = holder != nullptr ? holder->GetStream() : nullptr;
    if (stream == nullptr || !stream->good()) return nullptr;
    stream->SetClassFilter(SettingsClassFilter());
    tree = RWReadObjectAs<MPersistentComponent>(*stream);
    if (stream->fail()) {
      DisposeNode(tree);
      tree = nullptr;
    }
  }
  auto* group = tree != nullptr && tree->isA() == kAttributeCompositeClassId ? AsGroup(tree) : nullptr;
  if (group == nullptr) DisposeNode(tree);
  return group;
}

// Named by how they are read, so that a value read both ways (or with another
// fallback) is kept once for each.
uint32_t GDevmodeHolder::KeptPrinterDword(GOSFactory* factory, const std::string& name, uint32_t fallback) {
  GPrinterDataCache& cache = PrinterData(PrinterHandle());
  const std::string key = "printer-dword:" + std::to_string(fallback) + ":" + name;
  if (std::optional<uint32_t> kept = cache.Number(key)) return *kept;
  const uint32_t value = factory->GetPrinterDword(this, name, fallback);
  cache.KeepNumber(key, value);
  return value;
}

std::u16string GDevmodeHolder::KeptPrinterString(GOSFactory* factory, const std::string& name,
                                                 const std::u16string& fallback) {
  GPrinterDataCache& cache = PrinterData(PrinterHandle());
  const std::string key = "printer-string:" + Utf16ToUtf8(fallback) + ":" + name;
  if (const std::u16string* kept = cache.Text(key)) return *kept;
  std::u16string value = factory->GetPrinterString(this, name, fallback);
  cache.KeepText(key, value);
  return value;
}

bool GDevmodeHolder::StoredPoolExists(int32_t groupId) {
  GOSFactory* factory = GetOSFactory();
  // A stored pool is its chunk count and the chunks; a count is never 0.
  return factory != nullptr && factory->GetPrinterDword(this, std::to_string(groupId), 0) != 0;
}

GAttributeComposite* GDevmodeHolder::ReadStoredObject(int32_t groupId) {
  return LoadSettingsPool(std::to_string(groupId));
}

int32_t GDevmodeHolder::WriteStoredObject(const GAttributeComposite* tree) {
  GOSFactory* factory = GetOSFactory();
  if (factory == nullptr || tree == nullptr) return 0;
  // The hold PIN belongs to one job, never to the printer.
  MPersistentComponent* copy = tree->DeepCopy();
  Owned hold(copy);
  StripAttribute(copy, HolderKeys::kHoldPin);
  return factory->SavePool(this, std::to_string(tree->GetId()), copy);
}

void GDevmodeHolder::ApplySettingsPools(GAttributeComposite* tree) {
  if constexpr (kKernelMode) return;
  GOSFactory* factory = GetOSFactory();
  GConfiguration* configuration = GetDeviceConfiguration();
  if (factory == nullptr || configuration == nullptr || tree == nullptr) return;
  MPersistentComponent* physical = tree->FindById(A::PhysicalGroup);
  ForEachChild(FindConfigurationNode(A::PrinterDataValueMap), [&](MPersistentComponent* pair) {
    int16_t id = 0;
    auto* name = pair->IsComposite() != 0 ? dynamic_cast<GStringAttribute*>(pair->FindByClassId(
                                                GStringAttribute::kClassId))
                                          : nullptr;
    auto* idNode = pair->IsComposite() != 0 ? dynamic_cast<GValueAttribute*>(pair->FindByClassId(
                                                  GValueAttribute::kClassId))
                                            : nullptr;
    if (name == nullptr || idNode == nullptr || physical == nullptr) return true;
    id = idNode->GetValue();
    MPersistentComponent* target = physical->FindById(id);
    if (auto* value = dynamic_cast<GValueAttribute*>(target)) {
      const uint32_t read = KeptPrinterDword(factory, name->String(), 0xFFFFFFFFu);
      if (read != 0xFFFFFFFFu) value->SetValue(static_cast<int16_t>(read));
    } else if (auto* text = dynamic_cast<GStringAttribute*>(target)) {
      const std::u16string read = KeptPrinterString(factory, name->String(), kNone);
      if (read != kNone) text->SetString(Utf16ToUtf8(read));
    } else if (auto* range = dynamic_cast<GRangeAttribute*>(target)) {
      const uint32_t read = KeptPrinterDword(factory, name->String(), 0xFFFFFFFFu);
      const auto v = static_cast<int32_t>(read);
      if (read != 0xFFFFFFFFu && v >= range->GetMin() && v <= range->GetMax())
        range->SetValue(static_cast<int16_t>(v));
    }
    return true;
  });
  // East Asian code pages.
  if (auto* flag = dynamic_cast<GValueAttribute*>(configuration->FindById(A::PsTrueTypeDefault))) {
    // Read at every rebuild of the defaults: kept while the store holds.
    GPrinterDataCache& cache = PrinterData(PrinterHandle());
    std::optional<uint32_t> cp = cache.Number("machine:OEMCP");
    if (!cp) {
      cp = factory->ReadMachineDword("SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", "OEMCP", 0);
      cache.KeepNumber("machine:OEMCP", *cp);
    }
    flag->SetValue(*cp == 932 || *cp == 936 || *cp == 949 || *cp == 950 || *cp == 1361 ? 1 : 0);
  }
}

// ---- defaults and job settings ------------------------------------------------------

GAttributeComposite* GDevmodeHolder::NewDefaultSettings() { return NewDefaults(true); }

GAttributeComposite* GDevmodeHolder::NewDefaults(bool withPaperList) {
  GConfiguration* configuration = GetDeviceConfiguration();
  if (configuration == nullptr) return nullptr;
  auto* base = AsGroup(FindConfigurationNode(A::SerializationGroup));
  // Owned here until complete: memory running out part way leaks nothing.
  std::unique_ptr<GAttributeComposite> held(base != nullptr ? AsGroup(base->DeepCopy()) : new GAttributeComposite);
  GAttributeComposite* tree = held.get();
  if (tree == nullptr) return nullptr;
  tree->SetId(A::DefaultsGroup);

  auto* printer = GetModelRoot() != nullptr ? dynamic_cast<MPeripheralGroups*>(GetModelRoot()->FindById(A::PrinterNode))
                                            : nullptr;
  auto settingsNode = [&](int32_t id) -> MPersistentComponent* {
    MPersistentComponent* settings = printer != nullptr ? printer->GetSettings() : nullptr;
    MPersistentComponent* node = settings != nullptr ? settings->FindById(id) : nullptr;
    return node != nullptr ? node : FindConfigurationNode(id);
  };
  auto copyAs = [&](int32_t from, int32_t to) -> std::unique_ptr<GAttributeComposite> {
    auto* source = AsGroup(settingsNode(from));
    if (source == nullptr) return nullptr;
    std::unique_ptr<GAttributeComposite> copy(AsGroup(source->DeepCopy()));
    copy->SetId(to);
    StripAttribute(tree, to);
    return copy;
  };
  if (std::unique_ptr<GAttributeComposite> printing = copyAs(A::DocumentGroup, A::PrintingGroup)) {
    StripAttribute(printing.get(), A::CurrentMedia);
    StripAttribute(printing.get(), A::PaperSizeKey);
    printing->Insert(new GValueAttribute(GetDefaultPaperKey(), A::PaperSizeKey));
    tree->Insert(printing.release());
  }
  if (std::unique_ptr<GAttributeComposite> page = copyAs(A::PageGroup, A::PageDefaultsGroup))
    tree->Insert(page.release());

  ApplyDefaultPreset(tree);
  ApplySettingsPools(tree);
  if (withPaperList) RebuildUserPaperList(tree);
  return held.release();
}

void GDevmodeHolder::ApplyDefaultPreset(GAttributeComposite* tree) {
  std::u16string base = kNone;
  // Read at every rebuild of the defaults: kept while the printer's data holds.
  if (GOSFactory* factory = GetOSFactory()) base = KeptPrinterString(factory, "Base", kNone);
  if (!base.empty() && base != kNone) {
    FindNamedPreset(base, tree);
    return;
  }
  int16_t byDriver = 0;
  if (!ConfigurationValue(A::PresetByDriverName, &byDriver) || byDriver != 1) return;
  const std::u16string name = PresetNameFromDriverName(DriverName());
  if (!name.empty()) FindNamedPreset(name, tree);
}

GAttributeComposite* GDevmodeHolder::CreateJobSettings() {
  if (devmode_ == nullptr) LoadDevMode({});
  constexpr int32_t kIds[] = {A::PhysicalGroup, A::StorageGroup, A::Group368};
  GAttributeComposite* groups[3] = {};
  Owned holdGroups[3];
  for (int i = 0; i < 3; ++i) holdGroups[i].Hold(groups[i] = ReadStoredObject(kIds[i]));
  if (groups[0] != nullptr) ApplyInstalledOptions(groups[0]);
  if (groups[1] != nullptr && perUserWatermarks_ != 0) MergeLocalWatermarks(groups[1]);

  GAttributeComposite* result = nullptr;
  GAttributeComposite* fromDevmode = GetDevmodeSettings();
  const bool all = groups[0] != nullptr && groups[1] != nullptr && groups[2] != nullptr;
  if (all && fromDevmode != nullptr) {
    result = AsGroup(fromDevmode->DeepCopy());
  } else {
    // The user paper list is built once, below, from the finished settings.
    // Stored groups join after the defaults' own children, so the list the
    // rebuild finds (the one every reader of the settings finds) is the
    // defaults' own whenever that survives them; one inside a group a stored
    // group replaces goes with it.
    result = NewDefaults(false);
  }
  if (result == nullptr) result = new GAttributeComposite(A::DefaultsGroup);
  Owned holdResult(result);
  // Stored printer-level groups win over the defaults.
  for (int i = 0; i < 3; ++i) {
    if (groups[i] == nullptr) continue;
    StripAttribute(result, groups[i]->GetId());
    holdGroups[i].Release();  // Insert frees a child it cannot hold
    result->Insert(groups[i]);
  }
  RebuildUserPaperList(result);
  staleFlags_ &= ~kStaleJobSettings;
  holdResult.Release();
  SetJobSettings(result);
  return result;
}

GAttributeComposite* GDevmodeHolder::CurrentJobSettings() {
  if ((staleFlags_ & kStaleJobSettings) != 0 || GetJobSettings() == nullptr) return CreateJobSettings();
  return GetJobSettings();
}

int32_t GDevmodeHolder::UsesSourceNames() {
  GAttributeComposite* settings = CurrentJobSettings();
  MPersistentComponent* physical = settings != nullptr ? settings->FindById(A::PhysicalGroup) : nullptr;
  int16_t value = 0;
  return ValueOf(physical, A::UseSourceNames, &value) && value == 1 ? 1 : 0;
}

bool GDevmodeHolder::SourceNamesInUse() const { return const_cast<GDevmodeHolder*>(this)->UsesSourceNames() != 0; }

// ---- local watermarks ---------------------------------------------------------------

std::string GDevmodeHolder::LocalWatermarkPoolName() {
  GOSFactory* factory = GetOSFactory();
  if (factory == nullptr) return {};
  // The value comes from the print server for connections: only a real UUID
  // may become part of a registry path.
  // Read at every rebuild of the job settings that merges them.
  const std::u16string uuid = KeptPrinterString(factory, "PrinterUUID", u"");
  if (!IsCanonicalUuid(uuid)) return {};
  return "???\\" + std::to_string(kRegRootCurrentUser) + "\\" + kDriverRegistryPrefix + "\\" + Utf16ToUtf8(uuid) +
         "\\LocalWatermarkPoolData\\LocalWatermarkPool";
}

void GDevmodeHolder::SplitLocalWatermarks(const GAttributeComposite* group366) {
  GOSFactory* factory = GetOSFactory();
  const std::string name = LocalWatermarkPoolName();
  if (factory == nullptr || name.empty() || group366 == nullptr) return;
  auto* local = new GAttributeComposite(A::WatermarkList);
  ForEachChild(const_cast<GAttributeComposite*>(group366)->FindById(A::WatermarkList),
               [&](MPersistentComponent* mark) {
                 int16_t origin = 0;
                 if (ValueOf(mark, HolderKeys::kWatermarkOrigin, &origin) && origin == HolderKeys::kLocalWatermark)
                   local->Insert(mark->DeepCopy());
                 return true;
               });
  StripAttribute(local, HolderKeys::kHoldPin);
  factory->SavePool(this, name, local);
  DisposeNode(local);
}

void GDevmodeHolder::MergeLocalWatermarks(GAttributeComposite* group366) {
  auto* list = group366->FindById(A::WatermarkList);
  if (list == nullptr || list->IsComposite() == 0) {
    list = new GAttributeComposite(A::WatermarkList);
    group366->Insert(list);
  }
  ForEachChild(list, [&](MPersistentComponent* mark) {
    if (mark->IsComposite() != 0 && mark->FindById(HolderKeys::kWatermarkOrigin) == nullptr)
      mark->Insert(new GValueAttribute(HolderKeys::kPrinterWatermark, HolderKeys::kWatermarkOrigin));
    return true;
  });
  GOSFactory* factory = GetOSFactory();
  const std::string name = LocalWatermarkPoolName();
  if (factory == nullptr || name.empty()) return;
  GAttributeComposite* pool = LoadSettingsPool(name);
  if (pool != nullptr) {
    ForEachChild(pool, [&](MPersistentComponent* mark) {
      auto* text = dynamic_cast<GStringAttribute*>(mark->FindById(A::WatermarkEntryName));
      if (mark->IsComposite() == 0 || text == nullptr) return true;
      ForEachChild(list, [&](MPersistentComponent* old) {
        auto* oldName = dynamic_cast<GStringAttribute*>(old->FindById(A::WatermarkEntryName));
        if (oldName != nullptr && oldName->String() == text->String()) DisposeNode(list->Remove(old));
        return true;
      });
      MPersistentComponent* copy = mark->DeepCopy();
      StripAttribute(copy, HolderKeys::kWatermarkOrigin);
      copy->Insert(new GValueAttribute(HolderKeys::kLocalWatermark, HolderKeys::kWatermarkOrigin));
      list->Insert(copy);
      return true;
    });
  }
  DisposeNode(pool);
}

// ---- application flags and the per-user DEVMODE -----------------------------------

void GDevmodeHolder::RefreshApplicationFlags() {
  if constexpr (kKernelMode) {
    SetAppFlags(0);
    return;
  }
  uint32_t flags = ProcessAppFlags();
  if ((flags & kAppFlagPublicOnly) != 0 && IsDevmodeAppflagEnabled() == 0) flags &= ~kAppFlagPublicOnly;
  SetAppFlags(flags);
}

int32_t GDevmodeHolder::IsDevmodeAppflagEnabled() {
  GOSFactory* factory = GetOSFactory();
  if (kKernelMode || factory == nullptr) return 1;
  // Two reads with different defaults tell a missing (or mistyped) value from 0.
  uint32_t a = factory->ReadUserDword(kGateKey, kGateValue, 0);
  uint32_t b = factory->ReadUserDword(kGateKey, kGateValue, 1);
  if (a == b) return a != 0 ? 1 : 0;
  a = factory->ReadMachineDword(kGateKey, kGateValue, 0);
  b = factory->ReadMachineDword(kGateKey, kGateValue, 1);
  if (a == b) return a != 0 ? 1 : 0;
  return 1;
}

int32_t GDevmodeHolder::DevmodeSize(int32_t trim) {
  using namespace DevmodeLayout;
  if (kKernelMode) return static_cast<int32_t>(kTotalSize);
  const bool publicOnly = (GetAppFlags() & kAppFlagPublicOnly) != 0;
  if (trim != 0) {
    const std::string value = Utf16ToUtf8(PrinterName());
    RegistryValue stored;
    if (!value.empty() && RegistryGetValue(kRegRootCurrentUser, kUserDevmodeKey, value, &stored) &&
        stored.type == kRegBinary && stored.data.size() > kPublicSize) {
      std::vector<uint8_t> bytes = std::move(stored.data);
      bool rewrite = false;
      if (publicOnly) {
        bytes.resize(kPublicSize);
        PutU16(bytes, kSizeOffset, kPublicSize);
        PutU16(bytes, kDriverExtraOffset, 0);
        rewrite = true;
      } else if (bytes.size() >= kTotalSize) {
        // A full copy of ours keeps no hold PIN.
        GDevmode copy(this, 0);
        if (copy.IsValidPrivate(bytes) != 0 && copy.IsCompatible(bytes) != 0) {
          MPersistentComponent* tree = copy.ReadBlob(bytes, 0);
          if (tree != nullptr && StripAttribute(tree, HolderKeys::kHoldPin) > 0) {
            const uint16_t length = copy.WriteBlob(bytes, tree);
            if (length == 0) {
              // Cannot write it back without the PIN: keep only the public part.
              bytes.resize(kPublicSize);
              PutU16(bytes, kSizeOffset, kPublicSize);
              PutU16(bytes, kDriverExtraOffset, 0);
            }
            rewrite = true;
          }
          DisposeNode(tree);
        }
      }
      if (rewrite) RegistrySetValue(kRegRootCurrentUser, kUserDevmodeKey, value, kRegBinary, bytes.data(), bytes.size());
    }
  }
  return static_cast<int32_t>(publicOnly ? kPublicSize : kTotalSize);
}

// ---- host answers -------------------------------------------------------------------

int32_t GDevmodeHolder::IsRemotePrinter() {
  if constexpr (kKernelMode) return 0;
  // A connection's name carries its server: "\\server\printer".
  const std::u16string name = PrinterName();
  return name.size() > 2 && name[0] == u'\\' && name[1] == u'\\' ? 1 : 0;
}

std::u16string GDevmodeHolder::GetResourceModulePath() {
  GOSFactory* factory = GetOSFactory();
  if (factory == nullptr) return {};
  const std::string directory = factory->GetModuleDirectory();
  if (directory.empty()) return {};
  return Utf8ToUtf16(directory) + static_cast<char16_t>(factory->GetPathSeparator()) + GetModelString();
}
