// Byte-at-a-time encoders that follow the published step lists literally.
// The compressors scan a word at a time; these pin that they still choose
// exactly the same packets and commands.
#pragma once

#include <cstdint>
#include <vector>

// PackBits as a five-state machine over the row (complemented when `invert`)
// followed by `pad` zero bytes.
inline std::vector<uint8_t> ReferencePackBits(const std::vector<uint8_t>& row, size_t pad,
                                              bool invert) {
  const size_t length = row.size() + pad;
  // No input byte adds more than two output bytes: the output is written
  // into room for that and cut to its length at the end.
  std::vector<uint8_t> room(2 * length);
  uint8_t* const out = room.data();
  size_t size = 0;
  auto push = [&](uint8_t c) { out[size++] = c; };
  enum { kBegin, kPending, kLiteral, kPair, kRepeat } state = kBegin;
  size_t header = 0;  // index of the current header byte
  int n = 0;          // its value
  auto set = [&](int value) { n = value, out[header] = uint8_t(int8_t(value)); };
  auto start = [&](uint8_t c) {
    header = size;
    push(0);
    push(c);
    n = 0;
    state = kPending;
  };
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = i >= row.size() ? 0 : invert ? uint8_t(~row[i]) : row[i];
    const uint8_t last = size == 0 ? 0 : out[size - 1];
    switch (state) {
      case kBegin:
        start(c);
        break;
      case kPending:
        if (c == last) {
          set(-1);
          state = kRepeat;
        } else {
          push(c);
          set(1);
          state = kLiteral;
        }
        break;
      case kLiteral:
        push(c);
        set(n + 1);
        if (c == last) state = kPair;
        else if (n == 127) state = kBegin;
        break;
      case kPair:
        if (c == last) {
          set(n - 2);
          header = size - 2;  // the first of the pair becomes the new header
          set(-2);
          state = kRepeat;
        } else if (n == 127) {
          start(c);
        } else if (n == 126) {
          push(c);
          set(127);
          state = kBegin;
        } else {
          push(c);
          set(n + 1);
          state = kLiteral;
        }
        break;
      case kRepeat:
        if (c == last) {
          set(n - 1);
          if (n == -127) state = kBegin;
        } else {
          start(c);
        }
        break;
    }
  }
  room.resize(size);
  return room;
}

// Delta row against `seed` (updated), counting unchanged and changed bytes.
inline std::vector<uint8_t> ReferenceDeltaRow(const std::vector<uint8_t>& row,
                                              std::vector<uint8_t>& seed, bool invert) {
  std::vector<uint8_t> out;
  out.reserve(row.size() + row.size() / 4 + 8);
  size_t offset = 0, pending = 0, first = 0;
  auto emit = [&] {
    const uint8_t top = uint8_t((pending - 1) << 5);
    if (offset < 31) {
      out.push_back(uint8_t(top | offset));
    } else {
      out.push_back(uint8_t(top | 31));
      size_t rest = offset - 31;
      for (; rest >= 255; rest -= 255) out.push_back(0xFF);
      out.push_back(uint8_t(rest));
    }
    for (size_t k = 0; k < pending; ++k) out.push_back(invert ? uint8_t(~row[first + k]) : row[first + k]);
    pending = 0;
    offset = 0;
  };
  for (size_t i = 0; i < row.size(); ++i) {
    if (row[i] == seed[i]) {
      if (pending) emit();
      ++offset;
      continue;
    }
    if (pending++ == 0) first = i;
    seed[i] = row[i];
    if (pending == 8) emit();
  }
  if (pending) emit();
  return out;
}
