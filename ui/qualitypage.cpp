/*
 * Treats print quality as a bundle of twenty settings and moves it between preset groups and the
 * live document settings. One member table drives applying a preset, saving the live values as the
 * custom group, and comparing the two. The preset in force is not stored: the group on the page
 * and the text in the details dialog work it out from the live values when they refresh. The rest
 * builds the details dialog, whose template and controls follow the class of the driver's
 * generator. ComposePrintQuality registers the templates first, then creates the dialog and hands
 * it to the wrapper of the details button.
 */
#include "ui/qualitypage.h"

#include <array>

#include "settings/attributecomposite.h"
#include "settings/drivercontext.h"
#include "settings/valueattribute.h"
#include "ui/finishingpage.h"
#include "ui/sharedcontrols.h"
#include "winnt40/attributeaccessor.h"
#include "winnt40/uisession.h"
#include "winnt40/uiutil.h"

namespace Q = QualityIds;

namespace {

// When a bundle member takes part.
enum class When : uint8_t { kAlways, kNever, kHalftone, kFlag, kHas402, kHas409, kHas1128, kHas405, kHas703,
                            kHas705, kHas704, kHas404 };

// Pairs the id a setting has in a preset group with its id among the live settings. The three
// conditions are separate because a member may be compared without being copied: 704/702 is
// compared when the capabilities hold 704, yet neither applying nor saving touches it.
struct Member {
  int32_t preset;
  int32_t live;
  bool inResolution;  // 222 in the preset group, 249 in the settings
  // Asked by ApplyPreset; where it fails, the live value stays as it was.
  When apply;
  // Asked by SaveCustom; where it fails, the custom group keeps what it had for this member, or
  // goes without it.
  When save;
  // Asked by Matches; where it fails, the member cannot make the settings differ from a preset.
  When compare;
};

using W = When;
// In the row {223, 323, true, ...} the preset value 223 is read from group 222 inside the preset
// and lands in 323 inside composite 249. The array size must equal the number of rows: a spare
// element would be zero-filled, and its zero conditions read as kAlways.
constexpr std::array<Member, 20> kMembers = {{
    {218, 250, false, W::kAlways, W::kAlways, W::kAlways},
    {221, 277, false, W::kAlways, W::kAlways, W::kAlways},
    {443, 442, false, W::kAlways, W::kAlways, W::kAlways},
    {219, 251, false, W::kAlways, W::kAlways, W::kAlways},
    {242, 255, false, W::kAlways, W::kAlways, W::kAlways},
    {220, 293, false, W::kAlways, W::kAlways, W::kAlways},
    {586, 582, false, W::kHalftone, W::kHalftone, W::kHalftone},
    {587, 583, false, W::kHalftone, W::kHalftone, W::kHalftone},
    {588, 584, false, W::kHalftone, W::kHalftone, W::kHalftone},
    {402, 1128, false, W::kHas402, W::kHas1128, W::kHas402},
    {409, 405, false, W::kHas409, W::kHas405, W::kHas405},
    {913, 910, false, W::kFlag, W::kNever, W::kFlag},
    {705, 703, false, W::kHas703, W::kHas703, W::kHas705},
    {704, 702, false, W::kNever, W::kNever, W::kHas704},
    {589, 585, false, W::kAlways, W::kAlways, W::kAlways},
    {404, 900, false, W::kHas404, W::kHas404, W::kHas404},
    {223, 323, true, W::kAlways, W::kAlways, W::kAlways},
    {224, 324, true, W::kAlways, W::kAlways, W::kAlways},
    {225, 325, true, W::kAlways, W::kAlways, W::kAlways},
    {912, 911, true, W::kFlag, W::kFlag, W::kFlag},
}};

// A member's value in a preset group; 0 when missing.
int16_t PresetValue(MPersistentComponent* group, const Member& m) {
  // A preset without the nested resolution group gives 0 for its four resolution members instead
  // of failing.
  MPersistentComponent* holder = m.inResolution ? group->FindById(Q::kPresetResolution) : group;
  return holder != nullptr ? FindValueOr(holder, m.preset, 0) : 0;
}

// Resolution enhancement: every level above 0 is the same.
int16_t Normalised(const Member& m, int16_t value) { return m.live == 250 && value > 0 ? 4 : value; }

}  // namespace

