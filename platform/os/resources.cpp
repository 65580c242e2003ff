#include "platform/os/resources.h"

#include <cstring>

#include "platform/os/module.h"

namespace {

// Strict UTF-8 to UTF-16; false on any malformed sequence.
bool DecodeUtf8(const char* bytes, size_t length, std::u16string* out) {
  out->clear();
  for (size_t i = 0; i < length;) {
    const auto lead = static_cast<uint8_t>(bytes[i]);
    uint32_t code = 0;
    size_t extra = 0;
    if (lead < 0x80) {
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      code = lead & 0x1F, extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      code = lead & 0x0F, extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      code = lead & 0x07, extra = 3;
    } else {
      return false;
    }
    if (extra != 0 && i + extra >= length) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<uint8_t>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    if (code >= 0x10000) {
      code -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(code));
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace

bool FindTableString(const PrnStringEntry* table, uint32_t id, std::u16string* text) {
  if (table == nullptr) return false;
  for (const PrnStringEntry* entry = table; entry->text != nullptr; ++entry) {
    if (entry->id != id) continue;
    const size_t length = strnlen(entry->text, kMaxResourceString + 1);
    return length <= kMaxResourceString && DecodeUtf8(entry->text, length, text);
  }
  return false;
}

bool LoadModuleString(void* module, uint32_t id, std::u16string* text) {
  const auto* table = static_cast<const PrnStringEntry*>(FindModuleExport(module, kStringTableExport));
  return FindTableString(table, id, text);
}
