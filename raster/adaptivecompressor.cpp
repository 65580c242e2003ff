#include "raster/adaptivecompressor.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {
constexpr uint8_t kUnencoded = 0;
constexpr uint8_t kPackBits = 2;
constexpr uint8_t kDeltaRow = 3;
constexpr uint8_t kDuplicateRow = 5;
// Block data lengths are 16-bit.
constexpr uint32_t kMaxBlockData = 0xFFFF;

// One pass over the row for both counts: bytes equal to the seed, and bytes
// equal to their left neighbour.
void CountEqual(const uint8_t* row, const uint8_t* seed, uint32_t n, uint32_t& seedEqual,
                uint32_t& runEqual) {
  uint32_t same = 0;
  uint32_t run = 0;
  uint32_t i = 0;
#if defined(__SSE2__)
  // Neighbour pairs (i - 1, i) for i >= 1: compare row[i..] with row[i - 1..].
  if (n > 16) {
    same += row[0] == seed[0];
    i = 1;
    while (i + 16 <= n) {
      const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
      const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - 1));
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(seed + i));
      same += static_cast<uint32_t>(std::popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(r, s)))));
      run += static_cast<uint32_t>(std::popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(r, left)))));
      i += 16;
    }
  }
#endif
  for (; i < n; ++i) {
    same += row[i] == seed[i];
    if (i != 0) run += row[i] == row[i - 1];
  }
  seedEqual = same;
  runEqual = run;
}

}  // namespace

int32_t GAdaptiveCompressor::Init() {
  if (!ComputeGeometry()) {
    ready_ = 0;
    return 0;
  }
  // A block states its data length in 16 bits; wider rows cannot be sent this
  // way, so the chain ends before this stage and rows leave unencoded.
  if (rowBytes_ + std::max(pad_, GPackBitsCompressor::MaxEncodedSize(rowBytes_, pad_) - rowBytes_) >
      kMaxBlockData) {
    ready_ = 0;
    return 0;
  }
  threshold_ = rowBytes_ / 3;
  firstRowDone_ = 0;
  packBits_ = std::make_unique<GPackBitsCompressor>(alignment_, invert_);
  deltaRow_ = std::make_unique<GDeltaRowCompressor>(alignment_, invert_, 0);
  packBits_->SetSource(source_);
  deltaRow_->SetSource(source_);
  if (!packBits_->Init() || !deltaRow_->Init()) {
    ready_ = 0;
    return 0;
  }
  ready_ = 1;
  return 1;
}

uint32_t GAdaptiveCompressor::BufferSize() const {
  const uint32_t data = std::max({GPackBitsCompressor::MaxEncodedSize(rowBytes_, pad_) - rowBytes_,
                                  GDeltaRowCompressor::MaxEncodedSize(rowBytes_) - rowBytes_, pad_});
  return rowBytes_ + 6 + data;
}

void GAdaptiveCompressor::ResetSeedRow() {
  if (deltaRow_) std::fill(deltaRow_->SeedRow().begin(), deltaRow_->SeedRow().end(), 0);
  firstRowDone_ = 0;
}

bool GAdaptiveCompressor::EncodeBlock(uint8_t* row, GBoundedWriter& out) {
  std::vector<uint8_t>& seed = deltaRow_->SeedRow();
  uint32_t seedEqual = 0;
  uint32_t runEqual = 0;
  CountEqual(row, seed.data(), rowBytes_, seedEqual, runEqual);
  if (!firstRowDone_) {
    firstRowDone_ = 1;
    seedEqual = 0;
  }
  if (!out.Room(3)) return false;
  const uint32_t start = out.Size();
  out.Advance(3);
  uint8_t method;
  if (runEqual < threshold_ && seedEqual < threshold_) {
    method = kUnencoded;
    if (!out.Room(rowBytes_ + pad_)) return false;
    rowscan::CopyMasked(out.Cursor(), row, rowBytes_, invert_ ? 0xFF : 0x00);
    std::memset(out.Cursor() + rowBytes_, 0, pad_);
    out.Advance(rowBytes_ + pad_);
    std::memcpy(seed.data(), row, rowBytes_);
  } else if (runEqual > seedEqual) {
    method = kPackBits;
    packBits_->EncodeRow(row, out);
    std::memcpy(seed.data(), row, rowBytes_);
  } else {
    method = kDeltaRow;
    deltaRow_->EncodeRow(row, out);
  }
  const uint32_t data = out.Size() - start - 3;
  if (!out.Ok() || data > kMaxBlockData) return false;
  *out.At(start) = method;
  *out.At(start + 1) = static_cast<uint8_t>(data >> 8);
  *out.At(start + 2) = static_cast<uint8_t>(data & 0xFF);
  return true;
}

int32_t GAdaptiveCompressor::ProcessRow(uint8_t* out, int16_t& y, uint32_t& length,
                                        uint8_t& repeat, uint8_t& rows) {
  const uint32_t capacity = length;
  if (!source_ || !deltaRow_) {
    length = 0;
    return 0;
  }
  if (capacity < BufferSize()) {
    length = 0;
    return 1;
  }
  const int32_t result = PullRow(y, length, repeat, rows);
  if (result != 0 || length == 0) return result;
  GBoundedWriter writer(out, capacity);
  if (!EncodeBlock(rowBuffer_.data(), writer)) {
    // Not reached: Init refuses rows whose blocks could outgrow 16 bits.
    length = 0;
    return 1;
  }
  if (repeat > 1 && rows == 1) {
    writer.Put(kDuplicateRow);
    writer.Put(0);
    writer.Put(static_cast<uint8_t>(repeat - 1));
    rows = repeat;
    repeat = 1;
  }
  length = writer.Size();
  return 0;
}
