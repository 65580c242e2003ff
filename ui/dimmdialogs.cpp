/*
 * Lets the user configure font DIMMs, through three nested modal dialogs and two models behind
 * them. GDimmListFeature loads the present slots into dimms_, and the list wrapper shows them and
 * edits fonts in memory. Removals change the slot state at once, but files and the font pool are
 * touched only by Commit, while Cancel puts the states back. Adding runs separately:
 * GAddFontDimmWrapper collects a name and files, its feature installs them, and the list learns of
 * the result by loading again. Load must come before the first Commit, because that Commit records
 * which DIMMs existed when the dialog opened.
 */
#include "ui/dimmdialogs.h"

#include <algorithm>
#include <filesystem>

#include "core/component.h"
#include "core/osfwin32.h"
#include "settings/devicefonts.h"
#include "settings/drivercontext.h"
#include "settings/massstorage.h"
#include "ui/fontdatafile.h"
#include "winnt40/attributeaccessor.h"
#include "winnt40/uisession.h"
#include "winnt40/uiutil.h"

namespace Dm = DimmIds;
namespace I = FontInstallerIds;

namespace {

// Number of the string capability that names a location whose files Commit must not delete.
constexpr int32_t kProtectedLocation = 445;
// Commit loads and saves the font pool under this one name, so both calls have to use the same
// constant.
constexpr const char* kAddedFonts = "AddedFonts";
// The Win32 value of LBN_DBLCLK; a double click on a DIMM is handled like a change of selection.
constexpr uint32_t kLbnDblClk = 2;

// The font name of a line of the font list: without its status suffix.
std::u16string FontOfLine(std::u16string line) {
  // Undoes what RebuildFonts appends, so it must test the same two string ids. At most one suffix
  // is cut, and a line that ends in neither comes back unchanged.
  for (uint32_t id : {Dm::kEnabled, Dm::kDisabled}) {
    const std::u16string suffix = UIString(id);
    if (!suffix.empty() && line.size() >= suffix.size() &&
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
      line.resize(line.size() - suffix.size());
      break;
    }
  }
  return line;
}

// The high word of a command's wParam is the notification code, the low word the control id.
// OnMessage tests the id separately.
bool Clicked(WParam wParam) { return HiWord(wParam) == Nc::kBnClicked; }

}  // namespace

// ---- GDimmListFeature -------------------------------------------------------------

void GDimmListFeature::Load() {
  // Destroys the GFontDimm objects of the previous load, so pointers obtained from DimmAt or
  // SelectedDimms must not be kept across this call. removed_ stays as it is, and pending removals
  // survive a reload.
  dimms_.clear();
  GDriverContext* context = session_->Driver();
  for (int32_t slot = I::kFirstDimmSlot; slot <= I::kLastDimmSlot; ++slot) {
    // Only state 1 counts as present. A slot that RemoveDimm set to 2 is skipped here, which keeps
    // a removed DIMM out of the list before OK.
    if (GetMassStorageDeviceState(context, slot) != 1) continue;
    GFontDataFile file(context, slot);
    // A slot whose font data file cannot be loaded is left out of the list; its state is not
    // changed.
    if (file.Load() != kFontDataOk) continue;
    auto dimm = std::make_unique<GFontDimm>(Utf8ToUtf16(file.DeviceName()),
                                            Utf8ToUtf16(GetMassStorageFontListPath(context, slot)), slot);
    // Byte 21 of the font's record holds the disabled bit. The test inverts it: bit clear gives 1
    // (enabled), bit set gives 0.
    for (const GFontDataFile::Font& font : file.Fonts())
      dimm->AddFont(Utf8ToUtf16(font.faceName), (font.record[21] & FontDataEditor::kDisabledBit) == 0 ? 1 : 0);
    // What was just read equals the file, so the DIMM starts unmodified and Commit does not write
    // it back.
    dimm->SetModified(0);
    AddDimm(std::move(dimm));
  }
}

// DIMMs that share a name are all kept: loading never deletes a file.
void GDimmListFeature::AddDimm(std::unique_ptr<GFontDimm> dimm) { dimms_.push_back(std::move(dimm)); }

