// A stage that only renames the rectangle: the image goes to the printer
// unscaled, at the destination the generator chose. Rows pass straight from
// the source into the caller's buffer.
#pragma once

#include "raster/rasterstage.h"

class GCropStage : public GRectStage {
 public:
  explicit GCropStage(const GRect& destination) : GRectStage(destination) {}

  int32_t ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat,
                     uint8_t& rows) override;
  // Rows map one to one onto the source's, so a skip is the source's skip; a
  // clip stage behind the crop relies on this to reach its first row.
  void SkipRows(int16_t count) override;
};
