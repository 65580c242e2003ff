#include "winnt40/keepalive.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <new>
#include <thread>
#include <vector>

struct GKeepAliveHost::Watch {
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
};

namespace {

std::atomic<void (*)(void*)> gUnloader{nullptr};

// Each watched thread keeps its watch under a thread key whose destructor
// marks the watch ended when the thread goes. A thread-local object with a
// destructor would do the same, but the loader then keeps the module loaded
// for as long as that thread lives, so the library could never be unloaded
// while the thread that loaded it runs.
using WatchRef = std::shared_ptr<GKeepAliveHost::Watch>;
pthread_key_t gWatchKey;
bool gWatchKeyMade = false;
std::once_flag gWatchKeyOnce;

// Every watch a thread still holds, so that the module can free those of
// threads that outlive it.
std::mutex gWatchesLock;
std::vector<WatchRef*>* gWatches = nullptr;

void Forget(WatchRef* watch) {
  if (gWatches != nullptr) std::erase(*gWatches, watch);
}

void WatchedThreadEnded(void* value) {
  auto* watch = static_cast<WatchRef*>(value);
  std::lock_guard<std::mutex> registry(gWatchesLock);
  {
    std::lock_guard<std::mutex> hold((*watch)->lock);
    (*watch)->done = true;
    (*watch)->ended.notify_all();
  }
  Forget(watch);
  delete watch;
}

// The key's destructor is code of this module: threads that end after the
// module went must not call it. The watches of threads still running are
// freed here; those threads never read them again.
__attribute__((destructor)) void DropWatchKey() {
  if (!gWatchKeyMade) return;
  pthread_setspecific(gWatchKey, nullptr);
  pthread_key_delete(gWatchKey);
  gWatchKeyMade = false;
  std::lock_guard<std::mutex> registry(gWatchesLock);
  if (gWatches == nullptr) return;
  for (WatchRef* watch : *gWatches) delete watch;
  delete gWatches;
  gWatches = nullptr;
}

}  // namespace

std::string GKeepAliveHost::ModulePath(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  std::string path = info.dli_fname;
  return path.size() < 4096 ? path : std::string();
}

