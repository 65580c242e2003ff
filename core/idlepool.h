// A few costly objects kept between calls for any thread to reuse.
//
// Per-thread objects with destructors would do the same, but the loader then
// keeps the library that made them loaded for as long as each thread that
// used it lives, which in a spooler or an application is always. A pool is
// constant-initialised and trivially destructible: a caller takes an idle
// object (or makes one), uses it alone and gives it back, and the module frees
// what is idle when it is unloaded (Close, from its unload hook).
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <type_traits>

template <class T, size_t N = 4>
class GIdlePool {
 public:
  constexpr GIdlePool() = default;

  // An idle object, or null when none is kept.
  std::unique_ptr<T> Take() {
    std::lock_guard<std::mutex> hold(lock_);
    return std::unique_ptr<T>(count_ > 0 ? idle_[--count_] : nullptr);
  }
  // Keeps `object` for the next caller; deletes it when the pool is full or closed.
  void Give(std::unique_ptr<T> object) {
    if (!object) return;
    std::lock_guard<std::mutex> hold(lock_);
    if (closed_ || count_ == N) return;
    idle_[count_++] = object.release();
  }
  // Deletes the idle objects; objects given back later are deleted at once.
  void Close() {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
    while (count_ > 0) delete idle_[--count_];
  }
  size_t IdleCount() {
    std::lock_guard<std::mutex> hold(lock_);
    return count_;
  }

 private:
  std::mutex lock_;
  T* idle_[N] = {};
  size_t count_ = 0;
  bool closed_ = false;
};

// One object taken from a pool (or made when none is idle) for one call.
template <class T, size_t N>
class GIdleLease {
 public:
  explicit GIdleLease(GIdlePool<T, N>& pool) : pool_(pool), object_(pool.Take()) {
    if (!object_) object_ = std::make_unique<T>();
  }
  ~GIdleLease() { pool_.Give(std::move(object_)); }
  GIdleLease(const GIdleLease&) = delete;
  GIdleLease& operator=(const GIdleLease&) = delete;
  // Deletes the object instead of keeping it (it failed to set itself up).
  void Drop() { object_.reset(); }
  T& operator*() const { return *object_; }
  T* operator->() const { return object_.get(); }

 private:
  GIdlePool<T, N>& pool_;
  std::unique_ptr<T> object_;
};

static_assert(std::is_trivially_destructible_v<GIdlePool<int>>, "a pool must not register a destructor");
