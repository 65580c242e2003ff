// A process-wide pool of idle handles of a costly kind (iconv descriptors,
// FreeType libraries) that a call takes, uses alone and gives back.
//
// The engine runs in whatever thread a driver calls it from, and per-thread
// state would need a destructor registered at the thread's first call: an
// allocation that, failing, ends the process. The pool is a fixed table of
// plain values guarded by a mutex, made at load and never destroyed; a handle
// is made by the caller when none of its kind is idle, where a failure can be
// reported, and closed when the table has no room to keep it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

template <typename Handle, size_t kSlots>
class EngIdlePool {
 public:
  // An idle handle of `kind`, taken out of the pool; false when none is idle.
  bool Take(uint64_t kind, Handle* handle) {
    std::lock_guard hold(mutex_);
    for (size_t i = 0; i < count_; ++i) {
      if (slots_[i].kind != kind) continue;
      *handle = slots_[i].handle;
      slots_[i] = slots_[--count_];
      return true;
    }
    return false;
  }
  // Keeps the handle for the next call of its kind; false when the pool is
  // full (the caller closes it).
  bool Give(uint64_t kind, Handle handle) {
    std::lock_guard hold(mutex_);
    if (count_ == kSlots) return false;
    slots_[count_++] = Slot{kind, handle};
    return true;
  }

 private:
  struct Slot {
    uint64_t kind;
    Handle handle;
  };
  std::mutex mutex_;
  Slot slots_[kSlots] = {};
  size_t count_ = 0;
};
