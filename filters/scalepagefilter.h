// Scales every page by the job's percentage (269) around the page's origin.
// The percentage comes from the DEVMODE and is bounded to the model's range.
#pragma once

#include "filters/pagetransformfilter.h"

class GScalePageFilter : public GPageTransformFilter {
  PRN_DECLARE_COMPONENT(GScalePageFilter, GPageTransformFilter, 1104)

 public:
  static constexpr int16_t kMinimumPercent = 25;
  static constexpr int16_t kMaximumPercent = 400;

  GScalePageFilter() = default;
  GScalePageFilter(const GScalePageFilter& other) : GPageTransformFilter(other) {}

  void restoreGuts(RWvistream& stream) override;
  using GPageTransformFilter::restoreGuts;
  GCommand* Transform(GCommand* command) override;
  int QueryEnabled() override { return 1; }
  Scale GetScale(GState* documentGroup, GState* pageGroup, int32_t pageNumber, int32_t output) override;
  uint16_t GetChangeFlags() override { return activeForDocument_ != 0 ? 10 : 0; }

  // The scale of a document's settings: 1.0 without a percentage.
  static float ScaleOf(GState* documentSettings);

 private:
  float scale_ = 1.0f;
  int32_t activeForDocument_ = 0;
};
