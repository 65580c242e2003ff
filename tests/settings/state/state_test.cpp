/*
 * Checks how a GState stores, adds, merges and copies its children. The stored form is compared
 * byte for byte and read back; Add runs through a table of newcomers; Merge is tried with sources
 * that match the group's kind and id and with sources that do not. Results are compared by pointer
 * as well as by value, because it matters which of two equal objects the group holds. Where
 * marking is tested, states are set to 0 first, so that a 1 afterwards comes from the merge. Nodes
 * the group may turn away are held by a GCountedPtr if the test looks at them later.
 */
#include <gtest/gtest.h>

#include <functional>

#include "settings/state.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "tests/pipeline/recorder.h"
#include "tests/settings/goldenbytes.h"
#include "tests/settings/state/testbundle.h"

namespace {

using golden::Bytes;

using statetest::Bundle;

// A pen-like attribute family: two classes that share kind 201.
class Pen : public GAttribute {
 public:
  // NoPen declares a constant of the same name, but Pen's isA() keeps answering this one; a
  // derived class must override isA() too.
  static constexpr RWClassID kClassId = 0x7F10;
  Pen(int16_t width = 0, int32_t id = 0) : GAttribute(id), width_(width) {}
  RWCollectable* newSpecies() const override { return new Pen; }
  RWCollectable* copy() const override { return new Pen(*this); }
  RWClassID isA() const override { return kClassId; }
  RWClassID GetClassId() const override { return 201; }
  // A NoPen passes the cast because it is a Pen. Pen(0, 5) and NoPen(5) agree in id and width, and
  // only the isA() test keeps them unequal.
  bool IsDeepEqual(const MPersistentComponent* other) const override {
    auto* that = dynamic_cast<const Pen*>(other);
    return that != nullptr && that->isA() == isA() && that->GetId() == GetId() && that->width_ == width_;
  }
  uint16_t Accept(MAttributeVisitor&) override { return 0; }

 private:
  int16_t width_;
};

// Overrides newSpecies() and copy() as well as isA(), since the inherited ones would produce a
// Pen.
class NoPen : public Pen {
 public:
  static constexpr RWClassID kClassId = 0x7F11;
  explicit NoPen(int32_t id = 0) : Pen(0, id) {}
  RWCollectable* newSpecies() const override { return new NoPen; }
  RWCollectable* copy() const override { return new NoPen(*this); }
  RWClassID isA() const override { return kClassId; }
};

// A missing child or one of another class gives -999, so a failed search shows as a wrong value
// instead of a null access.
int16_t ValueOf(const MPersistentComponent* node) {
  auto* value = dynamic_cast<const GValueAttribute*>(node);
  return value != nullptr ? value->GetValue() : -999;
}

TEST(StateStoredForm, CompositePartThenVersion) {
  GCountedPtr group(new GState(246));
  // Group and child get different serial numbers, 4 and 5, so that a mix-up between the two
  // records shows in the bytes.
  group->SetSerialNumber(4);
  auto* child = new GValueAttribute(1, 291);
  child->SetSerialNumber(5);
  group->Insert(child);
  std::vector<uint8_t> expected = Bytes()
                                      .open(758)
                                      .attribute(246, 4, 1)
                                      .i32(1)
                                      .u32(1)
                                      .open(763)
                                      .attribute(291, 5, 1)
                                      .i32(1)
                                      .i16(1)
                                      .close()
                                      .i32(1)
                                      .close();
  std::vector<uint8_t> bytes = golden::Save(group.Get());
  EXPECT_EQ(bytes, expected);
  GCountedPtr back(golden::Load<GState>(bytes));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isEqual(group.Get()));
  // The loaded group must still answer to its base classes: 757 and 753 are among them, 752 is
  // not.
  EXPECT_TRUE(back->IsKindOf(757));
  EXPECT_TRUE(back->IsKindOf(753));
  EXPECT_FALSE(back->IsKindOf(752));
}

