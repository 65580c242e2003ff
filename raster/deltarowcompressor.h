// PCL delta row compression (method 3): each row is sent as the changes
// against the previous row (the seed row), optionally behind a 2-byte length.
#pragma once

#include "raster/rowcompressor.h"

class GDeltaRowCompressor : public GRowCompressor {
 public:
  GDeltaRowCompressor(uint16_t alignment, int32_t invert, int32_t lengthPrefix)
      : GRowCompressor(alignment, invert), lengthPrefix_(lengthPrefix) {}

  int32_t Init() override;
  int32_t ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat,
                     uint8_t& rows) override;
  uint32_t BufferSize() const override;

  // Largest output for `count` row bytes, without the prefix.
  static uint32_t MaxEncodedSize(uint32_t count) { return count + (count + 7) / 8; }
  // Encodes `row` against the seed row and updates the seed; no prefix.
  bool EncodeRow(const uint8_t* row, GBoundedWriter& out);
  std::vector<uint8_t>& SeedRow() { return seed_; }

 private:
  int32_t lengthPrefix_;
  std::vector<uint8_t> seed_;
};
