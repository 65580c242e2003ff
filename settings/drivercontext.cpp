/*
 * Answers a printer driver's questions about one printer from three sources held by counted
 * reference: a model tree, lists that map Windows codes to internal ones, and the job's settings.
 * Model questions go from the root through the printer node to its configuration, where a node is
 * found by id. Applying installed options writes into that same tree, after stored pools have
 * replaced parts of it. Paper and tray questions run through enumerations that offer candidates to
 * a callback. The symmetric-margin pool and the colour mode are cached, and setting the root or
 * invalidating the caches makes them be derived again.
 */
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
#include "core/stringconv.h"
#include "settings/peripheralgroups.h"
#include "core/datastore.h"
#include "platform/os/spooler.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/customsize.h"
#include "settings/devicefonts.h"
#include "settings/massstorage.h"
#include "settings/mediapool.h"
#include "settings/numericsetting.h"
#include "settings/paperhandling.h"
#include "settings/rangeattribute.h"
#include "settings/tray.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

namespace {

void Own(MPersistentComponent* node) {
  if (node != nullptr) AddReference(node);
}

// Takes the new reference before it releases the old one. The old node may be the only holder of
// the new one, for example when a child replaces its parent, and the opposite order could delete
// the new node before it is stored. Passing the node already held changes nothing, and null simply
// empties the field.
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
  // Only a GValueAttribute counts here. A range attribute, a text or a null node gives the
  // fallback; ReadValue further down is the variant that also accepts ranges.
  if (auto* value = dynamic_cast<GValueAttribute*>(node)) return value->GetValue();
  return fallback;
}

// Walks the direct children in iterator order until the callback returns false. A null node or a
// missing iterator counts as an empty list, so callers pass lookup results straight in. The
// iterator stays alive during the callback, which is why callers that remove a child remember it
// and remove it after the walk.
template <class F>
void ForEachChild(MPersistentComponent* node, F&& f) {
  if (node == nullptr) return;
  std::unique_ptr<MComponentIterator> it(node->CreateIterator());
  if (!it) return;
  while (it->Advance()) {
    if (!f(it->Current())) return;
  }
}

// Both limits are inclusive and width and height must each fit; the size is not tried rotated.
// With limits 100x200 and 300x400, 300x200 fits and 200x100 does not, because its height is below
// 200.
bool WithinSizes(GMediaSize size, GMediaSize low, GMediaSize high) {
  return size.width >= low.width && size.width <= high.width && size.height >= low.height &&
         size.height <= high.height;
}

std::u16string LowerText(const std::u16string& text) {
  std::u16string out = text;
  // Folds only A to Z, so the comparison does not depend on a locale. Accented capitals stay as
  // they are and match only themselves.
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

}  // namespace

GDriverContext::GDriverContext() = default;

// Each setter called with null gives back the reference that the context took when the field was
// set.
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
  // The counter is shared by all contexts, so two contexts never receive the same generation
  // number, and setting the same root again still yields a new one. A number can therefore stand
  // for one particular call of this method.
  static std::atomic<uint64_t> generations{0};
  Replace(modelRoot_, root);
  modelGeneration_ = ++generations;
  dirty_ = 1;
  // The symmetric pool was computed from the papers of the previous model, so it may not outlive
  // that model. The dirty mark above does the same for the cached colour mode.
  Replace(symmetricPool_, static_cast<GMediaPool*>(nullptr));
}
void GDriverContext::SetPaperMapping(GResourceMappingList* list) { Replace(paperMapping_, list); }
void GDriverContext::SetSourceMapping(GResourceMappingList* list) { Replace(sourceMapping_, list); }
void GDriverContext::SetResourceMappings(GResourceMappingList* list) { Replace(resourceMappings_, list); }
void GDriverContext::SetJobSettings(GAttributeComposite* settings) { Replace(jobSettings_, settings); }

// Creates the job settings on first use. The result can still be null if creation stored nothing,
// so callers check it.
GAttributeComposite* GDriverContext::EnsureJobSettings() {
  if (jobSettings_ == nullptr) CreateJobSettings();
  return jobSettings_;
}

// --- model queries -------------------------------------------------------

GConfiguration* GDriverContext::GetDeviceConfiguration() const {
  if (modelRoot_ == nullptr) return nullptr;
  // The printer node must be a peripheral group to have a configuration. A missing root, a missing
  // node or a node of another type all give null, and the lookups built on this method pass that
  // null on.
  auto* printer = dynamic_cast<MPeripheralGroups*>(modelIndex_.Find(modelRoot_, AttributeId::PrinterNode));
  return printer != nullptr ? printer->GetConfiguration() : nullptr;
}

// Starts at the device configuration and not at the root, so ids that occur only elsewhere in the
// model, such as in the page-language peripheral, are not what this lookup is for;
// PeripheralConfiguration reaches those.
MPersistentComponent* GDriverContext::FindConfigurationNode(int32_t id) const {
  return configurationIndex_.Find(GetDeviceConfiguration(), id);
}

GMediaPool* GDriverContext::GetMediaPool() const {
  return dynamic_cast<GMediaPool*>(FindConfigurationNode(AttributeId::MediaPool));
}

MPersistentComponent* GDriverContext::GetBinPool() const { return FindConfigurationNode(AttributeId::BinPool); }

MPersistentComponent* GDriverContext::GetPdlGenerator() const {
  if (modelRoot_ == nullptr) return nullptr;
  MPersistentComponent* printer = modelIndex_.Find(modelRoot_, AttributeId::PrinterNode);
  return printer != nullptr ? printer->FindByKind(765) : nullptr;
}

int32_t GDriverContext::GetConfigValue() const {
  return ValueOf(FindConfigurationNode(AttributeId::PsTrueTypeDefault), 0);
}

// Compares the bytes exactly, so names that differ only in case are both free. A model without the
// list leaves every name free.
bool GDriverContext::IsNameFree(const std::string& name) const {
  bool free = true;
  ForEachChild(FindConfigurationNode(AttributeId::NameList1132), [&](MPersistentComponent* child) {
    auto* text = dynamic_cast<GStringAttribute*>(child);
    if (text != nullptr && text->String() == name) free = false;
    return free;
  });
  return free;
}

