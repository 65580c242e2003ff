// Decoders written from the published formats, independent of the encoders.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

// TIFF PackBits: n >= 0 -> n + 1 literals; -127..-1 -> one byte 1 - n times; -128 no-op.
inline std::vector<uint8_t> UnpackBits(const std::vector<uint8_t>& in, size_t pos = 0,
                                       size_t end = SIZE_MAX) {
  if (end > in.size()) end = in.size();
  std::vector<uint8_t> out;
  while (pos < end) {
    const int8_t n = static_cast<int8_t>(in[pos++]);
    if (n >= 0) {
      if (pos + n + 1 > end) throw std::runtime_error("literal run past end");
      out.insert(out.end(), in.begin() + pos, in.begin() + pos + n + 1);
      pos += n + 1;
    } else if (n != -128) {
      if (pos >= end) throw std::runtime_error("repeat past end");
      out.insert(out.end(), size_t(1 - n), in[pos++]);
    }
  }
  return out;
}

// PCL delta row (method 3): command byte = (count-1)<<5 | offset; offset 31
// continues in following bytes while they are 255. Applies to `seed` in place.
inline void ApplyDeltaRow(const std::vector<uint8_t>& in, size_t pos, size_t end,
                          std::vector<uint8_t>& seed) {
  size_t column = 0;
  while (pos < end) {
    const uint8_t command = in[pos++];
    const size_t count = (command >> 5) + 1;
    size_t offset = command & 0x1F;
    if (offset == 31) {
      uint8_t more;
      do {
        if (pos >= end) throw std::runtime_error("offset past end");
        more = in[pos++];
        offset += more;
      } while (more == 255);
    }
    column += offset;
    if (pos + count > end) throw std::runtime_error("replacement past end");
    for (size_t i = 0; i < count; ++i, ++column)
      if (column < seed.size()) seed[column] = in[pos + i];
    pos += count;
  }
}

// PCL adaptive (method 5) blocks: method, 16-bit big-endian length, data.
// Answers the rows produced, applying them to `seed`.
inline std::vector<std::vector<uint8_t>> DecodeAdaptive(const std::vector<uint8_t>& in,
                                                        std::vector<uint8_t>& seed) {
  std::vector<std::vector<uint8_t>> rows;
  size_t pos = 0;
  while (pos < in.size()) {
    if (pos + 3 > in.size()) throw std::runtime_error("block header past end");
    const uint8_t method = in[pos];
    const size_t length = (size_t(in[pos + 1]) << 8) | in[pos + 2];
    pos += 3;
    if (method == 5) {  // duplicate the previous row `length` times
      for (size_t i = 0; i < length; ++i) rows.push_back(seed);
      continue;
    }
    if (pos + length > in.size()) throw std::runtime_error("block data past end");
    std::vector<uint8_t> row;
    if (method == 0) {
      row.assign(in.begin() + pos, in.begin() + pos + length);
    } else if (method == 2) {
      row = UnpackBits(in, pos, pos + length);
    } else if (method == 3) {
      row = seed;
      ApplyDeltaRow(in, pos, pos + length, row);
    } else {
      throw std::runtime_error("unknown method");
    }
    row.resize(seed.size(), 0);
    seed = row;
    rows.push_back(row);
    pos += length;
  }
  return rows;
}
