/*
 * Builds the Finishing page and the two-sided printing instructions dialog, and connects their
 * controls to the document settings. Features translate between stored settings and the codes the
 * controls use; wrappers store user input in OnCommand and show the settings again in Refresh.
 * Duplex and booklet are tied together: turning duplex off clears the booklet, and an active
 * booklet takes over the flip choice. ComposeFinishingPage registers the template and adds the
 * wrappers, and a static initializer at the end registers both compose functions.
 */
#include "ui/finishingpage.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/base/utf.h"
#include "platform/dialog/canvas.h"
#include "settings/drivercontext.h"
#include "settings/media.h"
#include "settings/valueattribute.h"
#include "ui/aboutbox.h"
#include "ui/availabilityrules.h"
#include "ui/optionrules.h"
#include "ui/pagepreview.h"
#include "ui/qualitypage.h"
#include "ui/quicksets.h"
#include "ui/sharedcontrols.h"
#include "winnt40/attributeaccessor.h"
#include "winnt40/modaldialog.h"
#include "winnt40/pagebuilders.h"
#include "winnt40/uisession.h"
#include "winnt40/uiutil.h"

namespace F = FinishingIds;

namespace {

constexpr uint32_t kFinishingEnKillFocus = 0x200, kFinishingEmSetSel = 0x00B1;
constexpr uint16_t kDuplexLabel = 11550, kManualDuplexLabel = 11551, kLayoutCount = 11051;

// One booklet code: binding side (279) and target paper (280, a product key).
struct BookletCode {
  int16_t side;
  int16_t paper;
};
// The index in this table is the booklet code that the list items, the string lookup and the
// capability entries use, so entries must not be reordered. Code 0 means no booklet; code 6, for
// example, is side 2 on paper 21.
constexpr std::array<BookletCode, 15> kBooklet = {{{0, 0},
                                                   {1, 1},
                                                   {1, 21},
                                                   {1, 23},
                                                   {1, 22},
                                                   {2, 1},
                                                   {2, 21},
                                                   {2, 23},
                                                   {2, 22},
                                                   {1, 6},
                                                   {2, 6},
                                                   {1, 39},
                                                   {2, 39},
                                                   {1, 40},
                                                   {2, 40}}};

bool FinishingPending(GUISession* session, std::initializer_list<int32_t> ids) {
  GAttributeAccessor document = session->DocumentAccessor();
  return std::any_of(ids.begin(), ids.end(), [&](int32_t id) { return document.IsChanged(id) != 0; });
}

// The number string 11051 holds: above 2, right-to-left layouts are offered.
int32_t LayoutCount() {
  std::u16string text;
  LoadUIString(kLayoutCount, &text);
  int32_t n = 0;
  for (char16_t c : text) {
    // Reading stops at the first character that is not a digit, and text that does not start with
    // one counts as 0, which gives the shorter lists.
    if (c < u'0' || c > u'9') break;
    n = n * 10 + (c - u'0');
  }
  return n;
}

void Check(WindowHandle dialog, int32_t id, bool on) { CheckDlgButton(dialog, id, on ? kBstChecked : kBstUnchecked); }
bool Checked(WindowHandle dialog, int32_t id) { return IsDlgButtonChecked(dialog, id) == kBstChecked; }

}  // namespace

// ---- booklet ----

int16_t GBookletFeature::GetState() { return GetDocumentInt(F::kBookletState); }

int32_t GBookletFeature::IsChanged() { return FinishingPending(session_, {F::kBooklet, F::kBookletSize}) ? 1 : 0; }

// Turns the stored side and paper back into a code by searching the table: side 2 with product
// paper 23 gives 7. A pair that is not in the table reads as 0, no booklet.
int16_t GBookletFeature::GetValue() {
  const int16_t side = GetDocumentInt(F::kBooklet);
  if (side == 0) return 0;
  // Any nonzero side other than 2 is treated as side 1.
  const int16_t wantedSide = side != 2 ? 1 : 2;
  const int16_t paper = ProductPaperKey(session_, GetDocumentInt(F::kBookletSize));
  int16_t code = 0;
  for (size_t i = 1; i < kBooklet.size() && code == 0; ++i)
    if (kBooklet[i].side == wantedSide && kBooklet[i].paper == paper) code = static_cast<int16_t>(i);
  // Where the capability data lists layouts per paper, the code must also be listed for the
  // document's paper or it reads as 0. Without such a list the table match is enough.
  MPersistentComponent* layouts = session_->CapabilityAccessor().FindComposite(F::kBookletLayouts);
  if (layouts == nullptr || code == 0) return code;
  MPersistentComponent* forPaper = layouts->FindById(GetDocumentInt(F::kPaperSize));
  bool listed = false;
  ForEachChildOf(forPaper, [&](MPersistentComponent* entry) {
    auto* value = dynamic_cast<GValueAttribute*>(entry);
    // The flag is overwritten for each entry, so the walk has to stop at the match; returning
    // false ends it.
    listed = value != nullptr && value->GetValue() == code;
    return !listed;
  });
  return listed ? code : 0;
}

