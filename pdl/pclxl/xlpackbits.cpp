// The row is encoded in two parts so that a const row needs no padded copy:
// packets that start well before the row's end never look at its end, so they
// are encoded straight from the row; the last few hundred bytes are copied
// with the pad zeros behind them and encoded from there. The packets are those
// the row compressor makes of the padded row.
#include "pdl/pclxl/xlpackbits.h"

#include <algorithm>
#include <cstring>

#include "raster/packbitscompressor.h"

namespace {

// A packet reads at most 256 bytes past its start (a 127-byte literal ended
// by a run of 128); packets starting this far before the end never see it.
constexpr uint32_t kTail = 300;
// The largest packet: a header and 128 literals.
constexpr int32_t kMaxPacket = 129;
constexpr uint32_t kScratch = 4096;

uint32_t PadOf(size_t length) { return static_cast<uint32_t>((4 - length % 4) % 4); }

// Runs the encoder over the row and its pad. `space(room)` answers where the
// next packets may go (at least kMaxPacket bytes, or null to stop) and
// `took(n)` takes what was written there.
template <class Space, class Took>
void EncodeRow(const uint8_t* row, uint32_t length, Space space, Took took) {
  const uint32_t pad = PadOf(length);
  auto run = [&](const uint8_t* bytes, uint32_t n, uint32_t stop, uint32_t& at) {
    while (at < stop) {
      uint32_t room = 0;
      uint8_t* out = space(room);
      if (out == nullptr) return false;
      took(GPackBitsCompressor::EncodePackets(bytes, n, at, stop, 0, out, room));
    }
    return true;
  };
  uint32_t at = 0;
  const uint32_t direct = pad == 0 ? length : (length > kTail ? length - kTail : 0);
  if (!run(row, length, direct, at) || pad == 0) return;
  uint8_t tail[kTail + 4];
  const uint32_t rest = length - at;
  std::memcpy(tail, row + at, rest);
  std::memset(tail + rest, 0, pad);
  uint32_t tailAt = 0;
  run(tail, rest + pad, rest + pad, tailAt);
}

// Writes through a scratch buffer: for streams whose buffer cannot hold a packet.
uint32_t WriteThroughScratch(XLStream* s, const uint8_t* row, uint32_t length) {
  uint8_t scratch[kScratch];
  uint32_t size = 0;
  EncodeRow(
      row, length,
      [&](uint32_t& room) {
        room = kScratch;
        return scratch;
      },
      [&](uint32_t n) {
        XLWriteBytes(s, scratch, n);
        size += n;
      });
  return size;
}

}  // namespace

uint32_t XLPackBitsSize(const uint8_t* row, size_t length) {
  if (length > 0xFFFFFFFFu - 4) return 0xFFFFFFFFu;
  uint8_t scratch[kScratch];
  uint64_t size = 0;
  EncodeRow(
      row, static_cast<uint32_t>(length),
      [&](uint32_t& room) {
        room = kScratch;
        return scratch;
      },
      [&](uint32_t n) { size += n; });
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

uint32_t XLWritePackBits(XLStream* s, uint32_t limit, const uint8_t* row, size_t length) {
  if (length > 0xFFFFFFFFu - 4) {
    XLSetError(s, kXLCountTooLarge);
    return 0;
  }
  const auto n = static_cast<uint32_t>(length);
  // Sized first only when the limit can be reached at all.
  if (limit != 0 && GPackBitsCompressor::MaxEncodedSize(n, PadOf(n)) >= limit) {
    const uint32_t size = XLPackBitsSize(row, n);
    if (size >= limit) return 0;
  }
  if (XLStreamError(s) != kXLNoError) return XLPackBitsSize(row, n);
  if (s->size < kMaxPacket) return WriteThroughScratch(s, row, n);
  uint32_t size = 0;
  EncodeRow(
      row, n,
      [&](uint32_t& room) {
        int32_t free = 0;
        uint8_t* out = XLReserve(s, kMaxPacket, free);
        room = static_cast<uint32_t>(free);
        return out;
      },
      [&](uint32_t written) {
        XLCommit(s, static_cast<int32_t>(written));
        size += written;
      });
  return size;
}
