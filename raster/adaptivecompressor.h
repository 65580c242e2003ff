// PCL adaptive compression (method 5): each row goes as the smallest-looking of
// unencoded, PackBits or delta row, judged from one pass over the row, and a
// repeated source row becomes one duplicate-row block.
#pragma once

#include <memory>

#include "raster/deltarowcompressor.h"
#include "raster/packbitscompressor.h"

class GAdaptiveCompressor : public GRowCompressor {
 public:
  GAdaptiveCompressor(uint16_t alignment, int32_t invert) : GRowCompressor(alignment, invert) {}

  int32_t Init() override;
  int32_t ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat,
                     uint8_t& rows) override;
  uint32_t BufferSize() const override;

  // Zero seed; the next row is judged as a first row.
  void ResetSeedRow();

 private:
  // Encodes the row buffer; a row sent whole or as PackBits trades places
  // with the seed row.
  bool EncodeBlock(GBoundedWriter& out);

  // A short source row keeps the previous row's bytes behind its end; when
  // the previous row went into the seed by trading buffers, they are taken
  // back from there.
  void RestoreRowTail(uint32_t from);

  int32_t firstRowDone_ = 0;
  bool rowInSeed_ = false;
  uint32_t threshold_ = 0;
  // Encoders only, never pulled; the delta-row one owns the seed row.
  std::unique_ptr<GPackBitsCompressor> packBits_;
  std::unique_ptr<GDeltaRowCompressor> deltaRow_;
};
