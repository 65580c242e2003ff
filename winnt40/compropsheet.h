// The common property sheet, headless: the system service that hosts the
// property sheets of printer drivers (CommonPropertySheetUIW), as an
// in-process model without a window system.
//
// It drives a sheet function through its reasons (INIT, GET_INFO_HEADER,
// SET_RESULT, DESTROY), takes the pages added through its sheet function,
// creates them (page callback, WM_INITDIALOG to the page's dialog
// procedure), lets the host's scripted user press OK or Cancel (OK sends
// PSN_KILLACTIVE to the active page and PSN_APPLY to every page), and
// releases them. Sheet and page windows are numbers with a title and a
// parent; without a user the sheet is cancelled, as no one is there to
// answer it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "winnt40/uitypes.h"

struct GUIPropSheetPage;

// PROPSHEETUI_INFO_HEADER.
struct PropSheetUiInfoHeader {
  uint16_t cbSize = sizeof(PropSheetUiInfoHeader);
  uint16_t flags = 0;
  const char16_t* title = nullptr;
  void* parentWindow = nullptr;
  void* instance = nullptr;
  uintptr_t icon = 0;
};
// SETRESULT_INFO.
struct SetResultInfo {
  uint16_t cbSize = sizeof(SetResultInfo);
  uint16_t reserved = 0;
  uintptr_t setResult = 0;
  intptr_t result = 0;
};
inline constexpr uint16_t kSheetReasonGetInfoHeader = 1;
inline constexpr uint16_t kSheetReasonSetResult = 3;

using PropSheetUiFunction = intptr_t (*)(PropSheetUiInfo* info, intptr_t lParam);

// What the sheet showed, for its user and for checks.
struct GSheetView {
  uintptr_t window = 0;
  PropSheetUiInfoHeader header;
  std::vector<GUIPropSheetPage*> pages;
  std::vector<uintptr_t> pageWindows;
  size_t startPage = 0;
};

// The host's user: answers 1 to press OK, 0 to cancel. Null: cancel.
using PropertySheetUser = int32_t (*)(const GSheetView& view);
void SetPropertySheetUser(PropertySheetUser user);

// Shows the sheet; *result takes the last result the sheet set and keeps the
// caller's value when none was set.
// Answers 1 when the sheet was shown, -1 when its INIT failed.
intptr_t CommonPropertySheetUI(void* parent, PropSheetUiFunction function, intptr_t lParam, uint32_t* result);

// Windows of the model.
std::u16string SheetWindowTitle(uintptr_t window);
void SetSheetWindowTitle(uintptr_t window, const std::u16string& title);
uintptr_t SheetWindowParent(uintptr_t window);
// The view of the sheet shown last in this process.
GSheetView LastSheetView();
