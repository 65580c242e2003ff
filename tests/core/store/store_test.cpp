// The on-disk composite store: storing, taking, peeking, replacing, sharing,
// reopening, nesting, and what it refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "core/composite.h"
#include "core/diskbtree.h"
#include "core/diskstore.h"
#include "core/filemanager.h"
#include "core/smallblocks.h"
#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwfile.h"
#include "platform/classlib/rwobjectio.h"
#include "platform/classlib/rwfileprovider.h"
#include "tests/core/recordtest.h"
#include "tests/core/store/store_fixture.h"
#include "tests/fixtures/test_components.h"

#ifdef PRN_ADDRESS_SANITIZER
#include <sanitizer/allocator_interface.h>
#endif

using namespace storetest;

namespace {

GTestLeaf* Leaf(int32_t id, int32_t value, const std::string& text = {}) { return new GTestLeaf(id, value, text); }

const GTestLeaf* AsLeaf(const GCountedPtr& object) { return object.As<GTestLeaf>(); }

// Values of the top-level objects, in storing order.
std::vector<int32_t> Values(MPersistentCompositeOnDisk& store) {
  std::vector<int32_t> values;
  std::unique_ptr<MComponentIterator> walk(store.CreateIterator());
  while (walk->Advance()) {
    auto* leaf = dynamic_cast<GTestLeaf*>(walk->Current());
    values.push_back(leaf != nullptr ? leaf->value_ : -1);
  }
  return values;
}

// A composite subclass with a field of its own.
class GTestGroup : public MPersistentComposite {
  PRN_DECLARE_COMPONENT(GTestGroup, MPersistentComposite, 0x7F21)

 public:
  GTestGroup() = default;
  explicit GTestGroup(int32_t id, int32_t colour) : MPersistentComposite(id), colour_(colour) {}
  uint32_t binaryStoreSize() const override { return MPersistentComposite::binaryStoreSize() + 8; }
  using MPersistentComposite::restoreGuts;
  using MPersistentComposite::saveGuts;
  void saveGuts(RWvostream& s) const override {
    MPersistentComposite::saveGuts(s);
    s << int32_t{1} << colour_;
  }
  void restoreGuts(RWvistream& s) override {
    MPersistentComposite::restoreGuts(s);
    if (s.fail() || !ReadVersion(s, 1)) return;
    s >> colour_;
  }
  int32_t colour_ = 0;
};
PRN_REGISTER_CLASS(GTestGroup);

// The real files, with every write and resize counted.
class CountingMedium : public RWFileMedium {
 public:
  CountingMedium(int fd, int& writes) : fd_(fd), writes_(writes) {}
  ~CountingMedium() override { Close(); }
  bool ReadAt(void* data, size_t length, uint64_t at) override {
    return ::pread(fd_, data, length, static_cast<off_t>(at)) == static_cast<ssize_t>(length);
  }
  bool WriteAt(const void* data, size_t length, uint64_t at) override {
    ++writes_;
    return ::pwrite(fd_, data, length, static_cast<off_t>(at)) == static_cast<ssize_t>(length);
  }
  uint64_t Size() override {
    struct stat info {};
    return ::fstat(fd_, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
  }
  bool Resize(uint64_t size) override {
    ++writes_;
    return ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
  }
  bool Close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return true;
  }

 private:
  int fd_;
  int& writes_;
};

class CountingProvider : public RWFileProvider {
 public:
  CountingProvider() : before_(RWSetFileProvider(this)) {}
  ~CountingProvider() override { RWSetFileProvider(before_); }
  std::unique_ptr<RWFileMedium> Open(const std::string& path, RWFile::Mode mode) override {
    if (mode != RWFile::Mode::kOpenExisting) return nullptr;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    return fd < 0 ? nullptr : std::make_unique<CountingMedium>(fd, writes);
  }
  bool Remove(const std::string& path) override { return ::unlink(path.c_str()) == 0; }
  int writes = 0;

 private:
  RWFileProvider* before_;
};

}  // namespace

class DiskStoreTest : public StoreTest {
 protected:
  std::string path_ = NewPath();
  MPersistentCompositeOnDisk store_{Wide(path_), 1, 0};

  // Puts damaged file bytes back and checks the store refuses to read them.
  void ExpectDamageRefused(const std::vector<uint8_t>& bytes, int32_t id) {
    {
      RWFile file(path_, RWFile::Mode::kOpenExisting);
      file.Write(bytes.data(), bytes.size());
    }
    GCountedPtr out;
    store_.PeekById(out, id);
    EXPECT_FALSE(out);
    EXPECT_NE(store_.GetError(), 0);
  }
};

TEST_F(DiskStoreTest, ALeafComesBackEqualOnceByClassId) {
  auto* leaf = Leaf(7, 42, "text");
  int32_t serial = leaf->GetSerialNumber();
  GCountedPtr original(leaf->DeepCopy());
  store_.Store(leaf);  // nobody held it: freed once written
  EXPECT_EQ(store_.Count(), 1u);

  GCountedPtr out;
  store_.TakeByClassId(out, GTestLeaf::kClassId);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->GetSerialNumber(), serial);
  EXPECT_TRUE(out->IsDeepEqual(original.Get()));
  EXPECT_EQ(store_.Count(), 0u);
  store_.TakeByClassId(out, GTestLeaf::kClassId);
  EXPECT_FALSE(out);
}

TEST_F(DiskStoreTest, HeldObjectsStayWithTheirHolders) {
  int live = GTestLeaf::live;
  {
    GCountedPtr held(Leaf(1, 1));
    store_.Store(held.Get());
    EXPECT_EQ(held->GetReferenceCount(), 0);
    store_.Store(Leaf(2, 2));
  }
  EXPECT_EQ(GTestLeaf::live, live);
}

TEST_F(DiskStoreTest, ACompositeComesBackWithItsChildrenInOrder) {
  auto* composite = new MPersistentComposite(5);
  for (int i = 0; i < 3; ++i) composite->Insert(Leaf(10 + i, i));
  int32_t serial = composite->GetSerialNumber();
  store_.Store(composite);
  EXPECT_EQ(store_.Count(), 3u);
  EXPECT_EQ(store_.GetImp()->TopLevelCount(), 1u);

  GCountedPtr out;
  store_.TakeByClassId(out, MPersistentComposite::kClassId);
  auto* back = out.As<MPersistentComposite>();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetId(), 5);
  EXPECT_EQ(back->GetSerialNumber(), serial);
  ASSERT_EQ(back->Count(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(static_cast<GTestLeaf*>(back->At(i))->value_, static_cast<int32_t>(i));
  EXPECT_EQ(store_.Count(), 0u);
}

TEST_F(DiskStoreTest, ACompositeSubclassKeepsItsOwnFieldsAndAChildCanBeTakenAlone) {
  auto* group = new GTestGroup(3, 0x00FF00);
  group->Insert(Leaf(1, 10));
  group->Insert(Leaf(2, 20));
  store_.Store(group);

  // A child taken by class id leaves the composite's record in the index.
  GCountedPtr child;
  store_.TakeById(child, 2);
  ASSERT_TRUE(child);
  EXPECT_EQ(AsLeaf(child)->value_, 20);
  EXPECT_EQ(store_.Count(), 1u);
  EXPECT_EQ(store_.GetImp()->TopLevelCount(), 1u);

  GCountedPtr out;
  store_.PeekByClassId(out, GTestGroup::kClassId);
  auto* back = out.As<GTestGroup>();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->colour_, 0x00FF00);
  ASSERT_EQ(back->Count(), 1u);
  EXPECT_EQ(static_cast<GTestLeaf*>(back->At(0))->value_, 10);
}

