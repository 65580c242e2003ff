/*
 * Compresses raster rows by writing only the bytes that differ from the row before, which is kept
 * in seed_. Init sizes and zeroes that seed, so it has to succeed before rows are processed.
 * ProcessRow pulls a row, EncodeRow compares it with the seed while bringing the seed up to date,
 * and EmitCommand writes each run of changed bytes.
 */
#include "fonts/deltarowcompressor.h"

namespace {

// Command byte: count − 1 in the top 3 bits, offset in the low 5; offsets of
// 31 and more continue in 0xFF bytes and a final remainder byte.
void EmitCommand(GBoundedWriter& out, const uint8_t* row, uint32_t first, uint32_t count,
                 uint32_t offset, uint8_t mask) {
  // Count must be 1 to 8 to fit the 3 bits: 3 bytes at offset 5 give 0x40 | 5 = 0x45.
  const uint8_t top = static_cast<uint8_t>((count - 1) << 5);
  if (offset < 31) {
    out.Put(static_cast<uint8_t>(top | offset));
  } else {
    out.Put(static_cast<uint8_t>(top | 31));
    // The remainder byte is written even when 0, since it ends the chain: offset 31 gives 0,
    // offset 300 leaves 269 and gives 0xFF, 14.
    uint32_t rest = offset - 31;
    for (; rest >= 255; rest -= 255) out.Put(0xFF);
    out.Put(static_cast<uint8_t>(rest));
  }
  for (uint32_t i = 0; i < count; ++i) out.Put(row[first + i] ^ mask);
}

}  // namespace

int32_t GDeltaRowCompressor::Init() {
  if (!ComputeGeometry()) {
    ready_ = 0;
    return 0;
  }
  seed_.assign(rowBytes_, 0);
  ready_ = 1;
  return 1;
}

uint32_t GDeltaRowCompressor::BufferSize() const {
  return MaxEncodedSize(rowBytes_) + (lengthPrefix_ ? 2 : 0);
}

bool GDeltaRowCompressor::EncodeRow(const uint8_t* row, GBoundedWriter& out) {
  // Comparison and seed use the raw bytes; the mask flips only what is written.
  const uint8_t mask = invert_ ? 0xFF : 0x00;
  uint32_t offset = 0;
  uint32_t pending = 0;
  uint32_t first = 0;
  for (uint32_t i = 0; i < rowBytes_ && out.Ok(); ++i) {
    if (row[i] == seed_[i]) {
      if (pending != 0) {
        EmitCommand(out, row, first, pending, offset, mask);
        pending = 0;
        offset = 0;
      }
      ++offset;
      continue;
    }
    if (pending++ == 0) first = i;
    // A full run is flushed at once, and the next command starts right behind it at offset 0.
    if (pending == 8) {
      EmitCommand(out, row, first, pending, offset, mask);
      pending = 0;
      offset = 0;
    }
    seed_[i] = row[i];
  }
  if (pending != 0) EmitCommand(out, row, first, pending, offset, mask);
  return out.Ok();
}

int32_t GDeltaRowCompressor::ProcessRow(uint8_t* out, int16_t& y, uint32_t& length,
                                        uint8_t& repeat, uint8_t& rows) {
  // On entry length is the room in out, on return the bytes written, so the room is saved before
  // PullRow changes it.
  const uint32_t capacity = length;
  if (!source_) {
    length = 0;
    return 0;
  }
  // Checked before pulling: a half-encoded row would leave the seed changed.
  if (capacity < BufferSize()) {
    length = 0;
    return 1;
  }
  const int32_t result = PullRow(y, length, repeat, rows);
  if (result != 0 || length == 0) return result;
  GBoundedWriter writer(out, capacity);
  if (lengthPrefix_) {
    writer.Put(0);
    writer.Put(0);
  }
  if (!EncodeRow(rowBuffer_.data(), writer)) {
    length = 0;
    return 1;
  }
  // The prefix leaves out its own 2 bytes and goes low byte first: a body of 300 gives 0x2C, 0x01.
  if (lengthPrefix_) {
    const uint32_t body = writer.Size() - 2;
    out[0] = static_cast<uint8_t>(body & 0xFF);
    out[1] = static_cast<uint8_t>((body >> 8) & 0xFF);
  }
  length = writer.Size();
  return 0;
}
