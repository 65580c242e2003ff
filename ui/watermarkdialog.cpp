/*
 * Runs the dialog in which watermarks are created, edited and deleted, and the Edit button that
 * opens it. Each wrapper ties one group of controls to its own GWatermarkListFeature, and these
 * features meet in one working copy, so a change made through one wrapper appears in the others
 * when their Refresh finds a changed field. Control messages reach OnMessage, which writes to the
 * working copy; Commit is called for it when another watermark is chosen, New is pressed or the
 * dialog ends with OK. The mode tells whether the working copy is new, stored or edited, and
 * decides what the list shows.
 */
#include "ui/watermarkdialog.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "core/osfwin32.h"
#include "platform/base/utf.h"
#include "settings/attributecomposite.h"
#include "settings/media.h"
#include "settings/stringattribute.h"
#include "ui/pagepreview.h"
#include "ui/sharedcontrols.h"
#include "winnt40/attributeaccessor.h"
#include "winnt40/modaldialog.h"
#include "winnt40/uisession.h"
#include "winnt40/uiutil.h"

namespace W = WatermarkIds;
namespace WD = WatermarkDialogIds;
namespace M = WatermarkMode;

namespace {

constexpr uint32_t kWatermarkEmSetSel = 0x00B1, kWatermarkMbIconWarning = 0x30, kWatermarkMbOkCancel = 0x1;
// Limits the angle text as well as the size text; a minus sign counts as a character.
constexpr size_t kSizeTextLimit = 16;

// A signed decimal number of at most `limit` characters; false when the text is none.
bool ParseNumber(const std::u16string& text, size_t limit, int32_t* value) {
  // `value` is written on success alone, so a caller's variable keeps its old content when the
  // text is refused.
  if (text.empty() || text.size() > limit) return false;
  size_t i = 0;
  const bool negative = text[0] == u'-';
  if (negative) ++i;
  // A lone minus sign is not a number.
  if (i == text.size()) return false;
  int64_t n = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    // The value is held at 0x7FFFFFFF after every digit, so long input cannot overflow:
    // 99999999999 gives 2147483647, and with a minus sign -2147483647, which still fits 32 bits.
    n = std::min<int64_t>(n * 10 + (text[i] - u'0'), 0x7FFFFFFF);
  }
  *value = static_cast<int32_t>(negative ? -n : n);
  return true;
}

// Removes spaces only, not tabs, and turns text of nothing but spaces into an empty string. For "
// Draft " the first kept index is 2 and the last 6, so 5 characters are copied.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The modes in which the working copy holds something to commit. With kNone and kStored there is
// nothing new, so callers neither commit nor add the working name to the list.
bool IsEditing(int16_t mode) { return mode == M::kNew || mode == M::kNewEdited || mode == M::kStoredEdited; }

}  // namespace

// ---- font attributes ----

GWMFontWrapper::~GWMFontWrapper() { delete feature_; }

// Callback of the font enumeration; `context` is the wrapper that FillFaces passed as `this`. Only
// TrueType families enter the list, each with its character set as item data, which is later
// stored together with the face. Returning 1 keeps the enumeration going.
int32_t GWMFontWrapper::EnumMethodWrapper(const FontFamily& family, uint32_t fontType, LParam context) {
  auto* wrapper = reinterpret_cast<GWMFontWrapper*>(context);
  if ((fontType & kTrueTypeFontType) != 0) wrapper->face_.AddItem(family.face, family.charSet);
  return 1;
}

void GWMFontWrapper::FillFaces() {
  face_.ResetContent();
  EnumFontFamiliesW(&GWMFontWrapper::EnumMethodWrapper, reinterpret_cast<LParam>(this));
}

void GWMFontWrapper::FillShades() {
  shade_.ResetContent();
  // The string ids from kLightest to kDarkest must be consecutive. Each id serves both as the text
  // and as the item data, so a selection can be stored and found again without the text.
  for (uint16_t id = W::kLightest; id <= W::kDarkest; ++id) shade_.AddItem(UIString(id), id);
}

void GWMFontWrapper::FillColors() {
  colour_.ResetContent();
  // Gray must stay the first item: Refresh selects index 0 when colour is not available, and the
  // list then holds nothing else.
  colour_.AddItem(UIString(W::kGray), W::kGray);
  if (feature_->ColorAvailable() == 0) return;
  for (uint16_t id = W::kColourRed; id <= W::kColourMagenta; ++id) colour_.AddItem(UIString(id), id);
}

