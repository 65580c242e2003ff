// The device's bit-block transfers: BitBlt, StretchBlt and CopyBits onto the
// device surface become image commands (GRasterGraphic, or the pre-scaled
// kind on scaled or rasterised pages), and a transfer without a source
// becomes a filled rectangle of the call's brush.
//
// SurfaceToBitmap puts a framework bitmap over the engine surface's own rows
// (borrowed: the pipeline copies them when it keeps the command past the
// call) with the translation's colours as its palette. A source the device
// cannot describe, or one beyond the command range, fails the call (FALSE
// with an error) so the engine can draw it another way; nothing is silently
// dropped.
#include <cstdint>
#include <vector>

#include "core/colour.h"
#include "core/palette.h"
#include "pipeline/bitmap.h"
#include "pipeline/brush.h"
#include "pipeline/clip.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/paint.h"
#include "pipeline/pen.h"
#include "pipeline/rastergraphic.h"
#include "pipeline/shapegraphic.h"
#include "platform/engine/engprinter.h"
#include "winnt/drawstate.h"
#include "winnt/graphicsdevicent.h"

namespace {

constexpr int32_t kMaxSourceExtent = 0x7FFF;
constexpr uint32_t kRopSourceCopy = 0xCCCC;
constexpr uint32_t kRopMaskedCopy = 0xAACC;

uint8_t BitsOfFormat(uint32_t format) {
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
  }
}

// The translation's colours (red in bits 16-23) as a palette; null without
// entries.
GPaletteTable* PaletteOf(XLATEOBJ* xlate) {
  if (xlate == nullptr || xlate->cEntries == 0) return nullptr;
  const uint32_t* vector = XLATEOBJ_piVector(xlate);
  if (vector == nullptr) return nullptr;
  std::vector<GRGBColor> colours;
  colours.reserve(xlate->cEntries);
  for (uint32_t i = 0; i < xlate->cEntries; ++i)
    colours.emplace_back(static_cast<uint8_t>(vector[i] >> 16), static_cast<uint8_t>(vector[i] >> 8),
                         static_cast<uint8_t>(vector[i]));
  return new GPaletteTable(colours);
}

// The surface as a bitmap over its rows; empty for a format without a
// description or a surface without bits.
GBitmap SurfaceToBitmap(SURFOBJ* surface, XLATEOBJ* xlate, bool mirrorVertically, bool mirrorHorizontally) {
  const uint8_t bits = BitsOfFormat(surface->iBitmapFormat);
  const int32_t width = surface->sizlBitmap.cx;
  const int32_t height = surface->sizlBitmap.cy;
  if (bits == 0 || surface->pvBits == nullptr || width <= 0 || height <= 0) return GBitmap();
  // The rows must be all there: a short surface is not read past its end.
  const uint64_t rowBytes = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  if (rowBytes * static_cast<uint64_t>(height) > surface->cjBits) return GBitmap();
  GBitmapDescription d;
  d.ownsData = 0;
  d.data = static_cast<const uint8_t*>(surface->pvBits);
  d.dataLength = surface->cjBits;
  d.rowAlignment = 4;
  d.bounds = GRect{0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height)};
  d.bitsPerPixel = bits;
  d.palette = bits < 16 ? PaletteOf(xlate) : nullptr;
  const bool bottomUp = (surface->fjBitmap & BMF_TOPDOWN) == 0;
  d.bottomUp = bottomUp != mirrorVertically ? 1 : 0;
  d.mirror = mirrorHorizontally ? 1 : 0;
  return GBitmap(d);
}

bool TooLarge(const SURFOBJ* source) {
  return source->sizlBitmap.cx > kMaxSourceExtent || source->sizlBitmap.cy > kMaxSourceExtent;
}

}  // namespace

int32_t GGraphicsDeviceNT::BitBlt(SURFOBJ* source, SURFOBJ*, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* destination,
                                  POINTL* sourcePoint, POINTL*, BRUSHOBJ* brush, POINTL*, uint32_t rop4) {
  if (uint16_t code = CheckCallOrder(kCallDrawing); code != 0) {
    SetLastErrorFromCode(code);
    return 0;
  }
  if (destination == nullptr) return 1;
  const GRect target = OrderedRect(destination->left, destination->top, destination->right, destination->bottom);
  const uint16_t rop = static_cast<uint16_t>(rop4 & 0xFFFF);
  if (source == nullptr) {
    // No brush: a blackness operation fills black, any other leaves the
    // bundle without a paint.
    GPaint* paint = nullptr;
    if (brush != nullptr) paint = BrushPaintNT(brush);
    else if (rop == 0) paint = new GColorPaint(new GRGBColor(0, 0, 0));
    if (paint == nullptr && brush != nullptr) {
      EngSetLastError(kErrorNotSupported);
      return 0;
    }
    GGraphicBundle* bundle = NewBlitBundle(clip, paint, rop);
    if (bundle == nullptr) return 0;
    return SubmitBlit(new GRectangleGraphic(target, bundle, 0)) ? 1 : 0;
  }
  if (TooLarge(source)) {
    EngSetLastError(kErrorNotSupported);
    return 0;
  }
  const POINTL at = sourcePoint != nullptr ? *sourcePoint : POINTL{};
  const GRect from = OrderedRect(at.x, at.y, int64_t{at.x} + (target.right - target.left),
                                 int64_t{at.y} + (target.bottom - target.top));
  GBitmap image = SurfaceToBitmap(source, xlate, false, false);
  if (image.IsEmpty()) {
    EngSetLastError(kErrorNotSupported);
    return 0;
  }
  GGraphicBundle* bundle = NewBlitBundle(clip, brush != nullptr ? BrushPaintNT(brush) : nullptr, rop);
  if (bundle == nullptr) return 0;
  return SubmitBlit(NewRaster(image, from, target, bundle, IsPageScaled() || RasterizeGraphics(0) != 0)) ? 1 : 0;
}

