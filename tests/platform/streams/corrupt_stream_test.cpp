// Corrupt and truncated object streams: every failure marks the stream bad,
// answers null and frees whatever the failed read created (LeakSanitizer
// checks the last part in the sanitizer build; the live count checks it here).
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/composite.h"
#include "tests/fixtures/test_components.h"
#include "tests/platform/streams/stream_helpers.h"

namespace corrupt_stream_test {

namespace {

using namespace streamtest;

// Every class body in these streams starts with these three words. The leading 1 is the version,
// which the ComponentVersionTwo record replaces by 2. Returning b lets a caller chain the fields
// that follow.
Bytes& Component(Bytes& b, int32_t id, int32_t serial) { return b.i32(1).i32(id).i32(serial); }

// A valid stream of kind `kind` holding a composite with a holder, a leaf and
// a shared reference: the base for truncation and byte flips.
std::vector<uint8_t> SampleStream(int kind) {
  // The leaf goes into both the holder and the root, so the stream writes it once in full and once
  // as a back reference. The empty composite at the end adds a record without children.
  auto* leaf = new GTestLeaf(2, -2, "a {b}");
  auto* root = new MPersistentComposite(7);
  root->Insert(new GTestHolder(1, leaf, nullptr));
  root->Insert(leaf);
  root->Insert(new MPersistentComposite(8));
  // Holds the graph while it is written and frees it on return, so the live counts in the tests
  // below see only objects made by a reader.
  GCountedPtr graph(root);
  return WriteBytes(kind, [&](RWvostream& s) { RWWriteObject(s, root); });
}

// The parameter is the stream kind. The plain TESTs further down share the name but not this
// class; the parameterized ones run under the AllKinds prefix.
class CorruptStream : public testing::TestWithParam<int> {};

TEST_P(CorruptStream, EveryTruncationFailsCleanly) {
  int before = GTestLeaf::live;
  std::vector<uint8_t> bytes = SampleStream(GetParam());
  ASSERT_FALSE(bytes.empty());
  // Stops one byte short of the full length, because the whole stream is valid and would read
  // back.
  for (size_t length = 0; length < bytes.size(); ++length) {
    RWMemorySource source(std::span<const uint8_t>(bytes.data(), length));
    auto reader = MakeReader(GetParam(), source);
    EXPECT_EQ(RWReadObject(*reader), nullptr) << "length " << length;
    EXPECT_TRUE(reader->fail()) << "length " << length;
  }
  EXPECT_EQ(GTestLeaf::live, before);
}

TEST_P(CorruptStream, FlippedBytesNeverCrashOrLeak) {
  int before = GTestLeaf::live;
  std::vector<uint8_t> bytes = SampleStream(GetParam());
  for (size_t at = 0; at < bytes.size(); ++at) {
    // Flips the lowest bit, the highest bit and then all eight. For 0x3A that gives 0x3B, 0xBA and
    // 0xC5.
    for (uint8_t mask : {0x01, 0x80, 0xFF}) {
      std::vector<uint8_t> damaged = bytes;
      damaged[at] ^= mask;
      RWMemorySource source(damaged);
      auto reader = MakeReader(GetParam(), source);
      RWCollectable* object = RWReadObject(*reader);
      // A flip inside a plain value, such as an id, can still leave a readable stream, so neither
      // outcome is demanded. What must hold is that a null answer and a failed stream come
      // together.
      EXPECT_EQ(object == nullptr, reader->fail());
      // Nothing has taken a reference to the object that was read, so it must be disposed of here
      // or the live count at the end would be off. After a failed read the pointer is null.
      RWDisposeUnheld(object);
    }
  }
  EXPECT_EQ(GTestLeaf::live, before);
}

// A source whose reads run out of memory from byte `limit` on, as an
// allocation failing part way through a read would. It lays no bytes open, so
// every read asks it.
class ExhaustingSource : public RWByteSource {
 public:
  ExhaustingSource(std::span<const uint8_t> bytes, size_t limit) : bytes_(bytes), limit_(limit) {}
  bool Read(void* data, size_t length) override {
    // Throws before the inner source moves. With limit 6, a four-byte read at 0 passes, and the
    // next one at 4 throws because 8 is more than 6; a read ending exactly at the limit still
    // succeeds.
    if (Position() + length > limit_) throw std::bad_alloc();
    return bytes_.Read(data, length);
  }
  // Peeking, positions and seeks pass straight through, so only Read can throw.
  int Peek() override { return bytes_.Peek(); }
  uint64_t Remaining() const override { return bytes_.Remaining(); }
  uint64_t Position() const override { return bytes_.Position(); }
  bool SeekTo(uint64_t position) override { return bytes_.SeekTo(position); }