void GWMFontWrapper::FillStyles() {
  style_.ResetContent();
  for (uint16_t id = W::kRegular; id <= W::kBoldItalic; ++id) style_.AddItem(UIString(id), id);
}

// The combo boxes have to be attached before the Fill methods can add items to them.
void GWMFontWrapper::OnAttach() {
  face_.Attach(dialog_, static_cast<uint16_t>(WD::kFace));
  colour_.Attach(dialog_, static_cast<uint16_t>(WD::kColour));
  shade_.Attach(dialog_, static_cast<uint16_t>(WD::kShade));
  style_.Attach(dialog_, static_cast<uint16_t>(WD::kStyle));
  FillFaces();
  FillShades();
  FillColors();
  FillStyles();
}

// A nonzero `full` redraws unconditionally; otherwise the controls are touched only after a field
// of the working copy has changed.
void GWMFontWrapper::Refresh(int32_t full) {
  if (full == 0 && feature_->AnyFieldChanged() == 0) return;
  // A negative result means that the face is not in the list. The replacement is written back to
  // the working copy, so that the copy and the list name the same font.
  if (face_.SelectByText(feature_->WorkingFace()) < 0) {
    // A face the screen lacks: Arial, else the first family, is stored.
    if (face_.SelectByText("Arial") < 0) face_.SetCurSel(0);
    std::string face;
    if (face_.GetSelectedText(&face) > 0) {
      const LParam charset = face_.GetSelectedData();
      feature_->SetFontName(face);
      // A negative item data means no character set is known; 1 is the Windows default character
      // set.
      feature_->SetCharset(static_cast<int16_t>(charset < 0 ? 1 : charset));
    }
  }
  style_.SelectByData(feature_->StyleId());
  shade_.SelectByData(feature_->ShadeId());
  // Without colour the list is set by index and the colour id in the working copy stays as it is,
  // so it is not lost on a device that prints gray only.
  if (feature_->ColorAvailable() != 0)
    colour_.SelectByData(feature_->ColorId());
  else
    colour_.SetCurSel(0);
}

// Reacts to a changed selection alone. The result is 1 when the message was handled and 0 when it
// is left to others.
int32_t GWMFontWrapper::OnMessage(uint32_t message, WParam wParam, LParam) {
  if (message != Wm::kCommand || HiWord(wParam) != Nc::kCbnSelChange) return 0;
  switch (LoWord(wParam)) {
    case WD::kFace: {
      std::string face;
      if (face_.GetSelectedText(&face) > 0) {
        feature_->SetFontName(face);
        // The character set belongs to the chosen face, so both are stored together.
        feature_->SetCharset(static_cast<int16_t>(face_.GetSelectedData()));
      }
      break;
    }
    case WD::kShade:
      feature_->SetShade(static_cast<uint16_t>(shade_.GetSelectedData()));
      break;
    case WD::kColour:
      if (feature_->ColorAvailable() != 0) feature_->SetColor(static_cast<uint16_t>(colour_.GetSelectedData()));
      break;
    case WD::kStyle:
      feature_->SetStyle(static_cast<uint16_t>(style_.GetSelectedData()));
      break;
    default:
      return 0;
  }
  return 1;
}

// The whole group follows the kFontLock setting. The size and angle groups use the same setting,
// and the hint button beside the face list reads it too, so they lock together.
void GWMFontWrapper::Prepare() { SetState(feature_->GetDocumentInt(W::kFontLock)); }

// ---- list, New, Delete and the message ----

GWMListWrapper::~GWMListWrapper() { delete feature_; }

void GWMListWrapper::OnAttach() {
  list_.Attach(dialog_, static_cast<uint16_t>(WD::kList));
  SendDlgItemMessageW(dialog_, WD::kMessage, Cm::kEmLimitText, WD::kMessageLimit, 0);
}

// Lists the stored records and, while one is being edited, the working copy. With "Draft" stored
// and being renamed to "Final", the record "Draft" is left out and "Final" is added at the end, so
// the watermark appears once.
void GWMListWrapper::FillList() {
  list_.ResetContent();
  const int16_t mode = feature_->Mode();
  const std::string selected = feature_->Selected();
  const std::u16string none = UIString(W::kNone);
  ForEachChildOf(feature_->List(), [&](MPersistentComponent* record) {
    auto* name = dynamic_cast<GStringAttribute*>(record->FindById(W::kName));
    if (name == nullptr) return true;
    if (mode == M::kStoredEdited && name->String() == selected) return true;  // shown as the working copy
    // The record with an empty name is shown under the kNone text; SelectionChanged turns that
    // text back into the empty name.
    list_.AddString(name->String().empty() ? none : Utf8ToUtf16(name->String()));
    return true;
  });
  const std::string working = feature_->WorkingName();
  if (IsEditing(mode) && !working.empty()) list_.AddString(Utf8ToUtf16(working));
}

