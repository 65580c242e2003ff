// Row reading of bitmap bodies: one row of any stored layout converted into
// the depth and colour order the raster pipeline asks for. The row and the
// columns are checked against the geometry and the data before anything is
// read, and only the bytes holding the asked columns are touched.
//
// Rows convert at memory speed: every choice (layout, colour order, gray
// function, channel scaling) is made once per row, and each inner loop is a
// plain loop over pixels without branches or calls that the compiler turns
// into vector code (built twice, see bitmaprows.h).
#include <algorithm>
#include <cstring>
#include <utility>

#include "pipeline/bitmapimp.h"
#include "pipeline/bitmaprows.h"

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

uint8_t ReverseBits(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// The bytes in reverse order, each turned by `flip`, in one pass.
template <class Flip>
PRN_ROW_LOOP void ReverseBytes(uint8_t* out, size_t bytes, Flip flip) {
  for (size_t i = 0, j = bytes - 1; i < j; ++i, --j) {
    const uint8_t first = out[i];
    out[i] = flip(out[j]);
    out[j] = flip(first);
  }
  if (bytes % 2 != 0) out[bytes / 2] = flip(out[bytes / 2]);
}

// The bytes moved left by `shift` bits (1 to 7), each taking the next one's
// high bits; the last one's low bits become 0.
PRN_ROW_LOOP void ShiftBytesLeft(uint8_t* out, size_t bytes, uint32_t shift) {
  for (size_t i = 0; i + 1 < bytes; ++i) out[i] = static_cast<uint8_t>(out[i] << shift | out[i + 1] >> (8 - shift));
  out[bytes - 1] = static_cast<uint8_t>(out[bytes - 1] << shift);
}

// 24-bit pixels in reverse order.
PRN_ROW_LOOP void ReverseTriples(uint8_t* out, uint32_t pixels) {
  for (uint32_t i = 0, j = pixels - 1; i < j; ++i, --j) {
    uint8_t* a = out + 3 * size_t{i};
    uint8_t* b = out + 3 * size_t{j};
    const uint8_t a0 = a[0], a1 = a[1], a2 = a[2];
    a[0] = b[0], a[1] = b[1], a[2] = b[2];
    b[0] = a0, b[1] = a1, b[2] = a2;
  }
}

// Pixels of `bits` (1 or 4) reversed a byte at a time: the bytes in reverse
// order, each byte's pixels reversed, then the row moved back by the pad
// that now leads it. The pad bits behind the last pixel stay as they were.
void ReversePackedPixels(uint8_t* out, uint32_t pixels, uint32_t bits) {
  // In 64 bits: a row of 2^30 4-bit pixels would wrap.
  const uint64_t rowBits = uint64_t{pixels} * bits;
  const size_t bytes = static_cast<size_t>((rowBits + 7) / 8);
  const uint32_t pad = static_cast<uint32_t>(8 * uint64_t{bytes} - rowBits);
  const uint8_t padMask = static_cast<uint8_t>((1u << pad) - 1);
  const uint8_t kept = out[bytes - 1] & padMask;
  if (bits == 1)
    ReverseBytes(out, bytes, [](uint8_t b) { return ReverseBits(b); });
  else
    ReverseBytes(out, bytes, [](uint8_t b) { return static_cast<uint8_t>(b << 4 | b >> 4); });
  if (pad != 0) ShiftBytesLeft(out, bytes, pad);
  out[bytes - 1] = static_cast<uint8_t>((out[bytes - 1] & ~padMask) | kept);
}

// 32-bit pixels without bit fields, and with the usual ones.
constexpr std::array<GBitmapImp::Channel, 3> kStandard32{
    GBitmapImp::Channel{0xFF0000, 16, 8}, GBitmapImp::Channel{0xFF00, 8, 8}, GBitmapImp::Channel{0xFF, 0, 8}};

namespace rows {

// The gray methods as inline operations on one pixel. Each gives what the
// method's function gives, in its low byte.
struct FixedGrayOp {
  uint8_t operator()(uint32_t red, uint32_t green, uint32_t blue) const {
    return static_cast<uint8_t>((30 * red + 59 * green + 11 * blue) / 100);
  }
};

// WeightedGray: the weighted sum rounded up by the shift, at most 255.
struct WeightedGrayOp {
  explicit WeightedGrayOp(const GGrayState& state)
      : red(state.RedWeight()),
        green(state.GreenWeight()),
        blue(state.BlueWeight()),
        shift(std::min<uint32_t>(state.Shift(), 20)),
        round((1u << shift) - 1) {}
  uint8_t operator()(uint32_t r, uint32_t g, uint32_t b) const {
    return static_cast<uint8_t>(std::min<uint32_t>((r * red + g * green + b * blue + round) >> shift, 255));
  }
  uint32_t red, green, blue, shift, round;
};

// TableGray: called directly, its tables being the job's.
struct TableGrayOp {
  uint8_t operator()(uint32_t r, uint32_t g, uint32_t b) const {
    return static_cast<uint8_t>(TableGray(*state, static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                                          static_cast<uint8_t>(b)) &
                                0xFF);
  }
  const GGrayState* state;
};

// Any other method: called, but chosen once per row like the others.
struct CallGrayOp {
  uint8_t operator()(uint32_t r, uint32_t g, uint32_t b) const {
    return static_cast<uint8_t>(function(*state, static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                                         static_cast<uint8_t>(b)) &
                                0xFF);
  }
  GGrayFunction function;
  const GGrayState* state;
};

// Pixels of kStride bytes with red at byte kRed, green at 1, blue at 2 - kRed.
template <size_t kStride, size_t kRed, class Op>
PRN_ROW_LOOP void GrayInterleaved(const uint8_t* __restrict p, uint8_t* __restrict out, size_t n, Op op) {
  for (size_t i = 0; i < n; ++i) out[i] = op(p[kStride * i + kRed], p[kStride * i + 1], p[kStride * i + 2 - kRed]);
}

template <class Op>
PRN_ROW_LOOP void GrayPlanar(const uint8_t* __restrict red, const uint8_t* __restrict green,
                             const uint8_t* __restrict blue, uint8_t* __restrict out, size_t n, Op op) {
  for (size_t i = 0; i < n; ++i) out[i] = op(red[i], green[i], blue[i]);
}

// Five 3-byte pixels per 16-byte shuffle, each reversed; the 16th byte
// written is the next pixel's first, rewritten in the next step. Answers the
// pixels done (the rest, at least one, are left to the caller).
inline size_t ReverseFives(const uint8_t* __restrict p, uint8_t* __restrict out, size_t n) {
  typedef uint8_t Bytes16 __attribute__((vector_size(16)));
  size_t i = 0;
  for (; i + 6 <= n; i += 5) {
    Bytes16 v;
    std::memcpy(&v, p + 3 * i, 16);
    v = __builtin_shufflevector(v, v, 2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::memcpy(out + 3 * i, &v, 16);
  }
  return i;
}

#if defined(__clang__) && defined(__x86_64__)
// The shuffle is one instruction with SSSE3 and a long sequence without;
// clang builds no second copy of the row loops (see bitmaprows.h), so this
// one is chosen by hand. Reversed 24-bit rows are what every colour band
// and photo sends.
__attribute__((target("ssse3"))) PRN_ROW_LOOP size_t ReverseFivesSsse3(const uint8_t* __restrict p,
                                                                      uint8_t* __restrict out, size_t n) {
  return ReverseFives(p, out, n);
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

// The first three bytes of each kStride-byte pixel, reversed or not.
template <size_t kStride, bool kReverse>
PRN_ROW_LOOP void Triples(const uint8_t* __restrict p, uint8_t* __restrict out, size_t n) {
  constexpr size_t kFirst = kReverse ? 2 : 0;
  size_t i = 0;
  if constexpr (kStride == 3 && kReverse) {
#if defined(__clang__) && defined(__x86_64__)
    i = HasSsse3() ? ReverseFivesSsse3(p, out, n) : ReverseFives(p, out, n);
#else
    i = ReverseFives(p, out, n);
#endif
  }
  for (; i < n; ++i) {
    out[3 * i] = p[kStride * i + kFirst];
    out[3 * i + 1] = p[kStride * i + 1];
    out[3 * i + 2] = p[kStride * i + 2 - kFirst];
  }
}

PRN_ROW_LOOP void Interleave(const uint8_t* __restrict a, const uint8_t* __restrict b, const uint8_t* __restrict c,
                             uint8_t* __restrict out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    out[3 * i] = a[i];
    out[3 * i + 1] = b[i];
    out[3 * i + 2] = c[i];
  }
}

// n pixels of 1 bit starting `shift` bits into p, moved to bit 7 of out[0];
// the bits past the pixels in the last byte are cleared. Reads no byte
// beyond the one holding the last pixel.
PRN_ROW_LOOP void ShiftBits(const uint8_t* __restrict p, uint8_t* __restrict out, size_t n, uint32_t shift) {
  const size_t bytes = (n + 7) / 8;
  if (shift == 0) {
    std::memcpy(out, p, bytes);
  } else {
    for (size_t i = 0; i + 1 < bytes; ++i)
      out[i] = static_cast<uint8_t>(p[i] << shift | p[i + 1] >> (8 - shift));
    // The last byte takes bits from the next source byte only when pixels lie there.
    const size_t last = bytes - 1;
    const bool spills = shift + n > 8 * bytes;
    out[last] = static_cast<uint8_t>(p[last] << shift | (spills ? p[last + 1] >> (8 - shift) : 0));
  }
  if (n % 8 != 0) out[bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - n % 8));
}

// n pixels of 4 bits starting at the high (or, when `odd`, low) nibble of p[0].
PRN_ROW_LOOP void ShiftNibbles(const uint8_t* __restrict p, uint8_t* __restrict out, size_t n, bool odd) {
  const size_t pairs = n / 2;
  if (!odd) {
    std::memcpy(out, p, pairs);
    if (n % 2 != 0) out[pairs] = p[pairs] & 0xF0;
    return;
  }
  for (size_t i = 0; i < pairs; ++i) out[i] = static_cast<uint8_t>(p[i] << 4 | p[i + 1] >> 4);
  if (n % 2 != 0) out[pairs] = static_cast<uint8_t>(p[pairs] << 4);
}

constexpr size_t kChunkPixels = 256;
// Pixels per pixel byte from which filling byte tables pays.
constexpr size_t kTablePixelsPerByte = 48;

// Channels of 8 bits or fewer whose scaled values never reach past 255 (the
// usual layouts): a channel's scaled value is then linear in the pixel's
// bits, so a pixel's triple is the sum of one table entry per pixel byte,
// the triple's bytes in the lanes of a word, without carries between lanes.
// `Build` takes the channels in the order they are written.
struct ByteTables {
  // What Scale gives for values below 256.
  static uint32_t Factor(const GBitmapImp::Channel& c) {
    return c.count == 0 ? 0 : c.count >= 8 ? 1 : 255 / ((1u << c.count) - 1);
  }
  static bool Fits(const GBitmapImp::Channel& c) {
    const uint32_t largest = c.mask >> c.shift;
    return largest <= 255 && largest * Factor(c) <= 255;
  }
  static bool Fit(const std::array<GBitmapImp::Channel, 3>& channels) {
    return Fits(channels[0]) && Fits(channels[1]) && Fits(channels[2]);
  }
  bool Build(const GBitmapImp::Channel& c1, const GBitmapImp::Channel& c2, const GBitmapImp::Channel& c3,
             size_t bytes) {
    const GBitmapImp::Channel* channels[3] = {&c1, &c2, &c3};
    uint32_t factor[3];
    for (size_t k = 0; k < 3; ++k) {
      if (!Fits(*channels[k])) return false;
      factor[k] = Factor(*channels[k]);
    }
    for (size_t byte = 0; byte < bytes; ++byte) {
      for (uint32_t value = 0; value < 256; ++value) {
        const uint32_t bits = value << (8 * byte);
        uint32_t word = 0;
        for (size_t k = 0; k < 3; ++k)
          word |= ((bits & channels[k]->mask) >> channels[k]->shift) * factor[k] << (8 * k);
        table[byte][value] = word;
      }
    }
    return true;
  }
  uint32_t table[4][256];
};

// Pixels of kSize bytes into the triples the tables give.
template <size_t kSize>
PRN_ROW_LOOP void TableChannels(const uint8_t* __restrict p, uint8_t* __restrict out, size_t n, const ByteTables& t) {
  auto triple = [&](size_t i) {
    const uint8_t* pixel = p + kSize * i;
    uint32_t word = t.table[0][pixel[0]] + t.table[1][pixel[1]];
    if constexpr (kSize == 4) word += t.table[2][pixel[2]] + t.table[3][pixel[3]];
    return word;
  };
  if (n == 0) return;
  // One four-byte store per pixel (little-endian), its fourth byte
  // overwritten by the next pixel's; the last pixel's three bytes alone.
  for (size_t i = 0; i + 1 < n; ++i) {
    const uint32_t word = triple(i);
    std::memcpy(out + 3 * i, &word, 4);
  }
  const uint32_t last = triple(n - 1);
  out[3 * n - 3] = static_cast<uint8_t>(last);
  out[3 * n - 2] = static_cast<uint8_t>(last >> 8);
  out[3 * n - 1] = static_cast<uint8_t>(last >> 16);
}

// Pixel i of kSize bytes, little-endian.
template <size_t kSize>
uint32_t PixelAt(const uint8_t* p, size_t i) {
  uint32_t v = p[kSize * i] | uint32_t{p[kSize * i + 1]} << 8;
  if constexpr (kSize == 4) v |= uint32_t{p[kSize * i + 2]} << 16 | uint32_t{p[kSize * i + 3]} << 24;
  return v;
}

// Pixels of kSize bytes with any other channels into triples c1, c2, c3.
template <size_t kSize>
void SplitWideChannels(const uint8_t* __restrict p, uint8_t* __restrict out, size_t n,
                       const std::array<GBitmapImp::Channel, 3>& channels) {
  for (size_t i = 0; i < n; ++i) {
    const uint32_t v = PixelAt<kSize>(p, i);
    for (size_t k = 0; k < 3; ++k)
      out[3 * i + k] = static_cast<uint8_t>(Scale((v & channels[k].mask) >> channels[k].shift, channels[k].count));
  }
}

// Channels that fit the tables, pixel by pixel: the values the tables give
// (a channel read back with more than 8 bits on an 8-bit mask is not scaled
// down, as Scale would).
template <size_t kSize>
PRN_ROW_LOOP void LinearChannels(const uint8_t* __restrict p, uint8_t* __restrict out, size_t n,
                    const std::array<GBitmapImp::Channel, 3>& channels) {
  const uint32_t factor[3] = {ByteTables::Factor(channels[0]), ByteTables::Factor(channels[1]),
                              ByteTables::Factor(channels[2])};
  for (size_t i = 0; i < n; ++i) {
    const uint32_t v = PixelAt<kSize>(p, i);
    for (size_t k = 0; k < 3; ++k)
      out[3 * i + k] = static_cast<uint8_t>(((v & channels[k].mask) >> channels[k].shift) * factor[k]);
  }
}

// Three 1-bit planes into 4-bit pixels 0 a b c; a pad nibble is 7.
PRN_ROW_LOOP void PlanarBitsToNibbles(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* out, uint32_t x0,
                                      size_t n) {
  auto nibble = [&](size_t i) {
    const uint32_t x = x0 + static_cast<uint32_t>(i);
    return static_cast<uint8_t>(GetBit(a, x) << 2 | GetBit(b, x) << 1 | GetBit(c, x));
  };
  for (size_t i = 0; i + 1 < n; i += 2) out[i / 2] = static_cast<uint8_t>(nibble(i) << 4 | nibble(i + 1));
  if (n % 2 != 0) out[n / 2] = static_cast<uint8_t>(nibble(n - 1) << 4 | 0x07);
}

}  // namespace rows

using rows::PlanarBitsToNibbles;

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

// Runs `fn` with the operation of the body's gray method, chosen here once
// for the row.
template <class Fn>
void GBitmapImp::WithGrayOp(Fn&& fn) const {
  static const GGrayState kDefaultState;
  const GGrayState* state = grayState_ != nullptr ? grayState_ : &kDefaultState;
  if (gray_ == nullptr || gray_ == &FixedGray)
    fn(rows::FixedGrayOp{});
  else if (gray_ == &WeightedGray)
    fn(rows::WeightedGrayOp(*state));
  else if (gray_ == &TableGray)
    fn(rows::TableGrayOp{state});
  else
    fn(rows::CallGrayOp{gray_, state});
}

namespace {

// Kinds 0, 1 and 4 ask 24-bit images for gray bytes.
bool IsGraySpan(uint32_t bitsPerPixel, int32_t kind) {
  return bitsPerPixel == 24 && (kind == 0 || kind == 1 || kind == 4);
}

// A gray span has a byte a pixel, any other the image's own row bytes.
uint32_t SpanBytes(uint32_t bitsPerPixel, uint32_t pixels, bool gray) {
  return gray ? pixels : GBitmapImp::RowBytesFor(bitsPerPixel, pixels);
}

}  // namespace

uint32_t GBitmapImp::SpanLength(uint32_t x0, uint32_t x1, int32_t kind) const {
  if (x1 <= x0) return 0;
  const uint32_t bits = GetBitsPerPixel();
  return SpanBytes(bits, x1 - x0, IsGraySpan(bits, kind));
}

// Every row of a page passes here: the depth is worked out once per span.
uint32_t GBitmapImp::GetSpan(std::span<uint8_t> out, uint32_t x0, uint32_t x1, uint32_t row, int32_t kind) const {
  if (compression_ != kUncompressed || data_ == nullptr || !ReadableLayout()) return 0;
  if (x0 >= x1 || x1 > GetWidth() || row >= GetHeight()) return 0;
  const uint32_t bits = GetBitsPerPixel();
  const bool gray = IsGraySpan(bits, kind);
  const uint32_t length = SpanBytes(bits, x1 - x0, gray);
  uint64_t offset = 0;
  if (out.size() < length || !RowOffset(row, offset)) return 0;
  const bool swap = (kind == kSpanSwap) != (rgbOrder_ == 1);
  ConvertRow(data_ + offset, out.data(), x0, x1, gray, swap);
  if (mirror_ != 0) Mirror(out.data(), x1 - x0, gray ? 8 : bits);
  return length;
}

void GBitmapImp::ConvertRow(const uint8_t* src, uint8_t* out, uint32_t x0, uint32_t x1, bool gray,
                            bool swap) const {
  const size_t n = x1 - x0;
  const uint8_t* plane1 = src + rowStride_;
  const uint8_t* plane2 = src + 2 * size_t{rowStride_};

  if (planes_ == 3 && bitsPerPixel_ == 1) {
    PlanarBitsToNibbles(swap ? plane2 : src, plane1, swap ? src : plane2, out, x0, n);
    return;
  }
  if (planes_ == 3) {  // 8 bits in three planes; red is plane 0 when the data are red first
    const uint8_t* a = src + x0;
    const uint8_t* b = plane1 + x0;
    const uint8_t* c = plane2 + x0;
    if (gray) {
      WithGrayOp([&](auto op) { rows::GrayPlanar(rgbOrder_ == 1 ? a : c, b, rgbOrder_ == 1 ? c : a, out, n, op); });
    } else {
      rows::Interleave(swap ? c : a, b, swap ? a : c, out, n);
    }
    return;
  }
  switch (bitsPerPixel_) {
    case 1:
      rows::ShiftBits(src + (x0 >> 3), out, n, x0 & 7);
      return;
    case 4:
      rows::ShiftNibbles(src + (x0 >> 1), out, n, (x0 & 1) != 0);
      return;
    case 8:
      std::memcpy(out, src + x0, n);
      return;
    case 24:
      ConvertTriples<3>(src + 3 * size_t{x0}, out, n, gray, swap, rgbOrder_ == 1);
      return;
    case 16:
    case 32:
      ConvertChannels(src, out, x0, n, gray, swap);
      return;
    default:
      return;
  }
}

template <size_t kStride>
void GBitmapImp::ConvertTriples(const uint8_t* p, uint8_t* out, size_t n, bool gray, bool reverse,
                                bool redFirst) const {
  if (gray) {
    WithGrayOp([&](auto op) {
      if (redFirst)
        rows::GrayInterleaved<kStride, 0>(p, out, n, op);
      else
        rows::GrayInterleaved<kStride, 2>(p, out, n, op);
    });
  } else if (reverse) {
    rows::Triples<kStride, true>(p, out, n);
  } else if (kStride == 3) {
    std::memcpy(out, p, 3 * n);
  } else {
    rows::Triples<kStride, false>(p, out, n);
  }
}

void GBitmapImp::ConvertChannels(const uint8_t* src, uint8_t* out, uint32_t x0, size_t n, bool gray,
                                 bool swap) const {
  // 32-bit pixels hold red in the first channel whatever the order.
  const bool redFirst = bitsPerPixel_ == 32 || rgbOrder_ == 1;
  if (bitsPerPixel_ == 32 && channels_ == kStandard32) {
    // Bytes blue, green, red, unused: the channels are whole bytes.
    ConvertTriples<4>(src + 4 * size_t{x0}, out, n, gray, swap, false);
    return;
  }
  const size_t size = bitsPerPixel_ / 8;
  const uint8_t* first = src + size * size_t{x0};
  // Tables take 256 entries per pixel byte to fill, more than a short span
  // costs pixel by pixel; both give the same values.
  const bool fits = rows::ByteTables::Fit(channels_);
  const bool worthTables = n >= rows::kTablePixelsPerByte * size;
  // Colour from the usual channels: straight into the order asked for (c3,
  // c2, c1 unless swapped), in one pass.
  rows::ByteTables tables;
  const bool reverse = !swap;
  if (!gray && fits) {
    const std::array<Channel, 3> ordered = {channels_[reverse ? 2 : 0], channels_[1], channels_[reverse ? 0 : 2]};
    if (!worthTables) {
      if (size == 2)
        rows::LinearChannels<2>(first, out, n, ordered);
      else
        rows::LinearChannels<4>(first, out, n, ordered);
      return;
    }
    tables.Build(ordered[0], ordered[1], ordered[2], size);
    if (size == 2)
      rows::TableChannels<2>(first, out, n, tables);
    else
      rows::TableChannels<4>(first, out, n, tables);
    return;
  }
  // Otherwise the pixels are split into channel triples c1, c2, c3 a chunk
  // at a time, which then convert like 24-bit pixels stored c1 first.
  const bool tabled = fits && worthTables && tables.Build(channels_[0], channels_[1], channels_[2], size);
  uint8_t chunk[3 * rows::kChunkPixels];
  for (size_t done = 0; done < n;) {
    const size_t count = std::min(n - done, rows::kChunkPixels);
    const uint8_t* p = first + size * done;
    if (tabled && size == 2)
      rows::TableChannels<2>(p, chunk, count, tables);
    else if (tabled)
      rows::TableChannels<4>(p, chunk, count, tables);
    else if (fits && size == 2)
      rows::LinearChannels<2>(p, chunk, count, channels_);
    else if (fits)
      rows::LinearChannels<4>(p, chunk, count, channels_);
    else if (size == 2)
      rows::SplitWideChannels<2>(p, chunk, count, channels_);
    else
      rows::SplitWideChannels<4>(p, chunk, count, channels_);
    ConvertTriples<3>(chunk, gray ? out + done : out + 3 * done, count, gray, !swap, redFirst);
    done += count;
  }
}

void GBitmapImp::Mirror(uint8_t* out, uint32_t pixels, uint32_t bits) const {
  if (pixels < 2) return;
  switch (bits) {
    case 1:
    case 4:
      ReversePackedPixels(out, pixels, bits);
      return;
    case 8:
      ReverseBytes(out, pixels, [](uint8_t b) { return b; });
      return;
    default:  // 24
      ReverseTriples(out, pixels);
      return;
  }
}
