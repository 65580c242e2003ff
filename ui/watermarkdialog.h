// The Watermark Details dialog (template 5000), opened by "Ed&it..." (6013)
// on the Effects tab: the list of watermarks with New and Delete, the message
// text, the font (face, style, shading, colour), the size and the angle. Every
// wrapper has its own watermark feature; all of them work on the sheet's
// shared editing state (ui/watermarklist.h). The dialog runs without a change
// set of its own: Cancel keeps what was saved or deleted inside it and only
// returns to the watermark selected before.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dialog/fontlist.h"
#include "ui/watermarklist.h"
#include "winnt40/controls.h"
#include "winnt40/dialog.h"

class GModalDialog;

namespace WatermarkDialogIds {
inline constexpr uint16_t kTemplate = 5000, kHelp = 522;
inline constexpr int32_t kListGroup = 5001, kList = 5002, kNew = 5003, kDelete = 5004, kMessageGroup = 5005,
                         kMessage = 5006, kAngleGroup = 5007, kDiagonal = 5008, kHorizontal = 5009, kFontGroup = 5010,
                         kFaceLabel = 5011, kFace = 5012, kShadeLabel = 5013, kShade = 5014, kSizeLabel = 5015,
                         kSize = 5016, kSizeArrows = 5017, kStyleLabel = 5018, kStyle = 5019, kListFullHint = 5020,
                         kAngle = 5021, kAngleEdit = 5022, kColourLabel = 5026, kColour = 5027, kAngleArrows = 5028,
                         kFontHint = 6533;
inline constexpr uint16_t kDeleteQuestion = 13600, kWarning = 13601, kReservedName = 13602;
inline constexpr int32_t kMessageLimit = 255, kMaxAngle = 360;
}  // namespace WatermarkDialogIds

class GWMFontWrapper : public GWrapper {
 public:
  GWMFontWrapper(GWatermarkListFeature* feature, const int32_t* table) : GWrapper(feature, table), feature_(feature) {}
  ~GWMFontWrapper() override;
  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override {}
  void Prepare() override;
  virtual void FillShades();
  virtual void FillColors();
  virtual void FillStyles();

  // The font enumeration's callback: adds TrueType families; `context` is the wrapper.
  static int32_t EnumMethodWrapper(const FontFamily& family, uint32_t fontType, LParam context);

 private:
  void FillFaces();

  GWatermarkListFeature* feature_;
  GComboBox face_;
  GComboBox colour_;
  GComboBox shade_;
  GComboBox style_;
};

class GWMListWrapper : public GWrapper {
 public:
  GWMListWrapper(GWatermarkListFeature* feature, const int32_t* table) : GWrapper(feature, table), feature_(feature) {}
  ~GWMListWrapper() override;
  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override {}
  void Prepare() override;
  virtual void FillList();

 private:
  void SelectWorking();
  void MessageChanged(bool trim);
  void NewWatermark();
  void DeleteWatermark();
  void SelectionChanged();

  GWatermarkListFeature* feature_;
  GListBox list_;
};

class GWMSizeWrapper : public GWrapper {
 public:
  GWMSizeWrapper(GWatermarkListFeature* feature, const int32_t* table);
  ~GWMSizeWrapper() override;
  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override {}
  void Prepare() override;

 private:
  // The edit's number when it is one the size accepts (0 otherwise).
  int32_t Parse();
  void Step(int32_t delta);
  void Show();

  GWatermarkListFeature* feature_;
  int16_t largest_;
  int16_t smallest_;
};

class GWMAngleWrapper : public GWrapper {
 public:
  GWMAngleWrapper(GWatermarkListFeature* feature, const int32_t* table) : GWrapper(feature, table), feature_(feature) {}
  ~GWMAngleWrapper() override;
  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override;
  // The page's diagonal in whole degrees (the paper in its orientation).
  int16_t DiagonalAngle();

 private:
  void FromArrows(int32_t position);

  GWatermarkListFeature* feature_;
  int16_t largest_ = WatermarkDialogIds::kMaxAngle;
  int16_t smallest_ = 0;
};

// "Ed&it..." on the Effects tab: runs the dialog.
class GWatermarkEditWrapper : public GWrapper {
 public:
  GWatermarkEditWrapper(GWatermarkListFeature* feature, GModalDialog* dialog, const int32_t* table);
  ~GWatermarkEditWrapper() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t) override {}
  void OnCommand() override;
  void Prepare() override;

 private:
  GWatermarkListFeature* feature_;
  std::unique_ptr<GModalDialog> modal_;
};

// The dialog with its wrappers, ready for the Effects tab's button.
GModalDialog* BuildWatermarkDialog(GUISession* session);
void RegisterWatermarkDialogTemplate();