TEST_F(DiskStoreTest, PeeksAreSeparateCopiesAndTakeNothing) {
  store_.Store(Leaf(4, 40));
  GCountedPtr first;
  GCountedPtr second;
  store_.PeekById(first, 4);
  store_.FindHandleById(second, 4);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.Get(), second.Get());
  EXPECT_TRUE(first->IsDeepEqual(second.Get()));
  EXPECT_EQ(store_.Count(), 1u);
  store_.PeekById(first, 5);
  EXPECT_FALSE(first);
}

TEST_F(DiskStoreTest, AnObjectAndItsCopyAreStoredSideBySide) {
  auto* leaf = Leaf(1, 100);
  GCountedPtr copy(static_cast<MPersistentComponent*>(leaf->copy()));
  static_cast<GTestLeaf*>(copy.Get())->value_ = 200;
  ASSERT_EQ(copy->GetSerialNumber(), leaf->GetSerialNumber());
  store_.Store(leaf);
  store_.Store(copy.Get());
  store_.Store(Leaf(1, 300));
  EXPECT_EQ(Values(store_), (std::vector<int32_t>{100, 200, 300}));

  // Taking one leaves the other readable: their blocks are bound under different keys.
  GCountedPtr out;
  store_.TakeEqual(out, copy.Get());
  EXPECT_EQ(AsLeaf(out)->value_, 100);
  EXPECT_EQ(Values(store_), (std::vector<int32_t>{200, 300}));
  store_.Close();
  EXPECT_EQ(Values(store_), (std::vector<int32_t>{200, 300}));
  store_.TakeEqual(out, copy.Get());
  EXPECT_EQ(AsLeaf(out)->value_, 200);
  store_.TakeEqual(out, copy.Get());
  EXPECT_FALSE(out);
  EXPECT_EQ(store_.GetError(), 0);
}

TEST_F(DiskStoreTest, ReplacingKeepsThePlace) {
  for (int i = 1; i <= 3; ++i) store_.Store(Leaf(i, i));
  EXPECT_EQ(store_.ReplaceStoredById(2, Leaf(8, 20)), 1);
  EXPECT_EQ(Values(store_), (std::vector<int32_t>{1, 20, 3}));
  EXPECT_EQ(store_.ReplaceStoredByClassId(GTestLeaf::kClassId, Leaf(9, 10)), 1);
  EXPECT_EQ(Values(store_), (std::vector<int32_t>{10, 20, 3}));
  EXPECT_EQ(store_.ReplaceStoredById(77, Leaf(9, 0)), 0);
  GCountedPtr probe;
  store_.PeekById(probe, 3);
  EXPECT_EQ(store_.ReplaceEqual(probe.Get(), Leaf(3, 30)), 1);
  EXPECT_EQ(Values(store_), (std::vector<int32_t>{10, 20, 30}));
  EXPECT_EQ(store_.Count(), 3u);
}

// Objects of hundreds of kilobytes (spooled images) move straight between the
// object and their block; among small ones they come back whole after
// replacing (a block freed and filled again), reopening and taking.
TEST_F(DiskStoreTest, LargeObjectsComeBackWholeAmongSmallOnes) {
  auto large = [](size_t extra, char fill) {
    std::string text(300 * 1024 + extra, fill);
    text.front() = '<';
    text.back() = '>';
    return text;
  };
  store_.Store(Leaf(1, 1, "small"));
  store_.Store(Leaf(2, 2, large(1, 'x')));
  store_.Store(Leaf(3, 3, "c"));
  store_.Store(Leaf(4, 4, large(7, 'y')));
  EXPECT_EQ(store_.ReplaceStoredById(2, Leaf(2, 20, large(3, 'z'))), 1);
  EXPECT_EQ(store_.ReplaceStoredById(3, Leaf(3, 30, large(0, 'w'))), 1);
  store_.Close();
  EXPECT_EQ(Values(store_), (std::vector<int32_t>{1, 20, 30, 4}));
  GCountedPtr out;
  store_.PeekById(out, 2);
  ASSERT_TRUE(out);
  EXPECT_EQ(AsLeaf(out)->text_, large(3, 'z'));
  store_.TakeById(out, 4);
  ASSERT_TRUE(out);
  EXPECT_EQ(AsLeaf(out)->text_, large(7, 'y'));
  store_.PeekById(out, 3);
  ASSERT_TRUE(out);
  EXPECT_EQ(AsLeaf(out)->text_, large(0, 'w'));
  store_.PeekById(out, 1);
  ASSERT_TRUE(out);
  EXPECT_EQ(AsLeaf(out)->text_, "small");
  EXPECT_EQ(store_.Count(), 3u);
  EXPECT_EQ(store_.GetError(), 0);
}

// A block holds exactly the bytes the object writes to any file-store
// stream: small ones, one that outgrows the store's buffer part way through
// its fields, and small ones again after it.
TEST_F(DiskStoreTest, BlocksHoldTheObjectsFileStoreBytes) {
  const std::string texts[] = {"a", std::string(5000, 'g'), "", std::string(100 * 1024, 'h'), "after"};
  for (int i = 0; i < 5; ++i) store_.Store(Leaf(i + 1, 7 * i, texts[i]));
  MPersistentCompositeOnDiskImp* imp = store_.GetImp();
  for (int i = 0; i < 5; ++i) {
    RWVectorSink sink;
    RWFileStoreOStream stream(sink);
    GTestLeaf leaf(i + 1, 7 * i, texts[i]);
    leaf.SetSerialNumber(imp->TopLevelRecord(static_cast<size_t>(i))->GetSerialNumber());
    RWWriteObject(stream, &leaf);
    const std::vector<uint8_t>& expected = sink.Bytes();
    int32_t offset = 0;
    uint32_t length = 0;
    ASSERT_TRUE(imp->GetBTree()->Find(GDiskBTree::HexKey(imp->TopLevelRecord(static_cast<size_t>(i))->GetSequence()),
                                      &offset));
    ASSERT_TRUE(imp->GetFileManager()->DataLength(offset, &length));
    ASSERT_GE(length, expected.size()) << i;
    std::vector<uint8_t> block(expected.size());
    ASSERT_TRUE(imp->GetFileManager()->Read(offset, block.data(), static_cast<uint32_t>(block.size())));
    EXPECT_EQ(block, expected) << i;
  }
}

