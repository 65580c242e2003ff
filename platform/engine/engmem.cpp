/*
 * Serves heap blocks against an adjustable limit, with one atomic byte count shared by allocation
 * and release, and wraps recursive mutexes as semaphore handles.
 */
#include "platform/engine/engmem.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Each block carries its size in a 16-byte prefix, so the pool can account
// for frees.
constexpr size_t kPrefix = 16;

std::atomic<size_t> gLimit{SIZE_MAX};
// Counts requested bytes only, without prefix or rounding.
std::atomic<size_t> gInUse{0};

}  // namespace

struct EngineSemaphore {
  std::recursive_mutex mutex;
};

void* EngAllocMem(uint32_t flags, uint32_t bytes, uint32_t /*tag*/) {
  // Reserving before checking keeps two threads from both taking the last bytes; each failure path
  // gives the reservation back.
  size_t used = gInUse.fetch_add(bytes);
  if (used + bytes > gLimit.load() || used + bytes < used) {
    gInUse.fetch_sub(bytes);
    return nullptr;
  }
  // aligned_alloc needs a multiple of 16: 20 bytes give 51 / 16 * 16 = 48.
  auto* raw = static_cast<unsigned char*>(std::aligned_alloc(16, (kPrefix + bytes + 15) / 16 * 16));
  if (raw == nullptr) {
    gInUse.fetch_sub(bytes);
    return nullptr;
  }
  std::memcpy(raw, &bytes, sizeof(bytes));
  if (flags & FL_ZERO_MEMORY) std::memset(raw + kPrefix, 0, bytes);
  return raw + kPrefix;
}

void EngFreeMem(void* block) {
  if (block == nullptr) return;
  auto* raw = static_cast<unsigned char*>(block) - kPrefix;
  uint32_t bytes = 0;
  std::memcpy(&bytes, raw, sizeof(bytes));
  gInUse.fetch_sub(bytes);
  std::free(raw);
}

// Lowering the limit below current use frees nothing; allocations fail until enough is released.
void EngSetPoolLimit(size_t bytes) { gLimit.store(bytes); }
size_t EngPoolBytesInUse() { return gInUse.load(); }

HSEMAPHORE EngCreateSemaphore() { return new (std::nothrow) EngineSemaphore; }
void EngAcquireSemaphore(HSEMAPHORE semaphore) {
  if (semaphore != nullptr) semaphore->mutex.lock();
}
void EngReleaseSemaphore(HSEMAPHORE semaphore) {
  if (semaphore != nullptr) semaphore->mutex.unlock();
}
// No thread may still hold it.
void EngDeleteSemaphore(HSEMAPHORE semaphore) { delete semaphore; }
