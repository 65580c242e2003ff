// The graphic state that every drawing command carries as its attribute group.
//
// A bundle is a GState whose seven standard attributes (brush, cap, clip, fill
// mode, joint, pen, raster operation) live under fixed ids, one per kind, so a
// newer attribute of a kind replaces the older one, and an attribute equal to
// the held one leaves the held object (and its pending state) in place. That
// is how generators avoid sending unchanged state twice. Further attributes,
// such as the page transform, are added with GState::Add under their own ids.
#pragma once

#include <cstdint>

#include "settings/state.h"
#include "settings/attrids.h"

class GBrush;
class GCap;
class GClip;
class GFillMode;
class GJoint;
class GPen;
class GRasterOperation;

class GGraphicBundle : public GState {
  PRN_DECLARE_COMPONENT(GGraphicBundle, GState, 101)

 public:
  static constexpr int32_t kVersion = 1;
  static constexpr int32_t kGroupId = AttributeId::GraphicStateGroup;  // 244
  // The ids of the standard attributes inside a bundle.
  static constexpr int32_t kBrushId = 154;
  static constexpr int32_t kCapId = 166;
  static constexpr int32_t kClipId = 177;
  static constexpr int32_t kFillModeId = 182;
  static constexpr int32_t kJointId = 172;
  static constexpr int32_t kPenId = 160;
  static constexpr int32_t kRasterOperationId = 183;

  GGraphicBundle() : GState(kGroupId) {}
  // The id is not used: a bundle is always group 244.
  explicit GGraphicBundle(const int32_t&) : GState(kGroupId) {}
  // Shares the other's attributes.
  GGraphicBundle(const GGraphicBundle& other) = default;
  GGraphicBundle& operator=(const GGraphicBundle& other) = default;

  uint32_t binaryStoreSize() const override { return GState::binaryStoreSize() + 4; }
  using GState::restoreGuts;
  using GState::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;

  // Each set takes the attribute (the bundle owns it from then on), gives it
  // the standard id of its kind and adds it.
  virtual void SetBrush(GBrush* brush);
  virtual void SetCap(GCap* cap);
  virtual void SetClip(GClip* clip);
  virtual void SetFillMode(GFillMode* mode);
  virtual void SetJoint(GJoint* joint);
  virtual void SetPen(GPen* pen);
  virtual void SetRasterOperation(GRasterOperation* rop);

  // Each remove hands the attribute to the caller (itself when the bundle held
  // its last reference, else a copy), or null when there is none.
  virtual GBrush* RemoveBrush();
  virtual GCap* RemoveCap();
  virtual GClip* RemoveClip();
  virtual GFillMode* RemoveFillMode();
  virtual GJoint* RemoveJoint();
  virtual GPen* RemovePen();
  virtual GRasterOperation* RemoveRasterOperation();

  // Each get answers the held attribute without a reference, or null.
  virtual GBrush* GetBrush();
  virtual GCap* GetCap();
  virtual GClip* GetClip();
  virtual GFillMode* GetFillMode();
  virtual GJoint* GetJoint();
  virtual GPen* GetPen();
  virtual GRasterOperation* GetRasterOperation();

 private:
  void SetStandard(MPersistentComponent* attribute, int32_t id);
  template <typename T>
  T* RemoveStandard(int32_t id);
  template <typename T>
  T* GetStandard(int32_t id);
};
