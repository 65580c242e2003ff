#include "winnt40/uiextensionlist.h"

#include "core/component.h"
#include "core/dynlib.h"
#include "core/stringconv.h"
#include "settings/stringattribute.h"
#include "winnt40/extensionuimanager.h"
#include "winnt40/uidriver.h"

namespace {

constexpr int32_t kUIExtensionNames = 63;
constexpr uint32_t kInterfaceVersion = 2;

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
  if (version != nullptr && version() == kInterfaceVersion && initialize_ != nullptr && destroy_ != nullptr &&
      configToSettings_ != nullptr && settingsToConfig_ != nullptr)
    return true;
  initialize_ = nullptr;
  destroy_ = configToSettings_ = settingsToConfig_ = nullptr;
  module_.reset();
  return false;
}

int16_t GModuleUIExtension::Initialize(GUIData& data, uint16_t index) {
  return initialize_ != nullptr ? initialize_(&data, index) : 0;
}

void GModuleUIExtension::Destroy(GUIData& data) {
  if (destroy_ != nullptr) destroy_(&data);
}

bool LoadUIExtensions(const GUIData& data, std::vector<GUIPageExtension*>& extensions,
                      std::vector<std::unique_ptr<GUIPageExtension>>& owned) {
  auto* driver = dynamic_cast<GUIDriver*>(data.driver);
  MPersistentComponent* names = driver != nullptr ? driver->FindConfigurationNode(kUIExtensionNames) : nullptr;
  if (names == nullptr) return false;
  extensions.clear();
  MComponentIterator* items = names->CreateIterator();
  while (items != nullptr && items->Advance()) {
    auto* text = dynamic_cast<GStringAttribute*>(items->Current());
    if (text == nullptr || text->String().empty()) continue;
    if (text->String() == kOwnModuleName) {
      // The library's own module: its loader would hand back this very
      // library, whose extensions are the registered ones.
      for (GUIPageExtension* own : RegisteredPageExtensions()) extensions.push_back(own);
      continue;
    }
    if (text->String() == kExtensionUIManagerName) {
      if (GExtensionUIManager* host = ExtensionUIManager()) extensions.push_back(host);
      continue;
    }
    auto module = std::make_unique<GModuleUIExtension>();
    if (!module->Load(ToWide(text->String()))) continue;
    extensions.push_back(module.get());
    owned.push_back(std::move(module));
  }
  delete items;
  return true;
}
