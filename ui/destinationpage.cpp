/*
 * Fills a property page with a features combo box whose button opens the job retention dialog, an
 * output bin list and a picture on which a bin can be clicked. ComposeDestinationPage registers
 * the templates and then hands the page its wrappers, each made with the feature it works on. The
 * bin list and the picture do not call each other: both go through the same output bin setting in
 * the session's document, and their IsChanged tests pick up a change made by the other. The bin
 * list is rebuilt from the capability tree on attach and on refresh, so it follows the installed
 * output devices.
 */
#include "ui/destinationpage.h"

#include "core/osfwin32.h"
#include "settings/bin.h"
#include "settings/paperhandling.h"
#include "settings/stringattribute.h"
#include "ui/aboutbox.h"
#include "winnt40/attributeaccessor.h"
#include "winnt40/modaldialog.h"
#include "winnt40/pagebuilders.h"
#include "winnt40/uisession.h"
#include "winnt40/uiutil.h"

namespace Dst = DestinationIds;

// ---- destination features ----

int16_t GDestinationFeature::GetState() { return GetDocumentInt(Dst::kFeaturesState); }

bool GDestinationFeature::IsRetentionAvailable() { return GetDocumentInt(Dst::kRetentionAvailable) != 0; }

// A missing setting counts as permission. Once it exists, it must be exactly 1; a 0 or a 2 both
// refuse.
bool GDestinationFeature::IsSettingsAllowed() {
  GAttributeAccessor settings = session_->DocumentAccessor();
  return settings.Exists(Dst::kSettingsAllowed) == 0 || GetDocumentInt(Dst::kSettingsAllowed) == 1;
}

GDestinationWrapper::GDestinationWrapper(GDestinationFeature* feature, const int32_t* table, int32_t destinations,
                                         GJobRetentionDialog* dialog)
    : GWrapper(feature, table), feature_(feature), destinations_(destinations), dialog_box_(dialog) {}

// The wrapper owns the dialog as well as the feature, so neither may be shared with another
// wrapper or deleted by the caller.
GDestinationWrapper::~GDestinationWrapper() {
  delete dialog_box_;
  delete feature_;
}

// The names are consecutive string resources: entry i comes from kFirstFeatureName + i and carries
// i as its data. An entry whose string does not load is left out, but the later ones keep their
// own numbers, which is why the selection goes by data and not by position.
void GDestinationWrapper::OnAttach() {
  combo_.Attach(dialog_, static_cast<uint16_t>(ControlId(1)));
  for (int32_t i = 0; i < destinations_; ++i) {
    std::u16string name;
    if (LoadUIString(static_cast<uint32_t>(Dst::kFirstFeatureName + i), &name) > 0) combo_.AddItem(name, i);
  }
  combo_.SelectByData(0);
}

// Reacts to a click on the Settings button alone. The result is 1 only if the dialog was closed
// with OK; after a cancel it is 0, the same as for a message that was not meant for this wrapper.
int32_t GDestinationWrapper::OnMessage(uint32_t message, WParam wParam, LParam) {
  if (message != Wm::kCommand || LoWord(wParam) != ControlId(2) || HiWord(wParam) != Nc::kBnClicked) return 0;
  return dialog_box_ != nullptr && dialog_box_->DoModal(dialog_, 1) == kIdOk ? 1 : 0;
}

void GDestinationWrapper::Prepare() {
  // The rules' state speaks for the Settings button only.
  SetState(0);
  const int16_t state = feature_->GetState();
  if (state == FeatureState::kHidden) ShowItem(2, 0);
  EnableItem(2, state == FeatureState::kShown ? 1 : 0);
  const int32_t available = feature_->IsRetentionAvailable() ? 1 : 0;
  for (int16_t entry = 0; entry < 3; ++entry) {
    ShowItem(entry, available);
    EnableItem(entry, available);
  }
  // Has to come after the loop, which enables the button again whenever retention is available.
  if (available != 0 && !feature_->IsSettingsAllowed()) EnableItem(2, 0);
}

// ---- output bin ----

int32_t GOutputBinFeature::IsChanged() {
  // Looks at more than the chosen bin because the list itself depends on the output devices: a
  // device change must refill the combo box even if the bin value stays the same.
  GAttributeAccessor settings = session_->DocumentAccessor();
  for (int32_t id : {Dst::kOutputBin, Dst::kOutputDevice, Dst::kOutputDeviceOption})
    if (settings.IsChanged(id) != 0) return 1;
  return 0;
}

