// The guarded heap, the exit list and the run-time start and stop.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/engine/engdebug.h"
#include "platform/engine/engmem.h"
#include "winnt/kmheap.h"
#include "winnt/kmruntime.h"

namespace {

// Blocks deliberately left on the heap stay reachable here, to the end of
// the process (the list itself is never destroyed).
std::vector<void*>& gKept = *new std::vector<void*>;
// Capture appends under this mutex, but the fixture and the tests clear and read the list without
// it, so no other thread may print at those moments.
std::mutex gOutputMutex;
std::vector<std::string> gOutput;

void Capture(const char* text) {
  std::lock_guard<std::mutex> lock(gOutputMutex);
  gOutput.emplace_back(text);
}

// Gives each test a started runtime and captured debug output. Heap counts carry over from one
// start to the next, so tests compare with before_ and not with zero.
class Runtime : public ::testing::Test {
 protected:
  void SetUp() override {
    gOutput.clear();
    EngSetDebugSink(Capture);
    ASSERT_EQ(DriverRuntimeStart(), 1);
    // Taken after the start, so blocks the start itself allocates belong to the baseline.
    before_ = GetMallocStatistics();
  }
  void TearDown() override {
    // A test may leave the pool at its limit; lifting it first lets the stop and the next test
    // allocate.
    EngSetPoolLimit(SIZE_MAX);
    if (started_) DriverRuntimeStop();
    EngSetDebugSink(nullptr);
  }
  // Ends the runtime inside a test, leaving only the stop's own output in gOutput. Clearing
  // started_ keeps TearDown from stopping a second time.
  void Stop() {
    gOutput.clear();
    DriverRuntimeStop();
    started_ = false;
  }
  bool Printed(const std::string& text) const {
    for (const auto& line : gOutput) {
      if (line == text) return true;
    }
    return false;
  }
  // No more than `bytes` further bytes of the engine pool may be handed out.
  static void LimitPool(size_t bytes) { EngSetPoolLimit(EngPoolBytesInUse() + bytes); }

