// Bit-block transfers of the engine stand-in: pixel formats and their
// natural colours, the 256 raster operations of pattern, source and
// destination, and the blit, copy, stretch, paint and erase routines built on
// them. Same-format copies without a translation keep pixel values exactly;
// any other source goes through its colour into the target's format.
#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/engine/engdraw.h"
#include "platform/engine/engdrawint.h"

namespace engpixel {

// Answers 0 for a format outside the table. Usable depends on that 0 to turn a surface away before
// its pixels are addressed.
uint32_t BitsOf(uint32_t format) {
  static constexpr uint32_t kBits[] = {0, 1, 4, 8, 16, 24, 32};
  return format >= 1 && format <= BMF_32BPP ? kBits[format] : 0;
}

namespace {
// The largest pixel value of a format, used to cut off the bits that Rop3 sets above the pixel.
// Full width has its own branch because shifting a 32-bit value by 32 is undefined.
uint32_t MaskOf(uint32_t format) {
  const uint32_t bits = BitsOf(format);
  return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}
// The weights 77, 150 and 29 add up to 256, so a grey colour keeps its level: white gives (255 *
// 256 + 128) >> 8 = 255. The 128 rounds to the nearest level.
uint32_t Gray(uint32_t colour) {
  return (((colour >> 16) & 0xFF) * 77 + ((colour >> 8) & 0xFF) * 150 + (colour & 0xFF) * 29 + 128) >> 8;
}
// The entry check of the drawing routines. Read and Write test neither the pointer nor the
// coordinates, so a surface has to pass here first and the coordinates have to be clipped to its
// size.
bool Usable(const SURFOBJ* s) {
  return s != nullptr && s->pvScan0 != nullptr && BitsOf(s->iBitmapFormat) != 0 && s->sizlBitmap.cx > 0 &&
         s->sizlBitmap.cy > 0;
}
}  // namespace

// The caller keeps x and y within the bitmap. The row offset is computed as ptrdiff_t, which keeps
// the sign of lDelta, so rows may also run upwards in memory. In the packed formats the leftmost
// pixel sits in the highest bits of its byte. The fourth byte of a 32-bit pixel is not part of the
// value.
uint32_t Read(const SURFOBJ& s, int32_t x, int32_t y) {
  const uint8_t* row = static_cast<const uint8_t*>(s.pvScan0) + static_cast<ptrdiff_t>(y) * s.lDelta;
  switch (s.iBitmapFormat) {
    case BMF_1BPP: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case BMF_4BPP: return (x & 1) ? row[x >> 1] & 0xF : row[x >> 1] >> 4;
    case BMF_8BPP: return row[x];
    case BMF_16BPP: return row[2 * x] | row[2 * x + 1] << 8;
    case BMF_24BPP: return row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
    case BMF_32BPP: return row[4 * x] | row[4 * x + 1] << 8 | row[4 * x + 2] << 16;
    default: return 0;
  }
}

// Counterpart of Read, with the same demand on x and y. Formats with several pixels to a byte read
// the byte, replace their own bits and put it back, so the neighbouring pixels survive.
void Write(const SURFOBJ& s, int32_t x, int32_t y, uint32_t v) {
  uint8_t* row = static_cast<uint8_t*>(s.pvScan0) + static_cast<ptrdiff_t>(y) * s.lDelta;
  switch (s.iBitmapFormat) {
    case BMF_1BPP: {
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
      row[x >> 3] = static_cast<uint8_t>((v & 1) ? row[x >> 3] | bit : row[x >> 3] & ~bit);
      break;
    }
    case BMF_4BPP:
      row[x >> 1] = static_cast<uint8_t>((x & 1) ? (row[x >> 1] & 0xF0) | (v & 0xF) : (row[x >> 1] & 0x0F) | (v & 0xF) << 4);
      break;
    case BMF_8BPP: row[x] = static_cast<uint8_t>(v); break;
    case BMF_16BPP:
      row[2 * x] = static_cast<uint8_t>(v);
      row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
      break;
    case BMF_24BPP:
    case BMF_32BPP: {
      const int n = s.iBitmapFormat == BMF_24BPP ? 3 : 4;
      row[n * x] = static_cast<uint8_t>(v);
      row[n * x + 1] = static_cast<uint8_t>(v >> 8);
      row[n * x + 2] = static_cast<uint8_t>(v >> 16);
      // Read leaves this byte out of the value, so there is nothing to put back and it is set to a
      // fixed 0.
      if (n == 4) row[4 * x + 3] = 0;
      break;
    }
    default: break;
  }
}

// Gives the colour as 0xRRGGBB. The 1, 4 and 8-bit formats count as grey ramps here, not as
// palette indexes: the 4-bit value 0xF becomes 0xF * 0x111111 = 0xFFFFFF.
uint32_t ColourOf(uint32_t format, uint32_t v) {
  switch (format) {
    case BMF_1BPP: return (v & 1) ? 0xFFFFFF : 0;
    case BMF_4BPP: return (v & 0xF) * 0x111111;
    case BMF_8BPP: return (v & 0xFF) * 0x010101;
    case BMF_16BPP: {
      // The top three bits are repeated at the bottom so that the range is filled: 0x1F becomes
      // 0xFF, where a plain shift would stop at 0xF8, and 0x10 becomes 0x84.
      auto five = [](uint32_t c) { return (c & 0x1F) << 3 | (c & 0x1F) >> 2; };
      return five(v >> 10) << 16 | five(v >> 5) << 8 | five(v);
    }
    default: return v & 0xFFFFFF;
  }
}

// Goes back from 0xRRGGBB to a pixel value and returns the value ColourOf started from. For 4 bits
// the grey steps are 17 apart and the 8 rounds to the nearest: value 5 has grey 85, and (85 + 8) /
// 17 = 5.
uint32_t ValueOf(uint32_t format, uint32_t c) {
  switch (format) {
    case BMF_1BPP: return Gray(c) >= 128 ? 1 : 0;
    case BMF_4BPP: return (Gray(c) + 8) / 17;
    case BMF_8BPP: return Gray(c);
    case BMF_16BPP: return ((c >> 19) & 0x1F) << 10 | ((c >> 11) & 0x1F) << 5 | ((c >> 3) & 0x1F);
    default: return c & 0xFFFFFF;
  }
}

// Works on all 32 bits at once, whatever the pixel size. Inverting operations such as 0x33
// therefore set bits above the pixel, and the callers mask the result before writing it.
uint32_t Rop3(uint8_t rop, uint32_t p, uint32_t s, uint32_t d) {
  switch (rop) {  // the common ones directly
    case 0x00: return 0;
    case 0xCC: return s;
    case 0xF0: return p;
    case 0xAA: return d;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x66: return s ^ d;
    case 0x33: return ~s;
    case 0xFF: return 0xFFFFFFFFu;
    default: break;
  }
  uint32_t out = 0;
  // Bit i of the code is the result for one combination of inputs: 4 stands for pattern, 2 for
  // source, 1 for destination. Each set bit adds the positions where that combination occurs. 0x5A
  // has bits 1, 3, 4 and 6 set, which together make p ^ d.
  for (uint32_t i = 0; i < 8; ++i) {
    if (((rop >> i) & 1) == 0) continue;
    out |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return out;
}

// Only the low byte of the mix counts. Entry 0 fills the unused index, and a mix outside 1 to 16
// paints the plain pattern (0xF0). No code in the table depends on the source, which is why
// MixSpan can pass 0 for it.
uint8_t Rop3OfMix(uint32_t mix) {
  static constexpr uint8_t kRop3[17] = {0xF0, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A, 0x5F,
                                        0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA, 0xFF};
  const uint32_t m = mix & 0xFF;
  return m >= 1 && m <= 16 ? kRop3[m] : 0xF0;
}

// Rectangles exclude their right and bottom edges, so touching ones do not intersect. On false
// *out is left as it was. The result is built in a local first, so `out` may point to one of the
// inputs, as EngBitBlt does with its destination.
bool Intersect(const RECTL& a, const RECTL& b, RECTL* out) {
  RECTL r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.left >= r.right || r.top >= r.bottom) return false;
  *out = r;
  return true;
}

// The rectangles returned are not empty and lie within the surface. The drawing loops rely on this
// when they call Read and Write without checking target coordinates. An empty list means that
// nothing is visible.
std::vector<RECTL> VisibleRects(CLIPOBJ* clip, const SURFOBJ& surface) {
  const RECTL whole{0, 0, surface.sizlBitmap.cx, surface.sizlBitmap.cy};
  std::vector<RECTL> out;
  RECTL r;
  if (clip == nullptr || clip->iDComplexity == DC_TRIVIAL) {
    out.push_back(whole);
    return out;
  }
  RECTL bounds;
  if (!Intersect(whole, clip->rclBounds, &bounds)) return out;
  if (clip->iDComplexity == DC_RECT) {
    out.push_back(bounds);
    return out;
  }
  CLIPOBJ_cEnumStart(clip, 0, CT_RECTANGLES, CD_RIGHTDOWN, 0);
  // The layout the enumeration fills in: a count followed by the rectangles, at most 16 a round.
  struct {
    uint32_t c;
    RECTL arcl[16];
  } batch;
  bool more = true;
  while (more) {
    more = CLIPOBJ_bEnum(clip, sizeof batch, reinterpret_cast<uint32_t*>(&batch)) != 0;
    for (uint32_t i = 0; i < batch.c && i < 16; ++i)
      if (Intersect(batch.arcl[i], bounds, &r)) out.push_back(r);
    // An empty batch ends the loop even if the enumeration reports more, since otherwise it could
    // go round without progress.
    if (batch.c == 0) break;
  }
  return out;
}

// Settles once what At will answer. A solid colour is converted to the target's format here, so At
// does no conversion for it. 0xFFFFFFFF marks a brush without a solid colour, whose pattern
// surface is used as a tile. With no brush, or no usable pattern, pattern_ stays unset and At
// falls back to solid_.
BrushPixels::BrushPixels(BRUSHOBJ* brush, const SURFOBJ& target, const POINTL* origin)
    : format_(target.iBitmapFormat), origin_(origin != nullptr ? *origin : POINTL{}) {
  if (brush == nullptr) return;
  if (brush->iSolidColor != 0xFFFFFFFF) {
    solid_ = ValueOf(format_, brush->iSolidColor);
    return;
  }
  SURFOBJ* pattern = EngLockSurface(EngBrushPattern(brush));
  if (!Usable(pattern)) return;
  pattern_ = pattern;
  // Only an indexed tile's values are palette indexes; direct colours stay.
  if (BitsOf(pattern->iBitmapFormat) <= 8) palette_ = EngBrushPalette(brush, &colours_);
}

uint32_t BrushPixels::At(int32_t x, int32_t y) const {
  if (pattern_ == nullptr) return solid_;
  const int32_t w = pattern_->sizlBitmap.cx, h = pattern_->sizlBitmap.cy;
  // The remainder of a negative number is negative in C++, so the width is added and the remainder
  // taken again. With w = 8 and x 3 left of the origin: -3 % 8 = -3, then (-3 + 8) % 8 = 5. The
  // tile thus repeats evenly on both sides of the origin.
  const int32_t px = ((x - origin_.x) % w + w) % w, py = ((y - origin_.y) % h + h) % h;
  const uint32_t raw = Read(*pattern_, px, py);
  // An indexed tile draws in its palette's colours, as a translated source
  // does; a value beyond the palette translates to black.
  if (palette_ != nullptr) return ValueOf(format_, raw < colours_ ? palette_[raw] & 0xFFFFFF : 0);
  return ValueOf(format_, ColourOf(pattern_->iBitmapFormat, raw));
}

// Draws the pixels from left up to, but not including, right. The caller has already clipped the
// span to the surface, as EngPaint does through VisibleRects.
void MixSpan(const SURFOBJ& target, int32_t y, int32_t left, int32_t right, const BrushPixels& brush, uint8_t rop3) {
  const uint32_t mask = MaskOf(target.iBitmapFormat);
  // A solid copy does not depend on position or on the old pixel, so one value serves the whole
  // span. The test right > left matters to memset below, where a negative length would turn into a
  // huge size_t.
  if (rop3 == 0xF0 && brush.Solid() && right > left) {
    uint8_t* row = static_cast<uint8_t*>(target.pvScan0) + static_cast<ptrdiff_t>(y) * target.lDelta;
    const uint32_t v = brush.At(0, 0);
    if (target.iBitmapFormat == BMF_8BPP) {
      std::memset(row + left, static_cast<int>(v), static_cast<size_t>(right - left));
      return;
    }
    if (target.iBitmapFormat == BMF_24BPP) {
      const uint8_t b = static_cast<uint8_t>(v), g = static_cast<uint8_t>(v >> 8), r = static_cast<uint8_t>(v >> 16);
      for (uint8_t* p = row + 3 * left; p < row + 3 * right; p += 3) {
        p[0] = b;
        p[1] = g;
        p[2] = r;
      }
      return;
    }
  }
  for (int32_t x = left; x < right; ++x) {
    // A plain pattern copy ignores the destination, so the read is skipped.
    const uint32_t d = rop3 == 0xF0 ? 0 : Read(target, x, y);
    Write(target, x, y, Rop3(rop3, brush.At(x, y), 0, d) & mask);
  }
}

}  // namespace engpixel

