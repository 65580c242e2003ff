/*
 * Binds device options to dialog controls and keeps dependent settings consistent when an option
 * is switched off. Two features write further document settings along with their own. The spin
 * edit wrapper joins an edit box and its arrows: typed text is parsed and fitted in OnCommand,
 * arrow clicks go through Step, and both store the result in the feature, from which Refresh
 * updates the controls. The check box wrapper reads its feature back after writing, so the box
 * shows what was really stored.
 */
#include "ui/deviceoptions.h"

#include <algorithm>
#include <string>

#include "platform/base/utf.h"
#include "ui/optionrules.h"
#include "winnt40/attributeaccessor.h"
#include "winnt40/uisession.h"

namespace {

constexpr uint32_t kDeviceOptionsEnKillFocus = 0x200, kDeviceOptionsEmSetSel = 0x00B1;
// Seven digits reach 9999999 at most, which keeps the sum in OnCommand within 32 bits.
constexpr int32_t kEditLimit = 7;

}  // namespace

// Switching the option off can leave a paper size outside the custom range. The locale's default
// paper replaces it and fit-to-other is cleared before the option itself is written.
int32_t GLargePaperScalingFeature::SetValue(int16_t value) {
  GAttributeAccessor document = session_->DocumentAccessor();
  if (value == 0 && IsOutsideCustomRange(session_, GetDocumentInt(RuleIds::kPaperSize))) {
    document.SetInt(RuleIds::kPaperSize, LocalePaperKey(session_));
    document.SetInt(RuleIds::kFitToOther, 0);
  }
  return document.SetInt(id_, value);
}

int32_t GDuplexUnitFeature::SetValue(int16_t value) {
  GAttributeAccessor document = session_->DocumentAccessor();
  const int32_t result = document.SetInt(id_, value);
  // With neither the unit nor manual duplex left, two-sided printing is switched off too. The
  // caller still gets the result of the first write.
  if (value == 0 && GetDocumentInt(RuleIds::kManualDuplex) == 0) document.SetInt(RuleIds::kDuplex, 0);
  return result;
}

// ---- the edit with arrows ----

GSpinEditWrapper::GSpinEditWrapper(GAttributeFeature* feature, const int32_t* table, const GSpinValues& values)
    : GWrapper(feature, table), feature_(feature) {
  // Kind 0 gives minimum, maximum and step. Negative bounds become 0, reversed bounds are swapped,
  // and the step is at least 1 because Fit divides by it.
  if (values.kind == 0 && values.values.size() >= 3) {
    minimum_ = std::max<int16_t>(values.values[0], 0);
    maximum_ = std::max<int16_t>(values.values[1], 0);
    if (minimum_ > maximum_) std::swap(minimum_, maximum_);
    step_ = std::max<int16_t>(values.values[2], 1);
  } else if (values.kind == 1 && !values.values.empty()) {
    // Kind 1 is a list, cut to 20 entries. It must be in ascending order: its ends serve as the
    // bounds, and Fit and Step search it in that order.
    list_ = true;
    entries_.assign(values.values.begin(), values.values.begin() + std::min<size_t>(values.values.size(), 20));
    minimum_ = entries_.front();
    maximum_ = entries_.back();
  }
}

GSpinEditWrapper::~GSpinEditWrapper() { delete feature_; }

void GSpinEditWrapper::OnAttach() {
  // The up-down control expects the maximum in the low word and the minimum in the high word.
  const LParam range = static_cast<LParam>(MakeWParam(static_cast<uint16_t>(maximum_), static_cast<uint16_t>(minimum_)));
  SendDlgItemMessageW(dialog_, ControlId(1), Cm::kUdmSetRange, 0, range);
  SendDlgItemMessageW(dialog_, ControlId(0), Cm::kEmLimitText, kEditLimit, 0);
}

// Rounds down to a permitted value after clamping. With minimum 10, maximum 100 and step 25, 50
// becomes 35; with the list 10, 20, 50, 30 becomes 20.
int16_t GSpinEditWrapper::Fit(int32_t value) const {
  value = std::clamp<int32_t>(value, minimum_, maximum_);
  if (!list_) return static_cast<int16_t>(value - (value - minimum_) % step_);
  int16_t fitted = entries_.front();
  for (int16_t entry : entries_)
    if (entry <= value) fitted = entry;
  return fitted;
}

