// The OS-services factory: the one object through which shared code reaches the
// operating system, so that the same framework runs in the interface library
// (GOSFactoryWin32 and its subclass) and in the graphics library (the kernel
// factory). One factory is current per process; making a new one replaces it.
//
// The base implements what is the same everywhere: lock creation under the
// master lock, unique temporary files, and named pools stored as chunked
// printer-data blobs. Everything else is supplied by the implementation.
//
// Strings: value names, key paths and file paths are UTF-8 (std::string);
// printer-data and registry texts are UTF-16 (std::u16string).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/classlib/rwstream.h"

class GDriverContext;
class GPrinterIdentity;
class GDevice;
class GFontList;
class GOutputPort;
class GBitmapFontManager;
class GFontMetrics;
class GUnicodeConverter;
class GLocaleInfo;
class GDataStore;
class GInputStreamHolder;
class GOutputStreamHolder;
class MPersistentComponent;

// Abstract lock. Not re-entrant: a thread that acquires it twice blocks itself.
class GLock {
 public:
  virtual ~GLock();
  // 0 on success, -2 on failure.
  virtual int32_t Release() = 0;
  // 0 on success, -1 on failure.
  virtual int32_t Acquire() = 0;
  // Does nothing unless a lock gives it a meaning.
  virtual void Wait(int32_t value);
};

// Holds a lock for a scope. A failed acquire or release is fatal error 301/302
// with the given source file and line (the caller's).
class GLockHolder {
 public:
  GLockHolder(GLock* lock, const char* file, int32_t acquireLine, int32_t releaseLine);
  ~GLockHolder();
  GLockHolder(const GLockHolder&) = delete;
  GLockHolder& operator=(const GLockHolder&) = delete;

 private:
  GLock* lock_;
  const char* file_;
  int32_t releaseLine_;
  bool held_ = false;
};

// The running system. version = major << 16 | minor; build = low 16 bits.
struct GOSVersion {
  int32_t kind = 0;
  int32_t version = 0;
  int32_t build = 0;

  int32_t GetFamily() const;
  bool operator==(const GOSVersion&) const = default;
};

// Kind of the kernel-mode library (constant).
inline constexpr int32_t kOSKindKernel = 11;

// The driver's own version words.
void GetDriverVersion(int32_t* high, int32_t* low);

// One 16-byte local time record.
struct GLocalTime {
  uint16_t year = 0;
  uint16_t month = 0;  // 1-12
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t reserved = 0;
  uint16_t weekday = 0;  // 0-6, Sunday first
};
static_assert(sizeof(GLocalTime) == 16);

// Shifts a local time by a bias in minutes, carrying into hours, days, months
// and years. The weekday is not adjusted.
GLocalTime ShiftLocalTime(const GLocalTime& local, int32_t biasMinutes);

// Base of a companion library loaded at run time by path.
class GLoadableModule {
 public:
  GLoadableModule(const std::u16string& name, void* ownerData);
  virtual ~GLoadableModule();
  virtual int32_t Load() = 0;
  virtual int32_t Unload() = 0;
  int32_t IsLoaded() const { return loaded_; }

 protected:
  std::u16string name_;
  void* ownerData_;
  int32_t loaded_ = 0;
  std::u16string modulePath_;
  void* moduleHandle_ = nullptr;
};

// Chunked blobs: the count value and chunks of at most 248 bytes. The count
// read back from the store is capped, so a damaged value cannot ask for a huge
// buffer (4096 chunks: about 1 MB).
inline constexpr uint32_t kPoolChunkSize = 248;
inline constexpr uint32_t kMaxPoolChunks = 4096;
inline constexpr uint32_t kMaxPoolBlobLength = kMaxPoolChunks * kPoolChunkSize - 1;
// Chunk count for a blob of `length` bytes (always more than length / 248).
inline constexpr uint32_t PoolChunkCount(uint32_t length) { return length / kPoolChunkSize + 1; }
// Name of chunk `index` of value `name` ("%s:%lu").
std::string PoolChunkName(const std::string& name, uint32_t index);

// The directory of a loaded module from the name the dynamic loader gives it:
// an absolute name as it is; the main program's name is its argv[0], a bare
// name (found through PATH) is taken from /proc/self/exe and a relative one
// is resolved against the working directory, its links followed.
std::string ModuleDirectoryOf(const std::string& dlName);

// Results of MakeUniqueTempName.
inline constexpr int32_t kTempNameOk = 0;
inline constexpr int32_t kTempNameBadDirectory = -1;
inline constexpr int32_t kTempNameExhausted = -2;
// Candidates tried before MakeUniqueTempName gives up.
inline constexpr int32_t kTempNameAttempts = 100;

