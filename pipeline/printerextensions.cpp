/*
 * Manages driver extension modules at two times. Registering or unregistering loads a module, has
 * Prepare check its record, edits copies of the stored lists and lets Commit store them once the
 * device step has succeeded. At print time BeginDocument loads the registered modules and calls
 * their begin hooks, CollectData and PageData ask them for bytes to add to the document's commands
 * and around pages, and EndDocument calls the end hooks and unloads. A registration and its
 * settings block belong together by index, so both lists are renumbered together. The manager
 * itself is the context given to the modules, and Live tells whether a context is a living
 * manager.
 */
#include "pipeline/printerextensions.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "core/association.h"
#include "core/component.h"
#include "core/configuration.h"
#include "core/dynlib.h"
#include "core/resourcemap.h"
#include "pipeline/command.h"
#include "pipeline/commandcomposite.h"
#include "pipeline/documentcommands.h"
#include "pipeline/extensionvalues.h"
#include "pipeline/passthrough.h"
#include "platform/classlib/flavour.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/bin.h"
#include "settings/drivercontext.h"
#include "settings/paperhandling.h"
#include "settings/peripheralgroups.h"
#include "settings/state.h"
#include "settings/stringattribute.h"
#include "settings/tray.h"
#include "settings/valueattribute.h"