// The object moves to removed_ instead of being destroyed, because Commit and Cancel still need
// its slot number. An index past the end is ignored.
void GDimmListFeature::RemoveDimm(size_t index) {
  if (index >= dimms_.size()) return;
  SetMassStorageDeviceState(session_->Driver(), dimms_[index]->Slot(), 2);
  removed_.push_back(std::move(dimms_[index]));
  dimms_.erase(dimms_.begin() + static_cast<std::ptrdiff_t>(index));
}

// Deletes the slot's file only when its name is one the slot's template
// makes (the registration is cleared in any case).
void GDimmListFeature::DeleteSlotFile(int32_t slot) {
  GDriverContext* context = session_->Driver();
  const std::string path = GetMassStorageFontListPath(context, slot);
  if (path.empty()) return;
  // Only the file name is compared with the template, not its directory. A file with another name
  // stays on disk and just loses its registration.
  if (MatchesMassStorageTemplate(slot, std::filesystem::path(path).filename().string()))
    DeleteMassStorageFontList(context, slot, path);
  else
    CopyMassStorageFontList(context, slot, std::string());
}

// Works in two halves: first the pending removals become final, then changed font states are
// written. committed_ is rebuilt with the names of the DIMMs that remain, which Cancel later uses
// to tell old DIMMs from newly added ones.
void GDimmListFeature::Commit() {
  committed_.clear();
  GDriverContext* context = session_->Driver();
  if (!removed_.empty()) {
    std::string protectedLocation;
    session_->CapabilityAccessor().GetString(kProtectedLocation, &protectedLocation);
    MPersistentComponent* pool = context->LoadPool(kAddedFonts, 0);
    // A missing pool, or one of another type, leaves added null. The slot files are still deleted
    // then, and only the pool update is skipped.
    auto* added = dynamic_cast<GDeviceFontListComposite*>(pool);
    bool poolChanged = false;
    for (const auto& dimm : removed_) {
      const std::string path = GetMassStorageFontListPath(context, dimm->Slot());
      // The location may occur anywhere in the path. The test for an empty location is needed
      // because find() matches an empty string at position 0, which would protect every file. A
      // protected DIMM returns to state 1, so it is present again at the next Load.
      if (!protectedLocation.empty() && path.find(protectedLocation) != std::string::npos) {
        SetMassStorageDeviceState(context, dimm->Slot(), 1);
        continue;
      }
      DeleteSlotFile(dimm->Slot());
      // Only this slot's fonts leave the pool.
      const MassStorageDevice* device = GetMassStorageDevice(dimm->Slot());
      if (added != nullptr && device != nullptr) {
        if (GDeviceFontList* list = added->RemoveListById(device->listId)) {
          DeleteIfUnreferenced(list);
          poolChanged = true;
        }
      }
    }
    removed_.clear();
    // Saved once after the loop, however many lists were taken out, and before the pool is
    // released below.
    if (poolChanged) context->SavePool(kAddedFonts, added);
    if (pool != nullptr) DeleteIfUnreferenced(pool);
    UpdateMassStorageFontsFlag(context);
  }
  for (const auto& dimm : dimms_) {
    committed_.push_back(dimm->Name());
    if (dimm->IsModified() == 0) continue;
    // The file is read again and only its enabled flags are set before saving, so the rest of its
    // data need not be held in GFontDimm.
    GFontDataFile file(context, dimm->Slot());
    if (file.Load() == kFontDataOk) {
      for (int32_t i = 0; i < dimm->FontCount(); ++i) {
        std::u16string name;
        const int32_t enabled = dimm->FontAt(i, &name);
        file.SetFontEnabled(Utf16ToUtf8(name), enabled);
      }
      file.Save();
    }
    dimm->SetModified(0);
  }
}

// DIMMs missing from committed_ were added since the last Commit and get state 2, while the
// removed ones go back to 1. Both lists end up empty, so a second call changes nothing.
void GDimmListFeature::Cancel() {
  GDriverContext* context = session_->Driver();
  for (const auto& dimm : dimms_)
    if (std::find(committed_.begin(), committed_.end(), dimm->Name()) == committed_.end())
      SetMassStorageDeviceState(context, dimm->Slot(), 2);
  dimms_.clear();
  for (const auto& dimm : removed_) SetMassStorageDeviceState(context, dimm->Slot(), 1);
  removed_.clear();
}

// ---- GDimmListWrapper -------------------------------------------------------------