// The size at which an object moves in place (256 KB written) is its
// written length: one byte short goes through the store's buffer, and both
// sides of the line come back whole, also among small objects written after.
TEST_F(DiskStoreTest, ObjectsAroundTheInPlaceSizeComeBackWhole) {
  auto written = [](const MPersistentComponent& object) {
    RWVectorSink sink;
    RWFileStoreOStream stream(sink);
    RWWriteObject(stream, &object);
    return sink.Bytes().size();
  };
  const size_t inPlace = 256 * 1024;
  const size_t overhead = written(GTestLeaf(1, 1, std::string(inPlace, 'o'))) - inPlace;
  const int deltas[] = {-2, -1, 0, 1, 2};
  auto textOf = [&](int delta) {
    return std::string(static_cast<size_t>(static_cast<long>(inPlace - overhead) + delta), static_cast<char>('k' + delta));
  };
  for (int delta : deltas) {
    ASSERT_EQ(written(GTestLeaf(10 + delta, delta, textOf(delta))), inPlace + static_cast<size_t>(delta + 2) - 2);
    store_.Store(Leaf(10 + delta, delta, textOf(delta)));
    store_.Store(Leaf(20 + delta, delta, "after"));
  }
  // Blocks written in place keep room behind them for a rewrite.
  MPersistentCompositeOnDiskImp* imp = store_.GetImp();
  for (size_t i = 0; i < 5; ++i) {
    int32_t offset = 0;
    uint32_t length = 0;
    ASSERT_TRUE(imp->GetBTree()->Find(GDiskBTree::HexKey(imp->TopLevelRecord(2 * i)->GetSequence()), &offset));
    ASSERT_TRUE(imp->GetFileManager()->DataLength(offset, &length));
    EXPECT_EQ(length >= inPlace + 4096 + static_cast<size_t>(deltas[i] + 2) - 2, deltas[i] >= 0) << deltas[i];
    EXPECT_LT(length, inPlace + 8192);
  }
  store_.Close();
  for (int delta : deltas) {
    const std::string text = textOf(delta);
    GCountedPtr out;
    store_.PeekById(out, 10 + delta);
    ASSERT_TRUE(out) << delta;
    EXPECT_TRUE(AsLeaf(out)->text_ == text) << delta;
    store_.TakeById(out, 20 + delta);
    ASSERT_TRUE(out) << delta;
    EXPECT_EQ(AsLeaf(out)->text_, "after");
  }
  EXPECT_EQ(store_.GetError(), 0);
}

// Writing a changed page back (the same size again) reuses the block it had:
// the file does not grow by a page each time.
TEST_F(DiskStoreTest, ReplacingALargeObjectReusesItsBlock) {
  const std::string pixels(400 * 1024, 'p');
  store_.Store(Leaf(1, 1, "start"));
  store_.Store(Leaf(2, 2, pixels));
  store_.Store(Leaf(3, 3, "end"));
  store_.Close();
  const uintmax_t size = std::filesystem::file_size(path_);
  for (int round = 0; round < 3; ++round) {
    std::unique_ptr<MPersistentCompositeOnDiskIterator> walk(
        static_cast<MPersistentCompositeOnDiskIterator*>(store_.CreateIterator()));
    while (walk->Advance())
      if (AsLeaf(GCountedPtr(walk->Current()))->value_ == 2) EXPECT_EQ(walk->ReplaceCurrent(Leaf(2, 2, pixels)), 1);
    walk.reset();
    store_.Close();
  }
  EXPECT_LE(std::filesystem::file_size(path_), size + 4096);
  EXPECT_EQ(Values(store_), (std::vector<int32_t>{1, 2, 3}));
  // Bytes that differ in one place only (in the middle and in the last,
  // shorter, run) are written back all the same.
  std::string changed = pixels;
  changed[200 * 1024 + 5] = 'q';
  changed[changed.size() - 2] = 'r';
  EXPECT_EQ(store_.ReplaceStoredById(2, Leaf(2, 2, changed)), 1);
  store_.Close();
  GCountedPtr out;
  store_.PeekById(out, 2);
  ASSERT_TRUE(out);
  EXPECT_TRUE(AsLeaf(out)->text_ == changed);
  EXPECT_EQ(store_.GetError(), 0);
}