// The list is searched by the working name, or by the message when there is no name yet.
void GWMListWrapper::SelectWorking() {
  std::string name = feature_->WorkingName();
  if (name.empty()) name = feature_->WorkingMessage();
  list_.SelectByText(Utf8ToUtf16(name));
}

void GWMListWrapper::Refresh(int32_t full) {
  // The list is filled before the selection is set, because refilling it drops the selection.
  if (full != 0 || feature_->IsListChanged() != 0) FillList();
  if (full != 0 || feature_->IsSelectedChanged() != 0) {
    SelectWorking();
    SetDlgItemTextW(dialog_, WD::kMessage, Utf8ToUtf16(feature_->WorkingMessage()));
  }
  // The flag is cleared first, so the early return for a locked record leaves it at 0; it is set
  // again only at the end.
  feature_->SetEditableFlag(0);
  if (feature_->IsLockedRecord()) {
    // Item numbers are zero-based rows of kListTable: 1 is New, 2 is Delete and 3 is the message
    // field.
    if (feature_->Session()->TestFlag8() != 0) {
      EnableItem(2, 0);
      EnableItem(3, 0);
    }
    return;
  }
  EnableItem(2, feature_->Mode() != M::kNone ? 1 : 0);
  EnableItem(3, feature_->IsListFull() == 0 ? 1 : 0);
  feature_->SetEditableFlag(1);
}

// With a full list New is disabled, and the message field stays open only while a watermark is
// chosen: typing with mode kNone would start a new one, for which there is no room.
void GWMListWrapper::Prepare() {
  SetState(FeatureState::kShown);
  EnableItem(2, feature_->Mode() != M::kNone ? 1 : 0);
  if (feature_->IsListFull() == 0) {
    EnableItem(1, 1);
    return;
  }
  EnableItem(1, 0);
  EnableItem(3, feature_->Mode() != M::kNone ? 1 : 0);
}

void GWMListWrapper::NewWatermark() {
  // Commit comes first, while the mode and the working copy still describe the previous watermark;
  // the calls below overwrite both.
  feature_->Commit();
  feature_->SetMode(M::kNew);
  feature_->SetMessage(Utf16ToUtf8(UIString(W::kUntitled)));
  // Called after SetMessage, as in MessageChanged, so that the name is settled once the new
  // message is in place.
  feature_->SetUniqueName();
  feature_->MarkEditable();
  FillList();
  Refresh(1);
}

// Any answer but OK leaves everything untouched. After a deletion the mode is reset and the
// working copy reloaded before the controls are redrawn, so they do not show the deleted record.
void GWMListWrapper::DeleteWatermark() {
  if (MessageBox(dialog_, UIString(WD::kDeleteQuestion), UIString(WD::kWarning), kWatermarkMbIconWarning | kWatermarkMbOkCancel) != kIdOk)
    return;
  feature_->DeleteSelected();
  feature_->SetMode(M::kNone);
  feature_->LoadSelected();
  Refresh(1);
  // The Delete button had the focus and Refresh may just have disabled it, so the focus moves to
  // the list to keep the keyboard usable.
  SetFocus(GetDlgItem(dialog_, WD::kList));
}

void GWMListWrapper::SelectionChanged() {
  // Pending edits are committed before another record is loaded over them. A watermark whose
  // message field is empty is not committed, and its edits are dropped by LoadSelected.
  if (IsEditing(feature_->Mode()) && !WindowText(GetDlgItem(dialog_, WD::kMessage)).empty()) feature_->Commit();
  std::u16string text;
  list_.GetSelectedText(&text);
  const std::string name = text == UIString(W::kNone) ? std::string() : Utf16ToUtf8(text);
  feature_->SetSelected(name);
  feature_->LoadSelected();
  Refresh(1);
}

