/*
 * Writes a fixed nine-byte preamble ahead of the base class's binary encoding, and decodes such
 * streams from writers with other layouts. The reading constructor stores the byte order and sizes
 * that later extractions depend on. Integers, lengths and wide units go through ReadInteger, which
 * widens or narrows them; floating values need only ReadSwapped.
 */
#include "platform/classlib/rwestream.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint8_t kMagic0 = 'e';
constexpr uint8_t kMagic1 = 's';
constexpr uint8_t kVersion = 1;
constexpr uint8_t kLittleEndian = 0;
constexpr uint8_t kBigEndian = 1;
}  // namespace

RWeostream::RWeostream(RWByteSink& sink) : RWbostream(sink) {
  // Single bytes, so the header reads alike in either order. The last five are the sizes of short,
  // int, long, wide character and length, in the order the reader takes them.
  const uint8_t header[9] = {kMagic0, kMagic1, kVersion, kLittleEndian, 2, 4, 4, 2, 4};
  WriteBytes(header, sizeof header);
}

// The writer's order and sizes are known only from the header: every value
// takes the converting path.
RWeistream::RWeistream(RWByteSource& source) : RWbistream(source, false) {
  uint8_t header[9] = {};
  if (!ReadBytes(header, sizeof header)) return;
  bool sizesValid = true;
  // ReadInteger relies on this check: its buffer holds eight bytes, and its shifts need a size
  // from 1 to 8.
  for (int i = 4; i < 9; ++i) {
    if (header[i] != 1 && header[i] != 2 && header[i] != 4 && header[i] != 8) sizesValid = false;
  }
  if (header[0] != kMagic0 || header[1] != kMagic1 || header[2] != kVersion ||
      (header[3] != kLittleEndian && header[3] != kBigEndian) || !sizesValid) {
    setFail();
    return;
  }
  swap_ = header[3] != kLittleEndian;
  shortSize_ = header[4];
  intSize_ = header[5];
  longSize_ = header[6];
  wcharSize_ = header[7];
  lengthSize_ = header[8];
}

// Reverses the whole buffer as one value, so call it once per scalar, not for an array.
bool RWeistream::ReadSwapped(void* data, size_t length) {
  if (!ReadBytes(data, length)) return false;
  if (swap_) std::reverse(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + length);
  return true;
}

bool RWeistream::ReadInteger(unsigned stored, unsigned wanted, bool isSigned, uint64_t& value) {
  uint8_t bytes[8] = {};
  if (!ReadSwapped(bytes, stored)) return false;
  uint64_t raw = 0;
  // Fills the low bytes of raw, which like swap_ presumes a little-endian host.
  std::memcpy(&raw, bytes, stored);
  // Sign-extend the stored value to 64 bits.
  if (isSigned && stored < 8 && (raw >> (stored * 8 - 1)) & 1) raw |= ~uint64_t{0} << (stored * 8);
  if (wanted < stored) {
    // Narrowing must drop only sign (or zero) fill.
    uint64_t high = wanted == 8 ? 0 : raw >> (wanted * 8);
    bool negative = isSigned && ((raw >> (wanted * 8 - 1)) & 1);
    uint64_t fill = negative ? (~uint64_t{0} >> (wanted * 8)) : 0;
    // Signed 40000 stored in four bytes fails for a two-byte target: high is 0, but bit 15 makes
    // fill all ones. For -2 both are ones, so it passes.
    if (high != fill) {
      setFail();
      return false;
    }
  }
  value = raw;
  return true;
}

template <typename T>
static void AssignInteger(T& target, uint64_t value) {
  target = static_cast<T>(value);
}

// A failed read leaves the target unchanged, as in the other integer overloads.
RWvistream& RWeistream::Extract(int16_t& v) {
  uint64_t x = 0;
  if (ReadInteger(shortSize_, 2, true, x)) AssignInteger(v, x);
  return *this;
}
RWvistream& RWeistream::Extract(uint16_t& v) {
  uint64_t x = 0;
  if (ReadInteger(shortSize_, 2, false, x)) AssignInteger(v, x);
  return *this;
}
RWvistream& RWeistream::Extract(int32_t& v) {
  uint64_t x = 0;
  if (ReadInteger(intSize_, 4, true, x)) AssignInteger(v, x);
  return *this;
}
RWvistream& RWeistream::Extract(uint32_t& v) {
  uint64_t x = 0;
  if (ReadInteger(intSize_, 4, false, x)) AssignInteger(v, x);
  return *this;
}
RWvistream& RWeistream::Extract(float& v) {
  ReadSwapped(&v, 4);
  return *this;
}
RWvistream& RWeistream::Extract(double& v) {
  ReadSwapped(&v, 8);
  return *this;
}

// For wider elements this returns false before the base call, so no bytes are consumed.
bool RWeistream::GetRaw(void* data, size_t count, size_t size) {
  return size == 1 && RWbistream::GetRaw(data, count, size);
}

bool RWeistream::ReadLength(uint32_t& length) {
  uint64_t x = 0;
  if (!ReadInteger(lengthSize_, 4, false, x)) return false;
  length = static_cast<uint32_t>(x);
  return true;
}

// A four-byte unit above 0xFFFF fails the stream; it is not split into surrogates.
bool RWeistream::ReadWideUnit(char16_t& unit) {
  uint64_t x = 0;
  if (!ReadInteger(wcharSize_, 2, false, x)) return false;
  unit = static_cast<char16_t>(x);
  return true;
}