TEST(StateAdd, OneAttributePerKindAndId) {
  struct Case {
    const char* name;
    std::function<MPersistentComponent*()> make;
    // Children after the add; the group starts each case with 3.
    uint32_t count;
    // Index at which the newcomer stands afterwards, or -1 when it was not kept.
    int index;
  };
  // The start is value 291 at index 0, a pen with id 5 at 1 and string 401 at 2. An appended
  // newcomer therefore lands at 3, while NoPen(5), being of the pen's kind and id, takes over
  // index 1.
  Case cases[] = {
      {"equal value: not kept", [] { return new GValueAttribute(1, 291); }, 3, -1},
      {"different value: replaced in place", [] { return new GValueAttribute(2, 291); }, 3, 0},
      {"other id: appended", [] { return new GValueAttribute(1, 292); }, 4, 3},
      {"other kind, same id: appended", [] { return new GStringAttribute("x", 291); }, 4, 3},
      {"same kind, other class: replaced", [] { return new NoPen(5); }, 3, 1},
      {"equal pen: not kept", [] { return new Pen(3, 5); }, 3, -1},
      {"not an attribute: refused", [] { return new GDisplayString(1, "a", ""); }, 3, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GState group(243);
    group.Add(new GValueAttribute(1, 291));
    group.Add(new Pen(3, 5));
    group.Add(new GStringAttribute("s", 401));
    MPersistentComponent* newcomer = c.make();
    GCountedPtr watch(newcomer);  // keeps it alive to look at it
    group.Add(newcomer);
    EXPECT_EQ(group.Count(), c.count);
    if (c.index >= 0) {
      EXPECT_EQ(group.At(static_cast<uint32_t>(c.index)), newcomer);
    } else {
      EXPECT_EQ(group.Children().IndexOf(newcomer), -1);
    }
  }
  // A null child is ignored and leaves the group empty.
  GState group(243);
  group.Add(nullptr);
  EXPECT_EQ(group.Count(), 0u);
}

TEST(StateMerge, AnotherIdJoinsAsOneChild) {
  GState document(246);
  GCountedPtr page(new GState(256));
  page->Insert(new GValueAttribute(1, 257));
  // Cleared after the child went in, so the 1 expected below can only come from the merge.
  page.As<GState>()->SetState(0);
  // Both are plain groups, but the ids 256 and 246 differ, so the page itself becomes a child
  // instead of handing over its value 257.
  document.Merge(page.As<GState>());
  ASSERT_EQ(document.Count(), 1u);
  EXPECT_EQ(document.At(0), page.Get());
  EXPECT_EQ(page.As<GState>()->GetState(), 1);
}

TEST(StateMerge, OnlyDifferingChildrenAreReplacedAndMarked) {
  GState target(244);
  auto* same = new GValueAttribute(1, 1);
  auto* old = new GValueAttribute(2, 2);
  target.Add(same);
  target.Add(old);
  // Set to 0 only after Add, so the states checked below do not depend on what building the group
  // left behind.
  same->SetState(0);
  old->SetState(0);
  GState source(244);
  auto* sameAgain = new GValueAttribute(1, 1);
  auto* changed = new GValueAttribute(3, 2);
  auto* added = new GValueAttribute(4, 3);
  source.Add(sameAgain);
  source.Add(changed);
  source.Add(added);
  for (auto* a : {sameAgain, changed, added}) a->SetState(0);
  // Id 1 is equal and stays, id 2 goes from value 2 to 3 and is replaced at index 1, id 3 is new
  // and is appended. The target held the only reference to old, so that pointer must not be used
  // from here on. Both groups now share changed and added.
  target.Merge(&source);
  ASSERT_EQ(target.Count(), 3u);
  EXPECT_EQ(target.At(0), same);
  EXPECT_EQ(same->GetState(), 0);
  EXPECT_EQ(target.At(1), changed);
  EXPECT_EQ(changed->GetState(), 1);
  EXPECT_EQ(target.At(2), added);
  EXPECT_EQ(added->GetState(), 1);
}

TEST(StateMerge, PlainGroupsMergeBelowAndBundlesAreReplacedWhole) {
  GState target(243);
  auto* page = new GState(256);
  page->Add(new GValueAttribute(1, 257));
  page->Add(new GValueAttribute(1, 258));
  target.Add(page);
  auto* bundle = new Bundle(244);
  bundle->Add(new GValueAttribute(1, 600));
  target.Add(bundle);

  GState source(243);
  auto* newPage = new GState(256);
  newPage->Add(new GValueAttribute(2, 258));
  source.Add(newPage);
  auto* newBundle = new Bundle(244);
  newBundle->Add(new GValueAttribute(2, 600));
  source.Add(newBundle);

  // The held page is a plain GState and is merged into: 257 stays and 258 becomes 2, while the
  // page object remains the same. The bundle differs in value 600 and gives way to newBundle as a
  // whole, after which the pointer bundle must not be used.
  target.Merge(&source);
  EXPECT_EQ(target.At(0), page);
  EXPECT_EQ(page->Count(), 2u);
  EXPECT_EQ(ValueOf(page->FindById(258)), 2);
  EXPECT_EQ(target.At(1), newBundle);
}

TEST(StateMerge, AnEqualBundleHeldElsewhereIsNotKeptAndStaysValid) {
  GState graphicState(244);
  GCountedPtr first(new Bundle(244));
  first->Insert(new GValueAttribute(1, 600));
  // The ids are both 244, but a bundle is of another kind than the graphic state, so it joins as
  // one child.
  graphicState.Merge(first.As<GState>());
  ASSERT_EQ(graphicState.Count(), 1u);
  EXPECT_EQ(graphicState.At(0), first.Get());

  GCountedPtr equal(new Bundle(244));
  equal->Insert(new GValueAttribute(1, 600));
  equal.As<GState>()->SetState(0);
  // The group keeps first and leaves this one's child and state untouched; the handle is what
  // allows the checks that follow.
  graphicState.Merge(equal.As<GState>());
  EXPECT_EQ(graphicState.At(0), first.Get());
  EXPECT_EQ(equal->Count(), 1u);
  EXPECT_EQ(equal.As<GState>()->GetState(), 0);

  GCountedPtr different(new Bundle(244));
  different->Insert(new GValueAttribute(2, 600));
  // Replaces the held bundle instead of joining it, so the count stays 1; first lives on through
  // its own handle.
  graphicState.Merge(different.As<GState>());
  EXPECT_EQ(graphicState.At(0), different.Get());
  EXPECT_EQ(graphicState.Count(), 1u);
}

TEST(StateMerge, TheHeldBundleMergedAgainIsMarkedChangedAgain) {
  GState graphicState(244);
  GCountedPtr bundle(new Bundle(244));
  bundle->Insert(new GValueAttribute(1, 600));
  graphicState.Merge(bundle.As<GState>());
  bundle.As<GState>()->SetState(0);
  // The same object, not an equal copy: it already stands in the group, so it is marked again
  // where an equal copy would be turned away with its state unchanged.
  graphicState.Merge(bundle.As<GState>());
  EXPECT_EQ(graphicState.Count(), 1u);
  EXPECT_EQ(bundle.As<GState>()->GetState(), 1);
}

TEST(StateMerge, AnUnheldEqualSourceIsFreed) {
  GState graphicState(244);
  auto* bundle = new Bundle(244);
  bundle->Insert(new GValueAttribute(1, 600));
  // The group now holds the only reference, so the pointer is good for the comparison at the end
  // just as long as the group keeps this bundle.
  graphicState.Merge(bundle);
  auto* equal = new Bundle(244);
  equal->Insert(new GValueAttribute(1, 600));
  // Not kept and held by nobody: freed (the leak checker would see it).
  graphicState.Merge(equal);
  EXPECT_EQ(graphicState.Count(), 1u);
  EXPECT_EQ(graphicState.At(0), bundle);
}

TEST(StateMerge, AssignFromIsMergeAndInsertIsAdd) {
  GState group(243);
  // Calling through references to the base classes shows that the virtual AssignFrom and Insert
  // reach the GState rules.
  GAttribute& asAttribute = group;
  GState other(243);
  other.Add(new GValueAttribute(5, 1));
  asAttribute.AssignFrom(&other);
  EXPECT_EQ(ValueOf(group.FindById(1)), 5);
  MPersistentComponent& asComponent = group;
  // Value 6 replaces value 5 under the same id; a plain append would leave two children.
  asComponent.Insert(new GValueAttribute(6, 1));
  EXPECT_EQ(group.Count(), 1u);
  EXPECT_EQ(ValueOf(group.FindById(1)), 6);
}

// copy() gives a second group with the same child objects, counted by both, and takes over the
// serial number; a change to a child is seen through either group.
TEST(StateCopy, SharesChildren) {
  GCountedPtr group(new GState(246));
  group->Insert(new GValueAttribute(1, 1));
  GCountedPtr copy(static_cast<MPersistentComponent*>(group->copy()));
  EXPECT_EQ(copy.As<GState>()->At(0), group.As<GState>()->At(0));
  EXPECT_EQ(copy->GetSerialNumber(), group->GetSerialNumber());
}

}  // namespace