// `trim` is false for each change while typing and true when the field loses the focus. Trimming
// earlier would remove the space in "Top " before the user could go on to "Top Secret".
void GWMListWrapper::MessageChanged(bool trim) {
  std::string text = Utf16ToUtf8(WindowText(GetDlgItem(dialog_, WD::kMessage)));
  if (trim) text = Trimmed(text);
  // Text that the program itself puts into the field also raises a change notification and ends
  // here, so it does not count as an edit. Just after New this is also the moment when the whole
  // text is selected and focused, ready to be typed over.
  if (text == feature_->WorkingMessage()) {
    if (!trim && feature_->Mode() == M::kNew) {
      SendDlgItemMessageW(dialog_, WD::kMessage, kWatermarkEmSetSel, 0, -1);
      SetFocus(GetDlgItem(dialog_, WD::kMessage));
    }
    return;
  }
  // The kNone text stands for the empty name in the list, so a watermark of that name could not be
  // told apart from it. The field goes back to the last accepted message.
  if (text == Utf16ToUtf8(UIString(W::kNone))) {
    MessageBox(dialog_, UIString(WD::kReservedName), UIString(WD::kWarning), kWatermarkMbIconWarning);
    SetDlgItemTextW(dialog_, WD::kMessage, Utf8ToUtf16(feature_->WorkingMessage()));
    return;
  }
  feature_->SetMessage(text);
  feature_->SetUniqueName();
  // Only typing moves the mode on: none or new becomes new edited, and stored becomes stored
  // edited. The edited modes stay as they are, and losing the focus changes no mode.
  if (!trim) {
    const int16_t mode = feature_->Mode();
    if (mode == M::kNone || mode == M::kNew) feature_->SetMode(M::kNewEdited);
    if (mode == M::kStored) feature_->SetMode(M::kStoredEdited);
  }
  // Must follow the mode change, because FillList uses the mode to decide whether to hide the
  // stored record and add the working name.
  FillList();
  SelectWorking();
}

int32_t GWMListWrapper::OnMessage(uint32_t message, WParam wParam, LParam) {
  if (message != Wm::kCommand) return 0;
  const uint16_t id = LoWord(wParam);
  const uint16_t code = HiWord(wParam);
  if (id == WD::kNew && code == Nc::kBnClicked) {
    NewWatermark();
    return 1;
  }
  if (id == WD::kDelete && code == Nc::kBnClicked) {
    DeleteWatermark();
    return 1;
  }
  if (id == WD::kList && code == Nc::kLbnSelChange) {
    SelectionChanged();
    return 1;
  }
  if (id == WD::kMessage && (code == Nc::kEnChange || code == Nc::kEnKillFocus)) {
    MessageChanged(code == Nc::kEnKillFocus);
    return 1;
  }
  return 0;
}

// ---- size ----

GWMSizeWrapper::GWMSizeWrapper(GWatermarkListFeature* feature, const int32_t* table)
    : GWrapper(feature, table), feature_(feature), largest_(feature->GetSizeMax()), smallest_(feature->GetSizeMin()) {}

GWMSizeWrapper::~GWMSizeWrapper() { delete feature_; }

void GWMSizeWrapper::Show() {
  SetDlgItemTextW(dialog_, WD::kSize, utf::DecimalText(static_cast<uint16_t>(feature_->WorkingValue(W::kSize))));
}

void GWMSizeWrapper::OnAttach() {
  Show();
  // The low word is the upper limit and the high word the lower one, so this sets a maximum of 1
  // and a minimum of 0.
  SendDlgItemMessageW(dialog_, WD::kSizeArrows, Cm::kUdmSetRange, 0, static_cast<LParam>(MakeWParam(1, 0)));
  SendDlgItemMessageW(dialog_, WD::kSizeArrows, Cm::kUdmSetPos, 0, 0);
}

// Returns 0 for text that gives no usable size: not a number, not positive, or above the largest
// size. A value that is merely too small is raised. With limits of 8 and 200, "5" gives 8 and
// "201" gives 0.
int32_t GWMSizeWrapper::Parse() {
  int32_t value = 0;
  if (!ParseNumber(WindowText(GetDlgItem(dialog_, WD::kSize)), kSizeTextLimit, &value)) return 0;
  if (value <= 0 || value > largest_) return 0;
  return std::max<int32_t>(value, smallest_);
}

