// The small graphic-state attributes: fill rule, raster operation, line cap and
// line joints.
//
// Each holds one or two values and is applied by its own visitor operation.
// The kind (GetClassId) decides which attribute a newer one replaces in a
// graphic bundle: a miter joint answers the kind of the plain joint, so the
// two replace each other.
#pragma once

#include <cstdint>

#include "platform/classlib/flavour.h"
#include "settings/attribute.h"

class GFillMode : public GGraphicAttribute {
  PRN_DECLARE_COMPONENT(GFillMode, GGraphicAttribute, 102)

 public:
  static constexpr int32_t kVersion = 1;
  static constexpr int32_t kEvenOdd = 0;
  static constexpr int32_t kNonZeroWinding = 1;
  // Generators keep their current rule.
  static constexpr int32_t kNotSpecified = 2;

  GFillMode() = default;
  GFillMode(int32_t mode, const int32_t& id) : GGraphicAttribute(id), mode_(mode) {}

  uint32_t binaryStoreSize() const override { return GGraphicAttribute::binaryStoreSize() + 8; }
  using GGraphicAttribute::restoreGuts;
  using GGraphicAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  // The mode decides; the id does not.
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint16_t Accept(MAttributeVisitor& peripheral) override;

  int32_t GetMode() const { return mode_; }
  // IsDeepEqual for one of this very class: no class test, no virtual call.
  bool SameValue(const GFillMode& other) const { return other.mode_ == mode_; }

 private:
  int32_t mode_ = kNotSpecified;
};

class GRasterOperation : public GGraphicAttribute {
  PRN_DECLARE_COMPONENT(GRasterOperation, GGraphicAttribute, 401)

 public:
  static constexpr int32_t kVersion = 1;
  // The low byte is a three-operand operation.
  static constexpr int32_t kTernary = 0;
  // Low byte where the mask is set, high byte where it is clear; a high byte
  // of 0xA0-0xAF asks for transparent source and pattern.
  static constexpr int32_t kQuaternary = 1;
  // Generators ignore the attribute.
  static constexpr int32_t kNotSpecified = 2;

  GRasterOperation() = default;
  GRasterOperation(uint16_t rop, int32_t kind, const int32_t& id) : GGraphicAttribute(id), rop_(rop), kind_(kind) {}

  uint32_t binaryStoreSize() const override { return GGraphicAttribute::binaryStoreSize() + 10; }
  using GGraphicAttribute::restoreGuts;
  using GGraphicAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  // Code and kind decide; the id does not.
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint16_t Accept(MAttributeVisitor& peripheral) override;

  uint16_t GetRop() const { return rop_; }
  int32_t GetKind() const { return kind_; }
  // IsDeepEqual for one of this very class: no class test, no virtual call.
  bool SameValue(const GRasterOperation& other) const { return other.rop_ == rop_ && other.kind_ == kind_; }

 private:
  uint16_t rop_ = 0;
  int32_t kind_ = kNotSpecified;
};

class GCap : public GGraphicAttribute {
  PRN_DECLARE_COMPONENT(GCap, GGraphicAttribute, 301)

 public:
  static constexpr int32_t kVersion = 1;
  static constexpr int32_t kRound = 0;
  static constexpr int32_t kSquare = 1;
  static constexpr int32_t kButt = 2;

  GCap() = default;
  GCap(int32_t style, const int32_t& id) : GGraphicAttribute(id), style_(style) {}

  uint32_t binaryStoreSize() const override { return GGraphicAttribute::binaryStoreSize() + 8; }
  using GGraphicAttribute::restoreGuts;
  using GGraphicAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint16_t Accept(MAttributeVisitor& peripheral) override;

  virtual int32_t GetStyle() const { return style_; }
  // IsDeepEqual for one of this very class: no class test, no virtual call.
  bool SameValue(const GCap& other) const { return other.GetId() == GetId() && other.style_ == style_; }

 private:
  int32_t style_ = kSquare;
};

class GJoint : public GGraphicAttribute {
  PRN_DECLARE_COMPONENT(GJoint, GGraphicAttribute, 351)

 public:
  static constexpr int32_t kVersion = 1;
  static constexpr int32_t kMiter = 0;
  static constexpr int32_t kRound = 1;
  static constexpr int32_t kBevel = 2;
  static constexpr int32_t kNone = 3;

  GJoint() = default;
  // A plain joint never holds the miter style (a miter joint is a
  // GMiterJoint): style 0 becomes 3.
  GJoint(int32_t style, const int32_t& id) : GGraphicAttribute(id), style_(style == kMiter ? kNone : style) {}

  uint32_t binaryStoreSize() const override { return GGraphicAttribute::binaryStoreSize() + 8; }
  using GGraphicAttribute::restoreGuts;
  using GGraphicAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint16_t Accept(MAttributeVisitor& peripheral) override;

  // Stores any style, 0 included.
  virtual void SetStyle(int32_t style) { style_ = style; }
  virtual int32_t GetStyle() const { return style_; }
  // IsDeepEqual for another plain joint: id and style only, no class test,
  // no virtual call (a miter joint's limit is GMiterJoint::SameValue's).
  bool SameValue(const GJoint& other) const { return other.GetId() == GetId() && other.style_ == style_; }

 private:
  int32_t style_ = kNone;
};

class GMiterJoint : public GJoint {
  PRN_DECLARE_COMPONENT(GMiterJoint, GJoint, 352)

 public:
  static constexpr int32_t kVersion = 1;

  GMiterJoint() : GMiterJoint(0.0f, 0) {}
  GMiterJoint(GReal limit, const int32_t& id) : GJoint(kMiter, id), limit_(limit) { SetStyle(kMiter); }

  // Replaces a plain joint and is replaced by one.
  RWClassID GetClassId() const override { return GJoint::kClassId; }
  uint32_t binaryStoreSize() const override { return GJoint::binaryStoreSize() + 8; }
  using GJoint::restoreGuts;
  using GJoint::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint16_t Accept(MAttributeVisitor& peripheral) override;

  GReal GetMiterLimit() const { return limit_; }
  // IsDeepEqual for one of this very class. Limits compare as their stored
  // 32-bit images in both builds.
  bool SameValue(const GMiterJoint& other) const {
    return GJoint::SameValue(other) && static_cast<float>(other.limit_) == static_cast<float>(limit_);
  }

 private:
  GReal limit_ = 0.0f;
};