int32_t GBookletFeature::SetValue(int16_t code) {
  GAttributeAccessor document = session_->DocumentAccessor();
  // Codes outside the table switch the booklet off and leave the stored booklet paper untouched.
  if (code < 1 || code > 14) return document.SetInt(F::kBooklet, 0);
  document.SetInt(F::kBooklet, kBooklet[static_cast<size_t>(code)].side);
  // The table holds product paper keys while the setting holds model keys, so the key is converted
  // here and converted back in GetValue.
  return document.SetInt(F::kBookletSize, ModelPaperKey(session_, kBooklet[static_cast<size_t>(code)].paper));
}

std::vector<int16_t> GBookletFeature::BuildChoices() {
  GAttributeAccessor capability = session_->CapabilityAccessor();
  // Large layouts need both papers to be available at 600, not just one of them.
  const bool large = capability.FindMediaAtResolution(ModelPaperKey(session_, RulePaper::k11x17), 0, 600) != nullptr &&
                     capability.FindMediaAtResolution(ModelPaperKey(session_, RulePaper::kA3), 0, 600) != nullptr;
  const int32_t n = LayoutCount();
  std::vector<int16_t> codes{0};
  if (MPersistentComponent* layouts = capability.FindComposite(F::kBookletLayouts)) {
    ForEachChildOf(layouts->FindById(GetDocumentInt(F::kPaperSize)), [&](MPersistentComponent* entry) {
      auto* value = dynamic_cast<GValueAttribute*>(entry);
      // An entry of -1, or one of another type, ends the list; entries after it are not read.
      if (value == nullptr || value->GetValue() == -1) return false;
      const int16_t code = value->GetValue();
      // These are the codes whose table paper is 21 or 22, and they are dropped when the large
      // papers are not available.
      const bool largeOnly = code == 2 || code == 4 || code == 6 || code == 8;
      if (!largeOnly || large) codes.push_back(code);
      return true;
    });
    // A layout list in the capability data replaces the choices worked out from the paper below,
    // even if it added nothing to code 0.
    return codes;
  }
  const int16_t paper = ProductPaperKey(session_, GetDocumentInt(F::kPaperSize));
  // With a layout count above 2 and large papers available, Letter offers 0, 1, 5, 9, 10, 2, 6 in
  // that order; with neither, only 0 and 1.
  if (paper == RulePaper::kLetter) {
    codes.push_back(1);
    if (n > 2) codes.insert(codes.end(), {5, 9});
    if (n > 2 && large) codes.push_back(10);
    if (large) codes.insert(codes.end(), {2, 6});
  } else if (paper == RulePaper::kLegal) {
    codes.push_back(9);
    if (large) codes.push_back(10);
  } else {
    codes.push_back(3);
    if (n > 2) codes.push_back(7);
    if (large) codes.insert(codes.end(), {4, 8});
  }
  return codes;
}

GBookletWrapper::~GBookletWrapper() { delete feature_; }

// Runs again on each refresh, so it attaches and empties the list before adding. Each item carries
// its booklet code as data, so a code skipped for lack of a string does not shift the meaning of
// the others.
void GBookletWrapper::Fill() {
  combo_.Attach(dialog_, static_cast<uint16_t>(ControlId(1)));
  combo_.ResetContent();
  for (int16_t code : feature_->BuildChoices()) {
    const uint16_t id = BookletStringId(code);
    std::u16string text;
    if (id != kNoStringId && LoadUIString(id, &text) > 0) combo_.AddItem(text, code);
  }
}

void GBookletWrapper::OnAttach() { Fill(); }

void GBookletWrapper::Refresh(int32_t full) {
  if (full == 0 && feature_->IsChanged() == 0) return;
  // The choices depend on the document's paper, so the list is rebuilt before the current code is
  // selected.
  Fill();
  combo_.SelectByData(feature_->GetValue());
}

void GBookletWrapper::OnCommand() {
  const LParam data = combo_.GetSelectedData();
  // No selection is stored as code 0, which switches the booklet off.
  feature_->SetValue(static_cast<int16_t>(data < 0 ? 0 : data));
}

