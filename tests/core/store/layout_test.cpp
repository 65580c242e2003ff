// The store file's layout: header, free-list pages, blocks and B-tree blocks,
// with golden bytes written from the layout, and the file manager's and
// B-tree's rules on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "core/diskbtree.h"
#include "core/filemanager.h"
#include "platform/classlib/rwfile.h"
#include "tests/core/recordtest.h"
#include "tests/core/store/store_fixture.h"

using recordtest::Bytes;
using namespace storetest;

namespace {

// The first free-list page of a file with no free entries: the mark, 32
// offsets, 32 sizes, the count and the ring link back to itself.
Bytes& EmptyFirstPage(Bytes& bytes) {
  bytes.u16(0x1235).u16(0);
  for (int i = 0; i < 64; ++i) bytes.u32(0);
  return bytes.u32(0).u32(12);
}

// The B-tree information block.
Bytes& InfoBlock(Bytes& bytes, int32_t root, int32_t keys) {
  return bytes.i32(root).i32(-1).u32(0x200).i32(keys).u32(16).u32(10).u32(10).i32(-1).u32(0).u32(0);
}

int32_t WordAt(const std::vector<uint8_t>& bytes, size_t at) {
  int32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

}  // namespace

class StoreLayoutTest : public StoreTest {};

TEST_F(StoreLayoutTest, NewStoreFileHoldsHeaderFreeListPageAndTreeInformationBlock) {
  std::string path = NewPath();
  MPersistentCompositeOnDisk store(Wide(path), 1, 0);
  ASSERT_EQ(store.GetError(), 0);
  // The layout waits in the file's buffer until the store writes again.
  EXPECT_TRUE(FileBytes(path).empty());
  ASSERT_TRUE(store.GetImp()->GetFileManager()->Flush());

  Bytes expected;
  expected.i32(284).i32(324).u32(268);  // start, end, page size
  EmptyFirstPage(expected);
  expected.u32(44);  // the information block's length word at 280
  InfoBlock(expected, -1, 0);
  EXPECT_EQ(FileBytes(path), expected.get());
}

TEST_F(StoreLayoutTest, ClosedEmptyStoreHoldsItsIndexUnderTheIndexKey) {
  std::string path = NewPath();
  MPersistentCompositeOnDisk store(Wide(path), 1, 0);
  store.Close();

  Bytes expected;
  expected.i32(284).i32(852).u32(268);
  EmptyFirstPage(expected);
  expected.u32(44);
  InfoBlock(expected, 364, 1);
  // The index: 32 bytes in a 36-byte block at 324.
  expected.u32(36).u32(0x8888).u16(785);
  expected.u32(2).u16(0).u32(0).u32(0).u32(1);  // record part: version 2, class, serial, id, next sequence
  expected.u32(1).u32(0);                        // composite part: version 1, no children
  // The root node: a 492-byte block at 360 with one key.
  expected.u32(492).u32(1);
  for (int i = 0; i < 21; ++i) expected.i32(-1);
  expected.u32(328);
  for (int i = 1; i < 20; ++i) expected.u32(0);
  expected.raw("IndexOfRecords").u8(0).u8(0);
  for (int i = 1; i < 20; ++i)
    for (int j = 0; j < 4; ++j) expected.u32(0);
  EXPECT_EQ(FileBytes(path), expected.get());
}

TEST_F(StoreLayoutTest, StoreFileIsPrivateAndMadeOnlyInTheTemporaryDirectory) {
  std::string path = NewPath();
  {
    MPersistentCompositeOnDisk store(Wide(path), 1, 0);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  EXPECT_FALSE(Exists(path));

  // Outside the temporary directory, or through "..", nothing is created.
  std::string outside = SpoolDirectory() + "/sub";
  std::filesystem::create_directories(outside);
  for (const std::string& name : {outside + "/x.spl", SpoolDirectory() + "/sub/../../x.spl",
                                  std::string("relative.spl"), SpoolDirectory() + "/"}) {
    MPersistentCompositeOnDisk store(Wide(name), 1, 0);
    EXPECT_NE(store.GetError(), 0) << name;
  }
  EXPECT_FALSE(Exists(outside + "/x.spl"));
  EXPECT_FALSE(Exists(std::filesystem::path(SpoolDirectory()).parent_path().string() + "/x.spl"));
}

TEST_F(StoreLayoutTest, AFreshHandleNeverOpensAFileItDidNotCreate) {
  std::string path = NewPath();
  { std::ofstream(path) << "someone else's file"; }
  {
    MPersistentCompositeOnDisk store(Wide(path), 1, 0);
    EXPECT_NE(store.GetError(), 0);
  }
  // Not ours: left alone, also by a handle with the delete flag.
  EXPECT_TRUE(Exists(path));
  EXPECT_EQ(FileBytes(path).size(), 19u);

  std::string link = NewPath("link");
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  {
    MPersistentCompositeOnDisk store(Wide(link), 1, 0);
    EXPECT_NE(store.GetError(), 0);
  }
  EXPECT_EQ(FileBytes(path).size(), 19u);
}

TEST_F(StoreLayoutTest, TheFileGoesWithTheLastHandleThatNamesIt) {
  std::string path = NewPath();
  auto* first = new MPersistentCompositeOnDisk(Wide(path), 1, 0);
  auto* copy = new MPersistentCompositeOnDisk(*first);
  first->Close();
  delete first;
  EXPECT_TRUE(Exists(path));  // the copy still names it
  copy->Close();
  EXPECT_TRUE(Exists(path));
  delete copy;
  EXPECT_FALSE(Exists(path));

  // Without the delete flag the file stays, and a later handle reopens it.
  std::string kept = NewPath();
  { MPersistentCompositeOnDisk store(Wide(kept), 0, 0); }
  EXPECT_TRUE(Exists(kept));
  {
    MPersistentCompositeOnDisk again(Wide(kept), 1, 0);
    EXPECT_EQ(again.GetError(), 0);
  }
  EXPECT_FALSE(Exists(kept));
}

// ---- file manager ----------------------------------------------------------------

class FileManagerTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    path_ = NewPath("fm");
    file_ = std::make_unique<RWFile>(path_, RWFile::Mode::kCreateNew);
    files_ = std::make_unique<GFileManager>(*file_);
    ASSERT_TRUE(files_->Initialise());
  }
  void TearDown() override {
    files_.reset();
    file_.reset();
    ::unlink(path_.c_str());
  }
  int32_t LengthWord(int32_t data) {
    int32_t value = 0;
    file_->SeekTo(static_cast<uint64_t>(data - 4));
    file_->Read(value);
    return value;
  }
  std::string path_;
  std::unique_ptr<RWFile> file_;
  std::unique_ptr<GFileManager> files_;
};

