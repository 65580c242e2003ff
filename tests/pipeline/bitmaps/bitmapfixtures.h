// Small hand-made bitmaps for the row-reading, run-length and stored-form
// tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "pipeline/bitmap.h"

namespace bmp {

using Bytes = std::vector<uint8_t>;

// The defaults describe a single 8-bit pixel in one plane without row padding, so a test sets only
// the fields it is about.
struct Layout {
  uint8_t bits = 8;
  uint8_t planes = 1;
  int16_t width = 1;
  int16_t height = 1;
  uint8_t alignment = 1;
  int32_t rgbOrder = 0;
  int32_t bottomUp = 0;
  int32_t mirror = 0;
  int32_t compression = 0;
  int32_t bitFields = 0;
  std::array<uint32_t, 3> masks{};
  uint16_t rowsPerSegment = 0;
  uint16_t segmentIncrement = 0;
  GPaletteTable* palette = nullptr;
};

// A description over an owned copy of `data`.
inline GBitmapDescription Describe(const Layout& l, const Bytes& data) {
  GBitmapDescription d;
  d.ownsData = 1;
  // Empty data still gets a one-byte allocation, so the pointer is never null while dataLength
  // stays 0.
  auto* copy = new uint8_t[data.empty() ? 1 : data.size()];
  if (!data.empty()) std::memcpy(copy, data.data(), data.size());
  d.data = copy;
  d.dataLength = static_cast<uint32_t>(data.size());
  d.rowAlignment = l.alignment;
  d.bounds = GRect{0, 0, l.width, l.height};
  d.bitsPerPixel = l.bits;
  d.planes = l.planes;
  d.rgbOrder = l.rgbOrder;
  d.compression = l.compression;
  d.palette = l.palette;
  d.bottomUp = l.bottomUp;
  d.mirror = l.mirror;
  d.bitFields = l.bitFields;
  d.masks = l.masks;
  d.segmentIncrement = l.segmentIncrement;
  d.rowsPerSegment = l.rowsPerSegment;
  return d;
}

inline GBitmap Make(const Layout& l, const Bytes& data) { return GBitmap(Describe(l, data)); }

// One row read whole or in part; empty when GetSpan delivers nothing.
inline Bytes Row(const GBitmap& bitmap, uint32_t row, int32_t kind, uint32_t x0, uint32_t x1) {
  // Four bytes per pixel plus 8 leave room beyond the widest pixel. The 0xEE fill makes bytes that
  // were counted but not written stand out. The comparison keeps a reversed range from wrapping to
  // a huge unsigned size.
  Bytes out(4 * (x1 > x0 ? x1 - x0 : 0) + 8, 0xEE);
  uint32_t n = bitmap.GetSpan(out, x0, x1, row, kind);
  out.resize(n);
  return out;
}

// The default range runs from column 0 to the right bound, which Describe sets to the width.
inline Bytes Row(const GBitmap& bitmap, uint32_t row, int32_t kind = 2) {
  return Row(bitmap, row, kind, 0, static_cast<uint32_t>(bitmap.GetBounds().right));
}

}  // namespace bmp
