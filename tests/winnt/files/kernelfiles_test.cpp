// The library's files while the driver is enabled: the class library's file
// class and the on-disk stores open through the library's own layer, inside
// the host's temporary directory only, and the system's calls again once the
// driver is disabled.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/diskstore.h"
#include "core/osfactry.h"
#include "core/streamholder.h"
#include "core/stringconv.h"
#include "platform/classlib/rwfile.h"
#include "platform/classlib/rwfileprovider.h"
#include "settings/valueattribute.h"
#include "winnt/ddientry.h"

namespace {

// Runs files, an on-disk store and file streams against a scratch tree while the driver is
// enabled. SetUp puts the tree's temp directory into TMPDIR before the test calls Enable, so the
// environment is in place when the driver starts. After that, opens under temp work and opens
// under elsewhere are refused. Results are checked with std::filesystem and stat, which do not go
// through the classes under test, and each test ends by disabling the driver.
class KernelFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("PRN_TEST_TMP");
    root_ = std::filesystem::path(base != nullptr ? base : "/tmp") / ("kernelfiles-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "temp");
    std::filesystem::create_directories(root_ / "elsewhere");
    std::filesystem::permissions(root_ / "temp", std::filesystem::perms::owner_all);
    const char* old = std::getenv("TMPDIR");
    oldTemp_ = old != nullptr ? old : "";
    ::setenv("TMPDIR", (root_ / "temp").c_str(), 1);
    ::unsetenv("TMP");
    ::unsetenv("TEMP");
  }
  void TearDown() override {
    ::setenv("TMPDIR", oldTemp_.c_str(), 1);
    std::filesystem::remove_all(root_);
  }
  // Succeeds only when the entry point answers exactly 1. The table it fills is dropped on return,
  // as no test looks into it.
  static bool Enable() {
    DRVENABLEDATA data{};
    return DrvEnableDriver(0x20000, sizeof data, &data) == 1;
  }
  std::string In(const char* directory, const char* name) const { return (root_ / directory / name).string(); }

  std::filesystem::path root_;
  std::string oldTemp_;
};

