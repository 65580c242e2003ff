/*
 * Lays out the tab and keeps its copies and orientation controls in step with the document
 * settings. ComposeBasicsPage registers the template and adds one wrapper per control group, each
 * holding a feature that reads and writes the setting. Refresh carries a value from the feature to
 * the controls, and OnCommand carries it back after clamping or combining the inputs. A change
 * between portrait and landscape also rewrites the duplex binding. The page is hooked up by a
 * static initializer at the end.
 */
#include "ui/basicspage.h"

#include <algorithm>
#include <string>

#include "platform/base/utf.h"
#include "platform/dialog/window.h"
#include "settings/media.h"
#include "ui/aboutbox.h"
#include "ui/pagepreview.h"
#include "ui/quicksets.h"
#include "winnt40/attributeaccessor.h"
#include "winnt40/modaldialog.h"
#include "winnt40/pagebuilders.h"
#include "winnt40/uisession.h"

namespace B = BasicsIds;

namespace {

constexpr uint32_t kEnKillFocus = 0x200;
constexpr uint32_t kEmSetSel = 0x00B1;

// Of the four angles used here, 90 and 270 are landscape.
bool IsPortrait(int16_t angle) { return angle == 0 || angle == 180; }

// The dialog of the tab; its controls' places follow the tab's layout.
void RegisterBasicsTemplate() {
  using K = ControlKind;
  // Rectangles are left, top, right, bottom: the arrows start at 55, where the edit box ends. The
  // Copy and Copies labels share one rectangle, and ShowCountLabel shows one at a time.
  RegisterDialogTemplate({B::kTemplate,
                          u"Basics",
                          {0, 0, 318, 258},
                          {{B::kCopiesGroup, K::kGroupBox, u"Copies", {7, 7, 190, 60}},
                           {B::kCopiesEdit, K::kEdit, u"1", {15, 25, 55, 39}},
                           {B::kCopiesArrows, K::kUpDown, u"", {55, 25, 65, 39}},
                           {B::kCopyLabel, K::kStatic, u"&Copy", {70, 28, 130, 40}},
                           {B::kCopiesLabel, K::kStatic, u"&Copies", {70, 28, 130, 40}, false},
                           {B::kOrientationGroup, K::kGroupBox, u"Orientation", {7, 66, 190, 130}},
                           {B::kPortrait, K::kRadioButton, u"&Portrait", {15, 79, 150, 92}, true, true, 1},
                           {B::kLandscape, K::kRadioButton, u"&Landscape", {15, 94, 150, 107}, true, true, 1},
                           {B::kRotate, K::kCheckBox, u"&Rotate by 180 degrees", {15, 110, 185, 123}},
                           {1050, K::kPushButton, u"A&bout...", {250, 236, 311, 250}},
                           {AboutIds::kButton, K::kOwnerDraw, u"", {7, 232, 67, 252}},
                           {PreviewIds::kControl, K::kOwnerDraw, u"", {206, 7, 311, 112}}}});
}

}  // namespace

// ---- copies ----

int16_t GCopiesFeature::GetState() { return GetDocumentInt(B::kCopiesState); }

// The range and step are read once, so a later change of the printer's limits does not reach this
// wrapper.
GCopiesWrapper::GCopiesWrapper(GCopiesFeature* feature, const int32_t* table)
    : GWrapper(feature, table),
      feature_(feature),
      maximum_(feature->GetMax()),
      minimum_(feature->GetMin()),
      step_(feature->GetStep()) {}

// The wrapper owns its feature, which must come from new and must not be shared with another
// wrapper.
GCopiesWrapper::~GCopiesWrapper() { delete feature_; }

void GCopiesWrapper::OnAttach() {
  // The up-down control expects the maximum in the low word and the minimum in the high word.
  const LParam range = static_cast<LParam>(MakeWParam(static_cast<uint16_t>(maximum_), static_cast<uint16_t>(minimum_)));
  SendDlgItemMessageW(dialog_, B::kCopiesArrows, Cm::kUdmSetRange, 0, range);
  SendDlgItemMessageW(dialog_, B::kCopiesArrows, Cm::kUdmSetPos, 0, feature_->GetRangeValue());
  // Read back from the control, which may have limited the position; OnMessage compares later
  // positions with this one.
  arrowPosition_ = static_cast<int32_t>(SendDlgItemMessageW(dialog_, B::kCopiesArrows, Cm::kUdmGetPos, 0, 0));
}

void GCopiesWrapper::Prepare() { SetState(feature_->GetState()); }