TEST_F(FileManagerTest, BlocksAreRoundedAndServedFromTheEndOrTheFreeList) {
  struct Case {
    uint32_t freed;     // data length of the block given back first
    uint32_t request;   // then asked for
    int32_t length;     // length word of the block handed out
    bool shrinks;       // the free entry stays, smaller
  };
  // A 40-byte block: a remainder of more than 7 bytes stays free.
  const Case cases[] = {{33, 20, 24, true}, {36, 28, 32, true}, {36, 30, 40, false}, {36, 33, 40, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    int32_t before = files_->Allocate(1);      // keeps the freed block off the end
    int32_t freed = files_->Allocate(c.freed);
    int32_t after = files_->Allocate(1);
    ASSERT_EQ(LengthWord(freed), 40);
    ASSERT_TRUE(files_->Free(freed));
    int32_t block = files_->Allocate(c.request);
    EXPECT_EQ(block, freed);
    EXPECT_EQ(LengthWord(block), c.length);
    EXPECT_EQ(files_->FreeEntryCount(), c.shrinks ? 1u : 0u);
    for (int32_t offset : {before, block, after}) ASSERT_TRUE(files_->Free(offset));
  }
  // Everything given back merged into one entry.
  EXPECT_EQ(files_->FreeEntryCount(), 1u);
}

// The block handed out last is known without reading its length word back:
// what the manager answers must be what the file says, from the end or from
// a free entry (split or taken whole), and after the block is freed.
TEST_F(FileManagerTest, RoomOfTheBlockHandedOutLastIsTheFilesLengthWord) {
  std::vector<int32_t> kept;
  for (uint32_t length : {1u, 36u, 5u, 120u}) kept.push_back(files_->Allocate(length));
  ASSERT_TRUE(files_->Free(kept[1]));
  ASSERT_TRUE(files_->Free(kept[3]));
  for (uint32_t length : {20u, 30u, 0u, 9u, 116u}) {
    SCOPED_TRACE(length);
    const int32_t block = files_->Allocate(length);
    ASSERT_NE(block, GFileManager::kNone);
    uint32_t room = 0;
    ASSERT_TRUE(files_->DataLength(block, &room));
    EXPECT_EQ(room, static_cast<uint32_t>(LengthWord(block)) - 4);
    EXPECT_GE(room, length);
    std::vector<uint8_t> bytes(room + 1, 0x11);
    EXPECT_TRUE(files_->Write(block, bytes.data(), room));
    if (length == 9) {
      kept.push_back(block);
      continue;
    }
    ASSERT_TRUE(files_->Free(block));
  }
  // One byte more than the block holds fails the manager.
  uint32_t room = 0;
  ASSERT_TRUE(files_->DataLength(kept.back(), &room));
  std::vector<uint8_t> bytes(room + 1, 0x22);
  EXPECT_FALSE(files_->Write(kept.back(), bytes.data(), room + 1));
  EXPECT_FALSE(files_->Good());
}

// A length word read is kept for the next look at the same block: through
// allocations, frees (merging) and reads in any order, every answer is what
// the file's word says.
TEST_F(FileManagerTest, EveryLengthAnsweredIsTheFilesWord) {
  std::vector<int32_t> live;
  std::mt19937 random(17);
  auto check = [&](int32_t block) {
    uint32_t room = 0;
    ASSERT_TRUE(files_->DataLength(block, &room));
    EXPECT_EQ(room, static_cast<uint32_t>(LengthWord(block)) - 4) << block;
    std::vector<uint8_t> bytes(room);
    EXPECT_TRUE(files_->Read(block, bytes.data(), room));
    EXPECT_FALSE(files_->Read(block, bytes.data(), room + 1));
  };
  for (int step = 0; step < 3000; ++step) {
    const uint32_t choice = random() % 4;
    if (choice == 0 || live.size() < 4) {
      const int32_t block = files_->Allocate(random() % 90);
      ASSERT_NE(block, GFileManager::kNone);
      live.push_back(block);
    } else if (choice == 1) {
      const size_t at = random() % live.size();
      check(live[at]);
      ASSERT_TRUE(files_->Free(live[at]));
      live.erase(live.begin() + static_cast<ptrdiff_t>(at));
    } else {
      check(live[random() % live.size()]);
    }
  }
  for (int32_t block : live) check(block);
  EXPECT_TRUE(files_->Good());
}

TEST_F(FileManagerTest, AFullRingGrowsByAPageThatKeepsItsLengthWord) {
  std::vector<int32_t> blocks;
  for (int i = 0; i < 70; ++i) blocks.push_back(files_->Allocate(12));
  // Every other block: 33 free entries that cannot merge, one more than a page holds.
  for (int i = 0; i < 66; i += 2) ASSERT_TRUE(files_->Free(blocks[i]));
  EXPECT_EQ(files_->PageCount(), 2u);
  EXPECT_EQ(files_->FreeEntryCount(), 33u);
  ASSERT_TRUE(files_->Flush());

  // The new page is a 272-byte block at the old end; the page follows its length word.
  int32_t pageBlock = blocks.back() + 16 - 4;
  std::vector<uint8_t> bytes = FileBytes(path_);
  EXPECT_EQ(WordAt(bytes, 12 + 264), pageBlock + 4);  // first page links to it
  EXPECT_EQ(WordAt(bytes, static_cast<size_t>(pageBlock)), 272);
  EXPECT_EQ(WordAt(bytes, static_cast<size_t>(pageBlock) + 4) & 0xFFFF, 0x1235);
  EXPECT_EQ(WordAt(bytes, static_cast<size_t>(pageBlock) + 4 + 264), 12);  // and back to the first

  // The ring reads back; freeing the rest merges across the pages.
  GFileManager reread(*file_);
  ASSERT_TRUE(reread.Load());
  EXPECT_EQ(reread.FreeEntryCount(), 33u);
  for (int i = 1; i < 70; i += 2) ASSERT_TRUE(reread.Free(blocks[i]));
  for (int i = 66; i < 70; i += 2) ASSERT_TRUE(reread.Free(blocks[i]));
  EXPECT_EQ(reread.FreeEntryCount(), 1u);
}

// Whatever the ring looks like after many frees and merges, a request is
// served by the first entry of the ring (page by page from the first page,
// in each page in offset order) that is large enough, and from the end of
// the file when there is none; the expectation is read from the pages'
// bytes as they stand in the file.
TEST_F(FileManagerTest, EachRequestTakesTheFirstEntryOfTheRingThatFits) {
  auto word = [this](uint64_t at) {
    int32_t value = 0;
    file_->SeekTo(at);
    file_->Read(value);
    return value;
  };
  // The offset of the block that a request of `length` data bytes gets.
  auto expected = [&](uint32_t length) {
    const int32_t need = static_cast<int32_t>((length + 7) & ~3u);
    int32_t page = 12;
    do {
      EXPECT_EQ(word(static_cast<uint64_t>(page)) & 0xFFFF, 0x1235);
      const int32_t count = word(static_cast<uint64_t>(page) + 260);
      for (int32_t i = 0; i < count; ++i) {
        if (word(static_cast<uint64_t>(page) + 4 + 128 + 4 * i) >= need)
          return word(static_cast<uint64_t>(page) + 4 + 4 * i);
      }
      page = word(static_cast<uint64_t>(page) + 264);
    } while (page != 12);
    return files_->End();
  };
  std::mt19937 random(5);
  std::vector<int32_t> held;
  // Every other block of a run given back: 200 entries that cannot merge.
  for (int i = 0; i < 400; ++i) held.push_back(files_->Allocate(4 + random() % 40));
  for (size_t i = 0; i < 200; ++i) {
    ASSERT_TRUE(files_->Free(held[i + 1]));
    held.erase(held.begin() + static_cast<std::ptrdiff_t>(i + 1));
  }
  size_t pagesSeen = files_->PageCount();
  for (int step = 0; step < 3000; ++step) {
    if (held.empty() || random() % 5 < 3) {
      const uint32_t length = 1 + random() % (random() % 8 == 0 ? 600 : 60);
      const int32_t block = expected(length);
      const int32_t data = files_->Allocate(length);
      ASSERT_EQ(data, block + 4) << step;
      held.push_back(data);
    } else {
      const size_t at = random() % held.size();
      ASSERT_TRUE(files_->Free(held[at])) << step;
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(at));
    }
    pagesSeen = std::max(pagesSeen, files_->PageCount());
  }
  EXPECT_GE(pagesSeen, 7u);  // the ring had several pages to walk
  EXPECT_TRUE(files_->Good());
}

