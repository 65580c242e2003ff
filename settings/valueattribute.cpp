/*
 * Implements two single-number settings, one of 16 bits and one of 32, that share the same pattern
 * for storing, comparing and assigning, plus a lookup by id in a settings tree. Saving writes
 * attribute fields, version and value; restoring takes them back in that order. The two differ in
 * visiting: the 16-bit class hands itself to the visitor, the 32-bit class does not.
 */
#include "settings/valueattribute.h"

#include "core/kindcast.h"
#include "settings/attributerow.h"
#include "settings/attributevisitor.h"

PRN_REGISTER_CLASS(GValueAttribute);
PRN_REGISTER_CLASS(GValue32Attribute);

// ---- GValueAttribute -----------------------------------------------------------

uint32_t GValueAttribute::binaryStoreSize() const { return GAttribute::binaryStoreSize() + 6; }

// The attribute's fields (GAttribute::saveGuts) and this level's in one row.
void GValueAttribute::saveGuts(RWvostream& stream) const { PutAttributeRow(stream, *this, kVersion, value_); }

void GValueAttribute::restoreGuts(RWvistream& stream) {
  GAttribute::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  // Read into a local so that a failed read leaves value_ as it was.
  int16_t value = 0;
  stream >> value;
  if (stream.good()) value_ = value;
}

bool GValueAttribute::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  // The class check makes the cast below valid; after it, equality rests on id and value alone.
  if (other == nullptr || other->isA() != isA() || other->GetId() != GetId()) return false;
  return static_cast<const GValueAttribute*>(other)->value_ == value_;
}

void GValueAttribute::AssignFrom(GAttribute* other) {
  if (other == nullptr || other == this || !Differs(other)) return;
  // An attribute of another class still passes on its attribute part; the value follows only when
  // the classes match, which also keeps the cast valid.
  AssignAttributePart(*other);
  if (other->isA() == isA()) value_ = static_cast<const GValueAttribute*>(other)->value_;
}

uint16_t GValueAttribute::Accept(MAttributeVisitor& peripheral) { return peripheral.SetValueAttribute(*this); }

// ---- GValue32Attribute ---------------------------------------------------------

uint32_t GValue32Attribute::binaryStoreSize() const { return GAttribute::binaryStoreSize() + 8; }

void GValue32Attribute::saveGuts(RWvostream& stream) const { PutAttributeRow(stream, *this, kVersion, value_); }

void GValue32Attribute::restoreGuts(RWvistream& stream) {
  GAttribute::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  int32_t value = 0;
  stream >> value;
  if (stream.good()) value_ = value;
}

bool GValue32Attribute::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || other->GetId() != GetId()) return false;
  return static_cast<const GValue32Attribute*>(other)->value_ == value_;
}

void GValue32Attribute::AssignFrom(GAttribute* other) {
  if (other == nullptr || other == this || !Differs(other)) return;
  AssignAttributePart(*other);
  if (other->isA() == isA()) value_ = static_cast<const GValue32Attribute*>(other)->value_;
}

uint16_t GValue32Attribute::Accept(MAttributeVisitor&) { return 0; }

GValueAttribute* FindValueAttribute(const MPersistentComponent* tree, int32_t id) {
  // A search changes nothing; FindById is not const only by its interface.
  auto* node = tree != nullptr ? const_cast<MPersistentComponent*>(tree)->FindById(id) : nullptr;
  return KindCast<GValueAttribute>(node);
}

int16_t FindValueOr(const MPersistentComponent* tree, int32_t id, int16_t fallback) {
  // A stored 0 is returned as 0; the fallback stands in only when the lookup gives null.
  GValueAttribute* node = FindValueAttribute(tree, id);
  return node != nullptr ? node->GetValue() : fallback;
}
