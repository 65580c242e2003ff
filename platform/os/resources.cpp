/*
 * Finds a string by id in a module's exported table and converts it from UTF-8 to UTF-16.
 */
#include "platform/os/resources.h"

#include <cstring>

#include "platform/base/utf.h"
#include "platform/os/module.h"

namespace {

// The tables' texts must be well-formed UTF-8: a malformed one is refused.
bool DecodeUtf8(const char* bytes, size_t length, std::u16string* out) {
  bool wellFormed = true;
  *out = utf::ToUtf16(std::string_view(bytes, length), &wellFormed);
  // A refused text leaves *out empty rather than partly converted.
  if (!wellFormed) out->clear();
  return wellFormed;
}

}  // namespace

bool FindTableString(const PrnStringEntry* table, uint32_t id, std::u16string* text) {
  if (table == nullptr) return false;
  for (const PrnStringEntry* entry = table; entry->text != nullptr; ++entry) {
    if (entry->id != id) continue;
    // Scanning one byte past the limit tells a 4096-byte text, which passes, from a longer one,
    // which gives 4097 and is refused. The first entry with the id decides, even when refused.
    const size_t length = strnlen(entry->text, kMaxResourceString + 1);
    return length <= kMaxResourceString && DecodeUtf8(entry->text, length, text);
  }
  return false;
}

bool LoadModuleString(void* module, uint32_t id, std::u16string* text) {
  const auto* table = static_cast<const PrnStringEntry*>(FindModuleExport(module, kStringTableExport));
  return FindTableString(table, id, text);
}
