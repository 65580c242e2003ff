// Clipping of image rows to the bounding box of a clip: the stage drops the
// rows above and below the box and shifts each row left to the box's first
// pixel, at any depth, masking the bits past its last.
//
// Only rectangular bounds are applied; clips whose outline uses another fill
// rule are left to the printer. Once the source runs past the bottom of the
// box the stage ends the image itself, because the stages before it (a
// resampler) may go on delivering rows for ever.
#pragma once

#include <cstdint>

#include "raster/rasterstage.h"

class GClip;

class GRegionStage : public GRasterStage {
 public:
  // The clip is read in Init only; it need not outlive that call.
  explicit GRegionStage(const GClip* clip) : clip_(clip) {}

  // 0 when there is no source or no usable clip, or when the clip's bounds
  // leave nothing to cut (disjoint from the rows, or holding them all).
  int32_t Init() override;
  int32_t ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat,
                     uint8_t& rows) override;
  uint32_t BufferSize() const override { return bufferSize_; }
  GRect Bounds() const override { return clipped_; }

 private:
  void ShiftRow(uint8_t* row) const;

  const GClip* clip_;
  GRect clipped_;
  bool started_ = false;
  bool ended_ = false;
  int16_t topOffset_ = 0;
  int16_t leftOffset_ = 0;
  int32_t clippedHeight_ = 0;
  uint32_t rowBytes_ = 0;
  // First source byte of the clipped row; the shift reads one byte past the
  // clipped row's last.
  uint32_t firstByte_ = 0;
  uint8_t depth_ = 0;
  uint8_t bitShift_ = 0;
  uint8_t lastMask_ = 0;
};
