/*
 * Fills the paper page of a property sheet and links its controls to the document's settings. The
 * work is split in pairs: a feature reads and writes settings, and a wrapper moves them to and
 * from the dialog controls. The tab index kPaperTab is the state they share: the strip writes it,
 * and the source, back cover and first-page parts read it to choose a paper set, 0 for the first
 * or all pages, 1 for the other pages, 2 for the back cover. A user's choice runs from OnMessage
 * through OnCommand to the feature's SetValue, and Refresh brings the stored value back to the
 * control. ComposePaperPage adds missing settings before it builds the features, because some of
 * their constructors already touch them.
 */
#include "ui/paperpage.h"

#include <mutex>
#include <unordered_map>

#include "core/osfwin32.h"
#include "platform/dialog/canvas.h"
#include "settings/attributecomposite.h"
#include "settings/formtray.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "settings/paperhandling.h"
#include "settings/tray.h"
#include "ui/aboutbox.h"
#include "ui/custompaperdialog.h"
#include "ui/papersize.h"
#include "ui/quicksets.h"
#include "winnt40/attributeaccessor.h"
#include "winnt40/displaystringloader.h"
#include "winnt40/modaldialog.h"
#include "winnt40/pagebuilders.h"
#include "winnt40/uisession.h"
#include "winnt40/uiutil.h"

namespace P = PaperIds;
namespace S = SharedIds;

namespace {

// Win32 message numbers, virtual key codes and the dialog code flag that the tab strip handles
// itself.
constexpr uint32_t kWmSetFocus = 0x0007, kWmKillFocus = 0x0008, kWmGetDlgCode = 0x0087, kWmKeyDown = 0x0100;
constexpr WParam kVkLeft = 0x25, kVkRight = 0x27;
constexpr LResult kDlgcWantArrows = 1;
constexpr int32_t kBinPool = 90;
constexpr uint16_t kNoticeTemplate = 11535;
// The entry data in the source list that can bring up the notice dialog. The dialog also needs the
// setting kNoticeOnSource18 to exist and be 1.
constexpr int16_t kNoticeSource = 18;

// The subclassed tab controls and their wrappers. Property sheets of several
// threads may be open at once: the map is locked, and each subclass keeps
// its own previous procedure.
struct TabMap {
  std::mutex lock;
  // Keyed by the tab control's window handle. The pointers are not owned, so a wrapper has to take
  // its entry out before it dies.
  std::unordered_map<WindowHandle, GDiffFirstTabsWrapper*> wrappers;
};
// A local static is built on the first call, and C++ makes that first call thread-safe, so the
// lock exists before anyone needs it.
TabMap& Tabs() {
  static TabMap map;
  return map;
}

}  // namespace


// ---- tab strip ----

GDiffFirstTabsFeature::GDiffFirstTabsFeature(GUISession* session) : GAttributeFeature(session, S::kPaperTab) {
  session_->DeviceSettingsAccessor().EnsureInt(0, S::kPaperTab);
  // The document's value, else the model's.
  int16_t count = 0;
  // GetInt gives 0 when it finds no value, so the && chain tries the document, then the model, and
  // settles on 2 when both fail. A count of 3 is what makes Refresh add the back cover tab.
  if (session_->DocumentAccessor().GetInt(P::kTabCount, &count) == 0 &&
      session_->CapabilityAccessor().GetInt(P::kTabCount, &count) == 0)
    count = 2;
  tabCount_ = count;
}

int32_t GDiffFirstTabsFeature::SetValue(int16_t tab) { return session_->DeviceSettingsAccessor().SetInt(S::kPaperTab, tab); }

int16_t GDiffFirstTabsFeature::GetValue() {
  int16_t tab = 0;
  session_->DeviceSettingsAccessor().GetInt(S::kPaperTab, &tab);
  return tab;
}

// Two settings shape the strip: kDiffFirst decides how many tabs there are and kPaperTab which one
// is selected. A change in either calls for a rebuild.
int32_t GDiffFirstTabsFeature::IsChanged() {
  GAttributeAccessor settings = session_->DocumentAccessor();
  return settings.IsChanged(S::kDiffFirst) != 0 || settings.IsChanged(S::kPaperTab) != 0 ? 1 : 0;
}

void GDiffFirstTabsFeature::ResetBackCover() {
  GAttributeAccessor settings = session_->DocumentAccessor();
  // A document without the back cover mode is left alone, so no back cover source is written for
  // it.
  if (settings.Exists(S::kBackCoverMode) == 0) return;
  settings.SetInt(S::kBackCoverMode, 0);
  settings.SetInt(S::kSourceBackCover, GetDocumentInt(S::kSourceFirst));
}

GDiffFirstTabsWrapper::GDiffFirstTabsWrapper(GDiffFirstTabsFeature* feature, const int32_t* table)
    : GWrapper(feature, table), feature_(feature), tabCount_(feature->TabCount()) {}

GDiffFirstTabsWrapper::~GDiffFirstTabsWrapper() {
  {
    std::lock_guard<std::mutex> guard(Tabs().lock);
    auto it = Tabs().wrappers.find(control_);
    // The entry goes only if it still names this object. Window handles can be reused, and another
    // wrapper may have registered the same value since.
    if (it != Tabs().wrappers.end() && it->second == this) Tabs().wrappers.erase(it);
  }
  // The wrapper owns its feature. The lock is already released here, as the inner block ends
  // before the delete.
  delete feature_;
}