int32_t GBookletWrapper::OnMessage(uint32_t message, WParam wParam, LParam lParam) {
  if (message == Wm::kCommand && LoWord(wParam) == ControlId(1)) {
    // Other notifications from the list stop here and do not reach the base handler.
    if (HiWord(wParam) != Nc::kCbnSelChange) return 0;
    OnCommand();
    return 1;
  }
  return GWrapper::OnMessage(message, wParam, lParam);
}

// ---- duplex ----

bool GDuplexFeature::IsPortrait() {
  const int16_t angle = GetDocumentInt(F::kOrientation);
  // Half a turn is still portrait; any other angle counts as landscape.
  return angle == 0 || angle == 180;
}

int16_t GDuplexFeature::GetState() {
  // With neither manual duplex nor a duplex unit there is nothing to offer, whatever the state
  // setting says.
  if (GetDocumentInt(F::kManualDuplex) == 0 && GetDocumentInt(F::kDuplexUnit) != 1) return FeatureState::kHidden;
  return GetDocumentInt(F::kDuplexState);
}

// The booklet is watched too because Refresh locks and sets the flip box according to it.
int32_t GDuplexFeature::IsChanged() { return FinishingPending(session_, {F::kDuplex, F::kBooklet}) ? 1 : 0; }

// Codes are 0 for off, 1 for on, 2 for on with the flip box checked, and 2 more when the rear bin
// order is set. Which stored value means a flip depends on orientation: a stored 1 reads as 2 in
// portrait and 1 in landscape, or as 4 and 3 with the rear order.
int16_t GDuplexFeature::GetValue() {
  // The rear order counts only while manual duplex is set, so a leftover value does not move the
  // code to 3 or 4.
  const bool rear = GetDocumentInt(F::kManualDuplex) != 0 && GetDocumentInt(F::kRearOrder) != 0;
  const int16_t d = GetDocumentInt(F::kDuplex);
  const bool portrait = IsPortrait();
  if (d == 1) return static_cast<int16_t>((portrait ? 2 : 1) + (rear ? 2 : 0));
  if (d == 2) return static_cast<int16_t>((portrait ? 1 : 2) + (rear ? 2 : 0));
  return d;
}

// The inverse of GetValue: code 4 in portrait stores duplex 1 with the rear order on. It must use
// the same orientation test, or the flip would read back reversed.
int32_t GDuplexFeature::SetValue(int16_t value) {
  GAttributeAccessor document = session_->DocumentAccessor();
  const bool portrait = IsPortrait();
  if (value == 0) {
    // Turning duplex off also clears the booklet.
    booklet_.SetValue(0);
    document.SetInt(F::kDuplex, 0);
  } else if (value == 1 || value == 3) {
    document.SetInt(F::kDuplex, portrait ? 2 : 1);
  } else if (value == 2 || value == 4) {
    document.SetInt(F::kDuplex, portrait ? 1 : 2);
  }
  const int16_t rear = value == 3 || value == 4 ? 1 : 0;
  document.SetInt(F::kRearOrder, rear);
  // The output bin is written on each call, also when duplex is turned off: 2 with the rear order
  // and 1 without it.
  return document.SetInt(F::kOutputBin, rear != 0 ? 2 : 1);
}

// Decides whether the user has to turn the paper over by hand. The quick answers come first: no
// manual duplex means no, while a form name the driver does not report as free, the rear order, or
// a missing duplex unit means yes. Only then is the paper itself checked.
bool GDuplexFeature::IsManualDuplex() {
  if (GetDocumentInt(F::kManualDuplex) == 0) return false;
  std::string form;
  session_->DocumentAccessor().GetString(F::kFormName, &form);
  GDriverContext* context = session_->Driver();
  if (context != nullptr && !context->IsNameFree(form)) return true;
  if (GetDocumentInt(F::kRearOrder) != 0 || GetDocumentInt(F::kDuplexUnit) != 1) return true;
  // When the document is printed on another paper, that paper is the one that goes through the
  // duplex unit, so it is the one tested.
  int32_t size = GetDocumentInt(F::kFitToOther) != 0 ? GetDocumentInt(F::kOtherSize) : GetDocumentInt(F::kPaperSize);
  GAttributeAccessor resolution = session_->DocumentAccessor();
  int16_t x = 0;
  int16_t y = 0;
  if (resolution.SelectComposite(F::kResolutionGroup) != 0) {
    resolution.GetInt(323, &x);
    resolution.GetInt(324, &y);
  }
  GAttributeAccessor capability = session_->CapabilityAccessor();
  // The media is looked up at the smaller of the two resolutions, which is 0 if the resolution
  // group cannot be selected. Only a size found this way is resolved further.
  if (capability.FindMediaAtResolution(size, 0, static_cast<uint16_t>(std::min(x, y))) != nullptr) {
    int32_t resolved = size;
    ResolveCustomPaperId(&resolved, session_);
    size = resolved;
  }
  // Keys below 0x4001 are looked up in the duplex paper list, and a key missing from it means
  // manual. Higher keys are judged by whether their dimensions are in range.
  if (size < 0x4001) {
    bool listed = false;
    ForEachChildOf(capability.FindComposite(F::kDuplexPapers), [&](MPersistentComponent* entry) {
      auto* value = dynamic_cast<GValueAttribute*>(entry);
      listed = value != nullptr && value->GetValue() == size;
      return !listed;
    });
    return !listed;
  }
  // Without a driver context the range cannot be checked, and the answer is manual.
  return context == nullptr || context->IsCustomSizeInRange(static_cast<MediaKey>(size), session_->Settings()) == 0;
}

