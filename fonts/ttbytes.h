// Bounded big-endian reads over untrusted font bytes, and the big-endian
// appends that build font data for the printer languages.
//
// Every offset into TrueType data comes from the font itself, so every read
// goes through these helpers: positions and lengths are 64-bit, a read that
// does not fit answers false and leaves the output alone, and no arithmetic
// on a font value can wrap around into an in-range position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class GFontBytes {
 public:
  GFontBytes() = default;
  GFontBytes(const uint8_t* data, uint64_t length) : data_(data), length_(data == nullptr ? 0 : length) {}
  explicit GFontBytes(std::span<const uint8_t> bytes) : GFontBytes(bytes.data(), bytes.size()) {}

  const uint8_t* Data() const { return data_; }
  uint64_t Length() const { return length_; }
  bool Empty() const { return length_ == 0; }

  // Whether count bytes are present at offset.
  bool Has(uint64_t offset, uint64_t count) const { return offset <= length_ && count <= length_ - offset; }

  bool U8(uint64_t offset, uint8_t& out) const {
    if (!Has(offset, 1)) return false;
    out = data_[offset];
    return true;
  }
  bool U16(uint64_t offset, uint16_t& out) const {
    if (!Has(offset, 2)) return false;
    out = static_cast<uint16_t>(data_[offset] << 8 | data_[offset + 1]);
    return true;
  }
  bool S16(uint64_t offset, int16_t& out) const {
    uint16_t value = 0;
    if (!U16(offset, value)) return false;
    out = static_cast<int16_t>(value);
    return true;
  }
  bool U32(uint64_t offset, uint32_t& out) const {
    if (!Has(offset, 4)) return false;
    out = static_cast<uint32_t>(data_[offset]) << 24 | static_cast<uint32_t>(data_[offset + 1]) << 16 |
          static_cast<uint32_t>(data_[offset + 2]) << 8 | data_[offset + 3];
    return true;
  }
  // The bytes from offset on, or an empty view when offset is past the end.
  GFontBytes From(uint64_t offset) const {
    if (offset >= length_) return {};
    return {data_ + offset, length_ - offset};
  }

 private:
  const uint8_t* data_ = nullptr;
  uint64_t length_ = 0;
};

// Unchecked helpers for bytes already known to be present.
inline uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

// Appends the low 16 or all 32 bits of `v`, most significant byte first.
inline void AppendU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
inline void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
  AppendU16(out, v >> 16);
  AppendU16(out, v & 0xFFFF);
}

// A table tag as one 32-bit value in file order ('cmap' -> 0x636D6170).
constexpr uint32_t MakeTag(const char (&tag)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(tag[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(tag[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(tag[2])) << 8 | static_cast<uint8_t>(tag[3]);
}
