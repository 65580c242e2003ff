// Images on the page: a bitmap, the part of it to use (source, in pixels) and
// the part of the page to fill (destination, in device units). The scale is
// the ratio of the two; the raster operation is the bundle's.
//
// Before sending an image a generator crops it to what its clip leaves
// visible (ClipRectangles), so that no invisible image data is sent.
#pragma once

#include <cstdint>

#include "pipeline/bitmap.h"
#include "pipeline/graphic.h"

class GClip;

// What a raster graphic is built from.
struct GRasterDescription {
  GBitmap image;
  GGraphicBundle* bundle = nullptr;
  GRect source;
  GRect destination;
  GBitmap secondBitmap;
};

class GRasterGraphic : public GGraphic {
  PRN_DECLARE_COMPONENT(GRasterGraphic, GGraphic, 604)

 public:
  static constexpr int32_t kVersion = 1;

  GRasterGraphic() = default;
  explicit GRasterGraphic(const GRasterDescription& description);
  // The bitmaps share their bodies.
  GRasterGraphic(const GRasterGraphic& other) = default;
  GRasterGraphic& operator=(const GRasterGraphic& other) = default;

  uint32_t binaryStoreSize() const override;
  using GGraphic::restoreGuts;
  using GGraphic::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  // The image takes its own copy of borrowed pixels; kDetachFailed when it
  // cannot. The second bitmap is left as it is.
  uint16_t DetachGraphic() override;
  uint16_t Execute(GPeripheral& peripheral) override;

  // 0: the generator scales the source to the destination; 1: the image is
  // already at the destination size.
  virtual int IsPreScaled() const { return 0; }

  GBitmap GetImage() const { return image_; }
  const GRect& GetSource() const { return source_; }
  const GRect& GetDestination() const { return destination_; }
  GBitmap GetSecondBitmap() const { return second_; }

  // The part of the destination that `clip` (null: none) leaves visible and
  // the image part that covers it. Answers 1 when the outputs are exactly
  // that part (or the whole, or nothing), 0 when whole pixels cover more than
  // the visible part. Empty outputs mean nothing is to be sent.
  int ClipRectangles(const GClip* clip, GRect& source, GRect& destination) const;

 protected:
  GRasterGraphic(const GBitmap& image, const GRect& source, const GRect& destination, const GBitmap& second,
                 GGraphicBundle* bundle, const int32_t& id);

 private:
  GBitmap image_;
  GRect source_;
  GRect destination_;
  GBitmap second_;
};

class GPreScaledRasterGraphic : public GRasterGraphic {
  PRN_DECLARE_COMPONENT(GPreScaledRasterGraphic, GRasterGraphic, 609)

 public:
  GPreScaledRasterGraphic() = default;
  GPreScaledRasterGraphic(const GBitmap& image, const GRect& source, const GRect& destination,
                          const GBitmap& second, GGraphicBundle* bundle, const int32_t& id)
      : GRasterGraphic(image, source, destination, second, bundle, id) {}
  GPreScaledRasterGraphic(const GPreScaledRasterGraphic& other) = default;

  int IsPreScaled() const override { return 1; }
};
