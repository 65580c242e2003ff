// Images through the whole raster pipeline: bitmaps of every depth the stages
// take, areas reaching outside the image, destinations that shrink, enlarge
// or invert, clips, halftoning with matrices of any size, and each row
// compressor. Every pull gets a buffer of exactly the size the pipeline asks
// for, so any write past it is caught.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "raster/adaptivecompressor.h"
#include "raster/deltarowcompressor.h"
#include "raster/dithermatrix.h"
#include "raster/jpegcompressor.h"
#include "raster/packbitscompressor.h"
#include "raster/rasterpipeline.h"
#include "raster/rowcompressor.h"
#include "pipeline/bitmap.h"
#include "pipeline/clip.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  int16_t Signed(int range) { return static_cast<int16_t>(Byte() % (2 * range + 1) - range); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

constexpr uint32_t kMaxPulls = 4096;
// Destination rows past twice the tallest source only repeat what the first
// ones reached (the matrices are shorter still), at a cost per row.
constexpr int32_t kMaxRows = 128;

GBitmap MakeBitmap(Input& in) {
  static const uint8_t kDepths[] = {1, 4, 8, 24};
  GBitmapDescription d;
  d.bitsPerPixel = kDepths[in.Byte() & 3];
  const int16_t width = static_cast<int16_t>(1 + in.Byte() % 96);
  const int16_t height = static_cast<int16_t>(1 + in.Byte() % 64);
  d.bounds = GRect{0, 0, width, height};
  d.rowAlignment = static_cast<uint8_t>(1u << (in.Byte() % 3));
  const uint8_t flags = in.Byte();
  d.bottomUp = flags & 1;
  d.mirror = (flags >> 1) & 1;
  const uint32_t rowBytes = (uint32_t{d.bitsPerPixel} * width + 7) / 8;
  const uint32_t stride = (rowBytes + d.rowAlignment - 1) / d.rowAlignment * d.rowAlignment;
  // Sometimes short data: the rows past it cannot be read.
  uint32_t length = stride * height;
  if ((flags & 4) != 0) length = length * in.Byte() / 256;
  auto* pixels = new uint8_t[std::max<uint32_t>(length, 1)];
  const uint8_t seed = in.Byte();
  for (uint32_t i = 0; i < length; ++i) pixels[i] = static_cast<uint8_t>(seed + i * 37 + (i >> 3) * in.Byte());
  d.data = pixels;
  d.dataLength = length;
  d.ownsData = 1;
  if (d.bitsPerPixel <= 8 && (flags & 8) != 0) {
    std::vector<GRGBColor> colours;
    const uint32_t count = in.Byte() % 20;
    for (uint32_t i = 0; i < count; ++i) colours.emplace_back(in.Byte(), in.Byte(), in.Byte(), 255);
    d.palette = new GPaletteTable(colours);
  }
  return GBitmap(d);
}

std::unique_ptr<GDitherMatrix> MakeMatrix(Input& in) {
  const uint8_t width = static_cast<uint8_t>(in.Byte() % 72);
  const uint8_t height = static_cast<uint8_t>(in.Byte() % 20);
  std::vector<uint8_t> cells(size_t{width} * height + 1);
  for (uint8_t& c : cells) c = in.Byte();
  return std::make_unique<GDitherMatrix>(width, height, cells.data(), 600, 0);
}

// Clip edges near the destination's, so that clips mostly cut something.
GRect NearRect(Input& in, const GRect& d) {
  return GRect{static_cast<int16_t>(d.left + in.Signed(12)), static_cast<int16_t>(d.top + in.Signed(12)),
               static_cast<int16_t>(d.right + in.Signed(12)), static_cast<int16_t>(d.bottom + in.Signed(12))};
}

std::unique_ptr<GClip> MakeClip(Input& in, const GRect& destination) {
  switch (in.Byte() % 7) {
    case 5:
    case 6:
      return std::make_unique<GClipToSingleRectangle>(NearRect(in, destination), 0, 1, 0);
    case 0:
      return nullptr;
    case 1:
      return std::make_unique<GClipToPage>();
    case 2:
      return std::make_unique<GClipToRectangle>(
          std::vector<GRect>{GRect{in.Signed(120), in.Signed(120), in.Signed(300), in.Signed(300)},
                             GRect{in.Signed(120), in.Signed(120), in.Signed(300), in.Signed(300)}},
          in.Byte() % 2, 1, 0);
    default:
      return std::make_unique<GClipToSingleRectangle>(
          GRect{in.Signed(120), in.Signed(120), in.Signed(300), in.Signed(300)}, in.Byte() % 4 == 0 ? 1 : 0, 1, 0);
  }
}

