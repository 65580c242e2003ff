// User-mode OS services over the platform stand-ins (spooler, printer data,
// registry). Every printer-data call reaches the printer through the context's
// handle, or opens the printer by name for the call, as the spooler requires.
#include "core/osfwin32.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <new>
#include <optional>

#include "core/stringconv.h"
#include "platform/base/utf.h"
#include "platform/os/printerdata.h"
#include "platform/os/registry.h"
#include "platform/os/spooler.h"
#include "platform/os/store.h"

namespace {

// A printer-data read whose store could not be read fails the caller as
// memory running out does: answering the default instead would print the
// job with settings the printer does not have.
uint32_t Readable(uint32_t result) {
  if (result == kSpoolReadFault) throw std::bad_alloc();
  // Other results, failures included, pass through unchanged, so callers still compare with
  // kSpoolOk and fall back to their default.
  return result;
}

// Ends in a separator: the key-string methods append the printer name, a backslash and the subkey
// directly.
constexpr const char* kPrintersKey = "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\";

// Stores each unit low byte first whatever the host's byte order: u"A" becomes 41 00 in hex. No
// terminating zero is added, and empty text gives an empty vector.
std::vector<uint8_t> ToUtf16Bytes(const std::u16string& text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t unit : text) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return bytes;
}

// Text of a stored string value, up to its first zero.
std::u16string FromUtf16Bytes(const std::vector<uint8_t>& bytes) {
  std::u16string text;
  // Testing i + 1 ignores an odd trailing byte, so 5 bytes give at most two units. It also keeps
  // empty input out of the loop, where size() - 1 would wrap around.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

// Changes only A-Z, independent of the locale, so the bytes of multi-byte UTF-8 characters stay
// intact.
std::string AsciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

// Both types are read alike; variables inside an expandable string are returned as stored, not
// expanded.
bool IsStringType(uint32_t type) { return type == kRegString || type == kRegExpandString; }

}  // namespace

// ---- text conversion --------------------------------------------------------------

std::string Utf16ToUtf8(const std::u16string& text) { return utf::ToUtf8(text); }

std::u16string Utf8ToUtf16(const std::string& text) { return utf::ToUtf16(text); }

// ---- the lock ---------------------------------------------------------------------

int32_t GSemaphoreLock::Acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked again after every wakeup, so a spurious one cannot hand out the lock.
  // mutex_ is held only while held_ is examined or changed, not for as long as the lock is owned.
  // No owner is recorded, so Release may come from another thread.
  released_.wait(lock, [this] { return !held_; });
  held_ = true;
  return 0;
}

int32_t GSemaphoreLock::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!held_) return -2;  // the count would exceed its maximum of 1
    held_ = false;
  }
  // Notifying after mutex_ is released lets the woken thread take it at once. One wakeup is
  // enough, because only one waiter can set held_.
  released_.notify_one();
  return 0;
}

// ---- printer access -----------------------------------------------------------------

// The context's printer handle, or the printer opened by name for one call.
class GOSFactoryWin32::PrinterAccess {
 public:
  PrinterAccess(GOSFactoryWin32* factory, GDriverContext* context) {
    if (context == nullptr) return;  // no printer: every call fails or gives its default
    handle_ = factory->GetPrinterHandle(context);
    // A handle from GetPrinterHandle is used as it is and left open afterwards. Only when there is
    // none is the printer looked up by name; an empty name or a failed open leaves kNoPrinter.
    if (handle_ == kNoPrinter) {
      std::u16string name = factory->ContextPrinterName(context);
      if (!name.empty()) {
        handle_ = SpoolerOpenPrinter(Utf16ToUtf8(name));
        // Set only for a handle opened here, so the destructor closes exactly what this object
        // opened.
        opened_ = handle_ != kNoPrinter;
      }
    }
  }
  ~PrinterAccess() {
    if (opened_) SpoolerClosePrinter(handle_);
  }
  // A copy would carry opened_ with it and close the same handle a second time.
  PrinterAccess(const PrinterAccess&) = delete;
  PrinterAccess& operator=(const PrinterAccess&) = delete;

