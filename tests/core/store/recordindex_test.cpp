// The index of a store's records as the store file keeps it: the records
// write and read the common forms themselves, byte for byte as the object
// stream would, and leave every other form to the stream.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/composite.h"
#include "core/diskbtree.h"
#include "core/filemanager.h"
#include "core/recordindex.h"
#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwfile.h"
#include "platform/classlib/rwobjectio.h"
#include "tests/core/store/store_fixture.h"
#include "tests/fixtures/test_components.h"
#include "tests/platform/streams/stream_helpers.h"

namespace {

// An old modification time for the file at `path`, so that any later write shows.
void Backdate(const std::string& path) {
  struct timespec times[2] = {{1000000, 0}, {1000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The file at `path` holds `before` and was not written since Backdate.
void ExpectUntouched(const std::string& path, const std::vector<uint8_t>& before) {
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1000000);
  EXPECT_EQ(storetest::FileBytes(path), before);
}

GRecord* Plain(int32_t id, int32_t serial, uint32_t sequence) {
  GTestLeaf leaf(id);
  leaf.SetSerialNumber(serial);
  auto* record = new GRecord(leaf);
  record->SetSequence(sequence);
  return record;
}

GRecordComposite* Composite(int32_t id, uint32_t sequence, std::vector<GRecord*> children) {
  MPersistentComposite composite(id);
  composite.SetSerialNumber(id + 1000);
  auto* record = new GRecordComposite(composite);
  record->SetSequence(sequence);
  for (GRecord* child : children) record->AddChild(child);
  return record;
}

// What the object stream writes for the index: the head with the records as children.
std::vector<uint8_t> StreamBytes(const GRecordIndex& index, uint32_t sequence) {
  GRecordComposite head;
  head.SetSequence(sequence);
  index.CopyTo(head);
  RWVectorSink sink;
  RWFileStoreOStream stream(sink);
  RWWriteObject(stream, &head);
  head.ClearChildren();
  return sink.Take();
}

bool WriteIndex(const GRecordIndex& index, uint32_t sequence, std::vector<uint8_t>& bytes) {
  GRecordComposite head;
  head.SetSequence(sequence);
  RWVectorSink sink;
  RWFileStoreOStream stream(sink);
  const bool written = index.WriteIndex(head, stream);
  bytes = sink.Take();
  return written && stream.good();
}

bool ReadIndex(GRecordIndex& index, const std::vector<uint8_t>& bytes, uint32_t* sequence) {
  RWMemorySource source(bytes);
  RWFileStoreIStream stream(source);
  return index.ReadIndex(stream, sequence);
}

// The records' fields and shape, depth first.
std::string Describe(const GRecord& record) {
  std::string text = std::to_string(record.isA()) + ":" + std::to_string(record.GetClassId()) + "/" +
                     std::to_string(record.GetSerialNumber()) + "/" + std::to_string(record.GetId()) + "/" +
                     std::to_string(record.GetSequence());
  if (auto* composite = const_cast<GRecord&>(record).AsComposite()) {
    text += "[";
    for (uint32_t i = 0; i < composite->CountChildren(); ++i) text += Describe(*composite->ChildAt(i)) + ",";
    text += "]";
  }
  return text;
}

std::string Describe(const GRecordIndex& index) {
  std::string text;
  for (size_t i = 0; i < index.Count(); ++i) text += Describe(*index.At(i)) + ";";
  return text;
}

struct Shape {
  const char* name;
  std::function<void(GRecordIndex&)> build;
};

const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      {"empty", [](GRecordIndex&) {}},
      {"plain records",
       [](GRecordIndex& index) {
         index.Append(Plain(406, 1, 1));
         index.Append(Plain(0, 2, 2));
         index.Append(Plain(-7, -3, 0xFFFFFFFF));
       }},
      {"composites, nested and empty",
       [](GRecordIndex& index) {
         index.Append(Plain(1, 1, 1));
         index.Append(Composite(2, 2, {Plain(3, 3, 3), Composite(4, 4, {Plain(5, 5, 5)}), Composite(6, 6, {})}));
         index.Append(Plain(7, 7, 7));
       }},
      {"records taken out of the middle",
       [](GRecordIndex& index) {
         for (uint32_t i = 1; i <= 200; ++i) index.Append(Plain(static_cast<int32_t>(i), 10, i));
         for (size_t position = 0; position < 150; ++position) index.RemoveAt(position);
         index.SetAt(3, Composite(900, 900, {Plain(901, 1, 901)}));
       }},
  };
  return shapes;
}

TEST(StoreRecordIndex, TheCommonFormsAreWrittenAsTheStreamWritesThemAndReadBackAlike) {
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.name);
    GRecordIndex index;
    shape.build(index);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(WriteIndex(index, 0x1234, bytes));
    EXPECT_EQ(bytes, StreamBytes(index, 0x1234));

