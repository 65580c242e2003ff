/*
 * Exercises attribute groups as trees: their stored bytes, growth, depth-first lookup, removal,
 * replacement, visiting, copying and merging, and then the list of classes that a settings stream
 * may create. Stored-form cases fix the serial numbers, compare a saved tree with hand-built bytes
 * and load it back; malformed bytes must load as null. Lookup cases share a fixture tree in which
 * the same id occurs at several depths, so the answer depends on the search order. The last test
 * rebuilds FindById from what IdSearch reports and compares the two for each listed class.
 */
#include <gtest/gtest.h>

#include "core/childvector.h"
#include "platform/classlib/rwcollectable.h"
#include "settings/attributecomposite.h"
#include "settings/enumattribute.h"
#include "settings/settingsclasses.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "tests/pipeline/recorder.h"
#include "tests/settings/goldenbytes.h"

namespace composite_test {

namespace {

using golden::Bytes;

// The expected bytes contain the serial number, so a test has to fix it before saving. Returning
// the same pointer lets the call sit inside an Insert expression.
template <typename T>
T* WithSerial(T* object, int32_t serial) {
  object->SetSerialNumber(serial);
  return object;
}

// Answers -999 both for a null node and for one that is not a value attribute, so a failed lookup
// shows up as a wrong number instead of a crash. Tests therefore must not use -999 as a real
// value.
int16_t ValueOf(MPersistentComponent* node) {
  auto* value = dynamic_cast<GValueAttribute*>(node);
  return value != nullptr ? value->GetValue() : -999;
}

// After the group's id, serial number and state come its version, the child count and then each
// child as a complete nested record. Here the count 2 is followed by a 763 record holding 5 and a
// 776 record holding "ab", and the group's own record closes last.
TEST(CompositeStoredForm, ChildrenFollowTheCount) {
  GCountedPtr group(WithSerial(new GAttributeComposite(362), 10));
  group->Insert(WithSerial(new GValueAttribute(5, 291), 11));
  group->Insert(WithSerial(new GStringAttribute("ab", 401), 12));
  std::vector<uint8_t> expected = Bytes()
                                      .open(757)
                                      .attribute(362, 10, 1)
                                      .i32(1)
                                      .u32(2)
                                      .open(763)
                                      .attribute(291, 11, 1)
                                      .i32(1)
                                      .i16(5)
                                      .close()
                                      .open(776)
                                      .attribute(401, 12, 1)
                                      .i32(1)
                                      .str("ab")
                                      .close()
                                      .close();
  std::vector<uint8_t> bytes = golden::Save(group.Get());
  EXPECT_EQ(bytes, expected);
  GCountedPtr back(golden::Load<GAttributeComposite>(bytes));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isEqual(group.Get()));
  EXPECT_EQ(back->Count(), 2u);
}

// The second occurrence is written as a reference to an object already in the stream. Objects are
// numbered in the order they are opened: the group is 1 and the child is 2, hence ref(2) in the
// second place. The reader must hand back one object in both places, or a later change through one
// place would miss the other.
TEST(CompositeStoredForm, ASharedChildIsWrittenOnceAndReadBackShared) {
  GCountedPtr group(WithSerial(new GAttributeComposite(1), 1));
  auto* shared = WithSerial(new GValueAttribute(3, 2), 2);
  group->Insert(shared);
  group->Insert(shared);
  std::vector<uint8_t> expected =
      Bytes().open(757).attribute(1, 1, 1).i32(1).u32(2).open(763).attribute(2, 2, 1).i32(1).i16(3).close().ref(2).close();
  std::vector<uint8_t> bytes = golden::Save(group.Get());
  EXPECT_EQ(bytes, expected);
  GCountedPtr back(golden::Load<GAttributeComposite>(bytes));
  ASSERT_TRUE(back);
  auto* composite = back.As<GAttributeComposite>();
  EXPECT_EQ(composite->At(0), composite->At(1));
}

// Four malformed groups that must load as null rather than as a partly filled group. A count of
// 0x1FFFFFBF comes with no child data at all, ref(0) stands for a null child, ref(1) points back
// at the group still being read, which would make the tree a cycle, and version 2 replaces the
// accepted 1.
TEST(CompositeStoredForm, HostileCountsAndChildrenFail) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  Case cases[] = {
      {"count beyond the data", Bytes().open(757).attribute(1, 1, 1).i32(1).u32(0x1FFFFFBF).close()},
      {"null child", Bytes().open(757).attribute(1, 1, 1).i32(1).u32(1).ref(0).close()},
      {"child refers to its parent", Bytes().open(757).attribute(1, 1, 1).i32(1).u32(1).ref(1).close()},
      {"other version", Bytes().open(757).attribute(1, 1, 1).i32(2).u32(0).close()},
  };
  for (const Case& c : cases) {
    // Names the failing row, since the expectation below is the same line for all of them.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(golden::Load<GAttributeComposite>(c.bytes), nullptr);
  }
}

