#include "winnt40/keepalive.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

struct GKeepAliveHost::Watch {
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
};

namespace {

std::atomic<void (*)(void*)> gUnloader{nullptr};

// Marks the thread's watch ended when the thread goes.
struct ThreadSentinel {
  std::shared_ptr<GKeepAliveHost::Watch> watch = std::make_shared<GKeepAliveHost::Watch>();
  ~ThreadSentinel() {
    std::lock_guard<std::mutex> hold(watch->lock);
    watch->done = true;
    watch->ended.notify_all();
  }
};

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
  thread_local ThreadSentinel sentinel;
  return sentinel.watch;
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

bool GKeepAliveHost::StartThread(void (*body)(void*), void* argument) {
  try {
    std::thread(body, argument).detach();
    return true;
  } catch (...) {
    return false;
  }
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

GModuleKeepAlive& LibraryKeepAlive() {
  // Never destroyed: its thread may still be waiting when the process ends.
  static GModuleKeepAlive* keepAlive = new GModuleKeepAlive;
  return *keepAlive;
}

void SetKeepAliveUnloader(void (*unloader)(void* module)) { gUnloader.store(unloader); }