// Picks the pool that paper questions use. Emulated margins win over symmetric ones when the job
// sets both; with neither, the model's own pool is returned. Without job settings both flags are
// 0. The symmetric pool stays owned by the context, so a caller must not delete it or keep it past
// a change of model.
GMediaPool* GDriverContext::GetEffectiveMediaPool() {
  int16_t emulate = 0;
  int16_t symmetric = 0;
  if (jobSettings_ != nullptr) {
    emulate = ValueOf(jobSettings_->FindById(AttributeId::EmulateMargins), 0);
    symmetric = ValueOf(jobSettings_->FindById(AttributeId::SymmetricMargins), 0);
  }
  if (GetDeviceConfiguration() == nullptr) return nullptr;
  if (emulate != 0) return dynamic_cast<GMediaPool*>(FindConfigurationNode(AttributeId::EmulatedMarginsMediaPool));
  GMediaPool* pool = GetMediaPool();
  if (symmetric == 0 || pool == nullptr) return pool;
  // The pool depends only on the model's papers, not on the job, so switching the job flag off and
  // on again can reuse it.
  if (symmetricPool_ != nullptr) return symmetricPool_;
  auto* built = new GMediaPool(0);
  ForEachChild(pool, [&](MPersistentComponent* child) {
    auto* media = dynamic_cast<GMedia*>(child);
    if (media == nullptr) return true;
    GMediaSize paper = media->PaperSize();
    GMediaSize area = media->ImageableSize();
    GMediaPoint origin = media->ImageableOrigin();
    // The right and bottom margins are what remains after the origin and the printable area. The
    // wider margin of each pair is then used on both sides, so the new area never reaches outside
    // the old one. Example: paper width 5100, area 4900, origin 50 gives a right margin of 150, so
    // x becomes 150 and the new width 4800.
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
  // The field takes its reference here; until then the new pool is held only by the local pointer.
  Replace(symmetricPool_, built);
  return symmetricPool_;
}

// --- virtual operations --------------------------------------------------

int32_t GDriverContext::QueryDevice(int32_t /*flag*/) {
  // Returned both when no query session can be created and when the model has no configuration to
  // fill, so a caller cannot tell the two apart by this number.
  constexpr int32_t kNoQuery = 603;
  std::unique_ptr<GQuerySession> query(GetProviderRegistry().CreateQuery(this, portName_, 0x10000));
  if (!query) return kNoQuery;
  GConfiguration* configuration = GetDeviceConfiguration();
  if (configuration == nullptr) return kNoQuery;
  return query->Query(configuration, true);
}

namespace {

// The 16-bit value of a value or range attribute.
bool ReadValue(MPersistentComponent* node, int16_t* value) {
  if (auto* v = dynamic_cast<GValueAttribute*>(node)) {
    *value = v->GetValue();
    return true;
  }
  if (auto* r = dynamic_cast<GRangeAttribute*>(node)) {
    *value = r->GetValue();
    return true;
  }
  return false;
}

// A range keeps the value within its bounds.
void WriteValue(MPersistentComponent* node, int16_t value) {
  if (auto* v = dynamic_cast<GValueAttribute*>(node)) v->SetValue(value);
  else if (auto* r = dynamic_cast<GRangeAttribute*>(node)) r->SetValue(value);
}

void CopyValue(MPersistentComponent* from, MPersistentComponent* to) {
  int16_t value = 0;
  // A missing or non-numeric source leaves the target untouched, so an option that the physical
  // group does not mention keeps the value the model already had.
  if (from != nullptr && to != nullptr && ReadValue(from, &value)) WriteValue(to, value);
}

MPersistentComponent* Find(MPersistentComponent* node, int32_t id) {
  return node != nullptr ? node->FindById(id) : nullptr;
}

// Returns a pointer into the node's own string, not a copy. It is valid only while the node lives,
// and null means that the node is missing or holds no text.
const std::string* TextOf(MPersistentComponent* node) {
  auto* text = dynamic_cast<GStringAttribute*>(node);
  return text != nullptr ? &text->String() : nullptr;
}

// Puts a loaded pool in place of child `id` of `parent`; the pool is consumed.
void ReplaceWithPool(MPersistentComponent* parent, int32_t id, MPersistentComponent* pool) {
  // Without a stored pool the model's existing child stays in place.
  if (pool == nullptr) return;
  if (parent != nullptr) parent->ReplaceById(id, pool);
  // Runs even without a parent, since the loaded pool would otherwise have no owner. When the tree
  // has taken a reference, the pool stays.
  DeleteIfUnreferenced(pool);
}

// The physical options that are plain values, into the model. The generator
// shares the device options' work space when it has none of its own.
void CopyPhysicalOptions(MPersistentComponent* p, MPersistentComponent* o, MPersistentComponent* g,
                         const GDriverContext& context) {
  // This must come before the work-space copy below. That copy looks for the node under the
  // generator and would find no target if the shared one had not been inserted yet.
  if (g != nullptr && g->FindById(AttributeId::WorkSpace) == nullptr) {
    if (MPersistentComponent* shared = Find(o, AttributeId::WorkSpace)) g->Insert(shared);
  }
  CopyValue(Find(p, AttributeId::WorkSpaceOption), Find(g, AttributeId::WorkSpace));
  CopyValue(Find(p, AttributeId::Memory), Find(o, AttributeId::DeviceMemory));
  CopyValue(Find(p, AttributeId::ScannerChoice), Find(o, AttributeId::ScannerInstalled));
  CopyValue(Find(p, AttributeId::DuplexUnit), Find(o, AttributeId::DuplexUnitInstalled));
  CopyValue(Find(p, AttributeId::ManualDuplex), context.FindConfigurationNode(AttributeId::ManualDuplex));
  CopyValue(Find(p, AttributeId::CollationUnit), Find(o, AttributeId::CollateCapable));
  CopyValue(Find(p, AttributeId::AccessoryOutputBins), context.FindConfigurationNode(AttributeId::AccessoryOutputBins));
  // The stored number is not copied as it stands: only 1 means installed. A value of 2, for
  // example, writes 0, whereas CopyValue would have passed the 2 on.
  int16_t disk = 0;
  if (ReadValue(Find(p, AttributeId::PrinterHardDisk), &disk)) {
    if (MPersistentComponent* installed = Find(o, AttributeId::HardDiskInstalled))
      WriteValue(installed, disk == 1 ? 1 : 0);
  }
  CopyValue(Find(p, AttributeId::FontDimmInstalled), Find(g, AttributeId::FontDimmInstalled));
}

// Installs the paper-handling devices that the physical group names, one
// device at a time in pool order: only the first matching input device and
// the first envelope feeder are installed.
class DeviceInstaller {
 public:
  explicit DeviceInstaller(MPersistentComponent* p)
      : outputName_(TextOf(Find(p, AttributeId::InstalledOutputDevices))),
        inputName_(TextOf(Find(p, AttributeId::OptionalPaperSources))) {
    // The feeder is wanted only if the setting exists and equals 1. The has flags record which
    // default trays and bins were found, because the numbers themselves start at 0 and cannot show
    // that.
    int16_t envelope = 0;
    envelopePending_ = ReadValue(Find(p, AttributeId::EnvelopeFeeder), &envelope) && envelope == 1;
    has274_ = ReadValue(Find(p, AttributeId::DefaultTray274), &d274_);
    has318_ = ReadValue(Find(p, AttributeId::DefaultOptionalTray), &d318_);
    has213_ = ReadValue(Find(p, AttributeId::OutputDeviceDefaultBin), &d213_);
    inputPending_ = inputName_ != nullptr;
  }

  void Apply(MPersistentComponent* child) {
    auto* device = dynamic_cast<GPaperHandlingDevice*>(child);
    if (device == nullptr) return;
    // A device that is not installable is always present, so its installed flag is left alone and
    // only its default tray may change. Installable devices are set or cleared according to the
    // names in the physical group.
    if (device->IsInstallable() == 0) {
      if (has274_ && Takes(device, d274_)) device->SetDefaultKey(static_cast<uint16_t>(d274_));
    } else if (device->GetKind() == GPaperHandlingDevice::kOutputDevice) {
      ApplyOutput(device);
    } else {
      ApplyInput(device);
    }
  }

 private:
  static bool Takes(GPaperHandlingDevice* device, int16_t key) {
    // A default key is accepted only if the device offers a choice of more than one child and
    // really has that child. Otherwise the device keeps its present default.
    return device->GetChildCount() > 1 && device->HasChild(static_cast<uint16_t>(key));
  }

  void ApplyOutput(GPaperHandlingDevice* device) const {
    // Every installable output device is written, not just the named one, so a device that was
    // installed earlier is switched off when the name changes or is missing.
    const bool installed = outputName_ != nullptr && device->Name() == *outputName_;
    device->SetInstalled(installed ? 1 : 0);
    if (installed && has213_) device->SetDefaultKey(static_cast<uint16_t>(d213_));
  }

  void ApplyInput(GPaperHandlingDevice* device) {
    // Starts from not installed, so an input device stays on only if one of the two tests below
    // claims it during this pass.
    device->SetInstalled(0);
    if (inputPending_ && device->Name() == *inputName_) {
      device->SetInstalled(1);
      if (has318_ && Takes(device, d318_)) device->SetDefaultKey(static_cast<uint16_t>(d318_));
      // Clearing both flags keeps a second device of the same name from being installed and from
      // receiving the default tray that was meant for the first one.
      inputPending_ = false;
      has318_ = false;
    }
    // The envelope feeder is recognised by its first tray having source code 5, not by its name.
    // The test is separate from the name test, so one pass can install a named device and a
    // feeder, or find both in the same device.
    if (envelopePending_) {
      std::unique_ptr<MComponentIterator> trays(device->CreateIterator());
      auto* first = trays && trays->Advance() ? dynamic_cast<GTray*>(trays->Current()) : nullptr;
      if (first != nullptr && first->GetSourceCode() == 5) {
        device->SetInstalled(1);
        envelopePending_ = false;
      }
    }
  }

  // Both names point into text nodes of the physical group, so the group must stay unchanged while
  // the installer is in use. Null means that no device of that kind is named.
  const std::string* outputName_;
  const std::string* inputName_;
  bool envelopePending_ = false;
  bool inputPending_ = false;
  int16_t d274_ = 0;
  int16_t d318_ = 0;
  int16_t d213_ = 0;
  bool has274_ = false;
  bool has318_ = false;
  bool has213_ = false;
};


}  // namespace

// Carries the installed options of a settings group into the model. A null group stands for the
// job settings. The result is 0 only when there is no group or no device configuration; options
// that are missing one by one are skipped and still give 1.
int32_t GDriverContext::ApplyInstalledOptions(GAttributeComposite* group) {
  if (group == nullptr) group = jobSettings_;
  GConfiguration* configuration = GetDeviceConfiguration();
  if (group == nullptr || configuration == nullptr) return 0;
  // The caller may pass the physical group itself or a tree that contains it. If neither holds, p
  // is null and the helpers treat each option as absent.
  MPersistentComponent* p = group->GetId() == AttributeId::PhysicalGroup ? group : group->FindById(AttributeId::PhysicalGroup);
  MPersistentComponent* o = FindConfigurationNode(AttributeId::DeviceOptions);
  MPersistentComponent* g = PeripheralConfiguration(AttributeId::PdlNode);
  MPersistentComponent* j = PeripheralConfiguration(AttributeId::PjlNode);

  CopyPhysicalOptions(p, o, g, *this);
  // Loading comes before the walk over the bin pool, because a stored bin pool takes the place of
  // the model's. Devices marked earlier would belong to the pool that has just been replaced.
  LoadModelPools(o, g, j);
  DeviceInstaller installer(p);
  ForEachChild(GetBinPool(), [&](MPersistentComponent* child) {
    installer.Apply(child);
    return true;
  });
  CopyValue(Find(p, AttributeId::JobRetentionAvailable), Find(o, AttributeId::JobRetentionAvailable));
  CopyValue(Find(p, AttributeId::ScaleFromLargePaper), FindConfigurationNode(AttributeId::ScaleFromLargePaper));
  CopyValue(Find(p, AttributeId::Attribute976), Find(o, AttributeId::Attribute976));
  return 1;
}

// Reaches the configuration of a peripheral other than the printer, such as the page or job
// language node. It gives null when the model has no such node.
MPersistentComponent* GDriverContext::PeripheralConfiguration(int32_t node) const {
  auto* peripheral = dynamic_cast<MPeripheralGroups*>(modelIndex_.Find(modelRoot_, node));
  return peripheral != nullptr ? peripheral->GetConfiguration() : nullptr;
}

// Printer-data pools that complete the model.
void GDriverContext::LoadModelPools(MPersistentComponent* o, MPersistentComponent* g, MPersistentComponent* j) {
  ReplaceWithPool(o, AttributeId::BinPool, LoadPool("VSKBinPool", 0));
  // This map belongs to the context and not to the model tree, so it goes through
  // SetSourceMapping, which also releases the previous map. A pool of another type is disposed of,
  // and the present map stays in use.
  if (MPersistentComponent* trays = LoadPool("VSKOSTrayMap", 0)) {
    if (auto* list = dynamic_cast<GResourceMappingList*>(trays)) SetSourceMapping(list);
    else DeleteIfUnreferenced(trays);
  }
  ReplaceWithPool(Find(g, AttributeId::PeripheralConfiguration), AttributeId::PdlTrayMap, LoadPool("VSKPDLTrayMap", 0));
  ReplaceWithPool(Find(j, AttributeId::PeripheralConfiguration), AttributeId::PjlBinMap, LoadPool("VSKPJLBinMap", 0));
}

// Drops what was derived from the model but keeps the model and its generation number. The default
// paper key is left alone, because it comes from the locale and not from the model.
void GDriverContext::InvalidateCaches(GPrinterIdentity*) {
  dirty_ = 1;
  Replace(symmetricPool_, static_cast<GMediaPool*>(nullptr));
}

int32_t GDriverContext::ReleaseMemory() { return 0; }

int16_t GDriverContext::GetCachedValue() {
  if (dirty_ != 0) {
    // Every reused driver asks again: through the index, not a walk of the
    // model. Without a model the last answer stays.
    cachedValue_ = ValueOf(FindConfigurationNode(AttributeId::ModelColorMode), cachedValue_);
    // Cleared even when no model answered, so the value is looked up again only after a new root
    // or an invalidation sets the mark.
    dirty_ = 0;
  }
  return cachedValue_;
}

// Model papers first, then the job's user sizes. Without job settings there
// are no user sizes, so a code that no model paper maps is not available: an
// unknown Windows paper code must never pass a DEVMODE's validation.
int32_t GDriverContext::IsPaperAvailable(int32_t orientation, uint16_t resolutionX, uint16_t resolutionY,
                                         int32_t customWindow, uint16_t windowsCode) {
  struct Wanted {
    uint16_t code;
  } wanted{windowsCode};
  // Returning 0 ends the enumeration at the first paper with the wanted code; setting match is
  // what makes EnumPaperSizes return 1.
  auto sameCode = [](GMedia*, GResourceMapping* entry, int32_t, void* key, int32_t* match) -> int32_t {
    if (entry != nullptr && entry->GetExternalCode() == static_cast<Wanted*>(key)->code) {
      *match = 1;
      return 0;
    }
    return 1;
  };
  if (EnumPaperSizes(sameCode, &wanted, orientation, resolutionX, resolutionY, 1, customWindow, nullptr) == 1) return 1;
  if (jobSettings_ == nullptr) return 0;
  // Without a custom window, or without limit papers in the pool, these widest limits stay and a
  // user size is judged by its code alone.
  GMediaSize low = GMediaPool::kNoMinimum;
  GMediaSize high = GMediaPool::kNoMaximum;
  if (customWindow != 0) {
    if (GMediaPool* pool = GetEffectiveMediaPool()) {
      if (GMedia* m = pool->FindMedia(MediaKeys::kCustomMinimum, 0, resolutionX, resolutionY)) low = m->PaperSize();
      if (GMedia* m = pool->FindMedia(MediaKeys::kCustomMaximum, 0, resolutionX, resolutionY)) high = m->PaperSize();
    }
  }
  int32_t answer = 0;
  ForEachChild(jobSettings_->FindById(AttributeId::UserCustomSizes), [&](MPersistentComponent* child) {
    auto* size = dynamic_cast<GCustomMediaSize*>(child);
    uint16_t code = 0;
    // A user size has only a media key, so it is translated through the paper mapping first. A key
    // without a mapping entry can never match the asked code, and the walk goes on.
    if (size == nullptr || MediaKeyToWindowsPaper(size->GetMediaKey(), &code) == 0 || code != windowsCode) return true;
    const GCustomSize dots = size->GetSizeInDots(resolutionX, resolutionY);
    // Media sizes are signed 16-bit numbers. A side of 40000 dots would turn negative in the cast
    // and fall below any positive minimum; capped at 32767 it still compares as very large.
    const GMediaSize asMedia{static_cast<int16_t>(std::min<uint32_t>(dots.width, 0x7FFF)),
                             static_cast<int16_t>(std::min<uint32_t>(dots.height, 0x7FFF))};
    if (WithinSizes(asMedia, low, high)) answer = 1;
    return answer == 0;
  });
  return answer;
}

int32_t GDriverContext::IsRemotePrinter() { return 0; }

int32_t GDriverContext::IsSourceAvailable(uint16_t code) {
  // A tray of an installed input device whose source maps to the bin code.
  auto sameBin = [](GTray*, GResourceMapping* entry, int32_t, void* key, int32_t* match) -> int32_t {
    if (entry != nullptr && entry->GetExternalCode() == *static_cast<uint16_t*>(key)) {
      *match = 1;
      return 0;
    }
    return 1;
  };
  // Mapping is required, so trays without a Windows bin code are passed over. Key points to the
  // local copy of the code, which outlives the call.
  return EnumInputTrays(sameBin, &code, 1, nullptr) == 1 ? 1 : 0;
}

int32_t GDriverContext::IsResolutionSupported(int16_t x, int16_t y) {
  bool found = false;
  ForEachChild(FindConfigurationNode(AttributeId::ResolutionPairs), [&](MPersistentComponent* pair) {
    // Both numbers must come from the same pair: with 600x600 and 1200x600 listed, 1200x1200 is
    // refused. The fallback of -1 keeps a pair that lacks a number from matching any real
    // resolution.
    found = ValueOf(pair->FindById(AttributeId::ResolutionX), -1) == x &&
            ValueOf(pair->FindById(AttributeId::ResolutionY), -1) == y;
    return !found;
  });
  return found ? 1 : 0;
}

// Returns 1 and fills the key if the mapping knows the code. On failure the output is not touched,
// and a null output lets a caller merely ask whether the code is mapped. The opposite direction
// below follows the same rules.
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
  // 0 means not yet determined. The first answer is kept for the life of the context, so a later
  // change of locale is not noticed.
  if (defaultPaperKey_ != 0) return defaultPaperKey_;
  // Set before the locale is asked, so 1 is the answer when no factory or locale object is
  // available.
  defaultPaperKey_ = 1;
  GOSFactory* factory = GetOSFactory();
  std::unique_ptr<GLocaleInfo> locale(factory != nullptr ? factory->CreateLocaleInfo() : nullptr);
  if (locale) {
    // The cast to unsigned makes a negative country number very large, so it falls outside all the
    // ranges and yields 23. Examples: 1, 52 and 503 give key 1, while 49 and 600 give key 23.
    auto country = static_cast<uint32_t>(locale->GetCountry());
    bool letter = country <= 2 || (country >= 50 && country <= 59) || (country >= 500 && country <= 599);
    defaultPaperKey_ = letter ? 1 : 23;
  }
  return defaultPaperKey_;
}

// Returns 1 for a supported key and 2 for a rejected one. Keys outside 0 to 16383 are rejected
// before the model is asked. A model without a list of supported keys accepts every key in that
// range, while an empty list accepts none.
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
  return text != nullptr ? ToWide(text->String()) : std::u16string();
}

