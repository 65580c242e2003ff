// A job that fails or is cancelled leaves no output of its own: a file it
// would have made is not there, a file that was there before stays as it
// was, and a FIFO or a device node named as the output stays (a write error
// on a printer's device node must not delete the node).
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/mixedload.h"
#include "tests/tools/host/hostfixture.h"

namespace abortedoutput_test {

namespace {

namespace dh = driverhost;
namespace fs = std::filesystem;
namespace ml = mixedload;

constexpr char kPrinter[] = "Aborted Output";

class AbortedOutputTest : public hostfixture::InstalledPrinter<> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(ml::kXlModel));
    UseStore("abortedoutput");
    Install(kPrinter, ml::Language::kPclXl, directory_ / "spool", {kPrinter, 9, "user", "HOST", "Aborted"});
    if (HasFatalFailure()) return;
    devmode_ = ml::Devmode(kPrinter, ml::Kind::kPlain);
    ASSERT_FALSE(devmode_.empty());
  }

  // Plays the job into `output`: printed whole, or cancelled by the
  // application after its pages. Answers whether every call succeeded.
  bool Play(const std::string& output, bool cancel) {
    std::string script = ml::Script(9, "Aborted");
    if (cancel) script = script.substr(0, script.rfind("enddoc")) + "abortdoc\n";
    std::string error;
    dh::PrinterSession session(library_);
    if (!session.Open(kPrinter, devmode_)) return false;
    dh::ScriptPlayer player(session, kPrinter, output);
    return player.Play(dh::ParseJobScript(script, &error), &error);
  }

  std::vector<uint8_t> devmode_;
};

TEST_F(AbortedOutputTest, ACancelledJobRemovesOnlyTheFileItMade) {
  const std::string made = (directory_ / "made.pxl").string();
  Play(made, true);
  EXPECT_FALSE(fs::exists(made)) << "the cancelled job's own output stays";

  const std::string existing = (directory_ / "existing.pxl").string();
  std::ofstream(existing) << "kept";
  Play(existing, true);
  EXPECT_TRUE(fs::is_regular_file(existing)) << "a file that was there before was removed";
  std::string left;
  std::getline(std::ifstream(existing), left);
  EXPECT_EQ(left, "kept") << "a file that was there before was changed";

  // A FIFO with a reader (a print pipe) that takes whatever comes. The
  // reader is there before the job opens the FIFO (one that nobody reads
  // fails the job at once), and reads until the job is over.
  const std::string fifo = (directory_ / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  const int readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(readEnd, 0) << std::strerror(errno);
  std::atomic<bool> over{false};
  std::thread reader([readEnd, &over] {
    char buffer[4096];
    pollfd ready{readEnd, POLLIN, 0};
    while (!over.load() || ::read(readEnd, buffer, sizeof buffer) > 0) {
      if (::poll(&ready, 1, 10) > 0) (void)::read(readEnd, buffer, sizeof buffer);
    }
  });
  Play(fifo, true);
  over = true;
  reader.join();
  ::close(readEnd);
  struct stat info {};
  EXPECT_TRUE(::lstat(fifo.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) << "the FIFO was removed";
}

// A device node that refuses every write as a full disk (a copy of
// /dev/full): the job fails on its writes and the node stays.
TEST_F(AbortedOutputTest, AJobFailingOnADeviceNodeLeavesTheNode) {
  const std::string node = (directory_ / "lp0").string();
  if (::mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0)
    GTEST_SKIP() << "no device node may be made here: " << std::strerror(errno);
  const int probe = ::open(node.c_str(), O_WRONLY | O_CLOEXEC);
  if (probe < 0) GTEST_SKIP() << "device nodes cannot be opened on this file system: " << std::strerror(errno);
  ::close(probe);
  EXPECT_FALSE(Play(node, false)) << "a job reported printed on a full device";
  struct stat info {};
  EXPECT_TRUE(::lstat(node.c_str(), &info) == 0 && S_ISCHR(info.st_mode)) << "the device node was removed";
  // Cancelled by the application too.
  Play(node, true);
  EXPECT_TRUE(::lstat(node.c_str(), &info) == 0 && S_ISCHR(info.st_mode)) << "the device node was removed";
}

}  // namespace

}  // namespace abortedoutput_test