using namespace engpixel;

namespace {

// The source's pixel as a value of the target's format.
class SourcePixels {
 public:
  // Raw values pass unchanged only if the formats match and no real translation is given.
  // Otherwise At goes through a colour, which may lose precision in a smaller format.
  SourcePixels(const SURFOBJ& source, XLATEOBJ* xlate, uint32_t targetFormat)
      : source_(source), xlate_(xlate), format_(targetFormat),
        exact_((xlate == nullptr || (xlate->flXlate & XO_TRIVIAL)) && source.iBitmapFormat == targetFormat) {}
  uint32_t At(int32_t x, int32_t y) const {
    const uint32_t raw = Read(source_, x, y);
    if (exact_) return raw;
    return ValueOf(format_, Colour(raw));
  }
  // The translation's result is taken as a colour, not as an index of the target, so At still has
  // to run it through ValueOf.
  uint32_t Colour(uint32_t raw) const {
    if (xlate_ != nullptr && !(xlate_->flXlate & XO_TRIVIAL)) return XLATEOBJ_iXlate(xlate_, raw);
    return ColourOf(source_.iBitmapFormat, raw);
  }

 private:
  // Held by reference, so the source surface has to outlive this object.
  const SURFOBJ& source_;
  XLATEOBJ* xlate_;
  uint32_t format_;
  bool exact_;
};

// Compares the half of the code where the source bit is 1 with the half where it is 0; if they are
// equal, the source has no influence. For 0xCC that is 0x33 against 0x00, so it is used; for 0xF0
// it is 0x30 against 0x30, so it is not.
bool UsesSource(uint8_t rop) { return ((rop >> 2) & 0x33) != (rop & 0x33); }
// The same test for the pattern, whose two halves are the high and the low four bits: 0xF0 gives
// 0xF against 0, 0xCC gives 0xC against 0xC.
bool UsesPattern(uint8_t rop) { return ((rop >> 4) & 0x0F) != (rop & 0x0F); }

}  // namespace