// Only 1 takes the singular label, so 0 would read as plural.
void GCopiesWrapper::ShowCountLabel(int16_t count) {
  ShowWindow(GetDlgItem(dialog_, B::kCopyLabel), count == 1 ? kSwShow : kSwHide);
  ShowWindow(GetDlgItem(dialog_, B::kCopiesLabel), count == 1 ? kSwHide : kSwShow);
}

void GCopiesWrapper::Refresh(int32_t full) {
  if (full == 0 && feature_->IsChanged() == 0) return;
  const int16_t count = feature_->GetValue();
  // The box is rewritten only if it holds no number or a different one, which spares the caret and
  // selection. The count is compared as unsigned, matching how it is written.
  uint32_t shown = 0;
  if (!GetDlgItemUnsigned(dialog_, B::kCopiesEdit, &shown) || shown != static_cast<uint16_t>(count))
    SetDlgItemTextW(dialog_, B::kCopiesEdit, utf::DecimalText(static_cast<uint16_t>(count)));
  ShowCountLabel(count);
}

// An empty or unreadable box leaves the stored count alone. A typed 70000 is first cut to 32767
// and then to the printer's maximum; narrowing it directly would give 4464.
void GCopiesWrapper::OnCommand() {
  uint32_t typed = 0;
  if (!GetDlgItemUnsigned(dialog_, B::kCopiesEdit, &typed)) return;
  // Range-checked before narrowing: a huge number is the maximum.
  const int32_t count = static_cast<int32_t>(std::min<uint32_t>(typed, 0x7FFF));
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
  // not allow.
  feature_->SetValue(static_cast<int16_t>(std::clamp<int32_t>(count, minimum_, std::max(minimum_, maximum_))));
}

void GCopiesWrapper::Step(int16_t delta) {
  // Stores the typed number first, so the step starts from what the user sees. In a range of 1 to
  // 99, a step of 5 from 97 ends at 99.
  OnCommand();
  const auto next = static_cast<int16_t>(feature_->GetValue() + delta);
  feature_->SetValue(std::max(minimum_, std::min(maximum_, next)));
}

int32_t GCopiesWrapper::OnMessage(uint32_t message, WParam wParam, LParam lParam) {
  if (message == Wm::kCommand && LoWord(wParam) == B::kCopiesEdit && HiWord(wParam) == kEnKillFocus) {
    OnCommand();
    // The full refresh is needed when the stored count did not change: if it is 99 and the user
    // types 500 over a maximum of 99, the box must still go back to 99.
    Refresh(1);
    return 1;
  }
  if (message == Wm::kNotify && lParam != 0) {
    const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
    // Arrives when the user picks another tab or presses OK, so a typed count is stored even while
    // the box still has the focus.
    if (header->code == Nc::kPsnKillActive) {
      OnCommand();
      return 1;
    }
    if (header->code == Nc::kUdnDeltaPos && header->id == static_cast<uintptr_t>(B::kCopiesArrows)) {
      // The arrow control's move tells the direction.
      const auto position = static_cast<int32_t>(SendDlgItemMessageW(dialog_, B::kCopiesArrows, Cm::kUdmGetPos, 0, 0));
      const int32_t delta = position - arrowPosition_;
      arrowPosition_ = position;
      Step(static_cast<int16_t>(delta < 1 ? -step_ : step_));
      return 1;
    }
    return 0;
  }
  if (message == Wm::kVScroll) {
    // Puts the caret at the start with nothing selected.
    SendDlgItemMessageW(dialog_, B::kCopiesEdit, kEmSetSel, 0, 0);
    return 0;
  }
  return 0;  // typing alone changes nothing until the box is left
}

// ---- orientation ----

void GOrientationFeature::FlipDuplexBinding() {
  GAttributeAccessor settings = session_->DocumentAccessor();
  int16_t duplex = 0;
  // Without a duplex setting there is nothing to flip.
  if (settings.GetInt(B::kDuplex, &duplex) == 0) return;
  // 3 minus the value swaps 1 and 2; 0 and other values stay as they are.
  if (duplex == 1 || duplex == 2) settings.SetInt(B::kDuplex, static_cast<int16_t>(3 - duplex));
}

bool GOrientationFeature::IsRotationSupported(int16_t angle) {
  const int16_t paper = GetDocumentInt(B::kPaperSize);
  const int16_t dpi = session_->GetUniformResolution();
  // Support means that media exists for this paper, angle and resolution together, so the answer
  // can change with the paper size.
  return session_->CapabilityAccessor().FindMediaAtResolution(paper, angle, static_cast<uint16_t>(dpi)) != nullptr;
}

