/*
 * Carries the job retention choices between the document settings and the dialog's controls.
 * OnMessage sorts the notifications; OnCommand reads the controls into the settings through the
 * feature, and Refresh paints the controls from the settings. The two run in that order after an
 * edit or click, because a Refresh that came first would overwrite what the user has just entered.
 * The character table fetched in OnAttach decides which naming rule of RetentionRules applies, and
 * the dialog holds back OK until Commit accepts the PIN.
 */
#include "ui/jobretention.h"

#include <algorithm>

#include "core/binarydata.h"
#include "platform/os/hostinfo.h"
#include "winnt40/attributeaccessor.h"
#include "winnt40/uisession.h"
#include "winnt40/uiutil.h"

namespace Rt = RetentionIds;

// ---- the printer's table ----

bool GCharacterTable::Allows(char16_t c) const { return present_ && IsCharInCmap(c, bytes_) != 0; }

namespace {

namespace Rules = RetentionRules;

constexpr uint32_t kMbIconHand = 0x10;

// A failed lookup gives an empty name, which the naming rules take as "no logon name" and pass
// over for the untitled text.
std::u16string LogonName() {
  std::u16string name;
  if (!SystemUserName(&name)) name.clear();
  return name;
}

}  // namespace

// ---- feature ----

int32_t GJobRetentionFeature::IsChanged() {
  // Refresh(0) leaves the controls alone unless one of these three settings reports a change.
  GAttributeAccessor settings = session_->DocumentAccessor();
  for (int32_t id : {Rt::kMode, Rt::kPin, Rt::kJobName})
    if (settings.IsChanged(id) != 0) return 1;
  return 0;
}

std::u16string GJobRetentionFeature::GetName(int32_t id) {
  std::string text;
  session_->DocumentAccessor().GetString(id, &text);
  // The edits show at most the first 48 bytes.
  if (text.size() > Rt::kNameBytesShown) text.resize(Rt::kNameBytesShown);
  // The cut counts bytes and can split a character; the conversion turns the broken tail into
  // U+FFFD. A name of 16 UTF-16 units needs at most 16 * 3 = 48 bytes, so names within the
  // dialog's own limit pass uncut.
  return Rules::FromUtf8(text);
}

std::u16string GJobRetentionFeature::GetUserName() { return GetName(Rt::kUserName); }
std::u16string GJobRetentionFeature::GetJobName() { return GetName(Rt::kJobName); }

void GJobRetentionFeature::SetUserName(const std::u16string& name) {
  session_->DocumentAccessor().SetString(Rt::kUserName, Rules::ToUtf8(name));
}

void GJobRetentionFeature::SetJobName(const std::u16string& name) {
  session_->DocumentAccessor().SetString(Rt::kJobName, Rules::ToUtf8(name));
}

// The PIN is filtered on reading as well as on writing, since the settings may hold text that did
// not come from this dialog: a stored "12a34" reads as "1234".
std::u16string GJobRetentionFeature::GetPin() {
  std::string text;
  session_->DocumentAccessor().GetString(Rt::kPin, &text);
  return Rules::Pin(Rules::FromUtf8(text));
}

void GJobRetentionFeature::SetPin(const std::u16string& pin) {
  session_->DocumentAccessor().SetString(Rt::kPin, Rules::ToUtf8(Rules::Pin(pin)));
}

bool GJobRetentionFeature::GetPinRequired() { return GetDocumentInt(Rt::kPinRequired) != 0; }

void GJobRetentionFeature::SetPinRequired(bool on) {
  session_->DocumentAccessor().SetInt(Rt::kPinRequired, on ? 1 : 0);
}

// Exactly 1 means a disk; other values count as none.
bool GJobRetentionFeature::HasHardDisk() { return GetDocumentInt(Rt::kHardDisk) == 1; }

bool GJobRetentionFeature::UsesSecondTexts() {
  int16_t value = 0;
  session_->CapabilityAccessor().GetInt(Rt::kSecondTexts, &value);
  return value != 0;
}

// Returns a view into the node's own data, not a copy. The wrapper keeps that view in table_, so
// the node must outlive the wrapper's use of it.
std::span<const uint8_t> GJobRetentionFeature::FindCharacterTable() {
  for (GAttributeAccessor record : {session_->CapabilityAccessor(), session_->DocumentAccessor()}) {
    auto* node = dynamic_cast<GBinaryData*>(record.Record() != nullptr ? record.Record()->FindById(Rt::kCharacterTable)
                                                                       : nullptr);
    // A node without data is passed over, so the document's table can still be found when the
    // capability record's is blank.
    if (node != nullptr && node->GetData() != nullptr) return {node->GetData(), node->GetLength()};
  }
  // The empty span makes GCharacterTable::Present false, which selects the ASCII rule.
  return {};
}

