// Row compressors are the last stage of a raster pipeline: they pull a row
// from the stage before and hand the generator the row in the printer
// language's encoding. Encoders write through a bounded cursor, so a row that
// does not fit makes the stage answer 1 (enlarge and ask again) instead of
// writing past the caller's buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "fonts/rasterstage.h"

class GRowCompressor : public GRasterStage {
 public:
  GRowCompressor(uint16_t alignment, int32_t invert);

  uint16_t Alignment() const { return alignment_; }
  bool Inverts() const { return invert_ != 0; }

 protected:
  // Row bytes and pad from the source's bounds and depth; false without a source.
  bool ComputeGeometry();
  // The source's row into rowBuffer_; returns the source's result code.
  int32_t PullRow(int16_t& y, uint32_t& length, uint8_t& repeat, uint8_t& rows);

  uint16_t alignment_;
  int32_t invert_;
  uint32_t rowBytes_ = 0;
  uint32_t pad_ = 0;
  std::vector<uint8_t> rowBuffer_;
};

// Output cursor that refuses to move past the end of its buffer.
class GBoundedWriter {
 public:
  GBoundedWriter(uint8_t* data, uint32_t capacity) : data_(data), capacity_(capacity) {}
  bool Put(uint8_t byte) {
    if (size_ >= capacity_) return ok_ = false;
    data_[size_++] = byte;
    return true;
  }
  uint8_t* At(uint32_t position) { return data_ + position; }
  uint32_t Size() const { return size_; }
  bool Ok() const { return ok_; }

 private:
  uint8_t* data_;
  uint32_t capacity_;
  uint32_t size_ = 0;
  bool ok_ = true;
};

// The row unencoded, optionally complemented, zero-padded to the alignment.
class GNullCompressor : public GRowCompressor {
 public:
  GNullCompressor(uint16_t alignment, int32_t invert) : GRowCompressor(alignment, invert) {}

  int32_t Init() override;
  int32_t ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat,
                     uint8_t& rows) override;
  uint32_t BufferSize() const override;
};
