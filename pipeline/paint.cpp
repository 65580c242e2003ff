#include "pipeline/paint.h"

#include "core/restorehead.h"
#include "core/storedrow.h"
#include "pipeline/restoredobject.h"

PRN_REGISTER_CLASS(GColorPaint);

GPaintVisitor::~GPaintVisitor() = default;

void GPaint::saveGuts(RWvostream& stream) const { PutComponentRow(stream, *this, kVersion); }

void GPaint::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail()) return;
  ReadVersion(stream, kVersion);
}

GColorPaint::GColorPaint(GColor* colour) : colour_(colour) {}

GColorPaint::GColorPaint(const GColorPaint& other) : GPaint(other) {
  if (other.colour_) colour_ = static_cast<MPersistentComponent*>(other.colour_->copy());
}

GColorPaint& GColorPaint::operator=(const GColorPaint& other) {
  if (this == &other) return *this;
  GPaint::operator=(other);
  colour_ = other.colour_ ? static_cast<MPersistentComponent*>(other.colour_->copy()) : nullptr;
  return *this;
}

GColorPaint::~GColorPaint() = default;

void GColorPaint::SetColor(GColor* colour) { colour_ = colour; }

uint32_t GColorPaint::binaryStoreSize() const {
  return GPaint::binaryStoreSize() + 4 + RWRecursiveStoreSize(colour_.Get());
}

void GColorPaint::saveGuts(RWvostream& stream) const {
  // GPaint's version and this class's in the component's row.
  PutComponentRow(stream, *this, GPaint::kVersion, kVersion);
  RWWriteObject(stream, colour_.Get());
}

void GColorPaint::restoreGuts(RWvistream& stream) {
  // Both classes' versions with the component's head, in one read.
  int32_t versions[2];
  if (!RestoreComponentHead(*this, stream, versions, 2) || !HeadVersionIs(stream, versions[0], GPaint::kVersion) ||
      !HeadVersionIs(stream, versions[1], kVersion))
    return;
  GColor* colour = ReadKnownObject<GColor, GRGBColor>(stream);
  if (stream.fail()) return;
  colour_ = colour;
}

bool GColorPaint::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  return other != nullptr && other->isA() == isA() && SameValue(*static_cast<const GColorPaint*>(other));
}

bool GColorPaint::SameValue(const GColorPaint& other) const {
  if (&other == this) return true;
  if (other.GetId() != GetId()) return false;
  const MPersistentComponent* mine = colour_.Get();
  const MPersistentComponent* theirs = other.colour_.Get();
  if (mine == nullptr || theirs == nullptr) return mine == theirs;
  const RWClassID type = mine->isA();
  if (type != theirs->isA()) return false;
  if (type != GRGBColor::kClassId) return mine->IsDeepEqual(theirs);
  const auto* rgb = static_cast<const GRGBColor*>(mine);
  return rgb->GetId() == theirs->GetId() && rgb->SameColour(*static_cast<const GRGBColor*>(theirs));
}

bool GPaint::SamePaints(const GPaint* mine, const GPaint* theirs) {
  if (mine == nullptr || theirs == nullptr) return mine == theirs;
  const RWClassID type = mine->isA();
  if (type != theirs->isA()) return false;
  if (type == GColorPaint::kClassId) {
    return static_cast<const GColorPaint*>(mine)->SameValue(*static_cast<const GColorPaint*>(theirs));
  }
  return mine->IsDeepEqual(theirs);
}
