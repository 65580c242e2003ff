// Property-sheet glue: the record a UI driver keeps per open sheet, the
// request record handed to the UI extensions, and GCPSOSUI, which asks the
// extensions for their pages and adds them to the common property sheet.
//
// The request record and the page entries are those of uidata.h. The glue
// asks every extension how many pages it adds, makes one page array for all
// (each entry's lParam naming a page record), lets each extension fill its
// entries from its start index, and adds them to the sheet.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/osfactry.h"
#include "winnt40/uidata.h"

// The common property sheet's function: (sheet handle, function, lParam1, lParam2).
using ComPropSheetFunction = intptr_t (*)(uintptr_t sheet, uint32_t function, intptr_t lParam1, intptr_t lParam2);

namespace Cpsui {
inline constexpr uint32_t kAddPropSheetPageW = 1, kSetStartPage = 7, kSetResult = 9;
inline constexpr intptr_t kOk = 1, kCancel = 0;
// Property-page callback messages and flags.
inline constexpr uint32_t kPageCreate = 2, kPageRelease = 1;  // PSPCB_CREATE, PSPCB_RELEASE
inline constexpr uint32_t kUseCallback = 0x80;                // PSP_USECALLBACK
// Dialog messages the hook reacts to (WM_NOTIFY: lParam names a NotifyHeader).
inline constexpr uint32_t kWmInitDialog = Wm::kInitDialog, kWmNotify = Wm::kNotify;
inline constexpr int32_t kPsnApply = -202, kPsnKillActive = Nc::kPsnKillActive;
}  // namespace Cpsui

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
inline constexpr uint32_t kNoPermission = UIDataFlags::kNoPermission, kNoPrinterWrite = UIDataFlags::kNoPrinterGroups,
                          kPerUserWatermarks = UIDataFlags::kPerUser | UIDataFlags::kPerUserToo;
}  // namespace SheetFlags

// A UI extension: a module's entry points, the library's own pages or the
// driver extensions' page host.
class GUIExtension {
 public:
  virtual ~GUIExtension() = default;
  // Whether its entries can be called (a module: loaded, with every entry).
  virtual bool IsUsable() const { return true; }
  // Without a page array: answers how many pages it adds. With one: fills
  // the entries from index on and answers its count. The index 30874 with a
  // one-entry array asks for the single page outside a sheet.
  virtual int16_t Initialize(GUIData& data, uint16_t index) = 0;
  // Tears down its pages (the glue frees the array, titles and records).
  virtual void Destroy(GUIData& data) = 0;
  // Takes up a new device configuration into the record's settings, and
  // back; 0 when done (the page host has nothing to take up).
  virtual int16_t ConfigToSettings(GUIData& data) {
    (void)data;
    return 0;
  }
  virtual int16_t SettingsToConfig(GUIData& data) {
    (void)data;
    return 0;
  }
};
// The extensions of this process in the order the sheets show them.
void RegisterPageExtension(GUIExtension* extension);
void UnregisterPageExtension(GUIExtension* extension);
std::vector<GUIExtension*> RegisteredPageExtensions();

class GUIExtensionList;

class GCPSOSUI {
 public:
  static constexpr int32_t kSinglePageCode = 30874;

  GCPSOSUI();
  ~GCPSOSUI();
  int32_t AddPages(GUISheetInfo* record, int32_t code);
  int32_t AddPropertyPages(GUISheetInfo* record);
  int32_t RemovePages(GUISheetInfo* record);

  static uint32_t PropPageCallback(WindowHandle window, uint32_t message, PropSheetPageW* page);
  // The pages call this with every message (the request's sheet hook).
  static int16_t DlgProcHook(WindowHandle window, uint32_t message, WParam wParam, LParam lParam, GUIData* data);
  // A sheet title extended by a product text: title (at most 80 characters)
  // + " - " + text (at most 80).
  static std::u16string ExtendedTitle(std::u16string title, std::u16string text);
  // Whether a sheet's title was extended in this process.
  static bool TitleExtended();

 private:
  // The sheet's extensions, until its pages go.
  std::unique_ptr<GUIExtensionList> extensions_;
};

// Frees a request the glue made: its page array, page titles and records,
// and its name copies.
void DeleteUIData(GUIData* data);

// The sheet function for a page shown outside a sheet: answers lParam1.
intptr_t NonPropPageSheet(uintptr_t sheet, uint32_t function, intptr_t lParam1, intptr_t lParam2);
