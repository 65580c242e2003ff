#include "winnt/jobname.h"

#include <regex>

namespace jobname {

namespace {

bool IsHigh(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

}  // namespace

int32_t ConvertUtf16ToUtf8(const char16_t* source, const char16_t* sourceEnd, uint8_t* target, uint8_t* targetEnd,
                           bool strict, size_t* written) {
  uint8_t* const start = target;
  int32_t result = kConversionOk;
  while (source < sourceEnd) {
    uint32_t cp = *source;
    const char16_t* next = source + 1;
    if (IsHigh(*source) && next < sourceEnd && IsLow(*next)) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (*next - 0xDC00);
      ++next;
    } else if ((IsHigh(*source) || IsLow(*source)) && strict) {
      result = kIllegalSequence;
      break;
    }
    const size_t n = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (static_cast<size_t>(targetEnd - target) < n) {
      result = kTargetExhausted;
      break;
    }
    static constexpr uint8_t kFirstMark[] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};
    for (size_t i = n - 1; i > 0; --i) {
      target[i] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      cp >>= 6;
    }
    target[0] = static_cast<uint8_t>(cp | kFirstMark[n]);
    const bool end = *source == 0;
    target += n;
    source = next;
    if (end) break;
  }
  if (written != nullptr) *written = static_cast<size_t>(target - start);
  return result;
}

size_t Utf8Length(const std::u16string& text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1])) {
      n += 4;
      ++i;
    } else {
      n += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    }
  }
  return n;
}

std::u16string StripDocumentName(const std::u16string& name) {
  std::u16string base = name;
  if (size_t slash = base.rfind(u'/'); slash != std::u16string::npos) base.erase(0, slash + 1);
  if (size_t slash = base.rfind(u'\\'); slash != std::u16string::npos) base.erase(0, slash + 1);
  // The prefix is ASCII: match it on a narrow copy where every other unit is
  // a placeholder, so positions stay those of the wide text.
  std::string narrow(base.size(), '?');
  for (size_t i = 0; i < base.size(); ++i)
    if (base[i] < 0x80) narrow[i] = static_cast<char>(base[i]);
  static const std::regex kPrefix("Microsoft [A-Z,a-z]+ - ");
  std::smatch match;
  if (std::regex_search(narrow, match, kPrefix)) base.erase(0, static_cast<size_t>(match.position(0) + match.length(0)));
  return base;
}

std::u16string CutJobName(const std::u16string& name) {
  std::u16string out;
  size_t characters = 0;
  for (size_t i = 0; i < name.size() && characters < kMaxCharacters; ++i) {
    const char16_t c = name[i];
    if (c < 0x20 || c == 0x7F || c == u'"') continue;
    if (IsHigh(c) && i + 1 < name.size() && IsLow(name[i + 1])) {
      out += c;
      out += name[++i];
    } else if (IsHigh(c) || IsLow(c)) {
      continue;
    } else {
      out += c;
    }
    ++characters;
  }
  return out;
}

std::string ToUtf8(const std::u16string& name) {
  uint8_t buffer[kUtf8Buffer] = {};
  size_t written = 0;
  ConvertUtf16ToUtf8(name.data(), name.data() + name.size(), buffer, buffer + kUtf8Buffer - 1, false, &written);
  return std::string(reinterpret_cast<const char*>(buffer), written);
}

}  // namespace jobname
