// Bitmap row reading and run-length decoding. Row reading of each depth is
// timed beside memcpy of the same stored bytes ("vs_memcpy"); gray rows also
// report pixels per second. Run-length decoding is megabytes per second of
// decoded 8-bit and 4-bit data.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bench/pairedtiming.h"
#include "pipeline/bitmap.h"
#include "pipeline/rledecode.h"

namespace {

constexpr int16_t kWidth = 5100;  // a letter page at 600 dpi
constexpr int16_t kHeight = 64;

// Fills the whole buffer, row padding included, from a generator with a fixed seed, so every run
// reads the same pixels. The buffer comes from new[] and is not deleted here; ownsData is set on
// the description instead.
GBitmap MakeImage(uint8_t bits, int32_t mirror = 0) {
  GBitmapDescription d;
  d.bitsPerPixel = bits;
  d.rowAlignment = 4;
  d.bounds = GRect{0, 0, kWidth, kHeight};
  d.mirror = mirror;
  // The 4 here must equal rowAlignment above, as dataLength is worked out from this stride.
  uint32_t stride = GBitmapImp::StrideFor(GBitmapImp::RowBytesFor(bits, kWidth), 4);
  d.dataLength = stride * kHeight;
  auto* data = new uint8_t[d.dataLength];
  std::mt19937 random(7);
  for (uint32_t i = 0; i < d.dataLength; ++i) data[i] = static_cast<uint8_t>(random());
  d.data = data;
  d.ownsData = 1;
  return GBitmap(d);
}

// Every row of the image per iteration, beside memcpy of its stored rows.
void ReadRows(benchmark::State& state, uint8_t bits, int32_t kind, uint32_t x0, int32_t mirror = 0,
              GGrayFunction gray = nullptr) {
  GBitmap image = MakeImage(bits, mirror);
  if (gray != nullptr) image.SetGrayFunction(gray);
  const uint32_t rowBytes = GBitmapImp::RowBytesFor(bits, kWidth);
  // Must be worked out as in MakeImage, because the memcpy side steps through the stored rows with
  // it.
  const uint32_t stride = GBitmapImp::StrideFor(rowBytes, 4);
  // Both buffers are allocated once, ahead of the timed lambdas, so allocation is not measured.
  // This one takes three bytes a pixel, 5100 * 3 = 15300.
  std::vector<uint8_t> out(size_t{kWidth} * 3);
  std::vector<uint8_t> copy(rowBytes);
  PairedTiming(
      state, "memcpy",
      [&] {
        // DoNotOptimize keeps the call's result alive, and ClobberMemory makes the compiler treat
        // the bytes written to out as read, so the work cannot be dropped.
        for (uint32_t row = 0; row < kHeight; ++row) benchmark::DoNotOptimize(image.GetSpan(out, x0, kWidth, row, kind));
        benchmark::ClobberMemory();
      },
      [&] {
        for (uint32_t row = 0; row < kHeight; ++row) {
          // Steps by stride but copies only rowBytes, leaving out the padding at the end of each
          // row.
          std::memcpy(copy.data(), image.GetData() + size_t{row} * stride, rowBytes);
          benchmark::DoNotOptimize(copy.data());
        }
        benchmark::ClobberMemory();
      });
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kHeight,
                                                benchmark::Counter::kIsRate);
  // Counts the pixels from x0 to the right edge: 5100 a row from 0, 5097 when the start is 3.
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kHeight * (kWidth - x0),
                                                  benchmark::Counter::kIsRate);
}