int32_t GGraphicsDeviceNT::StretchBlt(SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                                      RECTL* destination, RECTL* sourceRect) {
  if (uint16_t code = CheckCallOrder(kCallDrawing); code != 0) {
    SetLastErrorFromCode(code);
    return 0;
  }
  if (source == nullptr || destination == nullptr || sourceRect == nullptr || TooLarge(source)) {
    EngSetLastError(kErrorNotSupported);
    return 0;
  }
  const GRect target = OrderedRect(destination->left, destination->top, destination->right, destination->bottom);
  const GRect from = OrderedRect(sourceRect->left, sourceRect->top, sourceRect->right, sourceRect->bottom);
  GBitmap image = SurfaceToBitmap(source, xlate, destination->bottom < destination->top,
                                  destination->right < destination->left);
  if (image.IsEmpty()) {
    EngSetLastError(kErrorNotSupported);
    return 0;
  }
  GGraphicBundle* bundle = NewBlitBundle(clip, nullptr, mask != nullptr ? kRopMaskedCopy : kRopSourceCopy);
  if (bundle == nullptr) return 0;
  return SubmitBlit(NewRaster(image, from, target, bundle, IsPageScaled())) ? 1 : 0;
}

int32_t GGraphicsDeviceNT::CopyBits(SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* destination,
                                    POINTL* sourcePoint) {
  if (uint16_t code = CheckCallOrder(kCallDrawing); code != 0) {
    SetLastErrorFromCode(code);
    return 0;
  }
  if (source == nullptr || destination == nullptr || TooLarge(source)) {
    EngSetLastError(kErrorNotSupported);
    return 0;
  }
  const GRect target = OrderedRect(destination->left, destination->top, destination->right, destination->bottom);
  const POINTL at = sourcePoint != nullptr ? *sourcePoint : POINTL{};
  const GRect from = OrderedRect(at.x, at.y, int64_t{at.x} + (target.right - target.left),
                                 int64_t{at.y} + (target.bottom - target.top));
  GBitmap image = SurfaceToBitmap(source, xlate, false, false);
  if (image.IsEmpty()) {
    EngSetLastError(kErrorNotSupported);
    return 0;
  }
  GGraphicBundle* bundle = NewBlitBundle(clip, nullptr, kRopSourceCopy);
  if (bundle == nullptr) return 0;
  return SubmitBlit(NewRaster(image, from, target, bundle, false)) ? 1 : 0;
}

GGraphicBundle* GGraphicsDeviceNT::NewBlitBundle(CLIPOBJ* clip, GPaint* paint, uint16_t rop) {
  GClip* clipAttribute = BuildClipNT(clip, SupportsComplexClip());
  if (clipAttribute == nullptr) {
    if (paint != nullptr) DeleteIfUnreferenced(paint);
    EngSetLastError(kErrorOutOfMemory);
    return nullptr;
  }
  auto* bundle = new GGraphicBundle;
  bundle->SetClip(clipAttribute);
  if (paint != nullptr) bundle->SetBrush(new GBrush(paint, 0));
  else bundle->SetBrush(new GNoBrush(0));
  bundle->SetPen(new GNoPen(0));
  bundle->SetRasterOperation(new GRasterOperation(rop, GRasterOperation::kQuaternary, 0));
  return bundle;
}

GRasterGraphic* GGraphicsDeviceNT::NewRaster(const GBitmap& image, const GRect& source, const GRect& destination,
                                             GGraphicBundle* bundle, bool preScaled) {
  if (preScaled) return new GPreScaledRasterGraphic(image, source, destination, GBitmap(), bundle, 0);
  return new GRasterGraphic(GRasterDescription{image, bundle, source, destination, GBitmap()});
}

bool GGraphicsDeviceNT::SubmitBlit(GGraphic* graphic) {
  if (uint16_t code = Submit(graphic); code != 0) {
    SetLastErrorFromCode(code);
    SetState(kDeviceFailed);
    return false;
  }
  return true;
}
