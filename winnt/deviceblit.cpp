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
// dropped. Run-length sources are expanded to 8-bit indexes first, bounded
// by the bytes present. Colour images of a gray job whose pages a filter
// spools to disk become LZW-compressed 8-bit gray, which keeps spool files
// small. The last image made is kept (by the surface's unique id) until the
// page ends, so a bitmap blitted several times is converted once.
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "core/colour.h"
#include "core/palette.h"
#include "core/lzwcodec.h"
#include "pipeline/bitmap.h"
#include "pipeline/brush.h"
#include "pipeline/clip.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/paint.h"
#include "pipeline/pen.h"
#include "pipeline/rastergraphic.h"
#include "pipeline/rledecode.h"
#include "pipeline/shapegraphic.h"
#include "platform/classlib/rwstream.h"
#include "platform/engine/engprinter.h"
#include "settings/attrids.h"
#include "settings/valueattribute.h"
#include "winnt/drawstate.h"
#include "winnt/graphicsdevicent.h"

namespace {

namespace A = AttributeId;

constexpr int32_t kMaxSourceExtent = 0x7FFF;
// The gray mode of a job printed in colour.
constexpr int16_t kColourMode = 1;
constexpr uint32_t kRopSourceCopy = 0xCCCC;
constexpr uint32_t kRopMaskedCopy = 0xAACC;
constexpr uint8_t kRop3Blackness = 0x00, kRop3DestinationInvert = 0x55, kRop3Whiteness = 0xFF;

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

constexpr uint32_t kFormatRunLength4 = 7;
constexpr uint32_t kFormatRunLength8 = 8;
// Expanded run-length sources larger than this are refused.
constexpr uint64_t kMaxExpandedBytes = 64u << 20;
// Gray images this small are not worth compressing.
constexpr uint32_t kMinCompressedBytes = 12;

struct ImageOptions {
  bool bottomUp = false;
  bool mirror = false;
  XLATEOBJ* xlate = nullptr;
};

GBitmapDescription RowsDescription(const uint8_t* data, uint32_t length, uint8_t bits, const SURFOBJ* surface,
                                   const ImageOptions& options) {
  GBitmapDescription d;
  d.data = data;
  d.dataLength = length;
  d.rowAlignment = 4;
  d.bounds = GRect{0, 0, static_cast<int16_t>(surface->sizlBitmap.cx), static_cast<int16_t>(surface->sizlBitmap.cy)};
  d.bitsPerPixel = bits;
  d.palette = bits < 16 ? PaletteOf(options.xlate) : nullptr;
  d.bottomUp = options.bottomUp ? 1 : 0;
  d.mirror = options.mirror ? 1 : 0;
  return d;
}

bool HasSize(const SURFOBJ* surface) { return surface->sizlBitmap.cx > 0 && surface->sizlBitmap.cy > 0; }

// The surface as a bitmap over its own rows (borrowed); empty for a format
// without a description or rows that are not all there.
GBitmap SurfaceRows(const SURFOBJ* surface, const ImageOptions& options) {
  const uint8_t bits = BitsOfFormat(surface->iBitmapFormat);
  if (bits == 0 || surface->pvBits == nullptr || !HasSize(surface)) return GBitmap();
  const uint64_t rowBytes = (static_cast<uint64_t>(surface->sizlBitmap.cx) * bits + 31) / 32 * 4;
  if (rowBytes * static_cast<uint64_t>(surface->sizlBitmap.cy) > surface->cjBits) return GBitmap();
  return GBitmap(
      RowsDescription(static_cast<const uint8_t*>(surface->pvBits), surface->cjBits, bits, surface, options));
}

// An 8-bit image of run-length data (bounded by the bytes present), rows in
// the order the data hold them; empty when it cannot be had.
GBitmap ExpandedRunLength(const SURFOBJ* surface, const ImageOptions& options) {
  const uint32_t bits = surface->iBitmapFormat == kFormatRunLength4 ? 4 : 8;
  if (surface->pvBits == nullptr || !HasSize(surface)) return GBitmap();
  const std::span<const uint8_t> input(static_cast<const uint8_t*>(surface->pvBits), surface->cjBits);
  std::vector<uint8_t> rows =
      ExpandRunLengthTo8(input, bits, static_cast<uint32_t>(surface->sizlBitmap.cx),
                         static_cast<uint32_t>(surface->sizlBitmap.cy), kMaxExpandedBytes);
  if (rows.empty()) return GBitmap();
  auto* data = new uint8_t[rows.size()];
  std::memcpy(data, rows.data(), rows.size());
  GBitmapDescription d = RowsDescription(data, static_cast<uint32_t>(rows.size()), 8, surface, options);
  d.ownsData = 1;
  return GBitmap(d);
}

// One pixel of a 16, 24 or 32-bit row as red, green and blue.
void PixelColour(const uint8_t* row, uint32_t x, uint8_t bits, uint8_t* red, uint8_t* green, uint8_t* blue) {
  if (bits == 16) {
    const uint32_t v = row[2 * x] | row[2 * x + 1] << 8;  // x555
    *red = static_cast<uint8_t>((v >> 10 & 0x1F) * 255 / 31);
    *green = static_cast<uint8_t>((v >> 5 & 0x1F) * 255 / 31);
    *blue = static_cast<uint8_t>((v & 0x1F) * 255 / 31);
    return;
  }
  const uint8_t* p = row + size_t{x} * (bits / 8);
  *blue = p[0];
  *green = p[1];
  *red = p[2];
}

// The LZW form of a bitmap body: the expanded length, then the codes.
bool LzwCompress(const std::vector<uint8_t>& rows, std::vector<uint8_t>* out) {
  RWVectorSink sink;
  const uint32_t length = static_cast<uint32_t>(rows.size());
  const uint8_t head[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                           static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
  if (!sink.Write(head, 4)) return false;
  GBitOutputStream bits(sink);
  GLzwCodec codec;
  if (codec.Encode(rows, bits) != 1 || !bits.good()) return false;
  *out = sink.Take();
  return true;
}

// A colour image of a page that will be spooled: 8-bit gray rows of the
// job's gray conversion, LZW-compressed when worth it, with a gray palette.
GBitmap GrayImage(const SURFOBJ* surface, const ImageOptions& options, GGrayFunction gray, const GGrayState& state) {
  const uint8_t bits = BitsOfFormat(surface->iBitmapFormat);
  if (bits < 16 || surface->pvBits == nullptr || !HasSize(surface)) return GBitmap();
  const uint32_t width = static_cast<uint32_t>(surface->sizlBitmap.cx);
  const uint32_t height = static_cast<uint32_t>(surface->sizlBitmap.cy);
  const uint64_t sourceStride = (uint64_t{width} * bits + 31) / 32 * 4;
  if (sourceStride * height > surface->cjBits) return GBitmap();
  const uint32_t stride = (width + 3) / 4 * 4;
  std::vector<uint8_t> rows(size_t{stride} * height, 0);
  const auto* source = static_cast<const uint8_t*>(surface->pvBits);
  // Rows top first, pixels left first, as they will be drawn.
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t stored = options.bottomUp ? height - 1 - y : y;
    const uint8_t* row = source + stored * sourceStride;
    uint8_t* out = rows.data() + size_t{y} * stride;
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t red = 0, green = 0, blue = 0;
      PixelColour(row, options.mirror ? width - 1 - x : x, bits, &red, &green, &blue);
      out[x] = static_cast<uint8_t>(gray(state, red, green, blue));
    }
  }
  std::vector<GRGBColor> levels;
  levels.reserve(256);
  for (int i = 0; i < 256; ++i) levels.emplace_back(static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i));
  std::vector<uint8_t> data;
  int32_t compression = 0;
  if (rows.size() > kMinCompressedBytes && LzwCompress(rows, &data)) compression = GBitmapImp::kLzw;
  else data = std::move(rows);
  auto* owned = new uint8_t[data.size()];
  std::memcpy(owned, data.data(), data.size());
  GBitmapDescription d;
  d.ownsData = 1;
  d.data = owned;
  d.dataLength = static_cast<uint32_t>(data.size());
  d.rowAlignment = 4;
  d.bounds = GRect{0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height)};
  d.bitsPerPixel = 8;
  d.compression = compression;
  d.palette = new GPaletteTable(levels);
  return GBitmap(d);
}

