// The composite's recursive operations and its own rules: search order, the
// composite never answering for itself, collections without composites,
// selections, deep copies, assignment, capacity and restore.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/composite.h"
#include "platform/classlib/rwbstream.h"
#include "tests/fixtures/test_components.h"

namespace {

// A composite subclass with a class id of its own.
class GTestGroup : public MPersistentComposite {
  PRN_DECLARE_COMPONENT(GTestGroup, MPersistentComposite, 0x7F10)

 public:
  GTestGroup() = default;
  explicit GTestGroup(int32_t id) : MPersistentComposite(id) {}
};

// root(1) [leaf 10, group 20 [leaf 21, group 22 [leaf 10]], leaf 30]
struct Tree {
  // Only the root is held by a handle. The plain pointers below belong to their parents in the
  // tree, so they dangle once a test removes or replaces a node that nobody else holds.
  GCountedPtr root{new MPersistentComposite(1)};
  GTestLeaf* leaf10 = new GTestLeaf(10);
  GTestGroup* group20 = new GTestGroup(20);
  GTestLeaf* leaf21 = new GTestLeaf(21);
  GTestGroup* group22 = new GTestGroup(22);
  GTestLeaf* deep10 = new GTestLeaf(10);
  GTestLeaf* leaf30 = new GTestLeaf(30);

