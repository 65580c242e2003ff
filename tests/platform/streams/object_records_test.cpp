// Object records of every stream kind and of the file store, for a small graph
// with a shared node and a null reference, against bytes spelled from the
// record layouts; and the reader's class allow-list and name forms.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/composite.h"
#include "platform/classlib/rwobjectwriter.h"
#include "tests/fixtures/test_components.h"
#include "tests/platform/streams/stream_helpers.h"

namespace object_records_test {

namespace {

using namespace streamtest;

// composite 7 (serial 100) holding [holder 1 (serial 101) {first: leaf, second:
// null}, leaf again]; leaf 2 (serial 102) has value -2 and text "abc".
GCountedPtr BuildGraph() {
  auto* leaf = new GTestLeaf(2, -2, "abc");
  leaf->SetSerialNumber(102);
  auto* holder = new GTestHolder(1, leaf, nullptr);
  holder->SetSerialNumber(101);
  auto* root = new MPersistentComposite(7);
  root->SetSerialNumber(100);
  root->Insert(holder);
  root->Insert(leaf);
  return GCountedPtr(root);
}

// Component fields: version 1, id, serial.
Bytes& Component(Bytes& b, int32_t id, int32_t serial) { return b.i32(1).i32(id).i32(serial); }

std::vector<uint8_t> BinaryGraph() {
  Bytes b;
  b.raw({0x3A}).u16(752).raw({0x7B});
  Component(b, 7, 100).i32(1).u32(2);  // composite version, child count
  b.raw({0x3A}).u16(0x7F02).raw({0x7B});
  Component(b, 1, 101).i32(1);
  b.raw({0x3A}).u16(0x7F01).raw({0x7B});
  Component(b, 2, 102).i32(1).i32(-2).u32(3).u32(3).text("abc");
  b.raw({0x7D});                 // end of leaf
  b.raw({0x40}).i32(0);          // null second
  b.raw({0x7D});                 // end of holder
  b.raw({0x40}).i32(3);          // leaf again: ordinal 3 (root 1, holder 2)
  b.raw({0x7D});                 // end of composite
  return b.get();
}

std::vector<uint8_t> FileStoreGraph() {
  Bytes b;
  b.u32(0x00008888);
  b.u16(752);
  Component(b, 7, 100).i32(1).u32(2);
  b.u16(0x7F02);
  Component(b, 1, 101).i32(1);
  b.u16(0x7F01);
  Component(b, 2, 102).i32(1).i32(-2).u32(3).text("abc");
  b.u16(0xFFFF).u32(0);
  b.u16(0xFFFF).u32(3);
  return b.get();
}

std::vector<uint8_t> PortableGraph() {
  return Text(
      ":752\n\\[1\n7\n100\n1\n2\n"
      ":32514\n\\[1\n1\n101\n1\n"
      ":32513\n\\[1\n2\n102\n1\n-2\n3\n\"abc\"\\]"
      "@0\n\\]"
      "@3\n\\]");
}

std::vector<uint8_t> GraphBytes(int kind) {
  switch (kind) {
    case kPortable: return PortableGraph();
    case kBinary: return BinaryGraph();
    case kEndian: return Bytes().raw({0x65, 0x73, 0x01, 0x00, 2, 4, 4, 2, 4}).append(BinaryGraph());
    default: return FileStoreGraph();
  }
}

void ExpectGraphShape(const MPersistentComponent* object) {
  auto* root = dynamic_cast<const MPersistentComposite*>(object);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetId(), 7);
  EXPECT_EQ(root->GetSerialNumber(), 100);
  ASSERT_EQ(root->Count(), 2u);
  auto* holder = dynamic_cast<GTestHolder*>(root->At(0));
  auto* leaf = dynamic_cast<GTestLeaf*>(root->At(1));
  ASSERT_NE(holder, nullptr);
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(holder->GetSerialNumber(), 101);
  EXPECT_EQ(holder->first_.Get(), leaf);  // one shared object, not two
  EXPECT_FALSE(holder->second_);
  EXPECT_EQ(leaf->GetId(), 2);
  EXPECT_EQ(leaf->GetSerialNumber(), 102);
  EXPECT_EQ(leaf->value_, -2);
  EXPECT_EQ(leaf->text_, "abc");
  // Held by the composite and by the holder.
  EXPECT_EQ(leaf->GetReferenceCount(), 1);
}

class GraphGolden : public testing::TestWithParam<int> {};

TEST_P(GraphGolden, WritesOneFirstOccurrenceAndBackReferences) {
  GCountedPtr graph = BuildGraph();
  auto bytes = WriteBytes(GetParam(), [&](RWvostream& s) { RWWriteObject(s, graph.Get()); });
  EXPECT_EQ(bytes, GraphBytes(GetParam()));
}

TEST_P(GraphGolden, ReadsBackOneSharedObjectAndANull) {
  std::vector<uint8_t> bytes = GraphBytes(GetParam());
  RWMemorySource source(bytes);
  auto reader = MakeReader(GetParam(), source);
  GCountedPtr back(RWReadObjectAs<MPersistentComponent>(*reader));
  ASSERT_TRUE(reader->good());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetReferenceCount(), 0);  // only our handle
  ExpectGraphShape(back.Get());
  EXPECT_EQ(reader->Remaining(), 0u);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, GraphGolden, testing::Values(kPortable, kBinary, kEndian, kFileStore),
                         [](const auto& info) { return std::string(KindName(info.param)); });

