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
  std::vector<uint8_t> input;
  for (uint8_t b : row) input.push_back(invert ? uint8_t(~b) : b);
  input.insert(input.end(), pad, 0);
  std::vector<uint8_t> out;
  enum { kBegin, kPending, kLiteral, kPair, kRepeat } state = kBegin;
  size_t header = 0;  // index of the current header byte
  int n = 0;          // its value
  auto set = [&](int value) { n = value, out[header] = uint8_t(int8_t(value)); };
  auto start = [&](uint8_t c) {
    header = out.size();
    out.push_back(0);
    out.push_back(c);
    n = 0;
    state = kPending;
  };
  for (uint8_t c : input) {
    const uint8_t last = out.empty() ? 0 : out.back();
    switch (state) {
      case kBegin:
        start(c);
        break;
      case kPending:
        if (c == last) {
          set(-1);
          state = kRepeat;
        } else {
          out.push_back(c);
          set(1);
          state = kLiteral;
        }
        break;
      case kLiteral:
        out.push_back(c);
        set(n + 1);
        if (c == last) state = kPair;
        else if (n == 127) state = kBegin;
        break;
      case kPair:
        if (c == last) {
          set(n - 2);
          header = out.size() - 2;  // the first of the pair becomes the new header
          set(-2);
          state = kRepeat;
        } else if (n == 127) {
          start(c);
        } else if (n == 126) {
          out.push_back(c);
          set(127);
          state = kBegin;
        } else {
          out.push_back(c);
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
  return out;
}

// Delta row against `seed` (updated), counting unchanged and changed bytes.
inline std::vector<uint8_t> ReferenceDeltaRow(const std::vector<uint8_t>& row,
                                              std::vector<uint8_t>& seed, bool invert) {
  std::vector<uint8_t> out;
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