namespace {

namespace A = AttributeId;
namespace R = ExtensionResult;

// Settings ids of a registration entry and of a settings block.
constexpr int32_t kRegistrations = 987, kName = 988, kUnique = 989, kThird = 990, kUiModule = 991,
                  kPrintModule = 992, kSixth = 993, kSeventh = 994, kIndex = 995, kFlags = 996, kBlocks = 997,
                  kBlock = 998;
constexpr int32_t kPjlData = 985, kPdlData = 986;
// Marks the one entry that stands for an empty list. IndexOf also answers it for an entry that has
// no index at all.
constexpr int16_t kEmptyIndex = 100;
constexpr RWClassID kPclXlClass = 767, kPcl5eClass = 788;
// Device lists are the extension's memory: read no more than a device can use.
constexpr uint16_t kMaxListEntries = 64;
constexpr size_t kMaxListName = 256;

struct Field {
  int32_t id;
  size_t offset;
  size_t size;
};
// Sizes are those of the record's character arrays, closing zero included; a change to the record
// must be made here too, or Text and SetText go past a field.
constexpr Field kStringFields[] = {
    {kName, offsetof(DriverExtensionRecord, name), 40},
    {kUnique, offsetof(DriverExtensionRecord, uniqueName), 40},
    {kThird, offsetof(DriverExtensionRecord, thirdText), 32},
    {kUiModule, offsetof(DriverExtensionRecord, uiModule), 30},
    {kPrintModule, offsetof(DriverExtensionRecord, printModule), 30},
    {kSixth, offsetof(DriverExtensionRecord, sixthText), 40},
    {kSeventh, offsetof(DriverExtensionRecord, seventhText), 60},
};

// The text ends at the first zero or at the field's end, so a field filled to the last byte is
// still read correctly. An id outside the table gives an empty string.
std::string Text(const DriverExtensionRecord& record, int32_t id) {
  for (const Field& f : kStringFields)
    if (f.id == id) return FieldText(reinterpret_cast<const char*>(&record) + f.offset, f.size);
  return {};
}

void SetText(DriverExtensionRecord& record, int32_t id, const std::string& text) {
  for (const Field& f : kStringFields) {
    if (f.id != id) continue;
    char* field = reinterpret_cast<char*>(&record) + f.offset;
    // One byte stays free for the closing zero: a 35-character name for a 30-byte field is cut to
    // 29.
    const size_t length = std::min(text.size(), f.size - 1);
    std::memset(field, 0, f.size);
    std::memcpy(field, text.data(), length);
  }
}

// A snapshot of the child pointers, so callers can remove children while they loop over the
// result. Nothing is counted here; the pointers are good only while the children exist.
std::vector<MPersistentComponent*> ChildrenOf(MPersistentComponent* node) {
  std::vector<MPersistentComponent*> children;
  if (node == nullptr) return children;
  // Held so that running out of memory while collecting frees it.
  const std::unique_ptr<MComponentIterator> it(node->CreateIterator());
  if (it == nullptr) return children;
  while (it->Advance()) children.push_back(it->Current());
  return children;
}

std::string StringOf(MPersistentComponent* node, int32_t id) {
  auto* text = dynamic_cast<GStringAttribute*>(node != nullptr ? node->FindById(id) : nullptr);
  return text != nullptr ? text->String() : std::string();
}

int16_t IndexOf(MPersistentComponent* entry) { return FindValueOr(entry, kIndex, kEmptyIndex); }

// The entries of a list, none for the empty-list marker (one entry, index 100).
std::vector<MPersistentComponent*> EntriesOf(MPersistentComponent* list) {
  std::vector<MPersistentComponent*> entries = ChildrenOf(list);
  if (entries.size() == 1 && IndexOf(entries[0]) == kEmptyIndex) entries.clear();
  return entries;
}

// A working copy of a list: a deep copy without the empty-list marker.
GAttributeComposite* CopyList(MPersistentComponent* list, int32_t id) {
  // Register and unregister change this copy, so an error before Commit stores it leaves the
  // stored list as it was.
  auto* copy = new GAttributeComposite(id);
  for (MPersistentComponent* entry : EntriesOf(list)) copy->Insert(entry->DeepCopy());
  return copy;
}

GAttributeComposite* EmptyMarker(int32_t listId);

// Puts the list into the group in place of the one with its id; an empty list
// gets its marker entry back.
void PutList(GAttributeComposite* group, GAttributeComposite* list) {
  GCountedPtr hold(list);
  // The marker applies to the two lists of entries; Commit also brings the physical group through
  // here, and that may be empty.
  if (ChildrenOf(list).empty() && (list->GetId() == kRegistrations || list->GetId() == kBlocks))
    list->Insert(EmptyMarker(list->GetId()));
  if (group->ReplaceById(list->GetId(), list) == 0) group->Insert(list);
}

// Null means that there are no settings or, without create, no such group; the read functions pass
// false so that reading does not add groups.
GAttributeComposite* GroupOf(GAttributeComposite* settings, int32_t id, bool create) {
  if (settings == nullptr) return nullptr;
  auto* group = dynamic_cast<GAttributeComposite*>(settings->FindById(id));
  if (group == nullptr && create) {
    group = new GAttributeComposite(id);
    settings->Insert(group);
  }
  return group;
}

// Pools the extension's devices go into: each the stored pool, else a copy of
// the model's node. Saved together when everything succeeded.
struct DevicePools {
  GCountedPtr bins, osTrays, pdlTrays, pjlBins;
};

// A stored pool wins. The model's node is copied because registration changes what it gets here,
// and the model has to stay as it is. Null when neither exists.
MPersistentComponent* PoolOrModel(GDriverContext* owner, const char* pool, MPersistentComponent* model) {
  if (MPersistentComponent* stored = owner->LoadPool(pool, 0)) return stored;
  return model != nullptr ? model->DeepCopy() : nullptr;
}

MPersistentComponent* PeripheralNode(GDriverContext* owner, int32_t peripheral, int32_t id) {
  MPersistentComponent* root = owner->GetModelRoot();
  auto* node = dynamic_cast<MPeripheralGroups*>(root != nullptr ? root->FindById(peripheral) : nullptr);
  MPersistentComponent* configuration = node != nullptr ? node->GetConfiguration() : nullptr;
  return configuration != nullptr ? configuration->FindById(id) : nullptr;
}

std::string ListName(const char* name) { return name != nullptr ? FieldText(name, kMaxListName) : std::string(); }

// All three numbers must be the ones Inputs gives a new mapping. For n = 2 these are string 10552,
// external code 286 and internal code 30; a model mapping that shares just the internal code does
// not match.
bool IsOwnMapping(GResourceMapping* m, uint16_t n) {
  return m != nullptr && m->GetStringId() == 10550 + n && m->GetExternalCode() == 284 + n && m->GetInternalCode() == n + 28;
}

GValueAttribute* NumberKey(int16_t n) { return new GValueAttribute(n, 0); }

void RemoveAssociation(MPersistentComponent* list, int16_t key) {
  auto* associations = dynamic_cast<MAssociationList*>(list);
  if (associations == nullptr) return;
  GCountedPtr probe(NumberKey(key));
  if (MPersistentAssociation* removed = associations->RemoveKey(probe.Get())) DeleteIfUnreferenced(removed);
}

// The old pair is removed first, so that a second registration replaces the value rather than
// adding another pair. The cast is unchecked: Inputs and Outputs test the list's type before they
// call this.
void SetAssociation(MPersistentComponent* list, int16_t key, MPersistentComponent* value) {
  RemoveAssociation(list, key);
  static_cast<MAssociationList*>(list)->Add(new MPersistentAssociation(NumberKey(key), value));
}

// The physical group's device names (315, 316) follow the extension's device.
void NameDevice(GAttributeComposite* physical, int32_t id, const std::string& name, bool add) {
  auto* text = dynamic_cast<GStringAttribute*>(physical != nullptr ? physical->FindById(id) : nullptr);
  if (text == nullptr) return;
  // Adding fills only an empty name and removing clears only a name equal to the extension's, so a
  // different device named here keeps its place.
  if (add && text->String().empty()) text->SetString(name);
  if (!add && text->String() == name) text->SetString("");
}

GAttributeComposite* EmptyMarker(int32_t listId) {
  auto* entry = new GAttributeComposite(0);
  if (listId == kRegistrations) {
    for (int32_t id : {kName, kUnique, kThird}) entry->Insert(new GStringAttribute("", id));
    entry->Insert(new GValueAttribute(0, kFlags));
    for (int32_t id : {kUiModule, kPrintModule, kSixth, kSeventh}) entry->Insert(new GStringAttribute("", id));
  } else {
    entry->Insert(new GStringAttribute("", kBlock));
  }
  entry->Insert(new GValueAttribute(kEmptyIndex, kIndex));
  return entry;
}

}  // namespace

GAttributeComposite* NewRegistrationList() {
  auto* list = new GAttributeComposite(kRegistrations);
  list->Insert(EmptyMarker(kRegistrations));
  return list;
}

GAttributeComposite* NewSettingsBlockList() {
  auto* list = new GAttributeComposite(kBlocks);
  list->Insert(EmptyMarker(kBlocks));
  return list;
}

std::u16string ExtensionModuleName(const std::string& name) {
  std::u16string wide;
  // Through unsigned char first: byte 0xE9 becomes 0x00E9, while a signed char would be extended
  // to 0xFFE9.
  for (char c : name) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
  return wide;
}

std::string FieldText(const char* field, size_t size) {
  if (field == nullptr) return {};
  return std::string(field, strnlen(field, size));
}