TEST(ObjectRecords, NullIsABackReferenceToOrdinalZero) {
  EXPECT_EQ(WriteBytes(kBinary, [](RWvostream& s) { RWWriteObject(s, nullptr); }),
            (std::vector<uint8_t>{0x40, 0, 0, 0, 0}));
  EXPECT_EQ(WriteBytes(kPortable, [](RWvostream& s) { RWWriteObject(s, nullptr); }), Text("@0\n"));
  EXPECT_EQ(WriteBytes(kFileStore, [](RWvostream& s) { RWWriteObject(s, nullptr); }),
            (std::vector<uint8_t>{0x88, 0x88, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0}));

  std::vector<uint8_t> bytes{0x40, 0, 0, 0, 0};
  RWMemorySource source(bytes);
  RWbistream in(source);
  EXPECT_EQ(RWReadObject(in), nullptr);
  EXPECT_TRUE(in.good());
}

TEST(ObjectRecords, OrdinalsDoNotReachAcrossTopLevelWrites) {
  GTestLeaf leaf(5);
  leaf.SetSerialNumber(9);
  auto bytes = WriteBytes(kBinary, [&](RWvostream& s) {
    RWWriteObject(s, &leaf);
    RWWriteObject(s, &leaf);
  });
  Bytes one;
  one.raw({0x3A}).u16(0x7F01).raw({0x7B});
  Component(one, 5, 9).i32(1).i32(0).u32(0).u32(0).raw({0x7D});
  EXPECT_EQ(bytes, Bytes().append(one).append(one).get());

  // Each top-level read starts its own table, so a back-reference there fails.
  std::vector<uint8_t> reuse = Bytes().append(one).raw({0x40}).i32(1).get();
  RWMemorySource source(reuse);
  RWbistream in(source);
  GCountedPtr first(RWReadObjectAs<GTestLeaf>(in));
  EXPECT_TRUE(first);
  EXPECT_EQ(RWReadObject(in), nullptr);
  EXPECT_TRUE(in.fail());
}

// A composite's fields written outside any write (saveGuts called alone):
// each child is a top-level write of its own, so a shared one is written
// whole both times, as separate RWWriteObject calls would write it.
TEST(ObjectRecords, ChildrenSavedOutsideAWriteAreTopLevelWrites) {
  auto* leaf = new GTestLeaf(5);
  leaf->SetSerialNumber(9);
  MPersistentComposite root(7);
  root.SetSerialNumber(100);
  root.Insert(leaf);
  root.Insert(leaf);
  auto bytes = WriteBytes(kBinary, [&](RWvostream& s) { root.saveGuts(s); });
  Bytes one;
  one.raw({0x3A}).u16(0x7F01).raw({0x7B});
  Component(one, 5, 9).i32(1).i32(0).u32(0).u32(0).raw({0x7D});
  Bytes expected;
  Component(expected, 7, 100).i32(1).u32(2);
  EXPECT_EQ(bytes, expected.append(one).append(one).get());
}

TEST(ObjectRecords, RecursiveStoreSizeCountsTheFileStoreForm) {
  GCountedPtr graph = BuildGraph();
  EXPECT_EQ(RWRecursiveStoreSize(graph.Get()), FileStoreGraph().size());
  EXPECT_EQ(RWRecursiveStoreSize(nullptr), 10u);
  GCountedPtr empty;
  EXPECT_EQ(empty.binaryStoreSize(), 6u);
  EXPECT_EQ(graph.binaryStoreSize(), FileStoreGraph().size());
}

TEST(ObjectRecords, NamedClassesAreWrittenByNameThenByIndex) {
  auto* root = new MPersistentComposite(3);
  root->SetSerialNumber(10);
  auto* a = new GTestNamed;
  a->SetSerialNumber(11);
  auto* b = new GTestNamed;
  b->SetSerialNumber(12);
  root->Insert(a);
  root->Insert(b);
  GCountedPtr graph(root);

  Bytes expected;
  expected.raw({0x3A}).u16(752).raw({0x7B});
  Component(expected, 3, 10).i32(1).u32(2);
  expected.raw({0x3A}).u16(0x888F).u32(10).u32(10).text("GTestNamed").raw({0x7B});
  Component(expected, 0, 11).raw({0x7D});
  expected.raw({0x3A}).u16(0x888E).i32(0).raw({0x7B});
  Component(expected, 0, 12).raw({0x7D});
  expected.raw({0x7D});
  auto bytes = WriteBytes(kBinary, [&](RWvostream& s) { RWWriteObject(s, root); });
  EXPECT_EQ(bytes, expected.get());

  RWMemorySource source(bytes);
  RWbistream in(source);
  GCountedPtr back(RWReadObjectAs<MPersistentComposite>(in));
  ASSERT_TRUE(back);
  auto* composite = back.As<MPersistentComposite>();
  ASSERT_EQ(composite->Count(), 2u);
  EXPECT_EQ(composite->At(0)->isA(), GTestNamed::kClassId);
  EXPECT_EQ(composite->At(1)->isA(), GTestNamed::kClassId);
  EXPECT_NE(composite->At(0), composite->At(1));
}