// A large block whose stored length reaches past its end (into the next
// block) fails the read instead of taking the next block's bytes.
TEST_F(DiskStoreTest, ALargeBlockIsNeverReadPastItsEnd) {
  const uint32_t length = 300 * 1024;
  store_.Store(Leaf(1, 1, std::string(length, 'x')));
  store_.Store(Leaf(2, 2, std::string(length, 'y')));
  store_.Close();
  std::vector<uint8_t> bytes = FileBytes(path_);
  const uint8_t le[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                         static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
  auto at = std::search(bytes.begin(), bytes.end(), le, le + 4);
  ASSERT_NE(at, bytes.end());
  at[2] = static_cast<uint8_t>(at[2] + 1);  // 64 KB more than the block holds
  ExpectDamageRefused(bytes, 1);
}

// Takes by id in an arbitrary order, with records emptied out of the middle
// (past the point where their places are compacted), a composite early on
// whose child shares an id with a later leaf, and a reopen halfway.
TEST_F(DiskStoreTest, TakesByArbitraryIdsFindTheFirstMatchInStoringOrder) {
  auto* group = new GTestGroup(1000, 1);
  group->Insert(Leaf(150, -150));
  store_.Store(group);
  std::vector<int32_t> expected;
  for (int id = 1; id <= 300; ++id) {
    store_.Store(Leaf(id, id));
    expected.push_back(id);
  }
  // The composite's child comes first in storing order.
  GCountedPtr out;
  store_.TakeById(out, 150);
  ASSERT_TRUE(out);
  EXPECT_EQ(AsLeaf(out)->value_, -150);

  std::vector<int32_t> order(expected);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (size_t i = 0; i < order.size(); ++i) {
    store_.TakeById(out, order[i]);
    ASSERT_TRUE(out) << order[i];
    EXPECT_EQ(AsLeaf(out)->value_, order[i]);
    expected.erase(std::find(expected.begin(), expected.end(), order[i]));
    if (i == 200) {
      store_.Close();
      std::vector<int32_t> values = Values(store_);
      ASSERT_EQ(values.size(), expected.size() + 1);  // the emptied group first
      EXPECT_EQ(std::vector<int32_t>(values.begin() + 1, values.end()), expected);
    }
  }
  store_.TakeById(out, 150);
  EXPECT_FALSE(out);
  EXPECT_EQ(store_.GetImp()->TopLevelCount(), 1u);
  EXPECT_EQ(store_.GetError(), 0);
}

TEST_F(DiskStoreTest, HandlesOnOneFileShareTheStore) {
  MPersistentCompositeOnDisk other(Wide(path_), 0, 0);
  EXPECT_EQ(other.GetImp(), store_.GetImp());
  store_.Store(Leaf(1, 11));
  GCountedPtr out;
  other.PeekById(out, 1);
  ASSERT_TRUE(out);
  store_.Close();
  other.Store(Leaf(2, 22));
  EXPECT_EQ(Values(other), (std::vector<int32_t>{11, 22}));
  EXPECT_EQ(Values(store_), (std::vector<int32_t>{11, 22}));
}

// A closed file that only its handle names can wait parked: the handle then
// names no file and its going deletes nothing; a handle made from the parked
// facts reads back what was stored, knows without opening which classes the
// file lacks, and deletes the file with the delete flag. A file still open or
// named by another handle is never parked, and a parked file dropped unread
// is deleted.
TEST_F(DiskStoreTest, AParkedFileWaitsWithoutItsHandleAndComesBackWhole) {
  const std::string path = NewPath();
  auto page = std::make_unique<MPersistentCompositeOnDisk>(Wide(path), 1, 0);
  page->Store(Leaf(1, 11));
  page->Store(Leaf(2, 22));
  MParkedStoreFile parked;
  EXPECT_FALSE(page->Park(parked)) << "an open handle";
  page->Close();
  {
    MPersistentCompositeOnDisk other(Wide(path), 0, 0);
    other.Close();
    EXPECT_FALSE(page->Park(parked)) << "a file another handle names";
  }
  ASSERT_TRUE(page->Park(parked));
  EXPECT_EQ(page->GetFileName(), "");
  // The parked handle goes, with its delete flag: the file stays.
  page.reset();
  ASSERT_TRUE(Exists(path));
  {
    MPersistentCompositeOnDisk back(path, parked, 1);
    EXPECT_EQ(parked.classSets, nullptr);
    EXPECT_TRUE(back.IsClosedSound());
    EXPECT_TRUE(back.SurelyLacks(GTestLeaf::kClassId + 1));
    EXPECT_FALSE(back.SurelyLacks(GTestLeaf::kClassId));
    EXPECT_EQ(Values(back), (std::vector<int32_t>{11, 22}));
    EXPECT_EQ(back.GetError(), 0);
  }
  EXPECT_FALSE(Exists(path)) << "the delete flag of the handle made from it";

  const std::string dropped = NewPath();
  {
    MPersistentCompositeOnDisk page(Wide(dropped), 1, 0);
    page.Store(Leaf(3, 33));
    page.Close();
    ASSERT_TRUE(page.Park(parked));
  }
  ASSERT_TRUE(Exists(dropped));
  MPersistentCompositeOnDisk::DropParked(dropped, parked);
  EXPECT_FALSE(Exists(dropped));
}

TEST_F(DiskStoreTest, ObjectsSurviveCloseAndReopenCycles) {
  std::vector<int32_t> expected;
  for (int cycle = 0; cycle < 5; ++cycle) {
    for (int i = 0; i < 3; ++i) {
      store_.Store(Leaf(cycle, cycle * 10 + i));
      expected.push_back(cycle * 10 + i);
    }
    GCountedPtr out;
    store_.TakeById(out, cycle);
    expected.erase(std::find(expected.begin(), expected.end(), cycle * 10));
    store_.Close();
    EXPECT_EQ(store_.GetState(), MPersistentCompositeOnDisk::kClosed);
    EXPECT_EQ(Values(store_), expected);
  }
  EXPECT_EQ(store_.GetError(), 0);
}

// Blocks are found through the places the store keeps of them as well as
// through the B-tree: with keys of one to three digits over many leaves, after
// takes, replacements and stores, with and without a reopening in between,
// every object reads back, walked in order and peeked from the end.
TEST_F(DiskStoreTest, ManyRecordsReadBackThroughChangesAndReopenings) {
  std::vector<std::pair<int32_t, int32_t>> model;  // id and value, in storing order
  int32_t nextId = 1;
  auto store = [&](int count) {
    for (int i = 0; i < count; ++i, ++nextId) {
      store_.Store(Leaf(nextId, nextId * 3, std::string(static_cast<size_t>(nextId % 9), 'm')));
      model.emplace_back(nextId, nextId * 3);
    }
  };
  store(700);
  std::mt19937 random(23);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    if (round % 2 == 0) store_.Close();
    for (size_t i = model.size(); i-- > 0;) {
      if (i % 5 != 0) continue;
      GCountedPtr out;
      store_.PeekById(out, model[i].first);
      ASSERT_TRUE(out) << model[i].first;
      EXPECT_EQ(AsLeaf(out)->value_, model[i].second);
    }
    if (round % 3 == 1) store_.Close();
    for (int i = 0; i < 40; ++i) {
      const size_t at = random() % model.size();
      GCountedPtr out;
      store_.TakeById(out, model[at].first);
      ASSERT_TRUE(out);
      EXPECT_EQ(AsLeaf(out)->value_, model[at].second);
      model.erase(model.begin() + static_cast<ptrdiff_t>(at));
    }
    for (int i = 0; i < 30; ++i) {
      auto& entry = model[random() % model.size()];
      entry.second = -entry.second - round;
      EXPECT_EQ(store_.ReplaceStoredById(entry.first, Leaf(entry.first, entry.second)), 1);
    }
    store(50);
    std::vector<int32_t> expected;
    for (const auto& entry : model) expected.push_back(entry.second);
    ASSERT_EQ(Values(store_), expected);
  }
  store_.Close();
  EXPECT_EQ(store_.GetError(), 0);
}

// A reopened store finds its blocks again through its B-tree and the places
// it keeps: whatever happened to the file in between (read only, changed and
// closed again, grown behind the store's back, emptied and refilled), every
// object reads back, taken from the end as a reversed page is.
TEST_F(DiskStoreTest, ObjectsReadBackAfterEachKindOfReopening) {
  enum class Between { kNothing, kRead, kChanged, kGrown, kEmptiedAndRefilled };
  for (Between between : {Between::kNothing, Between::kRead, Between::kChanged, Between::kGrown,
                          Between::kEmptiedAndRefilled}) {
    SCOPED_TRACE(static_cast<int>(between));
    const std::string path = NewPath("reopen");
    MPersistentCompositeOnDisk store(Wide(path), 1, 0);
    std::vector<int32_t> ids;
    auto fill = [&](int32_t first, int32_t count) {
      for (int32_t id = first; id < first + count; ++id) {
        store.Store(Leaf(id, id * 7, std::string(static_cast<size_t>(id % 13), 'p')));
        ids.push_back(id);
      }
    };
    fill(1, 600);
    store.Close();
    GCountedPtr out;
    switch (between) {
      case Between::kNothing: break;
      case Between::kRead:
        EXPECT_EQ(Values(store).size(), ids.size());
        store.Close();
        break;
      case Between::kChanged:
        store.TakeById(out, 300);
        ids.erase(std::find(ids.begin(), ids.end(), 300));
        EXPECT_EQ(store.ReplaceStoredById(17, Leaf(17, 17 * 7, std::string(90, 'q'))), 1);
        fill(1000, 40);
        store.Close();
        break;
      case Between::kGrown: {
        std::ofstream(path, std::ios::binary | std::ios::app).put('\0');
        break;
      }
      case Between::kEmptiedAndRefilled:
        store.Clear();
        ids.clear();
        fill(2000, 300);
        store.Close();
        break;
    }
    for (size_t i = ids.size(); i-- > 0;) {
      store.TakeById(out, ids[i]);
      ASSERT_TRUE(out) << ids[i];
      EXPECT_EQ(AsLeaf(out)->value_, ids[i] * 7);
    }
    EXPECT_EQ(store.Count(), 0u);
    store.Close();
    EXPECT_EQ(store.GetError(), 0);
  }
}

