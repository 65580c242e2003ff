// The paint of hatch and pattern brushes: a pattern bitmap that generators
// read through GPatternSource. Copies share one counted body
// (GRasterPaintImp) that holds the bitmap.
#pragma once

#include <cstdint>

#include "core/component.h"
#include "pipeline/bitmap.h"
#include "pipeline/paint.h"
#include "pipeline/patternpaint.h"

class GRasterPaintImp : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GRasterPaintImp, MPersistentComponent, 154)

 public:
  static constexpr int32_t kVersion = 1;
  GRasterPaintImp() = default;
  explicit GRasterPaintImp(const GBitmap& bitmap) : bitmap_(bitmap) {}
  GRasterPaintImp(const GRasterPaintImp& other) = default;

  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  GBitmap& Bitmap() { return bitmap_; }
  int16_t GetMode() const { return mode_; }
  void SetMode(int16_t mode) { mode_ = mode; }

 private:
  GBitmap bitmap_;
  int16_t mode_ = 0;
};

class GRasterPaint : public GPaint, public GPatternSource {
  PRN_DECLARE_COMPONENT(GRasterPaint, GPaint, 153)

 public:
  static constexpr int32_t kVersion = 1;
  GRasterPaint() = default;
  // Hatch flag = hatch; simple flag = hatch OR simple.
  GRasterPaint(const GBitmap& bitmap, int32_t hatch, int32_t simple);
  GRasterPaint(const GRasterPaint& other) = default;

  uint32_t binaryStoreSize() const override;
  using GPaint::restoreGuts;
  using GPaint::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint16_t ApplyAsPen(GPaintVisitor& visitor) override { return GPatternSource::ApplyAsPen(*this, visitor); }
  uint16_t ApplyAsBrush(GPaintVisitor& visitor) override { return GPatternSource::ApplyAsBrush(*this, visitor); }

  GBitmap GetBitmap() override;
  int32_t GetHatchFlag() const override { return hatch_; }
  int32_t GetSolidFlag() const override { return simple_; }
  int16_t GetMode() const;
  void SetMode(int16_t mode);

 private:
  GRasterPaintImp* Body();

  GCountedRef body_;
  int32_t hatch_ = 0;
  int32_t simple_ = 0;
};

// The 8 x 8 one-bit picture of hatch style 0..5 (above 5: the cross), bit 0
// in the foreground colour.
GBitmap HatchBitmap(uint32_t style, const GRGBColor& foreground, const GRGBColor& background);
