// Registry stand-in: values addressed by a predefined root, a key path and a
// value name, kept in the persistent state store (see store.h) so that both
// libraries and several processes see the same registry, as on the real system.
//
// Key paths use '\' between segments and compare without regard to ASCII case;
// leading and trailing separators are ignored. Paths with empty segments or
// "." / ".." segments are refused. Strings are UTF-16LE bytes as stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Predefined roots, as their decimal numbers appear in direct pool names.
inline constexpr uint32_t kRegRootClassesRoot = 0x80000000u;
inline constexpr uint32_t kRegRootCurrentUser = 0x80000001u;  // 2147483649
inline constexpr uint32_t kRegRootLocalMachine = 0x80000002u;
inline constexpr uint32_t kRegRootUsers = 0x80000003u;

// Value types.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegString = 1;
inline constexpr uint32_t kRegExpandString = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegMultiString = 7;

struct RegistryValue {
  uint32_t type = kRegNone;
  std::vector<uint8_t> data;
};

// True when the root is one of the predefined roots and the path is well formed.
bool RegistryIsValidKey(uint32_t root, const std::string& key);

// Readers answer false when the key or value is missing or of another type.
bool RegistryGetValue(uint32_t root, const std::string& key, const std::string& name,
                      RegistryValue* value);
// A string value (type 1 or 2), without terminating zeros.
bool RegistryGetString(uint32_t root, const std::string& key, const std::string& name,
                       std::u16string* text);
// A DWORD value of exactly 4 bytes.
bool RegistryGetDword(uint32_t root, const std::string& key, const std::string& name,
                      uint32_t* value);
bool RegistryKeyExists(uint32_t root, const std::string& key);

// Writers create the key (and its parents) when missing; false on failure.
bool RegistryCreateKey(uint32_t root, const std::string& key);
bool RegistrySetValue(uint32_t root, const std::string& key, const std::string& name,
                      uint32_t type, const void* data, size_t length);
// Stores the text and, when `terminate` is set, one terminating zero.
bool RegistrySetString(uint32_t root, const std::string& key, const std::string& name,
                       const std::u16string& text, bool terminate = true);
bool RegistrySetDword(uint32_t root, const std::string& key, const std::string& name,
                      uint32_t value);
// True when the value existed and was deleted.
bool RegistryDeleteValue(uint32_t root, const std::string& key, const std::string& name);