// Rebuilds both vectors from scratch and keeps them parallel: codes[i] belongs to names[i].
// Children of the wrong type are passed over, not treated as errors.
void GOutputBinFeature::BuildBinList(std::vector<int16_t>* codes, std::vector<std::u16string>* names) {
  codes->clear();
  names->clear();
  std::vector<int16_t> mailboxCodes;
  std::vector<std::u16string> mailboxNames;
  std::vector<std::u16string> userNames;
  ForEachChildOf(session_->FindAccessorySettings(), [&](MPersistentComponent* child) {
    if (auto* text = dynamic_cast<GStringAttribute*>(child)) userNames.push_back(Utf8ToUtf16(text->String()));
    return true;
  });
  size_t nextUserName = 0;
  ForEachChildOf(session_->CapabilityAccessor().FindComposite(Dst::kBinPool), [&](MPersistentComponent* child) {
    auto* device = dynamic_cast<GPaperHandlingDevice*>(child);
    // Devices that are not installed, or are not output devices, add nothing to the list.
    if (device == nullptr || device->IsInstalled() == 0 || device->GetKind() != GPaperHandlingDevice::kOutputDevice)
      return true;
    const bool mailbox = device->GetDefaultKey() == 2;
    ForEachChildOf(device, [&](MPersistentComponent* member) {
      auto* bin = dynamic_cast<GBin*>(member);
      if (bin == nullptr) return true;
      const int16_t code = bin->GetBinCode();
      int16_t value = 0;
      // Translates the model's bin code into the value stored in the setting: 1 stays 1, 41
      // becomes 30 and 70 becomes 59. Bins with other codes are skipped.
      if (code == 1) value = 1;
      else if (code >= 41 && code <= 70) value = static_cast<int16_t>(code - 11);
      else return true;
      const bool userBin = mailbox && code >= 4 && code <= 19;
      std::u16string name;
      if (userBin && nextUserName < userNames.size()) name = userNames[nextUserName++];
      if (name.empty()) name = Utf8ToUtf16(bin->Name());
      // The resource string stands in for the top bin alone; another bin without a name is listed
      // with an empty one.
      if (name.empty() && value == 1) LoadUIString(Dst::kTopBinName, &name);
      (userBin ? mailboxCodes : *codes).push_back(value);
      (userBin ? mailboxNames : *names).push_back(name);
      return true;
    });
    return true;
  });
  codes->insert(codes->end(), mailboxCodes.begin(), mailboxCodes.end());
  names->insert(names->end(), mailboxNames.begin(), mailboxNames.end());
}

GOutputBinWrapper::GOutputBinWrapper(GOutputBinFeature* feature, const int32_t* table)
    : GWrapper(feature, table), feature_(feature) {}

GOutputBinWrapper::~GOutputBinWrapper() { delete feature_; }

// Clears both combo boxes before adding, so repeated calls do not pile up entries. Each bin's
// setting value is stored as its item data, which OnCommand reads back and Refresh selects by. The
// options list holds nothing but the "none" entry.
void GOutputBinWrapper::Fill() {
  std::vector<int16_t> codes;
  std::vector<std::u16string> names;
  feature_->BuildBinList(&codes, &names);
  bins_.ResetContent();
  for (size_t i = 0; i < codes.size(); ++i) bins_.AddItem(names[i], codes[i]);
  options_.ResetContent();
  std::u16string none;
  LoadUIString(Dst::kNoOption, &none);
  options_.AddItem(none, 0);
}

// The combo boxes must be attached before Fill, which adds items through them.
void GOutputBinWrapper::OnAttach() {
  bins_.Attach(dialog_, static_cast<uint16_t>(ControlId(2)));
  options_.Attach(dialog_, static_cast<uint16_t>(ControlId(4)));
  Fill();
}

// Negative data means nothing is selected; the top bin, value 1, is stored then.
void GOutputBinWrapper::OnCommand() {
  const LParam value = bins_.GetSelectedData();
  feature_->SetValue(value < 0 ? 1 : static_cast<int16_t>(value));
}

// Fill discards the selection along with the items, so both combo boxes are selected anew
// afterwards.
void GOutputBinWrapper::Refresh(int32_t full) {
  if (full == 0 && feature_->IsChanged() == 0) return;
  Fill();
  bins_.SelectByData(feature_->GetValue());
  options_.SetCurSel(0);
}

void GOutputBinWrapper::Prepare() {
  SetState(feature_->GetState());
  // Follows SetState so that the options combo box ends up disabled whatever the state is; it has
  // a single entry to offer.
  EnableItem(4, 0);
}

// A selection change in either combo box is reported as handled, but only the bin list writes a
// setting. Other notifications, such as the list dropping down, return 0.
int32_t GOutputBinWrapper::OnMessage(uint32_t message, WParam wParam, LParam) {
  if (message != Wm::kCommand) return 0;
  const int32_t id = LoWord(wParam);
  if (id != ControlId(2) && id != ControlId(4)) return 0;
  if (HiWord(wParam) != Nc::kCbnSelChange) return 0;
  if (id == ControlId(2)) OnCommand();
  return 1;
}

// ---- picture ----

int32_t GOutputBinPictureFeature::IsChanged() {
  GAttributeAccessor settings = session_->DocumentAccessor();
  for (int32_t id : {Dst::kOutputBin, 275, 315, 274, Dst::kOutputDevice})
    if (settings.IsChanged(id) != 0) return 1;
  return 0;
}

// Only item 1, the top bin, has a place of its own in the picture; other values, 30 for instance,
// get a zero offset.
void GOutputBinPictureFeature::GetHighlightOffset(int16_t item, int16_t* dx, int16_t* dy) {
  *dx = item == 1 ? 113 : 0;
  *dy = item == 1 ? 8 : 0;
}

