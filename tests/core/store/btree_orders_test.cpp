// The B-tree's file for a table of insertion and removal orders, against
// golden digests of the bytes the tree has always written: however its
// searches and insertions find their way, every order leaves the file as
// before, and the tree answers as a map does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/diskbtree.h"
#include "core/filemanager.h"
#include "platform/classlib/rwfile.h"
#include "tests/core/store/store_fixture.h"

using namespace storetest;

namespace {

uint64_t Digest(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 1469598103934665603u;  // FNV-1a
  for (uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211u;
  return hash;
}

// One store's worth of work on a tree, a map beside it.
class TreeRun {
 public:
  explicit TreeRun(const std::string& path)
      : path_(path), file_(std::make_unique<RWFile>(path, RWFile::Mode::kCreateNew)), files_(*file_), tree_(files_) {}
  ~TreeRun() { ::unlink(path_.c_str()); }

  bool Start() { return files_.Initialise() && tree_.Create(); }
  // A block written and bound as a store binds a record's (the blocks and
  // the nodes share the file).
  void Bind(uint32_t number, uint32_t length = 40) {
    const int32_t block = files_.Allocate(length);
    ASSERT_NE(block, GFileManager::kNone);
    ASSERT_TRUE(tree_.Insert(GDiskBTree::HexKey(number), block));
    model_[std::string(GDiskBTree::HexKey(number).data())] = block;
  }
  void Unbind(uint32_t number) {
    const std::string key(GDiskBTree::HexKey(number).data());
    int32_t value = -1;
    const auto bound = model_.find(key);
    ASSERT_EQ(tree_.Remove(GDiskBTree::HexKey(number), &value), bound != model_.end()) << key;
    if (bound == model_.end()) return;
    EXPECT_EQ(value, bound->second) << key;
    ASSERT_TRUE(files_.Free(value));
    model_.erase(bound);
  }
  void BindText(const std::string& key, int32_t value) {
    ASSERT_TRUE(tree_.Insert(key, value));
    model_[key] = value;
  }
  // Every key of the map found, every other number not; then the file's digest.
  uint64_t Finish(uint32_t numbersUpTo) {
    for (uint32_t n = 0; n <= numbersUpTo; ++n) {
      int32_t value = -1;
      const auto bound = model_.find(std::string(GDiskBTree::HexKey(n).data()));
      EXPECT_EQ(tree_.Find(GDiskBTree::HexKey(n), &value), bound != model_.end()) << n;
      if (bound != model_.end()) EXPECT_EQ(value, bound->second) << n;
    }
    EXPECT_EQ(tree_.Entries(), model_.size());
    EXPECT_TRUE(tree_.Flush() && files_.Flush());
    EXPECT_TRUE(file_->Close());
    return Digest(FileBytes(path_));
  }
  // The closed file opened again: a walk of its tree hands over the map.
  void ExpectReopenedTreeHoldsTheModel() {
    RWFile file(path_, RWFile::Mode::kOpenExisting);
    GFileManager files(file);
    ASSERT_TRUE(files.Load());
    GDiskBTree tree(files);
    ASSERT_TRUE(tree.Attach(tree_.InfoOffset()));
    std::map<std::string, int32_t> seen;
    EXPECT_TRUE(tree.ForEachEntry([&](const GDiskBTree::Key& key, int32_t value) {
      seen[std::string(key.data(), strnlen(key.data(), key.size()))] = value;
    }));
    EXPECT_EQ(seen, model_);
  }

 private:
  std::string path_;
  std::unique_ptr<RWFile> file_;
  GFileManager files_;
  GDiskBTree tree_;
  std::map<std::string, int32_t> model_;
};

struct Order {
  const char* name;
  uint32_t upTo;  // the numbers checked at the end
  std::function<void(TreeRun&)> run;
  uint64_t digest;
};

}  // namespace

class BTreeOrdersTest : public StoreTest {};

TEST_F(BTreeOrdersTest, EveryOrderWritesTheFileItAlwaysWrote) {
  const Order orders[] = {
      {"numbered in turn", 5000,
       [](TreeRun& run) {
         for (uint32_t n = 1; n <= 5000; ++n) run.Bind(n);
       },
       0xfbb66a42ebc65bb8u},
      {"numbered backwards", 3000,
       [](TreeRun& run) {
         for (uint32_t n = 3000; n >= 1; --n) run.Bind(n);
       },
       0x1217aeb9a7c15dceu},
      {"at random, some twice", 6000,
       [](TreeRun& run) {
         std::mt19937 random(17);
         for (int i = 0; i < 5000; ++i) run.Bind(1 + random() % 6000);
       },
       0xee186bcd9c60e765u},
      {"in turn with takes and rebinding", 4000,
       [](TreeRun& run) {
         std::mt19937 random(23);
         uint32_t next = 1;
         for (int round = 0; round < 5; ++round) {
           for (int i = 0; i < 700; ++i) run.Bind(next++);
           for (int i = 0; i < 150; ++i) run.Bind(1 + random() % (next - 1));
           for (int i = 0; i < 400; ++i) run.Unbind(1 + random() % (next - 1));
         }
       },
       0x56601929265ac828u},
      {"pages stored and taken whole", 2500,
       [](TreeRun& run) {
         uint32_t next = 1;
         for (int page = 0; page < 5; ++page) {
           const uint32_t first = next;
           for (int i = 0; i < 500; ++i) run.Bind(next++, 24 + 8 * (i % 7));
           if (page % 2 == 1)
             for (uint32_t n = first; n < next; ++n) run.Unbind(n);
         }
       },
       0xaa20b915d85ed64au},
      {"runs in turn across splits, with strays out of order", 3000,
       [](TreeRun& run) {
         // A page's records in turn, as a store numbers them, broken by
         // rebinding, keys far below and above, and a run backwards.
         std::mt19937 random(41);
         uint32_t next = 1;
         for (uint32_t round = 0; round < 6; ++round) {
           for (int i = 0; i < 300; ++i) run.Bind(next++, 24 + 4 * (i % 9));
           for (int i = 0; i < 20; ++i) run.Bind(1 + random() % (next - 1));
           for (uint32_t n = 2900 - 10 * round; n > 2890 - 10 * round; --n) run.Bind(n);
           run.Unbind(1 + random() % (next - 1));
         }
       },
       0xe6ae746a50be0b7du},
      {"with the index key, then emptied", 1200,
       [](TreeRun& run) {
         for (uint32_t n = 1; n <= 1200; ++n) run.Bind(n);
         run.BindText("IndexOfRecords", 7);
         for (uint32_t n = 1200; n >= 1; --n) run.Unbind(n);
       },
       0x75ce0a954252d158u},
  };
  for (const Order& order : orders) {
    SCOPED_TRACE(order.name);
    TreeRun run(NewPath("orders"));
    ASSERT_TRUE(run.Start());
    order.run(run);
    const uint64_t digest = run.Finish(order.upTo);
    EXPECT_EQ(digest, order.digest) << std::hex << "0x" << digest;
    run.ExpectReopenedTreeHoldsTheModel();
  }
}

// A walk of the tree hands over every entry once, as the tree binds it, from
// the file or from the cache (changed nodes not yet written); a node that
// does not add up, or children that lead back up, stop it without failing
// the tree, whose searches then fail as they always did.
TEST_F(BTreeOrdersTest, AWalkHandsOverEveryEntryOnce) {
  const std::string path = NewPath("walk");
  RWFile file(path, RWFile::Mode::kCreateNew);
  GFileManager files(file);
  ASSERT_TRUE(files.Initialise());
  GDiskBTree tree(files);
  ASSERT_TRUE(tree.Create());
  std::map<std::string, int32_t> model;
  std::mt19937 random(31);
  const auto walk = [](GDiskBTree& walked, std::map<std::string, int32_t>& seen) {
    size_t visits = 0;
    const bool whole = walked.ForEachEntry([&](const GDiskBTree::Key& key, int32_t value) {
      seen[std::string(key.data(), strnlen(key.data(), key.size()))] = value;
      ++visits;
    });
    return whole && visits == seen.size();
  };
  for (int i = 0; i < 3000; ++i) {
    const GDiskBTree::Key key = GDiskBTree::HexKey(1 + random() % 5000);
    const auto value = static_cast<int32_t>(random() % 100000);
    ASSERT_TRUE(tree.Insert(key, value));
    model[std::string(key.data())] = value;
    if (i % 3 == 0) {
      const GDiskBTree::Key gone = GDiskBTree::HexKey(1 + random() % 5000);
      if (tree.Remove(gone)) model.erase(std::string(gone.data()));
    }
  }
  ASSERT_TRUE(tree.Insert("IndexOfRecords", 9));
  model["IndexOfRecords"] = 9;
  std::map<std::string, int32_t> seen;
  EXPECT_TRUE(walk(tree, seen));  // the changed nodes, from the cache
  EXPECT_EQ(seen, model);
  ASSERT_TRUE(tree.Flush() && files.Flush());

  GDiskBTree reattached(files);
  ASSERT_TRUE(reattached.Attach(tree.InfoOffset()));
  seen.clear();
  EXPECT_TRUE(walk(reattached, seen));  // from the file
  EXPECT_EQ(seen, model);
  EXPECT_TRUE(GDiskBTree(files).ForEachEntry([](const GDiskBTree::Key&, int32_t) { FAIL(); }));  // no tree yet

  // The root's first child made the root itself, then a node's count
  // damaged: each walk stops, and the tree is not failed for it.
  int32_t root = 0;
  ASSERT_TRUE(file.SeekTo(static_cast<uint64_t>(tree.InfoOffset())) && file.Read(root));
  int32_t child = 0;
  ASSERT_TRUE(file.SeekTo(static_cast<uint64_t>(root) + 4) && file.Read(child));
  ASSERT_GE(child, 0);
  const struct {
    const char* name;
    int32_t at;
    int32_t value;
  } damages[] = {{"child leads back to the root", root + 4, root}, {"count beyond the order", child, 21}};
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.name);
    int32_t original = 0;
    ASSERT_TRUE(file.SeekTo(static_cast<uint64_t>(damage.at)) && file.Read(original));
    ASSERT_TRUE(file.SeekTo(static_cast<uint64_t>(damage.at)) && file.Write(damage.value));
    GDiskBTree damaged(files);
    ASSERT_TRUE(damaged.Attach(tree.InfoOffset()));
    size_t visits = 0;
    EXPECT_FALSE(damaged.ForEachEntry([&](const GDiskBTree::Key&, int32_t) { ++visits; }));
    EXPECT_LE(visits, model.size() * 2);
    EXPECT_TRUE(damaged.Good());
    ASSERT_TRUE(file.SeekTo(static_cast<uint64_t>(damage.at)) && file.Write(original));
  }
  ASSERT_TRUE(file.Close());
  ::unlink(path.c_str());
}
