/*
 * Stores, restores, compares and dispatches the three pens. A derived pen's stored form is the
 * plain pen's form followed by its own version and fields, so saving, restoring and the size
 * calculation each start with the base class. Restoring stops at the first stream failure, and the
 * stream's fail state is how the caller learns of it.
 */
#include "pipeline/pen.h"

#include "core/restorehead.h"
#include "pipeline/peripheral.h"
#include "pipeline/restoredobject.h"
#include "settings/attributerow.h"

PRN_REGISTER_CLASS(GPen);
PRN_REGISTER_CLASS(GNoPen);
PRN_REGISTER_CLASS(GDashedPen);

// ---- GPen ----

uint32_t GPen::binaryStoreSize() const {
  // The 6 bytes are the 4-byte version and the 2-byte width; the paint's size varies, so it is
  // counted through the object itself.
  return GGraphicAttribute::binaryStoreSize() + 6 + RWRecursiveStoreSize(paint_.Get());
}

void GPen::saveGuts(RWvostream& stream) const {
  PutGraphicAttributeRow(stream, *this, kVersion, width_);
  RWWriteObject(stream, paint_.Get());
}

void GPen::restoreGuts(RWvistream& stream) {
  int32_t version = 0;
  if (!RestoreWith(stream, &version, 1) || !HeadVersionIs(stream, version, kVersion)) return;
  int16_t width = 0;
  stream >> width;
  // Width and paint are read into locals and assigned together, so a failure here leaves both as
  // they were.
  GPaint* paint = ReadKnownObject<GPaint, GColorPaint>(stream);
  if (stream.fail()) return;
  width_ = width;
  paint_ = paint;
}

bool GPen::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  // The class ids must match before the cast, so a plain pen never equals a dashed one of the same
  // width and paint.
  return other != nullptr && other->isA() == isA() && SameValue(*static_cast<const GPen*>(other));
}

uint16_t GPen::Accept(MAttributeVisitor& peripheral) { return peripheral.SetPen(*this); }

// ---- GNoPen ----

void GNoPen::saveGuts(RWvostream& stream) const {
  GPen::saveGuts(stream);
  stream << kVersion;
}

void GNoPen::restoreGuts(RWvistream& stream) {
  GPen::restoreGuts(stream);
  if (stream.fail()) return;
  ReadVersion(stream, kVersion);
}

bool GNoPen::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  return other != nullptr && other->isA() == isA() && SameValue(*static_cast<const GNoPen*>(other));
}

uint16_t GNoPen::Accept(MAttributeVisitor& peripheral) { return peripheral.SetNoPen(*this); }

// ---- GDashedPen ----

GDashedPen::GDashedPen(std::unique_ptr<int16_t[]> dashes, int32_t count, int16_t width, GPaint* paint,
                       int16_t offset, const int32_t& id)
    : GPen(width, paint, id), offset_(offset) {
  // The values are copied and the passed array is freed on return; it must hold at least count
  // values.
  if (dashes != nullptr && count > 0) dashes_.assign(dashes.get(), dashes.get() + count);
}

uint32_t GDashedPen::binaryStoreSize() const {
  // The 10 bytes are version (4), offset (2) and count (4); three dashes add 6, giving 16 after
  // the pen part.
  return GPen::binaryStoreSize() + 10 + 2 * static_cast<uint32_t>(dashes_.size());
}

void GDashedPen::saveGuts(RWvostream& stream) const {
  GPen::saveGuts(stream);
  stream << kVersion << offset_ << GetDashCount();
  stream.put(dashes_.data(), dashes_.size());
}

void GDashedPen::restoreGuts(RWvistream& stream) {
  GPen::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  int16_t offset = 0;
  int32_t count = 0;
  stream >> offset >> count;
  // The count comes from the stream: it must be non-negative and its values
  // must be present before anything is allocated for them.
  if (stream.fail() || count < 0 || !stream.CheckCount(static_cast<uint64_t>(count), 2)) {
    stream.setFail();
    return;
  }
  std::vector<int16_t> dashes(static_cast<size_t>(count));
  stream.get(dashes.data(), dashes.size());
  if (stream.fail()) return;
  // Offset and dashes change only after every dash value was read.
  offset_ = offset;
  dashes_ = std::move(dashes);
}

bool GDashedPen::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  return other != nullptr && other->isA() == isA() && SameValue(*static_cast<const GDashedPen*>(other));
}

uint16_t GDashedPen::Accept(MAttributeVisitor& peripheral) { return peripheral.SetDashedPen(*this); }
