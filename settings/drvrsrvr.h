// The driver server hands out per-printer host objects by integer handle.
//
// Building a host restores the whole printer model file, so the server keeps
// the most recently released object of each kind (UI driver, device) and gives
// it to the next acquire of the same driver (a UI driver, re-targeted to the
// printer asked for, as long as that printer's model file is the one it
// holds) or of the same model (a device). Two tables of 64 buckets, each
// with its own lock; a lock is held only for table and cache updates, never
// while an object is built, loaded or deleted. Memory that runs out while a
// lock is held is freed from the rest of the server only: the out-of-memory
// handler runs on the thread that holds the lock, and the locks are not
// re-entrant.
//
// A released handle that the server does not hold (a double release, a stale
// handle) is reported and ignored: ending the host application or spooler for
// a caller's bookkeeping slip would be worse than the slip.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class GDriverContext;
class GPrinterIdentity;
class GLock;

inline constexpr int32_t kServerUnknownHandle = 501;

class GDriverServer {
 public:
  static constexpr uint32_t kBuckets = 64;

  GDriverServer();
  ~GDriverServer();
  GDriverServer(const GDriverServer&) = delete;
  GDriverServer& operator=(const GDriverServer&) = delete;

  // The host interface (GDriverContext::GetUIDriver) and its handle, or null.
  // The identity is consumed in every case.
  void* AcquireUIDriver(GPrinterIdentity* identity, int32_t* handle);
  void* GetUIDriver(int32_t handle);
  // 0, or kServerUnknownHandle for a handle the server does not hold.
  int32_t ReleaseUIDriver(int32_t handle);

  void* AcquireDevice(GPrinterIdentity* identity, int32_t* handle);
  void* GetDevice(int32_t handle);
  // Also clears the font pool and the shutdown flag when the last device goes.
  int32_t ReleaseDevice(int32_t handle);

  int32_t FindUIDriverHandle(int32_t* handle, const GDriverContext* context);
  int32_t FindDeviceHandle(int32_t* handle, const GDriverContext* context);

  // The most a printer model file may hold: the sample models take some
  // 33 KB, so this leaves room a hundred times over while a file grown by
  // accident or malice is refused before it is read.
  static constexpr uint64_t kMaxModelFileBytes = 4u << 20;
  // True when the file exists and holds more than kMaxModelFileBytes.
  static bool ModelFileTooLarge(const std::string& path);

  // Fills a new context from the printer model file (the one given, else the
  // one the OS services name for the context); 1 on success, 0 when the file
  // is missing, damaged or past kMaxModelFileBytes.
  int32_t LoadModelFile(GDriverContext* context, const std::string* path = nullptr);
  // Deletes the cached objects; non-zero when either existed.
  int32_t FlushCache();
  void ReleaseAll();
  void Shutdown();
  int32_t ReleaseMemory();
  int32_t IsShutDown() const { return shutdown_; }

  // The context of a handle (tests, hosts); null when unknown.
  GDriverContext* FindUIDriverContext(int32_t handle);
  GDriverContext* FindDeviceContext(int32_t handle);
  GDriverContext* CachedUIDriver() const { return cachedUIDriver_; }
  GDriverContext* CachedDevice() const { return cachedDevice_; }

 private:
  struct Entry {
    int32_t handle;
    GDriverContext* context;
  };
  struct Table {
    std::vector<Entry> buckets[kBuckets];
    static uint32_t Bucket(int32_t handle) { return static_cast<uint32_t>(handle) % kBuckets; }
    Entry* Find(int32_t handle);
    bool Remove(int32_t handle, GDriverContext** context);
    bool Empty() const;
  };

  int32_t RegisterHandle(GDriverContext* context, Table& table, GLock* lock);
  // wasKnown (may be null) tells whether the table held the handle.
  int32_t ReleaseHandle(int32_t handle, Table& table, GLock* lock, GDriverContext** cache, int32_t line,
                        bool* wasKnown);
  GDriverContext* Acquire(GPrinterIdentity* identity, GLock* lock, GDriverContext** cache, bool device,
                          int32_t acquireLine, int32_t releaseLine);
  GDriverContext* Lookup(int32_t handle, Table& table, GLock* lock, int32_t acquireLine, int32_t releaseLine);
  int32_t FindHandle(int32_t* handle, const GDriverContext* context, Table& table, GLock* lock);

  Table uiTable_;
  Table deviceTable_;
  GLock* uiLock_ = nullptr;
  GLock* deviceLock_ = nullptr;
  // Read under either table's lock, written by Shutdown from any thread.
  std::atomic<int32_t> shutdown_{0};
  GDriverContext* cachedDevice_ = nullptr;
  GDriverContext* cachedUIDriver_ = nullptr;
};

// Called when the last device handle is released. The font pool lives in a
// higher layer and registers its cache clear here at load time.
void SetLastDeviceReleasedHook(void (*hook)());

// Creates the process's server once.
void CreateDriverServer();
GDriverServer* GetDriverServer();
// Deletes the current server (library unload, tests).
void DeleteDriverServer();
