/*
 * Builds the Configure tab and its More dialog and carries the user's choices between the controls
 * and the session's document settings. The wrappers defined here turn window messages into calls
 * on a feature, which reads and writes the settings through the session's accessors. Choosing a
 * configuration either queries the printer or copies a set of option values into the settings.
 * Where a control shows a setting, Refresh goes the other way and redraws it when the setting
 * changed or a full refresh is asked for. The page composer registers the dialog templates first
 * and then adds the wrappers, which own their features.
 */
#include "ui/configurepage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/osfactry.h"
#include "core/provider.h"
#include "core/osfwin32.h"
#include "settings/attrids.h"
#include "settings/formtray.h"
#include "settings/paperhandling.h"
#include "settings/rangeattribute.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "ui/aboutbox.h"
#include "ui/configstore.h"
#include "settings/massstorage.h"
#include "ui/deviceoptions.h"
#include "ui/dimmdialogs.h"
#include "ui/finishingpage.h"
#include "ui/paperrules.h"
#include "ui/sharedcontrols.h"
#include "winnt40/attributeaccessor.h"
#include "winnt40/displaystringloader.h"
#include "winnt40/pagebuilders.h"
#include "winnt40/uisession.h"
#include "winnt40/uiutil.h"

namespace Cg = ConfigureIds;
namespace CI = ConfigIds;

namespace {

constexpr uint32_t kConfigureEnKillFocus = 0x200, kConfigureEmSetSel = 0x00B1, kMbIconError = 0x10;
constexpr uint16_t kWrongModel = 11059, kCommunicationError = 11058, kForYourInformation = 11909, kNone = 11150;
// The one query result with a message of its own; other nonzero results are reported as a
// communication error.
constexpr int16_t kOtherModelResult = 8;
constexpr int32_t kWorkSpaceDefault = 336, kFontDimmsSupported = 237, kFontDimmBox = 568, kUpdateNowAvailable = 1117,
                  kAutoStatus = 313;

// Call this only with a nonzero result: 8 selects the wrong-model text, while 0 would be reported
// as a communication error.
void ShowUpdateFailure(WindowHandle owner, int16_t result) {
  std::u16string text;
  std::u16string caption;
  LoadUIString(result == kOtherModelResult ? kWrongModel : kCommunicationError, &text);
  LoadUIString(kForYourInformation, &caption);
  UIMessageBox(owner, text, caption, kMbIconError);
}

}  // namespace

// ---- printer model box ----

int16_t GUpdateNowFeature::UpdateNow(WindowHandle) {
  // Zero means success. A failed query returns before StoreConfiguration, so the stored automatic
  // configuration keeps its earlier values.
  const int16_t result = session_->UpdateNow();
  if (result != 0) return result;
  int32_t copied = 0;
  StoreConfiguration(session_, CI::kAuto, &copied);
  // The box moves to the automatic entry only when option values were really copied. Without a
  // stored entry of that kind, copied stays 0 and the selected kind is left alone.
  if (copied != 0) session_->DocumentAccessor().SetInt(CI::kKind, CI::kAuto);
  return 0;
}

// Selecting the automatic kind means asking the printer, not just loading saved values. When the
// query succeeds the settings already match the stored entry, so nothing is applied; when it fails
// the user is told and the values stored earlier are applied like those of another kind.
int32_t GConfigurationFeature::SetValue(int16_t value) {
  const int32_t written = session_->DocumentAccessor().SetInt(CI::kKind, value);
  if (value == CI::kAuto) {
    const int16_t result = update_.UpdateNow(0);
    if (result == 0) return written;
    // Owned by the sheet, so the box cannot hide behind it.
    ShowUpdateFailure(session_->UpdateWindow(), result);
  }
  // Reached for the other kinds and after a failed query. The options are copied first, so the
  // reload that follows works on the new values.
  ApplyConfiguration(session_, value);
  session_->ReloadInstalledOptions();
  return written;
}

// Picks up a configuration recorded for the printer outside this page. The default text FAILED
// matches neither known status, so a printer without a recorded status leaves the settings
// untouched.
void GConfigurationFeature::InitFromStatus() {
  GOSFactory* factory = GetOSFactory();
  if (factory == nullptr) return;
  const std::u16string status = factory->GetPrinterString(session_->Driver(), "LastUpdateType", u"FAILED");
  const int16_t kind = status == u"Auto" ? CI::kAuto : status == u"Admin" ? CI::kAdmin : 0;
  if (kind == 0) return;
  // StoreConfiguration returns 1 only while the entry has no name yet, so the kind is selected the
  // first time the status is seen. On later openings it returns 0 and the user's own selection
  // survives.
  if (StoreConfiguration(session_, kind, nullptr) == 1) session_->DocumentAccessor().SetInt(CI::kKind, kind);
}

