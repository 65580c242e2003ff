/*
 * Keeps the process's list of page extensions and turns a sheet record into a request whose pages
 * those extensions fill. AddPages builds the request, then adds the pages through AddPropertyPages
 * or opens a separate sheet when the record has no sheet function. Later the sheet calls
 * PropPageCallback and the pages call DlgProcHook; both reach a page's state through the
 * GPageRecord in its lParam. The hook also stores the title of the page being left, which the next
 * AddPropertyPages uses as start page. RemovePages comes last, since it frees the request.
 */
#include "winnt40/cpsosui.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/osfwin32.h"
#include "core/stringconv.h"
#include "platform/os/module.h"
#include "winnt40/compropsheet.h"
#include "winnt40/displaystringloader.h"
#include "winnt40/extensionuimanager.h"
#include "settings/attributecomposite.h"
#include "settings/stringattribute.h"
#include "winnt40/uidriver.h"
#include "winnt40/uiextensionlist.h"
#include "winnt40/uieventids.h"

namespace E = EventIds;

namespace {

// The list outlives the process's static destructors: the library's unload
// (which unregisters the built-in extension) may run after them.
struct ExtensionList {
  std::mutex lock;
  std::vector<GUIExtension*> extensions;
};
// Built on the first call, so an extension can register from a static initializer in any file.
ExtensionList& TheExtensions() {
  static auto* list = new ExtensionList;
  return *list;
}
std::atomic<bool> gTitleExtended{false};
constexpr int32_t kTitleStringId = 13620;

// Folds A to Z only: "Page" equals "PAGE", but accented letters must match exactly. The size test
// comes first because std::equal reads as many characters of b as a has.
bool EqualNoCase(const std::u16string& a, const std::u16string& b) {
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) {
           return lower(x) == lower(y);
         });
}

// Null without settings, and also when the id names something other than a composite.
GAttributeComposite* Group364(GAttributeComposite* settings) {
  return settings != nullptr ? dynamic_cast<GAttributeComposite*>(settings->FindById(E::PrintingGroup2)) : nullptr;
}

// An empty name still gives a one-character array holding the terminator, never null. DeleteUIData
// releases it with delete[].
char16_t* CopyName(const std::u16string& name) {
  auto* copy = new char16_t[name.size() + 1];
  std::copy(name.begin(), name.end(), copy);
  copy[name.size()] = 0;
  return copy;
}

// The driver's names as the request carries them: copies the request owns.
void FillNames(GUIData& data, GDriverBase* driver) {
  // A null driver, or one that is no GUIDriver, fails the cast and yields empty names instead of
  // null pointers.
  auto* context = dynamic_cast<GUIDriver*>(driver);
  data.driverName = CopyName(context != nullptr ? context->DriverName() : u"");
  data.printerName = CopyName(context != nullptr ? context->PrinterName() : u"");
  data.portName = CopyName(context != nullptr ? context->PortName() : u"");
}

GPageRecord* RecordOf(const PropSheetPageW& page) { return reinterpret_cast<GPageRecord*>(page.lParam); }

std::u16string TitleOf(const PropSheetPageW& page) { return page.title != nullptr ? page.title : u""; }

}  // namespace

// Registering twice keeps the first position. The list does not own the extensions, so each must
// unregister before it is destroyed.
void RegisterPageExtension(GUIExtension* extension) {
  ExtensionList& list = TheExtensions();
  std::lock_guard<std::mutex> hold(list.lock);
  if (std::find(list.extensions.begin(), list.extensions.end(), extension) == list.extensions.end())
    list.extensions.push_back(extension);
}

void UnregisterPageExtension(GUIExtension* extension) {
  ExtensionList& list = TheExtensions();
  std::lock_guard<std::mutex> hold(list.lock);
  std::erase(list.extensions, extension);
}

// Answers a copy made under the lock, so the caller can walk it while others register or
// unregister.
std::vector<GUIExtension*> RegisteredPageExtensions() {
  ExtensionList& list = TheExtensions();
  std::lock_guard<std::mutex> hold(list.lock);
  return list.extensions;
}

