// Row compressors are the last stage of a raster pipeline: they pull a row
// from the stage before and hand the generator the row in the printer
// language's encoding.
//
// Every compressor checks the caller's capacity against BufferSize before it
// pulls, and its encoder still checks room once per packet, so a row never
// lands past the caller's buffer; a short buffer makes the stage answer 1
// (enlarge and ask again) with the row left in the source.
//
// The encoders run at page rates of hundreds of megabytes, so the scans for
// runs and changes look at 8 or 16 bytes at a time (the helpers below) and
// write whole packets through a raw cursor instead of byte by byte.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "raster/rasterstage.h"

class GRowCompressor : public GRasterStage {
 public:
  GRowCompressor(uint16_t alignment, int32_t invert);

  uint16_t Alignment() const { return alignment_; }
  bool Inverts() const { return invert_ != 0; }

 protected:
  // Row bytes and pad from the source's bounds and depth; false without a source.
  bool ComputeGeometry();
  // The source's row into rowBuffer_; returns the source's result code.
  int32_t PullRow(int16_t& y, uint32_t& length, uint8_t& repeat, uint8_t& rows);

  uint16_t alignment_;
  int32_t invert_;
  uint32_t rowBytes_ = 0;
  uint32_t pad_ = 0;
  // At least row bytes + pad long: PackBits writes its pad filler behind the row.
  std::vector<uint8_t> rowBuffer_;
};

// Output cursor that refuses to move past the end of its buffer. Encoders ask
// for room once per packet and then write through Cursor().
class GBoundedWriter {
 public:
  GBoundedWriter(uint8_t* data, uint32_t capacity) : data_(data), capacity_(capacity) {}
  bool Put(uint8_t byte) {
    if (size_ >= capacity_) return ok_ = false;
    data_[size_++] = byte;
    return true;
  }
  // True when `count` more bytes fit; otherwise the writer fails.
  bool Room(uint32_t count) {
    if (!ok_ || count > capacity_ - size_) return ok_ = false;
    return true;
  }
  uint8_t* Cursor() { return data_ + size_; }
  uint32_t Remaining() const { return capacity_ - size_; }
  void Advance(uint32_t count) { size_ += count; }
  void Fail() { ok_ = false; }
  uint8_t* At(uint32_t position) { return data_ + position; }
  uint32_t Size() const { return size_; }
  bool Ok() const { return ok_; }

 private:
  uint8_t* data_;
  uint32_t capacity_;
  uint32_t size_ = 0;
  bool ok_ = true;
};

// Word-at-a-time scans shared by the encoders. None reads outside [p, limit).
namespace rowscan {

static_assert(std::endian::native == std::endian::little, "scans take the first byte from the low bits");

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Index of the lowest zero byte of x, or 8 when none.
inline uint32_t FirstZeroByte(uint64_t x) {
  // Borrows can only flag bytes above a real zero byte, so the lowest flag is exact.
  const uint64_t flags = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
  return flags ? static_cast<uint32_t>(std::countr_zero(flags)) >> 3 : 8;
}

// Bytes from p equal to p[0], at most max (1 <= max <= limit - p).
inline uint32_t RunLength(const uint8_t* p, uint32_t max, const uint8_t* limit) {
  const uint64_t pattern = 0x0101010101010101ull * p[0];
  uint32_t i = 1;
  while (i < max && p + i + 8 <= limit) {
    const uint64_t x = Load64(p + i) ^ pattern;
    if (x != 0) {
      i += static_cast<uint32_t>(std::countr_zero(x)) >> 3;
      return i < max ? i : max;
    }
    i += 8;
  }
  while (i < max && p[i] == p[0]) ++i;
  return i < max ? i : max;
}

// First j in [from, end) with p[j] == p[j+1] == p[j+2], else end; p + end + 1 < limit.
inline uint32_t FindTriple(const uint8_t* p, uint32_t from, uint32_t end, const uint8_t* limit) {
  uint32_t j = from;
#if defined(__SSE2__)
  // 64 positions per step without a branch inside, so short literals cost
  // one well-predicted test.
  while (j < end && p + j + 66 <= limit) {
    uint64_t found = 0;
    for (int k = 0; k < 4; ++k) {
      const uint8_t* q = p + j + 16 * k;
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 2));
      const uint32_t bits = static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(b, c))));
      found |= static_cast<uint64_t>(bits) << (16 * k);
    }
    if (found != 0) {
      const uint32_t at = j + static_cast<uint32_t>(std::countr_zero(found));
      return at < end ? at : end;
    }
    j += 64;
  }
