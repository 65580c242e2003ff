// The page filters' spool lock: scoped pairs, re-entrant on the holding thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "core/spoollock.h"

TEST(SpoolLock, PairsNestOnTheHoldingThreadAndEachReleasesOnlyItsOwn) {
  GFilterSpoolLock& lock = FilterSpoolLock();
  ASSERT_EQ(lock.Depth(), 0u);
  {
    // A filter holds it for the document; replaying a bundle takes it again.
    std::optional<GSpoolLockHolder> document;
    document.emplace(__FILE__, __LINE__);
    {
      GSpoolLockHolder replay(__FILE__, __LINE__);
      EXPECT_EQ(lock.Depth(), 2u);
    }
    EXPECT_TRUE(lock.IsHeldByCurrentThread());
    EXPECT_EQ(lock.Depth(), 1u);
    document.reset();
    EXPECT_FALSE(lock.IsHeldByCurrentThread());
  }
  EXPECT_EQ(lock.Release(), -2);  // nothing held: refused, not counted below zero
  EXPECT_EQ(lock.Depth(), 0u);
}

TEST(SpoolLock, AnotherThreadWaitsUntilTheLastPairEnds) {
  std::atomic<bool> entered{false};
  std::optional<GSpoolLockHolder> outer;
  outer.emplace(__FILE__, __LINE__);
  std::thread other([&] {
    EXPECT_EQ(FilterSpoolLock().Release(), -2);  // not its to release
    GSpoolLockHolder holder(__FILE__, __LINE__);
    entered = true;
  });
  {
    GSpoolLockHolder inner(__FILE__, __LINE__);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered);
  outer.reset();
  other.join();
  EXPECT_TRUE(entered);
  EXPECT_EQ(FilterSpoolLock().Depth(), 0u);
}