// ---- wrapper ----

const int32_t GJobRetentionWrapper::kTable[] = {
    Rt::kOff,         413, Rt::kRequirePin,  421, Rt::kProofAndHold, 415, Rt::kStoredJob,     416,
    Rt::kPrivateJob,  417, Rt::kUserEdit,    420, Rt::kJobEdit,      418, Rt::kPinLabel,      -1,
    Rt::kPinEdit,     419, Rt::kPinRule,     -1,  Rt::kDescription,  -1,  Rt::kQuickCopy,     414,
    Rt::kJobRule,     -1,  Rt::kUserLabel,   -1,  Rt::kJobLabel,     -1,  Rt::kIdentityGroup, -1,
    Rt::kUserRule,    -1,  kIdCancel,       -1,  0,                0};

GJobRetentionWrapper::GJobRetentionWrapper(GJobRetentionFeature* feature)
    : GWrapper(feature, kTable), feature_(feature) {}

// The wrapper owns the feature, which therefore has to come from new, as it does in the dialog's
// constructor.
GJobRetentionWrapper::~GJobRetentionWrapper() { delete feature_; }

void GJobRetentionWrapper::OnAttach() {
  // The table has to be in place before the first Refresh: that call may fill in default names,
  // and NameRule chooses its rule by table_.Present().
  table_ = GCharacterTable(feature_->FindCharacterTable());
  Refresh(1);
}

// `room` must be at least 1, because room - 1 would wrap at 0 and nothing would be cut. A room of
// 17 gives up to 16 characters.
std::u16string GJobRetentionWrapper::ReadEdit(int16_t entry, size_t room) {
  std::u16string text = WindowText(GetDlgItem(dialog_, ControlId(entry)));
  // As a read into a buffer of `room` characters with its terminating zero.
  if (text.size() > room - 1) text.resize(room - 1);
  return text;
}

// tableState_ lives on between calls, so a replacement made here can be reported later by
// ShowReplacedNotice, and the user name's fallbacks go on from where the last call stopped.
std::u16string GJobRetentionWrapper::NameRule(const std::u16string& text, Rules::Name kind) {
  const std::u16string untitled = UIString(Rt::kUntitled, u"Untitled");
  const std::u16string upper = UIString(Rt::kUntitledUpper, u"UNTITLED");
  if (table_.Present()) {
    const auto allows = [this](char16_t c) { return table_.Allows(c); };
    return Rules::WithTable(text, kind, allows, LogonName(), untitled, upper, &tableState_);
  }
  return Rules::AsciiOnLeave(text, kind, LogonName(), untitled, upper);
}

// Empty text drives either rule into its fallback, so defaults obey the same character limits as
// typed names.
std::u16string GJobRetentionWrapper::DefaultName(Rules::Name kind) { return NameRule(u"", kind); }

void GJobRetentionWrapper::FillDefaults() {
  // Names get defaults; the PIN never does.
  if (feature_->GetJobName().empty()) feature_->SetJobName(DefaultName(Rules::Name::kJob));
  // The defaults go into the settings, not the edits; Refresh calls this before it copies the
  // names to the controls.
  if (feature_->GetUserName().empty()) feature_->SetUserName(DefaultName(Rules::Name::kUser));
}

int16_t GJobRetentionWrapper::CheckedMode() {
  const std::pair<int16_t, int16_t> radios[] = {{kOff, Rt::kModeOff},
                                                {kQuickCopy, Rt::kModeQuickCopy},
                                                {kProofAndHold, Rt::kModeProofAndHold},
                                                {kStoredJob, Rt::kModeStoredJob},
                                                {kPrivateJob, Rt::kModePrivateJob}};
  for (auto [entry, mode] : radios)
    if (IsDlgButtonChecked(dialog_, ControlId(entry)) == kBstChecked) return mode;
  // Possible in practice: Refresh leaves all five buttons clear when the stored mode needs a disk
  // the printer lacks.
  return -1;
}