    GRecordIndex back;
    back.Append(Plain(99, 99, 99));  // replaced by what is read
    uint32_t sequence = 0;
    ASSERT_TRUE(ReadIndex(back, bytes, &sequence));
    EXPECT_EQ(sequence, 0x1234u);
    EXPECT_EQ(Describe(back), Describe(index));
    // Read records have one holder each, as the stream leaves them.
    for (size_t i = 0; i < back.Count(); ++i) EXPECT_EQ(back.At(i)->GetReferenceCount(), 0);
    std::vector<uint8_t> again;
    ASSERT_TRUE(WriteIndex(back, 0x1234, again));
    EXPECT_EQ(again, bytes);
  }
}

// A source that lays nothing open: every value passes through its calls
// (the sink beside it is a closed sink without a limit).
class ClosedSource : public RWByteSource {
 public:
  explicit ClosedSource(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool Read(void* data, size_t length) override {
    if (length > bytes_.size() - at_) return false;
    std::memcpy(data, bytes_.data() + at_, length);
    at_ += length;
    return true;
  }
  int Peek() override { return at_ < bytes_.size() ? bytes_[at_] : -1; }
  uint64_t Remaining() const override { return bytes_.size() - at_; }
  uint64_t Position() const override { return at_; }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
};

// Records go in and out a record at a time where the sink has room and the
// source lays its bytes open, and value by value elsewhere: the same bytes.
TEST(StoreRecordIndex, TheCommonFormsAreTheSameWithoutRoomOrOpenBytes) {
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.name);
    GRecordIndex index;
    shape.build(index);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(WriteIndex(index, 0x77, bytes));
    streamtest::ClosedSink sink(SIZE_MAX);
    RWFileStoreOStream stream(sink);
    GRecordComposite head;
    head.SetSequence(0x77);
    ASSERT_TRUE(index.WriteIndex(head, stream) && stream.good());
    EXPECT_EQ(sink.bytes_, bytes);

    ClosedSource source(bytes);
    RWFileStoreIStream in(source);
    GRecordIndex back;
    uint32_t sequence = 0;
    ASSERT_TRUE(back.ReadIndex(in, &sequence));
    EXPECT_EQ(sequence, 0x77u);
    EXPECT_EQ(Describe(back), Describe(index));
    // Cut short anywhere, the read fails there too.
    for (size_t length = 0; length < bytes.size(); length += 7) {
      const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
      ClosedSource cutSource(cut);
      RWFileStoreIStream cutStream(cutSource);
      GRecordIndex none;
      EXPECT_FALSE(none.ReadIndex(cutStream, &sequence)) << length;
    }
  }
}