 private:
  RWMemorySource bytes_;
  size_t limit_;
};

TEST_P(CorruptStream, MemoryRunningOutPartWayFreesWhatWasRead) {
  int before = GTestLeaf::live;
  std::vector<uint8_t> bytes = SampleStream(GetParam());
  // The limit stays below the full size, so a complete read has to cross it at some point.
  for (size_t limit = 0; limit < bytes.size(); ++limit) {
    ExhaustingSource source(bytes, limit);
    std::unique_ptr<RWvistream> reader;
    try {
      reader = MakeReader(GetParam(), source);  // some kinds read a header first
    } catch (const std::bad_alloc&) {
      // The header read itself threw, so there is no reader and no object to check for this limit.
      continue;
    }
    // The exception must come out of RWReadObject unchanged rather than turn into a failed stream,
    // and the objects built so far must be gone by then.
    EXPECT_THROW(RWReadObject(*reader), std::bad_alloc) << "limit " << limit;
    EXPECT_EQ(GTestLeaf::live, before) << "limit " << limit;
  }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, CorruptStream, testing::Values(kPortable, kBinary, kEndian, kFileStore),
                         [](const auto& info) { return std::string(KindName(info.param)); });

// One corrupt stream and the kind of reader it is meant for. The name becomes part of the test's
// name, so it must be unique and made of letters and digits only.
struct BadRecord {
  const char* name;
  int kind;
  std::vector<uint8_t> bytes;
};

std::vector<BadRecord> BadRecords() {
  // The last two words are the empty string's lengths: this form writes two of them, the file
  // store form only one, which is why the two bodies differ.
  Bytes leafBody;  // a leaf's fields after its class id
  Component(leafBody, 2, 5).i32(1).i32(0).u32(0).u32(0);
  Bytes fileLeafBody;
  Component(fileLeafBody, 2, 5).i32(1).i32(0).u32(0);

  // Opens a composite record announcing count children and leaves it open, so each case appends
  // its own children and closing brace.
  auto composite = [](Bytes b, uint32_t count) -> Bytes {
    b.raw({0x3A}).u16(752).raw({0x7B});
    Component(b, 7, 1).i32(1).u32(count);
    return b;
  };

  std::vector<BadRecord> cases;
  cases.push_back({"UnknownFirstChar", kBinary, Bytes().raw({0x41}).get()});
  // 0x7C stands where the opening brace 0x7B belongs; the rest of the record is sound.
  cases.push_back({"MissingOpenBrace", kBinary, Bytes().raw({0x3A}).u16(0x7F01).raw({0x7C}).append(leafBody).raw({0x7D})});
  // The leaf is read completely before the wrong brace shows up, so a finished object has to be
  // freed.
  cases.push_back({"WrongCloseBrace", kBinary, Bytes().raw({0x3A}).u16(0x7F01).raw({0x7B}).append(leafBody).raw({0x7C})});
  cases.push_back({"UnregisteredClass", kBinary, Bytes().raw({0x3A}).u16(0x7EFF).raw({0x7B, 0x7D}).get()});
  cases.push_back({"RootClassRecord", kBinary, Bytes().raw({0x3A}).u16(0x8007).raw({0x7B, 0x7D}).get()});
  cases.push_back({"BareHandleRecord", kBinary, Bytes().raw({0x3A}).u16(773).raw({0x7B}).raw({0x40}).i32(0).raw({0x7D})});
  // Index 0 means null and real objects count from 1. Nothing has been read yet, so 1 is already
  // out of range.
  cases.push_back({"BackReferenceBeyondTable", kBinary, Bytes().raw({0x40}).i32(1).get()});
  cases.push_back({"NegativeBackReference", kBinary, Bytes().raw({0x40}).i32(-1).get()});
  // The composite itself is object 1, entered before its children are read, so 2 is the first
  // missing index.
  cases.push_back({"BackReferenceBeyondTableInside",
                   kBinary, composite(Bytes(), 1).raw({0x40}).i32(2).raw({0x7D})});
  // A composite that names itself as its own child: a cycle.
  cases.push_back({"SelfReference", kBinary, composite(Bytes(), 1).raw({0x40}).i32(1).raw({0x7D})});
  // A null reference is well formed, and a holder may have one, but a composite must refuse it as
  // a child.
  cases.push_back({"NullChild", kBinary, composite(Bytes(), 1).raw({0x40}).i32(0).raw({0x7D})});
  // Announces over two billion children while the data holds a single five-byte null reference.
  cases.push_back({"ChildCountBeyondData", kBinary, composite(Bytes(), 0x7FFFFFFF).raw({0x40}).i32(0)});
  cases.push_back({"StringLengthBeyondData", kBinary, [] {
                     // A holder whose first reference is a leaf with a huge string length.
                     Bytes b;
                     b.raw({0x3A}).u16(0x7F02).raw({0x7B});
                     Component(b, 1, 1).i32(1);
                     b.raw({0x3A}).u16(0x7F01).raw({0x7B});
                     // Both lengths claim 4294967280 bytes, but two follow. The reader must fail
                     // without trusting the length, and free the half-read holder and leaf.
                     Component(b, 2, 2).i32(1).i32(0).u32(0xFFFFFFF0).u32(0xFFFFFFF0).text("ab");
                     return b.get();
                   }()});
  cases.push_back({"ComponentVersionTwo", kBinary,
                   Bytes().raw({0x3A}).u16(0x7F01).raw({0x7B}).i32(2).i32(2).i32(5).i32(1).i32(0).u32(0).u32(0).raw({0x7D})});
  cases.push_back({"CompositeVersionTwo", kBinary,
                   [] {
                     Bytes b;
                     b.raw({0x3A}).u16(752).raw({0x7B});
                     // Here the component's version is the valid 1, and only the composite's own
                     // version is 2.
                     Component(b, 7, 1).i32(2).u32(0).raw({0x7D});
                     return b.get();
                   }()});
  // A single bit away from the start word 0x8888; the leaf behind it is valid.
  cases.push_back({"MissingStartWord", kFileStore, Bytes().u32(0x8889).u16(0x7F01).append(fileLeafBody)});
  cases.push_back({"FileBackReferenceBeyondTable", kFileStore, Bytes().u32(0x8888).u16(0xFFFF).u32(1).get()});
  cases.push_back({"FileUnregisteredClass", kFileStore, Bytes().u32(0x8888).u16(0x1234).get()});
  cases.push_back({"FileRootClassRecord", kFileStore, Bytes().u32(0x8888).u16(0x8007).get()});
  cases.push_back({"FileBareHandleRecord", kFileStore, Bytes().u32(0x8888).u16(773).u16(0xFFFF).u32(0).get()});
  // One byte of the two-byte class id.
  cases.push_back({"FileClassIdCut", kFileStore, Bytes().u32(0x8888).raw({0x01}).get()});
  cases.push_back({"FileBackReferenceCut", kFileStore, Bytes().u32(0x8888).u16(0xFFFF).raw({0, 0}).get()});
  // 0xFFFFFFFF is -1 when taken as a signed index.
  cases.push_back({"FileNegativeBackReference", kFileStore, Bytes().u32(0x8888).u16(0xFFFF).u32(0xFFFFFFFF).get()});
  // The file store form has no braces: the start word comes once, then each record is a class id
  // followed directly by its fields.
  auto fileComposite = [](uint32_t count) {
    Bytes b;
    b.u32(0x8888).u16(752);
    Component(b, 7, 1).i32(1).u32(count);
    return b;
  };
  cases.push_back({"FileSelfReference", kFileStore, fileComposite(1).u16(0xFFFF).u32(1).get()});
  cases.push_back({"FileNullChild", kFileStore, fileComposite(1).u16(0xFFFF).u32(0).get()});
  cases.push_back({"FileUnregisteredChild", kFileStore, fileComposite(1).u16(0x1234).get()});
  // The first child reads well and becomes object 2. The second names object 1, the composite
  // still being read, so the cycle appears only once a child is already held.
  cases.push_back({"FileLeafThenItsOwnerAgain", kFileStore,
                   fileComposite(2).u16(0x7F01).append(fileLeafBody).u16(0xFFFF).u32(1).get()});
  cases.push_back({"PortableBadMark", kPortable, Text("#752\n")});
  cases.push_back({"EndianBadHeader", kEndian, Bytes().raw({0x65, 0x73, 0x02, 0x00, 2, 4, 4, 2, 4, 0x40, 0, 0, 0, 0})});
  return cases;
}

class BadRecordTest : public testing::TestWithParam<BadRecord> {};

TEST_P(BadRecordTest, FailsTheStreamAndAnswersNull) {
  int before = GTestLeaf::live;
  const BadRecord& bad = GetParam();
  RWMemorySource source(bad.bytes);
  // For EndianBadHeader the damage lies in the header, so the reader may be bad before any object
  // is asked for.
  auto reader = MakeReader(bad.kind, source);
  EXPECT_EQ(RWReadObject(*reader), nullptr);
  EXPECT_TRUE(reader->fail());
  EXPECT_EQ(GTestLeaf::live, before);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadRecordTest, testing::ValuesIn(BadRecords()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CorruptStream, NestingDeeperThanTheLimitFails) {
  auto nested = [](int depth) {
    Bytes b;
    for (int i = 0; i < depth; ++i) {
      b.raw({0x3A}).u16(752).raw({0x7B});
      // Each level announces one child except the innermost, so depth 3 gives the counts 1, 1, 0.
      // The closing braces all follow after the loop.
      Component(b, i, 1).i32(1).u32(i + 1 < depth ? 1 : 0);
    }
    for (int i = 0; i < depth; ++i) b.raw({0x7D});
    return b.get();
  };
  {
    // Exactly at the limit the read must succeed, which fixes the boundary from below; one level
    // more must fail.
    std::vector<uint8_t> bytes = nested(kMaxObjectNesting);
    RWMemorySource source(bytes);
    RWbistream in(source);
    GCountedPtr back(RWReadObjectAs<MPersistentComposite>(in));
    EXPECT_TRUE(back);
    EXPECT_EQ(back->CountNodes(), static_cast<uint32_t>(kMaxObjectNesting));
  }
  std::vector<uint8_t> bytes = nested(kMaxObjectNesting + 1);
  RWMemorySource source(bytes);
  RWbistream in(source);
  EXPECT_EQ(RWReadObject(in), nullptr);
  EXPECT_TRUE(in.fail());
}

// The same limit in every stream form, with a leaf at the bottom: the reader
// goes back up through every level, also after the limit failed the stream.
TEST(CorruptStream, NestingLimitHoldsInEveryForm) {
  const int before = GTestLeaf::live;
  // The leaf counts as a level, so depth n means n - 1 composites above it.
  auto chain = [](int depth) {
    MPersistentComponent* below = new GTestLeaf(0, 1, "bottom");
    for (int i = 1; i < depth; ++i) {
      auto* level = new MPersistentComposite(i);
      level->Insert(below);
      below = level;
    }
    return GCountedPtr(below);
  };
  for (int kind : {kPortable, kBinary, kEndian, kFileStore}) {
    for (int depth : {kMaxObjectNesting - 1, kMaxObjectNesting, kMaxObjectNesting + 1, kMaxObjectNesting + 2}) {
      SCOPED_TRACE(std::string(KindName(kind)) + " depth " + std::to_string(depth));
      GCountedPtr written = chain(depth);
      const auto bytes = WriteBytes(kind, [&](RWvostream& s) { RWWriteObject(s, written.Get()); });
      // Writing is not bound by the limit: the chains that are too deep must still produce bytes,
      // or the reader would have nothing to refuse.
      ASSERT_FALSE(bytes.empty());
      RWMemorySource source(bytes);
      auto reader = MakeReader(kind, source);
      GCountedPtr back(RWReadObjectAs<MPersistentComponent>(*reader));
      EXPECT_EQ(back.Get() != nullptr, depth <= kMaxObjectNesting);
      EXPECT_EQ(reader->good(), depth <= kMaxObjectNesting);
      // Beyond the limit back is null, so the contents are compared only for the depths that may
      // succeed.
      if (back) EXPECT_TRUE(back->IsDeepEqual(written.Get()));
      if (back) EXPECT_EQ(back->CountNodes(), static_cast<uint32_t>(depth));
    }
  }
  EXPECT_EQ(GTestLeaf::live, before);
}

// Each level holds the level below twice: a few objects that unfold into
// 2^levels nodes for any recursive search.
GCountedPtr DoublingChain(int levels) {
  MPersistentComponent* below = new GTestLeaf(0);
  for (int i = 1; i <= levels; ++i) {
    auto* level = new MPersistentComposite(i);
    // The second insert adds no object, only another reference, which the stream stores as a back
    // reference. The unfolded count is 2^(levels + 1) - 1, so 2 levels give 7 nodes from 3
    // objects.
    level->Insert(below);
    level->Insert(below);
    below = level;
  }
  return GCountedPtr(below);
}

TEST(CorruptStream, SharingThatUnfoldsBeyondTheLimitFails) {
  int before = GTestLeaf::live;
  for (int kind : {kBinary, kFileStore}) {
    {
      GCountedPtr small = DoublingChain(20);  // about two million unfolded nodes
      auto bytes = WriteBytes(kind, [&](RWvostream& s) { RWWriteObject(s, small.Get()); });
      RWMemorySource source(bytes);
      auto reader = MakeReader(kind, source);
      GCountedPtr back(RWReadObjectAs<MPersistentComposite>(*reader));
      EXPECT_TRUE(back);
    }
    // Unfolds into 8388607 nodes against 2097151 for 20 levels, so the reader's limit has to lie
    // between the two for this test to hold.
    GCountedPtr large = DoublingChain(22);
    auto bytes = WriteBytes(kind, [&](RWvostream& s) { RWWriteObject(s, large.Get()); });
    // Shows that the shared children were not written out twice: the stream is small, and only its
    // unfolded size can be too large.
    EXPECT_LT(bytes.size(), 2000u);
    RWMemorySource source(bytes);
    auto reader = MakeReader(kind, source);
    EXPECT_EQ(RWReadObject(*reader), nullptr);
    EXPECT_TRUE(reader->fail());
  }
  EXPECT_EQ(GTestLeaf::live, before);
}

TEST(CorruptStream, FailureAfterASharedChildFreesEverything) {
  // The leaf is held by the holder and by the composite when the last child
  // turns out to be corrupt.
  int before = GTestLeaf::live;
  Bytes b;
  b.raw({0x3A}).u16(752).raw({0x7B});
  // Objects are numbered as they open: the composite is 1, the holder 2 and the leaf 3.
  Component(b, 7, 1).i32(1).u32(3);
  b.raw({0x3A}).u16(0x7F02).raw({0x7B});
  Component(b, 1, 2).i32(1);
  b.raw({0x3A}).u16(0x7F01).raw({0x7B});
  Component(b, 2, 3).i32(1).i32(0).u32(0).u32(0).raw({0x7D});
  // The holder's second reference is null, and the brace closes the holder.
  b.raw({0x40}).i32(0).raw({0x7D});
  // The composite's second child is object 3, the leaf the holder already has.
  b.raw({0x40}).i32(3);
  // The third child names an unregistered class, so the failure comes while the leaf has two
  // owners; it must be freed exactly once.
  b.raw({0x3A}).u16(0x7EEE);
  RWMemorySource source(b.get());
  RWbistream in(source);
  EXPECT_EQ(RWReadObject(in), nullptr);
  EXPECT_TRUE(in.fail());
  EXPECT_EQ(GTestLeaf::live, before);
}

}  // namespace

}  // namespace corrupt_stream_test
