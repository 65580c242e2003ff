#include "settings/attributecomposite.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <typeinfo>

#include "core/kindcast.h"
#include "core/restorehead.h"
#include "platform/classlib/rwobjectwriter.h"
#include "settings/attributerow.h"
#include "settings/enumattribute.h"

PRN_REGISTER_CLASS(GAttributeComposite);

GAttributeComposite& GAttributeComposite::operator=(const GAttributeComposite& other) {
  if (this == &other) return *this;
  GAttribute::operator=(other);
  children_ = other.children_;
  return *this;
}

GAttributeComposite::~GAttributeComposite() = default;

uint32_t GAttributeComposite::binaryStoreSize() const {
  return GAttribute::binaryStoreSize() + 8 + children_.StoreSize();
}

void GAttributeComposite::saveGuts(RWvostream& stream) const {
  PutAttributeRow(stream, *this, kVersion, static_cast<uint32_t>(children_.Size()));
  RWObjectWriter writer(stream);
  // The children go to the writer in batches: one call for a drawing call's
  // bundle rather than one for each of its attributes.
  const GChildRange children = children_.Items();
  const RWCollectable* batch[16];
  for (size_t at = 0; at < children.size();) {
    const size_t count = std::min(children.size() - at, std::size(batch));
    for (size_t i = 0; i < count; ++i) batch[i] = children[at + i].Get();
    writer.Write(batch, count);
    at += count;
  }
}

void GAttributeComposite::restoreGuts(RWvistream& stream) {
  RestoreChildren(stream, [](RWvistream& s) { return RWReadObjectAs<MPersistentComponent>(s); });
}

bool GAttributeComposite::RestoreChildren(RWvistream& stream, ChildReader readChild) {
  // The attribute's version and state, this class's version and the child
  // count with the component's head, in one read. The count is stored in four
  // bytes as a signed value would be; a hostile one is refused below.
  int32_t stored = 0;
  if (!RestoreAttributeHead(*this, stream, GAttribute::kVersion, kVersion, &stored, 1)) return false;
  children_.Clear();
  const auto count = static_cast<uint32_t>(stored);
  // Every child takes at least one byte; the list grows as children arrive.
  if (!stream.CheckCount(count) || count > GChildVector::kMaxChildren) {
    stream.setFail();
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    MPersistentComponent* child = readChild(stream);
    // No writer stores an empty child; a group never holds one. A failed
    // stream answers null too.
    if (child == nullptr) {
      stream.setFail();
      return false;
    }
    // Restored children are taken as stored, without the insertion rules;
    // the list takes over the reader's hold.
    children_.AppendRead(stream, child);
  }
  return true;
}

bool GAttributeComposite::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || other->GetId() != GetId()) return false;
  auto* that = KindCast<GAttributeComposite>(other);
  return that != nullptr && children_.ChildrenEqual(that->children_);
}

void GAttributeComposite::Insert(MPersistentComponent* child) {
  if (child == nullptr) return;
  // A child the list cannot hold for want of memory is freed by the list.
  const bool held = child->IsKindOf(kAttributeClassId) && children_.Append(child);
  if (!held) DeleteIfUnreferenced(child);
}

MPersistentComponent* GAttributeComposite::Remove(const MPersistentComponent* child) {
  return children_.Remove(child);
}
MPersistentComponent* GAttributeComposite::RemoveById(const int32_t& id) { return children_.RemoveById(id); }
MPersistentComponent* GAttributeComposite::RemoveByClassId(RWClassID id) {
  return children_.RemoveByClassId(id);
}
int GAttributeComposite::ReplaceById(const int32_t& id, const MPersistentComponent* node) {
  return children_.ReplaceById(id, node);
}
int GAttributeComposite::ReplaceByClassId(RWClassID id, const MPersistentComponent* node) {
  return children_.ReplaceByClassId(id, node);
}
int GAttributeComposite::Replace(const MPersistentComponent* old, const MPersistentComponent* node) {
  return children_.Replace(old, node);
}
int GAttributeComposite::ReplaceByKind(RWClassID id, const MPersistentComponent* node) {
  return children_.ReplaceByKind(id, node);
}
void GAttributeComposite::Clear() { children_.Clear(); }

MPersistentComponent* GAttributeComposite::FindById(const int32_t& id) { return children_.FindById(id); }
GIdSearch GAttributeComposite::IdSearch(const GChildVector** children) const {
  *children = &children_;
  return GIdSearch::kChildren;
}
MPersistentComponent* GAttributeComposite::FindByClassId(RWClassID id) { return children_.FindByClassId(id); }
MPersistentComponent* GAttributeComposite::FindEqual(const MPersistentComponent* node) {
  return children_.FindEqual(node);
}
MPersistentComponent* GAttributeComposite::FindByKind(RWClassID id) { return children_.FindByKind(id); }