// A block taken at the end makes the file as long as the end at once, its
// unwritten bytes zeros: a block nobody wrote yet, the padding after a
// caller's bytes, and a file already longer than the end, whose stale bytes
// under the block's last word are cleared.
TEST_F(FileManagerTest, ABlockAtTheEndLengthensTheFileWithZeros) {
  const int32_t unwritten = files_->Allocate(5000);  // a 5,004-byte block over two file pages
  ASSERT_EQ(file_->Size(), static_cast<uint64_t>(files_->End()));
  // Flushed as it stands, the file reaches the block's end.
  ASSERT_TRUE(files_->Flush());
  EXPECT_EQ(FileBytes(path_).size(), static_cast<size_t>(files_->End()));
  const int32_t padded = files_->Allocate(5);  // 5 bytes and 3 of padding
  const uint8_t five[5] = {7, 7, 7, 7, 7};
  ASSERT_TRUE(files_->Write(padded, five, 5));
  ASSERT_TRUE(files_->Flush());
  std::vector<uint8_t> bytes = FileBytes(path_);
  ASSERT_EQ(bytes.size(), static_cast<size_t>(files_->End()));
  EXPECT_EQ(WordAt(bytes, static_cast<size_t>(unwritten) - 4), 5004);
  EXPECT_TRUE(std::all_of(&bytes[static_cast<size_t>(unwritten)], &bytes[static_cast<size_t>(unwritten) + 5000],
                          [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(std::vector<uint8_t>(&bytes[static_cast<size_t>(padded)], &bytes[static_cast<size_t>(padded) + 8]),
            (std::vector<uint8_t>{7, 7, 7, 7, 7, 0, 0, 0}));

  // Stale bytes past the end: the next block's last word is written.
  const std::vector<uint8_t> stale(16, 0xFF);
  ASSERT_TRUE(file_->SeekTo(static_cast<uint64_t>(files_->End())));
  ASSERT_TRUE(file_->Write(stale.data(), stale.size()));
  const int32_t over = files_->Allocate(5);
  ASSERT_TRUE(files_->Write(over, five, 5));
  ASSERT_TRUE(files_->Flush());
  bytes = FileBytes(path_);
  EXPECT_EQ(std::vector<uint8_t>(&bytes[static_cast<size_t>(over)], &bytes[static_cast<size_t>(over) + 8]),
            (std::vector<uint8_t>{7, 7, 7, 7, 7, 0, 0, 0}));
  EXPECT_EQ(bytes.size(), static_cast<size_t>(files_->End()) + 4);  // the rest of the stale bytes
}

// A block allocated with its bytes in one write leaves the file as an
// allocation followed by a write of the data does: from the end (across a
// file page, into stale bytes past the end, large enough to bypass the
// file's pages) and from the free list (split or taken whole).
TEST_F(FileManagerTest, ABlockWrittenWithItsAllocationLaysOutAsAllocateThenWrite) {
  struct Step {
    uint32_t length;  // data bytes of a new block, or 0 to free block `freed`
    size_t freed;
  };
  const Step steps[] = {{1, 0},   {36, 0},  {5000, 0}, {120, 0}, {0, 1},  {0, 3},   {20, 0},
                        {30, 0},  {116, 0}, {9, 0},    {0, 2},   {4093, 0}, {70000, 0}, {3, 0}};
  auto run = [&](bool together) {
    const std::string path = NewPath(together ? "together" : "apart");
    std::vector<uint8_t> bytes;
    {
      RWFile file(path, RWFile::Mode::kCreateNew);
      GFileManager files(file);
      EXPECT_TRUE(files.Initialise());
      // Stale bytes past the end, which the first blocks cover.
      const std::vector<uint8_t> stale(64, 0xEE);
      EXPECT_TRUE(file.SeekTo(static_cast<uint64_t>(files.End())));
      EXPECT_TRUE(file.Write(stale.data(), stale.size()));
      std::vector<int32_t> blocks;
      uint8_t fill = 1;
      for (const Step& step : steps) {
        if (step.length == 0) {
          EXPECT_TRUE(files.Free(blocks[step.freed]));
          continue;
        }
        std::vector<uint8_t> block(GFileManager::kLengthWord + step.length, fill++);
        const int32_t offset =
            together ? files.AllocateWritten(block.data(), step.length) : files.Allocate(step.length);
        EXPECT_NE(offset, GFileManager::kNone);
        if (!together) EXPECT_TRUE(files.Write(offset, block.data() + GFileManager::kLengthWord, step.length));
        uint32_t room = 0;
        EXPECT_TRUE(files.DataLength(offset, &room));
        EXPECT_GE(room, step.length);
        blocks.push_back(offset);
      }
      EXPECT_TRUE(files.Flush());
      EXPECT_TRUE(files.Good());
    }
    bytes = FileBytes(path);
    ::unlink(path.c_str());
    return bytes;
  };
  const std::vector<uint8_t> apart = run(false);
  const std::vector<uint8_t> together = run(true);
  EXPECT_GT(apart.size(), 70000u);
  EXPECT_TRUE(apart == together);
}

TEST_F(FileManagerTest, AFailedManagerAllocatesNothingWithItsBytes) {
  uint8_t block[12] = {};
  const int32_t end = files_->End();
  files_->SetFailed();
  EXPECT_EQ(files_->AllocateWritten(block, 8), GFileManager::kNone);
  EXPECT_EQ(files_->End(), end);
}

TEST_F(FileManagerTest, BlocksThatWereNeverHandedOutAreRefused) {
  int32_t block = files_->Allocate(20);
  files_->Allocate(20);
  ASSERT_TRUE(files_->Free(block));
  ASSERT_TRUE(files_->Flush());
  EXPECT_FALSE(files_->Free(block));  // already free
  EXPECT_FALSE(files_->Good());

  for (int32_t offset : {16, 284 + 8, 1 << 20}) {  // the header page, inside a block, beyond the end
    GFileManager other(*file_);
    ASSERT_TRUE(other.Load());
    EXPECT_FALSE(other.Free(offset)) << offset;
  }
}

TEST_F(FileManagerTest, DamagedHeadersAndPagesFailTheLoad) {
  ASSERT_TRUE(files_->Flush());
  struct Damage {
    uint64_t at;
    int32_t value;
  };
  const Damage damages[] = {
      {8, 100},          // unknown page size
      {4, 100},          // end before the first block
      {4, 1 << 30},      // end beyond the file
      {12, 0},           // page mark
      {12 + 260, 33},    // entry count
      {12 + 264, 290},   // ring link into the blocks without a page
      {12 + 260, 1},     // an entry of size 0 at offset 0
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.at);
    std::vector<uint8_t> original = FileBytes(path_);
    file_->SeekTo(damage.at);
    file_->Write(damage.value);
    file_->Flush();
    GFileManager reread(*file_);
    EXPECT_FALSE(reread.Load());
    file_->SeekTo(0);
    file_->Write(original.data(), original.size());
    file_->Flush();
  }
}

// ---- B-tree ---------------------------------------------------------------------

TEST_F(FileManagerTest, TreeAgreesWithAMapThroughSplitsMergesAndReattaching) {
  GDiskBTree tree(*files_);
  ASSERT_TRUE(tree.Create());
  EXPECT_EQ(tree.InfoOffset(), 284);
  std::map<std::string, int32_t> model;
  std::mt19937 random(11);
  auto keyOf = [](uint32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", n);
    return std::string(text);
  };
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 1500; ++i) {
      std::string key = keyOf(random() % 4000);
      int32_t value = static_cast<int32_t>(random() % 100000);
      ASSERT_TRUE(tree.Insert(key, value));
      model[key] = value;
    }
    for (int i = 0; i < 1200; ++i) {
      std::string key = keyOf(random() % 4000);
      auto bound = model.find(key);
      int32_t value = -1;
      EXPECT_EQ(tree.Remove(key, &value), bound != model.end()) << key;
      if (bound != model.end()) {
        EXPECT_EQ(value, bound->second) << key;  // what the key was bound to
        model.erase(bound);
      }
    }
    ASSERT_TRUE(tree.Flush());
    GDiskBTree reattached(*files_);
    ASSERT_TRUE(reattached.Attach(tree.InfoOffset()));
    EXPECT_EQ(reattached.Entries(), model.size());
    for (uint32_t n = 0; n < 4000; ++n) {
      int32_t value = -1;
      auto found = model.find(keyOf(n));
      ASSERT_EQ(reattached.Find(keyOf(n), &value), found != model.end()) << n;
      if (found != model.end()) {
        EXPECT_EQ(value, found->second);
      }
    }
  }
  // Emptied, the tree gives every node back.
  for (const auto& entry : model) ASSERT_TRUE(tree.Remove(entry.first));
  ASSERT_TRUE(tree.Flush());
  EXPECT_EQ(tree.Entries(), 0u);
  int32_t value = 0;
  EXPECT_FALSE(tree.Find("0", &value));
  EXPECT_TRUE(tree.Good());
}

