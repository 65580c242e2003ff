// Helpers of the engine stand-in's drawing routines, shared with the
// library's text compositing on scaled bands: the visible
// rectangles of a clip on a surface and a brush realised for one target.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/engine/engdraw.h"

namespace engpixel {

// The clip's rectangles within the surface, in enumeration order; a
// narrowed clip (bounds smaller than its rectangles) is cut to its bounds.
std::vector<RECTL> VisibleRects(CLIPOBJ* clip, const SURFOBJ& surface);

bool Intersect(const RECTL& a, const RECTL& b, RECTL* out);

// A brush as pixel values of the target's format: solid, or a pattern
// surface tiled from the brush origin. Without a usable brush: black.
class BrushPixels {
 public:
  BrushPixels(BRUSHOBJ* brush, const SURFOBJ& target, const POINTL* origin);
  uint32_t At(int32_t x, int32_t y) const;
  bool Solid() const { return pattern_ == nullptr; }

 private:
  uint32_t solid_ = 0;
  const SURFOBJ* pattern_ = nullptr;
  const uint32_t* palette_ = nullptr;  // the pattern's colours, or natural ones
  uint32_t colours_ = 0;
  uint32_t format_ = 0;
  POINTL origin_;
};

// Paints a span of one row with a mix through the brush.
void MixSpan(const SURFOBJ& target, int32_t y, int32_t left, int32_t right, const BrushPixels& brush, uint8_t rop3);

}  // namespace engpixel