// The first preset whose name matches, ignoring ASCII case, wins. The result 1 says that the
// preset exists; its defaults are copied only if there is a target and the preset has a defaults
// group, so a null target turns the call into a plain test.
int32_t GDriverContext::FindNamedPreset(const std::u16string& name, GAttributeComposite* target) {
  const std::u16string wanted = LowerText(name);
  int32_t answer = 0;
  ForEachChild(FindConfigurationNode(AttributeId::Presets), [&](MPersistentComponent* preset) {
    auto* presetName = dynamic_cast<GStringAttribute*>(preset->FindById(AttributeId::PresetName));
    if (presetName == nullptr || LowerText(ToWide(presetName->String())) != wanted) return true;
    auto* defaults = dynamic_cast<GAttribute*>(preset->FindById(AttributeId::DefaultsGroup));
    if (target != nullptr && defaults != nullptr) target->AssignFrom(defaults);
    answer = 1;
    return false;
  });
  return answer;
}

MediaKey GDriverContext::MapPaperKey(GAttributeComposite*, MediaKey key) { return key; }

int32_t GDriverContext::ManageExtension(const std::u16string& name, int32_t) {
  int32_t enabled = ValueOf(FindConfigurationNode(AttributeId::ExtensionsAllowed), 0);
  // An empty name is a query: it returns the model's setting itself, before any of the checks that
  // apply to loading.
  if (name.empty()) return enabled;
  if (enabled == 0) return kExtensionsDisabled;
  // A module named here is loaded into the host later: only modules of the
  // driver's own directory, and only for a caller who may administer the printer.
  if (!IsBareModuleName(name)) return kExtensionBadName;
  if (CallerMayAdminister() == 0) return kExtensionAccessDenied;
  // Reached only after the name and the caller's rights were accepted. This class has no extension
  // manager to hand the name to, so nothing is loaded here.
  return kExtensionNoManager;
}

