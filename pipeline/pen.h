// Pens: how a graphic's outline is stroked.
//
// All pens answer one kind, so in a graphic bundle a no-pen or a dashed pen
// replaces a plain pen and the other way round. Pens share their paint with
// their copies; a dashed pen owns its dash lengths and copies them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pipeline/paint.h"
#include "settings/attribute.h"

class GPen : public GGraphicAttribute {
  PRN_DECLARE_COMPONENT(GPen, GGraphicAttribute, 201)

 public:
  static constexpr int32_t kVersion = 1;

  GPen() = default;
  // Holds the paint (null allowed).
  GPen(int16_t width, GPaint* paint, const int32_t& id) : GGraphicAttribute(id), width_(width), paint_(paint) {}
  GPen(const GPen& other) = default;
  GPen& operator=(const GPen& other) = default;

  RWClassID GetClassId() const override { return kClassId; }
  uint32_t binaryStoreSize() const override;
  using GGraphicAttribute::restoreGuts;
  using GGraphicAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint16_t Accept(MAttributeVisitor& peripheral) override;

  virtual void SetWidth(int16_t width) { width_ = width; }
  virtual void SetPaint(GPaint* paint) { paint_ = paint; }
  virtual int16_t GetWidth() const { return width_; }
  // Only paints are ever held: no cast to check it on every visit.
  virtual GPaint* GetPaint() const { return static_cast<GPaint*>(paint_.Get()); }
  // IsDeepEqual for one of this very class: no class test, no virtual call
  // but the paints' classes.
  bool SameValue(const GPen& other) const {
    return &other == this || (other.GetId() == GetId() && other.width_ == width_ &&
                              GPaint::SamePaints(static_cast<const GPaint*>(paint_.Get()),
                                                 static_cast<const GPaint*>(other.paint_.Get())));
  }

 private:
  int16_t width_ = 1;
  GCountedRef paint_;
};

class GNoPen : public GPen {
  PRN_DECLARE_COMPONENT(GNoPen, GPen, 202)

 public:
  static constexpr int32_t kVersion = 1;

  GNoPen() : GPen(0, nullptr, 0) {}
  explicit GNoPen(const int32_t& id) : GPen(1, nullptr, id) {}

  uint32_t binaryStoreSize() const override { return GPen::binaryStoreSize() + 4; }
  using GPen::restoreGuts;
  using GPen::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint16_t Accept(MAttributeVisitor& peripheral) override;

  // IsDeepEqual for one of this very class.
  bool SameValue(const GNoPen& other) const {
    return &other == this || (GPen::SameValue(other) && GPen::GetPaint() == nullptr);
  }
};

class GDashedPen : public GPen {
  PRN_DECLARE_COMPONENT(GDashedPen, GPen, 203)

 public:
  static constexpr int32_t kVersion = 1;

  GDashedPen() : GPen(0, nullptr, 0) {}
  // Takes the dash array; a null array, or a negative count, gives no dashes.
  GDashedPen(std::unique_ptr<int16_t[]> dashes, int32_t count, int16_t width, GPaint* paint, int16_t offset,
             const int32_t& id);
  GDashedPen(const GDashedPen& other) = default;
  GDashedPen& operator=(const GDashedPen& other) = default;

  uint32_t binaryStoreSize() const override;
  using GPen::restoreGuts;
  using GPen::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint16_t Accept(MAttributeVisitor& peripheral) override;

  // Null when there are no dashes.
  const int16_t* GetDashes() const { return dashes_.empty() ? nullptr : dashes_.data(); }
  int32_t GetDashCount() const { return static_cast<int32_t>(dashes_.size()); }
  int16_t GetDashOffset() const { return offset_; }
  // IsDeepEqual for one of this very class.
  bool SameValue(const GDashedPen& other) const {
    return &other == this || (GPen::SameValue(other) && other.offset_ == offset_ && other.dashes_ == dashes_);
  }

 private:
  std::vector<int16_t> dashes_;
  int16_t offset_ = 0;
};