// Empty text keeps the stored value. Parsing stops at the first non-digit, so "12a5" gives 12,
// while a leading minus sign or letter gives 0, which Fit raises to the minimum if needed.
void GSpinEditWrapper::OnCommand() {
  std::u16string text = WindowText(GetDlgItem(dialog_, ControlId(0)));
  if (text.size() > kEditLimit) text.resize(kEditLimit);
  if (text.empty()) return;
  int32_t value = 0;
  if (text[0] != u'-')
    for (char16_t c : text) {
      if (c < u'0' || c > u'9') break;
      value = value * 10 + (c - u'0');  // at most 7 digits: no overflow
    }
  feature_->SetValue(Fit(value));
}

void GSpinEditWrapper::Step(bool up) {
  const int16_t current = std::clamp(feature_->GetValue(), minimum_, maximum_);
  int16_t next = current;
  if (!list_) {
    next = static_cast<int16_t>(std::clamp<int32_t>(current + (up ? step_ : -step_), minimum_, maximum_));
  } else if (up) {
    auto above = std::find_if(entries_.begin(), entries_.end(), [&](int16_t e) { return e > current; });
    if (above != entries_.end()) next = *above;
  } else {
    // The last match wins: in the list 10, 20, 50 with 50 current, the loop first picks 10 and
    // then 20. At the first entry nothing matches and the value stays.
    for (size_t i = 1; i < entries_.size(); ++i)
      if (entries_[i] <= current) next = entries_[i - 1];
  }
  feature_->SetValue(next);
  SendDlgItemMessageW(dialog_, ControlId(1), Cm::kUdmSetPos, 0, next);
}

void GSpinEditWrapper::Refresh(int32_t full) {
  if (full == 0 && feature_->IsChanged() == 0) return;
  const int16_t value = feature_->GetValue();
  // Text that is already right is not written again, since setting it would move the caret and
  // send change notifications.
  if (WindowText(GetDlgItem(dialog_, ControlId(0))) != utf::DecimalText(value)) SetDlgItemTextW(dialog_, ControlId(0), utf::DecimalText(value));
  SendDlgItemMessageW(dialog_, ControlId(1), Cm::kUdmSetPos, 0, value);
}

int32_t GSpinEditWrapper::OnMessage(uint32_t message, WParam wParam, LParam lParam) {
  if (message == Wm::kCommand && LoWord(wParam) == ControlId(0)) {
    if (HiWord(wParam) != kDeviceOptionsEnKillFocus) return 0;
    OnCommand();
    // Forced, because the typed text may differ from the fitted value even when the stored value
    // has not changed.
    Refresh(1);
    return 1;
  }
  if (message == Wm::kNotify && lParam != 0) {
    const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
    if (header->code != Nc::kUdnDeltaPos || header->id != static_cast<uintptr_t>(ControlId(1))) return 0;
    // The arrows' position says the direction; at a bound it says which bound.
    const auto position = static_cast<int16_t>(SendDlgItemMessageW(dialog_, ControlId(1), Cm::kUdmGetPos, 0, 0));
    const int16_t value = feature_->GetValue();
    Step(position > value || (position == value && position == maximum_));
    return 1;
  }
  if (message == Wm::kVScroll) {
    // Moves the caret to the start and drops the selection; returning 0 leaves the message open to
    // further handling.
    SendDlgItemMessageW(dialog_, ControlId(0), kDeviceOptionsEmSetSel, 0, 0);
    return 0;
  }
  return GWrapper::OnMessage(message, wParam, lParam);
}

// ---- check box that follows the model ----

GSyncCheckBoxWrapper::~GSyncCheckBoxWrapper() { delete feature_; }

void GSyncCheckBoxWrapper::OnCommand() {
  const int16_t wanted = IsDlgButtonChecked(dialog_, ControlId(0)) == kBstChecked ? 1 : 0;
  feature_->SetValue(wanted);
  // The feature may settle on another value than the one asked for; the box is then redrawn from
  // it.
  if (feature_->GetValue() != wanted) Refresh(1);
}

void GSyncCheckBoxWrapper::Refresh(int32_t full) {
  if (full == 0 && feature_->IsChanged() == 0) return;
  CheckDlgButton(dialog_, ControlId(0), feature_->GetValue() != 0 ? kBstChecked : kBstUnchecked);
}
