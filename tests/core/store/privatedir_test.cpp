// Store files in a job's private spool directory: accepted only directly
// inside a directory of ours with mode 0700 that sits directly in the
// temporary directory, never through a link or a shared directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/diskstore.h"
#include "core/osfwin32.h"
#include "platform/os/helddirectory.h"

namespace {

class PrivateSpoolDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::filesystem::temp_directory_path() / ("prn-private-" + std::to_string(::getpid()));
    std::filesystem::remove_all(temp_);
    std::filesystem::create_directories(temp_);
    std::filesystem::permissions(temp_, std::filesystem::perms::owner_all);
    temp_ = std::filesystem::canonical(temp_);
    const char* old = std::getenv("TMP");
    oldTmp_ = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TMP", temp_.c_str(), 1);
    if (GetOSFactory() == nullptr) new GOSFactoryWin32;
  }
  void TearDown() override {
    if (oldTmp_) {
      ::setenv("TMP", oldTmp_->c_str(), 1);
    } else {
      ::unsetenv("TMP");
    }
    std::filesystem::remove_all(temp_);
  }
  std::filesystem::path Directory(const std::string& name, std::filesystem::perms perms) {
    std::filesystem::path path = temp_ / name;
    std::filesystem::create_directories(path);
    std::filesystem::permissions(path, perms);
    return path;
  }
  std::filesystem::path temp_;
  std::optional<std::string> oldTmp_;
};

TEST_F(PrivateSpoolDirectory, NamesAreJudgedByTheirDirectory) {
  using P = std::filesystem::perms;
  const auto own = Directory("prnspool-a", P::owner_all);
  const auto shared = Directory("shared", P::owner_all | P::group_read | P::group_exec | P::others_read | P::others_exec);
  const auto nested = Directory("prnspool-a/deeper", P::owner_all);
  std::filesystem::create_directory_symlink(own, temp_ / "link");
  const struct {
    std::filesystem::path name;
    bool accepted;
  } cases[] = {
      {temp_ / "page.rpg", true},       {own / "1.rpg", true},          {shared / "1.rpg", false},
      {nested / "1.rpg", false},        {temp_ / "link" / "1.rpg", false}, {own / "..", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MPersistentCompositeOnDisk::IsStoreFileName(c.name.string()), c.accepted) << c.name;
}

// A directory a name passed in is remembered only while the same private
// directory is at its path: made shared, replaced by a link or by another
// directory, it is judged again in full.
TEST_F(PrivateSpoolDirectory, ARememberedDirectoryIsJudgedAgainWhenItChanges) {
  using P = std::filesystem::perms;
  const auto own = Directory("prnspool-c", P::owner_all);
  const auto page = [&](const char* name) {
    return MPersistentCompositeOnDisk::IsStoreFileName((own / name).string());
  };
  EXPECT_TRUE(page("1.rpg"));
  EXPECT_TRUE(page("2.rpg"));
  std::filesystem::permissions(own, P::owner_all | P::group_read | P::group_exec | P::others_read | P::others_exec);
  EXPECT_FALSE(page("3.rpg"));
  std::filesystem::permissions(own, P::owner_all);
  EXPECT_TRUE(page("4.rpg"));
  // Moved away with a link in its place: the link is refused.
  const auto moved = temp_ / "moved";
  std::filesystem::rename(own, moved);
  std::filesystem::create_directory_symlink(moved, own);
  EXPECT_FALSE(page("5.rpg"));
  // Moved out of every temporary directory, a shared directory in between.
  std::filesystem::remove(own);
  const auto outside = Directory("shared", P::owner_all | P::group_write | P::others_write);
  std::filesystem::rename(moved, outside / "prnspool-c");
  EXPECT_FALSE(MPersistentCompositeOnDisk::IsStoreFileName((outside / "prnspool-c" / "6.rpg").string()));
  // Another private directory at the path is judged as any other.
  Directory("prnspool-c", P::owner_all);
  EXPECT_TRUE(page("7.rpg"));
}

TEST_F(PrivateSpoolDirectory, AStoreLivesAndDiesInsideIt) {
  const auto own = Directory("prnspool-b", std::filesystem::perms::owner_all);
  const std::string name = (own / "1.rpg").string();
  {
    MPersistentCompositeOnDisk store(std::u16string(name.begin(), name.end()), 1, 0);
    EXPECT_EQ(store.GetError(), 0);
    store.Close();
    EXPECT_TRUE(std::filesystem::exists(name));
  }
  EXPECT_FALSE(std::filesystem::exists(name));
}

// A held job directory: a store named in it is made where the directory is,
// whatever its path leads to now, and a link planted there is refused.
TEST_F(PrivateSpoolDirectory, AStoreInAHeldDirectoryStaysInTheDirectory) {
  using P = std::filesystem::perms;
  const auto own = Directory("prnspool-d", P::owner_all);
  ASSERT_TRUE(HoldPrivateDirectory(own.string()));
  const auto moved = temp_ / "moved";
  std::filesystem::rename(own, moved);
  const auto decoy = Directory("decoy", P::owner_all);
  std::filesystem::create_directory_symlink(decoy, own);
  const auto name = [&](const char* page) {
    const std::string text = (own / page).string();
    return std::u16string(text.begin(), text.end());
  };
  {
    MPersistentCompositeOnDisk store(name("1.rpg"), 1, 0);
    EXPECT_EQ(store.GetError(), 0);
    store.Close();
    EXPECT_TRUE(std::filesystem::exists(moved / "1.rpg"));
    EXPECT_FALSE(std::filesystem::exists(decoy / "1.rpg"));
  }
  EXPECT_FALSE(std::filesystem::exists(moved / "1.rpg"));
  std::ofstream(decoy / "target") << "x";
  std::filesystem::create_symlink(decoy / "target", moved / "2.rpg");
  {
    MPersistentCompositeOnDisk store(name("2.rpg"), 1, 0);
    EXPECT_NE(store.GetError(), 0);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(moved / "2.rpg"));
  EXPECT_EQ(std::filesystem::file_size(decoy / "target"), 1u);
  ReleaseHeldDirectory(own.string());
}

}  // namespace