  // The order of the inserts sets the order of searches: 10, 20, 21, 22, the deeper 10, then 30.
  // The two leaves with id 10 let tests tell the first match from all matches.
  Tree() {
    root->Insert(leaf10);
    root->Insert(group20);
    group20->Insert(leaf21);
    group20->Insert(group22);
    group22->Insert(deep10);
    root->Insert(leaf30);
  }
  MPersistentComposite* Root() const { return root.As<MPersistentComposite>(); }
};

TEST(Composite, FindSearchesChildrenInOrderAndNeverAnswersItself) {
  Tree tree;
  EXPECT_EQ(tree.Root()->FindById(1), nullptr);
  // Two leaves carry id 10, and the one met first wins over the one inside group 22.
  EXPECT_EQ(tree.Root()->FindById(10), tree.leaf10);
  EXPECT_EQ(tree.Root()->FindById(21), tree.leaf21);
  // A composite asked for its own id looks only below itself, so group 22 is not found here
  // although its id matches.
  EXPECT_EQ(tree.group22->FindById(22), nullptr);
  EXPECT_EQ(tree.Root()->FindById(99), nullptr);
  EXPECT_EQ(tree.Root()->FindByClassId(GTestGroup::kClassId), tree.group20);
  EXPECT_EQ(tree.Root()->FindByKind(752), tree.group20);
  // The probe is a separate object, so the leaf is found by equal content and not by address.
  GTestLeaf probe(30);
  EXPECT_EQ(tree.Root()->FindEqual(&probe), tree.leaf30);
}

TEST(Composite, ACompositeChildWithTheIdIsAnsweredBeforeItsChildren) {
  MPersistentComposite root(1);
  auto* group = new GTestGroup(5);
  group->Insert(new GTestLeaf(5));
  root.Insert(group);
  EXPECT_EQ(root.FindById(5), group);
}

TEST(Composite, CollectNeverYieldsComposites) {
  Tree tree;
  MPersistentComposite target;
  // Two groups match this class id, yet nothing is collected; a group is searched through but not
  // added.
  tree.Root()->CollectByClassId(&target, GTestGroup::kClassId);
  EXPECT_EQ(target.Count(), 0u);
  tree.Root()->CollectById(&target, 10);
  ASSERT_EQ(target.Count(), 2u);
  // The target shares the nodes themselves, in the order the search meets them.
  EXPECT_EQ(target.At(0), tree.leaf10);
  EXPECT_EQ(target.At(1), tree.deep10);
  MPersistentComposite kinds;
  tree.Root()->CollectByKind(&kinds, 751);
  EXPECT_EQ(kinds.Count(), 4u);  // the four leaves, no composite
  for (const GCountedPtr& child : kinds.Children()) EXPECT_EQ(child->IsComposite(), 0);
}

TEST(Composite, SelectAnswersANewCompositeOrNull) {
  Tree tree;
  std::unique_ptr<MPersistentComposite> selection(tree.Root()->SelectById(10));
  ASSERT_NE(selection, nullptr);
  EXPECT_EQ(selection->Count(), 2u);
  // A count of 1 means two holders: the root and the selection.
  EXPECT_EQ(tree.leaf10->GetReferenceCount(), 1);
  // Id 20 exists but belongs to a composite, so the selection stays empty and null is answered,
  // just as for the missing 99. Null therefore does not tell the two cases apart.
  EXPECT_EQ(tree.Root()->SelectById(20), nullptr);
  EXPECT_EQ(tree.Root()->SelectById(99), nullptr);
  EXPECT_EQ(tree.Root()->SelectByClassId(GTestGroup::kClassId), nullptr);
  std::unique_ptr<MPersistentComposite> leaves(tree.Root()->SelectByKind(GTestLeaf::kClassId));
  ASSERT_NE(leaves, nullptr);
  EXPECT_EQ(leaves->Count(), 4u);
}

TEST(Composite, RemoveFindsTheFirstMatchInDepthAndMovesTheRestDown) {
  Tree tree;
  // The extra handle makes the removal below hand out a copy, because the original still has a
  // holder. The caller owns whatever a removal returns.
  GCountedPtr keep(tree.leaf21);
  std::unique_ptr<MPersistentComponent> removed(tree.Root()->RemoveById(21));
  ASSERT_NE(removed, nullptr);
  EXPECT_NE(removed.get(), tree.leaf21);  // still held by `keep`: a copy
  EXPECT_EQ(tree.group20->Count(), 1u);
  EXPECT_EQ(tree.group20->At(0), tree.group22);
  // Nobody else holds group 20, so the group itself comes out, and with it everything still below
  // it.
  removed.reset(tree.Root()->RemoveByClassId(GTestGroup::kClassId));
  EXPECT_EQ(removed.get(), tree.group20);
  EXPECT_EQ(tree.Root()->Count(), 2u);
  EXPECT_EQ(tree.Root()->At(1), tree.leaf30);
  EXPECT_EQ(tree.Root()->RemoveById(99), nullptr);
}

TEST(Composite, ReplaceByKindAndIdentity) {
  Tree tree;
  // The node is on the stack and serves two replacements, so the checks look for its id 77 and not
  // for its address.
  GTestLeaf node(77, 1);
  // The first leaf with id 10 has equal content and comes earlier, so only a match by address
  // reaches the deeper one.
  EXPECT_EQ(tree.Root()->Replace(tree.deep10, &node), 1);
  EXPECT_EQ(tree.group22->At(0)->GetId(), 77);
  EXPECT_EQ(tree.Root()->ReplaceByKind(GTestGroup::kClassId, &node), 1);
  EXPECT_EQ(tree.Root()->At(1)->GetId(), 77);
  // The whole subtree of group 20 went with it, which leaves the root, leaf 10, the new 77 and
  // leaf 30.
  EXPECT_EQ(tree.Root()->CountNodes(), 4u);
  EXPECT_EQ(tree.Root()->ReplaceByClassId(0x7EEE, &node), 0);
}

TEST(Composite, DeepCopyGivesTheCompositeANewSerialAndLeavesKeepTheirs) {
  Tree tree;
  std::unique_ptr<MPersistentComponent> copy(tree.Root()->DeepCopy());
  auto* composite = dynamic_cast<MPersistentComposite*>(copy.get());
  ASSERT_NE(composite, nullptr);
  EXPECT_EQ(composite->GetId(), 1);
  EXPECT_NE(composite->GetSerialNumber(), tree.Root()->GetSerialNumber());
  // The copy counts as deeply equal although its composites have new serials, so the comparison
  // must leave serial numbers out.
  EXPECT_TRUE(composite->IsDeepEqual(tree.Root()));
  EXPECT_NE(composite->At(0), tree.leaf10);
  EXPECT_EQ(composite->At(0)->GetSerialNumber(), tree.leaf10->GetSerialNumber());
  EXPECT_NE(composite->At(1)->GetSerialNumber(), tree.group20->GetSerialNumber());
  // The copied child is still a group and not a plain composite: copying keeps the class at each
  // level.
  EXPECT_EQ(composite->At(1)->isA(), GTestGroup::kClassId);
  EXPECT_EQ(composite->CountNodes(), tree.Root()->CountNodes());
}

TEST(Composite, AssigningACompositeThatDoesNotDifferChangesNothing) {
  MPersistentComposite a(1);
  a.Insert(new GTestLeaf(2));
  MPersistentComposite b(1);
  b.Insert(new GTestLeaf(2));
  int32_t serial = a.GetSerialNumber();
  MPersistentComponent* child = a.At(0);
  // Both sides have the same id and equal children, so the assignment stops before it touches
  // anything; a keeps its own serial and its own child object.
  a = b;
  EXPECT_EQ(a.GetSerialNumber(), serial);
  EXPECT_EQ(a.At(0), child);

  MPersistentComposite c(3);
  c.Insert(new GTestLeaf(4));
  a = c;
  EXPECT_EQ(a.GetId(), 3);
  EXPECT_EQ(a.GetSerialNumber(), c.GetSerialNumber());
  EXPECT_EQ(a.At(0), c.At(0));  // shared, not copied
  EXPECT_EQ(c.At(0)->GetReferenceCount(), 1);
}

TEST(Composite, DeepEqualityComparesIdsCountsAndChildren) {
  MPersistentComposite a(1);
  MPersistentComposite b(1);
  GTestGroup g(1);
  EXPECT_TRUE(a.IsDeepEqual(&b));
  // Same id and no children on either side, but the classes differ, and that is enough.
  EXPECT_FALSE(a.IsDeepEqual(&g));
  a.Insert(new GTestLeaf(2, 1));
  EXPECT_FALSE(a.IsDeepEqual(&b));
  b.Insert(new GTestLeaf(2, 2));
  // Now both have one child with the same id, and the values 1 and 2 inside those children make
  // the difference.
  EXPECT_FALSE(a.IsDeepEqual(&b));
  EXPECT_TRUE(a.IsDeepEqual(&a));
}

TEST(Composite, CapacityStartsAtTenAndGrowsBySixtyFour) {
  MPersistentComposite composite;
  EXPECT_EQ(composite.Capacity(), 10u);
  // The eleventh insert finds the ten places full and adds 64, which gives 74. The prepend after
  // it is the twelfth child and needs no more room.
  for (int i = 0; i < 11; ++i) composite.Insert(new GTestLeaf(i));
  EXPECT_EQ(composite.Capacity(), 74u);
  composite.Prepend(new GTestLeaf(-1));
  EXPECT_EQ(composite.At(0)->GetId(), -1);
  composite.Clear();
  EXPECT_EQ(composite.Count(), 0u);
  // Clearing does not return to the initial 10 but sets 64, and a copy of the empty composite
  // reports 64 too.
  EXPECT_EQ(composite.Capacity(), 64u);
  MPersistentComposite copy(composite);
  EXPECT_EQ(copy.Capacity(), 64u);
}

TEST(Composite, IteratorForEachAndFirstThatVisitChildrenInOrder) {
  Tree tree;
  std::unique_ptr<MComponentIterator> it(tree.Root()->CreateIterator());
  std::vector<MPersistentComponent*> seen;
  while (it->Advance()) seen.push_back(it->Current());
  EXPECT_EQ(seen, (std::vector<MPersistentComponent*>{tree.leaf10, tree.group20, tree.leaf30}));
  EXPECT_TRUE(it->Advance());  // back at the start after the end
  EXPECT_EQ(it->Current(), tree.leaf10);

  std::vector<int32_t> ids;
  // The callback has no captures, so what it needs travels through the user pointer, which must
  // have the type the callback casts it to.
  tree.Root()->ForEach([](GCountedPtr* child, void* user) {
    static_cast<std::vector<int32_t>*>(user)->push_back((*child)->GetId());
  }, &ids);
  EXPECT_EQ(ids, (std::vector<int32_t>{10, 20, 30}));
  int32_t wanted = 20;
  EXPECT_EQ(tree.Root()->FirstThat([](GCountedPtr* child, void* user) {
    return (*child)->GetId() == *static_cast<int32_t*>(user) ? 1 : 0;
  }, &wanted), tree.group20);
  // FirstThat looks at direct children only, so 21, which FindById would find inside group 20,
  // gives null.
  wanted = 21;  // not a direct child
  EXPECT_EQ(tree.Root()->FirstThat([](GCountedPtr* child, void* user) {
    return (*child)->GetId() == *static_cast<int32_t*>(user) ? 1 : 0;
  }, &wanted), nullptr);
}

TEST(Composite, CountsAndSerialClearing) {
  Tree tree;
  EXPECT_EQ(tree.Root()->Count(), 3u);
  // The root itself counts: 1 for it, 3 direct children, 2 in group 20 and 1 in group 22 make 7.
  EXPECT_EQ(tree.Root()->CountNodes(), 7u);
  EXPECT_NE(tree.Root()->IsComposite(), 0);
  EXPECT_TRUE(tree.Root()->IsKindOf(752));
  EXPECT_TRUE(tree.group20->IsKindOf(752));
  EXPECT_TRUE(tree.group20->IsKindOf(751));
  tree.Root()->ClearSerialNumbers();
  EXPECT_EQ(tree.Root()->GetSerialNumber(), 0);
  // The clearing goes all the way down, to a leaf three levels below the root.
  EXPECT_EQ(tree.deep10->GetSerialNumber(), 0);
}

TEST(Composite, SavesItsChildCountAndChildren) {
  MPersistentComposite composite(6);
  composite.SetSerialNumber(9);
  RWVectorSink sink;
  {
    RWbostream out(sink);
    composite.saveGuts(out);
  }
  // Five 32-bit values, lowest byte first: component version 1, id 6, serial 9, composite version
  // 1 and child count 0.
  EXPECT_EQ(sink.Bytes(), (std::vector<uint8_t>{1, 0, 0, 0, 6, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(composite.binaryStoreSize(), 20u);
}

TEST(Composite, RestoringAnotherVersionKeepsTheChildren) {
  MPersistentComposite composite(6);
  auto* child = new GTestLeaf(1);
  composite.Insert(child);
  // component (version 1, id 8, serial 0), composite version 2, a count.
  std::vector<uint8_t> bytes{1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
  RWMemorySource source(bytes);
  RWbistream in(source);
  composite.restoreGuts(in);
  EXPECT_TRUE(in.fail());
  // The id changes although the restore fails, because the component's part comes first and is
  // valid. The composite's version is checked before the old children are dropped, so they
  // survive.
  EXPECT_EQ(composite.GetId(), 8);
  ASSERT_EQ(composite.Count(), 1u);
  EXPECT_EQ(composite.At(0), child);
}

TEST(Composite, RestoreReplacesTheChildrenAndResetsTheCapacity) {
  MPersistentComposite composite(6);
  for (int i = 0; i < 11; ++i) composite.Insert(new GTestLeaf(i));
  // The same layout with composite version 1, which is accepted, and a count of 0: the eleven
  // children must go.
  std::vector<uint8_t> bytes{1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  RWMemorySource source(bytes);
  RWbistream in(source);
  composite.restoreGuts(in);
  EXPECT_TRUE(in.good());
  EXPECT_EQ(composite.Count(), 0u);
  // The capacity was 74 before; a restore starts from a cleared list and so ends at 64.
  EXPECT_EQ(composite.Capacity(), 64u);
}

}  // namespace

// Lets the factory make a group from its class id 0x7F10.
PRN_REGISTER_CLASS(GTestGroup);
