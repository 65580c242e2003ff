/*
 * Stores, restores, compares and dispatches the two brush classes. A stored brush is its attribute
 * row followed by its paint object; a no-brush is that whole record followed by a version of its
 * own, so each restore must read in the order its save wrote.
 */
#include "pipeline/brush.h"

#include "core/restorehead.h"
#include "pipeline/peripheral.h"
#include "pipeline/restoredobject.h"
#include "settings/attributerow.h"

PRN_REGISTER_CLASS(GBrush);
PRN_REGISTER_CLASS(GNoBrush);

uint32_t GBrush::binaryStoreSize() const {
  // The 4 bytes are the version saved in the row; the paint is sized separately because it is
  // written as an object.
  return GGraphicAttribute::binaryStoreSize() + 4 + RWRecursiveStoreSize(paint_.Get());
}

void GBrush::saveGuts(RWvostream& stream) const {
  PutGraphicAttributeRow(stream, *this, kVersion);
  RWWriteObject(stream, paint_.Get());
}

void GBrush::restoreGuts(RWvistream& stream) {
  int32_t version = 0;
  if (!RestoreWith(stream, &version, 1) || !HeadVersionIs(stream, version, kVersion)) return;
  GPaint* paint = ReadKnownObject<GPaint, GColorPaint>(stream);
  // The paint is replaced only after a good read; otherwise paint_ stays as it was.
  if (stream.fail()) return;
  paint_ = paint;
}

bool GBrush::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  // The class test comes first because it makes the downcast valid.
  return other != nullptr && other->isA() == isA() && SameValue(*static_cast<const GBrush*>(other));
}

uint16_t GBrush::Accept(MAttributeVisitor& peripheral) { return peripheral.SetBrush(*this); }

void GNoBrush::saveGuts(RWvostream& stream) const {
  GBrush::saveGuts(stream);
  stream << kVersion;
}

void GNoBrush::restoreGuts(RWvistream& stream) {
  GBrush::restoreGuts(stream);
  if (stream.fail()) return;
  ReadVersion(stream, kVersion);
}

bool GNoBrush::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  return other != nullptr && other->isA() == isA() && SameValue(*static_cast<const GNoBrush*>(other));
}

uint16_t GNoBrush::Accept(MAttributeVisitor& peripheral) { return peripheral.SetNoBrush(*this); }
