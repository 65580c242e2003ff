#include "settings/drvrsrvr.h"

#include <atomic>
#include <memory>

#include "core/component.h"
#include "core/fatalerr.h"
#include "core/osfactry.h"
#include "core/printeridentity.h"
#include "core/resourcemap.h"
#include "core/smallblocks.h"
#include "core/streamholder.h"
#include "platform/classlib/rwfile.h"
#include "platform/classlib/rwobjectio.h"
#include "settings/drivercontext.h"
#include "settings/settingsclasses.h"

namespace {

constexpr const char* kFile = "drvrsrvr";

GDriverServer* gServer = nullptr;
std::atomic<void (*)()> gLastDeviceReleased{nullptr};

void ShutdownHook() {
  if (gServer != nullptr) gServer->Shutdown();
}
int32_t ReleaseMemoryHook() { return gServer != nullptr ? gServer->ReleaseMemory() : 0; }

// The server locks this thread holds. Memory can run out while a lock is held
// (a context's own work under it, a table growing); the out-of-memory handler
// then frees memory through this server on the same thread, taking the other
// lock at most, and must leave the held one's table alone: the locks are not
// re-entrant.
thread_local const GLock* tHeldLocks[2] = {nullptr, nullptr};

class ServerLock {
 public:
  ServerLock(GLock* lock, int32_t acquireLine, int32_t releaseLine)
      : hold_(lock, kFile, acquireLine, releaseLine), slot_(tHeldLocks[0] == nullptr ? 0 : 1) {
    tHeldLocks[slot_] = lock;
  }
  ~ServerLock() { tHeldLocks[slot_] = nullptr; }
  ServerLock(const ServerLock&) = delete;
  ServerLock& operator=(const ServerLock&) = delete;

 private:
  GLockHolder hold_;
  int slot_;
};

bool HeldByThisThread(const GLock* lock) {
  return lock != nullptr && (tHeldLocks[0] == lock || tHeldLocks[1] == lock);
}

}  // namespace

void SetLastDeviceReleasedHook(void (*hook)()) { gLastDeviceReleased.store(hook); }

// --- tables ----------------------------------------------------------------

GDriverServer::Entry* GDriverServer::Table::Find(int32_t handle) {
  for (Entry& entry : buckets[Bucket(handle)])
    if (entry.handle == handle) return &entry;
  return nullptr;
}

bool GDriverServer::Table::Remove(int32_t handle, GDriverContext** context) {
  auto& bucket = buckets[Bucket(handle)];
  for (auto it = bucket.begin(); it != bucket.end(); ++it) {
    if (it->handle != handle) continue;
    *context = it->context;
    bucket.erase(it);
    return true;
  }
  return false;
}

bool GDriverServer::Table::Empty() const {
  for (const auto& bucket : buckets)
    if (!bucket.empty()) return false;
  return true;
}

// --- life --------------------------------------------------------------------

GDriverServer::GDriverServer() {
  if (GOSFactory* factory = GetOSFactory()) {
    factory->CreateLockOnce(&uiLock_);
    factory->CreateLockOnce(&deviceLock_);
  }
  delete gServer;
  gServer = this;
  SetDriverServerHooks({ShutdownHook, ReleaseMemoryHook});
}

GDriverServer::~GDriverServer() {
  ReleaseAll();
  FlushCache();
  delete uiLock_;
  delete deviceLock_;
  if (gServer == this) {
    gServer = nullptr;
    SetDriverServerHooks({});
  }
}

void CreateDriverServer() {
  if (gServer == nullptr) new GDriverServer();
}

GDriverServer* GetDriverServer() { return gServer; }

void DeleteDriverServer() { delete gServer; }

// --- handles -----------------------------------------------------------------