// Makes the point relative to the picture's origin and tests a rectangle whose edges count as
// inside. With the origin at (10, 20), a click at (110, 23) becomes (100, 3) and hits the top bin;
// one pixel further left gives -1.
int16_t GOutputBinPictureFeature::HitTest(int32_t x, int32_t y) {
  const int32_t px = x - originX_;
  const int32_t py = y - originY_;
  return px >= 100 && px <= 122 && py >= 3 && py <= 14 ? 1 : -1;
}

int16_t GOutputBinPictureFeature::GetCurrentItem() { return GetDocumentInt(Dst::kOutputBin); }

// Ignores negative items, so the -1 HitTest gives for a miss cannot reach the setting.
void GOutputBinPictureFeature::SelectItem(int16_t item) {
  if (item >= 0) session_->DocumentAccessor().SetInt(Dst::kOutputBin, item);
}

// ---- sources ----

int32_t IsSourceUsable(int16_t source, const std::string* sourcesKey, int32_t force) {
  if (force != 0 || source != 3) return 1;
  // A null key is treated like a different accessory: source 3 stays unusable.
  return sourcesKey != nullptr && *sourcesKey == kTray500Key ? 1 : 0;
}

// ---- the page ----

namespace {

void RegisterDestinationTemplate() {
  using K = ControlKind;
  RegisterDialogTemplate({Dst::kTemplate,
                          u"Destination",
                          {0, 0, 318, 258},
                          {{Dst::kFeaturesGroup, K::kGroupBox, u"&Destination Features", {7, 7, 311, 44}},
                           {Dst::kFeaturesCombo, K::kComboBox, u"", {15, 22, 180, 36}},
                           {Dst::kSettingsButton, K::kPushButton, u"&Settings ...", {188, 21, 268, 37}},
                           {Dst::kFeaturesHint, K::kOwnerDraw, u"", {274, 23, 286, 35}},
                           {Dst::kBinGroup, K::kGroupBox, u"Output Bin Options", {7, 50, 175, 130}},
                           {Dst::kBinLabel, K::kStatic, u"&Bin:", {15, 66, 160, 76}},
                           {Dst::kBinCombo, K::kComboBox, u"", {15, 78, 150, 92}},
                           {Dst::kBinHint, K::kOwnerDraw, u"", {155, 79, 167, 91}},
                           {Dst::kOptionsLabel, K::kStatic, u"&Options:", {15, 98, 160, 108}},
                           {Dst::kOptionsCombo, K::kComboBox, u"", {15, 110, 150, 124}},
                           {Dst::kPicture, K::kOwnerDraw, u"", {182, 48, 308, 226}},
                           {AboutIds::kButton, K::kOwnerDraw, u"", {7, 232, 67, 252}}}});
}

void AddHint(GPropertyPage* page, GUISession* session, int32_t control, int32_t state, int32_t text) {
  const int32_t table[] = {control, -1, 0, 0};
  page->AddWrapper(new GHintButtonWrapper(new GHintFeature(session, state, text), table, 0));
}

}  // namespace

// The tables are pairs led by a control id and closed by 0, 0. A wrapper's ControlId(i) refers to
// the i-th pair, so reordering a table changes what the wrapper's code touches: in kBinTable,
// index 2 is the bin combo box and index 4 the options one.
void ComposeDestinationPage(GPropertyPage* page, GUISession* session, int32_t hasHelp) {
  RegisterDestinationTemplate();
  RegisterAboutBoxTemplate();
  static const int32_t kDestinationTable[] = {Dst::kFeaturesGroup, -1, Dst::kFeaturesCombo, 410, Dst::kSettingsButton, 411,
                                              0, 0};
  static const int32_t kBinTable[] = {Dst::kBinGroup,     -1, Dst::kBinLabel,      -1, Dst::kBinCombo, 402,
                                      Dst::kOptionsLabel, -1, Dst::kOptionsCombo,  -1, 0,            0};
  static const int32_t kPictureTable[] = {Dst::kPicture, 401, 0, 0};
  // The 1 is the number of destinations, so the combo box gets a single entry at most.
  page->AddWrapper(new GDestinationWrapper(new GDestinationFeature(session), kDestinationTable, 1,
                                           new GJobRetentionDialog(session, hasHelp)));
  AddHint(page, session, Dst::kFeaturesHint, Dst::kFeaturesState, Dst::kFeaturesHintText);
  page->AddWrapper(new GOutputBinWrapper(new GOutputBinFeature(session), kBinTable));
  AddHint(page, session, Dst::kBinHint, Dst::kBinState, Dst::kBinHintText);
  page->AddWrapper(new GBitmapPictureWrapper(new GOutputBinPictureFeature(session), kPictureTable, 1));
  page->AddWrapper(new GAboutButtonWrapper(new GAboutFeature(session), AboutIds::kButtonTable));
}

namespace {
// The constant exists for its initializer, which ties the composer to the template id during
// static initialization.
const bool kDestinationRegistered = SetPageContents(Dst::kTemplate, &ComposeDestinationPage);
}  // namespace
