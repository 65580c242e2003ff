/*
 * Implements a tree node that keeps its children in one list, children_, and hands searching,
 * collecting, removing and replacing straight to it. New children come in through Insert or
 * Prepend, which both end in AddChecked, while restoreGuts and AppendChild add to the list
 * directly and so bypass any override of Insert. saveGuts, restoreGuts and binaryStoreSize
 * describe the same byte layout and have to change together. Copying and assigning share the child
 * objects, whereas DeepCopy clones each child through its own DeepCopy.
 */
#include "core/composite.h"

#include <memory>

#include "core/restorehead.h"
#include "platform/classlib/rwobjectwriter.h"

PRN_REGISTER_CLASS(MPersistentComposite);

// The child list does the searching; the composite adds identity, persistence
// and the insertion rules.

MPersistentComposite::MPersistentComposite() = default;

MPersistentComposite::MPersistentComposite(const int32_t& id) : MPersistentComponent(id) {}

// A change made to a child through the copy also shows in the source, because both lists refer to
// the same objects. Use DeepCopy where the two must be independent.
MPersistentComposite::MPersistentComposite(const MPersistentComposite& other)
    : MPersistentComponent(other), children_(other.children_) {}

MPersistentComposite& MPersistentComposite::operator=(const MPersistentComposite& other) {
  if (this == &other || !Differs(&other)) return *this;
  MPersistentComponent::operator=(other);
  children_ = other.children_;
  return *this;
}

MPersistentComposite::~MPersistentComposite() = default;

// The 8 is the version and the child count, four bytes each, as saveGuts writes them between the
// component's fields and the references.
uint32_t MPersistentComposite::binaryStoreSize() const {
  return MPersistentComponent::binaryStoreSize() + 8 + children_.StoreSize();
}

void MPersistentComposite::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << int32_t{1} << static_cast<uint32_t>(children_.Size());
  RWObjectWriter writer(stream);
  for (const GCountedPtr& child : children_.Items()) writer.Write(child.Get());
}

void MPersistentComposite::restoreGuts(RWvistream& stream) {
  // Only the RWCollectable part is restored by this base call. RestoreComponentHead reads the
  // component's own fields, so calling MPersistentComponent::restoreGuts here would consume them
  // twice.
  RWCollectable::restoreGuts(stream);
  // The component's head, the version and the child count in one read: every
  // restored list passes here. The count is stored in four bytes as a signed
  // value would be; a hostile one (negative as signed) is refused below.
  int32_t tail[2] = {0, 0};
  // Both checks come before Clear, so a refused head or version leaves the present children in
  // place. tail[0] is the version and tail[1] the count, in the order saveGuts writes them.
  if (!RestoreComponentHead(*this, stream, tail, 2) || !HeadVersionIs(stream, tail[0], 1)) return;
  children_.Clear();
  const auto count = static_cast<uint32_t>(tail[1]);
  // Every reference takes at least one byte.
  if (!stream.CheckCount(count) || count > kMaxChildren) {
    stream.setFail();
    return;
  }
  // A failure part way keeps the children read so far: with a count of 5 and a bad third
  // reference, two remain. Callers must test the stream before they rely on the list, as
  // GConfiguration::restoreGuts does.
  for (uint32_t i = 0; i < count; ++i) {
    auto* child = RWReadObjectAs<MPersistentComponent>(stream);
    // No writer stores an empty child; a composite never holds one. A failed
    // stream answers null too.
    if (child == nullptr) {
      stream.setFail();
      return;
    }
    // As AppendChild, without a call for each child; the list takes over
    // the reader's hold.
    children_.AppendRead(stream, child);
  }
}

void MPersistentComposite::AppendChild(MPersistentComponent* child) { children_.Append(child); }

bool MPersistentComposite::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || other->GetId() != GetId()) return false;
  auto* composite = dynamic_cast<const MPersistentComposite*>(other);
  return composite != nullptr && children_.ChildrenEqual(composite->children_);
}

// On kTooManyChildren the child may already be destroyed, so a caller without its own reference
// must not touch the pointer afterwards.
int MPersistentComposite::AddChecked(MPersistentComponent* child, bool atFront) {
  if (child == nullptr) return kNullChild;
  bool added = atFront ? children_.InsertAt(0, child) : children_.Append(child);
  if (added) return kAdded;
  DeleteIfUnreferenced(child);
  return kTooManyChildren;
}

// The answer of AddChecked is dropped, so a caller that must know whether the child was taken has
// to call AddChecked itself.
void MPersistentComposite::Insert(MPersistentComponent* child) { AddChecked(child); }

void MPersistentComposite::Prepend(MPersistentComponent* child) { AddChecked(child, true); }

