// Job retention names and PINs come back from DEVMODEs (outside input): any
// bytes decode to text that encodes and decodes back to itself (well-formed
// bytes to the same bytes), any UTF-16 text comes back unit for unit with
// only its lone surrogates replaced, and the naming and PIN rules keep their
// promises whatever the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/base/utf.h"
#include "ui/jobretentionrules.h"

namespace {

namespace R = RetentionRules;

void Check(bool ok) {
  if (!ok) std::abort();
}

bool PrintableAscii(const std::u16string& text) {
  for (char16_t c : text)
    if (c < 32 || c > 126 || c == u'"' || (c >= u'a' && c <= u'z')) return false;
  return true;
}

void CheckRules(const std::u16string& text, const std::u16string& logon) {
  const std::u16string ascii = R::Ascii(text);
  Check(ascii.size() <= R::kNameChars && PrintableAscii(ascii));
  for (R::Name kind : {R::Name::kUser, R::Name::kJob}) {
    const std::u16string left = R::AsciiOnLeave(text, kind, logon, u"Untitled", u"UNTITLED");
    Check(!left.empty() && left.size() <= R::kNameChars && PrintableAscii(left));
    R::TableState state;
    const R::Allows upper = [](char16_t c) { return c >= u'A' && c <= u'Z'; };
    for (int i = 0; i < 4; ++i) {
      const std::u16string named = R::WithTable(text, kind, upper, logon, u"Untitled", u"UNTITLED", &state);
      Check(named.size() <= R::kNameChars && state.userStep >= 0 && state.userStep < 3);
    }
  }
  const std::u16string pin = R::Pin(text);
  Check(pin.size() <= R::kPinDigits);
  for (char16_t c : pin) Check(c >= u'0' && c <= u'9');
  Check(R::PinComplete(pin) == (pin.size() == R::kPinDigits));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::u16string text = R::FromUtf8(bytes);
  const std::string again = R::ToUtf8(text);
  bool wellFormed = false;
  utf::ToUtf16(bytes, &wellFormed);
  if (wellFormed) Check(again == bytes);
  Check(R::FromUtf8(again) == text);

  std::u16string wide;
  for (size_t i = 0; i + 1 < size; i += 2) wide.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  const std::u16string back = R::FromUtf8(R::ToUtf8(wide));
  Check(back.size() == wide.size());
  for (size_t i = 0; i < back.size() && i < wide.size(); ++i)
    Check(back[i] == wide[i] || (utf::IsSurrogate(wide[i]) && back[i] == utf::kReplacement));

  CheckRules(text, wide.substr(0, 20));
  CheckRules(wide, text);
  return 0;
}
