/*
 * Builds the Color page's template and wrappers and decides whether the document's colour grid
 * counts as automatic or manual. The mode is worked out, not just read: GetMode compares the grid
 * with the model's automatic one and hands the verdict to SetMode, which stores the code and may
 * overwrite the grid. The mode buttons, the settings button and the setting text hold separate
 * GVermaroFeature objects, yet agree because the state lives in the session's document settings.
 * The tab-strip classes, which ComposeColorPage does not use, keep their tab in the device
 * settings and find their wrapper by window handle when a key arrives.
 */
#include "ui/colorpage.h"

#include <string>
#include <unordered_map>

#include "platform/dialog/canvas.h"
#include "settings/vermaro.h"
#include "ui/aboutbox.h"
#include "ui/colorsettings.h"
#include "ui/pagepreview.h"
#include "ui/quicksets.h"
#include "ui/sharedcontrols.h"
#include "winnt40/attributeaccessor.h"
#include "winnt40/pagebuilders.h"
#include "winnt40/uisession.h"
#include "winnt40/uiutil.h"

namespace C = ColorIds;
namespace S = SharedIds;

namespace {

constexpr uint32_t kWmSetFocus = 0x0007, kWmKillFocus = 0x0008, kWmGetDlgCode = 0x0087, kWmKeyDown = 0x0100;
constexpr WParam kVkLeft = 0x25, kVkRight = 0x27;
constexpr LResult kDlgcWantArrows = 1;

}  // namespace

// ---- mode ----

GVermaroAttribute* GVermaroFeature::DocumentGrid() {
  // Null has three causes here: no record, no child 295, or a child of some other class, which the
  // cast turns into null. Callers must test for it.
  MPersistentComponent* settings = session_->DocumentAccessor().Record();
  return settings != nullptr ? dynamic_cast<GVermaroAttribute*>(settings->FindById(C::kGrid)) : nullptr;
}

GVermaroAttribute* GVermaroFeature::CapabilityGrid(int32_t id) {
  MPersistentComponent* capability = session_->CapabilityAccessor().Record();
  return capability != nullptr ? dynamic_cast<GVermaroAttribute*>(capability->FindById(id)) : nullptr;
}

void GVermaroFeature::GetMediaTypes(int16_t* allPages, int16_t* otherPages) {
  GAttributeAccessor settings = session_->DocumentAccessor();
  std::string key;
  settings.GetString(S::kTypeFirst, &key);
  *allPages = GMediaTypeFeature::IdForKey(key);
  settings.GetString(S::kTypeOther, &key);
  *otherPages = GMediaTypeFeature::IdForKey(key);
}

// The argument only chooses between automatic and manual; 8, 9 and 10 act just like 7, since the
// stored code is worked out again from the media. Mode 7 with ordinary paper first and
// transparencies on the other pages stores 10 and takes grid 227.
int16_t GVermaroFeature::SetMode(int16_t mode) {
  GVermaroAttribute* grid = DocumentGrid();
  // Starting with the document's own grid lets manual mode leave at the source == grid test below,
  // with the code stored and no cell touched.
  const GVermaroAttribute* source = grid;
  int16_t code = C::kManualMode;
  if (IsAutomatic(mode)) {
    int16_t all = 0;
    int16_t other = 0;
    GetMediaTypes(&all, &other);
    const bool allClear = all == S::kTypeTransparency;
    const bool otherClear = other == S::kTypeTransparency;
    code = allClear && otherClear ? C::kBothTransparent
           : allClear             ? C::kFirstTransparent
           : otherClear           ? C::kOtherTransparent
                                  : C::kAutomaticMode;
    // One grid serves the whole job, so a transparency in either page group is enough to select
    // the transparency grid.
    source = CapabilityGrid(code == C::kAutomaticMode ? C::kAutomaticGrid : C::kTransparencyGrid);
  }
  // Stored before the grid is checked: the code is kept and returned even if there is no grid to
  // copy or its class differs.
  session_->DocumentAccessor().SetInt(C::kMode, code);
  // Only a grid of the same generation can be taken over; an equal one is
  // left alone, so that reading the mode records no change.
  if (grid == nullptr || source == nullptr || source == grid || source->isA() != grid->isA() ||
      grid->SameSettings(*source))
    return code;
  // Must stay ahead of CopySettings, which overwrites the cells in place; recorded afterwards, the
  // old cells would already be gone.
  session_->RecordChange(grid, nullptr);
  grid->CopySettings(*source);
  return code;
}