// `value` is a pixel value of the surface's format, not a colour; surplus bits are dropped. A
// rectangle wholly outside the surface counts as success with nothing drawn.
int32_t EngEraseSurface(SURFOBJ* surface, RECTL* rectangle, uint32_t value) {
  if (!Usable(surface)) return 0;
  const RECTL whole{0, 0, surface->sizlBitmap.cx, surface->sizlBitmap.cy};
  RECTL r = whole;
  if (rectangle != nullptr && !Intersect(whole, *rectangle, &r)) return 1;
  const uint32_t v = value & MaskOf(surface->iBitmapFormat);
  // The first row pixel by pixel; whole bytes of it copied to the others.
  for (int32_t x = r.left; x < r.right; ++x) Write(*surface, x, r.top, v);
  const uint32_t bits = BitsOf(surface->iBitmapFormat);
  const int64_t firstBit = int64_t{r.left} * bits, endBit = int64_t{r.right} * bits;
  // The start is rounded up and the end down, so only bytes wholly inside the rectangle are
  // copied. At 1 bit, pixels 3 to 20 cover bits 3 up to 21: byte 1 is copied, while pixels 3 to 7
  // and 16 to 20 are written singly.
  const int64_t firstByte = (firstBit + 7) / 8, endByte = endBit / 8;
  const auto* top = static_cast<const uint8_t*>(surface->pvScan0) + static_cast<ptrdiff_t>(r.top) * surface->lDelta;
  for (int32_t y = r.top + 1; y < r.bottom; ++y) {
    auto* row = static_cast<uint8_t*>(surface->pvScan0) + static_cast<ptrdiff_t>(y) * surface->lDelta;
    // A narrow rectangle inside one byte gives an end before the start; the check keeps that
    // negative length away from memcpy.
    if (endByte > firstByte) std::memcpy(row + firstByte, top + firstByte, static_cast<size_t>(endByte - firstByte));
    for (int32_t x = r.left; x < r.right; ++x) {
      const int64_t bit = int64_t{x} * bits;
      if (bit >= firstByte * 8 && bit + bits <= endByte * 8) {
        // Jumps to the last pixel of the copied bytes, and the loop's ++x then moves past it. In
        // the example above x goes from 8 to 15 and continues at 16.
        x = static_cast<int32_t>(endByte * 8 / bits) - 1;
        continue;
      }
      Write(*surface, x, y, v);
    }
  }
  return 1;
}

