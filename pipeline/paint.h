// Paints: where a pen or brush takes its colour from.
//
// Applying a pen or brush is a second dispatch: the generator's pen or brush
// handler asks the attribute for its paint and hands itself to the paint's
// ApplyAsPen or ApplyAsBrush, which call back the generator operation of the
// paint's class. Only page-description generators take paints, so the paint
// talks to them through GPaintVisitor, which every generator implements; the
// raster paint of the kernel device extends it with its pattern operations.
//
// A colour paint owns its colour. Two colour paints are equal only when their
// colours are (none equals none): a pen whose paint gains a colour must not be
// taken for the pen without one, or a bundle would keep the stale pen.
#pragma once

#include <cstdint>

#include "core/colour.h"
#include "core/component.h"

class GColorPaint;

// The generator operations that paints call.
class GPaintVisitor {
 public:
  virtual ~GPaintVisitor();
  virtual uint16_t SetPenColor(GColorPaint& paint) = 0;
  virtual uint16_t SetBrushColor(GColorPaint& paint) = 0;
};

class GPaint : public MPersistentComponent {
  PRN_DECLARE_ABSTRACT_COMPONENT(MPersistentComponent, 151)

 public:
  static constexpr int32_t kVersion = 1;

  GPaint() = default;
  explicit GPaint(const int32_t& id) : MPersistentComponent(id) {}

  RWClassID isA() const override { return kClassId; }
  uint32_t binaryStoreSize() const override { return MPersistentComponent::binaryStoreSize() + 4; }
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;

  virtual uint16_t ApplyAsPen(GPaintVisitor& visitor) = 0;
  virtual uint16_t ApplyAsBrush(GPaintVisitor& visitor) = 0;

  // What a pen's or brush's IsDeepEqual asks of their paints (none equals
  // none). Colour paints of RGB colours, nearly all of them, compare in place.
  static bool SamePaints(const GPaint* mine, const GPaint* theirs);
};

class GColorPaint : public GPaint {
  PRN_DECLARE_COMPONENT(GColorPaint, GPaint, 152)

 public:
  static constexpr int32_t kVersion = 1;

  GColorPaint() = default;
  // Takes the colour (null allowed).
  explicit GColorPaint(GColor* colour);
  // Clones the colour.
  GColorPaint(const GColorPaint& other);
  GColorPaint& operator=(const GColorPaint& other);
  ~GColorPaint() override;

  uint32_t binaryStoreSize() const override;
  using GPaint::restoreGuts;
  using GPaint::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  uint16_t ApplyAsPen(GPaintVisitor& visitor) override { return visitor.SetPenColor(*this); }
  uint16_t ApplyAsBrush(GPaintVisitor& visitor) override { return visitor.SetBrushColor(*this); }

  // Drops the old colour and takes the new one.
  virtual void SetColor(GColor* colour);
  // Only colours are ever held: no cast to check it on every visit.
  virtual GColor* GetColor() const { return static_cast<GColor*>(colour_.Get()); }
  // IsDeepEqual for one of this very class: an RGB colour's bytes in place.
  bool SameValue(const GColorPaint& other) const;

 private:
  GCountedRef colour_;
};