GDimmListWrapper::GDimmListWrapper(GDimmListFeature* feature, const int32_t* table, GModalDialog* addDialog)
    : GWrapper(feature, table), feature_(feature), add_(addDialog) {}

// The wrapper owns the feature. The pointer kept in GFontDimmDialogs is borrowed and ends with
// this wrapper.
GDimmListWrapper::~GDimmListWrapper() { delete feature_; }

// The search returns a slot number or kNoSlot; anything but kNoSlot means another DIMM can be
// added.
bool GDimmListWrapper::SlotFree() {
  return FindMassStorageFontList(feature_->Session()->Driver(), I::kFirstDimmSlot, I::kLastDimmSlot) != I::kNoSlot;
}

// Item numbers are positions in the kList table: 0 DIMM list, 1 font button, 2 font list, 3
// Remove, 4 Add, 5 OK. Reordering that table means changing the numbers here and in OnMessage.
void GDimmListWrapper::OnAttach() {
  EnableItem(4, SlotFree() ? 1 : 0);
  dimms_.Attach(dialog_, static_cast<uint16_t>(ControlId(0)));
  fonts_.Attach(dialog_, static_cast<uint16_t>(ControlId(2)));
  EnableItem(3, 0);
  Reload();
  // Nothing is removed or modified yet, so this writes no file and only records the names in
  // committed_. Without it, or before Reload, Cancel would take the DIMMs already present for new
  // ones and set them to state 2.
  feature_->Commit();
  // With no DIMMs there is nothing to confirm; AddDimm enables OK again. RemoveSelected leaves OK
  // alone, so removing the last DIMM can still be confirmed.
  if (feature_->DimmCount() == 0) EnableItem(5, 0);
}

// Each entry is added with its index in the model, and the selection is later turned back into a
// model index. List and model therefore have to be refilled together.
void GDimmListWrapper::Reload() {
  dimms_.ResetContent();
  feature_->Load();
  for (size_t i = 0; i < feature_->DimmCount(); ++i)
    dimms_.AddItem(feature_->DimmAt(i)->Name(), static_cast<int16_t>(i));
  // The refilled list needs its dependent controls brought up to date: Remove, the font list and
  // the font button.
  OnDimmSelection();
}

// The pointers are borrowed from the feature and valid until the next Load or Cancel. A negative
// item converts to a huge size_t, for which DimmAt returns null, so it is dropped.
std::vector<GFontDimm*> GDimmListWrapper::SelectedDimms() {
  std::vector<GFontDimm*> selected;
  const int32_t count = dimms_.GetSelectedItems();
  for (int32_t i = 0; i < count; ++i)
    if (GFontDimm* dimm = feature_->DimmAt(static_cast<size_t>(dimms_.SelectedItem(i)))) selected.push_back(dimm);
  return selected;
}

// Returns bare font names, ready for HasFont and SetFontEnabled. Lines whose text cannot be read
// are skipped.
std::vector<std::u16string> GDimmListWrapper::SelectedFonts() {
  std::vector<std::u16string> fonts;
  const int32_t count = fonts_.GetSelectedItems();
  for (int32_t i = 0; i < count; ++i) {
    std::u16string line;
    if (fonts_.GetText(fonts_.SelectedItem(i), &line) >= 0) fonts.push_back(FontOfLine(line));
  }
  return fonts;
}

// RebuildFonts empties the font list and with it the font selection, so OnFontSelection has to run
// afterwards to set the font button.
void GDimmListWrapper::OnDimmSelection() {
  EnableItem(3, dimms_.GetCount() > 0 && dimms_.GetSelectedItems() > 0 ? 1 : 0);
  RebuildFonts();
  OnFontSelection();
}

// Lists the fonts of the selected DIMMs, taking the DIMMs from last to first. A font on two
// selected DIMMs gets two lines, each with the state it has on its own DIMM.
void GDimmListWrapper::RebuildFonts() {
  fonts_.ResetContent();
  const std::vector<GFontDimm*> selected = SelectedDimms();
  const std::u16string enabled = UIString(Dm::kEnabled);
  const std::u16string disabled = UIString(Dm::kDisabled);
  for (auto dimm = selected.rbegin(); dimm != selected.rend(); ++dimm)
    for (int32_t i = 0; i < (*dimm)->FontCount(); ++i) {
      std::u16string name;
      const int32_t on = (*dimm)->FontAt(i, &name);
      fonts_.AddString(name + (on != 0 ? enabled : disabled));
    }
  // Gives the list box a scrollable width, since a long name plus suffix can be wider than the
  // control.
  fonts_.SetHorizontalExtent(Dm::kFontListExtent);
}

