// The encoder jumps from change to change instead of counting byte by byte:
// 64 bytes of row and seed are compared into a bit mask, and each command
// takes up to 8 changed bytes from the next set bit, ending early at the first
// byte equal to the seed. The commands are the same as the byte count gives;
// the work per command is a few register operations without a branch on the
// data, so rows that differ everywhere (photos) do not pay a mispredicted
// branch per command.
#include "raster/deltarowcompressor.h"

#include <algorithm>

namespace {

constexpr uint32_t kMaxCommand = 8;
constexpr uint32_t kBlock = 64;
// The length prefix is 16 bits.
constexpr uint32_t kMaxPrefixed = 0xFFFF;

// Changed bytes from `at` (which differs) up to 8, stopping at the first equal one.
uint32_t ChangedCount(const uint8_t* row, const uint8_t* seed, uint32_t at, uint32_t n) {
  if (n - at >= kMaxCommand) {
    const uint32_t k = rowscan::FirstZeroByte(rowscan::Load64(row + at) ^ rowscan::Load64(seed + at));
    return std::min(k, kMaxCommand);
  }
  uint32_t count = 1;
  while (at + count < n && row[at + count] != seed[at + count]) ++count;
  return count;
}

// Writes the command byte and its offset continuation (`extra` bytes).
uint8_t* PutCommand(uint8_t* o, uint32_t count, uint32_t offset, uint32_t extra) {
  const uint8_t top = static_cast<uint8_t>((count - 1) << 5);
  if (offset < 31) {
    *o++ = static_cast<uint8_t>(top | offset);
    return o;
  }
  *o++ = static_cast<uint8_t>(top | 31);
  std::memset(o, 0xFF, extra - 1);
  o += extra - 1;
  *o++ = static_cast<uint8_t>((offset - 31) % 255);
  return o;
}

}  // namespace

int32_t GDeltaRowCompressor::Init() {
  if (!ComputeGeometry()) {
    ready_ = 0;
    return 0;
  }
  // A prefixed row states its length in 16 bits; rows that could outgrow it
  // cannot be sent this way, so the chain ends before this stage.
  if (lengthPrefix_ && MaxEncodedSize(rowBytes_) > kMaxPrefixed) {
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

// Command byte: count − 1 in the top 3 bits, offset in the low 5; offsets of
// 31 and more continue in 0xFF bytes and a final remainder byte.
bool GDeltaRowCompressor::EncodeRow(const uint8_t* row, GBoundedWriter& out) {
  if (!out.Ok()) return false;
  const uint8_t mask = invert_ ? 0xFF : 0x00;
  const uint64_t wideMask = invert_ ? ~uint64_t{0} : 0;
  const uint8_t* const seed = seed_.data();
  const uint32_t n = rowBytes_;
  uint8_t* o = out.Cursor();
  uint8_t* const end = o + out.Remaining();
  uint32_t lastEnd = 0;
  uint32_t at = 0;
  // Blocks of 64 bytes: the changed bytes as a bit mask, commands cut from it
  // in registers. A command that could reach past the block starts the next one.
  bool nearEnd = false;
  while (n - at >= kBlock && !nearEnd) {
    uint64_t changed = rowscan::DifferenceMask64(row + at, seed + at);
    uint32_t pos = 0;
    while (changed != 0) {
      const uint32_t skip = static_cast<uint32_t>(std::countr_zero(changed));
      pos += skip;
      if (pos + kMaxCommand > kBlock) break;
      changed >>= skip;
      const uint32_t count = std::min(static_cast<uint32_t>(std::countr_zero(~changed)), kMaxCommand);
      const uint32_t offset = at + pos - lastEnd;
      const uint32_t extra = offset < 31 ? 0 : 1 + (offset - 31) / 255;
      if (static_cast<uint32_t>(end - o) < 1 + extra + kMaxCommand) {
        nearEnd = true;  // the exact path below finishes from this command
        break;
      }
      o = PutCommand(o, count, offset, extra);
      // A whole word goes out; the bytes past `count` are overwritten by what follows.
      const uint64_t written = rowscan::Load64(row + at + pos) ^ wideMask;
      std::memcpy(o, &written, 8);
      o += count;
      pos += count;
      lastEnd = at + pos;
      changed >>= count;
    }
    at += changed == 0 ? kBlock : pos;
  }
  // The tail, and rows near the end of the buffer: command by command, exactly.
  bool fits = true;
  while ((at = rowscan::FindDifference(row, seed, at, n)) < n) {
    const uint32_t count = ChangedCount(row, seed, at, n);
    const uint32_t offset = at - lastEnd;
    const uint32_t extra = offset < 31 ? 0 : 1 + (offset - 31) / 255;
    if (static_cast<uint32_t>(end - o) < 1 + extra + count) {
      fits = false;
      break;
    }
    o = PutCommand(o, count, offset, extra);
    rowscan::CopyMasked(o, row + at, count, mask);
    o += count;
    at += count;
    lastEnd = at;
  }
  // Every byte up to the last command now matches the row; the rest already did.
  std::memcpy(seed_.data(), row, lastEnd);
  out.Advance(static_cast<uint32_t>(o - out.Cursor()));
  if (!fits) out.Fail();
  return out.Ok();
}

int32_t GDeltaRowCompressor::ProcessRow(uint8_t* out, int16_t& y, uint32_t& length,
                                        uint8_t& repeat, uint8_t& rows) {
  const uint32_t capacity = length;
  if (!source_ || !ready_) {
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
  if (lengthPrefix_) {
    const uint32_t body = writer.Size() - 2;
    out[0] = static_cast<uint8_t>(body & 0xFF);
    out[1] = static_cast<uint8_t>((body >> 8) & 0xFF);
  }
  length = writer.Size();
  return 0;
}
