/*
 * Builds the Color Settings dialog and ties each of its ten lists to one byte of the colour grid.
 * A cell wrapper fills its combo box from the feature's option list, selects the entry whose data
 * equals the byte and hands a new choice back to the feature, which records the grid and changes
 * it. The features look the grid up in the document record on each call, so they hold no pointer
 * to it between messages. No cell stores a mode; the text at the top derives it from the grid
 * through GVermaroFeature.
 */
#include "ui/colorsettings.h"

#include "settings/vermaro.h"
#include "ui/colorpage.h"
#include "winnt40/attributeaccessor.h"
#include "winnt40/modaldialog.h"
#include "winnt40/uisession.h"

namespace CS = ColorSettingsIds;

// ---- one cell ----

GVermaroAttribute* GVermaroCellFeature::Grid() {
  MPersistentComponent* settings = session_->DocumentAccessor().Record();
  return settings != nullptr ? dynamic_cast<GVermaroAttribute*>(settings->FindById(kGrid)) : nullptr;
}

// The output is zeroed first, but 0 can also come from the grid, so callers must look at the
// return value to tell a missing cell from a zero one.
bool GVermaroCellFeature::GetValue(uint8_t* value) {
  *value = 0;
  GVermaroAttribute* grid = Grid();
  return grid != nullptr && grid->GetSetting(row_, column_, value) != 0;
}

void GVermaroCellFeature::SetValue(uint8_t value) {
  GVermaroAttribute* grid = Grid();
  uint8_t old = 0;
  // Choosing the value already in the cell stops here, so it neither records a change nor touches
  // the grid.
  if (grid == nullptr || grid->GetSetting(row_, column_, &old) == 0 || old == value) return;
  // The grid is changed in place: its old state goes into the change set first.
  session_->RecordChange(grid, nullptr);
  grid->SetSetting(row_, column_, value);
}

int16_t GVermaroCellFeature::GetState() {
  GVermaroAttribute* grid = Grid();
  uint8_t value = 0;
  // GetSetting serves as a probe: a grid class without this row and column hides the list.
  if (grid == nullptr || grid->GetSetting(row_, column_, &value) == 0) return FeatureState::kHidden;
  const bool rgbPerRow = grid->isA() == GVermaroEnhancedAttributeVer2::kClassId;
  // With a grid of another class than Ver2, column 3 is hidden for rows 0 and 1, while row 2
  // passes the test and stays as the one RGB list.
  if (column_ == CS::kRgbColor && row_ < CS::kPhotographs && !rgbPerRow) return FeatureState::kHidden;
  return FeatureState::kShown;
}

GVermaroCellWrapper::~GVermaroCellWrapper() { delete feature_; }

// The box is emptied first because Refresh calls this again and the options would otherwise pile
// up. The option's value travels as item data, and selection and storing go by that data, not by
// the position in the list.
void GVermaroCellWrapper::Fill() {
  combo_.ResetContent();
  feature_->LoadOptions();
  std::u16string text;
  int16_t value = 0;
  while (feature_->NextOption(&text, &value) != 0) combo_.AddItem(text, value);
}

void GVermaroCellWrapper::OnAttach() {
  combo_.Attach(dialog_, static_cast<uint16_t>(ControlId(0)));
  Fill();
}

void GVermaroCellWrapper::Refresh(int32_t full) {
  if (full == 0 && feature_->IsChanged() == 0) return;
  Fill();
  uint8_t value = 0;
  // Refilling drops the old selection, so it is set again from the grid. If the cell is missing,
  // nothing is selected.
  if (feature_->GetValue(&value)) combo_.SelectByData(value);
}

void GVermaroCellWrapper::OnCommand() {
  // Nothing selected stores nothing: the grid keeps a value the lists know.
  const LParam data = combo_.GetSelectedData();
  // A cell is one byte. Without the upper bound the cast below would turn 256 into 0 and store a
  // different choice.
  if (data < 0 || data > 0xFF) return;
  feature_->SetValue(static_cast<uint8_t>(data));
}

