// The lock of every framework lock object in the graphics library: an engine
// semaphore. Acquire and release cannot fail, so the lock users' fatal errors
// 301 and 302 never arise here.
#pragma once

#include "core/osfactry.h"
#include "platform/engine/engmem.h"

class GSemaphoreLockNT : public GLock {
 public:
  // Takes over the semaphore.
  explicit GSemaphoreLockNT(HSEMAPHORE semaphore) : semaphore_(semaphore) {}
  ~GSemaphoreLockNT() override;
  GSemaphoreLockNT(const GSemaphoreLockNT&) = delete;
  GSemaphoreLockNT& operator=(const GSemaphoreLockNT&) = delete;

  int32_t Release() override;
  int32_t Acquire() override;

 private:
  HSEMAPHORE semaphore_;
};
