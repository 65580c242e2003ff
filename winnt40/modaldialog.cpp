/*
 * Runs the dialogs of the UI: session dialogs, property pages, timed notices and a prompt for one
 * string. A DoModal method passes its object through DialogBoxParamW; the static window procedure
 * gets it back in WM_INITDIALOG, keeps it in the window's kDwlUser slot and forwards messages to
 * the object's own handler until WM_DESTROY. Property pages go through their sheet entry instead
 * of a direct pointer. The id given to EndDialog becomes DoModal's result, and RunModal also uses
 * it to choose how a change set is closed.
 */
#include "winnt40/modaldialog.h"

#include "winnt40/attributeaccessor.h"
#include "winnt40/uidata.h"
#include "winnt40/uisession.h"
#include "winnt40/uiutil.h"

namespace {

template <class T>
T* ObjectOf(WindowHandle window) {
  // The slot holds an untyped pointer, so T must be the class whose window procedure filled it.
  return reinterpret_cast<T*>(GetWindowLongPtrW(window, kDwlUser));
}

bool IsEndCommand(uint16_t id) { return id == kIdOk || id == kIdCancel || id == kIdClose; }

// Binds the object on WM_INITDIALOG, forwards every message while bound and
// unbinds after WM_DESTROY.
template <class T, class Forward>
LResult Route(WindowHandle window, uint32_t message, LParam lParam, Forward forward) {
  if (message == Wm::kInitDialog) SetWindowLongPtrW(window, kDwlUser, lParam);
  T* object = ObjectOf<T>(window);
  // Messages that arrive before WM_INITDIALOG or after the unbinding find an empty slot and get 0.
  if (object == nullptr) return 0;
  const LResult result = forward(object);
  // Cleared only after the forward, because the handlers still need their object in WM_DESTROY to
  // stop timers and read check boxes.
  if (message == Wm::kDestroy) SetWindowLongPtrW(window, kDwlUser, 0);
  return result;
}

}  // namespace

// ---- GModalDialog ----

LResult GModalDialog::RunModal(WindowHandle owner, int32_t changeSet, DialogProcFn procedure) {
  // Read before the updates are ended, since the same window is handed back to BeginUpdate once
  // the dialog has closed.
  const WindowHandle remembered = session_->UpdateWindow();
  session_->Propagate(0);
  int32_t closed = 0;
  // Ends every nested update and counts the calls, so that the loop after the dialog can reopen as
  // many. If EndUpdate answers 1 and then 0, closed is 2 and BeginUpdate runs twice.
  do {
    ++closed;
  } while (session_->EndUpdate() > 0);
  if (changeSet == 1) session_->OpenChangeSet(owner);
  EnableWindow(owner, 0);
  const LResult result =
      DialogBoxParamW(GetResourceModule(), templateId_, owner, procedure, reinterpret_cast<LParam>(this));
  EnableWindow(owner, 1);
  // Only kIdCancel passes 1; a dialog ended with kIdOk or kIdClose passes 0. The set is closed
  // before the updates are reopened, mirroring the order in which they were taken down.
  if (changeSet == 1) session_->CloseChangeSet(result == kIdCancel ? 1 : 0);
  for (int32_t i = 0; i < closed; ++i) session_->BeginUpdate(remembered);
  session_->SetRefreshPending(1);
  return result;
}

LResult GModalDialog::DoModal(WindowHandle owner, int32_t changeSet) {
  return RunModal(owner, changeSet, ModalDlgProc);
}

LResult GModalDialog::ModalDlgProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == Wm::kInitDialog) reinterpret_cast<GModalDialog*>(lParam)->SetHwnd(window);
  return Route<GModalDialog>(window, message, lParam,
                             [&](GModalDialog* d) { return d->DialogProc(message, wParam, lParam); });
}

bool GModalDialog::HandleEndCommand(uint32_t message, WParam wParam, LParam lParam) {
  const uint16_t id = LoWord(wParam);
  if (message != Wm::kCommand || !IsEndCommand(id)) return false;
  // The control's own handler runs first, while the window still exists, but it cannot stop the
  // dialog from ending. The check is needed because a command can come without its control: Escape
  // sends the cancel id even when there is no Cancel button.
  if (GetDlgItem(window_, id) != 0) DispatchToControlId(id, message, wParam, lParam);
  EndDialog(window_, id);
  return true;
}