// Records land at their index, not at their place in the list, and present tells which slots are
// filled. An entry with an index out of range or already taken is skipped, so the first of two
// duplicates wins and is counted once.
int32_t ReadRegistrations(GAttributeComposite* settings, std::array<DriverExtensionRecord, kMaxDriverExtensions>& records,
                          std::array<bool, kMaxDriverExtensions>& present) {
  present.fill(false);
  std::memset(records.data(), 0, sizeof(DriverExtensionRecord) * records.size());
  GAttributeComposite* group = GroupOf(settings, A::Group368, false);
  int32_t count = 0;
  for (MPersistentComponent* entry : EntriesOf(group != nullptr ? group->FindById(kRegistrations) : nullptr)) {
    const int16_t index = IndexOf(entry);
    if (index < 0 || index >= kMaxDriverExtensions || present[index]) continue;
    DriverExtensionRecord& record = records[index];
    for (const Field& f : kStringFields) SetText(record, f.id, StringOf(entry, f.id));
    // NewEntry stores the flags as a signed 16-bit value; the cast brings them back, for example
    // -32768 as 0x8000.
    record.flags = static_cast<uint16_t>(FindValueOr(entry, kFlags, 0));
    present[index] = true;
    ++count;
  }
  return count;
}

// The blocks array is lined up with the records of ReadRegistrations by index. A slot without an
// entry stays empty; of two entries with one index the later one counts.
void ReadSettingsBlocks(GAttributeComposite* settings, std::array<std::string, kMaxDriverExtensions>& blocks) {
  for (std::string& block : blocks) block.clear();
  GAttributeComposite* group = GroupOf(settings, A::Group367, false);
  for (MPersistentComponent* entry : EntriesOf(group != nullptr ? group->FindById(kBlocks) : nullptr)) {
    const int16_t index = IndexOf(entry);
    if (index >= 0 && index < kMaxDriverExtensions) blocks[index] = StringOf(entry, kBlock);
  }
}

// Changes the stored list in place and creates nothing: false means that no entry with a text
// attribute has this index, as with an extension registered without default settings.
bool WriteSettingsBlock(GAttributeComposite* settings, int16_t index, const std::string& block) {
  GAttributeComposite* group = GroupOf(settings, A::Group367, false);
  bool found = false;
  for (MPersistentComponent* entry : EntriesOf(group != nullptr ? group->FindById(kBlocks) : nullptr)) {
    if (IndexOf(entry) != index) continue;
    auto* text = dynamic_cast<GStringAttribute*>(entry->FindById(kBlock));
    if (text == nullptr) continue;
    text->SetString(block);
    found = true;
  }
  return found;
}

// ---- registration --------------------------------------------------------------------

struct Registration {
  // The functions in table are code of this module, so it has to stay loaded while they are in
  // use. RegisterExtension and UnregisterExtension keep their Registration until Commit has called
  // the last of them.
  std::unique_ptr<GDynamicLibrary> module;
  DriverExtensionRegistrationTable table{};
  DriverExtensionRecord record{};
};

// One extension during a document. The slot exists even when the extension has no print module;
// the table is then empty and the calls into it are skipped. Module and table go together when the
// slot is reset.
struct GPrinterExtensionManager::Loaded {
  DriverExtensionRecord record{};
  DriverExtensionDocumentTable table{};
  std::unique_ptr<GDynamicLibrary> module;
  int32_t mask = kExtensionEventDefault;
};

namespace {

// The managers of this process, so that a context an extension hands back is
// used only when it is one of them. The set lives while a manager does, so an
// unloaded library leaves nothing behind.
std::mutex gLiveLock;
// Null while no manager lives; read and changed only under gLiveLock.
std::set<const void*>* gLive = nullptr;

}  // namespace

GPrinterExtensionManager::GPrinterExtensionManager(GDriverContext* owner, QVDrvQueryInterfaceFn query)
    : owner_(owner), query_(query) {
  exchange_.owner = owner;
  std::lock_guard<std::mutex> hold(gLiveLock);
  if (gLive == nullptr) gLive = new std::set<const void*>;
  gLive->insert(this);
}

GPrinterExtensionManager::~GPrinterExtensionManager() {
  {
    // Leaving the set comes before the release, so Live no longer accepts this manager while its
    // modules are being unloaded.
    std::lock_guard<std::mutex> hold(gLiveLock);
    if (gLive != nullptr && gLive->erase(this) != 0 && gLive->empty()) {
      delete gLive;
      gLive = nullptr;
    }
  }
  ReleaseDocument();
}

// The pointer is only compared as an address until it is found in the set, so a stale or foreign
// context gives null without being read.
GPrinterExtensionManager* GPrinterExtensionManager::Live(void* context) {
  if (context == nullptr) return nullptr;
  std::lock_guard<std::mutex> hold(gLiveLock);
  return gLive != nullptr && gLive->contains(context) ? static_cast<GPrinterExtensionManager*>(context) : nullptr;
}

// The number the modules get as the kind of generator: 12 for class 767, 11 for class 788, 0 for
// another class or none.
int32_t GPrinterExtensionManager::GeneratorKind() const {
  MPersistentComponent* generator = owner_ != nullptr ? owner_->GetPdlGenerator() : nullptr;
  if (generator == nullptr) return 0;
  if (generator->isA() == kPclXlClass) return 12;
  if (generator->isA() == kPcl5eClass) return 11;
  return 0;
}

