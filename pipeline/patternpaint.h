// Paints that carry a pattern bitmap: the raster paints the kernel device
// makes from hatch and pattern brushes. The paint class itself belongs to the
// kernel host; generators read the pattern through this interface, so they
// need not know the class.
//
// Applied as a pen or brush source, such a paint calls the generator's
// pattern operations (GPDL::SetPenPaint, GPDL::SetBrushPaint); the paint's
// own ApplyAsPen and ApplyAsBrush forward to the helpers here.
#pragma once

#include <cstdint>

#include "pipeline/bitmap.h"

class GPaint;
class GPaintVisitor;

class GPatternSource {
 public:
  virtual ~GPatternSource();

  // The pattern (an empty handle when the paint has none).
  virtual GBitmap GetBitmap() = 0;
  // Set for hatch patterns.
  virtual int32_t GetHatchFlag() const = 0;
  // Set for hatches and for the colour-override paint: patterns that stand
  // for a plain colour.
  virtual int32_t GetSolidFlag() const = 0;

  // The generator's pen and brush pattern operations for `paint`; 0 for a
  // visitor that is not a generator.
  static uint16_t ApplyAsPen(GPaint& paint, GPaintVisitor& visitor);
  static uint16_t ApplyAsBrush(GPaint& paint, GPaintVisitor& visitor);
};