// The low byte of rop4 applies where the mask bit is 1, the next byte where it is 0. If both are
// equal the mask is not consulted and may be null. Answers 0 for unusable arguments, and 1 also
// when clipping leaves nothing to draw.
int32_t EngBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                  RECTL* destination, POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin,
                  uint32_t rop4) {
  if (!Usable(target) || destination == nullptr) return 0;
  const uint8_t fore = static_cast<uint8_t>(rop4), back = static_cast<uint8_t>(rop4 >> 8);
  const bool needSource = UsesSource(fore) || UsesSource(back);
  if (needSource && (!Usable(source) || sourcePoint == nullptr)) return 0;
  const bool masked = fore != back;
  if (masked && (!Usable(mask) || mask->iBitmapFormat != BMF_1BPP)) return 0;
  RECTL dest = *destination;
  // Swapped edges are only put in order; the image is not mirrored.
  if (dest.left > dest.right) std::swap(dest.left, dest.right);
  if (dest.top > dest.bottom) std::swap(dest.top, dest.bottom);
  // Source and mask pixels are addressed from the ordered rectangle's corner;
  // only the part whose source (and mask) pixels exist is drawn.
  const POINTL base{dest.left, dest.top};
  const POINTL sp = sourcePoint != nullptr ? *sourcePoint : POINTL{};
  if (needSource) {
    // The target area that the source can cover. With the corner at x = 10, sp.x = 4 and a source
    // 20 wide, it runs from 6 to 26. `dest` shrinks to it while `base` stays put, so the offsets
    // into the source remain right after clipping.
    const RECTL reach{base.x - sp.x, base.y - sp.y, base.x - sp.x + source->sizlBitmap.cx,
                      base.y - sp.y + source->sizlBitmap.cy};
    if (!Intersect(dest, reach, &dest)) return 1;
  }
  const POINTL mp = maskPoint != nullptr ? *maskPoint : POINTL{};
  if (masked) {
    const RECTL reach{base.x - mp.x, base.y - mp.y, base.x - mp.x + mask->sizlBitmap.cx,
                      base.y - mp.y + mask->sizlBitmap.cy};
    if (!Intersect(dest, reach, &dest)) return 1;
  }
  const BrushPixels pattern(brush, *target, brushOrigin);
  // Optional because SourcePixels needs a real surface to refer to, and an operation without a
  // source may come with a null one.
  std::optional<SourcePixels> pixels;
  if (needSource) pixels.emplace(*source, xlate, target->iBitmapFormat);
  const uint32_t valueMask = MaskOf(target->iBitmapFormat);
  // Comes out as 0 for 1 and 4-bit formats, which keeps them off the row copy below: their pixels
  // need not start on a byte boundary.
  const int32_t bytesPerPixel = static_cast<int32_t>(BitsOf(target->iBitmapFormat) / 8);
  for (const RECTL& visible : VisibleRects(clip, *target)) {
    RECTL r;
    if (!Intersect(visible, dest, &r)) continue;
    for (int32_t y = r.top; y < r.bottom; ++y) {
      const int32_t sy = y - base.y + sp.y;
      if (!masked && fore == 0xCC && bytesPerPixel > 0 && source->iBitmapFormat == target->iBitmapFormat &&
          (xlate == nullptr || (xlate->flXlate & XO_TRIVIAL))) {
        const int32_t sx = r.left - base.x + sp.x;
        std::memcpy(static_cast<uint8_t*>(target->pvScan0) + static_cast<ptrdiff_t>(y) * target->lDelta + r.left * bytesPerPixel,
                    static_cast<const uint8_t*>(source->pvScan0) + static_cast<ptrdiff_t>(sy) * source->lDelta + sx * bytesPerPixel,
                    static_cast<size_t>(r.right - r.left) * bytesPerPixel);
        continue;
      }
      for (int32_t x = r.left; x < r.right; ++x) {
        uint8_t rop = fore;
        // Pixel by pixel the mask picks one of the two operations, so whether the pattern is
        // needed is decided anew in the loop.
        if (masked) rop = Read(*mask, x - base.x + mp.x, y - base.y + mp.y) ? fore : back;
        const uint32_t s = needSource ? pixels->At(x - base.x + sp.x, sy) : 0;
        const uint32_t p = UsesPattern(rop) ? pattern.At(x, y) : 0;
        Write(*target, x, y, Rop3(rop, p, s, Read(*target, x, y)) & valueMask);
      }
    }
  }
  return 1;
}

