/*
 * Brings the pages of registered extensions onto a sheet in two calls and serves those pages'
 * callbacks. Initialize without a page array loads the modules, files a host record in sheets_ and
 * returns a page count; called again with the array, it fills the slots from the same modules.
 * Destroy ends the extensions and drops the record. Callbacks come back with an untyped host
 * pointer, which is matched against the filed records before use. One recursive lock guards the
 * records and stays held while extension code runs.
 */
#include "winnt40/extensionuimanager.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/dynlib.h"
#include "pipeline/driverextensionapi.h"
#include "pipeline/printerextensions.h"
#include "settings/attributecomposite.h"
#include "winnt40/extensionexports.h"
#include "winnt40/uidata.h"
#include "winnt40/uidriver.h"

namespace {

GExtensionUIManager* gManager = nullptr;

constexpr uint32_t kDocumentPages = 1 | 2, kDevicePages = 4;
// IndexOf answers this when no present registration has the name; test for it before indexing the
// arrays.
constexpr int16_t kNoRegistration = 100;
constexpr size_t kUniqueNameSize = sizeof(DriverExtensionRecord::uniqueName);

}  // namespace

// Extensions keep this record's address as their context, so it is held by unique_ptr and does not
// move when the map changes.
struct GExtensionUIManager::UIExtensionExchange {
  struct Extension {
    std::unique_ptr<GDynamicLibrary> module;
    DriverExtensionUITable table{};
  };
  // Not owned: the GUIData must stay valid until Destroy, as the callbacks read its settings and
  // driver.
  GUIData* data = nullptr;
  std::vector<Extension> extensions;
  // By registration index: the unique names and the settings blocks.
  std::array<std::string, kMaxDriverExtensions> uniqueNames;
  std::array<std::string, kMaxDriverExtensions> blocks;
  std::array<bool, kMaxDriverExtensions> present{};

  // The index of the registration with the unique name (the last one).
  int16_t IndexOf(const char* uniqueName) const {
    // Both sides of the comparison pass through FieldText with the same field size. If entries 2
    // and 5 share a name, the answer is 5.
    const std::string name = FieldText(uniqueName, kUniqueNameSize);
    int16_t index = kNoRegistration;
    for (int16_t i = 0; i < kMaxDriverExtensions; ++i)
      if (present[i] && uniqueNames[i] == name) index = i;
    return index;
  }
};

// Defined here because the map's unique_ptr needs the complete UIExtensionExchange to delete it.
GExtensionUIManager::GExtensionUIManager() = default;
GExtensionUIManager::~GExtensionUIManager() = default;

int16_t GExtensionUIManager::Initialize(GUIData& data, uint16_t index) {
  // Bit 4 rules a sheet out even beside document bits: a pageSet of 3 passes, 5 does not.
  if ((data.pageSet & kDevicePages) != 0 || (data.pageSet & kDocumentPages) == 0) return 0;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (data.pages == nullptr) {
    // Counting call: load the registered extensions' UI modules for the sheet.
    auto sheet = std::make_unique<UIExtensionExchange>();
    sheet->data = &data;
    std::array<DriverExtensionRecord, kMaxDriverExtensions> records;
    ReadRegistrations(data.settings, records, sheet->present);
    ReadSettingsBlocks(data.settings, sheet->blocks);
    for (int32_t i = 0; i < kMaxDriverExtensions; ++i)
      if (sheet->present[i]) sheet->uniqueNames[i] = FieldText(records[i].uniqueName, kUniqueNameSize);
    // Taken before the move, which leaves `sheet` null; the map owns the record from then on.
    UIExtensionExchange* host = sheet.get();
    // The sheet is live before its extensions are asked: they may call back.
    sheets_[&data] = std::move(sheet);
    int32_t total = 0;
    for (int32_t i = 0; i < kMaxDriverExtensions; ++i) {
      if (!host->present[i] || (records[i].flags & kExtensionHasPages) == 0) continue;
      UIExtensionExchange::Extension extension;
      const std::string name = FieldText(records[i].uiModule, sizeof records[i].uiModule);
      // A bare file name of the driver's directory only (GDynamicLibrary).
      extension.module = std::make_unique<GDynamicLibrary>(ExtensionModuleName(name));
      auto entry = reinterpret_cast<QVExtQueryInterfaceFn>(extension.module->FindExport("QVExt_QueryInterface"));
      // A failed query may leave the table partly filled. Clearing it lets the null checks below
      // and in Destroy skip this extension.
      if (entry == nullptr || entry(kExtensionUI, &extension.table) != 0) extension.table = {};
      uint16_t count = 0;
      if (extension.table.getPages != nullptr && extension.table.getPages(&count, nullptr, nullptr, host) == 0)
        total += count;
      // Kept even when it reported no pages, so that Destroy still calls its endUI if it has one.
      host->extensions.push_back(std::move(extension));
    }
    // Summed in 32 bits and capped: two extensions with 20000 pages each give 32767, not a
    // negative count.
    return static_cast<int16_t>(std::min(total, 0x7FFF));
  }
  // Filling call: it needs an earlier counting call with the same GUIData object, else it adds no
  // pages.
  auto found = sheets_.find(&data);
  if (found == sheets_.end()) return 0;
  UIExtensionExchange* host = found->second.get();
  int32_t next = index, filled = 0;
  for (UIExtensionExchange::Extension& extension : host->extensions) {
    if (extension.table.getPages == nullptr) continue;
    uint16_t capacity = 0;
    // The count is asked again, since the counting call kept only the total.
    if (extension.table.getPages(&capacity, nullptr, nullptr, host) != 0 || capacity == 0) continue;
    std::vector<ExtensionPageDescriptor> pages(capacity);
    uint16_t count = capacity;
    if (extension.table.getPages(&count, pages.data(), QVDrv_QueryInterface, host) != 0) continue;
    // Never more than the descriptors it was given, nor past the array.
    for (uint16_t k = 0; k < std::min(count, capacity) && next < data.pageCount; ++k) {
      // With index 8 and pageCount 10, two slots are filled and a third descriptor is dropped.
      PropSheetPageW& page = data.pages[next++];
      page.flags = pages[k].flags;
      page.instance = extension.module->GetModuleHandle();
      // The template is taken as a resource number carried in a pointer: 0x65 becomes id 101, and
      // bits above the low 16 are lost.
      page.templateId = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pages[k].dialogTemplate));
      page.dialogProc = reinterpret_cast<DialogProcFn>(const_cast<void*>(pages[k].dialogProcedure));
      ++filled;
    }
  }
  return static_cast<int16_t>(filled);
}