MPersistentComposite* GAttributeComposite::CollectByClassId(MPersistentComposite* target, RWClassID id) {
  return children_.CollectByClassId(target, id);
}
MPersistentComposite* GAttributeComposite::CollectById(MPersistentComposite* target, const int32_t& id) {
  return children_.CollectById(target, id);
}
MPersistentComposite* GAttributeComposite::CollectByKind(MPersistentComposite* target, RWClassID id) {
  return children_.CollectByKind(target, id);
}

MPersistentComposite* GAttributeComposite::SelectById(const int32_t& id) {
  return MPersistentComposite::MakeSelection([this, id](MPersistentComposite* s) { children_.CollectById(s, id); });
}
MPersistentComposite* GAttributeComposite::SelectByClassId(RWClassID id) {
  return MPersistentComposite::MakeSelection([this, id](MPersistentComposite* s) { children_.CollectByClassId(s, id); });
}
MPersistentComposite* GAttributeComposite::SelectByKind(RWClassID id) {
  return MPersistentComposite::MakeSelection([this, id](MPersistentComposite* s) { children_.CollectByKind(s, id); });
}

MPersistentComponent* GAttributeComposite::DeepCopy() const {
  // Owned here until complete: memory running out part way leaks nothing.
  std::unique_ptr<GAttributeComposite> copy(static_cast<GAttributeComposite*>(newSpecies()));
  copy->SetId(GetId());
  // Through Insert, so that a subclass's insertion rules apply to the copy.
  for (const GCountedPtr& child : children_.Items()) copy->Insert(child->DeepCopy());
  return copy.release();
}

void GAttributeComposite::ClearSerialNumbers() {
  GAttribute::ClearSerialNumbers();
  children_.ClearSerialNumbers();
}

void GAttributeComposite::MergeChild(const MPersistentComponent* incoming) {
  if (incoming == nullptr) return;
  int64_t index = -1;
  for (size_t i = 0; i < children_.Size(); ++i) {
    if (children_.At(i)->GetId() == incoming->GetId()) {
      index = static_cast<int64_t>(i);
      break;
    }
  }
  if (index < 0) {
    Insert(incoming->DeepCopy());
    return;
  }
  MPersistentComponent* present = children_.At(static_cast<size_t>(index));
  // Groups of one class merge below; enumerations, whose merge keeps them as
  // they are, and everything else are replaced by the newcomer.
  auto* group = KindCast<GAttributeComposite>(present);
  if (group != nullptr && present->isA() == incoming->isA() && !present->IsKindOf(GEnumAttribute::kClassId)) {
    group->AssignFrom(const_cast<GAttribute*>(static_cast<const GAttribute*>(incoming)));
    return;
  }
  if (!incoming->IsKindOf(kAttributeClassId)) return;
  children_.SetAt(static_cast<size_t>(index), incoming->DeepCopy());
}

void GAttributeComposite::AssignFrom(GAttribute* other) {
  if (other == nullptr || other == this) return;
  auto* group = KindCast<GAttributeComposite>(other);
  if (group == nullptr || other->isA() != isA() || other->GetId() != GetId()) {
    MergeChild(other);
    return;
  }
  // Walk a snapshot: the other group may share children with this one.
  GChildVector incoming = group->children_;
  for (const GCountedPtr& child : incoming.Items()) MergeChild(child.Get());
}

uint16_t GAttributeComposite::Accept(MAttributeVisitor& peripheral) {
  uint16_t result = 0;
  for (size_t i = 0; i < children_.Size(); ++i) {
    GCountedPtr hold = children_.Handle(i);
    auto* child = KindCast<GAttribute>(hold.Get());
    if (child == nullptr || !child->IsPending()) continue;
    uint16_t code = child->Accept(peripheral);
    if (code != 0) result = code;
  }
  SetState(0);
  return result;
}

void GAttributeComposite::MarkAll() {
  for (const GCountedPtr& child : children_.Items()) {
    if (auto* attribute = KindCast<GAttribute>(child.Get())) attribute->SetState(1);
  }
  SetState(1);
}

void GAttributeComposite::ClearAll() {
  for (const GCountedPtr& child : children_.Items()) {
    if (auto* attribute = KindCast<GAttribute>(child.Get())) attribute->SetState(0);
  }
  SetState(0);
}

void GAttributeComposite::ForEach(ChildFunction function, void* user) { children_.ForEach(function, user); }

MPersistentComponent* GAttributeComposite::FirstThat(ChildTest test, void* user) {
  return children_.FirstThat(test, user);
}

const GChildVector* PlainChildren(MPersistentComponent* node) {
  if (node == nullptr || typeid(*node) != typeid(GAttributeComposite)) return nullptr;
  return &static_cast<GAttributeComposite*>(node)->Children();
}