// The first selected font decides for the whole selection, using the first selected DIMM that
// holds it. If that font is enabled, the button reads as disable and enableAction_ becomes 0;
// ToggleFonts then disables all selected fonts, including those already disabled.
void GDimmListWrapper::OnFontSelection() {
  const std::vector<std::u16string> fonts = fonts_.GetCount() > 0 ? SelectedFonts() : std::vector<std::u16string>();
  if (fonts.empty()) {
    EnableItem(1, 0);
    return;
  }
  int32_t on = 0;
  for (GFontDimm* dimm : SelectedDimms())
    if (dimm->HasFont(fonts.front()) != 0) {
      on = dimm->IsFontEnabled(fonts.front());
      break;
    }
  enableAction_ = on != 0 ? 0 : 1;
  SetDlgItemTextW(dialog_, ControlId(1), UIString(on != 0 ? Dm::kDisableFont : Dm::kEnableFont));
  EnableItem(1, 1);
}

// Applies enableAction_ as OnFontSelection left it, rather than flipping each font. For each font
// the first selected DIMM that holds it is changed, the same choice OnFontSelection makes. Only
// memory changes; Commit writes the file.
void GDimmListWrapper::ToggleFonts() {
  const std::vector<std::u16string> fonts = SelectedFonts();
  const std::vector<GFontDimm*> dimms = SelectedDimms();
  for (auto font = fonts.rbegin(); font != fonts.rend(); ++font)
    for (GFontDimm* dimm : dimms)
      if (dimm->HasFont(*font) != 0) {
        dimm->SetFontEnabled(*font, enableAction_);
        break;
      }
  RebuildFonts();
  OnFontSelection();
}

// The indexes are collected in full before the first removal, because removing changes the model
// the list refers to.
void GDimmListWrapper::RemoveSelected() {
  const int32_t count = dimms_.GetSelectedItems();
  std::vector<size_t> indexes;
  for (int32_t i = 0; i < count; ++i) indexes.push_back(static_cast<size_t>(dimms_.SelectedItem(i)));
  // Last first, so the earlier indexes stay valid.
  std::sort(indexes.rbegin(), indexes.rend());
  // For a selection of 1 and 3, index 3 goes first and then 1. The other way round, old entry 3
  // would have moved to 2.
  for (size_t index : indexes) feature_->RemoveDimm(index);
  if (SlotFree()) EnableItem(4, 1);
  EnableItem(3, 0);
  Reload();
}

// The add dialog hands no DIMM back. After OK the slots are read again, and a new DIMM shows up
// because its slot is now present.
void GDimmListWrapper::AddDimm() {
  if (add_->DoModal(dialog_, 0) != kIdOk) return;
  Reload();
  if (feature_->DimmCount() != 0) EnableItem(5, 1);
  if (!SlotFree()) EnableItem(4, 0);
}

// OK and Cancel only finish the model here. The result is 0 on every path, handled or not.
int32_t GDimmListWrapper::OnMessage(uint32_t message, WParam wParam, LParam) {
  if (message != Wm::kCommand) return 0;
  const int32_t id = LoWord(wParam);
  if (id == ControlId(0) && (HiWord(wParam) == Nc::kLbnSelChange || HiWord(wParam) == kLbnDblClk)) {
    OnDimmSelection();
  } else if (id == ControlId(2) && HiWord(wParam) == Nc::kLbnSelChange) {
    OnFontSelection();
  } else if (id == ControlId(1) && Clicked(wParam)) {
    ToggleFonts();
  } else if (id == ControlId(3) && Clicked(wParam)) {
    RemoveSelected();
  } else if (id == ControlId(4) && Clicked(wParam)) {
    AddDimm();
  } else if (id == kIdOk) {
    feature_->Commit();
  } else if (id == kIdCancel) {
    feature_->Cancel();
  }
  return 0;
}

// ---- GAddFontDimmWrapper ----------------------------------------------------------

GAddFontDimmWrapper::GAddFontDimmWrapper(GAddFontDimmFeature* feature, const int32_t* table, GModalDialog* errorDialog)
    : GWrapper(feature, table), feature_(feature), errors_(errorDialog) {}