  PrinterHandle Handle() const { return handle_; }

 private:
  PrinterHandle handle_ = kNoPrinter;
  bool opened_ = false;
};

// ---- the factory ----------------------------------------------------------------------

GOSFactoryWin32::GOSFactoryWin32() { CreateMasterLock(); }
GOSFactoryWin32::~GOSFactoryWin32() = default;

// Also supplies the master lock: during the constructor a virtual call resolves to this class, so
// an override in a subclass is not used for it.
GLock* GOSFactoryWin32::NewLock() { return new GSemaphoreLock; }

int32_t GOSFactoryWin32::GetLocalTimes(GLocalTime* local, GLocalTime* shifted, int32_t* bias) {
  *local = GLocalTime{};
  *shifted = GLocalTime{};
  // Read once, so *bias and *shifted agree even if SetTimeBias runs meanwhile. Relaxed order is
  // enough because the value guards no other data.
  const int32_t timeBias = timeBias_.load(std::memory_order_relaxed);
  *bias = timeBias;
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  // On failure both times stay zeroed, but *bias is already set.
  if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &parts) == nullptr) return 0;
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and month 1.
  local->year = static_cast<uint16_t>(parts.tm_year + 1900);
  local->month = static_cast<uint16_t>(parts.tm_mon + 1);
  local->day = static_cast<uint16_t>(parts.tm_mday);
  local->hour = static_cast<uint16_t>(parts.tm_hour);
  local->minute = static_cast<uint16_t>(parts.tm_min);
  // A leap second is reported as 60; it is clamped to keep the field within 0-59.
  local->second = static_cast<uint16_t>(std::min(parts.tm_sec, 59));
  local->weekday = static_cast<uint16_t>(parts.tm_wday);
  *shifted = ShiftLocalTime(*local, timeBias);
  return 1;
}

void GOSFactoryWin32::SetTimeBias(int32_t minutes) { timeBias_.store(minutes, std::memory_order_relaxed); }

bool GOSFactoryWin32::IsUsableTempDirectory(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  struct stat info {};
  // lstat does not follow a link in the last component, so a symbolic link to a directory is
  // refused.
  if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  // A directory writable by everyone is accepted only with the sticky bit, which stops other users
  // from removing or renaming our files. Mode 1777 passes, 0777 does not, and 0755 passes without
  // the bit.
  return (info.st_mode & S_IWOTH) == 0 || (info.st_mode & S_ISVTX) != 0;
}

std::string GOSFactoryWin32::GetTempDirectory(GDriverContext* context) {
  // The printer's setting is outside data: it is used only when it names a
  // directory that is safe for our files; otherwise the user's own.
  std::string configured = Utf16ToUtf8(GetPrinterString(context, "TempDirectoryLocation", u""));
  if (IsUsableTempDirectory(configured)) {
    // Noted so that IsTempDirectory later recognises this directory as one that was answered here.
    RememberTempDirectory(configured);
    return configured;
  }
  // The first variable that names a usable directory wins; unset or refused ones are passed over.
  for (const char* variable : {"TMP", "TEMP", "TMPDIR"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && IsUsableTempDirectory(value)) return value;
  }
  return "/tmp";
}

void GOSFactoryWin32::SeedRandom() {
  // Seeding and drawing both change the generator's state, so they share randomMutex_.
  std::lock_guard<std::mutex> lock(randomMutex_);
  random_.seed(static_cast<std::minstd_rand::result_type>(std::time(nullptr)));
}

int32_t GOSFactoryWin32::Random() {
  std::lock_guard<std::mutex> lock(randomMutex_);
  // The remainder keeps the answer within 0..32767, as the interface promises.
  return static_cast<int32_t>(random_() % 32768);
}