// A new object clears the process-wide flag, so the next sheet's title can be extended again.
GCPSOSUI::GCPSOSUI() : extensions_(std::make_unique<GUIExtensionList>()) { gTitleExtended.store(false); }

// Defined here because the unique_ptr needs the complete GUIExtensionList, which the header only
// declares.
GCPSOSUI::~GCPSOSUI() = default;

bool GCPSOSUI::TitleExtended() { return gTitleExtended.load(); }

int32_t GCPSOSUI::AddPages(GUISheetInfo* record, int32_t code) {
  if (record == nullptr || record->size != 60) return 0;
  auto* data = new GUIData;
  data->driver = record->driver;
  data->settings = record->settings;
  data->modelRoot = record->modelRoot;
  data->module = record->moduleHandle;
  data->pageSet = static_cast<uint32_t>(record->pageSet);
  data->flags = record->flags;
  data->hook = &GCPSOSUI::DlgProcHook;
  data->sheet = record;
  FillNames(*data, record->driver);
  // A second AddPages on the same record replaces the request, so the previous one is freed first.
  DeleteUIData(record->data);
  record->data = data;

  const int32_t count = code == kSinglePageCode
                            ? extensions_->InitializeSingle(*data, static_cast<uint16_t>(code))
                            : extensions_->Initialize(*data);
  // The request stays in the record even when no page came, until RemovePages or another AddPages
  // frees it.
  if (count <= 0) return count;
  if (record->sheetFunction != nullptr) return AddPropertyPages(record);
  // Without a sheet function the pages get a sheet of their own.
  uint32_t result = 0;
  if (CommonPropertySheetUI(record->parentWindow, reinterpret_cast<PropSheetUiFunction>(record->showFunction),
                            record->showParameter, &result) <= 0)
    return 0;
  // Only the low word is the answer: 0x00010002 gives 2.
  return static_cast<int32_t>(result & 0xFFFF);
}

// Answers the number of added pages negated: three pages give -3, none gives 0. One refused page
// does not stop the rest.
int32_t GCPSOSUI::AddPropertyPages(GUISheetInfo* record) {
  GUIData* data = record->data;
  if (data == nullptr || data->pages == nullptr) return 0;
  std::u16string start;
  if (auto* title = dynamic_cast<GStringAttribute*>(
          Group364(record->settings) != nullptr ? Group364(record->settings)->FindById(E::StartPageTitle) : nullptr))
    start = ToWide(title->String());
  int16_t added = 0;
  for (uint16_t i = 0; i < data->pageCount; ++i) {
    PropSheetPageW& page = data->pages[i];
    if (page.dialogProc == nullptr) continue;  // an entry no extension filled
    // Flag and callback must be set before the entry is handed over; without the flag the sheet
    // ignores the callback.
    page.flags |= Cpsui::kUseCallback;
    page.callback = &GCPSOSUI::PropPageCallback;
    const intptr_t handle =
        record->sheetFunction(record->sheetHandle, Cpsui::kAddPropSheetPageW, reinterpret_cast<intptr_t>(&page), 0);
    if (handle == 0) continue;
    ++added;
    // The apply branch of DlgProcHook needs this handle to name the page to the sheet.
    if (GPageRecord* pageRecord = RecordOf(page)) pageRecord->pageHandle = reinterpret_cast<void*>(handle);
    if (!start.empty() && EqualNoCase(TitleOf(page), start))
      record->sheetFunction(record->sheetHandle, Cpsui::kSetStartPage, handle, 0);
  }
  return static_cast<int16_t>(-added);
}

int32_t GCPSOSUI::RemovePages(GUISheetInfo* record) {
  if (record == nullptr || record->data == nullptr) return 0;
  // The extensions tear down their pages while the array and records still exist; only then is the
  // memory freed. Clearing the pointer makes a repeated call do nothing.
  extensions_->Destroy(*record->data);
  DeleteUIData(record->data);
  record->data = nullptr;
  return 0;
}

// Titles go with delete[], so whoever fills an entry must allocate its title with new[]. Driver,
// settings and sheet are borrowed and stay untouched.
void DeleteUIData(GUIData* data) {
  if (data == nullptr) return;
  for (uint16_t i = 0; data->pages != nullptr && i < data->pageCount; ++i) {
    delete[] data->pages[i].title;
    delete RecordOf(data->pages[i]);
  }
  delete[] data->pages;
  delete[] data->driverName;
  delete[] data->printerName;
  delete[] data->portName;
  delete data;
}

