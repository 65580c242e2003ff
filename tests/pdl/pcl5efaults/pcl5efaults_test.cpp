// The PCL 5e generator when memory runs out while it is made (as a model's
// generator is, when the model is read): it throws, never stands without its
// stream (which would drop every byte of a job and call the job good), and
// what the constructor made before the failure is freed with it. The leak
// checker, at the end of the process, sees to the last.
//
// This suite's executable replaces the allocation functions so that the N-th
// allocation of a construction can be refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>

#include "pdl/pcl5e/pcl5e.h"
#include "tests/fixtures/nthallocation.h"

namespace {

// Each allocation of the construction refused in turn, up to the first N
// that refuses none.
TEST(Pcl5eFaults, AGeneratorThatRunsOutOfMemoryWhileMadeFreesWhatItMade) {
  int thrown = 0;
  bool struck = true;
  for (int64_t n = 1; struck; ++n) {
    ASSERT_LE(n, 64);
    std::unique_ptr<GPcl5e> generator;
    bool threw = false;
    {
      nthallocation::Refused refused(n);
      try {
        generator = std::make_unique<GPcl5e>();
      } catch (const std::bad_alloc&) {
        threw = true;
        ++thrown;
      }
      struck = nthallocation::Struck();
    }
    if (!threw) EXPECT_NE(generator->Stream(), nullptr) << "allocation " << n << " refused";
  }
  EXPECT_GT(thrown, 1);
}

}  // namespace