// The flag is taken once, from whether the document holds member 910, and kept for the life of the
// feature. Members marked kFlag take part only when it is set.
GPrintQualityFeature::GPrintQualityFeature(GUISession* session)
    : GFeature(session), flag_(session->DocumentAccessor().Exists(Q::kFlagMember)) {}

namespace {

// Answers a condition from the model's capabilities at the moment of the call; only kFlag looks at
// the flag passed in.
bool Takes(GUISession* session, int32_t flag, When when) {
  GAttributeAccessor capability = session->CapabilityAccessor();
  switch (when) {
    case W::kAlways: return true;
    case W::kNever: return false;
    case W::kFlag: return flag != 0;
    case W::kHalftone: {
      // Starts at 0, so a capability that delivers nothing counts as no halftone members.
      int16_t value = 0;
      capability.GetInt(Q::kHalftoneCapability, &value);
      return value != 0;
    }
    case W::kHas402: return capability.Exists(402) != 0;
    case W::kHas409: return capability.Exists(409) != 0;
    case W::kHas1128: return capability.Exists(1128) != 0;
    case W::kHas405: return capability.Exists(405) != 0;
    case W::kHas703: return capability.Exists(703) != 0;
    case W::kHas705: return capability.Exists(705) != 0;
    case W::kHas704: return capability.Exists(704) != 0;
    case W::kHas404: return capability.Exists(404) != 0;
  }
  // Every enumerator returns above; this line only serves a value outside the enumeration.
  return false;
}

// The accessor comes back already pointed at composite 249 for the resolution members, so callers
// read and write by live id without knowing about the nesting.
GAttributeAccessor LiveHolder(GUISession* session, const Member& m) {
  GAttributeAccessor live = session->DocumentAccessor();
  if (m.inResolution) live.SelectComposite(Q::kLiveResolution);
  return live;
}

// The live value as the comparison reads it: 0 when the member does not take part.
int16_t LiveValue(GUISession* session, int32_t flag, const Member& m) {
  // The first four ids are read only if the capabilities hold the live id itself, while the
  // table's compare condition may test the preset id. Member 402/1128 is thus compared when 402
  // exists, but reads as 0 when 1128 does not, and then matches only a preset value of 0.
  const bool read = m.live == 1128 || m.live == 405 || m.live == 702 || m.live == 703 ? session->CapabilityAccessor().Exists(m.live) != 0
                    : m.live == 900 ? Takes(session, flag, W::kHas404)
                    : m.live >= 582 && m.live <= 584 ? Takes(session, flag, W::kHalftone)
                    : m.live == 910 || m.live == 911 ? flag != 0
                                                      : true;
  int16_t value = 0;
  if (read) LiveHolder(session, m).GetInt(m.live, &value);
  return value;
}

// The first differing member settles the answer. A null group matches nothing, so a model without
// a second bundle is never reported as using it.
bool Matches(GUISession* session, int32_t flag, MPersistentComponent* group) {
  if (group == nullptr) return false;
  for (const Member& m : kMembers) {
    if (!Takes(session, flag, m.compare)) continue;
    const int16_t live = LiveValue(session, flag, m);
    if (m.live == 442 && live == -1) continue;  // edge to edge: -1 matches any preset
    // Both sides are normalised: a live 250 of 2 and a preset 218 of 4 both become 4 and match,
    // while 0 stays different from either.
    if (Normalised(m, live) != Normalised(m, PresetValue(group, m))) return false;
  }
  return true;
}

}  // namespace

// Copies one bundle over the live settings. Bundles 0 and 1 come from the model's capabilities,
// any other number from the custom group in the document. A member that takes part but is missing
// from the group is written as 0.
void GPrintQualityFeature::ApplyPreset(int32_t n) {
  MPersistentComponent* group = n == 0   ? session_->CapabilityAccessor().FindComposite(Q::kDefaultGroup)
                                : n == 1 ? session_->CapabilityAccessor().FindComposite(Q::kSecondGroup)
                                         : session_->DocumentAccessor().FindComposite(Q::kCustomGroup);
  // No bundle saved yet (or none in the model): the live settings stay as
  // they are; zeros would break every reader of the resolution.
  if (group == nullptr) return;
  for (const Member& m : kMembers)
    if (Takes(session_, flag_, m.apply)) LiveHolder(session_, m).SetInt(m.live, PresetValue(group, m));
}

