// Rasterised drawing calls on the band. The clip pieces are taken before a
// scaled path switches the band to unit scale, so that the clip reaches the
// band at the same scale as the path.
#include "winnt/banddraw.h"

#include <algorithm>
#include <vector>

#include "platform/engine/engdraw.h"
#include "platform/engine/engdrawint.h"
#include "winnt/graphicsdevicent.h"

namespace {

// The banded call pattern: the band surface, marked dirty; the path scaled;
// the routine once per clip piece (the answer of the last); the caller's
// state put back.
template <typename F>
int32_t Banded(GGraphicsDeviceNT& device, PATHOBJ* path, CLIPOBJ* clip, F&& routine) {
  // The entry points below that rasterise a path, a blit or a scaled paint all come through here,
  // so the order of the steps matters: surface, dirty mark, clip pieces, scaled path, drawing,
  // restore.
  GBandSurfaceNT& band = device.Band();
  SURFOBJ* surface = band.GetSurface();
  // No open band, or no bitmap for it, gives 1, the same answer as a clip that leaves nothing to
  // draw.
  if (surface == nullptr) return 1;
  band.MarkDirty();
  int32_t answer = 1;
  {
    // The iterator gets the address of the local parameter, so a null or trivial clip can be
    // replaced by the band's own clip without changing the caller's pointer.
    GBandClipIterator pieces(band, &clip);
    const bool pushed = band.ScalePath(&path) != 0;
    // A push follows only when ScalePath made a scaled copy. From then on IsScaled answers false,
    // so nothing done inside the routine scales the same coordinates a second time.
    if (pushed) band.PushUnitScale();
    while (CLIPOBJ* piece = pieces.Next()) answer = routine(surface, path, piece);
    if (pushed) band.PopScale();
    // This frees the scaled path and puts a narrowed clip header back, so it has to wait until the
    // last piece has been drawn.
    band.RestoreCallerState();
  }
  return answer;
}

// Blits: the target rectangle at the band's scale, the source at its own size.
template <typename F>
int32_t BandedBlit(GGraphicsDeviceNT& device, CLIPOBJ* clip, const RECTL* destination, F&& routine) {
  if (destination == nullptr) return 1;
  RECTL scaled = *destination;
  // On an unscaled band ScaleRect leaves the rectangle as it is, so both cases share this path.
  device.Band().ScaleRect(&scaled);
  // The size is taken from the unscaled rectangle. A 200 x 100 destination at factor 0.5 gives a
  // 100 x 50 target but still passes on 200 and 100, which lets the routine see that it has to
  // stretch.
  const int32_t width = destination->right - destination->left, height = destination->bottom - destination->top;
  return Banded(device, nullptr, clip, [&](SURFOBJ* surface, PATHOBJ*, CLIPOBJ* piece) {
    // Each piece gets a fresh copy because the routine receives a mutable pointer; a change made
    // for one piece must not reach the next.
    RECTL target = scaled;
    return routine(surface, piece, &target, width, height);
  });
}

// Text as black: any foreground other than white is drawn black.
struct TextColour {
  BRUSHOBJ* brush = nullptr;
  uint32_t saved = 0;
  TextColour(GGraphicsDeviceNT& device, BRUSHOBJ* foreground) {
    // In the engine's brushes 0xFFFFFFFF marks one that is not solid, so patterned text keeps its
    // brush as well as white text.
    if (!device.IsTextAsBlack() || foreground == nullptr || foreground->iSolidColor == 0xFFFFFFFF ||
        foreground->iSolidColor == 0xFFFFFF)
      return;
    // The brush is remembered only once it is about to be changed, so the destructor leaves the
    // untouched cases alone.
    brush = foreground;
    saved = foreground->iSolidColor;
    foreground->iSolidColor = 0;
  }
  // The caller's brush is modified in place, so this object must outlive the drawing; the colour
  // comes back on every return path of the enclosing function.
  ~TextColour() {
    if (brush != nullptr) brush->iSolidColor = saved;
  }
};

// Text on a scaled band: drawn at its own size into a 1-bit bitmap, then
// each band pixel takes the foreground where its text pixel is set.
int32_t ComposeScaledText(GGraphicsDeviceNT& device, STROBJ* string, FONTOBJ* font, CLIPOBJ* clip,
                          RECTL* opaque, BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL* origin, uint32_t mix) {
  const RECTL box = string->rclBkGround;
  const SIZEL size{box.right - box.left, box.bottom - box.top};
  // An empty background rectangle would give a bitmap of no pixels, and there is nothing to
  // compose, so the call counts as done.
  if (size.cx <= 0 || size.cy <= 0) return 1;
  HBITMAP handle = EngCreateBitmap(size, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* text = handle != nullptr ? EngLockSurface(handle) : nullptr;
  if (text == nullptr) {
    if (handle != nullptr) EngDeleteSurface(handle);
    return 0;
  }
  // The bitmap starts at 1 and the glyphs are drawn with colour 0, so a text pixel counts as set
  // further down when it reads 0.
  EngEraseSurface(text, nullptr, 1);
  // The glyphs moved to the bitmap's origin and back.
  std::vector<POINTL> saved;
  STROBJ_vEnumStart(string);
  BRUSHOBJ* black = EngCreateSolidBrush(0);
  for (bool more = true; more;) {
    uint32_t count = 0;
    GLYPHPOS* positions = nullptr;
    more = STROBJ_bEnum(string, &count, &positions) != 0;
    for (uint32_t i = 0; positions != nullptr && i < count; ++i) {
      // The move is made in the position arrays that the enumeration hands out. With box.left at
      // 300, a glyph at x 310 is drawn at 10 and later returns to 310.
      positions[i].ptl.x -= box.left;
      positions[i].ptl.y -= box.top;
    }
    // An empty batch ends the loop even if the enumeration reports more, so the loop cannot spin
    // without progress.
    if (count == 0) break;
  }
  EngTextOut(text, string, font, nullptr, nullptr, nullptr, black, nullptr, nullptr, 0x0D);
  // The enumeration starts over so that this pass meets the same glyphs as the first one. It must
  // use the same box offsets, or the caller's string would stay displaced.
  STROBJ_vEnumStart(string);
  for (bool more = true; more;) {
    uint32_t count = 0;
    GLYPHPOS* positions = nullptr;
    more = STROBJ_bEnum(string, &count, &positions) != 0;
    for (uint32_t i = 0; positions != nullptr && i < count; ++i) {
      positions[i].ptl.x += box.left;
      positions[i].ptl.y += box.top;
    }
    if (count == 0) break;
  }
  EngDeleteBrush(black);
  GBandSurfaceNT& bands = device.Band();
  RECTL target = box;
  bands.ScaleRect(&target);
  int32_t answer = 1;
  if (opaque != nullptr && opaqueBrush != nullptr) {
    RECTL o = *opaque;
    // The opaque rectangle is filled before the text, which would otherwise be covered. 0xF0F0
    // copies the brush and needs no source. This fill runs a complete banded call of its own, so
    // the clip is back in its original state before the text pass narrows it again.
    answer = BandedBlit(device, clip, &o, [&](SURFOBJ* surface, CLIPOBJ* piece, RECTL* r, int32_t, int32_t) {
      return EngBitBlt(surface, nullptr, nullptr, piece, nullptr, r, nullptr, nullptr, opaqueBrush, origin, 0xF0F0);
    });
  }
  const int64_t tw = target.right - target.left, th = target.bottom - target.top;
  Banded(device, nullptr, clip, [&](SURFOBJ* surface, PATHOBJ*, CLIPOBJ* piece) {
    const engpixel::BrushPixels ink(foreground, *surface, origin);
    const uint8_t rop = engpixel::Rop3OfMix(mix);
    for (const RECTL& v : engpixel::VisibleRects(piece, *surface)) {
      RECTL r;
      // Truncation can leave a scaled box without width: 10 to 11 at factor 0.5 becomes 5 to 5.
      // The test keeps the divisions below from dividing by zero.
      if (tw <= 0 || th <= 0 || !engpixel::Intersect(v, target, &r)) continue;
      for (int32_t y = r.top; y < r.bottom; ++y) {
        const auto sy = static_cast<int32_t>((y - target.top) * size.cy / th);
        for (int32_t x = r.left; x < r.right; ++x) {
          // Each band pixel picks one text pixel by proportion. With a box 200 wide and a target
          // 100 wide, offset 30 reads text column 60. As the offset stays below tw, the column
          // stays below size.cx.
          const auto sx = static_cast<int32_t>((x - target.left) * size.cx / tw);
          if (engpixel::Read(*text, sx, sy) == 0) engpixel::MixSpan(*surface, y, x, x + 1, ink, rop);
        }
      }
    }
    return 1;
  });
  // The surface is unlocked before its bitmap is deleted, as the engine requires.
  EngUnlockSurface(text);
  EngDeleteSurface(handle);
  return answer;
}

}  // namespace

// The path in the callback is either the caller's or the scaled copy, whichever Banded settled on.
// The transform and line attributes go to the engine as given.
int32_t BandStrokePath(GGraphicsDeviceNT& device, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                       POINTL* origin, LINEATTRS* line, uint32_t mix) {
  return Banded(device, path, clip, [&](SURFOBJ* surface, PATHOBJ* p, CLIPOBJ* piece) {
    return EngStrokePath(surface, p, piece, xform, brush, origin, line, mix);
  });
}

// The whole path is filled again for each clip piece; the piece alone limits what reaches the
// band.
int32_t BandFillPath(GGraphicsDeviceNT& device, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* origin,
                     uint32_t mix, uint32_t options) {
  return Banded(device, path, clip, [&](SURFOBJ* surface, PATHOBJ* p, CLIPOBJ* piece) {
    return EngFillPath(surface, p, piece, brush, origin, mix, options);
  });
}

int32_t BandStrokeAndFillPath(GGraphicsDeviceNT& device, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                              BRUSHOBJ* pen, LINEATTRS* line, BRUSHOBJ* fill, POINTL* origin, uint32_t mix,
                              uint32_t options) {
  return Banded(device, path, clip, [&](SURFOBJ* surface, PATHOBJ* p, CLIPOBJ* piece) {
    return EngStrokeAndFillPath(surface, p, piece, xform, pen, line, fill, origin, mix, options);
  });
}

// An unscaled band paints through the whole narrowed clip in one engine call, however complex the
// clip is; only a scaled band has to cut it into rectangles.
int32_t BandPaint(GGraphicsDeviceNT& device, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* origin, uint32_t mix) {
  GBandSurfaceNT& band = device.Band();
  SURFOBJ* surface = band.GetSurface();
  if (surface == nullptr) return 1;
  band.MarkDirty();
  int32_t answer = 1;
  if (!band.IsScaled()) {
    // A zero from PrepareClip means that the clip misses the band; nothing is drawn and the answer
    // stays 1.
    if (band.PrepareClip(&clip) != 0) answer = EngPaint(surface, clip, brush, origin, mix);
    band.RestoreCallerState();
    return answer;
  }
  // Scaled: each piece of the clip at the band's scale.
  return Banded(device, nullptr, clip, [&](SURFOBJ* s, PATHOBJ*, CLIPOBJ* piece) {
    return EngPaint(s, piece, brush, origin, mix);
  });
}

// The callback's w and h are the unscaled destination size. BitBltOnBitmap compares them with the
// scaled rectangle to choose between a plain blit and a stretch.
int32_t BandBitBlt(GGraphicsDeviceNT& device, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                   RECTL* destination, POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* origin,
                   uint32_t rop4) {
  return BandedBlit(device, clip, destination, [&](SURFOBJ* surface, CLIPOBJ* piece, RECTL* r, int32_t w, int32_t h) {
    return device.BitBltOnBitmap(surface, source, mask, piece, xlate, r, sourcePoint, w, h, maskPoint, brush, origin,
                                 rop4);
  });
}

// The source rectangle already carries the source size, so the unscaled destination size is not
// needed here.
int32_t BandStretchBlt(GGraphicsDeviceNT& device, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                       RECTL* destination, RECTL* sourceRect, POINTL* maskPoint) {
  return BandedBlit(device, clip, destination, [&](SURFOBJ* surface, CLIPOBJ* piece, RECTL* r, int32_t, int32_t) {
    return device.StretchBltOnBitmap(surface, source, mask, piece, xlate, r, sourceRect, maskPoint, HALFTONE);
  });
}

int32_t BandCopyBits(GGraphicsDeviceNT& device, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* destination,
                     POINTL* sourcePoint) {
  return BandedBlit(device, clip, destination, [&](SURFOBJ* surface, CLIPOBJ* piece, RECTL* r, int32_t w, int32_t h) {
    return device.CopyBitsOnBitmap(surface, source, piece, xlate, r, sourcePoint, w, h);
  });
}

int32_t BandTextOut(GGraphicsDeviceNT& device, STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra,
                    RECTL* opaque, BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL* origin, uint32_t mix) {
  GBandSurfaceNT& band = device.Band();
  SURFOBJ* surface = band.GetSurface();
  if (surface == nullptr || string == nullptr) return 1;
  band.MarkDirty();
  // The colour is swapped before the scaled and unscaled paths part, so it holds for both and is
  // put back when the function returns.
  TextColour colour(device, foreground);
  if (band.IsScaled())
    return ComposeScaledText(device, string, font, clip, opaque, foreground, opaqueBrush, origin, mix);
  int32_t answer = 1;
  // Unscaled text is drawn in one call with the narrowed clip, so the string is not drawn again
  // per rectangle.
  if (band.PrepareClip(&clip) != 0)
    answer = EngTextOut(surface, string, font, clip, extra, opaque, foreground, opaqueBrush, origin, mix);
  band.RestoreCallerState();
  return answer;
}
