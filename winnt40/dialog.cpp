/*
 * Routes dialog messages to the wrapper owning the control and keeps controls and feature models
 * in step. DialogProc picks the target, a dispatch method opens a session update and calls the
 * wrapper's OnMessage, and AfterChange runs the rules, refreshes the wrappers and closes the
 * update. SetHwnd and AddWrapper must come before the init message, because InitWrappers gives
 * each wrapper the window its control lookups need.
 */
#include "winnt40/dialog.h"

#include "winnt40/feature.h"
#include "winnt40/uisession.h"
#include "winnt40/uiutil.h"

// ---- GWrapper ----

GWrapper::GWrapper(GFeature* model, const int32_t* table) : model_(model) {
  // Copies up to and including the end pair: {101, 5, 0, 0} gives four numbers and a ControlCount
  // of 4 / 2 - 1 = 1.
  for (const int32_t* pair = table; pair != nullptr; pair += 2) {
    table_.push_back(pair[0]);
    table_.push_back(pair[1]);
    if (pair[0] == 0) break;
  }
  // Without the end pair ControlCount would wrap around below zero for a null table.
  if (table_.empty()) table_ = {0, 0};
}

// Clearing the known flags makes the first SetState reach the controls even if it asks for the
// assumed state. OnAttach runs last, so overrides see the new dialog.
void GWrapper::Attach(WindowHandle dialog) {
  dialog_ = dialog;
  shown_ = 1;
  enabled_ = 1;
  shownKnown_ = 0;
  enabledKnown_ = 0;
  OnAttach();
}

void GWrapper::Initialize(int32_t full) {
  Prepare();
  Refresh(full);
}

// The answer tells AfterChange whether a setting may have changed; 1 starts the rules and a
// refresh.
int32_t GWrapper::OnMessage(uint32_t message, WParam /*wParam*/, LParam /*lParam*/) {
  if (message != Wm::kCommand) return 0;
  OnCommand();
  return 1;
}

// GetDlgItem answers 0 for a control the dialog lacks, so without the zero test a null window
// would match it.
int32_t GWrapper::OwnsWindow(WindowHandle window) {
  for (size_t i = 0; i < ControlCount(); ++i)
    if (window != 0 && GetDlgItem(dialog_, ControlId(i)) == window) return 1;
  return 0;
}

// Compares 16 bits, so a table id of -1 matches 65535.
int32_t GWrapper::OwnsControlId(uint16_t id) {
  for (size_t i = 0; i < ControlCount(); ++i)
    if (static_cast<uint16_t>(ControlId(i)) == id) return 1;
  return 0;
}

// Disabled controls stay visible, hidden ones are disabled too, and an unknown state changes
// nothing.
void GWrapper::SetState(int16_t state) {
  switch (state) {
    case FeatureState::kShown:
      ShowAll(1);
      EnableAll(1);
      break;
    case FeatureState::kDisabled:
      ShowAll(1);
      EnableAll(0);
      break;
    case FeatureState::kHidden:
      ShowAll(0);
      EnableAll(0);
      break;
    default:
      break;
  }
}

void GWrapper::EnableAll(int32_t on) {
  if (on == enabled_ && enabledKnown_ != 0) return;
  // Set before the loop, because EnableItem enables a control only while enabled_ is 1.
  enabled_ = on;
  enabledKnown_ = 1;
  for (size_t i = 0; i < ControlCount(); ++i) EnableItem(static_cast<int16_t>(i), on);
}

// Disabling one control works in any state, enabling only inside an enabled group: after
// EnableAll(0), EnableItem(2, 1) does nothing. A locked model turns every request into disabling.
void GWrapper::EnableItem(int16_t index, int32_t on) {
  if (model_ != nullptr && (model_->IsLocked() & 1) != 0) on = 0;
  if (on == 0 || enabled_ == 1) EnableWindow(GetDlgItem(dialog_, ControlId(index)), on);
}

void GWrapper::ShowAll(int32_t on) {
  if (on == shown_ && shownKnown_ != 0) return;
  shown_ = on;
  shownKnown_ = 1;
  for (size_t i = 0; i < ControlCount(); ++i) ShowItem(static_cast<int16_t>(i), on);
}

// Same rule as EnableItem: one control can be hidden at any time but shown only while the group is
// shown.
void GWrapper::ShowItem(int16_t index, int32_t on) {
  if (on == 0 || shown_ == 1) ShowWindow(GetDlgItem(dialog_, ControlId(index)), on != 0 ? kSwShow : kSwHide);
}