int32_t GDriverContext::UsesSourceNames() { return 0; }

// These answers mean "nothing to offer": the callbacks are not called, and the outputs are left as
// they were.
int32_t GDriverContext::EnumFormsForTrays(FormCallback, void*, int32_t, GAttributeComposite*) { return 0; }
int32_t GDriverContext::EnumAvailableForms(FormCallback, void*, int32_t, GAttributeComposite*) { return 0; }
std::u16string GDriverContext::GetResourceModulePath() { return {}; }
int32_t GDriverContext::EnumBuiltInForms(BuiltInFormCallback, void*) { return 0; }
int32_t GDriverContext::IsBuiltInForm(GCustomMediaSize*) { return 0; }
int32_t GDriverContext::MediaKeyToWindowsPaperByName(MediaKey, uint16_t*) { return 0; }

// --- custom sizes -------------------------------------------------------------

int32_t GDriverContext::AllocateCustomPaperKey(MPersistentComponent* list, GCustomMediaSize* size) {
  if (list == nullptr || size == nullptr) return 0;
  std::vector<bool> used(MediaKeys::kLastUserForm - MediaKeys::kFirstUserForm + 1, false);
  GCustomMediaSize* sameName = nullptr;
  ForEachChild(list, [&](MPersistentComponent* child) {
    auto* other = dynamic_cast<GCustomMediaSize*>(child);
    if (other == nullptr || other == size) return true;
    const MediaKey key = other->GetMediaKey();
    // Keys outside the user range are ignored, as they would index past the vector. The same-named
    // entry's key counts as used too: with offsets 0, 1 and 3 taken and the old entry at 1, the
    // new size gets offset 2, not 1.
    if (key >= MediaKeys::kFirstUserForm && key <= MediaKeys::kLastUserForm) used[key - MediaKeys::kFirstUserForm] = true;
    if (sameName == nullptr && other->Name() == size->Name()) sameName = other;
    return true;
  });
  auto free = std::find(used.begin(), used.end(), false);
  if (free == used.end()) return 0;
  size->SetMediaKey(static_cast<MediaKey>(MediaKeys::kFirstUserForm + (free - used.begin())));
  size->SetState(1);
  // The old entry is removed only now, after the walk has ended and a key is certain, so a full
  // list does not lose the entry it was meant to replace.
  if (sameName != nullptr) {
    if (MPersistentComponent* removed = list->Remove(sameName)) DeleteIfUnreferenced(removed);
  }
  list->Insert(size);
  return 1;
}