// The capacity starts at 10 and the eleventh insert adds 64 places at once, giving 74. Clear does
// not return to the initial 10 but leaves an empty list with room for 64.
TEST(Composite, GrowsPastTenAndClearsToSixtyFourPlaces) {
  GAttributeComposite group(1);
  EXPECT_EQ(group.Children().Capacity(), 10u);
  for (int i = 0; i < 11; ++i) group.Insert(new GValueAttribute(static_cast<int16_t>(i), i));
  EXPECT_EQ(group.Count(), 11u);
  EXPECT_EQ(group.Children().Capacity(), 74u);
  group.Clear();
  EXPECT_EQ(group.Count(), 0u);
  EXPECT_EQ(group.Children().Capacity(), 64u);
}

// A display string is a persistent component but not an attribute, so Insert leaves the count at
// 0, and a null pointer has the same outcome. The held object must still be readable after the
// refusal, which shows that Insert did not destroy it.
TEST(Composite, InsertTakesOnlyAttributes) {
  GAttributeComposite group(1);
  group.Insert(new GDisplayString(1, "a", ""));
  group.Insert(nullptr);
  EXPECT_EQ(group.Count(), 0u);
  // A refused object that someone holds stays with its holder.
  GCountedPtr held(new GDisplayString(2, "b", ""));
  group.Insert(held.Get());
  EXPECT_EQ(group.Count(), 0u);
  EXPECT_EQ(held.As<GDisplayString>()->Text(), "b");
}

// root 1000: A group 10 {a1 value 20, a2 group 30 {v value 40}}, B value 20,
// C value 10, D string 40.
class DepthFirst : public ::testing::Test {
 protected:
  // Builds the tree from the inside out. Ids 10, 20 and 40 each occur twice or compete with a
  // nested node, so a breadth-first search would give other answers than a depth-first one: for id
  // 40 it would meet D before the deeper v.
  void SetUp() override {
    root_.Assign(new GAttributeComposite(1000));
    a_ = new GAttributeComposite(10);
    a1_ = new GValueAttribute(1, 20);
    a2_ = new GAttributeComposite(30);
    v_ = new GValueAttribute(2, 40);
    a2_->Insert(v_);
    a_->Insert(a1_);
    a_->Insert(a2_);
    b_ = new GValueAttribute(3, 20);
    c_ = new GValueAttribute(4, 10);
    d_ = new GStringAttribute("d", 40);
    root_->Insert(a_);
    root_->Insert(b_);
    root_->Insert(c_);
    root_->Insert(d_);
  }
  // Keeps the whole tree alive; the raw pointers below are aliases into it and own nothing. A test
  // that removes a node takes over its ownership from the tree.
  GCountedPtr root_;
  GAttributeComposite* a_ = nullptr;
  GValueAttribute* a1_ = nullptr;
  GAttributeComposite* a2_ = nullptr;
  GValueAttribute* v_ = nullptr;
  GValueAttribute* b_ = nullptr;
  GValueAttribute* c_ = nullptr;
  GStringAttribute* d_ = nullptr;
};

