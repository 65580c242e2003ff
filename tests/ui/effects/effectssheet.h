// The document sheet of the sample model with a scripted user on its Effects
// tab; the script gets the page and the sheet's session. OK (a script that
// answers 1) hands back the DEVMODE the sheet wrote, which another sheet can
// start from.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dialog/window.h"
#include "settings/attributecomposite.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "tests/winnt40/uidriver/uifixture.h"
#include "ui/effectspage.h"
#include "winnt40/compropsheet.h"
#include "winnt40/nt40qddi.h"
#include "winnt40/uidata.h"
#include "winnt40/uisession.h"

namespace effectstest {

// Lets a test act as the user of a property sheet that runs inside one blocking call. The fixture
// parks the test's script in a global and calls DrvDocumentProperties; the sheet calls RunScript
// back, which finds the Effects page, wraps its window and session in a Sheet and runs the script.
// The script's answer travels back out as the result of the call and decides whether the DEVMODE
// is returned. The free functions at the end read and work the controls of that page, so they are
// of use only while the script runs.
struct Sheet {
  WindowHandle page = 0;
  GUISession* session = nullptr;

  // Reads through a fresh accessor; -999 stands for a failed read, so a mismatch shows up in the
  // test's expectation.
  int16_t Int(int32_t id) const {
    int16_t value = -999;
    if (session->DocumentAccessor().GetInt(id, &value) == 0) value = -999;
    return value;
  }
  // A member of the watermark selection (group 379).
  int16_t Selection(int32_t id) const {
    GAttributeAccessor group = session->DocumentAccessor();
    int16_t value = -999;
    // The group must be selected before the id is looked up; the short circuit skips the read when
    // selecting fails.
    if (group.SelectComposite(379) == 0 || group.GetInt(id, &value) == 0) value = -999;
    return value;
  }
  std::string SelectedName() const {
    GAttributeAccessor group = session->DocumentAccessor();
    std::string text = "<missing>";
    if (group.SelectComposite(379) != 0) group.GetString(383, &text);
    return text;
  }
  // The value read back can differ from the one set: 0x4005 as target paper reads as the
  // document's paper afterwards.
  void Set(int32_t id, int16_t value) const {
    session->BeginUpdate(page);
    EXPECT_EQ(session->DocumentAccessor().SetInt(id, value), 1) << id;
    session->Propagate(0);
    session->EndUpdate();
    // Activates the page again so that its controls show the changed settings.
    SendNotify(page, Nc::kPsnSetActive);
  }
  GAttributeComposite* List() const { return dynamic_cast<GAttributeComposite*>(session->FindWatermarkList()); }
  // The names of the list's records in list order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    ForEachChildOf(List(), [&](MPersistentComponent* record) {
      auto* name = dynamic_cast<GStringAttribute*>(record->FindById(384));
      names.push_back(name != nullptr ? name->String() : "<no name>");
      return true;
    });
    return names;
  }
  MPersistentComponent* Record(const std::string& name) const {
    MPersistentComponent* found = nullptr;
    ForEachChildOf(List(), [&](MPersistentComponent* record) {
      auto* text = dynamic_cast<GStringAttribute*>(record->FindById(384));
      if (text != nullptr && text->String() == name) found = record;
      // False ends the walk, so the first of several records with equal names is returned; null
      // means none matched.
      return found == nullptr;
    });
    return found;
  }
};

using Script = std::function<int32_t(const Sheet&)>;
// Points at RunSheet's own parameter, so it is valid only during that call. A global is needed
// because the sheet's hook is a plain function without a context argument.
inline Script* gScript = nullptr;

inline int32_t RunScript(const GSheetView& view) {
  Sheet sheet;
  for (size_t i = 0; i < view.pages.size(); ++i) {
    // Skips other templates and pages whose window has not been created.
    if (view.pages[i]->templateId != EffectsIds::kTemplate || view.pageWindows[i] == 0) continue;
    auto* record = reinterpret_cast<GPageRecord*>(view.pages[i]->lParam);
    sheet.page = view.pageWindows[i];
    sheet.session = record->data->session;
    // Sent before the script so that it finds the page already activated.
    SendNotify(sheet.page, Nc::kPsnSetActive);
    return (*gScript)(sheet);
  }
  ADD_FAILURE() << "no Effects page";
  return 0;
}

class EffectsSheetTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ResetWindowSystem();
    printer_ = Open();
    SetPropertySheetUser(&RunScript);
  }
  void TearDown() override {
    // The hook goes first, so nothing can call into a script that has ended.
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
    // Flag 8, which announces an input DEVMODE, is added only when there is one.
    const int32_t answer = DrvDocumentProperties(nullptr, printer_, uitest::kPrinterW, out.data(),
                                                 in.empty() ? nullptr : in.data(), in.empty() ? 4 | 2 : 8 | 4 | 2);
    gScript = nullptr;
    return answer == 1 ? out : std::vector<uint8_t>{};
  }
  // Low byte first: 0x05, 0x40 gives 0x4005. The caller keeps offset + 1 inside the buffer.
  static int16_t I16(const std::vector<uint8_t>& bytes, size_t offset) {
    return static_cast<int16_t>(bytes[offset] | bytes[offset + 1] << 8);
  }

  PrinterHandle printer_{};
};

// ---- what a user does ----

inline std::u16string Text(WindowHandle page, int32_t id) { return WindowText(GetDlgItem(page, id)); }
inline bool Enabled(WindowHandle page, int32_t id) { return IsWindowEnabled(GetDlgItem(page, id)); }
inline bool Visible(WindowHandle page, int32_t id) { return IsWindowVisible(GetDlgItem(page, id)); }
inline bool Checked(WindowHandle page, int32_t id) { return IsDlgButtonChecked(page, id) == kBstChecked; }

inline std::vector<std::u16string> Items(WindowHandle page, int32_t id) {
  ControlView view;
  ViewControl(GetDlgItem(page, id), &view);
  return view.items;
}
inline std::u16string Current(WindowHandle page, int32_t id) {
  ControlView view;
  // A list without a selection reports a negative index, which must not reach the subscript.
  if (!ViewControl(GetDlgItem(page, id), &view) || view.current < 0) return {};
  return view.items[static_cast<size_t>(view.current)];
}
// Chooses the item of that text as a user does.
inline bool Choose(WindowHandle page, int32_t id, const std::u16string& text) {
  // Needs the exact text; false if no item has it.
  const std::vector<std::u16string> items = Items(page, id);
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == text) return SelectItem(page, id, static_cast<int32_t>(i));
  return false;
}
// Leaves an edit box (EN_KILLFOCUS).
inline void Leave(WindowHandle page, int32_t id) {
  // The low word carries the control id, the high word the notification. Tests send this after
  // TypeText and before checking the stored value: 999 typed, then left, reads 400.
  SendMessageW(page, Wm::kCommand, MakeWParam(static_cast<uint16_t>(id), Nc::kEnKillFocus),
               static_cast<LParam>(GetDlgItem(page, id)));
}

}  // namespace effectstest