void* GKeepAliveHost::AddReference(const std::string& path) {
  return path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

void GKeepAliveHost::ReleaseReference(void* module) {
  if (void (*unloader)(void*) = gUnloader.load()) unloader(module);
}

std::shared_ptr<GKeepAliveHost::Watch> GKeepAliveHost::WatchCallingThread() {
  std::call_once(gWatchKeyOnce, [] { gWatchKeyMade = pthread_key_create(&gWatchKey, &WatchedThreadEnded) == 0; });
  if (!gWatchKeyMade) return nullptr;
  if (auto* watch = static_cast<WatchRef*>(pthread_getspecific(gWatchKey))) return *watch;
  try {
    auto watch = std::make_unique<WatchRef>(std::make_shared<Watch>());
    std::lock_guard<std::mutex> registry(gWatchesLock);
    if (gWatches == nullptr) gWatches = new std::vector<WatchRef*>;
    gWatches->push_back(watch.get());
    if (pthread_setspecific(gWatchKey, watch.get()) != 0) {
      Forget(watch.get());
      return nullptr;
    }
    return *watch.release();
  } catch (const std::bad_alloc&) {
    return nullptr;  // unwatched: the thread then just sleeps its interval
  }
}

GKeepAliveHost::WaitResult GKeepAliveHost::Wait(const std::shared_ptr<Watch>& watch, uint32_t milliseconds) {
  const auto span = std::chrono::milliseconds(milliseconds);
  if (!watch) {
    std::this_thread::sleep_for(span);
    return WaitResult::kTimeout;
  }
  std::unique_lock<std::mutex> hold(watch->lock);
  return watch->ended.wait_for(hold, span, [&] { return watch->done; }) ? WaitResult::kEnded : WaitResult::kTimeout;
}

GKeepAliveHost::~GKeepAliveHost() { JoinThread(); }

bool GKeepAliveHost::StartThread(void (*body)(void*), void* argument) {
  JoinThread();
  try {
    thread_ = std::thread(body, argument);
    return true;
  } catch (...) {
    return false;
  }
}

void GKeepAliveHost::JoinThread() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

// ---- the keep-alive object ----------------------------------------------------------

GModuleKeepAlive::GModuleKeepAlive(uint32_t interval, GKeepAliveHost* host)
    : host_(host), interval_(interval == 0 ? kDefaultInterval : interval) {
  if (host_ == nullptr) {
    ownHost_ = std::make_unique<GKeepAliveHost>();
    host_ = ownHost_.get();
  }
}

GModuleKeepAlive::~GModuleKeepAlive() = default;

int32_t GModuleKeepAlive::Start(const void* moduleAddress) {
  std::lock_guard<std::mutex> hold(lock_);
  if (module_ != nullptr) return 0;
  std::string path = host_->ModulePath(moduleAddress);
  if (path.empty()) return 0;
  path_ = std::move(path);
  return Launch();
}

int32_t GModuleKeepAlive::Launch() {
  if (module_ != nullptr) return 0;
  module_ = host_->AddReference(path_);
  if (module_ == nullptr) return 0;
  watched_ = host_->WatchCallingThread();
  if (host_->StartThread(&GModuleKeepAlive::ThreadProc, this)) return 1;
  host_->ReleaseReference(module_);
  module_ = nullptr;
  watched_.reset();
  return 0;
}

int32_t GModuleKeepAlive::Touch() {
  std::lock_guard<std::mutex> hold(lock_);
  activity_ = 1;
  return 1;
}

int32_t GModuleKeepAlive::Hold(int32_t flag) {
  std::lock_guard<std::mutex> hold(lock_);
  hold_ = flag;
  if (flag != 0 && module_ == nullptr) return Launch();
  return 1;
}

bool GModuleKeepAlive::Running() const {
  std::lock_guard<std::mutex> hold(lock_);
  return module_ != nullptr;
}

int32_t GModuleKeepAlive::HoldFlag() const {
  std::lock_guard<std::mutex> hold(lock_);
  return hold_;
}

void GModuleKeepAlive::ThreadProc(void* object) {
  auto* self = static_cast<GModuleKeepAlive*>(object);
  std::unique_lock<std::mutex> lock(self->lock_);
  for (;;) {
    std::shared_ptr<GKeepAliveHost::Watch> watched = self->watched_;
    const uint32_t interval = self->interval_;
    lock.unlock();
    const GKeepAliveHost::WaitResult waited = self->host_->Wait(watched, interval);
    lock.lock();
    if (waited == GKeepAliveHost::WaitResult::kEnded) break;
    const int32_t activity = self->activity_;
    self->activity_ = 0;
    if (activity == 0 && self->hold_ == 0) break;
  }
  self->Exit(lock);
}

void GModuleKeepAlive::Exit(std::unique_lock<std::mutex>& lock) {
  void* module = module_;
  module_ = nullptr;
  watched_.reset();
  GKeepAliveHost* host = host_;
  lock.unlock();
  // Nothing of this object is touched after the reference goes: it may be
  // the library's last.
  host->ReleaseReference(module);
}

namespace {
GModuleKeepAlive* gLibraryKeepAlive = nullptr;
std::once_flag gLibraryKeepAliveOnce;
}  // namespace

GModuleKeepAlive& LibraryKeepAlive() {
  // Not a static object: its thread may still be waiting when the process
  // ends, after the static objects are gone.
  std::call_once(gLibraryKeepAliveOnce, [] { gLibraryKeepAlive = new GModuleKeepAlive; });
  return *gLibraryKeepAlive;
}

void ReleaseLibraryKeepAlive() {
  if (gLibraryKeepAlive == nullptr || gLibraryKeepAlive->Running()) return;
  delete gLibraryKeepAlive;  // joins the thread that gave the reference back
  gLibraryKeepAlive = nullptr;
}

void SetKeepAliveUnloader(void (*unloader)(void* module)) { gUnloader.store(unloader); }
