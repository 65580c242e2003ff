// Property-sheet glue: the record a UI driver keeps per open sheet, the
// request record handed to the UI extensions, and GCPSOSUI, which asks the
// extensions for their pages and adds them to the common property sheet.
//
// The page interface is deliberately small: each extension appends its pages
// (title, flags, a callback slot, its dialog procedure and the 28-byte record
// its lParam names) to the request and destroys them again; the dialog layer
// behind the pages is the extensions' own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/osfactry.h"

class GAttributeComposite;
class GDriverBase;
class MPersistentComponent;
struct GUIData;

// The common property sheet's function: (sheet handle, function, lParam1, lParam2).
using ComPropSheetFunction = intptr_t (*)(uintptr_t sheet, uint32_t function, intptr_t lParam1, intptr_t lParam2);

namespace Cpsui {
inline constexpr uint32_t kAddPropSheetPageW = 1, kSetStartPage = 7, kSetResult = 9;
inline constexpr intptr_t kOk = 1, kCancel = 0;
// Property-page callback messages and flags.
inline constexpr uint32_t kPageCreate = 2, kPageRelease = 1;  // PSPCB_CREATE, PSPCB_RELEASE
inline constexpr uint32_t kUseCallback = 0x80;                // PSP_USECALLBACK
// Dialog messages the hook reacts to.
inline constexpr uint32_t kWmInitDialog = 0x110, kWmNotify = 0x4E;
inline constexpr int32_t kPsnApply = -202, kPsnKillActive = -201;
}  // namespace Cpsui

// The 28-byte record a page's lParam names.
struct GUIPageRecord {
  uint32_t size = 28;
  uint32_t reserved = 0;
  uintptr_t pageHandle = 0;
  GUIData* data = nullptr;
  int32_t created = 0;
  int32_t released = 0;
  void* pageObject = nullptr;
  uintptr_t window = 0;
};

// One page as an extension offers it (its PROPSHEETPAGEW).
struct GUIPropSheetPage {
  using Callback = uint32_t (*)(uintptr_t window, uint32_t message, GUIPropSheetPage* page);
  // The page's dialog procedure: WM_INITDIALOG carries the page itself in
  // lParam; WM_NOTIFY carries the notification code in wParam.
  using DialogProc = intptr_t (*)(uintptr_t window, uint32_t message, intptr_t wParam, intptr_t lParam);
  uint32_t flags = 0;
  std::u16string title;
  Callback callback = nullptr;
  DialogProc dialogProc = nullptr;
  GUIPageRecord* record = nullptr;  // lParam
};

struct GUISheetInfo;

// The request record of the UI extensions (60 bytes in the system's layout).
struct GUIData {
  uint32_t size = 60;
  GDriverBase* driver = nullptr;
  GAttributeComposite* settings = nullptr;
  MPersistentComponent* modelRoot = nullptr;
  void* moduleHandle = nullptr;
  int32_t pageSet = 0;
  uint32_t flags = 0;
  intptr_t (*dialogHook)(uintptr_t window, uint32_t message, intptr_t wParam, intptr_t lParam, GUIData* data) = nullptr;
  int32_t pageCount = 0;  // pages offered and not yet released
  std::vector<GUIPropSheetPage*> pages;
  GUISheetInfo* sheet = nullptr;
  void* extensionPrivate = nullptr;
  std::u16string driverName, printerName, portName;
};

// The UI driver's record per open sheet.
struct GUISheetInfo {
  uint32_t size = 60;
  GDriverBase* driver = nullptr;
  GOSVersion* osVersion = nullptr;
  GAttributeComposite* settings = nullptr;
  MPersistentComponent* modelRoot = nullptr;
  void* moduleHandle = nullptr;
  int32_t pageSet = 0;  // 3 document pages, 4 device pages
  uint32_t flags = 0;
  uintptr_t sheetHandle = 0;
  ComPropSheetFunction sheetFunction = nullptr;
  // For CommonPropertySheetUIW when no sheet function is given.
  void* parentWindow = nullptr;
  void* showFunction = nullptr;
  intptr_t showParameter = 0;
  uint16_t state = 2;  // 2 made, 1 applied
  GUIData* data = nullptr;
};

// Sheet flags.
namespace SheetFlags {
inline constexpr uint32_t kNoPermission = 1, kNoPrinterWrite = 2, kPerUserWatermarks = 0xC;
}  // namespace SheetFlags

// A UI extension as the glue sees it: pages for a request, destroyed again.
class GUIPageExtension {
 public:
  virtual ~GUIPageExtension() = default;
  // Appends its pages to data.pages (code 0: every page; else the one page
  // of that code); answers how many it added, 0 or less for none. The pages
  // stay the extension's until Destroy.
  virtual int32_t Initialize(GUIData& data, int32_t code) = 0;
  virtual void Destroy(GUIData& data) = 0;
};
// The extensions of this process in the order the sheets show them.
void RegisterPageExtension(GUIPageExtension* extension);
void UnregisterPageExtension(GUIPageExtension* extension);

class GCPSOSUI {
 public:
  static constexpr int32_t kSinglePageCode = 30874;

  GCPSOSUI();
  int32_t AddPages(GUISheetInfo* record, int32_t code);
  int32_t AddPropertyPages(GUISheetInfo* record);
  int32_t RemovePages(GUISheetInfo* record);

  static uint32_t PropPageCallback(uintptr_t window, uint32_t message, GUIPropSheetPage* page);
  // The pages' dialog procedures call this with every message; WM_NOTIFY
  // carries the notification code in wParam.
  static intptr_t DlgProcHook(uintptr_t window, uint32_t message, intptr_t wParam, intptr_t lParam, GUIData* data);
  // A sheet title extended by a product text: title (at most 80 characters)
  // + " - " + text (at most 80).
  static std::u16string ExtendedTitle(std::u16string title, std::u16string text);
  // Whether a sheet's title was extended in this process.
  static bool TitleExtended();

 private:
  std::vector<GUIPageExtension*> asked_;
};

// The sheet function for a page shown outside a sheet: answers lParam1.
intptr_t NonPropPageSheet(uintptr_t sheet, uint32_t function, intptr_t lParam1, intptr_t lParam2);