// This version has no handle to offer, which makes PrinterAccess open the printer by name for each
// call.
uint32_t GOSFactoryWin32::GetPrinterHandle(GDriverContext*) { return kNoPrinter; }

int32_t GOSFactoryWin32::SetPrinterDword(GDriverContext* context, const std::string& name, uint32_t value) {
  PrinterAccess printer(this, context);
  // Lowest byte first, the order in which GetPrinterDword puts them together again: 0x01020304 is
  // stored as 04 03 02 01.
  uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                      static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return PrinterDataSet(printer.Handle(), name, kRegDword, bytes, sizeof bytes) == kSpoolOk ? 1 : 0;
}

int32_t GOSFactoryWin32::SetPrinterString(GDriverContext* context, const std::string& name,
                                          const std::u16string& text) {
  PrinterAccess printer(this, context);
  std::vector<uint8_t> bytes = ToUtf16Bytes(text);
  // The stored length covers the text alone, without a zero at the end; FromUtf16Bytes stops at
  // the end of the data just as well.
  return PrinterDataSet(printer.Handle(), name, kRegString, bytes.data(), bytes.size()) == kSpoolOk ? 1 : 0;
}

uint32_t GOSFactoryWin32::GetPrinterDword(GDriverContext* context, const std::string& name,
                                          uint32_t defaultValue) {
  PrinterAccess printer(this, context);
  uint32_t type = 0;
  std::vector<uint8_t> data;
  // Only the size is checked, not the type: any four-byte value is read as a number. A missing
  // value, a failed read or another size gives the default, so the caller cannot tell a default
  // from an equal stored value.
  if (Readable(PrinterDataGet(printer.Handle(), name, &type, &data)) != kSpoolOk || data.size() != 4)
    return defaultValue;
  return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
         static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
}

std::u16string GOSFactoryWin32::GetPrinterString(GDriverContext* context, const std::string& name,
                                                 const std::u16string& defaultText) {
  PrinterAccess printer(this, context);
  uint32_t type = 0;
  std::vector<uint8_t> data;
  // The default stands in for a missing value, another type or no data at all. A stored value that
  // begins with a zero unit is present, and comes back as empty text.
  if (Readable(PrinterDataGet(printer.Handle(), name, &type, &data)) != kSpoolOk || !IsStringType(type) ||
      data.empty())
    return defaultText;
  return FromUtf16Bytes(data);
}

int32_t GOSFactoryWin32::IsDirectRegistryName(const std::string& name) {
  // Tests the prefix alone. A name can pass here and still be refused by OpenDirectRegistryKey,
  // which checks the rest.
  return name.size() > 2 && name.compare(0, 3, "???") == 0 ? 1 : 0;
}

int32_t GOSFactoryWin32::OpenDirectRegistryKey(const std::string& name, uint32_t* root, std::string* key,
                                               std::string* valueName) {
  if (IsDirectRegistryName(name) == 0 || name.size() < 4 || name[3] != '\\') return 0;
  std::string rest = name.substr(4);
  size_t rootEnd = rest.find('\\');
  // At most ten digits keeps the sum far inside 64 bits. The comparison with the root is therefore
  // made on the true number, not on one that wrapped around to match.
  if (rootEnd == 0 || rootEnd == std::string::npos || rootEnd > 10) return 0;
  uint64_t number = 0;
  for (size_t i = 0; i < rootEnd; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return 0;
    number = number * 10 + static_cast<uint64_t>(rest[i] - '0');
  }
  if (number != kRegRootCurrentUser) return 0;
  std::string path = rest.substr(rootEnd + 1);
  size_t last = path.rfind('\\');
  // Both a key path and a non-empty value name are required; a path ending in a backslash has no
  // value name.
  if (last == std::string::npos || last + 1 == path.size()) return 0;
  std::string keyPath = path.substr(0, last);
  if (!RegistryIsValidKey(kRegRootCurrentUser, keyPath)) return 0;
  // Only below the driver's own key.
  std::string prefix = AsciiLower(kDriverRegistryPrefix);
  std::string lowered = AsciiLower(keyPath);
  // The character after the prefix must be a backslash or the end. With prefix a\b, the keys a\b
  // and a\b\c pass but a\bc does not. Lowering serves this comparison only; the caller gets the
  // key in its original case.
  if (lowered.compare(0, prefix.size(), prefix) != 0 ||
      (lowered.size() > prefix.size() && lowered[prefix.size()] != '\\'))
    return 0;
  *root = kRegRootCurrentUser;
  *key = std::move(keyPath);
  *valueName = path.substr(last + 1);
  return 1;
}