TEST(ObjectRecords, UnknownClassNameAndBadNameIndexFail) {
  for (const auto& bytes : {Bytes().raw({0x3A}).u16(0x888F).u32(3).u32(3).text("Foo").raw({0x7B}).get(),
                            Bytes().raw({0x3A}).u16(0x888E).i32(0).raw({0x7B}).get()}) {
    RWMemorySource source(bytes);
    RWbistream in(source);
    EXPECT_EQ(RWReadObject(in), nullptr);
    EXPECT_TRUE(in.fail());
  }
}

// ---- class allow-list --------------------------------------------------------------

TEST(ObjectRecords, AllowListRefusesOtherClassesAndFreesWhatWasRead) {
  int before = GTestLeaf::live;
  for (int kind : {kPortable, kBinary, kEndian, kFileStore}) {
    SCOPED_TRACE(KindName(kind));
    std::vector<uint8_t> bytes = GraphBytes(kind);
    {
      RWMemorySource source(bytes);
      auto reader = MakeReader(kind, source);
      reader->SetClassFilter([](RWClassID id) { return id == 752 || id == GTestLeaf::kClassId; });
      EXPECT_EQ(RWReadObject(*reader), nullptr);
      EXPECT_TRUE(reader->fail());
    }
    {
      RWMemorySource source(bytes);
      auto reader = MakeReader(kind, source);
      reader->SetClassFilter([](RWClassID id) {
        return id == 752 || id == GTestLeaf::kClassId || id == GTestHolder::kClassId;
      });
      GCountedPtr back(RWReadObjectAs<MPersistentComponent>(*reader));
      EXPECT_TRUE(back);
    }
    EXPECT_EQ(GTestLeaf::live, before);
  }
}

TEST(ObjectRecords, FileStoreReadThroughRWFileTakesAFilter) {
  std::string dir = testing::TempDir();
  std::string path = dir + "/records_filter.store";
  {
    RWFile file(path, RWFile::Mode::kTruncate);
    GCountedPtr graph = BuildGraph();
    RWWriteObject(file, graph.Get());
    ASSERT_TRUE(file.Flush());
  }
  RWFile file(path, RWFile::Mode::kReadOnly);
  std::vector<uint8_t> stored(file.Size());
  ASSERT_TRUE(file.Read(stored.data(), stored.size()));
  EXPECT_EQ(stored, FileStoreGraph());

  file.SeekToBegin();
  EXPECT_EQ(RWReadObject(file, [](RWClassID id) { return id == 752; }), nullptr);
  file.SeekToBegin();
  GCountedPtr back(static_cast<MPersistentComponent*>(RWReadObject(file)));
  ExpectGraphShape(back.Get());
}

TEST(ObjectRecords, WrongTypeAtTopLevelFailsAndFrees) {
  int before = GTestLeaf::live;
  std::vector<uint8_t> bytes = BinaryGraph();
  RWMemorySource source(bytes);
  RWbistream in(source);
  EXPECT_EQ(RWReadObjectAs<GTestLeaf>(in), nullptr);
  EXPECT_TRUE(in.fail());
  EXPECT_EQ(GTestLeaf::live, before);
}

// More objects than a small graph holds: every one keeps its ordinal (the
// composite 1, leaf i i + 2) however late it is named again. The graphs of
// 23 to 25 objects fill the writer's table kept in place (24 addresses) to
// one short of it, exactly, and one past it; the larger ones outgrow the
// tables that writer and reader first keep in place.
class LargeGraph : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(ObjectRecords, LargeGraph, ::testing::Values(22, 23, 24, 40, 150));

TEST_P(LargeGraph, NamesEveryObjectByItsOrdinal) {
  const int kLeaves = GetParam();
  auto* root = new MPersistentComposite(7);
  root->SetSerialNumber(100);
  GCountedPtr graph(root);
  std::vector<GTestLeaf*> leaves;
  for (int i = 0; i < kLeaves; ++i) {
    leaves.push_back(new GTestLeaf(i, i * 3));
    leaves.back()->SetSerialNumber(200 + i);
    root->Insert(leaves.back());
  }
  for (int i = kLeaves - 1; i >= 0; --i) root->Insert(leaves[static_cast<size_t>(i)]);

  Bytes b;
  b.u32(0x00008888).u16(752);
  Component(b, 7, 100).i32(1).u32(2 * kLeaves);
  for (int i = 0; i < kLeaves; ++i) {
    b.u16(0x7F01);
    Component(b, i, 200 + i).i32(1).i32(i * 3).u32(0);
  }
  for (int i = kLeaves - 1; i >= 0; --i) b.u16(0xFFFF).u32(static_cast<uint32_t>(i + 2));
  const std::vector<uint8_t> expected = b.get();

  EXPECT_EQ(WriteBytes(kFileStore, [&](RWvostream& s) { RWWriteObject(s, graph.Get()); }), expected);
  EXPECT_EQ(RWRecursiveStoreSize(graph.Get()), expected.size());

  RWMemorySource source(expected);
  auto reader = MakeReader(kFileStore, source);
  GCountedPtr back(RWReadObjectAs<MPersistentComposite>(*reader));
  ASSERT_TRUE(reader->good());
  ASSERT_TRUE(back);
  auto* composite = back.As<MPersistentComposite>();
  ASSERT_EQ(composite->Count(), 2u * kLeaves);
  for (uint32_t i = 0; i < static_cast<uint32_t>(kLeaves); ++i) {
    auto* leaf = dynamic_cast<GTestLeaf*>(composite->At(i));
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->value_, static_cast<int32_t>(i) * 3);
    EXPECT_EQ(composite->At(2 * kLeaves - 1 - i), leaf);
  }
}

