// Row compressors on rows built from fuzz input: every encoded row must stay
// within BufferSize (no byte past it is touched), decode back to the row with
// the decoders written from the published formats, and match the
// byte-at-a-time encoders packet for packet.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "raster/adaptivecompressor.h"
#include "raster/deltarowcompressor.h"
#include "raster/packbitscompressor.h"
// The decoders and byte-at-a-time encoders that check the output are not what
// is fuzzed: without coverage of their own they cost less per input and steer
// no input towards themselves.
#pragma clang attribute push(__attribute__((no_sanitize("coverage"))), apply_to = function)
#include "tests/raster/compressors/decoders.h"
#include "tests/raster/compressors/reference.h"
#pragma clang attribute pop

namespace {

using Bytes = std::vector<uint8_t>;

class FuzzRows : public GRasterStage {
 public:
  FuzzRows(int16_t width, uint8_t bpp, const std::vector<Bytes>& rows, uint8_t repeat)
      : width_(width), bpp_(bpp), rows_(rows), repeat_(repeat) {}
  int32_t ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat,
                     uint8_t& rows) override {
    y = static_cast<int16_t>(next_);
    if (next_ >= rows_.size()) {
      length = 0;
      return 0;
    }
    const Bytes& row = rows_[next_++];
    if (length < row.size()) return 1;
    std::memcpy(out, row.data(), row.size());
    length = static_cast<uint32_t>(row.size());
    repeat = repeat_;
    rows = 1;
    return 0;
  }
  uint32_t BufferSize() const override { return rows_.empty() ? 0 : uint32_t(rows_[0].size()); }
  GRect Bounds() const override { return GRect{0, 0, width_, static_cast<int16_t>(rows_.size())}; }
  uint8_t BitsPerPixel() const override { return bpp_; }

 private:
  int16_t width_;
  uint8_t bpp_;
  const std::vector<Bytes>& rows_;
  uint8_t repeat_;
  size_t next_ = 0;
};

[[noreturn]] void Fail() { __builtin_trap(); }

// Whether the bytes from `from` on all still hold `guard`; a check, not what
// is fuzzed, so without coverage probes of its own.
__attribute__((no_sanitize("coverage"))) bool Untouched(const Bytes& buffer, size_t from, uint8_t guard) {
  for (size_t i = from; i < buffer.size(); ++i)
    if (buffer[i] != guard) return false;
  return true;
}

// One row through `stage` into a buffer of exactly BufferSize bytes, with
// guard bytes behind it.
Bytes Pull(GRasterStage& stage, uint8_t* repeat = nullptr, uint8_t* rows = nullptr) {
  constexpr uint8_t kGuard = 0x5A;
  const uint32_t capacity = stage.BufferSize();
  Bytes buffer(capacity + 32, kGuard);
  int16_t y = 0;
  uint32_t length = capacity;
  uint8_t r = 0, n = 0;
  if (stage.ProcessRow(buffer.data(), y, length, r, n) != 0 || length > capacity) Fail();
  if (!Untouched(buffer, capacity, kGuard)) Fail();
  if (repeat) *repeat = r;
  if (rows) *rows = n;
  buffer.resize(length);
  return buffer;
}

