// The engine's text conversions: Windows code pages (through iconv) and the
// UTF-16 <-> UTF-8 conversion of the host's file names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The system's ANSI code page.
inline constexpr uint32_t kEngineAnsiCodePage = 1252;

// Converts `bytesIn` bytes of `codePage` into at most `bytesOut` / 2 UTF-16
// units; answers the units written, 0 for an unknown code page (code page 0
// is the ANSI code page). Bytes without a character stop the conversion,
// which answers what it wrote so far.
int32_t EngMultiByteToWideChar(uint32_t codePage, char16_t* wide, int32_t bytesOut, const char* multiByte,
                               int32_t bytesIn);
// Converts `bytesIn` / 2 UTF-16 units into at most `bytesOut` bytes of
// `codePage`; answers the bytes written (units without a character stop it).
int32_t EngWideCharToMultiByte(uint32_t codePage, const char16_t* wide, int32_t bytesIn, char* multiByte,
                               int32_t bytesOut);
// The same in the ANSI code page; *bytesWritten receives the bytes of UTF-16
// written. Always succeeds (0).
int32_t EngMultiByteToUnicodeN(char16_t* unicode, uint32_t maxBytes, uint32_t* bytesWritten,
                               const char* multiByte, uint32_t bytes);

std::string EngUtf16ToUtf8(const char16_t* text, size_t units);
std::u16string EngUtf8ToUtf16(const char* text, size_t bytes);
