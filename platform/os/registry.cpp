// Registry stand-in over the state store. Keys are rows of their own so that a
// key can exist without values; a write creates the key's parents as the real
// registry does. Paths are normalised once (no leading or trailing '\') so that
// one key has one spelling, apart from ASCII case, which the store ignores.
#include "platform/os/registry.h"

#include <strings.h>

#include <cstring>

#include "platform/os/store.h"

namespace {

bool IsPredefinedRoot(uint32_t root) {
  return root == kRegRootClassesRoot || root == kRegRootCurrentUser || root == kRegRootLocalMachine ||
         root == kRegRootUsers;
}

// The normalised path, or false for a malformed one.
bool Normalise(const std::string& key, std::string* out) {
  size_t begin = key.find_first_not_of('\\');
  // An empty key, or one made only of separators, becomes the empty path, which stands for the
  // root itself.
  if (begin == std::string::npos) {
    out->clear();
    return true;
  }
  // A character other than a separator exists here, so the search cannot fail. For "\A\B\" begin
  // is 1 and end is 4, which leaves "A\B".
  size_t end = key.find_last_not_of('\\') + 1;
  std::string path = key.substr(begin, end - begin);
  size_t start = 0;
  for (;;) {
    size_t next = path.find('\\', start);
    std::string segment = path.substr(start, next == std::string::npos ? std::string::npos : next - start);
    // Only outer separators were trimmed, so a doubled one inside, as in "A\\B", gives an empty
    // segment and is refused. `out` is written only after every segment has passed.
    if (segment.empty() || segment == "." || segment == ".." ||
        segment.find('\0') != std::string::npos)
      return false;
    if (next == std::string::npos) break;
    start = next + 1;
  }
  *out = std::move(path);
  return true;
}

bool Resolve(uint32_t root, const std::string& key, std::string* path) {
  return IsPredefinedRoot(root) && Normalise(key, path);
}

// Inserts the key and every parent key.
bool InsertKeyChain(uint32_t root, const std::string& path) {
  // The root needs no row of its own.
  if (path.empty()) return true;
  size_t position = 0;
  for (;;) {
    // Each round takes a longer prefix, parents first: "A\B\C" inserts "A", "A\B" and "A\B\C".
    // Rows already there are ignored, so repeating a chain is harmless. A failure can come after
    // some parents were inserted, which is why the callers open a transaction first and commit
    // only on success.
    size_t next = path.find('\\', position);
    std::string prefix = next == std::string::npos ? path : path.substr(0, next);
    if (!StoreExecute("INSERT OR IGNORE INTO registry_keys(root, path) VALUES(?, ?)", {root, prefix}))
      return false;
    if (next == std::string::npos) return true;
    position = next + 1;
  }
}

// Machine values every installation of the stand-in system has (a Windows
// 2000 workstation, as the system version answers), so that callers reading
// them find what a real machine gives. Written values take precedence.
struct MachineValue {
  const char* key;
  const char* name;
  uint32_t type;
  const char16_t* text;
};

// Keys are written here as Normalise leaves them, without outer separators, because they are
// compared with its result.
constexpr MachineValue kMachineValues[] = {
    {"SYSTEM\\CurrentControlSet\\Control\\ProductOptions", "ProductType", kRegString, u"WinNT"},
    {"SYSTEM\\CurrentControlSet\\Control\\ProductOptions", "ProductSuite", kRegMultiString, u""},
};

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  // Without the size test a shorter `a` would match any `b` that begins with it.
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

bool BuiltInMachineValue(uint32_t root, const std::string& path, const std::string& name, RegistryValue* value) {
  if (root != kRegRootLocalMachine) return false;
  for (const MachineValue& entry : kMachineValues) {
    if (!EqualsIgnoringCase(path, entry.key) || !EqualsIgnoringCase(name, entry.name)) continue;
    value->type = entry.type;
    value->data.clear();
    // UTF-16LE with its terminator (two for a string list).
    std::u16string text(entry.text);
    // Building the string from a pointer stops at the zero and leaves it out, so terminators are
    // added by hand: "WinNT" becomes 6 units, stored as 12 bytes.
    text.push_back(u'\0');
    if (entry.type == kRegMultiString) text.push_back(u'\0');
    for (char16_t c : text) {
      // The low byte goes first whatever the host's byte order, as RegistryGetString reads it
      // back.
      value->data.push_back(static_cast<uint8_t>(c));
      value->data.push_back(static_cast<uint8_t>(c >> 8));
    }
    return true;
  }
  return false;
}

}  // namespace

bool RegistryIsValidKey(uint32_t root, const std::string& key) {
  std::string path;
  return Resolve(root, key, &path);
}

