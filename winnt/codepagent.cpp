/*
 * Converts single characters and whole runs between charset bytes and UTF-16 through the engine's
 * code-page calls. The run conversions check their pointers and count first and answer 0 without
 * touching the destination when refused. Sizes of wide text go to the engine in bytes, which is
 * why counts pass through UnitBytes.
 */
#include "winnt/codepagent.h"

#include "platform/engine/engtext.h"

namespace {

// Byte counts of `count` units, refused beyond the engine's 32-bit range.
bool UnitBytes(int32_t count, int32_t* bytes) {
  // The largest accepted count doubles to 0x7FFFFFFE, still a positive 32-bit value. Zero and
  // negative counts are refused as well.
  if (count <= 0 || count > 0x3FFFFFFF) return false;
  *bytes = count * 2;
  return true;
}

}  // namespace

uint16_t GCodePageConverterNT::CharToUnicode(uint16_t code, int32_t charset) {
  char byte = static_cast<char>(code & 0xFF);
  char16_t wide = 0;
  // The 2 is the size of wide in bytes, room for one unit; any answer other than one unit becomes
  // 0.
  int32_t units = EngMultiByteToWideChar(static_cast<uint32_t>(CodePageOfCharset(charset)), &wide, 2, &byte, 1);
  return units == 1 ? wide : 0;
}

int32_t GCodePageConverterNT::AnsiToUnicode(char16_t* destination, const uint8_t* source, int32_t count) {
  int32_t room = 0;
  if (destination == nullptr || source == nullptr || !UnitBytes(count, &room)) return 0;
  uint32_t written = 0;
  EngMultiByteToUnicodeN(destination, static_cast<uint32_t>(room), &written, reinterpret_cast<const char*>(source),
                         static_cast<uint32_t>(count));
  // The engine reports bytes written, the caller expects units.
  return static_cast<int32_t>(written / 2);
}

int32_t GCodePageConverterNT::MultiByteToUnicode(char16_t* destination, const uint8_t* source, int32_t charset,
                                                 int32_t count) {
  int32_t codePage = CodePageOfCharset(charset);
  int32_t room = 0;
  // The destination must have room for count units, the most that count source bytes are allowed
  // to produce.
  if (codePage == 0 || destination == nullptr || source == nullptr || !UnitBytes(count, &room)) return 0;
  return EngMultiByteToWideChar(static_cast<uint32_t>(codePage), destination, room,
                                reinterpret_cast<const char*>(source), count);
}

uint16_t GCodePageConverterNT::UnicodeToChar(uint16_t unit, int32_t charset) {
  char16_t wide = unit;
  unsigned char bytes[2] = {};
  int32_t n = EngWideCharToMultiByte(static_cast<uint32_t>(CodePageOfCharset(charset)), &wide, 2,
                                     reinterpret_cast<char*>(bytes), 2);
  if (n == 1) return bytes[0];
  // The first byte goes in the high half: 0x83, 0x41 becomes 0x8341.
  if (n == 2) return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
  return 0;
}

int32_t GCodePageConverterNT::UnicodeToMultiByte(const char16_t* source, uint8_t* destination, int32_t charset,
                                                 int32_t count) {
  int32_t codePage = CodePageOfCharset(charset);
  int32_t bytes = 0;
  if (codePage == 0 || source == nullptr || destination == nullptr || !UnitBytes(count, &bytes)) return 0;
  // The same figure bounds both sides: 10 units are 20 bytes of source, and the destination must
  // hold 20 bytes, two for each unit.
  return EngWideCharToMultiByte(static_cast<uint32_t>(codePage), source, bytes, reinterpret_cast<char*>(destination),
                                bytes);
}
