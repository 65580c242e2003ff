/*
 * Stores, restores, compares and dispatches five small graphic attributes. Each save writes the
 * base part, a version and then the values, and the matching restore reads them in that order,
 * replacing a value only once its read and version check succeed. Comparison first demands the
 * same class, then leaves the values to SameValue. Accept hands the attribute to its own visitor
 * operation and returns that operation's result.
 */
#include "pipeline/graphicattributes.h"

#include "core/restorehead.h"
#include "pipeline/peripheral.h"
#include "settings/attributerow.h"

PRN_REGISTER_CLASS(GFillMode);
PRN_REGISTER_CLASS(GRasterOperation);
PRN_REGISTER_CLASS(GCap);
PRN_REGISTER_CLASS(GJoint);
PRN_REGISTER_CLASS(GMiterJoint);

namespace {

// Compares isA, not GetClassId, because a miter joint answers the plain joint's kind there. The
// exact match makes the cast valid and keeps a GMiterJoint from passing as a GJoint.
template <typename T>
const T* SameClass(const T* self, const MPersistentComponent* other) {
  if (other == nullptr || other->isA() != self->isA()) return nullptr;
  return static_cast<const T*>(other);
}

}  // namespace

// ---- GFillMode ----

void GFillMode::saveGuts(RWvostream& stream) const { PutGraphicAttributeRow(stream, *this, kVersion, mode_); }

void GFillMode::restoreGuts(RWvistream& stream) {
  int32_t tail[2];
  // tail[0] is the version and tail[1] the mode; neither is looked at unless RestoreWith
  // succeeded.
  if (RestoreWith(stream, tail, 2) && HeadVersionIs(stream, tail[0], kVersion)) mode_ = tail[1];
}

bool GFillMode::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  const GFillMode* that = SameClass(this, other);
  return that != nullptr && SameValue(*that);
}

uint16_t GFillMode::Accept(MAttributeVisitor& peripheral) { return peripheral.SetFillMode(*this); }

// ---- GRasterOperation ----

void GRasterOperation::saveGuts(RWvostream& stream) const {
  PutGraphicAttributeRow(stream, *this, kVersion, rop_, kind_);
}

void GRasterOperation::restoreGuts(RWvistream& stream) {
  int32_t version = 0;
  if (!RestoreWith(stream, &version, 1) || !HeadVersionIs(stream, version, kVersion)) return;
  // The 16-bit code cannot join the 32-bit head read, so only the version is taken there. Locals
  // keep the old code and kind together when either read fails.
  uint16_t rop = 0;
  int32_t kind = 0;
  stream >> rop >> kind;
  if (stream.fail()) return;
  rop_ = rop;
  kind_ = kind;
}

bool GRasterOperation::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  const GRasterOperation* that = SameClass(this, other);
  return that != nullptr && SameValue(*that);
}

uint16_t GRasterOperation::Accept(MAttributeVisitor& peripheral) { return peripheral.SetRasterOperation(*this); }

// ---- GCap ----

void GCap::saveGuts(RWvostream& stream) const { PutGraphicAttributeRow(stream, *this, kVersion, style_); }

void GCap::restoreGuts(RWvistream& stream) {
  int32_t tail[2];
  if (RestoreWith(stream, tail, 2) && HeadVersionIs(stream, tail[0], kVersion)) style_ = tail[1];
}

// Here the id counts, unlike for fill mode and raster operation: two butt caps with ids 166 and 0
// differ.
bool GCap::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  const GCap* that = SameClass(this, other);
  return that != nullptr && SameValue(*that);
}

uint16_t GCap::Accept(MAttributeVisitor& peripheral) { return peripheral.SetCap(*this); }

// ---- GJoint ----

void GJoint::saveGuts(RWvostream& stream) const { PutGraphicAttributeRow(stream, *this, kVersion, style_); }

void GJoint::restoreGuts(RWvistream& stream) {
  int32_t tail[2];
  // Assigns the style as stored, without the constructor's change of 0 to 3: GMiterJoint restores
  // through here and needs its 0 back.
  if (RestoreWith(stream, tail, 2) && HeadVersionIs(stream, tail[0], kVersion)) style_ = tail[1];
}

bool GJoint::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  const GJoint* that = SameClass(this, other);
  return that != nullptr && SameValue(*that);
}

uint16_t GJoint::Accept(MAttributeVisitor& peripheral) { return peripheral.SetJoint(*this); }

// ---- GMiterJoint ----

void GMiterJoint::saveGuts(RWvostream& stream) const {
  GJoint::saveGuts(stream);
  stream << kVersion << limit_;
}

void GMiterJoint::restoreGuts(RWvistream& stream) {
  GJoint::restoreGuts(stream);
  // GJoint's restore returns nothing, so the stream's state tells whether this level may be read.
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  GReal limit = 0.0f;
  stream >> limit;
  if (stream.good()) limit_ = limit;
}

bool GMiterJoint::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  const GMiterJoint* that = SameClass(this, other);
  return that != nullptr && SameValue(*that);
}

uint16_t GMiterJoint::Accept(MAttributeVisitor& peripheral) { return peripheral.SetMiterJoint(*this); }
