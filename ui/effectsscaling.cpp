/*
 * Links two groups of controls to the document settings they edit: the scaling percent, and
 * printing on another paper. Each group pairs a feature, which reads and writes settings through
 * the session, with a wrapper, which moves values between that feature and the dialog. User input
 * goes from OnMessage to OnCommand or straight to a setter, and Refresh writes settings back to
 * the controls, skipping the work when nothing relevant is pending. The groups meet only in the
 * settings: choosing another paper or scale to fit makes the percent group show FitScale instead
 * of the stored percent.
 */
#include "ui/effectsscaling.h"

#include <algorithm>
#include <initializer_list>

#include "platform/base/utf.h"
#include "settings/media.h"
#include "ui/custompapercollection.h"
#include "ui/papersize.h"
#include "winnt40/attributeaccessor.h"
#include "winnt40/uisession.h"
#include "winnt40/uiutil.h"

namespace Sc = ScalingIds;

namespace {

constexpr uint32_t kScalingEmSetSel = 0x00B1;

// True when at least one of the listed settings is marked changed in the document; an empty list
// gives false.
bool Pending(GUISession* session, std::initializer_list<int32_t> ids) {
  GAttributeAccessor document = session->DocumentAccessor();
  return std::any_of(ids.begin(), ids.end(), [&](int32_t id) { return document.IsChanged(id) != 0; });
}

}  // namespace

// ---- percent of normal size ----

int16_t GScaleFeature::GetState() { return GetDocumentInt(Sc::kScaleLock); }
int32_t GScaleFeature::SetValue(int16_t value) { return session_->DocumentAccessor().SetInt(Sc::kScale, value); }
int16_t GScaleFeature::GetValue() { return GetDocumentInt(Sc::kScale); }
bool GScaleFeature::IsFitToActive() { return GetDocumentInt(Sc::kFitToOther) == 1; }

// The three fit settings count as well as the percent itself, because Refresh may show a value
// computed from them.
int32_t GScaleFeature::IsChanged() {
  return Pending(session_, {Sc::kScale, Sc::kTarget, Sc::kScaleToFit, Sc::kFitToOther}) ? 1 : 0;
}

// Each missing piece, such as a paper the capability data does not hold at this resolution, falls
// back to 100, so callers get a usable percent without checking for failure.
int16_t GScaleFeature::FitScale() {
  if (GetDocumentInt(Sc::kScaleToFit) == 0) return 100;
  GAttributeAccessor capability = session_->CapabilityAccessor();
  const int16_t orientation = GetDocumentInt(Sc::kOrientation);
  const auto dpi = static_cast<uint16_t>(session_->GetUniformResolution());
  GMedia* paper = capability.FindMediaAtResolution(GetDocumentInt(Sc::kPaperSize), orientation, dpi);
  if (paper == nullptr) return 100;
  const GMediaSize from = paper->PaperSize();
  GMedia* target = capability.FindMediaAtResolution(GetDocumentInt(Sc::kTarget), orientation, dpi);
  if (target == nullptr) return 100;
  const GMediaSize to = target->PaperSize();
  // A paper without a size has no scale to fit it.
  if (from.width <= 0 || from.height <= 0 || to.width <= 0 || to.height <= 0) return 100;
  // Multiplying before dividing keeps the percent in integer arithmetic, rounded down so the page
  // does not outgrow the target. From 2159 x 2794 to 2100 x 2970, height gives 106 and width 97,
  // and the smaller, 97, is used so that both sides fit.
  const int32_t height = to.height * 100 / from.height;
  const int32_t width = to.width * 100 / from.width;
  // The 0x7FFF entry caps the result so the cast to 16 bits cannot wrap.
  return static_cast<int16_t>(std::min({height, width, 0x7FFF}));
}

