// The small-block free lists behind components: blocks are reused by size
// class, what is kept stays within its bound and goes back on release, blocks
// freed on one thread serve another, and components use the lists wherever
// the build keeps blocks.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/smallblocks.h"
#include "tests/fixtures/test_components.h"

namespace {

class SmallBlocks : public ::testing::Test {
 protected:
  void SetUp() override { GSmallBlocks::Release(); }
  void TearDown() override { GSmallBlocks::Release(); }
};

TEST_F(SmallBlocks, ABlockFreedIsReusedForTheSameSizeClass) {
  void* block = GSmallBlocks::AllocatePooled(40);
  GSmallBlocks::FreePooled(block, 40);
  EXPECT_EQ(GSmallBlocks::KeptBytes(), 48u);
  // 33 to 48 bytes share one class; another class does not take the block.
  void* other = GSmallBlocks::AllocatePooled(64);
  EXPECT_NE(other, block);
  EXPECT_EQ(GSmallBlocks::AllocatePooled(33), block);
  EXPECT_EQ(GSmallBlocks::KeptBytes(), 0u);
  GSmallBlocks::FreePooled(block, 33);
  GSmallBlocks::FreePooled(other, 64);
  EXPECT_EQ(GSmallBlocks::Release(), 48u + 64u);
  EXPECT_EQ(GSmallBlocks::KeptBytes(), 0u);
}

TEST_F(SmallBlocks, BlockSizesAndLargeBlocks) {
  EXPECT_EQ(GSmallBlocks::BlockSize(1), 16u);
  EXPECT_EQ(GSmallBlocks::BlockSize(16), 16u);
  EXPECT_EQ(GSmallBlocks::BlockSize(17), 32u);
  EXPECT_EQ(GSmallBlocks::BlockSize(GSmallBlocks::kLargestBlock), GSmallBlocks::kLargestBlock);
  EXPECT_EQ(GSmallBlocks::BlockSize(GSmallBlocks::kLargestBlock + 1), GSmallBlocks::kLargestBlock + 1);
  // A block larger than any class is never kept.
  void* large = GSmallBlocks::AllocatePooled(GSmallBlocks::kLargestBlock + 1);
  GSmallBlocks::FreePooled(large, GSmallBlocks::kLargestBlock + 1);
  EXPECT_EQ(GSmallBlocks::KeptBytes(), 0u);
}

TEST_F(SmallBlocks, WhatIsKeptStaysWithinTheBound) {
  constexpr size_t kSize = 256;
  const size_t count = GSmallBlocks::kShardBytes / kSize + 50;
  std::vector<void*> blocks;
  for (size_t i = 0; i < count; ++i) blocks.push_back(GSmallBlocks::AllocatePooled(kSize));
  for (void* block : blocks) GSmallBlocks::FreePooled(block, kSize);
  // One thread's blocks all go to its own set, which keeps its bound.
  EXPECT_EQ(GSmallBlocks::KeptBytes(), GSmallBlocks::kShardBytes);
  EXPECT_EQ(GSmallBlocks::Release(), GSmallBlocks::kShardBytes);
}

TEST_F(SmallBlocks, BlocksFreedOnOneThreadServeAnother) {
  constexpr size_t kBlocks = 2000;
  std::vector<void*> blocks(kBlocks);
  std::thread maker([&] {
    for (size_t i = 0; i < kBlocks; ++i) {
      blocks[i] = GSmallBlocks::AllocatePooled(16 + i % 200);
      static_cast<unsigned char*>(blocks[i])[0] = static_cast<unsigned char>(i);
    }
  });
  maker.join();
  std::thread freer([&] {
    for (size_t i = 0; i < kBlocks; ++i) {
      EXPECT_EQ(static_cast<unsigned char*>(blocks[i])[0], static_cast<unsigned char>(i));
      GSmallBlocks::FreePooled(blocks[i], 16 + i % 200);
    }
  });
  freer.join();
  // Several threads at once, each making and dropping bursts.
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      std::vector<void*> burst;
      for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < 100; ++i) burst.push_back(GSmallBlocks::AllocatePooled(static_cast<size_t>(8 * (t + i % 40 + 1))));
        for (size_t i = 0; i < burst.size(); ++i)
          GSmallBlocks::FreePooled(burst[i], static_cast<size_t>(8 * (t + i % 40 + 1)));
        burst.clear();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_LE(GSmallBlocks::KeptBytes(), GSmallBlocks::kShards * GSmallBlocks::kShardBytes);
  EXPECT_EQ(GSmallBlocks::Release() > 0, true);
  EXPECT_EQ(GSmallBlocks::KeptBytes(), 0u);
}

TEST_F(SmallBlocks, ComponentsComeFromTheFreeListsWhereTheBuildKeepsBlocks) {
  if (!kSmallBlocksPooled) GTEST_SKIP() << "sanitizer builds keep no blocks";
  auto* leaf = new GTestLeaf(1);
  delete leaf;
  EXPECT_EQ(GSmallBlocks::KeptBytes(), GSmallBlocks::BlockSize(sizeof(GTestLeaf)));
  auto* again = new GTestLeaf(2);
  EXPECT_EQ(static_cast<void*>(again), static_cast<void*>(leaf));
  EXPECT_EQ(GSmallBlocks::KeptBytes(), 0u);
  delete again;
}

}  // namespace