// Loads the module, asks it for its registration table and its record, and
// checks the record's required strings.
uint16_t GPrinterExtensionManager::Prepare(const std::u16string& fileName, Registration& r) const {
  r.module = std::make_unique<GDynamicLibrary>(fileName);
  auto entry = reinterpret_cast<QVExtQueryInterfaceFn>(r.module->FindExport("QVExt_QueryInterface"));
  if (entry == nullptr) return R::kMissingModule;
  uint16_t error = entry(kExtensionRegistration, &r.table);
  if (error != 0) r.table = {};
  // Without describe the error stays 0, but the record stays empty and the string check below
  // refuses it.
  if (error == 0 && r.table.describe != nullptr) {
    DriverExtensionRecord filled{};
    error = r.table.describe(&filled, GeneratorKind());
    // Only the fields' own bytes are taken, each ending inside its field.
    for (const Field& f : kStringFields)
      SetText(r.record, f.id, FieldText(reinterpret_cast<const char*>(&filled) + f.offset, f.size));
    if (error == 0) r.record.flags = filled.flags;
  }
  if (error != 0) return error;
  for (int32_t id : {kName, kUnique, kThird, kUiModule, kSixth, kSeventh})
    if (Text(r.record, id).empty()) return R::kEmptyString;
  // The print module's name is left out of the list above because an extension may do without one;
  // it is required when the flag announces it.
  if ((r.record.flags & kExtensionHasPrintModule) != 0 && Text(r.record, kPrintModule).empty()) return R::kEmptyString;
  return 0;
}

namespace {

// Adds (or removes) the extension's devices on the working pools.
class DeviceChange {
 public:
  // physical may be null, in which case no device name is changed. add selects between entering
  // and removing the devices; removal needs the module to list them again, as the name and the
  // numbers come from there.
  DeviceChange(GDriverContext* owner, GAttributeComposite* physical, bool add) : owner_(owner), physical_(physical), add_(add) {}

  uint16_t Run(const DriverExtensionRegistrationTable& table, uint32_t flags, int32_t kind) {
    // 1 stands for a list that was not obtained. It keeps the pools from being loaded for nothing,
    // and it is what Run answers when a flag is set but the module has no function for it.
    uint16_t inputResult = 1, outputResult = 1;
    const DriverExtensionInputList* inputs = nullptr;
    const DriverExtensionOutputList* outputs = nullptr;
    uint16_t inputCount = 0, outputCount = 0;
    if ((flags & kExtensionAddsInputs) != 0 && table.getInputDevices != nullptr)
      inputResult = table.getInputDevices(&inputs, &inputCount, kind);
    if ((flags & kExtensionAddsOutputs) != 0 && table.getOutputDevices != nullptr)
      outputResult = table.getOutputDevices(&outputs, &outputCount, kind);
    const bool wantsInputs = (flags & kExtensionAddsInputs) != 0, wantsOutputs = (flags & kExtensionAddsOutputs) != 0;
    if (inputResult == 0 || outputResult == 0) {
      // Inputs and Outputs share this one pool, so it is loaded once, before either of them, and
      // holds the changes of both.
      pools.bins.Assign(PoolOrModel(owner_, "VSKBinPool", owner_->GetBinPool()));
      if (pools.bins.IsNull()) return R::kNoDevices;
      if (inputResult == 0 && inputCount > 0 && inputs != nullptr) inputResult = Inputs(inputs->head, inputs->entries);
      if (outputResult == 0 && outputCount > 0 && outputs != nullptr) outputResult = Outputs(outputs->head, outputs->entries);
    }
    // A device the extension says it has but did not give fails the call.
    if (wantsInputs && inputResult == 0 && !inputsDone_) inputResult = R::kNoDevices;
    if (wantsOutputs && outputResult == 0 && !outputsDone_) outputResult = R::kNoDevices;
    if (wantsInputs && wantsOutputs) return inputResult != 0 ? inputResult : outputResult;
    if (wantsInputs) return inputResult;
    if (wantsOutputs) return outputResult;
    return 0;
  }

  // Stores what changed.
  bool Save() {
    // A null pool was not needed and is skipped, and the two tray maps are stored as a pair. A
    // pool that fails to store does not stop the next one, but makes the answer false.
    bool ok = true;
    if (!pools.bins.IsNull()) ok &= owner_->SavePool("VSKBinPool", pools.bins.Get()) != 0;
    if (!pools.osTrays.IsNull() && !pools.pdlTrays.IsNull()) {
      ok &= owner_->SavePool("VSKOSTrayMap", pools.osTrays.Get()) != 0;
      ok &= owner_->SavePool("VSKPDLTrayMap", pools.pdlTrays.Get()) != 0;
    }
    if (!pools.pjlBins.IsNull()) ok &= owner_->SavePool("VSKPJLBinMap", pools.pjlBins.Get()) != 0;
    return ok;
  }

  DevicePools pools;

