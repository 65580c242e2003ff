// The factory base: what every implementation shares. Pools are kept as
// chunked blobs through the implementation's printer-data operations; saving
// and loading them, and the random generator, are serialised here because
// several threads of the interface library may use them at once.
//
// Temporary files are created in one step (O_CREAT|O_EXCL, mode 0600) under
// names drawn from the kernel's random source: the directory may be shared, so
// a name must be neither guessable nor taken over through a planted link.
#include "core/osfactry.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/canonicalpath.h"
#include "core/component.h"
#include "core/fatalerr.h"
#include "core/localeinfo.h"
#include "core/printerdatastore.h"
#include "core/streamholder.h"
#include "platform/classlib/flavour.h"
#include "platform/classlib/rwobjectio.h"
#include "platform/os/registry.h"
#include "platform/os/sysinfo.h"

namespace {

// Supplies the base behaviour of the operating-system factory and holds the one current instance
// that GetOSFactory hands out. Constructing a factory makes it current and deletes its
// predecessor; FactoryReaper deletes the last one at process end. Many operations here only answer
// null, 0 or the caller's default, which leaves the real work to an implementation. Pools travel
// from an object tree through a memory stream to SetPrinterBlob and back through GetPrinterBlob,
// with poolMutex_ held throughout.
GOSFactory* gCurrentFactory = nullptr;

// Deletes the current factory when the process ends.
struct FactoryReaper {
  // When the factory is already gone the pointer is null and the delete does nothing.
  ~FactoryReaper() { DeleteOSFactory(); }
};

// A longer template is cut to this length, not refused.
constexpr size_t kMaxTemplateLength = 259;
// LoadPool tries this size first and reads a second time only when the reported length is larger.
constexpr uint32_t kPoolFirstReadSize = 1024;
// Each attempt doubles the buffer of the one before.
constexpr int kPoolSaveAttempts = 3;
// The device pools are kept whole: the compact form keeps settings by id,
// and their lists (tray and bin maps) hold many entries of one id.
bool IsCompactExempt(const std::string& name) {
  // The match is exact, case included. Saving and loading must both ask this function, or a pool
  // written in one form would be read in the other.
  return name == "VSKBinPool" || name == "VSKOSTrayMap" || name == "VSKPDLTrayMap" || name == "VSKPJLBinMap";
}

// Uniform value in 0..35 from the kernel's random source.
bool RandomBase36(uint8_t* digits, size_t count) {
  size_t filled = 0;
  // One round may yield fewer digits than bytes, because getrandom can return a short count and
  // bytes 252 to 255 are dropped. The loop therefore draws again until all `count` digits are
  // filled.
  while (filled < count) {
    uint8_t bytes[64];
    ssize_t got = getrandom(bytes, sizeof bytes, 0);
    if (got <= 0) return false;
    for (ssize_t i = 0; i < got && filled < count; ++i)
      if (bytes[i] < 252) digits[filled++] = bytes[i] % 36;  // 252 = 7 * 36: no bias
  }
  return true;
}

}  // namespace

// ---- locks ----------------------------------------------------------------------

GLock::~GLock() = default;
void GLock::Wait(int32_t) {}

// A null lock means no locking. When Acquire fails and FatalError returns, held_ stays unset, so
// the destructor does not release a lock that was never taken.
GLockHolder::GLockHolder(GLock* lock, const char* file, int32_t acquireLine, int32_t releaseLine)
    : lock_(lock), file_(file), releaseLine_(releaseLine) {
  if (lock_ == nullptr) return;
  if (lock_->Acquire() != 0) {
    FatalError(2, kErrorLockFailed, file_, acquireLine, "");
    return;
  }
  held_ = true;
}

GLockHolder::~GLockHolder() {
  // Only the answer -2 counts as a failed release; other results are ignored.
  if (held_ && lock_->Release() == -2) FatalError(2, kErrorUnlockFailed, file_, releaseLine_, "");
}

// ---- records --------------------------------------------------------------------

int32_t GOSVersion::GetFamily() const {
  // Several kinds share a family: 9, 10, 13 and 14, which GetOSVersion assigns on platform 2, all
  // give 4. A kind without a case gives 0.
  switch (kind) {
    case 1: return 1;
    case 2: case 3: case 4: return 2;
    case 5: return 3;
    case 9: case 10: case 11: case 13: case 14: return 4;
    case 12: return 6;
    default: return 0;
  }
}

