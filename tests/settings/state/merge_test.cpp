// Merges and adds of groups checked against a plain rendering of their rules:
// every search asks each child for its kind, every replacement compares
// classes first. The group's own shortcuts must land on the same children,
// states and kept or dropped objects.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "settings/state.h"
#include "tests/settings/state/testbundle.h"

namespace {

// An attribute that carries a tag (not compared) to tell objects apart, and a
// value (compared). Classes A and B share a kind, C has its own.
class Tagged : public GAttribute {
 public:
  // The tag names an object in the text Describe builds, so a test can see which of two otherwise
  // equal objects the group ended up holding.
  Tagged(std::string tag, int value, int32_t id) : GAttribute(id), tag_(std::move(tag)), value_(value) {}
  // Leaves the tag out: A("old", 1, 5) equals A("new", 1, 5). The isA() test keeps an A and a B
  // with the same id and value unequal, although both pass the cast to Tagged.
  bool IsDeepEqual(const MPersistentComponent* other) const override {
    auto* that = dynamic_cast<const Tagged*>(other);
    return that != nullptr && that->isA() == isA() && that->GetId() == GetId() && that->value_ == value_;
  }
  uint16_t Accept(MAttributeVisitor&) override { return 0; }
  const std::string& tag() const { return tag_; }

