// Scripted row sources and a guarded pull for the raster stage tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "raster/rasterstage.h"
#include "tests/raster/stagepull.h"

namespace raster {

using Bytes = std::vector<uint8_t>;

// One scripted output: the bytes and the y and repeat reported with them.
struct Script {
  Bytes bytes;
  int16_t y = 0;
  uint8_t repeat = 1;
};

// Hands out the scripted rows in order, then length 0; records skips.
class ScriptedSource : public GRasterStage {
 public:
  ScriptedSource(GRect bounds, uint8_t depth, uint32_t bufferSize, std::vector<Script> rows)
      : bounds_(bounds), depth_(depth), rows_(std::move(rows)) {
    bufferSize_ = bufferSize;
  }

  int32_t ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat, uint8_t& rows) override {
    rows = 1;
    repeat = 1;
    if (next_ >= rows_.size()) {
      length = 0;
      return 0;
    }
    const Script& s = rows_[next_];
    if (length < s.bytes.size()) return 1;
    std::memcpy(out, s.bytes.data(), s.bytes.size());
    length = static_cast<uint32_t>(s.bytes.size());
    y = s.y;
    repeat = s.repeat;
    ++next_;
    return 0;
  }
  void SkipRows(int16_t count) override { skipped_ += count; }
  uint32_t BufferSize() const override { return bufferSize_; }
  GRect Bounds() const override { return bounds_; }
  uint8_t BitsPerPixel() const override { return depth_; }

  size_t Pulled() const { return next_; }
  int Skipped() const { return skipped_; }

 private:
  GRect bounds_;
  uint8_t depth_;
  std::vector<Script> rows_;
  size_t next_ = 0;
  int skipped_ = 0;
};

using stagetest::Pull;
using stagetest::PullRow;

}  // namespace raster
