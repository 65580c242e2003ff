#include "settings/attribute.h"

#include "core/restorehead.h"
#include "settings/attributerow.h"

GAttribute::GAttribute() = default;

GAttribute::GAttribute(const int32_t& id) : MPersistentComponent(id) {}

GAttribute::~GAttribute() = default;

uint32_t GAttribute::binaryStoreSize() const { return MPersistentComponent::binaryStoreSize() + 8; }

// The component's head and this level's words in one row: RWCollectable's
// and MPersistentComponent's levels write nothing else.
void GAttribute::saveGuts(RWvostream& stream) const { PutAttributeRow(stream, *this); }

void GAttribute::restoreGuts(RWvistream& stream) {
  // Version and state with the component's head, in one read.
  int32_t values[2];
  if (RestoreComponentHead(*this, stream, values, 2) && HeadVersionIs(stream, values[0], kVersion))
    state_ = values[1];
}

bool GAttribute::IsDeepEqual(const MPersistentComponent* other) const {
  return other != nullptr && other->GetId() == GetId();
}

void GAttribute::AssignFrom(GAttribute* other) {
  if (other == nullptr || other == this || !Differs(other)) return;
  AssignAttributePart(*other);
}

void GAttribute::AssignAttributePart(const GAttribute& other) {
  SetId(other.GetId());
  SetSerialNumber(other.GetSerialNumber());
  state_ = other.state_;
}

uint32_t GGraphicAttribute::binaryStoreSize() const { return GAttribute::binaryStoreSize() + 4; }

// The attribute's fields (GAttribute::saveGuts) and this level's in one row.
// Subclasses write their own fields in the same row (settings/attributerow.h).
void GGraphicAttribute::saveGuts(RWvostream& stream) const { PutGraphicAttributeRow(stream, *this); }

void GGraphicAttribute::restoreGuts(RWvistream& stream) { RestoreWith(stream, nullptr, 0); }

bool GGraphicAttribute::IsDeepEqual(const MPersistentComponent* other) const {
  return other != nullptr && other->GetId() == GetId();
}

bool GGraphicAttribute::RestoreWith(RWvistream& stream, int32_t* tail, size_t count) {
  return RestoreAttributeHead(*this, stream, GAttribute::kVersion, kVersion, tail, count);
}