 private:
  std::string tag_;
  int value_;
};

// Id is the exact class that isA() answers, Kind is what groups search by through GetClassId(). A
// (0x7F30) and B (0x7F31) share Kind 0x7F3A, so a B can take the place of an A with its id, yet
// never equals it.
template <RWClassID Id, RWClassID Kind>
class TaggedOf : public Tagged {
 public:
  // All arguments have defaults because newSpecies() builds an object without any.
  explicit TaggedOf(std::string tag = "", int value = 0, int32_t id = 0) : Tagged(std::move(tag), value, id) {}
  RWCollectable* newSpecies() const override { return new TaggedOf; }
  RWCollectable* copy() const override { return new TaggedOf(*this); }
  RWClassID isA() const override { return Id; }
  RWClassID GetClassId() const override { return Kind; }
};
using A = TaggedOf<0x7F30, 0x7F3A>;
using B = TaggedOf<0x7F31, 0x7F3A>;
using C = TaggedOf<0x7F32, 0x7F32>;

using statetest::Bundle;

// Fills the group through Add, so the rule of one child per kind and id already applies while a
// case is built; a case that needs two of a kind must append to the list itself, as RunAdd does.
// Answers the group so that calls can nest.
GState* Group(GState* group, std::vector<MPersistentComponent*> children) {
  for (MPersistentComponent* child : children) group->Add(child);
  return group;
}

// ---- the rules, spelled out -------------------------------------------------------

GChildVector& ListOf(GState& group) {
  // Naming MutableChildren through a derived class gets past its access limit, while the resulting
  // pointer still has the type of a GAttributeComposite member. It can therefore be applied to any
  // GState, without a cast and without the object being an Access.
  struct Access : GState {
    static GChildVector& (GAttributeComposite::*List())() { return &Access::MutableChildren; }
  };
  return (group.*Access::List())();
}

// Kind and id must both match, and the first such child wins. In {C with id 5, A with id 5} a
// search for kind 0x7F3A and id 5 passes over index 0 and answers 1; without a match the answer is
// -1.
int64_t PlainIndexOfKind(const GState& group, RWClassID kind, int32_t id) {
  const GChildRange children = group.Children().Items();
  for (size_t i = 0; i < children.size(); ++i) {
    if (children[i]->GetClassId() == kind && children[i]->GetId() == id) return static_cast<int64_t>(i);
  }
  return -1;
}

// The rule of Add. Answers whether the attribute stands in the group afterwards, which PlainMerge
// needs to decide on marking it. On false the attribute may already be freed, so a caller that
// wants to look at it must hold a reference.
bool PlainPut(GState& group, MPersistentComponent* attribute) {
  if (attribute == nullptr) return false;
  const int64_t index = PlainIndexOfKind(group, attribute->GetClassId(), attribute->GetId());
  if (index < 0) {
    // The qualified name calls the composite's own Insert. GState's Insert acts as Add does, and
    // calling it here would check Add against itself.
    group.GAttributeComposite::Insert(attribute);
    return !group.Children().Empty() && group.Children().At(group.Children().Size() - 1) == attribute;
  }
  MPersistentComponent* present = group.Children().At(static_cast<size_t>(index));
  // The very object is already in place; leaving here keeps it from being treated as an equal
  // newcomer below.
  if (present == attribute) return true;
  // Classes come first: A(1, 5) held and B(1, 5) arriving are not equal, so the B replaces the A.
  const bool equal = present->isA() == attribute->isA() && present->IsDeepEqual(attribute);
  if (equal || !attribute->IsKindOf(kAttributeClassId)) {
    // Looked up before the delete, since the pointer may dangle after it. The answer is true for a
    // newcomer that already stands further back in the list, behind an equal child; the list's own
    // reference then keeps it alive.
    const bool held = group.Children().IndexOf(attribute) >= 0;
    DeleteIfUnreferenced(attribute);
    return held;
  }
  ListOf(group).SetAt(static_cast<size_t>(index), attribute);
  return true;
}

// The rule of Merge. A source of another kind or id joins as one child; one that matches the group
// in both is taken apart and merged child by child.
void PlainMerge(GState& group, GAttribute* source) {
  if (source == nullptr || source == &group) return;
  if (source->GetClassId() != group.GetClassId() || source->GetId() != group.GetId()) {
    // With this reference PlainPut cannot free the source while it is still in use here; a source
    // that was not kept and that nobody else holds goes when the handle does.
    GCountedPtr hold(source);
    // Only a source that stands in the group is marked, so an equal one that was turned away keeps
    // its state.
    if (PlainPut(group, source)) source->SetState(1);
    return;
  }
  auto* other = dynamic_cast<GAttributeComposite*>(source);
  if (other == nullptr) return;
  // A copy of the list with references of its own, so each child stays alive through the loop
  // whatever happens to either group's list.
  const std::vector<GCountedPtr> incoming = other->Children().Items();
  for (const GCountedPtr& handle : incoming) {
    auto* child = dynamic_cast<GAttribute*>(handle.Get());
    if (child == nullptr) continue;
    const int64_t index = PlainIndexOfKind(group, child->GetClassId(), child->GetId());
    if (index < 0) {
      // The child is now shared by source and target, so its new state shows in both trees.
      if (ListOf(group).Append(child)) child->SetState(1);
      continue;
    }
    MPersistentComponent* present = group.Children().At(static_cast<size_t>(index));
    // A child both groups already share is skipped, and its state stays as it was.
    if (present == child) continue;
    // isA() is the exact class: only a plain GState is merged below. A Bundle falls through to the
    // comparison and is replaced whole when it differs. The recursive call finds kind and id
    // equal, as the search matched both, and so goes child by child.
    if (present->isA() == kStateClassId) {
      PlainMerge(*static_cast<GState*>(present), child);
    } else if (!present->isEqual(child)) {
      ListOf(group).SetAt(static_cast<size_t>(index), child);
      child->SetState(1);
    }
  }
}

// ---- cases --------------------------------------------------------------------------

// The tree with tags and states: "a/1" is the attribute tagged a, pending.
std::string Describe(const MPersistentComponent* node) {
  auto* attribute = dynamic_cast<const GAttribute*>(node);
  const std::string state = attribute != nullptr ? "/" + std::to_string(attribute->GetState()) : "";
  if (auto* tagged = dynamic_cast<const Tagged*>(node)) return tagged->tag() + state;
  auto* group = dynamic_cast<const GAttributeComposite*>(node);
  if (group == nullptr) return "?";
  // Groups have no tag; a replaced one is recognised by its class, its state and the tags below
  // it. A plain group 244 with one settled child c reads "758:244/0{c/0 }", with a space after
  // each child.
  std::string text = std::to_string(node->isA()) + ":" + std::to_string(node->GetId()) + state + "{";
  for (const GCountedPtr& child : group->Children().Items()) text += Describe(child.Get()) + " ";
  return text + "}";
}

// One case builds its target and its incoming node afresh for each run; the
// incoming node is held by the case unless `unheld`.
struct Case {
  const char* name;
  std::function<GState*()> target;
  std::function<MPersistentComponent*()> incoming;
  // When set, the run keeps no reference, so the group may free the incoming node and the node
  // must not be read directly afterwards.
  bool unheld = false;
};

// Clears each level of groups in turn, so a 1 in the target afterwards comes from the run.
// Incoming trees are not cleared, which is why their groups show state 1 in the pinned results.
GState* Cleared(GState* group) {
  group->ClearAll();
  for (const GCountedPtr& child : group->Children().Items()) {
    if (auto* inner = dynamic_cast<GState*>(child.Get())) Cleared(inner);
  }
  return group;
}

// Arguments of A, B and C are tag, value and id. Entries 0 and 4 are pinned by index in
// ACaseShowsItsResult, so inserting a case before them shifts what that test checks.
const Case kMerges[] = {
    {"same class and id twice: replaced in place",
     [] { return Cleared(Group(new GState(244), {new A("old", 1, 5), new C("c", 1, 6)})); },
     [] { return Group(new GState(244), {new A("new", 2, 5)}); }},
    {"an equal attribute leaves the held one",
     [] { return Cleared(Group(new GState(244), {new A("old", 1, 5)})); },
     [] { return Group(new GState(244), {new A("new", 1, 5)}); }},
    {"another class of the kind replaces",
     [] { return Cleared(Group(new GState(244), {new A("old", 1, 5)})); },
     [] { return Group(new GState(244), {new B("new", 1, 5)}); }},
    {"an attribute the source lacks stays; a removed one comes back",
     [] {
       // The removed c leaves {a, d}. The incoming c2 finds no child with id 6 and is appended,
       // then d2 replaces d in place, giving a, d2, c2.
       GState* group = Group(new GState(244), {new A("a", 1, 5), new C("c", 1, 6), new C("d", 1, 7)});
       DeleteIfUnreferenced(group->RemoveById(6));
       return Cleared(group);
     },
     [] { return Group(new GState(244), {new C("c2", 1, 6), new C("d2", 2, 7)}); }},
    {"one id, two kinds: each meets its own",
     [] { return Cleared(Group(new GState(244), {new C("c", 1, 5), new A("a", 1, 5)})); },
     [] { return Group(new GState(244), {new A("a2", 2, 5), new C("c2", 1, 5), new B("b", 3, 9)}); }},
    {"plain groups merge below",
     [] {
       // The inner groups share kind and id 256, so the held one stays and is merged into: q2
       // replaces q, r is appended and p remains.
       return Cleared(Group(new GState(243), {Group(new GState(256), {new A("p", 1, 1), new A("q", 1, 2)})}));
     },
     [] { return Group(new GState(243), {Group(new GState(256), {new A("q2", 2, 2), new A("r", 1, 3)})}); }},
    {"nested bundles are replaced whole",
     [] { return Cleared(Group(new GState(243), {Group(new Bundle, {new A("x", 1, 160)})})); },
     [] { return Group(new GState(243), {Group(new Bundle, {new A("y", 2, 160)})}); }},
    {"an equal nested bundle stays",
     [] { return Cleared(Group(new GState(243), {Group(new Bundle, {new A("x", 1, 160)})})); },
     [] { return Group(new GState(243), {Group(new Bundle, {new A("y", 1, 160)})}); }},
    {"a bundle merged into the graphic state replaces the last one",
     [] { return Cleared(Group(new GState(244), {Group(new Bundle, {new A("x", 1, 160)}), new C("t", 1, 0)})); },
     [] { return Group(new Bundle, {new A("y", 2, 160), new C("z", 1, 177)}); }},
    {"an equal bundle held elsewhere is not kept",
     [] { return Cleared(Group(new GState(244), {Group(new Bundle, {new A("x", 1, 160)})})); },
     [] { return Group(new Bundle, {new A("y", 1, 160)}); }},
    {"an equal bundle nobody holds goes",
     [] { return Cleared(Group(new GState(244), {Group(new Bundle, {new A("x", 1, 160)})})); },
     [] { return Group(new Bundle, {new A("y", 1, 160)}); }, true},
    {"a bundle nobody holds is kept",
     [] { return Cleared(Group(new GState(244), {Group(new Bundle, {new A("x", 1, 160)})})); },
     [] { return Group(new Bundle, {new A("y", 2, 160)}); }, true},
    {"a first bundle joins",
     [] { return Cleared(Group(new GState(244), {new C("t", 1, 0)})); },
     [] { return Group(new Bundle, {new A("y", 2, 160)}); }},
    {"a group of another id joins as one child",
     [] { return Cleared(Group(new GState(246), {new A("a", 1, 1)})); },
     [] { return Group(new GState(256), {new A("b", 1, 1)}); }},
    {"an attribute merged alone is added",
     [] { return Cleared(Group(new GState(244), {new A("a", 1, 1), new B("b", 1, 2)})); },
     [] { return new A("a2", 1, 2); }},
};

// Runs one merge; answers the target's tree, then the source's.
std::string RunMerge(const Case& c, bool plain) {
  GCountedPtr target(c.target());
  MPersistentComponent* incoming = c.incoming();
  GCountedPtr hold(c.unheld ? nullptr : incoming);
  // Valid because each incoming node of kMerges is an attribute or a group. A bare
  // MPersistentComponent, as in kAdds, must not be used in that table.
  auto* source = static_cast<GAttribute*>(incoming);
  if (plain) {
    PlainMerge(*target.As<GState>(), source);
  } else {
    target.As<GState>()->Merge(source);
  }
  // A source nobody held is looked at only through the target.
  return Describe(target.Get()) + " | " + (c.unheld ? "-" : Describe(incoming));
}

// Both runs build their own trees, so a difference in order, tag, state or class shows up as a
// difference between two strings.
TEST(StateMergeTable, LandsWhereThePlainRulesLand) {
  for (const Case& c : kMerges) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunMerge(c, false), RunMerge(c, true));
  }
}