int16_t GSimpleDuplexFeature::GetState() { return GetDocumentInt(F::kDuplexHintState); }

// The same orientation swap as in GDuplexFeature, but without the rear bin order, so codes 3 and 4
// do not arise from a stored 1 or 2.
int16_t GSimpleDuplexFeature::GetValue() {
  const int16_t d = GetDocumentInt(F::kDuplex);
  const bool portrait = IsPortrait();
  if (d == 1) return portrait ? 2 : 1;
  if (d == 2) return portrait ? 1 : 2;
  return d;
}

// Unlike GDuplexFeature, this leaves the rear order and the output bin alone. A value other than
// 0, 1 or 2 changes nothing and returns 0.
int32_t GSimpleDuplexFeature::SetValue(int16_t value) {
  GAttributeAccessor document = session_->DocumentAccessor();
  const bool portrait = IsPortrait();
  if (value == 0) {
    booklet_.SetValue(0);
    return document.SetInt(F::kDuplex, 0);
  }
  if (value == 1) return document.SetInt(F::kDuplex, portrait ? 2 : 1);
  if (value == 2) return document.SetInt(F::kDuplex, portrait ? 1 : 2);
  return 0;
}

GDuplexWrapper::~GDuplexWrapper() { delete feature_; }

void GDuplexWrapper::OnCommand() {
  int16_t value = 0;
  // Builds the code that GDuplexFeature::SetValue expects: 1 for the main box, 1 more for the flip
  // and 2 more for the rear bin, so all three checked gives 4. With the main box clear the other
  // two are ignored.
  if (Checked(dialog_, F::kDuplexBox))
    value = static_cast<int16_t>(1 + (Checked(dialog_, F::kFlipUp) ? 1 : 0) + (Checked(dialog_, F::kRearBin) ? 2 : 0));
  feature_->SetValue(value);
}

void GDuplexWrapper::Refresh(int32_t full) {
  if (full == 0 && feature_->IsChanged() == 0) return;
  const int16_t value = feature_->GetValue();
  Check(dialog_, F::kDuplexBox, value != 0);
  // With duplex off, the dependent boxes are cleared as well as disabled, so a later check of the
  // main box starts from code 1.
  if (value == 0) {
    Check(dialog_, F::kFlipUp, false);
    Check(dialog_, F::kRearBin, false);
    // Item numbers are positions in kDuplexTable: 1 is the flip box and 2 the rear bin box.
    EnableItem(1, 0);
    EnableItem(2, 0);
  } else {
    EnableItem(2, 1);
    Check(dialog_, F::kRearBin, value == 3 || value == 4);
    // Without a booklet the flip is the user's choice, and codes 2 and 4 are the ones that include
    // it.
    if (feature_->Booklet().GetValue() == 0) {
      EnableItem(1, 1);
      Check(dialog_, F::kFlipUp, value == 2 || value == 4);
    } else {
      // A booklet decides the flip: it reads checked in landscape.
      EnableItem(1, 0);
      Check(dialog_, F::kFlipUp, !feature_->IsPortrait());
    }
  }
  std::u16string label;
  // This can change with the paper or form as well as with duplex itself, so the caption and the
  // rear bin box are worked out on each refresh that gets this far.
  if (feature_->IsManualDuplex()) {
    LoadUIString(kManualDuplexLabel, &label);
    ShowItem(2, 1);
  } else {
    LoadUIString(kDuplexLabel, &label);
    // Even when this job can use the duplex unit, the rear bin box stays visible as long as manual
    // duplex is set.
    ShowItem(2, feature_->GetDocumentInt(F::kManualDuplex) != 0 ? 1 : 0);
  }
  UpdateDlgItemText(dialog_, F::kDuplexBox, label);
}

// ---- the document options group ----