// Offers the model's predefined configurations first and then the stored ones. The kind doubles as
// the string id of the label and as the item data, which OnCommand reads back and Refresh selects
// by.
void GConfigurationFeature::FillList(GComboBox& combo) {
  auto add = [&](MPersistentComponent* entry, bool needsName) {
    auto* kind = dynamic_cast<GValueAttribute*>(entry->FindById(CI::kKind));
    if (kind == nullptr) return true;
    std::u16string text;
    // A kind without a string in the resources cannot be labelled, so its entry is left out.
    if (LoadUIString(static_cast<uint16_t>(kind->GetValue()), &text) == 0) return true;
    auto* name = dynamic_cast<GStringAttribute*>(entry->FindById(CI::kName));
    // Stored entries exist before they hold anything useful; a name marks those that
    // StoreConfiguration has filled in. Predefined entries are listed without this test.
    if (needsName && (name == nullptr || name->String().empty())) return true;
    combo.AddItem(text, kind->GetValue());
    return true;
  };
  ForEachChildOf(session_->CapabilityAccessor().FindComposite(CI::kPredefined),
                 [&](MPersistentComponent* entry) { return add(entry, false); });
  ForEachChildOf(session_->DocumentAccessor().FindComposite(CI::kStored),
                 [&](MPersistentComponent* entry) { return add(entry, true); });
}

// The feature was created for this wrapper alone, so it is deleted here and must not be handed to
// a second wrapper.
GConfigurationWrapper::~GConfigurationWrapper() { delete feature_; }

void GConfigurationWrapper::Fill() {
  combo_.Attach(dialog_, static_cast<uint16_t>(ControlId(0)));
  combo_.ResetContent();
  feature_->FillList(combo_);
}

// The recorded status is looked at before the list is filled, because that step may name a stored
// configuration, and unnamed ones are not listed.
void GConfigurationWrapper::OnAttach() {
  feature_->InitFromStatus();
  Fill();
}

void GConfigurationWrapper::OnCommand() {
  const LParam data = combo_.GetSelectedData();
  // Negative item data means that nothing is selected; it is replaced by 7 before the value is
  // narrowed to 16 bits.
  feature_->SetValue(static_cast<int16_t>(data < 0 ? Cg::kNoSelection : data));
}

void GConfigurationWrapper::Refresh(int32_t full) {
  if (full == 0 && feature_->IsChanged() == 0) return;
  // The whole list is rebuilt, not just the selection, since an update may have named a stored
  // configuration that was missing before. Resetting the list also drops the selection, so it is
  // set again afterwards.
  Fill();
  combo_.SelectByData(feature_->GetValue());
}

int32_t GConfigurationWrapper::OnMessage(uint32_t message, WParam wParam, LParam lParam) {
  if (message == Wm::kCommand && LoWord(wParam) == ControlId(0)) {
    // Other notifications of the box end here with 0 and do not reach the base class.
    if (HiWord(wParam) != Nc::kCbnSelChange) return 0;
    OnCommand();
    return 1;
  }
  return GWrapper::OnMessage(message, wParam, lParam);
}

// ---- duplexing ----

int32_t GManualDuplexFeature::SetValue(int16_t value) {
  GAttributeAccessor document = session_->DocumentAccessor();
  const int32_t written = document.SetInt(id_, value);
  // With option 308 also at 0 neither way of duplexing remains, so the duplex setting is cleared
  // with it. If 308 is nonzero, switching this option off keeps the current duplex setting.
  if (value == 0 && GetDocumentInt(308) == 0) document.SetInt(RuleIds::kDuplex, 0);
  session_->ReloadInstalledOptions();
  return written;
}

GManualDuplexWrapper::~GManualDuplexWrapper() { delete feature_; }

void GManualDuplexWrapper::OnCommand() {
  // The option is stored as 3 or 0, not as 1 or 0. Refresh treats any nonzero value as checked.
  feature_->SetValue(IsDlgButtonChecked(dialog_, ControlId(0)) == kBstChecked ? 3 : 0);
}

void GManualDuplexWrapper::Refresh(int32_t full) {
  if (full == 0 && feature_->IsChanged() == 0) return;
  CheckDlgButton(dialog_, ControlId(0), feature_->GetValue() != 0 ? kBstChecked : kBstUnchecked);
}

// ---- optional paper sources ----