// A file too large to come into the file's cache whole is read back a few
// pages at a time, so B-tree nodes may lie across two runs of the cache.
// Peeked in random order after a reopening, and walked after another, every
// object reads back.
TEST_F(DiskStoreTest, ALargeFilesTreeReadsBackInAnyOrder) {
  constexpr int32_t kCount = 4000;
  for (int32_t id = 1; id <= kCount; ++id)
    store_.Store(Leaf(id, id * 5, std::string(static_cast<size_t>(200 + id % 97), 'n')));
  store_.Close();
  ASSERT_GT(std::filesystem::file_size(path_), 1024u * 1024u);
  std::vector<int32_t> ids(kCount);
  for (int32_t i = 0; i < kCount; ++i) ids[static_cast<size_t>(i)] = i + 1;
  std::shuffle(ids.begin(), ids.end(), std::mt19937(5));
  for (int32_t id : ids) {
    GCountedPtr out;
    store_.PeekById(out, id);
    ASSERT_TRUE(out) << id;
    EXPECT_EQ(AsLeaf(out)->value_, id * 5);
  }
  store_.Close();
  const std::vector<int32_t> values = Values(store_);
  ASSERT_EQ(values.size(), static_cast<size_t>(kCount));
  for (int32_t i = 0; i < kCount; ++i) EXPECT_EQ(values[static_cast<size_t>(i)], (i + 1) * 5);
  store_.Close();
  EXPECT_EQ(store_.GetError(), 0);
}

// Replaying a page file reads it; a store whose records did not change
// writes nothing when it closes, and its file reads back as before.
TEST_F(DiskStoreTest, AStoreOpenedOnlyToBeReadClosesWithoutWriting) {
  auto* group = new GTestGroup(100, 3);
  group->Insert(Leaf(101, 1));
  store_.Store(group);
  for (int32_t id = 1; id <= 40; ++id) store_.Store(Leaf(id, id, std::string(static_cast<size_t>(id), 'r')));
  GCountedPtr out;
  store_.TakeById(out, 7);
  store_.Close();
  const std::vector<uint8_t> before = FileBytes(path_);
  {
    CountingProvider provider;
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(Values(store_).size(), 40u);
      store_.PeekById(out, 101);
      ASSERT_TRUE(out);
      store_.FindHandleByClassId(out, GTestGroup::kClassId);
      ASSERT_TRUE(out);
      EXPECT_EQ(store_.Count(), 40u);
      store_.Close();
      EXPECT_EQ(store_.GetError(), 0);
    }
    EXPECT_EQ(provider.writes, 0);
    // The first change after a reopen is written as always.
    store_.Store(Leaf(50, 50));
    store_.Close();
    EXPECT_GT(provider.writes, 0);
  }
  EXPECT_NE(FileBytes(path_), before);
  std::vector<int32_t> values = Values(store_);
  ASSERT_EQ(values.size(), 41u);
  EXPECT_EQ(values.back(), 50);
  EXPECT_EQ(store_.GetError(), 0);
}

// The index read at a reopen goes back to the free list with the first change
// of each kind, so a store reopened and changed many times keeps its size.
TEST_F(DiskStoreTest, ReopenedStoresChangedEachWayDoNotGrow) {
  for (int32_t id = 1; id <= 30; ++id) store_.Store(Leaf(id, id, std::string(20, 'g')));
  store_.Close();
  std::vector<uint64_t> sizes;
  for (int cycle = 0; cycle < 40; ++cycle) {
    GCountedPtr out;
    // Each cycle's first change is another operation.
    switch (cycle % 5) {
      case 0: store_.Store(Leaf(1000 + cycle, cycle)); break;
      case 1: store_.TakeById(out, 1000 + cycle - 1); break;
      case 2: store_.ReplaceStoredById(5, Leaf(5, cycle, std::string(20, 'g'))); break;
      case 3: {
        std::unique_ptr<MComponentIterator> walk(store_.CreateIterator());
        ASSERT_TRUE(walk->Advance());
        auto* iterator = static_cast<MPersistentCompositeOnDiskIterator*>(walk.get());
        EXPECT_EQ(iterator->ReplaceCurrent(Leaf(1, cycle, std::string(20, 'g'))), 1);
        break;
      }
      case 4: {
        store_.Store(Leaf(2000, cycle));
        store_.Close();
        std::unique_ptr<MComponentIterator> walk(store_.CreateIterator());
        auto* iterator = static_cast<MPersistentCompositeOnDiskIterator*>(walk.get());
        while (iterator->Advance() && AsLeaf(GCountedPtr(iterator->Current()))->GetId() != 2000) {
        }
        iterator->TakeCurrent(out);
        ASSERT_TRUE(out);
        break;
      }
    }
    store_.Close();
    ASSERT_EQ(store_.GetError(), 0) << cycle;
    sizes.push_back(PlainBytes(path_).size());
  }
  EXPECT_EQ(Values(store_).size(), 30u);
  // Each change leaves an index behind if the old one is not given back.
  EXPECT_EQ(sizes.back(), sizes[9]);
}

// Clearing starts the sequence numbers again: a block found before the clear
// is never mistaken for the new block under the same number.
TEST_F(DiskStoreTest, AfterClearingObjectsUnderReusedNumbersReadBack) {
  store_.Store(Leaf(1, 1, std::string(300, 'o')));
  MPersistentCompositeOnDiskImp* imp = store_.GetImp();
  EXPECT_FALSE(imp->IsLargeLeafAt(0));
  GCountedPtr out;
  store_.PeekById(out, 1);
  ASSERT_TRUE(out);
  store_.Clear();
  store_.Store(Leaf(2, 2, std::string(10, 'n')));
  EXPECT_EQ(imp->TopLevelRecord(0)->GetSequence(), 1u);
  store_.PeekById(out, 2);
  ASSERT_TRUE(out);
  EXPECT_EQ(AsLeaf(out)->text_, std::string(10, 'n'));
  EXPECT_EQ(store_.GetError(), 0);
}

TEST_F(DiskStoreTest, ClearingEmptiesTheStoreAndItsFile) {
  for (int i = 0; i < 50; ++i) store_.Store(Leaf(i, i, std::string(100, 'x')));
  store_.Clear();
  EXPECT_EQ(store_.Count(), 0u);
  EXPECT_EQ(FileBytes(path_).size(), 324u);
  store_.Store(Leaf(1, 1));
  store_.Close();
  EXPECT_EQ(Values(store_), (std::vector<int32_t>{1}));
}