// On the create message 1 lets the page be made and 0 prevents it, so an entry without a record is
// never created.
uint32_t GCPSOSUI::PropPageCallback(WindowHandle, uint32_t message, PropSheetPageW* page) {
  GPageRecord* record = page != nullptr ? RecordOf(*page) : nullptr;
  if (record == nullptr) return 0;
  if (message == Cpsui::kPageCreate) {
    record->created = 1;
    return 1;
  }
  // The entry stays in the array until the extensions destroy their pages,
  // so the request's page count is left alone here.
  if (message == Cpsui::kPageRelease) record->released = 1;
  return 0;
}

// Observes only: the answer is 0 on every path. A page is found by its window, which its record
// holds only after that page's kWmInitDialog.
int16_t GCPSOSUI::DlgProcHook(WindowHandle window, uint32_t message, WParam, LParam lParam, GUIData* data) {
  if (data == nullptr) return 0;
  PropSheetPageW* page = nullptr;
  for (uint16_t i = 0; data->pages != nullptr && i < data->pageCount; ++i)
    if (GPageRecord* record = RecordOf(data->pages[i]); record != nullptr && record->window == window)
      page = &data->pages[i];
  if (message == Cpsui::kWmNotify && page != nullptr && lParam != 0) {
    const int32_t code = reinterpret_cast<const NotifyHeader*>(lParam)->code;
    if (code == Cpsui::kPsnApply && data->sheet != nullptr) {
      data->sheet->state = 1;
      if (data->sheet->sheetFunction != nullptr)
        data->sheet->sheetFunction(data->sheet->sheetHandle, Cpsui::kSetResult,
                                   reinterpret_cast<intptr_t>(RecordOf(*page)->pageHandle), Cpsui::kOk);
    } else if (code == Cpsui::kPsnKillActive && !TitleOf(*page).empty()) {
      if (GAttributeComposite* group = Group364(data->settings)) {
        // The old title is removed before the insert, so the group does not collect one entry per
        // page left.
        if (MPersistentComponent* old = group->RemoveById(E::StartPageTitle)) DeleteIfUnreferenced(old);
        group->Insert(new GStringAttribute(ToNarrow(TitleOf(*page)), E::StartPageTitle));
      }
    }
  } else if (message == Cpsui::kWmInitDialog) {
    // The exchange lets just one page extend the title, even when several pages start. The flag
    // stays set if no text is found, so later pages do not retry.
    if (!gTitleExtended.exchange(true)) {
      auto* driver = dynamic_cast<GUIDriver*>(data->driver);
      void* module = driver != nullptr ? OpenModule(GModuleArea::kDriver, Utf16ToUtf8(driver->GetModelString()))
                                       : nullptr;
      const std::u16string text = module != nullptr ? LoadResourceString(module, kTitleStringId, 80) : u"";
      CloseModule(module);
      const WindowHandle parent = SheetWindowParent(window);
      if (!text.empty() && parent != 0) SetSheetWindowTitle(parent, ExtendedTitle(SheetWindowTitle(parent), text));
    }
    // Stored through the record, which the array entry also points to, so the search above finds
    // this page for later messages.
    if (auto* opened = reinterpret_cast<PropSheetPageW*>(lParam); opened != nullptr && RecordOf(*opened) != nullptr)
      RecordOf(*opened)->window = window;
  }
  return 0;
}

// The result has at most 80 + 3 + 80 = 163 characters.
std::u16string GCPSOSUI::ExtendedTitle(std::u16string title, std::u16string text) {
  // Each part keeps its own limit; the result has room for both.
  if (title.size() > 80) title.resize(80);
  if (text.size() > 80) text.resize(80);
  return title + u" - " + text;
}

// As sheet function it answers an added entry's own address, which is not zero, so
// AddPropertyPages counts the page as added.
intptr_t NonPropPageSheet(uintptr_t, uint32_t, intptr_t lParam1, intptr_t) { return lParam1; }
