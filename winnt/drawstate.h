// Pieces of a drawing call's graphic state shared by the path and blit
// operations of the device: the clip, the solid paint of a brush and the
// narrowing of device coordinates to the 16-bit command range.
#pragma once

#include <algorithm>
#include <cstdint>

#include "pipeline/geometry.h"
#include "platform/engine/engobj.h"

class GClip;
class GPaint;

// Engine error codes the drawing calls answer with.
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorOutOfMemory = 14;
inline constexpr uint32_t kErrorNotSupported = 50;

// A device coordinate, clamped to the command range before narrowing: a
// long off-page line keeps its direction instead of wrapping around.
inline int16_t ClampedPixel(int64_t value) {
  return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

// The box of two corners, each coordinate clamped, in order.
inline GRect OrderedRect(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  return GRect{ClampedPixel(std::min(left, right)), ClampedPixel(std::min(top, bottom)),
               ClampedPixel(std::max(left, right)), ClampedPixel(std::max(top, bottom))};
}

// The clip attribute of a clip object (null or trivial: the page); null when
// it cannot be built.
GClip* BuildClipNT(CLIPOBJ* clip, bool pathClip);
// The paint of a solid brush; null for no brush or a pattern brush.
GPaint* SolidPaintNT(BRUSHOBJ* brush);
// The paint of any brush: a colour, or the raster paint of its realisation;
// null for no brush or one that could not be realised.
GPaint* BrushPaintNT(BRUSHOBJ* brush);