// The colours a translation gives the source's indexes: part of what an
// image is, so an image cached under another translation is not this one.
std::vector<uint32_t> TranslationKey(XLATEOBJ* xlate) {
  std::vector<uint32_t> key;
  if (xlate == nullptr) return key;
  key.push_back(1);
  key.push_back(xlate->flXlate);
  const uint32_t* vector = xlate->cEntries != 0 ? XLATEOBJ_piVector(xlate) : nullptr;
  if (vector != nullptr) key.insert(key.end(), vector, vector + xlate->cEntries);
  return key;
}

bool TooLarge(const SURFOBJ* source) {
  return source->sizlBitmap.cx > kMaxSourceExtent || source->sizlBitmap.cy > kMaxSourceExtent;
}

}  // namespace

int32_t GGraphicsDeviceNT::BitBlt(SURFOBJ* source, SURFOBJ*, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* destination,
                                  POINTL* sourcePoint, POINTL*, BRUSHOBJ* brush, POINTL*, uint32_t rop4) {
  if (const int32_t answer = DrawingRefused(); answer != kDrawingGoesOn) return answer;
  if (destination == nullptr) return 1;
  const GRect target = OrderedRect(destination->left, destination->top, destination->right, destination->bottom);
  const uint16_t rop = static_cast<uint16_t>(rop4 & 0xFFFF);
  if (source == nullptr) {
    // No brush: the operations that do not read a pattern still paint, so
    // they get one: black for blackness, white for whiteness, and for the
    // destination inversion black (its operation ignores the pattern where
    // the printer can read the page; where it cannot, inverting white paper
    // gives black).
    GPaint* paint = nullptr;
    const uint8_t rop3 = static_cast<uint8_t>(rop & 0xFF);
    if (brush != nullptr) paint = BrushPaint(brush);
    else if (rop3 == kRop3Blackness || rop3 == kRop3DestinationInvert) paint = new GColorPaint(new GRGBColor(0, 0, 0));
    else if (rop3 == kRop3Whiteness) paint = new GColorPaint(new GRGBColor(255, 255, 255));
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
  GGraphicBundle* bundle = NewBlitBundle(clip, brush != nullptr ? BrushPaint(brush) : nullptr, rop);
  if (bundle == nullptr) return 0;
  return SubmitBlit(NewRaster(image, from, target, bundle, IsPageScaled() || RasterizeGraphics(0) != 0)) ? 1 : 0;
}

int32_t GGraphicsDeviceNT::StretchBlt(SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                                      RECTL* destination, RECTL* sourceRect) {
  if (const int32_t answer = DrawingRefused(); answer != kDrawingGoesOn) return answer;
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
  if (const int32_t answer = DrawingRefused(); answer != kDrawingGoesOn) return answer;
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
  GClip* clipAttribute = BuildClip(clip);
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
  // A code whose two halves agree has no mask: its high byte must not ask
  // the generators for transparency (0xA0A0, the pattern and the page,
  // would leave the page under white source pixels).
  const uint16_t code = (rop >> 8) == (rop & 0xFF) ? static_cast<uint16_t>(rop & 0xFF) : rop;
  if (HasColorOverride()) bundle->SetRasterOperation(OverrideRasterOperation());
  else bundle->SetRasterOperation(new GRasterOperation(code, GRasterOperation::kQuaternary, 0));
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

void GGraphicsDeviceNT::ReleaseImageCache() {
  cachedImage_.Release();
  cachedImageId_ = 0;
  cachedTranslation_.clear();
}

// Pages a filter spools to disk: booklets, manual duplex and reordered pages.
bool GGraphicsDeviceNT::SpoolsGrayImages() {
  if (GrayMode() == kColourMode) return false;
  MPersistentComponent* job = PrintGroup();
  auto set = [job](int32_t id) {
    auto* value = job != nullptr ? dynamic_cast<GValueAttribute*>(job->FindById(id)) : nullptr;
    return value != nullptr && value->GetValue() != 0;
  };
  return set(A::BookletPrinting) || (set(A::Duplex) && set(A::ManualDuplex)) || set(A::PageOrder);
}

GBitmap GGraphicsDeviceNT::SurfaceToBitmap(SURFOBJ* surface, XLATEOBJ* xlate, bool mirrorVertically,
                                           bool mirrorHorizontally) {
  // The same surface again, unchanged and drawn the same way round: the
  // image made last.
  const uint32_t mirror = (mirrorVertically ? 1u : 0u) | (mirrorHorizontally ? 2u : 0u);
  std::vector<uint32_t> translation = TranslationKey(xlate);
  if (auto* cached = cachedImage_.As<GBitmap>(); cached != nullptr && surface->iUniq != 0 &&
                                                 surface->iUniq == cachedImageId_ && cachedMirror_ == mirror &&
                                                 cachedSource_ == surface->pvBits && cachedLength_ == surface->cjBits &&
                                                 cachedTranslation_ == translation) {
    const GRect b = cached->GetBounds();
    if (b.right - b.left == surface->sizlBitmap.cx && b.bottom - b.top == surface->sizlBitmap.cy) return *cached;
  }
  ReleaseImageCache();
  ImageOptions options;
  options.bottomUp = ((surface->fjBitmap & BMF_TOPDOWN) == 0) != mirrorVertically;
  options.mirror = mirrorHorizontally;
  options.xlate = xlate;
  GBitmap image;
  const uint32_t format = surface->iBitmapFormat;
  if (format == kFormatRunLength4 || format == kFormatRunLength8) {
    image = ExpandedRunLength(surface, options);
  } else if (BitsOfFormat(format) >= 16 && SpoolsGrayImages()) {
    image = GrayImage(surface, options, GetGrayConverter(), GetGrayState());
  } else {
    image = SurfaceRows(surface, options);
  }
  if (!image.IsEmpty() && surface->iUniq != 0) {
    cachedImage_ = new GBitmap(image);
    cachedImageId_ = surface->iUniq;
    cachedMirror_ = mirror;
    cachedSource_ = surface->pvBits;
    cachedLength_ = surface->cjBits;
    cachedTranslation_ = std::move(translation);
  }
  return image;
}
