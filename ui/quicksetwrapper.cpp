// The quick-set selector of a tab: a drop-down combo box of the offered quick
// sets with Save and Delete. All selectors of a sheet share one state (in
// the shared record), so a change on one tab shows on every other.
#include <string>

#include "core/osfwin32.h"
#include "ui/quicksets.h"
#include "ui/sharedcontrols.h"
#include "winnt40/modaldialog.h"
#include "winnt40/uiutil.h"
#include "winnt40/uisession.h"

namespace QS = QuickSetIds;
namespace St = QuickSetState;

namespace {

constexpr uint32_t kQuickSetMbOkCancel = 0x01, kMbYesNo = 0x04, kMbIconError = 0x10, kMbIconQuestion = 0x20,
                   kQuickSetMbIconWarning = 0x30;
constexpr int32_t kIdYes = 6;
// Table indexes of the selector's controls.
constexpr int16_t kSaveItem = 1, kDeleteItem = 2;

// Only spaces are cut, not tabs, and leading blanks stay. "Draft  " has its last other character
// at 4 and is erased from 5; a text of spaces alone gives npos and becomes empty, which the
// callers treat as no name given.
std::string TrimTrailingBlanks(std::string text) {
  const size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

}  // namespace

GQuickSetWrapper::GQuickSetWrapper(GQuickSetFeature* feature, const int32_t* table)
    : GWrapper(feature, table), feature_(feature), shared_(feature->Shared()) {}

GQuickSetWrapper::~GQuickSetWrapper() { delete feature_; }

// ---- states ----

void GQuickSetWrapper::EnterDefaultState() {
  shared_->state = St::kDefault;
  feature_->SetModified(0);
  combo_.SelectByText(shared_->defaultName);
  Prepare();
}

// Precondition: the list already holds the current name. The combo is selected by text, and
// Prepare then reads the selected row's data to decide on Delete.
void GQuickSetWrapper::EnterStoredState() {
  shared_->state = St::kStored;
  feature_->SetModified(0);
  combo_.SelectByText(feature_->GetCurrentName());
  Prepare();
}

void GQuickSetWrapper::EnterNoMatchState() {
  shared_->state = St::kNoMatch;
  // The prompt also becomes the typed name, so a Save without any typing reaches SaveNew with name
  // equal to the prompt and opens the name dialog instead of storing a set called like the prompt.
  shared_->typedName = shared_->prompt;
  feature_->SetCurrentName(shared_->prompt);
  feature_->SetModified(1);
  ShowStateText();
  Prepare();
}

void GQuickSetWrapper::EnterRenameState() {
  shared_->state = St::kRename;
  feature_->SetModified(1);
  Prepare();
}

void GQuickSetWrapper::EnterTypedNameState() {
  shared_->state = St::kTypedName;
  feature_->SetModified(1);
  Prepare();
}

// The rename and typed-name states share the default branch: both show the half-typed text from
// the shared record, which is how it survives a switch of tabs. The no-match case clears the
// selection before it writes the prompt, so no list row counts as chosen.
void GQuickSetWrapper::ShowStateText() {
  switch (shared_->state) {
    case St::kDefault:
      combo_.SelectByText(shared_->defaultName);
      break;
    case St::kStored:
      combo_.SelectByText(feature_->GetCurrentName());
      break;
    case St::kNoMatch:
      combo_.SetCurSel(-1);
      combo_.ReplaceEditText(Utf8ToUtf16(shared_->prompt));
      break;
    default:
      combo_.ReplaceEditText(Utf8ToUtf16(shared_->typedName));
      break;
  }
}

// ---- list ----

void GQuickSetWrapper::FillList() {
  combo_.ResetContent();
  feature_->HoldAdminPreferences(1);
  feature_->Rewind();
  const bool showReserved = feature_->ShowReservedNames();
  std::string name;
  int32_t shared = 1;
  while (feature_->Next(&name, &shared)) {
    if (name.empty()) continue;
    bool reserved = false;
    for (uint16_t id = QS::kFirstReserved; id <= QS::kLastReserved && !showReserved; ++id) {
      const std::u16string text = UIString(id);
      reserved = reserved || (!text.empty() && Utf16ToUtf8(text) == name);
    }
    if (reserved || !feature_->IsApplicable(name)) continue;
    combo_.AddItem(Utf8ToUtf16(name), shared != 0 ? QS::kShared : QS::kPerUser);
  }
  feature_->HoldAdminPreferences(0);
}

std::string GQuickSetWrapper::ListText() {
  std::string text;
  combo_.GetEditText(&text);
  return text;
}

intptr_t GQuickSetWrapper::CurrentItemData() {
  if (combo_.GetCount() <= 0 || shared_->state == St::kNoMatch) return QS::kShared;
  const int32_t index = combo_.GetCurSel();
  return index < 0 ? QS::kShared : combo_.GetItemData(index);
}

// ---- wrapper operations ----

void GQuickSetWrapper::OnAttach() {
  combo_.Attach(dialog_, static_cast<uint16_t>(QS::kList));
  // Only the first selector of the sheet works out the state; later ones find firstAttach cleared
  // and just fill their own list. An undo entry for kScanner makes the whole choice run again.
  if (shared_->firstAttach != 0 || feature_->Session()->HasUndoEntry(QS::kScanner, nullptr) != 0) {
    shared_->firstAttach = 0;
    shared_->prompt = Utf16ToUtf8(UIString(QS::kPrompt));
    std::string defaultName = Utf16ToUtf8(UIString(QS::kDefaultName));
    if (defaultName.empty()) defaultName = " Default Print Settings";
    feature_->BuildDefaultQuickSet(defaultName);
    std::string name = feature_->GetCurrentName();
    // The name is settled in three steps: the current name if it is unmodified and matches the
    // settings, else the default set if that matches, else the first stored set that does. If none
    // is left, the name is empty and the selector starts in the no-match state.
    if (feature_->IsModified() != 0 || !feature_->MatchesSettings(name)) name = defaultName;
    if (!feature_->MatchesSettings(name)) name = FindMatchingStoredSet();
    if (!name.empty()) {
      feature_->SetCurrentName(name);
      FillList();
      if (name == defaultName)
        EnterDefaultState();
      else
        EnterStoredState();
    } else {
      EnterNoMatchState();
    }
  }
  FillList();
  combo_.LimitText(QS::kMaxNameLength);
}

// A sheet opened on settings that some offered quick set holds shows that
// set (the current name is not part of the job's stored settings).
std::string GQuickSetWrapper::FindMatchingStoredSet() {
  // Moves the same Rewind and Next cursor as FillList, so it must not be called from inside
  // another such loop. The default set is passed over because the caller has already tried it.
  feature_->Rewind();
  std::string name;
  int32_t shared = 1;
  while (feature_->Next(&name, &shared))
    if (!name.empty() && name != shared_->defaultName && feature_->MatchesSettings(name) &&
        feature_->IsApplicable(name))
      return name;
  return {};
}

void GQuickSetWrapper::Prepare() {
  SetState(feature_->GetState());
  const intptr_t data = CurrentItemData();
  const int16_t state = shared_->state;
  // Both buttons go off when saving is not possible, for the default set, and for a stored shared
  // set while the feature works per user. Otherwise, in the shown state, exactly one is on: Delete
  // for a stored set, Save in the other states. If the feature is not shown, the buttons keep what
  // SetState gave them.
  const bool neither = !feature_->CanSave() || state == St::kDefault ||
                       (feature_->IsPerUser() != 0 && data == QS::kShared && state == St::kStored);
  if (neither) {
    EnableItem(kSaveItem, 0);
    EnableItem(kDeleteItem, 0);
  } else if (feature_->GetState() == FeatureState::kShown) {
    EnableItem(kSaveItem, state == St::kStored ? 0 : 1);
    EnableItem(kDeleteItem, state == St::kStored ? 1 : 0);
  }
}

void GQuickSetWrapper::ResetButtons() { SendMessageW(dialog_, Wm::kDmSetDefId, kIdOk, 0); }

void GQuickSetWrapper::Refresh(int32_t full) {
  GUISession* session = feature_->Session();
  if (session->HasUndoEntry(QS::kPool, nullptr) != 0 || full != 0 || session->HasUndoEntry(QS::kScanner, nullptr) != 0) {
    feature_->UpdateDefaultOutputBin();
    feature_->UpdateTrackingOutputBin();
    FillList();
  }
  const int16_t state = shared_->state;
  // Settings that moved away from the named set end the match. Default and stored go to no match,
  // while a rename in progress becomes a new typed name, so the text is kept and Save adds a set
  // rather than renaming the old one.
  if ((state == St::kDefault || state == St::kStored || state == St::kRename) && feature_->DiffersFromCurrent()) {
    if (state == St::kRename)
      EnterTypedNameState();
    else
      EnterNoMatchState();
  }
  const bool editing = shared_->state == St::kRename || shared_->state == St::kTypedName;
  // While a name is being typed in the list, Save stays the default button; a full refresh or a
  // lost focus gives that role back to OK.
  if (!editing || full != 0 || GetFocus() != GetDlgItem(dialog_, QS::kList)) ResetButtons();
  ShowStateText();
  Prepare();
}

int32_t GQuickSetWrapper::OnMessage(uint32_t message, WParam wParam, LParam /*lParam*/) {
  if (message != Wm::kCommand) return 0;
  const uint16_t id = LoWord(wParam);
  const uint16_t code = HiWord(wParam);
  const WindowHandle list = GetDlgItem(dialog_, QS::kList);
  if (id == QS::kSave && code == Nc::kBnClicked) {
    if (shared_->state == St::kNoMatch || shared_->state == St::kTypedName)
      SaveNew();
    else if (shared_->state == St::kRename)
      RenameCurrent();
    ResetButtons();
    SetFocus(list);
    return 1;
  }
  if (id == QS::kDelete && code == Nc::kBnClicked) {
    if (shared_->state != St::kStored) return 0;
    if (MessageBox(dialog_, UIString(QS::kAskDelete), UIString(QS::kWarning), kQuickSetMbIconWarning | kQuickSetMbOkCancel) == kIdOk)
      DeleteCurrent();
    ResetButtons();
    SetFocus(list);
    return 1;
  }
  if (id != QS::kList) return 0;
  if (code == Nc::kCbnSelChange) {
    std::string name;
    if (combo_.GetSelectedText(&name) == 0 || name.empty()) return 1;
    if (name != shared_->defaultName && name == feature_->GetTrackingName()) feature_->UpdateTrackingOutputBin();
    feature_->Apply(name);
    if (name != shared_->defaultName)
      EnterStoredState();
    else
      EnterDefaultState();
    return 1;
  }
  if (code == Nc::kCbnEditChange) {
    // Stored first, so that the other tabs can show the text too. The first edit decides what Save
    // will do: from a stored set it starts a rename, from the default set or no match a new name.
    // Enter then presses Save as long as saving is allowed.
    shared_->typedName = ListText();
    if (shared_->state == St::kDefault || shared_->state == St::kNoMatch)
      EnterTypedNameState();
    else if (shared_->state == St::kStored)
      EnterRenameState();
    if ((shared_->state == St::kRename || shared_->state == St::kTypedName) && feature_->CanSave())
      SendMessageW(dialog_, Wm::kDmSetDefId, static_cast<WParam>(QS::kSave), 0);
    return 0;
  }
  if (code == Nc::kCbnKillFocus) {
    if (shared_->state == St::kRename) shared_->typedName = ListText();
    ResetButtons();
    return 1;
  }
  return 0;
}

// ---- save, rename, delete ----

bool GQuickSetWrapper::AskName(std::string* name) {
  GGetStringDialog prompt(dialog_, QS::kAskName, QS::kMaxNameLength);
  if (prompt.DoModal() != kIdOk) return false;
  *name = TrimTrailingBlanks(Utf16ToUtf8(prompt.Text()));
  return !name->empty();
}

// Asks only when the name is taken. The default set can't be replaced, and trying it sends the
// selector to the no-match state; a No to the question leaves the state as it is, so the typed
// text stays for another try.
bool GQuickSetWrapper::MayReplace(const std::string& name) {
  if (!feature_->Exists(name)) return true;
  if (name == shared_->defaultName) {
    MessageBox(dialog_, UIString(QS::kCannotReplace), UIString(QS::kCaption), kMbIconError);
    SetFocus(GetDlgItem(dialog_, QS::kList));
    EnterNoMatchState();
    return false;
  }
  if (MessageBox(dialog_, UIString(QS::kAskReplace), UIString(QS::kCaption), kMbIconQuestion | kMbYesNo) != kIdYes) {
    SetFocus(GetDlgItem(dialog_, QS::kList));
    return false;
  }
  return true;
}

bool GQuickSetWrapper::SaveNew() {
  std::string name = TrimTrailingBlanks(shared_->typedName);
  if (name.empty() || name == shared_->prompt) {
    EnterTypedNameState();
    // Cancel here leaves every setting as it was.
    if (!AskName(&name)) return false;
    shared_->typedName = name;
    combo_.ReplaceEditText(Utf8ToUtf16(name));
  }
  if (!MayReplace(name) || !feature_->HasRoomFor(name)) return false;
  // The colour mode is settled only once the quick set will be saved.
  const bool normalized = feature_->NormalizeColorMode();
  if (!feature_->Add(name)) return false;
  feature_->SetCurrentName(name);
  if (normalized) feature_->Apply(name);
  // Set before Refresh, which would otherwise show the typed text again. Refresh refills the list
  // so that the new name can be selected; its row is then marked with its owner before
  // EnterStoredState, because Prepare decides on Delete from that mark.
  shared_->state = St::kStored;
  feature_->SetModified(0);
  Refresh(1);
  const int32_t index = combo_.SelectByText(name);
  if (index >= 0) combo_.SetItemData(index, feature_->IsPerUser() != 0 ? QS::kPerUser : QS::kShared);
  EnterStoredState();
  return true;
}

bool GQuickSetWrapper::RenameCurrent() {
  if (GetDlgItem(dialog_, QS::kList) == 0) return false;
  std::string name = TrimTrailingBlanks(ListText());
  if (name.empty() && !AskName(&name)) return false;
  // Has to come before MayReplace: the unchanged name exists, so the user would be asked to
  // replace the set with itself. An edit to "Draft " is trimmed to "Draft" and ends here.
  if (name == feature_->GetCurrentName()) {
    EnterStoredState();
    return true;
  }
  if (!MayReplace(name)) return false;
  if (!feature_->Rename(name)) return false;
  FillList();
  EnterStoredState();
  return true;
}

void GQuickSetWrapper::DeleteCurrent() {
  if (feature_->Delete(feature_->GetCurrentName())) EnterNoMatchState();
}

// ---- the page's group ----

void AddQuickSetControls(GPropertyPage* page, GUISession* session, int32_t left, int32_t top, int32_t width) {
  using K = ControlKind;
  if (const DialogTemplate* known = FindDialogTemplate(page->TemplateId())) {
    // Works on a copy that is registered under the same template. The test for kList keeps a
    // second call for that template from adding the group twice.
    DialogTemplate amended = *known;
    bool present = false;
    for (const ControlTemplate& control : amended.controls) present = present || control.id == QS::kList;
    if (!present) {
      // The buttons hang on the right edge, so only the list grows with the width. With left 0 and
      // width 240 the list runs from 6 to 120, Save from 124 to 162, its hint from 164 to 176,
      // Delete from 180 to 222 and its hint from 224 to 236.
      const int32_t l = left, t = top, r = left + width;
      amended.controls.push_back({QS::kGroup, K::kGroupBox, u"Print Task &Quick Sets", {l, t, r, t + 30}});
      ControlTemplate list{QS::kList, K::kComboBox, u"", {l + 6, t + 13, r - 120, t + 26}};
      list.sorted = true;
      amended.controls.push_back(list);
      amended.controls.push_back({QS::kSave, K::kPushButton, u"Sa&ve", {r - 116, t + 12, r - 78, t + 26}});
      amended.controls.push_back({QS::kSaveHint, K::kOwnerDraw, u"", {r - 76, t + 13, r - 64, t + 25}});
      amended.controls.push_back({QS::kDelete, K::kPushButton, u"D&elete", {r - 60, t + 12, r - 18, t + 26}});
      amended.controls.push_back({QS::kDeleteHint, K::kOwnerDraw, u"", {r - 16, t + 13, r - 4, t + 25}});
      RegisterDialogTemplate(amended);
    }
  }
  RegisterUIDialogTemplates();
  // The order is tied to kSaveItem and kDeleteItem: the list is entry 0, Save 1 and Delete 2.
  static const int32_t kTable[] = {QS::kList, 902, QS::kSave, 903, QS::kDelete, 904, QS::kGroup, -1, 0, 0};
  page->AddWrapper(new GQuickSetWrapper(new GQuickSetFeature(session), kTable));
  for (int32_t hint : {QS::kSaveHint, QS::kDeleteHint}) {
    const int32_t table[] = {hint, -1, 0, 0};
    page->AddWrapper(new GHintButtonWrapper(new GHintFeature(session, QS::kHint, QS::kHint + 1), table, 1));
  }
}
