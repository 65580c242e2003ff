#include "settings/drivercontext.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "core/configuration.h"
#include "core/localeinfo.h"
#include "core/osfactry.h"
#include "core/provider.h"
#include "core/querysession.h"
#include "core/resourcemap.h"
#include "pipeline/peripheral.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/mediapool.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

namespace {

void Own(MPersistentComponent* node) {
  if (node != nullptr) AddReference(node);
}

template <class T>
void Replace(T*& field, T* node) {
  if (field == node) return;
  Own(node);
  T* old = field;
  field = node;
  if (old != nullptr) ReleaseReference(old);
}

// Value of a 16-bit attribute node, or `fallback`.
int16_t ValueOf(MPersistentComponent* node, int16_t fallback) {
  if (auto* value = dynamic_cast<GValueAttribute*>(node)) return value->GetValue();
  return fallback;
}

template <class F>
void ForEachChild(MPersistentComponent* node, F&& f) {
  if (node == nullptr) return;
  std::unique_ptr<MComponentIterator> it(node->CreateIterator());
  if (!it) return;
  while (it->Advance()) {
    if (!f(it->Current())) return;
  }
}

std::u16string Lower(const std::u16string& text) {
  std::u16string out = text;
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

std::u16string Widen(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (unsigned char c : text) out.push_back(static_cast<char16_t>(c));
  return out;
}

}  // namespace

GDriverContext::GDriverContext() = default;

GDriverContext::~GDriverContext() {
  SetModelRoot(nullptr);
  SetPaperMapping(nullptr);
  SetSourceMapping(nullptr);
  SetResourceMappings(nullptr);
  SetJobSettings(nullptr);
  Replace(symmetricPool_, static_cast<GMediaPool*>(nullptr));
}

void GDriverContext::SetNames(const std::u16string& printer, const std::u16string& driver,
                              const std::u16string& port) {
  printerName_ = printer;
  driverName_ = driver;
  portName_ = port;
}

void GDriverContext::SetModelRoot(MPersistentComponent* root) {
  static std::atomic<uint64_t> generations{0};
  Replace(modelRoot_, root);
  modelGeneration_ = ++generations;
  dirty_ = 1;
  Replace(symmetricPool_, static_cast<GMediaPool*>(nullptr));
}
void GDriverContext::SetPaperMapping(GResourceMappingList* list) { Replace(paperMapping_, list); }
void GDriverContext::SetSourceMapping(GResourceMappingList* list) { Replace(sourceMapping_, list); }
void GDriverContext::SetResourceMappings(GResourceMappingList* list) { Replace(resourceMappings_, list); }
void GDriverContext::SetJobSettings(GAttributeComposite* settings) { Replace(jobSettings_, settings); }

GAttributeComposite* GDriverContext::EnsureJobSettings() {
  if (jobSettings_ == nullptr) CreateJobSettings();
  return jobSettings_;
}

// --- model queries -------------------------------------------------------

GConfiguration* GDriverContext::GetDeviceConfiguration() const {
  if (modelRoot_ == nullptr) return nullptr;
  auto* printer = dynamic_cast<GPeripheral*>(modelRoot_->FindById(AttributeId::PrinterNode));
  return printer != nullptr ? printer->GetConfiguration() : nullptr;
}

MPersistentComponent* GDriverContext::FindConfigurationNode(int32_t id) const {
  GConfiguration* configuration = GetDeviceConfiguration();
  return configuration != nullptr ? configuration->FindById(id) : nullptr;
}

GMediaPool* GDriverContext::GetMediaPool() const {
  return dynamic_cast<GMediaPool*>(FindConfigurationNode(AttributeId::MediaPool));
}

MPersistentComponent* GDriverContext::GetBinPool() const { return FindConfigurationNode(AttributeId::BinPool); }

MPersistentComponent* GDriverContext::GetPdlGenerator() const {
  if (modelRoot_ == nullptr) return nullptr;
  MPersistentComponent* printer = modelRoot_->FindById(AttributeId::PrinterNode);
  return printer != nullptr ? printer->FindByKind(765) : nullptr;
}

int32_t GDriverContext::GetConfigValue() const {
  return ValueOf(FindConfigurationNode(AttributeId::PsTrueTypeDefault), 0);
}

bool GDriverContext::IsNameFree(const std::string& name) const {
  bool free = true;
  ForEachChild(FindConfigurationNode(AttributeId::NameList1132), [&](MPersistentComponent* child) {
    auto* text = dynamic_cast<GStringAttribute*>(child);
    if (text != nullptr && text->String() == name) free = false;
    return free;
  });
  return free;
}

GMediaPool* GDriverContext::GetEffectiveMediaPool() {
  int16_t emulate = 0;
  int16_t symmetric = 0;
  if (jobSettings_ != nullptr) {
    emulate = ValueOf(jobSettings_->FindById(711), 0);
    symmetric = ValueOf(jobSettings_->FindById(713), 0);
  }
  if (GetDeviceConfiguration() == nullptr) return nullptr;
  if (emulate != 0) return dynamic_cast<GMediaPool*>(FindConfigurationNode(AttributeId::EmulatedMarginsMediaPool));
  GMediaPool* pool = GetMediaPool();
  if (symmetric == 0 || pool == nullptr) return pool;
  if (symmetricPool_ != nullptr) return symmetricPool_;
  auto* built = new GMediaPool(0);
  ForEachChild(pool, [&](MPersistentComponent* child) {
    auto* media = dynamic_cast<GMedia*>(child);
    if (media == nullptr) return true;
    GMediaSize paper = media->PaperSize();
    GMediaSize area = media->ImageableSize();
    GMediaPoint origin = media->ImageableOrigin();
    int32_t right = paper.width - area.width - origin.x;
    int32_t bottom = paper.height - area.height - origin.y;
    int16_t x = static_cast<int16_t>(std::max<int32_t>(origin.x, right));
    int16_t y = static_cast<int16_t>(std::max<int32_t>(origin.y, bottom));
    GMediaSize newArea{static_cast<int16_t>(paper.width - 2 * x), static_cast<int16_t>(paper.height - 2 * y)};
    built->Insert(new GMedia(media->NameString().c_str(), paper, newArea, GMediaPoint{x, y}, media->GetOrientation(),
                             media->GetMediaKey(), media->GetResolutionX(), media->GetResolutionY(), media->GetId(),
                             media->GetCode(), media->String1().c_str(), media->String2().c_str()));
    return true;
  });
  Replace(symmetricPool_, built);
  return symmetricPool_;
}

// --- virtual operations --------------------------------------------------

int32_t GDriverContext::QueryDevice() {
  constexpr int32_t kNoQuery = 603;
  std::unique_ptr<GQuerySession> query(GetProviderRegistry().CreateQuery(this, portName_, 0x10000));
  if (!query) return kNoQuery;
  GConfiguration* configuration = GetDeviceConfiguration();
  if (configuration == nullptr) return kNoQuery;
  return query->Query(configuration);
}

// Installed options are copied by the host's settings holder; the base has
// no physical group to read them from.
int32_t GDriverContext::ApplyInstalledOptions(GAttributeComposite*) { return 0; }

void GDriverContext::InvalidateCaches(GPrinterIdentity*) {
  dirty_ = 1;
  Replace(symmetricPool_, static_cast<GMediaPool*>(nullptr));
}

int32_t GDriverContext::ReleaseMemory() { return 0; }

int16_t GDriverContext::GetCachedValue() {
  if (dirty_ != 0) {
    GConfiguration* configuration = GetDeviceConfiguration();
    if (configuration != nullptr) cachedValue_ = ValueOf(configuration->FindById(AttributeId::ModelColorMode), cachedValue_);
    dirty_ = 0;
  }
  return cachedValue_;
}

// Without job settings there are no user sizes to look at, so a code that no
// model paper maps is still answered "available": the host asks before it
// has built the job, and its own validation rejects the paper later.
int32_t GDriverContext::IsPaperAvailable(int32_t orientation, uint16_t resolutionX, uint16_t resolutionY,
                                         int32_t customWindow, uint16_t windowsCode) {
  const uint16_t resolution = resolutionX;
  (void)resolutionY;
  GMediaPool* pool = GetEffectiveMediaPool();
  if (pool != nullptr) {
    GMediaSize low = GMediaPool::kNoMinimum;
    GMediaSize high = GMediaPool::kNoMaximum;
    if (customWindow != 0) {
      if (GMedia* m = pool->FindMedia(MediaKeys::kCustomMinimum, orientation, resolution)) low = m->PaperSize();
      if (GMedia* m = pool->FindMedia(MediaKeys::kCustomMaximum, orientation, resolution)) high = m->PaperSize();
    }
    std::unique_ptr<GMediaSelectIterator> it(pool->Select(orientation, resolution, resolution, low, high));
    while (it && it->Advance()) {
      GMedia* media = it->CurrentMedia();
      if (media == nullptr || paperMapping_ == nullptr) continue;
      GResourceMapping* entry = paperMapping_->FindByInternalCode(media->GetMediaKey());
      if (entry == nullptr) continue;
      if (entry->GetExternalCode() == windowsCode) return 1;
    }
  }
  if (jobSettings_ == nullptr) return 1;
  // User sizes belong to the host's forms (it overrides this question).
  return 0;
}

int32_t GDriverContext::IsRemotePrinter() { return 0; }

int32_t GDriverContext::IsSourceAvailable(uint16_t code) {
  // The trays of installed input devices whose source maps to the code.
  if (sourceMapping_ == nullptr) return 0;
  GResourceMapping* entry = sourceMapping_->FindByExternalCode(code);
  return entry != nullptr ? 1 : 0;
}

int32_t GDriverContext::IsResolutionSupported(int16_t x, int16_t y) {
  bool found = false;
  ForEachChild(FindConfigurationNode(AttributeId::ResolutionPairs), [&](MPersistentComponent* pair) {
    found = ValueOf(pair->FindById(AttributeId::ResolutionX), -1) == x &&
            ValueOf(pair->FindById(AttributeId::ResolutionY), -1) == y;
    return !found;
  });
  return found ? 1 : 0;
}

int32_t GDriverContext::WindowsPaperToMediaKey(uint16_t code, MediaKey* key) {
  GResourceMapping* entry = paperMapping_ != nullptr ? paperMapping_->FindByExternalCode(code) : nullptr;
  if (entry == nullptr) return 0;
  if (key != nullptr) *key = entry->GetInternalCode();
  return 1;
}

int32_t GDriverContext::MediaKeyToWindowsPaper(MediaKey key, uint16_t* code) {
  GResourceMapping* entry = paperMapping_ != nullptr ? paperMapping_->FindByInternalCode(key) : nullptr;
  if (entry == nullptr) return 0;
  if (code != nullptr) *code = entry->GetExternalCode();
  return 1;
}

MediaKey GDriverContext::GetDefaultPaperKey() {
  if (defaultPaperKey_ != 0) return defaultPaperKey_;
  defaultPaperKey_ = 1;
  GOSFactory* factory = GetOSFactory();
  std::unique_ptr<GLocaleInfo> locale(factory != nullptr ? factory->CreateLocaleInfo() : nullptr);
  if (locale) {
    auto country = static_cast<uint32_t>(locale->GetCountry());
    bool letter = country <= 2 || (country >= 50 && country <= 59) || (country >= 500 && country <= 599);
    defaultPaperKey_ = letter ? 1 : 23;
  }
  return defaultPaperKey_;
}

int32_t GDriverContext::CheckPaperKey(MediaKey key, int32_t, int16_t, int16_t) {
  if (key < 0 || key > 0x3FFF) return 2;
  MPersistentComponent* supported = FindConfigurationNode(AttributeId::SupportedPaperKeys);
  if (supported == nullptr) return 1;
  bool found = false;
  ForEachChild(supported, [&](MPersistentComponent* child) {
    auto* value = dynamic_cast<GValueAttribute*>(child);
    found = value != nullptr && value->GetValue() == key;
    return !found;
  });
  return found ? 1 : 2;
}

std::u16string GDriverContext::GetModelString() {
  auto* text = dynamic_cast<GStringAttribute*>(FindConfigurationNode(AttributeId::ModelString));
  return text != nullptr ? Widen(text->String()) : std::u16string();
}

int32_t GDriverContext::FindNamedPreset(const std::u16string& name, GAttributeComposite* target) {
  const std::u16string wanted = Lower(name);
  int32_t answer = 0;
  ForEachChild(FindConfigurationNode(AttributeId::Presets), [&](MPersistentComponent* preset) {
    auto* presetName = dynamic_cast<GStringAttribute*>(preset->FindById(AttributeId::PresetName));
    if (presetName == nullptr || Lower(Widen(presetName->String())) != wanted) return true;
    auto* defaults = dynamic_cast<GAttribute*>(preset->FindById(AttributeId::DefaultsGroup));
    if (target != nullptr && defaults != nullptr) target->AssignFrom(defaults);
    answer = 1;
    return false;
  });
  return answer;
}

MediaKey GDriverContext::MapPaperKey(GAttributeComposite*, MediaKey key) { return key; }

int32_t GDriverContext::ManageExtension(const std::u16string& name, int32_t) {
  int32_t allowed = ValueOf(FindConfigurationNode(AttributeId::ExtensionsAllowed), 0);
  if (name.empty()) return allowed;
  if (allowed == 0) return kExtensionsDisabled;
  // A module named here is loaded into the host later: only modules of the
  // driver's own directory, and only for a caller who may administer the printer.
  if (!IsBareModuleName(name)) return kExtensionBadName;
  if (CallerMayAdminister() == 0) return kExtensionAccessDenied;
  return kExtensionNoManager;
}

int32_t GDriverContext::UsesSourceNames() { return 0; }

int32_t GDriverContext::AllocateCustomPaperKey(MPersistentComposite*, GCustomMediaSize*) { return 0; }
int32_t GDriverContext::RemoveCustomPaper(MPersistentComposite*, GCustomMediaSize*, GAttributeComposite*) { return 0; }
int32_t GDriverContext::EnumFormsForTrays(FormCallback, void*, int32_t, GAttributeComposite*) { return 0; }
int32_t GDriverContext::EnumAvailableForms(FormCallback, void*, int32_t, GAttributeComposite*) { return 0; }
int32_t GDriverContext::CheckPaperKeyForSettings(GAttributeComposite*, MediaKey key) { return CheckPaperKey(key, 0, 0, 0); }
std::u16string GDriverContext::GetResourceModulePath() { return {}; }
int32_t GDriverContext::EnumBuiltInForms(BuiltInFormCallback, void*) { return 0; }
int32_t GDriverContext::IsBuiltInForm(GCustomMediaSize*) { return 0; }
int32_t GDriverContext::MediaKeyToWindowsPaperByName(MediaKey, uint16_t*) { return 0; }
int32_t GDriverContext::EnumPaperSizes(PaperSizeCallback, void*, int32_t, uint16_t, uint16_t, int32_t, int32_t, int32_t*) { return -1; }
int32_t GDriverContext::EnumInputTrays(InputTrayCallback, void*, int32_t, int32_t*) { return -1; }
int32_t GDriverContext::EnumPaperSources(PaperSourceCallback, void*, int32_t, int32_t*) { return -1; }
MPersistentComponent* GDriverContext::AddUserSourceMappings(GResourceMappingList*) { return nullptr; }
int32_t GDriverContext::IsUserSource(uint16_t) { return 0; }
int32_t GDriverContext::IsCustomSizeInRange(MediaKey, GAttributeComposite*) { return 0; }
MPersistentComponent* GDriverContext::LoadPool(const std::string&, int32_t) { return nullptr; }
int32_t GDriverContext::SavePool(const std::string&, MPersistentComponent*) { return 0; }
int32_t GDriverContext::StorePoolCompact(MPersistentComponent*, const std::string*) { return 0; }
int32_t GDriverContext::UpgradePool(const std::string&) { return 0; }
int32_t GDriverContext::UpgradeStoredObject(int32_t) { return 0; }
GDeviceFontListComposite* GDriverContext::LoadAddedFonts() { return nullptr; }
int32_t GDriverContext::MatchesPhysicalSettings(GAttributeComposite*) { return 1; }

int32_t GDriverContext::CallerMayAdminister() { return 0; }

// --- DEVMODE questions ----------------------------------------------------------
// The host's virtual answers stay the authority (it adds its forms), so the
// const questions forward to them.

MPersistentComponent* GDriverContext::NewDefaultSettings() const {
  return const_cast<GDriverContext*>(this)->NewDefaultSettings();
}

int16_t GDriverContext::SerialisationKind() const {
  MPersistentComponent* outer = FindConfigurationNode(359);
  MPersistentComponent* middle = outer != nullptr ? outer->FindById(366) : nullptr;
  return ValueOf(middle != nullptr ? middle->FindById(940) : nullptr, 0);
}

bool GDriverContext::ConfigurationValue(int32_t id, int16_t* value) const {
  auto* node = dynamic_cast<GValueAttribute*>(FindConfigurationNode(id));
  if (node == nullptr) return false;
  if (value != nullptr) *value = node->GetValue();
  return true;
}

int16_t GDriverContext::ModelColourMode() const { return const_cast<GDriverContext*>(this)->GetCachedValue(); }

bool GDriverContext::MediaKeyToWindowsPaper(int16_t key, int16_t* code) const {
  uint16_t out = 0;
  if (const_cast<GDriverContext*>(this)->MediaKeyToWindowsPaper(static_cast<MediaKey>(key), &out) == 0) return false;
  if (code != nullptr) *code = static_cast<int16_t>(out);
  return true;
}

bool GDriverContext::WindowsPaperToMediaKey(int16_t code, int16_t* key) const {
  MediaKey out = 0;
  if (const_cast<GDriverContext*>(this)->WindowsPaperToMediaKey(static_cast<uint16_t>(code), &out) == 0) return false;
  if (key != nullptr) *key = out;
  return true;
}

int16_t GDriverContext::DefaultPaperKey() const { return const_cast<GDriverContext*>(this)->GetDefaultPaperKey(); }

bool GDriverContext::SourceToWindowsBin(int16_t source, int16_t* bin) const {
  GResourceMapping* entry = sourceMapping_ != nullptr ? sourceMapping_->FindByInternalCode(source) : nullptr;
  if (entry == nullptr) return false;
  if (bin != nullptr) *bin = static_cast<int16_t>(entry->GetExternalCode());
  return true;
}

bool GDriverContext::WindowsBinToSource(int16_t bin, int16_t* source) const {
  GResourceMapping* entry =
      sourceMapping_ != nullptr ? sourceMapping_->FindByExternalCode(static_cast<uint16_t>(bin)) : nullptr;
  if (entry == nullptr) return false;
  if (source != nullptr) *source = entry->GetInternalCode();
  return true;
}

bool IsBareModuleName(const std::u16string& name) {
  if (name.empty() || name.size() > 255) return false;
  if (name == u"." || name == u"..") return false;
  for (char16_t c : name) {
    if (c < 0x20 || c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' ||
        c == u'>' || c == u'|')
      return false;
  }
  return name.find(u"..") == std::u16string::npos;
}