void GExtensionUIManager::Destroy(GUIData& data) {
  // Declared before the lock, so it is destroyed after the lock is released: the modules unload
  // outside it.
  std::unique_ptr<UIExtensionExchange> sheet;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  auto found = sheets_.find(&data);
  if (found == sheets_.end()) return;
  // The record is still in the map here, so an extension may use its callbacks from within endUI.
  for (UIExtensionExchange::Extension& extension : found->second->extensions)
    if (extension.table.endUI != nullptr) extension.table.endUI(found->second.get());
  // The modules go with the record, after their last call.
  sheet = std::move(found->second);
  sheets_.erase(found);
}

// Compares addresses only and never reads through `host`, so a pointer to a closed sheet's record
// gives null. Call it with lock_ held.
GExtensionUIManager::UIExtensionExchange* GExtensionUIManager::Live(void* host) {
  for (auto& [data, sheet] : sheets_)
    if (sheet.get() == host) return sheet.get();
  return nullptr;
}

uint16_t GExtensionUIManager::GetValue(void* host, int32_t valueId, uint16_t* out) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  UIExtensionExchange* sheet = Live(host);
  if (sheet == nullptr || out == nullptr || sheet->data->settings == nullptr) return 1;
  auto* driver = dynamic_cast<GUIDriver*>(sheet->data->driver);
  auto* manager = driver != nullptr ? static_cast<GPrinterExtensionManager*>(driver->ExtensionManager()) : nullptr;
  if (manager == nullptr) return 1;
  return manager->GetValue(valueId, out, sheet->data->settings);
}

// For an 8-byte block, length 8 gives 0, length 4 copies 4 bytes and gives 2, and length 12 copies
// 8 and gives 11. A null buffer copies nothing but gets the same answers; an unknown name or empty
// block gives 10.
uint16_t GExtensionUIManager::GetExtSettings(void* host, uint8_t* buffer, uint16_t length, const char* uniqueName) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  UIExtensionExchange* sheet = Live(host);
  if (sheet == nullptr) return 1;
  if (uniqueName == nullptr) return 10;
  const int16_t index = sheet->IndexOf(uniqueName);
  if (index == kNoRegistration || sheet->blocks[index].empty()) return 10;
  const std::string& block = sheet->blocks[index];
  if (buffer != nullptr) std::memcpy(buffer, block.data(), std::min<size_t>(block.size(), length));
  if (block.size() > length) return 2;
  if (block.size() < length) return 11;
  return 0;
}

uint16_t GExtensionUIManager::SetExtSettings(void* host, const uint8_t* buffer, uint16_t length, const char* uniqueName) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  UIExtensionExchange* sheet = Live(host);
  if (sheet == nullptr) return 1;
  if (length > kMaxSettingsBlock) return 15;
  if (uniqueName == nullptr || (buffer == nullptr && length > 0)) return 1;
  const int16_t index = sheet->IndexOf(uniqueName);
  if (index == kNoRegistration) return 1;
  const std::string block(reinterpret_cast<const char*>(buffer), buffer != nullptr ? length : 0);
  // The settings are written first, so a failed write leaves the sheet's copy as it was. A zero
  // length stores an empty block, which GetExtSettings then answers with 10.
  if (!WriteSettingsBlock(sheet->data->settings, index, block)) return 1;
  sheet->blocks[index] = block;
  return 0;
}

GExtensionUIManager* ExtensionUIManager() { return gManager; }

void AttachExtensionUIManager() {
  if (gManager != nullptr) return;
  gManager = new GExtensionUIManager;
}

void DetachExtensionUIManager() {
  if (gManager == nullptr) return;
  delete gManager;
  // Null again, so the QVDrv_UI callbacks answer 1 and a later attach makes a new manager.
  gManager = nullptr;
}