#endif
  while (j < end && p + j + 10 <= limit) {
    const uint64_t a = Load64(p + j), b = Load64(p + j + 1), c = Load64(p + j + 2);
    const uint32_t k = FirstZeroByte((a ^ b) | (b ^ c));
    if (k < 8) return j + k < end ? j + k : end;
    j += 8;
  }
  for (; j < end; ++j)
    if (p[j] == p[j + 1] && p[j + 1] == p[j + 2]) return j;
  return end;
}

// First i in [from, n) where a[i] != b[i], else n.
inline uint32_t FindDifference(const uint8_t* a, const uint8_t* b, uint32_t from, uint32_t n) {
  uint32_t i = from;
#if defined(__SSE2__)
  while (i + 32 <= n) {
    const __m128i e0 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
    const __m128i e1 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + 16)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 16)));
    const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(e0)) |
                          static_cast<uint32_t>(_mm_movemask_epi8(e1)) << 16;
    if (mask != 0xFFFFFFFFu) return i + static_cast<uint32_t>(std::countr_zero(~mask));
    i += 32;
  }
#endif
  while (i + 8 <= n) {
    const uint64_t x = Load64(a + i) ^ Load64(b + i);
    if (x != 0) return i + (static_cast<uint32_t>(std::countr_zero(x)) >> 3);
    i += 8;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Bit i set when a[i] != b[i], for the 64 bytes from a and b.
inline uint64_t DifferenceMask64(const uint8_t* a, const uint8_t* b) {
#if defined(__SSE2__)
  uint64_t equal = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i e = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * k)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k)));
    equal |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(e))) << (16 * k);
  }
  return ~equal;
#else
  uint64_t mask = 0;
  for (int k = 0; k < 8; ++k) {
    const uint64_t x = Load64(a + 8 * k) ^ Load64(b + 8 * k);
    // High bit of each byte set when the byte is non-zero, then gathered into 8 bits.
    const uint64_t high = (((x & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | x) & 0x8080808080808080ull;
    mask |= (((high >> 7) * 0x0102040810204080ull) >> 56) << (8 * k);
  }
  return mask;
#endif
}

// Copies count bytes, complemented when mask is 0xFF.
inline void CopyMasked(uint8_t* out, const uint8_t* in, uint32_t count, uint8_t mask) {
  if (mask == 0) {
    std::memcpy(out, in, count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(in[i] ^ mask);
}

// The same, in whole 16-byte blocks when the bytes past `count` may be read
// (below inLimit) and overwritten (below outLimit): the next packet covers them.
inline void CopyMasked(uint8_t* out, const uint8_t* in, uint32_t count, uint8_t mask,
                       const uint8_t* inLimit, const uint8_t* outLimit) {
#if defined(__SSE2__)
  const uint32_t whole = (count + 15) & ~15u;
  if (inLimit - in >= whole && outLimit - out >= whole) {
    const __m128i flip = _mm_set1_epi8(static_cast<char>(mask));
    for (uint32_t k = 0; k < whole; k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_xor_si128(v, flip));
    }
    return;
  }
#else
  (void)inLimit;
  (void)outLimit;
#endif
  CopyMasked(out, in, count, mask);
}

}  // namespace rowscan

// The row unencoded, optionally complemented, zero-padded to the alignment.
class GNullCompressor : public GRowCompressor {
 public:
  GNullCompressor(uint16_t alignment, int32_t invert) : GRowCompressor(alignment, invert) {}

  int32_t Init() override;
  int32_t ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat,
                     uint8_t& rows) override;
  uint32_t BufferSize() const override;
};