// The search is preorder: a child is checked first, then its descendants, then the next sibling.
// For id 20 it passes A and finds a1 inside it before reaching B; for id 40 it descends through A
// and group 30 to v before D. The root is not a candidate, so id 1000 finds nothing. Kind 753
// matches the group A although its class id is 757, so a kind covers more than one class.
TEST_F(DepthFirst, FindsTheFirstMatchParentBeforeLaterSiblings) {
  struct Case {
    const char* name;
    std::function<MPersistentComponent*(MPersistentComponent&)> find;
    MPersistentComponent* expected;
  };
  Case cases[] = {
      {"nested id before a later child", [](MPersistentComponent& r) { return r.FindById(20); }, a1_},
      {"a child before its own children", [](MPersistentComponent& r) { return r.FindById(10); }, a_},
      {"deep id before a later child", [](MPersistentComponent& r) { return r.FindById(40); }, v_},
      {"never the group itself", [](MPersistentComponent& r) { return r.FindById(1000); }, nullptr},
      {"missing id", [](MPersistentComponent& r) { return r.FindById(77); }, nullptr},
      {"class id 776", [](MPersistentComponent& r) { return r.FindByClassId(776); }, d_},
      {"class id 757 is a group", [](MPersistentComponent& r) { return r.FindByClassId(757); }, a_},
      {"kind 753: the first attribute", [](MPersistentComponent& r) { return r.FindByKind(753); }, a_},
      {"kind 763 below a group", [](MPersistentComponent& r) { return r.FindByKind(763); }, a1_},
      {"equal value below a group", [](MPersistentComponent& r) {
         // The key lives on the stack and is not part of the tree: the match is made by content,
         // and the answer is the tree's own node, not the key.
         GValueAttribute key(4, 10);
         return r.FindEqual(&key);
       }, c_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.find(*root_), c.expected);
  }
}

// Removal and replacement pick the same node that the matching lookup would find, even when it
// sits in a nested group.
TEST_F(DepthFirst, RemovesAndReplacesTheFirstMatch) {
  // The removed node belongs to the caller, so the counted pointer takes it. With v gone from
  // group 30, the next search for id 40 goes on to D.
  GCountedPtr removed(root_->RemoveById(40));
  EXPECT_EQ(removed.Get(), v_);
  EXPECT_EQ(a2_->Count(), 0u);
  EXPECT_EQ(root_->FindById(40), d_);

  // The first node with id 20 is a1, at place 0 of A, so that place changes and B keeps its value.
  // The tree stores a copy, as it must not hold on to an object on the stack. The result is 1 for
  // a replacement and 0 when no node matches, as for kind 762.
  GValueAttribute replacement(99, 20);
  EXPECT_EQ(root_->ReplaceById(20, &replacement), 1);
  EXPECT_EQ(ValueOf(a_->At(0)), 99);
  EXPECT_NE(a_->At(0), &replacement);
  EXPECT_EQ(ValueOf(root_->RemoveByClassId(999)), -999);
  EXPECT_EQ(root_->ReplaceByKind(762, &replacement), 0);
}

// Count covers the four direct children, while CountNodes covers the tree including the root: 1
// root, 4 children, 2 nodes in A and 1 in group 30 make 8.
TEST_F(DepthFirst, CountsAndSelections) {
  EXPECT_EQ(root_->Count(), 4u);
  EXPECT_EQ(root_->CountNodes(), 8u);
  // A selection gathers every match in depth-first order, where a lookup stops at the first. It is
  // a separate composite that points at the tree's own nodes and that the caller deletes. Without
  // a match there is no empty selection but a null pointer, so callers must check before using it.
  MPersistentComposite* selection = root_->SelectById(20);
  ASSERT_NE(selection, nullptr);
  EXPECT_EQ(selection->Count(), 2u);
  EXPECT_EQ(selection->At(0), a1_);
  EXPECT_EQ(selection->At(1), b_);
  delete selection;
  EXPECT_EQ(root_->SelectById(555), nullptr);
  // Groups pass a collection on; they are never collected themselves.
  MPersistentComposite* groups = root_->SelectByClassId(757);
  EXPECT_EQ(groups, nullptr);
}

