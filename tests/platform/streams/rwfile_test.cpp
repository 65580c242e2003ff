// The binary file store's file: creation mode, buffered random access, and the
// file store's object records written and read through it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/classlib/rwfile.h"
#include "tests/fixtures/tempfiles.h"

namespace rwfile_test {

namespace {

std::string TempPath(const std::string& name) { return tempfiles::TempPath("rwfile_test", name); }

// Answers only the permission bits; the mask drops the file type. If stat fails, the expectation
// is recorded and the zeroed struct gives 0.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 0777;
}

TEST(RWFile, CreatesFilesReadableByTheOwnerOnly) {
  // An inherited mask could hide a wrong mode: under 077 even a file requested as 0666 would come
  // out as 0600. The mask belongs to the whole process, so it is put back right after the file is
  // created.
  mode_t saved = ::umask(0);
  std::string path = TempPath("mode.store");
  {
    RWFile file(path, RWFile::Mode::kTruncate);
    EXPECT_TRUE(file.isValid());
  }
  ::umask(saved);
  EXPECT_EQ(ModeOf(path), 0600u);
}

TEST(RWFile, CreateNewRefusesAnExistingFile) {
  // The first file is closed by the end of its scope, so the second open is refused because the
  // path exists, not because a handle is still open.
  std::string path = TempPath("exclusive.store");
  { RWFile first(path, RWFile::Mode::kCreateNew); EXPECT_TRUE(first.isValid()); }
  RWFile second(path, RWFile::Mode::kCreateNew);
  EXPECT_FALSE(second.isValid());
  RWFile missing(TempPath("missing.store"), RWFile::Mode::kOpenExisting);
  EXPECT_FALSE(missing.isValid());
  // The failed open must not have created the file as a side effect.
  EXPECT_FALSE(RWFile::Exists(TempPath("missing.store")));
}

TEST(RWFile, RandomAccessSeesBufferedWrites) {
  std::string path = TempPath("random.store");
  RWFile file(path, RWFile::Mode::kTruncate);
  for (int32_t i = 0; i < 40000; ++i) ASSERT_TRUE(file.Write(i));
  // 40000 values of four bytes each. The size is asked for before any Flush, so it has to include
  // bytes that are still buffered.
  EXPECT_EQ(file.Size(), 160000u);
  // Overwrite one value in the middle, then read around it.
  ASSERT_TRUE(file.SeekTo(4 * 20000));
  ASSERT_TRUE(file.Write(int32_t{-1}));
  // Starts one value before the overwritten one, at byte 79996, so the three reads also prove that
  // both neighbours are untouched.
  ASSERT_TRUE(file.SeekTo(4 * 19999));
  int32_t a = 0, b = 0, c = 0;
  ASSERT_TRUE(file.Read(a) && file.Read(b) && file.Read(c));
  EXPECT_EQ(a, 19999);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(c, 20001);
  // A read window must not hide a later write.
  ASSERT_TRUE(file.SeekTo(4 * 19999));
  ASSERT_TRUE(file.Write(int32_t{-2}));
  ASSERT_TRUE(file.SeekTo(4 * 19999));
  ASSERT_TRUE(file.Read(a));
  EXPECT_EQ(a, -2);
  // Reading past the end fails without moving.
  ASSERT_TRUE(file.SeekTo(160000 - 2));
  // Only two bytes remain where four are needed, and the offset must stay at 159998.
  EXPECT_FALSE(file.Read(a));
  EXPECT_EQ(file.CurOffset(), 160000u - 2);
  ASSERT_TRUE(file.SeekTo(4 * 20000));
  // The value here is -1, so its first byte is 0xFF in either byte order. Peek has to answer 255
  // for it, distinct from the -1 that means end of file.
  EXPECT_EQ(file.Peek(), 0xFF);
  EXPECT_EQ(file.CurOffset(), 4u * 20000);
  ASSERT_TRUE(file.SeekToEnd());
  EXPECT_EQ(file.Peek(), -1);
  ASSERT_TRUE(file.Flush());
  EXPECT_EQ(std::filesystem::file_size(path), 160000u);
}

TEST(RWFile, TruncateAndEraseCutTheFile) {
  std::string path = TempPath("cut.store");
  RWFile file(path, RWFile::Mode::kTruncate);
  ASSERT_TRUE(file.Write(std::string("hello")));
  // The string took nine bytes, a four-byte length and five characters. Truncate cuts at the
  // current offset, so just the length remains, and the size on disk shows it without a Flush.
  ASSERT_TRUE(file.SeekTo(4));
  ASSERT_TRUE(file.Truncate());
  EXPECT_EQ(file.Size(), 4u);
  EXPECT_EQ(std::filesystem::file_size(path), 4u);
  ASSERT_TRUE(file.Erase());
  EXPECT_TRUE(file.IsEmpty());
  EXPECT_EQ(file.CurOffset(), 0u);
}

TEST(RWFile, StringsAreLengthThenBytesAndBoundedOnRead) {
  std::string path = TempPath("strings.store");
  RWFile file(path, RWFile::Mode::kTruncate);
  ASSERT_TRUE(file.Write(std::string("abc")));
  ASSERT_TRUE(file.Write(uint32_t{1000}));  // a length with no bytes behind it
  ASSERT_TRUE(file.SeekToBegin());
  std::vector<uint8_t> raw(7);
  ASSERT_TRUE(file.Read(raw.data(), raw.size()));
  EXPECT_EQ(raw, (std::vector<uint8_t>{3, 0, 0, 0, 'a', 'b', 'c'}));
  ASSERT_TRUE(file.SeekToBegin());
  std::string text;
  ASSERT_TRUE(file.Read(text));
  EXPECT_EQ(text, "abc");
  text = "kept";
  // The length 1000 itself can be read, but its bytes are missing. The failed read must leave the
  // old text alone and return to offset 7, before the length.
  EXPECT_FALSE(file.Read(text));
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(file.CurOffset(), 7u);
}

TEST(RWFile, ReopenedFileKeepsItsContent) {
  std::string path = TempPath("reopen.store");
  {
    RWFile file(path, RWFile::Mode::kTruncate);
    ASSERT_TRUE(file.Write(int16_t{0x1234}));
  }  // the destructor writes the buffer out
  RWFile file(path, RWFile::Mode::kReadOnly);
  int16_t value = 0;
  ASSERT_TRUE(file.Read(value));
  EXPECT_EQ(value, 0x1234);
  // The same file object has just been read successfully, so this failure comes from the read-only
  // mode.
  EXPECT_FALSE(file.Write(int16_t{1}));
}

}  // namespace

}  // namespace rwfile_test