LResult GModalDialog::DialogProc(uint32_t message, WParam wParam, LParam lParam) {
  if (HandleEndCommand(message, wParam, lParam)) return 0;
  return GDialog::DialogProc(message, wParam, lParam);
}

// ---- GPropertyPage ----

GPropertyPage::GPropertyPage(PropSheetPageW* entry, void* instance, uint16_t templateId, GUISession* session,
                             int32_t hasHelp, uint16_t helpContext)
    : GDialog(templateId, session, hasHelp, helpContext), entry_(entry) {
  // Overwrites the entry's flags, instance, template and procedure but only reads lParam, which
  // must already point to the page's GPageRecord. With a null lParam the procedure never finds
  // this page and answers 0 to its messages.
  entry_->flags = PageFlags::kRtlReading | (hasHelp != 0 ? PageFlags::kHasHelp : 0);
  entry_->instance = instance;
  entry_->templateId = templateId;
  entry_->dialogProc = PropertyPageProc;
  if (auto* record = reinterpret_cast<GPageRecord*>(entry_->lParam)) record->page = this;
}

LResult GPropertyPage::PropertyPageProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  // Follows entry to record to page on each message, so the entry and the record must both outlive
  // the page's window. A null at any step gives no page.
  auto pageOf = [](LParam entry) -> GPropertyPage* {
    auto* e = reinterpret_cast<PropSheetPageW*>(entry);
    auto* record = e != nullptr ? reinterpret_cast<GPageRecord*>(e->lParam) : nullptr;
    return record != nullptr ? record->page : nullptr;
  };
  if (message == Wm::kInitDialog) {
    if (GPropertyPage* page = pageOf(lParam)) page->SetHwnd(window);
    SetWindowLongPtrW(window, kDwlUser, lParam);
  }
  GPropertyPage* page = pageOf(GetWindowLongPtrW(window, kDwlUser));
  if (page == nullptr) return 0;
  const LResult result = page->DialogProc(message, wParam, lParam);
  if (message == Wm::kDestroy) SetWindowLongPtrW(window, kDwlUser, 0);
  return result;
}

LResult GPropertyPage::DialogProc(uint32_t message, WParam wParam, LParam lParam) {
  // The session is told after the page has handled the message, so it sees the page's new state;
  // the page's result is what goes back.
  const LResult result = GDialog::DialogProc(message, wParam, lParam);
  session_->PageMessage(window_, message, wParam, lParam);
  return result;
}

// ---- GTimedModalDialog ----

LResult GTimedModalDialog::DoModal(WindowHandle owner, int32_t changeSet) {
  // ModalDlgProc here names this class's procedure, not GModalDialog's, which is what brings the
  // messages to TimedDialogProc.
  return RunModal(owner, changeSet, ModalDlgProc);
}

LResult GTimedModalDialog::ModalDlgProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  // lParam is the GModalDialog pointer that RunModal passed, so that base must stay at the start
  // of this class for the cast to hold.
  if (message == Wm::kInitDialog) reinterpret_cast<GTimedModalDialog*>(lParam)->SetHwnd(window);
  return Route<GTimedModalDialog>(window, message, lParam, [&](GTimedModalDialog* d) {
    return d->TimedDialogProc(window, message, wParam, lParam);
  });
}