 private:
  uint16_t Inputs(const DriverExtensionDeviceHead& head, const DriverExtensionTray* entries) {
    const std::string name = ListName(head.name);
    const uint16_t count = std::min(head.count, kMaxListEntries);
    pools.osTrays.Assign(PoolOrModel(owner_, "VSKOSTrayMap", owner_->GetSourceMapping()));
    pools.pdlTrays.Assign(PoolOrModel(owner_, "VSKPDLTrayMap", PeripheralNode(owner_, A::PdlNode, A::PdlTrayMap)));
    auto* osTrays = pools.osTrays.As<GResourceMappingList>();
    if (osTrays == nullptr || pools.pdlTrays.As<MAssociationList>() == nullptr) return R::kNoInputMap;
    RemoveNamed(GPaperHandlingDevice::kInputDevice, name);
    if (add_) {
      auto* device = new GPaperHandlingDevice(name.c_str(), GPaperHandlingDevice::kInputDevice, 1, 1, 0, 0, 0);
      auto* trays = new GAttributeComposite(1);
      for (uint16_t i = 0; i < count; ++i)
        if (entries[i].number + 28 <= 47) trays->Insert(new GTray(ListName(entries[i].name).c_str(), static_cast<int16_t>(entries[i].number + 28), 0));
      device->AddChild(0, trays);
      pools.bins->Insert(device);
    }
    // Tray numbers above 19 are skipped, as 19 + 28 = 47 is the highest internal code taken. Tray
    // 3 gets internal code 31, external code 287 and string 10553, and its PDL code is stored
    // under key 31.
    for (uint16_t i = 0; i < count; ++i) {
      const uint16_t n = entries[i].number;
      if (n + 28 > 47) continue;
      const auto internal = static_cast<int16_t>(n + 28);
      if (add_) {
        // A mapping is made only if neither code is in use; the PDL code is set in both cases.
        if (osTrays->FindByExternalCode(284 + n) == nullptr && osTrays->FindByInternalCode(internal) == nullptr)
          osTrays->AddMapping(new GResourceMapping(10550 + n, static_cast<uint16_t>(284 + n), internal));
        SetAssociation(pools.pdlTrays.Get(), internal, NumberKey(static_cast<int16_t>(entries[i].pdlCode)));
      } else {
        // Only the mapping registration made goes again; the model's stay.
        GResourceMapping* own = osTrays->FindByInternalCode(internal);
        if (IsOwnMapping(own, n)) DeleteIfUnreferenced(osTrays->Remove(own));
        RemoveAssociation(pools.pdlTrays.Get(), internal);
      }
    }
    NameDevice(physical_, A::OptionalPaperSources, name, add_);
    // Set at the very end; Run reads it to tell a finished list from one that came back empty.
    inputsDone_ = true;
    return 0;
  }

  uint16_t Outputs(const DriverExtensionDeviceHead& head, const DriverExtensionBin* entries) {
    const std::string name = ListName(head.name);
    const uint16_t count = std::min(head.count, kMaxListEntries);
    RemoveNamed(GPaperHandlingDevice::kOutputDevice, name);
    if (add_) {
      auto* device = new GPaperHandlingDevice(name.c_str(), GPaperHandlingDevice::kOutputDevice, 1, 1, 0, 0, 0);
      auto* bins = new GAttributeComposite(1);
      // Bin numbers go up to 29 in both places: 29 + 41 = 70 for the device and 29 + 30 = 59 for
      // the PJL map. Bin 5 gets number 46 in the device and key 35 in the map.
      for (uint16_t i = 0; i < count; ++i)
        if (entries[i].number + 41 <= 70) bins->Insert(new GBin(ListName(entries[i].name).c_str(), static_cast<int16_t>(entries[i].number + 41), 0));
      device->AddChild(0, bins);
      pools.bins->Insert(device);
    }
    pools.pjlBins.Assign(PoolOrModel(owner_, "VSKPJLBinMap", PeripheralNode(owner_, A::PjlNode, A::PjlBinMap)));
    // The bin pool has been changed by now, but the error keeps ChangeDevices from saving it.
    if (pools.pjlBins.As<MAssociationList>() == nullptr) return R::kNoOutputMap;
    for (uint16_t i = 0; i < count; ++i) {
      const uint16_t n = entries[i].number;
      if (n + 30 > 59) continue;
      if (add_) SetAssociation(pools.pjlBins.Get(), static_cast<int16_t>(n + 30), new GStringAttribute(ListName(entries[i].pjlName), 0));
      else RemoveAssociation(pools.pjlBins.Get(), static_cast<int16_t>(n + 30));
    }
    NameDevice(physical_, A::InstalledOutputDevices, name, add_);
    outputsDone_ = true;
    return 0;
  }

  // Installable devices of the kind with the name (an earlier registration's).
  void RemoveNamed(int32_t kind, const std::string& name) {
    for (MPersistentComponent* child : ChildrenOf(pools.bins.Get())) {
      auto* device = dynamic_cast<GPaperHandlingDevice*>(child);
      if (device != nullptr && device->GetKind() == kind && device->IsInstallable() != 0 && device->Name() == name)
        DeleteIfUnreferenced(pools.bins->Remove(device));
    }
  }

  GDriverContext* owner_;
  GAttributeComposite* physical_;
  bool add_;
  bool inputsDone_ = false, outputsDone_ = false;
};

// The record's eight fields as a list entry.
GAttributeComposite* NewEntry(const DriverExtensionRecord& record, int16_t index) {
  auto* entry = new GAttributeComposite(0);
  for (int32_t id : {kName, kUnique, kThird}) entry->Insert(new GStringAttribute(Text(record, id), id));
  entry->Insert(new GValueAttribute(static_cast<int16_t>(record.flags), kFlags));
  for (int32_t id : {kUiModule, kPrintModule, kSixth, kSeventh}) entry->Insert(new GStringAttribute(Text(record, id), id));
  entry->Insert(new GValueAttribute(index, kIndex));
  return entry;
}

// Removes the entries with the index and closes the gap above it.
void RemoveIndex(GAttributeComposite* list, int16_t removed) {
  // With indexes 0, 1, 2, 3 and removed = 1, entry 1 goes, 2 becomes 1 and 3 becomes 2. The next
  // registration relies on this, as it takes the number of entries as its index. The index
  // attribute is there when the cast is reached, because an entry without one reads as 100.
  for (MPersistentComponent* entry : ChildrenOf(list)) {
    const int16_t index = IndexOf(entry);
    if (index == removed) {
      DeleteIfUnreferenced(list->Remove(entry));
    } else if (index > removed && index != kEmptyIndex) {
      static_cast<GValueAttribute*>(entry->FindById(kIndex))->SetValue(static_cast<int16_t>(index - 1));
    }
  }
}

// No function for defaults is not an error: the block stays empty and the answer is 0. The bytes
// are copied, so the block does not depend on the module's memory afterwards.
uint16_t DefaultSettings(const DriverExtensionRegistrationTable& table, std::string& block) {
  block.clear();
  if (table.getDefaultSettings == nullptr) return 0;
  const uint8_t* bytes = nullptr;
  uint16_t size = 0;
  const uint16_t error = table.getDefaultSettings(&bytes, &size);
  if (error != 0) return error;
  if (size > kMaxSettingsBlock) return R::kBlockTooLong;
  if (bytes != nullptr) block.assign(reinterpret_cast<const char*>(bytes), size);
  return 0;
}

}  // namespace