TEST_F(DiskStoreTest, ANestedStoreIsSearchedThroughItsProxy) {
  std::string innerPath = NewPath("inner");
  auto* inner = new MPersistentCompositeOnDisk(Wide(innerPath), 1, 77);
  inner->Store(Leaf(1, 5));
  inner->Store(Leaf(2, 6));
  store_.Store(Leaf(3, 7));
  store_.Store(inner);  // the proxy keeps a handle of its own
  EXPECT_EQ(store_.Count(), 2u);

  GCountedPtr out;
  store_.TakeById(out, 2);  // passed on to the nested store
  ASSERT_TRUE(out);
  EXPECT_EQ(AsLeaf(out)->value_, 6);
  store_.PeekById(out, 1);
  EXPECT_EQ(AsLeaf(out)->value_, 5);
  // Replacing by object never reaches into a nested store.
  EXPECT_EQ(store_.ReplaceEqual(out.Get(), Leaf(1, 50)), 0);
  EXPECT_EQ(store_.ReplaceStoredById(1, Leaf(1, 51)), 1);
  store_.PeekById(out, 1);
  EXPECT_EQ(AsLeaf(out)->value_, 51);

  // The handle itself is taken by its class id, still open on the nested store.
  store_.TakeByClassId(out, MPersistentCompositeOnDisk::kClassId);
  auto* handle = out.As<MPersistentCompositeOnDisk>();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->GetId(), 77);
  EXPECT_EQ(handle->GetFileName(), innerPath);
  EXPECT_EQ(handle->Count(), 1u);
  out.Release();
  EXPECT_FALSE(Exists(innerPath));
}

// A walk passes records unread under one look at the store and stops at the
// first one its step does not pass: reading it, or just before it, so that
// the next walk reaches it again. Leaves, a composite and a nested store,
// each answered as the case says the first time the step sees it ('p' pass,
// 'l' load, 'b' stop before; a record seen again is loaded).
TEST_F(DiskStoreTest, AWalkPassesRecordsAndStopsAtOrJustBeforeTheFirstItMustNotPass) {
  store_.Store(Leaf(1, 10));
  auto* group = new MPersistentComposite(2);
  group->Insert(Leaf(21, 0));
  store_.Store(group);
  store_.Store(Leaf(3, 30));
  auto* inner = new MPersistentCompositeOnDisk(Wide(NewPath("inner")), 1, 4);
  inner->Store(Leaf(41, 0));
  store_.Store(inner);
  store_.Store(Leaf(5, 50));
  using Step = MPersistentCompositeOnDiskIterator::Step;
  struct Case {
    const char* steps;
    // Each stop: B and the record's id, or L, the id of the object read and
    // whether the record after it is a leaf (+) or not (-); '.' the end.
    const char* walked;
  };
  const Case cases[] = {
      {"ppppp", "."},
      {"lllll", "L1- L2+ L3- L4+ L5- ."},
      {"pbplp", "B2 L2+ L4+ ."},
      {"bpppb", "B1 L1- B5 L5- ."},
      {"ppbpp", "B3 L3- ."},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.steps);
    std::unique_ptr<MComponentIterator> walk(store_.CreateIterator());
    auto& records = static_cast<MPersistentCompositeOnDiskIterator&>(*walk);
    std::vector<bool> seen(6, false);
    std::string walked;
    int32_t stop = 0;
    auto step = [&](const GRecord* record) {
      const int32_t id = record->GetId();
      stop = id;
      const char answer = seen[id] ? 'l' : test.steps[id - 1];
      seen[id] = true;
      return answer == 'p' ? Step::kPass : answer == 'l' ? Step::kLoad : Step::kBefore;
    };
    RWClassID next = 1;
    while (records.AdvanceWhile(step, &next)) {
      if (records.Current() == nullptr) {
        walked += "B" + std::to_string(stop) + " ";
        continue;
      }
      EXPECT_EQ(records.Current()->GetId(), stop);
      walked += "L" + std::to_string(stop) + (next == GTestLeaf::kClassId ? "+ " : next == 0 ? "- " : "? ");
    }
    walked += ".";
    EXPECT_EQ(walked, test.walked);
    // At the end the step is asked nothing more.
    EXPECT_FALSE(records.AdvanceWhile([](const GRecord*) -> Step { ADD_FAILURE(); return Step::kLoad; }));
  }
}

// A closed store tells which classes its file surely lacks, at any depth, as
// its last close left it; it knows nothing while open, nor past a nested store.
TEST_F(DiskStoreTest, AClosedStoreKnowsWhichClassesItLacks) {
  constexpr RWClassID kLeaf = GTestLeaf::kClassId;
  constexpr RWClassID kGroup = GTestGroup::kClassId;
  constexpr RWClassID kPlain = MPersistentComposite::kClassId;
  auto* group = new GTestGroup(1, 1);
  auto* plain = new MPersistentComposite(2);
  plain->Insert(Leaf(3, 3));
  group->Insert(plain);
  store_.Store(group);
  EXPECT_FALSE(store_.SurelyLacks(kPlain));  // open: not known
  store_.Close();
  EXPECT_FALSE(store_.SurelyLacks(kGroup));
  EXPECT_FALSE(store_.SurelyLacks(kPlain));
  EXPECT_FALSE(store_.SurelyLacks(kLeaf));  // two levels down
  EXPECT_TRUE(store_.SurelyLacks(MPersistentCompositeOnDisk::kClassId));

  GCountedPtr out;
  store_.TakeById(out, 3);
  EXPECT_FALSE(store_.SurelyLacks(kLeaf));
  store_.Close();
  EXPECT_TRUE(store_.SurelyLacks(kLeaf));
  // A store only read closes knowing what its last close found.
  store_.PeekById(out, 1);
  ASSERT_NE(out.Get(), nullptr);
  EXPECT_FALSE(store_.SurelyLacks(kGroup));  // open
  store_.Close();
  EXPECT_TRUE(store_.SurelyLacks(kLeaf));
  EXPECT_FALSE(store_.SurelyLacks(kGroup));
  EXPECT_FALSE(store_.SurelyLacks(kPlain));
  EXPECT_TRUE(store_.SurelyLacks(MPersistentCompositeOnDisk::kClassId));
  // Another handle holding the store open: only the open store can tell.
  {
    MPersistentCompositeOnDisk other(Wide(path_), 0, 0);
    other.Store(Leaf(4, 4));
    EXPECT_TRUE(store_.GetState() == MPersistentCompositeOnDisk::kClosed);
    EXPECT_FALSE(store_.SurelyLacks(kLeaf));
    EXPECT_FALSE(store_.SurelyLacks(0x7777));
  }
  EXPECT_FALSE(store_.SurelyLacks(kLeaf));
  EXPECT_TRUE(store_.SurelyLacks(0x7777));

  std::string innerPath = NewPath("inner");
  store_.Store(new MPersistentCompositeOnDisk(Wide(innerPath), 1, 9));
  store_.Close();
  EXPECT_FALSE(store_.SurelyLacks(0x7777));  // the nested store might hold one
}

