/*
 * Presents a font at a different size by scaling the metrics and glyph bitmaps of the font it
 * wraps. Horizontal and vertical factors are independent, and with no scaling in effect calls go
 * straight to the wrapped font. GlyphBitmap fetches the source bitmap, checks it against its box,
 * and has Spread paint every set pixel into a new, zeroed bitmap. Metrics, boxes and pixel edges
 * all go through Scale, so they truncate the same way. Without a wrapped font the methods answer
 * zeros or empty values.
 */
#include "fonts/scaledfont.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "fonts/datablock.h"
#include "fonts/font.h"

namespace {

// The sign is dropped, and a factor of 0, infinity or NaN becomes 1, so scaling never has to
// handle those.
GReal Factor(GReal value) {
  double v = std::fabs(static_cast<double>(value));
  return v == 0 || !std::isfinite(v) ? GReal(1) : static_cast<GReal>(v);
}

// trunc(value x factor), toward zero, in 64 bits.
int64_t Scale(int64_t value, GReal factor) {
  double product = static_cast<double>(static_cast<GReal>(value) * factor);
  // The negated test also catches NaN. Halving the limits leaves callers room to add 31 when they
  // round up widths.
  if (!(product > -9.0e18 && product < 9.0e18)) return product < 0 ? INT64_MIN / 2 : INT64_MAX / 2;
  return static_cast<int64_t>(product);
}

int16_t Scale16(int16_t value, GReal factor) { return static_cast<int16_t>(Scale(value, factor)); }

bool Fits16(int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

// Rows are padded to 32 bits: a width of 33 takes (33 + 31) / 32 * 4 = 8 bytes.
uint32_t RowBytes(int64_t width) { return static_cast<uint32_t>((width + 31) / 32 * 4); }

}  // namespace

GScaledFont::GScaledFont(GFont* font, GReal horizontal, GReal vertical)
    : font_(font), horizontal_(Factor(horizontal)), vertical_(Factor(vertical)) {}

GScaledFont::~GScaledFont() = default;

GDownloadedFontRef* GScaledFont::DownloadedFont() const { return font_ ? font_->DownloadedFont() : nullptr; }
int16_t GScaledFont::HorizontalResolution() const { return font_ ? font_->HorizontalResolution() : 0; }
int16_t GScaledFont::VerticalResolution() const { return font_ ? font_->VerticalResolution() : 0; }
uint16_t GScaledFont::FirstChar() const { return font_ ? font_->FirstChar() : 0; }
uint16_t GScaledFont::LastChar() const { return font_ ? font_->LastChar() : 0; }
std::string GScaledFont::FaceName() const { return font_ ? font_->FaceName() : std::string(); }

void GScaledFont::Escapement(GAngle& angle) const {
  if (font_) {
    font_->Escapement(angle);
  } else {
    angle = GAngle();
  }
}

int16_t GScaledFont::Height() const {
  if (font_ == nullptr) return 0;
  return vertical_ == GReal(1) ? font_->Height() : Scale16(font_->Height(), vertical_);
}

void GScaledFont::Info(GFontInfo& info) const {
  info = font_ ? font_->Info() : GFontInfo{};
  if (!IsScaled()) return;
  info.ascent = Scale16(info.ascent, vertical_);
  info.internalLeading = Scale16(info.internalLeading, vertical_);
  info.externalLeading = Scale16(info.externalLeading, vertical_);
  info.height = Scale16(info.height, vertical_);
  info.averageWidth = Scale16(info.averageWidth, horizontal_);
  info.maximumWidth = Scale16(info.maximumWidth, horizontal_);
}

void GScaledFont::ScaleBox(int16_t box[4]) const {
  // The width is rounded up to a multiple of 32 to match the padded rows: 20 at a factor of 1.5
  // gives 30, then 32.
  const int64_t scaled[4] = {Scale(box[0], horizontal_), Scale(box[1], vertical_),
                             (Scale(box[2], horizontal_) + 31) / 32 * 32, Scale(box[3], vertical_)};
  for (int64_t v : scaled) {
    // One value outside 16 bits leaves the whole box unscaled rather than mixing scaled and
    // unscaled values.
    if (!Fits16(v)) return;
  }
  for (int i = 0; i < 4; ++i) box[i] = static_cast<int16_t>(scaled[i]);
}

void GScaledFont::Spread(const uint8_t* bits, int64_t width, int64_t height, uint8_t* destination,
                         int64_t scaledWidth, int64_t scaledHeight) const {
  const uint32_t sourceRowBytes = RowBytes(width);
  const uint32_t rowBytes = RowBytes(scaledWidth);
  for (int64_t sy = 0; sy < height; ++sy) {
    const int64_t rowFrom = Scale(sy, vertical_);
    // Each row ends where the next one begins, so enlarging leaves no gaps: at 1.5, rows 0, 1 and
    // 2 cover 0 to 1, 1 to 3 and 3 to 4, ends excluded. When shrinking, a range can be empty and
    // its pixels disappear.
    const int64_t rowTo = std::min<int64_t>(Scale(sy + 1, vertical_), scaledHeight);
    for (int64_t sx = 0; sx < width; ++sx) {
      if ((bits[sy * sourceRowBytes + (sx >> 3)] & (0x80 >> (sx & 7))) == 0) continue;
      const int64_t columnFrom = Scale(sx, horizontal_);
      const int64_t columnTo = std::min<int64_t>(Scale(sx + 1, horizontal_), scaledWidth);
      for (int64_t dy = rowFrom; dy < rowTo; ++dy) {
        for (int64_t dx = columnFrom; dx < columnTo; ++dx) {
          // Bits are only ever set, with the leftmost pixel in the high bit, so the destination
          // must start out zeroed.
          destination[dy * rowBytes + (dx >> 3)] |= static_cast<uint8_t>(0x80 >> (dx & 7));
        }
      }
    }
  }
}

uint32_t GScaledFont::GlyphBitmap(uint16_t glyph, int32_t argument, int16_t box[4],
                                  std::unique_ptr<GDataBlock>& block) const {
  block.reset();
  if (font_ == nullptr) return 0;
  if (!IsScaled()) return font_->GlyphBitmap(glyph, argument, box, block);
  std::unique_ptr<GDataBlock> source;
  // The wrapped font works on a copy, so the caller's box is still intact if a check below fails.
  int16_t sourceBox[4] = {box[0], box[1], box[2], box[3]};
  font_->GlyphBitmap(glyph, argument, sourceBox, source);
  const int64_t width = sourceBox[2];
  const int64_t height = sourceBox[3];
  if (!source) {
    // With no bitmap the caller still gets the scaled box, although the size is 0.
    for (int i = 0; i < 4; ++i) box[i] = sourceBox[i];
    ScaleBox(box);
    return 0;
  }
  // The box must describe the bytes that came back.
  if (width < 0 || height < 0 ||
      static_cast<uint64_t>(source->Length()) < static_cast<uint64_t>(RowBytes(width)) * height) {
    return 0;
  }
  const int64_t scaledWidth = Scale(width, horizontal_);
  const int64_t scaledHeight = Scale(height, vertical_);
  const int64_t boxWidth = (scaledWidth + 31) / 32 * 32;
  const int64_t x = Scale(sourceBox[0], horizontal_);
  const int64_t y = Scale(sourceBox[1], vertical_);
  // Checked before allocating: it bounds a row to 4092 bytes and the height to 32767, so size fits
  // in 32 bits.
  if (!Fits16(boxWidth) || !Fits16(scaledHeight) || !Fits16(x) || !Fits16(y)) return 0;
  const uint32_t rowBytes = RowBytes(scaledWidth);
  const uint32_t size = rowBytes * static_cast<uint32_t>(scaledHeight);
  uint8_t* destination = size != 0 ? new uint8_t[size]() : nullptr;
  if (destination != nullptr) Spread(source->Data(), width, height, destination, scaledWidth, scaledHeight);
  // A glyph with no pixels still gets a block, with null data and size 0, which sets it apart from
  // the failures above that leave block empty.
  block = std::make_unique<GDataBlock>(destination, size, true);
  box[0] = static_cast<int16_t>(x);
  box[1] = static_cast<int16_t>(y);
  // The box reports the padded width; columns beyond scaledWidth are zero bits.
  box[2] = static_cast<int16_t>(boxWidth);
  box[3] = static_cast<int16_t>(scaledHeight);
  return size;
}
