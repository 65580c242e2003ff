#include "ui/jobretentionrules.h"

#include <algorithm>

namespace RetentionRules {

namespace {

constexpr char16_t kReplacement = u'~';

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }
bool InAsciiRange(char16_t c) { return c >= 32 && c <= 126 && c != u'"'; }

std::u16string Cut(std::u16string text, size_t chars) {
  if (text.size() > chars) text.resize(chars);
  return text;
}

bool EmptyOrReplaced(const std::u16string& text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c == kReplacement; });
}

// Characters the table lacks become '~'.
std::u16string Replace(std::u16string text, const Allows& allows, TableState* state) {
  for (char16_t& c : text)
    if (!allows(c)) {
      c = kReplacement;
      state->replaced = true;
    }
  return text;
}

}  // namespace

std::u16string Ascii(const std::u16string& text) {
  std::u16string out;
  for (char16_t c : text) {
    if (!InAsciiRange(c) || out.size() == kNameChars) break;
    out.push_back(Upper(c));
  }
  return out;
}

std::u16string AsciiOnLeave(const std::u16string& text, Name kind, const std::u16string& logon,
                            const std::u16string& untitled, const std::u16string& untitledUpper) {
  std::u16string out = Ascii(text);
  if (!out.empty()) return out;
  const std::u16string fallback = kind == Name::kUser && !logon.empty() ? Cut(logon, kNameChars) : untitled;
  const bool clean = std::all_of(fallback.begin(), fallback.end(), InAsciiRange);
  return clean ? Ascii(fallback) : untitledUpper;
}

std::u16string WithTable(const std::u16string& text, Name kind, const Allows& allows, const std::u16string& logon,
                         const std::u16string& untitled, const std::u16string& untitledUpper, TableState* state) {
  std::u16string source = Cut(text, kNameChars);
  if (source.empty()) source = kind == Name::kJob || logon.empty() ? untitled : logon;
  std::u16string out = Replace(Cut(source, kNameChars), allows, state);
  if (!EmptyOrReplaced(out)) return out;
  if (kind == Name::kJob) return Replace(Cut(source == untitled ? untitledUpper : untitled, kNameChars), allows, state);
  // The user name steps through its fallbacks, one for each empty result.
  const std::u16string fallbacks[] = {logon, untitled, untitledUpper};
  for (int tries = 0; tries < 3; ++tries) {
    const std::u16string& candidate = fallbacks[state->userStep];
    state->userStep = (state->userStep + 1) % 3;
    out = Replace(Cut(candidate, kNameChars), allows, state);
    if (!EmptyOrReplaced(out)) return out;
  }
  return out;
}

std::u16string Pin(const std::u16string& text) {
  std::u16string digits;
  for (char16_t c : text)
    if (c >= u'0' && c <= u'9' && digits.size() < kPinDigits) digits.push_back(c);
  return digits;
}

bool PinNeeded(int16_t mode, bool pinRequired, bool disk) {
  return mode == kPrivateJob || (mode == kStoredJob && pinRequired && disk);
}

bool PinComplete(const std::u16string& pin) { return pin.size() == kPinDigits && Pin(pin) == pin; }

std::string ToUtf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xDC00 && c <= 0xDFFF) break;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) break;
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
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
  return out;
}

std::u16string FromUtf8(const std::string& text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    size_t extra = 0;
    uint32_t c = 0, minimum = 0;
    if (lead < 0x80) {
      c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, c = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, c = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, c = lead & 0x07, minimum = 0x10000;
    } else {
      break;
    }
    if (i + extra >= text.size()) break;
    bool ok = true;
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (next & 0x3F);
    }
    if (!ok || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) break;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += extra + 1;
  }
  return out;
}

}  // namespace RetentionRules