// Reading has side effects: the result goes through SetMode, so 304 is rewritten to suit the
// present media. With the grid equal to 227 and both page groups on transparencies the code is 8;
// if the other pages then change to ordinary paper, the grid still matches and the next read
// stores 9.
int16_t GVermaroFeature::GetMode() {
  int16_t all = 0;
  int16_t other = 0;
  GetMediaTypes(&all, &other);
  // This has to select the same grid as SetMode does for the same media. Otherwise a grid found
  // equal here would be replaced there by a different one.
  const bool clear = all == S::kTypeTransparency || other == S::kTypeTransparency;
  GVermaroAttribute* grid = DocumentGrid();
  GVermaroAttribute* automatic = CapabilityGrid(clear ? C::kTransparencyGrid : C::kAutomaticGrid);
  // The mode as set, also for settings that cannot hold it (no 304).
  return SetMode(grid != nullptr && automatic != nullptr && grid->SameSettings(*automatic) ? C::kAutomaticMode
                                                                                           : C::kManualMode);
}

int32_t GVermaroFeature::IsChanged() {
  // The mode too: a click on Manual with the automatic grid shows Automatic again.
  GAttributeAccessor settings = session_->DocumentAccessor();
  return settings.IsChanged(C::kGrid) != 0 || settings.IsChanged(C::kMode) != 0 ? 1 : 0;
}

// The wrapper deletes the feature given to its constructor, so a feature must not be shared
// between two wrappers.
GVermaroModeWrapper::~GVermaroModeWrapper() { delete feature_; }

void GVermaroModeWrapper::OnCommand() {
  const bool automatic = IsDlgButtonChecked(dialog_, ControlId(0)) == kBstChecked;
  const bool manual = IsDlgButtonChecked(dialog_, ControlId(1)) == kBstChecked;
  // With neither button checked the value 1 is passed. It lies outside 7 to 10, so SetMode stores
  // manual, as it does for 6.
  feature_->SetMode(automatic ? C::kAutomaticMode : manual ? C::kManualMode : 1);
}

// A zero argument updates the buttons only after a change to the grid or the mode; any other value
// updates them regardless. GetMode may itself write to the document, so this is more than a
// display step.
void GVermaroModeWrapper::Refresh(int32_t full) {
  if (full == 0 && feature_->IsChanged() == 0) return;
  const bool automatic = GVermaroFeature::IsAutomatic(feature_->GetMode());
  CheckDlgButton(dialog_, ControlId(0), automatic ? kBstChecked : kBstUnchecked);
  CheckDlgButton(dialog_, ControlId(1), automatic ? kBstUnchecked : kBstChecked);
}

void GVermaroModeWrapper::Prepare() {
  SetState(feature_->GetState());
  EnableItem(1, 1);
}

int32_t GVermaroModeWrapper::OnMessage(uint32_t message, WParam wParam, LParam lParam) {
  if (message != Wm::kCommand) return 0;
  const int32_t id = LoWord(wParam);
  // The wrapper's table also names the group box, so the id is compared with the two radio buttons
  // alone before the base class sees the command.
  if (id != ControlId(0) && id != ControlId(1)) return 0;
  return GWrapper::OnMessage(message, wParam, lParam);
}

GVermaroSettingsButtonWrapper::~GVermaroSettingsButtonWrapper() { delete feature_; }

// Answers 1 only when the dialog was closed with OK. Cancel, a foreign command and a wrapper
// without a dialog all give 0.
int32_t GVermaroSettingsButtonWrapper::OnMessage(uint32_t message, WParam wParam, LParam) {
  if (message != Wm::kCommand || LoWord(wParam) != ControlId(0) || HiWord(wParam) != Nc::kBnClicked) return 0;
  if (!dialog_box_) return 0;
  // Cancel takes back whatever the dialog changed.
  return dialog_box_->DoModal(dialog_, 1) == kIdOk ? 1 : 0;
}

GVermaroSettingTextWrapper::~GVermaroSettingTextWrapper() { delete feature_; }

void GVermaroSettingTextWrapper::Refresh(int32_t full) {
  if (full == 0 && feature_->IsChanged() == 0) return;
  std::u16string text;
  LoadUIString(GVermaroFeature::IsAutomatic(feature_->GetMode()) ? C::kAutomaticText : C::kCustomText, &text);
  // The text is limited to 127 UTF-16 units; one of 130 would lose its last three.
  if (text.size() > 127) text.resize(127);
  UpdateDlgItemText(dialog_, ControlId(0), text);
}