// Both pointers are written unchecked, so neither may be null.
void GetDriverVersion(int32_t* high, int32_t* low) {
  *high = 0x40002;
  *low = 0x10008;
}

namespace {

// Century years count only when divisible by 400: 2000 is a leap year, 1900 is not.
bool IsLeapYear(int year) { return year % 4 == 0 && (year % 400 == 0 || year % 100 != 0); }

}  // namespace

// Adds biasMinutes, which may be negative, and carries into hour, day, month and year. Only one
// day is carried, so the bias must stay within 1440 minutes either way. Example: 1 March 2024
// 00:30 with -60 gives hour -1, then 23:30 on 29 February. Fields other than these five are copied
// unchanged.
GLocalTime ShiftLocalTime(const GLocalTime& local, int32_t biasMinutes) {
  GLocalTime shifted = local;
  int year = shifted.year;
  int month = shifted.month;
  int day = shifted.day;
  // Division and remainder both round toward zero, so the two parts carry the sign of the bias.
  // With -90, 10:15 becomes hour 9 and minute -15, and the correction below turns that into 08:45.
  int hour = shifted.hour + biasMinutes / 60;
  int minute = shifted.minute + biasMinutes % 60;
  if (minute < 0) {
    minute += 60;
    --hour;
  } else if (minute >= 60) {
    minute -= 60;
    ++hour;
  }
  if (hour < 0) {
    // Going back from day 1 lands on the last day of the month before, so the branches are chosen
    // by the length of that earlier month.
    hour += 24;
    if (day != 1) {
      --day;
    } else if (month == 3) {
      month = 2;
      day = IsLeapYear(year) ? 29 : 28;
    } else if (month == 5 || month == 7 || month == 10 || month == 12) {
      --month;
      day = 30;
    } else if (month == 1) {
      month = 12;
      day = 31;
      --year;
    } else {
      // Months 2, 4, 6, 8, 9 and 11 remain here, and each follows a month of 31 days.
      --month;
      day = 31;
    }
  } else if (hour >= 24) {
    hour -= 24;
    if (month == 2 && day == (IsLeapYear(year) ? 29 : 28)) {
      month = 3;
      day = 1;
    } else if ((month == 4 || month == 6 || month == 9 || month == 11) && day == 30) {
      ++month;
      day = 1;
    } else if (month == 12 && day == 31) {
      month = 1;
      day = 1;
      ++year;
    } else if (day == 31) {
      // February, the months of 30 days and December were dealt with above, so day 31 here ends
      // one of the other long months.
      ++month;
      day = 1;
    } else {
      ++day;
    }
  }
  // The sums were done in int because an hour or minute below zero would wrap in the unsigned
  // fields.
  shifted.year = static_cast<uint16_t>(year);
  shifted.month = static_cast<uint16_t>(month);
  shifted.day = static_cast<uint16_t>(day);
  shifted.hour = static_cast<uint16_t>(hour);
  shifted.minute = static_cast<uint16_t>(minute);
  return shifted;
}

GLoadableModule::GLoadableModule(const std::u16string& name, void* ownerData)
    : name_(name), ownerData_(ownerData) {}
GLoadableModule::~GLoadableModule() = default;

// Chunk 2 of "VSKBinPool" is named "VSKBinPool:2".
std::string PoolChunkName(const std::string& name, uint32_t index) {
  return name + ":" + std::to_string(index);
}

// ---- the current factory ------------------------------------------------------------

GOSFactory* GetOSFactory() { return gCurrentFactory; }

// The pointer is cleared before the delete, so code run by the destructor gets null from
// GetOSFactory instead of a half-destroyed factory.
void DeleteOSFactory() {
  GOSFactory* factory = gCurrentFactory;
  gCurrentFactory = nullptr;
  delete factory;
}

// A factory must be created with new, since its successor or DeleteOSFactory deletes it. The new
// pointer is stored before the old factory goes, so the old destructor sees that it is no longer
// current and leaves the pointer alone. The static reaper is set up by the first construction and
// runs at process exit.
GOSFactory::GOSFactory() {
  static FactoryReaper reaper;
  GOSFactory* previous = gCurrentFactory;
  gCurrentFactory = this;
  delete previous;
}