void GDiffFirstTabsWrapper::OnAttach() {
  focus_ = false;
  tabs_.Attach(dialog_, static_cast<uint16_t>(P::kTabs));
  tabs_.AddTab(UITabLabel(P::kAllPages));
  // Stores the fresh strip's selection if it differs from the setting, so that the page does not
  // start with a tab index left by an earlier strip.
  OnCommand();
  control_ = GetDlgItem(dialog_, P::kTabs);
  if (control_ == 0) return;
  {
    // The entry goes in before the control is subclassed, so that TabProc finds the wrapper from
    // its first key message on.
    std::lock_guard<std::mutex> guard(Tabs().lock);
    Tabs().wrappers[control_] = this;
  }
  SubclassWindow(control_, &GDiffFirstTabsWrapper::TabProc);
}

void GDiffFirstTabsWrapper::Initialize(int32_t full) {
  // A full run rebuilds in every case; otherwise the strip is rebuilt only when a setting it
  // depends on has changed, which saves a redraw.
  if (full == 0 && feature_->IsChanged() == 0) return;
  Refresh(full);
  InvalidateRect(control_, 0);
}

// Tab 0 is never removed, only relabelled. The others are taken off from the end and added again,
// so the strip has one tab without different first-page paper, and two or three with it.
void GDiffFirstTabsWrapper::Refresh(int32_t) {
  while (tabs_.TabCount() > 1) tabs_.RemoveTab(static_cast<int16_t>(tabs_.TabCount() - 1));
  if (!feature_->IsDiffFirst()) {
    tabs_.SetLabel(0, UITabLabel(P::kAllPages));
    tabs_.SetCurSel(0);
    feature_->ResetBackCover();
    // One tab: the controls show the set of all pages.
    if (feature_->GetValue() != 0) feature_->SetValue(0);
    return;
  }
  tabs_.AddTab(UITabLabel(P::kOtherPages));
  // The order of adding fixes the index that the other features test: first page 0, other pages 1,
  // back cover 2.
  if (tabCount_ == 3) tabs_.AddTab(UITabLabel(P::kBackCover));
  tabs_.SetLabel(0, UITabLabel(P::kFirstPage));
  const int16_t stored = feature_->GetValue();
  // A stored index beyond the strip selects tab 0. With two tabs and a stored 2, the selection
  // becomes 0 while the setting stays 2; the next strip draw in OnMessage sees the difference and
  // stores 0.
  tabs_.SetCurSel(stored >= 0 && stored < tabs_.TabCount() ? stored : 0);
}

void GDiffFirstTabsWrapper::OnCommand() {
  // Writes only when the selection differs, so a plain redraw leaves the setting untouched.
  if (tabs_.GetCurSel() != feature_->GetValue()) feature_->SetValue(tabs_.GetCurSel());
}

void GDiffFirstTabsWrapper::Repaint() { RedrawOwnerDrawn(dialog_, control_, static_cast<uint32_t>(P::kTabs)); }

// Returns 1 only after a newly selected tab was passed to OnCommand, and 0 for everything else.
int32_t GDiffFirstTabsWrapper::OnMessage(uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case kWmSetFocus:
      focus_ = true;
      return 0;
    case kWmKillFocus:
      focus_ = false;
      return 0;
    case Wm::kDrawItem: {
      const auto* item = reinterpret_cast<const DrawItemInfo*>(lParam);
      // The frame around the controls is owner-drawn too, but it carries no selection, so it
      // returns before the check below. An item with another id is drawn as the strip.
      if (item != nullptr && item->controlId == static_cast<uint32_t>(P::kFrame)) {
        if (item->canvas != nullptr) item->canvas->Clear();
        tabs_.DrawItem(*item, 0);
        return 0;
      }
      if (item != nullptr) {
        if (item->canvas != nullptr) item->canvas->Clear();
        tabs_.DrawItem(*item, 1);
        // The focus rectangle depends on focus_, which the two focus messages above keep up to
        // date.
        if (focus_ && item->canvas != nullptr) item->canvas->FocusRect(tabs_.TabRect(tabs_.GetCurSel()));
      }
      // Drawing is also where a selection moved by the keyboard reaches the setting: TabProc moves
      // it and repaints, and the difference shows up here.
      if (tabs_.GetCurSel() == feature_->GetValue()) return 0;
      OnCommand();
      return 1;
    }
    case Wm::kCommand:
      // Only notification code 0, a click, from the strip itself counts.
      if (LoWord(wParam) != P::kTabs || HiWord(wParam) != 0) return 0;
      // SelectAtCursor both selects the tab under the mouse and returns its index. A click on the
      // tab already stored ends here with nothing written.
      if (tabs_.SelectAtCursor() == feature_->GetValue()) return 0;
      OnCommand();
      return 1;
    default:
      return 0;
  }
}