void BM_Rows1Bit(benchmark::State& state) { ReadRows(state, 1, 2, 0); }
// Pixel 3 lies inside the first byte, so output pixels do not line up with stored bytes as they do
// from pixel 0.
void BM_Rows1BitUnaligned(benchmark::State& state) { ReadRows(state, 1, 2, 3); }
void BM_Rows8Bit(benchmark::State& state) { ReadRows(state, 8, 2, 0); }
// This and the next two read the same 24-bit image and differ only in kind (3, 2, 0), so their
// times can be compared directly.
void BM_Rows24BitColour(benchmark::State& state) { ReadRows(state, 24, 3, 0); }
void BM_Rows24BitAsStored(benchmark::State& state) { ReadRows(state, 24, 2, 0); }
void BM_Rows24BitGray(benchmark::State& state) { ReadRows(state, 24, 0, 0); }
void BM_Rows24BitWeightedGray(benchmark::State& state) { ReadRows(state, 24, 0, 0, 0, &WeightedGray); }
void BM_Rows24BitMirrored(benchmark::State& state) { ReadRows(state, 24, 2, 0, 1); }
void BM_Rows32Bit(benchmark::State& state) { ReadRows(state, 32, 2, 0); }
void BM_Rows32BitGray(benchmark::State& state) { ReadRows(state, 32, 0, 0); }
void BM_Rows16Bit(benchmark::State& state) { ReadRows(state, 16, 2, 0); }
// With manual time the library takes its times, and the rates above, from SetIterationTime instead
// of its own clock.
BENCHMARK(BM_Rows1Bit)->UseManualTime();
BENCHMARK(BM_Rows1BitUnaligned)->UseManualTime();
BENCHMARK(BM_Rows8Bit)->UseManualTime();
BENCHMARK(BM_Rows24BitColour)->UseManualTime();
BENCHMARK(BM_Rows24BitAsStored)->UseManualTime();
BENCHMARK(BM_Rows24BitGray)->UseManualTime();
BENCHMARK(BM_Rows24BitWeightedGray)->UseManualTime();
BENCHMARK(BM_Rows24BitMirrored)->UseManualTime();
BENCHMARK(BM_Rows32Bit)->UseManualTime();
BENCHMARK(BM_Rows32BitGray)->UseManualTime();
BENCHMARK(BM_Rows16Bit)->UseManualTime();

// Scan-like run-length data: runs of one colour and literal stretches.
std::vector<uint8_t> RunLengthPage(int depth, uint32_t width, uint32_t height) {
  std::mt19937 random(11);
  std::vector<uint8_t> in;
  for (uint32_t y = 0; y < height; ++y) {
    uint32_t x = 0;
    while (x < width) {
      // Draws 3 to 62 pixels, cut to what is left of the row so that x ends exactly on width. The
      // count therefore fits in one byte.
      uint32_t n = std::min<uint32_t>(width - x, 3 + random() % 60);
      // About two in three stretches are runs, stored as a count and a value byte; the others are
      // literals, stored as 0, a count and the data.
      if (random() % 3 != 0) {
        in.push_back(static_cast<uint8_t>(n));
        in.push_back(static_cast<uint8_t>(random()));
      } else {
        in.push_back(0);
        in.push_back(static_cast<uint8_t>(n));
        // At depth 4 two pixels share a byte, rounded up: 7 pixels take 4 bytes.
        size_t bytes = depth == 8 ? n : (n + 1) / 2;
        for (size_t i = 0; i < bytes; ++i) in.push_back(static_cast<uint8_t>(random()));
        // Literal data is padded to an even length: 5 pixels at depth 8 take 5 bytes and one zero.
        if (bytes % 2 != 0) in.push_back(0);
      }
      x += n;
    }
    // The pair 0, 0 ends a row; the pair 0, 1 after the loop ends the bitmap.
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
    // Clearing is inside the timed loop, so its cost is part of the reported rate.
    std::fill(out.begin(), out.end(), 0);
    benchmark::DoNotOptimize(DecodeRunLength(in, out, depth, width, height, stride));
  }
  // Counts decoded bytes, row padding included, not the length of the compressed input.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stride) * height);
}

void BM_RunLength8(benchmark::State& state) { Decode(state, 8); }
void BM_RunLength4(benchmark::State& state) { Decode(state, 4); }
BENCHMARK(BM_RunLength8);
BENCHMARK(BM_RunLength4);

}  // namespace