LResult GTimedModalDialog::TimedDialogProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case Wm::kInitDialog: {
      int16_t enabled = 1;
      // A setting that cannot be read counts as enabled, so the dialog is shown until the user
      // turns it off.
      if (session_->DocumentAccessor().GetInt(settingId_, &enabled) == 0) enabled = 1;
      if (enabled != 0) {
        start_ = last_ = GetTickCount();
        SetTimer(window, kTimerId, kTimerInterval);
      } else {
        // Ending during WM_INITDIALOG closes the dialog before it appears, and the caller gets
        // kIdOk just as after a timeout.
        EndDialog(window, kIdOk);
      }
      return GDialog::DialogProc(message, wParam, lParam);
    }
    case Wm::kTimer:
      last_ = GetTickCount();
      // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFF00 to 0x00000400 is
      // 1280 ms, or 1 whole second. The division rounds down, so a limit of 10 is reached at 10000
      // ms, not at 9999.
      if ((last_ - start_) / 1000 >= static_cast<uint32_t>(seconds_)) EndDialog(window, kIdOk);
      return 0;
    case Wm::kDestroy:
      KillTimer(window, kTimerId);
      // Read here because every way of closing passes through WM_DESTROY while the child controls
      // still exist. The 0 goes to the setting that WM_INITDIALOG checks, so the next run ends at
      // once.
      if (GetDlgItem(window, kDontShowAgain) != 0 && IsDlgButtonChecked(window, kDontShowAgain) == kBstChecked)
        session_->DocumentAccessor().SetInt(settingId_, 0);
      return GDialog::DialogProc(message, wParam, lParam);
    default:
      if (HandleEndCommand(message, wParam, lParam)) return 0;
      return GDialog::DialogProc(message, wParam, lParam);
  }
}

// ---- GTimedDialog ----

LResult GTimedDialog::DoModal(WindowHandle owner, const std::u16string& resourceModulePath) {
  if (GetUIInstance() == nullptr) SetUIInstance(reinterpret_cast<void*>(&GTimedDialog::ModalDlgProc));
  // Fails before the owner is disabled, so there is nothing to undo. A successful load is paired
  // with the release below, which waits until the dialog has gone because its template is looked
  // up in that module.
  if (LoadResourceModule(resourceModulePath) == 0) return -1;
  EnableWindow(owner, 0);
  const LResult result =
      DialogBoxParamW(GetResourceModule(), templateId_, owner, ModalDlgProc, reinterpret_cast<LParam>(this));
  EnableWindow(owner, 1);
  ReleaseResourceModule();
  return result;
}

LResult GTimedDialog::ModalDlgProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  // Set before Route forwards the message, since DialogProc fills the controls through window_
  // during WM_INITDIALOG.
  if (message == Wm::kInitDialog) reinterpret_cast<GTimedDialog*>(lParam)->window_ = window;
  return Route<GTimedDialog>(window, message, lParam,
                             [&](GTimedDialog* d) { return d->DialogProc(message, wParam, lParam); });
}

LResult GTimedDialog::DialogProc(uint32_t message, WParam wParam, LParam /*lParam*/) {
  switch (message) {
    case Wm::kInitDialog:
      SetDlgItemTextW(window_, kTextControls[0], texts_[0]);
      SetBoldFonts();
      for (int32_t id : {11545, 11543, 11542}) SendDlgItemMessageW(window_, id, Cm::kEmSetBkgndColor, 0, 0);
      for (size_t i = 1; i < kTextControls.size(); ++i) SetDlgItemTextW(window_, kTextControls[i], texts_[i]);
      start_ = GetTickCount();
      // interval_ is both the timer's period and the time limit in milliseconds. A tick that comes
      // before the limit leaves the notice open until the next one.
      SetTimer(window_, kTimerId, interval_);
      return 1;
    case Wm::kTimer:
      // A notice closes itself once its time is up.
      if (GetTickCount() - start_ >= interval_) EndDialog(window_, kIdOk);
      return 0;
    case Wm::kDestroy:
      KillTimer(window_, kTimerId);
      if (GetDlgItem(window_, kDontShowAgain) != 0 && IsDlgButtonChecked(window_, kDontShowAgain) == kBstChecked)
        showAgain_ = 0;
      return 1;
    case Wm::kCommand: {
      const uint16_t id = LoWord(wParam);
      // The end ids close the notice with that id as DoModal's result; the help id opens the help
      // file and leaves it open.
      if (IsEndCommand(id)) EndDialog(window_, id);
      if (id == kIdHelp) WinHelpA(window_, helpFile_, kHelpContext, 0);
      return 1;
    }
    default:
      return 0;
  }
}

