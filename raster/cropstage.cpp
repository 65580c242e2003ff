/*
 * Forwards row requests and skips to the source unchanged; without a source, rows come back with
 * length 0.
 */
#include "raster/cropstage.h"

int32_t GCropStage::ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat, uint8_t& rows) {
  if (!source_) {
    length = 0;
    return 0;
  }
  return source_->ProcessRow(out, y, length, repeat, rows);
}

void GCropStage::SkipRows(int16_t count) {
  if (source_) source_->SkipRows(count);
}