// Whoever removes a child may change or delete it, so a child that someone else still holds cannot
// be handed out itself. The group lets go of the shared object and returns an equal copy, and the
// holder's object keeps its value 7.
TEST(Composite, RemovingASharedChildHandsOutACopy) {
  GAttributeComposite group(1);
  auto* shared = new GValueAttribute(7, 291);
  GCountedPtr holder(shared);
  group.Insert(shared);
  MPersistentComponent* removed = group.Remove(shared);
  ASSERT_NE(removed, nullptr);
  EXPECT_NE(removed, shared);
  EXPECT_TRUE(removed->isEqual(shared));
  EXPECT_EQ(group.Count(), 0u);
  EXPECT_EQ(shared->GetValue(), 7);
  delete removed;
  // Unshared, the child itself comes out.
  auto* own = new GValueAttribute(8, 292);
  group.Insert(own);
  MPersistentComponent* taken = group.RemoveById(292);
  EXPECT_EQ(taken, own);
  // A count of -1 marks an object without a holder, which the caller may delete directly.
  EXPECT_EQ(taken->GetReferenceCount(), -1);
  delete taken;
}

// The child in state 0 is passed over, so the log holds ids 1 and 3 but not 2. Child 1 answers 0
// and child 3 answers 5, and the group's result is 5. The group's own state still drops to 0, even
// though a child reported an error.
TEST(Composite, AcceptVisitsPendingChildrenAndKeepsTheLastCode) {
  recorder::Recorder peripheral;
  peripheral.Fail("SetValueAttribute:3", 5);
  GAttributeComposite group(1);
  group.Insert(new GValueAttribute(0, 1));
  auto* skipped = new GValueAttribute(0, 2);
  skipped->SetState(0);
  group.Insert(skipped);
  group.Insert(new GValueAttribute(0, 3));
  EXPECT_EQ(group.Accept(peripheral), 5);
  EXPECT_EQ(group.GetState(), 0);
  EXPECT_EQ(peripheral.GetLog(), (recorder::Log{"r.SetValueAttribute:1", "r.SetValueAttribute:3"}));
}

// ClearAll sets the group and its direct child to state 0 but does not descend, so the value
// inside the inner group stays at 1. MarkAll raises the inner group back to 1.
TEST(Composite, MarkAllAndClearAllTouchDirectChildren) {
  GAttributeComposite group(1);
  auto* inner = new GAttributeComposite(2);
  auto* deep = new GValueAttribute(0, 3);
  inner->Insert(deep);
  group.Insert(inner);
  group.ClearAll();
  EXPECT_EQ(group.GetState(), 0);
  EXPECT_EQ(inner->GetState(), 0);
  EXPECT_EQ(deep->GetState(), 1);
  group.MarkAll();
  EXPECT_EQ(inner->GetState(), 1);
}

// The copy gets a serial number of its own and still compares equal, so equality leaves serial
// numbers out. Setting 266 to 4 in the copy must not reach the original's 2, which would happen if
// nested nodes were shared instead of copied.
TEST(Composite, DeepCopyIsEqualAndIndependent) {
  GCountedPtr group(new GAttributeComposite(362));
  auto* inner = new GAttributeComposite(329);
  inner->Insert(new GValueAttribute(2, 266));
  group->Insert(inner);
  group->Insert(new GStringAttribute("x", 401));
  GCountedPtr copy(group->DeepCopy());
  EXPECT_TRUE(copy->isEqual(group.Get()));
  EXPECT_NE(copy->GetSerialNumber(), group->GetSerialNumber());
  static_cast<GValueAttribute*>(copy->FindById(266))->SetValue(4);
  EXPECT_EQ(ValueOf(group->FindById(266)), 2);
  EXPECT_FALSE(copy->isEqual(group.Get()));
}