void GWMSizeWrapper::Step(int32_t delta) {
  // Stepping starts from the text in the field, even if it is not stored yet, and falls back to
  // the working size when the text is unusable.
  int32_t value = Parse();
  if (value == 0) value = feature_->WorkingValue(W::kSize);
  // std::clamp needs its lower bound not to exceed the upper one; the std::max guarantees that
  // even if the largest size were below the smallest.
  value = std::clamp<int32_t>(value + delta, smallest_, std::max(smallest_, largest_));
  feature_->SetSize(static_cast<int16_t>(value));
  Show();
}

int32_t GWMSizeWrapper::OnMessage(uint32_t message, WParam wParam, LParam lParam) {
  if (message == Wm::kCommand) {
    // The size is read when the field loses the focus, not at each key, so the "1" of a half-typed
    // "120" is never stored.
    if (LoWord(wParam) != WD::kSize || HiWord(wParam) != Nc::kEnKillFocus) return 0;
    const std::u16string shown = utf::DecimalText(static_cast<uint16_t>(feature_->WorkingValue(W::kSize)));
    if (WindowText(GetDlgItem(dialog_, WD::kSize)) != shown) {
      // A refused entry stores nothing, and Show then replaces it with the working size. An
      // accepted one is shown again as stored, for instance after being raised to the smallest
      // size.
      if (const int32_t value = Parse()) feature_->SetSize(static_cast<int16_t>(value));
      Show();
    }
    return 1;
  }
  if (message == Wm::kNotify) {
    const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
    if (header == nullptr || header->id != static_cast<uintptr_t>(WD::kSizeArrows) ||
        header->code != Nc::kUdnDeltaPos)
      return 0;
    // The arrows' range is 0..1: position 1 is a step up; they go back to 0.
    const auto position = SendDlgItemMessageW(dialog_, WD::kSizeArrows, Cm::kUdmGetPos, 0, 0);
    Step(position > 0 ? 1 : -1);
    SendDlgItemMessageW(dialog_, WD::kSizeArrows, Cm::kUdmSetPos, 0, 0);
    return 1;
  }
  // The message carries the handle of its control in lParam, so the id is looked up to leave other
  // scroll sources alone.
  if (message == Wm::kVScroll && GetDlgCtrlID(static_cast<WindowHandle>(lParam)) == WD::kSizeArrows) {
    if (LoWord(wParam) == Sb::kLineUp) Step(1);
    if (LoWord(wParam) == Sb::kLineDown) Step(-1);
    return 1;
  }
  return 0;
}

void GWMSizeWrapper::Refresh(int32_t full) {
  if (full != 0 || feature_->AnyFieldChanged() != 0) Show();
}

void GWMSizeWrapper::Prepare() { SetState(feature_->GetDocumentInt(W::kFontLock)); }

// ---- angle ----

GWMAngleWrapper::~GWMAngleWrapper() { delete feature_; }

void GWMAngleWrapper::OnAttach() {
  // Each limit travels in 16 bits, the largest in the low word and the smallest in the high word;
  // a negative limit such as -90 is sent as 0xFFA6.
  const WParam range = MakeWParam(static_cast<uint16_t>(largest_), static_cast<uint16_t>(smallest_));
  SendDlgItemMessageW(dialog_, WD::kAngleArrows, Cm::kUdmSetRange, 0, static_cast<LParam>(range));
}

// The angle of the page diagonal in whole degrees, cut off rather than rounded. A page of 2100 by
// 2970 gives atan(1.414), about 54.7, so 54; turned to 2970 by 2100 it gives 35. Unknown media or
// a width that is not positive gives 0, which also avoids a division by zero.
int16_t GWMAngleWrapper::DiagonalAngle() {
  GUISession* session = feature_->Session();
  GMedia* media = session->CapabilityAccessor().FindMediaAtResolution(
      feature_->GetDocumentInt(W::kPaperSize), feature_->GetDocumentInt(W::kOrientation),
      static_cast<uint16_t>(session->GetUniformResolution()));
  if (media == nullptr) return 0;
  const GMediaSize size = media->PaperSize();
  if (size.width <= 0) return 0;
  return static_cast<int16_t>(std::atan(static_cast<double>(size.height) / size.width) * 180.0 / std::numbers::pi);
}