void GJobRetentionWrapper::Refresh(int32_t full) {
  if (full == 0 && feature_->IsChanged() == 0) return;
  const int16_t mode = feature_->GetValue();
  const bool disk = feature_->HasHardDisk();
  int16_t checked = kOff;
  switch (mode) {
    // -1 matches no table entry, so without a disk no button is checked. The stored mode itself is
    // left as it is.
    case Rt::kModeQuickCopy: checked = disk ? kQuickCopy : -1; break;
    case Rt::kModeProofAndHold: checked = kProofAndHold; break;
    case Rt::kModeStoredJob: checked = disk ? kStoredJob : -1; break;
    case Rt::kModePrivateJob: checked = kPrivateJob; break;
    default: break;
  }
  for (int16_t entry : {kOff, kQuickCopy, kProofAndHold, kStoredJob, kPrivateJob})
    CheckDlgButton(dialog_, ControlId(entry), entry == checked ? kBstChecked : kBstUnchecked);
  const bool storedWithDisk = mode == Rt::kModeStoredJob && disk;
  // The PIN controls follow the same test as Commit, so the edit is enabled whenever OK would
  // insist on a PIN.
  const bool pinOn = Rules::PinNeeded(mode, feature_->GetPinRequired(), disk);

  for (int16_t entry : {kQuickCopy, kStoredJob, kRequirePin}) ShowItem(entry, disk ? 1 : 0);
  // The five descriptions lie in mode order from `first`. Stored job (3) uses string 12101 + 3 =
  // 12104, or 12106 + 3 = 12109 with the second texts; a mode outside 0..4 takes the description
  // of Off.
  const int16_t index = mode >= Rt::kModeOff && mode <= Rt::kModePrivateJob ? mode : 0;
  const uint16_t first = feature_->UsesSecondTexts() ? Rt::kFirstSecondDescription : Rt::kFirstDescription;
  std::u16string description;
  LoadUIString(static_cast<uint32_t>(first + index), &description);
  UpdateDlgItemText(dialog_, ControlId(kDescription), description);
  // Must come before the edits are updated below, or they would show the names still empty. With
  // retention off, names stay as stored.
  if (mode != Rt::kModeOff) FillDefaults();

  for (int16_t entry : {kUserEdit, kJobEdit, kJobRule, kUserLabel, kJobLabel, kIdentityGroup, kUserRule})
    EnableItem(entry, mode != Rt::kModeOff ? 1 : 0);
  for (int16_t entry : {kPinLabel, kPinEdit, kPinRule}) EnableItem(entry, pinOn ? 1 : 0);
  EnableItem(kStoredJob, disk ? 1 : 0);
  // The box matters for a stored job alone; a private job needs its PIN regardless of it.
  EnableItem(kRequirePin, storedWithDisk ? 1 : 0);
  CheckDlgButton(dialog_, ControlId(kRequirePin), feature_->GetPinRequired() ? kBstChecked : kBstUnchecked);
  UpdateDlgItemText(dialog_, ControlId(kPinEdit), feature_->GetPin());
  UpdateDlgItemText(dialog_, ControlId(kUserEdit), feature_->GetUserName());
  UpdateDlgItemText(dialog_, ControlId(kJobEdit), feature_->GetJobName());
}

// Stores all the controls at once, whichever of them caused the call, so their contents must
// already be settled.
void GJobRetentionWrapper::OnCommand() {
  const int16_t mode = CheckedMode();
  // Off, quick copy and proof and hold clear the PIN requirement. The other modes take it from the
  // box, and so does -1, when no button is checked.
  if (mode >= Rt::kModeOff && mode <= Rt::kModeProofAndHold) feature_->SetPinRequired(false);
  else feature_->SetPinRequired(IsDlgButtonChecked(dialog_, ControlId(kRequirePin)) == kBstChecked);
  // With no button checked the stored mode is kept, so a mode that cannot be shown for lack of a
  // disk is not turned into Off.
  if (mode >= 0) feature_->SetValue(mode);
  // Committed names: the table rule takes its defaults, the ASCII rule only cleans.
  const auto commit = [&](int16_t entry, Rules::Name kind) {
    const std::u16string text = ReadEdit(entry, Rt::kNameRead);
    // Ascii may leave the name empty; the Refresh that follows then supplies the default if
    // retention is on.
    return table_.Present() ? NameRule(text, kind) : Rules::Ascii(text);
  };
  feature_->SetUserName(commit(kUserEdit, Rules::Name::kUser));
  feature_->SetJobName(commit(kJobEdit, Rules::Name::kJob));
  feature_->SetPin(Rules::Pin(ReadEdit(kPinEdit, Rt::kNameRead)));
}

