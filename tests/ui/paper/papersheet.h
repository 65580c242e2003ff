// The document sheet of the sample model with a scripted user who works on
// its Basics and Paper pages; the script sees both pages and the sheet's
// session, so it can check settings after each click.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dialog/window.h"
#include "tests/winnt40/uidriver/uifixture.h"
#include "ui/basicspage.h"
#include "ui/paperpage.h"
#include "ui/papersize.h"
#include "winnt40/compropsheet.h"
#include "winnt40/nt40qddi.h"
#include "winnt40/uidata.h"
#include "winnt40/uisession.h"

namespace papertest {

struct Sheet {
  WindowHandle basics = 0;
  WindowHandle paper = 0;
  GUISession* session = nullptr;

  int16_t Int(int32_t id) const {
    int16_t value = -999;
    if (session->DocumentAccessor().GetInt(id, &value) == 0) value = -999;
    return value;
  }
  std::string Text(int32_t id) const {
    std::string text;
    session->DocumentAccessor().GetString(id, &text);
    return text;
  }
  void Set(int32_t id, int16_t value) const { ASSERT_EQ(session->DocumentAccessor().SetInt(id, value), 1) << id; }
};

using Script = std::function<int32_t(const Sheet&)>;
inline Script* gScript = nullptr;

inline int32_t RunScript(const GSheetView& view) {
  Sheet sheet;
  for (size_t i = 0; i < view.pages.size(); ++i) {
    if (view.pages[i]->templateId == BasicsIds::kTemplate) sheet.basics = view.pageWindows[i];
    if (view.pages[i]->templateId == PaperIds::kTemplate) sheet.paper = view.pageWindows[i];
    auto* record = reinterpret_cast<GPageRecord*>(view.pages[i]->lParam);
    if (record != nullptr && record->data != nullptr && record->data->session != nullptr)
      sheet.session = record->data->session;
  }
  if (sheet.basics == 0 || sheet.paper == 0 || sheet.session == nullptr) {
    ADD_FAILURE() << "no Basics or Paper page";
    return 0;
  }
  return (*gScript)(sheet);
}

class PaperSheetTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ResetWindowSystem();
    printer_ = Open();
    SetPropertySheetUser(&RunScript);
  }
  void TearDown() override {
    SetPropertySheetUser(nullptr);
    gScript = nullptr;
    ResetWindowSystem();
    UiTest::TearDown();
  }
  // Runs the sheet; the DEVMODE that OK copied out (empty on cancel).
  // `in`: a DEVMODE the sheet starts from.
  std::vector<uint8_t> RunSheet(Script script, const std::vector<uint8_t>& in = {}) {
    gScript = &script;
    std::vector<uint8_t> out(1172);
    const int32_t answer = DrvDocumentProperties(nullptr, printer_, uitest::kPrinterW, out.data(),
                                                 in.empty() ? nullptr : in.data(), in.empty() ? 4 | 2 : 8 | 4 | 2);
    gScript = nullptr;
    return answer == 1 ? out : std::vector<uint8_t>{};
  }
  static uint16_t U16(const std::vector<uint8_t>& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
  }

  PrinterHandle printer_{};
};

// ---- what a user does on the pages ----

inline std::u16string ItemText(WindowHandle page, int32_t id) {
  ControlView view;
  if (!ViewControl(GetDlgItem(page, id), &view) || view.current < 0) return {};
  return view.items[static_cast<size_t>(view.current)];
}

inline std::vector<std::u16string> Items(WindowHandle page, int32_t id) {
  ControlView view;
  ViewControl(GetDlgItem(page, id), &view);
  return view.items;
}

// Chooses the item of that text as a user does (CBN_SELCHANGE follows).
inline bool Choose(WindowHandle page, int32_t id, const std::u16string& text) {
  const std::vector<std::u16string> items = Items(page, id);
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == text) return SelectItem(page, id, static_cast<int32_t>(i));
  return false;
}

inline bool Visible(WindowHandle page, int32_t id) { return IsWindowVisible(GetDlgItem(page, id)); }
inline bool Enabled(WindowHandle page, int32_t id) { return IsWindowEnabled(GetDlgItem(page, id)); }

// A click of the mouse at a point of a control (control coordinates).
inline void ClickAt(WindowHandle page, int32_t id, int32_t x, int32_t y) {
  Rect r;
  GetWindowRect(GetDlgItem(page, id), &r);
  SetCursorPos(r.left + x, r.top + y);
  SendMessageW(page, Wm::kCommand, MakeWParam(static_cast<uint16_t>(id), 0), GetDlgItem(page, id));
}

// The tab of that index of the Paper page's strip, clicked.
inline void ClickTab(WindowHandle page, int16_t tab) {
  Rect r;
  GetWindowRect(GetDlgItem(page, PaperIds::kTabs), &r);
  GTabStrip probe;
  int32_t left = 4;
  // Tabs are laid out from the left by their label widths; a point a few
  // pixels into the tab's expected place is enough.
  static const std::u16string kLabels[] = {u"First Page", u"Other Pages", u"Back Cover"};
  for (int16_t i = 0; i < tab; ++i) left += std::max(GuiTextWidth(kLabels[i]) + GuiTextWidth(u"    "), 42);
  SetCursorPos(r.left + left + 4, r.top + 8);
  SendMessageW(page, Wm::kCommand, MakeWParam(static_cast<uint16_t>(PaperIds::kTabs), 0),
               GetDlgItem(page, PaperIds::kTabs));
}

inline void PressKey(WindowHandle page, uint32_t key) {
  SendMessageW(GetDlgItem(page, PaperIds::kTabs), 0x0100, key, 0);
}

// A left button press over a control, as the mouse sends it to the page.
inline void MouseDownOn(WindowHandle page, int32_t id) {
  Rect r;
  GetWindowRect(GetDlgItem(page, id), &r);
  SendMessageW(page, Wm::kLButtonDown, 1, static_cast<LParam>(MakeWParam(static_cast<uint16_t>(r.left + 2),
                                                                          static_cast<uint16_t>(r.top + 2))));
}

}  // namespace papertest
