#include "core/stringconv.h"

#include <climits>
#include <cuchar>
#include <cwchar>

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
    if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2) || c > 0x10FFFF ||
        (c >= 0xD800 && c <= 0xDFFF)) {
      return 0;
    }
    if (used == static_cast<size_t>(-3)) used = 0;  // a further unit of the same character
    if (used == 0 && c == 0) used = 1;              // an embedded NUL
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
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
  for (size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= wide.size() || wide[i + 1] < 0xDC00 || wide[i + 1] > 0xDFFF) return 0;
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return 0;
    }
    size_t written = std::c32rtomb(buffer, c, &state);
    if (written == static_cast<size_t>(-1)) return 0;
    out.append(buffer, written);
  }
  narrow = std::move(out);
  return 1;
}

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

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