std::string GOptionalSourcesFeature::GetKey() {
  std::string key;
  session_->DocumentAccessor().GetString(RuleIds::kOptionalSources, &key);
  return key;
}

int32_t GOptionalSourcesFeature::IsChanged() { return session_->DocumentAccessor().IsChanged(RuleIds::kOptionalSources); }

// Changes the installed source and undoes the settings that may depend on the previous one: the
// different first page is switched off and both sources return to any tray.
void GOptionalSourcesFeature::SetKey(const std::string& key) {
  // Choosing the same source again must not reset the tray choices or drop form assignments, so it
  // ends here.
  if (key == GetKey()) return;
  GAttributeAccessor document = session_->DocumentAccessor();
  document.SetString(RuleIds::kOptionalSources, key);
  document.SetInt(RuleIds::kDiffFirstPage, 0);
  document.SetInt(RuleIds::kFirstSource, RuleIds::kAnyTray);
  document.SetInt(RuleIds::kOtherSource, RuleIds::kAnyTray);
  session_->ReloadInstalledOptions();
  // Trays that are no longer there lose their form assignments.
  auto* table = dynamic_cast<GFormToTrayDatabase*>(document.FindTyped(RuleIds::kFormToTray, 1012));
  if (table == nullptr) return;
  // The constraint is built after the key is written and the options are reloaded, so the offered
  // sources reflect the new choice.
  GSourceMediaConstraint sources(session_);
  const std::vector<int16_t> offered = sources.OfferedSources();
  std::vector<int16_t> trays;
  // The keys are copied out first, so that removing assignments does not disturb the loop over
  // them.
  table->CollectTrayKeys(trays);
  bool recorded = false;
  for (int16_t tray : trays) {
    if (std::find(offered.begin(), offered.end(), tray) != offered.end()) continue;
    // The change is recorded once, before the first removal, and not at all when every assigned
    // tray is still offered.
    if (!recorded) session_->RecordChange(table, nullptr);
    recorded = true;
    table->RemoveAssignment(tray);
  }
}

// Appends to both lists in step, so a name and its key share an index. Entry 0 stands for no
// optional source and has an empty key, which is also what GetKey returns when no key was read.
void GOptionalSourcesFeature::FillList(std::vector<std::u16string>* names, std::vector<std::string>* keys) {
  std::u16string none;
  LoadUIString(kNone, &none);
  names->push_back(none);
  keys->emplace_back();
  ForEachChildOf(session_->CapabilityAccessor().FindComposite(AttributeId::BinPool), [&](MPersistentComponent* node) {
    // Only installable input devices are optional sources; other nodes of the pool are passed
    // over.
    auto* device = dynamic_cast<GPaperHandlingDevice*>(node);
    if (device == nullptr || device->IsInstallable() == 0 || device->GetKind() != GPaperHandlingDevice::kInputDevice)
      return true;
    GDisplayStringLoader loader(GetResourceModule(), &device->GetDisplayString());
    std::u16string name = loader.GetText(&device->GetDisplayString());
    // The label falls back from the display string to the device name and finally to the text for
    // none, so no row is blank while that text loads.
    if (name.empty()) name = device->Name().empty() ? none : Utf8ToUtf16(device->Name());
    names->push_back(name);
    keys->push_back(device->Name());
    return true;
  });
}

GOptionalSourcesWrapper::~GOptionalSourcesWrapper() { delete feature_; }

void GOptionalSourcesWrapper::OnAttach() {
  std::vector<std::u16string> names;
  // FillList appends, so keys from an earlier attach have to go first, or the indexes would no
  // longer match the rows.
  keys_.clear();
  feature_->FillList(&names, &keys_);
  combo_.Attach(dialog_, static_cast<uint16_t>(ControlId(0)));
  combo_.ResetContent();
  // The item data is the index into keys_, because a combo box item carries a number and not a
  // string. For example, choosing the third row yields 2, and keys_[2] is passed to SetKey.
  for (size_t i = 0; i < names.size(); ++i) combo_.AddItem(names[i], static_cast<LParam>(i));
}

void GOptionalSourcesWrapper::OnCommand() {
  const LParam index = combo_.GetSelectedData();
  // Covers both no selection, which is negative, and an index beyond the keys; the settings stay
  // as they are.
  if (index < 0 || static_cast<size_t>(index) >= keys_.size()) return;
  feature_->SetKey(keys_[static_cast<size_t>(index)]);
}