int32_t GOSFactoryWin32::SetPrinterBlob(GDriverContext* context, const std::string& name, const void* data,
                                        uint32_t length) {
  // The length limit keeps the count within what GetPrinterBlob accepts: 1015807 / 248 + 1 = 4096.
  // Null data is allowed only for an empty blob, which is stored as one empty chunk.
  if (length > kMaxPoolBlobLength || (data == nullptr && length != 0)) return 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const uint32_t count = PoolChunkCount(length);
  // 500 bytes make three chunks of 248, 248 and 4; exactly 248 bytes make two, the second empty.
  // The last index is length / 248, so the subtraction cannot go below zero.
  auto chunkLength = [&](uint32_t i) { return std::min(kPoolChunkSize, length - i * kPoolChunkSize); };

  if (IsDirectRegistryName(name) != 0) {
    uint32_t root = 0;
    std::string key, valueName;
    if (OpenDirectRegistryKey(name, &root, &key, &valueName) == 0) return 0;
    // Chunks, count and the removal of old chunks belong to one transaction. Each failure below
    // returns before Commit.
    StoreTransaction transaction;
    if (!transaction.Ok()) return 0;
    // The previous count has to be read before it is overwritten, since it alone tells which
    // chunks will be left over.
    uint32_t oldCount = 0;
    RegistryValue old;
    if (RegistryGetValue(root, key, valueName, &old) && (old.type == kRegDword || old.data.size() == 4) &&
        old.data.size() == 4)
      oldCount = old.data[0] | old.data[1] << 8 | old.data[2] << 16 | static_cast<uint32_t>(old.data[3]) << 24;
    for (uint32_t i = 0; i < count; ++i)
      if (!RegistrySetValue(root, key, PoolChunkName(valueName, i), kRegBinary,
                            bytes + static_cast<size_t>(i) * kPoolChunkSize, chunkLength(i)))
        return 0;
    if (!RegistrySetDword(root, key, valueName, count)) return 0;
    // Going from 5 chunks to 3 deletes :3 and :4. The cap bounds the loop when the old count is
    // damaged. A failed deletion is ignored, because readers stop at the new count.
    for (uint32_t i = count; i < std::min(oldCount, kMaxPoolChunks); ++i)
      RegistryDeleteValue(root, key, PoolChunkName(valueName, i));
    return transaction.Commit() ? 1 : 0;
  }

  PrinterAccess printer(this, context);
  // Checked before the transaction starts, so nothing is begun without a printer to write to.
  if (printer.Handle() == kNoPrinter) return 0;
  StoreTransaction transaction;
  if (!transaction.Ok()) return 0;
  // Read inside the transaction and before the count is replaced, for the same clean-up as in the
  // registry branch. A missing value gives 0, so nothing is deleted.
  uint32_t oldCount = GetPrinterDword(context, name, 0);
  for (uint32_t i = 0; i < count; ++i)
    if (PrinterDataSet(printer.Handle(), PoolChunkName(name, i), kRegBinary,
                       bytes + static_cast<size_t>(i) * kPoolChunkSize, chunkLength(i)) != kSpoolOk)
      return 0;
  uint8_t countBytes[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                           static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
  if (PrinterDataSet(printer.Handle(), name, kRegDword, countBytes, sizeof countBytes) != kSpoolOk) return 0;
  for (uint32_t i = count; i < std::min(oldCount, kMaxPoolChunks); ++i)
    PrinterDataDelete(printer.Handle(), PoolChunkName(name, i));
  return transaction.Commit() ? 1 : 0;
}

// False means only that a direct registry name could not be split. A missing value still answers
// true with a count of 0, which GetPrinterBlob treats as no blob.
bool GOSFactoryWin32::ReadBlobCount(GDriverContext* context, const std::string& name, uint32_t* count) {
  *count = 0;
  if (IsDirectRegistryName(name) != 0) {
    uint32_t root = 0;
    std::string key, valueName;
    if (OpenDirectRegistryKey(name, &root, &key, &valueName) == 0) return false;
    RegistryGetDword(root, key, valueName, count);
    return true;
  }
  *count = GetPrinterDword(context, name, 0);
  return true;
}

int32_t GOSFactoryWin32::GetPrinterBlob(GDriverContext* context, const std::string& name, void* buffer,
                                        uint32_t size, uint32_t* length) {
  // One transaction: the count and its chunks come from the same version.
  StoreTransaction transaction;
  uint32_t count = 0;
  if (!transaction.Ok() || !ReadBlobCount(context, name, &count) || count == 0) return 0;
  if (count > kMaxPoolChunks) {
    *length = 0;
    return 0;  // damaged count
  }
  // An upper bound, since the length of the last chunk is not known yet: a 500-byte blob asks for
  // 744 and later reports 500. The cap above keeps the product at 1015808 or less, so it cannot
  // overflow.
  const uint32_t needed = count * kPoolChunkSize;
  if (buffer == nullptr || size == 0) {
    *length = needed;
    return 1;
  }
  if (size < needed) {
    *length = needed;
    return 0;
  }
  uint32_t root = 0;
  std::string key, valueName;
  // Splits the name again to get the key and value name, which ReadBlobCount does not hand back. A
  // direct name that got this far has already been split successfully once.
  const bool direct = IsDirectRegistryName(name) != 0 && OpenDirectRegistryKey(name, &root, &key, &valueName) != 0;
  // Left empty for registry names, so no printer is opened for them.
  std::optional<PrinterAccess> printer;
  if (!direct) printer.emplace(this, context);
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t type = 0;
    std::vector<uint8_t> chunk;
    if (direct) {
      RegistryValue value;
      if (!RegistryGetValue(root, key, PoolChunkName(valueName, i), &value)) return 0;
      type = value.type;
      chunk = std::move(value.data);
    } else if (Readable(PrinterDataGet(printer->Handle(), PoolChunkName(name, i), &type, &chunk)) != kSpoolOk) {
      return 0;
    }
    // total never exceeds size, so size - total cannot wrap. Short chunks are accepted and packed
    // one after another. On a failure part way the buffer may be partly filled and *length is
    // unchanged, so the contents count only when the answer is 1.
    if (type != kRegBinary || chunk.size() > kPoolChunkSize || chunk.size() > size - total) return 0;
    std::copy(chunk.begin(), chunk.end(), out + total);
    total += static_cast<uint32_t>(chunk.size());
  }
  *length = total;
  return 1;
}

