// Bitmap row reading and run-length decoding: rows per second for 1, 8 and
// 24 bits per pixel (colour and gray), and megabytes per second of decoded
// 8-bit and 4-bit run-length data.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pipeline/bitmap.h"
#include "pipeline/rledecode.h"

namespace {

constexpr int16_t kWidth = 5100;  // a letter page at 600 dpi
constexpr int16_t kHeight = 64;

GBitmap MakeImage(uint8_t bits, int32_t mirror = 0) {
  GBitmapDescription d;
  d.bitsPerPixel = bits;
  d.rowAlignment = 4;
  d.bounds = GRect{0, 0, kWidth, kHeight};
  d.mirror = mirror;
  uint32_t stride = GBitmapImp::StrideFor(GBitmapImp::RowBytesFor(bits, kWidth), 4);
  d.dataLength = stride * kHeight;
  auto* data = new uint8_t[d.dataLength];
  std::mt19937 random(7);
  for (uint32_t i = 0; i < d.dataLength; ++i) data[i] = static_cast<uint8_t>(random());
  d.data = data;
  d.ownsData = 1;
  return GBitmap(d);
}

void ReadRows(benchmark::State& state, uint8_t bits, int32_t kind, uint32_t x0, int32_t mirror = 0) {
  GBitmap image = MakeImage(bits, mirror);
  std::vector<uint8_t> out(size_t{kWidth} * 3);
  uint32_t row = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(image.GetSpan(out, x0, kWidth, row, kind));
    row = (row + 1) % kHeight;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Rows1Bit(benchmark::State& state) { ReadRows(state, 1, 2, 0); }
void BM_Rows1BitUnaligned(benchmark::State& state) { ReadRows(state, 1, 2, 3); }
void BM_Rows8Bit(benchmark::State& state) { ReadRows(state, 8, 2, 0); }
void BM_Rows24BitColour(benchmark::State& state) { ReadRows(state, 24, 3, 0); }
void BM_Rows24BitGray(benchmark::State& state) { ReadRows(state, 24, 0, 0); }
void BM_Rows24BitMirrored(benchmark::State& state) { ReadRows(state, 24, 2, 0, 1); }
void BM_Rows32Bit(benchmark::State& state) { ReadRows(state, 32, 2, 0); }
BENCHMARK(BM_Rows1Bit);
BENCHMARK(BM_Rows1BitUnaligned);
BENCHMARK(BM_Rows8Bit);
BENCHMARK(BM_Rows24BitColour);
BENCHMARK(BM_Rows24BitGray);
BENCHMARK(BM_Rows24BitMirrored);
BENCHMARK(BM_Rows32Bit);

// Scan-like run-length data: runs of one colour and literal stretches.
std::vector<uint8_t> RunLengthPage(int depth, uint32_t width, uint32_t height) {
  std::mt19937 random(11);
  std::vector<uint8_t> in;
  for (uint32_t y = 0; y < height; ++y) {
    uint32_t x = 0;
    while (x < width) {
      uint32_t n = std::min<uint32_t>(width - x, 3 + random() % 60);
      if (random() % 3 != 0) {
        in.push_back(static_cast<uint8_t>(n));
        in.push_back(static_cast<uint8_t>(random()));
      } else {
        in.push_back(0);
        in.push_back(static_cast<uint8_t>(n));
        size_t bytes = depth == 8 ? n : (n + 1) / 2;
        for (size_t i = 0; i < bytes; ++i) in.push_back(static_cast<uint8_t>(random()));
        if (bytes % 2 != 0) in.push_back(0);
      }
      x += n;
    }
    in.push_back(0);
    in.push_back(0);
  }
  in.push_back(0);
  in.push_back(1);
  return in;
}

void Decode(benchmark::State& state, int depth) {
  const uint32_t width = 2550, height = 256;
  std::vector<uint8_t> in = RunLengthPage(depth, width, height);
  uint32_t stride = GBitmapImp::StrideFor(GBitmapImp::RowBytesFor(depth, width), 4);
  std::vector<uint8_t> out(size_t{stride} * (height + 1));
  for (auto _ : state) {
    std::fill(out.begin(), out.end(), 0);
    benchmark::DoNotOptimize(DecodeRunLength(in, out, depth, width, height, stride));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stride) * height);
}

void BM_RunLength8(benchmark::State& state) { Decode(state, 8); }
void BM_RunLength4(benchmark::State& state) { Decode(state, 4); }
BENCHMARK(BM_RunLength8);
BENCHMARK(BM_RunLength4);

}  // namespace