// errors_ is destroyed after this body has run, and the error dialog's wrapper points to the same
// feature. That wrapper must therefore not use lists_ while it is being destroyed.
GAddFontDimmWrapper::~GAddFontDimmWrapper() { delete feature_; }

// Runs at each opening and drops the files picked last time. Item numbers follow kAdd: 0 name, 1
// location, 2 Browse, 3 OK.
void GAddFontDimmWrapper::OnAttach() {
  feature_->SetSelectedFiles({});
  const int32_t slot = feature_->FindSlot();
  if (slot == I::kNoSlot) {
    EnableItem(0, 0);
  } else {
    // Each slot has its own default name string: slot 6 uses 13194 + 6 = 13200, slot 9 uses 13203.
    feature_->SetName(UIString(static_cast<uint32_t>(Dm::kDefaultNameBase + slot)));
  }
  SendDlgItemMessageW(dialog_, ControlId(0), Cm::kEmLimitText, Dm::kMaxNameLength, 0);
  SetDlgItemTextW(dialog_, ControlId(0), feature_->Name());
  // location_ is not cleared, so the directory of the last pick is shown again even though its
  // files are no longer selected.
  SetDlgItemTextW(dialog_, ControlId(1), location_);
  // Nothing to install until files are picked.
  EnableItem(3, 0);
}

// Fills location_, the selected files and pattern_, which Install reads later. A cancelled file
// dialog leaves all three unchanged.
void GAddFontDimmWrapper::Browse() {
  std::u16string filter;
  const std::pair<uint32_t, const char16_t*> filters[] = {{Dm::kAllFilter, u"*.pfm;*.pcm;*.qfd"},
                                                          {Dm::kPfmFilter, u"*.pfm"},
                                                          {Dm::kPcmFilter, u"*.pcm"},
                                                          {Dm::kQfdFilter, u"*.qfd"}};
  // Builds the filter as GetOpenFileName expects it: display text, zero, pattern, zero, repeated
  // for each kind.
  for (const auto& [text, pattern] : filters) {
    filter += UIString(text);
    filter.push_back(u'\0');
    filter += pattern;
    filter.push_back(u'\0');
  }
  EnableWindow(dialog_, 0);
  std::u16string answer;
  const bool picked = GetOpenFileNameW(dialog_, UIString(Dm::kFileDialogTitle), filter, &answer);
  // Has to come before the early return below, or a cancelled pick would leave the dialog
  // disabled.
  EnableWindow(dialog_, 1);
  if (!picked || answer.empty()) return;
  // One path, or (several files) the directory and the names, each ended by a zero.
  std::vector<std::u16string> parts;
  // Splits at the zeros and skips empty pieces, so extra zeros at the end add no part. "dir",
  // "a.pfm" and "b.pfm" become the location "dir" and two names; a single full path is divided
  // into parent and file name instead.
  for (size_t start = 0; start < answer.size();) {
    size_t end = answer.find(u'\0', start);
    if (end == std::u16string::npos) end = answer.size();
    if (end > start) parts.push_back(answer.substr(start, end - start));
    start = end + 1;
  }
  std::vector<std::u16string> names;
  if (parts.size() == 1) {
    const std::filesystem::path path(Utf16ToUtf8(parts[0]));
    location_ = Utf8ToUtf16(path.parent_path().string());
    names.push_back(Utf8ToUtf16(path.filename().string()));
  } else if (parts.size() > 1) {
    location_ = parts[0];
    names.assign(parts.begin() + 1, parts.end());
  }
  feature_->SetSelectedFiles(names);
  // The kind of the first file decides; containers and finished files install at once.
  bool installNow = false;
  // Reset for each pick; otherwise the pattern of an earlier container would stay in force for PFM
  // files.
  pattern_ = u"*.pfm";
  if (!feature_->SelectedFiles().empty()) {
    const std::u16string& first = feature_->SelectedFiles().front();
    for (const char16_t* kind : {u".qfd", u".pcm"})
      if (first.size() >= 4 && first.compare(first.size() - 4, 4, kind) == 0) {
        pattern_ = std::u16string(u"*") + kind;
        installNow = true;
        break;
      }
  }
  SetDlgItemTextW(dialog_, ControlId(1), location_);
  EnableItem(3, feature_->SelectedFiles().empty() ? 0 : 1);
  // Acts as a click on OK. SendMessage returns only after OnMessage has run Install, so location,
  // files and pattern must all be set by this point.
  if (installNow)
    SendMessageW(dialog_, Wm::kCommand, MakeWParam(static_cast<uint16_t>(kIdOk), Nc::kBnClicked),
                 static_cast<LParam>(GetDlgItem(dialog_, kIdOk)));
}

