// Host-side halftoning: rows of 1, 4 or 8 bits per pixel become 1-bit rows by
// comparing each pixel's gray level with an ordered-dither matrix.
//
// The matrix is aligned to device space, not to the image: the phases come
// from the image's device position (mathematical modulo, so images that start
// left of or above the page line up with their neighbours). Every output row
// needs its own threshold row, so a source row reported with a repeat count
// is halftoned again for each row instead of being passed on repeated.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/gray.h"
#include "core/palette.h"
#include "raster/rasterstage.h"

class GDitherMatrix;

class GHalftoneStage : public GPositionedStage {
 public:
  // Pixels thresholded at a time: a chunk is whole matrix rows and whole
  // output bytes, at most lcm(63, 8) = 504 pixels for matrices up to 64 wide.
  static constexpr uint32_t kChunk = 512;

  // The matrix is not owned and must outlive the stage; `state` is the job's
  // gray settings (defaults when null). A null gray function reads as
  // FixedGray.
  GHalftoneStage(const GRect& rect, GDitherMatrix* matrix, GGrayFunction grayFunction,
                 const GGrayState* state = nullptr);

  // Answers 0 without a source, for source depths other than 1, 4 and 8,
  // for an empty source row, and without a usable matrix (none, or a side of
  // 0, or wider than GDitherMatrix::kHalftoneRowLimit).
  int32_t Init() override;
  int32_t ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat,
                     uint8_t& rows) override;
  // Uses up pending repeats first, then skips in the source.
  void SkipRows(int16_t count) override;
  // One bit per pixel of the source's width.
  uint32_t BufferSize() const override;
  uint8_t BitsPerPixel() const override { return 1; }
  // Black (0) and white (1).
  const GPaletteTable* Palette() const override { return &palette_; }

  uint8_t XPhase() const { return xPhase_; }
  uint16_t YPhase() const { return yPhase_; }
  const std::array<uint8_t, 256>& GrayMap() const { return grayMap_; }

 private:
  void BuildGrayMap();
  uint8_t GrayOf(const GRGBColor& colour) const;
  // Thresholds the row buffer for output row `y` into `out`.
  void Threshold(int32_t y, uint8_t* out);
  // The threshold row repeated over what a row of `width` pixels reaches of
  // one chunk; returns that length.
  size_t BuildPattern(size_t width);

  // Row buffer bytes behind the row: a last partial chunk reads to its byte's end.
  static constexpr uint32_t kSlack = 8;

  GPaletteTable palette_;
  std::array<uint8_t, 256> grayMap_{};
  std::vector<uint8_t> rowBuffer_;
  uint8_t depth_ = 0;
  int32_t left_ = 0;
  int32_t top_ = 0;
  int32_t right_ = 0;
  uint32_t pending_ = 0;
  int32_t nextY_ = 0;
  GDitherMatrix* matrix_;
  uint32_t matrixWidth_ = 0;
  uint32_t matrixHeight_ = 0;
  uint8_t xPhase_ = 0;
  uint16_t yPhase_ = 0;
  GGrayFunction grayFunction_;
  const GGrayState* grayState_;
  std::array<uint8_t, 64> thresholds_{};
  // The gray map changes nothing (no palette): pixels compare as they are.
  bool identityMap_ = true;
  uint32_t chunk_ = 0;
  std::array<uint8_t, kChunk> pattern_{};
};