// A table that cannot grow refuses the context, which then goes: the caller
// has nothing to release.
int32_t GDriverServer::RegisterHandle(GDriverContext* context, Table& table, GLock* lock) {
  uint32_t value = HashHandle(reinterpret_cast<uintptr_t>(context));
  if (value == 0) value = 1;
  try {
    ServerLock hold(lock, 307, 325);
    while (table.Find(static_cast<int32_t>(value)) != nullptr) {
      ++value;
      if (value == 0) value = 1;
    }
    auto handle = static_cast<int32_t>(value);
    table.buckets[Table::Bucket(handle)].push_back({handle, context});
    return handle;
  } catch (...) {
    delete context;
    throw;
  }
}

int32_t GDriverServer::ReleaseHandle(int32_t handle, Table& table, GLock* lock, GDriverContext** cache,
                                     int32_t line, bool* wasKnown) {
  GDriverContext* doomed = nullptr;
  bool known;
  {
    ServerLock hold(lock, 369, 410);
    GDriverContext* context = nullptr;
    known = table.Remove(handle, &context);
    if (known) {
      if (shutdown_ == 0) {
        context->OnCached();
        doomed = *cache;
        *cache = context;
      } else {
        doomed = context;
      }
    }
  }
  delete doomed;
  if (wasKnown != nullptr) *wasKnown = known;
  if (known || shutdown_ != 0) return 0;
  // A double release or a stale handle: the caller's slip, not a reason to end
  // the host process. Reported, then ignored.
  FatalError(1, kErrorUnknownHandle, kFile, line, "release of a handle the server does not hold");
  return kServerUnknownHandle;
}

int32_t GDriverServer::ReleaseUIDriver(int32_t handle) {
  return ReleaseHandle(handle, uiTable_, uiLock_, &cachedUIDriver_, 432, nullptr);
}

int32_t GDriverServer::ReleaseDevice(int32_t handle) {
  bool known = false;
  int32_t result = ReleaseHandle(handle, deviceTable_, deviceLock_, &cachedDevice_, 432, &known);
  if (!known) return result;  // nothing changed
  // Checked and cleared under one hold of the lock, so that a device acquired
  // meanwhile never finds the fonts cleared under it.
  ServerLock hold(deviceLock_, 1165, 1176);
  if (deviceTable_.Empty()) {
    if (void (*hook)() = gLastDeviceReleased.load()) hook();
    // No job is printing: the blocks kept for the next one go back too.
    GSmallBlocks::Release();
    shutdown_ = 0;
  }
  return result;
}

GDriverContext* GDriverServer::Lookup(int32_t handle, Table& table, GLock* lock, int32_t acquireLine,
                                      int32_t releaseLine) {
  ServerLock hold(lock, acquireLine, releaseLine);
  Entry* entry = table.Find(handle);
  return entry != nullptr ? entry->context : nullptr;
}

GDriverContext* GDriverServer::FindUIDriverContext(int32_t handle) {
  return Lookup(handle, uiTable_, uiLock_, 832, 834);
}
GDriverContext* GDriverServer::FindDeviceContext(int32_t handle) {
  return Lookup(handle, deviceTable_, deviceLock_, 1097, 1099);
}

void* GDriverServer::GetUIDriver(int32_t handle) {
  GDriverContext* context = FindUIDriverContext(handle);
  return context != nullptr ? context->GetUIDriver() : nullptr;
}

void* GDriverServer::GetDevice(int32_t handle) {
  GDriverContext* context = FindDeviceContext(handle);
  return context != nullptr ? context->GetDevice() : nullptr;
}

int32_t GDriverServer::FindHandle(int32_t* handle, const GDriverContext* context, Table& table, GLock* lock) {
  ServerLock hold(lock, 484, 500);
  for (const auto& bucket : table.buckets) {
    for (const Entry& entry : bucket) {
      if (entry.context != context) continue;
      if (handle != nullptr) *handle = entry.handle;
      return 1;
    }
  }
  return 0;
}

int32_t GDriverServer::FindUIDriverHandle(int32_t* handle, const GDriverContext* context) {
  return FindHandle(handle, context, uiTable_, uiLock_);
}
int32_t GDriverServer::FindDeviceHandle(int32_t* handle, const GDriverContext* context) {
  return FindHandle(handle, context, deviceTable_, deviceLock_);
}

