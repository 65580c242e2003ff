// The head of every raster pipeline: rows of one area of a bitmap, read top
// down through the bitmap's own row reader.
//
// The area comes from the generator and may reach outside the image; the
// stage never reads outside it. A row the bitmap cannot deliver (below the
// image, data it cannot read) comes out as zero bytes of the row's length, so
// the rows that follow keep their places and the image keeps its height. An
// area with no readable columns (negative or inverted) delivers no rows.
#pragma once

#include <cstdint>
#include <memory>

#include "core/palette.h"
#include "raster/rasterstage.h"
#include "pipeline/bitmap.h"

class GBitmapSourceStage : public GRasterStage {
 public:
  // Kinds 0, 1 and 4 turn 24-bit pixels into 8-bit gray; kind 1 inverts
  // palettes and 24-bit rows, kind 4 inverts every row.
  GBitmapSourceStage(int32_t kind, const GRect& area, const GBitmap& bitmap);

  int32_t ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat,
                     uint8_t& rows) override;
  void SkipRows(int16_t count) override;
  uint32_t BufferSize() const override { return bufferSize_; }
  GRect Bounds() const override { return area_; }
  uint8_t BitsPerPixel() const override { return bitsPerPixel_; }
  const GPaletteTable* Palette() const override;

 private:
  // Bytes of one delivered row.
  uint32_t RowLength() const;

  GBitmap bitmap_;
  GRect area_;
  uint32_t x0_ = 0;
  uint32_t x1_ = 0;
  int32_t cursor_ = 0;
  int32_t endRow_ = 0;
  int32_t outputRow_ = 0;
  uint8_t bitsPerPixel_ = 0;
  bool gray_ = false;
  bool complement_ = false;
  int32_t kind_ = 0;
  std::unique_ptr<GPaletteTable> invertedPalette_;
};
