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
