// The child list under every composite: order, references and the
// composite's capacity rules hold alike while the children fit in the list's
// own places and after they moved to the heap; copies share, and a child going
// during Clear or destruction finds the list already empty.
#include <gtest/gtest.h>

#include <vector>

#include "core/childvector.h"
#include "core/composite.h"
#include "tests/fixtures/test_components.h"

namespace {

std::vector<int32_t> Ids(const GChildVector& list) {
  std::vector<int32_t> ids;
  for (const GCountedPtr& child : list.Items()) ids.push_back(child->GetId());
  return ids;
}

TEST(ChildVector, OrderAndCountsHoldAcrossTheMoveToTheHeap) {
  for (size_t count : {size_t{3}, GChildVector::kInlinePlaces, GChildVector::kInlinePlaces + 1, size_t{75}, size_t{140}}) {
    SCOPED_TRACE(count);
    const int before = GTestLeaf::live;
    {
      GChildVector list;
      std::vector<int32_t> expected;
      for (size_t i = 0; i < count; ++i) {
        ASSERT_TRUE(list.Append(new GTestLeaf(static_cast<int32_t>(i))));
        expected.push_back(static_cast<int32_t>(i));
      }
      EXPECT_EQ(list.Capacity(), count <= 10 ? 10u : 10u + (count - 11) / 64 * 64 + 64);
      ASSERT_TRUE(list.InsertAt(0, new GTestLeaf(-1)));
      ASSERT_TRUE(list.InsertAt(count / 2, new GTestLeaf(-2)));
      expected.insert(expected.begin(), -1);
      expected.insert(expected.begin() + static_cast<ptrdiff_t>(count / 2), -2);
      EXPECT_EQ(Ids(list), expected);

      // A child held elsewhere comes out as a copy; one held only here as itself.
      GCountedPtr kept(list.At(1));
      MPersistentComponent* taken = list.TakeAt(1);
      EXPECT_NE(taken, kept.Get());
      EXPECT_EQ(taken->GetId(), kept->GetId());
      delete taken;
      MPersistentComponent* last = list.At(list.Size() - 1);
      EXPECT_EQ(list.TakeAt(list.Size() - 1), last);
      delete last;
      list.EraseAt(0);
      expected.erase(expected.begin(), expected.begin() + 2);
      expected.pop_back();
      EXPECT_EQ(Ids(list), expected);
      EXPECT_EQ(kept->GetReferenceCount(), 0);

      // Copies share every child; assignment replaces the children.
      GChildVector copy(list);
      EXPECT_EQ(Ids(copy), expected);
      EXPECT_EQ(copy.Capacity(), std::max<size_t>(64, list.Size()));
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(copy.At(0)->GetReferenceCount(), 1);
      GChildVector assigned;
      assigned.Append(new GTestLeaf(99));
      assigned = copy;
      EXPECT_EQ(Ids(assigned), expected);
      copy.Clear();
      EXPECT_EQ(copy.Size(), 0u);
      EXPECT_EQ(copy.Capacity(), 64u);
      EXPECT_EQ(Ids(list), expected);
    }
    EXPECT_EQ(GTestLeaf::live, before);
  }
}

// Appending up to and past every boundary of the list's places and of the
// composite's count, in a fresh list and in one cleared first (as restores
// do): each append is held once, in order, and Capacity follows the rules.
TEST(ChildVector, AppendsAcrossEveryBoundaryOfPlacesAndCapacity) {
  struct Case {
    bool cleared;
    size_t count;
    size_t capacity;
  };
  const Case cases[] = {
      {false, 7, 10},  {false, 8, 10},  {false, 9, 10},   {false, 10, 10},  {false, 11, 74},
      {false, 74, 74}, {false, 75, 138}, {true, 8, 64},   {true, 9, 64},    {true, 64, 64},
      {true, 65, 128}, {true, 128, 128}, {true, 129, 192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.cleared ? "cleared " : "fresh ") << c.count);
    const int before = GTestLeaf::live;
    {
      GChildVector list;
      if (c.cleared) list.Clear();
      std::vector<int32_t> expected;
      for (size_t i = 0; i < c.count; ++i) {
        auto* leaf = new GTestLeaf(static_cast<int32_t>(i));
        ASSERT_TRUE(list.Append(leaf));
        ASSERT_EQ(leaf->GetReferenceCount(), 0);
        expected.push_back(static_cast<int32_t>(i));
      }
      EXPECT_FALSE(list.Append(nullptr));
      EXPECT_EQ(list.Capacity(), c.capacity);
      EXPECT_EQ(Ids(list), expected);
    }
    EXPECT_EQ(GTestLeaf::live, before);
  }
}

// A list that held many children and then few (cleared, or given a short
// list) counts its room afresh: appends past its own places land in order.
TEST(ChildVector, RoomIsCountedAfreshAfterTheListShrinks) {
  for (const bool assign : {false, true}) {
    SCOPED_TRACE(assign ? "assigned a short list" : "cleared");
    const int before = GTestLeaf::live;
    {
      GChildVector list;
      for (int32_t i = 0; i < 75; ++i) ASSERT_TRUE(list.Append(new GTestLeaf(i)));
      GChildVector shortList;
      std::vector<int32_t> expected;
      for (int32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(shortList.Append(new GTestLeaf(100 + i)));
        if (assign) expected.push_back(100 + i);
      }
      if (assign) {
        list = shortList;
      } else {
        list.Clear();
      }
      for (int32_t i = 0; i < 80; ++i) {
        ASSERT_TRUE(list.Append(new GTestLeaf(200 + i)));
        expected.push_back(200 + i);
      }
      EXPECT_EQ(Ids(list), expected);
    }
    EXPECT_EQ(GTestLeaf::live, before);
  }
}

