/*
 * Keeps an owner and a depth under a mutex, so the owning thread can nest Acquire while others
 * wait for depth 0.
 */
#include "core/spoollock.h"

int32_t GFilterSpoolLock::Acquire() {
  std::unique_lock lock(mutex_);
  const std::thread::id self = std::this_thread::get_id();
  if (depth_ != 0 && owner_ == self) {
    ++depth_;
    return 0;
  }
  // Waiting gives up mutex_, so the owner can still enter Release.
  released_.wait(lock, [this] { return depth_ == 0; });
  owner_ = self;
  depth_ = 1;
  return 0;
}

int32_t GFilterSpoolLock::Release() {
  std::unique_lock lock(mutex_);
  if (depth_ == 0 || owner_ != std::this_thread::get_id()) return -2;
  // After two Acquires the first Release leaves depth 1 and the owner set; the second frees the
  // lock and wakes one waiter.
  if (--depth_ == 0) {
    owner_ = std::thread::id();
    lock.unlock();
    released_.notify_one();
  }
  return 0;
}

bool GFilterSpoolLock::IsHeldByCurrentThread() const {
  std::lock_guard lock(mutex_);
  return depth_ != 0 && owner_ == std::this_thread::get_id();
}

uint32_t GFilterSpoolLock::Depth() const {
  std::lock_guard lock(mutex_);
  return depth_;
}

GFilterSpoolLock& FilterSpoolLock() {
  // Never destroyed: filters may release it during other objects' exit.
  static auto* lock = new GFilterSpoolLock;
  return *lock;
}