LResult GDiffFirstTabsWrapper::TabProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam,
                                       const std::function<LResult(uint32_t, WParam, LParam)>& previous) {
  // The previous procedure runs first for every message; the code after it only adds to its result
  // or reacts to arrow keys.
  LResult result = previous(message, wParam, lParam);
  // Without this flag the dialog manager would keep the arrow keys for moving the focus between
  // controls, and the key branch below would not see them.
  if (message == kWmGetDlgCode) return result | kDlgcWantArrows;
  if (message != kWmKeyDown || (wParam != kVkLeft && wParam != kVkRight)) return result;
  GDiffFirstTabsWrapper* wrapper = nullptr;
  {
    // The lock covers the lookup only. It is not recursive, so it must not be held while the
    // repaint below runs further window code.
    std::lock_guard<std::mutex> guard(Tabs().lock);
    auto it = Tabs().wrappers.find(window);
    if (it != Tabs().wrappers.end()) wrapper = it->second;
  }
  if (wrapper == nullptr) return result;
  if (wParam == kVkLeft)
    wrapper->tabs_.SelectPrevious();
  else
    wrapper->tabs_.SelectNext();
  // The move so far is only in the strip. The repaint leads to the draw branch of OnMessage, which
  // stores the new index.
  wrapper->Repaint();
  return result;
}

// ---- different paper for the first page ----

GDiffFirstPageFeature::GDiffFirstPageFeature(GUISession* session) : GAttributeFeature(session, S::kDiffFirst) {
  // While one paper serves all pages, the other pages' set has to match the first page's from the
  // start.
  if (GetDocumentInt(S::kDiffFirst) == 0) CopyFirstToOther();
}

void GDiffFirstPageFeature::CopyFirstToOther() {
  GAttributeAccessor settings = session_->DocumentAccessor();
  settings.SetInt(S::kSourceOther, GetDocumentInt(S::kSourceFirst));
  std::string type;
  settings.GetString(S::kTypeFirst, &type);
  settings.SetString(S::kTypeOther, type);
}

int32_t GDiffFirstPageFeature::SetValue(int16_t value) {
  const int32_t written = GAttributeFeature::SetValue(value);
  // Copies on switching on as well as off. With first source 2 and other source 5, both directions
  // leave the other source at 2: switching on starts from equal sets, switching off drops the
  // separate one.
  CopyFirstToOther();
  return written;
}

int16_t GDiffFirstPageFeature::GetState() {
  // The box belongs to tab 0. On the other tabs its place is taken by the back cover buttons or
  // the text for the other pages.
  if (GetDocumentInt(S::kPaperTab) != 0) return FeatureState::kHidden;
  return GetDocumentInt(P::kDiffFirstLock);
}

void GDiffFirstPageWrapper::Prepare() {
  GCheckBoxWrapper::Prepare();
  ShowWindow(GetDlgItem(dialog_, P::kDiffFirstLabel), kSwHide);  // the label is for screen readers only
}

// ---- back cover ----

bool GBackCoverFeature::HasFormAssignments() {
  GFormToTrayDatabase* trays = FindFormToTray(session_);
  // Without a form-to-tray database there are no assignments, so the answer is false.
  return trays != nullptr && trays->HasNonDefaultAssignment();
}

int16_t GBackCoverFeature::GetState() {
  // The buttons show on the back cover tab only. There a lock setting supplies the state directly,
  // with 0 as the starting value.
  if (CurrentTab() != 2) return FeatureState::kHidden;
  int16_t state = 0;
  session_->DeviceSettingsAccessor().GetInt(P::kBackCoverState, &state);
  return state;
}

int32_t GBackCoverFeature::SetValue(int16_t mode) {
  const int32_t written = GAttributeFeature::SetValue(mode);
  // Passing 0 makes SyncBackCover check the stored mode again, so nothing is copied if the write
  // above did not take effect.
  if (mode == 1) SyncBackCover(0);
  return written;
}

// Also the mode and the tab shown: the texts follow the tab.
int32_t GBackCoverFeature::IsChanged() {
  GAttributeAccessor settings = session_->DocumentAccessor();
  for (int32_t id : {S::kDiffFirst, S::kBackCoverMode, S::kPaperTab})
    if (settings.IsChanged(id) != 0) return 1;
  return 0;
}

void GBackCoverFeature::SyncBackCover(int32_t force) {
  // Only a force of exactly 1 overrides the mode. Otherwise mode 1 is required, so an alternate
  // cover keeps its own paper.
  if (GetDocumentInt(S::kBackCoverMode) != 1 && force != 1) return;
  GAttributeAccessor settings = session_->DocumentAccessor();
  settings.SetInt(S::kSourceBackCover, GetDocumentInt(S::kSourceFirst));
  std::string type;
  settings.GetString(S::kTypeFirst, &type);
  settings.SetString(S::kTypeBackCover, type);
}

GBackCoverWrapper::GBackCoverWrapper(GBackCoverFeature* feature, const int32_t* table)
    : GWrapper(feature, table), feature_(feature) {}

GBackCoverWrapper::~GBackCoverWrapper() { delete feature_; }

void GBackCoverWrapper::OnAttach() {
  // An alternate source, mode 2, is not offered while trays are assigned to forms, and UpdateTexts
  // disables its button then. A document that arrives with it is moved to mode 1, which also
  // copies the first page's paper.
  if (feature_->HasFormAssignments() && feature_->GetValue() == 2) feature_->SetValue(1);
  Refresh(1);
}

