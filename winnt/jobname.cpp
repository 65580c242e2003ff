/*
 * Reduces a document name to a short job name and encodes it as UTF-8. The steps share no state
 * and chain by value: StripDocumentName drops path and application prefix, CutJobName filters and
 * shortens, ToUtf8 encodes. Stripping has to come before cutting, or a long path would use up the
 * 16 characters before the file name is reached.
 */
#include "winnt/jobname.h"

#include <algorithm>
#include <regex>

#include "platform/base/utf.h"

namespace jobname {

namespace {

bool IsHigh(char16_t c) { return utf::IsHighSurrogate(c); }
bool IsLow(char16_t c) { return utf::IsLowSurrogate(c); }

}  // namespace

int32_t ConvertUtf16ToUtf8(const char16_t* source, const char16_t* sourceEnd, uint8_t* target, uint8_t* targetEnd,
                           bool strict, size_t* written) {
  const std::u16string_view text(source, static_cast<size_t>(sourceEnd - source));
  std::string bytes;
  int32_t result = kConversionOk;
  for (size_t i = 0; i < text.size();) {
    bool wellFormed = true;
    const char32_t c = utf::NextFromUtf16(text, i, &wellFormed);
    if (!wellFormed && strict) {
      result = kIllegalSequence;
      break;
    }
    // The subtraction cannot wrap, because bytes never grows past the target's size; a character
    // that doesn't fit whole is left out.
    if (static_cast<size_t>(targetEnd - target) - bytes.size() < utf::Utf8Size(c)) {
      result = kTargetExhausted;
      break;
    }
    utf::AppendUtf8(bytes, c);
    if (c == 0) break;
  }
  std::copy(bytes.begin(), bytes.end(), target);
  if (written != nullptr) *written = bytes.size();
  return result;
}

size_t Utf8Length(const std::u16string& text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size();) n += utf::Utf8Size(utf::NextFromUtf16(text, i));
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
  // Erases through the end of the match: in "Microsoft Word - a.doc" that is 10 + 4 + 3 = 17
  // units, leaving "a.doc".
  if (std::regex_search(narrow, match, kPrefix)) base.erase(0, static_cast<size_t>(match.position(0) + match.length(0)));
  return base;
}

std::u16string CutJobName(const std::u16string& name) {
  std::u16string out;
  size_t characters = 0;
  for (size_t i = 0; i < name.size() && characters < kMaxCharacters; ++i) {
    const char16_t c = name[i];
    // Dropped units skip the count below, so they don't use up the limit.
    if (c < 0x20 || c == 0x7F || c == u'"') continue;
    if (IsHigh(c) && i + 1 < name.size() && IsLow(name[i + 1])) {
      out += c;
      // Taking the low half here makes the pair count as one character.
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
  // The result code is ignored, so text beyond 48 bytes is simply cut: 16 four-byte characters
  // come out as 12.
  ConvertUtf16ToUtf8(name.data(), name.data() + name.size(), buffer, buffer + kUtf8Buffer - 1, false, &written);
  return std::string(reinterpret_cast<const char*>(buffer), written);
}

}  // namespace jobname
