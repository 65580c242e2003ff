#include "winnt40/cpsosui.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/osfwin32.h"
#include "core/stringconv.h"
#include "platform/os/module.h"
#include "winnt40/compropsheet.h"
#include "winnt40/displaystringloader.h"
#include "settings/attributecomposite.h"
#include "settings/stringattribute.h"
#include "winnt40/uidriver.h"
#include "winnt40/uieventids.h"

namespace E = EventIds;

namespace {

std::mutex gExtensionsLock;
std::vector<GUIPageExtension*> gExtensions;
std::atomic<bool> gTitleExtended{false};
constexpr int32_t kTitleStringId = 13620;

std::vector<GUIPageExtension*> Extensions() {
  std::lock_guard<std::mutex> hold(gExtensionsLock);
  return gExtensions;
}

bool EqualNoCase(const std::u16string& a, const std::u16string& b) {
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) {
           return lower(x) == lower(y);
         });
}

GAttributeComposite* Group364(GAttributeComposite* settings) {
  return settings != nullptr ? dynamic_cast<GAttributeComposite*>(settings->FindById(E::PrintingGroup2)) : nullptr;
}

// The driver's names as the request carries them.
void FillNames(GUIData& data, GDriverBase* driver) {
  auto* context = dynamic_cast<GUIDriver*>(driver);
  if (context == nullptr) return;
  data.driverName = context->DriverName();
  data.printerName = context->PrinterName();
  data.portName = context->PortName();
}

}  // namespace

void RegisterPageExtension(GUIPageExtension* extension) {
  std::lock_guard<std::mutex> hold(gExtensionsLock);
  if (std::find(gExtensions.begin(), gExtensions.end(), extension) == gExtensions.end())
    gExtensions.push_back(extension);
}

void UnregisterPageExtension(GUIPageExtension* extension) {
  std::lock_guard<std::mutex> hold(gExtensionsLock);
  std::erase(gExtensions, extension);
}

GCPSOSUI::GCPSOSUI() { gTitleExtended.store(false); }

bool GCPSOSUI::TitleExtended() { return gTitleExtended.load(); }

int32_t GCPSOSUI::AddPages(GUISheetInfo* record, int32_t code) {
  if (record == nullptr || record->size != 60) return 0;
  auto* data = new GUIData;
  data->driver = record->driver;
  data->settings = record->settings;
  data->modelRoot = record->modelRoot;
  data->moduleHandle = record->moduleHandle;
  data->pageSet = record->pageSet;
  data->flags = record->flags;
  data->dialogHook = &GCPSOSUI::DlgProcHook;
  data->sheet = record;
  FillNames(*data, record->driver);
  delete record->data;
  record->data = data;

  const std::vector<GUIPageExtension*> extensions = Extensions();
  int32_t count = 0;
  if (code == kSinglePageCode) {
    if (!extensions.empty()) {
      asked_.push_back(extensions.front());
      count = extensions.front()->Initialize(*data, code);
    }
  } else {
    for (GUIPageExtension* extension : extensions) {
      asked_.push_back(extension);
      const int32_t pages = extension->Initialize(*data, 0);
      if (pages > 0) count += pages;
    }
  }
  data->pageCount = static_cast<int32_t>(data->pages.size());
  if (count <= 0) return count;
  if (record->sheetFunction != nullptr) return AddPropertyPages(record);
  // Without a sheet function the pages get a sheet of their own.
  uint32_t result = 0;
  if (CommonPropertySheetUI(record->parentWindow, reinterpret_cast<PropSheetUiFunction>(record->showFunction),
                            record->showParameter, &result) <= 0)
    return 0;
  return static_cast<int32_t>(result & 0xFFFF);
}