// What pools and printer data need of a driver context, supplied by the
// settings layer that knows the context class (core cannot), so that the
// factories of both libraries answer alike: the printer name, the compact-pool
// flag and the compact codec bound to the context's model.
struct GDriverContextHooks {
  std::u16string (*printerName)(GDriverContext* context) = nullptr;
  int16_t (*compactPoolFlag)(GDriverContext* context) = nullptr;
  bool (*saveCompactPool)(GDriverContext* context, RWvostream& stream, const MPersistentComponent* tree) = nullptr;
  MPersistentComponent* (*restoreCompactPool)(GDriverContext* context, RWvistream& stream) = nullptr;
};
void SetDriverContextHooks(const GDriverContextHooks& hooks);

// Pools are outside data: they may restore only the classes of this
// allow-list, which the settings layer registers when the library loads.
// Until one is registered, pools restore nothing.
void SetPoolClassAllowList(bool (*allowed)(RWClassID id));

class GOSFactory {
 public:
  GOSFactory();
  virtual ~GOSFactory();
  GOSFactory(const GOSFactory&) = delete;
  GOSFactory& operator=(const GOSFactory&) = delete;

  // Host objects.
  virtual GDriverContext* CreateUIDriver(GPrinterIdentity* identity);
  virtual GDriverContext* CreateDevice(GPrinterIdentity* identity);
  virtual GDevice* CreateErrorDevice(GDevice* device);
  virtual GFontList* CreateFontList(GDevice* owner);

  // Local time and the local time shifted by the bias; 1, or 0 without a clock.
  virtual int32_t GetLocalTimes(GLocalTime* local, GLocalTime* shifted, int32_t* bias);
  virtual void SetTimeBias(int32_t minutes);
  virtual GOutputPort* CreateSpoolPort(GPrinterIdentity* identity);
  virtual GOSVersion GetOSVersion();

  virtual GBitmapFontManager* CreateBitmapFontManager();
  virtual GFontMetrics* CreateFontMetrics();
  virtual GUnicodeConverter* CreateCodePageConverter();

  // Stream holders; the caller deletes them.
  virtual GInputStreamHolder* NewInputStream(const void* buffer, size_t length, int32_t kind);
  virtual GInputStreamHolder* NewInputFileStream(const std::string& path, int32_t kind);
  virtual GOutputStreamHolder* NewOutputStream(void* buffer, size_t length, int32_t kind);
  virtual GOutputStreamHolder* NewOutputFileStream(const std::string& path, int32_t kind);

  // Stores a new lock in *lock unless it holds one, under the master lock.
  virtual void CreateLockOnce(GLock** lock);
  virtual void SetModuleHandle(void* handle);
  virtual void* GetModuleHandle();

  // Path of the printer model file; empty when unknown.
  virtual std::string GetDriverDataFile(GDriverContext* context);
  virtual GLocaleInfo* CreateLocaleInfo();
  // Directory for spool and temporary files.
  virtual std::string GetTempDirectory(GDriverContext* context);
  // Whether the directory (a canonical path) is one GetTempDirectory answered:
  // the process's own or a printer's configured one.
  bool IsTempDirectory(const std::string& canonicalDirectory);
  // Directory of the library, without a trailing separator.
  virtual std::string GetModuleDirectory();
  virtual GLoadableModule* CreateMiniInstaller();

  // Builds a unique name in `directory` from `nameTemplate` ('&' stands for a
  // random character 0-9A-Z; empty: GetTempNameTemplate). With `create` set the
  // file is created at once (O_EXCL, mode 0600), so the name is ours.
  // Answers kTempNameOk, kTempNameBadDirectory or kTempNameExhausted.
  virtual int32_t MakeUniqueTempName(std::string* name, const std::string& directory,
                                     const std::string& nameTemplate, int32_t create);
  virtual void SeedRandom();
  // 0..32767.
  virtual int32_t Random();
  virtual int32_t FileExists(const std::string& path);
  // Creates the file exclusively (never through an existing name or link); 1 on success.
  virtual int32_t CanCreateFile(const std::string& path);
  virtual char GetPathSeparator();
  virtual std::string GetTempNameTemplate();
  virtual void* Allocate(size_t size);
  virtual void Free(void* block);
  virtual void SetEngineVersion(uint32_t version);