int16_t GDocumentOptionsGroupFeature::GroupTop() {
  int16_t manual = 0;
  // This flag comes from the capability data, not the document, and a failed read counts as no
  // manual duplex.
  const bool capabilityManual = session_->CapabilityAccessor().GetInt(F::kManualDuplex, &manual) != 0 && manual != 0;
  const bool noAccessory = GetDocumentInt(311) == 0 && GetDocumentInt(F::kDuplexUnit) == 0 &&
                           GetDocumentInt(981) == 0 && GetDocumentInt(613) == 0;
  // With no accessory reported, the group starts at 46 if manual duplex is possible and neither
  // the booklet nor the duplex state is 2. Otherwise it starts at 157, with only the
  // pages-per-sheet controls inside.
  if (noAccessory)
    return capabilityManual && GetDocumentInt(F::kBookletState) != 2 && GetDocumentInt(F::kDuplexState) != 2 ? 46
                                                                                                              : 157;
  if (GetDocumentInt(F::kDuplexUnit) == 1 || capabilityManual) return 46;
  // Some accessory is reported but there is no duplex of either kind, so the group gets a top
  // between the other two.
  return 118;
}

GDocumentOptionsGroupWrapper::~GDocumentOptionsGroupWrapper() { delete feature_; }

void GDocumentOptionsGroupWrapper::Prepare() {
  const WindowHandle group = GetDlgItem(dialog_, ControlId(0));
  Rect rect;
  if (group == 0 || !GetWindowRect(group, &rect)) return;
  // GroupTop is in dialog units. It travels in the bottom of a rectangle so that MapDialogRect can
  // convert it to pixels, and only that field is used afterwards.
  Rect top{0, 0, 0, feature_->GroupTop()};
  MapDialogRect(dialog_, &top);
  // The top moves while the bottom edge stays: with a bottom of 400 and a new top of 300, the
  // height becomes 100. A top below the bottom edge gives height 0, not a negative one.
  MoveWindow(group, rect.left, top.bottom, rect.Width(), std::max(0, rect.bottom - top.bottom), 0);
  ShowWindow(group, kSwShow);
}

// ---- pages per sheet ----

int16_t GPagesPerSheetFeature::GetState() { return GetDocumentInt(F::kPagesState); }

int32_t GPagesPerSheetFeature::IsChanged() {
  return FinishingPending(session_, {F::kPages, F::kBorderFlag, F::kOrder}) ? 1 : 0;
}

bool GPagesPerSheetFeature::Borders() { return GetDocumentInt(F::kBorderFlag) == 1; }
int16_t GPagesPerSheetFeature::Order() { return GetDocumentInt(F::kOrder); }
void GPagesPerSheetFeature::SetBorders(bool on) { session_->DocumentAccessor().SetInt(F::kBorderFlag, on ? 1 : 0); }
void GPagesPerSheetFeature::SetOrder(int16_t order) { session_->DocumentAccessor().SetInt(F::kOrder, order); }

GPagesPerSheetWrapper::~GPagesPerSheetWrapper() { delete feature_; }

// Maps any number to a supported page count: 3 becomes 4, 5 and 7 become 6, 8 and 10 to 12 become
// 9, and 13 or more becomes 16. Zero and negative numbers become 1.
int16_t GPagesPerSheetWrapper::Snap(int32_t n) {
  if (n == 1 || n == 2 || n == 4 || n == 6 || n == 9 || n == 16) return static_cast<int16_t>(n);
  if (n <= 0) return 1;
  if (n < 4) return 4;
  if (n < 8) return 6;
  if (n > 12) return 16;
  return 9;
}

void GPagesPerSheetWrapper::OnAttach() {
  // The up-down range message takes the maximum in the low word and the minimum in the high word.
  const LParam range = static_cast<LParam>(MakeWParam(kMaximum, kMinimum));
  SendDlgItemMessageW(dialog_, F::kPagesArrows, Cm::kUdmSetRange, 0, range);
  SendDlgItemMessageW(dialog_, F::kPagesArrows, Cm::kUdmSetPos, 0, 1);
  order_.Attach(dialog_, static_cast<uint16_t>(ControlId(5)));
  order_.ResetContent();
  // Two more page orders are offered when the layout count is above 2. The item data is the order
  // code itself.
  const int32_t codes = LayoutCount() > 2 ? 4 : 2;
  for (int32_t code = 0; code < codes; ++code) {
    std::u16string text;
    if (LoadUIString(PageOrderStringId(code), &text) > 0) order_.AddItem(text, code);
  }
}