MPersistentComponent* MPersistentComposite::Remove(const MPersistentComponent* child) {
  return children_.Remove(child);
}
MPersistentComponent* MPersistentComposite::RemoveById(const int32_t& id) { return children_.RemoveById(id); }
MPersistentComponent* MPersistentComposite::RemoveByClassId(RWClassID id) {
  return children_.RemoveByClassId(id);
}

int MPersistentComposite::ReplaceById(const int32_t& id, const MPersistentComponent* node) {
  return children_.ReplaceById(id, node);
}
int MPersistentComposite::ReplaceByClassId(RWClassID id, const MPersistentComponent* node) {
  return children_.ReplaceByClassId(id, node);
}
int MPersistentComposite::Replace(const MPersistentComponent* old, const MPersistentComponent* node) {
  return children_.Replace(old, node);
}
int MPersistentComposite::ReplaceByKind(RWClassID id, const MPersistentComponent* node) {
  return children_.ReplaceByKind(id, node);
}

void MPersistentComposite::Clear() { children_.Clear(); }

MPersistentComponent* MPersistentComposite::FindById(const int32_t& id) { return children_.FindById(id); }
// The caller gets the address of the live list, not a copy: it must not delete it or use it after
// this composite is gone.
GIdSearch MPersistentComposite::IdSearch(const GChildVector** children) const {
  *children = &children_;
  return GIdSearch::kChildren;
}
MPersistentComponent* MPersistentComposite::FindByClassId(RWClassID id) { return children_.FindByClassId(id); }
MPersistentComponent* MPersistentComposite::FindEqual(const MPersistentComponent* node) {
  return children_.FindEqual(node);
}
MPersistentComponent* MPersistentComposite::FindByKind(RWClassID id) { return children_.FindByKind(id); }

MPersistentComposite* MPersistentComposite::CollectByClassId(MPersistentComposite* target, RWClassID id) {
  return children_.CollectByClassId(target, id);
}
MPersistentComposite* MPersistentComposite::CollectById(MPersistentComposite* target, const int32_t& id) {
  return children_.CollectById(target, id);
}
MPersistentComposite* MPersistentComposite::CollectByKind(MPersistentComposite* target, RWClassID id) {
  return children_.CollectByKind(target, id);
}

// The lambda calls the virtual CollectById, so a subclass that overrides it changes the selection
// too. With no match the answer is null, not an empty composite, and callers have to test for it.
MPersistentComposite* MPersistentComposite::SelectById(const int32_t& id) {
  return MakeSelection([this, id](MPersistentComposite* s) { CollectById(s, id); });
}
MPersistentComposite* MPersistentComposite::SelectByClassId(RWClassID id) {
  return MakeSelection([this, id](MPersistentComposite* s) { CollectByClassId(s, id); });
}
MPersistentComposite* MPersistentComposite::SelectByKind(RWClassID id) {
  return MakeSelection([this, id](MPersistentComposite* s) { CollectByKind(s, id); });
}

int MPersistentComposite::IsComposite() const { return 1; }
// Counts direct children only: a composite holding one composite with three children answers 1.
uint32_t MPersistentComposite::Count() const { return static_cast<uint32_t>(children_.Size()); }
uint32_t MPersistentComposite::CountNodes() const { return children_.CountNodes(); }
MComponentIterator* MPersistentComposite::CreateIterator() { return children_.CreateIterator(); }

// Insert is virtual, so the rules of the copy's class apply to each clone and may drop some.
// GConfiguration::DeepCopy uses AppendChild instead to keep them all.
void MPersistentComposite::DeepCopyChildrenInto(MPersistentComposite& copy) const {
  for (const GCountedPtr& child : children_.Items()) copy.Insert(child->DeepCopy());
}

// newSpecies makes an object of the same class as this one, which is why the cast to a composite
// holds for subclasses. Only the id and the children are carried over here, so a subclass with
// further fields needs its own override.
MPersistentComponent* MPersistentComposite::DeepCopy() const {
  // Owned here until complete: memory running out part way leaks nothing.
  std::unique_ptr<MPersistentComposite> copy(static_cast<MPersistentComposite*>(newSpecies()));
  copy->SetId(GetId());
  DeepCopyChildrenInto(*copy);
  return copy.release();
}

void MPersistentComposite::ClearSerialNumbers() {
  MPersistentComponent::ClearSerialNumbers();
  children_.ClearSerialNumbers();
}

void MPersistentComposite::ForEach(ChildFunction function, void* user) { children_.ForEach(function, user); }

MPersistentComponent* MPersistentComposite::FirstThat(ChildTest test, void* user) {
  return children_.FirstThat(test, user);
}
