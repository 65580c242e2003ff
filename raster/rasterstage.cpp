/*
 * Default answers for a stage that changes nothing: size, bounds, depth and palette are asked of
 * the source, back along the chain, and without one are its own bufferSize_, an empty rectangle, 0
 * and null.
 */
#include "raster/rasterstage.h"

GRasterStage::~GRasterStage() = default;

void GRasterStage::SkipRows(int16_t) {}

int32_t GRasterStage::Init() {
  ready_ = 1;
  return 1;
}

uint32_t GRasterStage::BufferSize() const { return source_ ? source_->BufferSize() : bufferSize_; }

GRect GRasterStage::Bounds() const { return source_ ? source_->Bounds() : GRect{}; }

uint8_t GRasterStage::BitsPerPixel() const { return source_ ? source_->BitsPerPixel() : 0; }

const GPaletteTable* GRasterStage::Palette() const { return source_ ? source_->Palette() : nullptr; }
