// Readers of escape payloads. An application hands the escape entry a
// pointer and a byte count and nothing else, so every read here is bounded by
// that count: a short payload is refused, never read past, and a text is
// taken from at most the bytes given, whether or not they hold a NUL.
//
// Job-information texts end up between double quotes in PJL lines. Whoever
// sent them, they keep no double quote and no control byte, so a hostile
// name cannot close its quotes or start a line of its own.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace escapeinput {

// A job-information text keeps at most this many bytes (the read-back of the
// job text answers into 512 bytes with its NUL).
inline constexpr uint32_t kMaxJobText = 511;
// A pass-through payload: a 16-bit count, then the data.
inline constexpr uint32_t kCountSize = 2;
// The three DWORDs of the watermark and manual-duplex brackets.
inline constexpr uint32_t kBracketSize = 12;

// The first 16-bit word; false for fewer than 2 bytes.
inline bool Word(const void* in, uint32_t size, uint16_t* value) {
  if (in == nullptr || size < 2) return false;
  const auto* b = static_cast<const uint8_t*>(in);
  *value = static_cast<uint16_t>(b[0] | b[1] << 8);
  return true;
}

// The 32-bit word at `offset`; false when the payload does not hold it.
inline bool Dword(const void* in, uint32_t size, uint32_t offset, uint32_t* value) {
  if (in == nullptr || offset > size || size - offset < 4) return false;
  const auto* b = static_cast<const uint8_t*>(in) + offset;
  *value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
  return true;
}

inline void PutDword(void* out, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  std::memcpy(out, bytes, sizeof bytes);
}

// Byte safe inside a quoted PJL value.
inline bool QuoteSafe(uint8_t byte) { return byte >= 0x20 && byte != 0x7F && byte != '"'; }

// The text up to its NUL or the end of the payload, without the bytes that
// are not quote-safe, at most kMaxJobText bytes.
inline std::string JobText(const void* in, uint32_t size) {
  std::string text;
  if (in == nullptr) return text;
  const auto* b = static_cast<const uint8_t*>(in);
  for (uint32_t i = 0; i < size && b[i] != 0 && text.size() < kMaxJobText; ++i)
    if (QuoteSafe(b[i])) text.push_back(static_cast<char>(b[i]));
  return text;
}

// The data of a pass-through payload: what the count word says, but never
// more than the payload holds after it. False without a count word.
inline bool PassThroughData(const void* in, uint32_t size, const uint8_t** data, uint32_t* length) {
  uint16_t count = 0;
  if (!Word(in, size, &count)) return false;
  *data = static_cast<const uint8_t*>(in) + kCountSize;
  *length = count < size - kCountSize ? count : size - kCountSize;
  return true;
}

}  // namespace escapeinput
