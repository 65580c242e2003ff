// Surfaces, palettes, transforms, colour translations and brushes of the
// engine stand-in.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "platform/engine/engobj.h"
#include "platform/engine/engprinter.h"

namespace {
// One counter numbers surfaces and colour translations alike. It starts at 1, so 0 is not handed
// out until the 32-bit count wraps.
std::atomic<uint32_t> gUniq{1};
// The bitmap a device last took for itself (its band), as the engine knows it.
std::mutex gBandMutex;
// The entries do not own their surfaces. EngAssociateSurface adds or replaces them, and
// EngDeleteSurface must take them out before it frees the surface.
std::map<HDEV, HSURF> gDeviceBitmaps;

// An object the engine could not allocate: the caller learns why.
std::nullptr_t RefusedForMemory() {
  EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
  // The nullptr_t result converts to whichever pointer type the calling creator returns.
  return nullptr;
}
}

// The record behind an HSURF: the handle is its address, and EngLockSurface hands out the `object`
// inside it.
struct EngineSurface {
  SURFOBJ object;
  // Filled only when EngCreateBitmap had to allocate the pixels. For a buffer supplied by the
  // caller it stays empty, so deleting the surface leaves that buffer alone.
  std::unique_ptr<uint8_t[]> owned;
  uint32_t hooks = 0;
  bool banding = false;
};

// Only PAL_INDEXED fills `entries`, while the three masks are stored for each mode.
struct EnginePalette {
  uint32_t mode = 0;
  std::vector<uint32_t> entries;
  uint32_t masks[3] = {};
};

uint32_t EngRowBytes(int32_t width, uint32_t format) {
  // Indexed by the format number, so the range check below has to come before the lookup.
  static constexpr uint32_t kBits[] = {0, 1, 4, 8, 16, 24, 32};
  if (width <= 0 || format == 0 || format > BMF_32BPP) return 0;
  uint64_t bits = static_cast<uint64_t>(width) * kBits[format];
  // Rows are padded to whole 32-bit words: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32 = 8
  // words, so 32 bytes rather than 30.
  uint64_t bytes = (bits + 31) / 32 * 4;
  // 0 doubles as the refusal. The limit keeps a row within int32_t, which lDelta needs because it
  // may be negated.
  return bytes > 0x7FFFFFFF ? 0 : static_cast<uint32_t>(bytes);
}

HBITMAP EngCreateBitmap(SIZEL size, int32_t width, uint32_t format, uint32_t flags, void* bits) {
  // `width` is a stride in bytes here, not pixels; zero or a negative value asks for the padded
  // row size.
  uint32_t row = width > 0 ? static_cast<uint32_t>(width) : EngRowBytes(size.cx, format);
  // A stride may be longer than the padded row but not shorter, or the scans would overlap.
  if (size.cx <= 0 || size.cy <= 0 || row == 0 || row < EngRowBytes(size.cx, format)) return nullptr;
  // Multiplied in 64 bits, since two values below 2^31 can overflow 32 bits; the check that
  // follows makes the total fit cjBits.
  uint64_t total = static_cast<uint64_t>(row) * static_cast<uint64_t>(size.cy);
  if (total > 0x7FFFFFFF) return nullptr;
  auto* surface = new (std::nothrow) EngineSurface;
  if (surface == nullptr) return RefusedForMemory();
  if (bits == nullptr) {
    // The trailing parentheses zero the pixels, so a new bitmap starts with defined contents.
    surface->owned.reset(new (std::nothrow) uint8_t[total]());
    if (!surface->owned) {
      delete surface;
      return RefusedForMemory();
    }
    bits = surface->owned.get();
  }
  SURFOBJ& s = surface->object;
  s.hsurf = surface;
  s.sizlBitmap = size;
  s.cjBits = static_cast<uint32_t>(total);
  s.pvBits = bits;
  s.iUniq = gUniq++;
  s.iBitmapFormat = format;
  s.iType = STYPE_BITMAP;
  s.fjBitmap = static_cast<uint16_t>(flags & BMF_TOPDOWN);
  auto* base = static_cast<uint8_t*>(bits);
  // Scan y is found at pvScan0 + y * lDelta in both layouts. With 4 rows of 32 bytes, a bottom-up
  // bitmap has its first scan at base + 96 and steps by -32, which puts the last scan at base.
  if (flags & BMF_TOPDOWN) {
    s.pvScan0 = base;
    s.lDelta = static_cast<int32_t>(row);
  } else {
    s.pvScan0 = base + total - row;
    s.lDelta = -static_cast<int32_t>(row);
  }
  return surface;
}