void GBackCoverWrapper::Prepare() {
  SetState(feature_->GetState());
  // The other-pages text is in this wrapper's table but belongs to tab 1, where GetState reports
  // hidden. It is enabled again after the state is applied so that it does not stay grey.
  EnableWindow(GetDlgItem(dialog_, P::kOtherText), 1);
}

void GBackCoverWrapper::Refresh(int32_t full) {
  // Read once at the start, since the writes further down touch settings of the same document.
  const int32_t changed = feature_->IsChanged();
  if (full != 0 || changed != 0) {
    const int16_t mode = feature_->GetValue();
    for (int32_t id : {P::kNoBackCover, P::kFirstSourceCover, P::kAlternateCover})
      CheckDlgButton(dialog_, id, kBstUnchecked);
    // A mode other than 1 or 2 shows as no back cover.
    CheckDlgButton(dialog_, mode == 1 ? P::kFirstSourceCover : mode == 2 ? P::kAlternateCover : P::kNoBackCover,
                   kBstChecked);
    // After a change, modes 0 and 1 both take the first page's source and type. Force is needed
    // because the unforced call does nothing in mode 0.
    if (changed != 0 && mode != 2) feature_->SyncBackCover(1);
  }
  // Runs even when nothing was reported as changed, so the texts fit the current tab after each
  // refresh.
  UpdateTexts();
}

void GBackCoverWrapper::UpdateTexts() {
  const WindowHandle other = GetDlgItem(dialog_, P::kOtherText);
  const WindowHandle cover = GetDlgItem(dialog_, P::kCoverText);
  switch (feature_->CurrentTab()) {
    case 1:
      ShowWindow(other, kSwShow);
      EnableWindow(other, 1);
      ShowWindow(cover, kSwHide);
      break;
    case 2:
      ShowWindow(other, kSwHide);
      ShowWindow(cover, kSwShow);
      if (feature_->HasFormAssignments()) EnableWindow(GetDlgItem(dialog_, P::kAlternateCover), 0);
      break;
    default:
      ShowWindow(other, kSwHide);
      ShowWindow(cover, kSwHide);
      break;
  }
}

void GBackCoverWrapper::OnCommand() {
  // -1 marks that no button was found checked. The tests are separate, so if several were checked
  // the last one would win.
  int16_t mode = -1;
  if (IsDlgButtonChecked(dialog_, P::kNoBackCover) == kBstChecked) mode = 0;
  if (IsDlgButtonChecked(dialog_, P::kFirstSourceCover) == kBstChecked) mode = 1;
  if (IsDlgButtonChecked(dialog_, P::kAlternateCover) == kBstChecked) mode = 2;
  if (mode < 0) return;  // no radio checked: nothing to store
  feature_->SetValue(mode);
  if (mode == 1) feature_->SyncBackCover(0);
}

int32_t GBackCoverWrapper::OnMessage(uint32_t message, WParam wParam, LParam) {
  if (message != Wm::kCommand) return 0;
  const uint16_t id = LoWord(wParam);
  if (id != P::kNoBackCover && id != P::kFirstSourceCover && id != P::kAlternateCover) return 0;
  // The message counts as handled, but nothing is stored when the feature is locked or the
  // notification is not a click.
  if ((feature_->IsLocked() & 1) != 0 || HiWord(wParam) != Nc::kBnClicked) return 1;
  OnCommand();
  // Reads the mode back and sets the buttons from it, so they show what was stored and not just
  // what was clicked.
  Refresh(1);
  return 1;
}

// ---- paper source ----

int16_t GPaperSourceFeature::GetValue() {
  switch (GetDocumentInt(S::kPaperTab)) {
    case 0:
      return GetDocumentInt(S::kSourceFirst);
    case 1:
      return GetDocumentInt(S::kSourceOther);
    default: {
      const int16_t first = GetDocumentInt(S::kSourceFirst);
      // Reading can write here: in mode 1 the cover must follow the first page. With first source
      // 4 and cover source 7, the cover is set to 4 and 4 is returned.
      if (GetDocumentInt(S::kBackCoverMode) == 1 && GetDocumentInt(S::kSourceBackCover) != first)
        session_->DocumentAccessor().SetInt(S::kSourceBackCover, first);
      return GetDocumentInt(S::kSourceBackCover);
    }
  }
}

