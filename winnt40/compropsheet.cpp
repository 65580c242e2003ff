/*
 * Runs one property sheet from start to end inside CommonPropertySheetUI. The sheet function adds
 * its pages through SheetFunction during INIT; then the header is fetched, windows are made, the
 * scripted user answers, and windows and pages are released before DESTROY. Per-sheet state sits
 * in a Sheet on the stack, while window titles, parents and the last view are shared by the
 * process behind one mutex. That mutex is not held while page, user or sheet functions run, so
 * they may call the title and parent functions.
 */
#include "winnt40/compropsheet.h"

#include <atomic>
#include <map>
#include <mutex>

#include "winnt40/cpsosui.h"

namespace {

struct Windows {
  std::mutex lock;
  std::map<WindowHandle, std::pair<WindowHandle, std::u16string>> entries;  // parent, title
  WindowHandle next = 0x40000000;  // apart from the window system's handles
  GSheetView last;
};

Windows& TheWindows() {
  static Windows windows;
  return windows;
}

std::atomic<PropertySheetUser> gUser{nullptr};

WindowHandle NewWindow(WindowHandle parent, const std::u16string& title) {
  Windows& w = TheWindows();
  std::lock_guard<std::mutex> hold(w.lock);
  const WindowHandle window = w.next++;
  w.entries[window] = {parent, title};
  return window;
}

void DropWindow(WindowHandle window) {
  Windows& w = TheWindows();
  std::unique_lock<std::mutex> hold(w.lock);
  // A handle that is not in the map belongs to the window system. The lock is released before
  // DestroyWindow, because a dialog procedure run from there could ask for a title, and locking
  // the same std::mutex twice on one thread is undefined.
  if (w.entries.erase(window) == 0) {
    hold.unlock();
    DestroyWindow(window);
  }
}

// A page with a known template becomes a dialog of the window system.
WindowHandle CreatePage(WindowHandle sheet, PropSheetPageW* page) {
  const std::u16string title = page->title != nullptr ? page->title : u"";
  if (page->dialogProc != nullptr && page->templateId != 0 && FindDialogTemplate(page->templateId) != nullptr)
    return CreateDialogParamW(page->instance, page->templateId, sheet, page->dialogProc,
                              reinterpret_cast<LParam>(page));
  const WindowHandle window = NewWindow(sheet, title);
  // No dialog exists on this path to send the init message, so it is sent by hand with the same
  // page pointer that CreateDialogParamW would pass on.
  if (page->dialogProc != nullptr) page->dialogProc(window, Cpsui::kWmInitDialog, 0, reinterpret_cast<LParam>(page));
  return window;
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
      auto* page = reinterpret_cast<PropSheetPageW*>(lParam1);
      if (page == nullptr) return 0;
      // The pointer is kept, not a copy, so the page must stay alive until it is released. The
      // answer is the page's number from 1, which kSetStartPage takes: number 2 becomes index 1.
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
      // A result can be set in the middle of another reason, so the reason is put back after the
      // nested call. A later result replaces an earlier one.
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

std::u16string SheetWindowTitle(WindowHandle window) {
  Windows& w = TheWindows();
  std::lock_guard<std::mutex> hold(w.lock);
  auto it = w.entries.find(window);
  return it != w.entries.end() ? it->second.second : std::u16string();
}

void SetSheetWindowTitle(WindowHandle window, const std::u16string& title) {
  Windows& w = TheWindows();
  std::lock_guard<std::mutex> hold(w.lock);
  auto it = w.entries.find(window);
  if (it != w.entries.end()) it->second.second = title;
}

WindowHandle SheetWindowParent(WindowHandle window) {
  Windows& w = TheWindows();
  std::lock_guard<std::mutex> hold(w.lock);
  auto it = w.entries.find(window);
  return it != w.entries.end() ? it->second.first : GetParent(window);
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
  // A refused INIT still gets its DESTROY call, but pages added so far are neither created nor
  // released and *result is not written.
  if (function(&info, lParam) <= 0) {
    info.reason = kSheetReasonDestroy;
    function(&info, 0);
    return -1;
  }
  info.reason = kSheetReasonGetInfoHeader;
  function(&info, reinterpret_cast<intptr_t>(&sheet.view.header));
  sheet.view.window = NewWindow(0, sheet.view.header.title != nullptr ? sheet.view.header.title : u"");

  // Create the pages.
  for (PropSheetPageW* page : sheet.view.pages) {
    const bool created = (page->flags & Cpsui::kUseCallback) == 0 || page->callback == nullptr ||
                         page->callback(0, Cpsui::kPageCreate, page) != 0;
    // A page refused by its callback gets window 0, which keeps pageWindows and pages in step by
    // index.
    sheet.view.pageWindows.push_back(created ? CreatePage(sheet.view.window, page) : 0);
  }
  {
    Windows& w = TheWindows();
    std::lock_guard<std::mutex> hold(w.lock);
    w.last = sheet.view;
  }
  const PropertySheetUser user = gUser.load();
  // Answers other than 1 count as cancel: no notification goes out, but the release below still
  // runs.
  if (user != nullptr && user(sheet.view) == 1) {
    auto notify = [&](size_t i, int32_t code) {
      PropSheetPageW* page = sheet.view.pages[i];
      NotifyHeader header{sheet.view.window, 0, code};
      // The answer of the dialog procedure is not read, so a page cannot hold the sheet open.
      if (sheet.view.pageWindows[i] != 0 && page->dialogProc != nullptr)
        page->dialogProc(sheet.view.pageWindows[i], Cpsui::kWmNotify, 0, reinterpret_cast<LParam>(&header));
    };
    if (sheet.view.startPage < sheet.view.pages.size()) notify(sheet.view.startPage, Cpsui::kPsnKillActive);
    for (size_t i = 0; i < sheet.view.pages.size(); ++i) notify(i, Cpsui::kPsnApply);
  }
  // Page windows go first, as a real sheet destroys them before releasing
  // the pages: a page's controls may still read the data a release frees.
  for (WindowHandle window : sheet.view.pageWindows)
    if (window != 0) DropWindow(window);
  for (size_t i = 0; i < sheet.view.pages.size(); ++i) {
    PropSheetPageW* page = sheet.view.pages[i];
    if ((page->flags & Cpsui::kUseCallback) != 0 && page->callback != nullptr)
      page->callback(sheet.view.pageWindows[i], Cpsui::kPageRelease, page);
  }
  {
    Windows& w = TheWindows();
    std::lock_guard<std::mutex> hold(w.lock);
    w.last.window = sheet.view.window;
    // The title pointer came from the sheet function, which may free it on DESTROY, so the kept
    // view drops it first.
    w.last.header.title = nullptr;
  }
  DropWindow(sheet.view.window);
  info.reason = kSheetReasonDestroy;
  function(&info, 0);
  // Read after DESTROY, so a result set during that last call still counts.
  if (result != nullptr && sheet.resultSet) *result = static_cast<uint32_t>(sheet.result);
  return 1;
}