void GOptionalSourcesWrapper::Refresh(int32_t full) {
  if (full == 0 && feature_->IsChanged() == 0) return;
  const auto at = std::find(keys_.begin(), keys_.end(), feature_->GetKey());
  // A stored key that the model does not offer leaves the box without a selection, so no wrong
  // source is shown.
  if (at == keys_.end())
    combo_.SetCurSel(-1);
  else
    combo_.SelectByData(at - keys_.begin());
}

int32_t GOptionalSourcesWrapper::OnMessage(uint32_t message, WParam wParam, LParam lParam) {
  if (message == Wm::kCommand && LoWord(wParam) == ControlId(0)) {
    if (HiWord(wParam) != Nc::kCbnSelChange) return 0;
    OnCommand();
    return 1;
  }
  return GWrapper::OnMessage(message, wParam, lParam);
}

// ---- More..., Update Now ----

GMoreOptionsWrapper::~GMoreOptionsWrapper() { delete feature_; }

int32_t GMoreOptionsWrapper::OnMessage(uint32_t message, WParam wParam, LParam) {
  if (message != Wm::kCommand || LoWord(wParam) != ControlId(0) || HiWord(wParam) != Nc::kBnClicked) return 0;
  // The dialog object is built once with the page and run again for each click. The focus then
  // returns to the button, and only OK is reported as a change with 1.
  const LResult result = more_->DoModal(dialog_, 1);
  SetFocus(GetDlgItem(dialog_, ControlId(0)));
  return result == kIdOk ? 1 : 0;
}

GUpdateNowWrapper::~GUpdateNowWrapper() { delete feature_; }

int32_t GUpdateNowWrapper::OnMessage(uint32_t message, WParam wParam, LParam) {
  if (message != Wm::kCommand || LoWord(wParam) != ControlId(0) || HiWord(wParam) != Nc::kBnClicked) return 0;
  // The button takes the focus before the query starts, so an edit that commits on losing the
  // focus does so before settings are read or replaced.
  SetFocus(GetDlgItem(dialog_, ControlId(0)));
  const int16_t result = feature_->UpdateNow(dialog_);
  if (result == 0) return 1;
  ShowUpdateFailure(dialog_, result);
  return 0;
}

// Enables the button when at least one way of getting the configuration exists: a document value,
// the model's capability, the session's configuration mode or a registered provider. One of them
// is enough.
void GUpdateNowWrapper::Prepare() {
  SetState(0);
  GUISession* session = feature_->Session();
  int16_t viaInstaller = 0;
  session->CapabilityAccessor().GetInt(kUpdateNowAvailable, &viaInstaller);
  // The agent status is 1 while a device-query provider is registered.
  const bool automatic = feature_->GetDocumentInt(kUpdateNowAvailable) != 0 || feature_->GetDocumentInt(kAutoStatus) != 0 ||
                         viaInstaller != 0 || session->GetConfigurationMode() != 0 ||
                         GetProviderRegistry().CountProviders(kDeviceQueryCapability) != 0;
  EnableItem(0, automatic ? 1 : 0);
}

// ---- work space ----

int16_t GWorkSpaceFeature::GetValue() {
  int16_t value = 0;
  GAttributeAccessor document = session_->DocumentAccessor();
  if (document.GetRangeValue(id_, &value) == 0) document.GetInt(id_, &value);
  return value;
}

int32_t GWorkSpaceFeature::SetValue(int16_t value) {
  GAttributeAccessor document = session_->DocumentAccessor();
  auto* range = dynamic_cast<GRangeAttribute*>(document.FindRange(id_));
  if (range == nullptr) return document.SetInt(id_, value);
  // An unchanged value reports success without recording a change, so leaving the edit field
  // untouched does not mark the settings as modified.
  if (range->GetValue() == value) return 1;
  // Recorded before the assignment, while the attribute still holds its old value.
  session_->RecordChange(range, nullptr);
  range->SetValue(value);
  return 1;
}

int32_t GWorkSpaceFeature::IsChanged() { return session_->DocumentAccessor().IsChanged(id_); }

GWorkSpaceWrapper::GWorkSpaceWrapper(GWorkSpaceFeature* feature, const int32_t* table)
    : GWrapper(feature, table),
      feature_(feature),
      maximum_(feature->GetMax()),
      minimum_(feature->GetMin() != 0 ? feature->GetMin() : 100),
      step_(feature->GetStep()) {}

GWorkSpaceWrapper::~GWorkSpaceWrapper() { delete feature_; }

// Used both for showing and for parsing, so the text written by Refresh can be read back by
// OnCommand.
std::u16string GWorkSpaceWrapper::DecimalSeparator() {
  GOSFactory* factory = GetOSFactory();
  const std::u16string separator =
      factory != nullptr ? factory->ReadUserString("Control Panel\\International", "sDecimal", u".") : u".";
  // The value is read into room for one character.
  return separator.empty() || separator.size() > 1 ? u"." : separator;
}