void GPagesPerSheetWrapper::OnCommand() {
  uint32_t typed = 0;
  // An edit without a readable number leaves the page count, borders and order as they were.
  if (!GetDlgItemUnsigned(dialog_, F::kPagesEdit, &typed)) return;
  feature_->SetValue(Snap(static_cast<int32_t>(std::min<uint32_t>(typed, 0x7FFF))));
  // With one page per sheet, borders and order have no meaning and their controls are disabled, so
  // they are not read.
  if (feature_->GetValue() <= 1) return;
  feature_->SetBorders(Checked(dialog_, F::kBorders));
  const LParam order = order_.GetSelectedData();
  feature_->SetOrder(static_cast<int16_t>(order < 0 ? 0 : order));
}

void GPagesPerSheetWrapper::Step(bool up) {
  static constexpr std::array<int16_t, 6> kCycle = {1, 2, 4, 6, 9, 16};
  // Stores a typed number first so that the step starts from it: typing 7 stores 6, and a step up
  // then gives 9.
  OnCommand();
  const int16_t current = Snap(feature_->GetValue());
  // Snap returns only members of the cycle, so the search succeeds.
  const auto at = static_cast<size_t>(std::find(kCycle.begin(), kCycle.end(), current) - kCycle.begin());
  // The steps wrap, up from 16 to 1 and down from 1 to 16. Adding the size before subtracting
  // keeps the unsigned index from going below zero.
  const size_t next = up ? (at + 1) % kCycle.size() : (at + kCycle.size() - 1) % kCycle.size();
  feature_->SetValue(kCycle[next]);
  SetDlgItemTextW(dialog_, F::kPagesEdit, utf::DecimalText(kCycle[next]));
  // The arrows have to hold the stored count, because the next click is read as up or down by
  // comparing the two.
  SendDlgItemMessageW(dialog_, F::kPagesArrows, Cm::kUdmSetPos, 0, kCycle[next]);
}

void GPagesPerSheetWrapper::Refresh(int32_t full) {
  if (full == 0 && feature_->IsChanged() == 0) return;
  const int16_t value = feature_->GetValue();
  uint32_t shown = 0;
  if (!GetDlgItemUnsigned(dialog_, F::kPagesEdit, &shown) || shown != static_cast<uint16_t>(value))
    SetDlgItemTextW(dialog_, F::kPagesEdit, utf::DecimalText(value));
  SendDlgItemMessageW(dialog_, F::kPagesArrows, Cm::kUdmSetPos, 0, value);
  if (value == 1) {
    // Only the box is cleared here, not the border setting, whereas the page order is reset in the
    // document as well.
    Check(dialog_, F::kBorders, false);
    for (int16_t i : {3, 4, 5}) EnableItem(i, 0);
    feature_->SetOrder(0);
    order_.SelectByData(0);
    return;
  }
  // Items 3, 4 and 5 are the borders box, the order label and the order list in kPagesTable.
  for (int16_t i : {3, 4, 5}) EnableItem(i, 1);
  Check(dialog_, F::kBorders, feature_->Borders());
  order_.SelectByData(feature_->Order());
}

void GPagesPerSheetWrapper::Prepare() {
  const int16_t state = feature_->GetState();
  SetState(state);
  if (state != FeatureState::kShown) return;
  const bool several = feature_->GetValue() != 1;
  // Runs after SetState, so that in a shown group these three items still follow the page count.
  for (int16_t i : {3, 4, 5}) EnableItem(i, several ? 1 : 0);
}

int32_t GPagesPerSheetWrapper::OnMessage(uint32_t message, WParam wParam, LParam lParam) {
  if (message == Wm::kNotify && lParam != 0) {
    const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
    const bool fromArrows = header->id == static_cast<uintptr_t>(F::kPagesArrows);
    // Stores a typed number when the page is about to lose activation, since the edit may still
    // have the focus.
    if (header->code == Nc::kPsnKillActive && !fromArrows) {
      OnCommand();
      return 1;
    }
    if (header->code == Nc::kUdnDeltaPos && fromArrows) {
      // The arrows' position says the direction; at a bound it says which bound.
      const auto position = static_cast<int16_t>(SendDlgItemMessageW(dialog_, F::kPagesArrows, Cm::kUdmGetPos, 0, 0));
      const int16_t value = feature_->GetValue();
      // Equality at kMaximum counts as a step up and any other equality as a step down, so a click
      // at 1 can wrap to 16. The position is read before Step, which overwrites it.
      Step(position > value || (position == value && position == kMaximum));
      return 1;
    }
    return 0;
  }
  if (message == Wm::kVScroll) {
    // Collapses the edit's selection to the start of its text.
    SendDlgItemMessageW(dialog_, F::kPagesEdit, kFinishingEmSetSel, 0, 0);
    return 0;
  }
  if (message != Wm::kCommand) return 0;
  const uint16_t id = LoWord(wParam);
  const uint16_t code = HiWord(wParam);
  if (id == F::kPagesEdit && code == kFinishingEnKillFocus) {
    OnCommand();
    // Shows the stored count in place of the typed one, for example 9 after typing 10, and enables
    // or disables the dependent controls to match.
    Refresh(1);
    // At one page, Refresh has just disabled the borders and order controls, one of which may be
    // next in line for the focus, so the focus goes to the arrows.
    if (feature_->GetValue() == 1) SetFocus(GetDlgItem(dialog_, F::kPagesArrows));
    return 1;
  }
  if ((id == F::kBorders && code == Nc::kBnClicked) || (id == F::kOrderList && code == Nc::kCbnSelChange)) {
    OnCommand();
    return 1;
  }
  return 0;
}