// Pressing Enter triggers OK without moving the focus, so the edit being typed in may not have had
// its kill-focus handling. The controls are therefore stored here first, and the PIN test then
// reads the settings, not the controls.
bool GJobRetentionWrapper::Commit() {
  OnCommand();
  Refresh(1);
  // An incomplete PIN passes when the mode does not need one: "12" is accepted with proof and hold
  // but refused with a private job.
  if (!Rules::PinNeeded(feature_->GetValue(), feature_->GetPinRequired(), feature_->HasHardDisk()) ||
      Rules::PinComplete(feature_->GetPin()))
    return true;
  MessageBox(dialog_, UIString(Rt::kPinNeeded, u"Type a PIN of four digits (0-9) for this job."),
             UIString(Rt::kNoticeCaption, u"For Your Information"), kMbIconHand);
  SetFocus(GetDlgItem(dialog_, ControlId(kPinEdit)));
  return false;
}

// Clearing the flag keeps one replacement from being announced again at the next exit from a name
// edit. The flag may also stem from a default name filled in earlier.
void GJobRetentionWrapper::ShowReplacedNotice() {
  if (!tableState_.replaced) return;
  MessageBox(dialog_, UIString(Rt::kReplacedNotice, u""), UIString(Rt::kNoticeCaption, u"For Your Information"),
             kMbIconHand);
  tableState_.replaced = false;
}

int32_t GJobRetentionWrapper::OnNameMessage(uint16_t code, int16_t entry, Rules::Name kind) {
  const WindowHandle edit = GetDlgItem(dialog_, ControlId(entry));
  switch (code) {
    case Nc::kEnKillFocus: {
      const WindowHandle cancel = GetDlgItem(dialog_, kIdCancel);
      // With a table, leaving the edit on the way to Cancel does nothing, so the user is not shown
      // a replacement notice for a name being given up. cancelPressed_ covers a Cancel that
      // arrives without the focus.
      if (table_.Present() && (GetFocus() == cancel || cancelPressed_)) return 0;
      const std::u16string text = ReadEdit(entry, Rt::kNameRead);
      const std::u16string ruled = NameRule(text, kind);
      if (table_.Present()) ShowReplacedNotice();
      // The ruled text must be in the edit before OnCommand, which reads the edit again instead of
      // taking `ruled`.
      if (ruled != text) SetWindowTextW(edit, ruled);
      OnCommand();
      Refresh(1);
      return 1;
    }
    case Nc::kEnChange: {
      // Reads up to 17 characters, one more than a name may have. A 17th character thus makes
      // `typed` differ from `text` and is removed from the edit; a read limited to 16 would not
      // notice it.
      const std::u16string text = ReadEdit(entry, Rt::kNameTyped);
      const std::u16string typed =
          table_.Present() ? text.substr(0, std::min(text.size(), Rules::kNameChars)) : Rules::Ascii(text);
      // Also ends the cycle when SetWindowTextW below raises another change notification: the
      // corrected text comes through the rule unchanged.
      if (typed == text) return 0;
      SetWindowTextW(edit, typed);
      if (kind == Rules::Name::kUser) feature_->SetUserName(typed);
      return 1;
    }
    case Nc::kEnSetFocus:
      return 0;
    default:
      return 0;
  }
}

// While the user types, non-digits and a fifth digit are taken out, so "12x" becomes "12". Storing
// waits until the focus leaves, and a short PIN is not reported before OK.
int32_t GJobRetentionWrapper::OnPinMessage(uint16_t code) {
  const WindowHandle edit = GetDlgItem(dialog_, ControlId(kPinEdit));
  if (code != Nc::kEnKillFocus && code != Nc::kEnChange) return 0;
  const std::u16string text = ReadEdit(kPinEdit, Rt::kNameRead);
  const std::u16string pin = Rules::Pin(text);
  if (pin != text) SetWindowTextW(edit, pin);
  if (code == Nc::kEnChange) return 0;
  OnCommand();
  Refresh(1);
  return 1;
}