GOrientationWrapper::GOrientationWrapper(GOrientationFeature* feature, const int32_t* table)
    : GWrapper(feature, table), feature_(feature) {}

GOrientationWrapper::~GOrientationWrapper() { delete feature_; }

void GOrientationWrapper::Prepare() { SetState(feature_->GetState()); }

void GOrientationWrapper::Refresh(int32_t full) {
  if (full == 0 && feature_->IsChanged() == 0) return;
  const int16_t angle = feature_->GetValue();
  const bool landscape = angle == 90 || angle == 270;
  const WindowHandle rotate = GetDlgItem(dialog_, B::kRotate);
  if (feature_->IsRotationSupported(180)) {
    CheckDlgButton(dialog_, B::kPortrait, landscape ? kBstUnchecked : kBstChecked);
    CheckDlgButton(dialog_, B::kLandscape, landscape ? kBstChecked : kBstUnchecked);
    CheckDlgButton(dialog_, B::kRotate, angle == 180 || angle == 270 ? kBstChecked : kBstUnchecked);
    // Item 2 is the third entry of kOrientationTable, the rotate box; reordering that table would
    // enable the wrong control.
    EnableItem(2, 1);
    return;
  }
  // Without 180-degree media a stored 180 shows as plain portrait.
  CheckDlgButton(dialog_, B::kPortrait, landscape ? kBstUnchecked : kBstChecked);
  CheckDlgButton(dialog_, B::kLandscape, landscape ? kBstChecked : kBstUnchecked);
  CheckDlgButton(dialog_, B::kRotate, angle == 270 ? kBstChecked : kBstUnchecked);
  // Landscape can still turn from 90 to 270, but portrait has no 180 to go to, so the box is
  // disabled there.
  if (rotate != 0) EnableItem(2, landscape ? 1 : 0);
}

// Combines the radio buttons and the rotate box into one angle. If neither radio button is
// checked, the old angle stays.
void GOrientationWrapper::OnCommand() {
  const int16_t old = feature_->GetValue();
  const bool rotated = IsDlgButtonChecked(dialog_, B::kRotate) == kBstChecked;
  int16_t angle = old;
  if (IsDlgButtonChecked(dialog_, B::kLandscape) == kBstChecked)
    angle = rotated ? 270 : 90;
  else if (IsDlgButtonChecked(dialog_, B::kPortrait) == kBstChecked)
    angle = feature_->IsRotationSupported(180) && rotated ? 180 : 0;
  // Switching between portrait and landscape clears the rotation.
  if (old == 270 && angle == 180) angle = 0;
  // Coming from 180 with the rotate box still ticked, a click on Landscape first gives 270 and
  // ends as 90.
  if (old == 180 && angle == 270) angle = 90;
  feature_->SetValue(angle);
  // Turning by 180 degrees keeps the binding edge, so 0 to 180 flips nothing while 0 to 90 does.
  if (IsPortrait(old) != IsPortrait(angle)) feature_->FlipDuplexBinding();
}

// ---- the page ----

void ComposeBasicsPage(GPropertyPage* page, GUISession* session, int32_t) {
  RegisterBasicsTemplate();
  // Pairs of control id and number, ended by 0, 0. The tables are static because the wrappers
  // receive only a pointer to them.
  static const int32_t kCopiesTable[] = {B::kCopiesEdit, 101, B::kCopiesArrows, 101, B::kCopyLabel, 101,
                                         B::kCopiesLabel, 101, B::kCopiesGroup, -1, 0, 0};
  static const int32_t kOrientationTable[] = {B::kPortrait, 102, B::kLandscape, 103, B::kRotate, 104,
                                              B::kOrientationGroup, -1, 0, 0};
  page->AddWrapper(new GCopiesWrapper(new GCopiesFeature(session), kCopiesTable));
  page->AddWrapper(new GOrientationWrapper(new GOrientationFeature(session), kOrientationTable));
  static const int32_t kAboutTable[] = {1050, 105, 0, 0};
  RegisterAboutBoxTemplate();
  page->AddWrapper(new GAboutPushButtonWrapper(new GAboutFeature(session), kAboutTable));
  page->AddWrapper(new GAboutButtonWrapper(new GAboutFeature(session), AboutIds::kButtonTable));
  AddPagePreview(page, session);
  AddQuickSetControls(page, session, 7, 180, 290);
}

namespace {
// Runs during static initialization, for its side effect of tying the page builder to the template
// id.
const bool kRegistered = SetPageContents(B::kTemplate, &ComposeBasicsPage);
}  // namespace