// Writes the live values into the document's custom group, creating it and its nested resolution
// group on first use. Later saves overwrite the same nodes.
void GPrintQualityFeature::SaveCustom() {
  GAttributeComposite* settings = session_->Settings();
  if (settings == nullptr) return;
  auto* custom = dynamic_cast<GAttributeComposite*>(session_->DocumentAccessor().FindComposite(Q::kCustomGroup));
  if (custom == nullptr) {
    custom = new GAttributeComposite(Q::kCustomGroup);
    settings->Insert(custom);
  } else {
    // Recorded before the first node is overwritten, while the group still holds its former
    // values.
    session_->RecordChange(custom, nullptr);
  }
  // The resolution values go one level deeper, which is where PresetValue looks for them when the
  // group is read back.
  auto* resolution = dynamic_cast<GAttributeComposite*>(custom->FindById(Q::kPresetResolution));
  if (resolution == nullptr) {
    resolution = new GAttributeComposite(Q::kPresetResolution);
    custom->Insert(resolution);
  }
  for (const Member& m : kMembers) {
    if (!Takes(session_, flag_, m.save)) continue;
    int16_t value = 0;
    LiveHolder(session_, m).GetInt(m.live, &value);
    GAttributeComposite* holder = m.inResolution ? resolution : custom;
    // Reusing the node already under the preset id keeps one node per member, however often the
    // bundle is saved.
    if (auto* node = dynamic_cast<GValueAttribute*>(holder->FindById(m.preset)))
      node->SetValue(value);
    else
      holder->Insert(new GValueAttribute(value, m.preset));
  }
}

// The default bundle is tried first, so 0 wins when both model bundles fit. The custom group is
// not compared: 2 only says that neither model bundle fits, whether or not a custom one was saved.
int16_t GPrintQualityFeature::GetPresetValue() {
  if (Matches(session_, flag_, session_->CapabilityAccessor().FindComposite(Q::kDefaultGroup))) return 0;
  if (Matches(session_, flag_, session_->CapabilityAccessor().FindComposite(Q::kSecondGroup))) return 1;
  return 2;
}

// Lets a light refresh skip its work when no member changed. The ids here are the table's whole
// live column, so a member added there needs its live id here too, or such a refresh would miss
// its change.
int32_t GPrintQualityFeature::IsChanged() {
  GAttributeAccessor document = session_->DocumentAccessor();
  GAttributeAccessor capability = session_->CapabilityAccessor();
  for (int32_t id : {323, 324, 325, 251, 255, 250, 277, 442, 293, 585})
    if (document.IsChanged(id) != 0) return 1;
  if (Takes(session_, flag_, W::kHalftone))
    for (int32_t id : {582, 583, 584})
      if (document.IsChanged(id) != 0) return 1;
  if (capability.Exists(404) != 0 && document.IsChanged(900) != 0) return 1;
  if (flag_ != 0 && (document.IsChanged(910) != 0 || document.IsChanged(911) != 0)) return 1;
  // These four are tested by their live id, just as LiveValue tests them before reading.
  for (int32_t id : {1128, 405, 703, 702})
    if (capability.Exists(id) != 0 && document.IsChanged(id) != 0) return 1;
  return 0;
}

// The value 1 disables the Custom button in Prepare; the initial 0 leaves it enabled when nothing
// is read.
int16_t GPrintQualityFeature::GetCustomState() {
  int16_t state = 0;
  session_->DeviceSettingsAccessor().GetInt(Q::kCustomState, &state);
  return state;
}

// ---- the group on the page ----

GPrintQualityWrapper::~GPrintQualityWrapper() { delete feature_; }

