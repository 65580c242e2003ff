/*
 * Every query answers 0 and leaves its output pointers untouched, so a caller must not read widths
 * or extents afterwards.
 */
#include "winnt/fontmetricsnt.h"

PRN_REGISTER_CLASS(GFontMetricsNT);

int32_t GFontMetricsNT::RangeWidths(const void*, uint32_t, uint32_t, int16_t*) { return 0; }
int32_t GFontMetricsNT::CharWidth(const void*, uint32_t, int32_t*) { return 0; }
int32_t GFontMetricsNT::FirstExtent(const void*, int32_t, int32_t*, int32_t*) { return 0; }
int32_t GFontMetricsNT::SecondExtent(const void*, int32_t, int32_t*, int32_t*) { return 0; }
