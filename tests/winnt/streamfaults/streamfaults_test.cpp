// Stream files opened while memory runs out: checking the path allocates and
// may throw, and an open that fails that way (or any other) leaves nothing of
// the stream on the driver heap and nothing mapped.
//
// This suite's executable replaces the allocation functions so that the N-th
// allocation of an open can be refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>

#include "winnt/ddientry.h"
#include "winnt/kmfile.h"
#include "winnt/kmheap.h"
#include "winnt/kmruntime.h"
#include "winnt/kmstream.h"
#include "tests/fixtures/nthallocation.h"

namespace {

// Every allocation of the open refused in turn, until one open runs clean.
TEST(StreamFaults, AnOpenThatRunsOutOfMemoryLeavesNothingOnTheDriverHeap) {
  DriverRuntimeStart();
  const char* tmp = std::getenv("PRN_TEST_TMP");
  const std::string dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/streamfaults_" + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0700);
  KMSetFileRoots({dir});
  const std::string path = dir + "/page.bin";
  const uint32_t before = GetMallocStatistics().currentBytes;
  int thrown = 0;
  bool opened = false;
  for (int n = 1; n <= 200 && !opened; ++n) {
    KMStream* stream = nullptr;
    bool struck = false;
    try {
      nthallocation::Refused refused(n);
      stream = KMFopen(path.c_str(), "wb+");
      struck = nthallocation::Struck();
    } catch (const std::bad_alloc&) {
      ++thrown;
      struck = true;
    }
    if (stream != nullptr) {
      EXPECT_EQ(KMFwrite("page", 1, 4, stream), 4u) << n;
      EXPECT_EQ(KMFclose(stream), 0) << n;
    }
    opened = stream != nullptr && !struck;
    EXPECT_EQ(GetMallocStatistics().currentBytes, before) << "allocation " << n << " refused";
  }
  EXPECT_TRUE(opened);
  EXPECT_GT(thrown, 0);
  ::unlink(path.c_str());
  ::rmdir(dir.c_str());
  KMSetFileRoots({});
  DriverRuntimeStop();
}

// The driver's enable while memory runs out, every allocation refused in
// turn until an enable runs clean: no step lets the exception out of the
// entry (the library's own directory is looked up first, with strings); the
// enable answers FALSE and a later one succeeds.
TEST(EnableFaults, AnEnableThatRunsOutOfMemoryAnswersFalse) {
  DRVENABLEDATA data;
  int refused = 0;
  bool clean = false;
  for (int n = 1; n < 20000 && !clean; ++n) {
    int32_t answer = 0;
    {
      nthallocation::Refused refuse(n);
      try {
        answer = DrvEnableDriver(0x20000, sizeof data, &data);
      } catch (...) {
        ADD_FAILURE() << "allocation " << n << " refused: an exception left DrvEnableDriver";
        return;
      }
      clean = !nthallocation::Struck();
    }
    if (answer != 0) DrvDisableDriver();
    if (answer == 0) ++refused;
    EXPECT_TRUE(answer != 0 || !clean) << "allocation " << n;
  }
  EXPECT_TRUE(clean);
  EXPECT_GT(refused, 0);
}

}  // namespace