void GWorkSpaceWrapper::OnAttach() {
  // The up-down control expects the upper limit in the low word and the lower limit in the high
  // word.
  const LParam range = static_cast<LParam>(MakeWParam(static_cast<uint16_t>(maximum_), static_cast<uint16_t>(minimum_)));
  SendDlgItemMessageW(dialog_, ControlId(1), Cm::kUdmSetRange, 0, range);
  SendDlgItemMessageW(dialog_, ControlId(0), Cm::kEmLimitText, 7, 0);
}

void GWorkSpaceWrapper::Refresh(int32_t full) {
  GAttributeAccessor document = feature_->Session()->DocumentAccessor();
  // The hard disk setting is watched as well, so a change there redraws the field even if the work
  // space value itself is unchanged.
  if (full == 0 && feature_->IsChanged() == 0 && document.IsChanged(RuleIds::kHardDisk) == 0) return;
  const int16_t value = feature_->GetValue();
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", value / 100);
  char hundredths[16];
  // Two digits keep the place value: 405 becomes 4 and 05, shown as 4.05 with a period as
  // separator, where a plain number would give 4.5.
  std::snprintf(hundredths, sizeof hundredths, "%02d", value % 100);
  const std::u16string text = Utf8ToUtf16(digits) + DecimalSeparator() + Utf8ToUtf16(hundredths);
  UpdateDlgItemText(dialog_, ControlId(0), text);
}

// Turns the typed text into hundredths and stores it. Empty text changes nothing; text that is not
// a number or lies outside the range is replaced by the default work space.
void GWorkSpaceWrapper::OnCommand() {
  std::u16string text = WindowText(GetDlgItem(dialog_, ControlId(0)));
  if (text.size() > 7) text.resize(7);
  if (text.empty()) return;
  const std::u16string separator = DecimalSeparator();
  // strtof reads a period in the C locale, so the user's separator is exchanged before parsing.
  // With a comma as separator, 3,5 becomes 3.5 and then 350.
  if (const size_t at = text.find(separator); at != std::u16string::npos) text.replace(at, separator.size(), u".");
  const std::string narrow = Utf16ToUtf8(text);
  char* end = nullptr;
  float parsed = std::strtof(narrow.c_str(), &end);
  if (end == narrow.c_str()) parsed = 0;
  // Checked against the range before it is narrowed to 16 bits.
  const long double n = static_cast<long double>(parsed) * 100.0L + 0.5L;
  int16_t value = 0;
  // The added half rounds to the nearest hundredth: 4.14 gives about 414.5 and is cut to 414.
  // Because n carries that half, the upper bound is one above the maximum; with a maximum of 1000,
  // typing 10.00 gives 1000.5 and is still accepted. Infinite and NaN input fails the first test.
  if (std::isfinite(static_cast<double>(n)) && n >= minimum_ && n < static_cast<long double>(maximum_) + 1.0L) {
    value = static_cast<int16_t>(static_cast<uint16_t>(n));
  } else {
    int16_t fallback = Cg::kDefaultWorkSpace;
    // The model's own default is preferred; 414, or 4.14 MB, is used when it has none.
    if (feature_->Session()->DocumentAccessor().GetInt(kWorkSpaceDefault, &fallback) == 0)
      fallback = Cg::kDefaultWorkSpace;
    value = fallback;
  }
  feature_->SetValue(value);
}

void GWorkSpaceWrapper::Step(int16_t delta) {
  // Text still being edited is stored first, so the step starts from what the user sees.
  OnCommand();
  // The sum is kept in 32 bits so that it cannot overflow before the limits are checked. Stepping
  // wraps around: with limits 100 and 1000 and a step of 50, 1000 goes up to 100 and 100 goes down
  // to 1000.
  int32_t value = feature_->GetValue() + delta;
  if (value < minimum_) value = maximum_;
  if (value > maximum_) value = minimum_;
  feature_->SetValue(static_cast<int16_t>(value));
}

