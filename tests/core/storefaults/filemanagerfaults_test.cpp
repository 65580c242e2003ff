// The store's file manager when memory runs out in the middle of a change:
// the pages on disk and the indexes in memory may disagree from then on, so
// the manager fails for good and every later call answers failure instead of
// handing out or merging a block the indexes no longer know.
//
// This suite's executable replaces the allocation functions so that the N-th
// allocation of a change can be refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/filemanager.h"
#include "platform/classlib/rwfile.h"
#include "tests/core/store/store_fixture.h"
#include "tests/fixtures/nthallocation.h"

namespace {

class FileManagerFaults : public storetest::StoreTest {
 protected:
  void TearDown() override { Drop(); }
  // A fresh store file of `count` blocks of 12 data bytes, every other one of
  // the first `freed` given back (free entries that cannot merge).
  void Make(int count, int freed) {
    Drop();
    path_ = storetest::NewPath("fmfaults");
    file_ = std::make_unique<RWFile>(path_, RWFile::Mode::kCreateNew);
    files_ = std::make_unique<GFileManager>(*file_);
    ASSERT_TRUE(files_->Initialise());
    blocks_.clear();
    for (int i = 0; i < count; ++i) blocks_.push_back(files_->Allocate(12));
    for (int i = 0; i < freed; ++i) ASSERT_TRUE(files_->Free(blocks_[2 * i]));
  }
  void Drop() {
    files_.reset();
    file_.reset();
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  std::string path_;
  std::unique_ptr<RWFile> file_;
  std::unique_ptr<GFileManager> files_;
  std::vector<int32_t> blocks_;
};

struct FaultCase {
  const char* name;
  int count;  // blocks made
  int freed;  // every other one of the first of them given back
  // The change, by the blocks made; answers a block or 1 (true), else kNone or 0.
  std::function<int32_t(GFileManager&, const std::vector<int32_t>&)> change;
  int32_t answer;      // without a refusal: index of the block answered, or -1 for true
  size_t freeEntries;  // and the free entries then
  size_t pages;        // and the pages of the ring
};

int32_t FreeBlock(GFileManager& files, int32_t block) { return files.Free(block) ? 1 : 0; }

const FaultCase kCases[] = {
    // A free entry of its own: the index gets an entry.
    {"free into a page with room", 8, 2, [](GFileManager& f, const auto& b) { return FreeBlock(f, b[5]); }, -1, 3, 1},
    // The 33rd entry adds a page to the ring.
    {"free into a full ring", 70, 32, [](GFileManager& f, const auto& b) { return FreeBlock(f, b[65]); }, -1, 33, 2},
    // A full page's entry taken whole: the page has room again.
    {"allocate from a full page", 70, 32, [](GFileManager& f, const auto&) { return f.Allocate(12); }, 0, 31, 1},
};

// Each allocation of the change refused in turn, up to the first N that
// refuses none. After a throw the manager has failed, and allocating, writing
// an allocation and freeing all fail without touching the indexes; without
// one the change is made and the file reads back the same.
TEST_F(FileManagerFaults, AChangeThatRunsOutOfMemoryFailsTheManagerForGood) {
  for (const FaultCase& c : kCases) {
    int thrown = 0;
    bool struck = true;
    for (int64_t n = 1; struck; ++n) {
      ASSERT_LE(n, 64) << c.name;
      Make(c.count, c.freed);
      int32_t answer = GFileManager::kNone;
      bool threw = false;
      {
        nthallocation::Refused refused(n);
        try {
          answer = c.change(*files_, blocks_);
        } catch (const std::bad_alloc&) {
          threw = true;
        }
        struck = nthallocation::Struck();
      }
      const std::string trace = std::string(c.name) + ", allocation " + std::to_string(n) + " refused";
      if (threw || !files_->Good()) {
        thrown += threw ? 1 : 0;
        EXPECT_FALSE(files_->Good()) << trace;
        uint8_t written[GFileManager::kLengthWord + 12] = {};
        EXPECT_EQ(files_->Allocate(12), GFileManager::kNone) << trace;
        EXPECT_EQ(files_->Allocate(100), GFileManager::kNone) << trace;
        EXPECT_EQ(files_->AllocateWritten(written, 12), GFileManager::kNone) << trace;
        EXPECT_FALSE(files_->Free(blocks_[1])) << trace;
        EXPECT_FALSE(files_->Free(blocks_[3])) << trace;
        continue;
      }
      const int32_t expected = c.answer < 0 ? 1 : blocks_[static_cast<size_t>(c.answer)];
      EXPECT_EQ(answer, expected) << trace;
      EXPECT_EQ(files_->FreeEntryCount(), c.freeEntries) << trace;
      EXPECT_EQ(files_->PageCount(), c.pages) << trace;
      ASSERT_TRUE(files_->Flush()) << trace;
      GFileManager reread(*file_);
      ASSERT_TRUE(reread.Load()) << trace;
      EXPECT_EQ(reread.FreeEntryCount(), c.freeEntries) << trace;
    }
    EXPECT_GT(thrown, 0) << c.name;
  }
}

}  // namespace