TEST(StoreRecordIndex, OtherFormsAreLeftToTheStream) {
  // A record held twice is written once and named again by a back-reference.
  GRecordIndex shared;
  GRecord* twice = Plain(1, 1, 1);
  shared.Append(twice);
  shared.Append(Composite(2, 2, {Plain(3, 3, 3)}));
  shared.Append(twice);
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(WriteIndex(shared, 5, bytes));
  GRecordIndex back;
  back.Append(Plain(99, 99, 99));
  uint32_t sequence = 0;
  EXPECT_FALSE(ReadIndex(back, StreamBytes(shared, 5), &sequence));
  EXPECT_EQ(Describe(back), "783:32513/99/99/99;");

  // Another stream kind keeps its values in its own encodings.
  GRecordIndex plain;
  plain.Append(Plain(1, 1, 1));
  RWVectorSink binarySink;
  RWbostream binary(binarySink);
  EXPECT_FALSE(plain.WriteIndex(GRecordComposite(), binary));

  // A record of another class (here a test leaf's own class word).
  std::vector<uint8_t> other = StreamBytes(GRecordIndex(), 5);
  GTestLeaf leaf(1);
  RWVectorSink sink;
  RWFileStoreOStream stream(sink);
  RWWriteObject(stream, &leaf);
  std::vector<uint8_t> leafBytes = sink.Take();
  other[other.size() - 4] = 1;  // one child
  other.insert(other.end(), leafBytes.begin() + 4, leafBytes.end());
  EXPECT_FALSE(ReadIndex(back, other, &sequence));
  EXPECT_EQ(Describe(back), "783:32513/99/99/99;");
}

TEST(StoreRecordIndex, DamagedBytesAreLeftToTheStream) {
  GRecordIndex index;
  Shapes()[2].build(index);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(WriteIndex(index, 9, bytes));
  // Every cut short, and every version word or class word changed.
  for (size_t length = 0; length < bytes.size(); ++length) {
    GRecordIndex back;
    uint32_t sequence = 0;
    EXPECT_FALSE(ReadIndex(back, std::vector<uint8_t>(bytes.begin(), bytes.begin() + length), &sequence)) << length;
    EXPECT_EQ(back.Count(), 0u);
  }
  for (size_t at = 0; at < bytes.size(); ++at) {
    std::vector<uint8_t> changed = bytes;
    changed[at] ^= 0x40;
    GRecordIndex back;
    uint32_t sequence = 0;
    if (!ReadIndex(back, changed, &sequence)) continue;
    // Only a field's value changed: the stream reads the same.
    RWMemorySource source(changed);
    RWFileStoreIStream stream(source);
    GRecordRef read(RWReadObjectAs<GRecordComposite>(stream));
    ASSERT_TRUE(read) << at;
    GRecordIndex expected;
    expected.MoveFrom(*read->AsComposite());
    EXPECT_EQ(Describe(back), Describe(expected)) << at;
    EXPECT_EQ(sequence, read->GetSequence()) << at;
  }
  // More children than the bytes could hold.
  std::vector<uint8_t> many = StreamBytes(GRecordIndex(), 9);
  many[many.size() - 1] = 0x7F;
  GRecordIndex back;
  uint32_t sequence = 0;
  EXPECT_FALSE(ReadIndex(back, many, &sequence));
}

class StoreReadOnlyTest : public storetest::StoreTest {};

// A page file opened to be walked and searched, then closed, is left as it
// was: the same bytes and no write since (its modification time stands).
TEST_F(StoreReadOnlyTest, AStoreOpenedForReadingLeavesItsFileUntouched) {
  const std::string path = storetest::NewPath();
  MPersistentCompositeOnDisk store(storetest::Wide(path), 1, 0);
  auto* group = new MPersistentComposite(100);
  group->Insert(new GTestLeaf(101));
  store.Store(group);
  for (int32_t id = 1; id <= 30; ++id) store.Store(new GTestLeaf(id));
  store.Close();
  ASSERT_EQ(store.GetError(), 0);
  Backdate(path);
  const std::vector<uint8_t> before = storetest::FileBytes(path);
  for (int round = 0; round < 2; ++round) {
    store.Open();
    std::unique_ptr<MComponentIterator> walk(store.CreateIterator());
    size_t count = 0;
    while (walk->Advance()) ++count;
    walk.reset();
    EXPECT_EQ(count, 31u);
    GCountedPtr out;
    store.PeekById(out, 101);
    EXPECT_TRUE(out);
    store.Close();
    EXPECT_EQ(store.GetError(), 0);
  }
  ExpectUntouched(path, before);
}

