#include "core/stringconv.h"

#include <climits>
#include <cuchar>
#include <cwchar>

#include "platform/base/utf.h"

// Code points go through char32_t so that characters outside the basic plane
// become surrogate pairs in both directions, whatever the C library does with
// char16_t.

int32_t MultiByteToWide(const std::string& narrow, std::u16string& wide) {
  wide.clear();
  // ASCII converts unit for unit, as on the way back (file names are ASCII).
  bool ascii = true;
  for (char c : narrow) ascii = ascii && static_cast<unsigned char>(c) <= 127;
  if (ascii) {
    wide.assign(narrow.begin(), narrow.end());
    return 1;
  }
  std::u16string out;
  out.reserve(narrow.size());
  std::mbstate_t state{};
  const char* next = narrow.data();
  size_t left = narrow.size();
  while (left > 0) {
    char32_t c = 0;
    size_t used = std::mbrtoc32(&c, next, left, &state);
    if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2) || c > 0x10FFFF || utf::IsSurrogate(c)) {
      return 0;
    }
    if (used == static_cast<size_t>(-3)) used = 0;  // a further unit of the same character
    if (used == 0 && c == 0) used = 1;              // an embedded NUL
    utf::AppendUtf16(out, c);
    next += used;
    left -= used;
  }
  wide = std::move(out);
  return 1;
}

int32_t WideToMultiByte(const std::u16string& wide, std::string& narrow) {
  narrow.clear();
  bool ascii = true;
  for (char16_t c : wide) ascii = ascii && c <= 127;
  if (ascii) {
    narrow.assign(wide.begin(), wide.end());
    return 1;
  }
  std::string out;
  out.reserve(wide.size() * 2);
  std::mbstate_t state{};
  char buffer[MB_LEN_MAX];
  for (size_t i = 0; i < wide.size();) {
    // A lone surrogate names nothing: the conversion fails.
    bool wellFormed = true;
    const char32_t c = utf::NextFromUtf16(wide, i, &wellFormed);
    if (!wellFormed) return 0;
    size_t written = std::c32rtomb(buffer, c, &state);
    if (written == static_cast<size_t>(-1)) return 0;
    out.append(buffer, written);
  }
  narrow = std::move(out);
  return 1;
}

void AppendUtf8(std::string& out, uint32_t c) { utf::AppendUtf8(out, c); }

std::u16string ToWide(const std::string& narrow) {
  std::u16string wide;
  MultiByteToWide(narrow, wide);
  return wide;
}

std::string ToNarrow(const std::u16string& wide) {
  std::string narrow;
  WideToMultiByte(wide, narrow);
  return narrow;
}
