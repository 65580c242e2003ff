/*
 * Runs the Custom Paper Size dialog and the button that opens it. Four wrappers handle the name,
 * the height, the width and the units, each owning its own collection on the same session. They do
 * not call each other: one changes the working size or a setting, and the others pick that up in
 * Refresh. The name wrapper moves between save, delete and rename modes, which decide what its one
 * button does. OpenCustomPaperDialog must load a working size before the dialog runs, because the
 * wrappers edit that size.
 */
#include "ui/custompaperdialog.h"

#include <charconv>
#include <cmath>

#include "core/osfactry.h"
#include "core/osfwin32.h"
#include "winnt40/modaldialog.h"
#include "winnt40/uisession.h"
#include "winnt40/uiutil.h"

namespace CP = CustomPaperIds;

namespace {

constexpr uint32_t kMbOkCancel = 0x01, kMbYesNo = 0x04, kMbIconError = 0x10, kMbIconQuestion = 0x20,
                   kMbIconWarning = 0x30;
constexpr int32_t kIdNo = 7;
constexpr uint32_t kCustomPaperEmSetSel = 0x00B1;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Text made of blanks alone becomes empty, which the button handler treats as no name.
std::string Trim(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// The user's decimal separator: "sDecimal" when it is one character, else a point.
char16_t DecimalSeparator() {
  // Refresh writes this character and ParseEdit looks for it, so a displayed number can be read
  // back. A longer separator is not used because ParseEdit replaces a single character.
  GOSFactory* factory = GetOSFactory();
  const std::u16string text =
      factory != nullptr ? factory->ReadUserString("Control Panel\\International", "sDecimal", u".") : u".";
  return text.size() == 1 ? text[0] : u'.';
}

// Widens byte by byte, which is right only for 7-bit text such as the digits passed here.
std::u16string Ascii(const std::string& text) { return {text.begin(), text.end()}; }

// The dialog's controls; places follow the dialog's layout.
void RegisterCustomPaperTemplate() {
  using K = ControlKind;
  // The inch and millimetre labels share the same rectangle; GCustomDimensionWrapper::Refresh
  // shows one and hides the other.
  const std::u16string inches = u"in.", millimetres = u"mm.";
  RegisterDialogTemplate(
      {CP::kTemplate,
       u"Custom Paper Size",
       {0, 0, 262, 168},
       {{CP::kNameGroup, K::kGroupBox, u"Custom Paper Size &Name", {7, 5, 255, 44}},
        {CP::kNameCombo, K::kComboBox, u"", {15, 21, 175, 35}, true, true, 0, true},
        {CP::kNameButton, K::kDefaultButton, u"Sa&ve", {183, 20, 247, 36}},
        {CP::kSizeGroup, K::kGroupBox, u"Paper Size", {7, 50, 255, 126}},
        {CP::kWidthLabel, K::kStatic, u"&Width:", {15, 68, 70, 78}},
        {CP::kWidthEdit, K::kEdit, u"", {72, 65, 122, 79}},
        {CP::kWidthArrows, K::kUpDown, u"", {122, 65, 132, 79}},
        {CP::kWidthInches, K::kStatic, inches, {137, 68, 167, 78}},
        {CP::kWidthMillimetres, K::kStatic, millimetres, {137, 68, 167, 78}, false},
        {CP::kWidthIcon, K::kStatic, u"", {175, 64, 183, 80}},
        {CP::kWidthIcon2, K::kStatic, u"", {185, 64, 193, 80}},
        {CP::kHeightLabel, K::kStatic, u"&Length:", {15, 98, 70, 108}},
        {CP::kHeightEdit, K::kEdit, u"", {72, 95, 122, 109}},
        {CP::kHeightArrows, K::kUpDown, u"", {122, 95, 132, 109}},
        {CP::kHeightInches, K::kStatic, inches, {137, 98, 167, 108}},
        {CP::kHeightMillimetres, K::kStatic, millimetres, {137, 98, 167, 108}, false},
        {CP::kHeightIcon, K::kStatic, u"", {175, 94, 183, 110}},
        {CP::kHeightIcon2, K::kStatic, u"", {185, 94, 193, 110}},
        {CP::kUnitsButton, K::kPushButton, u"&Use Millimeters", {7, 138, 107, 156}},
        {CP::kClose, K::kPushButton, u"Close", {191, 138, 255, 156}}}});
}

}  // namespace

// ---- name combo box and its button ----

GCustomPaperNameWrapper::GCustomPaperNameWrapper(GCustomPaperCollection* collection, const int32_t* table)
    : GWrapper(collection, table), collection_(collection) {}

// The wrapper owns its collection, so a collection must not be given to two wrappers.
GCustomPaperNameWrapper::~GCustomPaperNameWrapper() { delete collection_; }

void GCustomPaperNameWrapper::OnAttach() {
  combo_.Attach(dialog_, CP::kNameCombo);
  combo_.LimitText(static_cast<int32_t>(CP::kMaxNameLength));
  // The list has to be filled before SelectByData below can find the paper's entry.
  FillNameList();
  const int16_t paper = collection_->GetValue();
  // For a standard paper, or a custom key no longer listed, the working size loaded before the
  // dialog opened stays and only its name is replaced.
  if (collection_->FindByKey(paper) == nullptr || paper < CP::kFirstKey || paper > CP::kLastKey) {
    SetUntitled();
    SetButtonMode(CP::kSave);
    return;
  }
  SetButtonMode(CP::kDelete);
  combo_.SelectByData(paper);
  collection_->LoadWorking(paper);
}

// The mode value is also the text id of the button's label. In delete mode Close becomes the
// default button, so the Enter key does not start a deletion.
void GCustomPaperNameWrapper::SetMode(uint16_t mode) {
  mode_ = mode;
  SendMessageW(dialog_, Wm::kDmSetDefId, mode == CP::kDelete ? CP::kClose : CP::kNameButton, 0);
}

// SetMode alone leaves the old label standing; this also rewrites it.
void GCustomPaperNameWrapper::SetButtonMode(uint16_t mode) {
  SetMode(mode);
  UpdateDlgItemText(dialog_, CP::kNameButton, UIString(mode));
}

// The edit text and the working name are set together because leaving the combo box copies the
// text back into the name.
void GCustomPaperNameWrapper::SetUntitled() {
  const std::u16string untitled = UIString(CP::kUntitled);
  collection_->SetWorkingName(Utf16ToUtf8(untitled));
  combo_.ReplaceEditText(untitled);
}

void GCustomPaperNameWrapper::FillNameList() {
  combo_.ResetContent();
  // The collection remembers its position between calls, so a refill without this would start
  // where the last one ended.
  collection_->ResetIterator();
  std::string name;
  int16_t key = 0;
  // The key travels as the item's data, which is how a selection later leads back to its size.
  while (collection_->NextCustomPaper(&name, &key))
    if (!name.empty() && key >= CP::kFirstKey && key <= CP::kLastKey) combo_.AddItem(Utf8ToUtf16(name), key);
}

// Takes the name as a parameter because during a rename the size has to be compared with the one
// stored under the old name.
bool GCustomPaperNameWrapper::StoredSizeEquals(const std::string& name) {
  GCustomMediaSize* stored = collection_->FindByName(name);
  GCustomMediaSize* working = collection_->Working();
  return stored != nullptr && working != nullptr &&
         stored->GetSizeInUnit(kUnitMicrometre) == working->GetSizeInUnit(kUnitMicrometre);
}

void GCustomPaperNameWrapper::Refresh(int32_t full) {
  if (full == 0 && collection_->IsChanged() == 0) return;
  // While the working size carries a standard form's name, the list, the mode and the selection
  // stay as they are and only the button is redrawn.
  if (!collection_->IsStandardFormName()) {
    if (collection_->IsListChanged()) FillNameList();
    // A stored size that was edited is no longer the one Delete would remove. If "Card" is stored
    // as 400 by 600 and the width becomes 410, the sizes differ and the edit turns into a new,
    // untitled size to save.
    if (mode_ == CP::kDelete && !collection_->WorkingEqualsStored()) {
      SetMode(CP::kSave);
      SetUntitled();
    }
    // Once the size differs from the one stored under the old name, this is no longer just a
    // rename. The typed text stays, and the button saves it as a new size.
    if (mode_ == CP::kRename && !StoredSizeEquals(nameBeforeRename_)) SetMode(CP::kSave);
    // Selects the entry by the stored record's key, since a refill empties the combo box and keys
    // may have moved. During a rename this is left out because it would replace the text being
    // typed.
    if (mode_ != CP::kRename && collection_->WorkingEqualsStored()) {
      if (GCustomMediaSize* stored = collection_->FindByName(collection_->WorkingName()))
        combo_.SelectByData(stored->GetMediaKey());
    }
  }
  // The SetMode calls above do not touch the label, so it is brought into line here.
  SetButtonMode(mode_);
}

void GCustomPaperNameWrapper::FocusCombo() { SetFocus(GetDlgItem(dialog_, CP::kNameCombo)); }

void GCustomPaperNameWrapper::Problem(uint16_t textId, uint32_t style) {
  MessageBox(dialog_, UIString(textId), UIString(CP::kProblemCaption), style);
}

int32_t GCustomPaperNameWrapper::MediaNameCallback(const std::u16string& name, void* context) {
  auto* self = static_cast<GCustomPaperNameWrapper*>(context);
  const std::u16string working = Utf8ToUtf16(self->collection_->WorkingName());
  auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  const bool same = name.size() == working.size() &&
                    std::equal(name.begin(), name.end(), working.begin(),
                               [&](char16_t a, char16_t b) { return fold(a) == fold(b); });
  return same ? 0 : 1;
}

bool GCustomPaperNameWrapper::IsStandardName() {
  return collection_->EnumStandardNames(&GCustomPaperNameWrapper::MediaNameCallback, this) == 0;
}

void GCustomPaperNameWrapper::SaveNew() {
  // Checked before the question about replacing, since a standard form cannot be replaced.
  if (collection_->IsStandardFormName()) {
    Problem(CP::kStandardExists, kMbIconError);
    SetUntitled();
    FocusCombo();
    return;
  }
  // The match ignores ASCII case, so "CARD" finds "Card". If the user agrees, the working size
  // takes the stored spelling before it is saved.
  if (GCustomMediaSize* existing = collection_->FindByName(collection_->WorkingName())) {
    if (MessageBox(dialog_, UIString(CP::kAskReplace), UIString(CP::kProblemCaption), kMbIconQuestion | kMbYesNo) ==
        kIdNo) {
      FocusCombo();
      return;
    }
    // Replaced in place under the stored name: a failed save loses nothing.
    collection_->SetWorkingName(existing->Name());
  }
  switch (collection_->SaveWorking()) {
    case GCustomSaveResult::kSaved:
      // Delete mode doubles as the sign of success: Rename tests it to learn whether the new form
      // was stored.
      SetButtonMode(CP::kDelete);
      return;
    case GCustomSaveResult::kStandardName:
      Problem(CP::kStandardExists, kMbIconError);
      break;
    case GCustomSaveResult::kTooMany:
      Problem(CP::kTooMany, kMbIconError);
      break;
    case GCustomSaveResult::kRefused:
      Problem(CP::kNotSaved, kMbIconError);
      break;
  }
  // Reached only by the failures. Mode and name stay, so the user can correct the name and press
  // the button again.
  FocusCombo();
}

void GCustomPaperNameWrapper::Rename() {
  // This tests the working size's present name, not the typed one; SaveNew tests the new name
  // after it has been set.
  if (collection_->IsStandardFormName()) {
    Problem(CP::kStandardExists, kMbIconError);
    FocusCombo();
    return;
  }
  std::string newName;
  // The new name comes from the combo box because in rename mode typed text is not copied to the
  // working size.
  combo_.GetEditText(&newName);
  newName = BoundedName(Trim(newName));
  // ASCII case is ignored here, so changing "Card" to "CARD" counts as a name already taken.
  if (collection_->FindByName(newName) != nullptr) {
    Problem(CP::kNameTaken, kMbIconError);
    FocusCombo();
    return;
  }
  // The new form is stored first; the old one goes only once that worked.
  const std::string oldName = nameBeforeRename_;
  // Determined before the save, because it decides whether the old form may go. If the size was
  // edited too, the old form stays and the result is an additional size.
  const bool renamed = StoredSizeEquals(oldName);
  collection_->SetWorkingName(newName);
  SaveNew();
  // The mode was kRename on the way in, so kDelete here proves that SaveNew succeeded. After a
  // failure the old form is untouched.
  if (mode_ != CP::kDelete || !renamed) return;
  collection_->DeleteStored(oldName);
  // Deleting the old form can move the new one: with the old at 16385 and the new at 16387, the
  // new ends at 16386. The working size still holds the earlier key until this step.
  if (GCustomMediaSize* stored = collection_->FindByName(newName)) {
    if (GCustomMediaSize* working = collection_->Working()) working->SetMediaKey(stored->GetMediaKey());
  }
}

void GCustomPaperNameWrapper::DeleteCurrent() {
  collection_->DeleteWorking();
  // The mode is still kDelete here; Refresh changes it to kSave once the working size matches no
  // stored one.
  SetUntitled();
}

int32_t GCustomPaperNameWrapper::OnButton() {
  std::string text;
  combo_.GetEditText(&text);
  // In delete mode the text names a stored form and is left alone. Otherwise the trimmed,
  // shortened name is written back so that the user sees what will be stored.
  if (mode_ != CP::kDelete) {
    text = BoundedName(Trim(text));
    combo_.ReplaceEditText(Utf8ToUtf16(text));
  }
  // An empty name becomes the untitled text, and in save mode the size is then stored under it. In
  // rename mode a typed name is kept out of the working size until Rename has found it free.
  if (text.empty())
    SetUntitled();
  else if (mode_ != CP::kRename)
    collection_->SetWorkingName(text);
  if (mode_ == CP::kSave) {
    SaveNew();
  } else if (mode_ == CP::kRename) {
    Rename();
  } else if (MessageBox(dialog_, UIString(CP::kAskDelete), UIString(CP::kWarningCaption), kMbIconWarning | kMbOkCancel) ==
             kIdOk) {
    DeleteCurrent();
  }
  return 1;
}

int32_t GCustomPaperNameWrapper::OnMessage(uint32_t message, WParam wParam, LParam) {
  if (message != Wm::kCommand) return 0;
  const uint16_t id = LoWord(wParam), code = HiWord(wParam);
  if (id == CP::kClose) {
    // Only in delete mode does the selection stand for a stored form, which then becomes the paper
    // size. In other modes closing leaves the paper size alone.
    if (mode_ != CP::kDelete) return 0;
    const LParam key = combo_.GetSelectedData();
    // The range is tested on the full LParam before narrowing to 16 bits, so a value that names no
    // custom size is ignored.
    if (key >= CP::kFirstKey && key <= CP::kLastKey) collection_->SetValue(static_cast<int16_t>(key));
    return 1;
  }
  if (id == CP::kNameButton) return OnButton();
  if (id != CP::kNameCombo) return 0;
  std::string text;
  switch (code) {
    case Nc::kCbnSelChange: {
      const LParam key = combo_.GetSelectedData();
      if (key < CP::kFirstKey || key > CP::kLastKey) return 0;
      SetButtonMode(CP::kDelete);
      // Replaces the working size with a copy of the chosen one; unsaved edits are dropped.
      collection_->LoadWorking(static_cast<int16_t>(key));
      return 1;
    }
    case Nc::kCbnEditChange:
      // The first keystroke in a stored name starts a rename and keeps the old name. Typing
      // "Card2" over "Card" remembers "Card" once; later keystrokes find kRename and leave it.
      if (mode_ == CP::kDelete) {
        nameBeforeRename_ = collection_->WorkingName();
        SetButtonMode(CP::kRename);
      }
      return 0;
    case Nc::kCbnKillFocus:
      combo_.GetEditText(&text);
      // Blanks at the ends are kept here; OnButton trims them before saving.
      text = BoundedName(text);
      if (text.empty())
        SetUntitled();
      else if (mode_ != CP::kRename)
        collection_->SetWorkingName(text);
      return 1;
    default:
      return 0;
  }
}

// ---- width and length ----

GCustomDimensionWrapper::GCustomDimensionWrapper(GCustomPaperCollection* collection, const int32_t* table, bool height)
    : GWrapper(collection, table), collection_(collection), height_(height) {}

GCustomDimensionWrapper::~GCustomDimensionWrapper() { delete collection_; }

uint32_t GCustomDimensionWrapper::Value() { return height_ ? collection_->GetHeight() : collection_->GetWidth(); }
uint32_t GCustomDimensionWrapper::Minimum() const { return height_ ? collection_->MinHeight() : collection_->MinWidth(); }
uint32_t GCustomDimensionWrapper::Maximum() const { return height_ ? collection_->MaxHeight() : collection_->MaxWidth(); }

// ControlId(0) to ControlId(3) serve as the edit box, the arrows, the inch label and the
// millimetre label. The first four pairs of kWidth and kHeight follow this order and must keep it.
void GCustomDimensionWrapper::OnAttach() {
  SendDlgItemMessageW(dialog_, ControlId(0), Cm::kEmLimitText, CP::kMaxNumberText, 0);
  // Only the arrows' direction is used.
  SendDlgItemMessageW(dialog_, ControlId(1), Cm::kUdmSetRange, 0, static_cast<LParam>(MakeWParam(1, 0)));
  SendDlgItemMessageW(dialog_, ControlId(1), Cm::kUdmSetPos, 0, 0);
  Refresh(1);
}

void GCustomDimensionWrapper::Refresh(int32_t full) {
  if (full == 0 && collection_->IsChanged() == 0) return;
  // Must run before Value() because it converts the working size; read earlier, the number could
  // still be in the other unit.
  const bool inches = collection_->GetUnits() == kUnitHundredthInch;
  ShowWindow(GetDlgItem(dialog_, ControlId(2)), inches ? kSwShow : kSwHide);
  ShowWindow(GetDlgItem(dialog_, ControlId(3)), inches ? kSwHide : kSwShow);
  const uint64_t value = Value();
  std::u16string text;
  if (inches) {
    // The remainder is padded to two digits: 825 shows as 8.25 and 805 as 8.05, not 8.5.
    const std::string hundredths = std::to_string(value % 100);
    text = Ascii(std::to_string(value / 100)) + DecimalSeparator() + Ascii(std::string(2 - hundredths.size(), '0') + hundredths);
  } else {
    // Micrometres are rounded to whole millimetres for display: 215900 shows as 216 while the
    // stored size keeps its exact value.
    text = Ascii(std::to_string((value + 500) / 1000));
  }
  UpdateDlgItemText(dialog_, ControlId(0), text);
}

// Answers false and leaves the output alone when the text does not start with a usable number.
// Text after the number is ignored, so "8.5 in" reads as 8.5.
bool GCustomDimensionWrapper::ParseEdit(uint64_t* value) {
  std::u16string typed = WindowText(GetDlgItem(dialog_, ControlId(0))).substr(0, CP::kMaxNumberText);
  const bool inches = collection_->GetUnits() == kUnitHundredthInch;
  // from_chars knows only the point. The first separator is replaced, and a typed point works as
  // well.
  if (inches)
    if (size_t at = typed.find(DecimalSeparator()); at != std::u16string::npos) typed[at] = u'.';
  // Only the leading ASCII part can be a number.
  std::string text;
  for (char16_t c : typed) {
    if (c > 0x7F) break;
    text.push_back(static_cast<char>(c));
  }
  size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  // from_chars does not accept a leading plus sign.
  if (at < text.size() && text[at] == '+') ++at;
  const char* first = text.data() + at;
  const char* last = text.data() + text.size();
  // Range-checked in 64 bits (or as a real number) before narrowing.
  if (inches) {
    double number = 0;
    // from_chars also accepts "inf" and "nan", hence the test for a finite number.
    if (std::from_chars(first, last, number).ec != std::errc() || !std::isfinite(number) || number < 0) return false;
    // 8.267 inches give 826.7 + 0.5 and so 827. The maximum is applied while the value is still a
    // double, since converting one too large for the integer type is undefined.
    const double hundredths = number * 100 + 0.5;
    *value = hundredths >= static_cast<double>(Maximum()) ? Maximum() : static_cast<uint64_t>(hundredths);
    return true;
  }
  uint64_t number = 0;  // at most 16 digits: times 1000 fits 64 bits
  // Only whole millimetres are read: "210.7" stops at the point and gives 210000 micrometres. A
  // minus sign is refused because the target is unsigned.
  if (std::from_chars(first, last, number).ec != std::errc()) return false;
  *value = number * 1000;
  return true;
}

void GCustomDimensionWrapper::Store(uint64_t value) {
  // With limits of 300 and 1200, 50 becomes 300 and 5000 becomes 1200. The limits are 32-bit
  // values, so the result fits the casts below.
  const uint64_t bounded = std::max<uint64_t>(Minimum(), std::min<uint64_t>(value, Maximum()));
  if (height_)
    collection_->SetHeight(static_cast<uint32_t>(bounded));
  else
    collection_->SetWidth(static_cast<uint32_t>(bounded));
}

void GCustomDimensionWrapper::OnCommand() {
  uint64_t value = 0;
  // Text that is not a number leaves the size alone; the Refresh that follows in the callers
  // restores the old number.
  if (ParseEdit(&value)) Store(value);
}

void GCustomDimensionWrapper::Step(bool up) {
  // Typed text is stored first so that the step starts from what the user sees.
  OnCommand();
  const bool inches = collection_->GetUnits() == kUnitHundredthInch;
  // One step is a tenth of an inch or one millimetre.
  const int64_t delta = inches ? 10 : 1000;
  int64_t next = static_cast<int64_t>(Value()) + (up ? delta : -delta);
  // Inch steps land on tenths: from 853, up gives 863 and then 860, down gives 843 and then 840.
  if (inches) next -= next % 10;
  // A negative result is raised to 0 before the cast; it would otherwise wrap to a huge number and
  // be stored as the maximum.
  Store(static_cast<uint64_t>(std::max<int64_t>(next, 0)));
  Refresh(1);
}

int32_t GCustomDimensionWrapper::OnMessage(uint32_t message, WParam wParam, LParam lParam) {
  if (message == Wm::kNotify && lParam != 0) {
    const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
    // Notifications from other controls, including the other dimension's arrows, are not handled
    // here.
    if (header->code != Nc::kUdnDeltaPos || header->id != static_cast<uintptr_t>(ControlId(1))) return 0;
    // The arrows rest at 0: a move to 1 is up, anything else down.
    const LResult position = SendDlgItemMessageW(dialog_, ControlId(1), Cm::kUdmGetPos, 0, 0);
    // Back to rest, so that the next click is again measured from 0.
    SendDlgItemMessageW(dialog_, ControlId(1), Cm::kUdmSetPos, 0, 0);
    Step(position > 0);
    return 1;
  }
  if (message == Wm::kVScroll) {
    // A start of -1 removes the selection in the edit box.
    SendDlgItemMessageW(dialog_, ControlId(0), kCustomPaperEmSetSel, static_cast<WParam>(-1), 0);
    return 1;
  }
  if (message != Wm::kCommand || LoWord(wParam) != ControlId(0)) return 0;
  switch (HiWord(wParam)) {
    case Nc::kEnKillFocus:
      OnCommand();
      // Redraws in full because refused or bounded input may change no setting while the box still
      // shows what was typed.
      Refresh(1);
      return 1;
    case Nc::kEnSetFocus:
      // From 0 to -1 selects the whole text, so typing replaces the old number.
      SendDlgItemMessageW(dialog_, ControlId(0), kCustomPaperEmSetSel, 0, -1);
      return 1;
    default:
      return 0;
  }
}

// ---- units ----

GCustomUnitsWrapper::GCustomUnitsWrapper(GCustomPaperCollection* collection, const int32_t* table)
    : GWrapper(collection, table), collection_(collection) {}

GCustomUnitsWrapper::~GCustomUnitsWrapper() { delete collection_; }

int32_t GCustomUnitsWrapper::OnMessage(uint32_t message, WParam, LParam) {
  if (message != Wm::kCommand) return 0;
  // Converts the working size and stores the unit. The width and height wrappers convert their own
  // limits when their Refresh asks for the unit.
  collection_->SetUnits(collection_->GetUnits() == kUnitHundredthInch ? kUnitMicrometre : kUnitHundredthInch);
  SetFocus(GetDlgItem(dialog_, CP::kUnitsButton));
  return 1;
}

void GCustomUnitsWrapper::Refresh(int32_t full) {
  if (full == 0 && collection_->IsChanged() == 0) return;
  const bool inches = collection_->GetUnits() == kUnitHundredthInch;
  // The label names the unit that a click switches to, not the one in use.
  UpdateDlgItemText(dialog_, CP::kUnitsButton, UIString(inches ? CP::kUseMillimetres : CP::kUseInches));
}

// ---- the Paper page's button ----

GCustomPaperButtonWrapper::GCustomPaperButtonWrapper(GCustomPaperCollection* collection, const int32_t* table,
                                                     GModalDialog* dialog)
    : GWrapper(collection, table), collection_(collection), dialog_(dialog) {}

// Both objects belong to this wrapper. The dialog's wrappers were given collections of their own,
// so this one is not shared with them.
GCustomPaperButtonWrapper::~GCustomPaperButtonWrapper() {
  delete dialog_;
  delete collection_;
}

// Here dialog_ is the modal dialog itself, not a window handle as in the other wrappers; Dialog()
// supplies the owner window.
void GCustomPaperButtonWrapper::OnCommand() { OpenCustomPaperDialog(dialog_, collection_, Dialog()); }

void GCustomPaperButtonWrapper::Prepare() {
  // Through SetState only: it remembers what it enabled, so a button disabled
  // behind its back would stay disabled once the lock is lifted.
  const int16_t state = collection_->GetState();
  // The lock disables the button only where it would be shown; a hidden button stays hidden.
  SetState(state == FeatureState::kShown && !collection_->IsCustomAllowed() ? FeatureState::kDisabled : state);
}

// ---- composition ----

GModalDialog* BuildCustomPaperDialog(GUISession* session, int32_t hasHelp) {
  RegisterCustomPaperTemplate();
  // Each table ends with a pair of zeros. The wrappers receive bare pointers, and static storage
  // keeps the tables valid after this function returns.
  static const int32_t kName[] = {CP::kNameCombo, 218, CP::kNameButton, 217, CP::kClose, 221, CP::kNameGroup, -1, 0, 0};
  static const int32_t kHeight[] = {CP::kHeightEdit,   211, CP::kHeightArrows,      211, CP::kHeightInches, -1,
                                    CP::kHeightMillimetres, -1, CP::kHeightLabel, 211, 0,                0};
  static const int32_t kWidth[] = {CP::kWidthEdit,  212, CP::kWidthArrows, 212, CP::kWidthInches, -1, CP::kWidthMillimetres,
                                   -1,             CP::kWidthLabel, 212, CP::kWidthIcon, -1, CP::kWidthIcon2, -1,
                                   CP::kHeightIcon, -1, CP::kHeightIcon2, -1, CP::kSizeGroup, -1, 0, 0};
  static const int32_t kUnits[] = {CP::kUnitsButton, 213, 0, 0};
  auto* dialog = new GModalDialog(CP::kTemplate, session, hasHelp, CP::kHelpContext);
  // Each wrapper gets a new collection because its destructor deletes the one it holds. The
  // control table is built after the last wrapper has been added.
  dialog->AddWrapper(new GCustomPaperNameWrapper(new GCustomPaperCollection(session), kName));
  dialog->AddWrapper(new GCustomHeightWrapper(new GCustomPaperCollection(session), kHeight));
  dialog->AddWrapper(new GCustomWidthWrapper(new GCustomPaperCollection(session), kWidth));
  dialog->AddWrapper(new GCustomUnitsWrapper(new GCustomPaperCollection(session), kUnits));
  dialog->BuildControlTable();
  return dialog;
}

LResult OpenCustomPaperDialog(GModalDialog* dialog, GCustomPaperCollection* collection, WindowHandle owner) {
  // Runs before the dialog so that its controls find a size for the current paper. It also
  // discards a size left from an earlier opening.
  collection->LoadWorking(collection->GetValue());
  return dialog->DoModal(owner, 0);
}

void AddCustomPaperControls(GPropertyPage* page, GUISession* session, int32_t hasHelp) {
  static const int32_t kButton[] = {CP::kCustomButton, 206, 0, 0};
  // The dialog is built once together with the page and reused for each click; the button wrapper
  // deletes it.
  page->AddWrapper(
      new GCustomPaperButtonWrapper(new GCustomPaperCollection(session), kButton, BuildCustomPaperDialog(session, hasHelp)));
}