int32_t GWorkSpaceWrapper::OnMessage(uint32_t message, WParam wParam, LParam lParam) {
  if (message == Wm::kCommand && LoWord(wParam) == ControlId(0)) {
    if (HiWord(wParam) != kConfigureEnKillFocus) return 0;
    OnCommand();
    // The field is rewritten after the commit, so rounding or a replaced value becomes visible:
    // 3.5 turns into 3.50 if it is within the range.
    Refresh(1);
    return 1;
  }
  if (message == Wm::kVScroll) {
    SendDlgItemMessageW(dialog_, ControlId(0), kConfigureEmSetSel, 0, 0);
    return 0;
  }
  if (message == Wm::kNotify && lParam != 0) {
    const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
    if (header->id != static_cast<uintptr_t>(ControlId(1))) return 0;
    if (header->code == Nc::kUdnDeltaPos) {
      const auto position = static_cast<int32_t>(SendDlgItemMessageW(dialog_, ControlId(1), Cm::kUdmGetPos, 0, 0));
      const int16_t value = feature_->GetValue();
      const bool up = position > value || (position == value && position == maximum_);
      Step(static_cast<int16_t>(up ? step_ : -step_));
      SendDlgItemMessageW(dialog_, ControlId(1), Cm::kUdmSetPos, 0, feature_->GetValue());
    }
    return 1;
  }
  return GWrapper::OnMessage(message, wParam, lParam);
}

// ---- font DIMMs ----

int32_t GFontDimmsFeature::SetValue(int16_t value) {
  // Without a change the slot states and the printer data are not written again.
  if (value == GetValue()) return 1;
  if (value == 1)
    if (GOSFactory* factory = GetOSFactory()) factory->SetPrinterDword(session_->Driver(), "MassStorageFonts", 1);
  // The DIMM slots follow: present where a font data file is registered.
  GDriverContext* context = session_->Driver();
  // Switching on gives slots 6 to 9 state 1 where a font list path exists and 0 where it does not;
  // switching off gives all four state 2. With a path for slot 6 only, the states are 1, 0, 0, 0.
  for (int32_t slot = 6; slot <= 9; ++slot)
    SetMassStorageDeviceState(context, slot, value == 1 ? (GetMassStorageFontListPath(context, slot).empty() ? 0 : 1) : 2);
  return session_->DocumentAccessor().SetInt(id_, value);
}

GFontDimmsWrapper::GFontDimmsWrapper(GFontDimmsFeature* feature, const int32_t* table, GFontDimmDialogs* dialogs)
    : GWrapper(feature, table), feature_(feature), dialogs_(dialogs) {}

GFontDimmsWrapper::~GFontDimmsWrapper() { delete feature_; }

void GFontDimmsWrapper::RunDimmDialogs() {
  if (dialogs_ != nullptr) dialogs_->Run(dialog_);
  SetFocus(GetDlgItem(dialog_, ControlId(2)));
}

bool GFontDimmsWrapper::Supported() {
  int16_t supported = 0;
  feature_->Session()->CapabilityAccessor().GetInt(kFontDimmsSupported, &supported);
  return supported == 1;
}

void GFontDimmsWrapper::OnAttach() {
  // Remembers that the option was off when the dialog opened, so that ticking the box leads
  // straight to the font dialogs.
  if (Supported() && feature_->GetValue() == 0) firstUse_ = 1;
  ShowItem(1, Supported() ? 1 : 0);
  ShowItem(0, Supported() ? 1 : 0);
  ShowItem(2, Supported() ? 1 : 0);
}

void GFontDimmsWrapper::OnCommand() {
  // A model without font DIMMs gets 0 whatever the box shows.
  feature_->SetValue(Supported() && IsDlgButtonChecked(dialog_, ControlId(1)) == kBstChecked ? 1 : 0);
}

void GFontDimmsWrapper::Refresh(int32_t full) {
  if (full == 0 && feature_->IsChanged() == 0) return;
  int16_t box = 1;
  // Only a capability that is present and 0 hides the group, the box and the button. If it is
  // absent, the normal path below applies.
  if (feature_->Session()->CapabilityAccessor().GetInt(kFontDimmBox, &box) != 0 && box == 0) {
    for (int16_t i = 0; i < 3; ++i) ShowItem(i, 0);
    return;
  }
  if (!Supported()) return;
  CheckDlgButton(dialog_, ControlId(1), feature_->GetValue() == 1 ? kBstChecked : kBstUnchecked);
  EnableItem(2, feature_->GetValue() == 1 ? 1 : 0);
}

void GFontDimmsWrapper::Prepare() {
  if (!Supported()) {
    SetState(FeatureState::kHidden);
    return;
  }
  EnableItem(2, feature_->GetValue() == 1 ? 1 : 0);
}

