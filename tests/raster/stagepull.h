// Pulling single rows out of a raster stage the way a consumer does, with
// guard bytes after the buffer that the stage must leave untouched.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "raster/rasterstage.h"

namespace stagetest {

struct Pull {
  std::vector<uint8_t> bytes;
  int32_t result = 0;
  int16_t y = -99;
  uint8_t repeat = 0;
  uint8_t rows = 0;
  uint32_t length = 0;
};

// One pull into a fresh buffer of `capacity` bytes (the stage's BufferSize
// when 0). The buffer starts filled with a pattern so a stage cannot rely on
// the caller's old row.
inline Pull PullRow(GRasterStage& stage, uint32_t capacity = 0) {
  constexpr uint8_t kGuard = 0xA5;
  if (capacity == 0) capacity = stage.BufferSize();
  std::vector<uint8_t> buffer(capacity + 32, kGuard);
  Pull pull;
  pull.length = capacity;
  pull.result = stage.ProcessRow(buffer.data(), pull.y, pull.length, pull.repeat, pull.rows);
  for (size_t i = capacity; i < buffer.size(); ++i) {
    if (buffer[i] != kGuard) {
      ADD_FAILURE() << "write past the buffer at " << i;
      break;
    }
  }
  if (pull.length > capacity) ADD_FAILURE() << "length " << pull.length << " beyond capacity " << capacity;
  pull.bytes.assign(buffer.begin(), buffer.begin() + std::min(pull.length, capacity));
  return pull;
}

}  // namespace stagetest