int32_t GPaperSourceFeature::SetValue(int16_t value) {
  GAttributeAccessor settings = session_->DocumentAccessor();
  const int16_t tab = GetDocumentInt(S::kPaperTab);
  const bool diffFirst = GetDocumentInt(S::kDiffFirst) != 0;
  const int16_t coverMode = GetDocumentInt(S::kBackCoverMode);
  // One number carries two kinds of choice. A paper type id stores the type's text and sets the
  // source to kSourceByType; a code from 1 to 47 stores the source and leaves the type texts
  // alone.
  if (value >= S::kTypeUnspecified && value <= S::kTypeLastStandard) {
    std::u16string loaded;
    LoadUIString(static_cast<uint16_t>(value), &loaded);
    const std::string text = Utf16ToUtf8(loaded);
    if (tab == 0) {
      if (settings.Exists(P::kSourceCopy) != 0) settings.SetInt(P::kSourceCopy, value);
      settings.SetString(S::kTypeFirst, text);
      settings.SetInt(S::kSourceFirst, S::kSourceByType);
      // With one paper for all pages, a choice on tab 0 also has to reach the other pages' set.
      if (!diffFirst) {
        settings.SetString(S::kTypeOther, text);
        settings.SetInt(S::kSourceOther, S::kSourceByType);
      }
    } else {
      settings.SetString(tab == 1 ? S::kTypeOther : S::kTypeBackCover, text);
      settings.SetInt(tab == 1 ? S::kSourceOther : S::kSourceBackCover, S::kSourceByType);
    }
  } else if (value >= 1 && value <= 47) {
    if (tab == 0) {
      if (settings.Exists(P::kSourceCopy) != 0) settings.SetInt(P::kSourceCopy, value);
      settings.SetInt(S::kSourceFirst, value);
      // Code 3 chosen on tab 0 goes to all three sets when one paper serves all pages, but only to
      // the first page's when that has its own.
      if (!diffFirst) {
        settings.SetInt(S::kSourceOther, value);
        settings.SetInt(S::kSourceBackCover, value);
      }
    } else if (tab == 1) {
      settings.SetInt(S::kSourceOther, value);
    } else {
      // The chosen code counts only with an alternate cover. In mode 1 with first source 4,
      // choosing 7 writes GetValue's 4 back; in mode 0 the present cover source is written again.
      settings.SetInt(S::kSourceBackCover, coverMode != 0 && coverMode != 1 ? value : GetValue());
    }
  }
  // Runs for values outside both ranges too, which change no paper set. The returned status is
  // that of this write alone.
  return settings.SetInt(S::kForcedType, value);
}

// Mode, tab and tray options count as well as the sources, since they affect which source is shown
// or what the list offers.
int32_t GPaperSourceFeature::IsChanged() {
  GAttributeAccessor settings = session_->DocumentAccessor();
  for (int32_t id : {S::kSourceFirst, S::kSourceOther, S::kDiffFirst, S::kDefaultOptionalTray, S::kBackCoverMode,
                     S::kOptionalSources, S::kPaperTab})
    if (settings.IsChanged(id) != 0) return 1;
  return 0;
}

int16_t GPaperSourceFeature::GetState() {
  // This lock disables the list on every tab, so it is tested before the tab is looked at.
  if (GetDocumentInt(S::kPictureLock) == 1) return FeatureState::kDisabled;
  switch (GetDocumentInt(S::kPaperTab)) {
    case 0:
      return GetDocumentInt(P::kSourceLockFirst);
    case 1:
      return GetDocumentInt(P::kSourceLockOther);
    default: {
      GFormToTrayDatabase* trays = FindFormToTray(session_);
      const bool assigned = trays != nullptr && trays->HasNonDefaultAssignment();
      // The cover has a choice of source only in mode 2, and only while no tray is assigned to a
      // form.
      return GetDocumentInt(S::kBackCoverMode) == 2 && !assigned ? FeatureState::kShown : FeatureState::kDisabled;
    }
  }
}

// Codes and names are appended to the vectors, not replaced, and keep the same index in both. The
// result is 1 once the pool exists, even if no tray was found.
int32_t GPaperSourceFeature::EnumSources(std::vector<int16_t>* codes, std::vector<std::u16string>* names) {
  GAttributeAccessor capability = session_->CapabilityAccessor();
  MPersistentComponent* pool = capability.FindComposite(kBinPool);
  if (pool == nullptr) return 0;
  std::vector<int32_t> order;
  ForEachChildOf(capability.FindComposite(P::kSourceOrder), [&](MPersistentComponent* child) {
    if (auto* value = dynamic_cast<GValueAttribute*>(child)) order.push_back(value->GetValue());
    return true;
  });
  const bool single = order.empty();
  // Without an order list a single pass takes every tray in pool order; the -1 only makes the loop
  // run once and is not compared.
  if (single) order.push_back(-1);
  // Each wanted code walks the whole pool, so the result follows the model's order. Order 3, 1
  // over trays 1, 2, 3 gives 3, 1: tray 2 is left out because the order does not name it.
  for (int32_t wanted : order) {
    ForEachChildOf(pool, [&](MPersistentComponent* node) {
      auto* device = dynamic_cast<GPaperHandlingDevice*>(node);
      // Returning true goes on to the next device, so devices that are not installed or of another
      // kind are just passed over.
      if (device == nullptr || device->IsInstalled() == 0 || device->GetKind() != 0) return true;
      ForEachChildOf(device, [&](MPersistentComponent* item) {
        auto* tray = dynamic_cast<GTray*>(item);
        if (tray == nullptr || (!single && tray->GetSourceCode() != wanted)) return true;
        codes->push_back(tray->GetSourceCode());
        if (names == nullptr) return true;
        // The name is looked for in three steps: the tray's own display string, the string table
        // by source code, and last the tray's plain name.
        std::u16string name = GDisplayStringLoader(GetResourceModule(), &tray->DisplayString()).Load();
        if (name.empty()) LoadUIString(LookupOptionStringId(tray->GetSourceCode(), session_), &name);
        if (name.empty()) name = Utf8ToUtf16(tray->Name());
        names->push_back(std::move(name));
        return true;
      });
      return true;
    });
  }
  return 1;
}

