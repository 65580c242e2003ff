// The native file handles: opens by flag, sharing, seeking, deletion and the
// confinement of paths to the configured directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/stringconv.h"
#include "platform/os/helddirectory.h"
#include "winnt/kmfile.h"
#include "winnt/kmruntime.h"

namespace {

// Exercises the KM file calls on a scratch directory that is the only configured root, then checks
// the outcome with standard streams and POSIX calls that bypass those handles. The fixture starts
// the driver runtime before it sets the roots, and takes the roots away before it stops the
// runtime. Later tests move, hold and release directories to see how a path is judged when its
// text and the place it leads to differ. The last test uses no fixture, so it meets the calls with
// the runtime stopped.
std::string TempRoot() {
  const char* tmp = std::getenv("PRN_TEST_TMP");
  return tmp != nullptr ? tmp : "/tmp";
}

class NativeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    DriverRuntimeStart();
    // The process id and the test's name together give each test its own directory, so files left
    // by one cannot change the result of another.
    dir_ = TempRoot() + "/kmfile_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ::mkdir(dir_.c_str(), 0700);
    // Only dir_ itself is allowed. Its parent is not, which lets the tests below place their
    // outside files right beside it.
    KMSetFileRoots({dir_});
  }
  void TearDown() override {
    KMSetFileRoots({});
    DriverRuntimeStop();
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Writes through a standard stream, so it works even while no root is set. The temporary stream
  // closes at the end of the statement, and the bytes are on disk when the helper returns.
  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string ReadFile(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name) { return ::access(Path(name).c_str(), F_OK) == 0; }

  std::string dir_;
};

