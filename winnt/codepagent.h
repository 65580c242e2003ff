// The kernel's code-page converter: the framework's charset codes converted
// through the engine's code-page services. It keeps no state and may be used
// from any thread.
//
// A character code converts as its low byte alone, even in a double-byte
// charset; a charset without a code page converts single characters in the
// system's ANSI code page and whole runs not at all.
#pragma once

#include "fonts/unicode.h"

class GCodePageConverterNT : public GUnicodeConverter {
 public:
  uint16_t CharToUnicode(uint16_t code, int32_t charset) override;
  int32_t AnsiToUnicode(char16_t* destination, const uint8_t* source, int32_t count) override;
  int32_t MultiByteToUnicode(char16_t* destination, const uint8_t* source, int32_t charset,
                             int32_t count) override;
  uint16_t UnicodeToChar(uint16_t unit, int32_t charset) override;
  int32_t UnicodeToMultiByte(const char16_t* source, uint8_t* destination, int32_t charset,
                             int32_t count) override;
};
