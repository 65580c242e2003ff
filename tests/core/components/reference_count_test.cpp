// Reference counts where they bite: fresh objects, holders, hand-over versus
// copy on removal, shared children, the last release, and counts changed from
// several threads at once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/composite.h"
#include "platform/classlib/rwfile.h"
#include "platform/classlib/rwobjectio.h"
#include "tests/fixtures/test_components.h"

namespace {

// Leaf counts bracket each test: SetUp notes how many GTestLeaf objects exist and TearDown expects
// the same number again. A test that leaks a leaf therefore fails even if its own checks pass.
// Composites do not enter this count, only leaves do.
class ReferenceCount : public testing::Test {
 protected:
  void SetUp() override { before_ = GTestLeaf::live; }
  // Runs after the test body has returned, so handles and composites local to the test have
  // already dropped their holds by this comparison.
  void TearDown() override { EXPECT_EQ(GTestLeaf::live, before_); }
  // Counted from the start of the test, so leaves that already existed do not shift the expected
  // numbers.
  int Live() const { return GTestLeaf::live - before_; }

 private:
  int before_ = 0;
};

// The stored count is the number of holders minus one: -1 for a fresh object, 0 for one holder, 1
// for two. The answers of AddReference and RemoveReference follow other scales, so they must not
// be mixed with GetReferenceCount.
TEST_F(ReferenceCount, FreshObjectIsUnreferencedAndTheLastRemoveAnswersZero) {
  auto* leaf = new GTestLeaf(1);
  EXPECT_EQ(leaf->GetReferenceCount(), -1);
  EXPECT_EQ(AddReference(leaf), 0);
  EXPECT_EQ(leaf->GetReferenceCount(), 0);
  EXPECT_EQ(AddReference(leaf), 0);
  // Two holds become one: the answer is 1 although the stored count is now 0. Only the answer 0,
  // given next, means that no holder is left.
  EXPECT_EQ(RemoveReference(leaf), 1);
  EXPECT_EQ(RemoveReference(leaf), 0);  // the caller must delete it now
  EXPECT_EQ(leaf->GetReferenceCount(), -1);
  delete leaf;
}

TEST_F(ReferenceCount, AnObjectHeldByTwoHandlesSurvivesTheFirstRelease) {
  GCountedPtr first(new GTestLeaf(1));
  GCountedRef second(first.Get());
  EXPECT_EQ(first->GetReferenceCount(), 1);
  first.Release();
  EXPECT_FALSE(first);
  EXPECT_EQ(Live(), 1);
  EXPECT_EQ(second->GetReferenceCount(), 0);
  second.Release();
  EXPECT_EQ(Live(), 0);
}

TEST_F(ReferenceCount, CopyingAnEmptyHandleGivesAnEmptyHandle) {
  GCountedPtr empty;
  GCountedPtr copy(empty);
  EXPECT_TRUE(copy.IsNull());
  GCountedRef emptyRef;
  GCountedRef copyRef(emptyRef);
  EXPECT_FALSE(copyRef);
}

// The handle is the sole holder here, so an assignment that released the old pointee before
// holding the new one would destroy the leaf it is about to keep.
TEST_F(ReferenceCount, AssigningTheSamePointeeChangesNothing) {
  GCountedPtr handle(new GTestLeaf(1));
  MPersistentComponent* leaf = handle.Get();
  handle.Assign(leaf);
  // The temporary is a second holder while the assignment runs; once it is gone the count is back
  // at 0.
  handle = GCountedPtr(handle);
  EXPECT_EQ(leaf->GetReferenceCount(), 0);
  GCountedRef ref(leaf);
  ref = leaf;
  EXPECT_EQ(leaf->GetReferenceCount(), 1);
}

TEST_F(ReferenceCount, AssigningAnotherPointeeReleasesTheOld) {
  GCountedPtr handle(new GTestLeaf(1));
  handle.Assign(new GTestLeaf(2));
  EXPECT_EQ(Live(), 1);
  EXPECT_EQ(handle->GetId(), 2);
  GCountedRef ref(new GTestLeaf(3));
  // Leaf 3 loses its only holder and is deleted, while leaf 2 gains a second one. That leaves one
  // live leaf with a count of 1.
  ref = handle.Get();
  EXPECT_EQ(Live(), 1);
  EXPECT_EQ(handle->GetReferenceCount(), 1);
}

TEST_F(ReferenceCount, RefResetOnTheLastReferenceHandsTheObjectOverUndeleted) {
  GCountedRef ref(new GTestLeaf(1));
  MPersistentComponent* held = ref.Get();
  // The old leaf comes back without a holder, at -1, and is not deleted, so both leaves are alive
  // until the caller deletes the returned one.
  MPersistentComponent* owned = ref.Reset(new GTestLeaf(2));
  EXPECT_EQ(owned, held);
  EXPECT_EQ(owned->GetReferenceCount(), -1);
  EXPECT_EQ(Live(), 2);
  EXPECT_EQ(ref->GetId(), 2);
  delete owned;
}

// A null answer tells the caller there is nothing to delete, because another holder still keeps
// the object. GCountedPtr::Reset differs: in the same situation it answers a copy.
TEST_F(ReferenceCount, RefResetWithOtherHoldersAnswersNull) {
  GCountedPtr other(new GTestLeaf(1));
  GCountedRef ref(other.Get());
  EXPECT_EQ(ref.Reset(), nullptr);
  EXPECT_FALSE(ref);
  EXPECT_EQ(other->GetReferenceCount(), 0);
}

TEST_F(ReferenceCount, PtrResetHandsOverTheObjectOrACopy) {
  GCountedPtr handle(new GTestLeaf(1, 42));
  MPersistentComponent* held = handle.Get();
  MPersistentComponent* owned = handle.Reset(nullptr);
  EXPECT_EQ(owned, held);
  EXPECT_EQ(owned->GetReferenceCount(), -1);

  // The leaf handed over at -1 can be held again: this takes it to 0 and the next handle to 1, so
  // the second Reset finds another holder and must copy.
  handle.Assign(owned);
  GCountedRef other(owned);
  MPersistentComponent* copy = handle.Reset(nullptr);
  EXPECT_NE(copy, owned);
  EXPECT_EQ(copy->GetReferenceCount(), -1);
  EXPECT_TRUE(copy->IsDeepEqual(owned));
  // This copy keeps the serial number of its source, whereas Clone gives a new one.
  EXPECT_EQ(copy->GetSerialNumber(), owned->GetSerialNumber());
  EXPECT_EQ(owned->GetReferenceCount(), 0);  // still held by `other`
  delete copy;
}

TEST_F(ReferenceCount, RemovalHandsOverTheChildWhenTheCompositeHeldTheOnlyReference) {
  MPersistentComposite composite;
  auto* leaf = new GTestLeaf(5);
  composite.Insert(leaf);
  EXPECT_EQ(leaf->GetReferenceCount(), 0);
  // The composite's hold was the only one, so the very same leaf comes back at -1 and the caller
  // must delete it.
  MPersistentComponent* removed = composite.RemoveById(5);
  EXPECT_EQ(removed, leaf);
  EXPECT_EQ(removed->GetReferenceCount(), -1);
  EXPECT_EQ(composite.Count(), 0u);
  delete removed;
}

TEST_F(ReferenceCount, RemovalOfASharedChildGivesTheCallerACopy) {
  MPersistentComposite composite;
  auto* leaf = new GTestLeaf(5, 7);
  // Held before the insertion, so the leaf has two holders when Remove runs. Handing out the
  // original would let the caller delete an object that this handle still uses.
  GCountedPtr other(leaf);
  composite.Insert(leaf);
  MPersistentComponent* removed = composite.Remove(leaf);
  ASSERT_NE(removed, nullptr);
  EXPECT_NE(removed, leaf);
  EXPECT_EQ(removed->GetReferenceCount(), -1);
  EXPECT_TRUE(removed->IsDeepEqual(leaf));
  EXPECT_EQ(leaf->GetReferenceCount(), 0);  // alive with `other`
  EXPECT_EQ(Live(), 2);
  delete removed;
}

TEST_F(ReferenceCount, SharedChildrenOutliveOneComposite) {
  auto* leaf = new GTestLeaf(5);
  auto* first = new MPersistentComposite(1);
  GCountedPtr second(new MPersistentComposite(2));
  first->Insert(leaf);
  second->Insert(leaf);
  EXPECT_EQ(leaf->GetReferenceCount(), 1);
  // Deleting the composite drops only its own hold on the leaf, whose count goes from 1 to 0.
  delete first;  // nobody holds it: its creator deletes it
  EXPECT_EQ(Live(), 1);
  EXPECT_EQ(leaf->GetReferenceCount(), 0);
  second.Release();
  EXPECT_EQ(Live(), 0);
}

TEST_F(ReferenceCount, CopiedCompositeSharesItsChildren) {
  MPersistentComposite original(1);
  auto* leaf = new GTestLeaf(5);
  original.Insert(leaf);
  {
    // Copying the composite adds a hold on the same leaf instead of duplicating it; the end of
    // this scope takes that hold away again.
    MPersistentComposite copy(original);
    EXPECT_EQ(copy.At(0), leaf);
    EXPECT_EQ(leaf->GetReferenceCount(), 1);
    EXPECT_EQ(copy.GetSerialNumber(), original.GetSerialNumber());
  }
  EXPECT_EQ(leaf->GetReferenceCount(), 0);
}

TEST_F(ReferenceCount, ReplacementReleasesTheOldChildAndLeavesTheNodeWithTheCaller) {
  MPersistentComposite composite;
  composite.Insert(new GTestLeaf(5, 1));
  // The node lives on the stack, so the composite must never hold it: the last release would
  // delete memory that did not come from new. Its count of -1 after the replacement shows that it
  // was not held.
  GTestLeaf node(5, 2);
  EXPECT_EQ(composite.ReplaceById(5, &node), 1);
  // The two are the stack node and its copy inside the composite.
  EXPECT_EQ(Live(), 2);  // the old child is gone, a copy of the node is in
  auto* child = dynamic_cast<GTestLeaf*>(composite.At(0));
  ASSERT_NE(child, nullptr);
  EXPECT_NE(child, &node);
  EXPECT_EQ(child->value_, 2);
  EXPECT_EQ(child->GetReferenceCount(), 0);
  EXPECT_EQ(node.GetReferenceCount(), -1);
  // No child has id 6, so the answer is 0 instead of 1.
  EXPECT_EQ(composite.ReplaceById(6, &node), 0);
}

TEST_F(ReferenceCount, RefusedOrNullChildIsNotHeld) {
  MPersistentComposite composite;
  EXPECT_EQ(composite.AddChecked(nullptr), MPersistentComposite::kNullChild);
  composite.Insert(nullptr);
  composite.Prepend(nullptr);
  EXPECT_EQ(composite.Count(), 0u);
  EXPECT_EQ(composite.AddChecked(new GTestLeaf(1)), MPersistentComposite::kAdded);
  EXPECT_EQ(composite.Count(), 1u);
}

TEST_F(ReferenceCount, CountsStayExactAcrossThreads) {
  // This handle keeps its hold throughout, so the count cannot fall to -1 while the threads add
  // and remove theirs.
  GCountedPtr shared(new GTestLeaf(1));
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < kRounds; ++i) {
        // Each round adds two holds and drops both at its end, which makes 8 * 20000 * 2 = 320000
        // of each. A single lost update would leave the final count off 0 or free the leaf early.
        GCountedRef ref(shared.Get());
        GCountedPtr copy(shared);
      }
    });
  }
  // Joining comes first because the threads use the handle by reference, and the count is settled
  // only when all have ended.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(shared->GetReferenceCount(), 0);
}

