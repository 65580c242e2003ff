/*
 * Turns arbitrary text into names and PINs the dialog can store, without touching controls or
 * settings. Names go through the ASCII rule or the table rule, and both replace an unusable result
 * with a fallback. The caller owns the TableState that the table rule updates, and must pass the
 * same one again for its fallback steps to continue.
 */
#include "ui/jobretentionrules.h"

#include <algorithm>

#include "platform/base/utf.h"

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
  // all_of is true for empty text, so this one test covers both cases.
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
    // Stops at the first bad character instead of skipping it: ab"cd gives AB.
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
  // Tested first because Ascii would shorten the default silently: the logon name "José" would
  // become "JOS", so "UNTITLED" is used instead.
  const bool clean = std::all_of(fallback.begin(), fallback.end(), InAsciiRange);
  return clean ? Ascii(fallback) : untitledUpper;
}

std::u16string WithTable(const std::u16string& text, Name kind, const Allows& allows, const std::u16string& logon,
                         const std::u16string& untitled, const std::u16string& untitledUpper, TableState* state) {
  std::u16string source = Cut(text, kNameChars);
  if (source.empty()) source = kind == Name::kJob || logon.empty() ? untitled : logon;
  std::u16string out = Replace(Cut(source, kNameChars), allows, state);
  if (!EmptyOrReplaced(out)) return out;
  // A job name gets one more try, with whichever untitled text was not the source.
  if (kind == Name::kJob) return Replace(Cut(source == untitled ? untitledUpper : untitled, kNameChars), allows, state);
  // The user name steps through its fallbacks, one for each empty result.
  const std::u16string fallbacks[] = {logon, untitled, untitledUpper};
  // userStep outlives the call. If the logon name fails at step 0 and "Untitled" succeeds at step
  // 1, the next unusable name starts at step 2. After three failures the last candidate is
  // returned, even if it is all '~'.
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

// Length alone is not enough: "12a4" has four characters, but Pin reduces it to "124".
bool PinComplete(const std::u16string& pin) { return pin.size() == kPinDigits && Pin(pin) == pin; }

std::string ToUtf8(const std::u16string& text) { return utf::ToUtf8(text); }

std::u16string FromUtf8(const std::string& text) { return utf::ToUtf16(text); }

}  // namespace RetentionRules