// The leaf kept at hand must change nothing: a tree whose every operation
// walks from the root (a removal of a key it lacks forgets the leaf) ends in
// the same file, byte for byte, and answers every search the same.
TEST_F(FileManagerTest, KeptLeafGivesTheSameFileAsWalksFromTheRoot) {
  const std::string otherPath = NewPath("fm-walk");
  {
    RWFile otherFile(otherPath, RWFile::Mode::kCreateNew);
    GFileManager otherFiles(otherFile);
    ASSERT_TRUE(otherFiles.Initialise());
    GDiskBTree kept(*files_);
    GDiskBTree walked(otherFiles);
    ASSERT_TRUE(kept.Create());
    ASSERT_TRUE(walked.Create());
    std::map<uint32_t, int32_t> model;
    std::mt19937 random(5);
    auto insert = [&](uint32_t number, int32_t value) {
      ASSERT_TRUE(kept.Insert(GDiskBTree::HexKey(number), value));
      EXPECT_FALSE(walked.Remove("zz"));
      ASSERT_TRUE(walked.Insert(GDiskBTree::HexKey(number), value));
      model[number] = value;
    };
    auto find = [&](uint32_t number) {
      int32_t a = -1;
      int32_t b = -1;
      const bool inKept = kept.Find(GDiskBTree::HexKey(number), &a);
      EXPECT_FALSE(walked.Remove("zz"));
      ASSERT_EQ(walked.Find(GDiskBTree::HexKey(number), &b), inKept) << number;
      auto bound = model.find(number);
      ASSERT_EQ(inKept, bound != model.end()) << number;
      if (inKept) {
        EXPECT_EQ(a, bound->second);
        EXPECT_EQ(b, bound->second);
      }
    };
    auto remove = [&](uint32_t number) {
      int32_t a = -1;
      int32_t b = -1;
      ASSERT_EQ(kept.Remove(GDiskBTree::HexKey(number), &a), walked.Remove(GDiskBTree::HexKey(number), &b));
      EXPECT_EQ(a, b);
      model.erase(number);
    };
    // Records numbered in turn (a store's writing), then read back in turn,
    // rebound, taken out of the middle and numbered on.
    uint32_t next = 1;
    for (int round = 0; round < 4; ++round) {
      for (int i = 0; i < 700; ++i, ++next) insert(next, static_cast<int32_t>(random() % 100000));
      for (uint32_t n = 0; n <= next; ++n) find(n);
      for (int i = 0; i < 200; ++i) insert(1 + random() % next, static_cast<int32_t>(random() % 100000));
      for (int i = 0; i < 300; ++i) remove(1 + random() % next);
      for (uint32_t n = next; n > 0; --n) find(n);
    }
    ASSERT_TRUE(kept.Insert("index", 7));
    ASSERT_TRUE(walked.Insert("index", 7));
    EXPECT_EQ(kept.Entries(), model.size() + 1);
    ASSERT_TRUE(kept.Flush() && files_->Flush());
    ASSERT_TRUE(walked.Flush() && otherFiles.Flush());
    ASSERT_TRUE(otherFile.Close());
  }
  EXPECT_EQ(FileBytes(path_), FileBytes(otherPath));
  ::unlink(otherPath.c_str());
}

