/*
 * Wraps an owned engine semaphore; both calls answer 0, as the engine's return nothing.
 */
#include "winnt/semaphorelocknt.h"

GSemaphoreLockNT::~GSemaphoreLockNT() { EngDeleteSemaphore(semaphore_); }

int32_t GSemaphoreLockNT::Release() {
  EngReleaseSemaphore(semaphore_);
  return 0;
}

int32_t GSemaphoreLockNT::Acquire() {
  EngAcquireSemaphore(semaphore_);
  return 0;
}