void GWMAngleWrapper::Refresh(int32_t full) {
  if (full == 0 && feature_->AnyFieldChanged() == 0) return;
  const int16_t mode = feature_->WorkingValue(W::kAngleMode);
  CheckDlgButton(dialog_, WD::kDiagonal, mode == 1 ? kBstChecked : kBstUnchecked);
  CheckDlgButton(dialog_, WD::kHorizontal, mode == 0 ? kBstChecked : kBstUnchecked);
  CheckDlgButton(dialog_, WD::kAngle, mode != 0 && mode != 1 ? kBstChecked : kBstUnchecked);
  // Mode 1 is diagonal and 0 horizontal; any other value means a free angle, which OnCommand and
  // FromArrows store as 4.
  const bool free = mode != 0 && mode != 1;
  // Rows 3 and 4 of kAngleTable are the angle field and its arrows; they are usable for a free
  // angle only.
  EnableItem(3, free ? 1 : 0);
  EnableItem(4, free ? 1 : 0);
  int32_t shown = 0;
  if (mode == 1) shown = DiagonalAngle();
  if (free) {
    shown = feature_->WorkingValue(W::kAngle);
    // The arrows take over the current angle, so that the next click continues from the number
    // shown.
    SendDlgItemMessageW(dialog_, WD::kAngleArrows, Cm::kUdmSetPos, 0, shown);
  }
  SetDlgItemTextW(dialog_, WD::kAngleEdit, utf::DecimalText(shown));
}

// Decides from the radio buttons, not from the control that sent the message. The angle is stored
// along with the mode, so the working copy holds a matching number for a diagonal or horizontal
// text too.
void GWMAngleWrapper::OnCommand() {
  if (IsDlgButtonChecked(dialog_, WD::kDiagonal) == kBstChecked) {
    feature_->SetAngleMode(1);
    feature_->SetAngle(DiagonalAngle());
    return;
  }
  if (IsDlgButtonChecked(dialog_, WD::kHorizontal) == kBstChecked) {
    feature_->SetAngleMode(0);
    feature_->SetAngle(0);
    return;
  }
  int32_t angle = 0;
  // A number outside the limits is clamped, and text that is no number keeps the working angle.
  // Changing from diagonal to a free angle starts from the diagonal's number, since Refresh had
  // put it into the field.
  if (ParseNumber(WindowText(GetDlgItem(dialog_, WD::kAngleEdit)), kSizeTextLimit, &angle))
    angle = std::clamp<int32_t>(angle, smallest_, largest_);
  else
    angle = feature_->WorkingValue(W::kAngle);
  feature_->SetAngleMode(4);
  feature_->SetAngle(static_cast<int16_t>(angle));
}

void GWMAngleWrapper::FromArrows(int32_t position) {
  // A start position of -1 removes the selection from the angle field.
  SendDlgItemMessageW(dialog_, WD::kAngleEdit, kWatermarkEmSetSel, static_cast<WParam>(-1), 0);
  // Sets the free mode without asking the radio buttons; the Refresh below then checks the
  // matching one.
  feature_->SetAngleMode(4);
  feature_->SetAngle(static_cast<int16_t>(std::clamp<int32_t>(position, smallest_, largest_)));
  Refresh(1);
}

int32_t GWMAngleWrapper::OnMessage(uint32_t message, WParam wParam, LParam lParam) {
  const auto arrowsPosition = [&] {
    return static_cast<int32_t>(SendDlgItemMessageW(dialog_, WD::kAngleArrows, Cm::kUdmGetPos, 0, 0));
  };
  if (message == Wm::kVScroll) {
    FromArrows(arrowsPosition());
    return 1;
  }
  // Changes in the angle field are ignored until it loses the focus. Refresh writes to this field
  // itself, so reacting to each change would lead back into Refresh and would replace a number
  // while it is being typed.
  if (message == Wm::kCommand && LoWord(wParam) == WD::kAngleEdit && HiWord(wParam) != Nc::kEnKillFocus) return 0;
  if (message == Wm::kNotify) {
    const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
    if (header == nullptr || header->id == static_cast<uintptr_t>(WD::kAngleEdit)) return 0;
    // The arrows have no buddy here: their position is the angle.
    if (header->id == static_cast<uintptr_t>(WD::kAngleArrows)) {
      FromArrows(arrowsPosition());
      return 1;
    }
  } else if (message != Wm::kCommand) {
    return 0;
  }
  OnCommand();
  Refresh(1);
  return 1;
}

void GWMAngleWrapper::Prepare() { SetState(feature_->GetDocumentInt(W::kFontLock)); }

// ---- the Edit button ----

GWatermarkEditWrapper::GWatermarkEditWrapper(GWatermarkListFeature* feature, GModalDialog* dialog,
                                             const int32_t* table)
    : GWrapper(feature, table), feature_(feature), modal_(dialog) {}