// A key is its text up to the first NUL, padded with NULs to 16 bytes,
// wherever the NUL falls (bytes after it never count).
TEST(StoreKeys, TextsEndAtTheirFirstNul) {
  const std::string cases[] = {std::string(""), std::string("\0xyz", 4), std::string("a\0b", 3),
                               std::string("abcdefg\0hij", 11), std::string("abcdefgh\0ij", 11),
                               std::string("abcdefghi\0\x01", 11), std::string("abcdefghijklmno\0", 16),
                               std::string("abcdefghijklmnop"), std::string("abcdefghijklmnopqrs"),
                               std::string("\x80\xff\x01\0\x80", 5)};
  for (const std::string& text : cases) {
    GDiskBTree::Key expected{};
    const std::string shown = text.substr(0, std::min<size_t>(text.find('\0'), 16));
    std::memcpy(expected.data(), shown.data(), shown.size());
    EXPECT_EQ(GDiskBTree::MakeKey(text), expected) << shown;
  }
}

// A block's key is its record's sequence number in lowercase hexadecimal,
// without leading zeros, padded with NULs to 16 bytes.
TEST(StoreKeys, SequenceNumbersSpellTheirKeys) {
  const struct {
    uint32_t number;
    const char* text;
  } cases[] = {{0, "0"}, {1, "1"}, {0xf, "f"}, {0x10, "10"}, {0x2af, "2af"}, {0xabcdef, "abcdef"},
               {0x80000000u, "80000000"}, {0xffffffffu, "ffffffff"}};
  for (const auto& c : cases) {
    GDiskBTree::Key expected{};
    std::memcpy(expected.data(), c.text, std::strlen(c.text));
    EXPECT_EQ(GDiskBTree::HexKey(c.number), expected) << c.text;
    uint32_t number = 1;
    EXPECT_TRUE(GDiskBTree::ParseHexKey(expected, &number)) << c.text;
    EXPECT_EQ(number, c.number) << c.text;
  }
}

