// UTF-16 and UTF-8, both ways, for every layer: the one place that turns
// wide text into bytes and back.
//
// One policy: what is not well formed becomes U+FFFD and the conversion goes
// on. On the UTF-16 side that is a lone surrogate (a high one not followed by
// a low one, a low one without a high one before it); on the UTF-8 side a byte
// that starts no sequence, a sequence cut short (the lead and the
// continuation bytes read so far give one U+FFFD), an overlong form, a
// surrogate's code point or one beyond U+10FFFF. The replacement is well-formed
// text in every output, so nothing downstream meets half a character.
// Callers that must not change their text (file names) pass `wellFormed` and
// refuse the text when it comes back false.
//
// Header only, in the lowest folder: the OS, engine and window-system
// stand-ins, the class library and everything above use it without linking
// another object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace utf {

inline constexpr char32_t kReplacement = 0xFFFD;

inline constexpr bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline constexpr bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
inline constexpr bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The bytes of a code point in UTF-8 (a surrogate's or one out of range: U+FFFD's).
inline constexpr size_t Utf8Size(char32_t c) {
  if (IsSurrogate(c) || c > 0x10FFFF) return 3;
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// The code point at `i`, with `i` moved past it; a lone surrogate answers
// U+FFFD and clears *wellFormed.
inline char32_t NextFromUtf16(std::u16string_view text, size_t& i, bool* wellFormed = nullptr) {
  const char32_t c = text[i++];
  if (!IsSurrogate(c)) return c;
  if (IsHighSurrogate(c) && i < text.size() && IsLowSurrogate(text[i])) {
    return 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
  }
  if (wellFormed != nullptr) *wellFormed = false;
  return kReplacement;
}

// The code point that starts at `i`, with `i` moved past what it used; what
// is not well formed answers U+FFFD and clears *wellFormed.
inline char32_t NextFromUtf8(std::string_view text, size_t& i, bool* wellFormed = nullptr) {
  const auto lead = static_cast<uint8_t>(text[i++]);
  if (lead < 0x80) return lead;
  size_t extra = 0;
  char32_t c = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07;
  } else {
    if (wellFormed != nullptr) *wellFormed = false;
    return kReplacement;
  }
  for (size_t k = 0; k < extra; ++k) {
    if (i >= text.size() || (static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) {
      if (wellFormed != nullptr) *wellFormed = false;
      return kReplacement;
    }
    c = (c << 6) | (static_cast<uint8_t>(text[i++]) & 0x3F);
  }
  static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  if (c < kMinimum[extra] || c > 0x10FFFF || IsSurrogate(c)) {
    if (wellFormed != nullptr) *wellFormed = false;
    return kReplacement;
  }
  return c;
}

// One code point as UTF-8 (a surrogate's or one out of range as U+FFFD).
inline void AppendUtf8(std::string& out, char32_t c) {
  if (IsSurrogate(c) || c > 0x10FFFF) c = kReplacement;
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

// One code point as UTF-16 (a surrogate's or one out of range as U+FFFD).
inline void AppendUtf16(std::u16string& out, char32_t c) {
  if (IsSurrogate(c) || c > 0x10FFFF) c = kReplacement;
  if (c >= 0x10000) {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

inline std::string ToUtf8(std::u16string_view text, bool* wellFormed = nullptr) {
  if (wellFormed != nullptr) *wellFormed = true;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) AppendUtf8(out, NextFromUtf16(text, i, wellFormed));
  return out;
}

inline std::u16string ToUtf16(std::string_view text, bool* wellFormed = nullptr) {
  if (wellFormed != nullptr) *wellFormed = true;
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) AppendUtf16(out, NextFromUtf8(text, i, wellFormed));
  return out;
}

// A whole number as decimal UTF-16 text (what a dialog's edit box shows).
inline std::u16string DecimalText(int64_t value) {
  const std::string digits = std::to_string(value);
  return {digits.begin(), digits.end()};
}

}  // namespace utf