// A list an id index looked at notes every change, the appends that fit in
// its places too; appends after the watch still land in order.
TEST(ChildVector, AWatchedListNotesEveryAppend) {
  for (size_t filled : {size_t{0}, size_t{5}, size_t{12}}) {
    SCOPED_TRACE(filled);
    GChildVector list;
    for (size_t i = 0; i < filled; ++i) list.Append(new GTestLeaf(static_cast<int32_t>(i)));
    list.Watch();
    for (size_t i = filled; i < filled + 4; ++i) {
      const uint64_t epoch = SearchedTreeEpoch();
      ASSERT_TRUE(list.Append(new GTestLeaf(static_cast<int32_t>(i))));
      EXPECT_GT(SearchedTreeEpoch(), epoch);
    }
    // Clearing keeps the watch.
    list.Clear();
    const uint64_t epoch = SearchedTreeEpoch();
    ASSERT_TRUE(list.Append(new GTestLeaf(1)));
    EXPECT_GT(SearchedTreeEpoch(), epoch);
    EXPECT_EQ(Ids(list), std::vector<int32_t>{1});
  }
}

// Dropping a list (destruction, Clear, assignment) deletes the children it
// held alone and leaves the ones held elsewhere one reference fewer, whether
// the list is in its own places or on the heap.
TEST(ChildVector, DroppingAListDeletesOnlyTheChildrenItHeldAlone) {
  enum class Drop { kDestroy, kClear, kAssign };
  for (size_t count : {size_t{6}, size_t{30}}) {
    for (Drop drop : {Drop::kDestroy, Drop::kClear, Drop::kAssign}) {
      SCOPED_TRACE(testing::Message() << count << " children, drop " << static_cast<int>(drop));
      const int before = GTestLeaf::live;
      std::vector<GCountedPtr> outside;
      {
        GChildVector list;
        for (size_t i = 0; i < count; ++i) {
          auto* leaf = new GTestLeaf(static_cast<int32_t>(i));
          list.Append(leaf);
          // Every third child is held elsewhere too, one of them twice.
          if (i % 3 == 0) outside.emplace_back(leaf);
          if (i == 3) outside.emplace_back(leaf);
        }
        ASSERT_EQ(list.At(3)->GetReferenceCount(), 2);
        if (drop == Drop::kClear) list.Clear();
        if (drop == Drop::kAssign) list = GChildVector();
        if (drop != Drop::kDestroy) EXPECT_EQ(list.Size(), 0u);
      }
      EXPECT_EQ(GTestLeaf::live, before + static_cast<int>((count + 2) / 3));
      for (const GCountedPtr& held : outside) {
        EXPECT_EQ(held->GetReferenceCount(), held->GetId() == 3 ? 1 : 0);
      }
      outside.clear();
      EXPECT_EQ(GTestLeaf::live, before);
    }
  }
}

// A child that looks at the list that held it while it goes.
class GWatchingLeaf : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GWatchingLeaf, MPersistentComponent, 0x7F11)

 public:
  GWatchingLeaf() = default;
  GWatchingLeaf(const GChildVector* list, std::vector<size_t>* seen) : list_(list), seen_(seen) {}
  ~GWatchingLeaf() override {
    if (list_ != nullptr) seen_->push_back(list_->Size());
  }

 private:
  const GChildVector* list_ = nullptr;
  std::vector<size_t>* seen_ = nullptr;
};

TEST(ChildVector, AChildGoingDuringClearOrDestructionFindsTheListEmpty) {
  for (size_t count : {size_t{2}, size_t{20}}) {
    std::vector<size_t> seen;
    {
      GChildVector list;
      for (size_t i = 0; i < count; ++i) list.Append(new GWatchingLeaf(&list, &seen));
      list.Clear();
      EXPECT_EQ(seen, std::vector<size_t>(count, 0));
      seen.clear();
      for (size_t i = 0; i < count; ++i) list.Append(new GWatchingLeaf(&list, &seen));
    }
    EXPECT_EQ(seen, std::vector<size_t>(count, 0));
  }
}

// A component that carries a child list of its own.
class GListHolder : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GListHolder, MPersistentComponent, 0x7F12)

 public:
  GChildVector list;
};

TEST(ChildVector, AssigningAListThatLivesInsideOneOfItsOwnChildren) {
  const int before = GTestLeaf::live;
  for (size_t count : {size_t{1}, size_t{12}}) {
    GChildVector target;
    auto* holder = new GListHolder;
    for (size_t i = 0; i < count; ++i) holder->list.Append(new GTestLeaf(static_cast<int32_t>(i)));
    target.Append(holder);
    // The holder goes with the assignment, only after its children are shared.
    target = holder->list;
    ASSERT_EQ(target.Size(), count);
    EXPECT_EQ(target.At(0)->GetReferenceCount(), 0);
  }
  EXPECT_EQ(GTestLeaf::live, before);
}

}  // namespace