// ---- print-on-both-sides instructions ----

GDuplexInstructionsWrapper::~GDuplexInstructionsWrapper() { delete feature_; }

// The argument is ignored: the text is chosen again on each call from the feature's value.
void GDuplexInstructionsWrapper::Refresh(int32_t) {
  std::u16string text;
  LoadUIString(feature_->GetValue() != 0 ? 7416 : 7417, &text);
  UpdateDlgItemText(dialog_, 7405, text);
}

int32_t GDuplexInstructionsWrapper::OnMessage(uint32_t message, WParam, LParam lParam) {
  if (message != Wm::kDrawItem || lParam == 0) return 0;
  const auto* item = reinterpret_cast<const DrawItemInfo*>(lParam);
  const bool rear = feature_->GetValue() != 0;
  uint16_t bitmap = 0;
  if (item->controlId == 2070) {
    // Painting this picture also updates the instruction text, so both follow the same value. The
    // other two pictures do not depend on it.
    Refresh(1);
    bitmap = rear ? 2211 : 2210;
  } else if (item->controlId == 2071) {
    bitmap = 2212;
  } else if (item->controlId == 2072) {
    bitmap = 2213;
  }
  // An unknown control leaves the bitmap number at 0 and nothing is drawn.
  if (bitmap != 0) DrawDialogBitmap(GetDlgItem(dialog_, static_cast<int32_t>(item->controlId)), bitmap, 0, 0, 0);
  return 0;
}

void ComposeDuplexInstructions(GDialog* dialog, GUISession* session) {
  using K = ControlKind;
  RegisterDialogTemplate({F::kInstructionsTemplate,
                          u"Print on Both Sides Instructions",
                          {0, 0, 260, 200},
                          {{2070, K::kOwnerDraw, u"", {7, 7, 80, 80}},
                           {2071, K::kOwnerDraw, u"", {90, 7, 163, 80}},
                           {2072, K::kOwnerDraw, u"", {173, 7, 246, 80}},
                           {7405, K::kStatic, u"", {7, 90, 253, 120}},
                           {1, K::kDefaultButton, u"OK", {100, 170, 160, 184}},
                           {9, K::kPushButton, u"&Help", {170, 170, 230, 184}}}});
  // The table is a list of pairs closed by a pair of zeros.
  static const int32_t kTable[] = {2070, -1, 2071, -1, 2072, -1, 7405, -1, 1, -1, 0, 0};
  dialog->AddWrapper(new GDuplexInstructionsWrapper(new GDuplexInstructionsFeature(session), kTable));
}

// ---- the page ----

