// The graphics library's guarded heap.
//
// Every block is one engine allocation: a header (front guard, requested
// size, caller address, links to the next older and newer live block), the
// user area and a rear guard directly behind it. Live blocks form one list
// guarded by an engine semaphore, so the blocks still live when the driver
// stops can be listed. Freeing checks both guards: a damaged rear guard is
// reported and the block released; a damaged front guard means the header
// (size and links) cannot be trusted, so the block is reported and leaked.
//
// The heap serves the graphics library's code through these functions; it
// never replaces the host process's malloc or operator new. DriverNew never
// throws: on exhaustion it calls the new-handler a bounded number of times
// and then answers null, and callers test for null.
#pragma once

#include <cstddef>
#include <cstdint>

// Pool tag "Zmtq" of every engine allocation the run-time makes.
inline constexpr uint32_t kDriverPoolTag = 0x71746D5A;
inline constexpr uint32_t kFrontGuard = 0xAAAAAAAA;
inline constexpr uint32_t kRearGuard = 0x55555555;
// Header bytes in front of the user area, and the guard behind it.
inline constexpr uint32_t kBlockHeaderSize = 32;
inline constexpr uint32_t kBlockOverhead = kBlockHeaderSize + 4;
// Handler calls DriverNew makes before it gives up.
inline constexpr int32_t kNewHandlerRetries = 3;
inline constexpr int32_t kSizeClasses = 18;
inline constexpr int32_t kMaxLeakLines = 1000;

struct MallocStatistics {
  uint32_t mallocs = 0;
  uint32_t frees = 0;
  uint32_t currentBytes = 0;  // saturates at 0xFFFFFFFF
  uint32_t highWatermark = 0;
  uint32_t maxRequest = 0;
  uint32_t totalAllocated = 0;  // modulo 2^32
  uint32_t totalWraps = 0;
  uint32_t totalFreed = 0;  // modulo 2^32
  uint32_t sizeClasses[kSizeClasses] = {};
  uint32_t frontErrors = 0;
  uint32_t rearErrors = 0;
};

using DriverNewHandler = void (*)();

void* DriverMalloc(uint32_t size);
void DriverFree(void* block);
void* DriverNew(size_t size);
void DriverDelete(void* block);
// Installs a handler (null removes it); answers the one installed before.
DriverNewHandler DriverSetNewHandler(DriverNewHandler handler);

// The size class of a request: 0 below 16, 1 for 16-31, ..., 17 from 1 MB.
int32_t MallocSizeClass(uint32_t size);
MallocStatistics GetMallocStatistics();
void MallocDebugReport();
void DisplayMemoryLeaks();
// The run-time's diagnostic output (to the engine's debug output).
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Set up and torn down by the run-time start and stop (kmruntime).
void HeapStart();
void HeapStop();

// Classes whose objects live on the driver heap. Allocation answers null
// instead of throwing.
struct GDriverHeapObject {
  static void* operator new(size_t size) noexcept { return DriverNew(size); }
  static void operator delete(void* block) noexcept { DriverDelete(block); }
  static void* operator new[](size_t size) noexcept { return DriverNew(size); }
  static void operator delete[](void* block) noexcept { DriverDelete(block); }
};
