// GCodePageConverter: the Unicode converter over the C library's iconv.
//
// Single-byte code pages are turned into 256-entry tables once, so the
// per-character conversions of text mapping are table lookups. Bytes 0x80-0x9F
// that a code page leaves undefined map to the C1 control of the same value, as
// the Windows code-page tables do; undefined bytes above have no character.
// Double-byte code pages go through iconv for each call, with one conversion
// descriptor per thread and code page (descriptors are not thread-safe).
// The converter keeps no other state and may be used from any thread.
#pragma once

#include "fonts/unicode.h"

class GCodePageConverter : public GUnicodeConverter {
 public:
  // The code page of the system's ANSI text.
  static constexpr int32_t kAnsiCodePage = 1252;

  uint16_t CharToUnicode(uint16_t code, int32_t charset) override;
  int32_t AnsiToUnicode(char16_t* destination, const uint8_t* source, int32_t count) override;
  int32_t MultiByteToUnicode(char16_t* destination, const uint8_t* source, int32_t charset,
                             int32_t count) override;
  uint16_t UnicodeToChar(uint16_t unit, int32_t charset) override;
  int32_t UnicodeToMultiByte(const char16_t* source, uint8_t* destination, int32_t charset,
                             int32_t count) override;

  // Conversions by code page (0 means the ANSI code page); answer the units or
  // bytes written, 0 when the code page is unknown.
  static int32_t BytesToUnicode(int32_t codePage, const uint8_t* source, int32_t count, char16_t* destination,
                                int32_t room);
  static int32_t UnicodeToBytes(int32_t codePage, const char16_t* source, int32_t count, uint8_t* destination,
                                int32_t room);
};
