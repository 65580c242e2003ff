// The stream files over mapped modules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "winnt/kmfile.h"
#include "winnt/kmruntime.h"
#include "winnt/kmstream.h"

namespace {

// Each test works in a directory of its own, and SetUp makes that directory the single file root,
// so opens through the stream layer are confined to it. The runtime is started before the roots
// are set, and TearDown undoes both in the reverse order. Write, Read and Size use the ordinary
// library and system calls instead of KM streams, so what a test compares is what reached the
// disk.
class StreamFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    DriverRuntimeStart();
    const char* tmp = std::getenv("PRN_TEST_TMP");
    // The process id and the test's name keep concurrent runs and different tests apart, as in
    // /tmp/kmstream_4242_AppendWritesAtTheEnd for process 4242.
    dir_ = std::string(tmp != nullptr ? tmp : "/tmp") + "/kmstream_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ::mkdir(dir_.c_str(), 0700);
    KMSetFileRoots({dir_});
  }
  void TearDown() override {
    KMSetFileRoots({});
    DriverRuntimeStop();
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // The ofstream is a temporary, so it is flushed and closed at the end of the statement, before
  // the test opens the same file as a KMStream.
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  // A missing file reads as an empty string, the same as an empty one; tests that must tell the
  // two apart use Size.
  std::string Read(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // -1 stands for a file that cannot be found, which keeps it distinct from an existing file of 0
  // bytes.
  long Size(const std::string& name) {
    struct stat info {};
    return ::stat(Path(name).c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
  }
  // Byte i is 'A' + i % 26, so index 0 holds 'A' and index 99 holds 'V'; a misplaced byte
  // therefore tends to show up as a wrong letter.
  static std::string Hundred() {
    std::string s;
    for (int i = 0; i < 100; ++i) s += static_cast<char>('A' + i % 26);
    return s;
  }

  std::string dir_;
};

TEST_F(StreamFiles, NewFileHoldsExactlyWhatWasWritten) {
  KMStream* s = KMFopen(Path("new.bin").c_str(), "wb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(KMMapFileLength(KMStreamFile(s)), 0);
  EXPECT_EQ(KMFwrite("0123456789", 1, 10, s), 10u);
  EXPECT_EQ(KMFtell(s), 10);
  EXPECT_EQ(KMFclose(s), 0);
  // The whole content is compared after the close, so surplus bytes left at the tail would fail
  // just as missing ones would.
  EXPECT_EQ(Read("new.bin"), "0123456789");
}

TEST_F(StreamFiles, ManySmallAppendsGrowTheFile) {
  KMStream* s = KMFopen(Path("big.bin").c_str(), "wb");
  ASSERT_NE(s, nullptr);
  std::string expected;
  // The pieces add up to 20 + 270 + 3600 + 10000 = 13890 bytes, so the file grows past three
  // 4096-byte pages in steps of two to five bytes.
  for (int i = 0; i < 3000; ++i) {
    std::string piece = std::to_string(i) + ",";
    ASSERT_EQ(KMFwrite(piece.data(), 1, piece.size(), s), piece.size());
    expected += piece;
  }
  EXPECT_EQ(KMFclose(s), 0);
  EXPECT_EQ(Read("big.bin"), expected);
}

// Large blocks (a spooled photo) take another way into and out of the file
// than small ones; mixed, overwritten in place and read back in pieces of
// either size, the bytes are the same.
TEST_F(StreamFiles, LargeAndSmallBlocksMixInPlace) {
  std::string photo(300000, '\0');
  // i * 31 alone repeats every 256 bytes; adding i / 977 shifts the pattern, so a block that lands
  // a multiple of 256 bytes away from its place is noticed.
  for (size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<char>(i * 31 + i / 977);
  KMStream* s = KMFopen(Path("mix.bin").c_str(), "wb+");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(KMFwrite("head", 1, 4, s), 4u);
  ASSERT_EQ(KMFwrite(photo.data(), 1, photo.size(), s), photo.size());
  ASSERT_EQ(KMFwrite("tail", 1, 4, s), 4u);
  // Overwritten in the middle by a large block, then a small one inside it.
  ASSERT_EQ(KMFseek(s, 1000, 0), 0);
  // This covers offsets 1000 to 100999. Offset 1000 held photo[996], because of the four header
  // bytes, and now holds photo[0], so the overwrite really changes the content.
  ASSERT_EQ(KMFwrite(photo.data(), 1, 100000, s), 100000u);
  ASSERT_EQ(KMFseek(s, 50000, 0), 0);
  ASSERT_EQ(KMFwrite("!!", 1, 2, s), 2u);
  std::string expected = "head" + photo + "tail";
  // The replacements follow the order of the writes; done the other way round, the large one would
  // wipe out the "!!" at 50000.
  expected.replace(1000, 100000, photo.substr(0, 100000));
  expected.replace(50000, 2, "!!");

  // Read back: a large read running past the end stops there.
  ASSERT_EQ(KMFseek(s, 0, 0), 0);
  std::string back(expected.size() + 70000, '\0');
  // Three bytes first, so that the large read that follows starts at the odd offset 3 instead of
  // at the start of a page.
  ASSERT_EQ(KMFread(back.data(), 1, 3, s), 3u);
  // The request is for 370005 bytes but 300005 remain; the count returned is what was there, with
  // end of file set and no error.
  EXPECT_EQ(KMFread(back.data() + 3, 1, back.size() - 3, s), expected.size() - 3);
  EXPECT_TRUE(KMFeof(s));
  EXPECT_FALSE(KMFerror(s));
  back.resize(expected.size());
  EXPECT_EQ(back, expected);
  EXPECT_EQ(KMFclose(s), 0);
  EXPECT_EQ(Read("mix.bin"), expected);
}

TEST_F(StreamFiles, AppendWritesAtTheEnd) {
  Write("a.bin", Hundred());
  KMStream* s = KMFopen(Path("a.bin").c_str(), "ab");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(KMFwrite("!", 1, 1, s), 1u);
  // The position starts at the old end, 100, so one byte written leaves it at 101.
  EXPECT_EQ(KMFtell(s), 101);
  KMFclose(s);
  std::string contents = Read("a.bin");
  ASSERT_EQ(contents.size(), 101u);
  EXPECT_EQ(contents[100], '!');
}

TEST_F(StreamFiles, ModeParsingKeepsWhatWasSet) {
  Write("m.bin", Hundred());
  // The unknown letter after "rb+" neither fails the open nor takes away the right to write, and
  // the write lands at position 0.
  KMStream* s = KMFopen(Path("m.bin").c_str(), "rb+q");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(KMFwrite("x", 1, 1, s), 1u);  // read and write kept
  KMFclose(s);
  EXPECT_EQ(Read("m.bin")[0], 'x');
  EXPECT_EQ(KMFopen(Path("m.bin").c_str(), "xb"), nullptr);
  EXPECT_EQ(KMFopen(Path("missing").c_str(), "rb"), nullptr);
}

TEST_F(StreamFiles, ShortReadSetsEndOfFileAndBlocksWrites) {
  Write("r.bin", Hundred());
  KMStream* s = KMFopen(Path("r.bin").c_str(), "rb+");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(KMFseek(s, 70, 0), 0);
  char buffer[40];
  // From 70 there are 30 bytes left: seven whole items of 4, and two bytes over that are not
  // counted as an item.
  EXPECT_EQ(KMFread(buffer, 4, 10, s), 7u);
  EXPECT_TRUE(KMFeof(s));
  // Writing while end of file is set fails and raises the error flag as well, without clearing end
  // of file.
  EXPECT_EQ(KMFwrite("z", 1, 1, s), 0u);
  EXPECT_TRUE(KMFeof(s));
  EXPECT_TRUE(KMFerror(s));
  EXPECT_EQ(KMFread(buffer, 1, 1, s), 0u);  // error set: reads fail until cleared
  // The flags must be cleared first; the seek then brings the stream back to byte 0, where reading
  // works again.
  KMClearerr(s);
  EXPECT_EQ(KMFseek(s, 0, 0), 0);
  EXPECT_EQ(KMFgetc(s), 'A');
  KMFclose(s);
}

TEST_F(StreamFiles, SeekToTheEndKeepsTheSize) {
  Write("e.bin", Hundred());
  KMStream* s = KMFopen(Path("e.bin").c_str(), "rb+");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(KMFseek(s, 0, 2), 0);
  EXPECT_EQ(KMFtell(s), 100);
  EXPECT_EQ(KMFclose(s), 0);
  EXPECT_EQ(Size("e.bin"), 100);
}

TEST_F(StreamFiles, SeekPastTheEndExtendsAWritableFile) {
  KMStream* s = KMFopen(Path("g.bin").c_str(), "wb");
  ASSERT_NE(s, nullptr);
  // The file is still empty here, so the seek alone goes 5000 bytes past its end; three more bytes
  // make 5003.
  EXPECT_EQ(KMFseek(s, 5000, 0), 0);
  EXPECT_EQ(KMFwrite("end", 1, 3, s), 3u);
  KMFclose(s);
  EXPECT_EQ(Size("g.bin"), 5003);
  EXPECT_EQ(KMFseek(nullptr, 0, 0), -1);
}

TEST_F(StreamFiles, ReadOnlyStreamIsNeverWritten) {
  Write("ro.bin", Hundred());
  KMStream* s = KMFopen(Path("ro.bin").c_str(), "rb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(KMFwrite("x", 1, 1, s), 0u);
  EXPECT_TRUE(KMFerror(s));
  KMClearerr(s);
  // 500 lies beyond the 100 bytes, and a read-only file cannot be extended to reach it, so the
  // seek fails.
  EXPECT_EQ(KMFseek(s, 500, 0), -1);
  KMFclose(s);
  EXPECT_EQ(Read("ro.bin"), Hundred());
}

TEST_F(StreamFiles, UngetcStepsBackOneByte) {
  Write("u.bin", "xy");
  KMStream* s = KMFopen(Path("u.bin").c_str(), "rb");
  ASSERT_NE(s, nullptr);
  // Nothing has been read yet, so there is no byte to step back over.
  EXPECT_EQ(KMUngetc('q', s), -1);  // at position 0
  EXPECT_EQ(KMGetc(s), 'x');
  EXPECT_EQ(KMUngetc('x', s), 'x');
  EXPECT_EQ(KMGetc(s), 'x');
  EXPECT_EQ(KMGetc(s), 'y');
  EXPECT_EQ(KMGetc(s), -1);
  EXPECT_EQ(KMFflush(s), 0);
  KMFclose(s);
}

TEST_F(StreamFiles, TruncatingAnExistingFileWithoutWritingEmptiesIt) {
  Write("t.bin", Hundred());
  KMStream* s = KMFopen(Path("t.bin").c_str(), "wb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(KMMapFileLength(KMStreamFile(s)), 0);
  EXPECT_EQ(KMFclose(s), 0);
  EXPECT_EQ(Size("t.bin"), 0);
}

// item size x count beyond 32 bits is refused, not wrapped.
TEST_F(StreamFiles, OverflowingItemProductIsRefused) {
  Write("o.bin", Hundred());
  KMStream* s = KMFopen(Path("o.bin").c_str(), "rb+");
  ASSERT_NE(s, nullptr);
  char buffer[16];
  // The product is 0x100010000. Wrapped to 32 bits it would be 0x10000, and a read of 65536 bytes
  // would overrun the 16-byte buffer.
  EXPECT_EQ(KMFread(buffer, 0x10000, 0x10001, s), 0u);
  EXPECT_TRUE(KMFerror(s));
  // Cleared so that the error seen next can come from the write alone.
  KMClearerr(s);
  EXPECT_EQ(KMFwrite(buffer, 0x10000, 0x10001, s), 0u);
  EXPECT_TRUE(KMFerror(s));
  KMFclose(s);
  EXPECT_EQ(Read("o.bin"), Hundred());
}

TEST_F(StreamFiles, RemoveDeletesAndStreamsStayConfined) {
  Write("gone.bin", "x");
  EXPECT_EQ(KMRemove(Path("gone.bin").c_str()), 0);
  EXPECT_EQ(Size("gone.bin"), -1);
  // The text of this path begins with the allowed root, yet ".." leads out of it, so comparing
  // prefixes would not be enough.
  EXPECT_EQ(KMFopen((dir_ + "/../escape.bin").c_str(), "wb"), nullptr);
  EXPECT_EQ(KMFopen("relative.bin", "wb"), nullptr);
}

// Open flags held strictly by the one open that maps the file: exclusive
// creation refuses an existing name (leaving it as it was), an open without
// create refuses a missing file (making none), and a symbolic link is never
// followed. fopen's writing modes, by contrast, create a missing file.
TEST_F(StreamFiles, StrictFlagsHoldExistenceInTheOpen) {
  constexpr int32_t kNew = kOpenReadWrite | kOpenCreate | kOpenExclusive;
  constexpr int32_t kExisting = kOpenReadWrite;
  constexpr int32_t kEither = kOpenReadWrite | kOpenCreate;
  Write("old.bin", "old");
  // The link's target lies inside the root, so a refusal of link.bin is due to its being a link,
  // not to where it leads.
  ASSERT_EQ(::symlink(Path("old.bin").c_str(), Path("link.bin").c_str()), 0);
  struct Case {
    const char* name;
    int32_t flags;
    bool opens;
    // stat follows links, which is why link.bin is expected to show 3, the size of old.bin.
    long sizeAfter;  // -1: no file
  } cases[] = {
      {"old.bin", kNew, false, 3},     {"fresh.bin", kNew, true, 0},      {"old.bin", kExisting, true, 3},
      {"none.bin", kExisting, false, -1}, {"made.bin", kEither, true, 0}, {"old.bin", kEither, true, 3},
      {"link.bin", kExisting, false, 3},  {"link.bin", kNew, false, 3},   {"old.bin", kOpenReadOnly, true, 3},
      {"none.bin", kOpenReadOnly, false, -1},
  };
  // The cases share one directory and build on each other: none.bin must still be missing when its
  // second case comes, after the first refusal.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
    KMStream* s = KMFopenWithFlags(Path(c.name).c_str(), c.flags);
    EXPECT_EQ(s != nullptr, c.opens);
    if (s != nullptr) EXPECT_EQ(KMFclose(s), 0);
    EXPECT_EQ(Size(c.name), c.sizeAfter);
  }
  EXPECT_EQ(Read("old.bin"), "old");
  EXPECT_EQ(KMFopenWithFlags(Path("bad.bin").c_str(), 3), nullptr);
  EXPECT_EQ(KMFopenWithFlags((dir_ + "/../escape.bin").c_str(), kNew), nullptr);
  // The strict opens above left no none.bin behind; "rb+" now makes it, with 0 bytes.
  KMStream* s = KMFopen(Path("none.bin").c_str(), "rb+");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(KMFclose(s), 0);
  EXPECT_EQ(Size("none.bin"), 0);
}

// A file moved in whole pages with a small header and a short last page (a
// spooled page) is never mapped into the process, and holds what was written.
TEST_F(StreamFiles, AFileMovedInWholePagesIsNeverMapped) {
  std::string pages(3 * 4096, '\0');
  // i * 7 repeats in each 4096-byte page; adding the page number makes the three pages differ, so
  // swapped pages are caught.
  for (size_t i = 0; i < pages.size(); ++i) pages[i] = static_cast<char>(i * 7 + i / 4096);
  KMStream* s = KMFopen(Path("page.bin").c_str(), "wb+");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(KMFwrite("head", 1, 4, s), 4u);
  ASSERT_EQ(KMFwrite(pages.data(), 1, pages.size(), s), pages.size());
  ASSERT_EQ(KMFwrite("last", 1, 4, s), 4u);
  ASSERT_EQ(KMFseek(s, 0, 0), 0);
  char head[4] = {};
  ASSERT_EQ(KMFread(head, 1, 4, s), 4u);
  std::string back(pages.size(), '\0');
  ASSERT_EQ(KMFread(back.data(), 1, back.size(), s), back.size());
  EXPECT_EQ(std::string(head, 4), "head");
  EXPECT_EQ(back, pages);

  // Read while the stream is still open, since closing could drop a mapping and hide it. On Linux
  // a file's mapping is listed here with its path.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  bool mapped = false;
  while (std::getline(maps, line)) mapped = mapped || line.find(Path("page.bin")) != std::string::npos;
  EXPECT_FALSE(mapped);
  EXPECT_EQ(KMFclose(s), 0);
  EXPECT_EQ(Read("page.bin"), "head" + pages + "last");
}

}  // namespace
