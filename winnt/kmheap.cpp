/*
 * Gives the driver a malloc and an operator-new style allocator over the engine's pool, with guard
 * words, usage counts and a list of live blocks for leak reports. Each request is counted,
 * allocated with a header in front and a guard behind, and linked at the tail; a free checks the
 * guards and counts, unlinks the block and returns it to the pool. The list, the statistics and
 * the new-handler each have their own semaphore, and no function here takes one while holding
 * another. HeapStart must run before the first allocation.
 */
#include "winnt/kmheap.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "platform/engine/engdebug.h"
#include "platform/engine/engmem.h"
#include "platform/engine/engprinter.h"
#include "winnt/kmruntime.h"

namespace {

// Sits directly in front of the user area. Older and newer link the live blocks, with gTail at the
// newest.
struct MallocBlock {
  uint32_t frontGuard;
  uint32_t size;
  uint64_t caller;
  MallocBlock* older;
  MallocBlock* newer;
};
// HeaderOf and UserOf step by kBlockHeaderSize, so a field added to the header must change that
// constant too.
static_assert(sizeof(MallocBlock) == kBlockHeaderSize);

MallocStatistics gStats;
MallocBlock* gTail = nullptr;
HSEMAPHORE gListSemaphore = nullptr;
HSEMAPHORE gStatsSemaphore = nullptr;
DriverNewHandler gNewHandler = nullptr;
HSEMAPHORE gHandlerSemaphore = nullptr;

class Hold {
 public:
  explicit Hold(HSEMAPHORE semaphore) : semaphore_(semaphore) { EngAcquireSemaphore(semaphore_); }
  ~Hold() { EngReleaseSemaphore(semaphore_); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  HSEMAPHORE semaphore_;
};

MallocBlock* HeaderOf(void* user) {
  return reinterpret_cast<MallocBlock*>(static_cast<unsigned char*>(user) - kBlockHeaderSize);
}
unsigned char* UserOf(MallocBlock* block) { return reinterpret_cast<unsigned char*>(block) + kBlockHeaderSize; }
// The user area is at least 4 bytes, so a request for 0 bytes still has one and its rear guard
// starts at offset 4.
uint32_t UserSize(uint32_t size) { return std::max<uint32_t>(size, 4); }

// Copied bytewise because the guard follows the user area without padding: after a block of 5
// bytes it starts at offset 5, which is not aligned for a uint32_t.
uint32_t ReadRear(MallocBlock* block) {
  uint32_t rear = 0;
  std::memcpy(&rear, UserOf(block) + UserSize(block->size), 4);
  return rear;
}

// Called before the pool is asked, so a request that is then refused is counted as well.
void CountRequest(uint32_t size) {
  Hold hold(gStatsSemaphore);
  MallocStatistics& s = gStats;
  ++s.mallocs;
  s.maxRequest = std::max(s.maxRequest, size);
  // 0xFFFFFFFF means that the sum has overflowed. From then on the value stays there, and
  // CheckBlock does not subtract from it either.
  if (s.currentBytes != 0xFFFFFFFF) {
    uint32_t sum = s.currentBytes + size;
    s.currentBytes = sum < s.currentBytes ? 0xFFFFFFFF : sum;
  }
  s.highWatermark = std::max(s.highWatermark, s.currentBytes);
  uint32_t total = s.totalAllocated + size;
  // An unsigned sum smaller than what it started from has wrapped. The wraps are counted so that
  // MallocDebugReport can still work out an average.
  if (total < s.totalAllocated) ++s.totalWraps;
  s.totalAllocated = total;
  ++s.sizeClasses[MallocSizeClass(size)];
}

DriverNewHandler CurrentHandler() {
  Hold hold(gHandlerSemaphore);
  return gNewHandler;
}

// New blocks go in at the tail, so a walk along older runs from the newest to the oldest.
void Link(MallocBlock* block) {
  Hold hold(gListSemaphore);
  block->newer = nullptr;
  block->older = gTail;
  if (gTail != nullptr) gTail->newer = block;
  gTail = block;
}

void Unlink(MallocBlock* block) {
  Hold hold(gListSemaphore);
  if (block->older != nullptr) block->older->newer = block->newer;
  if (block->newer != nullptr) {
    block->newer->older = block->older;
  } else {
    // A block without a newer neighbour is the tail, so the tail moves back to its older one, or
    // to null when the list becomes empty.
    gTail = block->older;
  }
}

// Counts a free and checks the guards; false when the block must be leaked.
bool CheckBlock(MallocBlock* block) {
  Hold hold(gStatsSemaphore);
  MallocStatistics& s = gStats;
  ++s.frees;
  if (block->frontGuard != kFrontGuard) {
    // The size and links between the guard and the user area are suspect.
    ++s.frontErrors;
    DebugPrint("\tFront Watchdog Altered!\n");
    return false;
  }
  uint32_t size = block->size;
  int32_t sizeClass = MallocSizeClass(size);
  // Frees lower the class count again, so the classes show blocks still in use and not all
  // requests made.
  if (s.sizeClasses[sizeClass] > 0) --s.sizeClasses[sizeClass];
  s.totalFreed += size;
  if (size > s.currentBytes) {
    DebugPrint("\tSuspicious delete size: %lu!\n", static_cast<unsigned long>(size));
    // The block is still freed, but the byte count is left alone, since subtracting would wrap it
    // below zero.
    return true;
  }
  if (s.currentBytes != 0xFFFFFFFF) s.currentBytes -= size;
  uint32_t rear = ReadRear(block);
  // A damaged rear guard is only counted and reported. The header in front is intact, so the block
  // can still be unlinked and freed.
  if (rear != kRearGuard) {
    ++s.rearErrors;
    DebugPrint("\tRear Watchdog Altered!  %lX\n", static_cast<unsigned long>(rear));
  }
  return true;
}

void* Allocate(uint32_t size, uint64_t caller) {
  CountRequest(size);
  // Computed in 64 bits so that a size near 0xFFFFFFFF does not wrap to a small block; such a
  // total is refused below.
  uint64_t bytes = static_cast<uint64_t>(UserSize(size)) + kBlockOverhead;
  auto* block = bytes > 0xFFFFFFFFu
                    ? nullptr
                    : static_cast<MallocBlock*>(EngAllocMem(0, static_cast<uint32_t>(bytes), kDriverPoolTag));
  if (block == nullptr) {
    // Driver heap objects and the run-time's malloc answer null rather than
    // throw, and their callers often fail with no error of their own: the
    // reason is set here.
    EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
    if (CurrentHandler() != nullptr) {
      DebugPrint("Memory allocation failed in malloc; size = %lu.", static_cast<unsigned long>(bytes));
    }
    return nullptr;
  }
  block->frontGuard = kFrontGuard;
  block->size = size;
  block->caller = caller;
  uint32_t rear = kRearGuard;
  std::memcpy(UserOf(block) + UserSize(size), &rear, 4);
  Link(block);
  return UserOf(block);
}

void Report(const char* label, uint32_t value) { DebugPrint(label, static_cast<unsigned long>(value)); }

constexpr const char* kClassLabels[kSizeClasses] = {
    "\t# mallocs of size <    16: %9lu\n", "\t# mallocs of size >=   16: %9lu\n",
    "\t# mallocs of size >=   32: %9lu\n", "\t# mallocs of size >=   64: %9lu\n",
    "\t# mallocs of size >=  128: %9lu\n", "\t# mallocs of size >=  256: %9lu\n",
    "\t# mallocs of size >=  512: %9lu\n", "\t# mallocs of size >=   1K: %9lu\n",
    "\t# mallocs of size >=   2K: %9lu\n", "\t# mallocs of size >=   4K: %9lu\n",
    "\t# mallocs of size >=   8K: %9lu\n", "\t# mallocs of size >=  16K: %9lu\n",
    "\t# mallocs of size >=  32K: %9lu\n", "\t# mallocs of size >=  64K: %9lu\n",
    "\t# mallocs of size >= 128K: %9lu\n", "\t# mallocs of size >= 256K: %9lu\n",
    "\t# mallocs of size >= 512K: %9lu\n", "\t# mallocs of size >= 1M  : %9lu\n",
};

}  // namespace

// Class 0 holds sizes below 16, and each later class starts at double the bound before it. A size
// of 100 passes 16, 32 and 64 and stops at 128, which gives class 3; the last class takes
// everything larger.
int32_t MallocSizeClass(uint32_t size) {
  uint32_t bound = 16;
  for (int32_t i = 0; i < kSizeClasses - 1; ++i, bound <<= 1) {
    if (size < bound) return i;
  }
  return kSizeClasses - 1;
}

void* DriverMalloc(uint32_t size) {
  // The return address is read here and not in Allocate, so that a leak line points at the code
  // that asked for the memory.
  return Allocate(size, reinterpret_cast<uint64_t>(__builtin_return_address(0)));
}

void DriverFree(void* user) {
  if (user == nullptr) return;
  MallocBlock* block = HeaderOf(user);
  // A block with a damaged front guard stays linked and is not returned to the pool, because its
  // links cannot be relied on.
  if (!CheckBlock(block)) return;
  Unlink(block);
  EngFreeMem(block);
}

void* DriverNew(size_t size) {
  uint64_t caller = reinterpret_cast<uint64_t>(__builtin_return_address(0));
  // Sizes beyond 32 bits cannot be recorded; they fail like an exhausted pool.
  for (int32_t attempt = 0;; ++attempt) {
    void* user = size <= 0xFFFFFFFFu ? Allocate(static_cast<uint32_t>(size), caller) : nullptr;
    if (user != nullptr) return user;
    DriverNewHandler handler = CurrentHandler();
    // The handler runs between attempts, so there are at most kNewHandlerRetries + 1 of them.
    // Without a handler the first failure is final.
    if (handler == nullptr || attempt == kNewHandlerRetries) return nullptr;
    // Called with no semaphore held, so a handler may itself free memory or install another
    // handler.
    handler();
  }
}

void DriverDelete(void* block) { DriverFree(block); }

DriverNewHandler DriverSetNewHandler(DriverNewHandler handler) {
  Hold hold(gHandlerSemaphore);
  DriverNewHandler previous = gNewHandler;
  gNewHandler = handler;
  return previous;
}

MallocStatistics GetMallocStatistics() {
  Hold hold(gStatsSemaphore);
  return gStats;
}

void DebugPrint(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  EngDebugPrint(nullptr, format, arguments);
  va_end(arguments);
}

void MallocDebugReport() {
  DebugPrint("   MallocDebugReport:  counts for malloc/free\n");
  // Works on a copy, so the statistics semaphore is not held while the lines are printed.
  MallocStatistics s = GetMallocStatistics();
  if (s.mallocs == 0) return;
  Report("\tNumber of mallocs made:              %9lu\n", s.mallocs);
  Report("\tNumber of frees made:                %9lu\n", s.frees);
  Report("\tMemory currently allocated:          %9lu\n", s.currentBytes);
  Report("\tAllocated memory high watermark:     %9lu\n", s.highWatermark);
  Report("\tMaximum size requested:              %9lu\n", s.maxRequest);
  if (s.totalWraps > 0) {
    Report("\tTimes the total wrapped (too large): %9lu\n", s.totalWraps);
    Report("\tTotal of all allocations (wrapped):  %9lu\n", s.totalAllocated);
    Report("\tTotal of all frees (wrapped):        %9lu\n", s.totalFreed);
  } else {
    Report("\tTotal of all allocations:            %9lu\n", s.totalAllocated);
    Report("\tTotal of all frees:                  %9lu\n", s.totalFreed);
  }
  DebugPrint("\n");
  for (int32_t i = 0; i < kSizeClasses; ++i) Report(kClassLabels[i], s.sizeClasses[i]);
  DebugPrint("\n");
  Report("\tWatchdog errors - front: %6lu\n", s.frontErrors);
  Report("\tWatchdog errors - rear:  %6lu\n", s.rearErrors);
  DebugPrint("\n");
  // Each wrap stands for about 0xFFFFFFFF bytes, and dividing before multiplying keeps the terms
  // in 32 bits. With 2 mallocs, 1 wrap and a total of 100 this gives 2147483647 + 50. The early
  // return above rules out a division by zero.
  uint32_t average = (0xFFFFFFFFu / s.mallocs) * s.totalWraps + s.totalAllocated / s.mallocs;
  Report("\tAverage allocation size: %6lu\n", average);
  DebugPrint("\tNOT Resetting counts!\n");
}

void DisplayMemoryLeaks() {
  DebugPrint(" Displaying memory leak data!\n");
  Hold hold(gListSemaphore);
  if (gTail == nullptr) {
    DebugPrint("Tail of linked memory list is NULL!\n");
    return;
  }
  int32_t line = 0;
  // Starts at the newest block and stops after kMaxLeakLines lines. The address printed is the
  // caller's, not the block's.
  for (MallocBlock* block = gTail; block != nullptr && line < kMaxLeakLines; block = block->older, ++line) {
    DebugPrint("--Leak %d: Address %lX, Size %d\n", line, static_cast<unsigned long>(block->caller),
               static_cast<int>(block->size));
  }
}

// Semaphores that already exist are kept, but the list starts empty, so blocks from before are no
// longer reported.
void HeapStart() {
  if (gListSemaphore == nullptr) gListSemaphore = EngCreateSemaphore();
  if (gStatsSemaphore == nullptr) gStatsSemaphore = EngCreateSemaphore();
  Hold hold(gListSemaphore);
  gTail = nullptr;
}

void HeapStop() {
  {
    // The inner scope ends first, so that Hold releases the semaphore before it is deleted.
    // Allocating and freeing both need it and must wait for the next HeapStart.
    Hold hold(gListSemaphore);
    gTail = nullptr;
  }
  EngDeleteSemaphore(gListSemaphore);
  gListSemaphore = nullptr;
}

namespace {

// The new-handler's semaphore: made by a static initialiser, torn down by the
// exit list (handler cleared first).
void NewHandlerTeardown() {
  // Hold is not used because the semaphore has to be released and then deleted through the local
  // copy, after the global has been cleared.
  EngAcquireSemaphore(gHandlerSemaphore);
  gNewHandler = nullptr;
  HSEMAPHORE semaphore = gHandlerSemaphore;
  gHandlerSemaphore = nullptr;
  EngReleaseSemaphore(semaphore);
  EngDeleteSemaphore(semaphore);
}

void NewHandlerSetup() {
  gHandlerSemaphore = EngCreateSemaphore();
  DriverAtExit(NewHandlerTeardown);
}

GDriverInitializer gNewHandlerInit(NewHandlerSetup);

}  // namespace