TEST_F(NativeFiles, WriteSeekAndRead) {
  KMHandle h = KMOpen(Path("a.bin").c_str(), kOpenReadWrite | kOpenCreate | kOpenTruncate, kPermissionWrite);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(KMWrite(h, "0123456789", 10), 10);
  EXPECT_EQ(KMTell(h), 10);
  EXPECT_EQ(KMFileLength(h), 10);
  // The last argument picks the origin: 0 is the start, 1 the current position, 2 the end. From 2,
  // moving by 3 gives 5; one back from the end of 10 bytes gives 9.
  EXPECT_EQ(KMLseek(h, 2, 0), 2);
  EXPECT_EQ(KMLseek(h, 3, 1), 5);
  EXPECT_EQ(KMLseek(h, -1, 2), 9);
  char buffer[4] = {};
  // Only one byte is left at position 9, so a request for four answers 1. The next read, at the
  // end, answers 0 and not an error.
  EXPECT_EQ(KMRead(h, buffer, 4), 1);
  EXPECT_EQ(buffer[0], '9');
  EXPECT_EQ(KMRead(h, buffer, 4), 0);
  // Origin 3 does not exist. The next seek would go from 10 to -10, before the start of the file,
  // and fails as well.
  EXPECT_EQ(KMLseek(h, 0, 3), -1);
  EXPECT_EQ(KMLseek(h, -20, 1), -1);
  EXPECT_EQ(KMClose(h), 0);
  EXPECT_EQ(ReadFile("a.bin"), "0123456789");
  struct stat info {};
  ASSERT_EQ(::stat(Path("a.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(NativeFiles, BadAccessOrShareAnswersZero) {
  WriteFile("b", "x");
  // File b exists, so the access value 3 alone causes this refusal, as the share value does on the
  // next line. The third open fails for want of the file.
  EXPECT_EQ(KMOpen(Path("b").c_str(), 3, 0), nullptr);
  EXPECT_EQ(KMSOpen(Path("b").c_str(), kOpenReadOnly, 0x50, 0), nullptr);
  EXPECT_EQ(KMOpen(Path("missing").c_str(), kOpenReadOnly, 0), nullptr);
}

TEST_F(NativeFiles, ExclusiveCreateAndTruncate) {
  WriteFile("c", "old contents");
  int32_t create = kOpenWriteOnly | kOpenCreate | kOpenExclusive;
  EXPECT_EQ(KMOpen(Path("c").c_str(), create, kPermissionWrite), nullptr);
  // Without the create flag, the exclusive flag does not refuse an existing file: it opens, and
  // truncation takes its 12 bytes to 0.
  KMHandle h = KMOpen(Path("c").c_str(), kOpenWriteOnly | kOpenTruncate | kOpenExclusive, kPermissionWrite);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(KMFileLength(h), 0);
  KMClose(h);
  h = KMOpen(Path("new").c_str(), create, kPermissionWrite);
  ASSERT_NE(h, nullptr);
  KMClose(h);
  EXPECT_TRUE(Exists("new"));
}

TEST_F(NativeFiles, TemporaryFileGoesOnClose) {
  KMHandle h = KMOpen(Path("t").c_str(), kOpenReadWrite | kOpenCreate | kOpenTemporary, kPermissionWrite);
  ASSERT_NE(h, nullptr);
  // The name stays visible for as long as the handle is open; closing is what removes it.
  EXPECT_TRUE(Exists("t"));
  KMClose(h);
  EXPECT_FALSE(Exists("t"));
}

TEST_F(NativeFiles, DeleteRespectsSharing) {
  WriteFile("d", "data");
  KMHandle h = KMOpen(Path("d").c_str(), kOpenReadOnly, 0);
  ASSERT_NE(h, nullptr);
  // The open handle blocks deletion even though it only reads. Once it is closed, the same file
  // goes, this time through the wide-character overload.
  EXPECT_EQ(KMFileDelete(Path("d").c_str()), -1);
  EXPECT_TRUE(Exists("d"));
  KMClose(h);
  EXPECT_EQ(KMFileDelete(ToWide(Path("d")).c_str()), 0);
  EXPECT_FALSE(Exists("d"));
  EXPECT_EQ(KMFileDelete(Path("d").c_str()), -1);
}

// Deleting takes a handle that neither reads nor writes: a file nobody may
// read goes too, a pipe is removed without waiting for a writer, while a
// link in the last component, a directory and a missing name are refused.
TEST_F(NativeFiles, DeleteTakesFilesOnlyByTheirOwnName) {
  WriteFile("unreadable", "data");
  // Mode 0200 leaves the owner write permission only, so a deletion that first opened the file for
  // reading would be turned down for an ordinary user.
  ASSERT_EQ(::chmod(Path("unreadable").c_str(), 0200), 0);
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  WriteFile("target", "kept");
  ASSERT_EQ(::symlink(Path("target").c_str(), Path("link").c_str()), 0);
  ASSERT_EQ(::mkdir(Path("directory").c_str(), 0700), 0);
  const struct {
    const char* name;
    int32_t result;
    bool remains;
  } kCases[] = {
      {"unreadable", 0, false}, {"pipe", 0, false},      {"link", -1, true},
      {"directory", -1, true},  {"missing", -1, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(KMFileDelete(Path(c.name).c_str()), c.result) << c.name;
    // lstat looks at the name itself and does not follow it, so for the link case this tells
    // whether the link is still there, not its target.
    struct stat info {};
    EXPECT_EQ(::lstat(Path(c.name).c_str(), &info) == 0, c.remains) << c.name;
  }
  EXPECT_EQ(ReadFile("target"), "kept");
  ::rmdir(Path("directory").c_str());
}

TEST_F(NativeFiles, DenyWriteSharingRefusesASecondWriter) {
  WriteFile("s", "data");
  KMHandle reader = KMSOpen(Path("s").c_str(), kOpenReadOnly, kShareDenyWrite, 0);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(KMOpen(Path("s").c_str(), kOpenWriteOnly, 0), nullptr);
  // Two readers that both deny writing get along, since neither asks for what the other forbids.
  KMHandle second = KMSOpen(Path("s").c_str(), kOpenReadOnly, kShareDenyWrite, 0);
  EXPECT_NE(second, nullptr);
  KMClose(second);
  KMClose(reader);
}

// Paths outside the configured directories, relative paths, and links in the
// last component are refused.
TEST_F(NativeFiles, PathsAreConfined) {
  std::string outside = TempRoot() + "/kmfile_outside_" + std::to_string(::getpid());
  std::ofstream(outside) << "secret";
  EXPECT_EQ(KMOpen(outside.c_str(), kOpenReadOnly, 0), nullptr);
  // This path begins with dir_ but climbs out through the two dots to the same outside file; the
  // substr call takes just its file name.
  EXPECT_EQ(KMOpen((dir_ + "/../" + outside.substr(outside.rfind('/') + 1)).c_str(), kOpenReadOnly, 0), nullptr);
  EXPECT_EQ(KMOpen("relative.bin", kOpenReadWrite | kOpenCreate, kPermissionWrite), nullptr);
  ASSERT_EQ(::symlink(outside.c_str(), Path("link").c_str()), 0);
  EXPECT_EQ(KMOpen(Path("link").c_str(), kOpenReadOnly, 0), nullptr);
  // Were the link followed, this open would empty the outside file. Reading its text back further
  // down shows that it did not.
  EXPECT_EQ(KMOpen(Path("link").c_str(), kOpenWriteOnly | kOpenCreate | kOpenTruncate, kPermissionWrite), nullptr);
  EXPECT_EQ(KMFileDelete(outside.c_str()), -1);
  std::ifstream check(outside);
  std::string text;
  check >> text;
  EXPECT_EQ(text, "secret");
  ::unlink(outside.c_str());
  // An empty list of roots allows nothing, not everything: even a file just written into dir_ no
  // longer opens.
  KMSetFileRoots({});
  WriteFile("e", "x");
  EXPECT_EQ(KMOpen(Path("e").c_str(), kOpenReadOnly, 0), nullptr);
}

// A held job directory: once its path leads elsewhere (here out of every
// configured directory), its files still open and go where it is; deleting
// there refuses a link and a directory as any other path does.
TEST_F(NativeFiles, AHeldDirectoryKeepsItsFilesWhereItIs) {
  const std::string job = Path("job"), moved = Path("moved");
  const std::string outside = TempRoot() + "/kmfile_held_outside_" + std::to_string(::getpid());
  ASSERT_EQ(::mkdir(job.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
  std::ofstream(outside + "/secret") << "secret";
  // The hold must be taken before the rename, while the path still leads to the real directory.
  ASSERT_TRUE(HoldPrivateDirectory(job));
  ASSERT_EQ(::rename(job.c_str(), moved.c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), job.c_str()), 0);
  // The path now runs through a link to the outside directory, yet the new file must land in the
  // held one, which is called moved by this time.
  KMHandle h = KMOpen((job + "/1.bin").c_str(), kOpenReadWrite | kOpenCreate | kOpenExclusive, kPermissionWrite);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(KMWrite(h, "page", 4), 4);
  EXPECT_EQ(KMClose(h), 0);
  EXPECT_EQ(ReadFile("moved/1.bin"), "page");
  EXPECT_NE(::access((outside + "/1.bin").c_str(), F_OK), 0);
  ASSERT_EQ(::symlink((outside + "/secret").c_str(), (moved + "/link").c_str()), 0);
  ASSERT_EQ(::mkdir((moved + "/directory").c_str(), 0700), 0);
  EXPECT_EQ(KMOpen((job + "/link").c_str(), kOpenReadOnly, 0), nullptr);
  EXPECT_EQ(KMOpen((job + "/link").c_str(), kOpenWriteOnly | kOpenCreate | kOpenTruncate, kPermissionWrite), nullptr);
  const struct {
    const char* name;
    int32_t result;
    bool remains;
  } kCases[] = {{"link", -1, true}, {"directory", -1, true}, {"missing", -1, false}, {"1.bin", 0, false}};
  for (const auto& c : kCases) {
    EXPECT_EQ(KMFileDelete((job + "/" + c.name).c_str()), c.result) << c.name;
    struct stat info {};
    // Looks under moved because the job path would now lead lstat to the outside directory.
    EXPECT_EQ(::lstat((moved + "/" + c.name).c_str(), &info) == 0, c.remains) << c.name;
  }
  std::ifstream check(outside + "/secret");
  std::string text;
  check >> text;
  EXPECT_EQ(text, "secret");
  // Let go, the path is judged again: it leads out of every root.
  ReleaseHeldDirectory(job);
  EXPECT_EQ(KMOpen((job + "/2.bin").c_str(), kOpenReadWrite | kOpenCreate, kPermissionWrite), nullptr);
  EXPECT_NE(::access((outside + "/2.bin").c_str(), F_OK), 0);
  std::filesystem::remove_all(outside);
  std::filesystem::remove_all(moved);
  ::unlink(job.c_str());
}

// With every directory taken away nothing opens, not even in a held one.
TEST_F(NativeFiles, AHeldDirectoryOpensNothingWhenNoDirectoryIsAllowed) {
  const std::string job = Path("job");
  ASSERT_EQ(::mkdir(job.c_str(), 0700), 0);
  ASSERT_TRUE(HoldPrivateDirectory(job));
  KMSetFileRoots({});
  EXPECT_EQ(KMOpen((job + "/1.bin").c_str(), kOpenReadWrite | kOpenCreate, kPermissionWrite), nullptr);
  EXPECT_NE(::access((job + "/1.bin").c_str(), F_OK), 0);
  // The hold is still in force, so giving the root back is enough for the same path to open again.
  KMSetFileRoots({dir_});
  KMHandle h = KMOpen((job + "/1.bin").c_str(), kOpenReadWrite | kOpenCreate, kPermissionWrite);
  EXPECT_NE(h, nullptr);
  if (h != nullptr) EXPECT_EQ(KMClose(h), 0);
  ReleaseHeldDirectory(job);
  std::filesystem::remove_all(dir_);
}

// A held directory outside every allowed one opens nothing: holding it
// grants no access the allowed directories do not.
TEST_F(NativeFiles, AHeldDirectoryOutsideTheAllowedOnesOpensNothing) {
  const std::string outside = TempRoot() + "/kmfile_held_elsewhere_" + std::to_string(::getpid());
  ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
  // Taking the hold succeeds even here. The refusal comes at the open, which still measures the
  // directory against the roots.
  ASSERT_TRUE(HoldPrivateDirectory(outside));
  EXPECT_EQ(KMOpen((outside + "/1.bin").c_str(), kOpenReadWrite | kOpenCreate, kPermissionWrite), nullptr);
  EXPECT_NE(::access((outside + "/1.bin").c_str(), F_OK), 0);
  ReleaseHeldDirectory(outside);
  std::filesystem::remove_all(outside);
}

// Each call must answer with its own failure value, null for an open and -1 for the others, and
// must put up with a null handle.
TEST(NativeFilesStopped, UnavailableLayerFailsEverything) {
  EXPECT_FALSE(KMFileLayerAvailable());
  EXPECT_EQ(KMOpen("/tmp/x", kOpenReadOnly, 0), nullptr);
  EXPECT_EQ(KMClose(nullptr), -1);
  EXPECT_EQ(KMLseek(nullptr, 0, 0), -1);
  EXPECT_EQ(KMFileDelete(u"/tmp/x"), -1);
}

}  // namespace
