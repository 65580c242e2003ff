// The watermark overlay's arithmetic and the default watermark list.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// The COLORREF of a watermark: each switch that is on gives 255 for its
// component, each that is off the level (255 reads as 232); all or none on,
// or the grey flag, give the level in all three.
uint32_t WatermarkColour(bool red, bool green, bool blue, int32_t level, bool grey);
// The text angle in whole degrees (0-359) for an angle mode on a page of
// width x height device units; the diagonals follow the page's own diagonal.
int32_t WatermarkAngle(int32_t mode, int32_t angle, int32_t width, int32_t height);
// The origin that centres a text of that extent, rotated by angle, on the page.
void WatermarkOrigin(int32_t angle, int32_t textWidth, int32_t textHeight, int32_t width, int32_t height, int32_t* x,
                     int32_t* y);

struct DefaultWatermarkFace {
  int32_t charSet;
  std::u16string face;
};
// The face and character set of the defaults for a resource module's code page.
DefaultWatermarkFace DefaultWatermarkFaceFor(int32_t codePage);

struct DefaultWatermark {
  int32_t textId;
  const char16_t* text;  // this library's own text of textId
  int32_t sizeId;
  int32_t points;  // this library's own value of sizeId
  bool bold;
  int16_t index;
};
inline constexpr std::array<DefaultWatermark, 4> kDefaultWatermarks = {{
    {11060, u" (none)", 11077, 150, false, 0},
    {11074, u"Confidential", 11078, 90, true, 1},
    {11076, u"SAMPLE", 11079, 140, true, 3},
    {11075, u"Draft", 11080, 220, true, 2},
}};