int32_t GDriverContext::RemoveCustomPaper(MPersistentComponent* list, GCustomMediaSize* size, GAttributeComposite*) {
  if (list == nullptr || size == nullptr) return 0;
  MPersistentComponent* found = nullptr;
  ForEachChild(list, [&](MPersistentComponent* child) {
    auto* other = dynamic_cast<GCustomMediaSize*>(child);
    // Matches the very object or one with the same key and name, so a copy taken from another
    // settings tree can also name the entry to remove. Both parts are compared, since the key
    // alone may belong to a different size.
    if (other != nullptr && (other == size || (other->GetMediaKey() == size->GetMediaKey() && other->Name() == size->Name())))
      found = child;
    return found == nullptr;
  });
  if (found == nullptr) return 0;
  // If the entry found is the size passed in and nobody else holds a reference, the object is gone
  // after this, and the caller must not use it again.
  MPersistentComponent* removed = list->Remove(found);
  if (removed != nullptr) DeleteIfUnreferenced(removed);
  return 1;
}

namespace {

// Orientation (265) and resolution (249: 323, 324) of a settings tree; a
// missing value keeps the fallback.
void JobGeometry(MPersistentComponent* settings, int32_t* orientation, int16_t* x, int16_t* y) {
  if (settings == nullptr) return;
  *orientation = ValueOf(settings->FindById(AttributeId::Orientation), static_cast<int16_t>(*orientation));
  MPersistentComponent* resolution = settings->FindById(AttributeId::Resolution);
  if (resolution == nullptr) return;
  *x = ValueOf(resolution->FindById(AttributeId::ResolutionX), *x);
  *y = ValueOf(resolution->FindById(AttributeId::ResolutionY), *y);
}

GCustomMediaSize* FindUserSize(MPersistentComponent* settings, MediaKey key) {
  GCustomMediaSize* found = nullptr;
  ForEachChild(settings != nullptr ? settings->FindById(AttributeId::UserCustomSizes) : nullptr,
               [&](MPersistentComponent* child) {
                 auto* size = dynamic_cast<GCustomMediaSize*>(child);
                 if (size != nullptr && size->GetMediaKey() == key) found = size;
                 return found == nullptr;
               });
  return found;
}

}  // namespace

int32_t GDriverContext::CheckPaperKeyForSettings(GAttributeComposite* settings, MediaKey key) {
  // Zeros stand for values that the settings lack. CheckPaperKey above decides by the key alone,
  // so the geometry does not change its answer.
  int32_t orientation = 0;
  int16_t x = 0;
  int16_t y = 0;
  JobGeometry(settings, &orientation, &x, &y);
  return CheckPaperKey(key, orientation, x, y);
}

int32_t GDriverContext::IsCustomSizeInRange(MediaKey key, GAttributeComposite* settings) {
  // Two trees are involved: the custom size is always looked up in the job settings, while
  // orientation and resolution come from the settings passed in, or from the job when those are
  // null. The job settings may be created by this call.
  GAttributeComposite* job = EnsureJobSettings();
  if (settings == nullptr) settings = job;
  if (settings == nullptr || job == nullptr) return 0;
  int32_t orientation = 0;
  int16_t x = 600;
  int16_t y = 600;
  JobGeometry(settings, &orientation, &x, &y);
  GCustomMediaSize* size = FindUserSize(job, key);
  // Uses the model's own pool and not the effective one, so the job's margin choices have no
  // influence on the size limits.
  GMediaPool* pool = GetMediaPool();
  if (size == nullptr || pool == nullptr) return 0;
  GMedia* largest = pool->FindMedia(MediaKeys::kCheckMaximum, orientation, static_cast<uint16_t>(x), static_cast<uint16_t>(y));
  GMedia* smallest = pool->FindMedia(MediaKeys::kCheckMinimum, orientation, static_cast<uint16_t>(x), static_cast<uint16_t>(y));
  if (largest == nullptr || smallest == nullptr) return 0;
  // The user size is built into a paper at the same resolution and orientation as the two limit
  // papers, so that all three sizes are in the same units. The temporary paper is freed on return.
  std::unique_ptr<GMedia> media(BuildCustomMedia(*size, GetDeviceConfiguration(), x, y, orientation));
  if (!media) return 0;
  return WithinSizes(media->PaperSize(), smallest->PaperSize(), largest->PaperSize()) ? 1 : 0;
}

// --- enumerations --------------------------------------------------------------

int32_t GDriverContext::EnumPaperSizes(PaperSizeCallback callback, void* key, int32_t orientation,
                                       uint16_t resolutionX, uint16_t resolutionY, int32_t useMapping,
                                       int32_t customWindow, int32_t* index) {
  int32_t counter = 0;
  // A caller's own counter is continued and not reset, so several enumerations can number their
  // items in one sequence. Without one, counting starts at 0.
  if (index == nullptr) index = &counter;
  GMediaPool* pool = GetEffectiveMediaPool();
  if (pool == nullptr || callback == nullptr) return -1;
  GMediaSize low = GMediaPool::kNoMinimum;
  GMediaSize high = GMediaPool::kNoMaximum;
  if (customWindow != 0) {
    if (GMedia* m = pool->FindMedia(MediaKeys::kCustomMinimum, orientation, resolutionX, resolutionY)) low = m->PaperSize();
    if (GMedia* m = pool->FindMedia(MediaKeys::kCustomMaximum, orientation, resolutionX, resolutionY)) high = m->PaperSize();
  }
  bool matched = false;
  std::unique_ptr<GMediaSelectIterator> it(pool->Select(orientation, resolutionX, resolutionY, low, high));
  while (it && it->Advance()) {
    GMedia* media = it->CurrentMedia();
    if (media == nullptr) continue;
    GResourceMapping* entry = paperMapping_ != nullptr ? paperMapping_->FindByInternalCode(media->GetMediaKey()) : nullptr;
    // A skipped paper does not use up an index. With mapping not required, the callback must be
    // ready for a null entry.
    if (useMapping != 0 && entry == nullptr) continue;
    // Without a key there is nothing to compare, so every visited paper counts as a match unless
    // the callback clears the flag. With a key the callback must set it to 1. The return value 1
    // means that at least one matched, -1 that none did or that the enumeration could not start.
    int32_t match = key == nullptr ? 1 : 0;
    const int32_t go = callback(media, entry, *index, key, &match);
    ++*index;
    if (match == 1) matched = true;
    // Only a return value of 1 continues. The match is recorded before this test, so a callback
    // can report a match and stop in the same call.
    if (go != 1) break;
  }
  return matched ? 1 : -1;
}