// Addresses that all hash into the first 64 home slots of any index up to
// 1,024 slots: the writer's index must still place and find every one of them
// (an index whose probe mask skipped slots made rings of 64 and looped for
// ever once a ring was full).
TEST(ObjectRecords, AddressesHashingTogetherAreStillNumbered) {
  constexpr size_t kLeaves = 300;
  auto home = [](const void* p) {
    return ((static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull) >> 32) & 0x3FF;
  };
  auto* root = new MPersistentComposite(7);
  GCountedPtr graph(root);
  std::vector<GCountedPtr> rejected;
  std::vector<GTestLeaf*> leaves;
  while (leaves.size() < kLeaves) {
    auto* leaf = new GTestLeaf(1, static_cast<int32_t>(leaves.size()));
    if (home(leaf) < 64) {
      leaves.push_back(leaf);
      root->Insert(leaf);
    } else {
      rejected.emplace_back(leaf);  // kept alive so its address is not handed out again
    }
  }
  for (GTestLeaf* leaf : leaves) root->Insert(leaf);

  const std::vector<uint8_t> bytes =
      WriteBytes(kFileStore, [&](RWvostream& s) { RWWriteObject(s, graph.Get()); });
  EXPECT_EQ(RWRecursiveStoreSize(graph.Get()), bytes.size());

  RWMemorySource source(bytes);
  auto reader = MakeReader(kFileStore, source);
  GCountedPtr back(RWReadObjectAs<MPersistentComposite>(*reader));
  ASSERT_TRUE(reader->good());
  ASSERT_TRUE(back);
  auto* composite = back.As<MPersistentComposite>();
  ASSERT_EQ(composite->Count(), 2 * kLeaves);
  for (uint32_t i = 0; i < kLeaves; ++i) {
    auto* leaf = dynamic_cast<GTestLeaf*>(composite->At(i));
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->value_, static_cast<int32_t>(i));
    EXPECT_EQ(composite->At(kLeaves + i), leaf);
  }
}

std::vector<uint8_t> LeafRecord(RWClassID id) {
  Bytes b;
  b.raw({0x3A}).u16(id).raw({0x7B});
  Component(b, 2, 102).i32(1).i32(-2).u32(3).u32(3).text("abc");
  return b.raw({0x7D}).get();
}

std::vector<uint8_t> HolderRecord(RWClassID id) {
  Bytes b;
  b.raw({0x3A}).u16(id).raw({0x7B});
  Component(b, 1, 101).i32(1).raw({0x40}).i32(0).raw({0x40}).i32(0);
  return b.raw({0x7D}).get();
}

// Reads `bytes` as T; true when it gave an object and left the stream good.
template <typename T>
bool ReadsAs(const std::vector<uint8_t>& bytes) {
  RWMemorySource source(bytes);
  RWbistream in(source);
  GCountedPtr back(RWReadObjectAs<T>(in));
  EXPECT_EQ(back.Get() != nullptr, in.good());
  return back.Get() != nullptr;
}

// Typed reads answer for the object read, whatever classes were read before.
TEST(ObjectRecords, TypedReadsCheckEveryObjectAfterOthersPassed) {
  const int before = GTestLeaf::live;
  const std::vector<uint8_t> leaf = LeafRecord(GTestLeaf::kClassId);
  const std::vector<uint8_t> holder = HolderRecord(GTestHolder::kClassId);
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(ReadsAs<GTestLeaf>(leaf));
    EXPECT_FALSE(ReadsAs<GTestHolder>(leaf));
    EXPECT_TRUE(ReadsAs<MPersistentComponent>(holder));
    EXPECT_FALSE(ReadsAs<GTestLeaf>(holder));
    EXPECT_TRUE(ReadsAs<GTestHolder>(holder));
    EXPECT_FALSE(ReadsAs<MPersistentComposite>(leaf));
    EXPECT_TRUE(ReadsAs<MPersistentComposite>(BinaryGraph()));
    EXPECT_FALSE(ReadsAs<GTestLeaf>(BinaryGraph()));
  }
  EXPECT_EQ(GTestLeaf::live, before);
}

// A class id that changes hands between images reads as its new class.
TEST(ObjectRecords, AClassIdRegisteredAgainReadsAsItsNewClass) {
  constexpr RWClassID kId = 0x7EFD;
  {
    RWClassRegistration leaves([]() -> RWCollectable* { return new GTestLeaf; }, kId, "LeafForAWhile");
    EXPECT_TRUE(ReadsAs<GTestLeaf>(LeafRecord(kId)));
  }
  EXPECT_FALSE(ReadsAs<MPersistentComponent>(LeafRecord(kId)));
  RWClassRegistration holders([]() -> RWCollectable* { return new GTestHolder; }, kId, "HolderForAWhile");
  EXPECT_FALSE(ReadsAs<GTestLeaf>(HolderRecord(kId)));
  EXPECT_TRUE(ReadsAs<GTestHolder>(HolderRecord(kId)));
}