uint16_t GPrinterExtensionManager::AddDevices(const DriverExtensionRegistrationTable& table, uint32_t flags,
                                              GAttributeComposite* physical) {
  return ChangeDevices(table, flags, physical, true);
}

uint16_t GPrinterExtensionManager::RemoveDevices(const DriverExtensionRegistrationTable& table, uint32_t flags,
                                                 GAttributeComposite* physical) {
  return ChangeDevices(table, flags, physical, false);
}

// The pools are stored only when every device of the extension was mapped.
uint16_t GPrinterExtensionManager::ChangeDevices(const DriverExtensionRegistrationTable& table, uint32_t flags,
                                                 GAttributeComposite* physical, bool add) {
  DeviceChange devices(owner_, physical, add);
  const uint16_t error = devices.Run(table, flags, GeneratorKind());
  if (error != 0) return error;
  return devices.Save() ? 0 : R::kNoDevices;
}

// Answers the group around the list, not the list itself; callers look up the list in it. Null
// without an owner, settings or group.
GAttributeComposite* GPrinterExtensionManager::FindRegistrations() const {
  return GroupOf(owner_ != nullptr ? owner_->GetJobSettings() : nullptr, A::Group368, false);
}

// The device names are changed on a copy too; the registration list, the
// settings blocks and the devices are stored only once all are prepared.
uint16_t GPrinterExtensionManager::Commit(GAttributeComposite* settings, const Registration& r, GCountedPtr& list,
                                          GCountedPtr& blocks, bool registering) {
  auto* physical = dynamic_cast<GAttributeComposite*>(settings->FindById(A::PhysicalGroup));
  GCountedPtr physicalCopy(physical != nullptr ? physical->DeepCopy() : nullptr);
  auto* physicalGroup = physicalCopy.As<GAttributeComposite>();
  // The pools are saved inside this call. An error ends the commit before the lists in the
  // settings are touched.
  const uint16_t error = registering ? AddDevices(r.table, r.record.flags, physicalGroup)
                                     : RemoveDevices(r.table, r.record.flags, physicalGroup);
  if (error != 0) return error;
  PutList(GroupOf(settings, A::Group368, true), static_cast<GAttributeComposite*>(list.Get()));
  PutList(GroupOf(settings, A::Group367, true), static_cast<GAttributeComposite*>(blocks.Get()));
  if (physical != nullptr) PutList(settings, physicalCopy.As<GAttributeComposite>());
  uint16_t (*notify)() = registering ? r.table.onRegistered : r.table.onUnregistered;
  if (notify != nullptr) notify();
  return 0;
}

uint16_t GPrinterExtensionManager::RegisterExtension(const std::u16string& fileName) {
  // The graphics library registers nothing.
  if constexpr (kKernelMode) return R::kMissingModule;
  GAttributeComposite* settings = owner_ != nullptr ? owner_->GetJobSettings() : nullptr;
  if (settings == nullptr) return R::kMissingModule;
  Registration r;
  uint16_t error = Prepare(fileName, r);
  if (error != 0) return error;

  GAttributeComposite* registrations = FindRegistrations();
  GCountedPtr list(CopyList(registrations != nullptr ? registrations->FindById(kRegistrations) : nullptr, kRegistrations));
  const std::vector<MPersistentComponent*> entries = ChildrenOf(list.Get());
  if (entries.size() >= kMaxDriverExtensions) return R::kListFull;
  // The unique name alone decides about a duplicate here, while UnregisterExtension wants both
  // name and unique name to match.
  const std::string unique = Text(r.record, kUnique);
  for (MPersistentComponent* entry : entries)
    if (StringOf(entry, kUnique) == unique) return R::kNameTaken;
  // Indexes run without gaps, so the count is the next free one: with entries 0 and 1 the new one
  // gets 2.
  const auto index = static_cast<int16_t>(entries.size());
  list->Insert(NewEntry(r.record, index));

  std::string block;
  error = DefaultSettings(r.table, block);
  if (error != 0) return error;
  GAttributeComposite* blockGroup = GroupOf(settings, A::Group367, false);
  GCountedPtr blocks(CopyList(blockGroup != nullptr ? blockGroup->FindById(kBlocks) : nullptr, kBlocks));
  // An extension without a function for defaults gets no block entry. The block list can thus be
  // shorter than the registration list, and the index, not the position, ties the two together.
  if (r.table.getDefaultSettings != nullptr && ChildrenOf(blocks.Get()).size() < kMaxDriverExtensions) {
    auto* entry = new GAttributeComposite(0);
    entry->Insert(new GStringAttribute(block, kBlock));
    entry->Insert(new GValueAttribute(index, kIndex));
    blocks->Insert(entry);
  }

  return Commit(settings, r, list, blocks, true);
}

