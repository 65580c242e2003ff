// Fatal errors and the out-of-memory reserve. In the interface library the
// fatal paths end the process after reporting; in the graphics library they
// report, shut the driver server down and return.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <memory>
#include <new>

#include "core/fatalerr.h"
#include "core/newhndlr.h"
#include "core/osfactry.h"
#include "core/osfwin32.h"
#include "platform/classlib/flavour.h"
#include "tests/fixtures/sanitizer.h"

// Under AddressSanitizer an impossible allocation must answer null, as it does
// without it, for the reserve tests below.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

std::atomic<int> gShutdowns{0};
std::atomic<int> gReleases{0};
std::atomic<int32_t> gReleaseAnswer{1};

void CountShutdown() { ++gShutdowns; }
int32_t CountRelease() {
  ++gReleases;
  return gReleaseAnswer.load();
}

class FatalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    gShutdowns = 0;
    gReleases = 0;
    gReleaseAnswer = 1;
    SetDriverServerHooks({CountShutdown, CountRelease});
    new GOSFactoryWin32;
  }
  void TearDown() override {
    RemoveNewHandler();
    SetDriverServerHooks({});
    DeleteOSFactory();
  }
};

// A lock that cannot be taken or given back.
class BrokenLock : public GLock {
 public:
  int32_t Release() override { return -2; }
  int32_t Acquire() override { return -1; }
};

TEST(FatalErrorMessage, TextsForEachSeverity) {
  char buffer[256];
  FormatFatalErrorMessage(2, 0x10000 + 301, buffer, sizeof buffer);
  EXPECT_STREQ(buffer,
               "There has been a critical error and the printer driver cannot continue.  Save your work, and exit "
               "the current application.  (Error id = 301)");
  FormatFatalErrorMessage(1, 501, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "Error id = 501  (No error string table, yet...)");
}

TEST_F(FatalTest, OtherSeveritiesReturnWithoutEffect) {
  testing::internal::CaptureStderr();
  FatalError(3, 999, "file", 1, "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(gShutdowns.load(), 0);
}

TEST_F(FatalTest, UnknownHandleIsReportedAndIgnored) {
  testing::internal::CaptureStderr();
  FatalError(1, kErrorUnknownHandle, "drvrsrvr", 432, "");
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("Error id = 501"), std::string::npos);
  EXPECT_NE(report.find("drvrsrvr:432"), std::string::npos);
  EXPECT_EQ(gShutdowns.load(), 0);
}

TEST_F(FatalTest, SeverityTwoShutsTheServerDown) {
  if constexpr (kKernelMode) {
    testing::internal::CaptureStderr();
    FatalError(2, kErrorLockFailed, "osfactry", 590, "");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("(Error id = 301) [osfactry:590]"), std::string::npos);
    EXPECT_EQ(gShutdowns.load(), 1);
  } else {
    EXPECT_DEATH(FatalError(2, kErrorLockFailed, "osfactry", 590, ""),
                 "critical error.*\\(Error id = 301\\) \\[osfactry:590\\]");
  }
}

TEST_F(FatalTest, BrokenLocksAreFatal) {
  BrokenLock broken;
  auto hold = [&] { GLockHolder holder(&broken, "fonts", 10, 20); };
  if constexpr (kKernelMode) {
    testing::internal::CaptureStderr();
    hold();
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("Error id = 301) [fonts:10]"), std::string::npos);
    EXPECT_EQ(report.find("302"), std::string::npos);  // never held, never released
  } else {
    EXPECT_DEATH(hold(), "Error id = 301\\) \\[fonts:10\\]");
  }
  // A master lock that fails.
  class BrokenMasterFactory : public GOSFactory {
   public:
    BrokenMasterFactory() { CreateMasterLock(); }
    GLock* NewLock() override { return new BrokenLock; }
  };
  auto create = [] {
    auto* factory = new BrokenMasterFactory;
    GLock* lock = nullptr;
    factory->CreateLockOnce(&lock);
    delete lock;
  };
  if constexpr (kKernelMode) {
    testing::internal::CaptureStderr();
    create();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[osfactry:590]"), std::string::npos);
  } else {
    EXPECT_DEATH(create(), "Error id = 301\\) \\[osfactry:590\\]");
  }
}

TEST_F(FatalTest, ReserveIsGivenBackAndRenewed) {
  InstallNewHandler(kDefaultMemoryReserve);
  EXPECT_TRUE(HasMemoryReserve());
  EXPECT_EQ(MemoryReserveSize(), 1024u);
  EXPECT_EQ(std::get_new_handler(), &OnOutOfMemory);

  OnOutOfMemory();  // what the allocator calls after a failed allocation
  EXPECT_EQ(gReleases.load(), 1);
  EXPECT_TRUE(HasMemoryReserve());
  EXPECT_EQ(gShutdowns.load(), 0);

  RemoveNewHandler();
  EXPECT_NE(std::get_new_handler(), &OnOutOfMemory);
  EXPECT_FALSE(HasMemoryReserve());
}

