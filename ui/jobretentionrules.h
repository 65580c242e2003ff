// The naming and PIN rules of Job Retention Options and the conversions of
// the names between the dialog (UTF-16) and the settings (UTF-8). The names
// and the PIN come back from DEVMODEs, so every rule takes any text.
//
// Names: upper-case printable ASCII without double quotes, or, when the
// printer gives a table of the characters its panel shows, any character the
// table allows (others become '~'); at most 16 characters; an empty name
// takes a default. A PIN is digits only and never made up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace RetentionRules {

inline constexpr size_t kNameChars = 16, kPinDigits = 4;
// Modes that can hold a PIN.
inline constexpr int16_t kStoredJob = 3, kPrivateJob = 4;

enum class Name { kUser, kJob };

// Upper case, up to the first character outside 32..126 or a double quote,
// at most 16 characters.
std::u16string Ascii(const std::u16string& text);
// The ASCII rule when the user leaves the edit: an empty name takes the
// default (the logon name, else "Untitled"), upper-cased, or "UNTITLED" when
// the default has a character the rule stops at.
std::u16string AsciiOnLeave(const std::u16string& text, Name kind, const std::u16string& logon,
                            const std::u16string& untitled, const std::u16string& untitledUpper);

// State of the table rule between calls: whether characters were replaced
// since the user was told, and the user name's fallback step.
struct TableState {
  bool replaced = false;
  int32_t userStep = 0;
};
using Allows = std::function<bool(char16_t)>;
// The table rule: 16 characters, characters the table lacks become '~'; an
// empty or all-'~' result takes a fallback.
std::u16string WithTable(const std::u16string& text, Name kind, const Allows& allows, const std::u16string& logon,
                         const std::u16string& untitled, const std::u16string& untitledUpper, TableState* state);

// Digits only, at most four. Never filled up: a PIN is what the user typed.
std::u16string Pin(const std::u16string& text);
// Whether the mode keeps the job behind a PIN.
bool PinNeeded(int16_t mode, bool pinRequired, bool disk);
// Whether the PIN is one the printer takes (exactly four digits).
bool PinComplete(const std::u16string& pin);

// The conversions of platform/base/utf.h: what is not well formed
// becomes U+FFFD, and the rest of the name is kept.
std::string ToUtf8(const std::u16string& text);
std::u16string FromUtf8(const std::string& text);

}  // namespace RetentionRules