TEST(StateMergeTable, ACaseShowsItsResult) {
  // The table compares two runs: this pins one result, so that both cannot
  // drift together.
  EXPECT_EQ(RunMerge(kMerges[0], false), "758:244/0{new/1 c/0 } | 758:244/1{new/1 }");
  // Here a2 differs from a and takes index 1, c2 equals c and is turned away, and b shares A's
  // kind but has id 9, so it is appended. The 1 on c2 is left from building the source, not set by
  // the merge.
  EXPECT_EQ(RunMerge(kMerges[4], false), "758:244/0{c/0 a2/1 b/1 } | 758:244/1{a2/1 c2/1 b/1 }");
}

// Entry 3 is pinned by index in the test below, and RunAdd recognises the twin case by its name.
const Case kAdds[] = {
    {"equal: not kept", [] { return Cleared(Group(new GState(1), {new A("a", 1, 5)})); },
     [] { return new A("a2", 1, 5); }},
    {"different: replaced", [] { return Cleared(Group(new GState(1), {new A("a", 1, 5)})); },
     [] { return new A("a2", 2, 5); }},
    {"same kind, other class", [] { return Cleared(Group(new GState(1), {new A("a", 1, 5)})); },
     [] { return new B("b", 1, 5); }},
    {"the second child of the id is of the kind",
     [] { return Cleared(Group(new GState(1), {new C("c", 1, 5), new B("b", 1, 5)})); },
     [] { return new A("a", 1, 5); }},
    {"the second child of the id is of the class",
     [] { return Cleared(Group(new GState(1), {new C("c", 1, 5), new A("a", 1, 5)})); },
     [] { return new A("a2", 1, 5); }},
    {"a twin behind the held one", [] { return Cleared(Group(new GState(1), {new A("a", 1, 5)})); },
     [] { return new A("a2", 1, 5); }},
    {"no child of the id", [] { return Cleared(Group(new GState(1), {new A("a", 1, 5)})); },
     [] { return new C("c", 1, 6); }},
    {"not an attribute", [] { return Cleared(Group(new GState(1), {new A("a", 1, 5)})); },
     [] { return new MPersistentComponent(5); }},
    {"unheld and equal", [] { return Cleared(Group(new GState(1), {new A("a", 1, 5)})); },
     [] { return new A("a2", 1, 5); }, true},
};

std::string RunAdd(const Case& c, bool plain) {
  GCountedPtr target(c.target());
  MPersistentComponent* incoming = c.incoming();
  GCountedPtr hold(c.unheld ? nullptr : incoming);
  auto* group = target.As<GState>();
  // The name selects the case, so renaming it in the table means renaming it here. std::string
  // makes this a comparison of text instead of pointers.
  if (c.name == std::string("a twin behind the held one")) {
    // A restored group can hold two of a kind; the newcomer is the second.
    ListOf(*group).Append(incoming);
  }
  if (plain) {
    PlainPut(*group, incoming);
  } else {
    group->Add(incoming);
  }
  // Only the target is described: an unheld newcomer may be gone by now.
  return Describe(target.Get());
}

TEST(StateAddTable, LandsWhereThePlainRulesLand) {
  for (const Case& c : kAdds) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunAdd(c, false), RunAdd(c, true));
  }
  // The search passes over c, which has the id but another kind, and finds b. Its value is the
  // same but its class is not, so a replaces it at index 1.
  EXPECT_EQ(RunAdd(kAdds[3], false), "758:1/0{c/0 a/1 }");
}

}  // namespace