// The name is read from the edit at this moment and cut to the edit's own limit of 512.
void GAddFontDimmWrapper::Install() {
  std::u16string name = WindowText(GetDlgItem(dialog_, ControlId(0)));
  if (name.size() > Dm::kMaxNameLength) name.resize(Dm::kMaxNameLength);
  feature_->SetName(name);
  const int32_t result = feature_->Install(location_, pattern_);
  // A zero result opens the error dialog even if all three lists are empty, and a successful
  // install still opens it when some files were refused.
  if (result == 0 || !feature_->Invalid().empty() || !feature_->Unsupported().empty() ||
      !feature_->TrueType().empty())
    errors_->DoModal(dialog_, 0);
}

// Browse can send OK and so enter this method again before it returns. The outer call still holds
// the Browse id, so Install runs only in the inner one.
int32_t GAddFontDimmWrapper::OnMessage(uint32_t message, WParam wParam, LParam) {
  if (message != Wm::kCommand) return 0;
  const int32_t id = LoWord(wParam);
  if (id == ControlId(2) && Clicked(wParam)) Browse();
  if (id == kIdOk) Install();
  return 0;
}

// ---- GFontErrorListWrapper --------------------------------------------------------

GFontErrorListWrapper::~GFontErrorListWrapper() { delete feature_; }

void GFontErrorListWrapper::OnAttach() {
  // The order must match the first three controls of kErrors, because the same index picks both
  // the list and its control.
  const std::vector<std::u16string>* lists[] = {&lists_->Invalid(), &lists_->Unsupported(), &lists_->TrueType()};
  for (int16_t i = 0; i < 3; ++i) {
    GListBox box;
    box.Attach(dialog_, static_cast<uint16_t>(ControlId(static_cast<size_t>(i))));
    box.ResetContent();
    // Names are added from last to first; an empty list leaves its box disabled.
    for (auto name = lists[i]->rbegin(); name != lists[i]->rend(); ++name) box.AddString(*name);
    EnableItem(i, lists[i]->empty() ? 0 : 1);
  }
}

// ---- the three dialogs ------------------------------------------------------------

GFontDimmDialogs::GFontDimmDialogs(GUISession* session) {
  RegisterFontDimmTemplates();
  static const int32_t kErrors[] = {Dm::kInvalidList, -1, Dm::kUnsupportedList, -1, Dm::kTrueTypeList, -1,
                                    kIdOk, -1, 0, 0};
  static const int32_t kAdd[] = {Dm::kName, 626, Dm::kLocation, 624, Dm::kBrowse, 625, kIdOk, -1,
                                 Dm::kLocationLabel, 624, Dm::kNameLabel, 626, 0, 0};
  static const int32_t kList[] = {Dm::kDimms, 620, Dm::kFontButton, 623, Dm::kFonts, 621, Dm::kRemove, 622,
                                  Dm::kAdd, 619, kIdOk, -1, kIdCancel, -1, Dm::kDimmsLabel, 620,
                                  Dm::kFontsLabel, 621, Dm::kListGroup, -1, Dm::kListText, -1, 0, 0};
  // Built from the inside out, since each wrapper takes the dialog it opens: the add wrapper owns
  // errors, the list wrapper owns add, and only list_ is held here. The installer is shared: the
  // add wrapper owns it, and the error wrapper just reads its lists.
  auto* errors = new GModalDialog(Dm::kErrorTemplate, session, 0, 0);
  auto* installer = new GAddFontDimmFeature(session);
  errors->AddWrapper(new GFontErrorListWrapper(new GFeature(session), kErrors, installer));
  auto* add = new GModalDialog(Dm::kAddTemplate, session, 0, 0);
  add->AddWrapper(new GAddFontDimmWrapper(installer, kAdd, errors));
  list_ = std::make_unique<GModalDialog>(Dm::kListTemplate, session, 1, Dm::kListHelp);
  feature_ = new GDimmListFeature(session);
  list_->AddWrapper(new GDimmListWrapper(feature_, kList, add));
  list_->BuildControlTable();
}