int32_t GFontDimmsWrapper::OnMessage(uint32_t message, WParam wParam, LParam) {
  OnCommand();
  if (message != Wm::kCommand || HiWord(wParam) != Nc::kBnClicked) return 0;
  if (LoWord(wParam) == ControlId(1)) {
    const bool on = IsDlgButtonChecked(dialog_, ControlId(1)) == kBstChecked;
    EnableItem(2, on ? 1 : 0);
    if (on && firstUse_ != 0) {
      // Cleared before the dialogs run, so ticking the box again does not open them a second time;
      // the Configure button still does.
      firstUse_ = 0;
      RunDimmDialogs();
    }
    return 1;
  }
  if (LoWord(wParam) == ControlId(2)) {
    RunDimmDialogs();
    return 1;
  }
  return 0;
}

// ---- the page ----

namespace {

// The rectangles are left, top, right and bottom, not sizes: the More button runs from 15 to 85
// and is 70 units wide. The control ids here must match those in the wrapper tables below.
void RegisterConfigureTemplates() {
  using K = ControlKind;
  RegisterDialogTemplate({Cg::kTemplate,
                          u"Configure",
                          {0, 0, 318, 258},
                          {{Cg::kModelGroup, K::kGroupBox, u"&Printer Model", {7, 7, 311, 40}},
                           {Cg::kModelList, K::kComboBox, u"", {15, 20, 300, 32}},
                           {Cg::kOptionsGroup, K::kGroupBox, u"Installable Options", {7, 46, 311, 130}},
                           {Cg::kDuplexUnit, K::kCheckBox, u"&Duplexing Unit", {15, 60, 200, 70}},
                           {Cg::kManualDuplex, K::kCheckBox, u"Allow Manual Duple&xing", {15, 74, 200, 84}},
                           {Cg::kSourcesLabel, K::kStatic, u"Optional Paper Sources:", {15, 92, 155, 102}},
                           {Cg::kSourcesList, K::kComboBox, u"", {160, 90, 300, 102}},
                           {Cg::kMoreGroup, K::kGroupBox, u"More Configuration Options", {7, 136, 311, 176}},
                           {Cg::kMore, K::kPushButton, u"M&ore...", {15, 152, 85, 166}},
                           {Cg::kUpdateGroup, K::kGroupBox, u"Automatic Configuration", {7, 182, 311, 222}},
                           {Cg::kUpdateNow, K::kPushButton, u"&Update Now", {15, 198, 95, 212}},
                           {AboutIds::kPushButton, K::kPushButton, u"A&bout...", {7, 236, 61, 250}}}});
  RegisterDialogTemplate({Cg::kMoreTemplate,
                          u"More Configuration Options",
                          {0, 0, 260, 230},
                          {{Cg::kMemoryGroup, K::kGroupBox, u"Printer Memory", {7, 7, 253, 60}},
                           {Cg::kMemoryEdit, K::kEdit, u"", {15, 20, 60, 32}},
                           {Cg::kMemoryArrows, K::kUpDown, u"", {60, 20, 70, 32}},
                           {Cg::kMemoryLabel, K::kStatic, u"&Total Memory", {75, 22, 200, 32}},
                           {Cg::kWorkSpaceEdit, K::kEdit, u"", {15, 38, 60, 50}},
                           {Cg::kWorkSpaceArrows, K::kUpDown, u"", {60, 38, 70, 50}},
                           {Cg::kWorkSpaceLabel, K::kStatic, u"(&DWS)", {75, 40, 200, 50}},
                           {Cg::kScalingGroup, K::kGroupBox, u"Paper Handling", {7, 66, 253, 92}},
                           {Cg::kScaling, K::kCheckBox, u"Allow Scaling from &Large Paper", {15, 78, 240, 88}},
                           {Cg::kFontsGroup, K::kGroupBox, u"Fonts", {7, 98, 253, 130}},
                           {Cg::kFontDimms, K::kCheckBox, u"&Font DIMM(s)", {15, 112, 120, 122}},
                           {Cg::kFontConfigure, K::kPushButton, u"&Configure...", {160, 110, 240, 124}},
                           {Cg::kTypesGroup, K::kGroupBox, u"Application Source List", {7, 136, 253, 180}},
                           {Cg::kTypes, K::kCheckBox, u"I&nclude Types in Application\nSource List", {15, 148, 220, 174},
                            true, true, 0, false, true},
                           {Cg::kTypesHint, K::kOwnerDraw, u"", {230, 148, 242, 160}},
                           {1, K::kDefaultButton, u"OK", {90, 205, 140, 219}},
                           {2, K::kPushButton, u"Cancel", {145, 205, 195, 219}},
                           {9, K::kPushButton, u"&Help", {200, 205, 250, 219}}}});
}

// Builds the dialog without showing it and leaves ownership to the caller, here the More button's
// wrapper.
GModalDialog* BuildMoreOptions(GUISession* session) {
  auto* dialog = new GModalDialog(Cg::kMoreTemplate, session, 1, Cg::kMoreHelp);
  // The tables hold pairs that begin with a control id and end with 0, 0. ControlId(i) takes the
  // id from pair i, so the order matters: the work space wrapper expects the edit field first and
  // the arrows second.
  static const int32_t kWorkSpace[] = {Cg::kWorkSpaceEdit, 608, Cg::kWorkSpaceArrows, 608, Cg::kWorkSpaceLabel, -1, 0, 0};
  static const int32_t kMemory[] = {Cg::kMemoryEdit, 611, Cg::kMemoryArrows, 611, Cg::kMemoryLabel, 611,
                                    Cg::kMemoryGroup, -1, 0, 0};
  static const int32_t kScaling[] = {Cg::kScaling, 627, Cg::kScalingGroup, -1, 0, 0};
  // The font wrapper addresses the group as 0, the check box as 1 and the button as 2; reordering
  // the pairs would make it act on the wrong control.
  static const int32_t kFonts[] = {Cg::kFontsGroup, -1, Cg::kFontDimms, 614, Cg::kFontConfigure, 615, 0, 0};
  static const int32_t kTypes[] = {Cg::kTypes, 633, Cg::kTypesGroup, -1, 0, 0};
  static const int32_t kHint[] = {Cg::kTypesHint, -1, 0, 0};
  dialog->AddWrapper(new GWorkSpaceWrapper(new GWorkSpaceFeature(session), kWorkSpace));
  dialog->AddWrapper(new GSpinEditWrapper(new GMemoryFeature(session), kMemory,
                                          {1, {64, 128, 160, 192, 224, 256, 288, 320, 352, 384}}));
  dialog->AddWrapper(new GSyncCheckBoxWrapper(new GLargePaperScalingFeature(session), kScaling));
  dialog->AddWrapper(new GFontDimmsWrapper(new GFontDimmsFeature(session), kFonts, new GFontDimmDialogs(session)));
  dialog->AddWrapper(new GSyncCheckBoxWrapper(new GSourceListTypesFeature(session), kTypes));
  dialog->AddWrapper(new GHintButtonWrapper(new GHintFeature(session, 0x400000D4, 0x400000D5), kHint, 0));
  // Called once all wrappers are in place, since it works on what has been added.
  dialog->BuildControlTable();
  return dialog;
}

}  // namespace