// A closed store also tells which classes it holds only as plain top-level
// records, with the sequence number its next record gets: as its last
// close left it, whether that close wrote or only read.
TEST_F(DiskStoreTest, AClosedStoreKnowsWhichClassesLieOnlyAtItsTop) {
  constexpr RWClassID kLeaf = GTestLeaf::kClassId;
  constexpr RWClassID kGroup = GTestGroup::kClassId;
  store_.Store(Leaf(1, 1));
  store_.Store(Leaf(2, 2));
  uint32_t next = 0;
  EXPECT_FALSE(store_.SurelyPlainAtTop(kLeaf, &next));  // open: not known
  store_.Close();
  bool present = false;
  ASSERT_TRUE(store_.SurelyPlainAtTop(kLeaf, &next, &present));
  EXPECT_EQ(next, 3u);
  EXPECT_TRUE(present);
  EXPECT_TRUE(store_.SurelyPlainAtTop(0x7777, &next, &present));  // none at all
  EXPECT_FALSE(present);
  // Only read: the same.
  GCountedPtr out;
  store_.PeekById(out, 2);
  store_.Close();
  next = 0;
  EXPECT_TRUE(store_.SurelyPlainAtTop(kLeaf, &next));
  EXPECT_EQ(next, 3u);

  // A leaf below a group, and the group itself, are read to be reached.
  auto* group = new GTestGroup(3, 3);
  group->Insert(Leaf(4, 4));
  store_.Store(group);
  store_.Close();
  EXPECT_FALSE(store_.SurelyPlainAtTop(kLeaf, &next));
  EXPECT_FALSE(store_.SurelyPlainAtTop(kGroup, &next));
  store_.TakeById(out, 3);
  store_.Close();
  ASSERT_TRUE(store_.SurelyPlainAtTop(kLeaf, &next));
  EXPECT_EQ(next, 5u);

  // A nested store might hold anything.
  store_.Store(new MPersistentCompositeOnDisk(Wide(NewPath("inner")), 1, 9));
  store_.Close();
  EXPECT_FALSE(store_.SurelyPlainAtTop(0x7777, &next));
}

// A store closed whole and untouched since is known to read back; a file
// changed from outside (another size, or gone) is not.
TEST_F(DiskStoreTest, AClosedStoreIsKnownSoundOnlyWhileItsFileIsAsItLeftIt) {
  store_.Store(Leaf(1, 1, std::string(500, 's')));
  EXPECT_FALSE(store_.IsClosedSound());  // open
  store_.Close();
  EXPECT_TRUE(store_.IsClosedSound());
  GCountedPtr out;
  store_.PeekById(out, 1);
  EXPECT_FALSE(store_.IsClosedSound());
  store_.Close();
  EXPECT_TRUE(store_.IsClosedSound());
  std::filesystem::resize_file(path_, std::filesystem::file_size(path_) - 1);
  EXPECT_FALSE(store_.IsClosedSound());
  std::filesystem::resize_file(path_, std::filesystem::file_size(path_) + 1);
  ::unlink(path_.c_str());
  EXPECT_FALSE(store_.IsClosedSound());
}

TEST_F(DiskStoreTest, AStoreNeverHoldsItself) {
  store_.Store(new MPersistentCompositeOnDisk(store_));
  EXPECT_EQ(store_.GetImp()->TopLevelCount(), 0u);
}

TEST_F(DiskStoreTest, HandlesAreNeverRestoredFromOutsideStreams) {
  for (RWClassID id : {MPersistentCompositeOnDisk::kClassId, MPersistentCompositeOnDiskImp::kClassId}) {
    RWVectorSink sink;
    RWbostream out(sink);
    if (id == MPersistentCompositeOnDisk::kClassId) {
      RWWriteObject(out, &store_);
    } else {
      RWWriteObject(out, store_.GetImp());
    }
    std::vector<uint8_t> bytes = sink.Take();
    RWMemorySource source(bytes);
    RWbistream in(source);
    EXPECT_EQ(RWReadObject(in), nullptr) << id;
    EXPECT_TRUE(in.fail());
  }
  // Nor from a file store that is not the store's own reading.
  std::string other = NewPath("plain");
  {
    RWFile file(other, RWFile::Mode::kCreateNew);
    RWWriteObject(file, &store_);
  }
  RWFile file(other, RWFile::Mode::kReadOnly);
  EXPECT_EQ(RWReadObject(file), nullptr);
  ::unlink(other.c_str());
}

TEST_F(DiskStoreTest, TheHandleSavesItsStateNameAndDeleteFlag) {
  MPersistentCompositeOnDisk handle(Wide(path_), 1, 6);
  RWVectorSink sink;
  RWbostream stream(sink);
  handle.saveGuts(stream);
  std::vector<uint8_t> expected = recordtest::Bytes()
                                      .component(6, handle.GetSerialNumber())
                                      .u32(1)
                                      .i32(1)
                                      .str(path_)
                                      .i32(1)
                                      .get();
  EXPECT_EQ(sink.Bytes(), expected);
  EXPECT_EQ(handle.binaryStoreSize(), MPersistentComponent().binaryStoreSize() + path_.size() + 16);
}

TEST_F(DiskStoreTest, ADamagedFileFailsTheStoreInsteadOfReadingGarbage) {
  store_.Store(Leaf(1, 1, "payload"));
  store_.Close();
  std::vector<uint8_t> bytes = FileBytes(path_);
  // Spoil the object's block (after the header, page and tree information).
  for (size_t i = 330; i < bytes.size() && i < 360; ++i) bytes[i] ^= 0x5A;
  ExpectDamageRefused(bytes, 1);
  store_.Store(Leaf(2, 2));  // refused from now on
}

