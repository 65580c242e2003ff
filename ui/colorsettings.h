// The Color Settings dialog: one list per cell of the colour-control grid
// (295): halftone, neutral grays and RGB colour of text, graphics and
// photographs, and the edge control of the whole page. The choices of each
// list come from an option list of the printer model. Choosing anything
// makes the grid a custom one, which the Color tab then shows as manual.
#pragma once

#include <cstdint>

#include "ui/optionlist.h"
#include "winnt40/controls.h"
#include "winnt40/dialog.h"

class GModalDialog;
class GVermaroAttribute;

namespace ColorSettingsIds {
// Grid columns as this dialog uses them; the edge control is one byte for all
// rows, addressed as row 3.
inline constexpr int16_t kNeutralGrays = 0, kHalftone = 1, kEdgeControl = 2, kRgbColor = 3;
inline constexpr int16_t kText = 0, kGraphics = 1, kPhotographs = 2, kGeneral = 3;
inline constexpr int32_t kSettingText = 13523, kSettingGroup = 13524;
inline constexpr int32_t kTextGroup = 13520, kGraphicsGroup = 13521, kPhotographsGroup = 13522, kGeneralGroup = 13700;
inline constexpr int32_t kTextHalftone = 13508, kGraphicsHalftone = 13513, kPhotoHalftone = 13518,
                         kTextNeutral = 13708, kGraphicsNeutral = 13709, kPhotoNeutral = 13710, kTextRgb = 13531,
                         kGraphicsRgb = 13532, kPhotoRgb = 13533, kEdge = 13703;
// Labels of the RGB lists of text and graphics (the photographs' list has 13702).
inline constexpr int32_t kTextRgbLabel = 13534, kGraphicsRgbLabel = 13535, kPhotoRgbLabel = 13702;
}  // namespace ColorSettingsIds

// One cell of the grid, with the choices of its option list.
class GVermaroCellFeature : public GOptionMatrixFeature {
 public:
  GVermaroCellFeature(GUISession* session, int32_t optionList, int16_t row, int16_t column)
      : GOptionMatrixFeature(session, kRootGroup, kGrid, optionList), row_(row), column_(column) {}

  // False when the document has no grid or the grid has no such cell.
  bool GetValue(uint8_t* value);
  void SetValue(uint8_t value);
  // A grid with one RGB byte for the whole page shows it once, in the
  // photographs' row; the RGB cells of text and graphics are hidden.
  int16_t GetState() override;

 private:
  static constexpr int32_t kGrid = 295;
  GVermaroAttribute* Grid();

  int16_t row_;
  int16_t column_;
};

class GVermaroCellWrapper : public GWrapper {
 public:
  GVermaroCellWrapper(GVermaroCellFeature* feature, const int32_t* table)
      : GWrapper(feature, table), feature_(feature) {}
  ~GVermaroCellWrapper() override;
  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override { SetState(feature_->GetState()); }

 private:
  void Fill();

  GVermaroCellFeature* feature_;
  GComboBox combo_;
};

// The dialog with its cells and current-setting text.
GModalDialog* BuildColorSettingsDialog(GUISession* session);