// Only a key as a sequence number spells it names one: any other key (the
// index's, a damaged file's) is no record's.
TEST(StoreKeys, OnlySequenceKeysReadAsNumbers) {
  const std::string cases[] = {std::string(""), std::string("00"), std::string("01"), std::string("A"),
                               std::string("1F"), std::string("g"), std::string("123456789"),
                               std::string("100000000"), std::string("IndexOfRecords"), std::string(" 1"),
                               std::string("1 "), std::string("-1"), std::string("12\x80")};
  for (const std::string& text : cases) {
    uint32_t number = 7;
    EXPECT_FALSE(GDiskBTree::ParseHexKey(GDiskBTree::MakeKey(text), &number)) << text;
    EXPECT_EQ(number, 7u) << text;
  }
  // Bytes after the first NUL are not a key's (MakeKey clears them).
  GDiskBTree::Key tail = GDiskBTree::HexKey(0x1a);
  tail[5] = 'b';
  uint32_t number = 7;
  EXPECT_FALSE(GDiskBTree::ParseHexKey(tail, &number));
}

// Every number spelt as a key reads back as that number, across the lengths
// of its spelling; a key one byte away from such a spelling reads as none.
TEST(StoreKeys, KeysReadBackAsTheirNumbersAndNearMissesAsNone) {
  std::vector<uint32_t> numbers;
  for (uint32_t n = 0; n < 0x1100; ++n) numbers.push_back(n);
  for (int bits = 12; bits <= 32; bits += 4) {
    const uint64_t edge = uint64_t{1} << bits;
    for (uint64_t n = edge - 3; n <= edge + 2 && n <= 0xFFFFFFFFu; ++n) numbers.push_back(static_cast<uint32_t>(n));
  }
  for (uint32_t n : {0x7fffffffu, 0xdeadbeefu, 0xa0b0c0d0u}) numbers.push_back(n);
  for (uint32_t n : numbers) {
    const GDiskBTree::Key key = GDiskBTree::HexKey(n);
    uint32_t number = n + 1;
    ASSERT_TRUE(GDiskBTree::ParseHexKey(key, &number)) << n;
    ASSERT_EQ(number, n);
    const size_t digits = std::strlen(key.data());
    // Each byte of the key (and the first after it) made a byte just outside
    // the digits, a NUL, or a digit after the end.
    for (size_t at = 0; at <= std::min<size_t>(digits, 15); ++at) {
      for (char wrong : {'/', ':', '`', 'g', 'A', 'F', '\x80', '\xff', '\0', '0'}) {
        GDiskBTree::Key changed = key;
        changed[at] = wrong;
        if (at == digits && wrong == '\0') continue;  // unchanged
        uint32_t parsed = 7;
        const bool read = GDiskBTree::ParseHexKey(changed, &parsed);
        // Only a digit put at the end, or a zero put over a later digit, still spells a number.
        const bool spelt = changed == GDiskBTree::HexKey(parsed);
        EXPECT_EQ(read, spelt) << n << " at " << at << " " << int(wrong);
        if (!read) EXPECT_EQ(parsed, 7u);
      }
    }
  }
  // Nine digits, and one after a NUL in the second half.
  GDiskBTree::Key nine = GDiskBTree::HexKey(0x12345678);
  nine[8] = '9';
  GDiskBTree::Key late = GDiskBTree::HexKey(1);
  late[15] = '1';
  uint32_t number = 7;
  EXPECT_FALSE(GDiskBTree::ParseHexKey(nine, &number));
  EXPECT_FALSE(GDiskBTree::ParseHexKey(late, &number));
  EXPECT_EQ(number, 7u);
}