// Anything but a checked Default button means Custom and applies bundle 2. The second model bundle
// cannot be chosen from here.
void GPrintQualityWrapper::OnCommand() {
  feature_->ApplyPreset(IsDlgButtonChecked(dialog_, ControlId(0)) == kBstChecked ? 0 : 2);
  // Custom without a saved bundle changes nothing: show what the settings are.
  Refresh(1);
}

void GPrintQualityWrapper::Refresh(int32_t full) {
  // With `full` 0 the buttons are touched only after a change to a member; any other value redraws
  // them regardless.
  if (full == 0 && feature_->IsChanged() == 0) return;
  // Settings that match the second model bundle also show as Custom, since the group has only two
  // buttons.
  const bool custom = feature_->GetPresetValue() != 0;
  CheckDlgButton(dialog_, ControlId(0), custom ? kBstUnchecked : kBstChecked);
  CheckDlgButton(dialog_, ControlId(1), custom ? kBstChecked : kBstUnchecked);
}

void GPrintQualityWrapper::Prepare() {
  SetState(0);
  EnableItem(1, feature_->GetCustomState() != 1 ? 1 : 0);
}

// The wrapper owns both objects: the feature through a plain pointer released here, the dialog
// through its unique_ptr.
GPrintQualityDetailsWrapper::~GPrintQualityDetailsWrapper() { delete feature_; }

void GPrintQualityDetailsWrapper::Prepare() {
  SetState(0);
  // BuildDetailsDialog gives null for a generator it has no template for, and the button is then
  // disabled.
  if (!dialog_box_) EnableItem(0, 0);
}

// Answers 1 only after the dialog was closed with OK. Other messages, other controls and a
// cancelled dialog give 0.
int32_t GPrintQualityDetailsWrapper::OnMessage(uint32_t message, WParam wParam, LParam) {
  if (message != Wm::kCommand || LoWord(wParam) != ControlId(0) || HiWord(wParam) != Nc::kBnClicked) return 0;
  if (!dialog_box_) return 0;
  if (dialog_box_->DoModal(dialog_, 1) != kIdOk) return 0;
  // Asked after the dialog has closed, so it judges the edited settings. Settings that fit a model
  // bundle are not saved, and an earlier custom bundle then survives unchanged.
  if (feature_->GetPresetValue() == 2) feature_->SaveCustom();
  return 1;
}

GPrintQualityTextWrapper::~GPrintQualityTextWrapper() { delete feature_; }

void GPrintQualityTextWrapper::Refresh(int32_t full) {
  if (full == 0 && feature_->IsChanged() == 0) return;
  std::u16string text;
  LoadUIString(feature_->GetPresetValue() != 0 ? 11908 : 11903, &text);
  if (text.size() > 127) text.resize(127);
  SetDlgItemTextW(dialog_, ControlId(0), text);
}

// ---- rendering mode ----

int16_t GRenderingModeFeature::ModesAvailable() {
  int16_t value = 0;
  session_->CapabilityAccessor().GetInt(Q::kModesCapability, &value);
  return value;
}

GRenderingModeWrapper::~GRenderingModeWrapper() { delete feature_; }

// Buttons 1, 2 and 3 give modes 0, 1 and 2. Mode 3 is the starting value, so it covers button 4
// and also the case where no button is checked.
void GRenderingModeWrapper::OnCommand() {
  int16_t mode = 3;
  if (IsDlgButtonChecked(dialog_, ControlId(1)) == kBstChecked)
    mode = 0;
  else if (IsDlgButtonChecked(dialog_, ControlId(2)) == kBstChecked)
    mode = 1;
  else if (IsDlgButtonChecked(dialog_, ControlId(3)) == kBstChecked)
    mode = 2;
  feature_->SetValue(mode);
}