TEST_F(ReferenceCount, DeleteIfUnreferencedLeavesHeldObjectsAlone) {
  GCountedPtr held(new GTestLeaf(1));
  DeleteIfUnreferenced(held.Get());
  EXPECT_EQ(Live(), 1);
  // Nobody holds this leaf, so it is deleted at once and the live number stays at 1.
  DeleteIfUnreferenced(new GTestLeaf(2));
  EXPECT_EQ(Live(), 1);
  ReleaseReference(nullptr);
  DeleteIfUnreferenced(nullptr);
}

TEST_F(ReferenceCount, CloneIsADeepCopyOwnedByTheCaller) {
  auto* composite = new MPersistentComposite(3);
  composite->Insert(new GTestLeaf(4));
  // The handle becomes the composite's only holder and frees it, so the test deletes just the
  // clone.
  GCountedPtr handle(composite);
  MPersistentComponent* clone = handle.Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetReferenceCount(), -1);
  EXPECT_TRUE(clone->IsDeepEqual(composite));
  EXPECT_NE(clone->GetSerialNumber(), composite->GetSerialNumber());
  delete clone;
  EXPECT_EQ(GCountedPtr().Clone(), nullptr);
}

// A composite in the file store's form.
std::vector<uint8_t> Stored(const MPersistentComposite& composite) {
  RWVectorSink sink;
  RWFileStoreOStream out(sink);
  RWWriteObject(out, &composite);
  EXPECT_TRUE(out.good());
  return sink.Take();
}