// The factory answers for an id what its latest registration says, also when
// a class comes back after it left or replaces another without leaving, and
// a class registered without a creator is known but makes nothing.
TEST(ObjectRecords, FactoryAnswersTheLatestRegistrationOfAnId) {
  constexpr RWClassID kId = 0x7EF9;
  const RWCreator leaves = []() -> RWCollectable* { return new GTestLeaf; };
  const RWCreator holders = []() -> RWCollectable* { return new GTestHolder; };
  enum class Reads { kNothing, kLeaf, kHolder };
  struct Step {
    bool add;  // else the id leaves the factory
    RWCreator creator;
    const char* name;
    Reads reads;
  };
  const Step steps[] = {
      {true, leaves, "StepLeaf", Reads::kLeaf},       {false, nullptr, nullptr, Reads::kNothing},
      {true, nullptr, "StepNone", Reads::kNothing},   {true, holders, "StepHolder", Reads::kHolder},
      {true, leaves, "StepLeaf", Reads::kLeaf},       {false, nullptr, nullptr, Reads::kNothing},
      {true, holders, "StepHolder", Reads::kHolder},  {false, nullptr, nullptr, Reads::kNothing},
  };
  RWFactory& factory = RWFactory::Instance();
  const size_t before = factory.size();
  const int live = GTestLeaf::live;
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE(i);
    if (step.add) factory.addFunction(step.creator, kId, step.name);
    else factory.removeFunction(kId);
    EXPECT_EQ(factory.isRegistered(kId), step.add);
    EXPECT_EQ(factory.size(), before + (step.add ? 1 : 0));
    if (step.add) {
      EXPECT_STREQ(factory.className(kId), step.name);
      EXPECT_EQ(factory.classIdOf(step.name), kId);
    } else {
      EXPECT_EQ(factory.className(kId), nullptr);
    }
    std::unique_ptr<RWCollectable> made(factory.create(kId));
    EXPECT_EQ(made != nullptr, step.reads != Reads::kNothing);
    EXPECT_EQ(ReadsAs<GTestLeaf>(LeafRecord(kId)), step.reads == Reads::kLeaf);
    EXPECT_EQ(ReadsAs<GTestHolder>(HolderRecord(kId)), step.reads == Reads::kHolder);
    EXPECT_FALSE(ReadsAs<MPersistentComponent>(LeafRecord(kId)) && step.reads == Reads::kNothing);
  }
  EXPECT_EQ(GTestLeaf::live, live);
}


// ---- kinds of typed reads ----------------------------------------------------------

// A collectable that is no component; it counts its live instances.
class GTestForeign : public RWCollectable {
 public:
  static constexpr RWClassID kClassId = 0x7EF7;
  static inline int live = 0;
  GTestForeign() { ++live; }
  GTestForeign(const GTestForeign& other) : RWCollectable(other) { ++live; }
  ~GTestForeign() override { --live; }
  RWClassID isA() const override { return kClassId; }
};
const RWClassRegistration gTestForeignRegistration(
    []() -> RWCollectable* { return new GTestForeign; }, GTestForeign::kClassId, "GTestForeign");

// Written under an id that no class registers.
class GTestUnregistered : public GTestForeign {
 public:
  RWClassID isA() const override { return 0x7EF6; }
};

// Writes one object of any class among its fields and reads it back as a
// component.
class GTestBox : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GTestBox, MPersistentComponent, 0x7EF5)

 public:
  GTestBox() = default;
  explicit GTestBox(const RWCollectable* content) : written_(content) {}
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void saveGuts(RWvostream& s) const override {
    MPersistentComponent::saveGuts(s);
    RWWriteObject(s, written_);
  }
  void restoreGuts(RWvistream& s) override {
    MPersistentComponent::restoreGuts(s);
    if (s.good()) content_ = RWReadObjectAs<MPersistentComponent>(s);
  }

  const RWCollectable* written_ = nullptr;
  GCountedRef content_;
};
const RWClassRegistration gTestBoxRegistration(
    []() -> RWCollectable* { return new GTestBox; }, GTestBox::kClassId, "GTestBox");

// A subclass of the box that nothing writes.
class GTestBigBox : public GTestBox {};

// Reads as T; true when an object came back (then freed).
template <typename T>
bool ReadsKind(RWvistream& in) {
  RWCollectable* object = RWReadObjectAs<T>(in);
  const bool read = object != nullptr;
  RWDisposeUnheld(object);
  return read;
}

