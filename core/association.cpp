/*
 * Pairs two persistent components as key and value, and keeps such pairs in an ordered composite
 * searched by key content. Finding a value, replacing a pair and removing one go through the same
 * linear FindAssociation walk, so the first pair with a deep-equal key decides. Both classes store
 * their base part first and restore in the order of saving. Add keeps keys distinct by dropping
 * the present pair before it appends the new one.
 */
#include "core/association.h"

PRN_REGISTER_CLASS(MPersistentAssociation);
PRN_REGISTER_CLASS(MAssociationList);

// ---- MPersistentAssociation --------------------------------------------------------

MPersistentAssociation::MPersistentAssociation(MPersistentComponent* key, MPersistentComponent* value,
                                               const int32_t& id)
    : MPersistentComponent(id), key_(key), value_(value) {}

// A null key or value stays null in the copy, so a pair that lacks one side can be copied too.
MPersistentComponent* MPersistentAssociation::CopyOf(const MPersistentComponent* component) {
  return component != nullptr ? static_cast<MPersistentComponent*>(component->copy()) : nullptr;
}

// The base is default-constructed here, while assignment hands the other pair's base part to the
// base operator.
MPersistentAssociation::MPersistentAssociation(const MPersistentAssociation& other)
    : MPersistentComponent(), key_(CopyOf(other.key_.Get())), value_(CopyOf(other.value_.Get())) {}

MPersistentAssociation& MPersistentAssociation::operator=(const MPersistentAssociation& other) {
  if (this == &other) return *this;
  MPersistentComponent::operator=(other);
  // Copy first: the other may be reachable only through our own key or value.
  GCountedPtr key(CopyOf(other.key_.Get()));
  // Both copies exist before either member changes. If the second copy throws, the local handle
  // gives up the first one and the pair keeps its old key and value.
  GCountedPtr value(CopyOf(other.value_.Get()));
  key_ = std::move(key);
  value_ = std::move(value);
  return *this;
}

uint32_t MPersistentAssociation::binaryStoreSize() const {
  // The 4 bytes are the version word. This sum must follow saveGuts whenever a field is added
  // there.
  return MPersistentComponent::binaryStoreSize() + 4 + RWRecursiveStoreSize(key_.Get()) +
         RWRecursiveStoreSize(value_.Get());
}

void MPersistentAssociation::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << uint32_t{kVersion};
  RWWriteObject(stream, key_.Get());
  RWWriteObject(stream, value_.Get());
}

void MPersistentAssociation::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  // The old key and value go only once the version is accepted; a refused version leaves them in
  // place.
  key_.Release();
  value_.Release();
  auto* key = RWReadObjectAs<MPersistentComponent>(stream);
  if (stream.fail()) return;
  // Each object gets its holder before the next read, so a failure on the value leaves the
  // restored key with a null value and leaks nothing.
  key_.Assign(key);
  auto* value = RWReadObjectAs<MPersistentComponent>(stream);
  if (stream.fail()) return;
  value_.Assign(value);
}

static bool SameOrBothNull(const MPersistentComponent* a, const MPersistentComponent* b) {
  // With at least one side null, the pointer comparison is true only when both are null.
  if (a == nullptr || b == nullptr) return a == b;
  return !a->Differs(b);
}

bool MPersistentAssociation::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  // The class ids must agree before the downcast below is valid.
  if (other == nullptr || other->isA() != isA() || !MPersistentComponent::IsDeepEqual(other)) return false;
  auto* that = static_cast<const MPersistentAssociation*>(other);
  return SameOrBothNull(key_.Get(), that->key_.Get()) && SameOrBothNull(value_.Get(), that->value_.Get());
}

bool MPersistentAssociation::HasKey(const MPersistentComponent* key) const {
  if (key_.Get() == nullptr || key == nullptr) return key_.Get() == key;
  return key_->IsDeepEqual(key);
}

// ---- MAssociationList ----------------------------------------------------------------

MAssociationList::MAssociationList(const int32_t& id) : MPersistentComposite(id) {}

uint32_t MAssociationList::binaryStoreSize() const { return MPersistentComposite::binaryStoreSize() + 4; }

void MAssociationList::saveGuts(RWvostream& stream) const {
  MPersistentComposite::saveGuts(stream);
  // Here the version word follows the children, whereas an association writes its version ahead of
  // its key and value.
  stream << uint32_t{kVersion};
}

void MAssociationList::restoreGuts(RWvistream& stream) {
  MPersistentComposite::restoreGuts(stream);
  if (stream.fail()) return;
  // Lookups rely on every child being an association.
  for (const GCountedPtr& child : Children()) {
    if (child.As<MPersistentAssociation>() == nullptr) {
      // Failing the stream tells the caller that the list is unusable; the children read so far
      // stay in it.
      stream.setFail();
      return;
    }
  }
  // The list's own version word is read and not checked: nothing follows it.
  uint32_t version = 0;
  stream >> version;
}

bool MAssociationList::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  return other != nullptr && other->isA() == isA() && MPersistentComposite::IsDeepEqual(other);
}

void MAssociationList::Insert(MPersistentComponent* child) {
  // IsKindOf also admits classes derived from the association, which an exact isA comparison would
  // refuse.
  if (child == nullptr || !child->IsKindOf(MPersistentAssociation::kClassId)) return;
  Add(static_cast<MPersistentAssociation*>(child));
}

// A replaced key moves to the end: adding a new B to A, B, C gives A, C, B. Since two null keys
// match, a pair with a null key replaces an earlier one of that sort.
void MAssociationList::Add(MPersistentAssociation* association) {
  if (association == nullptr) return;
  MPersistentAssociation* present = FindAssociation(association->GetKey());
  // Adding the very pair that is found must stop here, or the removal below could delete the
  // object about to be inserted.
  if (present == association) return;
  // Counted removal: we get the association itself when we held the last
  // reference, else a copy, and other holders keep theirs.
  if (present != nullptr) delete Remove(present);
  // The base call is qualified because this class's own Insert calls Add, which would recurse
  // without end.
  MPersistentComposite::Insert(association);
}

// A read-only walk: a lookup must not count as a change of the list, or the
// id indexes of the tree holding it (a model's configuration) are rebuilt
// after every option the printer looks up.
MPersistentAssociation* MAssociationList::FindAssociation(const MPersistentComponent* key) {
  for (const GCountedPtr& child : Children()) {
    auto* association = child.As<MPersistentAssociation>();
    if (association != nullptr && association->HasKey(key)) return association;
  }
  return nullptr;
}

// Null means either that no key matched or that the matching pair has a null value;
// FindAssociation tells the two apart. The value stays with its association.
MPersistentComponent* MAssociationList::FindValue(const MPersistentComponent* key) {
  MPersistentAssociation* association = FindAssociation(key);
  return association != nullptr ? association->GetValue() : nullptr;
}

MPersistentAssociation* MAssociationList::RemoveKey(const MPersistentComponent* key) {
  MPersistentAssociation* association = FindAssociation(key);
  if (association == nullptr) return nullptr;
  return static_cast<MPersistentAssociation*>(Remove(association));
}

// The match is by key content, not by address, so the argument need not be the object that the
// list holds.
MPersistentAssociation* MAssociationList::RemoveAssociation(const MPersistentAssociation* association) {
  if (association == nullptr) return nullptr;
  return RemoveKey(association->GetKey());
}