TEST_F(KernelFiles, FilesOpenThroughTheLibrarysLayerInsideTheTemporaryDirectoryOnly) {
  // Without this check, the provider found after Enable could be one that was there before.
  ASSERT_EQ(RWGetFileProvider(), nullptr);
  ASSERT_TRUE(Enable());
  EXPECT_NE(RWGetFileProvider(), nullptr);
  {
    RWFile file(In("temp", "spool.bin"), RWFile::Mode::kCreateNew);
    ASSERT_TRUE(file.isValid());
    std::string bytes(10000, 'x');
    EXPECT_TRUE(file.Write(bytes.data(), bytes.size()));
    // The write leaves the position at 10000. Truncate cuts at the current position, so seeking
    // back to 100 is what makes the file 100 bytes long.
    EXPECT_TRUE(file.SeekTo(100));
    EXPECT_TRUE(file.Truncate());
    EXPECT_TRUE(file.Close());
  }
  EXPECT_EQ(std::filesystem::file_size(In("temp", "spool.bin")), 100u);
  struct stat info {};
  ASSERT_EQ(::stat(In("temp", "spool.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Exclusive creation and "must exist" hold through the layer.
  EXPECT_FALSE(RWFile(In("temp", "spool.bin"), RWFile::Mode::kCreateNew).isValid());
  // The refused creation must leave the existing file as it was, not empty it.
  EXPECT_EQ(std::filesystem::file_size(In("temp", "spool.bin")), 100u);
  EXPECT_FALSE(RWFile(In("temp", "missing.bin"), RWFile::Mode::kOpenExisting).isValid());
  EXPECT_FALSE(std::filesystem::exists(In("temp", "missing.bin")));
  EXPECT_TRUE(RWFile(In("temp", "spool.bin"), RWFile::Mode::kOpenExisting).isValid());
  EXPECT_EQ(std::filesystem::file_size(In("temp", "spool.bin")), 100u);
  {
    RWFile file(In("temp", "spool.bin"), RWFile::Mode::kReadOnly);
    ASSERT_TRUE(file.isValid());
    EXPECT_EQ(file.Size(), 100u);
    char byte = 0;
    EXPECT_TRUE(file.Read(&byte, 1));
    EXPECT_EQ(byte, 'x');
  }
  // Outside the host's directories nothing opens, is created or is removed.
  for (RWFile::Mode mode : {RWFile::Mode::kCreateNew, RWFile::Mode::kOpenOrCreate, RWFile::Mode::kTruncate}) {
    // Each of these modes could create the file, so a refusal that came only after creation would
    // show in the existence check below.
    EXPECT_FALSE(RWFile(In("elsewhere", "x.bin"), mode).isValid());
  }
  EXPECT_FALSE(std::filesystem::exists(In("elsewhere", "x.bin")));
  { std::ofstream(In("elsewhere", "kept.bin")) << "kept"; }
  // The file exists this time, so its place is the reason for the refusal, not a missing name.
  EXPECT_FALSE(RWFile(In("elsewhere", "kept.bin"), RWFile::Mode::kReadOnly).isValid());
  EXPECT_FALSE(RWFile::Remove(In("elsewhere", "kept.bin")));
  EXPECT_TRUE(std::filesystem::exists(In("elsewhere", "kept.bin")));
  // Nor through a link out of the temporary directory.
  std::filesystem::create_directory_symlink(root_ / "elsewhere", root_ / "temp" / "link");
  // The text of this path lies under temp while the file it reaches lies in elsewhere, so
  // comparing path prefixes alone would let it through.
  EXPECT_FALSE(RWFile((root_ / "temp" / "link" / "kept.bin").string(), RWFile::Mode::kReadOnly).isValid());
  EXPECT_TRUE(RWFile::Remove(In("temp", "spool.bin")));
  EXPECT_FALSE(std::filesystem::exists(In("temp", "spool.bin")));

  DrvDisableDriver();
  EXPECT_EQ(RWGetFileProvider(), nullptr);
  EXPECT_TRUE(RWFile(In("elsewhere", "kept.bin"), RWFile::Mode::kReadOnly).isValid());
}

// A page filter's store: objects put aside in a spool file of the temporary
// directory and read back, the file removed when the store lets go; the OS
// services' file streams likewise.
TEST_F(KernelFiles, StoresAndFileStreamsGoThroughTheLibrarysLayer) {
  ASSERT_TRUE(Enable());
  ASSERT_NE(RWGetFileProvider(), nullptr);
  const std::string path = In("temp", "pages.spl");
  {
    MPersistentCompositeOnDisk store(ToWide(path), 1, 0);
    ASSERT_EQ(store.GetError(), 0);
    // The value is three times the id, so reading back the wrong object shows: id 150 must give
    // 450. The largest, 900, fits in int16_t.
    for (int32_t i = 1; i <= 300; ++i) store.Store(new GValueAttribute(static_cast<int16_t>(i * 3), i));
    EXPECT_EQ(store.Count(), 300u);
    EXPECT_TRUE(std::filesystem::exists(path));
    for (int32_t id : {1, 150, 300}) {
      GCountedPtr back;
      store.PeekById(back, id);
      auto* value = back.As<GValueAttribute>();
      ASSERT_NE(value, nullptr) << id;
      EXPECT_EQ(value->GetValue(), id * 3);
    }
    store.Close();
    EXPECT_EQ(store.GetError(), 0);
  }
  // Checked after both Close and the destructor have run, so it does not tell which of them
  // removes the file.
  EXPECT_FALSE(std::filesystem::exists(path));

  const std::string streamPath = In("temp", "stream.bin");
  {
    std::unique_ptr<GOutputStreamHolder> out(GetOSFactory()->NewOutputFileStream(streamPath, kBinaryStream));
    ASSERT_NE(out->GetStream(), nullptr);
    for (uint32_t i = 0; i < 5000; ++i) *out->GetStream() << i;
  }
  // The holder's block has ended, so nothing is left in a buffer. The binary form takes four bytes
  // a number: 5000 * 4 = 20000.
  EXPECT_EQ(std::filesystem::file_size(streamPath), 20000u);
  {
    std::unique_ptr<GInputStreamHolder> in(GetOSFactory()->NewInputFileStream(streamPath, kBinaryStream));
    ASSERT_NE(in->GetStream(), nullptr);
    uint32_t value = 0;
    for (uint32_t i = 0; i < 5000; ++i) *in->GetStream() >> value;
    EXPECT_EQ(value, 4999u);
    EXPECT_TRUE(in->GetStream()->good());
  }
  std::unique_ptr<GOutputStreamHolder> refused(
      GetOSFactory()->NewOutputFileStream(In("elsewhere", "stream.bin"), kBinaryStream));
  // A refused open may show in either way: no stream at all, or one that is already in a failed
  // state.
  EXPECT_TRUE(refused->GetStream() == nullptr || !refused->GetStream()->good());
  EXPECT_FALSE(std::filesystem::exists(In("elsewhere", "stream.bin")));
  DrvDisableDriver();
}

}  // namespace
