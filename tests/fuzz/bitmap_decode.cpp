// Bitmaps from applications and spool files: run-length and LZW data, raw
// pixels of any stated geometry and stored bodies are decoded and read row by
// row in every kind; nothing may be read or written outside the buffers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pipeline/bitmap.h"
#include "pipeline/rastergraphic.h"
#include "pipeline/rledecode.h"
#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwobjectio.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  uint32_t Long() { return Word() | uint32_t{Word()} << 16; }
  const uint8_t* Rest() const { return data_ + std::min(pos_, size_); }
  size_t RestSize() const { return size_ - std::min(pos_, size_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Reads the first and last rows in every kind, at both ends of the row and
// at a chosen column, into a buffer of exactly the stated length. Spans are
// kept short so that every input runs quickly.
// Rows at each end: enough to cross a segment or a short image's middle.
constexpr uint32_t kEndRows = 3;

void ReadRows(const GBitmap& bitmap, Input& in) {
  if (bitmap.IsEmpty()) return;
  GRect box = bitmap.GetBounds();
  uint32_t width = box.right > box.left ? static_cast<uint32_t>(box.right - box.left) : 0;
  uint32_t height = box.bottom > box.top ? static_cast<uint32_t>(box.bottom - box.top) : 0;
  const uint32_t span = std::min<uint32_t>(width, 300);
  std::vector<uint8_t> out;
  for (uint32_t r = 0; r < std::min<uint32_t>(height, 2 * kEndRows); ++r) {
    uint32_t row = r < kEndRows ? r : height - 1 - (r - kEndRows);
    for (int32_t kind = 0; kind < 5; ++kind) {
      uint32_t x0 = width > 0 ? in.Byte() % width : 0;
      for (auto [a, b] : {std::pair{0u, span}, std::pair{width - span, width}, std::pair{x0, x0 + 1 + in.Byte()}}) {
        uint32_t length = bitmap.GetBody()->SpanLength(a, b, kind);
        out.assign(length, 0);
        uint32_t n = bitmap.GetSpan(out, a, b, row, kind);
        if (n > length) __builtin_trap();
      }
    }
  }
}

GBitmapDescription Describe(Input& in, int32_t compression) {
  static const uint8_t kDepths[] = {1, 4, 8, 16, 24, 32, 2, 0};
  GBitmapDescription d;
  uint8_t flags = in.Byte();
  d.bitsPerPixel = kDepths[flags & 7];
  d.planes = (flags & 0x08) != 0 ? 3 : ((flags & 0x10) != 0 ? 2 : 1);
  d.bottomUp = (flags >> 5) & 1;
  d.mirror = (flags >> 6) & 1;
  d.rgbOrder = flags >> 7;
  int16_t width = static_cast<int16_t>(in.Word() % 512);
  int16_t height = static_cast<int16_t>(in.Byte());
  int16_t left = static_cast<int16_t>(in.Byte() % 8) - 4;
  d.bounds = GRect{left, 0, static_cast<int16_t>(left + width), height};
  d.rowAlignment = in.Byte() % 9;
  uint8_t layout = in.Byte();
  d.bitFields = layout & 1;
  if (d.bitFields != 0) {
    for (uint32_t& mask : d.masks) mask = in.Long();
  }
  if ((layout & 2) != 0) {
    d.rowsPerSegment = in.Byte();
    d.segmentIncrement = in.Byte();
  }
  d.compression = compression;
  d.ownsData = 0;
  d.data = in.Rest();
  d.dataLength = static_cast<uint32_t>(in.RestSize());
  return d;
}

void Exercise(const GBitmap& bitmap, Input& in) {
  ReadRows(bitmap, in);
  GBitmap reduced = bitmap.ReduceToPalette();
  ReadRows(reduced, in);
  GBitmap expanded;
  if (bitmap.Expand(expanded) != 0) ReadRows(expanded, in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Input in(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0: {  // run-length data, 4 or 8 bits
      GBitmapDescription d = Describe(in, 0);
      d.bitsPerPixel = (data[0] & 0x80) != 0 ? 4 : 8;
      d.planes = 1;
      d.compression = d.bitsPerPixel == 4 ? 1 : 2;
      d.rowsPerSegment = 0;
      Exercise(GBitmap(d), in);
      break;
    }
    case 1:  // raw pixels of any stated geometry
      Exercise(GBitmap(Describe(in, 0)), in);
      break;
    case 2:  // LZW data
      Exercise(GBitmap(Describe(in, 3)), in);
      break;
    case 3: {  // the decoder alone, into exactly the stated rows
      uint32_t depth = (in.Byte() & 1) != 0 ? 4 : 8;
      uint32_t width = 1 + in.Byte();
      uint32_t height = 1 + in.Byte() % 64;
      uint32_t stride = (width * depth + 7) / 8 + in.Byte() % 4;
      std::vector<uint8_t> out(size_t{stride} * height);
      DecodeRunLength(std::span<const uint8_t>(in.Rest(), in.RestSize()), out, depth, width, height, stride);
      break;
    }
    default: {  // stored bitmaps and raster graphics
      RWMemorySource source(std::span<const uint8_t>(in.Rest(), in.RestSize()));
      RWbistream stream(source);
      stream.SetClassFilter([](RWClassID id) { return id == 551 || id == 552 || id == 553 || id == 53 || id == 604; });
      RWCollectable* object = RWReadObject(stream);
      Input rest(data, size);
      if (auto* bitmap = dynamic_cast<GBitmap*>(object)) Exercise(*bitmap, rest);
      if (auto* raster = dynamic_cast<GRasterGraphic*>(object)) Exercise(raster->GetImage(), rest);
      RWDisposeUnheld(object);
      break;
    }
  }
  return 0;
}
