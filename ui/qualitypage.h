// Print quality: the Default / Custom group of the Finishing tab and the
// Print Quality Details dialog. The quality is a bundle of settings: Default
// copies the printer model's preset bundle (326), Custom the bundle the
// document keeps for the user (328); the group shows Custom whenever the
// live settings differ from the default bundle. The details dialog edits
// single members; its controls depend on the page-description language.
#pragma once

#include <cstdint>
#include <memory>

#include "winnt40/controls.h"
#include "winnt40/dialog.h"
#include "winnt40/feature.h"
#include "winnt40/modaldialog.h"

class GPropertyPage;

namespace QualityIds {
inline constexpr int32_t kDefaultGroup = 326, kSecondGroup = 327, kCustomGroup = 328, kPresetResolution = 222,
                         kLiveResolution = 249, kHalftoneCapability = 593, kModesCapability = 566,
                         kFlagMember = 910, kPatternScaling = 277, kTextAsBlack = 585, kTrueTypeBitmaps = 293,
                         kRenderMode = 255, kCompression = 405;
inline constexpr int32_t kCustomState = 0x40000037, kTrueTypeState = 0x4000004C, kRenderState = 0x400000E8,
                         kGraphicsRasterState = 0x400000EB, kTextBlackState = 0x400000EE;
inline constexpr uint16_t kPclXlTemplate = 9000, kPcl5eTemplate = 13001, kPostScriptTemplate = 13000,
                          kDetailsHelp = 332;
inline constexpr int32_t kPclXlClass = 767, kPcl5eClass = 788, kPostScriptClass = 768;
}  // namespace QualityIds

class GPrintQualityFeature : public GFeature {
 public:
  explicit GPrintQualityFeature(GUISession* session);
  // 0 the default bundle, 1 the second bundle, other values the custom one.
  void ApplyPreset(int32_t n);
  void SaveCustom();
  // 0 when the live settings match the default bundle, 1 the second, else 2.
  int16_t GetPresetValue();
  int32_t IsChanged();
  int16_t GetCustomState();

 private:
  int32_t flag_;
};

class GPrintQualityWrapper : public GWrapper {
 public:
  GPrintQualityWrapper(GPrintQualityFeature* feature, const int32_t* table) : GWrapper(feature, table), feature_(feature) {}
  ~GPrintQualityWrapper() override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override;

 private:
  GPrintQualityFeature* feature_;
};

class GPrintQualityDetailsWrapper : public GWrapper {
 public:
  // `dialog` null: the generator has no details dialog and the button is disabled.
  GPrintQualityDetailsWrapper(GPrintQualityFeature* feature, const int32_t* table, GModalDialog* dialog)
      : GWrapper(feature, table), feature_(feature), dialog_box_(dialog) {}
  ~GPrintQualityDetailsWrapper() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t) override {}
  void OnCommand() override {}
  void Prepare() override;

 private:
  GPrintQualityFeature* feature_;
  std::unique_ptr<GModalDialog> dialog_box_;
};

class GPrintQualityTextWrapper : public GWrapper {
 public:
  GPrintQualityTextWrapper(GPrintQualityFeature* feature, const int32_t* table)
      : GWrapper(feature, table), feature_(feature) {}
  ~GPrintQualityTextWrapper() override;
  void Refresh(int32_t full) override;
  void OnCommand() override {}
  void Prepare() override { SetState(0); }

 private:
  GPrintQualityFeature* feature_;
};

// A bundle member with the state a rule gives its control.
class GQualityMemberFeature : public GAttributeFeature {
 public:
  GQualityMemberFeature(GUISession* session, int32_t id, int32_t stateId)
      : GAttributeFeature(session, id), stateId_(stateId) {}
  int16_t GetState() override { return stateId_ != 0 ? GetDocumentInt(stateId_) : 0; }

 private:
  int32_t stateId_;
};

class GRenderingModeFeature : public GQualityMemberFeature {
 public:
  explicit GRenderingModeFeature(GUISession* session)
      : GQualityMemberFeature(session, QualityIds::kRenderMode, QualityIds::kRenderState) {}
  int16_t ModesAvailable();
  int16_t GetRasterGraphicsState() { return GetDocumentInt(QualityIds::kGraphicsRasterState); }
};

class GRenderingModeWrapper : public GWrapper {
 public:
  GRenderingModeWrapper(GRenderingModeFeature* feature, const int32_t* table)
      : GWrapper(feature, table), feature_(feature) {}
  ~GRenderingModeWrapper() override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override;

 private:
  GRenderingModeFeature* feature_;
};

class GRasterCompressionFeature : public GFeature {
 public:
  using GFeature::GFeature;
  int16_t GetValue();
  int32_t SetValue(int16_t value);
  int32_t IsChanged();
};

class GRasterCompressionWrapper : public GWrapper {
 public:
  GRasterCompressionWrapper(GRasterCompressionFeature* feature, const int32_t* table)
      : GWrapper(feature, table), feature_(feature) {}
  ~GRasterCompressionWrapper() override;
  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override {}

 private:
  GRasterCompressionFeature* feature_;
  GComboBox combo_;
};

// Adds the print-quality group and its details dialog to the Finishing page.
void ComposePrintQuality(GPropertyPage* page, GUISession* session);