// The index a store writes as it closes is read back at open as it was,
// for every form of record and every size: a page's index (it spans pages of
// the file's cache), one longer than a block buffer holds, and one with a
// nested store's proxy, which the object stream writes and reads. Its bytes
// are those the object stream writes, and a store reopened and closed
// without a change writes nothing.
TEST_F(StoreReadOnlyTest, AnIndexOfEveryFormAndSizeReadsBackAsWritten) {
  struct Case {
    const char* name;
    std::function<void(MPersistentCompositeOnDisk&)> fill;
  };
  const Case cases[] = {
      {"empty", [](MPersistentCompositeOnDisk&) {}},
      {"composites, nested and empty",
       [](MPersistentCompositeOnDisk& store) {
         store.Store(new GTestLeaf(1));
         auto* outer = new MPersistentComposite(2);
         auto* inner = new MPersistentComposite(3);
         inner->Insert(new GTestLeaf(4));
         outer->Insert(inner);
         outer->Insert(new MPersistentComposite(5));
         outer->Insert(new GTestLeaf(6));
         store.Store(outer);
         store.Store(new GTestLeaf(7));
       }},
      {"a page's worth",
       [](MPersistentCompositeOnDisk& store) {
         for (int32_t id = 1; id <= 600; ++id) {
           auto* group = new MPersistentComposite(id);
           for (int32_t child = 0; child < 3; ++child) group->Insert(new GTestLeaf(id * 10 + child));
           store.Store(group);
         }
       }},
      {"more than a block buffer holds",
       [](MPersistentCompositeOnDisk& store) {
         for (int32_t id = 1; id <= 13000; ++id) store.Store(new GTestLeaf(id));
       }},
      {"a nested store",
       [](MPersistentCompositeOnDisk& store) {
         auto* inner = new MPersistentCompositeOnDisk(storetest::Wide(storetest::NewPath("inner")), 1, 77);
         inner->Store(new GTestLeaf(1));
         store.Store(new GTestLeaf(2));
         store.Store(inner);
         store.Store(new GTestLeaf(3));
       }},
  };
  auto describe = [](MPersistentCompositeOnDisk& store) {
    MPersistentCompositeOnDiskImp* imp = store.GetImp();
    std::string text;
    for (size_t i = 0; i < imp->TopLevelCount(); ++i) text += Describe(*imp->TopLevelRecord(i)) + ";";
    return text;
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string path = storetest::NewPath();
    MPersistentCompositeOnDisk store(storetest::Wide(path), 1, 0);
    test.fill(store);
    const std::string written = describe(store);
    store.Close();
    ASSERT_EQ(store.GetError(), 0);
    Backdate(path);
    const std::vector<uint8_t> before = storetest::FileBytes(path);

    EXPECT_EQ(describe(store), written);
    MPersistentCompositeOnDiskImp* imp = store.GetImp();
    int32_t offset = 0;
    uint32_t length = 0;
    ASSERT_TRUE(imp->GetBTree()->Find(MPersistentCompositeOnDiskImp::kIndexKey, &offset));
    ASSERT_TRUE(imp->GetFileManager()->DataLength(offset, &length));
    std::vector<uint8_t> bytes(length);
    ASSERT_TRUE(imp->GetFileManager()->Read(offset, bytes.data(), length));
    // The object stream reads the index and writes the same bytes again.
    RWMemorySource source(bytes);
    RWFileStoreIStream in(source);
    // (A nested store's handle is read only by the store itself.)
    GRecordRef index(RWReadObjectAs<GRecordComposite>(in));
    if (std::string(test.name) != "a nested store") {
      ASSERT_TRUE(index);
      RWVectorSink sink;
      RWFileStoreOStream out(sink);
      RWWriteObject(out, index.Get());
      EXPECT_EQ(sink.Take(), bytes);
    }
    index.Reset();
    store.Close();
    EXPECT_EQ(store.GetError(), 0);
    ExpectUntouched(path, before);
  }
}

}  // namespace