GFontDimmDialogs::~GFontDimmDialogs() = default;

// After the Cancel button the model has usually been cancelled by OnMessage already; the second
// Cancel then finds both lists empty.
LResult GFontDimmDialogs::Run(WindowHandle owner) {
  const LResult result = list_->DoModal(owner, 0);
  // Closed without OK or Cancel: removals are taken back all the same.
  if (result != kIdOk) feature_->Cancel();
  return result;
}

void RegisterFontDimmTemplates() {
  // The list template stands for all three, which are registered together below.
  if (FindDialogTemplate(Dm::kListTemplate) != nullptr) return;
  using K = ControlKind;
  // Rectangles are left, top, right, bottom: Add spans 15 to 75 and Remove starts at 80. Both
  // lists allow multiple selection, which RemoveSelected and ToggleFonts rely on.
  RegisterDialogTemplate({Dm::kListTemplate,
                          u"Configure Font DIMMs",
                          {0, 0, 330, 220},
                          {{Dm::kListText, K::kStatic, u"Select a DIMM to see its fonts.", {7, 7, 320, 17}},
                           {Dm::kListGroup, K::kGroupBox, u"Font DIMMs", {7, 20, 323, 190}},
                           {Dm::kDimmsLabel, K::kStatic, u"&Installed DIMMs:", {15, 32, 150, 42}},
                           {Dm::kDimms, K::kMultiListBox, u"", {15, 44, 150, 150}},
                           {Dm::kFontsLabel, K::kStatic, u"&Fonts on DIMM:", {160, 32, 315, 42}},
                           {Dm::kFonts, K::kMultiListBox, u"", {160, 44, 315, 150}},
                           {Dm::kAdd, K::kPushButton, u"&Add...", {15, 158, 75, 172}},
                           {Dm::kRemove, K::kPushButton, u"&Remove", {80, 158, 140, 172}},
                           {Dm::kFontButton, K::kPushButton, u"&Enable Font", {160, 158, 240, 172}},
                           {kIdOk, K::kDefaultButton, u"OK", {160, 198, 210, 212}},
                           {kIdCancel, K::kPushButton, u"Cancel", {215, 198, 265, 212}},
                           {kIdHelp, K::kPushButton, u"&Help", {270, 198, 320, 212}}}});
  // The location is a static text, so it changes only through Browse, while the name can be typed.
  RegisterDialogTemplate({Dm::kAddTemplate,
                          u"Add Font DIMM",
                          {0, 0, 300, 110},
                          {{Dm::kNameLabel, K::kStatic, u"DIMM &Name:", {7, 10, 80, 20}},
                           {Dm::kName, K::kEdit, u"", {85, 8, 290, 20}},
                           {Dm::kLocationLabel, K::kStatic, u"Location:", {7, 30, 80, 40}},
                           {Dm::kLocation, K::kStatic, u"", {85, 30, 290, 40}},
                           {Dm::kBrowse, K::kPushButton, u"&Browse...", {85, 48, 155, 62}},
                           {kIdOk, K::kDefaultButton, u"OK", {180, 88, 230, 102}},
                           {kIdCancel, K::kPushButton, u"Cancel", {235, 88, 290, 102}}}});
  RegisterDialogTemplate({Dm::kErrorTemplate,
                          u"Error Configuring DIMM Fonts",
                          {0, 0, 300, 250},
                          {{Dm::kInvalidLabel, K::kStatic, u"Invalid or damaged files:", {7, 7, 290, 17}},
                           {Dm::kInvalidList, K::kListBox, u"", {7, 19, 290, 75}},
                           {Dm::kUnsupportedLabel, K::kStatic, u"Files in a format not supported:", {7, 80, 290, 90}},
                           {Dm::kUnsupportedList, K::kListBox, u"", {7, 92, 290, 148}},
                           {Dm::kTrueTypeLabel, K::kStatic, u"TrueType fonts to install:", {7, 153, 290, 163}},
                           {Dm::kTrueTypeList, K::kListBox, u"", {7, 165, 290, 221}},
                           {kIdOk, K::kDefaultButton, u"OK", {240, 228, 290, 242}}}});
}
