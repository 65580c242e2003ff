// Brush realisation: the engine asks the device to describe a hatch or
// pattern brush in a record of its own (kept by the engine with the brush);
// BrushPaintNT turns a brush into a framework paint, a colour for a solid
// brush and a raster paint from that record otherwise.
//
// Record: guard, size, palette count, kind (hatch style 0..5, or 6 for a
// pattern), bits per pixel, height, width, bits length (32 bits, so large
// patterns keep their whole length), bottom-up flag, palette, pattern bits,
// guard.
#include <cstring>
#include <vector>

#include "core/colour.h"
#include "core/palette.h"
#include "filters/watermarkfilter.h"
#include "pipeline/paint.h"
#include "platform/engine/engprinter.h"
#include "winnt/drawstate.h"
#include "winnt/graphicsdevicent.h"
#include "winnt/rasterpaint.h"

namespace {

constexpr uint32_t kGuard = 0x48535242;  // "BRSH"
constexpr uint16_t kPatternKind = 6;
constexpr uint32_t kHatchStyles = 6;
constexpr int32_t kMaxPatternExtent = 0x7FFF;

struct RealizedBrushHead {
  uint32_t guard;
  uint32_t size;
  uint16_t paletteCount;
  uint16_t kind;
  uint16_t bitsPerPixel;
  uint16_t height;
  uint16_t width;
  uint16_t reserved;
  uint32_t bitsLength;
  uint32_t bottomUp;
};

// Engine hatch styles to the device's: the crosses trade places.
constexpr uint16_t kStyleOfHatch[kHatchStyles] = {0, 1, 2, 3, 5, 4};

uint16_t PatternBits(uint32_t format) {
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    default: return 0;
  }
}

GRGBColor ColourOf(uint32_t value) {
  return GRGBColor(static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value));
}

// The head of a valid record, or null.
const RealizedBrushHead* ValidRecord(const void* record) {
  if (record == nullptr) return nullptr;
  const auto* head = static_cast<const RealizedBrushHead*>(record);
  if (head->guard != kGuard || head->size < sizeof(RealizedBrushHead) + 4) return nullptr;
  uint32_t tail = 0;
  std::memcpy(&tail, static_cast<const uint8_t*>(record) + head->size - 4, 4);
  const uint64_t need = sizeof(RealizedBrushHead) + uint64_t{head->paletteCount} * 4 + head->bitsLength + 4;
  return tail == kGuard && need <= head->size ? head : nullptr;
}

GPaint* RecordPaint(const void* record) {
  const RealizedBrushHead* head = ValidRecord(record);
  if (head == nullptr) return nullptr;
  const auto* palette = reinterpret_cast<const uint32_t*>(head + 1);
  if (head->kind < kHatchStyles) {
    const GRGBColor foreground = head->paletteCount > 0 ? ColourOf(palette[0]) : GRGBColor(0, 0, 0);
    const GRGBColor background = head->paletteCount > 1 ? ColourOf(palette[1]) : GRGBColor(255, 255, 255);
    return new GRasterPaint(HatchBitmap(kStyleOfHatch[head->kind], foreground, background), 1, 0);
  }
  if (head->kind != kPatternKind || head->bitsPerPixel == 0 || head->width == 0 || head->height == 0)
    return nullptr;
  const uint64_t rowBytes = (uint64_t{head->width} * head->bitsPerPixel + 31) / 32 * 4;
  if (rowBytes * head->height > head->bitsLength) return nullptr;
  auto* data = new uint8_t[head->bitsLength];
  std::memcpy(data, palette + head->paletteCount, head->bitsLength);
  GBitmapDescription d;
  d.ownsData = 1;
  d.data = data;
  d.dataLength = head->bitsLength;
  d.rowAlignment = 4;
  d.bounds = GRect{0, 0, static_cast<int16_t>(head->width), static_cast<int16_t>(head->height)};
  d.bitsPerPixel = static_cast<uint8_t>(head->bitsPerPixel);
  d.bottomUp = static_cast<int32_t>(head->bottomUp);
  if (head->paletteCount > 0) {
    std::vector<GRGBColor> colours;
    for (uint32_t i = 0; i < head->paletteCount; ++i) colours.push_back(ColourOf(palette[i]));
    d.palette = new GPaletteTable(colours);
  }
  return new GRasterPaint(GBitmap(d), 0, 0);
}

}  // namespace

