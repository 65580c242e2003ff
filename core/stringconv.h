// Conversions between the class library's narrow strings (the process
// locale's multibyte encoding) and wide strings (UTF-16).
//
// A failed conversion answers 0 with an empty result: names and paths must not
// silently become empty text that callers take for the real one.
#pragma once

#include <cstdint>
#include <string>

// Narrow text in the current C locale to UTF-16. 1 on success.
int32_t MultiByteToWide(const std::string& narrow, std::u16string& wide);
// UTF-16 to narrow text; all-ASCII text converts byte for byte whatever the
// locale. 1 on success.
int32_t WideToMultiByte(const std::u16string& wide, std::string& narrow);
// The same conversions for callers that take a failure as empty text.
std::u16string ToWide(const std::string& narrow);
std::string ToNarrow(const std::u16string& wide);
// Appends one Unicode code point (at most 0x10FFFF) as UTF-8.
void AppendUtf8(std::string& out, uint32_t codePoint);
