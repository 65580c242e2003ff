// Row reading of bitmap bodies: one row of any stored layout converted into
// the depth and colour order the raster pipeline asks for. The row and the
// columns are checked against the geometry and the data before anything is
// read, and only the bytes holding the asked columns are touched.
#include <algorithm>
#include <cstring>
#include <utility>

#include "pipeline/bitmapimp.h"

namespace {

uint32_t Scale(uint32_t value, uint8_t count) {
  if (count == 0) return 0;
  if (count == 8) return std::min<uint32_t>(value, 255);
  if (count > 8) {
    uint64_t divisor = ((uint64_t{1} << std::min<uint8_t>(count, 32)) - 1) / 255;
    return static_cast<uint32_t>(std::min<uint64_t>(value / divisor, 255));
  }
  uint32_t factor = 255 / ((1u << count) - 1);
  return std::min<uint32_t>(value * factor, 255);
}

uint8_t GetBit(const uint8_t* row, uint32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

uint8_t GetNibble(const uint8_t* row, uint32_t x) { return (x & 1) == 0 ? row[x >> 1] >> 4 : row[x >> 1] & 0x0F; }

void SetNibble(uint8_t* out, uint32_t i, uint8_t value) {
  uint8_t& byte = out[i >> 1];
  byte = (i & 1) == 0 ? static_cast<uint8_t>((byte & 0x0F) | (value << 4))
                      : static_cast<uint8_t>((byte & 0xF0) | (value & 0x0F));
}

}  // namespace

bool GBitmapImp::ReadableLayout() const {
  if (planes_ == 3) return bitsPerPixel_ == 1 || bitsPerPixel_ == 8;
  return planes_ == 1 && (bitsPerPixel_ == 1 || bitsPerPixel_ == 4 || bitsPerPixel_ == 8 ||
                          bitsPerPixel_ == 16 || bitsPerPixel_ == 24 || bitsPerPixel_ == 32);
}

bool GBitmapImp::RowOffset(uint32_t row, uint64_t& offset) const {
  uint32_t stored = bottomUp_ != 0 ? GetHeight() - row - 1 : row;
  const uint64_t planeBytes = uint64_t{planes_} * rowStride_;
  if (rowsPerSegment_ == 0) {
    offset = stored * planeBytes;
  } else {
    // Rows are laid out in 64 KB segments, `rowsPerSegment` to a segment.
    offset = uint64_t{segmentIncrement_} * (stored / rowsPerSegment_) * 65536 +
             (planeBytes * (stored % rowsPerSegment_)) % 65536;
  }
  uint64_t end = offset + uint64_t{planes_ - 1u} * rowStride_ + rowBytes_;
  return end <= dataLength_;
}

uint8_t GBitmapImp::Gray(uint32_t red, uint32_t green, uint32_t blue) const {
  if (gray_ == nullptr || gray_ == &FixedGray) return static_cast<uint8_t>((30 * red + 59 * green + 11 * blue) / 100);
  static const GGrayState kDefaultState;
  return static_cast<uint8_t>(gray_(grayState_ != nullptr ? *grayState_ : kDefaultState, static_cast<uint8_t>(red),
                                    static_cast<uint8_t>(green), static_cast<uint8_t>(blue)) &
                              0xFF);
}

uint32_t GBitmapImp::SpanLength(uint32_t x0, uint32_t x1, int32_t kind) const {
  if (x1 <= x0) return 0;
  bool gray = GetBitsPerPixel() == 24 && (kind == 0 || kind == 1 || kind == 4);
  return gray ? x1 - x0 : GetRowBytes(x0, x1);
}

uint32_t GBitmapImp::GetSpan(std::span<uint8_t> out, uint32_t x0, uint32_t x1, uint32_t row, int32_t kind) const {
  if (compression_ != kUncompressed || data_ == nullptr || !ReadableLayout()) return 0;
  if (x0 >= x1 || x1 > GetWidth() || row >= GetHeight()) return 0;
  const uint32_t length = SpanLength(x0, x1, kind);
  uint64_t offset = 0;
  if (out.size() < length || !RowOffset(row, offset)) return 0;
  const bool gray = GetBitsPerPixel() == 24 && (kind == 0 || kind == 1 || kind == 4);
  const bool swap = (kind == kSpanSwap) != (rgbOrder_ == 1);
  ConvertRow(data_ + offset, out.data(), x0, x1, gray, swap);
  if (mirror_ != 0) Mirror(out.data(), x1 - x0, gray ? 8 : GetBitsPerPixel());
  return length;
}

void GBitmapImp::ConvertRow(const uint8_t* src, uint8_t* out, uint32_t x0, uint32_t x1, bool gray,
                            bool swap) const {
  const uint32_t n = x1 - x0;
  const uint8_t* plane1 = src + rowStride_;
  const uint8_t* plane2 = src + 2 * size_t{rowStride_};
  // Red is the first stored byte when the data are red first.
  auto grayOfBytes = [this](uint32_t b0, uint32_t b1, uint32_t b2) {
    return rgbOrder_ == 1 ? Gray(b0, b1, b2) : Gray(b2, b1, b0);
  };

  if (planes_ == 3 && bitsPerPixel_ == 1) {
    const uint32_t bytes = (n + 1) / 2;
    std::memset(out, 0x77, bytes);
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t x = x0 + i;
      uint8_t b0 = GetBit(src, x), b1 = GetBit(plane1, x), b2 = GetBit(plane2, x);
      if (swap) std::swap(b0, b2);
      SetNibble(out, i, static_cast<uint8_t>(b0 << 2 | b1 << 1 | b2));
    }
    return;
  }
  if (planes_ == 3) {  // 8 bits in three planes
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t x = x0 + i;
      if (gray) {
        out[i] = grayOfBytes(src[x], plane1[x], plane2[x]);
      } else {
        out[3 * i] = swap ? plane2[x] : src[x];
        out[3 * i + 1] = plane1[x];
        out[3 * i + 2] = swap ? src[x] : plane2[x];
      }
    }
    return;
  }
  switch (bitsPerPixel_) {
    case 1: {
      const uint32_t bytes = (n + 7) / 8;
      const uint32_t first = x0 >> 3, last = (x1 - 1) >> 3, shift = x0 & 7;
      for (uint32_t i = 0; i < bytes; ++i) {
        uint32_t index = first + i;
        uint32_t value = uint32_t{src[index]} << shift;
        if (shift != 0 && index + 1 <= last) value |= src[index + 1] >> (8 - shift);
        out[i] = static_cast<uint8_t>(value);
      }
      if (n % 8 != 0) out[bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - n % 8));
      return;
    }
    case 4: {
      const uint32_t bytes = (n + 1) / 2;
      if ((x0 & 1) == 0) {
        std::memcpy(out, src + x0 / 2, bytes);
        if ((n & 1) != 0) out[bytes - 1] &= 0xF0;
      } else {
        std::memset(out, 0, bytes);
        for (uint32_t i = 0; i < n; ++i) SetNibble(out, i, GetNibble(src, x0 + i));
      }
      return;
    }
    case 8:
      std::memcpy(out, src + x0, n);
      return;
    case 24: {
      const uint8_t* p = src + 3 * size_t{x0};
      for (uint32_t i = 0; i < n; ++i, p += 3) {
        if (gray) {
          out[i] = grayOfBytes(p[0], p[1], p[2]);
        } else if (swap) {
          out[3 * i] = p[2], out[3 * i + 1] = p[1], out[3 * i + 2] = p[0];
        } else {
          out[3 * i] = p[0], out[3 * i + 1] = p[1], out[3 * i + 2] = p[2];
        }
      }
      return;
    }
    case 16:
    case 32: {
      const uint32_t size = bitsPerPixel_ / 8;
      const uint8_t* p = src + size_t{size} * x0;
      for (uint32_t i = 0; i < n; ++i, p += size) {
        uint32_t pixel = p[0] | uint32_t{p[1]} << 8;
        if (size == 4) pixel |= uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
        uint32_t c[3];
        for (int k = 0; k < 3; ++k) c[k] = Scale((pixel & channels_[k].mask) >> channels_[k].shift, channels_[k].count);
        if (gray) {
          // 32-bit pixels hold red in the first channel whatever the order.
          bool redFirst = size == 4 || rgbOrder_ == 1;
          out[i] = redFirst ? Gray(c[0], c[1], c[2]) : Gray(c[2], c[1], c[0]);
        } else {
          out[3 * i] = static_cast<uint8_t>(swap ? c[0] : c[2]);
          out[3 * i + 1] = static_cast<uint8_t>(c[1]);
          out[3 * i + 2] = static_cast<uint8_t>(swap ? c[2] : c[0]);
        }
      }
      return;
    }
    default:
      return;
  }
}

void GBitmapImp::Mirror(uint8_t* out, uint32_t pixels, uint32_t bits) const {
  if (pixels < 2) return;
  switch (bits) {
    case 1:
      for (uint32_t i = 0, j = pixels - 1; i < j; ++i, --j) {
        uint8_t a = GetBit(out, i), b = GetBit(out, j);
        if (a == b) continue;
        out[i >> 3] ^= static_cast<uint8_t>(0x80 >> (i & 7));
        out[j >> 3] ^= static_cast<uint8_t>(0x80 >> (j & 7));
      }
      return;
    case 4:
      for (uint32_t i = 0, j = pixels - 1; i < j; ++i, --j) {
        uint8_t a = GetNibble(out, i), b = GetNibble(out, j);
        SetNibble(out, i, b);
        SetNibble(out, j, a);
      }
      return;
    case 8:
      std::reverse(out, out + pixels);
      return;
    default:  // 24
      for (uint32_t i = 0, j = pixels - 1; i < j; ++i, --j) std::swap_ranges(out + 3 * i, out + 3 * i + 3, out + 3 * j);
      return;
  }
}