// Merging replaces a child of the same id instead of appending behind it, where
// a depth-first lookup would never see the merged value.
TEST(CompositeMerge, SameGroupReplacesAndMergesChildren) {
  // The target starts with value 291, group 362 holding 292 and 293, and enumeration 205 with the
  // options 0 and 90.
  GCountedPtr target(new GAttributeComposite(360));
  target->Insert(new GValueAttribute(1, 291));
  auto* printing = new GAttributeComposite(362);
  printing->Insert(new GValueAttribute(0, 292));
  printing->Insert(new GValueAttribute(1, 293));
  target->Insert(printing);
  auto* orientations = new GEnumAttribute(205);
  orientations->Insert(new GValueAttribute(0, 0));
  orientations->Insert(new GValueAttribute(90, 0));
  target->Insert(orientations);

  // The preset overlaps on 291, 362 and 205, and inside 362 on 292. Ids 294 and 300 are new, so
  // that both replacing and appending are exercised at the nested and the top level.
  GCountedPtr preset(new GAttributeComposite(360));
  preset->Insert(new GValueAttribute(7, 291));
  auto* presetPrinting = new GAttributeComposite(362);
  presetPrinting->Insert(new GValueAttribute(5, 292));
  presetPrinting->Insert(new GValueAttribute(2, 294));
  preset->Insert(presetPrinting);
  auto* presetOrientations = new GEnumAttribute(205);
  presetOrientations->Insert(new GValueAttribute(180, 0));
  preset->Insert(presetOrientations);
  preset->Insert(new GValueAttribute(3, 300));

  target.As<GAttributeComposite>()->AssignFrom(preset.As<GAttributeComposite>());

  auto* merged = target.As<GAttributeComposite>();
  // Three children are matched by id and 300 is appended, which makes 4. Group 362 stays the same
  // object and is merged in place: 292 becomes 5, 293 survives and 294 joins, which makes 3.
  EXPECT_EQ(merged->Count(), 4u);
  EXPECT_EQ(ValueOf(merged->FindById(291)), 7);
  EXPECT_EQ(printing, merged->FindById(362));
  EXPECT_EQ(printing->Count(), 3u);
  EXPECT_EQ(ValueOf(merged->FindById(292)), 5);
  EXPECT_EQ(ValueOf(merged->FindById(293)), 1);
  EXPECT_EQ(ValueOf(merged->FindById(294)), 2);
  // An enumeration is replaced as a whole, unlike a group. The result holds just the preset's 180,
  // not a union with 0 and 90.
  auto* enumeration = dynamic_cast<GEnumAttribute*>(merged->FindById(205));
  ASSERT_NE(enumeration, nullptr);
  EXPECT_TRUE(enumeration->isEqual(presetOrientations));
  EXPECT_EQ(ValueOf(merged->FindById(300)), 3);
  // The preset keeps its own nodes.
  EXPECT_NE(merged->FindById(300), preset->FindById(300));
}

// A group whose id differs from the target's is treated as a child to be merged in, so a copy of
// it is appended. The second merge finds id 329 already present and the count stays 2. A single
// value works the same way: id 291 exists, so its 1 becomes 3 without a new child.
TEST(CompositeMerge, OtherIdJoinsAsOneChildOnce) {
  GAttributeComposite target(360);
  target.Insert(new GValueAttribute(1, 291));
  GAttributeComposite nup(329);
  nup.Insert(new GValueAttribute(2, 266));
  target.AssignFrom(&nup);
  EXPECT_EQ(target.Count(), 2u);
  EXPECT_NE(target.At(1), &nup);
  EXPECT_TRUE(target.At(1)->isEqual(&nup));
  target.AssignFrom(&nup);
  EXPECT_EQ(target.Count(), 2u);
  GValueAttribute copies(3, 291);
  target.AssignFrom(&copies);
  EXPECT_EQ(target.Count(), 2u);
  EXPECT_EQ(ValueOf(target.FindById(291)), 3);
}

// The ids all match, so nothing is appended, and a null source leaves the group as it is.
TEST(CompositeMerge, MergingACopyOfItselfChangesNothing) {
  GCountedPtr group(new GAttributeComposite(7));
  group->Insert(new GValueAttribute(1, 1));
  group->Insert(new GStringAttribute("s", 2));
  GCountedPtr copy(group->DeepCopy());
  group.As<GAttributeComposite>()->AssignFrom(copy.As<GAttributeComposite>());
  EXPECT_EQ(group->Count(), 2u);
  EXPECT_TRUE(group->isEqual(copy.Get()));
  group.As<GAttributeComposite>()->AssignFrom(nullptr);
  EXPECT_EQ(group->Count(), 2u);
}

// Being sorted is part of the list's contract as tested here, so a new class id has to go in at
// its ordered place.
TEST(SettingsClasses, TheAllowListHoldsTheAttributeClassesOnly) {
  std::vector<RWClassID> ids = SettingsClassIds();
  for (RWClassID id : {757, 758, 762, 763, 764, 776, 786, 787, 789}) {
    EXPECT_TRUE(IsSettingsClass(id)) << id;
  }
  EXPECT_FALSE(IsSettingsClass(713));
  EXPECT_FALSE(IsSettingsClass(770));
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
}

