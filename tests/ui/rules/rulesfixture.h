// The option rules as the document sheet builds them on the sample model:
// the built-in extension makes the pages (the Finishing page adds its rule)
// and then the sheet's rules. A test sets up settings, makes the user's
// change as a control would (one change set), answers the message boxes
// from a script and reads the settings and UI states after the rules ran.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/dialog/window.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/formtray.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "tests/winnt40/uidriver/uifixture.h"
#include "winnt40/compropsheet.h"
#include "winnt40/uidata.h"
#include "winnt40/uiextension.h"
#include "winnt40/uisession.h"
#include "tests/ui/finishing/finishingsettings.h"
#include "ui/optionrules.h"
#include "winnt40/uiutil.h"

namespace rulestest {

// A setting: a 16-bit value or a text.
struct Put {
  int32_t id;
  std::variant<int16_t, std::string> value;
};

inline constexpr int16_t kOk = 1, kCancel = 2;
inline constexpr int16_t kA4 = 9, kLegal = 5, kA5 = 11, kEnvelope10 = 20;
// Expected: the locale's paper (Letter or A4).
inline constexpr int16_t kLocalePaper = -1;

class RulesTest;
struct Row {
  const char* name;
  std::vector<Put> setup;
  std::vector<int32_t> locked;
  std::vector<Put> change;  // empty: the sheet opens; else the user's changes, one change set each
  std::vector<int32_t> answers;
  std::vector<int32_t> boxes;
  std::vector<Put> expected;
  // More set-up than settings (a form-to-tray table, another rule).
  void (*prepare)(RulesTest* test) = nullptr;
};

inline const std::vector<int32_t> kMessages = {5101, 5102, 5103, 5104, 5105, 5106, 5201, 5202, 5203,
                                        5204, 5205, 5209, 5210, 5211};

// Duplexing unit installed, no manual duplexing, A4, duplex on, the sheet
// showing the first page; rows change what they need.
inline const std::vector<Put> kBase = {{308, int16_t{1}}, {245, int16_t{0}},       {260, kA4},
                                {253, int16_t{1}}, {270, int16_t{0}},       {272, kA4},
                                {258, int16_t{7}}, {263, int16_t{7}},       {264, int16_t{0}},
                                {261, std::string("Plain")}, {262, std::string("Plain")},
                                {973, std::string("Plain")}, {920, int16_t{0}}, {921, int16_t{7}}};

class RulesTest : public uitest::UiTest {
  public:
  void SetUp() override {
    UiTest::SetUp();
    ResetWindowSystem();
    driver_ = std::make_unique<Driver>(Open());
    ASSERT_TRUE(*driver_);
    GUIDriver* ui = driver_->operator->();
    data_.driver = static_cast<GDriverBase*>(ui);
    data_.settings = ui->CurrentJobSettings();
    data_.modelRoot = ui->GetModelRoot();
    data_.printerName = uitest::kPrinterW;
    data_.portName = u"LPT1:";
    data_.pageSet = BuiltInPages::kDocumentSet;
    const int16_t count = UI_INITIALIZE(&data_, 0);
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
    finishingtest::CarryFinishingSettings(session_);
  }
  void TearDown() override {
    UI_DESTROY(&data_);
    for (PropSheetPageW& entry : entries_) delete[] entry.title;
    driver_.reset();
    ResetWindowSystem();
    UiTest::TearDown();
  }

  GAttributeComposite* Settings() { return session_->Settings(); }