// ---- tab-strip variant ----

namespace {

// The subclassed tab controls and their wrappers; the UI thread only.
std::unordered_map<WindowHandle, GVermaroTabsWrapper*>& TabWrappers() {
  // Created on first use. The 64 is an initial bucket count, not a limit on the number of
  // controls.
  static std::unordered_map<WindowHandle, GVermaroTabsWrapper*> wrappers(64);
  return wrappers;
}

}  // namespace

GVermaroTabsFeature::GVermaroTabsFeature(GUISession* session) : GFeature(session) {
  session_->DeviceSettingsAccessor().EnsureInt(0, C::kSelectedTab);
}

int16_t GVermaroTabsFeature::GetValue() {
  int16_t tab = 0;
  session_->DeviceSettingsAccessor().GetInt(C::kSelectedTab, &tab);
  return tab;
}

int32_t GVermaroTabsFeature::SetValue(int16_t tab) {
  return session_->DeviceSettingsAccessor().SetInt(C::kSelectedTab, tab);
}

int32_t GVermaroTabsFeature::IsChanged() { return session_->DeviceSettingsAccessor().IsChanged(C::kSelectedTab); }

GVermaroTabsWrapper::~GVermaroTabsWrapper() {
  // The entry must go before the wrapper does, or ClrTabProc would follow a dangling pointer. It
  // is erased only if it still points here, because a later wrapper attached to the same handle
  // replaces it. A wrapper that was never attached has handle 0, which OnAttach never enters.
  auto it = TabWrappers().find(control_);
  if (it != TabWrappers().end() && it->second == this) TabWrappers().erase(it);
  delete feature_;
}

void GVermaroTabsWrapper::OnAttach() {
  focus_ = false;
  tabs_.Attach(dialog_, static_cast<uint16_t>(ControlId(0)));
  for (uint16_t id : {C::kTabText, C::kTabGraphics, C::kTabPhotos}) tabs_.AddTab(UITabLabel(id));
  OnCommand();
  control_ = GetDlgItem(dialog_, ControlId(0));
  if (control_ == 0) return;
  // Entered before subclassing, so that the procedure can find its wrapper from the first message
  // on.
  TabWrappers()[control_] = this;
  SubclassWindow(control_, &GVermaroTabsWrapper::ClrTabProc);
}

void GVermaroTabsWrapper::Initialize(int32_t full) {
  if (full == 0 && feature_->IsChanged() == 0) return;
  Refresh(full);
  InvalidateRect(control_, 0);
}

void GVermaroTabsWrapper::Refresh(int32_t) {
  const int16_t tab = feature_->GetValue();
  // A stored tab outside the strip shows the first one: with three tabs, both -1 and 3 select 0.
  // The next draw message then stores that 0, since selection and setting differ.
  tabs_.SetCurSel(tab >= 0 && tab < tabs_.TabCount() ? tab : 0);
}

void GVermaroTabsWrapper::OnCommand() {
  if (tabs_.GetCurSel() != feature_->GetValue()) feature_->SetValue(tabs_.GetCurSel());
}

void GVermaroTabsWrapper::Repaint() {
  RedrawOwnerDrawn(dialog_, control_, static_cast<uint32_t>(ControlId(0)));
}

int32_t GVermaroTabsWrapper::OnMessage(uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case kWmSetFocus:
      focus_ = true;
      return 0;
    case kWmKillFocus:
      focus_ = false;
      return 0;
    case Wm::kDrawItem: {
      const auto* item = reinterpret_cast<const DrawItemInfo*>(lParam);
      if (item != nullptr) {
        if (item->canvas != nullptr) item->canvas->Clear();
        tabs_.DrawItem(*item, item->controlId == static_cast<uint32_t>(ControlId(0)) ? 1 : 0);
        if (focus_ && item->canvas != nullptr) item->canvas->FocusRect(tabs_.TabRect(tabs_.GetCurSel()));
      }
      // ClrTabProc moves the selection without storing it. The draw message that follows its
      // Repaint is where the new tab reaches the device settings, and the answer 1 reports it.
      if (tabs_.GetCurSel() == feature_->GetValue()) return 0;
      OnCommand();
      return 1;
    }
    case Wm::kCommand:
      if (LoWord(wParam) != ControlId(0) || HiWord(wParam) != Nc::kBnClicked) return 0;
      // A click on the tab already stored changes nothing and answers 0.
      if (tabs_.SelectAtCursor() == feature_->GetValue()) return 0;
      OnCommand();
      return 1;
    default:
      return 0;
  }
}

