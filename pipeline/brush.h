// Brushes: how a graphic's interior is filled. All brushes answer one kind, so
// a no-brush replaces a brush in a graphic bundle and the other way round.
// Brushes share their paint with their copies.
#pragma once

#include <cstdint>

#include "pipeline/paint.h"
#include "settings/attribute.h"

class GBrush : public GGraphicAttribute {
  PRN_DECLARE_COMPONENT(GBrush, GGraphicAttribute, 251)

 public:
  static constexpr int32_t kVersion = 1;

  GBrush() = default;
  // Holds the paint (null allowed).
  GBrush(GPaint* paint, const int32_t& id) : GGraphicAttribute(id), paint_(paint) {}
  GBrush(const GBrush& other) = default;
  GBrush& operator=(const GBrush& other) = default;

  RWClassID GetClassId() const override { return kClassId; }
  uint32_t binaryStoreSize() const override;
  using GGraphicAttribute::restoreGuts;
  using GGraphicAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint16_t Accept(MAttributeVisitor& peripheral) override;

  virtual void SetPaint(GPaint* paint) { paint_ = paint; }
  // Only paints are ever held: no cast to check it on every visit.
  virtual GPaint* GetPaint() const { return static_cast<GPaint*>(paint_.Get()); }
  // IsDeepEqual for one of this very class: no class test, no virtual call
  // but the paints' classes.
  bool SameValue(const GBrush& other) const {
    return &other == this ||
           (other.GetId() == GetId() && GPaint::SamePaints(static_cast<const GPaint*>(paint_.Get()),
                                                           static_cast<const GPaint*>(other.paint_.Get())));
  }

 private:
  GCountedRef paint_;
};

class GNoBrush : public GBrush {
  PRN_DECLARE_COMPONENT(GNoBrush, GBrush, 252)

 public:
  static constexpr int32_t kVersion = 1;

  GNoBrush() = default;
  explicit GNoBrush(const int32_t& id) : GBrush(nullptr, id) {}

  uint32_t binaryStoreSize() const override { return GBrush::binaryStoreSize() + 4; }
  using GBrush::restoreGuts;
  using GBrush::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  // Class and id decide.
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint16_t Accept(MAttributeVisitor& peripheral) override;
  // IsDeepEqual for one of this very class.
  bool SameValue(const GNoBrush& other) const { return other.GetId() == GetId(); }
};
