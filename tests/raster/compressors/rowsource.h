// A raster stage that hands out given rows, for feeding compressors in tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "raster/rasterstage.h"

struct TestRow {
  std::vector<uint8_t> bytes;
  uint8_t repeat = 1;
  uint8_t rows = 1;
};

class TestRowSource : public GRasterStage {
 public:
  TestRowSource(int16_t width, int16_t height, uint8_t bpp, std::vector<TestRow> rows)
      : width_(width), height_(height), bpp_(bpp), rows_(std::move(rows)) {
    bufferSize_ = static_cast<uint32_t>((width * bpp + 7) / 8);
  }

  int32_t ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat,
                     uint8_t& rows) override {
    y = static_cast<int16_t>(y_);
    if (next_ >= rows_.size()) {
      length = 0;
      return 0;
    }
    const TestRow& row = rows_[next_];
    if (length < row.bytes.size()) return 1;
    std::memcpy(out, row.bytes.data(), row.bytes.size());
    length = static_cast<uint32_t>(row.bytes.size());
    repeat = row.repeat;
    rows = row.rows;
    y_ += row.repeat * row.rows;
    ++next_;
    return 0;
  }
  uint32_t BufferSize() const override { return bufferSize_; }
  GRect Bounds() const override { return GRect{0, 0, width_, height_}; }
  uint8_t BitsPerPixel() const override { return bpp_; }
  size_t Pulled() const { return next_; }

 private:
  int16_t width_;
  int16_t height_;
  uint8_t bpp_;
  std::vector<TestRow> rows_;
  size_t next_ = 0;
  int y_ = 0;
};

// A source that learns only while pulling that it needs a buffer of 64 bytes,
// more than it reported at Init (as a stage that pads its rows may).
class GrowingSource : public TestRowSource {
 public:
  using TestRowSource::TestRowSource;
  int32_t ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat,
                     uint8_t& rows) override {
    grown_ = true;
    if (length < 64) return 1;
    return TestRowSource::ProcessRow(out, y, length, repeat, rows);
  }
  uint32_t BufferSize() const override { return grown_ ? 64 : TestRowSource::BufferSize(); }

 private:
  bool grown_ = false;
};

using Bytes = std::vector<uint8_t>;

// Pulls one row through `stage` into a buffer of BufferSize plus guard bytes
// that must stay untouched.
struct Pulled {
  Bytes bytes;
  int32_t result = 0;
  uint8_t repeat = 0;
  uint8_t rows = 0;
};

inline Pulled PullOne(GRasterStage& stage, uint32_t capacity) {
  constexpr uint8_t kGuard = 0xA5;
  Bytes buffer(capacity + 16, kGuard);
  Pulled pulled;
  int16_t y = 0;
  uint32_t length = capacity;
  pulled.result = stage.ProcessRow(buffer.data(), y, length, pulled.repeat, pulled.rows);
  for (size_t i = capacity; i < buffer.size(); ++i)
    if (buffer[i] != kGuard) ADD_FAILURE() << "write past the buffer at " << i;
  if (length > capacity) ADD_FAILURE() << "length beyond capacity";
  pulled.bytes.assign(buffer.begin(), buffer.begin() + std::min(length, capacity));
  return pulled;
}