// Answers an object without holders, which the caller must free, or null when the bytes do not
// yield a composite.
MPersistentComposite* Restored(const std::vector<uint8_t>& bytes) {
  RWMemorySource source(bytes);
  RWFileStoreIStream in(source);
  return RWReadObjectAs<MPersistentComposite>(in);
}

// Children a composite reads are held by it alone, whether it took over the
// reader's hold or took one of its own: a child stored twice is held twice,
// and all of them go with the composite.
TEST_F(ReferenceCount, RestoredChildrenAreHeldByTheCompositeAlone) {
  std::vector<uint8_t> bytes;
  {
    MPersistentComposite composite(1);
    auto* twice = new GTestLeaf(7);
    composite.Insert(twice);
    composite.Insert(new GTestLeaf(8));
    composite.Insert(twice);
    bytes = Stored(composite);
  }
  // The stored leaves are gone before reading starts, so the live numbers below count restored
  // leaves only.
  ASSERT_EQ(Live(), 0);
  MPersistentComposite* restored = Restored(bytes);
  ASSERT_NE(restored, nullptr);
  ASSERT_EQ(restored->Count(), 3u);
  // Three slots but two leaves: the leaf stored twice comes back as one object, with count 1 for
  // its two slots, and the other has count 0.
  EXPECT_EQ(Live(), 2);
  EXPECT_EQ(restored->GetReferenceCount(), -1);
  EXPECT_EQ(restored->Children()[0].Get(), restored->Children()[2].Get());
  EXPECT_EQ(restored->Children()[0].Get()->GetReferenceCount(), 1);
  EXPECT_EQ(restored->Children()[1].Get()->GetReferenceCount(), 0);
  DeleteIfUnreferenced(restored);
  EXPECT_EQ(Live(), 0);
}

// A read that fails part way, after the composite took over its first
// children, frees every object it made exactly once.
TEST_F(ReferenceCount, ARestoreCutShortFreesEachObjectOnce) {
  std::vector<uint8_t> bytes;
  {
    MPersistentComposite composite(1);
    for (int i = 0; i < 4; ++i) composite.Insert(new GTestLeaf(i));
    bytes = Stored(composite);
  }
  // Tries every proper prefix from one byte up to one byte short of the whole, so the read breaks
  // off at each possible point.
  for (size_t length = 1; length < bytes.size(); ++length) {
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(length));
    MPersistentComposite* restored = Restored(cut);
    EXPECT_EQ(restored, nullptr) << length;
    // Does nothing for the expected null; if a cut read did yield an object, it would be freed
    // here and not upset the live numbers of later lengths.
    DeleteIfUnreferenced(restored);
    EXPECT_EQ(Live(), 0) << length;
  }
}

}  // namespace