int32_t GWrapper::MessageBox(WindowHandle owner, const std::u16string& text, const std::u16string& caption,
                             uint32_t style) {
  return UIMessageBox(owner, text, caption, style);
}

// ---- GCheckBoxWrapper ----

GCheckBoxWrapper::GCheckBoxWrapper(GAttributeFeature* model, const int32_t* table)
    : GWrapper(model, table), feature_(model) {}

// The base holds the same model without deleting it, so the model must come from new and belong to
// this wrapper alone.
GCheckBoxWrapper::~GCheckBoxWrapper() { delete feature_; }

void GCheckBoxWrapper::Prepare() { SetState(feature_->GetState()); }

void GCheckBoxWrapper::Refresh(int32_t full) {
  if (full == 0 && feature_->IsChanged() == 0) return;
  CheckDlgButton(dialog_, ControlId(0), feature_->GetValue() != 0 ? kBstChecked : kBstUnchecked);
}

void GCheckBoxWrapper::OnCommand() {
  // An indeterminate box counts as 0.
  const int16_t wanted = IsDlgButtonChecked(dialog_, ControlId(0)) == kBstChecked ? 1 : 0;
  feature_->SetValue(wanted);
  // The rules may have refused the change.
  if (feature_->GetValue() != wanted) Refresh(1);
}

// ---- GDialog ----

GDialog::GDialog(uint16_t templateId, GUISession* session, int32_t /*hasHelp*/, uint16_t helpContext)
    : session_(session), templateId_(templateId), helpContext_(helpContext) {
  if (session_ != nullptr) helpFile_ = session_->GetHelpFilePath();
}

GDialog::~GDialog() = default;

// Takes ownership. The order of adding is also the search order when two wrappers share a control.
void GDialog::AddWrapper(GWrapper* wrapper) {
  if (wrapper != nullptr) wrappers_.emplace_back(wrapper);
}

void GDialog::InitWrappers() {
  for (auto& w : wrappers_) {
    // Only a partial refresh; the init message follows it with the rules and a full one.
    w->Attach(window_);
    w->Initialize(0);
  }
}

void GDialog::RefreshAll(int32_t full) {
  for (auto& w : wrappers_) w->Initialize(full);
}

// Joins the tables under a single end pair: {101, 5, 0, 0} and {102, 6, 0, 0} become {101, 5, 102,
// 6, 0, 0}. The copy does not follow later AddWrapper calls. Once built it is never empty, so
// ShowHelp uses it from then on.
void GDialog::BuildControlTable() {
  merged_.clear();
  for (auto& w : wrappers_)
    for (const int32_t* pair = w->ControlTable(); pair[0] != 0; pair += 2) {
      merged_.push_back(pair[0]);
      merged_.push_back(pair[1]);
    }
  merged_.push_back(0);
  merged_.push_back(0);
}

GWrapper* GDialog::FindWrapperForWindow(WindowHandle window) {
  for (auto& w : wrappers_)
    if (w->OwnsWindow(window) != 0) return w.get();
  return nullptr;
}

// One real help id anywhere in the owner's table is enough, even if it belongs to another of its
// controls; -1 and 0 do not count.
GWrapper* GDialog::FindWrapperWithHelp(WindowHandle window) {
  for (auto& w : wrappers_) {
    if (w->OwnsWindow(window) == 0) continue;
    for (const int32_t* pair = w->ControlTable(); pair[0] != 0; pair += 2)
      if (pair[1] != -1 && pair[1] != 0) return w.get();
  }
  return nullptr;
}

// Answers 0 when no help applies, which lets a context menu message go on to the wrapper.
int32_t GDialog::ShowHelp(WindowHandle window, uint32_t command) {
  if (!merged_.empty()) {
    WinHelpA(window, helpFile_, command, reinterpret_cast<uintptr_t>(merged_.data()));
    return 1;
  }
  GWrapper* wrapper = FindWrapperWithHelp(window);
  if (wrapper == nullptr) return 0;
  WinHelpA(window, helpFile_, command, reinterpret_cast<uintptr_t>(wrapper->ControlTable()));
  return 1;
}