// The first half proves that the filter lets an ordinary group with a value through; without it, a
// filter that refused everything would pass the second half. There, one nested 713 record is
// enough to make the whole load fail, although the outer 757 is allowed.
TEST(SettingsClasses, AFilteredStreamRefusesOtherClasses) {
  GCountedPtr group(new GAttributeComposite(1));
  group->Insert(new GValueAttribute(1, 2));
  std::vector<uint8_t> bytes = golden::Save(group.Get());
  GCountedPtr back(golden::Load<GAttributeComposite>(bytes, SettingsClassFilter()));
  EXPECT_TRUE(back);
  // The same group holding a job abort: the reader refuses to make it.
  std::vector<uint8_t> hostile =
      Bytes().open(757).attribute(1, 1, 1).i32(1).u32(1).open(713).component(0, 2).i32(1).ref(0).i32(1).close().close();
  EXPECT_EQ(golden::Load<GAttributeComposite>(hostile, SettingsClassFilter()), nullptr);
}

// What FindById must answer by IdSearch's contract: a node alone, or the
// children of its list depth first, never the node itself.
MPersistentComponent* SearchAsNamed(MPersistentComponent* node, int32_t id, bool top) {
  // Stays null unless IdSearch names a list, which is why the loop below checks it.
  const GChildVector* list = nullptr;
  switch (node->IdSearch(&list)) {
    case GIdSearch::kSelf:
      return node->GetId() == id ? node : nullptr;
    case GIdSearch::kChildren:
      // A nested node is tested before its children, which gives the parent-first order. The node
      // the search started from is skipped through `top`, since a group does not find itself.
      if (!top && node->GetId() == id) return node;
      for (size_t i = 0; list != nullptr && i < list->Size(); ++i)
        if (MPersistentComponent* found = SearchAsNamed(list->At(i), id, false)) return found;
      return nullptr;
    // Such a node makes no promise about where it searches, so its own FindById is taken as the
    // answer.
    case GIdSearch::kOther:
      break;
  }
  return node->FindById(id);
}

// Indexes of settings trees (the DEVMODE field table, id indexes) walk what
// IdSearch names instead of asking FindById: every settings class must find
// by id exactly there.
TEST(SettingsClasses, FindByIdSearchesWhatIdSearchNames) {
  // Counts the classes that really accepted two or more children. Without it the test could pass
  // while comparing nothing but empty lists.
  size_t composites = 0;
  for (RWClassID id : SettingsClassIds()) {
    GCountedPtr made(dynamic_cast<MPersistentComponent*>(RWFactory::Instance().create(id)));
    ASSERT_TRUE(made) << id;
    MPersistentComponent* node = made.Get();
    // The node gets the same id as the nested value and the last sibling. A container that wrongly
    // returned itself, or reached the sibling before the nested value, would then differ from the
    // expected answer.
    node->SetId(5003);
    const GChildVector* list = nullptr;
    if (node->IdSearch(&list) == GIdSearch::kChildren) {
      ASSERT_NE(list, nullptr) << id;
      // A value, a group holding a value of a later sibling's id, the
      // sibling; held here, as a container of one kind refuses them.
      GCountedPtr nested(new GAttributeComposite(5002));
      nested->Insert(new GValueAttribute(2, 5003));
      for (GCountedPtr child : {GCountedPtr(new GValueAttribute(1, 5001)), nested,
                                GCountedPtr(new GValueAttribute(3, 5003))})
        node->Insert(child.Get());
      if (list->Size() >= 2) ++composites;
    }
    // 5001 is a plain child, 5002 the group, 5003 sits at several depths and 4999 is absent
    // everywhere.
    for (int32_t probe : {5001, 5002, 5003, 4999})
      EXPECT_EQ(node->FindById(probe), SearchAsNamed(node, probe, true)) << "class " << id << ", id " << probe;
  }
  // The plain group and the state at least hold what they are given.
  EXPECT_GE(composites, 2u);
}

}  // namespace

}  // namespace composite_test