GOSFactory::~GOSFactory() {
  delete gMasterLock_;
  gMasterLock_ = nullptr;
  // A factory that has been replaced must not clear its successor's registration.
  if (gCurrentFactory == this) gCurrentFactory = nullptr;
}

// The constructor makes no master lock. Until this is called, CreateLockOnce creates locks without
// serialising its callers.
void GOSFactory::CreateMasterLock() {
  if (gMasterLock_ == nullptr) gMasterLock_ = NewLock();
}

// ---- operations with a base behaviour ------------------------------------------------

GDriverContext* GOSFactory::CreateUIDriver(GPrinterIdentity*) { return nullptr; }
GDriverContext* GOSFactory::CreateDevice(GPrinterIdentity*) { return nullptr; }
// The result is the caller's own device, not a second object, so it must not be deleted twice.
GDevice* GOSFactory::CreateErrorDevice(GDevice* device) { return device; }
GFontList* GOSFactory::CreateFontList(GDevice*) { return nullptr; }

// The outputs are cleared even though the answer is 0, so a caller never reads uninitialised
// times.
int32_t GOSFactory::GetLocalTimes(GLocalTime* local, GLocalTime* shifted, int32_t* bias) {
  *local = GLocalTime{};
  *shifted = GLocalTime{};
  *bias = 0;
  return 0;
}

void GOSFactory::SetTimeBias(int32_t) {}
GOutputPort* GOSFactory::CreateSpoolPort(GPrinterIdentity*) { return nullptr; }

GOSVersion GOSFactory::GetOSVersion() {
  if constexpr (kKernelMode) {
    // The graphics library reports itself; the engine version decides 4.0 or 5.0.
    return {kOSKindKernel, engineVersion_ < 0x30000u ? 0x40000 : 0x50000,
            static_cast<int32_t>(engineVersion_)};
  }
  // Returned unchanged whenever the system cannot be asked or gives an answer not covered below.
  GOSVersion detected;
  SystemVersionAnswer answer;
  if (!SystemGetVersion(&answer)) return detected;
  // Major and minor are packed into one number: version 5.1 becomes 0x50001.
  GOSVersion version{0, static_cast<int32_t>(answer.major << 16 | answer.minor),
                     static_cast<int32_t>(answer.build & 0xFFFF)};
  switch (answer.platformId) {
    case 0:
      version.kind = 4;
      break;
    case 1:
      if (answer.major < 4) return detected;
      // Minor 10 gives kind 7 and minor 90 gives kind 8; 0 and 20 are tested first because 20
      // would otherwise fall into the last branch.
      if (answer.minor == 0 || answer.minor == 20) version.kind = 6;
      else if (answer.minor < 20) version.kind = 7;
      else version.kind = 8;
      break;
    case 2:
      if (answer.major == 4) version.kind = 9;
      else if (answer.major == 5) version.kind = (answer.build & 0xFFFF) == 2195 ? 13 : 14;
      else return detected;
      break;
    default:
      return detected;
  }
  if (version.kind == 9 || version.kind == 13) {
    const char* key = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
    std::u16string productType;
    if (!RegistryGetString(kRegRootLocalMachine, key, "ProductType", &productType)) return detected;
    std::u16string lower;
    // Only ASCII letters are lowered, which is enough to match "winnt" in whatever case the
    // registry holds it.
    for (char16_t c : productType) lower.push_back(c >= u'A' && c <= u'Z' ? c + 32 : c);
    if (lower != u"winnt") {
      version.kind = 10;
    } else {
      RegistryValue suite;
      version.kind = RegistryGetValue(kRegRootLocalMachine, key, "ProductSuite", &suite) ? 13 : 9;
    }
  }
  return version;
}

GBitmapFontManager* GOSFactory::CreateBitmapFontManager() { return nullptr; }
GFontMetrics* GOSFactory::CreateFontMetrics() { return nullptr; }
GUnicodeConverter* GOSFactory::CreateCodePageConverter() { return nullptr; }

// The caller owns the returned holder; the pool code below keeps it in a unique_ptr.
GInputStreamHolder* GOSFactory::NewInputStream(const void* buffer, size_t length, int32_t kind) {
  return new GInputStreamHolder(buffer, length, kind);
}

