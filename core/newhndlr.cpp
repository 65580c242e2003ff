// The reserve is taken with malloc, not operator new, so that the handler never
// re-enters itself; freeing it returns memory to the heap that operator new uses.
// The handler lock is held neither while the driver server frees memory nor
// while the new reserve is allocated, so a nested failure there cannot block.
#include "core/newhndlr.h"

#include <cstdlib>
#include <new>

#include "core/fatalerr.h"
#include "core/osfactry.h"
#include "platform/classlib/flavour.h"

namespace {

GLock* gHandlerLock = nullptr;
std::new_handler gPreviousHandler = nullptr;
bool gInstalled = false;
void* gReserve = nullptr;
size_t gReserveSize = kDefaultMemoryReserve;
// Kernel mode: failures in a row without a reserve before the allocation is
// let fail.
thread_local int tNoReserveRetries = 0;
constexpr int kMaxNoReserveRetries = 3;

void Lock(int32_t line) {
  if (gHandlerLock != nullptr && gHandlerLock->Acquire() != 0)
    FatalError(2, kErrorLockFailed, "newhndlr", line, "");
}

void Unlock(int32_t line) {
  if (gHandlerLock != nullptr && gHandlerLock->Release() == -2)
    FatalError(2, kErrorUnlockFailed, "newhndlr", line, "");
}

// Keeps `block` as the reserve, freeing one that appeared meanwhile.
void KeepReserve(void* block) {
  Lock(__LINE__);
  std::free(gReserve);
  gReserve = block;
  Unlock(__LINE__);
}

}  // namespace

void InstallNewHandler(size_t size) {
  GOSFactory* factory = GetOSFactory();
  if (factory == nullptr) return;
  factory->CreateLockOnce(&gHandlerLock);
  Lock(__LINE__);
  if (!gInstalled) {
    gPreviousHandler = std::set_new_handler(OnOutOfMemory);
    gInstalled = true;
  }
  if (size != 0) gReserveSize = size;
  size_t reserveSize = gReserveSize;
  Unlock(__LINE__);
  KeepReserve(std::malloc(reserveSize));
}

void RemoveNewHandler() {
  if (gHandlerLock == nullptr) return;
  Lock(__LINE__);
  if (gInstalled) {
    std::set_new_handler(gPreviousHandler);
    gPreviousHandler = nullptr;
    gInstalled = false;
  }
  std::free(gReserve);
  gReserve = nullptr;
  Unlock(__LINE__);
  delete gHandlerLock;
  gHandlerLock = nullptr;
}

void OnOutOfMemory() {
  Lock(__LINE__);
  if (gReserve == nullptr) {
    FatalError(2, kErrorOutOfMemory, "newhndlr", 449, "");
    // Only kernel mode comes back: free what the server holds and retry a few
    // times, then let this allocation fail.
    Unlock(__LINE__);
    if (++tNoReserveRetries > kMaxNoReserveRetries) {
      tNoReserveRetries = 0;
      throw std::bad_alloc();
    }
    GDriverServerHooks hooks = GetDriverServerHooks();
    if (hooks.releaseMemory == nullptr || hooks.releaseMemory() == 0) {
      tNoReserveRetries = 0;
      throw std::bad_alloc();
    }
    return;
  }
  std::free(gReserve);
  gReserve = nullptr;
  size_t reserveSize = gReserveSize;
  Unlock(__LINE__);

  ReleaseMemoryOrAbort();

  void* block = std::malloc(reserveSize);
  if (block != nullptr) tNoReserveRetries = 0;
  KeepReserve(block);
}

bool ReleaseMemoryOrAbort() {
  GDriverServerHooks hooks = GetDriverServerHooks();
  if (hooks.releaseMemory != nullptr && hooks.releaseMemory() != 0) return true;
  // FatalError shuts the server down; user mode ends there.
  FatalError(2, kErrorOutOfMemory, "gbnewhnd", 148, "");
  return false;
}

bool HasMemoryReserve() {
  Lock(__LINE__);
  bool has = gReserve != nullptr;
  Unlock(__LINE__);
  return has;
}

size_t MemoryReserveSize() { return gReserveSize; }
