// The spool lock of the page filters: one process-wide lock that the filters
// hold while they spool pages to disk and that replaying a spooled bundle
// takes around reloading a font table.
//
// A filter may hold it from its first spooled page to the end of the
// document and replay its bundles meanwhile, so the lock is re-entrant on the
// thread that holds it: each holder acquires and releases it in a pair of its
// own (GSpoolLockHolder), and the lock counts the pairs. No holder ever
// releases on behalf of another.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "core/osfactry.h"

class GFilterSpoolLock : public GLock {
 public:
  GFilterSpoolLock() = default;
  GFilterSpoolLock(const GFilterSpoolLock&) = delete;
  GFilterSpoolLock& operator=(const GFilterSpoolLock&) = delete;

  // Waits until no other thread holds the lock; 0.
  int32_t Acquire() override;
  // 0, or -2 when the calling thread does not hold the lock.
  int32_t Release() override;
  bool IsHeldByCurrentThread() const;
  // Pairs open on the holding thread (0 when free).
  uint32_t Depth() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::thread::id owner_;
  uint32_t depth_ = 0;
};

// The page filters' spool lock (gFilterSpoolLock).
GFilterSpoolLock& FilterSpoolLock();

// Holds the spool lock for a scope, or for as long as its owner keeps it
// (a filter keeps one, in place, from its first spooled page to the end of
// the document). A failed acquire or release is fatal error 301 or 302 with
// the holder's source file and line.
class GSpoolLockHolder : public GLockHolder {
 public:
  GSpoolLockHolder(const char* file, int32_t line) : GLockHolder(&FilterSpoolLock(), file, line, line) {}
};