// 0xCCCC is the source copy in both bytes, so EngBitBlt needs neither mask nor brush. Clipping,
// translation and the return value are as described there.
int32_t EngCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* destination,
                    POINTL* sourcePoint) {
  return EngBitBlt(target, source, nullptr, clip, xlate, destination, sourcePoint, nullptr, nullptr, nullptr, 0xCCCC);
}

// Either rectangle may have its edges swapped, which mirrors the image along that axis. A zero
// extent is answered with 1 before anything divides by it.
int32_t EngStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, void*,
                      POINTL*, RECTL* destination, RECTL* sourceRect, POINTL* maskPoint, uint32_t mode) {
  if (!Usable(target) || !Usable(source) || destination == nullptr || sourceRect == nullptr) return 0;
  const RECTL& d = *destination;
  const RECTL& s = *sourceRect;
  const int64_t dw = d.right - d.left, dh = d.bottom - d.top, sw = s.right - s.left, sh = s.bottom - s.top;
  if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return 1;
  if (mask != nullptr && (!Usable(mask) || mask->iBitmapFormat != BMF_1BPP)) return 0;
  const RECTL dest{std::min(d.left, d.right), std::min(d.top, d.bottom), std::max(d.left, d.right), std::max(d.top, d.bottom)};
  const SourcePixels pixels(*source, xlate, target->iBitmapFormat);
  const RECTL sourceBounds{0, 0, source->sizlBitmap.cx, source->sizlBitmap.cy};
  // Source span [from, to) of target pixel i along one axis (mirrored when the signs differ).
  auto span = [](int64_t i, int64_t targetStart, int64_t targetLength, int64_t sourceStart, int64_t sourceLength,
                 int64_t* from, int64_t* to) {
    // Multiplying before dividing keeps neighbouring spans joined without gaps. Shrinking 5 source
    // pixels to 2 gives [0, 2) and [2, 5). With a target running from 4 down to 0 over source 0 to
    // 4, pixel 3 has k = -1 and gets [0, 1) after the swap, so the order is reversed.
    const int64_t k = i - targetStart;
    *from = sourceStart + k * sourceLength / targetLength;
    *to = sourceStart + (k + 1) * sourceLength / targetLength;
    if (*from > *to) std::swap(*from, *to);
    // When enlarging, rounding can leave a span empty; it is widened to one pixel so that there is
    // something to sample.
    if (*from == *to) ++*to;
  };
  const bool average = mode == HALFTONE;
  for (const RECTL& visible : VisibleRects(clip, *target)) {
    RECTL r;
    if (!Intersect(visible, dest, &r)) continue;
    for (int32_t y = r.top; y < r.bottom; ++y) {
      int64_t y0 = 0, y1 = 0;
      span(y, d.top, dh, s.top, sh, &y0, &y1);
      for (int32_t x = r.left; x < r.right; ++x) {
        int64_t x0 = 0, x1 = 0;
        span(x, d.left, dw, s.left, sw, &x0, &x1);
        if (mask != nullptr) {
          const POINTL mp = maskPoint != nullptr ? *maskPoint : POINTL{};
          // The mask is laid over the source rectangle, not the target, so it stretches with the
          // image. Positions beyond the mask count as 0 and leave the target pixel alone.
          const int64_t mx = x0 - s.left + mp.x, my = y0 - s.top + mp.y;
          if (mx < 0 || my < 0 || mx >= mask->sizlBitmap.cx || my >= mask->sizlBitmap.cy ||
              Read(*mask, static_cast<int32_t>(mx), static_cast<int32_t>(my)) == 0)
            continue;
        }
        // Outside HALFTONE the first pixel of the span stands for all of it. If that lies outside
        // the source, the target pixel keeps its value.
        if (!average) {
          if (x0 < 0 || y0 < 0 || x0 >= sourceBounds.right || y0 >= sourceBounds.bottom) continue;
          Write(*target, x, y, pixels.At(static_cast<int32_t>(x0), static_cast<int32_t>(y0)));
          continue;
        }
        uint64_t sum[3] = {}, n = 0;
        for (int64_t yy = std::max<int64_t>(y0, 0); yy < std::min<int64_t>(y1, sourceBounds.bottom); ++yy)
          for (int64_t xx = std::max<int64_t>(x0, 0); xx < std::min<int64_t>(x1, sourceBounds.right); ++xx) {
            // Colours are summed, not raw values, because palette indexes and packed channels
            // cannot be averaged as numbers.
            const uint32_t c = pixels.Colour(Read(*source, static_cast<int32_t>(xx), static_cast<int32_t>(yy)));
            sum[0] += c >> 16 & 0xFF;
            sum[1] += c >> 8 & 0xFF;
            sum[2] += c & 0xFF;
            ++n;
          }
        // The span lay wholly outside the source: there is nothing to average, and the division
        // below would be by zero.
        if (n == 0) continue;
        // Adding n / 2 rounds to the nearest: 10 and 13 give (23 + 1) / 2 = 12.
        const uint32_t c = static_cast<uint32_t>((sum[0] + n / 2) / n) << 16 |
                           static_cast<uint32_t>((sum[1] + n / 2) / n) << 8 | static_cast<uint32_t>((sum[2] + n / 2) / n);
        Write(*target, x, y, ValueOf(target->iBitmapFormat, c));
      }
    }
  }
  return 1;
}

// Fills the whole visible area, as there is no destination rectangle; the clip alone limits it. A
// null clip paints the entire surface.
int32_t EngPaint(SURFOBJ* target, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, uint32_t mix) {
  if (!Usable(target)) return 0;
  const BrushPixels pattern(brush, *target, brushOrigin);
  const uint8_t rop = Rop3OfMix(mix);
  for (const RECTL& r : VisibleRects(clip, *target))
    for (int32_t y = r.top; y < r.bottom; ++y) MixSpan(*target, y, r.left, r.right, pattern, rop);
  return 1;
}