// A typed read answers an object exactly when the stream names one of the
// class or of a subclass, at the top and nested, in every stream form; any
// other fails the stream and frees everything the read made.
TEST(ObjectRecords, TypedReadsTakeTheClassAndItsSubclassesOnly) {
  const GTestForeign foreign;
  const GTestUnregistered unregistered;
  GCountedPtr leaf(new GTestLeaf(2, 5, "kind"));
  GCountedPtr box(new GTestBox(leaf.Get()));
  GCountedPtr foreignBox(new GTestBox(&foreign));
  GCountedPtr unregisteredBox(new GTestBox(&unregistered));
  struct Case {
    const char* name;
    const RWCollectable* written;
    bool (*read)(RWvistream&);
    bool reads;
  };
  const Case cases[] = {
      {"SameClass", leaf.Get(), &ReadsKind<GTestLeaf>, true},
      {"Subclass", leaf.Get(), &ReadsKind<MPersistentComponent>, true},
      {"OtherSubclassOfTheBase", leaf.Get(), &ReadsKind<GTestHolder>, false},
      {"BaseForItsSubclass", box.Get(), &ReadsKind<GTestBigBox>, false},
      {"NoComponent", &foreign, &ReadsKind<MPersistentComponent>, false},
      {"ComponentForNoComponent", leaf.Get(), &ReadsKind<GTestForeign>, false},
      {"UnknownId", &unregistered, &ReadsKind<MPersistentComponent>, false},
      {"NestedSubclass", box.Get(), &ReadsKind<GTestBox>, true},
      {"NestedNoComponent", foreignBox.Get(), &ReadsKind<GTestBox>, false},
      {"NestedUnknownId", unregisteredBox.Get(), &ReadsKind<GTestBox>, false},
  };
  const int leaves = GTestLeaf::live;
  const int foreigners = GTestForeign::live;
  for (int kind : {kPortable, kBinary, kEndian, kFileStore}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(KindName(kind)) + " " + c.name);
      const std::vector<uint8_t> bytes = WriteBytes(kind, [&](RWvostream& s) { RWWriteObject(s, c.written); });
      ASSERT_FALSE(bytes.empty());
      RWMemorySource source(bytes);
      auto reader = MakeReader(kind, source);
      EXPECT_EQ(c.read(*reader), c.reads);
      EXPECT_EQ(reader->good(), c.reads);
      EXPECT_EQ(GTestLeaf::live, leaves);
      EXPECT_EQ(GTestForeign::live, foreigners);
    }
  }
}


// ---- reads within reads -----------------------------------------------------------

// Carries a leaf as a whole file-store record among its fields, which it reads
// with a top-level read of its own stream while the outer read runs, and then
// a reference on the outer stream.
class GTestEmbedding : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GTestEmbedding, MPersistentComponent, 0x7EFC)

 public:
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void saveGuts(RWvostream& s) const override {
    MPersistentComponent::saveGuts(s);
    RWVectorSink sink;
    {
      RWFileStoreOStream inner(sink);
      RWWriteObject(inner, embedded_.Get());
    }
    const std::vector<uint8_t> bytes = sink.Take();
    s << static_cast<uint32_t>(bytes.size());
    s.put(bytes.data(), bytes.size());
    RWWriteObject(s, shared_.Get());
  }
  void restoreGuts(RWvistream& s) override {
    MPersistentComponent::restoreGuts(s);
    uint32_t count = 0;
    s >> count;
    if (!s.CheckCount(count)) return;
    std::vector<uint8_t> bytes(count);
    s.get(bytes.data(), count);
    RWMemorySource source(bytes);
    RWFileStoreIStream inner(source);
    outerSeenAsReading_ = RWReadInProgress(s) && !RWReadInProgress(inner);
    embedded_ = RWReadObjectAs<MPersistentComponent>(inner);
    innerGood_ = inner.good() && !RWReadInProgress(inner);
    shared_ = RWReadObjectAs<MPersistentComponent>(s);
  }

  GCountedRef embedded_;
  GCountedRef shared_;
  bool outerSeenAsReading_ = false;
  bool innerGood_ = false;
};

class ReadWithinRead : public testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(AllKinds, ReadWithinRead, testing::Values(kPortable, kBinary, kEndian, kFileStore),
                         [](const auto& info) { return KindName(info.param); });

// The inner read numbers its objects apart, and the outer one goes on with
// its own table afterwards: the back-reference after it names the outer leaf.
TEST_P(ReadWithinRead, AnotherStreamReadInsideARestoreKeepsBothTables) {
  RWClassRegistration embeddings([]() -> RWCollectable* { return new GTestEmbedding; }, GTestEmbedding::kClassId,
                                 "EmbeddingForAWhile");
  const int before = GTestLeaf::live;
  {
    auto* shared = new GTestLeaf(4, 40, "outer");
    auto* embedding = new GTestEmbedding;
    embedding->embedded_ = new GTestLeaf(5, 50, "inner");
    embedding->shared_ = shared;
    GCountedPtr root(new MPersistentComposite(3));
    static_cast<MPersistentComposite*>(root.Get())->Insert(shared);
    static_cast<MPersistentComposite*>(root.Get())->Insert(embedding);
    const std::vector<uint8_t> bytes =
        WriteBytes(GetParam(), [&](RWvostream& s) { RWWriteObject(s, root.Get()); });
    ASSERT_FALSE(bytes.empty());

    RWMemorySource source(bytes);
    auto reader = MakeReader(GetParam(), source);
    GCountedPtr back(RWReadObjectAs<MPersistentComposite>(*reader));
    ASSERT_TRUE(reader->good());
    EXPECT_FALSE(RWReadInProgress(*reader));
    EXPECT_FALSE(RWReadInProgress());
    auto* composite = static_cast<MPersistentComposite*>(back.Get());
    ASSERT_NE(composite, nullptr);
    ASSERT_EQ(composite->Count(), 2u);
    auto* leaf = dynamic_cast<GTestLeaf*>(composite->At(0));
    auto* read = dynamic_cast<GTestEmbedding*>(composite->At(1));
    ASSERT_NE(leaf, nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->outerSeenAsReading_);
    EXPECT_TRUE(read->innerGood_);
    EXPECT_EQ(read->shared_.Get(), leaf);
    auto* inner = dynamic_cast<GTestLeaf*>(read->embedded_.Get());
    ASSERT_NE(inner, nullptr);
    EXPECT_NE(inner, leaf);
    EXPECT_EQ(inner->value_, 50);
    EXPECT_EQ(inner->text_, "inner");
    EXPECT_EQ(leaf->text_, "outer");
  }
  EXPECT_EQ(GTestLeaf::live, before);
}