bool RegistryGetValue(uint32_t root, const std::string& key, const std::string& name,
                      RegistryValue* value) {
  std::string path;
  if (!Resolve(root, key, &path)) return false;
  bool found = false;
  bool ok = StoreQuery("SELECT type, data FROM registry_values WHERE root = ? AND path = ? AND name = ?",
                       {root, path, name}, [&](const StoreRow& row) {
                         value->type = static_cast<uint32_t>(row.Integer(0));
                         value->data = row.Blob(1);
                         found = true;
                         return false;
                       });
  // The built-in table is asked only after a successful read found no row. A failed read answers
  // false, so a default never hides a stored value that could not be read.
  if (ok && !found) return BuiltInMachineValue(root, path, name, value);
  return ok && found;
}

bool RegistryGetString(uint32_t root, const std::string& key, const std::string& name,
                       std::u16string* text) {
  RegistryValue value;
  if (!RegistryGetValue(root, key, name, &value)) return false;
  if (value.type != kRegString && value.type != kRegExpandString) return false;
  // An odd last byte is dropped: 5 bytes give 2 units.
  size_t units = value.data.size() / 2;
  std::u16string result(units, u'\0');
  for (size_t i = 0; i < units; ++i)
    result[i] = static_cast<char16_t>(value.data[2 * i] | (value.data[2 * i + 1] << 8));
  // The text ends at its first zero, and data without a terminator is taken whole. The bytes 41 00
  // 00 00 42 00 give "A".
  size_t zero = result.find(u'\0');
  if (zero != std::u16string::npos) result.resize(zero);
  *text = std::move(result);
  return true;
}

bool RegistryGetDword(uint32_t root, const std::string& key, const std::string& name,
                      uint32_t* value) {
  RegistryValue stored;
  if (!RegistryGetValue(root, key, name, &stored)) return false;
  // The size test guards the four indexed reads that follow. The bytes 78 56 34 12 give
  // 0x12345678.
  if (stored.type != kRegDword || stored.data.size() != 4) return false;
  *value = static_cast<uint32_t>(stored.data[0]) | static_cast<uint32_t>(stored.data[1]) << 8 |
           static_cast<uint32_t>(stored.data[2]) << 16 | static_cast<uint32_t>(stored.data[3]) << 24;
  return true;
}

bool RegistryKeyExists(uint32_t root, const std::string& key) {
  std::string path;
  if (!Resolve(root, key, &path)) return false;
  // A predefined root exists without a row, matching InsertKeyChain, which writes none for it.
  if (path.empty()) return true;
  bool found = false;
  StoreQuery("SELECT 1 FROM registry_keys WHERE root = ? AND path = ?", {root, path},
             [&](const StoreRow&) {
               found = true;
               return false;
             });
  return found;
}

bool RegistryCreateKey(uint32_t root, const std::string& key) {
  std::string path;
  if (!Resolve(root, key, &path)) return false;
  StoreTransaction transaction;
  if (!transaction.Ok() || !InsertKeyChain(root, path)) return false;
  return transaction.Commit();
}

bool RegistrySetValue(uint32_t root, const std::string& key, const std::string& name,
                      uint32_t type, const void* data, size_t length) {
  std::string path;
  if (!Resolve(root, key, &path) || (data == nullptr && length != 0)) return false;
  // The key chain and the value share one transaction, and Commit is reached only when both were
  // written. An empty path is valid here and puts the value directly under the root.
  StoreTransaction transaction;
  if (!transaction.Ok() || !InsertKeyChain(root, path) ||
      !StoreExecute("INSERT OR REPLACE INTO registry_values(root, path, name, type, data) "
                    "VALUES(?, ?, ?, ?, ?)",
                    {root, path, name, type, StoreArg(data, length)}))
    return false;
  return transaction.Commit();
}

bool RegistrySetString(uint32_t root, const std::string& key, const std::string& name,
                       const std::u16string& text, bool terminate) {
  std::vector<uint8_t> bytes;
  bytes.reserve((text.size() + 1) * 2);
  for (char16_t unit : text) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  // Without a terminator an empty text leaves `bytes` empty, and its data() may then be null;
  // RegistrySetValue accepts that because the length is 0.
  if (terminate) bytes.insert(bytes.end(), {0, 0});
  return RegistrySetValue(root, key, name, kRegString, bytes.data(), bytes.size());
}

bool RegistrySetDword(uint32_t root, const std::string& key, const std::string& name,
                      uint32_t value) {
  // Low byte first, the order in which RegistryGetDword puts the number together again.
  uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                      static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return RegistrySetValue(root, key, name, kRegDword, bytes, sizeof bytes);
}

bool RegistryDeleteValue(uint32_t root, const std::string& key, const std::string& name) {
  std::string path;
  if (!Resolve(root, key, &path)) return false;
  // Counts deleted rows, so a missing value answers false although the statement succeeded. Only
  // the value's row goes; the key and its parents stay. Built-in machine values have no row:
  // deleting a written one makes the built-in value readable again.
  int64_t changes = 0;
  return StoreExecute("DELETE FROM registry_values WHERE root = ? AND path = ? AND name = ?",
                      {root, path, name}, &changes) &&
         changes > 0;
}