int32_t GOSFactoryWin32::DeletePrinterData(GDriverContext* context, const std::string& name) {
  PrinterAccess printer(this, context);
  // Removes just this one value. For a chunked blob that is the count, after which GetPrinterBlob
  // finds nothing, though the chunks themselves stay stored.
  return PrinterDataDelete(printer.Handle(), name) == kSpoolOk ? 1 : 0;
}

int32_t GOSFactoryWin32::SetPrinterKeyString(GDriverContext* context, const std::string& subkey,
                                             const std::string& valueName, const std::u16string& text) {
  std::string printer = context != nullptr ? Utf16ToUtf8(ContextPrinterName(context)) : std::string();
  // The registry path is built from the printer's name, so an open handle does not help here. An
  // empty name would leave a gap in the path and is refused.
  if (printer.empty()) return 0;
  std::string key = kPrintersKey + printer + "\\" + subkey;
  if (!RegistryCreateKey(kRegRootLocalMachine, key)) return 0;
  // Empty text only makes sure the key exists; a value already stored there is not cleared.
  if (text.empty()) return 1;
  return RegistrySetString(kRegRootLocalMachine, key, valueName, text, true) ? 1 : 0;
}

std::u16string GOSFactoryWin32::GetPrinterKeyString(GDriverContext* context, const std::string& subkey,
                                                    const std::string& valueName,
                                                    const std::u16string& defaultText) {
  std::string printer = context != nullptr ? Utf16ToUtf8(ContextPrinterName(context)) : std::string();
  std::u16string text;
  // Empty stored text counts as missing, so the caller gets the default in that case too.
  if (printer.empty() ||
      !RegistryGetString(kRegRootLocalMachine, kPrintersKey + printer + "\\" + subkey, valueName, &text) ||
      text.empty())
    return defaultText;
  return text;
}

