#include "winnt40/keepalive.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <new>
#include <thread>

// A watched thread is seen ending from outside, so that its end runs no code
// of this module: a destructor registered for it (a thread key's or a
// thread-local object's) would run while the module may be unloading on the
// end's account, or keep the module loaded for the thread's whole life.
// With a thread's process descriptor the kernel reports the end; on kernels
// without them the thread's id is probed.
struct GKeepAliveHost::Watch {
  pid_t thread = 0;
  int descriptor = -1;  // the thread's process descriptor; -1 without one

  ~Watch() {
    if (descriptor >= 0) ::close(descriptor);
  }
  bool Ended() const { return syscall(SYS_tgkill, getpid(), thread, 0) != 0 && errno == ESRCH; }
};

namespace {

std::atomic<void (*)(void*)> gUnloader{nullptr};

// pidfd_open's flag for a descriptor of one thread rather than of a process.
constexpr unsigned kPidfdThread = O_EXCL;
// How often a thread without a descriptor is probed.
constexpr auto kProbeStep = std::chrono::milliseconds(20);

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
  try {
    auto watch = std::make_shared<Watch>();
    watch->thread = gettid();
    watch->descriptor = static_cast<int>(syscall(SYS_pidfd_open, watch->thread, kPidfdThread));
    return watch;
  } catch (const std::bad_alloc&) {
    return nullptr;  // unwatched: the thread then just sleeps its interval
  }
}

GKeepAliveHost::WaitResult GKeepAliveHost::Wait(const std::shared_ptr<Watch>& watch, uint32_t milliseconds) {
  using Clock = std::chrono::steady_clock;
  const auto span = std::chrono::milliseconds(milliseconds);
  if (!watch) {
    std::this_thread::sleep_for(span);
    return WaitResult::kTimeout;
  }
  const Clock::time_point deadline = Clock::now() + span;
  for (;;) {
    const auto left = std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()),
                               std::chrono::milliseconds(0));
    // The descriptor is readable once the thread has ended; without one (or
    // when polling fails) the thread is probed step by step.
    pollfd ended{watch->descriptor, POLLIN, 0};
    const int ready = watch->descriptor >= 0 ? poll(&ended, 1, static_cast<int>(left.count())) : -1;
    if (ready > 0) return WaitResult::kEnded;
    if (ready < 0 && (watch->descriptor < 0 || errno != EINTR)) {
      if (watch->Ended()) return WaitResult::kEnded;
      std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(left, kProbeStep));
    }
    if (Clock::now() >= deadline) return WaitResult::kTimeout;
  }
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