// Whether `got` is `row` (complemented when `invert`) and `pad` zero bytes,
// compared in place: a copy per row costs more than the compressor's work.
__attribute__((no_sanitize("coverage"))) bool IsPadded(const Bytes& got, const Bytes& row, size_t pad,
                                                       bool invert) {
  if (got.size() != row.size() + pad) return false;
  const uint8_t mask = invert ? 0xFF : 0;
  for (size_t i = 0; i < row.size(); ++i)
    if (got[i] != (row[i] ^ mask)) return false;
  for (size_t i = row.size(); i < got.size(); ++i)
    if (got[i] != 0) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t flags = data[0];
  static const uint8_t kDepths[] = {1, 4, 8, 24};
  const uint8_t bpp = kDepths[flags & 3];
  const uint16_t alignment = (flags >> 2 & 1) ? 4 : 1;
  const bool invert = flags >> 3 & 1;
  const uint8_t repeat = static_cast<uint8_t>(1 + (flags >> 4 & 3));
  // The rows' bytes grow with the input (16 bytes of row per input byte), so
  // short inputs run quickly and long ones still reach the widest rows.
  const size_t budget = 16 * size;
  const int32_t widest = static_cast<int32_t>(std::min<size_t>(32767, budget * 8 / bpp));
  const int16_t width = static_cast<int16_t>(1 + (data[1] << 8 | data[2]) % widest);
  const size_t rowBytes = (size_t(width) * bpp + 7) / 8;
  const size_t rowLimit = std::clamp<size_t>(budget / rowBytes, 1, 24);
  const size_t pad = rowBytes % alignment ? alignment - rowBytes % alignment : 0;

  // Rows are patches on the row before: count, then per patch a 16-bit
  // offset, a length (high bit: fill with one byte) and the bytes.
  std::vector<Bytes> rows;
  Bytes row(rowBytes, 0);
  size_t at = 3;
  while (at < size && rows.size() < rowLimit) {
    const size_t patches = data[at++] & 3;
    for (size_t k = 0; k < patches && at + 3 <= size; ++k) {
      size_t offset = (size_t(data[at]) << 8 | data[at + 1]) % rowBytes;
      const uint8_t code = data[at + 2];
      at += 3;
      const size_t length = std::min<size_t>((code & 0x7F) * ((code & 0x40) ? 64 : 1) + 1, rowBytes - offset);
      if (code & 0x80) {
        if (at >= size) break;
        std::memset(row.data() + offset, data[at++], length);
      } else {
        for (size_t i = 0; i < length && at < size; ++i) row[offset++] = data[at++];
      }
    }
    rows.push_back(row);
  }
  if (rows.empty()) return 0;

  {
    FuzzRows source(width, bpp, rows, 1);
    GPackBitsCompressor compressor(alignment, invert);
    compressor.SetSource(&source);
    if (compressor.Init() != 1) Fail();
    for (const Bytes& r : rows) {
      const Bytes packed = Pull(compressor);
      if (packed != ReferencePackBits(r, pad, invert)) Fail();
      if (!invert && !IsPadded(UnpackBits(packed), r, pad, false)) Fail();
    }
  }
  {
    FuzzRows source(width, bpp, rows, 1);
    GDeltaRowCompressor compressor(alignment, invert, 1);
    compressor.SetSource(&source);
    if (compressor.Init() == 1) {
      Bytes seed(rowBytes, 0), decoded(rowBytes, 0);
      for (const Bytes& r : rows) {
        const Bytes encoded = Pull(compressor);
        if (encoded.size() < 2 || size_t(encoded[0] | encoded[1] << 8) != encoded.size() - 2) Fail();
        const Bytes expected = ReferenceDeltaRow(r, seed, invert);
        if (!std::equal(encoded.begin() + 2, encoded.end(), expected.begin(), expected.end())) Fail();
        if (!invert) {
          ApplyDeltaRow(encoded, 2, encoded.size(), decoded);
          if (decoded != r) Fail();
        }
      }
    } else if (rowBytes + (rowBytes + 7) / 8 <= 0xFFFF) {
      Fail();
    }
  }
  if (!invert) {
    FuzzRows source(width, bpp, rows, repeat);
    GAdaptiveCompressor compressor(alignment, 0);
    compressor.SetSource(&source);
    if (compressor.Init() == 1) {
      compressor.ResetSeedRow();
      Bytes seed(rowBytes + pad, 0);
      for (const Bytes& r : rows) {
        uint8_t outRepeat = 0, outRows = 0;
        const Bytes encoded = Pull(compressor, &outRepeat, &outRows);
        const auto decoded = DecodeAdaptive(encoded, seed);
        if (decoded.size() != repeat || outRows != repeat || outRepeat != 1) Fail();
        for (const Bytes& d : decoded)
          if (!std::equal(r.begin(), r.end(), d.begin())) Fail();
      }
    }
  }
  {
    FuzzRows source(width, bpp, rows, 1);
    GNullCompressor compressor(alignment, invert);
    compressor.SetSource(&source);
    if (compressor.Init() != 1) Fail();
    for (const Bytes& r : rows)
      if (!IsPadded(Pull(compressor), r, pad, invert)) Fail();
  }
  return 0;
}
