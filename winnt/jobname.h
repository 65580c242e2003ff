// Job names from document names: what the PJL job header may print as the
// job's name. The name is at most 16 characters, cut on code-point
// boundaries, and carries no quote and no control character, since the
// document title is the application's (files, mail subjects, web pages) and
// PJL prints it inside quotes on a command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace jobname {

inline constexpr size_t kMaxCharacters = 16;
inline constexpr size_t kUtf8Buffer = 49;

// Results of ConvertUtf16ToUtf8.
inline constexpr int32_t kConversionOk = 0;
inline constexpr int32_t kTargetExhausted = 2;
inline constexpr int32_t kIllegalSequence = 3;

// UTF-16 to UTF-8 into [target, targetEnd); a code point 0 ends the
// conversion (its 0 byte is written). Strict mode refuses an unpaired
// surrogate, otherwise it is written as U+FFFD. *written gets the bytes
// written.
int32_t ConvertUtf16ToUtf8(const char16_t* source, const char16_t* sourceEnd, uint8_t* target, uint8_t* targetEnd,
                           bool strict, size_t* written);
// Bytes the UTF-8 form of the text takes (4 for a surrogate pair, 3 for
// the U+FFFD of an unpaired one).
size_t Utf8Length(const std::u16string& text);

// The file name of a document path (after the last '/' and then the last '\'),
// without an application prefix "Microsoft <word> - ".
std::u16string StripDocumentName(const std::u16string& name);
// Drops quotes, control characters (below 0x20 and 0x7F) and unpaired
// surrogates, then keeps at most kMaxCharacters code points.
std::u16string CutJobName(const std::u16string& name);
// The UTF-8 form (at most kUtf8Buffer - 1 bytes, whole characters).
std::string ToUtf8(const std::u16string& name);

}  // namespace jobname
