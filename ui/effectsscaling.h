// The Effects tab's "Fit To Page" group: the percent of normal size (edit
// 6021 with scroll bar 6023, setting 269 within capability range 200) and
// printing the document on another paper (check box 6024 with paper list
// 6033, settings 270 and 272), scaled to fit that paper when "Scale to Fit"
// (6034, setting 271) is on. While the document goes onto another paper the
// percent shown is the fit scale, not 269.
#pragma once

#include <cstdint>
#include <string>

#include "settings/drivercontext.h"
#include "winnt40/controls.h"
#include "winnt40/dialog.h"
#include "winnt40/feature.h"

namespace ScalingIds {
inline constexpr int32_t kScale = 269, kFitToOther = 270, kScaleToFit = 271, kTarget = 272, kPaperSize = 260,
                         kOrientation = 265, kLargePaper = 915, kScaleRange = 200;
inline constexpr int32_t kScaleLock = 0x4000002B, kFitLock = 0x40000031;
inline constexpr int32_t kGroup = 6020, kEdit = 6021, kLabel = 6022, kScrollBar = 6023, kFitBox = 6024,
                         kScaleHint = 6025, kFitHint = 6026, kPaperList = 6033, kScaleToFitBox = 6034;
inline constexpr uint16_t kFitLabel = 11617;
// Thumb positions above this store the range's maximum.
inline constexpr int32_t kThumbLimit = 390;
}  // namespace ScalingIds

class GScaleFeature : public GRangeFeature {
 public:
  explicit GScaleFeature(GUISession* session)
      : GRangeFeature(session, ScalingIds::kScale, ScalingIds::kScaleRange) {}
  int16_t GetState() override;
  int32_t SetValue(int16_t value) override;
  int32_t IsChanged() override;
  int16_t GetValue() override;
  bool IsFitToActive();
  // The percent that fits the document's paper onto the target paper; 100
  // unless scale to fit is on, or when either paper has no size.
  int16_t FitScale();
};

class GScaleWrapper : public GWrapper {
 public:
  GScaleWrapper(GScaleFeature* feature, const int32_t* table);
  ~GScaleWrapper() override;
  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override { SetState(feature_->GetState()); }
  virtual int32_t ClampThumb(int32_t position);

  int16_t Maximum() const { return maximum_; }
  int16_t Minimum() const { return minimum_; }

 private:
  int32_t Clamp(int32_t value) const;

  GScaleFeature* feature_;
  int16_t maximum_;
  int16_t minimum_;
  int16_t lineStep_;
  int16_t pageStep_;
};

class GFitToLetterFeature : public GAttributeFeature {
 public:
  explicit GFitToLetterFeature(GUISession* session) : GAttributeFeature(session, ScalingIds::kFitToOther) {}
  int16_t GetState() override;
  int32_t IsChanged() override;
  int16_t GetTarget();
  void SetTarget(int16_t key);
  int16_t GetScaleToFit();
  void SetScaleToFit(int16_t on);
  int16_t GetPaperSize();
  int16_t LargePaperMode();
  int32_t EnumForms(FormCallback callback, void* context);
  int16_t ResolveKey(int16_t key);
  bool IsPaperSupported(int16_t key);
  bool IsCurrentPaperOutOfRange();
};

class GCustomPaperCollection;

class GFitToLetterWrapper : public GWrapper {
 public:
  GFitToLetterWrapper(GFitToLetterFeature* feature, GCustomPaperCollection* papers, const int32_t* table);
  ~GFitToLetterWrapper() override;
  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override;
  virtual int32_t AddPaperItem(MediaKey key, const std::u16string& name);
  virtual void FillPapers();

  static int32_t MediaNameCallback(int32_t index, MediaKey key, const std::u16string& name, void* context);

 private:
  GFitToLetterFeature* feature_;
  GCustomPaperCollection* papers_;
  GComboBox list_;
};
