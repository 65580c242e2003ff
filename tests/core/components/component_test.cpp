// The component's own rules: serial numbers, copying, versioned restore, and
// the leaf answers of the find, collect and select operations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "core/composite.h"
#include "core/kindcast.h"
#include "platform/classlib/rwbstream.h"
#include "tests/fixtures/test_components.h"
#include "tests/platform/streams/stream_helpers.h"

namespace {

// Lays each value out as four bytes, lowest first: 0x01020304 becomes 04 03 02 01. The shifts work
// on the unsigned form, so -3 comes out as FD FF FF FF.
std::vector<uint8_t> Le32(std::initializer_list<int32_t> values) {
  std::vector<uint8_t> bytes;
  for (int32_t v : values) {
    auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(u >> (8 * i)));
  }
  return bytes;
}

// The numbers are checked in a process of their own because other tests in this one may have used
// up the first ones. The exit code carries the result back to the parent.
TEST(ComponentDeathTest, FirstSerialNumberOfAProcessIsOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style runs the statement in a freshly started process.
  EXPECT_EXIT(
      {
        GTestLeaf first;
        GTestLeaf second;
        std::exit(first.GetSerialNumber() == 1 && second.GetSerialNumber() == 2 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(ComponentDeathTest, SerialNumbersSkipZeroWhenTheCounterWrapsAround) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The seed is the last number given, not the next one. After 0xFFFFFFFD the first leaf gets
  // 0xFFFFFFFE, which the signed getter shows as -2. Seeding in the child process leaves the
  // parent's numbering alone.
  EXPECT_EXIT(
      {
        MPersistentComponent::SeedSerialNumbers(0xFFFFFFFDu);
        GTestLeaf a;  // 0xFFFFFFFE
        GTestLeaf b;  // 0xFFFFFFFF
        GTestLeaf c;  // not 0
        GTestLeaf d;
        const bool ok = a.GetSerialNumber() == -2 && b.GetSerialNumber() == -1 && c.GetSerialNumber() == 1 &&
                        d.GetSerialNumber() == 2;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Wherever the wrap-around falls in a thread's range of numbers (inside it,
// at its start, at its end, or after its last), the numbers run on one by
// one and skip 0 only.
TEST(ComponentDeathTest, SerialNumbersRunOnOneByOneAcrossTheWrapAround) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each seed puts the wrap at another distance: 0xFFFFFFFF wraps on the first number drawn,
  // 0xFFFFFEFF after 256 numbers, 0xFFFFFE80 after 383, and 5 not at all within the 700 drawn.
  const std::vector<uint32_t> seeds = {0xFFFFFFFDu, 0xFFFFFFFFu, 0xFFFFFEFFu, 0xFFFFFF00u,
                                       0xFFFFFE80u, 0xFFFFFF7Fu, 5u};
  EXPECT_EXIT(
      {
        bool ok = true;
        for (uint32_t seed : seeds) {
          // A new seed has to take effect at once. Numbers left over from the previous round would
          // make the first leaf differ from seed + 1.
          MPersistentComponent::SeedSerialNumbers(seed);
          uint32_t expected = seed;
          for (int i = 0; i < 700; ++i) {
            // The expected number follows the same rule: from 0xFFFFFFFF the first step gives 0
            // and the second gives 1.
            if (++expected == 0) ++expected;
            ok = ok && static_cast<uint32_t>(GTestLeaf().GetSerialNumber()) == expected;
          }
        }
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Component, SerialNumbersAreUniqueAcrossThreads) {
  constexpr int kThreads = 6;
  constexpr int kEach = 5000;
  std::vector<std::vector<int32_t>> serials(kThreads);
  std::vector<std::thread> threads;
  for (auto& mine : serials) {
    // Each thread fills only its own vector, so no lock is needed, and the outer vector has its
    // full size before the first thread starts, which keeps the references valid.
    threads.emplace_back([&mine] {
      for (int i = 0; i < kEach; ++i) mine.push_back(GTestLeaf(i).GetSerialNumber());
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<int32_t> all;
  for (const auto& mine : serials) all.insert(mine.begin(), mine.end());
  // The set drops repeats, so 6 threads with 5000 numbers each must leave 30000 entries; one
  // number given twice would leave fewer.
  EXPECT_EQ(all.size(), size_t{kThreads} * kEach);
  EXPECT_EQ(all.count(0), 0u);
}

TEST(Component, SerialNumbersAreUniqueAndCopiesKeepThem) {
  GTestLeaf a(1);
  GTestLeaf b(1);
  EXPECT_NE(a.GetSerialNumber(), 0);
  EXPECT_GT(b.GetSerialNumber(), a.GetSerialNumber());  // rising on one thread
  GTestLeaf copy(a);
  EXPECT_EQ(copy.GetSerialNumber(), a.GetSerialNumber());
  // The count is the number of holders minus one: -1 for an object no handle holds, 0 for one
  // holder, 1 for two. A copy starts with no holders, whatever the original has.
  EXPECT_EQ(copy.GetReferenceCount(), -1);
  std::unique_ptr<RWCollectable> viaCopy(a.copy());
  EXPECT_EQ(static_cast<GTestLeaf*>(viaCopy.get())->GetSerialNumber(), a.GetSerialNumber());
  std::unique_ptr<MPersistentComponent> deep(a.DeepCopy());
  EXPECT_EQ(deep->GetSerialNumber(), a.GetSerialNumber());
  // Unlike the three kinds of copy above, newSpecies makes a fresh object, which draws its own
  // number.
  std::unique_ptr<RWCollectable> species(a.newSpecies());
  EXPECT_NE(static_cast<GTestLeaf*>(species.get())->GetSerialNumber(), a.GetSerialNumber());
  // Draws a new number in place, so a now ranks after b although it was made first.
  a.AssignSerialNumber();
  EXPECT_GT(a.GetSerialNumber(), b.GetSerialNumber());
}

TEST(Component, AssignmentCopiesIdAndSerialButNeverTheCount) {
  GCountedPtr held(new GTestLeaf(1));
  GTestLeaf other(9);
  // Assigning through the base reference uses the component's own assignment operator rather than
  // the leaf's.
  auto& target = static_cast<MPersistentComponent&>(*held);
  target = other;
  EXPECT_EQ(held->GetId(), 9);
  EXPECT_EQ(held->GetSerialNumber(), other.GetSerialNumber());
  // The count belongs to the handles on the target. Taking over the -1 of the unheld source would
  // upset the count that the living handle relies on when it lets go.
  EXPECT_EQ(held->GetReferenceCount(), 0);
}

TEST(Component, SavesVersionIdAndSerial) {
  GTestNamed node;
  node.SetId(-3);
  node.SetSerialNumber(0x01020304);
  RWVectorSink sink;
  RWbostream out(sink);
  node.saveGuts(out);
  // Version 1 comes first, then the id and the serial, each as 32 bits. That order is the stored
  // format, so a change here would make existing data unreadable.
  EXPECT_EQ(sink.Bytes(), Le32({1, -3, 0x01020304}));
  EXPECT_EQ(node.binaryStoreSize(), 12u);
}

TEST(Component, RestoringSerialZeroKeepsTheObjectsOwnNumber) {
  GTestNamed node;
  int32_t own = node.GetSerialNumber();
  // The id 44 is taken over, but the stored 0 does not replace the serial; 0 is the one value the
  // numbering skips.
  std::vector<uint8_t> bytes = Le32({1, 44, 0});
  RWMemorySource source(bytes);
  RWbistream in(source);
  node.restoreGuts(in);
  EXPECT_TRUE(in.good());
  EXPECT_EQ(node.GetId(), 44);
  EXPECT_EQ(node.GetSerialNumber(), own);
}

TEST(Component, AnotherVersionFailsTheStreamAndLeavesIdAndSerial) {
  GTestNamed node;
  node.SetId(5);
  int32_t own = node.GetSerialNumber();
  // All three values are present and readable, so only the version 2 can cause the failure. It has
  // to be checked before 44 or 77 is stored.
  std::vector<uint8_t> bytes = Le32({2, 44, 77});
  RWMemorySource source(bytes);
  RWbistream in(source);
  node.restoreGuts(in);
  EXPECT_TRUE(in.fail());
  EXPECT_EQ(node.GetId(), 5);
  EXPECT_EQ(node.GetSerialNumber(), own);
}

// A source that lays none of its bytes open: every value comes through Read.
class ClosedSource : public RWByteSource {
 public:
  explicit ClosedSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  bool Read(void* data, size_t length) override {
    // A read is all or nothing: a request longer than the rest copies no bytes and leaves the
    // position where it was.
    if (length > Remaining()) return false;
    // An empty vector may hand out a null pointer, which memcpy does not allow even for zero
    // bytes.
    if (length != 0) std::memcpy(data, bytes_.data() + at_, length);
    at_ += length;
    return true;
  }
  // Bytes come back as 0 to 255, so -1 can stand for the end without being mistaken for data.
  int Peek() override { return at_ < bytes_.size() ? bytes_[at_] : -1; }
  uint64_t Remaining() const override { return bytes_.size() - at_; }
  uint64_t Position() const override { return at_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t at_ = 0;
};

// The component's fields (version, id, serial) are read as one; what a
// restore leaves must not depend on the stream kind, on whether the bytes lie
// open, or on where the input ends.
TEST(Component, RestoreOfEveryKindAndInputEnd) {
  struct Case {
    std::vector<int32_t> fields;
    bool good;
    int32_t id;      // expected afterwards
    bool ownSerial;  // the object's own serial is kept
  };
  // An input that ends early changes nothing: with {1, 44} the id is complete, yet the node keeps
  // its 5 because the serial after it is missing. The good input with serial 0 is the one case
  // that takes the id and keeps the own serial.
  const Case cases[] = {
      {{1, 44, 77}, true, 44, false}, {{1, 44, 0}, true, 44, true}, {{2, 44, 77}, false, 5, true},
      {{1, 44}, false, 5, true},      {{1}, false, 5, true},        {{}, false, 5, true},
  };
  for (int kind : {streamtest::kPortable, streamtest::kBinary, streamtest::kEndian, streamtest::kFileStore}) {
    for (bool open : {true, false}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << streamtest::KindName(kind) << (open ? " open" : " closed") << " case of "
                                        << c.fields.size() << " fields, version "
                                        << (c.fields.empty() ? 0 : c.fields[0]));
        // The bytes come from a writer of the same kind, so the test makes no assumption about how
        // that kind lays out an integer.
        std::vector<uint8_t> bytes = streamtest::WriteBytes(kind, [&](RWvostream& s) {
          for (int32_t v : c.fields) s << v;
        });
        // The endian kind's header comes first, even with no fields.
        ASSERT_TRUE(!bytes.empty() || kind != streamtest::kEndian);
        RWMemorySource memory(bytes);
        ClosedSource closed(bytes);
        // The cast gives both arms the same base type, so the reference names the chosen source
        // itself and no copy is made.
        RWByteSource& source = open ? static_cast<RWByteSource&>(memory) : closed;
        auto in = streamtest::MakeReader(kind, source);
        GTestNamed node;
        node.SetId(5);
        const int32_t own = node.GetSerialNumber();
        node.restoreGuts(*in);
        EXPECT_EQ(in->good(), c.good);
        EXPECT_EQ(node.GetId(), c.id);
        EXPECT_EQ(node.GetSerialNumber(), c.ownSerial ? own : 77);
      }
    }
  }
}

TEST(Component, RestoreOnAFailedStreamReadsNothing) {
  std::vector<uint8_t> bytes = Le32({1, 44, 77});
  RWMemorySource source(bytes);
  RWbistream in(source);
  // The bytes would restore without trouble, so the fail state set here is all that stops the
  // restore. The position of 0 checked below shows that the state is looked at before a byte is
  // consumed.
  in.setFail();
  GTestNamed node;
  node.SetId(5);
  node.restoreGuts(in);
  EXPECT_EQ(node.GetId(), 5);
  EXPECT_EQ(source.Position(), 0u);
}

TEST(Component, ASubclassMeetingAnotherVersionKeepsItsDefaults) {
  GTestLeaf leaf(1, 5, "default");
  // The first three values are the component's version 1, id 2 and serial 3. The fourth is the
  // leaf's own version, and 2 is not accepted, so the 99 after it must not reach the leaf's
  // fields.
  std::vector<uint8_t> bytes = Le32({1, 2, 3, 2, 99, 0, 0});
  RWMemorySource source(bytes);
  RWbistream in(source);
  leaf.restoreGuts(in);
  EXPECT_TRUE(in.fail());
  EXPECT_EQ(leaf.GetId(), 2);  // the component's own part was readable
  EXPECT_EQ(leaf.value_, 5);
  EXPECT_EQ(leaf.text_, "default");
}

TEST(Component, IdentityAndEquality) {
  GTestLeaf a(1, 2, "x");
  GTestLeaf b(1, 2, "x");
  GTestLeaf c(1, 3, "x");
  EXPECT_TRUE(a.isEqual(&b));
  EXPECT_FALSE(a.isEqual(&c));
  EXPECT_FALSE(a.Differs(&b));
  EXPECT_TRUE(a.Differs(&c));
  EXPECT_EQ(a.compareTo(&a), 0);
  // Equal contents do not make compareTo answer 0. It orders by address, so the expected sign is
  // worked out from where the two objects happen to lie.
  EXPECT_EQ(a.compareTo(&b), &a < &b ? -1 : 1);
  EXPECT_EQ(a.hash(), a.RWCollectable::hash());
  EXPECT_TRUE(a.IsKindOf(GTestLeaf::kClassId));
  // 751 is the component's class id and 752 the composite's: a leaf is a kind of the first but not
  // of the second.
  EXPECT_TRUE(a.IsKindOf(751));
  EXPECT_FALSE(a.IsKindOf(752));
  EXPECT_EQ(a.GetClassId(), GTestLeaf::kClassId);
}

// The cast by class id answers what dynamic_cast answers, for the class
// itself, a class derived from it without an id of its own, another class
// and null.
TEST(Component, KindCastAnswersAsDynamicCast) {
  struct Derived : GTestLeaf {};
  GTestLeaf leaf;
  Derived derived;
  MPersistentComposite composite;
  GTestHolder holder;
  MPersistentComponent* const objects[] = {&leaf, &derived, &composite, &holder, nullptr};
  for (MPersistentComponent* object : objects) {
    EXPECT_EQ(KindCast<GTestLeaf>(object), dynamic_cast<GTestLeaf*>(object));
    EXPECT_EQ(KindCast<MPersistentComposite>(object), dynamic_cast<MPersistentComposite*>(object));
    const MPersistentComponent* constant = object;
    EXPECT_EQ(KindCast<GTestLeaf>(constant), dynamic_cast<const GTestLeaf*>(constant));
  }
}

TEST(Component, LeafAnswersOfTheTreeOperations) {
  GTestLeaf leaf(4);
  EXPECT_EQ(leaf.FindById(4), &leaf);
  EXPECT_EQ(leaf.FindById(5), nullptr);
  EXPECT_EQ(leaf.FindByClassId(GTestLeaf::kClassId), &leaf);
  EXPECT_EQ(leaf.FindByKind(751), &leaf);
  EXPECT_EQ(leaf.FindByKind(752), nullptr);
  GTestLeaf twin(4);
  EXPECT_EQ(leaf.FindEqual(&twin), &leaf);
  // A leaf has no children, and these operations act on children, so even its own address or id
  // removes and replaces nothing.
  EXPECT_EQ(leaf.Remove(&leaf), nullptr);
  EXPECT_EQ(leaf.RemoveById(4), nullptr);
  EXPECT_EQ(leaf.ReplaceById(4, &twin), 0);
  EXPECT_EQ(leaf.IsComposite(), 0);
  EXPECT_EQ(leaf.Count(), 1u);
  EXPECT_EQ(leaf.CountNodes(), 1u);
  std::unique_ptr<MComponentIterator> it(leaf.CreateIterator());
  // The leaf counts itself as one node, but its iterator runs over children and so ends at once.
  EXPECT_FALSE(it->Advance());
  // The handle starts out full, so the null at the end shows that TakeById empties it even when
  // there is nothing to take.
  GCountedPtr out(new GTestLeaf(9));
  leaf.TakeById(out, 4);
  EXPECT_TRUE(out.IsNull());
}

TEST(Component, FindHandleAnswersAHandleOrAnEmptyOne) {
  GCountedPtr leaf(new GTestLeaf(4));
  GCountedPtr out;
  leaf->FindHandleById(out, 4);
  EXPECT_EQ(out.Get(), leaf.Get());
  EXPECT_EQ(leaf->GetReferenceCount(), 1);
  // A search without a match also lets go of what the handle held, which brings the leaf's count
  // from 1 back to 0.
  leaf->FindHandleById(out, 5);
  EXPECT_TRUE(out.IsNull());
  EXPECT_EQ(leaf->GetReferenceCount(), 0);
  leaf->FindHandleByClassId(out, GTestHolder::kClassId);
  EXPECT_TRUE(out.IsNull());
  // The global handle must still be empty after the searches that found nothing.
  EXPECT_TRUE(gNullComponent.IsNull());
}

TEST(Component, SelectOnALeafGivesACompositeWithExactlyThatLeafOrNull) {
  // The leaf lives on the heap behind a handle because the selection shares it. A leaf on the
  // stack would be deleted as soon as the selection, its only holder, went away.
  GCountedPtr leaf(new GTestLeaf(4));
  std::unique_ptr<MPersistentComposite> selection(leaf->SelectById(4));
  ASSERT_NE(selection, nullptr);
  ASSERT_EQ(selection->Count(), 1u);
  EXPECT_EQ(selection->At(0), leaf.Get());
  EXPECT_EQ(leaf->SelectById(5), nullptr);
  EXPECT_EQ(leaf->SelectByKind(752), nullptr);
  std::unique_ptr<MPersistentComposite> byKind(leaf->SelectByKind(751));
  EXPECT_NE(byKind, nullptr);
}

TEST(CountedPtr, IdentityAndKinds) {
  GCountedPtr a;
  GCountedPtr b;
  EXPECT_EQ(a.isA(), 773);
  EXPECT_TRUE(a.isEqual(&a));
  // Handles compare by identity: two different ones are unequal even though both are empty.
  EXPECT_FALSE(a.isEqual(&b));
  EXPECT_TRUE(a.IsKindOf(773));
  EXPECT_TRUE(a.IsKindOf(751));
  // A bare handle does not clone itself, so code that copies collectables through the base class
  // has to expect null here.
  EXPECT_EQ(a.newSpecies(), nullptr);
  EXPECT_EQ(a.copy(), nullptr);
  // Registered, but a stream never re-creates a bare handle.
  EXPECT_TRUE(RWFactory::Instance().isRegistered(773));
  EXPECT_EQ(RWFactory::Instance().create(773), nullptr);
}

TEST(CountedPtr, SavesAndRestoresItsPointeeAsOneReference) {
  GCountedPtr handle(new GTestLeaf(3, 8, "q"));
  RWVectorSink sink;
  {
    // The stream is destroyed before the sink's bytes are taken, so nothing can still be waiting
    // inside it.
    RWbostream out(sink);
    handle.saveGuts(out);
  }
  // The handle starts with another leaf, so the restore has to release that one as well as take
  // the new one. The final count of 0 shows that the handle is the new leaf's only holder.
  GCountedPtr back(new GTestLeaf(99));
  std::vector<uint8_t> bytes = sink.Bytes();
  RWMemorySource source(bytes);
  RWbistream in(source);
  back.restoreGuts(in);
  ASSERT_TRUE(in.good());
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsDeepEqual(handle.Get()));
  EXPECT_EQ(back->GetReferenceCount(), 0);
}

TEST(ClassFactory, CreatesRegisteredClassesByIdAndKnowsTheirNames) {
  RWFactory& factory = RWFactory::Instance();
  EXPECT_TRUE(factory.isRegistered(0x8007));
  EXPECT_STREQ(factory.className(752), "MPersistentComposite");
  EXPECT_EQ(factory.classIdOf("GTestLeaf"), GTestLeaf::kClassId);
  // An unknown name answers 0xFFFF, while an unknown id answers a null object or a null name.
  EXPECT_EQ(factory.classIdOf("NoSuchClass"), 0xFFFF);
  EXPECT_FALSE(factory.isRegistered(751));  // the component is abstract
  std::unique_ptr<RWCollectable> made(factory.create(GTestLeaf::kClassId));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->isA(), GTestLeaf::kClassId);
  EXPECT_EQ(factory.create(0x7EFF), nullptr);
  // This number changes when a registration ends, so code that remembers lookups can compare it
  // with the value it saw and drop what it learnt.
  const uint32_t removals = factory.removals();
  {
    // The registration lasts as long as this object, so the inner block decides when the class
    // disappears again.
    RWClassRegistration temporary([]() -> RWCollectable* { return new GTestLeaf; }, 0x7EFE, "Temporary");
    EXPECT_TRUE(factory.isRegistered(0x7EFE));
    EXPECT_STREQ(factory.className(0x7EFE), "Temporary");
    std::unique_ptr<RWCollectable> temporaryMade(factory.create(0x7EFE));
    ASSERT_NE(temporaryMade, nullptr);
    // The factory only runs the registered function: the object was asked for as 0x7EFE but still
    // names its own class id.
    EXPECT_EQ(temporaryMade->isA(), GTestLeaf::kClassId);
    EXPECT_EQ(factory.removals(), removals);
  }
  // Gone from every lookup, and what was learnt about types is to be forgotten.
  EXPECT_FALSE(factory.isRegistered(0x7EFE));
  EXPECT_EQ(factory.className(0x7EFE), nullptr);
  EXPECT_EQ(factory.create(0x7EFE), nullptr);
  EXPECT_NE(factory.removals(), removals);
  // Ids in a block no class ever used.
  EXPECT_FALSE(factory.isRegistered(0xFEFE));
  EXPECT_EQ(factory.create(0xFEFE), nullptr);
}

TEST(CollectableRoot, IsItsOwnEmptyObject) {
  const RWCollectable* nil = RWCollectable::Nil();
  EXPECT_EQ(nil->isA(), 0x8007);
  EXPECT_EQ(nil->binaryStoreSize(), 0u);
  auto address = reinterpret_cast<uintptr_t>(nil);
  // The expected hash is the address mixed with itself shifted down by three, worked out here
  // separately, so the test has to change along with the formula.
  EXPECT_EQ(nil->hash(), static_cast<unsigned>(address ^ (address >> 3)));
  RWCollectable other;
  // A second object of the same class with the same lack of content is still not equal, since the
  // root compares addresses.
  EXPECT_FALSE(nil->isEqual(&other));
  EXPECT_TRUE(nil->isEqual(nil));
}

}  // namespace