// A search hands on the entries of the node it ended at: each as the tree
// binds it, the key sought among them when bound; searches for every key in
// turn reach every entry.
TEST_F(FileManagerTest, SearchesHandOnTheEntriesOfTheirNode) {
  GDiskBTree tree(*files_);
  ASSERT_TRUE(tree.Create());
  std::map<std::string, int32_t> model;
  std::mt19937 random(3);
  for (uint32_t n = 1; n <= 900; ++n) {
    if (random() % 5 == 0) continue;
    const auto value = static_cast<int32_t>(random() % 100000);
    ASSERT_TRUE(tree.Insert(GDiskBTree::HexKey(n), value));
    model[std::string(GDiskBTree::HexKey(n).data())] = value;
  }
  ASSERT_TRUE(tree.Insert("IndexOfRecords", 5));
  model["IndexOfRecords"] = 5;
  ASSERT_TRUE(tree.Flush());
  GDiskBTree reattached(*files_);
  ASSERT_TRUE(reattached.Attach(tree.InfoOffset()));
  std::map<std::string, int32_t> seen;
  for (uint32_t n = 901; n-- > 0;) {
    const GDiskBTree::Key key = GDiskBTree::HexKey(n);
    const std::string text(key.data());
    bool visitedKey = false;
    int32_t value = -1;
    const bool found = reattached.FindNear(key, &value, [&](const GDiskBTree::Key& entry, int32_t bound) {
      const std::string entryText(entry.data(), strnlen(entry.data(), entry.size()));
      auto inModel = model.find(entryText);
      ASSERT_NE(inModel, model.end()) << entryText;
      EXPECT_EQ(bound, inModel->second) << entryText;
      seen[entryText] = bound;
      if (entryText == text) visitedKey = true;
    });
    ASSERT_EQ(found, model.count(text) == 1) << text;
    EXPECT_EQ(visitedKey, found) << text;
    if (found) EXPECT_EQ(value, model[text]);
  }
  seen["IndexOfRecords"] = 5;
  EXPECT_EQ(seen, model);
  EXPECT_TRUE(reattached.Good());
}