GPaperSourceWrapper::GPaperSourceWrapper(GPaperSourceFeature* feature, const int32_t* table)
    : GWrapper(feature, table), feature_(feature) {}

GPaperSourceWrapper::~GPaperSourceWrapper() { delete feature_; }

void GPaperSourceWrapper::Fill() {
  list_.ResetContent();
  std::vector<int16_t> codes;
  std::vector<std::u16string> names;
  feature_->EnumSources(&codes, &names);
  for (size_t i = 0; i < codes.size(); ++i) list_.AddItem(names[i], codes[i]);
  if (feature_->GetDocumentInt(S::kTypesInSourceList) != 1) return;
  // The type's id becomes the entry data. SetValue tells it from a source code by its range, so
  // both kinds can share the list.
  for (int16_t id = S::kTypePlain; id <= 11112; ++id) {
    std::u16string text;
    if (LoadUIString(static_cast<uint16_t>(id), &text) > 0) list_.AddItem(text, id);
  }
}

void GPaperSourceWrapper::OnAttach() {
  list_.Attach(dialog_, static_cast<uint16_t>(P::kSourceList));
  Fill();
}

void GPaperSourceWrapper::Refresh(int32_t) {
  // The list is rebuilt each time before selecting, as the entry for the current tab's value must
  // exist to be found by its data.
  Fill();
  list_.SelectByData(feature_->GetValue());
}

void GPaperSourceWrapper::OnCommand() {
  const LParam data = list_.GetSelectedData();
  // With no data to read, the list gives -1, which is passed on as kSourceByType.
  feature_->SetValue(static_cast<int16_t>(data == -1 ? S::kSourceByType : data));
}

int32_t GPaperSourceWrapper::OnMessage(uint32_t message, WParam wParam, LParam lParam) {
  if (message != Wm::kCommand || LoWord(wParam) != P::kSourceList) return GWrapper::OnMessage(message, wParam, lParam);
  if (HiWord(wParam) != Nc::kCbnSelChange) return 0;
  // The source is stored before the notice opens, so the choice already stands while the dialog is
  // up.
  OnCommand();
  int16_t notice = 0;
  if (list_.GetSelectedData() == kNoticeSource &&
      feature_->Session()->DocumentAccessor().GetInt(P::kNoticeOnSource18, &notice) != 0 && notice == 1) {
    GTimedModalDialog dialog(kNoticeTemplate, feature_->Session(), 10, P::kNoticeOnSource18, 0, 0);
    dialog.DoModal(dialog_, 0);
  }
  return 1;
}

// ---- paper type ----

GMediaTypeWrapper::GMediaTypeWrapper(GMediaTypeFeature* feature, const int32_t* table)
    : GWrapper(feature, table), feature_(feature) {}

GMediaTypeWrapper::~GMediaTypeWrapper() { delete feature_; }

void GMediaTypeWrapper::Fill() {
  list_.ResetContent();
  // With form-to-tray assignments, only types assigned to the current paper are offered, plus the
  // unspecified one.
  const bool restricted = feature_->HasFormTrayAssignments();
  for (int16_t id = S::kTypeUnspecified; id <= S::kTypeLastStandard; ++id) {
    // The skipped ids leave gaps in the run: 11119 to 11121 and 11140 still pass, while 11118,
    // 11122 and 11141 do not.
    if ((id >= 11112 && id <= 11118) || (id >= 11122 && id <= 11139) || id == 11141) continue;
    std::u16string text;
    if (LoadUIString(static_cast<uint16_t>(id), &text) <= 0) continue;
    if (!restricted || id == S::kTypeUnspecified || feature_->IsTypeAssignedToPaper(id)) list_.AddItem(text, id);
  }
  // Rewinds the walk that NextCustomType continues, so that each fill starts again at the first
  // custom type.
  feature_->ResetCustomTypes();
  std::u16string name;
  for (int16_t i = 0; i < 5 && feature_->NextCustomType(&name); ++i) {
    // The id comes from the type's position, counting those filtered out. If the second of three
    // is not assigned, the third still gets kTypeCustom + 2.
    const auto id = static_cast<int16_t>(S::kTypeCustom + i);
    if (!restricted || feature_->IsTypeAssignedToPaper(id)) list_.AddItem(name, id);
  }
}

void GMediaTypeWrapper::OnAttach() {
  list_.Attach(dialog_, static_cast<uint16_t>(P::kTypeList));
  Fill();
}

void GMediaTypeWrapper::Refresh(int32_t full) {
  if (full == 0 && feature_->IsChanged() == 0) return;
  // The entries depend on the assignments for the current paper, so they are rebuilt before the
  // stored type is selected by its text.
  Fill();
  std::string shown;
  feature_->GetDisplayName(&shown);
  list_.SelectByText(shown);
}

void GMediaTypeWrapper::OnCommand() {
  std::string key;
  list_.GetSelectedText(&key);
  const LParam data = list_.GetSelectedData();
  // Without a selected entry nothing is written, and the stored type stays.
  if (data == -1) return;
  feature_->SetMediaType(&key, static_cast<int16_t>(data));
}

int32_t GMediaTypeWrapper::OnMessage(uint32_t message, WParam wParam, LParam lParam) {
  if (message == Wm::kCommand && LoWord(wParam) == P::kTypeList) {
    if (HiWord(wParam) != Nc::kCbnSelChange) return 0;
    OnCommand();
    return 1;
  }
  return GWrapper::OnMessage(message, wParam, lParam);
}