// Notes at its restore whether a composite, or another probe, is being
// restored around it, then reads an optional inner object.
class GTestRestoreProbe : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GTestRestoreProbe, MPersistentComponent, 0x7EFA)

 public:
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void saveGuts(RWvostream& s) const override {
    MPersistentComponent::saveGuts(s);
    RWWriteObject(s, inner_.Get());
  }
  void restoreGuts(RWvistream& s) override {
    MPersistentComponent::restoreGuts(s);
    compositeAround_ =
        RWRestoringAnyOther(s, [](const RWCollectable* o) { return o->isA() == MPersistentComposite::kClassId; });
    probeAround_ = RWRestoringAnyOther(s, [](const RWCollectable* o) { return o->isA() == kClassId; });
    inner_ = RWReadObjectAs<MPersistentComponent>(s);
  }

  GCountedRef inner_;
  bool compositeAround_ = false;
  bool probeAround_ = false;
};

class RestoringAround : public testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(AllKinds, RestoringAround, testing::Values(kPortable, kBinary, kEndian, kFileStore),
                         [](const auto& info) { return KindName(info.param); });

// Only the objects whose restore is still running around a reference count:
// the object itself does not, nor a sibling whose restore has ended.
TEST_P(RestoringAround, OnlyObjectsStillBeingRestoredAroundCount) {
  RWClassRegistration probes([]() -> RWCollectable* { return new GTestRestoreProbe; }, GTestRestoreProbe::kClassId,
                             "RestoreProbeForAWhile");
  // composite(probe A(probe B), probe C); and probe D alone.
  auto* a = new GTestRestoreProbe;
  a->inner_ = new GTestRestoreProbe;
  GCountedPtr root(new MPersistentComposite(1));
  static_cast<MPersistentComposite*>(root.Get())->Insert(a);
  static_cast<MPersistentComposite*>(root.Get())->Insert(new GTestRestoreProbe);
  GCountedPtr alone(new GTestRestoreProbe);
  struct Case {
    const char* name;
    const MPersistentComponent* graph;
    std::vector<std::pair<bool, bool>> seen;  // (composite, probe) around A, B, C or D in reading order
  };
  const Case cases[] = {
      {"nested", root.Get(), {{true, false}, {true, true}, {true, false}}},
      {"alone", alone.Get(), {{false, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = WriteBytes(GetParam(), [&](RWvostream& s) { RWWriteObject(s, c.graph); });
    ASSERT_FALSE(bytes.empty());
    RWMemorySource source(bytes);
    auto reader = MakeReader(GetParam(), source);
    GCountedPtr back(RWReadObjectAs<MPersistentComponent>(*reader));
    ASSERT_TRUE(reader->good());
    std::vector<const GTestRestoreProbe*> read;
    std::vector<MPersistentComponent*> pending{back.Get()};
    while (!pending.empty()) {
      MPersistentComponent* node = pending.front();
      pending.erase(pending.begin());
      if (auto* probe = dynamic_cast<GTestRestoreProbe*>(node)) {
        read.push_back(probe);
        if (probe->inner_) pending.insert(pending.begin(), probe->inner_.Get());
      } else if (auto* composite = dynamic_cast<MPersistentComposite*>(node)) {
        for (const GCountedPtr& child : composite->Children()) pending.push_back(child.Get());
      }
    }
    ASSERT_EQ(read.size(), c.seen.size());
    for (size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(read[i]->compositeAround_, c.seen[i].first) << "probe " << i;
      EXPECT_EQ(read[i]->probeAround_, c.seen[i].second) << "probe " << i;
    }
  }
}

// A save that may write a shared object to a stream of its own before it
// refers to it on the outer stream: each stream's write numbers its objects
// apart, so the side write is a whole top-level record, and the outer record
// is the same as without it.
class GTestSideWriter : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GTestSideWriter, MPersistentComponent, 0x7EFB)

 public:
  using MPersistentComponent::saveGuts;
  void saveGuts(RWvostream& s) const override {
    MPersistentComponent::saveGuts(s);
    seenBefore_ = RWWrittenBefore(s, shared_.Get());
    if (sideWrite_) {
      RWVectorSink sink;
      RWFileStoreOStream inner(sink);
      RWWriteObject(inner, shared_.Get());
      side_ = sink.Take();
    }
    RWWriteObject(s, shared_.Get());
  }

  GCountedRef shared_;
  bool sideWrite_ = false;
  mutable bool seenBefore_ = false;
  mutable std::vector<uint8_t> side_;
};

class WriteWithinWrite : public testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(AllKinds, WriteWithinWrite, testing::Values(kPortable, kBinary, kEndian, kFileStore),
                         [](const auto& info) { return KindName(info.param); });

TEST_P(WriteWithinWrite, AnotherStreamWrittenInsideASaveKeepsBothTables) {
  auto* leaf = new GTestLeaf(4, 40, "shared");
  leaf->SetSerialNumber(44);
  auto* writer = new GTestSideWriter;
  writer->SetSerialNumber(45);
  writer->shared_ = leaf;
  MPersistentComposite root(3);
  root.SetSerialNumber(46);
  root.Insert(leaf);
  root.Insert(writer);
  const auto write = [&](RWvostream& s) {
    RWWriteObject(s, &root);
    EXPECT_FALSE(RWWrittenBefore(s, leaf));  // the write is over
  };
  const std::vector<uint8_t> expected = WriteBytes(GetParam(), write);
  writer->sideWrite_ = true;
  const std::vector<uint8_t> bytes = WriteBytes(GetParam(), write);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes, expected);
  EXPECT_TRUE(writer->seenBefore_);
  EXPECT_EQ(writer->side_, WriteBytes(kFileStore, [&](RWvostream& s) { RWWriteObject(s, leaf); }));
}

