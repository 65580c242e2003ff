// Raster patterns of the PCL XL generator: the bitmap of a pattern paint
// (pen or brush) written as raster pattern definition.
//
// Hatches, and patterns that stand for a plain colour when pattern scaling is
// on, are enlarged by the resolution over 150, so that a 150 dpi design keeps
// its size on the page; other patterns keep theirs. The pattern is square:
// the shorter side, enlarged, gives both.
#include <algorithm>

#include "pdl/pclxl/kestrin.h"
#include "pipeline/paint.h"
#include "pipeline/patternpaint.h"

namespace {

constexpr uint16_t kPatternDesignResolution = 150;

}  // namespace

int32_t GKestrin::DownloadPattern(GPaint& paint, int16_t id) {
  auto* pattern = dynamic_cast<GPatternSource*>(&paint);
  if (pattern == nullptr || stream_ == nullptr) return 0;
  const GBitmap bitmap = pattern->GetBitmap();
  if (bitmap.IsEmpty()) return 0;
  const GRect bounds = bitmap.GetBounds();
  const int32_t width = int32_t{bounds.right} - bounds.left;
  const int32_t height = int32_t{bounds.bottom} - bounds.top;
  if (width <= 0 || height <= 0) return 0;
  uint8_t factor = 1;
  if (pattern->GetHatchFlag() != 0 || (patternScaling_ != 0 && pattern->GetSolidFlag() == 0)) {
    // Below 150 dpi the design is not shrunk away.
    factor = static_cast<uint8_t>(std::max(yResolution_ / kPatternDesignResolution, 1));
  }
  const int32_t side = std::min<int32_t>(std::min(width * factor, height * factor), 32767);
  if (side <= 0) return 0;
  const auto s = static_cast<int16_t>(side);
  // A pattern that could not be written must not be selected.
  return WriteImage(bitmap, bounds, GRect{0, 0, s, s}, true, id) ? 1 : 0;
}
