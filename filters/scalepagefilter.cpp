/*
 * Scales the pages of a document by the percentage in its settings. The document start fixes
 * scale_ and switches the filter on or off, each page start loads that scale into transform_, and
 * other commands go through ApplyToCommand. GetScale works the figure out from the settings it is
 * given, not from scale_.
 */
#include "filters/scalepagefilter.h"

#include <algorithm>

#include "pipeline/documentcommands.h"
#include "settings/attrids.h"

PRN_REGISTER_CLASS(GScalePageFilter);

namespace A = AttributeId;
using namespace filtersettings;

void GScalePageFilter::restoreGuts(RWvistream& stream) {
  GPageTransformFilter::restoreGuts(stream);
  ResetTransform();
  scale_ = 1.0f;
}

float GScalePageFilter::ScaleOf(GState* documentSettings) {
  if (!Has(documentSettings, A::ScaleChoice)) return 1.0f;
  // Zero or a negative percentage would draw nothing.
  const int16_t percent = std::clamp(Value(documentSettings, A::ScaleChoice, 100), kMinimumPercent, kMaximumPercent);
  return static_cast<float>(percent) * 0.01f;
}

GPeripheral::Scale GScalePageFilter::GetScale(GState* documentGroup, GState*, int32_t, int32_t output) {
  if (output == 3) return {0.0f, 0.0f};
  const float scale = ScaleOf(documentGroup);
  return {scale, scale};
}

GCommand* GScalePageFilter::Transform(GCommand* command) {
  switch (command->isA()) {
    case GDocumentStart::kClassId:
      ResetTransform();
      scale_ = ScaleOf(command->GetAttributes());
      // The exact comparison works because 100 * 0.01f rounds to 1.0f in float arithmetic, so 100
      // percent switches the filter off.
      activeForDocument_ = scale_ != 1.0f ? 1 : 0;
      if (activeForDocument_ != 0) Activate(); else Deactivate();
      return command;
    case GPageStart::kClassId:
      transform_.SetScale({scale_, scale_});
      return ApplyToPage(command, PageRule::kPageOuter, true);
    default:
      return ApplyToCommand(command);
  }
}