// A range maximum of 0x7FFF is stored as 0, and with a minimum of 0 or more Clamp then returns the
// minimum for any value. A page step is ten line steps.
GScaleWrapper::GScaleWrapper(GScaleFeature* feature, const int32_t* table)
    : GWrapper(feature, table),
      feature_(feature),
      maximum_(feature->GetMax() == 0x7FFF ? 0 : feature->GetMax()),
      minimum_(feature->GetMin()),
      lineStep_(feature->GetStep()),
      pageStep_(static_cast<int16_t>(feature->GetStep() * 10)) {}

// The wrapper owns the feature it was given, so the feature must be a heap object that nobody else
// deletes.
GScaleWrapper::~GScaleWrapper() { delete feature_; }

// The upper bound is raised to at least the minimum because std::clamp is undefined when its
// bounds are crossed.
int32_t GScaleWrapper::Clamp(int32_t value) const {
  return std::clamp<int32_t>(value, minimum_, std::max(minimum_, maximum_));
}

// A scroll bar with a page size stops its thumb at maximum - page + 1: with a maximum of 400 and a
// page of 10, at 391. Mapping positions above the limit to the maximum lets a drag to the end
// reach it.
int32_t GScaleWrapper::ClampThumb(int32_t position) { return position > Sc::kThumbLimit ? maximum_ : position; }

void GScaleWrapper::OnAttach() {
  // The page size is unsigned, so a negative step is floored to 0 first. With kSifDisableNoScroll
  // the bar is disabled rather than hidden when there is nothing to scroll.
  ScrollInfo info{Sb::kSifRange | Sb::kSifPage | Sb::kSifPos | Sb::kSifDisableNoScroll, minimum_, maximum_,
                  static_cast<uint32_t>(std::max<int16_t>(pageStep_, 0)), feature_->GetRangeValue()};
  SetScrollInfo(GetDlgItem(dialog_, Sc::kScrollBar), info, 0);
}

void GScaleWrapper::Refresh(int32_t full) {
  if (full == 0 && feature_->IsChanged() == 0) return;
  // The fit percent is only displayed; the stored percent is not written here and shows again once
  // the other paper is switched off.
  const int16_t value = feature_->IsFitToActive() ? feature_->FitScale() : feature_->GetValue();
  uint32_t shown = 0;
  // Text that already reads as the right number is left alone, since setting it again would reset
  // the caret.
  if (!GetDlgItemUnsigned(dialog_, Sc::kEdit, &shown) || shown != static_cast<uint32_t>(value))
    SetDlgItemTextW(dialog_, Sc::kEdit, utf::DecimalText(value));
  // Only the position is sent, so the range and page set in OnAttach stay in force.
  ScrollInfo info{Sb::kSifPos, 0, 0, 0, value};
  SetScrollInfo(GetDlgItem(dialog_, Sc::kScrollBar), info, feature_->GetState() == FeatureState::kShown ? 1 : 0);
}

void GScaleWrapper::OnCommand() {
  // A disabled edit is not read back, so a fit percent displayed in it does not overwrite the
  // stored one.
  if (!IsWindowEnabled(GetDlgItem(dialog_, Sc::kEdit))) return;
  uint32_t typed = 0;
  if (!GetDlgItemUnsigned(dialog_, Sc::kEdit, &typed)) return;
  // The unsigned number is capped before the signed cast; 4000000000 would otherwise turn negative
  // and clamp to the minimum instead of the maximum.
  feature_->SetValue(static_cast<int16_t>(Clamp(static_cast<int32_t>(std::min<uint32_t>(typed, 0x7FFF)))));
}