// Allocates no pixels and sets no bits pointers: `dhsurf` is stored as given for the device that
// does the drawing.
HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL size, uint32_t format) {
  if (size.cx <= 0 || size.cy <= 0) return nullptr;
  auto* surface = new (std::nothrow) EngineSurface;
  if (surface == nullptr) return RefusedForMemory();
  SURFOBJ& s = surface->object;
  s.dhsurf = dhsurf;
  s.hsurf = surface;
  s.sizlBitmap = size;
  s.iUniq = gUniq++;
  s.iBitmapFormat = format;
  s.iType = STYPE_DEVICE;
  return surface;
}

// Replaces the earlier device and hooks instead of merging with them.
int32_t EngAssociateSurface(HSURF surface, HDEV device, uint32_t hooks) {
  if (surface == nullptr) return 0;
  surface->object.hdev = device;
  surface->hooks = hooks;
  // Only bitmaps are recorded as a device's band, and the latest one associated wins; a device
  // surface has no bits to offer there.
  if (surface->object.iType == STYPE_BITMAP && device != nullptr) {
    std::lock_guard<std::mutex> lock(gBandMutex);
    gDeviceBitmaps[device] = surface;
  }
  return 1;
}

uint32_t EngSurfaceHooks(HSURF surface) { return surface != nullptr ? surface->hooks : 0; }
// Locking keeps no count: the pointer leads into the record itself and is good only until
// EngDeleteSurface. That is why unlocking has nothing to do.
SURFOBJ* EngLockSurface(HSURF surface) { return surface != nullptr ? &surface->object : nullptr; }
void EngUnlockSurface(SURFOBJ*) {}

HSURF EngDeviceBitmap(HDEV device) {
  std::lock_guard<std::mutex> lock(gBandMutex);
  auto it = gDeviceBitmaps.find(device);
  return it != gDeviceBitmaps.end() ? it->second : nullptr;
}

int32_t EngDeleteSurface(HSURF surface) {
  if (surface == nullptr) return 0;
  {
    // The map is purged before the delete so that EngDeviceBitmap cannot hand out a freed surface.
    // The whole map is walked because one surface may be associated with several devices.
    std::lock_guard<std::mutex> lock(gBandMutex);
    for (auto it = gDeviceBitmaps.begin(); it != gDeviceBitmaps.end();)
      it = it->second == surface ? gDeviceBitmaps.erase(it) : std::next(it);
  }
  delete surface;
  return 1;
}

int32_t EngMarkBandingSurface(HSURF surface) {
  if (surface == nullptr) return 0;
  surface->banding = true;
  return 1;
}

bool EngIsBandingSurface(HSURF surface) { return surface != nullptr && surface->banding; }

HPALETTE EngCreatePalette(uint32_t mode, uint32_t count, const uint32_t* colours, uint32_t red, uint32_t green,
                          uint32_t blue) {
  if (mode != PAL_INDEXED && mode != PAL_BITFIELDS && mode != PAL_RGB && mode != PAL_BGR) return nullptr;
  // An indexed palette needs 1 to 65536 colours; the other modes ignore `colours` and `count`.
  if (mode == PAL_INDEXED && (count == 0 || count > 65536 || colours == nullptr)) return nullptr;
  auto* palette = new (std::nothrow) EnginePalette;
  if (palette == nullptr) return RefusedForMemory();
  palette->mode = mode;
  if (mode == PAL_INDEXED) palette->entries.assign(colours, colours + count);
  palette->masks[0] = red;
  palette->masks[1] = green;
  palette->masks[2] = blue;
  return palette;
}

int32_t EngDeletePalette(HPALETTE palette) {
  if (palette == nullptr) return 0;
  delete palette;
  return 1;
}

uint32_t EngPaletteMode(HPALETTE palette) { return palette != nullptr ? palette->mode : 0; }
// Answers a copy, which stays usable after the palette is deleted.
std::vector<uint32_t> EngPaletteEntries(HPALETTE palette) {
  return palette != nullptr ? palette->entries : std::vector<uint32_t>();
}

// ---- transforms -------------------------------------------------------------------------

struct EngineXform : XFORMOBJ {
  double m[6] = {};  // m11 m12 m21 m22 dx dy
};

namespace {
// The cast is unchecked, so the object must have come from EngCreateXform.
EngineXform* XformOf(XFORMOBJ* xform) { return static_cast<EngineXform*>(xform); }
}

XFORMOBJ* EngCreateXform(double m11, double m12, double m21, double m22, double dx, double dy) {
  auto* xform = new (std::nothrow) EngineXform;
  if (xform == nullptr) return RefusedForMemory();
  const double m[6] = {m11, m12, m21, m22, dx, dy};
  std::memcpy(xform->m, m, sizeof(m));
  return xform;
}

