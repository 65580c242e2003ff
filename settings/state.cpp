#include "settings/state.h"

#include <vector>

PRN_REGISTER_CLASS(GState);

uint32_t GState::binaryStoreSize() const { return GAttributeComposite::binaryStoreSize() + 4; }

// GGraphicBundle::saveGuts writes this level itself, in one row with its own
// version: a field added here must be written there too.
void GState::saveGuts(RWvostream& stream) const {
  GAttributeComposite::saveGuts(stream);
  stream << kVersion;
}

// GGraphicBundle::restoreGuts reads this level itself, with its own version:
// a field added here must be read there too.
void GState::restoreGuts(RWvistream& stream) {
  GAttributeComposite::restoreGuts(stream);
  if (stream.fail()) return;
  ReadVersion(stream, kVersion);
}

int64_t GState::IndexOfKind(RWClassID kind, int32_t id) const {
  // The list's own handles: a copy would allocate on every search.
  const GChildRange children = Children().Items();
  const GCountedPtr* const first = children.begin();
  const GCountedPtr* const end = children.end();
  for (const GCountedPtr* child = first; child != end; ++child) {
    // The id first: it is a plain field, the kind a virtual call.
    if (child->Get()->GetId() == id && child->Get()->GetClassId() == kind) return child - first;
  }
  return -1;
}

int64_t GState::IndexOfKindOf(const MPersistentComponent& attribute, RWClassID type, bool* sameClass) const {
  const int32_t id = attribute.GetId();
  // The list's own handles: a copy would allocate on every search.
  const GChildRange children = Children().Items();
  const GCountedPtr* const first = children.begin();
  const GCountedPtr* const end = children.end();
  const GCountedPtr* child = first;
  while (child != end && child->Get()->GetId() != id) ++child;
  if (child == end) return -1;
  // The kind belongs to the class: the first child of the id that is of the
  // newcomer's class is the one (a merged bundle meets its predecessor so),
  // and the kinds are asked only otherwise.
  *sameClass = child->Get()->isA() == type;
  if (*sameClass) return child - first;
  const RWClassID kind = attribute.GetClassId();
  for (; child != end; ++child) {
    if (child->Get()->GetId() == id && child->Get()->GetClassId() == kind) {
      *sameClass = child->Get()->isA() == type;
      return child - first;
    }
  }
  return -1;
}

void GState::Add(MPersistentComponent* attribute) { Put(attribute, false); }

bool GState::Put(MPersistentComponent* attribute, bool isAttribute) {
  if (attribute == nullptr) return false;
  bool sameClass = false;
  const int64_t index = IndexOfKindOf(*attribute, attribute->isA(), &sameClass);
  if (index < 0) {
    GAttributeComposite::Insert(attribute);
    // Insert frees what it cannot hold; only a kept attribute is the last child.
    return !Children().Empty() && Children().At(Children().Size() - 1) == attribute;
  }
  MPersistentComponent* present = Children().At(static_cast<size_t>(index));
  if (present == attribute) return true;
  // isEqual without its cast: both are components already.
  const bool equal = sameClass && present->IsDeepEqual(attribute);
  if (equal || !(isAttribute || attribute->IsKindOf(kAttributeClassId))) {
    // A restored group may hold the newcomer further on, behind its twin.
    const bool held = Children().IndexOf(attribute) >= 0;
    DeleteIfUnreferenced(attribute);
    return held;
  }
  MutableChildren().SetAt(static_cast<size_t>(index), attribute);
  return true;
}

// Merging, child by child:
//  - a source of another kind or id than this group joins as one child (Add)
//    and is marked changed when it was kept;
//  - otherwise each source child meets the first child of its kind and id: a
//    plain group (exactly class 758) merges it; a different child is replaced
//    by it in place and it is marked changed; an equal child stays; without a
//    match it is appended and marked changed.
void GState::Merge(GAttribute* source) {
  if (source == nullptr || source == this) return;
  if (source->GetId() != GetId() || source->GetClassId() != GetClassId()) {
    // An equal source is not kept: Put frees it when nobody holds it, and
    // then answers false, so it is only marked while this group holds it.
    if (Put(source, true)) source->SetState(1);
    return;
  }
  // Kinds by class id: this runs for every command that carries settings, and
  // a cast across a loaded library compares type names.
  if (!source->IsKindOf(kAttributeCompositeClassId)) return;
  auto* group = static_cast<GAttributeComposite*>(source);
  // A snapshot: the source may share children with this group. Only the
  // handles are copied (no list of its own with spare places): a merge runs
  // for every command that carries settings.
  const std::vector<GCountedPtr> incoming = group->Children().Items();
  for (const GCountedPtr& handle : incoming) {
    MPersistentComponent* component = handle.Get();
    if (component == nullptr || !component->IsKindOf(kAttributeClassId)) continue;
    auto* child = static_cast<GAttribute*>(component);
    int64_t index = IndexOfKind(child->GetClassId(), child->GetId());
    if (index < 0) {
      if (MutableChildren().Append(child)) child->SetState(1);
      continue;
    }
    MPersistentComponent* present = Children().At(static_cast<size_t>(index));
    if (present == child) continue;
    if (present->isA() == kStateClassId) {
      static_cast<GState*>(present)->Merge(child);
    } else if (!present->isEqual(child)) {
      MutableChildren().SetAt(static_cast<size_t>(index), child);
      child->SetState(1);
    }
  }
}