int32_t GScaleWrapper::OnMessage(uint32_t message, WParam wParam, LParam lParam) {
  if (message == Wm::kNotify) {
    const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
    // A notification that comes from anything but the edit commits the typed text, which may not
    // have lost the focus yet.
    if (header == nullptr || header->id == static_cast<uintptr_t>(Sc::kEdit)) return 0;
    OnCommand();
    return 1;
  }
  if (message == Wm::kCommand) {
    if (LoWord(wParam) != Sc::kEdit || HiWord(wParam) != Nc::kEnKillFocus) return 0;
    OnCommand();
    // The full refresh replaces what was typed with what was stored: with a maximum of 400, typing
    // 1000 leaves 400 in the edit.
    Refresh(1);
    return 1;
  }
  if (message != Wm::kHScroll) return 0;
  // A selection start of -1 removes the selection from the edit.
  SendDlgItemMessageW(dialog_, Sc::kEdit, kScalingEmSetSel, static_cast<WParam>(-1), 0);
  // Steps count from the stored percent and may overshoot, because Clamp below brings them back:
  // 395 plus a page of 10 becomes 400 when that is the maximum.
  int32_t value = feature_->GetValue();
  const int32_t position = static_cast<int16_t>(HiWord(wParam));
  switch (LoWord(wParam)) {
    case Sb::kLineLeft: value -= lineStep_; break;
    case Sb::kLineRight: value += lineStep_; break;
    case Sb::kPageLeft: value -= pageStep_; break;
    case Sb::kPageRight: value += pageStep_; break;
    case Sb::kThumbPosition: value = ClampThumb(position); break;
    case Sb::kThumbTrack: value = position; break;
    default: break;
  }
  feature_->SetValue(static_cast<int16_t>(Clamp(value)));
  Refresh(1);
  return 1;
}

// ---- print the document on another paper ----

int16_t GFitToLetterFeature::GetState() { return GetDocumentInt(Sc::kFitLock); }

// Scale to fit is not among these settings; Refresh tests it separately.
int32_t GFitToLetterFeature::IsChanged() {
  return Pending(session_, {Sc::kFitToOther, Sc::kTarget, Sc::kPaperSize}) ? 1 : 0;
}

int16_t GFitToLetterFeature::GetTarget() { return GetDocumentInt(Sc::kTarget); }
void GFitToLetterFeature::SetTarget(int16_t key) { session_->DocumentAccessor().SetInt(Sc::kTarget, key); }
int16_t GFitToLetterFeature::GetScaleToFit() { return GetDocumentInt(Sc::kScaleToFit) == 1 ? 1 : 0; }
void GFitToLetterFeature::SetScaleToFit(int16_t on) {
  session_->DocumentAccessor().SetInt(Sc::kScaleToFit, on != 0 ? 1 : 0);
}
int16_t GFitToLetterFeature::GetPaperSize() { return GetDocumentInt(Sc::kPaperSize); }
int16_t GFitToLetterFeature::LargePaperMode() { return GetDocumentInt(Sc::kLargePaper); }

int32_t GFitToLetterFeature::EnumForms(FormCallback callback, void* context) {
  GDriverContext* driver = session_->Driver();
  return driver != nullptr ? driver->EnumFormsForTrays(callback, context, 1, session_->Settings()) : 0;
}

// Works on a 32-bit local because ResolveCustomPaperId replaces the id in place; the caller's key
// stays as it was.
int16_t GFitToLetterFeature::ResolveKey(int16_t key) {
  int32_t standard = key;
  ResolveCustomPaperId(&standard, session_);
  return static_cast<int16_t>(standard);
}

bool GFitToLetterFeature::IsPaperSupported(int16_t key) { return GPaperSizeFeature(session_).IsPaperSupported(key); }
bool GFitToLetterFeature::IsCurrentPaperOutOfRange() { return GPaperSizeFeature(session_).IsOutOfRange(0); }

GFitToLetterWrapper::GFitToLetterWrapper(GFitToLetterFeature* feature, GCustomPaperCollection* papers,
                                         const int32_t* table)
    : GWrapper(feature, table), feature_(feature), papers_(papers) {}

// Both objects belong to the wrapper. The paper collection may be null, which delete accepts and
// Refresh checks for.
GFitToLetterWrapper::~GFitToLetterWrapper() {
  delete papers_;
  delete feature_;
}

int32_t GFitToLetterWrapper::MediaNameCallback(int32_t, MediaKey key, const std::u16string& name, void* context) {
  return static_cast<GFitToLetterWrapper*>(context)->AddPaperItem(key, name);
}