// --- acquiring -------------------------------------------------------------------

GDriverContext* GDriverServer::Acquire(GPrinterIdentity* identity, GLock* lock,
                                       GDriverContext** cache, bool device, int32_t acquireLine,
                                       int32_t releaseLine) {
  std::unique_ptr<GPrinterIdentity> wanted(identity);
  // Owned here until handed out: memory running out while it is made ready
  // frees it.
  std::unique_ptr<GDriverContext> context;
  {
    ServerLock hold(lock, acquireLine, releaseLine);
    if (*cache != nullptr && wanted) {
      std::unique_ptr<GPrinterIdentity> cachedIdentity((*cache)->NewIdentity());
      // A UI driver serves any printer of its driver; a device is reused
      // for a printer of the same model (the kernel identity's answer).
      const int same = !cachedIdentity ? 0
                       : device        ? cachedIdentity->IsSamePrinter(*wanted)
                                       : cachedIdentity->IsSameDriver(*wanted);
      if (same != 0) {
        context.reset(*cache);
        *cache = nullptr;
        context->InvalidateCaches(wanted.get());
      }
    }
  }
  // Printers of one driver share its model file; a UI driver re-targeted to
  // a printer whose record names another file is not reused. An identity
  // that read the record already names the file.
  const std::string* named = wanted ? wanted->ModelFile() : nullptr;
  if (context != nullptr && !device && !context->ModelFile().empty()) {
    GOSFactory* factory = GetOSFactory();
    if (factory == nullptr || (named != nullptr ? *named : factory->GetDriverDataFile(context.get())) !=
                                  context->ModelFile())
      context.reset();
  }
  if (context == nullptr) {
    GOSFactory* factory = GetOSFactory();
    if (factory == nullptr) return nullptr;
    context.reset(device ? factory->CreateDevice(wanted.get()) : factory->CreateUIDriver(wanted.get()));
    if (context == nullptr) return nullptr;
    if (LoadModelFile(context.get(), named) == 0) return nullptr;
  }
  wanted.reset();
  return context.release();
}

void* GDriverServer::AcquireUIDriver(GPrinterIdentity* identity, int32_t* handle) {
  GDriverContext* context = Acquire(identity, uiLock_, &cachedUIDriver_, false, 687, 704);
  if (context == nullptr) return nullptr;
  int32_t value = RegisterHandle(context, uiTable_, uiLock_);
  if (handle != nullptr) *handle = value;
  return context->GetUIDriver();
}

void* GDriverServer::AcquireDevice(GPrinterIdentity* identity, int32_t* handle) {
  GDriverContext* context = Acquire(identity, deviceLock_, &cachedDevice_, true, 952, 969);
  if (context == nullptr) return nullptr;
  int32_t value = RegisterHandle(context, deviceTable_, deviceLock_);
  if (handle != nullptr) *handle = value;
  return context->GetDevice();
}

// --- model file --------------------------------------------------------------------

bool GDriverServer::ModelFileTooLarge(const std::string& path) {
  const RWFile file(path, RWFile::Mode::kReadOnly);
  return file.isValid() && file.Size() > kMaxModelFileBytes;
}