int32_t GDriverContext::EnumInputTrays(InputTrayCallback callback, void* key, int32_t useMapping, int32_t* index) {
  int32_t counter = 0;
  if (index == nullptr) index = &counter;
  MPersistentComponent* pool = GetBinPool();
  if (pool == nullptr || callback == nullptr) return -1;
  // The order of sources, when the model gives one: one walk per listed code.
  std::vector<int32_t> order;
  ForEachChild(FindConfigurationNode(AttributeId::SourceOrder), [&](MPersistentComponent* child) {
    if (auto* v = dynamic_cast<GValueAttribute*>(child)) order.push_back(v->GetValue());
    return true;
  });
  // The node is tested rather than the vector, so an order that is present but empty still counts
  // as an order; all trays then come in the unlisted pass, in pool order.
  const bool ordered = FindConfigurationNode(AttributeId::SourceOrder) != nullptr;
  // Trays the order does not list (a driver extension's) come after it.
  constexpr int32_t kUnlisted = -2;
  if (ordered) order.push_back(kUnlisted);
  // A single entry makes the loop below run once. Its value is never compared, because the order
  // tests apply only when an order exists.
  if (!ordered) order.push_back(-1);
  bool matched = false;
  bool stop = false;
  // Makes one full walk of the pool for each listed code. With order 7, 4 and trays 4, 9, 7 in the
  // pool, the callback sees 7, then 4, then 9 in the last pass. A code listed twice has its trays
  // visited twice.
  for (int32_t code : order) {
    ForEachChild(pool, [&](MPersistentComponent* child) {
      auto* device = dynamic_cast<GPaperHandlingDevice*>(child);
      // Only input devices that are installed take part, so the result depends on the flags that
      // ApplyInstalledOptions has written into the pool.
      if (device == nullptr || device->GetKind() != GPaperHandlingDevice::kInputDevice || device->IsInstalled() == 0)
        return true;
      ForEachChild(device, [&](MPersistentComponent* item) {
        auto* tray = dynamic_cast<GTray*>(item);
        if (tray == nullptr) return true;
        if (ordered && code == kUnlisted) {
          if (std::find(order.begin(), order.end(), tray->GetSourceCode()) != order.end()) return true;
        } else if (ordered && tray->GetSourceCode() != code) {
          return true;
        }
        GResourceMapping* entry =
            sourceMapping_ != nullptr ? sourceMapping_->FindByInternalCode(tray->GetSourceCode()) : nullptr;
        if (useMapping != 0 && entry == nullptr) return true;
        int32_t match = key == nullptr ? 1 : 0;
        const int32_t go = callback(tray, entry, *index, key, &match);
        ++*index;
        if (match == 1) matched = true;
        // The flag has to end three nested loops: it stops the tray walk, then the device walk,
        // then the loop over the order.
        stop = go != 1;
        return !stop;
      });
      return !stop;
    });
    if (stop) break;
  }
  return matched ? 1 : -1;
}

// Visits the model's resource mappings first and then the user's own sources, with one running
// index across both. A name is passed only for user sources, and with withEntries at 0 the
// callback receives null for both entry and name.
int32_t GDriverContext::EnumPaperSources(PaperSourceCallback callback, void* key, int32_t withEntries,
                                         int32_t* index) {
  int32_t counter = 0;
  if (index == nullptr) index = &counter;
  if (callback == nullptr) return -1;
  bool matched = false;
  bool stop = false;
  auto visit = [&](GResourceMapping* entry, const std::u16string* name) {
    int32_t match = key == nullptr ? 1 : 0;
    const int32_t go = callback(withEntries != 0 ? entry : nullptr, withEntries != 0 ? name : nullptr, *index, key, &match);
    ++*index;
    if (match == 1) matched = true;
    stop = go != 1;
    return !stop;
  };
  ForEachChild(resourceMappings_, [&](MPersistentComponent* child) {
    auto* entry = dynamic_cast<GResourceMapping*>(child);
    return entry == nullptr || visit(entry, nullptr);
  });
  if (!stop) {
    // The user mappings live in a list made for this call and released at its end, and the names
    // live in a local vector. A callback must copy what it wants to keep.
    GCountedRef users(new GResourceMappingList(0));
    auto* list = static_cast<GResourceMappingList*>(users.Get());
    MPersistentComponent* group = AddUserSourceMappings(list);
    std::vector<std::u16string> names;
    ForEachChild(group, [&](MPersistentComponent* child) {
      auto* text = dynamic_cast<GStringAttribute*>(child);
      // A child without text still adds an empty name, because names and mappings are paired by
      // position.
      names.push_back(text != nullptr ? ToWide(text->String()) : std::u16string());
      return true;
    });
    size_t i = 0;
    ForEachChild(list, [&](MPersistentComponent* child) {
      auto* entry = dynamic_cast<GResourceMapping*>(child);
      const std::u16string* name = i < names.size() ? &names[i] : nullptr;
      ++i;
      return entry == nullptr || visit(entry, name);
    });
  }
  return matched ? 1 : -1;
}

MPersistentComponent* GDriverContext::AddUserSourceMappings(GResourceMappingList* list) {
  constexpr int32_t kFirstUserString = 16690;
  constexpr uint16_t kFirstUserBin = 50;
  GAttributeComposite* job = EnsureJobSettings();
  MPersistentComponent* group = job != nullptr ? job->FindById(AttributeId::UserSourceList) : nullptr;
  if (group == nullptr || list == nullptr) return group;
  int32_t i = 0;
  ForEachChild(group, [&](MPersistentComponent*) {
    // Numbers follow the position in the group: the first source gets string 16690 and bin 50, the
    // third 16692 and 52. The position also advances when the list refuses a mapping, so later
    // sources keep their numbers. SourceCodeIsUser relies on the same start at 50.
    const auto bin = static_cast<uint16_t>(kFirstUserBin + i);
    auto* mapping = new GResourceMapping(kFirstUserString + i, bin, static_cast<int16_t>(bin), 0);
    if (list->AddMapping(mapping) == 0) DeleteIfUnreferenced(mapping);
    ++i;
    return true;
  });
  return group;
}

int32_t GDriverContext::IsUserSource(uint16_t code) {
  if (resourceMappings_ != nullptr && resourceMappings_->FindByExternalCode(code) != nullptr) return 1;
  // Builds the user mappings in a temporary list just to look the code up. This may create the job
  // settings, unlike the const SourceCodeIsUser.
  GCountedRef users(new GResourceMappingList(0));
  auto* list = static_cast<GResourceMappingList*>(users.Get());
  AddUserSourceMappings(list);
  return list->FindByExternalCode(code) != nullptr ? 1 : 0;
}

// --- pools -----------------------------------------------------------------------

MPersistentComponent* GDriverContext::LoadPool(const std::string& name, int32_t text) {
  // The pool comes back without a reference taken here, so the caller must store it, hold it or
  // dispose of it. Null means that there is no factory or no such pool.
  GOSFactory* factory = GetOSFactory();
  return factory != nullptr ? factory->LoadPool(this, name, text) : nullptr;
}

int32_t GDriverContext::SavePool(const std::string& name, MPersistentComponent* tree) {
  GOSFactory* factory = GetOSFactory();
  return factory != nullptr && tree != nullptr ? factory->SavePool(this, name, tree) : 0;
}

