// GScaledFont: a font drawn at another size. Generators wrap a font in it
// to answer the description, height and glyph bitmaps scaled by a
// horizontal and a vertical factor; with both factors exactly 1.0 every
// answer is the font's own, unscaled.
//
// Factors are magnitudes: 0 (either sign) and values that are not finite
// count as 1.0, and a negative factor counts as its magnitude (mirroring is
// the transform's business, not the bitmap's). Glyph bitmaps from the font
// are checked against their box before they are read, and scaled boxes must
// still fit the 16-bit box.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "fonts/fontinfo.h"

class GDataBlock;
class GDownloadedFontRef;
class GFont;

class GScaledFont {
 public:
  // Borrows the font.
  GScaledFont(GFont* font, GReal horizontal, GReal vertical);
  virtual ~GScaledFont();

  GReal Horizontal() const { return horizontal_; }
  GReal Vertical() const { return vertical_; }
  bool IsScaled() const { return horizontal_ != GReal(1) || vertical_ != GReal(1); }

  GDownloadedFontRef* DownloadedFont() const;
  int16_t HorizontalResolution() const;
  int16_t VerticalResolution() const;
  uint16_t FirstChar() const;
  uint16_t LastChar() const;
  void Escapement(GAngle& angle) const;
  std::string FaceName() const;
  int16_t Height() const;
  void Info(GFontInfo& info) const;
  // The font's glyph bitmap, each source pixel spread over the destination
  // pixels it covers; box {x, y, width, height} scaled likewise, the width
  // rounded up to a multiple of 32. Answers the bitmap's byte length, 0
  // when the font has none or its bitmap does not fit its box.
  uint32_t GlyphBitmap(uint16_t glyph, int32_t argument, int16_t box[4], std::unique_ptr<GDataBlock>& block) const;

 private:
  // Scales a box {x, y, width, height}; leaves it alone when it would not fit.
  void ScaleBox(int16_t box[4]) const;
  // Sets the destination pixels that each set source pixel covers.
  void Spread(const uint8_t* bits, int64_t width, int64_t height, uint8_t* destination, int64_t scaledWidth,
              int64_t scaledHeight) const;

  GFont* font_;
  GReal horizontal_;
  GReal vertical_;
};