// The reset has to be explicit: a member is destroyed only after the destructor body, when
// feature_ would already be gone.
GWatermarkEditWrapper::~GWatermarkEditWrapper() {
  // The dialog's features leave the shared state before this one does.
  modal_.reset();
  delete feature_;
}

void GWatermarkEditWrapper::OnCommand() {
  // The working copy is loaded from the current selection before the dialog opens, and the
  // selected name is kept in case the dialog is cancelled.
  feature_->LoadSelected();
  const std::string remembered = feature_->Selected();
  if (modal_->DoModal(dialog_, 0) == kIdOk) {
    // With OK, edits still pending in the working copy are committed before the page mode is set
    // for the selected name.
    if (IsEditing(feature_->Mode())) feature_->Commit();
    feature_->SetEditableFlag(0);
    feature_->SetPageModeForName(feature_->Selected());
    return;
  }
  // After any other result the earlier selection returns. It is looked up first because the
  // watermark may have been deleted in the dialog; if it is gone the mode becomes kNone, as it
  // does for the empty name.
  if (feature_->FindByName(remembered) != nullptr) {
    feature_->SetSelected(remembered);
    feature_->SetMode(remembered.empty() ? M::kNone : M::kStored);
  } else {
    feature_->SetMode(M::kNone);
  }
  // Refresh of the list group may have set the flag while the dialog was open, so both ways out
  // clear it.
  feature_->SetEditableFlag(0);
}

int32_t GWatermarkEditWrapper::OnMessage(uint32_t message, WParam wParam, LParam) {
  if (message != Wm::kCommand || LoWord(wParam) != W::kEditButton || HiWord(wParam) != Nc::kBnClicked) return 0;
  OnCommand();
  return 1;
}

void GWatermarkEditWrapper::Prepare() {
  // The button is disabled only when the permission setting is nonzero and the session's flag 8 is
  // not set; with the flag set the setting has no effect here.
  const bool barred =
      feature_->GetDocumentInt(W::kPermission) != 0 && feature_->Session()->TestFlag8() == 0;
  SetState(barred ? FeatureState::kDisabled : FeatureState::kShown);
}

// ---- the dialog ----

void RegisterWatermarkDialogTemplate() {
  using K = ControlKind;
  // Rectangles are left, top, right, bottom: the New button from 14 to 62 and 88 to 102 is 48 wide
  // and 14 high.
  RegisterDialogTemplate({WD::kTemplate,
                          u"Watermark Details",
                          {0, 0, 438, 216},
                          {{WD::kListGroup, K::kGroupBox, u"&Current Watermarks", {7, 7, 156, 108}},
                           {WD::kList, K::kListBox, u"", {14, 19, 149, 82}, true, true, 0, true},
                           {WD::kNew, K::kPushButton, u"&New", {14, 88, 62, 102}},
                           {WD::kListFullHint, K::kOwnerDraw, u"", {65, 89, 77, 101}},
                           {WD::kDelete, K::kPushButton, u"D&elete", {97, 88, 149, 102}},
                           {WD::kMessageGroup, K::kGroupBox, u"&Message Text", {7, 112, 156, 142}},
                           {WD::kMessage, K::kEdit, u"", {14, 124, 149, 136}},
                           {WD::kAngleGroup, K::kGroupBox, u"Message Angle", {7, 146, 156, 207}},
                           {WD::kDiagonal, K::kRadioButton, u"Dia&gonal", {14, 156, 100, 169}, true, true, 1},
                           {WD::kHorizontal, K::kRadioButton, u"&Horizontal", {14, 171, 100, 184}, true, true, 1},
                           {WD::kAngle, K::kRadioButton, u"Ang&le:", {14, 186, 68, 199}, true, true, 1},
                           {WD::kAngleEdit, K::kEdit, u"", {70, 186, 100, 199}},
                           {WD::kAngleArrows, K::kUpDown, u"", {100, 186, 110, 199}},
                           {WD::kFontGroup, K::kGroupBox, u"Font Attributes", {163, 7, 319, 148}},
                           {WD::kFaceLabel, K::kStatic, u"&Name:", {170, 18, 230, 31}},
                           {WD::kFace, K::kComboBox, u"", {170, 31, 296, 45}, true, true, 0, true},
                           {WD::kFontHint, K::kOwnerDraw, u"", {300, 32, 312, 44}},
                           {WD::kColourLabel, K::kStatic, u"C&olor:", {170, 48, 230, 61}},
                           {WD::kColour, K::kComboBox, u"", {170, 61, 296, 75}},
                           {WD::kShadeLabel, K::kStatic, u"&Shading:", {170, 78, 230, 91}},
                           {WD::kShade, K::kComboBox, u"", {170, 91, 296, 105}},
                           {WD::kSizeLabel, K::kStatic, u"Si&ze:", {170, 110, 204, 123}},
                           {WD::kSize, K::kEdit, u"", {206, 110, 240, 123}},
                           {WD::kSizeArrows, K::kUpDown, u"", {240, 110, 250, 123}},
                           {WD::kStyleLabel, K::kStatic, u"St&yle:", {168, 128, 204, 141}},
                           {WD::kStyle, K::kComboBox, u"", {206, 127, 296, 141}},
                           {PreviewIds::kControl, K::kOwnerDraw, u"", {326, 7, 431, 112}},
                           {kIdOk, K::kDefaultButton, u"OK", {275, 194, 325, 208}},
                           {kIdCancel, K::kPushButton, u"Cancel", {328, 194, 378, 208}},
                           {kIdHelp, K::kPushButton, u"&Help", {381, 194, 431, 208}}}});
}

