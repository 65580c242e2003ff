// One scanner drives both the size and the write pass, so the two can never
// disagree about where a run starts or ends.
#include "pdl/pclxl/xlpackbits.h"

namespace {

constexpr size_t kMaxRun = 127;

// Calls emit(header, bytes, count) for every run of the row, then for the
// padding run. A repeat run passes its value as a single byte.
template <class Emit>
void ScanRow(const uint8_t* row, size_t length, Emit emit) {
  size_t i = 0;
  while (i < length) {
    if (i + 1 < length && row[i] == row[i + 1]) {
      size_t n = 2;
      while (i + n < length && n < kMaxRun && row[i + n] == row[i]) ++n;
      emit(static_cast<uint8_t>(1 - static_cast<int>(n)), row + i, size_t{1});
      i += n;
      continue;
    }
    // A literal run grows while the next byte differs from the last one; when
    // two equal bytes appear, the first of them goes to the repeat run.
    size_t n = 1;
    while (i + n < length && n < kMaxRun) {
      if (row[i + n] == row[i + n - 1]) {
        --n;
        break;
      }
      ++n;
    }
    emit(static_cast<uint8_t>(n - 1), row + i, n);
    i += n;
  }
  static const uint8_t kZero = 0;
  switch (length % 4) {
    case 3: emit(uint8_t{0x00}, &kZero, size_t{1}); break;   // one zero byte as a literal
    case 2: emit(uint8_t{0xFF}, &kZero, size_t{1}); break;   // repeat of two
    case 1: emit(uint8_t{0xFE}, &kZero, size_t{1}); break;   // repeat of three
    default: break;
  }
}

}  // namespace

uint32_t XLPackBitsSize(const uint8_t* row, size_t length) {
  uint64_t size = 0;
  ScanRow(row, length, [&size](uint8_t, const uint8_t*, size_t n) { size += 1 + n; });
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

uint32_t XLWritePackBits(XLStream* s, uint32_t limit, const uint8_t* row, size_t length) {
  const uint32_t size = XLPackBitsSize(row, length);
  if (limit != 0 && size >= limit) return 0;
  ScanRow(row, length, [s](uint8_t header, const uint8_t* bytes, size_t n) {
    XLWriteRawByte(s, header);
    XLWriteBytes(s, bytes, n);
  });
  return size;
}