// The headings get a bold copy of the first text's font: weight 700 (not the
// old weight ORed with 700, which gave 956 for a normal font).
void GTimedDialog::SetBoldFonts() {
  // A control may answer with no font, in which case the bold copy starts from a default FontInfo.
  const auto* font = reinterpret_cast<const FontInfo*>(SendDlgItemMessageW(window_, kTextControls[0], Wm::kGetFont, 0, 0));
  font_ = font != nullptr ? *font : FontInfo{};
  // bold_ is a member so that the address sent to the controls stays valid after this method
  // returns.
  bold_ = font_;
  bold_.weight = kBoldWeight;
  bold_.quality = kProofQuality;
  for (int32_t id : {11543, 11542, 11545})
    SendDlgItemMessageW(window_, id, Wm::kSetFont, reinterpret_cast<WParam>(&bold_), 1);
}

// ---- GGetStringDialog ----

LResult GGetStringDialog::DoModal() {
  // The template must be known before the dialog is created; repeated calls return early.
  RegisterUIDialogTemplates();
  return DialogBoxParamW(GetResourceModule(), kTemplate, owner_, GetStrDlgProc, reinterpret_cast<LParam>(this));
}

LResult GGetStringDialog::GetStrDlgProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == Wm::kInitDialog) reinterpret_cast<GGetStringDialog*>(lParam)->window_ = window;
  return Route<GGetStringDialog>(window, message, lParam,
                                 [&](GGetStringDialog* d) { return d->DialogProc(message, wParam, lParam); });
}

void GGetStringDialog::KeepText() { text_ = WindowText(GetDlgItem(window_, kEdit)); }

LResult GGetStringDialog::DialogProc(uint32_t message, WParam wParam, LParam /*lParam*/) {
  if (message == Wm::kInitDialog) {
    std::u16string prompt;
    // Without a loaded string the template's own "Name:" stays.
    if (LoadUIString(promptId_, &prompt) > 0) SetDlgItemTextW(window_, kPrompt, prompt);
    if (maxLength_ > 0) SendDlgItemMessageW(window_, kEdit, Cm::kEmLimitText, static_cast<WParam>(maxLength_), 0);
    // OK starts disabled because the edit starts empty; the change notification below enables it.
    EnableWindow(GetDlgItem(window_, kIdOk), 0);
  } else if (message == Wm::kCommand) {
    const uint16_t id = LoWord(wParam);
    if (id == kEdit && HiWord(wParam) == Nc::kEnChange) {
      const WindowHandle edit = GetDlgItem(window_, kEdit);
      const std::u16string text = edit != 0 ? WindowText(edit) : std::u16string();
      // Text made only of spaces keeps OK disabled, while " a" enables it. KeepText stores the
      // text untrimmed.
      EnableWindow(GetDlgItem(window_, kIdOk), text.find_first_not_of(u' ') != std::u16string::npos ? 1 : 0);
    } else if (id == kIdOk || id == kIdCancel) {
      // The text is fetched before the window goes, on Cancel as well, so callers must tell the
      // two apart by DoModal's result.
      KeepText();
      EndDialog(window_, id);
    }
  }
  return 0;
}

void RegisterUIDialogTemplates() {
  if (FindDialogTemplate(GGetStringDialog::kTemplate) != nullptr) return;
  // The rectangles are left, top, right and bottom edges: Cancel runs from 164 to 232, 8 units
  // inside the width of 240.
  DialogTemplate prompt{GGetStringDialog::kTemplate, u"New Quick Set", {0, 0, 240, 96}, {}};
  prompt.controls = {
      {GGetStringDialog::kPrompt, ControlKind::kStatic, u"Name:", {8, 8, 232, 24}},
      {GGetStringDialog::kEdit, ControlKind::kEdit, u"", {8, 28, 232, 44}},
      {static_cast<uint16_t>(kIdOk), ControlKind::kDefaultButton, u"OK", {96, 64, 156, 84}},
      {static_cast<uint16_t>(kIdCancel), ControlKind::kPushButton, u"Cancel", {164, 64, 232, 84}},
  };
  RegisterDialogTemplate(prompt);
}