int32_t GVermaroCellWrapper::OnMessage(uint32_t message, WParam wParam, LParam lParam) {
  if (message == Wm::kCommand && LoWord(wParam) == ControlId(0)) {
    // Other notifications from this combo box end here with 0; messages for other controls go on
    // to the base class.
    if (HiWord(wParam) != Nc::kCbnSelChange) return 0;
    OnCommand();
    return 1;
  }
  return GWrapper::OnMessage(message, wParam, lParam);
}

// ---- the dialog ----

namespace {

void RegisterColorSettingsTemplate() {
  using K = ControlKind;
  // One group a row of the grid: halftone, neutral grays and RGB colour side by side.
  auto row = [](int32_t group, const char16_t* title, int32_t top, int32_t halftoneLabel, int32_t halftone,
                int32_t neutralLabel, int32_t neutral, int32_t rgbLabel, int32_t rgb) {
    auto id = [](int32_t n) { return static_cast<uint16_t>(n); };
    // Offsets count from the top of the row. For Text at 41 the frame runs to 87, the labels from
    // 55 to 68 and the lists from 69 to 81. Rows start 50 apart, which leaves a gap of 4 between
    // frames.
    return std::vector<ControlTemplate>{
        {id(group), K::kGroupBox, title, {7, top, 343, top + 46}},
        {id(halftoneLabel), K::kStatic, u"Halftone:", {15, top + 14, 115, top + 27}},
        {id(halftone), K::kComboBox, u"", {15, top + 28, 119, top + 40}},
        {id(neutralLabel), K::kStatic, u"Neutral Grays:", {125, top + 14, 225, top + 27}},
        {id(neutral), K::kComboBox, u"", {125, top + 28, 229, top + 40}},
        {id(rgbLabel), K::kStatic, u"RGB Color:", {235, top + 14, 335, top + 27}},
        {id(rgb), K::kComboBox, u"", {235, top + 28, 339, top + 40}}};
  };
  std::vector<ControlTemplate> controls = {
      {CS::kSettingGroup, K::kGroupBox, u"Current Setting", {7, 7, 343, 36}},
      {CS::kSettingText, K::kStatic, u"", {15, 19, 335, 31}}};
  for (const auto& part :
       {row(CS::kTextGroup, u"&Text", 41, 13507, CS::kTextHalftone, 13705, CS::kTextNeutral, CS::kTextRgbLabel, CS::kTextRgb),
        row(CS::kGraphicsGroup, u"&Graphics", 91, 13512, CS::kGraphicsHalftone, 13706, CS::kGraphicsNeutral,
            CS::kGraphicsRgbLabel, CS::kGraphicsRgb),
        row(CS::kPhotographsGroup, u"&Photographs", 141, 13517, CS::kPhotoHalftone, 13707, CS::kPhotoNeutral,
            CS::kPhotoRgbLabel, CS::kPhotoRgb)})
    controls.insert(controls.end(), part.begin(), part.end());
  // The ids 1, 2 and 9 are the Windows values IDOK, IDCANCEL and IDHELP.
  const std::vector<ControlTemplate> tail = {
      {CS::kGeneralGroup, K::kGroupBox, u"G&eneral", {7, 191, 343, 223}},
      {13701, K::kStatic, u"Edge Control:", {15, 204, 115, 217}},
      {CS::kEdge, K::kComboBox, u"", {125, 204, 229, 216}},
      {1, K::kDefaultButton, u"OK", {177, 231, 227, 245}},
      {2, K::kPushButton, u"Cancel", {232, 231, 282, 245}},
      {9, K::kPushButton, u"&Help", {287, 231, 337, 245}}};
  controls.insert(controls.end(), tail.begin(), tail.end());
  RegisterDialogTemplate({ColorIds::kSettingsTemplate, u"Color Settings", {0, 0, 350, 253}, controls});
}

// Links an option list and a grid position to the table of controls that present them.
struct Cell {
  int32_t optionList;
  int16_t row;
  int16_t column;
  const int32_t* table;
};

}  // namespace

