// The small-block free lists behind components: blocks are reused by size
// class, what is kept stays within its bound and goes back on release, blocks
// freed on one thread serve another and outlive it until released, a forked
// child keeps using its set and closing keeps nothing, and components use the
// lists wherever the build keeps blocks.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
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

TEST_F(SmallBlocks, BlocksOfMixedClassesFillASetToItsBoundAndReleaseMakesRoomAgain) {
  // Two rounds: what Release gave back may be kept again, up to the bound.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::pair<void*, size_t>> blocks;
    size_t total = 0;
    for (size_t i = 0; total < GSmallBlocks::kShardBytes + 4096; ++i) {
      const size_t size = i % 2 == 0 ? 24 : 200;  // classes of 32 and 208 bytes
      blocks.emplace_back(GSmallBlocks::AllocatePooled(size), size);
      total += GSmallBlocks::BlockSize(size);
    }
    size_t kept = 0;
    for (auto [block, size] : blocks) {
      GSmallBlocks::FreePooled(block, size);
      // A block that would pass the bound goes to the heap; a smaller one
      // may still fit behind it.
      if (kept + GSmallBlocks::BlockSize(size) <= GSmallBlocks::kShardBytes) kept += GSmallBlocks::BlockSize(size);
      ASSERT_EQ(GSmallBlocks::KeptBytes(), kept);
    }
    EXPECT_GT(kept, GSmallBlocks::kShardBytes - 208);
    EXPECT_EQ(GSmallBlocks::Release(), kept);
    EXPECT_EQ(GSmallBlocks::KeptBytes(), 0u);
  }
}

TEST_F(SmallBlocks, AThreadsFirstBlockOrFirstFreeUsesItsSet) {
  // A new thread that starts by freeing keeps the block in its set.
  void* made = GSmallBlocks::AllocatePooled(48);
  std::thread([made] { GSmallBlocks::FreePooled(made, 48); }).join();
  EXPECT_EQ(GSmallBlocks::KeptBytes(), 48u);
  // One that starts by taking a block gets it and reuses it once freed.
  std::thread([] {
    void* first = GSmallBlocks::AllocatePooled(80);
    GSmallBlocks::FreePooled(first, 80);
    EXPECT_EQ(GSmallBlocks::AllocatePooled(80), first);
    GSmallBlocks::FreePooled(first, 80);
    // A larger block than any class never comes from a set.
    GSmallBlocks::FreePooled(GSmallBlocks::AllocatePooled(GSmallBlocks::kLargestBlock + 16),
                             GSmallBlocks::kLargestBlock + 16);
  }).join();
  EXPECT_EQ(GSmallBlocks::KeptBytes(), 48u + 80u);
}

TEST_F(SmallBlocks, ThreadsSharingSetsNeverGetOneBlockTwice) {
  // More threads than sets, so that some share one; each writes its own
  // pattern over every block it holds and finds it intact before the free.
  constexpr int kThreads = GSmallBlocks::kShards + 4;
  std::atomic<int> damaged{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &damaged] {
      std::vector<std::pair<unsigned char*, size_t>> held;
      for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < 40; ++i) {
          const size_t size = static_cast<size_t>(1 + (t * 37 + i * 13) % GSmallBlocks::kLargestBlock);
          auto* block = static_cast<unsigned char*>(GSmallBlocks::AllocatePooled(size));
          std::fill(block, block + size, static_cast<unsigned char>(t + 1));
          held.emplace_back(block, size);
        }
        // Free half, oldest first, so blocks change hands between threads of a set.
        for (size_t i = 0; i < held.size() / 2; ++i) {
          auto [block, size] = held[i];
          if (std::any_of(block, block + size, [t](unsigned char b) { return b != t + 1; })) ++damaged;
          GSmallBlocks::FreePooled(block, size);
        }
        held.erase(held.begin(), held.begin() + static_cast<ptrdiff_t>(held.size() / 2));
      }
      for (auto [block, size] : held) GSmallBlocks::FreePooled(block, size);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(damaged.load(), 0);
  EXPECT_LE(GSmallBlocks::KeptBytes(), GSmallBlocks::kShards * GSmallBlocks::kShardBytes);
}

TEST_F(SmallBlocks, BlocksOfAThreadThatEndedGoBackOnRelease) {
  // Each thread frees blocks of every class, then ends; a zero size counts
  // as the smallest class.
  constexpr int kThreads = 6;
  size_t expected = 0;
  for (size_t size = 0; size <= GSmallBlocks::kLargestBlock; size += 8) expected += GSmallBlocks::BlockSize(size);
  for (int t = 0; t < kThreads; ++t) {
    std::thread([] {
      std::vector<void*> blocks;
      for (size_t size = 0; size <= GSmallBlocks::kLargestBlock; size += 8)
        blocks.push_back(GSmallBlocks::AllocatePooled(size));
      for (size_t i = 0; i < blocks.size(); ++i) GSmallBlocks::FreePooled(blocks[i], i * 8);
    }).join();
  }
  // A thread reuses what it freed, so each left one block per size; threads
  // that shared a set left one between them.
  const size_t kept = GSmallBlocks::KeptBytes();
  EXPECT_GE(kept, expected);
  EXPECT_LE(kept, expected * kThreads);
  EXPECT_EQ(GSmallBlocks::Release(), kept);
  EXPECT_EQ(GSmallBlocks::KeptBytes(), 0u);
}

// Runs `body` in a forked child; answers its exit status (0: every check held).
template <typename Body>
int InChild(const Body& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = -1;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SmallBlocks, AForkedChildKeepsItsSetAndClosingKeepsNothing) {
  void* parents = GSmallBlocks::AllocatePooled(100);
  GSmallBlocks::FreePooled(parents, 100);
  const int status = InChild([] {
    // The forking thread's set came along, with what it held.
    if (GSmallBlocks::KeptBytes() != 112) return 1;
    if (GSmallBlocks::AllocatePooled(100) == nullptr || GSmallBlocks::KeptBytes() != 0) return 2;
    void* block = GSmallBlocks::AllocatePooled(200);
    GSmallBlocks::FreePooled(block, 200);
    if (GSmallBlocks::AllocatePooled(200) != block) return 3;
    GSmallBlocks::FreePooled(block, 200);
    // Closing gives back what is kept, and nothing is kept from then on, on
    // this thread or a new one.
    GSmallBlocks::Close();
    if (GSmallBlocks::KeptBytes() != 0) return 4;
    GSmallBlocks::FreePooled(GSmallBlocks::AllocatePooled(64), 64);
    std::thread([] { GSmallBlocks::FreePooled(GSmallBlocks::AllocatePooled(32), 32); }).join();
    if (GSmallBlocks::KeptBytes() != 0 || GSmallBlocks::Release() != 0) return 5;
    return 0;
  });
  EXPECT_EQ(status, 0);
  // The parent's lists are its own.
  EXPECT_EQ(GSmallBlocks::KeptBytes(), 112u);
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
