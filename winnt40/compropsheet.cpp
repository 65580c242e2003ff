#include "winnt40/compropsheet.h"

#include <atomic>
#include <map>
#include <mutex>

#include "winnt40/cpsosui.h"

namespace {

struct Windows {
  std::mutex lock;
  std::map<uintptr_t, std::pair<uintptr_t, std::u16string>> entries;  // parent, title
  uintptr_t next = 0x10000;
  GSheetView last;
};

Windows& TheWindows() {
  static Windows windows;
  return windows;
}

std::atomic<PropertySheetUser> gUser{nullptr};

uintptr_t NewWindow(uintptr_t parent, const std::u16string& title) {
  Windows& w = TheWindows();
  std::lock_guard<std::mutex> hold(w.lock);
  const uintptr_t window = w.next++;
  w.entries[window] = {parent, title};
  return window;
}

void DropWindow(uintptr_t window) {
  Windows& w = TheWindows();
  std::lock_guard<std::mutex> hold(w.lock);
  w.entries.erase(window);
}

// One open sheet: what its sheet function is told.
struct Sheet {
  PropSheetUiFunction function;
  PropSheetUiInfo* info;
  GSheetView view;
  intptr_t result = Cpsui::kCancel;
  bool resultSet = false;
};

intptr_t SheetFunction(uintptr_t handle, uint32_t function, intptr_t lParam1, intptr_t lParam2) {
  auto* sheet = reinterpret_cast<Sheet*>(handle);
  if (sheet == nullptr) return 0;
  switch (function) {
    case Cpsui::kAddPropSheetPageW: {
      auto* page = reinterpret_cast<GUIPropSheetPage*>(lParam1);
      if (page == nullptr) return 0;
      sheet->view.pages.push_back(page);
      return static_cast<intptr_t>(sheet->view.pages.size());
    }
    case Cpsui::kSetStartPage:
      if (lParam1 < 1 || static_cast<size_t>(lParam1) > sheet->view.pages.size()) return 0;
      sheet->view.startPage = static_cast<size_t>(lParam1 - 1);
      return 1;
    case Cpsui::kSetResult: {
      sheet->result = lParam2;
      sheet->resultSet = true;
      SetResultInfo info;
      info.setResult = static_cast<uintptr_t>(lParam1);
      info.result = lParam2;
      const uint16_t reason = sheet->info->reason;
      sheet->info->reason = kSheetReasonSetResult;
      sheet->function(sheet->info, reinterpret_cast<intptr_t>(&info));
      sheet->info->reason = reason;
      return 1;
    }
    default: return 0;
  }
}

}  // namespace

void SetPropertySheetUser(PropertySheetUser user) { gUser.store(user); }

std::u16string SheetWindowTitle(uintptr_t window) {
  Windows& w = TheWindows();
  std::lock_guard<std::mutex> hold(w.lock);
  auto it = w.entries.find(window);
  return it != w.entries.end() ? it->second.second : std::u16string();
}

void SetSheetWindowTitle(uintptr_t window, const std::u16string& title) {
  Windows& w = TheWindows();
  std::lock_guard<std::mutex> hold(w.lock);
  auto it = w.entries.find(window);
  if (it != w.entries.end()) it->second.second = title;
}

uintptr_t SheetWindowParent(uintptr_t window) {
  Windows& w = TheWindows();
  std::lock_guard<std::mutex> hold(w.lock);
  auto it = w.entries.find(window);
  return it != w.entries.end() ? it->second.first : 0;
}

GSheetView LastSheetView() {
  Windows& w = TheWindows();
  std::lock_guard<std::mutex> hold(w.lock);
  return w.last;
}

intptr_t CommonPropertySheetUI(void*, PropSheetUiFunction function, intptr_t lParam, uint32_t* result) {
  if (function == nullptr) return -1;
  PropSheetUiInfo info{sizeof(PropSheetUiInfo), 0x100, 0, kSheetReasonInit, nullptr, nullptr, lParam, 0, 0};
  Sheet sheet{function, &info, {}};
  info.comPropSheet = &sheet;
  info.comPropSheetFunction = reinterpret_cast<void*>(&SheetFunction);
  if (function(&info, lParam) <= 0) {
    info.reason = kSheetReasonDestroy;
    function(&info, 0);
    return -1;
  }
  info.reason = kSheetReasonGetInfoHeader;
  function(&info, reinterpret_cast<intptr_t>(&sheet.view.header));
  sheet.view.window = NewWindow(0, sheet.view.header.title != nullptr ? sheet.view.header.title : u"");

  // Create the pages.
  for (GUIPropSheetPage* page : sheet.view.pages) {
    uintptr_t window = 0;
    const bool created = (page->flags & Cpsui::kUseCallback) == 0 || page->callback == nullptr ||
                         page->callback(0, Cpsui::kPageCreate, page) != 0;
    if (created) {
      window = NewWindow(sheet.view.window, page->title);
      if (page->dialogProc != nullptr)
        page->dialogProc(window, Cpsui::kWmInitDialog, 0, reinterpret_cast<intptr_t>(page));
    }
    sheet.view.pageWindows.push_back(window);
  }
  {
    Windows& w = TheWindows();
    std::lock_guard<std::mutex> hold(w.lock);
    w.last = sheet.view;
  }
  const PropertySheetUser user = gUser.load();
  if (user != nullptr && user(sheet.view) == 1) {
    auto notify = [&](size_t i, int32_t code) {
      GUIPropSheetPage* page = sheet.view.pages[i];
      if (sheet.view.pageWindows[i] != 0 && page->dialogProc != nullptr)
        page->dialogProc(sheet.view.pageWindows[i], Cpsui::kWmNotify, code, 0);
    };
    if (sheet.view.startPage < sheet.view.pages.size()) notify(sheet.view.startPage, Cpsui::kPsnKillActive);
    for (size_t i = 0; i < sheet.view.pages.size(); ++i) notify(i, Cpsui::kPsnApply);
  }
  for (size_t i = 0; i < sheet.view.pages.size(); ++i) {
    GUIPropSheetPage* page = sheet.view.pages[i];
    if ((page->flags & Cpsui::kUseCallback) != 0 && page->callback != nullptr)
      page->callback(sheet.view.pageWindows[i], Cpsui::kPageRelease, page);
    if (sheet.view.pageWindows[i] != 0) DropWindow(sheet.view.pageWindows[i]);
  }
  {
    Windows& w = TheWindows();
    std::lock_guard<std::mutex> hold(w.lock);
    w.last.window = sheet.view.window;
    w.last.header.title = nullptr;
  }
  DropWindow(sheet.view.window);
  info.reason = kSheetReasonDestroy;
  function(&info, 0);
  if (result != nullptr && sheet.resultSet) *result = static_cast<uint32_t>(sheet.result);
  return 1;
}