std::unique_ptr<GRasterStage> MakeCompressor(Input& in, GJPEGCompressor*& jpeg) {
  const uint16_t alignment = static_cast<uint16_t>(in.Byte() % 5);
  const int32_t invert = in.Byte() & 1;
  switch (in.Byte() % 7) {
    case 0:
      return nullptr;
    case 1:
      return std::make_unique<GNullCompressor>(alignment, invert);
    case 2:
      return std::make_unique<GPackBitsCompressor>(alignment, invert);
    case 3:
      return std::make_unique<GDeltaRowCompressor>(alignment, invert, in.Byte() & 1);
    case 4:
      return std::make_unique<GAdaptiveCompressor>(alignment, invert);
    case 5: {
      auto compressor = std::make_unique<GJPEGCompressor>(alignment, invert);
      jpeg = compressor.get();
      return compressor;
    }
    default:
      return std::make_unique<GNullCompressor>(4, 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const GBitmap bitmap = MakeBitmap(in);
  const GRect bounds = bitmap.GetBounds();
  const GRect area{static_cast<int16_t>(in.Signed(4) + in.Byte() % (bounds.right + 1)),
                   static_cast<int16_t>(in.Signed(4) + in.Byte() % (bounds.bottom + 1)),
                   static_cast<int16_t>(in.Signed(4) + bounds.right - in.Byte() % (bounds.right + 1) / 2),
                   static_cast<int16_t>(in.Signed(4) + bounds.bottom - in.Byte() % (bounds.bottom + 1) / 2)};
  const int16_t left = in.Signed(100);
  const int16_t top = in.Signed(100);
  int32_t width = in.Signed(20) + in.Byte();
  int32_t height = std::min<int32_t>(in.Signed(20) + in.Byte(), kMaxRows);
  switch (in.Byte() % 4) {
    case 0:  // device size: a crop, or a clip on unscaled rows
      width = area.right - area.left;
      height = area.bottom - area.top;
      break;
    case 1: {  // whole multiples of the area; tall factors on short areas
      width = (area.right - area.left) * (1 + in.Byte() % 4);
      const int32_t rows = area.bottom - area.top;
      const int32_t factor = 1 + in.Byte() % 40;
      height = rows * (rows > 0 ? std::clamp(kMaxRows / rows, 1, factor) : factor);
      break;
    }
    default:
      break;
  }
  GRect destination{left, top, static_cast<int16_t>(left + width), static_cast<int16_t>(top + height)};
  const std::unique_ptr<GClip> clip = MakeClip(in, destination);
  const std::unique_ptr<GDitherMatrix> matrix = (in.Byte() & 3) != 0 ? MakeMatrix(in) : nullptr;
  const int32_t kind = in.Byte() % 6;
  const int32_t mode = in.Byte() % 4;
  const int32_t force = in.Byte() % 3;
  GJPEGCompressor* jpeg = nullptr;
  std::unique_ptr<GRasterStage> compressor = MakeCompressor(in, jpeg);
  static const GGrayFunction kGray[] = {nullptr, &FixedGray, &WeightedGray, &TableGray};
  static const GGrayState kState;
  GGrayFunction gray = kGray[in.Byte() % 4];

  GRasterPipeline pipeline(area, &destination, clip.get(), bitmap, kind, mode, matrix.get(), std::move(compressor),
                           force, gray, &kState);
  std::vector<uint8_t> jpegOut;
  if (jpeg != nullptr && pipeline.GetSource() == jpeg) {
    jpegOut.resize(in.Byte() * 64u + 16u);
    jpeg->SetOutput(jpegOut.data(), static_cast<uint32_t>(jpegOut.size()));
  }

  // Pull until the destination's rows are out, the pipeline ends, or the
  // pull budget is spent (a resampler alone never ends).
  const int32_t wanted = std::max<int32_t>(int32_t{destination.bottom} - destination.top, 0);
  int32_t delivered = 0;
  std::vector<uint8_t> buffer;
  for (uint32_t pull = 0; pull < kMaxPulls && delivered < wanted + 2; ++pull) {
    uint32_t capacity = pipeline.BufferSize();
    buffer.assign(capacity, 0);
    int16_t y = 0;
    uint32_t length = capacity;
    uint8_t repeat = 0, rows = 0;
    const int32_t result = pipeline.ProcessRow(buffer.data(), y, length, repeat, rows);
    if (length > capacity && !(jpeg != nullptr && pipeline.GetSource() == jpeg)) __builtin_trap();
    if (result == 1) {
      // The size it asked for did not fit: a stage reports too small a buffer.
      if (pipeline.BufferSize() <= capacity) break;
      continue;
    }
    if (length == 0) break;
    delivered += std::max<int32_t>(repeat, 1) * std::max<int32_t>(rows, 1);
  }
  return 0;
}