// The template is registered before the dialog that refers to it by id is created.
// GWatermarkEditWrapper destroys the dialog it is given.
GModalDialog* BuildWatermarkDialog(GUISession* session) {
  RegisterWatermarkDialogTemplate();
  auto* dialog = new GModalDialog(WD::kTemplate, session, 1, WD::kHelp);
  // Each row pairs a control id with a second number, -1 where there is none, and 0, 0 ends the
  // table. The tables are static because the wrappers get plain pointers to them and live on after
  // this function returns.
  static const int32_t kFontTable[] = {WD::kFace,       515, WD::kShade,      516, WD::kStyle,      517,
                                       WD::kColour,     523, WD::kFaceLabel,  515, WD::kColourLabel, 523,
                                       WD::kShadeLabel, 516, WD::kStyleLabel, 517, WD::kFontGroup,  -1,
                                       0,              0};
  // The row order matters: GWMListWrapper enables controls by row number, so a new row belongs
  // after the message row.
  static const int32_t kListTable[] = {WD::kList,      510, WD::kNew,          511, WD::kDelete,    512,
                                       WD::kMessage,   521, WD::kListGroup,    -1,  WD::kMessageGroup, -1,
                                       0,             0};
  static const int32_t kSizeTable[] = {WD::kSize, 518, WD::kSizeArrows, 518, WD::kSizeLabel, 518, 0, 0};
  // GWMAngleWrapper addresses the field and the arrows as rows 3 and 4, so rows must not be
  // inserted before them.
  static const int32_t kAngleTable[] = {WD::kDiagonal,  513, WD::kHorizontal,  514, WD::kAngle,      519,
                                        WD::kAngleEdit, 520, WD::kAngleArrows, 524, WD::kAngleGroup, -1,
                                        0,             0};
  static const int32_t kFontHintTable[] = {WD::kFontHint, -1, 0, 0};
  static const int32_t kListHintTable[] = {WD::kListFullHint, -1, 0, 0};
  // Every wrapper gets a feature of its own, because its destructor deletes it; a shared one would
  // be deleted twice.
  dialog->AddWrapper(new GWMFontWrapper(new GWatermarkListFeature(session), kFontTable));
  dialog->AddWrapper(
      new GHintButtonWrapper(new GHintFeature(session, W::kFontLock, W::kFontLock + 1), kFontHintTable, 0));
  dialog->AddWrapper(new GWMListWrapper(new GWatermarkListFeature(session), kListTable));
  dialog->AddWrapper(new GWMSizeWrapper(new GWatermarkListFeature(session), kSizeTable));
  dialog->AddWrapper(new GWMAngleWrapper(new GWatermarkListFeature(session), kAngleTable));
  dialog->AddWrapper(new GHintButtonWrapper(new GHintFeature(session, W::kListFullState, W::kListFullText),
                                            kListHintTable, 0));
  // The preview shows the watermark being edited before it is stored.
  auto editing = std::make_shared<GWatermarkListFeature>(session);
  AddPagePreview(dialog, session, [editing]() -> MPersistentComponent* { return editing->Working(); });
  // Comes last, when all wrappers and the preview have been added to the dialog.
  dialog->BuildControlTable();
  return dialog;
}