// ---- the page ----

namespace {

// The group that holds the paper source: the paper sets live beside it.
MPersistentComponent* PaperGroup(MPersistentComponent* node) {
  if (node == nullptr || node->IsComposite() == 0) return nullptr;
  MPersistentComponent* found = nullptr;
  // Direct children are checked before any deeper level, so the outermost group on a branch that
  // holds the source wins. Returning false ends the walk.
  ForEachChildOf(node, [&](MPersistentComponent* child) {
    if (child->GetId() == S::kSourceFirst && dynamic_cast<GValueAttribute*>(child) != nullptr) found = node;
    return found == nullptr;
  });
  // Goes down depth first, and stops at the first group found.
  ForEachChildOf(node, [&](MPersistentComponent* child) {
    if (found == nullptr) found = PaperGroup(child);
    return found == nullptr;
  });
  return found;
}

}  // namespace

void EnsurePaperSettings(GUISession* session) {
  GAttributeAccessor settings = session->DocumentAccessor();
  MPersistentComponent* group = PaperGroup(settings.Record());
  // Without a group that holds the first page's source there is no place to insert, and the
  // document is left as it is.
  if (group == nullptr) return;
  auto value = [&](int32_t id) {
    int16_t v = 0;
    settings.GetInt(id, &v);
    return v;
  };
  std::string type;
  // Type, source and paper size are read before anything is inserted, so the new settings start
  // from the job as it stands.
  settings.GetString(S::kTypeOther, &type);
  const int16_t source = value(S::kSourceFirst);
  const int16_t paper = value(PaperSizeIds::kPaperSize);
  // Only missing settings are added, so existing choices survive and a second call adds nothing.
  // The new object is handed over to the group.
  auto ensureInt = [&](int32_t id, int16_t initial) {
    if (settings.Exists(id) == 0) group->Insert(new GValueAttribute(initial, id));
  };
  auto ensureText = [&](int32_t id, const std::string& initial) {
    if (settings.Exists(id) == 0) group->Insert(new GStringAttribute(initial.c_str(), id));
  };
  // Whichever of the three type texts is missing starts with the other pages' type read above.
  ensureText(S::kTypeFirst, type);
  ensureText(S::kTypeOther, type);
  ensureText(S::kTypeBackCover, type);
  ensureInt(S::kSourceOther, source);
  ensureInt(S::kSourceBackCover, source);
  ensureInt(S::kDiffFirst, 0);
  ensureInt(S::kBackCoverMode, 0);
  ensureInt(S::kForcedType, 0);
  ensureInt(PaperSizeIds::kScale, 100);
  ensureInt(PaperSizeIds::kFitToOther, 0);
  // The fit target and the booklet sheet start at the current paper size, while fit-to and booklet
  // themselves start at 0.
  ensureInt(PaperSizeIds::kFitTarget, paper);
  ensureInt(PaperSizeIds::kBooklet, 0);
  ensureInt(PaperSizeIds::kBookletSheet, paper);
  ensureInt(PaperSizeIds::kUnits, 0);
  // The layout group is created together with its child, one page per sheet, and only when the
  // whole group is missing.
  if (settings.Exists(PaperSizeIds::kNupGroup) == 0) {
    auto* layout = new GAttributeComposite(PaperSizeIds::kNupGroup);
    layout->Insert(new GValueAttribute(1, PaperSizeIds::kPagesPerSheet));
    group->Insert(layout);
  }
}

namespace {

void RegisterPaperTemplate() {
  using K = ControlKind;
  // Rectangles are left, top, right, bottom. Controls of different tabs share places: at 15, 34
  // lie the first-page check box of tab 0, the text of tab 1 and the first cover button of tab 2.
  // Their order in the list therefore matters, for the mouse as well as for drawing.
  RegisterDialogTemplate(
      {P::kTemplate,
       u"Paper",
       {0, 0, 318, 258},
       {{P::kTabs, K::kTabStrip, u"", {7, 7, 311, 29}},
        {P::kFrame2, K::kStatic, u"", {9, 27, 10, 28}, false},
        // The size controls come before the back-cover ones that share their
        // place on other tabs, so that the mouse finds them first.
        {PaperSizeIds::kLabel, K::kStatic, u"Si&ze is:", {15, 54, 160, 64}},
        {PaperSizeIds::kList, K::kComboBox, u"", {15, 66, 162, 80}},
        {P::kSizeHint, K::kOwnerDraw, u"", {164, 67, 176, 79}},
        {PaperSizeIds::kSizeText, K::kStatic, u"", {15, 84, 170, 96}},
        {P::kDiffFirstBox, K::kCheckBox, u"&Use different paper for first page", {15, 34, 290, 46}},
        {P::kDiffFirstLabel, K::kStatic, u"Use different paper for first page", {15, 34, 290, 46}, false},
        {P::kBackCoverHint, K::kOwnerDraw, u"", {168, 34, 180, 46}},
        {P::kNoBackCover, K::kRadioButton, u"&No back Cover", {15, 34, 166, 46}, true, true, 2},
        {P::kFirstSourceCover, K::kRadioButton, u"Use the first &page source", {15, 50, 182, 62}, true, true, 2},
        {P::kAlternateCover, K::kRadioButton, u"Use an alternate sour&ce:", {15, 66, 180, 78}, true, true, 2},
        {P::kOtherText, K::kStatic, u"Paper of the other pages:", {15, 34, 180, 46}, false},
        {P::kCoverText, K::kStatic, u"Paper of the back cover:", {15, 84, 180, 96}, false},
        {P::kCustomButton, K::kPushButton, u"Custo&m...", {15, 100, 80, 114}, false},
        {P::kCustomHint, K::kOwnerDraw, u"", {82, 101, 94, 113}},
        {P::kTypeLabel, K::kStatic, u"&Type is:", {15, 122, 160, 132}},
        {P::kTypeList, K::kComboBox, u"", {15, 134, 162, 148}},
        {P::kTypeHint, K::kOwnerDraw, u"", {164, 135, 176, 147}},
        {P::kSourceLabel, K::kStatic, u"&Source is:", {15, 160, 160, 170}},
        {P::kSourceList, K::kComboBox, u"", {15, 172, 162, 186}},
        {P::kSourceHint, K::kOwnerDraw, u"", {164, 173, 176, 185}},
        {P::kPicture, K::kOwnerDraw, u"", {182, 48, 308, 226}},
        {P::kAboutButton, K::kOwnerDraw, u"", {15, 200, 75, 220}},
        // The frame of the tab's area, last: below every control, drawn around them.
        {P::kFrame, K::kOwnerDraw, u"", {7, 28, 311, 228}}}});
}

}  // namespace