GInputStreamHolder* GOSFactory::NewInputFileStream(const std::string& path, int32_t kind) {
  return new GInputStreamHolder(path, kind);
}

GOutputStreamHolder* GOSFactory::NewOutputStream(void* buffer, size_t length, int32_t kind) {
  return new GOutputStreamHolder(buffer, length, kind);
}

GOutputStreamHolder* GOSFactory::NewOutputFileStream(const std::string& path, int32_t kind) {
  return new GOutputStreamHolder(path, kind);
}

// On return *lock can still be null, for instance after a failed acquire in kernel mode.
// GLockHolder takes a null lock as no locking.
void GOSFactory::CreateLockOnce(GLock** lock) {
  if (*lock != nullptr) return;
  GLock* master = gMasterLock_;
  if (master != nullptr && master->Acquire() != 0) {
    FatalError(2, kErrorLockFailed, "osfactry", 590, "");
    return;  // kernel mode: no lock is made without the master lock
  }
  // Looked at again under the master lock: two threads may both have seen null above, and the
  // second must not replace the first one's lock.
  if (*lock == nullptr) *lock = NewLock();
  if (master != nullptr && master->Release() == -2) FatalError(2, kErrorUnlockFailed, "osfactry", 599, "");
}

void GOSFactory::SetModuleHandle(void* handle) { moduleHandle_ = handle; }
void* GOSFactory::GetModuleHandle() { return moduleHandle_; }
std::string GOSFactory::GetDriverDataFile(GDriverContext*) { return {}; }
GLocaleInfo* GOSFactory::CreateLocaleInfo() {
  // The graphics library has no user: it keeps the defaults.
  auto* info = new GLocaleInfo();
  if constexpr (!kKernelMode) info->ReadFromRegistry();
  return info;
}
std::string GOSFactory::GetTempDirectory(GDriverContext*) { return {}; }

// Directories are stored in canonical form because IsTempDirectory compares plain strings. One
// that cannot be made canonical is ignored, and a repeated one is stored once.
void GOSFactory::RememberTempDirectory(const std::string& directory) {
  std::string canonical = CanonicalPath(directory);
  if (canonical.empty()) return;
  std::lock_guard lock(tempMutex_);
  if (std::find(printerTempDirectories_.begin(), printerTempDirectories_.end(), canonical) !=
      printerTempDirectories_.end())
    return;
  printerTempDirectories_.push_back(std::move(canonical));
}

// The argument must already be canonical, as it is compared as it stands. The empty case is
// refused first, since an unresolved temporary directory also comes out empty and would match it.
bool GOSFactory::IsTempDirectory(const std::string& canonicalDirectory) {
  if (canonicalDirectory.empty()) return false;
  // Asked before tempMutex_ is taken, so an implementation of GetTempDirectory may itself call
  // RememberTempDirectory.
  if (CanonicalPath(GetTempDirectory(nullptr)) == canonicalDirectory) return true;
  std::lock_guard lock(tempMutex_);
  return std::find(printerTempDirectories_.begin(), printerTempDirectories_.end(), canonicalDirectory) !=
         printerTempDirectories_.end();
}

