/*
 * Gathers the UI extensions of a property sheet and runs each step of the sheet over them in
 * order. The list is loaded by the first operation that needs it, from the names in the printer
 * model or else from the registered extensions. Initialize counts the pages, makes one shared
 * array and lets the extensions fill it one after another, remembering which of them did. Destroy
 * calls just those back and then unloads, so it has to come before the list is dropped if pages
 * were made.
 */
#include "winnt40/uiextensionlist.h"

#include <algorithm>

#include "core/component.h"
#include "core/dynlib.h"
#include "core/stringconv.h"
#include "settings/stringattribute.h"
#include "winnt40/extensionuimanager.h"
#include "winnt40/uidriver.h"
#include "winnt40/uiextension.h"

namespace {

constexpr int32_t kUIExtensionNames = 63;
constexpr uint32_t kExtensionListInterfaceVersion = 2;

// One zero-filled page array; each entry's lParam names its page record.
void MakePageArray(GUIData& data, uint16_t count) {
  data.pages = new PropSheetPageW[count];
  data.pageCount = count;
  for (uint16_t i = 0; i < count; ++i) {
    auto* record = new GPageRecord;
    record->data = &data;
    data.pages[i].lParam = reinterpret_cast<LParam>(record);
  }
}

// The extensions the model names, in order (else false); the modules it
// loads go into `owned`.
bool LoadUIExtensions(const GUIData& data, std::vector<GUIExtension*>& extensions,
                      std::vector<std::unique_ptr<GUIExtension>>& owned) {
  auto* driver = dynamic_cast<GUIDriver*>(data.driver);
  MPersistentComponent* names = driver != nullptr ? driver->FindConfigurationNode(kUIExtensionNames) : nullptr;
  if (names == nullptr) return false;
  extensions.clear();
  // The iterator is ours to delete. If it is null or yields nothing usable, the result is still
  // true with an empty list, so a model that has the node never falls back to the registered
  // extensions.
  MComponentIterator* items = names->CreateIterator();
  while (items != nullptr && items->Advance()) {
    auto* text = dynamic_cast<GStringAttribute*>(items->Current());
    if (text == nullptr || text->String().empty()) continue;
    if (text->String() == kOwnModuleName) {
      // The library's own module: its loader would hand back this very
      // library, whose extensions are the registered ones.
      for (GUIExtension* own : RegisteredPageExtensions()) extensions.push_back(own);
      continue;
    }
    if (text->String() == kExtensionUIManagerName) {
      if (GExtensionUIManager* host = ExtensionUIManager()) extensions.push_back(host);
      continue;
    }
    auto module = std::make_unique<GModuleUIExtension>();
    module->Load(ToWide(text->String()));
    // Load's own answer is not needed: when it fails it unloads, which leaves the module unusable.
    if (!module->IsUsable()) continue;
    // The plain pointer stays valid after the move below, because only the ownership moves and not
    // the object.
    extensions.push_back(module.get());
    owned.push_back(std::move(module));
  }
  delete items;
  return true;
}

}  // namespace

GModuleUIExtension::GModuleUIExtension() = default;
GModuleUIExtension::~GModuleUIExtension() = default;

bool GModuleUIExtension::Load(const std::u16string& name) {
  module_ = std::make_unique<GDynamicLibrary>(name);
  auto version = reinterpret_cast<Version>(module_->FindExport("UI_INTERFACEVERSION"));
  initialize_ = reinterpret_cast<Initialise>(module_->FindExport("UI_INITIALIZE"));
  destroy_ = reinterpret_cast<Call>(module_->FindExport("UI_DESTROY"));
  configToSettings_ = reinterpret_cast<Call>(module_->FindExport("UI_CONFIGTOSETTINGS"));
  settingsToConfig_ = reinterpret_cast<Call>(module_->FindExport("UI_SETTINGSTOCONFIG"));
  // The version is asked first and must be exactly 2; the null test before it guards the call.
  if (version != nullptr && version() == kExtensionListInterfaceVersion && initialize_ != nullptr && destroy_ != nullptr &&
      configToSettings_ != nullptr && settingsToConfig_ != nullptr)
    return true;
  Unload();
  return false;
}

void GModuleUIExtension::Unload() {
  // The entry pointers lead into the module, so they are cleared along with it; later calls then
  // answer 0 or do nothing.
  initialize_ = nullptr;
  destroy_ = configToSettings_ = settingsToConfig_ = nullptr;
  module_.reset();
}