// A list written through the object writer one reference at a time or in one
// batch, as its `batch` says; notes whether the write was in the file store's
// records while it saved.
class GTestBatchWriter : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GTestBatchWriter, MPersistentComponent, 0x7EF4)

 public:
  using MPersistentComponent::saveGuts;
  void saveGuts(RWvostream& s) const override {
    MPersistentComponent::saveGuts(s);
    fileRecords_ = RWWritingFileRecords(s);
    WriteList(s, batch_, list_);
  }
  static void WriteList(RWvostream& s, bool batch, const std::vector<const RWCollectable*>& list) {
    RWObjectWriter writer(s);
    if (batch) {
      writer.Write(list.data(), list.size());
    } else {
      for (const RWCollectable* object : list) writer.Write(object);
    }
  }

  std::vector<const RWCollectable*> list_;
  bool batch_ = false;
  mutable bool fileRecords_ = false;
};

class BatchWriter : public testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(AllKinds, BatchWriter, testing::Values(kPortable, kBinary, kEndian, kFileStore),
                         [](const auto& info) { return KindName(info.param); });

// Lists with shared objects, nulls, the nil object and the writer itself,
// inside a write and outside any (where each reference is a top-level write).
TEST_P(BatchWriter, OneBatchWritesWhatSingleWritesWrite) {
  GCountedPtr first(new GTestLeaf(1, 10, "one"));
  GCountedPtr second(new GTestHolder(2, first.Get(), nullptr));
  GCountedPtr owner(new GTestBatchWriter);
  auto* writer = static_cast<GTestBatchWriter*>(owner.Get());
  const RWCollectable* nil = RWCollectable::Nil();
  const std::vector<std::vector<const RWCollectable*>> lists = {
      {},
      {first.Get()},
      {first.Get(), second.Get(), first.Get(), nullptr, nil, second.Get()},
      {nullptr, nullptr, writer, first.Get()},
  };
  for (size_t i = 0; i < lists.size(); ++i) {
    SCOPED_TRACE(i);
    writer->list_ = lists[i];
    const auto write = [&](RWvostream& s) { RWWriteObject(s, writer); };
    writer->batch_ = false;
    const std::vector<uint8_t> single = WriteBytes(GetParam(), write);
    writer->batch_ = true;
    ASSERT_FALSE(single.empty());
    EXPECT_EQ(WriteBytes(GetParam(), write), single);
    EXPECT_EQ(writer->fileRecords_, GetParam() == kFileStore);
    const auto alone = [&](bool batch) {
      return WriteBytes(GetParam(), [&](RWvostream& s) { GTestBatchWriter::WriteList(s, batch, lists[i]); });
    };
    EXPECT_EQ(alone(true), alone(false));
  }
}

TEST(ObjectRecords, FileRecordsAreAskedOfTheStreamBeingWritten) {
  RWVectorSink sink;
  RWFileStoreOStream stream(sink);
  RWVectorSink otherSink;
  RWFileStoreOStream other(otherSink);
  EXPECT_FALSE(RWWritingFileRecords(stream));  // no write runs
  GTestBatchWriter writer;
  RWWriteObject(stream, &writer);
  EXPECT_TRUE(writer.fileRecords_);
  EXPECT_FALSE(RWWritingFileRecords(stream));  // the write is over
  // Saved alone, or in a write of another kind.
  writer.saveGuts(stream);
  EXPECT_FALSE(writer.fileRecords_);
  RWbostream binary(otherSink);
  RWWriteObject(binary, &writer);
  EXPECT_FALSE(writer.fileRecords_);
  RWWriteObject(other, &writer);
  EXPECT_TRUE(writer.fileRecords_);
}

}  // namespace

}  // namespace object_records_test