void GRenderingModeWrapper::Refresh(int32_t full) {
  if (full == 0 && feature_->IsChanged() == 0) return;
  // A capability of 0 hides the label and the four mode buttons, controls 0 to 4 of the table.
  if (feature_->ModesAvailable() == 0)
    for (int16_t i = 0; i <= 4; ++i) ShowItem(i, 0);
  const int16_t mode = feature_->GetValue();
  // The reverse of OnCommand: mode 0 checks button 1, mode 2 checks button 3, and any value
  // outside 0 to 2 checks button 4.
  const size_t checked = mode == 0 ? 1 : mode == 1 ? 2 : mode == 2 ? 3 : 4;
  for (size_t i = 1; i <= 4; ++i)
    CheckDlgButton(dialog_, ControlId(i), i == checked ? kBstChecked : kBstUnchecked);
}

// Modes 2 and 3 can be barred independently, each by its own state, where 1 means disabled. The
// buttons of modes 0 and 1 are not touched.
void GRenderingModeWrapper::Prepare() {
  EnableItem(3, feature_->GetRasterGraphicsState() != 1 ? 1 : 0);
  EnableItem(4, feature_->GetState() != 1 ? 1 : 0);
}

// ---- raster compression ----

int16_t GRasterCompressionFeature::GetValue() { return GetDocumentInt(Q::kCompression); }
int32_t GRasterCompressionFeature::SetValue(int16_t value) {
  return session_->DocumentAccessor().SetInt(Q::kCompression, value);
}
int32_t GRasterCompressionFeature::IsChanged() { return session_->DocumentAccessor().IsChanged(Q::kCompression); }

GRasterCompressionWrapper::~GRasterCompressionWrapper() { delete feature_; }

void GRasterCompressionWrapper::OnAttach() {
  combo_.Attach(dialog_, static_cast<uint16_t>(ControlId(1)));
  // Emptied first, so attaching again does not list the choices twice.
  combo_.ResetContent();
  // Codes 0, 1 and 2 take the strings 13540 to 13542. The code is stored as the item's data, so
  // selecting and reading back do not depend on the position in the list.
  for (int16_t code = 0; code < 3; ++code) {
    std::u16string text;
    LoadUIString(static_cast<uint32_t>(13540 + code), &text);
    combo_.AddItem(text, code);
  }
}

void GRasterCompressionWrapper::OnCommand() {
  const LParam data = combo_.GetSelectedData();
  // Negative data means there is no usable selection and is stored as 0.
  feature_->SetValue(static_cast<int16_t>(data < 0 ? 0 : data));
}

void GRasterCompressionWrapper::Refresh(int32_t full) {
  if (full == 0 && feature_->IsChanged() == 0) return;
  combo_.SelectByData(feature_->GetValue());
}

int32_t GRasterCompressionWrapper::OnMessage(uint32_t message, WParam wParam, LParam lParam) {
  // Of the combo box's notifications only a changed selection goes on to the base class; the
  // others end here.
  if (message == Wm::kCommand && LoWord(wParam) == ControlId(1) && HiWord(wParam) != Nc::kCbnSelChange) return 0;
  return GWrapper::OnMessage(message, wParam, lParam);
}

// ---- the details dialog ----

