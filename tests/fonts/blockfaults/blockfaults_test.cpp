// Font bytes copied when memory runs out: a copy that cannot be made fails
// loudly, so no table or glyph is ever kept (cached, spooled) empty in its
// place, which would print as a gap while the job reports success.
//
// This suite's executable replaces the allocation functions so that array
// allocations can be refused on demand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "fonts/datablock.h"
#include "fonts/tablecache.h"
#include "tests/fixtures/refusingallocator.h"

namespace {

bool gRefuseArrays = false;

// Refuses array allocations for its scope.
class ArraysRefused {
 public:
  ArraysRefused() { gRefuseArrays = true; }
  ~ArraysRefused() { gRefuseArrays = false; }
  ArraysRefused(const ArraysRefused&) = delete;
  ArraysRefused& operator=(const ArraysRefused&) = delete;
};

const std::vector<uint8_t> kBytes = {0x00, 0x01, 0x00, 0x00, 0x74, 0x72, 0x75, 0x65};

TEST(BlockFaults, CopiesThatCannotBeMadeThrowAndLeaveTheSourceAlone) {
  {
    ArraysRefused refused;
    EXPECT_THROW(GDataBlock::CopyOf(kBytes.data(), static_cast<uint32_t>(kBytes.size())), std::bad_alloc);
    // An empty range needs no memory.
    std::unique_ptr<GDataBlock> empty = GDataBlock::CopyOf(kBytes.data(), 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->Length(), 0u);
  }
  std::unique_ptr<GDataBlock> borrowed = GDataBlock::Borrowing(kBytes.data(), static_cast<uint32_t>(kBytes.size()));
  {
    ArraysRefused refused;
    EXPECT_THROW(borrowed->Detach(), std::bad_alloc);
    EXPECT_THROW(borrowed->Clone(), std::bad_alloc);
    // The caller that can do without the copy is told so, as before.
    EXPECT_EQ(borrowed->MakeOwned(), 0);
  }
  EXPECT_FALSE(borrowed->Owns());
  EXPECT_EQ(borrowed->Data(), kBytes.data());
  EXPECT_EQ(borrowed->Length(), kBytes.size());
  // With memory back the same block copies.
  std::unique_ptr<GDataBlock> copy = borrowed->Clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->Owns());
  EXPECT_EQ(std::vector<uint8_t>(copy->Data(), copy->Data() + copy->Length()), kBytes);
}

// A table read from the engine's mapped file is borrowed; caching it copies.
// Out of memory the slot stays absent (the table is read again later), never
// present and empty (the table would be taken as missing from the font).
TEST(BlockFaults, TableCacheNeverKeepsATableItCouldNotCopy) {
  constexpr int32_t kSlot = 3;
  GTTTableCache cache;
  {
    ArraysRefused refused;
    EXPECT_THROW(cache.Put(kSlot, GDataBlock::Borrowing(kBytes.data(), static_cast<uint32_t>(kBytes.size()))),
                 std::bad_alloc);
  }
  EXPECT_FALSE(cache.Has(kSlot));
  EXPECT_EQ(cache.StoredCount(), 0u);
  cache.Put(kSlot, GDataBlock::Borrowing(kBytes.data(), static_cast<uint32_t>(kBytes.size())));
  ASSERT_TRUE(cache.Has(kSlot));
  ASSERT_EQ(cache.CachedLength(kSlot), kBytes.size());
  const uint8_t* cached = cache.CachedBytes(kSlot);
  EXPECT_EQ(std::vector<uint8_t>(cached, cached + kBytes.size()), kBytes);
}

}  // namespace

bool RefuseAllocation(bool array, const void*) { return array && gRefuseArrays; }