void GDialog::DispatchToWindow(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  session_->BeginUpdate(window_);
  GWrapper* wrapper = FindWrapperForWindow(window);
  // Runs even when no wrapper owns the window, because AfterChange closes the update opened above.
  AfterChange(wrapper != nullptr ? wrapper->OnMessage(message, wParam, lParam) : 0);
}

void GDialog::BroadcastMessage(uint32_t message, WParam wParam, LParam lParam) {
  session_->BeginUpdate(window_);
  int32_t changed = 0;
  // The |= calls OnMessage on every wrapper, where || would stop at the first change. All of them
  // share one update.
  for (auto& w : wrappers_) changed |= w->OnMessage(message, wParam, lParam);
  AfterChange(changed);
}

void GDialog::DispatchToControlId(uint16_t id, uint32_t message, WParam wParam, LParam lParam) {
  DispatchToWindow(GetDlgItem(window_, id), message, wParam, lParam);
}

void GDialog::AfterChange(int32_t changed) {
  if (changed != 0) {
    session_->Propagate(session_->IsRefreshPending());
    // The flag is read again here, so a refresh requested while the rules ran makes this one full.
    RefreshAll(session_->IsRefreshPending());
  } else if (session_->IsRefreshPending() == 1) {
    session_->Propagate(1);
    RefreshAll(1);
  }
  session_->EndUpdate();
  // Cleared last, as both branches above still depend on it.
  session_->SetRefreshPending(0);
}

LResult GDialog::DialogProc(uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case Wm::kInitDialog:
      InitWrappers();
      session_->Propagate(1);
      RefreshAll(1);
      return 1;
    case Wm::kCommand:
    case Wm::kDrawItem: {
      // For both messages the low word of wParam is the control id.
      const uint16_t id = LoWord(wParam);
      if (id == kIdHelp)
        WinHelpA(window_, helpFile_, kHelpContext, helpContext_);
      else
        DispatchToControlId(id, message, wParam, lParam);
      return 0;
    }
    case Wm::kNotify: {
      const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
      if (header == nullptr) return 0;
      switch (header->code) {
        case Nc::kUdnDeltaPos:
          DispatchToControlId(LoWord(wParam), message, wParam, lParam);
          return 0;
        case Nc::kPsnHelp:
          WinHelpA(window_, helpFile_, kHelpContext, helpContext_);
          return 1;
        case Nc::kPsnKillActive:
          BroadcastMessage(message, wParam, lParam);
          return 0;
        case Nc::kPsnSetActive:
          // Full refresh, so changes made on other pages of the session show up.
          session_->Propagate(1);
          RefreshAll(1);
          return 0;
        default:
          return 0;
      }
    }
    case Wm::kHelp: {
      const auto* info = reinterpret_cast<const HelpInfo*>(lParam);
      if (info != nullptr) ShowHelp(info->item, kHelpWmHelp);
      return 0;
    }
    case Wm::kContextMenu:
      if (ShowHelp(static_cast<WindowHandle>(wParam), kHelpContextMenu) == 0)
        DispatchToWindow(static_cast<WindowHandle>(wParam), message, wParam, lParam);
      return 0;
    case Wm::kSetCursor: {
      GWrapper* wrapper = FindWrapperForWindow(static_cast<WindowHandle>(wParam));
      // Bypasses the update level: a cursor message changes no setting, and the wrapper's answer
      // goes straight back.
      return wrapper != nullptr ? wrapper->OnMessage(message, wParam, lParam) : 0;
    }
    case Wm::kVKeyToItem:
      BroadcastMessage(message, wParam, lParam);
      // -2 tells the list box that the key is fully handled.
      return -2;
    case Wm::kHScroll:
    case Wm::kVScroll:
      // lParam is the scrolling control's window, 0 for the dialog's own scroll bar.
      DispatchToWindow(static_cast<WindowHandle>(lParam), message, wParam, lParam);
      return 0;
    default:
      break;
  }
  if (message >= Wm::kMouseMove && message <= Wm::kRButtonDblClk) {
    const auto point = static_cast<uintptr_t>(lParam);
    // The signed casts keep points left of or above the dialog negative: 0xFFFF is -1, not 65535.
    const WindowHandle child = ChildWindowFromPoint(window_, static_cast<int16_t>(LoWord(point)),
                                                    static_cast<int16_t>(HiWord(point)));
    // A point over no child answers the dialog itself, which no wrapper should get.
    if (child != 0 && child != window_) DispatchToWindow(child, message, wParam, lParam);
  }
  return 0;
}