uint16_t GPrinterExtensionManager::UnregisterExtension(const std::u16string& fileName) {
  if constexpr (kKernelMode) return R::kMissingModule;
  GAttributeComposite* settings = owner_ != nullptr ? owner_->GetJobSettings() : nullptr;
  if (settings == nullptr) return R::kMissingModule;
  Registration r;
  uint16_t error = Prepare(fileName, r);
  if (error != 0) return error;

  GAttributeComposite* registrations = FindRegistrations();
  GCountedPtr list(CopyList(registrations != nullptr ? registrations->FindById(kRegistrations) : nullptr, kRegistrations));
  int16_t removed = kEmptyIndex;
  const std::string name = Text(r.record, kName), unique = Text(r.record, kUnique);
  for (MPersistentComponent* entry : ChildrenOf(list.Get())) {
    if (StringOf(entry, kName) == name && StringOf(entry, kUnique) == unique) {
      removed = IndexOf(entry);
      break;
    }
  }
  if (removed == kEmptyIndex) return R::kNotRegistered;
  RemoveIndex(static_cast<GAttributeComposite*>(list.Get()), removed);

  std::string block;
  error = DefaultSettings(r.table, block);
  if (error != 0) return error;
  GAttributeComposite* blockGroup = GroupOf(settings, A::Group367, false);
  GCountedPtr blocks(CopyList(blockGroup != nullptr ? blockGroup->FindById(kBlocks) : nullptr, kBlocks));
  // The same index leaves the block list too, which renumbers the later blocks exactly like their
  // registrations.
  RemoveIndex(static_cast<GAttributeComposite*>(blocks.Get()), removed);

  return Commit(settings, r, list, blocks, false);
}

// ---- print time -------------------------------------------------------------------------

void GPrinterExtensionManager::BeginDocument(GDocumentStart& command) {
  // Ends what a previous document without EndDocument left loaded. attached_ is cleared here
  // rather than in ReleaseDocument, so IsExtensionData still knows the data after the document
  // end.
  ReleaseDocument();
  attached_.clear();
  exchange_.owner = owner_;
  exchange_.settings = owner_ != nullptr ? owner_->GetJobSettings() : nullptr;
  exchange_.command = &command;
  exchange_.generator = owner_ != nullptr ? owner_->GetPdlGenerator() : nullptr;
  std::array<DriverExtensionRecord, kMaxDriverExtensions> records;
  std::array<bool, kMaxDriverExtensions> present;
  exchange_.count = static_cast<uint16_t>(ReadRegistrations(exchange_.settings, records, present));
  ReadSettingsBlocks(exchange_.settings, exchange_.blocks);
  for (int32_t i = 0; i < kMaxDriverExtensions; ++i) {
    if (!present[i]) continue;
    // Made for an extension without a print module too, because GetExtSettings finds settings
    // blocks through filled slots.
    auto loaded = std::make_unique<Loaded>();
    loaded->record = records[i];
    exchange_.uniqueNames[i] = Text(records[i], kUnique);
    if ((records[i].flags & kExtensionHasPrintModule) != 0) {
      // The name comes from the stored settings: a bare file name of the
      // driver's module directory, nothing else (GDynamicLibrary checks it).
      const std::string name = Text(records[i], kPrintModule);
      loaded->module = std::make_unique<GDynamicLibrary>(ExtensionModuleName(name));
      auto entry = reinterpret_cast<QVExtQueryInterfaceFn>(loaded->module->FindExport("QVExt_QueryInterface"));
      // An empty table makes the later loops pass this extension by, so a module that does not
      // answer does not stop the document.
      if (entry == nullptr || entry(kExtensionDocument, &loaded->table) != 0) loaded->table = {};
    }
    loaded_[i] = std::move(loaded);
  }
  // A second loop, so that the first beginJob already finds the registered extensions in their
  // slots and the exchange filled. The module may choose its events through mask; a failed call
  // gets the default mask back, whatever it wrote.
  for (auto& loaded : loaded_) {
    if (!loaded || loaded->table.beginJob == nullptr) continue;
    loaded->mask = kExtensionEventDefault;
    if (loaded->table.beginJob(query_, &loaded->mask, this) != 0) loaded->mask = kExtensionEventDefault;
  }
  CollectData(kExtensionPjlAtStart, kPjlData, command);
  CollectData(kExtensionPdlAtStart, kPdlData, command);
}

void GPrinterExtensionManager::EndDocument(GDocumentEnd& command) {
  exchange_.command = &command;
  // Data is collected before the end hooks run, and the modules are unloaded only after the last
  // hook.
  CollectData(kExtensionPjlAtEnd, kPjlData, command);
  CollectData(kExtensionPdlAtEnd, kPdlData, command);
  for (auto& loaded : loaded_)
    if (loaded && loaded->table.endJob != nullptr) loaded->table.endJob(this);
  ReleaseDocument();
}

void GPrinterExtensionManager::ReleaseDocument() {
  // Unloads the modules, so their tables must not be used afterwards. The command pointer is only
  // borrowed and is dropped here. A second call finds the slots empty and changes nothing.
  for (auto& loaded : loaded_) loaded.reset();
  exchange_.command = nullptr;
  for (std::string& name : exchange_.uniqueNames) name.clear();
  for (std::string& block : exchange_.blocks) block.clear();
  exchange_.count = 0;
}

