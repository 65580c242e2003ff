// The document sheet of the sample model with a page set that asks for the
// Destination tab: the built-in extension fills the pages (the Destination
// tab after the document tabs) on the UI driver's session, and a test shows
// the Destination page as the sheet shows it and clicks it as a user does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/dialog/window.h"
#include "platform/os/hostinfo.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "tests/winnt40/uidriver/uifixture.h"
#include "ui/destinationpage.h"
#include "ui/jobretention.h"
#include "winnt40/compropsheet.h"
#include "winnt40/modaldialog.h"
#include "winnt40/uidata.h"
#include "winnt40/uiextension.h"
#include "winnt40/uisession.h"

namespace destinationtest {

namespace D = DestinationIds;
namespace R = RetentionIds;

class DestinationTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ResetWindowSystem();
    SetSystemUserName(u"jo-smith");
    driver_ = std::make_unique<Driver>(Open());
    ASSERT_TRUE(*driver_);
    GUIDriver* ui = Ui();
    data_.driver = static_cast<GDriverBase*>(ui);
    data_.settings = ui->CurrentJobSettings();
    data_.modelRoot = ui->GetModelRoot();
    data_.printerName = uitest::kPrinterW;
    data_.portName = u"LPT1:";
    data_.pageSet = BuiltInPages::kDocumentSet | BuiltInPages::kDestinationSet;
    const int16_t count = UI_INITIALIZE(&data_, 0);
    ASSERT_GT(count, 0);
    entries_.assign(static_cast<size_t>(count), PropSheetPageW{});
    records_.assign(static_cast<size_t>(count), GPageRecord{});
    for (size_t i = 0; i < entries_.size(); ++i) {
      records_[i].data = &data_;
      entries_[i].lParam = reinterpret_cast<LParam>(&records_[i]);
    }
    data_.pages = entries_.data();
    data_.pageCount = static_cast<uint16_t>(count);
    ASSERT_EQ(UI_INITIALIZE(&data_, 0), count);
    session_ = data_.session;
    ASSERT_NE(session_, nullptr);
  }
  void TearDown() override {
    if (page_ != 0) DestroyWindow(page_);
    UI_DESTROY(&data_);
    for (PropSheetPageW& entry : entries_) delete[] entry.title;
    driver_.reset();
    SetSystemUserName(u"");
    ResetWindowSystem();
    UiTest::TearDown();
  }

  GUIDriver* Ui() const { return driver_->operator->(); }
  GAttributeComposite* Settings() { return session_->Settings(); }

  PropSheetPageW* DestinationEntry() {
    for (PropSheetPageW& entry : entries_)
      if (entry.templateId == D::kTemplate) return &entry;
    return nullptr;
  }

  // The tab as the sheet shows it.
  WindowHandle ShowPage() {
    PropSheetPageW* entry = DestinationEntry();
    EXPECT_NE(entry, nullptr);
    if (entry == nullptr) return 0;
    page_ = CreateDialogParamW(entry->instance, entry->templateId, 0, entry->dialogProc,
                               reinterpret_cast<LParam>(entry));
    SendNotify(page_, Nc::kPsnSetActive);
    return page_;
  }

  // Settings as a DEVMODE or the printer's configuration bring them.
  void Preset(int32_t id, int16_t value) {
    if (auto* node = dynamic_cast<GValueAttribute*>(Settings()->FindById(id)))
      node->SetValue(value);
    else
      Settings()->Insert(new GValueAttribute(value, id));
  }
  void PresetText(int32_t id, const std::string& text) {
    if (auto* node = dynamic_cast<GStringAttribute*>(Settings()->FindById(id)))
      node->SetString(text);
    else
      Settings()->Insert(new GStringAttribute(text, id));
  }
  // Job retention installed (520), with or without the printer's hard disk (239).
  void RetentionInstalled(bool disk) {
    Preset(D::kRetentionAvailable, 1);
    Preset(R::kHardDisk, disk ? 1 : 0);
  }

  int16_t Value(int32_t id) { return FindValueOr(Settings(), id, -999); }
  std::string Text(int32_t id) {
    auto* node = dynamic_cast<GStringAttribute*>(Settings()->FindById(id));
    return node != nullptr ? node->String() : "<none>";
  }

  // Opens Job Retention Options from the tab; the script is the user in it.
  LResult RunRetentionDialog(const std::function<void(WindowHandle)>& script) {
    PushModalScript(script);
    const size_t before = PendingModalScripts();
    EXPECT_TRUE(ClickButton(page_, D::kSettingsButton));
    EXPECT_LT(PendingModalScripts(), before);  // the dialog ran
    return 0;
  }

  std::unique_ptr<Driver> driver_;
  GUIData data_;
  GUISession* session_ = nullptr;
  std::vector<PropSheetPageW> entries_;
  std::vector<GPageRecord> records_;
  WindowHandle page_ = 0;
};

// What a user does in the dialog.
inline void Leave(WindowHandle dialog, int32_t id) {
  SendMessageW(dialog, Wm::kCommand, MakeWParam(static_cast<uint16_t>(id), Nc::kEnKillFocus), GetDlgItem(dialog, id));
}
inline void TypeAndLeave(WindowHandle dialog, int32_t id, const std::u16string& text) {
  EXPECT_TRUE(TypeText(dialog, id, text));
  Leave(dialog, id);
}
inline std::u16string ItemText(WindowHandle dialog, int32_t id) { return WindowText(GetDlgItem(dialog, id)); }
inline bool Checked(WindowHandle dialog, int32_t id) { return IsDlgButtonChecked(dialog, id) == kBstChecked; }
inline bool Enabled(WindowHandle dialog, int32_t id) { return IsWindowEnabled(GetDlgItem(dialog, id)); }
inline bool Visible(WindowHandle dialog, int32_t id) { return IsWindowVisible(GetDlgItem(dialog, id)); }

}  // namespace destinationtest