  MallocStatistics before_;
  bool started_ = true;
};

TEST_F(Runtime, ZeroSizeBlockHasFourBytesAndItsRearGuard) {
  auto* p = static_cast<unsigned char*>(DriverMalloc(0));
  ASSERT_NE(p, nullptr);
  uint32_t rear = 0;
  // The rear guard follows the user area directly. A request of 0 still gets four bytes, so the
  // guard is at p + 4.
  std::memcpy(&rear, p + 4, 4);
  EXPECT_EQ(rear, kRearGuard);
  uint32_t front = 0;
  std::memcpy(&front, p - kBlockHeaderSize, 4);
  EXPECT_EQ(front, kFrontGuard);
  MallocStatistics after = GetMallocStatistics();
  EXPECT_EQ(after.sizeClasses[0], before_.sizeClasses[0] + 1);
  DriverFree(p);
  EXPECT_EQ(GetMallocStatistics().sizeClasses[0], before_.sizeClasses[0]);
}

TEST_F(Runtime, SizeClassBoundaries) {
  struct Case {
    uint32_t size;
    int32_t sizeClass;
  };
  // From 16 up, each class spans one power of two and its number is the exponent less 3: 1024 is 2
  // to the 10th, class 7, and 1023 is still in class 6. Class 17 begins at 1048576 and takes
  // everything larger.
  for (Case c : {Case{0, 0}, Case{15, 0}, Case{16, 1}, Case{31, 1}, Case{32, 2}, Case{1023, 6},
                 Case{1024, 7}, Case{1048575, 16}, Case{1048576, 17}, Case{0xFFFFFFFF, 17}}) {
    EXPECT_EQ(MallocSizeClass(c.size), c.sizeClass) << c.size;
  }
}

TEST_F(Runtime, RearGuardOverwriteIsReportedAndBlockReleased) {
  size_t inUse = EngPoolBytesInUse();
  auto* p = static_cast<unsigned char*>(DriverMalloc(8));
  ASSERT_NE(p, nullptr);
  p[8] = 0x41;  // one byte past the user area
  DriverFree(p);
  // The guard starts at p + 8, and its first byte in memory is the lowest of the value, so writing
  // 0x41 there shows as the last two digits.
  EXPECT_TRUE(Printed("\tRear Watchdog Altered!  55555541\n"));
  EXPECT_EQ(GetMallocStatistics().rearErrors, before_.rearErrors + 1);
  EXPECT_EQ(EngPoolBytesInUse(), inUse);
}

// An underflow reaches the links and the size before the front guard: the
// block is reported and leaked, never unlinked through its damaged links.
TEST_F(Runtime, FrontGuardOverwriteLeaksTheBlock) {
  // Three blocks in a row put the damaged one between two live neighbours; freeing those
  // afterwards shows that their links still work.
  auto* older = static_cast<unsigned char*>(DriverMalloc(16));
  auto* p = static_cast<unsigned char*>(DriverMalloc(16));
  auto* newer = static_cast<unsigned char*>(DriverMalloc(16));
  std::memset(p - kBlockHeaderSize, 0xEE, kBlockHeaderSize);
  size_t inUse = EngPoolBytesInUse();
  DriverFree(p);
  gKept.push_back(p);
  EXPECT_TRUE(Printed("\tFront Watchdog Altered!\n"));
  EXPECT_EQ(GetMallocStatistics().frontErrors, before_.frontErrors + 1);
  EXPECT_EQ(EngPoolBytesInUse(), inUse);
  // The neighbours are intact and free normally.
  DriverFree(newer);
  DriverFree(older);
  EXPECT_EQ(GetMallocStatistics().rearErrors, before_.rearErrors);
}

TEST_F(Runtime, StatisticsTrackRequests) {
  void* a = DriverMalloc(100);
  void* b = DriverMalloc(300);
  MallocStatistics mid = GetMallocStatistics();
  EXPECT_EQ(mid.mallocs, before_.mallocs + 2);
  // At least, not equal: an earlier test may have made a larger request, and the maximum is kept.
  EXPECT_GE(mid.maxRequest, 300u);
  DriverFree(a);
  DriverFree(b);
  MallocStatistics after = GetMallocStatistics();
  EXPECT_EQ(after.frees, before_.frees + 2);
  EXPECT_EQ(after.currentBytes, before_.currentBytes);
  EXPECT_EQ(after.totalFreed - before_.totalFreed, 400u);
}

TEST_F(Runtime, ExhaustedPoolAnswersNull) {
  LimitPool(64);
  EXPECT_EQ(DriverMalloc(4096), nullptr);
  EXPECT_EQ(DriverNew(4096), nullptr);  // no handler: null at the first failure
}

int gHandlerCalls = 0;
void* gReserve = nullptr;
void FreeReserve() {
  ++gHandlerCalls;
  DriverFree(gReserve);
  gReserve = nullptr;
}
void FreeNothing() { ++gHandlerCalls; }

TEST_F(Runtime, NewHandlerThatFreesMemoryLetsTheRetrySucceed) {
  // The reserve is taken before the limit. LimitPool(0) then holds the pool at its present use, so
  // only giving back these 4096 bytes makes room for the 2036 that DriverNew needs.
  gReserve = DriverMalloc(4096);
  LimitPool(0);
  gHandlerCalls = 0;
  DriverSetNewHandler(FreeReserve);
  void* p = DriverNew(2000);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(gHandlerCalls, 1);
  // 2036 is the 2000 bytes asked for plus 36 for the block's header and guard.
  EXPECT_TRUE(Printed("Memory allocation failed in malloc; size = 2036."));
  // Setting a handler returns the one before it; passing null also keeps FreeReserve from being
  // called in later tests.
  EXPECT_EQ(DriverSetNewHandler(nullptr), FreeReserve);
  DriverDelete(p);
}

// A handler that cannot free anything no longer spins forever.
TEST_F(Runtime, NewHandlerRetriesAreBounded) {
  LimitPool(0);
  gHandlerCalls = 0;
  DriverSetNewHandler(FreeNothing);
  EXPECT_EQ(DriverNew(100), nullptr);
  EXPECT_EQ(gHandlerCalls, kNewHandlerRetries);
  DriverSetNewHandler(nullptr);
}

struct HeapThing : GDriverHeapObject {
  int value = 7;
};

TEST_F(Runtime, HeapObjectsAnswerNullInsteadOfThrowing) {
  auto* thing = new HeapThing;
  ASSERT_NE(thing, nullptr);
  EXPECT_EQ(thing->value, 7);
  delete thing;
  LimitPool(0);
  // When a non-throwing operator new answers null, the language skips the constructor, so value is
  // not written through a null pointer.
  EXPECT_EQ(new HeapThing, nullptr);
}

std::vector<int> gCalls;
void A() { gCalls.push_back(1); }
void B() { gCalls.push_back(2); }
void C() { gCalls.push_back(3); }

TEST_F(Runtime, ExitListRunsNewestFirst) {
  gCalls.clear();
  ASSERT_EQ(DriverAtExit(A), 0);
  ASSERT_EQ(DriverAtExit(B), 0);
  ASSERT_EQ(DriverAtExit(C), 0);
  Stop();
  std::vector<int> expected{3, 2, 1};
  EXPECT_EQ(gCalls, expected);
}

int gTicks = 0;
void Tick() {
  ++gTicks;
  gCalls.push_back(0);
}

TEST_F(Runtime, ExitTableGrowsBy32KeepingOrder) {
  gCalls.clear();
  gTicks = 0;
  // A goes in first and must run last. The loop below asks ExitTableCount and does not count to
  // 31, so entries already made by the start do not matter.
  ASSERT_EQ(DriverAtExit(A), 0);
  while (ExitTableCount() < 32) ASSERT_EQ(DriverAtExit(Tick), 0);
  EXPECT_EQ(ExitTableCapacity(), 32);
  ASSERT_EQ(DriverAtExit(C), 0);  // the 33rd entry
  EXPECT_EQ(ExitTableCapacity(), 64);
  Stop();
  ASSERT_GE(gCalls.size(), 3u);
  EXPECT_EQ(gCalls.front(), 3);
  EXPECT_EQ(gCalls.back(), 1);
  // C came in after the growth and runs first, A runs last, and only ticks lie between them, so
  // the older entries kept their order when the table grew.
  for (size_t i = 1; i + 1 < gCalls.size(); ++i) EXPECT_EQ(gCalls[i], 0);
}

TEST_F(Runtime, AtExitFailsWhenTheTableCannotGrow) {
  while (ExitTableCount() < 32) ASSERT_EQ(DriverAtExit(nullptr), 0);
  // The table is full of null entries by now, so adding A needs a larger table and the limit
  // refuses it. At the stop the nulls are passed over, and an empty gCalls shows that A was not
  // stored.
  LimitPool(0);
  gCalls.clear();
  EXPECT_EQ(DriverAtExit(A), -1);
  EXPECT_EQ(ExitTableCapacity(), 32);
  EngSetPoolLimit(SIZE_MAX);
  Stop();
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(Runtime, InitTermSkipsNullEntries) {
  gCalls.clear();
  DriverExitFunction table[] = {A, nullptr, C};
  // The end pointer is one past the last entry. Unlike the exit list, this table runs from front
  // to back, hence 1 then 3.
  DriverInitTerm(table, table + 3);
  std::vector<int> expected{1, 3};
  EXPECT_EQ(gCalls, expected);
}

TEST_F(Runtime, LeakListShowsAtMost1000BlocksNewestFirst) {
  std::vector<void*> blocks;
  // The size serves as a serial number: the newest block has 1499, and the thousandth one listed
  // has 1499 - 999 = 500.
  for (uint32_t i = 0; i < 1500; ++i) blocks.push_back(DriverMalloc(i));
  gOutput.clear();
  DisplayMemoryLeaks();
  ASSERT_EQ(gOutput.size(), 1u + 1000u);
  EXPECT_EQ(gOutput[0], " Displaying memory leak data!\n");
  EXPECT_NE(gOutput[1].find("--Leak 0: Address "), std::string::npos);
  EXPECT_NE(gOutput[1].find(", Size 1499\n"), std::string::npos);
  EXPECT_NE(gOutput[1000].find("--Leak 999: "), std::string::npos);
  EXPECT_NE(gOutput[1000].find(", Size 500\n"), std::string::npos);
  for (void* b : blocks) DriverFree(b);
  gOutput.clear();
  DisplayMemoryLeaks();
  EXPECT_TRUE(Printed("Tail of linked memory list is NULL!\n"));
}

TEST_F(Runtime, StopReportsTheHeap) {
  void* p = DriverMalloc(10);
  Stop();
  EXPECT_TRUE(Printed("   MallocDebugReport:  counts for malloc/free\n"));
  EXPECT_TRUE(Printed("\tNOT Resetting counts!\n"));
  bool leakListed = false;
  // Searched by its ending, since the line also holds an address that the test cannot know in
  // advance.
  for (const auto& line : gOutput) leakListed |= line.find(", Size 10\n") != std::string::npos;
  EXPECT_TRUE(leakListed);
  gKept.push_back(p);  // listed, not freed
  // Started again so that TearDown has a running runtime to stop.
  ASSERT_EQ(DriverRuntimeStart(), 1);
  started_ = true;
}

}  // namespace
