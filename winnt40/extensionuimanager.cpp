#include "winnt40/extensionuimanager.h"

#include <array>
#include <string>
#include <vector>

#include "core/dynlib.h"
#include "pipeline/driverextensionapi.h"
#include "pipeline/printerextensions.h"
#include "winnt40/extensionexports.h"
#include "winnt40/uidata.h"

namespace {

GExtensionUIManager* gManager = nullptr;

constexpr uint32_t kDocumentPages = 1 | 2, kDevicePages = 4;

}  // namespace

struct GExtensionUIManager::Sheet {
  struct Extension {
    std::unique_ptr<GDynamicLibrary> module;
    DriverExtensionUITable table{};
  };
  std::vector<Extension> extensions;
};

GExtensionUIManager::GExtensionUIManager() = default;
GExtensionUIManager::~GExtensionUIManager() = default;

int16_t GExtensionUIManager::Initialize(GUIData& data, uint16_t index) {
  if ((data.pageSet & kDevicePages) != 0 || (data.pageSet & kDocumentPages) == 0) return 0;
  std::lock_guard<std::mutex> hold(lock_);
  if (data.pages == nullptr) {
    // Counting call: load the registered extensions' UI modules for the sheet.
    auto sheet = std::make_unique<Sheet>();
    std::array<DriverExtensionRecord, kMaxDriverExtensions> records;
    std::array<bool, kMaxDriverExtensions> present;
    ReadRegistrations(data.settings, records, present);
    int32_t total = 0;
    for (int32_t i = 0; i < kMaxDriverExtensions; ++i) {
      if (!present[i] || (records[i].flags & kExtensionHasPages) == 0) continue;
      Sheet::Extension extension;
      const std::string name = FieldText(records[i].uiModule, sizeof records[i].uiModule);
      // A bare file name of the driver's directory only (GDynamicLibrary).
      extension.module = std::make_unique<GDynamicLibrary>(ExtensionModuleName(name));
      auto entry = reinterpret_cast<QVExtQueryInterfaceFn>(extension.module->FindExport("QVExt_QueryInterface"));
      if (entry == nullptr || entry(kExtensionUI, &extension.table) != 0) extension.table = {};
      uint16_t count = 0;
      if (extension.table.getPages != nullptr && extension.table.getPages(&count, nullptr, nullptr, this) == 0)
        total += count;
      sheet->extensions.push_back(std::move(extension));
    }
    sheets_[&data] = std::move(sheet);
    return static_cast<int16_t>(std::min(total, 0x7FFF));
  }
  auto found = sheets_.find(&data);
  if (found == sheets_.end()) return 0;
  int32_t next = index, filled = 0;
  for (Sheet::Extension& extension : found->second->extensions) {
    if (extension.table.getPages == nullptr) continue;
    uint16_t capacity = 0;
    if (extension.table.getPages(&capacity, nullptr, nullptr, this) != 0 || capacity == 0) continue;
    std::vector<ExtensionPageDescriptor> pages(capacity);
    uint16_t count = capacity;
    if (extension.table.getPages(&count, pages.data(), QVDrv_QueryInterface, this) != 0) continue;
    // Never more than the descriptors it was given, nor past the array.
    for (uint16_t k = 0; k < std::min(count, capacity) && next < data.pageCount; ++k) {
      PropSheetPageW& page = data.pages[next++];
      page.flags = pages[k].flags;
      page.instance = extension.module->GetModuleHandle();
      page.templateId = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pages[k].dialogTemplate));
      page.dialogProc = reinterpret_cast<DialogProcFn>(const_cast<void*>(pages[k].dialogProcedure));
      ++filled;
    }
  }
  return static_cast<int16_t>(filled);
}

void GExtensionUIManager::Destroy(GUIData& data) {
  std::unique_ptr<Sheet> sheet;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = sheets_.find(&data);
    if (found == sheets_.end()) return;
    sheet = std::move(found->second);
    sheets_.erase(found);
  }
  for (Sheet::Extension& extension : sheet->extensions)
    if (extension.table.endUI != nullptr) extension.table.endUI(this);
}

GExtensionUIManager* ExtensionUIManager() { return gManager; }

void AttachExtensionUIManager() {
  if (gManager != nullptr) return;
  gManager = new GExtensionUIManager;
  RegisterPageExtension(gManager);
}

void DetachExtensionUIManager() {
  if (gManager == nullptr) return;
  UnregisterPageExtension(gManager);
  delete gManager;
  gManager = nullptr;
}
