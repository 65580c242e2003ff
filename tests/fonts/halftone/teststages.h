// Stages for feeding the converter and halftone stages in tests: a source of
// given rows that honours SkipRows, and a puller that checks the capacity.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/palette.h"
#include "fonts/rasterstage.h"

using Bytes = std::vector<uint8_t>;

class RowListSource : public GRasterStage {
 public:
  RowListSource(GRect bounds, uint8_t bpp, std::vector<Bytes> rows, std::vector<uint8_t> repeats = {})
      : bounds_(bounds), bpp_(bpp), rows_(std::move(rows)), repeats_(std::move(repeats)) {
    bufferSize_ = static_cast<uint32_t>(((bounds.right - bounds.left) * bpp + 7) / 8);
  }

  int32_t ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat, uint8_t& rows) override {
    ++pulls_;
    y = static_cast<int16_t>(y_);
    repeat = 1;
    rows = 1;
    if (next_ >= rows_.size()) {
      length = 0;
      return 0;
    }
    const Bytes& row = rows_[next_];
    if (length < row.size()) return 1;
    std::memcpy(out, row.data(), row.size());
    length = static_cast<uint32_t>(row.size());
    repeat = next_ < repeats_.size() ? repeats_[next_] : 1;
    y_ += repeat;
    ++next_;
    return 0;
  }
  void SkipRows(int16_t count) override {
    skipped_ += count;
    next_ = std::min(next_ + count, rows_.size());
    y_ += count;
  }
  uint32_t BufferSize() const override { return bufferSize_; }
  GRect Bounds() const override { return bounds_; }
  uint8_t BitsPerPixel() const override { return bpp_; }
  const GPaletteTable* Palette() const override { return palette_.get(); }

  void SetPalette(std::vector<GRGBColor> colours) { palette_ = std::make_unique<GPaletteTable>(colours); }
  size_t Pulls() const { return pulls_; }
  size_t Skipped() const { return skipped_; }

 private:
  GRect bounds_;
  uint8_t bpp_;
  std::vector<Bytes> rows_;
  std::vector<uint8_t> repeats_;
  std::unique_ptr<GPaletteTable> palette_;
  size_t next_ = 0;
  int y_ = 0;
  size_t pulls_ = 0;
  size_t skipped_ = 0;
};

struct Pull {
  Bytes bytes;
  int32_t result = 0;
  int16_t y = -1;
  uint8_t repeat = 0;
  uint8_t rows = 0;
};

// One pull into a fresh buffer of `capacity` bytes (stage's BufferSize when
// 0) followed by guard bytes that must stay untouched. The buffer starts
// filled with a pattern so a stage cannot rely on the caller's old row.
inline Pull PullRow(GRasterStage& stage, uint32_t capacity = 0) {
  constexpr uint8_t kGuard = 0xA5;
  if (capacity == 0) capacity = stage.BufferSize();
  Bytes buffer(capacity + 16, kGuard);
  Pull pull;
  uint32_t length = capacity;
  pull.result = stage.ProcessRow(buffer.data(), pull.y, length, pull.repeat, pull.rows);
  for (size_t i = capacity; i < buffer.size(); ++i)
    if (buffer[i] != kGuard) ADD_FAILURE() << "write past the buffer at " << i;
  if (length > capacity) ADD_FAILURE() << "length beyond capacity";
  pull.bytes.assign(buffer.begin(), buffer.begin() + std::min(length, capacity));
  return pull;
}
