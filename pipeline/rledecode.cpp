#include "pipeline/rledecode.h"

#include <algorithm>
#include <cstring>

#include "pipeline/bitmaprows.h"

namespace {

// 4-bit pixels first, first + 1, ... into a row's bytes from `column` on, as
// far as `room` bytes of the row reach. Pixel k is the high (k even) or low
// nibble of from[k / 2 * step]: step 0 repeats one byte's nibbles (a run).
void WriteNibbles(uint8_t* row, size_t room, uint32_t column, uint32_t count, const uint8_t* from,
                               uint32_t first, uint32_t step) {
  const uint64_t end = std::min<uint64_t>(uint64_t{column} + count, 2 * uint64_t{room});
  for (uint64_t c = column; c < end; ++c) {
    const uint32_t k = first + static_cast<uint32_t>(c - column);
    const uint8_t source = from[size_t{k / 2} * step];
    const uint8_t value = (k & 1) == 0 ? source >> 4 : source & 0x0F;
    uint8_t& byte = row[c / 2];
    byte = static_cast<uint8_t>((c & 1) == 0 ? (byte & 0x0F) | (value << 4) : (byte & 0xF0) | value);
  }
}

// The write position of the decoder, clipped to the output rows.
class PixelCursor {
 public:
  PixelCursor(std::span<uint8_t> output, uint32_t width, uint32_t height, uint32_t stride)
      : output_(output), width_(width), height_(height), stride_(stride) {}

  bool Done() const { return row_ >= height_; }
  uint32_t Column() const { return column_; }

  // `count` 8-bit pixels from `value` or, when `from` is given, from there:
  // a row's part at a time, as runs and literals are mostly long. A filled
  // row wraps by itself.
  void PutBytes(uint8_t value, const uint8_t* from, uint32_t count) {
    while (count != 0 && !Done()) {
      const uint32_t n = std::min(count, width_ - column_);
      const size_t offset = size_t{row_} * stride_ + column_;
      if (offset < output_.size()) {
        const size_t fits = std::min<size_t>(n, output_.size() - offset);
        if (from != nullptr)
          std::memcpy(output_.data() + offset, from, fits);
        else
          std::memset(output_.data() + offset, value, fits);
      }
      if (from != nullptr) from += n;
      count -= n;
      column_ += n;
      if (column_ == width_) NextRow();
    }
  }

  // `count` 4-bit pixels, pixel k as WriteNibbles takes it, a row's part at
  // a time.
  void PutNibbles(const uint8_t* from, uint32_t step, uint32_t count) {
    uint32_t done = 0;
    while (done < count && !Done()) {
      const uint32_t n = std::min(count - done, width_ - column_);
      const size_t start = size_t{row_} * stride_;
      if (start < output_.size())
        WriteNibbles(output_.data() + start, output_.size() - start, column_, n, from, done, step);
      done += n;
      column_ += n;
      if (column_ == width_) NextRow();
    }
  }

  void EndOfLine() {
    if (column_ != 0) NextRow();
  }

  // Moves right and down; a column past the row continues on the rows below,
  // as it would in the decoded buffer.
  void Delta(uint32_t dx, uint32_t dy) {
    uint64_t column = uint64_t{column_} + dx;
    uint64_t row = uint64_t{row_} + dy + column / width_;
    column_ = static_cast<uint32_t>(column % width_);
    row_ = static_cast<uint32_t>(std::min<uint64_t>(row, height_));
  }

 private:
  void NextRow() {
    column_ = 0;
    ++row_;
  }

  std::span<uint8_t> output_;
  uint32_t width_;
  uint32_t height_;
  uint32_t stride_;
  uint32_t row_ = 0;
  uint32_t column_ = 0;
};

}  // namespace

size_t DecodeRunLength(std::span<const uint8_t> input, std::span<uint8_t> output, uint32_t bitsPerPixel,
                       uint32_t width, uint32_t height, uint32_t stride) {
  const bool nibbles = bitsPerPixel == 4;
  if ((bitsPerPixel != 4 && bitsPerPixel != 8) || width == 0 || height == 0) return 0;
  if ((nibbles ? (uint64_t{width} + 1) / 2 : width) > stride) return 0;

  PixelCursor cursor(output, width, height, stride);
  size_t pos = 0;
  const size_t size = input.size();
  while (!cursor.Done() && size - pos >= 2) {
    uint8_t first = input[pos];
    uint8_t second = input[pos + 1];
    pos += 2;
    if (first != 0) {
      // A run: the second byte (or its two nibbles, alternating) repeated.
      if (nibbles)
        cursor.PutNibbles(&second, 0, first);
      else
        cursor.PutBytes(second, nullptr, first);
      continue;
    }
    if (second == 0) {
      cursor.EndOfLine();
    } else if (second == 1) {
      break;
    } else if (second == 2) {
      if (size - pos < 2) break;
      cursor.Delta(input[pos], input[pos + 1]);
      pos += 2;
    } else {
      // Literal pixels, padded to a 2-byte boundary; only bytes present are read.
      size_t bytes = nibbles ? (size_t{second} + 1) / 2 : second;
      size_t present = std::min(bytes, size - pos);
      if (nibbles)
        cursor.PutNibbles(input.data() + pos, 1, static_cast<uint32_t>(std::min<size_t>(second, 2 * present)));
      else
        cursor.PutBytes(0, input.data() + pos, static_cast<uint32_t>(present));
      if (present < bytes) {
        pos = size;
        break;
      }
      pos += bytes + (bytes & 1);
      pos = std::min(pos, size);
    }
  }
  return pos;
}

std::vector<uint8_t> ExpandRunLengthTo8(std::span<const uint8_t> input, uint32_t bitsPerPixel, uint32_t width,
                                        uint32_t height, uint64_t maxBytes) {
  if ((bitsPerPixel != 4 && bitsPerPixel != 8) || width == 0 || height == 0) return {};
  const uint64_t stride = (uint64_t{width} + 3) / 4 * 4;
  if (stride * height > maxBytes) return {};
  std::vector<uint8_t> rows(static_cast<size_t>(stride * height), 0);
  if (bitsPerPixel == 8) {
    DecodeRunLength(input, rows, 8, width, height, static_cast<uint32_t>(stride));
    return rows;
  }
  // Nibbles first, then each row widened in place from its right end.
  const uint32_t nibbleStride = (width + 7) / 8 * 4;
  DecodeRunLength(input, rows, 4, width, height, nibbleStride);
  for (uint32_t y = height; y-- > 0;) {
    const uint8_t* from = rows.data() + size_t{y} * nibbleStride;
    uint8_t* to = rows.data() + size_t{y} * stride;
    for (uint32_t x = width; x-- > 0;) {
      const uint8_t byte = from[x / 2];
      to[x] = (x & 1) != 0 ? (byte & 0x0F) : (byte >> 4);
    }
    for (uint32_t x = width; x < stride; ++x) to[x] = 0;
  }
  return rows;
}
