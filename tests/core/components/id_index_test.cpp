// The id index answers what FindById answers, before and after every kind of
// change to the tree it indexes, and builds its table again only after one.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/association.h"
#include "core/composite.h"
#include "core/idindex.h"
#include "tests/fixtures/test_components.h"

namespace {

// A node whose search looks somewhere the index cannot follow.
class SideSearch : public MPersistentComponent {
 public:
  explicit SideSearch(int32_t id) : MPersistentComponent(id), side_(new MPersistentComposite) {}
  ~SideSearch() override { delete side_; }
  MPersistentComponent* FindById(const int32_t& id) override {
    return GetId() == id ? this : side_->FindById(id);
  }
  GIdSearch IdSearch(const GChildVector**) const override { return GIdSearch::kOther; }
  MPersistentComposite* side_;
};

MPersistentComposite* Group(int32_t id, std::initializer_list<MPersistentComponent*> children) {
  auto* group = new MPersistentComposite(id);
  for (MPersistentComponent* child : children) group->Insert(child);
  return group;
}

// Ids 1..9 with duplicates at several depths: the first in search order wins.
class IdIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    deep_ = new GTestLeaf(5, 1);
    nested_ = Group(20, {new GTestLeaf(3, 1), Group(21, {deep_, new GTestLeaf(6, 1)}), new GTestLeaf(5, 2)});
    root_.Insert(new GTestLeaf(1));
    root_.Insert(nested_);
    root_.Insert(new GTestLeaf(3, 2));
    root_.Insert(Group(30, {new GTestLeaf(7), new GTestLeaf(6, 2)}));
  }

  // Every id the tree may hold, and some it never does.
  void ExpectSameAsSearch(const std::string& after) {
    for (int32_t id = -1; id <= 40; ++id)
      EXPECT_EQ(index_.Find(&root_, id), root_.FindById(id)) << "id " << id << " after " << after;
  }

  MPersistentComposite root_;
  MPersistentComposite* nested_ = nullptr;
  GTestLeaf* deep_ = nullptr;
  GIdIndex index_;
};

TEST_F(IdIndexTest, AnswersTheFirstNodeInSearchOrderAndBuildsOnce) {
  ExpectSameAsSearch("building");
  EXPECT_EQ(index_.Find(&root_, 5), deep_);
  EXPECT_EQ(index_.Find(&root_, 40), nullptr);
  EXPECT_EQ(index_.Find(nullptr, 5), nullptr);
  EXPECT_EQ(index_.Builds(), 1u);
  // Looking, copying values out and changing trees the index never saw cost no rebuild.
  MPersistentComposite other;
  other.Insert(new GTestLeaf(5));
  other.At(0)->SetId(9);
  deep_->value_ = 7;
  ExpectSameAsSearch("unrelated changes");
  EXPECT_EQ(index_.Builds(), 1u);
}

TEST_F(IdIndexTest, FollowsEveryChangeToTheTree) {
  struct Change {
    const char* name;
    std::function<void()> apply;
  };
  const std::vector<Change> changes = {
      {"appending at the top", [&] { root_.Insert(new GTestLeaf(8)); }},
      {"prepending a duplicate", [&] { root_.Prepend(new GTestLeaf(6, 3)); }},
      {"inserting deep down", [&] { nested_->Insert(new GTestLeaf(9)); }},
      {"re-id of a deep leaf", [&] { deep_->SetId(2); }},
      {"re-id to an id found earlier", [&] { deep_->SetId(1); }},
      {"removing by id", [&] { DeleteIfUnreferenced(root_.RemoveById(3)); }},
      {"replacing by id",
       [&] {
         GTestLeaf replacement(4);
         root_.ReplaceById(7, &replacement);  // puts a copy in
       }},
      {"replacing through a handle",
       [&] {
         root_.ForEach([](GCountedPtr* child, void*) {
           if (child->Get()->GetId() == 1) child->Assign(new GTestLeaf(11));
         }, nullptr);
       }},
      {"clearing a group", [&] { nested_->Clear(); }},
      {"assigning a group",
       [&] {
         MPersistentComposite replacement(22);
         replacement.Insert(new GTestLeaf(12));
         *nested_ = replacement;
       }},
      {"removing a group", [&] { DeleteIfUnreferenced(root_.RemoveById(22)); }},
  };
  ExpectSameAsSearch("building");
  for (const Change& change : changes) {
    uint64_t builds = index_.Builds();
    change.apply();
    ExpectSameAsSearch(change.name);
    EXPECT_EQ(index_.Builds(), builds + 1) << change.name;
  }
}