  // Settings as a DEVMODE or the model would bring them: not a change of the user.
  void Preset(const Put& put) {
    MPersistentComponent* node = Settings()->FindById(put.id);
    if (const auto* value = std::get_if<int16_t>(&put.value)) {
      if (auto* existing = dynamic_cast<GValueAttribute*>(node))
        existing->SetValue(*value);
      else if (put.id >= 0x40000000)
        session_->DeviceSettingsAccessor().EnsureInt(*value, put.id), Ui(put.id, *value);
      else
        Settings()->Insert(new GValueAttribute(*value, put.id));
      return;
    }
    const std::string& text = std::get<std::string>(put.value);
    if (auto* existing = dynamic_cast<GStringAttribute*>(node))
      existing->SetString(text);
    else
      Settings()->Insert(new GStringAttribute(text, put.id));
  }
  void Ui(int32_t id, int16_t value) {
    if (auto* node = dynamic_cast<GValueAttribute*>(session_->FindDeviceSetting(id))) node->SetValue(value);
  }
  // The administrator locked these settings.
  void Lock(std::initializer_list<int32_t> ids) {
    auto* list = new GAttributeComposite(AttributeId::AdminLockedList);
    for (int32_t id : ids) list->Insert(new GValueAttribute(static_cast<int16_t>(id), 0));
    Settings()->Insert(list);
  }
  // The sheet opens: the rules check everything once.
  void SheetOpens() {
    session_->BeginUpdate(0);
    session_->Propagate(1);
    session_->EndUpdate();
  }
  // The user changes one setting through a control.
  void UserSets(const Put& put) {
    session_->BeginUpdate(0);
    GAttributeAccessor document = session_->DocumentAccessor();
    if (const auto* value = std::get_if<int16_t>(&put.value))
      EXPECT_EQ(document.SetInt(put.id, *value), 1) << put.id;
    else
      EXPECT_EQ(document.SetString(put.id, std::get<std::string>(put.value)), 1) << put.id;
    session_->Propagate(0);
    session_->EndUpdate();
  }
  int16_t Value(int32_t id) { return FindValueOr(Settings(), id, -999); }
  std::string Text(int32_t id) {
    auto* node = dynamic_cast<GStringAttribute*>(Settings()->FindById(id));
    return node != nullptr ? node->String() : "<none>";
  }
  // The message ids of the boxes shown, in order.
  static std::vector<int32_t> Boxes(const std::vector<int32_t>& candidates) {
    std::vector<int32_t> shown;
    for (const MessageBoxRecord& box : MessageBoxLog()) {
      int32_t id = -1;
      for (int32_t candidate : candidates) {
        std::u16string text;
        if (LoadUIString(static_cast<uint32_t>(candidate), &text) > 0 && text == box.text) id = candidate;
      }
      shown.push_back(id);
    }
    return shown;
  }

  // A model whose job retention needs the hard disk says so in its defaults.
  void NeedsDiskForRetention() { session_->DefaultsRecord()->Insert(new GValueAttribute(1, 519)); }
  void AddFormToTray(int16_t tray, int16_t form, int16_t type) {
    auto* table = dynamic_cast<GFormToTrayDatabase*>(Settings()->FindById(AttributeId::FormToTrayDatabase));
    if (table == nullptr) {
      table = new GFormToTrayDatabase(AttributeId::FormToTrayDatabase);
      Settings()->Insert(table);
    }
    table->SetAssignment(tray, form, type);
  }

  // One row: settings, locks, the sheet opening (the action itself when the
  // row changes nothing) or the user's changes, the answers, then the boxes
  // shown (of `messages`) and the settings after.
  void Run(const Row& row, const std::vector<Put>& base, const std::vector<int32_t>& messages) {
    for (const Put& put : base) Preset(put);
    for (const Put& put : row.setup) Preset(put);
    if (!row.locked.empty()) {
      auto* list = new GAttributeComposite(AttributeId::AdminLockedList);
      for (int32_t id : row.locked) list->Insert(new GValueAttribute(static_cast<int16_t>(id), 0));
      Settings()->Insert(list);
    }
    if (row.prepare != nullptr) row.prepare(this);
    if (!row.change.empty()) {
      SheetOpens();
      ResetWindowSystem();
    }
    for (int32_t answer : row.answers) PushMessageBoxAnswer(answer);
    if (row.change.empty()) SheetOpens();
    for (const Put& put : row.change) UserSets(put);
    EXPECT_EQ(Boxes(messages), row.boxes);
    for (const Put& put : row.expected) {
      if (const auto* value = std::get_if<int16_t>(&put.value))
        EXPECT_EQ(Value(put.id), *value == kLocalePaper ? LocalePaperKey(session_) : *value)
            << "id " << std::hex << put.id;
      else
        EXPECT_EQ(Text(put.id), std::get<std::string>(put.value)) << "id " << put.id;
    }
  }

  std::unique_ptr<Driver> driver_;
  GUIData data_;
  GUISession* session_ = nullptr;
  std::vector<PropSheetPageW> entries_;
  std::vector<GPageRecord> records_;
};

}  // namespace rulestest