// A store filled and emptied again and again (takes in any order, and takes
// between stores) gives its blocks back: the file stops growing after the
// first round instead of growing with every page spooled through it.
TEST_F(DiskStoreTest, AFileFilledAndEmptiedReusesItsBlocks) {
  std::mt19937 random(3);
  std::vector<uint64_t> sizes;
  for (int round = 0; round < 4; ++round) {
    std::vector<int32_t> present;
    for (int32_t id = 1; id <= 600; ++id) {
      store_.Store(Leaf(id, id, std::string(8 + random() % 120, 'p')));
      present.push_back(id);
      // Every third store is followed by a take of any stored id.
      if (id % 3 == 0) {
        size_t at = random() % present.size();
        GCountedPtr out;
        store_.TakeById(out, present[at]);
        ASSERT_TRUE(out);
        EXPECT_EQ(AsLeaf(out)->value_, present[at]);
        present.erase(present.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
    std::shuffle(present.begin(), present.end(), random);
    for (int32_t id : present) {
      GCountedPtr out;
      store_.TakeById(out, id);
      ASSERT_TRUE(out) << id;
    }
    EXPECT_EQ(store_.Count(), 0u);
    store_.Close();
    sizes.push_back(PlainBytes(path_).size());
  }
  EXPECT_EQ(store_.GetError(), 0);
  // Lengths differ by round, so later rounds may need a little more room
  // than the first; the file does not grow by a round's worth each time.
  EXPECT_LE(sizes[3], sizes[0] + sizes[0] / 8);
  EXPECT_LE(sizes[3], sizes[1] + 4096);
}

namespace {

size_t AllocatedBytes() {
#ifdef PRN_ADDRESS_SANITIZER
  return __sanitizer_get_current_allocated_bytes();
#else
  GSmallBlocks::Release();
  return mallinfo2().uordblks;
#endif
}

// Bytes the process keeps per page after `pages` stores of `records` objects
// each (leaves and groups, as a page holds graphics and their states) were
// written and closed, their handles still held as a spooled job holds them.
double KeptPerClosedPage(int pages, int records) {
  std::vector<std::unique_ptr<MPersistentCompositeOnDisk>> handles;
  handles.reserve(static_cast<size_t>(pages));
  const size_t before = AllocatedBytes();
  for (int page = 0; page < pages; ++page) {
    handles.push_back(std::make_unique<MPersistentCompositeOnDisk>(Wide(NewPath("page")), 1, 0));
    MPersistentCompositeOnDisk& store = *handles.back();
    for (int i = 0; i < records; ++i) {
      if (i % 3 != 0) {
        store.Store(Leaf(i, i));
        continue;
      }
      auto* group = new GTestGroup(i, 2);
      group->Insert(Leaf(i + 1, i));
      store.Store(group);
    }
    store.Close();
    EXPECT_EQ(store.GetError(), 0);
  }
  const size_t after = AllocatedBytes();
  return after > before ? static_cast<double>(after - before) / pages : 0.0;
}

}  // namespace

// A long job holds every spooled page closed until the end: what is kept of
// a closed page must not follow the number of objects it holds.
TEST_F(DiskStoreTest, WhatIsKeptOfAClosedPageDoesNotGrowWithItsObjects) {
  const double small = KeptPerClosedPage(16, 6);
  const double large = KeptPerClosedPage(16, 3000);
  EXPECT_LT(large - small, 256.0) << "a closed page of 6 objects keeps " << small << " bytes, of 3000 " << large;
  // And it still answers for the classes it holds.
  for (int32_t i = 0; i < 3000; ++i) store_.Store(Leaf(i, i));
  auto* group = new GTestGroup(5000, 2);
  group->Insert(Leaf(5001, 1));
  store_.Store(group);
  store_.Close();
  EXPECT_FALSE(store_.SurelyLacks(GTestLeaf::kClassId));
  EXPECT_FALSE(store_.SurelyLacks(GTestGroup::kClassId));
  EXPECT_TRUE(store_.SurelyLacks(MPersistentCompositeOnDisk::kClassId));
}

// A page's worth of varied objects (leaves of many lengths, composites with
// children, one that moves in place, a take in the middle), closed: the file
// holds the bytes it always held, however the store finds its way to them.
TEST_F(DiskStoreTest, AVariedPageClosesIntoTheBytesItAlwaysMade) {
  const auto plain = [](MPersistentComponent* object) {
    object->ClearSerialNumbers();  // serial numbers depend on the tests run before
    return object;
  };
  store_.SetPacking(true);  // as a long spool asks
  for (int32_t i = 0; i < 700; ++i) {
    if (i == 250) {
      store_.Store(plain(Leaf(i, i, std::string(300 * 1024, 'p'))));
    } else if (i % 9 == 4) {
      auto* group = new GTestGroup(i, i * 3);
      for (int32_t c = 0; c < i % 4; ++c) group->Insert(plain(Leaf(10000 + i * 4 + c, c, std::string(c * 5, 'c'))));
      store_.Store(plain(group));
    } else {
      store_.Store(plain(Leaf(i, i * 7, std::string(static_cast<size_t>(i % 37), static_cast<char>('a' + i % 26)))));
    }
    if (i == 400) {
      GCountedPtr taken;
      store_.TakeById(taken, 123);
      ASSERT_TRUE(taken);
    }
  }
  store_.Close();
  ASSERT_EQ(store_.GetError(), 0);
  uint64_t digest = 1469598103934665603u;  // FNV-1a
  for (uint8_t byte : PlainBytes(path_)) digest = (digest ^ byte) * 1099511628211u;
  EXPECT_EQ(digest, 0xcafe2f71c04db9f0u) << std::hex << "0x" << digest;
  // On the disk it lies packed.
  EXPECT_LT(FileBytes(path_).size(), PlainBytes(path_).size() / 2);
  store_.Open();
  std::vector<int32_t> values = Values(store_);
  EXPECT_EQ(values.size(), 699u);
}

// A page file that went packed and is changed later (a booklet lays out
// every page it spooled, writing their starts back) stays packed: written
// plain it would take four times the disk, every page of a long job at once.
// A plain one stays plain.
TEST_F(DiskStoreTest, AStoreFileChangedAfterReopeningKeepsTheFormItLayIn) {
  for (const bool packing : {true, false}) {
    SCOPED_TRACE(packing ? "packed" : "plain");
    const std::string path = NewPath();
    MPersistentCompositeOnDisk store(Wide(path), 1, 0);
    store.SetPacking(packing);
    for (int32_t i = 0; i < 400; ++i) store.Store(Leaf(i, i, std::string(static_cast<size_t>(i % 37), 'q')));
    store.Close();
    ASSERT_EQ(store.GetError(), 0);
    ASSERT_EQ(FileBytes(path).size() < PlainBytes(path).size() / 2, packing);
    store.Open();
    ASSERT_TRUE(store.ReplaceStoredById(7, Leaf(7, 77, std::string(90, 'r'))));
    store.Store(Leaf(500, 5));
    store.Close();
    ASSERT_EQ(store.GetError(), 0);
    if (packing) {
      EXPECT_LT(FileBytes(path).size(), PlainBytes(path).size() / 2);
    } else {
      EXPECT_EQ(FileBytes(path), PlainBytes(path));
    }
    // And it reads back with the change.
    store.Open();
    std::vector<int32_t> values = Values(store);
    EXPECT_EQ(values.size(), 401u);
    EXPECT_NE(std::find(values.begin(), values.end(), 77), values.end());
  }
}

TEST_F(DiskStoreTest, AStoreFileLiesPlainUnlessPackingIsAsked) {
  for (int32_t i = 0; i < 400; ++i) store_.Store(Leaf(i, i, std::string(static_cast<size_t>(i % 37), 'q')));
  store_.Close();
  ASSERT_EQ(store_.GetError(), 0);
  EXPECT_EQ(FileBytes(path_), PlainBytes(path_));
  EXPECT_GT(FileBytes(path_).size(), 32u * 1024);  // large enough to be packed if asked
}
