/*
 * Runs the driver's start and stop around an array of exit functions. Initialisers link themselves
 * into a list at load time; the start creates the exit semaphore and the heap, then runs that
 * list, and what the initialisers pass to DriverAtExit fills the array. The stop pops the array
 * until it is empty, reports on the heap and takes it down. The semaphore guards the array and
 * exists only between start and stop, so registering belongs there too.
 */
#include "winnt/kmruntime.h"

#include <cstring>

#include "platform/engine/engmem.h"
#include "winnt/kmheap.h"

namespace {

// Slots in [start, next) are used and those in [next, end) free; three nulls are the empty table.
struct ExitTable {
  DriverExitFunction* start = nullptr;
  DriverExitFunction* next = nullptr;
  DriverExitFunction* end = nullptr;
};

ExitTable gExitTable;
HSEMAPHORE gExitSemaphore = nullptr;
// Registered at load time, before any heap exists: an intrusive list.
GDriverInitializer* gFirstInitializer = nullptr;
GDriverInitializer* gLastInitializer = nullptr;

// Called with the exit semaphore held and the table full. The first call allocates 32 slots, the
// second copies 32 functions into a table of 64. On failure the old table stays as it was.
bool GrowExitTable() {
  size_t used = static_cast<size_t>(gExitTable.next - gExitTable.start);
  size_t slots = used + kExitTableGrowth;
  auto* table = static_cast<DriverExitFunction*>(
      EngAllocMem(0, static_cast<uint32_t>(slots * sizeof(DriverExitFunction)), kDriverPoolTag));
  if (table == nullptr) return false;
  if (used > 0) std::memcpy(table, gExitTable.start, used * sizeof(DriverExitFunction));
  EngFreeMem(gExitTable.start);
  gExitTable.start = table;
  gExitTable.next = table + used;
  gExitTable.end = gExitTable.next + kExitTableGrowth;
  return true;
}

}  // namespace

GDriverInitializer::GDriverInitializer(DriverExitFunction function) : function_(function) {
  if (gLastInitializer != nullptr) {
    gLastInitializer->next_ = this;
  } else {
    gFirstInitializer = this;
  }
  gLastInitializer = this;
}

int32_t DriverAtExit(DriverExitFunction function) {
  EngAcquireSemaphore(gExitSemaphore);
  if (gExitTable.next == gExitTable.end && !GrowExitTable()) {
    EngReleaseSemaphore(gExitSemaphore);
    return -1;
  }
  *gExitTable.next++ = function;
  EngReleaseSemaphore(gExitSemaphore);
  return 0;
}

int32_t ExitTableCapacity() {
  EngAcquireSemaphore(gExitSemaphore);
  auto capacity = static_cast<int32_t>(gExitTable.end - gExitTable.start);
  EngReleaseSemaphore(gExitSemaphore);
  return capacity;
}

int32_t ExitTableCount() {
  EngAcquireSemaphore(gExitSemaphore);
  auto count = static_cast<int32_t>(gExitTable.next - gExitTable.start);
  EngReleaseSemaphore(gExitSemaphore);
  return count;
}

void DriverInitTerm(DriverExitFunction* first, DriverExitFunction* last) {
  for (; first < last; ++first) {
    if (*first != nullptr) (*first)();
  }
}

void RunExitList() {
  // A function may register another while the list runs; it runs too. Each
  // runs outside the list's lock: it may take locks of its own that are held
  // elsewhere while registering.
  for (;;) {
    EngAcquireSemaphore(gExitSemaphore);
    // Leaves the loop with the semaphore still held; it is released at the very end, just before
    // it is deleted.
    if (gExitTable.next == gExitTable.start) break;
    // Popped before the call, so a function registered meanwhile takes the freed slot and runs
    // next: with A and B listed, B adding C gives the order B, C, A.
    DriverExitFunction function = *--gExitTable.next;
    EngReleaseSemaphore(gExitSemaphore);
    if (function != nullptr) function();
  }
  EngFreeMem(gExitTable.start);
  gExitTable = ExitTable{};
  MallocDebugReport();
  DisplayMemoryLeaks();
  HeapStop();
  HSEMAPHORE semaphore = gExitSemaphore;
  gExitSemaphore = nullptr;
  EngReleaseSemaphore(semaphore);
  EngDeleteSemaphore(semaphore);
}

int32_t DriverRuntimeStart() {
  gExitTable = ExitTable{};
  gExitSemaphore = EngCreateSemaphore();
  HeapStart();
  // Initialisers may register exit functions and use the heap, so the semaphore and the heap are
  // set up before this loop.
  for (GDriverInitializer* init = gFirstInitializer; init != nullptr; init = init->next_) {
    DriverInitTerm(&init->function_, &init->function_ + 1);
  }
  return 1;
}

int32_t DriverRuntimeStop() {
  RunExitList();
  return 1;
}