namespace {

// Coordinates are in dialog units. The options group is laid out at its highest position, a top of
// 46, and GDocumentOptionsGroupWrapper::Prepare moves that edge down when GroupTop returns more.
void RegisterFinishingTemplate() {
  using K = ControlKind;
  RegisterDialogTemplate({F::kTemplate,
                          u"Finishing",
                          {0, 0, 318, 258},
                          // The pages-per-sheet controls start below 157 and its caption, the
                          // top the group takes when it holds them alone.
                          {{F::kOptionsGroup, K::kGroupBox, u"Document Options", {7, 46, 205, 222}},
                           {F::kDuplexBox, K::kCheckBox, u"Print &on Both Sides", {15, 58, 150, 68}},
                           {F::kDuplexHint, K::kOwnerDraw, u"", {185, 57, 197, 69}},
                           {F::kFlipUp, K::kCheckBox, u"Flip Pages &Up", {27, 72, 150, 82}},
                           {F::kRearBin, K::kCheckBox, u"Correct Order for &Rear Bin", {27, 84, 204, 94}},
                           {F::kBookletLabel, K::kStatic, u"&Booklet Printing:", {15, 87, 120, 97}},
                           {F::kBookletList, K::kComboBox, u"", {15, 97, 180, 109}},
                           {F::kBookletHint, K::kOwnerDraw, u"", {185, 97, 197, 109}},
                           {F::kPagesEdit, K::kEdit, u"1", {15, 170, 40, 182}},
                           {F::kPagesArrows, K::kUpDown, u"", {40, 170, 50, 182}},
                           {F::kPagesLabel, K::kStatic, u"Pages per &Sheet", {55, 172, 170, 182}},
                           {F::kPagesHint, K::kOwnerDraw, u"", {185, 170, 197, 182}},
                           {F::kBorders, K::kCheckBox, u"Print Page &Borders", {27, 186, 170, 196}},
                           {F::kOrderLabel, K::kStatic, u"Page &Order:", {15, 202, 81, 212}},
                           {F::kOrderList, K::kComboBox, u"", {83, 200, 204, 212}},
                           {F::kQualityGroup, K::kGroupBox, u"Print Quality", {210, 46, 311, 120}},
                           {F::kDefaultQuality, K::kRadioButton, u"&Default", {218, 60, 305, 70}, true, true, 1},
                           {F::kCustomQuality, K::kRadioButton, u"Custo&m", {218, 74, 305, 84}, true, true, 1},
                           {F::kQualityDetails, K::kPushButton, u"De&tails...", {218, 92, 288, 106}},
                           {F::kAbout, K::kPushButton, u"A&bout...", {7, 236, 61, 250}},
                           {PreviewIds::kControl, K::kOwnerDraw, u"", {206, 124, 311, 229}}}});
}

// Adds a hint button as a wrapper with a single control, whose visibility is tied to the given
// state setting.
void FinishingAddHint(GPropertyPage* page, GUISession* session, int32_t control, int32_t state, int32_t text) {
  const int32_t table[] = {control, -1, 0, 0};
  page->AddWrapper(new GHintButtonWrapper(new GHintFeature(session, state, text), table, 0));
}

}  // namespace

void ComposeFinishingPage(GPropertyPage* page, GUISession* session, int32_t) {
  RegisterFinishingTemplate();
  // In these tables the position of a pair is the item number that EnableItem, ShowItem and
  // ControlId take, so inserting a pair shifts the numbers used in the wrappers.
  static const int32_t kGroupTable[] = {F::kOptionsGroup, -1, F::kQualityGroup, -1, 0, 0};
  static const int32_t kDuplexTable[] = {F::kDuplexBox, 302, F::kFlipUp, 303, F::kRearBin, 353, 0, 0};
  static const int32_t kBookletTable[] = {F::kBookletLabel, 301, F::kBookletList, 301, 0, 0};
  static const int32_t kPagesTable[] = {F::kPagesEdit,  323, F::kPagesArrows, 323, F::kPagesLabel, 323,
                                        F::kBorders,    324, F::kOrderLabel,  325, F::kOrderList,  325,
                                        0,              0};
  page->AddWrapper(new GDocumentOptionsGroupWrapper(new GDocumentOptionsGroupFeature(session), kGroupTable));
  page->AddWrapper(new GDuplexWrapper(new GDuplexFeature(session), kDuplexTable));
  FinishingAddHint(page, session, F::kDuplexHint, F::kDuplexHintState, F::kDuplexHintText);
  page->AddWrapper(new GBookletWrapper(new GBookletFeature(session), kBookletTable));
  // The booklet hint uses the same state setting as the booklet list, so both follow one value;
  // the pages-per-sheet hint below is tied to its group in the same way.
  FinishingAddHint(page, session, F::kBookletHint, F::kBookletState, F::kBookletHintText);
  page->AddWrapper(new GPagesPerSheetWrapper(new GPagesPerSheetFeature(session), kPagesTable));
  FinishingAddHint(page, session, F::kPagesHint, F::kPagesState, F::kPagesHintText);
  ComposePrintQuality(page, session);
  RegisterAboutBoxTemplate();
  page->AddWrapper(new GAboutPushButtonWrapper(new GAboutFeature(session), AboutIds::kPushButtonTable));
  AddPagePreview(page, session);
  AddQuickSetControls(page, session, 7, 8, 304);
  // The rule that follows this page comes first among the sheet's rules.
  session->AddRule(new GPagesPerSheetConstraint(session, page));
}

namespace {
// The constant exists for its initializer, which runs during static initialization and ties each
// template id to its compose function. Because of the &&, the second registration happens only if
// the first one returns true.
const bool kFinishingRegistered = SetPageContents(F::kTemplate, &ComposeFinishingPage) &&
                         SetDialogContents(F::kInstructionsTemplate, &ComposeDuplexInstructions);
}  // namespace
