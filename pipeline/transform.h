// The page transform of a graphic: rotation in degrees, an offset in device
// units and a scale pair.
//
// Composition keeps the established rule that page filters and generators
// share: the inner transform's offset is scaled (not turned) by the outer one,
// scales multiply and rotations add without reduction. A composed rotation can
// therefore leave 0..359 (two quarter turns compose to 180, four to 360), so
// whoever turns the rotation into output uses GetNormalizedRotation.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/classlib/flavour.h"
#include "settings/attribute.h"

class GTransformAttribute : public GAttribute {
  PRN_DECLARE_COMPONENT(GTransformAttribute, GAttribute, 103)

 public:
  static constexpr int32_t kVersion = 1;

  using Offset = std::pair<int16_t, int16_t>;
  using Scale = std::pair<GReal, GReal>;

  // Identity: rotation 0, offset (0, 0), scale (1, 1), id 0.
  GTransformAttribute();
  GTransformAttribute(int16_t rotation, const Offset& offset, const Scale& scale);
  GTransformAttribute(const GTransformAttribute& other) = default;
  GTransformAttribute& operator=(const GTransformAttribute& other) = default;

  uint32_t binaryStoreSize() const override;
  using GAttribute::restoreGuts;
  using GAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint16_t Accept(MAttributeVisitor& peripheral) override;

  void SetScale(const Scale& scale) { scaleX_ = scale.first, scaleY_ = scale.second; }
  void SetOffset(const Offset& offset) { offsetX_ = offset.first, offsetY_ = offset.second; }
  // Keeps the low 16 bits.
  void SetRotation(int32_t rotation) { rotation_ = static_cast<int16_t>(static_cast<uint16_t>(rotation)); }
  Scale GetScale() const { return {scaleX_, scaleY_}; }
  Offset GetOffset() const { return {offsetX_, offsetY_}; }
  int16_t GetRotation() const { return rotation_; }
  // The rotation reduced to 0..359.
  int16_t GetNormalizedRotation() const;

  // Builds in `result` (id 0, pending) the transform that applies `inner`
  // first and `outer` after it.
  static void Compose(GTransformAttribute& result, const GTransformAttribute& outer,
                      const GTransformAttribute& inner);
  // Makes this transform the composition with `outer` applied after it, as
  // Compose builds it (the scales as 32-bit floats when `asStored`, as a file
  // keeps them), without a new object; false when that equals this transform
  // as IsDeepEqual compares, which then stays exactly as it was. Id, state
  // and serial number are left to the caller. It changes this object: only
  // for a transform that nothing else holds.
  bool FollowBy(const GTransformAttribute& outer, bool asStored);
  // The scales as a file keeps them: 32-bit floats.
  static Scale AsStored(const Scale& scale);

 private:
  struct Parts {
    int16_t rotation;
    int16_t offsetX;
    int16_t offsetY;
    GReal scaleX;
    GReal scaleY;
  };
  static Parts ComposeParts(const GTransformAttribute& outer, const GTransformAttribute& inner);
  // The values equal, the scales compared as their stored images in both builds.
  bool SameValues(const Parts& parts) const;

  int16_t rotation_ = 0;
  int16_t offsetX_ = 0;
  int16_t offsetY_ = 0;
  GReal scaleX_ = 1.0f;
  GReal scaleY_ = 1.0f;
};
