// The kernel's font-metrics source. The engine fonts of the graphics library
// are measured by their own font objects, so this source answers nothing:
// width queries of a kernel font body answer 0 and the generators take glyph
// positions from the text graphic.
#pragma once

#include "pipeline/fontmetrics.h"

class GFontMetricsNT : public GFontMetrics {
  PRN_DECLARE_COMPONENT(GFontMetricsNT, GFontMetrics, 868)

 public:
  using GFontMetrics::restoreGuts;
  using GFontMetrics::saveGuts;
  int32_t RangeWidths(const void* engineFont, uint32_t first, uint32_t last, int16_t* widths) override;
  int32_t CharWidth(const void* engineFont, uint32_t code, int32_t* width) override;
  int32_t FirstExtent(const void* engineFont, int32_t height, int32_t* a, int32_t* b) override;
  int32_t SecondExtent(const void* engineFont, int32_t height, int32_t* a, int32_t* b) override;
};
