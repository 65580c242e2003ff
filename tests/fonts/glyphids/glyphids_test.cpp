// The glyph-id allocator (pass-through ranges, assignment, exhaustion instead
// of wrapping, the shortcut for codes 0-255) and the sparse bit set (chunk
// order, walks that stop at the first failure, run lookups through a cursor).
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "fonts/glyphidallocator.h"
#include "fonts/sparsebitset.h"

namespace {

// Steps by one, as the PCL XL allocator does, skipping 0x2000-0x20FF.
class SteppingAllocator : public GGlyphIdAllocator {
 public:
  void OnNewId() override {
    uint16_t next = static_cast<uint16_t>(NextId() + 1);
    SetNextId(next == 0x2000 ? 0x2100 : next);
  }
};

TEST(GlyphIdAllocator, PassThroughRangesAndNewIds) {
  SteppingAllocator a;
  for (uint16_t code : {0x00, 0x41, 0xFF, 0x2000, 0x2010, 0x20FF, 0xFF00, 0xFF20, 0xFFFF}) {
    EXPECT_EQ(a.Map(code), code);
  }
  EXPECT_EQ(a.Map(0x3042), 256);
  EXPECT_EQ(a.Map(0x0100), 257);
  EXPECT_EQ(a.Map(0x3042), 256);
  EXPECT_EQ(a.Map(0xFEFF), 258);
  a.Clear();
  EXPECT_EQ(a.Map(0xFEFF), 256);
}

// Steps by one without skipping anything.
class PlainAllocator : public GGlyphIdAllocator {
 public:
  void OnNewId() override { SetNextId(static_cast<uint16_t>(NextId() + 1)); }
};

TEST(GlyphIdAllocator, SkippingAllocatorGivesEveryCodeItsOwnId) {
  SteppingAllocator a;
  std::set<uint16_t> ids;
  for (uint32_t code = 0x0100; code <= 0xFEFF; ++code) {
    if (GGlyphIdAllocator::IsPassThrough(static_cast<uint16_t>(code))) continue;
    uint16_t id = a.Map(static_cast<uint16_t>(code));
    ASSERT_NE(id, GGlyphIdAllocator::kNoId) << code;
    EXPECT_FALSE(GGlyphIdAllocator::IsPassThrough(id)) << id;
    EXPECT_TRUE(ids.insert(id).second) << "id " << id << " given twice";
  }
  EXPECT_FALSE(a.IsExhausted());
}

TEST(GlyphIdAllocator, ReportsExhaustionInsteadOfReusingIds) {
  PlainAllocator a;
  std::set<uint16_t> ids;
  uint32_t assigned = 0;
  for (uint32_t code = 0x0100; code <= 0xFEFF; ++code) {
    if (GGlyphIdAllocator::IsPassThrough(static_cast<uint16_t>(code))) continue;
    uint16_t id = a.Map(static_cast<uint16_t>(code));
    if (id == GGlyphIdAllocator::kNoId) break;
    ++assigned;
    EXPECT_FALSE(GGlyphIdAllocator::IsPassThrough(id)) << id;
    EXPECT_TRUE(ids.insert(id).second) << "id " << id << " given twice";
  }
  // 256..0x1FFF; the next id would be the pass-through 0x2000.
  EXPECT_EQ(assigned, 0x2000u - 256);
  EXPECT_TRUE(a.IsExhausted());
  // Known codes keep their ids; new ones get none until the allocator is cleared.
  EXPECT_EQ(a.Map(0x0100), 256);
  EXPECT_EQ(a.Map(0xFEFF), GGlyphIdAllocator::kNoId);
  EXPECT_EQ(a.Map(0x2041), 0x2041);  // pass-through still works
  a.Clear();
  EXPECT_FALSE(a.IsExhausted());
  EXPECT_EQ(a.Map(0xFEFF), 256);
}

// MapCode answers what Map answers, code for code, in the order a text gives
// them: ids are handed out in the same sequence.
TEST(GlyphIdAllocator, MapCodeAnswersAsMapDoes) {
  SteppingAllocator viaMap;
  SteppingAllocator viaMapCode;
  for (uint32_t i = 0; i < 0x30000; ++i) {
    // Codes from every range, revisiting some, low bytes among them.
    const auto code = static_cast<uint16_t>((i * 40503u) ^ (i >> 3));
    ASSERT_EQ(viaMapCode.MapCode(code), viaMap.Map(code)) << std::hex << code;
  }
  EXPECT_EQ(viaMapCode.NextId(), viaMap.NextId());
  EXPECT_EQ(viaMapCode.IsExhausted(), viaMap.IsExhausted());
}

TEST(SparseBitSet, ChunksInOrderAndWalkAscending) {
  GSparseBitSet set;
  set.Set(300);
  set.Set(5);
  EXPECT_EQ(set.ChunkBases(), (std::vector<uint32_t>{0, 256}));
  set.Set(0xFFFFFFFF);
  set.Set(127);
  std::vector<uint32_t> seen;
  EXPECT_EQ(set.ForEach(
                [&](uint32_t v, void*) {
                  seen.push_back(v);
                  return 1;
                },
                nullptr),
            1);
  EXPECT_EQ(seen, (std::vector<uint32_t>{5, 127, 300, 0xFFFFFFFF}));
  EXPECT_EQ(set.Test(300), 1);
  EXPECT_EQ(set.Test(301), 0);
  set.Reset(300);
  EXPECT_EQ(set.Test(300), 0);
  EXPECT_EQ(set.ChunkBases().size(), 3u);  // chunks stay
  set.Reset(1000);  // in no chunk: nothing changes
  EXPECT_EQ(set.Test(1000), 0);
  EXPECT_EQ(set.ChunkBases().size(), 3u);
}

TEST(SparseBitSet, WalkStopsAtTheFirstFailure) {
  GSparseBitSet set;
  for (uint32_t v : {1, 2, 3}) set.Set(v);
  std::vector<uint32_t> seen;
  // The second value fails; the third, which would succeed, is not visited
  // and cannot hide the failure.
  EXPECT_EQ(set.ForEach(
                [&](uint32_t v, void*) {
                  seen.push_back(v);
                  return v == 2 ? 0 : 7;
                },
                nullptr),
            0);
  EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2}));
  GSparseBitSet empty;
  EXPECT_EQ(empty.ForEach([](uint32_t, void*) { return 1; }, nullptr), 0);
}

// A cursor answers as Test does for runs that stay in a chunk, move between
// chunks, land where no chunk is and come back.
TEST(SparseBitSet, CursorAnswersAsTestDoes) {
  GSparseBitSet set;
  for (uint32_t v : {0u, 65u, 127u, 128u, 300u, 0x10041u, 0x1FFFFu, 0xFFFFFFFFu}) set.Set(v);
  set.Reset(128);  // a chunk with no value left
  const std::vector<uint32_t> run = {65,  66,      0,        127,   128,   129,        300,        301,  1000,
                                     65,  0x10041, 0x10040u, 0x1FFFFu, 1, 0xFFFFFFFFu, 0xFFFFFF80u, 300, 1000, 127};
  GSparseBitSet::Cursor cursor(set);
  for (uint32_t v : run) EXPECT_EQ(cursor.Test(v) ? 1 : 0, set.Test(v)) << v;
  GSparseBitSet empty;
  GSparseBitSet::Cursor none(empty);
  EXPECT_FALSE(none.Test(1));
  EXPECT_FALSE(none.Test(1));
}

}  // namespace