void ComposePaperPage(GPropertyPage* page, GUISession* session, int32_t hasHelp) {
  RegisterPaperTemplate();
  RegisterAboutBoxTemplate();
  // Has to come before the features are built: the constructor of GDiffFirstPageFeature already
  // reads kDiffFirst and may write the other pages' source and type.
  EnsurePaperSettings(session);
  // Each table lists pairs that begin with a control id, and a pair of zeros ends it.
  static const int32_t kTabsTable[] = {P::kTabs, 216, P::kFrame, -1, P::kFrame2, -1, 0, 0};
  static const int32_t kDiffFirstTable[] = {P::kDiffFirstBox, 214, P::kDiffFirstLabel, 214, 0, 0};
  static const int32_t kBackCoverTable[] = {P::kNoBackCover, 11110003, P::kFirstSourceCover, 11110001,
                                            P::kAlternateCover, 11110000, P::kOtherText, -1,
                                            P::kCoverText, -1, 0, 0};
  static const int32_t kTypeTable[] = {P::kTypeList, 203, P::kTypeLabel, 203, 0, 0};
  static const int32_t kSourceTable[] = {P::kSourceList, 205, P::kSourceLabel, 205, 0, 0};
  static const int32_t kPictureTable[] = {P::kPicture, 210, 0, 0};
  auto hint = [&](int32_t control, int32_t state, int32_t variant) {
    // This table is local to the call, so it exists only while the wrapper is being constructed.
    const int32_t table[] = {control, -1, 0, 0};
    // The feature gets two neighbouring setting ids: for the size hint these are 0x40000046 and
    // 0x40000047.
    page->AddWrapper(new GHintButtonWrapper(new GHintFeature(session, state, state + 1), table, variant));
  };
  // The strip's feature is built first, since its constructor sets up the tab index that the
  // features after it read.
  page->AddWrapper(new GDiffFirstTabsWrapper(new GDiffFirstTabsFeature(session), kTabsTable));
  page->AddWrapper(new GDiffFirstPageWrapper(new GDiffFirstPageFeature(session), kDiffFirstTable));
  hint(P::kTypeHint, S::kTypeHint, 0);
  page->AddWrapper(new GBackCoverWrapper(new GBackCoverFeature(session), kBackCoverTable));
  hint(P::kBackCoverHint, P::kBackCoverState, 0);
  page->AddWrapper(MakePaperSizeWrapper(session));
  hint(P::kSizeHint, 0x40000046, 0);
  AddCustomPaperControls(page, session, hasHelp);
  page->AddWrapper(new GMediaTypeWrapper(new GMediaTypeFeature(session), kTypeTable));
  page->AddWrapper(new GPaperSourceWrapper(new GPaperSourceFeature(session), kSourceTable));
  hint(P::kSourceHint, S::kPictureLock, 0);
  hint(P::kCustomHint, 0x40000049, 1);
  GFormToTrayDatabase* trays = FindFormToTray(session);
  // The picture is interactive unless a tray is assigned to a form; having no database counts as
  // no assignment.
  const int32_t interactive = trays == nullptr || !trays->HasNonDefaultAssignment() ? 1 : 0;
  page->AddWrapper(new GBitmapPictureWrapper(new GHighlightPictureFeature(session), kPictureTable, interactive));
  page->AddWrapper(new GAboutButtonWrapper(new GAboutFeature(session), AboutIds::kButtonTable));
  AddQuickSetControls(page, session, 7, 228, 304);
}

namespace {
// The call is what matters, not the constant: it runs during static initialization and ties the
// template id to ComposePaperPage.
const bool kPaperRegistered = SetPageContents(P::kTemplate, &ComposePaperPage);
}  // namespace
