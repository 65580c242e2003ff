// PackBits (the TIFF run-length scheme). Runs are judged on the bytes as they
// are written, so an inverted row and its zero pad never merge into a wrong
// repeat packet.
#pragma once

#include "raster/rowcompressor.h"

class GPackBitsCompressor : public GRowCompressor {
 public:
  GPackBitsCompressor(uint16_t alignment, int32_t invert) : GRowCompressor(alignment, invert) {}

  int32_t Init() override;
  int32_t ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat,
                     uint8_t& rows) override;
  uint32_t BufferSize() const override;

  // Encodes `count` bytes of `row` (complemented when `invert`) and `pad` zero
  // bytes; false when `out` was too small. `row` must have room for `pad`
  // more bytes: the pad is staged there so runs can cross into it.
  static bool Encode(uint8_t* row, uint32_t count, uint32_t pad, bool invert, GBoundedWriter& out);
  // The packets of bytes [at, stop) of the n bytes at `row` (complemented by
  // `mask`; runs may look ahead up to n) into `out`. Stops before a packet
  // that does not fit `capacity`; answers the bytes written and moves `at` to
  // the next packet's start, so a later call continues the same packets.
  // Every packet start sees the same bytes ahead, so the packets never depend
  // on where a call stopped.
  static uint32_t EncodePackets(const uint8_t* row, uint32_t n, uint32_t& at, uint32_t stop, uint8_t mask,
                                uint8_t* out, uint32_t capacity);
  // Largest output for `count` row bytes and `pad` pad bytes.
  static uint32_t MaxEncodedSize(uint32_t count, uint32_t pad);

  // Encodes the given row the way ProcessRow would (used by the adaptive
  // compressor); `row` has room for the pad behind its row bytes.
  bool EncodeRow(uint8_t* row, GBoundedWriter& out) const {
    return Encode(row, rowBytes_, pad_, invert_ != 0, out);
  }
};
