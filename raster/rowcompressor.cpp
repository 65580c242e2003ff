#include "raster/rowcompressor.h"

#include <algorithm>

GRowCompressor::GRowCompressor(uint16_t alignment, int32_t invert)
    : alignment_(alignment == 0 ? uint16_t{1} : alignment), invert_(invert) {}

bool GRowCompressor::ComputeGeometry() {
  if (!source_) return false;
  const GRect bounds = source_->Bounds();
  const int32_t width = static_cast<int16_t>(bounds.right - bounds.left);
  const int64_t bits = int64_t{source_->BitsPerPixel()} * std::max(width, 0);
  rowBytes_ = static_cast<uint32_t>((bits + 7) / 8);
  const uint32_t rest = rowBytes_ % alignment_;
  pad_ = rest == 0 ? 0 : alignment_ - rest;
  // The encoders read row bytes from the buffer whatever the source wrote, so
  // it is never shorter than a row, and PackBits puts its pad filler behind it.
  rowBuffer_.assign(std::max<uint64_t>(source_->BufferSize(), uint64_t{rowBytes_} + pad_), 0);
  return true;
}

int32_t GRowCompressor::PullRow(int16_t& y, uint32_t& length, uint8_t& repeat, uint8_t& rows) {
  length = static_cast<uint32_t>(rowBuffer_.size());
  int32_t result = source_->ProcessRow(rowBuffer_.data(), y, length, repeat, rows);
  // The row buffer is ours, so enlarging it is our part of the protocol: the
  // generator's bigger output buffer would not help, and asking again with
  // the same buffer would never end.
  if (result == 1 && source_->BufferSize() > rowBuffer_.size()) {
    rowBuffer_.resize(source_->BufferSize(), 0);
    length = static_cast<uint32_t>(rowBuffer_.size());
    result = source_->ProcessRow(rowBuffer_.data(), y, length, repeat, rows);
  }
  if (result != 0) length = 0;
  return result;
}

int32_t GNullCompressor::Init() {
  if (!source_) {
    ready_ = 0;
    return 0;
  }
  ready_ = 1;
  return 1;
}

uint32_t GNullCompressor::BufferSize() const {
  return (source_ ? source_->BufferSize() : 0) + alignment_;
}

int32_t GNullCompressor::ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat,
                                    uint8_t& rows) {
  const uint32_t capacity = length;
  if (!source_) {
    length = 0;
    return 0;
  }
  if (capacity < BufferSize()) {
    length = 0;
    return 1;
  }
  // The source fills the caller's buffer directly; the pad needs room after it.
  uint32_t inner = capacity > alignment_ ? capacity - alignment_ : 0;
  length = inner;
  const int32_t result = source_->ProcessRow(out, y, length, repeat, rows);
  if (result != 0 || length == 0) return result;
  length = std::min(length, inner);
  if (invert_)
    for (uint32_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(~out[i]);
  while (length % alignment_ != 0) out[length++] = 0;
  return 0;
}