int16_t GModuleUIExtension::Initialize(GUIData& data, uint16_t index) {
  return initialize_ != nullptr ? initialize_(&data, index) : 0;
}

void GModuleUIExtension::Destroy(GUIData& data) {
  if (destroy_ != nullptr) destroy_(&data);
}

int16_t GModuleUIExtension::ConfigToSettings(GUIData& data) {
  return configToSettings_ != nullptr ? configToSettings_(&data) : 0;
}

int16_t GModuleUIExtension::SettingsToConfig(GUIData& data) {
  return settingsToConfig_ != nullptr ? settingsToConfig_(&data) : 0;
}


GUIExtensionList::GUIExtensionList() = default;
GUIExtensionList::~GUIExtensionList() { Unload(); }

int32_t GUIExtensionList::Load(const GUIData& data) {
  Unload();
  if (!LoadUIExtensions(data, extensions_, modules_)) {
    // The registered ones (the library's own pages), then the driver
    // extensions' pages.
    extensions_ = RegisteredPageExtensions();
    if (GExtensionUIManager* host = ExtensionUIManager()) extensions_.push_back(host);
  }
  // Set even when no extension was found, so that Loaded does not search again on every call.
  loaded_ = true;
  return static_cast<int32_t>(extensions_.size());
}

bool GUIExtensionList::Loaded(const GUIData& data) {
  if (!loaded_) Load(data);
  return !extensions_.empty();
}

int32_t GUIExtensionList::Initialize(GUIData& data) {
  if (!Loaded(data)) return 0;
  // First the counts, then one array for all, filled extension by extension.
  std::vector<int32_t> counts;
  int32_t total = 0;
  for (GUIExtension* extension : extensions_) {
    // No page array exists yet, which is how an extension knows that it is only being asked for
    // its count.
    const int32_t pages = extension->Initialize(data, 0);
    counts.push_back(pages > 0 ? pages : 0);
    total += counts.back();
  }
  if (total <= 0) return total;
  // The array size is held in 16 bits, so a larger total would wrap around in the cast below.
  total = std::min(total, 0xFFFF);
  MakePageArray(data, static_cast<uint16_t>(total));
  int32_t next = 0;
  for (size_t i = 0; i < extensions_.size(); ++i) {
    if (counts[i] == 0) continue;
    // Each extension starts where the last accepted one ended: counts 5, 0 and 2 make an array of
    // 7, with starts at 0 and 5.
    const int32_t filled = extensions_[i]->Initialize(data, static_cast<uint16_t>(next));
    if (filled < 0 || next + filled > total) {
      // With 7 entries and 5 used, an answer of 3 is refused. The extension is torn down at once
      // and kept out of asked_, so Destroy does not call it twice, and next stays at 5 for the one
      // after it.
      extensions_[i]->Destroy(data);
      continue;
    }
    asked_.push_back(extensions_[i]);
    next += filled;
  }
  return next;
}

int32_t GUIExtensionList::InitializeSingle(GUIData& data, uint16_t code) {
  if (!Loaded(data)) return 0;
  MakePageArray(data, 1);
  // Noted before the call, so Destroy reaches the extension even if it answers 0. Loaded has
  // already ruled out an empty list.
  asked_.push_back(extensions_.front());
  return extensions_.front()->Initialize(data, code);
}

void GUIExtensionList::Destroy(GUIData& data) {
  // Must run before Unload, which deletes the modules that these pointers may refer to.
  for (GUIExtension* extension : asked_) extension->Destroy(data);
  Unload();
}

int16_t GUIExtensionList::ConfigToSettings(GUIData& data) { return AskEach(data, &GUIExtension::ConfigToSettings); }

int16_t GUIExtensionList::SettingsToConfig(GUIData& data) { return AskEach(data, &GUIExtension::SettingsToConfig); }

int16_t GUIExtensionList::AskEach(GUIData& data, int16_t (GUIExtension::*step)(GUIData&)) {
  // Only the loading matters here; with an empty list the loop does nothing and the answer is 0.
  Loaded(data);
  int16_t result = 0;
  for (GUIExtension* extension : extensions_)
    if (const int16_t answer = (extension->*step)(data); answer != 0) result = answer;
  // One extension's answer does not stop the others: answers of 0, 3 and 0 give 3.
  return result;
}

void GUIExtensionList::Unload() {
  // The plain pointers go before the modules that own their targets, so neither list is left
  // pointing at a deleted extension.
  asked_.clear();
  extensions_.clear();
  modules_.clear();
  loaded_ = false;
}