void EngDeleteXform(XFORMOBJ* xform) { delete XformOf(xform); }

// Writes the six elements and classes the matrix from the most general kind down. Each test relies
// on the ones before it: a scale of 2 with an offset of 5 answers GX_SCALE, not GX_OFFSET. Null
// arguments answer GX_GENERAL with nothing written.
uint32_t XFORMOBJ_iGetFloatObjXform(XFORMOBJ* xform, FLOATOBJ_XFORM* matrix) {
  if (xform == nullptr || matrix == nullptr) return GX_GENERAL;
  const double* m = XformOf(xform)->m;
  FLOATOBJ* out[] = {&matrix->eM11, &matrix->eM12, &matrix->eM21, &matrix->eM22, &matrix->eDx, &matrix->eDy};
  for (int i = 0; i < 6; ++i) FLOATOBJ_SetDouble(out[i], m[i]);
  if (m[1] != 0 || m[2] != 0) return GX_GENERAL;
  if (m[0] != 1 || m[3] != 1) return GX_SCALE;
  return m[4] != 0 || m[5] != 0 ? GX_OFFSET : GX_IDENTITY;
}

int32_t XFORMOBJ_bApplyXform(XFORMOBJ* xform, uint32_t mode, uint32_t count, const void* in, void* out,
                             int32_t inverse) {
  if (xform == nullptr || in == nullptr || out == nullptr || (mode != XF_LTOL && mode != XF_LTOFX)) return 0;
  double m[6];
  std::memcpy(m, XformOf(xform)->m, sizeof(m));
  if (inverse) {
    double det = m[0] * m[3] - m[1] * m[2];
    // A singular matrix has no inverse, so nothing is converted.
    if (det == 0) return 0;
    double a = m[3] / det, b = -m[1] / det, c = -m[2] / det, d = m[0] / det;
    // The inverse offset is the old offset sent through the inverted 2x2 part and negated. With
    // scale 2 and offset 10, a = 0.5 and dx = -5, so 30 goes back to 10.
    double dx = -(m[4] * a + m[5] * c), dy = -(m[4] * b + m[5] * d);
    double inv[6] = {a, b, c, d, dx, dy};
    std::memcpy(m, inv, sizeof(m));
  }
  const auto* source = static_cast<const POINTL*>(in);
  // XF_LTOFX answers 28.4 fixed point, with 16 steps to the unit: 1.5 becomes 24. The input is
  // whole-number POINTL in both modes.
  double scale = mode == XF_LTOFX ? 16.0 : 1.0;
  for (uint32_t i = 0; i < count; ++i) {
    double x = source[i].x, y = source[i].y;
    double tx = (m[0] * x + m[2] * y + m[4]) * scale, ty = (m[1] * x + m[3] * y + m[5]) * scale;
    // Written as a negated "less than" so that NaN is refused along with values too large for
    // int32_t. It must precede the conversion below. Points before the refused one have already
    // been written.
    if (!(std::fabs(tx) < 2147483647.0 && std::fabs(ty) < 2147483647.0)) return 0;
    // lround takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    auto x1 = static_cast<int32_t>(std::lround(tx)), y1 = static_cast<int32_t>(std::lround(ty));
    if (mode == XF_LTOFX) {
      static_cast<POINTFIX*>(out)[i] = POINTFIX{x1, y1};
    } else {
      static_cast<POINTL*>(out)[i] = POINTL{x1, y1};
    }
  }
  return 1;
}

// ---- colour translation -----------------------------------------------------------------

struct EngineXlate : XLATEOBJ {
  // pulXlate points into this vector, so it must not be resized once the translation is built.
  std::vector<uint32_t> table;
};

XLATEOBJ* EngCreateXlate(const std::vector<uint32_t>& table) {
  auto* xlate = new (std::nothrow) EngineXlate;
  if (xlate == nullptr) return RefusedForMemory();
  xlate->table = table;
  xlate->iUniq = gUniq++;
  // An empty table means no translation at all: colours then pass through XLATEOBJ_iXlate
  // unchanged.
  xlate->flXlate = table.empty() ? XO_TRIVIAL : XO_TABLE;
  xlate->cEntries = static_cast<uint32_t>(table.size());
  xlate->pulXlate = table.empty() ? nullptr : xlate->table.data();
  return xlate;
}

void EngDeleteXlate(XLATEOBJ* xlate) { delete static_cast<EngineXlate*>(xlate); }

uint32_t XLATEOBJ_iXlate(XLATEOBJ* xlate, uint32_t colour) {
  if (xlate == nullptr || (xlate->flXlate & XO_TRIVIAL)) return colour;
  // An index beyond the table answers 0 instead of reading past its end.
  return colour < xlate->cEntries ? xlate->pulXlate[colour] : 0;
}