int32_t GJobRetentionWrapper::OnMessage(uint32_t message, WParam wParam, LParam lParam) {
  if (message == Wm::kNotify) {
    const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
    // The page is losing activation, so what the controls hold is stored now, with no Refresh.
    if (header != nullptr && header->code == Nc::kPsnKillActive) OnCommand();
    return 0;
  }
  if (message != Wm::kCommand) return 0;
  const int32_t id = LoWord(wParam);
  const uint16_t code = HiWord(wParam);
  if (id == ControlId(kUserEdit)) return OnNameMessage(code, kUserEdit, Rules::Name::kUser);
  if (id == ControlId(kJobEdit)) return OnNameMessage(code, kJobEdit, Rules::Name::kJob);
  if (id == ControlId(kPinEdit)) return OnPinMessage(code);
  if (id == kIdCancel) {
    // Esc sends the Cancel command while the focus is still in an edit. The flag tells the
    // kill-focus handling that follows to leave the name alone.
    if (GetFocus() != GetDlgItem(dialog_, kIdCancel)) cancelPressed_ = true;
    return 0;
  }
  // The PIN box is handled with the mode buttons because it too decides whether the PIN edit is
  // enabled, which Refresh works out anew.
  for (int16_t entry : {kOff, kQuickCopy, kProofAndHold, kStoredJob, kPrivateJob, kRequirePin})
    if (id == ControlId(entry) && code == Nc::kBnClicked) {
      OnCommand();
      Refresh(1);
      return 1;
    }
  return 0;
}

// ---- dialog ----

GJobRetentionDialog::GJobRetentionDialog(GUISession* session, int32_t hasHelp)
    : GModalDialog(Rt::kTemplate, session, hasHelp, Rt::kHelp),
      wrapper_(new GJobRetentionWrapper(new GJobRetentionFeature(session))) {
  // The base class has been given only the template's id, so the template must be registered
  // before the dialog is shown.
  RegisterJobRetentionTemplate();
  // wrapper_ is kept so that DialogProc can call Commit; this class does not delete it.
  AddWrapper(wrapper_);
}

LResult GJobRetentionDialog::DialogProc(uint32_t message, WParam wParam, LParam lParam) {
  // Returning here keeps OK from the base class, so the dialog stays open. Commit runs for the OK
  // command alone; Cancel goes straight through.
  if (message == Wm::kCommand && LoWord(wParam) == kIdOk && !wrapper_->Commit()) return 0;
  return GModalDialog::DialogProc(message, wParam, lParam);
}

void RegisterJobRetentionTemplate() {
  using K = ControlKind;
  // Rectangles are left, top, right, bottom: OK spans 118 to 170 and Cancel starts at 176. The
  // control ids must agree with GJobRetentionWrapper::kTable, through which the wrapper reaches
  // the controls.
  RegisterDialogTemplate({Rt::kTemplate,
                          u"Job Retention Options",
                          {0, 0, 300, 238},
                          {{Rt::kOff, K::kRadioButton, u"Off", {12, 8, 150, 20}, true, true, 1},
                           {Rt::kQuickCopy, K::kRadioButton, u"Q&uick Copy", {12, 24, 150, 36}, true, true, 1},
                           {Rt::kProofAndHold, K::kRadioButton, u"Proof and &Hold", {12, 40, 150, 52}, true, true, 1},
                           {Rt::kStoredJob, K::kRadioButton, u"S&tored Job", {12, 56, 150, 68}, true, true, 1},
                           {Rt::kRequirePin, K::kCheckBox, u"&Require PIN to Print", {28, 72, 170, 84}},
                           {Rt::kPrivateJob, K::kRadioButton, u"Private &Job", {12, 88, 150, 100}, true, true, 1},
                           {Rt::kDescription, K::kStatic, u"", {12, 106, 292, 118}},
                           {Rt::kIdentityGroup, K::kGroupBox, u"Job &Identification", {7, 124, 293, 204}},
                           {Rt::kUserLabel, K::kStatic, u"User Name:", {15, 140, 80, 152}},
                           {Rt::kUserEdit, K::kEdit, u"", {82, 138, 200, 152}},
                           {Rt::kUserRule, K::kStatic, u"(A-Z, 0-9)", {206, 140, 286, 152}},
                           {Rt::kJobLabel, K::kStatic, u"Job Name:", {15, 160, 80, 172}},
                           {Rt::kJobEdit, K::kEdit, u"", {82, 158, 200, 172}},
                           {Rt::kJobRule, K::kStatic, u"(A-Z, 0-9)", {206, 160, 286, 172}},
                           {Rt::kPinLabel, K::kStatic, u"PIN:", {15, 180, 80, 192}},
                           {Rt::kPinEdit, K::kEdit, u"", {82, 178, 130, 192}},
                           {Rt::kPinRule, K::kStatic, u"(0-9)", {136, 180, 200, 192}},
                           {kIdOk, K::kDefaultButton, u"OK", {118, 214, 170, 230}},
                           {kIdCancel, K::kPushButton, u"Cancel", {176, 214, 228, 230}},
                           {kIdHelp, K::kPushButton, u"&Help", {234, 214, 286, 230}}}});
}