GModalDialog* BuildColorSettingsDialog(GUISession* session) {
  RegisterColorSettingsTemplate();
  // The combo box must come first in a cell's table, because GVermaroCellWrapper attaches to
  // ControlId(0). Its label follows in the same table and so belongs to the same wrapper; the
  // frame of a row is listed with the halftone list.
  static const int32_t kTextHalftone[] = {CS::kTextHalftone, 1208, 13507, 1208, CS::kTextGroup, -1, 0, 0};
  static const int32_t kTextNeutral[] = {CS::kTextNeutral, 1215, 13705, 1215, 0, 0};
  static const int32_t kTextRgb[] = {CS::kTextRgb, 1217, CS::kTextRgbLabel, 1217, 0, 0};
  static const int32_t kGraphicsHalftone[] = {CS::kGraphicsHalftone, 1208, 13512, 1208, CS::kGraphicsGroup, -1, 0, 0};
  static const int32_t kGraphicsNeutral[] = {CS::kGraphicsNeutral, 1215, 13706, 1215, 0, 0};
  static const int32_t kGraphicsRgb[] = {CS::kGraphicsRgb, 1217, CS::kGraphicsRgbLabel, 1217, 0, 0};
  static const int32_t kPhotoHalftone[] = {CS::kPhotoHalftone, 1208, 13517, 1208, CS::kPhotographsGroup, -1, 0, 0};
  static const int32_t kPhotoNeutral[] = {CS::kPhotoNeutral, 1215, 13707, 1215, 0, 0};
  static const int32_t kPhotoRgb[] = {CS::kPhotoRgb, 1217, CS::kPhotoRgbLabel, 1217, 0, 0};
  static const int32_t kEdge[] = {CS::kEdge, 1216, 13701, 1216, CS::kGeneralGroup, -1, 0, 0};
  static const int32_t kText[] = {CS::kSettingText, -1, CS::kSettingGroup, -1, 0, 0};
  // Grid columns do not follow the screen order: halftone stands leftmost but is column 1, and
  // neutral grays is column 0. Text's RGB list, for instance, is option list 547 at row 0, column
  // 3.
  const Cell cells[] = {
      {530, CS::kText, CS::kHalftone, kTextHalftone},
      {540, CS::kText, CS::kNeutralGrays, kTextNeutral},
      {547, CS::kText, CS::kRgbColor, kTextRgb},
      {531, CS::kGraphics, CS::kHalftone, kGraphicsHalftone},
      {541, CS::kGraphics, CS::kNeutralGrays, kGraphicsNeutral},
      {548, CS::kGraphics, CS::kRgbColor, kGraphicsRgb},
      {532, CS::kPhotographs, CS::kHalftone, kPhotoHalftone},
      {542, CS::kPhotographs, CS::kNeutralGrays, kPhotoNeutral},
      {549, CS::kPhotographs, CS::kRgbColor, kPhotoRgb},
      {544, CS::kGeneral, CS::kEdgeControl, kEdge},
  };
  // Ownership passes to the caller, which also has to call BuildControlTable once the wrappers are
  // in, as ComposeColorPage does.
  auto* dialog = new GModalDialog(ColorIds::kSettingsTemplate, session, 1, ColorIds::kSettingsHelp);
  for (const Cell& cell : cells)
    dialog->AddWrapper(
        new GVermaroCellWrapper(new GVermaroCellFeature(session, cell.optionList, cell.row, cell.column), cell.table));
  dialog->AddWrapper(new GVermaroSettingTextWrapper(new GVermaroFeature(session), kText));
  return dialog;
}
