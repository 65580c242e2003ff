// The Unicode converter: one process-wide object that translates between the
// framework's charset codes and UTF-16.
//
// The converter is made by the OS-services factory on first use, so each
// library decides whether it converts at all: the interface library's factory
// makes none (the instance stays null there), the graphics library's makes a
// code-page converter. The instance pointer is published atomically, so later
// calls read it without taking the lock.
#pragma once

#include <cstdint>

// Charset codes with a special meaning.
inline constexpr int32_t kCharsetGlyphIndex = 1;
inline constexpr int32_t kCharsetSymbol = 3;
inline constexpr int32_t kCharsetUnicode = 16;

// The code page of a charset code, or 0 when it has none.
int32_t CodePageOfCharset(int32_t charset);
// Whether the charset is one of the double-byte Asian code pages (17-23).
bool IsDoubleByteCharset(int32_t charset);

class GUnicodeConverter {
 public:
  // The UTF-16 unit of a character code. A code above 0xFF in a double-byte
  // charset is converted as its lead byte (high half) and trail byte (low
  // half); any other code as its low byte. A charset without a code page
  // converts through the system's ANSI code page. 0 when nothing converts.
  virtual uint16_t CharToUnicode(uint16_t code, int32_t charset) = 0;
  // Converts count bytes of the system ANSI code page into at most count units
  // at destination; answers the units written.
  virtual int32_t AnsiToUnicode(char16_t* destination, const uint8_t* source, int32_t count) = 0;
  // The same in the charset's code page; 0 when the charset has none.
  virtual int32_t MultiByteToUnicode(char16_t* destination, const uint8_t* source, int32_t charset,
                                     int32_t count) = 0;
  // The character code of a UTF-16 unit: one byte, or two with the lead byte
  // in the high half; 0 when the conversion yields neither.
  virtual uint16_t UnicodeToChar(uint16_t unit, int32_t charset) = 0;
  // Converts count units into at most 2 x count bytes at destination; answers
  // the bytes written, 0 when the charset has no code page.
  virtual int32_t UnicodeToMultiByte(const char16_t* source, uint8_t* destination, int32_t charset,
                                     int32_t count) = 0;
  virtual ~GUnicodeConverter();

  // The process-wide converter, created through the OS-services factory on
  // first use; null when there is no factory or it makes no converter (the
  // next call asks again).
  static GUnicodeConverter* Instance();
};
