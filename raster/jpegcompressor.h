// One baseline JPEG stream (quality 95) for a whole image, through libjpeg:
// colour from 24-bit rows, gray from 8-bit rows without a palette.
//
// All state is per object: two printers rendering at once never share a write
// position. Output goes to the buffer given with SetOutput, within its
// capacity, or, without one, to a buffer the compressor owns and grows. An
// image that overflows, ends early or that the library rejects is abandoned
// and reported with length 0.
//
// libjpeg reports errors by longjmp. Every libjpeg call is made from a small
// trampoline in the .cpp whose frame holds only trivially destructible state,
// so no destructor is ever skipped.
#pragma once

#include <memory>
#include <vector>

#include "raster/rowcompressor.h"

struct GJpegState;

class GJPEGCompressor : public GRowCompressor {
 public:
  GJPEGCompressor(uint16_t alignment, int32_t invert);
  ~GJPEGCompressor() override;

  int32_t Init() override;
  // Pulls every row and answers the whole image at once: length = TotalBytes.
  int32_t ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat,
                     uint8_t& rows) override;
  uint32_t BufferSize() const override { return 0; }
  const GPaletteTable* Palette() const override { return nullptr; }

  // Caller's buffer and its capacity; null writes into the compressor's own.
  void SetOutput(uint8_t* buffer, uint32_t capacity);
  uint32_t TotalBytes() const { return total_; }
  // The compressed bytes (the caller's buffer or the compressor's own).
  const uint8_t* Data() const { return external_ ? external_ : owned_.data(); }

  // Destination callbacks (called from the trampolines).
  bool Write(const uint8_t* data, uint32_t count);

 private:
  void Abandon();

  std::unique_ptr<GJpegState> state_;
  int32_t done_ = 0;
  int32_t started_ = 0;
  uint16_t nextRow_ = 0;
  uint32_t height_ = 0;
  uint8_t* external_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t total_ = 0;
  std::vector<uint8_t> owned_;
};