int32_t GDriverServer::LoadModelFile(GDriverContext* context, const std::string* named) {
  GOSFactory* factory = GetOSFactory();
  if (factory == nullptr || context == nullptr) return 0;
  std::string path = named != nullptr ? *named : factory->GetDriverDataFile(context);
  // The file is read whole into memory: its size is bounded first.
  if (path.empty() || ModelFileTooLarge(path)) return 0;
  std::unique_ptr<GInputStreamHolder> holder(factory->NewInputFileStream(path, 1));
  RWvistream* stream = holder ? holder->GetStream() : nullptr;
  if (stream == nullptr || !stream->good()) return 0;
  // The file is outside data: it restores the classes a model holds, no others.
  stream->SetClassFilter(ModelClassFilter());
  RWCollectable* object = RWReadObject(*stream);
  bool failed = stream->fail();
  holder.reset();
  auto* root = dynamic_cast<MPersistentComponent*>(object);
  if (root == nullptr || failed) {
    // A damaged file may still have produced a partial graph.
    if (root != nullptr) DeleteIfUnreferenced(root);
    else delete object;
    return 0;
  }
  // The graph and the parts taken out of it are owned here until the context
  // holds them: memory running out part way frees them.
  GOwned<MPersistentComponent> graph(root);
  auto take = [root](int32_t id) -> MPersistentComponent* {
    return root->GetId() == id ? nullptr : root->RemoveById(id);
  };
  // A mapping node of another class is not handed over (and not leaked).
  auto takeList = [&take](int32_t id) -> GOwned<GResourceMappingList> {
    GOwned<MPersistentComponent> node(take(id));
    if (dynamic_cast<GResourceMappingList*>(node.get()) == nullptr) return nullptr;
    return GOwned<GResourceMappingList>(static_cast<GResourceMappingList*>(node.release()));
  };
  GOwned<MPersistentComponent> modelRoot(take(353));
  GOwned<GResourceMappingList> paper = takeList(191);
  GOwned<GResourceMappingList> source = takeList(84);
  GOwned<GResourceMappingList> resources = takeList(194);
  if (resources == nullptr) resources.reset(new GResourceMappingList(194));
  context->SetModelFile(std::move(path));
  context->SetModelRoot(modelRoot.release());
  context->SetPaperMapping(paper.release());
  context->SetSourceMapping(source.release());
  context->SetResourceMappings(resources.release());
  return 1;
}

// --- cleanup ---------------------------------------------------------------------

int32_t GDriverServer::FlushCache() {
  GDriverContext* ui = nullptr;
  if (!HeldByThisThread(uiLock_)) {
    ServerLock hold(uiLock_, 594, 601);
    ui = cachedUIDriver_;
    cachedUIDriver_ = nullptr;
  }
  delete ui;
  GDriverContext* device = nullptr;
  if (!HeldByThisThread(deviceLock_)) {
    ServerLock hold(deviceLock_, 603, 610);
    device = cachedDevice_;
    cachedDevice_ = nullptr;
  }
  delete device;
  return ui != nullptr || device != nullptr ? 1 : 0;
}

void GDriverServer::ReleaseAll() {
  // Takes the buckets whole (no allocation: this runs at unload, when memory
  // may be short) and deletes their contexts outside the lock.
  auto drain = [](Table& table, GLock* lock, int32_t acquireLine, int32_t releaseLine) {
    std::vector<Entry> doomed[kBuckets];
    {
      ServerLock hold(lock, acquireLine, releaseLine);
      for (uint32_t i = 0; i < kBuckets; ++i) doomed[i].swap(table.buckets[i]);
    }
    for (const auto& bucket : doomed)
      for (const Entry& entry : bucket) delete entry.context;
  };
  drain(uiTable_, uiLock_, 533, 544);
  drain(deviceTable_, deviceLock_, 547, 567);
}

void GDriverServer::Shutdown() {
  shutdown_ = 1;
  FlushCache();
}

int32_t GDriverServer::ReleaseMemory() {
  if (FlushCache() != 0) return 1;
  auto ask = [](Table& table, GLock* lock, int32_t acquireLine, int32_t releaseLine) {
    if (HeldByThisThread(lock)) return 0;
    ServerLock hold(lock, acquireLine, releaseLine);
    for (auto& bucket : table.buckets)
      for (Entry& entry : bucket)
        if (entry.context->ReleaseMemory() != 0) return 1;
    return 0;
  };
  if (ask(uiTable_, uiLock_, 1612, 1624) != 0) return 1;
  return ask(deviceTable_, deviceLock_, 1639, 1651);
}