GPaint* BrushPaintNT(BRUSHOBJ* brush) {
  if (brush == nullptr) return nullptr;
  if (brush->iSolidColor != 0xFFFFFFFF) return SolidPaintNT(brush);
  return RecordPaint(BRUSHOBJ_pvGetRbrush(brush));
}

GPaint* GGraphicsDeviceNT::BrushPaint(BRUSHOBJ* brush) {
  if (brush == nullptr) return nullptr;
  if (HasColorOverride()) {
    // The override colour as a dithered pattern; the simple flag marks it
    // as one plain colour to generators.
    const uint32_t c = OverrideColor();
    const GRGBColor colour(static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16));
    return new GRasterPaint(MakeColorPatternBitmap(colour), 0, 1);
  }
  return BrushPaintNT(brush);
}

GPaint* GGraphicsDeviceNT::TextBrushPaint(BRUSHOBJ* brush) {
  constexpr uint32_t kWhite = 0xFFFFFF;
  if (brush == nullptr) return nullptr;
  const uint32_t solid = brush->iSolidColor;
  if (IsTextAsBlack() && solid != 0xFFFFFFFF && (solid & kWhite) != kWhite)
    return new GColorPaint(new GRGBColor(0, 0, 0));
  return BrushPaint(brush);
}

int32_t GGraphicsDeviceNT::RealizeBrush(BRUSHOBJ* brush, SURFOBJ* pattern, XLATEOBJ* xlate, uint32_t hatch) {
  if (uint16_t code = CheckCallOrder(kCallRealizeBrush); code != 0) {
    SetLastErrorFromCode(code);
    return 0;
  }
  if (brush == nullptr) return 0;
  const bool isPattern = hatch >= kHatchStyles;
  if (isPattern && (pattern == nullptr || pattern->pvBits == nullptr || PatternBits(pattern->iBitmapFormat) == 0 ||
                    pattern->sizlBitmap.cx <= 0 || pattern->sizlBitmap.cy <= 0 ||
                    pattern->sizlBitmap.cx > kMaxPatternExtent || pattern->sizlBitmap.cy > kMaxPatternExtent)) {
    // Pattern bounds travel as signed 16-bit values: the engine simulates
    // a wider pattern.
    EngSetLastError(kErrorNotSupported);
    return 0;
  }
  const uint32_t entries = xlate != nullptr && XLATEOBJ_piVector(xlate) != nullptr ? xlate->cEntries : 0;
  if (entries > 0xFFFF) return 0;
  const uint32_t bitsLength = isPattern ? pattern->cjBits : 0;
  const uint64_t size = sizeof(RealizedBrushHead) + uint64_t{entries} * 4 + bitsLength + 4;
  if (size > 0x7FFFFFFF) return 0;
  auto* record = static_cast<uint8_t*>(BRUSHOBJ_pvAllocRbrush(brush, static_cast<uint32_t>(size)));
  if (record == nullptr) {
    EngSetLastError(kErrorOutOfMemory);
    return 0;
  }
  RealizedBrushHead head{};
  head.guard = kGuard;
  head.size = static_cast<uint32_t>(size);
  head.paletteCount = static_cast<uint16_t>(entries);
  head.kind = isPattern ? kPatternKind : static_cast<uint16_t>(hatch);
  head.bitsPerPixel = isPattern ? PatternBits(pattern->iBitmapFormat) : 1;
  head.height = isPattern ? static_cast<uint16_t>(pattern->sizlBitmap.cy) : 0;
  head.width = isPattern ? static_cast<uint16_t>(pattern->sizlBitmap.cx) : 0;
  head.bitsLength = bitsLength;
  head.bottomUp = isPattern && (pattern->fjBitmap & BMF_TOPDOWN) == 0 ? 1 : 0;
  std::memcpy(record, &head, sizeof head);
  uint8_t* at = record + sizeof head;
  if (entries > 0) std::memcpy(at, XLATEOBJ_piVector(xlate), entries * 4);
  at += entries * 4;
  if (bitsLength > 0) std::memcpy(at, pattern->pvBits, bitsLength);
  std::memcpy(record + size - 4, &kGuard, 4);
  return 1;
}
