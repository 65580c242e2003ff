/*
 * Stores code mappings and lists of them, writes them to and reads them from object streams, and
 * looks them up by external code, internal code or string id. Each lookup is a linear walk through
 * one shared helper, and the add and remove methods are built on those lookups. Both classes
 * stream their base part first and their own part after it, so saving and restoring must keep the
 * same order.
 */
#include "core/resourcemap.h"

PRN_REGISTER_CLASS(GResourceMapping);
PRN_REGISTER_CLASS(GResourceMappingList);

// ---- GResourceMapping ------------------------------------------------------------------

GResourceMapping::GResourceMapping(int32_t stringId, uint16_t externalCode, int16_t internalCode,
                                   const int32_t& id)
    : MPersistentComponent(id), stringId_(stringId), externalCode_(externalCode), internalCode_(internalCode) {}

// The 12 bytes are what saveGuts adds: version 4, string id 4, and 2 for each code. A field added
// there must be counted here too.
uint32_t GResourceMapping::binaryStoreSize() const { return MPersistentComponent::binaryStoreSize() + 12; }

void GResourceMapping::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << uint32_t{kVersion} << static_cast<uint32_t>(stringId_) << externalCode_ << internalCode_;
}

void GResourceMapping::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  // Values go into locals first, so a stream that runs short leaves the three fields as they were,
  // though the base part has already been restored.
  uint32_t stringId = 0;
  uint16_t externalCode = 0;
  int16_t internalCode = 0;
  stream >> stringId >> externalCode >> internalCode;
  if (stream.fail()) return;
  stringId_ = static_cast<int32_t>(stringId);
  externalCode_ = externalCode;
  internalCode_ = internalCode;
}

bool GResourceMapping::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  // The class check must come before the cast below, which is unchecked.
  if (other == nullptr || other->isA() != isA() || !MPersistentComponent::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GResourceMapping*>(other);
  return that->stringId_ == stringId_ && that->externalCode_ == externalCode_ &&
         that->internalCode_ == internalCode_;
}

// ---- GResourceMappingList ----------------------------------------------------------------

GResourceMappingList::GResourceMappingList(const int32_t& id) : MPersistentComposite(id) {}

uint32_t GResourceMappingList::binaryStoreSize() const { return MPersistentComposite::binaryStoreSize() + 4; }

void GResourceMappingList::saveGuts(RWvostream& stream) const {
  MPersistentComposite::saveGuts(stream);
  stream << uint32_t{kVersion};
}

void GResourceMappingList::restoreGuts(RWvistream& stream) {
  MPersistentComposite::restoreGuts(stream);
  if (stream.fail()) return;
  // Lookups rely on every child being a mapping.
  for (const GCountedPtr& child : Children()) {
    if (child.As<GResourceMapping>() == nullptr) {
      stream.setFail();
      return;
    }
  }
  // Read and not checked: nothing of the list's own follows it.
  uint32_t version = 0;
  stream >> version;
}

bool GResourceMappingList::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  return other != nullptr && other->isA() == isA() && MPersistentComposite::IsDeepEqual(other);
}

MPersistentComponent* GResourceMappingList::DeepCopy() const {
  // The composite's deep copy inserts through Insert, which is disabled here.
  auto* copy = new GResourceMappingList(GetId());
  // Children are appended in order without the duplicate checks of AddMapping, so the copy holds
  // as many mappings as the source.
  for (const GCountedPtr& child : Children()) copy->AppendChild(child->DeepCopy());
  return copy;
}

void GResourceMappingList::Insert(MPersistentComponent*) {}

namespace {
template <typename Field>
GResourceMapping* FirstWith(MPersistentComposite& list, Field field) {
  // The callback captures nothing and gets its predicate through the user pointer; the probe lives
  // on this stack frame, just long enough for the walk.
  struct Probe {
    Field field;
  } probe{field};
  return static_cast<GResourceMapping*>(list.FirstThat(
      [](GCountedPtr* child, void* user) -> int {
        auto* mapping = child->As<GResourceMapping>();
        return mapping != nullptr && static_cast<Probe*>(user)->field(*mapping) ? 1 : 0;
      },
      &probe));
}
}  // namespace

int32_t GResourceMappingList::AddMapping(GResourceMapping* mapping) {
  if (mapping == nullptr || FindByInternalCode(mapping->GetInternalCode()) != nullptr) return 0;
  AppendChild(mapping);
  return 1;
}

int32_t GResourceMappingList::AddUniqueMapping(GResourceMapping* mapping) {
  // With string 10 and internal code 5 in the list, a mapping of string 10 and code 6 is refused
  // here but accepted by AddMapping; string 11 with code 5 is refused by both. Mappings left at
  // kNoString count as sharing a string id, so only one of them gets in this way.
  if (mapping == nullptr || FindByStringId(mapping->GetStringId()) != nullptr) return 0;
  return AddMapping(mapping);
}

// Neither add method compares external codes, so several mappings may share one; the caller gets
// just the first match.
GResourceMapping* GResourceMappingList::FindByExternalCode(uint16_t code) {
  return FirstWith(*this, [code](const GResourceMapping& m) { return m.GetExternalCode() == code; });
}

GResourceMapping* GResourceMappingList::FindByInternalCode(int16_t code) {
  return FirstWith(*this, [code](const GResourceMapping& m) { return m.GetInternalCode() == code; });
}

GResourceMapping* GResourceMappingList::FindByStringId(int32_t stringId) {
  return FirstWith(*this, [stringId](const GResourceMapping& m) { return m.GetStringId() == stringId; });
}

GResourceMapping* GResourceMappingList::Take(GResourceMapping* mapping) {
  // A failed lookup arrives as null and is passed back as null, without calling Remove.
  return mapping != nullptr ? static_cast<GResourceMapping*>(Remove(mapping)) : nullptr;
}

GResourceMapping* GResourceMappingList::RemoveByExternalCode(uint16_t code) { return Take(FindByExternalCode(code)); }
GResourceMapping* GResourceMappingList::RemoveByInternalCode(int16_t code) { return Take(FindByInternalCode(code)); }
GResourceMapping* GResourceMappingList::RemoveByStringId(int32_t stringId) { return Take(FindByStringId(stringId)); }
