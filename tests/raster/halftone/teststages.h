// Stages for feeding the converter and halftone stages in tests: a source of
// given rows that honours SkipRows, and a puller that checks the capacity.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/palette.h"
#include "raster/rasterstage.h"
#include "tests/raster/stagepull.h"

using Bytes = std::vector<uint8_t>;

// Serves a fixed list of rows through the pull interface. ProcessRow hands out the row at next_
// and moves next_ and y_ on together, while SkipRows moves both without copying. Separate counters
// let tests see how often a stage pulled or skipped.
class RowListSource : public GRasterStage {
 public:
  RowListSource(GRect bounds, uint8_t bpp, std::vector<Bytes> rows, std::vector<uint8_t> repeats = {})
      : bounds_(bounds), bpp_(bpp), rows_(std::move(rows)), repeats_(std::move(repeats)) {
    // Rounds up to whole bytes: 9 pixels at 1 bit give (9 + 7) / 8 = 2.
    bufferSize_ = static_cast<uint32_t>(((bounds.right - bounds.left) * bpp + 7) / 8);
  }

  int32_t ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat, uint8_t& rows) override {
    // Counted first, so refused pulls and pulls past the end count too.
    ++pulls_;
    y = static_cast<int16_t>(y_);
    repeat = 1;
    rows = 1;
    // The end is reported as success with zero length.
    if (next_ >= rows_.size()) {
      length = 0;
      return 0;
    }
    const Bytes& row = rows_[next_];
    // Returns before next_ and y_ move, so a retry gets the same row.
    if (length < row.size()) return 1;
    std::memcpy(out, row.data(), row.size());
    length = static_cast<uint32_t>(row.size());
    repeat = next_ < repeats_.size() ? repeats_[next_] : 1;
    // Repeats {3, 1} put the rows at y 0 and 3.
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

  // Replacing the palette destroys the table that earlier Palette() pointers refer to.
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

using stagetest::Pull;
using stagetest::PullRow;