int32_t GCPSOSUI::AddPropertyPages(GUISheetInfo* record) {
  GUIData* data = record->data;
  if (data == nullptr) return 0;
  std::u16string start;
  if (auto* title = dynamic_cast<GStringAttribute*>(
          Group364(record->settings) != nullptr ? Group364(record->settings)->FindById(E::StartPageTitle) : nullptr))
    start = ToWide(title->String());
  int16_t added = 0;
  for (GUIPropSheetPage* offered : data->pages) {
    GUIPropSheetPage& page = *offered;
    page.flags |= Cpsui::kUseCallback;
    page.callback = &GCPSOSUI::PropPageCallback;
    const intptr_t handle =
        record->sheetFunction(record->sheetHandle, Cpsui::kAddPropSheetPageW, reinterpret_cast<intptr_t>(&page), 0);
    if (handle == 0) continue;
    ++added;
    if (page.record != nullptr) page.record->pageHandle = static_cast<uintptr_t>(handle);
    if (!start.empty() && EqualNoCase(page.title, start))
      record->sheetFunction(record->sheetHandle, Cpsui::kSetStartPage, handle, 0);
  }
  return static_cast<int16_t>(-added);
}

int32_t GCPSOSUI::RemovePages(GUISheetInfo* record) {
  if (record == nullptr || record->data == nullptr) return 0;
  for (GUIPageExtension* extension : asked_) extension->Destroy(*record->data);
  asked_.clear();
  delete record->data;
  record->data = nullptr;
  return 0;
}

uint32_t GCPSOSUI::PropPageCallback(uintptr_t, uint32_t message, GUIPropSheetPage* page) {
  GUIPageRecord* record = page != nullptr ? page->record : nullptr;
  if (record == nullptr) return 0;
  if (message == Cpsui::kPageCreate) {
    record->created = 1;
    return 1;
  }
  if (message == Cpsui::kPageRelease) {
    // The request counts the pages that are still alive.
    if (record->released == 0 && record->data != nullptr && record->data->pageCount > 0) --record->data->pageCount;
    record->released = 1;
  }
  return 0;
}

intptr_t GCPSOSUI::DlgProcHook(uintptr_t window, uint32_t message, intptr_t wParam, intptr_t lParam, GUIData* data) {
  if (data == nullptr) return 0;
  GUIPropSheetPage* page = nullptr;
  for (GUIPropSheetPage* offered : data->pages)
    if (offered->record != nullptr && offered->record->window == window) page = offered;
  if (message == Cpsui::kWmNotify && page != nullptr) {
    if (wParam == Cpsui::kPsnApply && data->sheet != nullptr) {
      data->sheet->state = 1;
      if (data->sheet->sheetFunction != nullptr)
        data->sheet->sheetFunction(data->sheet->sheetHandle, Cpsui::kSetResult,
                                   static_cast<intptr_t>(page->record->pageHandle), Cpsui::kOk);
    } else if (wParam == Cpsui::kPsnKillActive && !page->title.empty()) {
      if (GAttributeComposite* group = Group364(data->settings)) {
        if (MPersistentComponent* old = group->RemoveById(E::StartPageTitle)) DeleteIfUnreferenced(old);
        group->Insert(new GStringAttribute(ToNarrow(page->title), E::StartPageTitle));
      }
    }
  } else if (message == Cpsui::kWmInitDialog) {
    if (!gTitleExtended.exchange(true)) {
      auto* driver = dynamic_cast<GUIDriver*>(data->driver);
      void* module = driver != nullptr ? OpenModule(GModuleArea::kDriver, Utf16ToUtf8(driver->GetModelString()))
                                       : nullptr;
      const std::u16string text = module != nullptr ? LoadResourceString(module, kTitleStringId, 80) : u"";
      CloseModule(module);
      const uintptr_t parent = SheetWindowParent(window);
      if (!text.empty() && parent != 0) SetSheetWindowTitle(parent, ExtendedTitle(SheetWindowTitle(parent), text));
    }
    if (auto* opened = reinterpret_cast<GUIPropSheetPage*>(lParam); opened != nullptr && opened->record != nullptr)
      opened->record->window = window;
  }
  return 0;
}

std::u16string GCPSOSUI::ExtendedTitle(std::u16string title, std::u16string text) {
  // Each part keeps its own limit; the result has room for both.
  if (title.size() > 80) title.resize(80);
  if (text.size() > 80) text.resize(80);
  return title + u" - " + text;
}

intptr_t NonPropPageSheet(uintptr_t, uint32_t, intptr_t lParam1, intptr_t) { return lParam1; }
