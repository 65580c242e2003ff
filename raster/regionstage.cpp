#include "raster/regionstage.h"

#include <algorithm>
#include <cstring>

#include "pipeline/clip.h"

int32_t GRegionStage::Init() {
  ready_ = 0;
  GRect clipBounds;
  if (!source_ || !clip_ || clip_->GetFillRule() != GClip::kNonZeroWinding || !clip_->GetBounds(clipBounds))
    return 0;
  const GRect bounds = source_->Bounds();
  clipped_ = IntersectRectangles(bounds, clipBounds);
  if (clipped_.IsEmpty() || clipped_ == bounds) return 0;
  depth_ = source_->BitsPerPixel();
  if (depth_ == 0) return 0;
  topOffset_ = static_cast<int16_t>(clipped_.top - bounds.top);
  leftOffset_ = static_cast<int16_t>(clipped_.left - bounds.left);
  clippedHeight_ = int32_t{clipped_.bottom} - clipped_.top;
  const int32_t width = int32_t{clipped_.right} - clipped_.left;
  const int64_t offsetBits = int64_t{leftOffset_} * depth_;
  const int64_t widthBits = int64_t{width} * depth_;
  // The intersection lies inside the source's bounds: both offsets are >= 0.
  bitShift_ = static_cast<uint8_t>(offsetBits % 8);
  firstByte_ = static_cast<uint32_t>(offsetBits / 8);
  rowBytes_ = static_cast<uint32_t>((widthBits + 7) / 8);
  lastMask_ = static_cast<uint8_t>(0xFF << (8 - widthBits % 8));
  // One byte more than the source's row for the shift's look-ahead, and never
  // less than the bytes the shift reads.
  bufferSize_ = std::max(source_->BufferSize() + 1, firstByte_ + rowBytes_ + 1);
  started_ = false;
  ended_ = false;
  ready_ = 1;
  return 1;
}

void GRegionStage::ShiftRow(uint8_t* row) const {
  const uint8_t* src = row + firstByte_;
  if (bitShift_ == 0) {
    if (firstByte_ != 0) std::memmove(row, src, rowBytes_);
    return;
  }
  // In place from the left: byte i is written after bytes i and i + 1 of
  // src (at or right of i) have been read.
  const int back = 8 - bitShift_;
  for (uint32_t i = 0; i < rowBytes_; ++i)
    row[i] = static_cast<uint8_t>(((uint32_t{src[i]} << 8) | src[i + 1]) >> back);
}

int32_t GRegionStage::ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat, uint8_t& rows) {
  if (!ready_ || ended_) {
    length = 0;
    repeat = 0;
    return 0;
  }
  const uint32_t capacity = length;
  if (capacity < bufferSize_) return 1;
  if (!started_) {
    started_ = true;
    source_->SkipRows(topOffset_);
  }
  const int32_t result = source_->ProcessRow(out, y, length, repeat, rows);
  if (result != 0) return result;
  const int32_t top = int32_t{y} - topOffset_;
  y = static_cast<int16_t>(top);
  if (length == 0) return 0;
  if (top >= clippedHeight_) {
    // Past the bottom of the clip: the image ends here.
    ended_ = true;
    repeat = 0;
    length = 0;
    return 0;
  }
  if (top + repeat > clippedHeight_) repeat = static_cast<uint8_t>(clippedHeight_ - top);
  // The look-ahead byte past a short source row reads as 0, never as stale data.
  const uint32_t delivered = std::min(length, capacity);
  if (delivered < firstByte_ + rowBytes_ + 1)
    std::memset(out + delivered, 0, firstByte_ + rowBytes_ + 1 - delivered);
  if (leftOffset_ != 0) ShiftRow(out);
  if (lastMask_ != 0) out[rowBytes_ - 1] &= lastMask_;
  length = rowBytes_;
  return 0;
}