void ComposeConfigurePage(GPropertyPage* page, GUISession* session, int32_t) {
  RegisterConfigureTemplates();
  // Static storage keeps the tables alive after this function returns, as the wrappers are given
  // only pointers to them.
  static const int32_t kModel[] = {Cg::kModelList, 612, Cg::kModelGroup, -1, 0, 0};
  static const int32_t kUnit[] = {Cg::kDuplexUnit, 607, Cg::kOptionsGroup, -1, 0, 0};
  static const int32_t kManual[] = {Cg::kManualDuplex, 630, 0, 0};
  static const int32_t kSources[] = {Cg::kSourcesList, 604, Cg::kSourcesLabel, 604, 0, 0};
  static const int32_t kMore[] = {Cg::kMore, 6180, Cg::kMoreGroup, -1, 0, 0};
  static const int32_t kUpdate[] = {Cg::kUpdateNow, 605, Cg::kUpdateGroup, -1, 0, 0};
  page->AddWrapper(new GConfigurationWrapper(new GConfigurationFeature(session), kModel));
  page->AddWrapper(new GCheckBoxWrapper(new GDuplexUnitFeature(session), kUnit));
  page->AddWrapper(new GManualDuplexWrapper(new GManualDuplexFeature(session), kManual));
  page->AddWrapper(new GOptionalSourcesWrapper(new GOptionalSourcesFeature(session), kSources));
  page->AddWrapper(new GMoreOptionsWrapper(new GFeature(session), kMore, BuildMoreOptions(session)));
  page->AddWrapper(new GUpdateNowWrapper(new GUpdateNowFeature(session), kUpdate));
  RegisterAboutBoxTemplate();
  page->AddWrapper(new GAboutPushButtonWrapper(new GAboutFeature(session), AboutIds::kPushButtonTable));
}

namespace {
// The constant exists for its initializer, which ties the composer to the page template during
// static initialization, before the sheet asks for the page.
const bool kConfigureRegistered = SetPageContents(Cg::kTemplate, &ComposeConfigurePage);
}  // namespace
