// Resampling of image rows from the source's rectangle to a destination
// rectangle by nearest-pixel selection, at 1, 4, 8 and 24 bits per pixel.
//
// Vertically the stage never pulls a source row twice: an enlarged row is
// reported once with a repeat count, a shrunk group of rows is skipped in the
// source. Repeat counts travel in 8 bits, so a row that covers more than 255
// destination rows is reported in several pulls (the rest is carried), and
// the image never loses rows. The stage keeps its last source row so that a
// carried pull, or a pull after the source ran dry, repeats real data.
//
// Horizontally 24-bit rows use an integer stepper and packed depths a 16.16
// fixed-point stepper. The two pick different pixels for the same widths;
// both are kept, since output already printed depends on them. No floating
// point.
#pragma once

#include <cstdint>
#include <vector>

#include "raster/rasterstage.h"

class GRowConverterStage : public GRectStage {
 public:
  // `destination` is the device rectangle the rows are resampled to.
  explicit GRowConverterStage(const GRect& destination);

  // Answers 0 without a source or when either rectangle has no extent.
  int32_t Init() override;
  int32_t ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat,
                     uint8_t& rows) override;
  // Moves `count` destination rows further.
  void SkipRows(int16_t count) override;
  // (depth x destination width + 7) / 8; never less than the source's row
  // when the widths are equal, because the source then writes into `out`.
  uint32_t BufferSize() const override;

  // The most destination rows one pull reports.
  static constexpr uint32_t kMaxRepeat = 255;

 private:
  // Destination rows the next source row stands for (pulling nothing).
  uint32_t VerticalStep();
  void SkipSource(int64_t count);
  // Resamples `src` into `out` and answers the bytes written.
  uint32_t Resample(const uint8_t* src, uint32_t srcLength, uint8_t* out, uint32_t capacity) const;
  uint32_t ResampleTrueColour(const uint8_t* src, uint8_t* out) const;
  uint32_t ResamplePacked(const uint8_t* src, uint8_t* out, uint32_t capacity) const;
  // Writes the kept row into `out` (copy or resample) and answers its length.
  uint32_t EmitKeptRow(uint8_t* out, uint32_t capacity) const;

  int32_t sw_ = 0;  // source width
  int32_t dw_ = 0;  // destination width
  int32_t sh_ = 0;  // source height
  int32_t dh_ = 0;  // destination height
  // Shrinking: (0, dh]; enlarging: [0, dh). Wider than 16 bits on purpose.
  int64_t vAccumulator_ = 0;
  uint8_t depth_ = 0;
  uint32_t sourceBufferSize_ = 0;
  int32_t outputRow_ = 0;
  bool widthsDiffer_ = false;
  bool heightsDiffer_ = false;
  bool shrinkH_ = false;
  bool shrinkV_ = false;

  // Last source row as pulled (work buffer), its length and rows value.
  std::vector<uint8_t> kept_;
  uint32_t keptLength_ = 0;
  uint8_t keptRows_ = 1;
  // Destination rows of the kept row still to report (repeat cap).
  uint32_t carry_ = 0;
  // Rows of a vertical step already taken whose pull answered 1.
  uint32_t stepPending_ = 0;
};
