// Run-length bitmaps handed to the graphics driver's blits are expanded to
// 8-bit indexes: any data, any stated depth and size, must stay inside the
// rows made for them, and every row must come back whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "pipeline/rledecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // Small sizes keep every input fast; the depth byte also tries others.
  const uint32_t bits = data[0] & 1 ? 4 : (data[0] & 2 ? 8 : data[0]);
  const uint32_t width = data[1] % 97;
  const uint32_t height = data[2] % 61;
  constexpr uint64_t kLimit = 4096;
  const std::vector<uint8_t> rows = ExpandRunLengthTo8(std::span<const uint8_t>(data + 3, size - 3), bits, width,
                                                       height, kLimit);
  if (rows.empty()) return 0;
  const uint64_t stride = (uint64_t{width} + 3) / 4 * 4;
  if (rows.size() != stride * height) std::abort();
  // 4-bit data give indexes below 16; padding stays 0.
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < stride; ++x) {
      const uint8_t v = rows[y * stride + x];
      if ((bits == 4 && v > 15) || (x >= width && v != 0)) std::abort();
    }
  return 0;
}
