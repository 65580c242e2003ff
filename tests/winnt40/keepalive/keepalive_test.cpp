// The keep-alive thread's idle logic on a virtual clock: the thread body runs
// on the test's thread, and each wait advances the clock and plays what the
// library's callers do meanwhile.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "winnt40/keepalive.h"

namespace {

class VirtualHost : public GKeepAliveHost {
 public:
  std::string ModulePath(const void*) override { return "/lib/libprnui.so"; }
  void* AddReference(const std::string&) override {
    ++references;
    return this;
  }
  void ReleaseReference(void*) override { --references; }
  std::shared_ptr<Watch> WatchCallingThread() override { return nullptr; }
  WaitResult Wait(const std::shared_ptr<Watch>&, uint32_t milliseconds) override {
    const uint32_t from = now;
    now += milliseconds;
    if (during) during(from, now);
    return watchedEnded ? WaitResult::kEnded : WaitResult::kTimeout;
  }
  bool StartThread(void (*)(void*), void*) override {
    ++threadsStarted;
    return true;
  }

  int references = 0;
  int threadsStarted = 0;
  uint32_t now = 0;
  bool watchedEnded = false;
  // Called after each wait with the span of virtual time it covered.
  std::function<void(uint32_t from, uint32_t to)> during;
};

class KeepAlive : public ::testing::Test {
 protected:
  // Runs the thread body until it gives the reference back.
  void RunThread() { GModuleKeepAlive::ThreadProc(&keepAlive); }

  VirtualHost host;
  GModuleKeepAlive keepAlive{500, &host};
};

TEST_F(KeepAlive, AnIdleLibraryIsLetGoAfterTheFirstInterval) {
  ASSERT_EQ(keepAlive.Start(nullptr), 1);
  EXPECT_EQ(host.references, 1);
  EXPECT_TRUE(keepAlive.Running());
  RunThread();
  EXPECT_EQ(host.now, 500u);
  EXPECT_EQ(host.references, 0);
  EXPECT_FALSE(keepAlive.Running());
}

TEST_F(KeepAlive, CallsEvery300MillisecondsKeepItAndItGoesOneToTwoIntervalsAfterTheLast) {
  ASSERT_EQ(keepAlive.Start(nullptr), 1);
  constexpr uint32_t kLastCall = 6000;
  host.during = [&](uint32_t from, uint32_t to) {
    for (uint32_t t = 300; t <= kLastCall; t += 300)
      if (t > from && t <= to) keepAlive.Touch();
  };
  RunThread();
  EXPECT_GT(host.now, kLastCall + 500 - 1);
  EXPECT_LE(host.now, kLastCall + 1000);
  EXPECT_EQ(host.references, 0);
}

TEST_F(KeepAlive, AHoldKeepsItUntilReleased) {
  ASSERT_EQ(keepAlive.Start(nullptr), 1);
  ASSERT_EQ(keepAlive.Hold(1), 1);
  host.during = [&](uint32_t from, uint32_t to) {
    if (from < 9800 && 9800 <= to) keepAlive.Hold(0);
  };
  RunThread();
  EXPECT_EQ(host.now, 10000u);  // the cycle boundary after the hold went
  EXPECT_EQ(host.references, 0);
}

TEST_F(KeepAlive, TheEndOfTheWatchedThreadEndsItWhateverTheHold) {
  ASSERT_EQ(keepAlive.Start(nullptr), 1);
  keepAlive.Hold(1);
  host.watchedEnded = true;
  RunThread();
  EXPECT_EQ(host.now, 500u);
  EXPECT_EQ(host.references, 0);
}

TEST_F(KeepAlive, OnlyAHoldStartsAThreadAgain) {
  ASSERT_EQ(keepAlive.Start(nullptr), 1);
  EXPECT_EQ(keepAlive.Start(nullptr), 0);  // one thread at a time
  RunThread();
  EXPECT_EQ(keepAlive.Touch(), 1);
  EXPECT_FALSE(keepAlive.Running());
  EXPECT_EQ(host.threadsStarted, 1);
  EXPECT_EQ(keepAlive.Hold(1), 1);
  EXPECT_TRUE(keepAlive.Running());
  EXPECT_EQ(host.threadsStarted, 2);
  EXPECT_EQ(keepAlive.Hold(1), 1);  // already running: no second thread
  EXPECT_EQ(host.threadsStarted, 2);
  keepAlive.Hold(0);
  RunThread();
  EXPECT_EQ(host.references, 0);
}

TEST_F(KeepAlive, TheDefaultHostWaitsForTheWatchedThread) {
  GKeepAliveHost real;
  std::shared_ptr<GKeepAliveHost::Watch> watch;
  std::thread([&] { watch = real.WatchCallingThread(); }).join();
  EXPECT_EQ(real.Wait(watch, 5000), GKeepAliveHost::WaitResult::kEnded);
  EXPECT_EQ(real.Wait(real.WatchCallingThread(), 1), GKeepAliveHost::WaitResult::kTimeout);
}

}  // namespace
