// LZW decoding of outside data (older DEVMODE blobs, compressed bitmaps): never
// writes past the room it is given, whatever the code stream holds.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/lzwcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the output room (as a bitmap's stated length would).
  // The room is the end of one buffer made once, so a write past it still
  // leaves the allocation.
  constexpr size_t kMostRoom = 0xFFFF * 4;
  static const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kMostRoom]);
  size_t room = (static_cast<size_t>(data[0]) << 8 | data[1]) * 4;
  RWBufferSink sink(buffer.get() + kMostRoom - room, room);
  GBitInputStream bits(std::span<const uint8_t>(data + 2, size - 2));
  GLzwCodec codec;
  codec.Decode(bits, sink);
  if (sink.Position() > room) __builtin_trap();
  return 0;
}
