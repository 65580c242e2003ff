// Whole images through the raster pipeline, built and pulled as a generator
// does: a 150 dpi gray photo enlarged to a 600 dpi A4 page and halftoned into
// PackBits, a 1-bit 600 dpi page clipped off its byte grid and sent
// unencoded, and a 24-bit photo (stored blue first, sent red first) into
// PackBits, timed beside the PackBits compressor alone on the same rows
// ("vs_packbits"). Rates are destination pixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/pairedtiming.h"
#include "raster/dithermatrix.h"
#include "raster/packbitscompressor.h"
#include "raster/rasterpipeline.h"
#include "raster/rowcompressor.h"
#include "pipeline/bitmap.h"
#include "pipeline/clip.h"

namespace {

GBitmap MakeImage(uint8_t bits, int16_t width, int16_t height) {
  GBitmapDescription d;
  d.bitsPerPixel = bits;
  d.rowAlignment = 4;
  d.bounds = GRect{0, 0, width, height};
  const uint32_t stride = GBitmapImp::StrideFor(GBitmapImp::RowBytesFor(bits, static_cast<uint32_t>(width)), 4);
  d.dataLength = stride * static_cast<uint32_t>(height);
  auto* data = new uint8_t[d.dataLength];
  std::mt19937 random(11);
  // A smooth gradient with noise: a photo, not a page of text.
  for (uint32_t i = 0; i < d.dataLength; ++i) data[i] = static_cast<uint8_t>((i % stride) / 8 + random() % 24);
  d.data = data;
  d.ownsData = 1;
  return GBitmap(d);
}

// Pulls the pipeline dry and answers the destination rows delivered.
int64_t PullAll(GRasterPipeline& pipeline, std::vector<uint8_t>& buffer, int32_t wanted) {
  int64_t delivered = 0;
  while (delivered < wanted) {
    buffer.resize(pipeline.BufferSize());
    int16_t y = 0;
    uint32_t length = static_cast<uint32_t>(buffer.size());
    uint8_t repeat = 0, rows = 0;
    if (pipeline.ProcessRow(buffer.data(), y, length, repeat, rows) != 0 || length == 0) break;
    delivered += int64_t{repeat} * rows;
  }
  return delivered;
}

void BM_HalftonedPhotoPage(benchmark::State& state) {
  const GBitmap photo = MakeImage(8, 1240, 1754);
  std::vector<uint8_t> cells(16 * 16);
  for (size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<uint8_t>((i * 97) % 255 + 1);
  GDitherMatrix matrix(16, 16, cells.data(), 600, 0);
  std::vector<uint8_t> buffer;
  int64_t pixels = 0;
  for (auto _ : state) {
    GRect destination{0, 0, 4960, 7016};
    GRasterPipeline pipeline(GRect{0, 0, 1240, 1754}, &destination, nullptr, photo, 2, 1, &matrix,
                             std::make_unique<GPackBitsCompressor>(1, 0), 0, &FixedGray);
    pixels += PullAll(pipeline, buffer, 7016) * 4960;
  }
  state.counters["Mpixel/s"] =
      benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
}

void BM_ClippedMonoPage(benchmark::State& state) {
  const GBitmap page = MakeImage(1, 4960, 7016);
  GClipToSingleRectangle clip(GRect{3, 0, 4950, 7000}, GClip::kNonZeroWinding, GClip::kInterior, 0);
  std::vector<uint8_t> buffer;
  int64_t pixels = 0;
  for (auto _ : state) {
    GRect destination{0, 0, 4960, 7016};
    GRasterPipeline pipeline(GRect{0, 0, 4960, 7016}, &destination, &clip, page, 2, 0, nullptr,
                             std::make_unique<GNullCompressor>(4, 0), 1, nullptr);
    pixels += PullAll(pipeline, buffer, 7000) * 4947;
  }
  state.counters["Mpixel/s"] =
      benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
}

// Hands out rows prepared in memory: the cheapest source a compressor can have.
class PreparedRows : public GRasterStage {
 public:
  PreparedRows(std::vector<std::vector<uint8_t>> rows, int16_t width, uint8_t bits)
      : rows_(std::move(rows)), width_(width), bits_(bits) {}
  int32_t ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat, uint8_t& rows) override {
    y = static_cast<int16_t>(next_);
    repeat = rows = 1;
    if (next_ >= rows_.size()) {
      length = 0;
      return 0;
    }
    const auto& row = rows_[next_++];
    std::memcpy(out, row.data(), row.size());
    length = static_cast<uint32_t>(row.size());
    return 0;
  }
  uint32_t BufferSize() const override { return static_cast<uint32_t>(rows_[0].size()); }
  GRect Bounds() const override { return GRect{0, 0, width_, static_cast<int16_t>(rows_.size())}; }
  uint8_t BitsPerPixel() const override { return bits_; }
  void Rewind() { next_ = 0; }

 private:
  std::vector<std::vector<uint8_t>> rows_;
  int16_t width_;
  uint8_t bits_;
  size_t next_ = 0;
};

// A smooth colour photo with noise, 24 bits stored blue first.
GBitmap MakeColourPhoto(int16_t width, int16_t height) {
  GBitmapDescription d;
  d.bitsPerPixel = 24;
  d.rowAlignment = 4;
  d.bounds = GRect{0, 0, width, height};
  const uint32_t stride = GBitmapImp::StrideFor(GBitmapImp::RowBytesFor(24, static_cast<uint32_t>(width)), 4);
  d.dataLength = stride * static_cast<uint32_t>(height);
  auto* data = new uint8_t[d.dataLength];
  std::mt19937 random(17);
  for (uint32_t i = 0; i < d.dataLength; ++i)
    data[i] = static_cast<uint8_t>((i % stride) / 21 + (i / stride) * 3 + random() % 5);
  d.data = data;
  d.ownsData = 1;
  return GBitmap(d);
}

void BM_ColourPhotoToPackBits(benchmark::State& state) {
  constexpr int16_t kWidth = 2480, kHeight = 64;  // 300 dpi A4 width
  const GBitmap photo = MakeColourPhoto(kWidth, kHeight);
  // The same rows as the pipeline delivers them, for PackBits alone.
  std::vector<std::vector<uint8_t>> converted(kHeight, std::vector<uint8_t>(size_t{kWidth} * 3));
  for (int16_t y = 0; y < kHeight; ++y) photo.GetSpan(converted[y], 0, kWidth, y, 3);
  PreparedRows prepared(converted, kWidth, 24);
  GPackBitsCompressor alone(4, 0);
  alone.SetSource(&prepared);
  alone.Init();
  std::vector<uint8_t> buffer(alone.BufferSize());
  int64_t pixels = 0;
  PairedTiming(
      state, "packbits",
      [&] {
        GRect destination{0, 0, kWidth, kHeight};
        GRasterPipeline pipeline(GRect{0, 0, kWidth, kHeight}, &destination, nullptr, photo, 3, 0, nullptr,
                                 std::make_unique<GPackBitsCompressor>(4, 0), 0, &FixedGray);
        pixels += PullAll(pipeline, buffer, kHeight) * kWidth;
      },
      [&] {
        prepared.Rewind();
        for (int r = 0; r < kHeight; ++r) {
          int16_t y = 0;
          uint32_t length = static_cast<uint32_t>(buffer.size());
          uint8_t repeat = 0, rows = 0;
          alone.ProcessRow(buffer.data(), y, length, repeat, rows);
          benchmark::DoNotOptimize(buffer.data());
        }
      });
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_HalftonedPhotoPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourPhotoToPackBits)->UseManualTime();
BENCHMARK(BM_ClippedMonoPage)->Unit(benchmark::kMillisecond);

}  // namespace
