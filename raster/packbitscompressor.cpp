// The encoder produces exactly the packets of the byte-wise state machine
// (begin, one byte pending, literal, literal ending in a pair, repeat), but
// decides a packet at a time:
// - at a packet start, a run of two or more equal bytes is a repeat packet of
//   up to 128 bytes;
// - otherwise a literal packet runs up to the first three equal bytes whose
//   first two still fit in its 128 literals; the run starting there is the
//   next repeat packet. Without such a triple the literal takes 128 bytes (or
//   what is left).
#include "raster/packbitscompressor.h"

#include <algorithm>

namespace {

constexpr uint32_t kMaxPacket = 128;

// The wide scan costs more than most literals of text rows are long: the first
// eight positions are looked at a word at a time before it.
uint32_t FindTripleNear(const uint8_t* p, uint32_t from, uint32_t end, const uint8_t* limit) {
  if (from < end && p + from + 10 <= limit) {
    const uint64_t a = rowscan::Load64(p + from);
    const uint64_t b = rowscan::Load64(p + from + 1);
    const uint64_t c = rowscan::Load64(p + from + 2);
    const uint32_t k = rowscan::FirstZeroByte((a ^ b) | (b ^ c));
    if (k < 8) return from + k < end ? from + k : end;
    from += 8;
  }
  return rowscan::FindTriple(p, from, end, limit);
}

}  // namespace

uint32_t GPackBitsCompressor::EncodePackets(const uint8_t* row, uint32_t n, uint32_t& at, uint32_t stop,
                                            uint8_t mask, uint8_t* out, uint32_t capacity) {
  const uint8_t* limit = row + n;
  uint8_t* o = out;
  uint8_t* const end = out + capacity;
  uint32_t i = at;
  if (stop > n) stop = n;
  // Writes the repeat packet of the run at i.
  auto repeat = [&] {
    if (end - o < 2) return false;
    const uint32_t run = rowscan::RunLength(row + i, std::min(n - i, kMaxPacket), limit);
    o[0] = static_cast<uint8_t>(1 - static_cast<int>(run));
    o[1] = static_cast<uint8_t>(row[i] ^ mask);
    o += 2;
    i += run;
    return true;
  };
  while (i < stop) {
    const uint32_t left = n - i;
    if (left >= 2 && row[i] == row[i + 1]) {
      if (!repeat()) break;
      continue;
    }
    // A triple at j ends the literal when j + 1 is at most its 128th byte;
    // the run from j is then the next packet.
    uint32_t literal = std::min(left, kMaxPacket);
    bool triple = false;
    if (left >= 4) {
      const uint32_t tripleEnd = std::min(i + kMaxPacket - 1, n - 2);
      const uint32_t j = FindTripleNear(row, i + 1, tripleEnd, limit);
      if (j < tripleEnd) {
        literal = j - i;
        triple = true;
      }
    }
    if (static_cast<uint32_t>(end - o) < literal + 1) break;
    *o++ = static_cast<uint8_t>(literal - 1);
    rowscan::CopyMasked(o, row + i, literal, mask, limit, end);
    o += literal;
    i += literal;
    // A repeat that does not fit starts the next call: its run is a packet
    // start there too.
    if (triple && !repeat()) break;
  }
  at = i;
  return static_cast<uint32_t>(o - out);
}

bool GPackBitsCompressor::Encode(uint8_t* row, uint32_t count, uint32_t pad, bool invert,
                                 GBoundedWriter& out) {
  if (!out.Ok()) return false;
  const uint8_t mask = invert ? 0xFF : 0x00;
  // Pad bytes are written uncomplemented: stage them as what complements to 0.
  if (pad != 0) std::memset(row + count, mask, pad);
  const uint32_t n = count + pad;
  uint32_t at = 0;
  out.Advance(EncodePackets(row, n, at, n, mask, out.Cursor(), out.Remaining()));
  if (at < n) out.Fail();
  return out.Ok();
}

uint32_t GPackBitsCompressor::MaxEncodedSize(uint32_t count, uint32_t pad) {
  // Every literal packet adds a header; one that is not full (128 bytes) is
  // either the last packet or cut short by a repeat of three or more, which
  // saves at least that byte. So the output never exceeds n + ceil(n / 128).
  // The usual size (row bytes + (row bytes + 126) / 127, + 2 with a pad) is
  // that or more, except for a few short rows whose pad splits off into a
  // packet of its own (127 row bytes and 2 pad bytes take 131 bytes).
  const uint32_t n = count + pad;
  const uint32_t bound = n + (n + 127) / 128;
  const uint32_t usual = count + (count + 126) / 127 + (pad != 0 ? 2 : 0);
  return std::max(bound, usual);
}

int32_t GPackBitsCompressor::Init() {
  if (!ComputeGeometry()) {
    ready_ = 0;
    return 0;
  }
  ready_ = 1;
  return 1;
}

uint32_t GPackBitsCompressor::BufferSize() const { return MaxEncodedSize(rowBytes_, pad_); }

int32_t GPackBitsCompressor::ProcessRow(uint8_t* out, int16_t& y, uint32_t& length,
                                        uint8_t& repeat, uint8_t& rows) {
  const uint32_t capacity = length;
  if (!source_) {
    length = 0;
    return 0;
  }
  // Checked before pulling, so a row is never lost to a short buffer.
  if (capacity < BufferSize()) {
    length = 0;
    return 1;
  }
  const int32_t result = PullRow(y, length, repeat, rows);
  if (result != 0 || length == 0) return result;
  GBoundedWriter writer(out, capacity);
  if (!EncodeRow(rowBuffer_.data(), writer)) {
    length = 0;
    return 1;
  }
  length = writer.Size();
  return 0;
}