// The previous procedure runs first for each message, and its result is kept; arrow handling is
// added on top of it.
LResult GVermaroTabsWrapper::ClrTabProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam,
                                        const std::function<LResult(uint32_t, WParam, LParam)>& previous) {
  const LResult result = previous(message, wParam, lParam);
  // Without this flag the dialog manager would use the arrow keys to move the focus between
  // controls, and the key messages below would not arrive.
  if (message == kWmGetDlgCode) return result | kDlgcWantArrows;
  if (message != kWmKeyDown || (wParam != kVkLeft && wParam != kVkRight)) return result;
  auto it = TabWrappers().find(window);
  // The window can outlive its wrapper, whose destructor removes the entry; the key then has only
  // its previous effect.
  if (it == TabWrappers().end()) return result;
  GVermaroTabsWrapper* wrapper = it->second;
  if (wParam == kVkLeft)
    wrapper->tabs_.SelectPrevious();
  else
    wrapper->tabs_.SelectNext();
  wrapper->Repaint();
  return result;
}

// ---- the page ----

namespace {

void RegisterColorTemplate() {
  using K = ControlKind;
  // Rectangles give left, top, right and bottom, not a size: {15, 21, 150, 31} is 135 wide and 10
  // high. The ampersand in a title marks its access key.
  RegisterDialogTemplate({C::kTemplate,
                          u"Color",
                          {0, 0, 318, 258},
                          {{C::kOptionsGroup, K::kGroupBox, u"Color Options", {7, 7, 205, 74}},
                           {C::kAutomatic, K::kRadioButton, u"Automat&ic", {15, 21, 150, 31}, true, true, 1},
                           {C::kManual, K::kRadioButton, u"&Manual", {15, 36, 150, 46}, true, true, 1},
                           {C::kSettingsButton, K::kPushButton, u"&Settings ...", {27, 52, 112, 66}},
                           {C::kGrayscale, K::kCheckBox, u"Print In &Grayscale", {15, 84, 150, 94}},
                           {C::kGrayscaleHint, K::kOwnerDraw, u"", {185, 83, 197, 95}},
                           {PreviewIds::kControl, K::kOwnerDraw, u"", {206, 7, 311, 112}},
                           {AboutIds::kButton, K::kOwnerDraw, u"", {7, 232, 67, 252}}}});
}

}  // namespace

void ComposeColorPage(GPropertyPage* page, GUISession* session, int32_t) {
  RegisterColorTemplate();
  RegisterAboutBoxTemplate();
  // A table pairs control ids with a second number and ends with 0, 0. Its order matters:
  // GVermaroModeWrapper takes ControlId(0) for Automatic and ControlId(1) for Manual, so swapping
  // the first two pairs would reverse the choice.
  static const int32_t kMode[] = {C::kAutomatic, 1205, C::kManual, 1206, C::kOptionsGroup, -1, 0, 0};
  static const int32_t kSettings[] = {C::kSettingsButton, 1207, 0, 0};
  static const int32_t kGray[] = {C::kGrayscale, 1211, 0, 0};
  static const int32_t kGrayHint[] = {C::kGrayscaleHint, -1, 0, 0};
  page->AddWrapper(new GVermaroModeWrapper(new GVermaroFeature(session), kMode));
  GModalDialog* settings = BuildColorSettingsDialog(session);
  // The wrapper takes ownership of the dialog through its unique_ptr. The raw pointer is used once
  // more below and must not be deleted here.
  page->AddWrapper(new GVermaroSettingsButtonWrapper(new GVermaroFeature(session), kSettings, settings));
  settings->BuildControlTable();
  page->AddWrapper(new GCheckBoxWrapper(new GGrayscaleFeature(session), kGray));
  page->AddWrapper(new GHintButtonWrapper(new GHintFeature(session, C::kGrayState, C::kGrayHintText), kGrayHint, 0));
  page->AddWrapper(new GAboutButtonWrapper(new GAboutFeature(session), AboutIds::kButtonTable));
  AddPagePreview(page, session);
  AddQuickSetControls(page, session, 7, 180, 290);
}

namespace {
// The initializer runs during static initialization and ties the template id to ComposeColorPage;
// the bool exists only to give that call a place.
const bool kColorRegistered = SetPageContents(C::kTemplate, &ComposeColorPage);
}  // namespace