uint32_t* XLATEOBJ_piVector(XLATEOBJ* xlate) { return xlate != nullptr ? xlate->pulXlate : nullptr; }

// ---- brushes ----------------------------------------------------------------------------

struct EngineBrush : BRUSHOBJ {
  // Borrowed: deleting or resetting the brush does not delete the pattern surface.
  HSURF pattern = nullptr;
  EngRealizeBrush realize = nullptr;
  void* context = nullptr;
  // The memory behind pvRbrush when it came from BRUSHOBJ_pvAllocRbrush; the two must change
  // together.
  std::unique_ptr<uint8_t[]> realisation;
  std::vector<uint32_t> palette;  // the translation's colours; empty: natural
};

namespace {
EngineBrush* BrushOf(BRUSHOBJ* brush) { return static_cast<EngineBrush*>(brush); }
}

BRUSHOBJ* EngCreateSolidBrush(uint32_t colour) {
  auto* brush = new (std::nothrow) EngineBrush;
  if (brush == nullptr) return RefusedForMemory();
  brush->iSolidColor = colour;
  return brush;
}

// Turns an existing brush of either kind into a solid one without allocating a new record.
void EngResetSolidBrush(BRUSHOBJ* brush, uint32_t colour) {
  if (brush == nullptr) return;
  EngineBrush* engine = BrushOf(brush);
  engine->iSolidColor = colour;
  // Cleared along with the buffer released below, or the brush would keep a pointer to freed
  // memory.
  engine->pvRbrush = nullptr;
  engine->flColorType = 0;
  engine->pattern = nullptr;
  engine->realize = nullptr;
  engine->context = nullptr;
  engine->realisation.reset();
  engine->palette.clear();
}

BRUSHOBJ* EngCreatePatternBrush(HSURF pattern, EngRealizeBrush realize, void* context, XLATEOBJ* xlate) {
  auto* brush = new (std::nothrow) EngineBrush;
  if (brush == nullptr) return RefusedForMemory();
  brush->pattern = pattern;
  brush->realize = realize;
  brush->context = context;
  // A copy: the caller may delete its translation before the brush.
  if (xlate != nullptr && !(xlate->flXlate & XO_TRIVIAL) && xlate->pulXlate != nullptr && xlate->cEntries > 0) {
    // The vector throws when memory runs out, unlike the nothrow allocation above, so the
    // half-built brush is deleted here.
    try {
      brush->palette.assign(xlate->pulXlate, xlate->pulXlate + xlate->cEntries);
    } catch (const std::bad_alloc&) {
      delete brush;
      return nullptr;
    }
  }
  return brush;
}

void EngDeleteBrush(BRUSHOBJ* brush) { delete BrushOf(brush); }
HSURF EngBrushPattern(BRUSHOBJ* brush) { return brush != nullptr ? BrushOf(brush)->pattern : nullptr; }

// The pointer leads into the brush and lasts until the brush is reset or deleted. `count`, when
// given, is written even for a null brush, as 0.
const uint32_t* EngBrushPalette(BRUSHOBJ* brush, uint32_t* count) {
  const EngineBrush* engine = brush != nullptr ? BrushOf(brush) : nullptr;
  const bool any = engine != nullptr && !engine->palette.empty();
  if (count != nullptr) *count = any ? static_cast<uint32_t>(engine->palette.size()) : 0;
  return any ? engine->palette.data() : nullptr;
}

void* BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* brush, uint32_t bytes) {
  if (brush == nullptr || bytes == 0 || bytes > 0x7FFFFFFF) return nullptr;
  EngineBrush* engine = BrushOf(brush);
  // Frees any earlier realisation, so pointers obtained before this call become stale. If the
  // allocation fails, pvRbrush becomes null too.
  engine->realisation.reset(new (std::nothrow) uint8_t[bytes]());
  brush->pvRbrush = engine->realisation.get();
  return brush->pvRbrush;
}

void* BRUSHOBJ_pvGetRbrush(BRUSHOBJ* brush) {
  if (brush == nullptr) return nullptr;
  EngineBrush* engine = BrushOf(brush);
  // The pattern is realised on first use: the callback runs only while pvRbrush is null, and later
  // calls reuse the result. A callback that answers 0 makes the call fail.
  if (brush->pvRbrush == nullptr && engine->realize != nullptr && !engine->realize(brush, engine->context)) {
    return nullptr;
  }
  return brush->pvRbrush;
}

uint32_t BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* brush) { return brush != nullptr ? brush->iSolidColor : 0xFFFFFFFF; }
