// Held private directories: only a private directory of ours is held, its
// entries are reached through its descriptor whatever its path names later,
// links inside it are never followed and directories inside it are never
// removed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/helddirectory.h"

namespace {

namespace fs = std::filesystem;
using P = fs::perms;

// Checks which directories can be held and that calls on a held one reach it through its
// descriptor, not through its current path. Each test works in its own root, named after the
// process and the test, where SetUp makes and holds the private directory job; the tests then
// rename it, replace it or plant entries in it. Callers pass full paths, and a path not directly
// inside a held directory gives kNotHeld. TearDown releases the directory before deleting the
// tree.
class HeldDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("PRN_TEST_TMP");
    root_ = fs::path(tmp != nullptr ? tmp : "/tmp") /
            ("prn-held-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A root left by an earlier run with the same process id would otherwise bring old entries
    // into the test.
    fs::remove_all(root_);
    fs::create_directories(root_);
    held_ = Directory("job", P::owner_all);
    ASSERT_TRUE(HoldPrivateDirectory(held_));
  }
  void TearDown() override {
    ReleaseHeldDirectory(held_);
    fs::remove_all(root_);
  }
  fs::path Directory(const std::string& name, P perms) {
    const fs::path path = root_ / name;
    fs::create_directories(path);
    // Set separately because the mode given at creation is narrowed by the umask, which could
    // strip the group and other bits a test needs.
    fs::permissions(path, perms);
    return path;
  }
  // Creates `name` in the held directory through its descriptor.
  int Create(const std::string& name) {
    // O_EXCL fails on any existing entry, a link included, so success means the file was made by
    // this call. The descriptor is closed at once; the number returned only tells success from
    // failure.
    const int fd = OpenInHeldDirectory((held_ / name).string(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) ::close(fd);
    return fd;
  }

  fs::path root_;
  fs::path held_;
};

TEST_F(HeldDirectory, OnlyAPrivateDirectoryOfOursIsHeld) {
  const fs::path shared =
      Directory("shared", P::owner_all | P::group_read | P::group_exec | P::others_read | P::others_exec);
  // Mode 0720: a group write bit alone is enough to be refused.
  const fs::path writable = Directory("writable", P::owner_all | P::group_write);
  // The link leads to a private directory, so only its being a link can get it refused.
  fs::create_directory_symlink(held_, root_ / "link");
  std::ofstream(root_ / "file") << "x";
  const struct {
    fs::path path;
    bool held;
  } cases[] = {{shared, false}, {writable, false}, {root_ / "link", false},
               {root_ / "file", false}, {root_ / "missing", false}, {"relative", false},
               {Directory("other", P::owner_all), true}};
  for (const auto& c : cases) {
    EXPECT_EQ(HoldPrivateDirectory(c.path), c.held) << c.path;
    EXPECT_EQ(InHeldDirectory((c.path / "1.rpg").string()), c.held) << c.path;
    // Also called for the refused paths, so releasing a path that is not held must be harmless.
    ReleaseHeldDirectory(c.path);
    EXPECT_FALSE(InHeldDirectory((c.path / "1.rpg").string())) << c.path;
  }
}

TEST_F(HeldDirectory, OnlyEntriesDirectlyInsideAreHeld) {
  const std::string base = held_.string();
  const struct {
    std::string path;
    bool held;
  } cases[] = {{base + "/1.rpg", true}, {base + "/sub/1.rpg", false}, {base + "/.", false},
               {base + "/..", false},    {base + "/", false},          {base, false},
               {base + "x/1.rpg", false}, {(root_ / "1.rpg").string(), false}};
  for (const auto& c : cases) {
    // The whole parent path has to match: "jobx/1.rpg" begins with the same text as "job" but lies
    // elsewhere. An empty last name, "." and ".." are refused even though their parent matches.
    EXPECT_EQ(InHeldDirectory(c.path), c.held) << c.path;
    struct stat info {};
    if (!c.held) {
      EXPECT_EQ(OpenInHeldDirectory(c.path, O_RDONLY, 0), kNotHeld) << c.path;
      EXPECT_EQ(UnlinkInHeldDirectory(c.path), kNotHeld) << c.path;
      EXPECT_EQ(StatInHeldDirectory(c.path, &info), kNotHeld) << c.path;
    }
  }
  // The path held may end in a separator.
  ReleaseHeldDirectory(base + "/");
  EXPECT_FALSE(InHeldDirectory(base + "/1.rpg"));
  EXPECT_TRUE(HoldPrivateDirectory(base + "/"));
  EXPECT_TRUE(InHeldDirectory(base + "/1.rpg"));
}

// Renamed, with a link or another directory put at its path: files still
// land in the directory that was held.
TEST_F(HeldDirectory, FilesLandInTheHeldDirectoryWhateverItsPathNamesNow) {
  const fs::path moved = root_ / "moved";
  const fs::path decoy = Directory("decoy", P::owner_all);
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "link" : "directory");
    const std::string name = link ? "1.rpg" : "2.rpg";
    // A rename leaves the open descriptor on the same directory, which is now visible under moved.
    fs::rename(held_, moved);
    if (link) {
      fs::create_directory_symlink(decoy, held_);
    } else {
      fs::create_directory(held_);
    }
    ASSERT_GE(Create(name), 0);
    EXPECT_TRUE(fs::exists(moved / name));
    EXPECT_FALSE(fs::exists(decoy / name));
    // In the link round this looks through the link into decoy, in the other round into the new
    // empty directory.
    EXPECT_FALSE(fs::exists(held_ / name));
    struct stat info {};
    EXPECT_EQ(StatInHeldDirectory((held_ / name).string(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(UnlinkInHeldDirectory((held_ / name).string()), 0);
    EXPECT_FALSE(fs::exists(moved / name));
    // Takes away the link or the empty directory, so that the held directory can return to its
    // path for the next round and for TearDown.
    fs::remove(held_);
    fs::rename(moved, held_);
  }
}

TEST_F(HeldDirectory, ALinkPlantedInsideIsNeverFollowed) {
  const fs::path target = root_ / "target";
  std::ofstream(target) << "secret";
  fs::create_symlink(target, held_ / "1.rpg");
  // Without O_EXCL, a plain open would follow the link, and O_TRUNC would empty its target. errno
  // is cleared each round so that an old ELOOP cannot pass the check.
  for (const int flags : {O_RDONLY, O_RDWR, O_RDWR | O_CREAT, O_RDWR | O_CREAT | O_TRUNC}) {
    errno = 0;
    EXPECT_EQ(OpenInHeldDirectory((held_ / "1.rpg").string(), flags, 0600), -1) << flags;
    EXPECT_EQ(errno, ELOOP) << flags;
  }
  EXPECT_EQ(Create("1.rpg"), -1);
  struct stat info {};
  ASSERT_EQ(StatInHeldDirectory((held_ / "1.rpg").string(), &info), 0);
  // The stat describes the link itself, not the regular file it names.
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  // Removing it takes the link, never what it names.
  EXPECT_EQ(UnlinkInHeldDirectory((held_ / "1.rpg").string()), 0);
  // Still the six bytes of "secret": neither truncated nor removed.
  EXPECT_EQ(fs::file_size(target), 6u);
}

TEST_F(HeldDirectory, ADirectoryInsideIsNeverRemoved) {
  fs::create_directory(held_ / "sub");
  errno = 0;
  EXPECT_EQ(UnlinkInHeldDirectory((held_ / "sub").string()), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_TRUE(fs::is_directory(held_ / "sub"));
  EXPECT_EQ(OpenInHeldDirectory((held_ / "sub").string(), O_RDWR, 0), -1);
}

// Held again under the same path (a new directory made there), the new
// directory is the one reached.
TEST_F(HeldDirectory, HoldingAgainTakesTheDirectoryNowThere) {
  // The old directory is moved, not deleted, so a descriptor kept from the first hold would still
  // work and the file would land in old. There is no release in between: the second hold has to
  // replace the first.
  fs::rename(held_, root_ / "old");
  Directory("job", P::owner_all);
  ASSERT_TRUE(HoldPrivateDirectory(held_));
  ASSERT_GE(Create("1.rpg"), 0);
  EXPECT_TRUE(fs::exists(held_ / "1.rpg"));
  EXPECT_FALSE(fs::exists(root_ / "old" / "1.rpg"));
}

}  // namespace