std::string ModuleDirectoryOf(const std::string& dlName) {
  std::string path = dlName;
  if (path.empty()) return path;
  // A module loaded by path keeps the name it was loaded by.
  if (path[0] != '/') {
    // A bare name says nothing about where the file lies, so the running executable is resolved
    // instead; a relative path with a slash is resolved as it is. If that fails the name is kept,
    // and a bare one then yields an empty directory.
    const std::string resolved = CanonicalPath(path.find('/') == std::string::npos ? "/proc/self/exe" : path);
    if (!resolved.empty()) path = resolved;
  }
  const size_t separator = path.find_last_of('/');
  // "/opt/drv/a.so" gives "/opt/drv"; a file directly under the root gives an empty string.
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

std::string GOSFactory::GetModuleDirectory() {
  // The first non-empty answer is kept for the life of the factory; an empty one is looked up
  // again on the next call.
  if (moduleDirectory_.empty()) {
    // Linked into an executable (the fuzz targets), the name is argv[0].
    Dl_info info{};
    // The address of a function in this file makes dladdr name the module that contains this code,
    // whichever program loaded it.
    if (dladdr(reinterpret_cast<void*>(&GetOSFactory), &info) != 0 && info.dli_fname != nullptr)
      moduleDirectory_ = ModuleDirectoryOf(info.dli_fname);
  }
  return moduleDirectory_;
}

GLoadableModule* GOSFactory::CreateMiniInstaller() { return nullptr; }

// Replaces each '&' of the template with a random digit or capital letter until a free name turns
// up. With `create` nonzero the empty file exists on success; with 0 the name is merely unused at
// that moment and not reserved. On failure `name` is left empty.
int32_t GOSFactory::MakeUniqueTempName(std::string* name, const std::string& directory,
                                       const std::string& nameTemplate, int32_t create) {
  name->clear();
  std::string pattern = nameTemplate.empty() ? GetTempNameTemplate() : nameTemplate;
  if (pattern.size() > kMaxTemplateLength) pattern.resize(kMaxTemplateLength);
  const char separator = GetPathSeparator();
  // The template names a file in `directory`, never a path of its own.
  if (pattern.empty() || pattern.find(separator) != std::string::npos || pattern.find('\0') != std::string::npos ||
      pattern == "." || pattern == "..")
    return kTempNameBadDirectory;
  std::string prefix = directory;
  // An empty directory is not checked and gives a name relative to the current directory.
  if (!prefix.empty()) {
    struct stat info {};
    if (stat(prefix.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return kTempNameBadDirectory;
    if (prefix.back() != separator) prefix.push_back(separator);
  }
  // One digit per template character keeps the indexes equal; those at places other than '&' go
  // unused.
  std::vector<uint8_t> digits(pattern.size());
  for (int32_t attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    // A failing random source ends the search with the same answer as running out of attempts.
    if (!RandomBase36(digits.data(), digits.size())) return kTempNameExhausted;
    std::string candidate = prefix;
    for (size_t i = 0; i < pattern.size(); ++i) {
      char c = pattern[i];
      // 0 to 9 become '0' to '9' and 10 to 35 become 'A' to 'Z': 35 gives 'A' + 25.
      if (c == '&') c = digits[i] < 10 ? static_cast<char>('0' + digits[i]) : static_cast<char>('A' + digits[i] - 10);
      candidate.push_back(c);
    }
    if (FileExists(candidate) != 0) continue;
    // Another process may take the name after the check above; the exclusive create then fails and
    // the next attempt draws a new name.
    if (create != 0 && CanCreateFile(candidate) != 1) continue;
    *name = std::move(candidate);
    return kTempNameOk;
  }
  return kTempNameExhausted;
}

void GOSFactory::SeedRandom() {}
int32_t GOSFactory::Random() { return 0; }

int32_t GOSFactory::FileExists(const std::string& path) {
  // Any entry counts, a dangling link too: it is not free for a new file.
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? 1 : 0;
}

// This really creates the file and leaves it there, empty, when it answers 1. Any error answers 0,
// an existing entry of that name included.
int32_t GOSFactory::CanCreateFile(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  close(fd);
  return 1;
}

char GOSFactory::GetPathSeparator() { return '/'; }
std::string GOSFactory::GetTempNameTemplate() { return "&&&&&&&&.&&&"; }
// Gives null when memory runs out, though an installed new-handler is still called first. Blocks
// must go back through Free, which uses the matching delete.
void* GOSFactory::Allocate(size_t size) { return ::operator new(size, std::nothrow); }
void GOSFactory::Free(void* block) { ::operator delete(block); }

void GOSFactory::SetEngineVersion(uint32_t version) {
  if constexpr (kKernelMode) engineVersion_ = version;
}

GDataStore* GOSFactory::CreateDataStore(GDriverContext* context) { return new GPrinterDataStore(context, this); }
int32_t GOSFactory::SetPrinterDword(GDriverContext*, const std::string&, uint32_t) { return 0; }
int32_t GOSFactory::SetPrinterString(GDriverContext*, const std::string&, const std::u16string&) { return 0; }
// SavePool passes this answer on, so with the base behaviour saving a pool reports 0.
int32_t GOSFactory::SetPrinterBlob(GDriverContext*, const std::string&, const void*, uint32_t) { return 0; }

uint32_t GOSFactory::GetPrinterDword(GDriverContext*, const std::string&, uint32_t defaultValue) {
  return defaultValue;
}

std::u16string GOSFactory::GetPrinterString(GDriverContext*, const std::string&,
                                            const std::u16string& defaultText) {
  return defaultText;
}

// The length is left untouched, which is why LoadPool sets it to 0 beforehand.
int32_t GOSFactory::GetPrinterBlob(GDriverContext*, const std::string&, void*, uint32_t, uint32_t*) {
  return 0;
}

int32_t GOSFactory::SetPrinterKeyString(GDriverContext*, const std::string&, const std::string&,
                                        const std::u16string&) {
  return 0;
}

std::u16string GOSFactory::GetPrinterKeyString(GDriverContext*, const std::string&, const std::string&,
                                               const std::u16string& defaultText) {
  return defaultText;
}

int32_t GOSFactory::DeletePrinterData(GDriverContext*, const std::string&) { return 0; }

std::u16string GOSFactory::ReadMachineString(const std::string&, const std::string&,
                                             const std::u16string& defaultText) {
  return defaultText;
}

uint32_t GOSFactory::ReadMachineDword(const std::string&, const std::string&, uint32_t defaultValue) {
  return defaultValue;
}

int32_t GOSFactory::WriteMachineDwordIfMissing(const std::string&, const std::string&, uint32_t) { return 0; }
int32_t GOSFactory::MachineKeyExists(const std::string&) { return 0; }

std::u16string GOSFactory::ReadUserString(const std::string&, const std::string&,
                                          const std::u16string& defaultText) {
  return defaultText;
}

uint32_t GOSFactory::ReadUserDword(const std::string&, const std::string&, uint32_t defaultValue) {
  return defaultValue;
}

int32_t GOSFactory::UserKeyExists(const std::string&) { return 0; }
int32_t GOSFactory::ReservedQueryA() { return 0; }
int32_t GOSFactory::ReservedQueryB() { return -1; }

namespace {

std::mutex gHooksMutex;
GDriverContextHooks gHooks;
std::atomic<bool (*)(RWClassID)> gPoolClassAllowed{nullptr};

// With no allow list set, every class is refused.
bool PoolClassAllowed(RWClassID id) {
  bool (*allowed)(RWClassID) = gPoolClassAllowed.load();
  return allowed != nullptr && allowed(id);
}

// Returns a copy, so the hooks are called after the mutex is released and may themselves call
// SetDriverContextHooks.
GDriverContextHooks Hooks() {
  std::lock_guard<std::mutex> lock(gHooksMutex);
  return gHooks;
}

}  // namespace

void SetPoolClassAllowList(bool (*allowed)(RWClassID)) { gPoolClassAllowed.store(allowed); }

void SetDriverContextHooks(const GDriverContextHooks& hooks) {
  std::lock_guard<std::mutex> lock(gHooksMutex);
  gHooks = hooks;
}

std::u16string GOSFactory::ContextPrinterName(GDriverContext* context) {
  GDriverContextHooks hooks = Hooks();
  return hooks.printerName != nullptr ? hooks.printerName(context) : std::u16string();
}

int16_t GOSFactory::ContextCompactPoolFlag(GDriverContext* context) {
  GDriverContextHooks hooks = Hooks();
  // Without the hook the flag is 0, and pools are written and read as plain objects.
  return hooks.compactPoolFlag != nullptr ? hooks.compactPoolFlag(context) : 0;
}

bool GOSFactory::SaveCompactPool(GDriverContext* context, RWvostream& stream, const MPersistentComponent* tree) {
  GDriverContextHooks hooks = Hooks();
  if (hooks.saveCompactPool != nullptr && hooks.saveCompactPool(context, stream, tree)) return true;
  // TrySavePool ignores the returned bool and looks only at the stream, so a missing or failing
  // hook has to show there.
  stream.setFail();
  return false;
}

MPersistentComponent* GOSFactory::RestoreCompactPool(GDriverContext* context, RWvistream& stream) {
  GDriverContextHooks hooks = Hooks();
  MPersistentComponent* tree = hooks.restoreCompactPool != nullptr ? hooks.restoreCompactPool(context, stream) : nullptr;
  // Marks the stream as failed too, so null from the hook is not taken for a good read.
  if (tree == nullptr) stream.setFail();
  return tree;
}

// ---- pools ----------------------------------------------------------------------

bool GOSFactory::TrySavePool(GDriverContext* context, const std::string& name, const MPersistentComponent* tree,
                             size_t size, int32_t* result) {
  // Returns false only when the stream failed while writing, which asks SavePool for a larger
  // buffer. True means *result is final, even when it is 0.
  std::vector<uint8_t> buffer(size);
  std::unique_ptr<GOutputStreamHolder> holder(NewOutputStream(buffer.data(), buffer.size(), kBinaryStream));
  RWvostream* stream = holder != nullptr ? holder->GetStream() : nullptr;
  if (stream == nullptr || !stream->good()) {
    *result = 0;
    return true;  // no point in a larger buffer
  }
  // Anything the stream put in front of the object is skipped when the blob is stored.
  uint64_t start = holder->GetPosition();
  // The choice of form has to agree with LoadPool, which tests the same flag and the same exempt
  // names.
  if (context != nullptr && ContextCompactPoolFlag(context) == 1 && !IsCompactExempt(name))
    SaveCompactPool(context, *stream, tree);
  else
    RWWriteObject(*stream, tree);
  // A buffer that is too small shows up here as a failed stream.
  if (!stream->good()) return false;
  uint64_t written = holder->GetPosition() - start;
  // A larger buffer would not make the pool any shorter, so this ends the attempts.
  if (written > kMaxPoolBlobLength) {
    *result = 0;
    return true;
  }
  *result = SetPrinterBlob(context, name, buffer.data() + start, static_cast<uint32_t>(written));
  return true;
}

// Starts at one and a half times the tree's own estimate, at least 64 bytes: an estimate of 100
// gives buffers of 150, 300 and 600. poolMutex_ is not recursive, so SetPrinterBlob must not call
// SavePool or LoadPool on the same factory.
int32_t GOSFactory::SavePool(GDriverContext* context, const std::string& name, const MPersistentComponent* tree) {
  std::lock_guard<std::mutex> lock(poolMutex_);
  size_t size = tree != nullptr ? tree->binaryStoreSize() : 0;
  size = size + size / 2;
  if (size < 64) size = 64;
  for (int attempt = 0; attempt < kPoolSaveAttempts; ++attempt, size *= 2) {
    int32_t result = 0;
    if (TrySavePool(context, name, tree, size, &result)) return result;
  }
  return 0;
}

// Returns a tree the caller takes over, or null when the pool is absent, too long or unreadable.
MPersistentComponent* GOSFactory::LoadPool(GDriverContext* context, const std::string& name, int32_t textForm) {
  std::lock_guard<std::mutex> lock(poolMutex_);
  std::vector<uint8_t> buffer(kPoolFirstReadSize);
  uint32_t length = 0;
  int32_t ok = GetPrinterBlob(context, name, buffer.data(), kPoolFirstReadSize, &length);
  // The second read happens only when the first failed and reported a larger length. The upper
  // bound keeps a bad stored length from causing a huge allocation.
  if (ok == 0 && length > kPoolFirstReadSize && length <= kMaxPoolChunks * kPoolChunkSize) {
    buffer.assign(length, 0);
    ok = GetPrinterBlob(context, name, buffer.data(), length, &length);
  }
  // The length is checked against the buffer once more because the second read may have changed
  // it.
  if (ok == 0 || length == 0 || length > buffer.size()) return nullptr;

  std::unique_ptr<GInputStreamHolder> holder(
      NewInputStream(buffer.data(), length, textForm != 0 ? kPortableStream : kBinaryStream));
  RWvistream* stream = holder != nullptr ? holder->GetStream() : nullptr;
  if (stream == nullptr || !stream->good()) return nullptr;
  // The filter must be in place before the first object is read, since reading creates objects of
  // the classes the blob names.
  stream->SetClassFilter(PoolClassAllowed);

  MPersistentComponent* tree = nullptr;
  if (context != nullptr && ContextCompactPoolFlag(context) == 1 && textForm == 0 && !IsCompactExempt(name)) {
    tree = RestoreCompactPool(context, *stream);
  } else {
    tree = RWReadObjectAs<MPersistentComponent>(*stream);
  }
  // A tree from a failed stream may be incomplete, so it is dropped and the caller gets null.
  if (stream->fail() && tree != nullptr) {
    DeleteIfUnreferenced(tree);
    tree = nullptr;
  }
  return tree;
}