// The extensions' bytes for the event as strings of a composite with the id,
// added to the command's attributes when there are any.
void GPrinterExtensionManager::CollectData(int32_t event, int32_t compositeId, GCommand& command) {
  // Only the extensions speak here: whatever came with the job's settings
  // under these ids is dropped.
  if (GState* attributes = command.GetAttributes()) {
    if (MPersistentComponent* stale = attributes->RemoveById(compositeId)) DeleteIfUnreferenced(stale);
  }
  // Counted from the start, so it is freed on the early returns below.
  GCountedPtr data(new GAttributeComposite(compositeId));
  std::vector<std::string> texts;
  for (auto& loaded : loaded_) {
    if (!loaded || loaded->table.getData == nullptr || (loaded->mask & event) == 0) continue;
    const uint8_t* bytes = nullptr;
    uint16_t length = 0;
    if (loaded->table.getData(event, &bytes, &length, this) != 0) continue;
    if (bytes != nullptr && length > 0) {
      // Copied before freeData, which gives the bytes back to the module.
      texts.emplace_back(reinterpret_cast<const char*>(bytes), length);
      data->Insert(new GStringAttribute(texts.back(), 0));
    }
    if (loaded->table.freeData != nullptr) loaded->table.freeData(bytes, this);
  }
  if (texts.empty()) return;
  attached_.emplace_back(compositeId, std::move(texts));
  GState* attributes = command.GetAttributes();
  if (attributes == nullptr) {
    command.SetAttributes(new GState(0));
    attributes = command.GetAttributes();
  }
  if (attributes == nullptr) return;
  if (attributes->ReplaceById(compositeId, data.Get()) == 0) attributes->Insert(data.Get());
}

// Null means that no module had data to add and the caller's command stands as it is. Otherwise
// command and pieces are bundled: with data from A and B a page start gives A, B, page start and a
// page end gives page end, A, B.
GCommand* GPrinterExtensionManager::PageData(GCommand& command, int32_t event, bool dataFirst) {
  std::vector<GCommand*> pieces;
  // Pieces are addressed to the class of the current generator, or to 0 when it is neither of the
  // two known classes.
  const RWClassID target = exchange_.generator != nullptr &&
                                   (exchange_.generator->isA() == kPclXlClass || exchange_.generator->isA() == kPcl5eClass)
                               ? exchange_.generator->isA()
                               : 0;
  exchange_.command = &command;
  for (auto& loaded : loaded_) {
    if (!loaded || loaded->table.getData == nullptr || (loaded->mask & event) == 0) continue;
    const uint8_t* bytes = nullptr;
    uint16_t length = 0;
    if (loaded->table.getData(event, &bytes, &length, this) != 0) continue;
    if (bytes != nullptr && length > 0) {
      auto* piece = new GPassThroughCommand(bytes, length, target, 0);
      // The piece must have its own data before freeData runs; if that fails it is left out and
      // the page goes on without it.
      if (piece->OwnData() != 0) pieces.push_back(piece);
      else delete piece;
    }
    if (loaded->table.freeData != nullptr) loaded->table.freeData(bytes, this);
  }
  if (pieces.empty()) return nullptr;
  auto* bundle = new GCommandComposite(0);
  if (!dataFirst) bundle->Insert(&command);
  for (GCommand* piece : pieces) bundle->Insert(piece);
  if (dataFirst) bundle->Insert(&command);
  return bundle;
}

GCommand* GPrinterExtensionManager::AddPageStartData(GPageStart& command, int32_t hookFlag) {
  return PageData(command, hookFlag != 0 ? kExtensionBeforePageLate : kExtensionBeforePageEarly, true);
}

GCommand* GPrinterExtensionManager::AddPageEndData(GPageEnd& command, int32_t hookFlag) {
  return PageData(command, hookFlag != 0 ? kExtensionAfterPageLate : kExtensionAfterPageEarly, false);
}

// Makes the same tests as PageData without calling a module. True means that a module may be
// asked, not that it will have data.
bool GPrinterExtensionManager::WantsPageData(int32_t hookFlag) const {
  const int32_t events = hookFlag != 0 ? kExtensionBeforePageLate | kExtensionAfterPageLate
                                       : kExtensionBeforePageEarly | kExtensionAfterPageEarly;
  return std::any_of(loaded_.begin(), loaded_.end(), [events](const std::unique_ptr<Loaded>& loaded) {
    return loaded && loaded->table.getData != nullptr && (loaded->mask & events) != 0;
  });
}

uint16_t GPrinterExtensionManager::GetValue(int32_t valueId, uint16_t* out, GAttributeComposite* tree) {
  exchange_.generator = owner_ != nullptr ? owner_->GetPdlGenerator() : nullptr;
  return DispatchValueQuery(valueId, out, tree, &exchange_);
}

bool GPrinterExtensionManager::IsExtensionData(int32_t id, const std::vector<std::string>& texts) const {
  // Id, number, order and content of the texts must match what CollectData has attached since the
  // last BeginDocument.
  for (const auto& [attachedId, attachedTexts] : attached_)
    if (attachedId == id && attachedTexts == texts) return true;
  return false;
}

uint16_t GPrinterExtensionManager::GetExtSettings(uint8_t* buffer, uint16_t length, const char* uniqueName) const {
  if (uniqueName == nullptr) return 10;
  const std::string name = FieldText(uniqueName, 40);
  const std::string* block = nullptr;
  for (int32_t i = 0; i < kMaxDriverExtensions; ++i)
    if (loaded_[i] && exchange_.uniqueNames[i] == name) block = &exchange_.blocks[i];
  if (block == nullptr || block->empty()) return 10;
  // For a block of 100 bytes, length 60 copies 60 and answers 2, length 200 copies 100 and answers
  // 11, and length 100 answers 0. With a null buffer nothing is copied but the code is the same.
  const size_t copied = std::min<size_t>(block->size(), length);
  if (buffer != nullptr) std::memcpy(buffer, block->data(), copied);
  if (block->size() > length) return 2;
  if (block->size() < length) return 11;
  return 0;
}