namespace {

constexpr int32_t kQuickSetList = 0x4000005C;
constexpr int32_t kQuickSetTemplate = 375;
constexpr int32_t kQuickSetName = 376;

// A fresh template copy (id 0) in which every node the stored quick set also
// has is replaced by the stored one.
MPersistentComponent* RebuildQuickSet(MPersistentComponent* model, MPersistentComponent* stored) {
  MPersistentComponent* copy = model->DeepCopy();
  copy->SetId(0);
  auto replace = [&](MPersistentComponent* node) {
    if (node == nullptr) return;
    // Replaces where the template has the id and otherwise inserts a copy, so a node the template
    // lacks is added by this helper. Callers that want only template ids must test for them first.
    if (copy->FindById(node->GetId()) != nullptr) copy->ReplaceById(node->GetId(), node);
    else copy->Insert(node->DeepCopy());
  };
  // A stored set with the template's own id contributes just these four nodes; everything else in
  // it comes from the template.
  if (stored->GetId() == kQuickSetTemplate) {
    for (int32_t id : {kQuickSetName, 379, 328, 260}) replace(stored->FindById(id));
    return copy;
  }
  ForEachChild(stored, [&](MPersistentComponent* node) {
    // Nodes that the template does not know are dropped here. The name is left out of the loop and
    // handled afterwards, since it must be carried over even if the template has none.
    if (node->GetId() != kQuickSetName && copy->FindById(node->GetId()) != nullptr) replace(node);
    return true;
  });
  replace(stored->FindById(kQuickSetName));
  return copy;
}

}  // namespace

GCompactCodec* GDriverContext::SchemaCache() const {
  if (codec_ == nullptr) codec_ = std::make_unique<GCompactCodec>();
  return codec_.get();
}

// Writes the tree in compact form, restores it at once and saves the restored tree, so what is
// stored is what a later compact read would yield. Returns 1 only if that save succeeds.
int32_t GDriverContext::StorePoolCompact(MPersistentComponent* tree, const std::string* name) {
  if (tree == nullptr) return 0;
  // Takes a reference for the duration of the call, so a freshly loaded tree that nobody else
  // holds is released on every return path. Callers must not go on using such a tree.
  GCountedRef given(tree);
  std::vector<uint8_t> bytes;
  if (codec_ == nullptr) codec_ = std::make_unique<GCompactCodec>();
  // A node without a compact form only shortens its group: the restore below
  // fills it from the defaults. Nothing written is a failed save.
  codec_->Save(tree, &bytes, 1);
  if (bytes.empty()) return 0;
  MPersistentComponent* restored = codec_->Restore(bytes, this, 1);
  if (restored == nullptr) return 0;
  GCountedRef result(restored);
  // A list of quick sets is rebuilt on the model's template, so each set has the full structure
  // and keeps its stored choices. If the model has no template, the restored list is saved as it
  // is.
  if (restored->GetId() == kQuickSetList) {
    MPersistentComponent* model = FindConfigurationNode(kQuickSetTemplate);
    if (model != nullptr) {
      auto* rebuilt = new GAttributeComposite(kQuickSetList);
      GCountedRef hold(rebuilt);
      ForEachChild(restored, [&](MPersistentComponent* child) {
        rebuilt->Insert(RebuildQuickSet(model, child));
        return true;
      });
      // Done after the walk, because this assignment lets go of the restored tree that the loop
      // was still reading.
      result = std::move(hold);
    }
  }
  // Without a name the pool is stored under its id in decimal; the quick set list, id 0x4000005C,
  // would be saved as "1073741916".
  const std::string poolName = name != nullptr ? *name : std::to_string(result.Get()->GetId());
  return SavePool(poolName, result.Get()) != 0 ? 1 : 0;
}

int32_t GDriverContext::UpgradePool(const std::string& name) {
  MPersistentComponent* tree = LoadPool(name, 1);
  if (tree == nullptr) return 0;
  return StorePoolCompact(tree, &name);
}

int32_t GDriverContext::UpgradeStoredObject(int32_t key) {
  GOSFactory* factory = GetOSFactory();
  std::unique_ptr<GDataStore> store(factory != nullptr ? factory->CreateDataStore(this) : nullptr);
  MPersistentComponent* tree = store ? store->LoadPool(key) : nullptr;
  if (tree == nullptr) return 0;
  return StorePoolCompact(tree, nullptr);
}

// Loads the added-fonts pool and brings it into line with the font files of the mass storage
// slots, saving it if a list changed. The result may be null when there are neither stored fonts
// nor usable files.
GDeviceFontListComposite* GDriverContext::LoadAddedFonts() {
  static const std::string kPool = "AddedFonts";
  MPersistentComponent* loaded = LoadPool(kPool, 0);
  auto* fonts = dynamic_cast<GDeviceFontListComposite*>(loaded);
  if (fonts == nullptr && loaded != nullptr) DeleteIfUnreferenced(loaded);
  UpdateMassStorageFontsFlag(this);
  // With the feature off, the slots are still visited if stored lists exist, because those lists
  // may have to be removed.
  if (!IsMassStorageFontsEnabled(this) && (fonts == nullptr || fonts->ListCount() == 0)) return fonts;
  bool changed = false;
  for (int32_t slot = 0; slot < kMassStorageSlots; ++slot) {
    const MassStorageDevice* device = GetMassStorageDevice(slot);
    if (device == nullptr) continue;
    GMassStorageFontReader reader(this, slot);
    const int32_t state = GetMassStorageDeviceState(this, slot);
    int32_t id = 0;
    // State 1 is enabled everywhere, while state 0 counts as enabled only in the first six slots:
    // slot 5 with state 0 is read, slot 6 is not. States 2 and 3 are never enabled.
    const bool enabled = state == 1 || (state == 0 && slot < 6);
    const bool opened = reader.Open(&id) != nullptr;
    if (opened && enabled) {
      SetMassStorageDeviceState(this, slot, 1);
      if (fonts == nullptr) fonts = new GDeviceFontListComposite;
      if (reader.ReadHeader(&id) != nullptr) {
        GDeviceFontList* present = fonts->FindListById(device->listId);
        // A list is rebuilt only when the file is newer. With a stored revision of 3, a file at 3
        // changes nothing and a file at 4 replaces the list.
        if (present == nullptr || present->GetRevision() < reader.GetRevision()) {
          if (GDeviceFontList* list = reader.BuildFontList()) {
            if (present == nullptr) {
              fonts->InsertList(list);
            } else {
              fonts->ReplaceListById(device->listId, list);
              DeleteIfUnreferenced(list);
            }
            changed = true;
          }
        }
      }
      continue;
    }
    // A file that does not open clears only the enabled bit: a user's
    // "disabled" choice survives a transient failure.
    if (!opened && (state & 1) != 0) SetMassStorageDeviceState(this, slot, state & 2);
    // Reached when the slot is disabled or its file did not open. The stored list is then dropped,
    // except for a remote printer, whose list stays.
    if (fonts != nullptr && IsRemotePrinter() == 0 && fonts->FindListById(device->listId) != nullptr) {
      if (GDeviceFontList* removed = fonts->RemoveListById(device->listId)) DeleteIfUnreferenced(removed);
      changed = true;
    }
  }
  if (changed) {
    SetMassStorageFontsFlag(this, fonts != nullptr && fonts->ListCount() != 0 ? 1 : 0);
    // An emptied collection is saved too; otherwise the removed lists would come back at the next
    // load.
    if (fonts != nullptr) SavePool(kPool, fonts);
  }
  return fonts;
}