TEST_F(FatalTest, NothingToFreeIsFatal) {
  InstallNewHandler(kDefaultMemoryReserve);
  gReleaseAnswer = 0;
  if constexpr (kKernelMode) {
    // Giving the reserve back and taking it again frees nothing: the
    // allocation fails instead of being retried.
    testing::internal::CaptureStderr();
    EXPECT_THROW(OnOutOfMemory(), std::bad_alloc);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("(Error id = 101) [gbnewhnd:148]"), std::string::npos);
    EXPECT_EQ(gShutdowns.load(), 1);
    EXPECT_TRUE(HasMemoryReserve());
  } else {
    EXPECT_DEATH(OnOutOfMemory(), "Error id = 101\\) \\[gbnewhnd:148\\]");
  }
}

TEST_F(FatalTest, NoReserveLeftIsFatalOrFailsTheAllocation) {
  // A reserve that cannot be allocated leaves none for the next failure.
  InstallNewHandler(size_t{1} << 62);
  EXPECT_FALSE(HasMemoryReserve());
  if constexpr (kKernelMode) {
    // The allocation fails after a bounded number of retries instead of
    // spinning while the lock is held.
    testing::internal::CaptureStderr();
    int retries = 0;
    EXPECT_THROW(
        {
          for (;;) {
            OnOutOfMemory();
            ASSERT_LT(++retries, 10);
          }
        },
        std::bad_alloc);
    gReleaseAnswer = 0;
    EXPECT_THROW(OnOutOfMemory(), std::bad_alloc);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[newhndlr:449]"), std::string::npos);
  } else {
    EXPECT_DEATH(OnOutOfMemory(), "Error id = 101\\) \\[newhndlr:449\\]");
  }
}

// A request no heap can meet (more than the address space).
void* Impossible(bool nothrow) {
  volatile size_t size = size_t{1} << 50;
  return nothrow ? new (std::nothrow) char[size] : new char[size];
}

// Runs in a child process, which a watchdog ends when the allocation spins.
// Exit codes: 0 null or std::bad_alloc as asked, 1 memory came back, 2 the
// other failure form.
[[noreturn]] void FailImpossibleAllocation(bool nothrow) {
  alarm(20);
  try {
    void* block = Impossible(nothrow);
    _exit(block == nullptr ? (nothrow ? 0 : 2) : 1);
  } catch (const std::bad_alloc&) {
    _exit(nothrow ? 2 : 0);
  }
}

TEST_F(FatalTest, AnAllocationThatCanNeverSucceedFails) {
#if PRN_UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's allocator never calls the new-handler";
#endif
  InstallNewHandler(kDefaultMemoryReserve);
  // A server that frees nothing, and one that claims to free something every
  // time: either way the real allocation ends, the reserve present or not.
  for (int32_t answer : {0, 1}) {
    for (size_t reserve : {kDefaultMemoryReserve, size_t{1} << 62}) {
      for (bool nothrow : {false, true}) {
        SCOPED_TRACE(testing::Message() << "server " << answer << ", reserve " << reserve << ", nothrow "
                                        << nothrow);
        gReleaseAnswer = answer;
        InstallNewHandler(reserve);
        if constexpr (kKernelMode) {
          EXPECT_EXIT(FailImpossibleAllocation(nothrow), testing::ExitedWithCode(0), "");
        } else {
          EXPECT_DEATH(FailImpossibleAllocation(nothrow), "Error id = 101");
        }
      }
    }
  }
  if constexpr (kKernelMode) {
    // In this process too: the allocation fails, later ones succeed.
    gReleaseAnswer = 1;
    InstallNewHandler(kDefaultMemoryReserve);
    testing::internal::CaptureStderr();
    EXPECT_THROW(Impossible(false), std::bad_alloc);
    EXPECT_EQ(Impossible(true), nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_LE(gReleases.load(), 20);
    EXPECT_TRUE(HasMemoryReserve());
    std::unique_ptr<char[]> fine(new char[4096]);
    EXPECT_NE(fine, nullptr);
  }
}

TEST_F(FatalTest, InstallWithoutFactoryDoesNothing) {
  DeleteOSFactory();
  std::new_handler before = std::get_new_handler();
  InstallNewHandler(kDefaultMemoryReserve);
  EXPECT_EQ(std::get_new_handler(), before);
  EXPECT_FALSE(HasMemoryReserve());
}

}  // namespace