namespace {

// Puts the three dialog layouts together from shared control lists. The lists are written at their
// unshifted positions and moved down where a taller graphics group needs the room.
void RegisterQualityTemplates() {
  using K = ControlKind;
  // The order counts: `top` takes the first two entries, the heading group, and `buttons` takes
  // the rest.
  const std::vector<ControlTemplate> common = {
      {9001, K::kGroupBox, u"Current Setting", {7, 7, 253, 35}},
      {9002, K::kStatic, u"", {15, 19, 245, 29}},
      {1, K::kDefaultButton, u"OK", {90, 170, 140, 184}},
      {2, K::kPushButton, u"Cancel", {145, 170, 195, 184}},
      {9, K::kPushButton, u"&Help", {200, 170, 250, 184}}};
  const std::vector<ControlTemplate> output = {
      {9007, K::kGroupBox, u"Output Settings", {7, 120, 253, 164}},
      {9015, K::kCheckBox, u"Scale &Patterns (WYSIWYG)", {15, 132, 230, 142}},
      {6044, K::kCheckBox, u"Print all Text as &Black", {15, 146, 230, 156}}};
  const std::vector<ControlTemplate> fonts = {
      {9003, K::kGroupBox, u"Font Settings", {7, 80, 253, 114}},
      {3021, K::kCheckBox, u"Send &TrueType as Bitmaps", {15, 94, 200, 104}},
      {3023, K::kOwnerDraw, u"", {230, 93, 242, 105}}};
  auto join = [](std::initializer_list<std::vector<ControlTemplate>> parts) {
    std::vector<ControlTemplate> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  // Works on its own copy, so the same list can be moved by another amount for the next template.
  // The font group's top of 80 becomes 92 with a shift of 12 and 126 with a shift of 46.
  auto down = [](std::vector<ControlTemplate> controls, int32_t dy) {
    for (ControlTemplate& control : controls) {
      control.rect.top += dy;
      control.rect.bottom += dy;
    }
    return controls;
  };
  const std::vector<ControlTemplate> top(common.begin(), common.begin() + 2);
  const std::vector<ControlTemplate> buttons(common.begin() + 2, common.end());
  // The compression list under its label, wide enough for its choices.
  constexpr int32_t kCompressionDown = 12;
  const std::vector<ControlTemplate> compression = {
      {9010, K::kGroupBox, u"Graphics Settings", {7, 40, 253, 86}},
      {1002, K::kStatic, u"Raster &Compression:", {15, 53, 245, 63}},
      {1005, K::kComboBox, u"", {15, 65, 175, 77}}};
  RegisterDialogTemplate({Q::kPclXlTemplate, u"Print Quality Details", {0, 0, 260, 190 + kCompressionDown},
                          join({top, down(buttons, kCompressionDown), compression, down(fonts, kCompressionDown),
                                down(output, kCompressionDown)})});
  // The rendering modes one under another; the groups below them, and the
  // buttons, move down by as much as the modes need.
  constexpr int32_t kModesDown = 46;
  // The graphics box ends at 120, just above the font group moved to 126. The last control, 7074,
  // sits beside check box 6044 of the output group and has to take the same shift by hand: 145 +
  // 46 = 191, next to 146 + 46 = 192.
  const std::vector<ControlTemplate> modes = {
      {9004, K::kGroupBox, u"Graphics Settings", {7, 40, 253, 120}},
      {9020, K::kStatic, u"Rendering Mode:", {15, 52, 120, 62}},
      {9021, K::kRadioButton, u"Automat&ic", {15, 64, 200, 74}, true, true, 2},
      {9022, K::kRadioButton, u"&Send Graphics as Vector", {15, 78, 200, 88}, true, true, 2},
      {9023, K::kRadioButton, u"S&end Graphics as Raster", {15, 92, 200, 102}, true, true, 2},
      {9034, K::kOwnerDraw, u"", {205, 91, 217, 103}},
      {9024, K::kRadioButton, u"Se&nd Page as Raster", {15, 106, 200, 116}, true, true, 2},
      {9033, K::kOwnerDraw, u"", {205, 105, 217, 117}},
      {7074, K::kOwnerDraw, u"", {230, 145 + kModesDown, 242, 157 + kModesDown}}};
  RegisterDialogTemplate({Q::kPcl5eTemplate, u"Print Quality Details", {0, 0, 260, 190 + kModesDown},
                          join({top, down(buttons, kModesDown), modes, down(fonts, kModesDown),
                                down(output, kModesDown)})});
  const std::vector<ControlTemplate> resolution = {{9008, K::kStatic, u"&Resolution:", {15, 100, 85, 110}},
                                                   {9009, K::kComboBox, u"", {88, 98, 200, 110}}};
  // Nothing moves in this layout, so `common` is used whole; the resolution list ends at 110,
  // above the output group at 120.
  RegisterDialogTemplate({Q::kPostScriptTemplate, u"Print Quality Details", {0, 0, 260, 190},
                          join({common, output, resolution})});
}

// The hint feature is given the state's id and the id directly after it, so the two settings must
// stay neighbours.
void QualityAddHint(GDialog* dialog, GUISession* session, int32_t control, int32_t state) {
  const int32_t table[] = {control, -1, 0, 0};
  dialog->AddWrapper(new GHintButtonWrapper(new GHintFeature(session, state, state + 1), table, 0));
}

// Gives 0 without a driver or generator; that equals none of the class constants, so no dialog is
// built.
int32_t GeneratorClass(GUISession* session) {
  MPersistentComponent* generator = session->Driver() != nullptr ? session->Driver()->GetPdlGenerator() : nullptr;
  return generator != nullptr ? static_cast<int32_t>(generator->isA()) : 0;
}

// The result passes to GPrintQualityDetailsWrapper, which owns it. Null means the generator has no
// details dialog.
GModalDialog* BuildDetailsDialog(GUISession* session) {
  const int32_t generator = GeneratorClass(session);
  const uint16_t templateId = generator == Q::kPclXlClass   ? Q::kPclXlTemplate
                              : generator == Q::kPcl5eClass ? Q::kPcl5eTemplate
                              : generator == Q::kPostScriptClass ? Q::kPostScriptTemplate
                                                                 : 0;
  if (templateId == 0) return nullptr;
  auto* dialog = new GModalDialog(templateId, session, 1, Q::kDetailsHelp);
  // Each table holds pairs that start with a control id and ends with 0, 0. The wrappers address
  // controls by pair number, so the order matters: kModes must keep the label first and the radio
  // buttons in mode order.
  static const int32_t kText[] = {9002, -1, 9001, -1, 0, 0};
  static const int32_t kPatterns[] = {9015, 331, 9007, -1, 0, 0};
  static const int32_t kTextBlack[] = {6044, 346, 0, 0};
  static const int32_t kTrueType[] = {3021, 313, 9003, -1, 0, 0};
  static const int32_t kModes[] = {9020, 334, 9021, 335, 9022, 336, 9023, 337, 9024, 338, 9004, -1, 0, 0};
  static const int32_t kCompression[] = {1002, 327, 1005, 327, 9010, -1, 0, 0};
  dialog->AddWrapper(new GPrintQualityTextWrapper(new GPrintQualityFeature(session), kText));
  dialog->AddWrapper(new GCheckBoxWrapper(new GQualityMemberFeature(session, Q::kPatternScaling, 0), kPatterns));
  dialog->AddWrapper(
      new GCheckBoxWrapper(new GQualityMemberFeature(session, Q::kTextAsBlack, Q::kTextBlackState), kTextBlack));
  // Control 7074 exists only in this generator's template.
  if (generator == Q::kPcl5eClass) QualityAddHint(dialog, session, 7074, Q::kTextBlackState);
  // The PostScript template has no font group, so 3021 and 3023 are wired for the other two only.
  if (generator != Q::kPostScriptClass) {
    dialog->AddWrapper(
        new GCheckBoxWrapper(new GQualityMemberFeature(session, Q::kTrueTypeBitmaps, Q::kTrueTypeState), kTrueType));
    QualityAddHint(dialog, session, 3023, Q::kTrueTypeState);
  }
  // This template offers rendering modes where the other PCL one offers a compression list, so the
  // function returns before the compression wrapper is added.
  if (generator == Q::kPcl5eClass) {
    dialog->AddWrapper(new GRenderingModeWrapper(new GRenderingModeFeature(session), kModes));
    QualityAddHint(dialog, session, 9033, Q::kRenderState);
    dialog->BuildControlTable();
    QualityAddHint(dialog, session, 9034, Q::kGraphicsRasterState);
    return dialog;
  }
  dialog->AddWrapper(new GRasterCompressionWrapper(new GRasterCompressionFeature(session), kCompression));
  dialog->BuildControlTable();
  return dialog;
}

}  // namespace

void ComposePrintQuality(GPropertyPage* page, GUISession* session) {
  RegisterQualityTemplates();
  static const int32_t kGroup[] = {3031, 310, 3033, 312, 0, 0};
  static const int32_t kDetails[] = {3034, 321, 0, 0};
  // Each wrapper gets a feature of its own because each deletes its feature in its destructor; a
  // shared one would be deleted twice.
  page->AddWrapper(new GPrintQualityWrapper(new GPrintQualityFeature(session), kGroup));
  page->AddWrapper(
      new GPrintQualityDetailsWrapper(new GPrintQualityFeature(session), kDetails, BuildDetailsDialog(session)));
}
