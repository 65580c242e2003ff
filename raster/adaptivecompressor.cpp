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

#if defined(__SSE2__)
// Sum of the 16 byte counters.
inline uint32_t SumBytes(__m128i counters) {
  const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
  return static_cast<uint32_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}
#endif

// One pass over the row: counts the bytes equal to the seed and the bytes
// equal to their left neighbour, and copies the row (complemented by `mask`)
// to `out`, where an unencoded row then already stands.
void CountAndCopy(const uint8_t* row, const uint8_t* seed, uint8_t* out, uint32_t n, uint8_t mask,
                  uint32_t& seedEqual, uint32_t& runEqual) {
  uint32_t same = 0;
  uint32_t run = 0;
  uint32_t i = 0;
#if defined(__SSE2__)
  if (n >= 16) {
    const __m128i flip = _mm_set1_epi8(static_cast<char>(mask));
    // Left neighbours come from the block itself and the last byte of the
    // block before; before the row stands a byte unlike its first, which
    // thus has no equal neighbour.
    __m128i previous = _mm_set1_epi8(static_cast<char>(~row[0]));
    while (i + 16 <= n) {
      // Byte counters step by one per equal byte (an equal byte's mask is
      // -1) and are summed before they can wrap.
      const uint32_t blocks = std::min<uint32_t>(255, (n - i) / 16);
      __m128i sameCount = _mm_setzero_si128();
      __m128i runCount = _mm_setzero_si128();
      for (uint32_t k = 0; k < blocks; ++k, i += 16) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(seed + i));
        const __m128i left = _mm_or_si128(_mm_slli_si128(r, 1), _mm_srli_si128(previous, 15));
        previous = r;
        sameCount = _mm_sub_epi8(sameCount, _mm_cmpeq_epi8(r, s));
        runCount = _mm_sub_epi8(runCount, _mm_cmpeq_epi8(r, left));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(r, flip));
      }
      same += SumBytes(sameCount);
      run += SumBytes(runCount);
    }
  }
#endif
  for (; i < n; ++i) {
    same += row[i] == seed[i];
    if (i != 0) run += row[i] == row[i - 1];
    out[i] = static_cast<uint8_t>(row[i] ^ mask);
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
  rowInSeed_ = false;
  packBits_ = std::make_unique<GPackBitsCompressor>(alignment_, invert_);
  deltaRow_ = std::make_unique<GDeltaRowCompressor>(alignment_, invert_, 0);
  packBits_->SetSource(source_);
  deltaRow_->SetSource(source_);
  if (!packBits_->Init() || !deltaRow_->Init()) {
    ready_ = 0;
    return 0;
  }
  // A row sent whole becomes the seed by trading buffers with it, so the two
  // are the same size.
  deltaRow_->SeedRow().assign(rowBuffer_.size(), 0);
  ready_ = 1;
  return 1;
}

uint32_t GAdaptiveCompressor::BufferSize() const {
  const uint32_t data = std::max({GPackBitsCompressor::MaxEncodedSize(rowBytes_, pad_) - rowBytes_,
                                  GDeltaRowCompressor::MaxEncodedSize(rowBytes_) - rowBytes_, pad_});
  return rowBytes_ + 6 + data;
}

void GAdaptiveCompressor::ResetSeedRow() {
  if (deltaRow_) {
    RestoreRowTail(0);
    std::fill(deltaRow_->SeedRow().begin(), deltaRow_->SeedRow().end(), 0);
  }
  rowInSeed_ = false;
  firstRowDone_ = 0;
}

void GAdaptiveCompressor::RestoreRowTail(uint32_t from) {
  if (!rowInSeed_ || from >= rowBytes_) return;
  std::memcpy(rowBuffer_.data() + from, deltaRow_->SeedRow().data() + from, rowBytes_ - from);
}

bool GAdaptiveCompressor::EncodeBlock(GBoundedWriter& out) {
  std::vector<uint8_t>& seed = deltaRow_->SeedRow();
  uint8_t* row = rowBuffer_.data();
  // The unencoded form is written while counting; the encoders overwrite it
  // when they are chosen instead.
  if (!out.Room(3 + rowBytes_ + pad_)) return false;
  const uint32_t start = out.Size();
  uint32_t seedEqual = 0;
  uint32_t runEqual = 0;
  CountAndCopy(row, seed.data(), out.Cursor() + 3, rowBytes_, invert_ ? 0xFF : 0x00, seedEqual, runEqual);
  if (!firstRowDone_) {
    firstRowDone_ = 1;
    seedEqual = 0;
  }
  out.Advance(3);
  uint8_t method;
  if (runEqual < threshold_ && seedEqual < threshold_) {
    method = kUnencoded;
    std::memset(out.Cursor() + rowBytes_, 0, pad_);
    out.Advance(rowBytes_ + pad_);
    // The row is the next seed: trade buffers instead of copying.
    seed.swap(rowBuffer_);
    rowInSeed_ = true;
  } else if (runEqual > seedEqual) {
    method = kPackBits;
    packBits_->EncodeRow(row, out);
    seed.swap(rowBuffer_);
    rowInSeed_ = true;
  } else {
    method = kDeltaRow;
    deltaRow_->EncodeRow(row, out);
    rowInSeed_ = false;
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
  RestoreRowTail(length);
  GBoundedWriter writer(out, capacity);
  if (!EncodeBlock(writer)) {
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
