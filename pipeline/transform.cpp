/*
 * Composes, compares and stores page transforms. Compose and FollowBy both take their numbers from
 * ComposeParts, so building a new transform and changing one in place follow the same arithmetic;
 * SameValues likewise serves both FollowBy and IsDeepEqual. Offsets and rotation stay 16-bit
 * throughout, while scales are held as GReal and compared as 32-bit floats.
 */
#include "pipeline/transform.h"

#include <cmath>
#include <tuple>

#include "pipeline/peripheral.h"

PRN_REGISTER_CLASS(GTransformAttribute);

namespace {

// Truncates toward zero; values beyond 32 bits saturate and NaN gives 0, so
// a hostile scale cannot reach undefined conversions.
int32_t Truncate(double value) {
  if (std::isnan(value)) return 0;
  // The range checks come before the cast because converting an out-of-range double to int32_t is
  // undefined.
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Keeps the low 16 bits, so 40000 becomes -25536.
int16_t Wrap16(int64_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF)); }

}  // namespace

GTransformAttribute::GTransformAttribute() = default;

GTransformAttribute::GTransformAttribute(int16_t rotation, const Offset& offset, const Scale& scale)
    : rotation_(rotation),
      offsetX_(offset.first),
      offsetY_(offset.second),
      scaleX_(scale.first),
      scaleY_(scale.second) {}

int16_t GTransformAttribute::GetNormalizedRotation() const {
  // The remainder takes the sign of the dividend: -90 stays -90 and becomes 270, while 450 gives
  // 90.
  int32_t r = rotation_ % 360;
  return static_cast<int16_t>(r < 0 ? r + 360 : r);
}

GTransformAttribute::Parts GTransformAttribute::ComposeParts(const GTransformAttribute& outer,
                                                             const GTransformAttribute& inner) {
  // The product is formed in GReal, as each build's arithmetic does.
  GReal px = static_cast<GReal>(inner.offsetX_) * outer.scaleX_;
  GReal py = static_cast<GReal>(inner.offsetY_) * outer.scaleY_;
  Parts parts;
  // With an outer offset of 10 and scale of 0.5, an inner offset of 101 gives 50.5, cut to 50, and
  // so 60. The sum is 64-bit because a saturated product plus an offset could overflow 32 bits.
  parts.offsetX = Wrap16(int64_t{outer.offsetX_} + Truncate(static_cast<double>(px)));
  parts.offsetY = Wrap16(int64_t{outer.offsetY_} + Truncate(static_cast<double>(py)));
  parts.scaleX = inner.scaleX_ * outer.scaleX_;
  parts.scaleY = inner.scaleY_ * outer.scaleY_;
  parts.rotation = Wrap16(int32_t{inner.rotation_} + int32_t{outer.rotation_});
  return parts;
}

void GTransformAttribute::Compose(GTransformAttribute& result, const GTransformAttribute& outer,
                                  const GTransformAttribute& inner) {
  // The parts are complete before result is written, so result may be the same object as outer or
  // inner.
  const Parts c = ComposeParts(outer, inner);
  result = GTransformAttribute(c.rotation, Offset(c.offsetX, c.offsetY), Scale(c.scaleX, c.scaleY));
}

GTransformAttribute::Scale GTransformAttribute::AsStored(const Scale& scale) {
  return {static_cast<GReal>(static_cast<float>(static_cast<double>(scale.first))),
          static_cast<GReal>(static_cast<float>(static_cast<double>(scale.second)))};
}

bool GTransformAttribute::SameValues(const Parts& parts) const {
  return parts.rotation == rotation_ && static_cast<float>(parts.scaleX) == static_cast<float>(scaleX_) &&
         static_cast<float>(parts.scaleY) == static_cast<float>(scaleY_) && parts.offsetX == offsetX_ &&
         parts.offsetY == offsetY_;
}

bool GTransformAttribute::FollowBy(const GTransformAttribute& outer, bool asStored) {
  Parts c = ComposeParts(outer, *this);
  // Rounding must precede the comparison, so that a scale differing only beyond float precision
  // counts as unchanged.
  if (asStored) std::tie(c.scaleX, c.scaleY) = AsStored({c.scaleX, c.scaleY});
  // Equal as IsDeepEqual compares: the held object stays as it is.
  if (SameValues(c)) return false;
  rotation_ = c.rotation;
  offsetX_ = c.offsetX;
  offsetY_ = c.offsetY;
  scaleX_ = c.scaleX;
  scaleY_ = c.scaleY;
  return true;
}

// Version 4 bytes, three 16-bit values 6, two scales as 32-bit floats 8: 18 in all. Keep in step
// with saveGuts.
uint32_t GTransformAttribute::binaryStoreSize() const { return GAttribute::binaryStoreSize() + 18; }

void GTransformAttribute::saveGuts(RWvostream& stream) const {
  GAttribute::saveGuts(stream);
  stream << kVersion << rotation_ << offsetX_ << offsetY_ << scaleX_ << scaleY_;
}

void GTransformAttribute::restoreGuts(RWvistream& stream) {
  GAttribute::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  // Reads into locals first, so a stream that fails midway leaves this class's fields as they
  // were. The order must match saveGuts.
  int16_t rotation = 0, x = 0, y = 0;
  GReal sx = 1.0f, sy = 1.0f;
  stream >> rotation >> x >> y >> sx >> sy;
  if (stream.fail()) return;
  rotation_ = rotation;
  offsetX_ = x;
  offsetY_ = y;
  scaleX_ = sx;
  scaleY_ = sy;
}

bool GTransformAttribute::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  // Matching class ids are what permit the static_cast below.
  if (other == nullptr || other->isA() != isA()) return false;
  auto* that = static_cast<const GTransformAttribute*>(other);
  return that->GetId() == GetId() &&
         SameValues({that->rotation_, that->offsetX_, that->offsetY_, that->scaleX_, that->scaleY_});
}

uint16_t GTransformAttribute::Accept(MAttributeVisitor& peripheral) { return peripheral.SetTransform(*this); }
