// String resources. A module that carries strings (the driver's own, a
// model's resource module) exports a table under the name "PrnStringTable":
// entries of a 32-bit id and a UTF-8 text, ended by an entry with a null text.
// Texts are data of the module; a text that is not valid UTF-8 is not loaded.
#pragma once

#include <cstdint>
#include <string>

struct PrnStringEntry {
  uint32_t id;
  const char* text;
};

inline constexpr const char* kStringTableExport = "PrnStringTable";
// Longest text a table entry may hold, in bytes; longer entries are refused.
inline constexpr size_t kMaxResourceString = 4096;

// The text of `id` in a table; false when absent or unreadable.
bool FindTableString(const PrnStringEntry* table, uint32_t id, std::u16string* text);
// The same through a loaded module's exported table.
bool LoadModuleString(void* module, uint32_t id, std::u16string* text);
