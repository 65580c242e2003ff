// The request record of one property sheet that the UI extensions receive,
// and the page entries they fill. The records keep the field order of the
// extension interface with native pointer sizes. The sheet glue (cpsosui.h)
// and the built-in pages share these records: one definition for both.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dialog/window.h"

class GDriverBase;
class GAttributeComposite;
class MPersistentComponent;
class GUISession;
class GPropertyPage;
struct GUIData;
struct GUISheetInfo;

// Called for every message of every built-in page.
using GUISheetHook = int16_t (*)(WindowHandle window, uint32_t message, WParam wParam, LParam lParam,
                                 GUIData* data);

namespace UIDataFlags {
inline constexpr uint32_t kNoPermission = 1;     // the user may not change the settings
inline constexpr uint32_t kNoPrinterGroups = 2;  // printer-level groups must not be written
inline constexpr uint32_t kPerUser = 4;          // own watermarks and quick sets kept per user
inline constexpr uint32_t kPerUserToo = 8;
}  // namespace UIDataFlags

struct GUIData {
  uint32_t size = 60;
  GDriverBase* driver = nullptr;
  GAttributeComposite* settings = nullptr;
  MPersistentComponent* modelRoot = nullptr;
  void* module = nullptr;
  uint32_t pageSet = 0;
  uint32_t flags = 0;
  GUISheetHook hook = nullptr;
  uint16_t pageCount = 0;                  // entries in the page array
  struct PropSheetPageW* pages = nullptr;  // null while the extensions are asked for counts
  GUISheetInfo* sheet = nullptr;
  GUISession* session = nullptr;
  // Owned by the record where the sheet glue made it (its name copies).
  const char16_t* driverName = nullptr;
  const char16_t* printerName = nullptr;
  const char16_t* portName = nullptr;
};

// The page record an entry's lParam points to.
struct GPageRecord {
  uint32_t size = 28;
  uint32_t reserved = 0;
  void* pageHandle = nullptr;
  GUIData* data = nullptr;
  int32_t created = 0;
  int32_t released = 0;
  GPropertyPage* page = nullptr;
  WindowHandle window = 0;  // the page's window, recorded at WM_INITDIALOG
};

namespace PageFlags {
inline constexpr uint32_t kRtlReading = 0x10;
inline constexpr uint32_t kHasHelp = 0x20;
}  // namespace PageFlags

// The page callback (PSPCB_CREATE answers non-zero to create the page).
using PropSheetPageCallback = uint32_t (*)(WindowHandle window, uint32_t message, struct PropSheetPageW* page);

// PROPSHEETPAGEW without the later optional members.
struct PropSheetPageW {
  uint32_t size = 40;
  uint32_t flags = 0;
  void* instance = nullptr;
  uint16_t templateId = 0;
  void* icon = nullptr;
  const char16_t* title = nullptr;
  DialogProcFn dialogProc = nullptr;
  LParam lParam = 0;
  PropSheetPageCallback callback = nullptr;
  uint32_t* refCount = nullptr;
};

// The records cross module boundaries: their LP64 layout is fixed.
static_assert(sizeof(void*) == 8, "the extension records are laid out for 64-bit pointers");
static_assert(offsetof(GUIData, hook) == 48 && offsetof(GUIData, pageCount) == 56 && offsetof(GUIData, pages) == 64 &&
              offsetof(GUIData, session) == 80 && offsetof(GUIData, portName) == 104 && sizeof(GUIData) == 112);
static_assert(offsetof(GPageRecord, data) == 16 && offsetof(GPageRecord, page) == 32 &&
              offsetof(GPageRecord, window) == 40 && sizeof(GPageRecord) == 48);
static_assert(offsetof(PropSheetPageW, templateId) == 16 && offsetof(PropSheetPageW, title) == 32 &&
              offsetof(PropSheetPageW, lParam) == 48 && offsetof(PropSheetPageW, refCount) == 64 &&
              sizeof(PropSheetPageW) == 72);
