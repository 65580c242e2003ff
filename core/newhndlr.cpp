// The reserve is taken with malloc, not operator new, so that the handler never
// re-enters itself; freeing it returns memory to the heap that operator new uses.
// The handler lock is held neither while the driver server frees memory nor
// while the new reserve is allocated, so a nested failure there cannot block.
#include "core/newhndlr.h"

#include <cstdlib>
#include <new>

#include "core/fatalerr.h"
#include "core/osfactry.h"
#include "core/smallblocks.h"
#include "platform/classlib/flavour.h"

namespace {

GLock* gHandlerLock = nullptr;
std::new_handler gPreviousHandler = nullptr;
bool gInstalled = false;
void* gReserve = nullptr;
size_t gReserveSize = kDefaultMemoryReserve;
// Rounds the handler grants one failing allocation. The allocator calls the
// handler again and again from the same frame while one allocation fails, so
// the frame tells a retry from a new allocation; a new frame starts afresh.
constexpr int kMaxRounds = 8;
struct FailingAllocation {
  const void* frame = nullptr;
  int rounds = 0;
};
thread_local FailingAllocation tFailing;

bool AnotherRound(const void* frame) {
  if (tFailing.frame != frame) tFailing = {frame, 0};
  return ++tFailing.rounds <= kMaxRounds;
}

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
  const void* frame = __builtin_frame_address(0);
  Lock(__LINE__);
  void* reserve = gReserve;
  gReserve = nullptr;
  size_t reserveSize = gReserveSize;
  Unlock(__LINE__);
  // Ends the interface library's process; the graphics library goes on.
  if (reserve == nullptr) FatalError(2, kErrorOutOfMemory, "newhndlr", 449, "");
  std::free(reserve);

  // Blocks kept for reuse go back before anything is given up.
  bool freed = GSmallBlocks::Release() != 0 || ReleaseMemoryOrAbort();
  void* block = std::malloc(reserveSize);
  KeepReserve(block);
  // A reserve that could not be renewed leaves its bytes to the retry.
  if (reserve != nullptr && block == nullptr) freed = true;
  // A retry is worth it only when memory was given back, and only a few
  // times for one allocation, whatever the reserve does: otherwise an
  // allocation that can never succeed would loop for ever.
  if (freed && AnotherRound(frame)) return;
  tFailing = {};
  if constexpr (!kKernelMode) FatalError(2, kErrorOutOfMemory, "newhndlr", 449, "");
  throw std::bad_alloc();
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
