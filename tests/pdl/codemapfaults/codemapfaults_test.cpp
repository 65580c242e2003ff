// The PCL 5e character-code map when memory runs out while it gives a code
// a new one: the job fails, and the map, cleared for the next job, is a new
// one. A page it kept filled would give two characters of that job one code,
// and the printer the wrong glyph for one of them.
//
// This suite's executable replaces the allocation functions so that the N-th
// allocation can be refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "pdl/pcl5e/pcl5efont.h"
#include "tests/fixtures/nthallocation.h"

namespace {

struct FaultCase {
  const char* name;
  std::vector<uint16_t> before;  // mapped before memory runs out
  uint16_t failing;              // the code being mapped when it does
  // The next job's codes and the new codes they get, in order; the failing
  // code comes where an entry left from the failed job would differ.
  std::vector<std::pair<uint16_t, uint16_t>> after;
};

const FaultCase kCases[] = {
    {"first page", {}, 200, {{201, 0x7F00}, {200, 0x7F01}}},
    {"second page", {200}, 456, {{456, 0x7F00}, {200, 0x7F01}}},
};

// Each allocation of the failing code's mapping is refused in turn (the
// page table, the page, the growth of the list of used pages), up to the
// first N that refuses none.
TEST(CodeMapFaults, MapClearedAfterRunningOutOfMemoryIsANewOne) {
  for (const FaultCase& c : kCases) {
    int refusals = 0;
    bool threw = true;
    for (int64_t n = 1; threw; ++n) {
      ASSERT_LE(n, 8) << c.name;
      GPcl5eCharCodeMap map;
      for (uint16_t code : c.before) map.Map(code);
      threw = false;
      {
        nthallocation::Refused refused(n);
        try {
          map.Map(c.failing);
        } catch (const std::bad_alloc&) {
          threw = true;
          ++refusals;
        }
      }
      map.Clear();
      for (const auto& [code, mapped] : c.after)
        EXPECT_EQ(map.Map(code), mapped) << c.name << ", allocation " << n << " refused, code " << code;
    }
    EXPECT_GT(refusals, 0) << c.name;
  }
}

}  // namespace