// Support is tested on the resolved key, but the list item keeps the original key, which is what
// gets stored as the target. The result is 1 for a skipped paper too.
int32_t GFitToLetterWrapper::AddPaperItem(MediaKey key, const std::u16string& name) {
  if (feature_->IsPaperSupported(feature_->ResolveKey(static_cast<int16_t>(key)))) list_.AddItem(name, key);
  return 1;
}

void GFitToLetterWrapper::FillPapers() {
  list_.ResetContent();
  feature_->EnumForms(&GFitToLetterWrapper::MediaNameCallback, this);
}

void GFitToLetterWrapper::OnAttach() {
  list_.Attach(dialog_, static_cast<uint16_t>(Sc::kPaperList));
  FillPapers();
  // A document paper that is out of range switches printing on another paper on as soon as the
  // page attaches.
  if (feature_->IsCurrentPaperOutOfRange()) feature_->SetValue(1);
}

void GFitToLetterWrapper::Refresh(int32_t full) {
  const bool papersChanged = papers_ != nullptr && papers_->IsChanged() != 0;
  if (full == 0 && feature_->IsChanged() == 0 && !papersChanged && !Pending(feature_->Session(), {Sc::kScaleToFit}))
    return;
  std::u16string label;
  LoadUIString(Sc::kFitLabel, &label);
  UpdateDlgItemText(dialog_, Sc::kFitBox, label);
  const bool on = feature_->GetValue() == 1;
  CheckDlgButton(dialog_, Sc::kFitBox, on ? kBstChecked : kBstUnchecked);
  // Refilling empties the list and its selection, so it has to come before SelectByData.
  if (full != 0 || papersChanged) FillPapers();
  CheckDlgButton(dialog_, Sc::kScaleToFitBox, feature_->GetScaleToFit() != 0 ? kBstChecked : kBstUnchecked);
  const int16_t shown = on ? feature_->GetTarget() : feature_->GetPaperSize();
  // If the paper to show is not in the list, the target falls back to the document's own paper.
  if (list_.SelectByData(shown) < 0) feature_->SetTarget(feature_->GetPaperSize());
}

void GFitToLetterWrapper::OnCommand() {
  const LParam data = list_.GetSelectedData();
  // Without a selection the document's own paper becomes the target, so the setting does not
  // receive the negative result.
  feature_->SetTarget(static_cast<int16_t>(data < 0 ? feature_->GetPaperSize() : data));
  feature_->SetValue(IsDlgButtonChecked(dialog_, Sc::kFitBox) == kBstChecked ? 1 : 0);
  // A disabled box leaves the stored scale-to-fit choice unchanged.
  if (IsWindowEnabled(GetDlgItem(dialog_, Sc::kScaleToFitBox)))
    feature_->SetScaleToFit(IsDlgButtonChecked(dialog_, Sc::kScaleToFitBox) == kBstChecked ? 1 : 0);
}

int32_t GFitToLetterWrapper::OnMessage(uint32_t message, WParam wParam, LParam lParam) {
  if (message == Wm::kCommand && LoWord(wParam) == Sc::kPaperList) {
    if (HiWord(wParam) != Nc::kCbnSelChange) return 0;
    OnCommand();
    return 1;
  }
  return GWrapper::OnMessage(message, wParam, lParam);
}

void GFitToLetterWrapper::Prepare() {
  const int16_t state = feature_->GetState();
  // A state outside 0 to 2 leaves the controls as they are.
  if (state < 0 || state > 2) return;
  SetState(state);
  if (state == FeatureState::kHidden) return;
  const int16_t paper = feature_->GetPaperSize();
  const bool oversize = paper == 21 || paper == 22 || paper == 39 || paper == 44;
  // In large paper mode the four paper keys above lock the fit box; the other two items need both
  // a shown group and the option switched on.
  EnableItem(0, state == FeatureState::kShown && !(feature_->LargePaperMode() != 0 && oversize) ? 1 : 0);
  const int32_t on = feature_->GetValue() == 1 && state == FeatureState::kShown ? 1 : 0;
  EnableItem(1, on);
  EnableItem(2, on);
}