namespace {

std::u16string ReadString(uint32_t root, const std::string& key, const std::string& name,
                          const std::u16string& defaultText) {
  std::u16string text;
  // Empty text gives the default here, unlike in GetPrinterString, where a stored empty string can
  // be returned.
  if (!RegistryGetString(root, key, name, &text) || text.empty()) return defaultText;
  return text;
}

uint32_t ReadDword(uint32_t root, const std::string& key, const std::string& name, uint32_t defaultValue) {
  uint32_t value = 0;
  // Only a failed read gives the default; a stored 0 is returned as 0.
  return RegistryGetDword(root, key, name, &value) ? value : defaultValue;
}

}  // namespace

std::u16string GOSFactoryWin32::ReadMachineString(const std::string& key, const std::string& name,
                                                  const std::u16string& defaultText) {
  return ReadString(kRegRootLocalMachine, key, name, defaultText);
}

uint32_t GOSFactoryWin32::ReadMachineDword(const std::string& key, const std::string& name,
                                           uint32_t defaultValue) {
  return ReadDword(kRegRootLocalMachine, key, name, defaultValue);
}

int32_t GOSFactoryWin32::WriteMachineDwordIfMissing(const std::string& key, const std::string& name,
                                                    uint32_t value) {
  // The key itself is not created: without it nothing is written and the not-found code is
  // returned.
  if (!RegistryKeyExists(kRegRootLocalMachine, key)) return static_cast<int32_t>(kSpoolNotFound);
  RegistryValue existing;
  // A value of any type counts as existing and is left alone. The answer 0 says that the key
  // exists, not that a value was written.
  if (!RegistryGetValue(kRegRootLocalMachine, key, name, &existing))
    RegistrySetDword(kRegRootLocalMachine, key, name, value);
  return 0;
}

int32_t GOSFactoryWin32::MachineKeyExists(const std::string& key) {
  return RegistryKeyExists(kRegRootLocalMachine, key) ? 1 : 0;
}

std::u16string GOSFactoryWin32::ReadUserString(const std::string& key, const std::string& name,
                                               const std::u16string& defaultText) {
  // Reads below the same per-user root that OpenDirectRegistryKey accepts, but without its limit
  // to the driver's own key.
  return ReadString(kRegRootCurrentUser, key, name, defaultText);
}

uint32_t GOSFactoryWin32::ReadUserDword(const std::string& key, const std::string& name, uint32_t defaultValue) {
  return ReadDword(kRegRootCurrentUser, key, name, defaultValue);
}

int32_t GOSFactoryWin32::UserKeyExists(const std::string& key) {
  return RegistryKeyExists(kRegRootCurrentUser, key) ? 1 : 0;
}