namespace {

// Installed options compared with the physical settings last written by
// configuration: numbers first, then the names of the installed devices.
constexpr int32_t kComparedPhysicalSettings[] = {307, 925, 451, 918, 308, 245, 310, 311,
                                                 239, 275, 520, 915, 197, 316, 315};

// True when both exist and hold different settings: numbers by value, texts
// by text, anything else unless deeply equal.
bool SettingsDiffer(const MPersistentComponent* a, const MPersistentComponent* b) {
  // A setting missing on either side is not a difference, so options that only one of the trees
  // knows do not count against a match.
  if (a == nullptr || b == nullptr) return false;
  int32_t x = 0;
  int32_t y = 0;
  if (NumericSettingOf(a, &x) && NumericSettingOf(b, &y)) return x != y;
  auto* s = dynamic_cast<const GStringAttribute*>(a);
  auto* t = dynamic_cast<const GStringAttribute*>(b);
  if (s != nullptr && t != nullptr) return s->String() != t->String();
  return !a->IsDeepEqual(b);
}

}  // namespace

// Returns 1 if the group agrees with the physical settings stored last. With no group or nothing
// stored there is nothing to contradict, so the answer is also 1.
int32_t GDriverContext::MatchesPhysicalSettings(GAttributeComposite* group) {
  if (group == nullptr) return 1;
  MPersistentComponent* stored = LoadPool("PhySetting", 0);
  if (stored == nullptr) return 1;
  GCountedRef hold(stored);
  int32_t answer = 1;
  GOSFactory* factory = GetOSFactory();
  const std::u16string type = factory != nullptr ? factory->GetPrinterString(this, "LastUpdateType", u"FAILED") : u"FAILED";
  if (type == u"Admin" || type == u"Auto") {
    // After an "Admin" or "Auto" update the configuration choice has to be 14113 or 14119. Any
    // other value gives 0 even if all compared settings agree; a group without that choice is
    // judged by the comparison alone.
    auto* how = dynamic_cast<GValueAttribute*>(group->FindById(AttributeId::ConfigurationChoice));
    if (how != nullptr && how->GetValue() != 14113 && how->GetValue() != 14119) answer = 0;
  }
  for (int32_t id : kComparedPhysicalSettings)
    if (SettingsDiffer(group->FindById(id), stored->FindById(id))) return 0;
  return answer;
}

int32_t GDriverContext::CallerMayAdminister() {
  SpoolerPrinterRecord record;
  std::string name;
  // Every failure counts as no: a printer name that cannot be converted, an empty name, or a
  // spooler that returns no record.
  if (WideToMultiByte(printerName_, name) == 0 || name.empty() || !SpoolerGetPrinterRecord(name, &record)) return 0;
  return (record.access & kPrinterAccessAdminister) != 0 ? 1 : 0;
}

// --- DEVMODE questions ----------------------------------------------------------
// The host's virtual answers stay the authority (it adds its forms), so the
// const questions forward to them.

MPersistentComponent* GDriverContext::NewDefaultSettings() const {
  // Dropping const selects the non-const overload. Called without the cast, the method would pick
  // itself again and never return. The same holds for the two mapping methods below that share a
  // name with their non-const form.
  return const_cast<GDriverContext*>(this)->NewDefaultSettings();
}

int16_t GDriverContext::SerialisationKind() const {
  MPersistentComponent* outer = FindConfigurationNode(AttributeId::SerializationGroup);
  MPersistentComponent* middle = outer != nullptr ? outer->FindById(AttributeId::StorageGroup) : nullptr;
  return ValueOf(middle != nullptr ? middle->FindById(AttributeId::SerializationKind) : nullptr, 0);
}

// Returns false for a missing node, so a caller can tell that apart from a stored 0. Only plain
// value attributes are accepted, not ranges.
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
  // DEVMODE keeps these codes as signed 16-bit numbers while the mappings use unsigned ones. The
  // casts keep the bits: 40000 becomes -25536 here, and the opposite method turns it back into
  // 40000.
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

// Translates a tray's source code into the Windows bin through the source mapping. False means
// that no entry exists, and the output is then left as it was.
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

GMediaPool* GDriverContext::EffectiveMediaPool() const {
  return const_cast<GDriverContext*>(this)->GetEffectiveMediaPool();
}

int16_t GDriverContext::MapJobPaperKey(MPersistentComponent* settings, int16_t key) const {
  return const_cast<GDriverContext*>(this)->MapPaperKey(dynamic_cast<GAttributeComposite*>(settings), key);
}

bool GDriverContext::PaperCodeAvailable(int32_t orientation, int16_t resolution, int32_t strict, int16_t code) const {
  const auto r = static_cast<uint16_t>(resolution);
  // The one resolution stands for both axes, and strict is passed on as the request to apply the
  // custom size window.
  return const_cast<GDriverContext*>(this)->IsPaperAvailable(orientation, r, r, strict, static_cast<uint16_t>(code)) ==
         1;
}

bool GDriverContext::ResolutionPairSupported(int16_t x, int16_t y) const {
  return const_cast<GDriverContext*>(this)->IsResolutionSupported(x, y) == 1;
}

bool GDriverContext::SourceCodeAvailable(int16_t bin) const {
  return const_cast<GDriverContext*>(this)->IsSourceAvailable(static_cast<uint16_t>(bin)) == 1;
}

bool GDriverContext::SourceCodeIsUser(int16_t bin) const {
  int16_t source = 0;
  if (ResourceSourceValue(bin, &source)) return true;
  // User bins are numbered from 50 by position, so three sources make 50, 51 and 52 valid and 53
  // not. This gives the answer without building mappings, but the start value must stay equal to
  // the one in AddUserSourceMappings.
  return bin >= 50 && static_cast<size_t>(bin - 50) < UserSourceNames().size();
}

bool GDriverContext::ResourceSourceValue(int16_t bin, int16_t* source) const {
  GResourceMapping* entry =
      resourceMappings_ != nullptr ? resourceMappings_->FindByExternalCode(static_cast<uint16_t>(bin)) : nullptr;
  if (entry == nullptr) return false;
  if (source != nullptr) *source = entry->GetInternalCode();
  return true;
}

bool GDriverContext::ResourceBinCode(int16_t source, int16_t* bin) const {
  GResourceMapping* entry = resourceMappings_ != nullptr ? resourceMappings_->FindByInternalCode(source) : nullptr;
  if (entry == nullptr) return false;
  if (bin != nullptr) *bin = static_cast<int16_t>(entry->GetExternalCode());
  return true;
}

std::vector<std::string> GDriverContext::UserSourceNames() const {
  std::vector<std::string> names;
  ForEachChild(jobSettings_ != nullptr ? jobSettings_->FindById(AttributeId::UserSourceList) : nullptr,
               [&](MPersistentComponent* child) {
                 auto* text = dynamic_cast<GStringAttribute*>(child);
                 // Children without text are kept as empty names, so the number of entries still
                 // equals the number of user bins.
                 names.push_back(text != nullptr ? text->String() : std::string());
                 return true;
               });
  return names;
}

// Accepts only a plain file name of up to 255 UTF-16 units, with no directory, drive or wildcard
// part: "fonts.dll" passes, "sub\fonts.dll" and "c:fonts.dll" do not.
bool IsBareModuleName(const std::u16string& name) {
  if (name.empty() || name.size() > 255) return false;
  if (name == u"." || name == u"..") return false;
  for (char16_t c : name) {
    if (c < 0x20 || c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' ||
        c == u'>' || c == u'|')
      return false;
  }
  // Two dots in a row are refused anywhere in the name, so "a..dll" fails as well, although it
  // contains no separator.
  return name.find(u"..") == std::u16string::npos;
}