  // Printer data of the context's printer.
  virtual GDataStore* CreateDataStore(GDriverContext* context);
  virtual int32_t SetPrinterDword(GDriverContext* context, const std::string& name, uint32_t value);
  virtual int32_t SetPrinterString(GDriverContext* context, const std::string& name,
                                   const std::u16string& text);
  // Chunked: the count value `name` and chunks "name:0".. of at most 248 bytes.
  virtual int32_t SetPrinterBlob(GDriverContext* context, const std::string& name, const void* data,
                                 uint32_t length);
  // Stores `tree` as a pool (a chunked blob). 1 on success.
  virtual int32_t SavePool(GDriverContext* context, const std::string& name,
                           const MPersistentComponent* tree);
  virtual uint32_t GetPrinterDword(GDriverContext* context, const std::string& name,
                                   uint32_t defaultValue);
  virtual std::u16string GetPrinterString(GDriverContext* context, const std::string& name,
                                          const std::u16string& defaultText);
  // Reads a chunked blob into `buffer`. Without a buffer (or size 0): *length =
  // the size needed, answer 1. Too small: *length = needed, answer 0.
  virtual int32_t GetPrinterBlob(GDriverContext* context, const std::string& name, void* buffer,
                                 uint32_t size, uint32_t* length);
  virtual int32_t SetPrinterKeyString(GDriverContext* context, const std::string& subkey,
                                      const std::string& valueName, const std::u16string& text);
  virtual std::u16string GetPrinterKeyString(GDriverContext* context, const std::string& subkey,
                                             const std::string& valueName,
                                             const std::u16string& defaultText);
  virtual int32_t DeletePrinterData(GDriverContext* context, const std::string& name);
  // The pool's tree, owned by the caller, or null. `textForm` reads the older
  // portable-text form (printer upgrade only).
  virtual MPersistentComponent* LoadPool(GDriverContext* context, const std::string& name,
                                         int32_t textForm);

  // Machine-wide and per-user registry values.
  virtual std::u16string ReadMachineString(const std::string& key, const std::string& name,
                                           const std::u16string& defaultText);
  virtual uint32_t ReadMachineDword(const std::string& key, const std::string& name,
                                    uint32_t defaultValue);
  virtual int32_t WriteMachineDwordIfMissing(const std::string& key, const std::string& name,
                                             uint32_t value);
  virtual int32_t MachineKeyExists(const std::string& key);
  virtual std::u16string ReadUserString(const std::string& key, const std::string& name,
                                        const std::u16string& defaultText);
  virtual uint32_t ReadUserDword(const std::string& key, const std::string& name,
                                 uint32_t defaultValue);
  virtual int32_t UserKeyExists(const std::string& key);

  virtual int32_t ReservedQueryA();
  virtual int32_t ReservedQueryB();

  // A new lock (the implementation's kind).
  virtual GLock* NewLock() = 0;

  // The master lock guards only the creation of other locks.
  GLock* MasterLock() const { return gMasterLock_; }

 protected:
  // Implementations call this from their constructor (NewLock is virtual).
  void CreateMasterLock();

  // What printer data and pools need of a driver context: its printer name,
  // and the compact-pool flag (device configuration 359 > 366 > 940, asked per
  // context, since printers of different models differ) with the compact codec
  // (mode 1) bound to its model. The defaults ask the registered driver-context
  // hooks; without them there is no printer and pools use the object stream.
  // The context is never null here.
  virtual std::u16string ContextPrinterName(GDriverContext* context);
  virtual int16_t ContextCompactPoolFlag(GDriverContext* context);
  virtual bool SaveCompactPool(GDriverContext* context, RWvostream& stream,
                               const MPersistentComponent* tree);
  virtual MPersistentComponent* RestoreCompactPool(GDriverContext* context, RWvistream& stream);

  // Notes a printer's temporary directory that GetTempDirectory answered.
  void RememberTempDirectory(const std::string& directory);

  std::string moduleDirectory_;
  void* moduleHandle_ = nullptr;
  uint32_t engineVersion_ = 0;  // kernel mode only

 private:
  bool TrySavePool(GDriverContext* context, const std::string& name,
                   const MPersistentComponent* tree, size_t size, int32_t* result);

  GLock* gMasterLock_ = nullptr;
  // Pools may be used from several threads at once.
  std::mutex poolMutex_;
  // Canonical printer temporary directories; a handful per process.
  std::mutex tempMutex_;
  std::vector<std::string> printerTempDirectories_;
};

// The current factory, or null.
GOSFactory* GetOSFactory();
// Deletes the current factory (tests and library unload).
void DeleteOSFactory();
