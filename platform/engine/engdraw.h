// The engine stand-in's own drawing into bitmap surfaces: bit-block
// transfers with raster operations, stretching, path fill and stroke, paint,
// text from glyph bitmaps and erasing. Colours of brushes are 0x00RRGGBB;
// a translation's table maps source pixel values to such colours, a trivial
// translation takes the source format's natural colours (1 bit black/white,
// 4 and 8 bits gray levels, 16 bits 5-5-5, 24 and 32 bits RGB).
#pragma once

#include <cstdint>

#include "platform/engine/engobj.h"

inline constexpr uint32_t FP_ALTERNATEMODE = 1;
inline constexpr uint32_t FP_WINDINGMODE = 2;
inline constexpr uint32_t LA_GEOMETRIC = 1;
inline constexpr uint32_t HALFTONE = 4;

// Paints `rectangle` (null: the whole surface) with a pixel value of the
// surface's format.
int32_t EngEraseSurface(SURFOBJ* surface, RECTL* rectangle, uint32_t value);
int32_t EngBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                  RECTL* destination, POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin,
                  uint32_t rop4);
int32_t EngCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* destination,
                    POINTL* sourcePoint);
// Nearest-pixel stretching; HALFTONE averages the source pixels that fall
// on each target pixel.
int32_t EngStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                      void* colourAdjustment, POINTL* halftoneOrigin, RECTL* destination, RECTL* sourceRect,
                      POINTL* maskPoint, uint32_t mode);
int32_t EngFillPath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin,
                    uint32_t mix, uint32_t options);
int32_t EngStrokePath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                      POINTL* brushOrigin, LINEATTRS* line, uint32_t mix);
int32_t EngStrokeAndFillPath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* pen,
                             LINEATTRS* line, BRUSHOBJ* fill, POINTL* brushOrigin, uint32_t mix, uint32_t options);
// Host: the pixels a fill of the path would paint on the surface through
// the clip, as a clip region of rectangles (the engine's form of a fill a
// driver refused, which it then hands to the driver to paint); a region of
// no rectangles when nothing is covered, null without memory or for a
// surface without extent. The caller deletes it with EngDeleteClip.
CLIPOBJ* EngCreatePathRegion(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, uint32_t options);
int32_t EngPaint(SURFOBJ* target, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, uint32_t mix);
int32_t EngTextOut(SURFOBJ* target, STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque,
                   BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL* brushOrigin, uint32_t mix);

// Pixel services shared by the drawing routines and their tests.
namespace engpixel {
uint32_t BitsOf(uint32_t format);
uint32_t Read(const SURFOBJ& surface, int32_t x, int32_t y);
void Write(const SURFOBJ& surface, int32_t x, int32_t y, uint32_t value);
// The natural colour of a pixel value, and the value nearest a colour.
uint32_t ColourOf(uint32_t format, uint32_t value);
uint32_t ValueOf(uint32_t format, uint32_t colour);
// One raster operation on pattern, source and destination bits.
uint32_t Rop3(uint8_t rop, uint32_t pattern, uint32_t source, uint32_t destination);
// The ROP3 of a mix (1..16, the low byte), copy-pen for any other value.
uint8_t Rop3OfMix(uint32_t mix);
}  // namespace engpixel