TEST_F(IdIndexTest, NodesThatLeftTheTreeStillInvalidateButNeverMislead) {
  GCountedPtr kept(root_.At(0));
  DeleteIfUnreferenced(root_.Remove(kept.Get()));
  ExpectSameAsSearch("removing");
  kept->SetId(5);  // no longer in the tree: the answer stays the same
  ExpectSameAsSearch("re-id of a removed node");
  EXPECT_EQ(index_.Find(&root_, 5), deep_);
}

TEST_F(IdIndexTest, AnotherRootIsIndexedAfresh) {
  MPersistentComposite other;
  auto* only = new GTestLeaf(5);
  other.Insert(only);
  EXPECT_EQ(index_.Find(&root_, 5), deep_);
  EXPECT_EQ(index_.Find(&other, 5), only);
  EXPECT_EQ(index_.Find(&other, 1), nullptr);
  EXPECT_EQ(index_.Find(&root_, 1), root_.At(0));
}

TEST_F(IdIndexTest, SearchesItCannotFollowAreLeftToFindById) {
  auto* side = new SideSearch(25);
  side->side_->Insert(new GTestLeaf(33));
  nested_->Insert(side);
  ExpectSameAsSearch("adding a node with its own search");
  EXPECT_EQ(index_.Find(&root_, 33), side->side_->At(0));
  // Its search changes without any list the index could watch.
  side->side_->At(0)->SetId(34);
  ExpectSameAsSearch("changing what the node searches");
  // A leaf root is its own search.
  GTestLeaf leaf(4);
  EXPECT_EQ(index_.Find(&leaf, 4), &leaf);
  EXPECT_EQ(index_.Find(&leaf, 5), nullptr);
}

// A model's option tables are association lists inside the indexed
// configuration: the printer looks options up on every page, and a lookup
// must not cost the next configuration search a rebuild.
TEST_F(IdIndexTest, AssociationLookupsCostNoRebuildButChangesDo) {
  auto* table = new MAssociationList(35);
  table->Add(new MPersistentAssociation(new GTestLeaf(0, 1), new GTestLeaf(36)));
  table->Add(new MPersistentAssociation(new GTestLeaf(0, 2), new GTestLeaf(37)));
  nested_->Insert(table);
  ExpectSameAsSearch("adding an option table");
  const uint64_t builds = index_.Builds();
  const GTestLeaf second(0, 2);
  const GTestLeaf absent(0, 3);
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(table->FindValue(&second), nullptr);
    EXPECT_EQ(table->FindValue(&second)->GetId(), 37);
    EXPECT_EQ(table->FindAssociation(&absent), nullptr);
    ExpectSameAsSearch("looking options up");
  }
  EXPECT_EQ(index_.Builds(), builds);
  // A value replaced under a present key and a key taken out are changes.
  table->Add(new MPersistentAssociation(new GTestLeaf(0, 2), new GTestLeaf(38)));
  ExpectSameAsSearch("replacing an option");
  EXPECT_EQ(index_.Builds(), builds + 1);
  EXPECT_EQ(table->FindValue(&second)->GetId(), 38);
  delete table->RemoveKey(&second);
  ExpectSameAsSearch("removing an option");
  EXPECT_EQ(index_.Builds(), builds + 2);
  EXPECT_EQ(table->FindValue(&second), nullptr);
}

}  // namespace
