// Stage throughput of resampling and halftoning on 600 dpi A4 rows (4960
// pixels): destination pixels per second, fed from an in-memory row so the
// stages' own cost shows. Halftoning is timed beside memcpy of its source
// row ("vs_memcpy"), the least any stage reading the row could cost.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bench/pairedtiming.h"
#include "raster/dithermatrix.h"
#include "raster/halftonestage.h"
#include "raster/rowconverterstage.h"

namespace {

constexpr int16_t kPageWidth = 4960;
constexpr int16_t kTall = 30000;  // more rows than any run pulls before it restarts

// Hands out one random row forever.
class EndlessRow : public GRasterStage {
 public:
  // The row size rounds up to whole bytes: 2480 pixels at 1 bit give (2480 + 7) / 8 = 310 bytes,
  // at 24 bits 7440. The product is computed as int, so 9920 * 8 = 79360 doesn't overflow int16_t.
  EndlessRow(int16_t width, uint8_t bpp) : width_(width), bpp_(bpp), row_((width * bpp + 7) / 8) {
    // A fixed seed gives the same bytes in every run, so results stay comparable.
    std::mt19937 random(5);
    for (auto& b : row_) b = static_cast<uint8_t>(random());
  }
  const std::vector<uint8_t>& Row() const { return row_; }
  // Ignores the incoming length, so the caller's buffer must hold at least BufferSize() bytes.
  int32_t ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat, uint8_t& rows) override {
    std::memcpy(out, row_.data(), row_.size());
    length = static_cast<uint32_t>(row_.size());
    y = 0;
    repeat = 1;
    rows = 1;
    return 0;
  }
  uint32_t BufferSize() const override { return static_cast<uint32_t>(row_.size()); }
  GRect Bounds() const override { return GRect{0, 0, width_, kTall}; }
  uint8_t BitsPerPixel() const override { return bpp_; }

 private:
  int16_t width_;
  uint8_t bpp_;
  std::vector<uint8_t> row_;
};

void Pull(benchmark::State& state, GRasterStage& stage, int64_t pixelsPerRow) {
  std::vector<uint8_t> out(stage.BufferSize());
  int16_t y;
  uint8_t repeat, rows;
  for (auto _ : state) {
    // ProcessRow takes length by reference and may overwrite it, so the full capacity is set again
    // before each call.
    uint32_t length = static_cast<uint32_t>(out.size());
    stage.ProcessRow(out.data(), y, length, repeat, rows);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * pixelsPerRow), benchmark::Counter::kIsRate);
}

// Rows of a 600 dpi A4 page per iteration.
void Halftone(benchmark::State& state, uint8_t bpp, uint8_t matrixWidth = 16) {
  constexpr int kRows = 16;
  EndlessRow source(kPageWidth, bpp);
  std::vector<uint8_t> cells(size_t{matrixWidth} * 16);
  // 97 is odd, so i * 97 modulo 256 runs through all 256 byte values before repeating: 0, 97, 194,
  // 35 and so on. A 16 x 16 matrix holds each value once; the 1008 cells of a 63-wide one hold
  // each three or four times.
  for (size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<uint8_t>(i * 97);
  GDitherMatrix matrix(matrixWidth, 16, cells.data(), 600, 0);
  GHalftoneStage stage(GRect{0, 0, kPageWidth, kTall}, &matrix, &FixedGray);
  stage.SetSource(&source);
  stage.Init();
  std::vector<uint8_t> out(stage.BufferSize());
  std::vector<uint8_t> copy(source.Row().size());
  int16_t y;
  uint8_t repeat, rows;
  // Each iteration times the memcpy block, then the stage block. Batching 16 rows per block
  // spreads the cost of the clock reads.
  PairedTiming(
      state, "memcpy",
      [&] {
        for (int r = 0; r < kRows; ++r) {
          uint32_t length = static_cast<uint32_t>(out.size());
          stage.ProcessRow(out.data(), y, length, repeat, rows);
          benchmark::DoNotOptimize(out.data());
        }
      },
      [&] {
        for (int r = 0; r < kRows; ++r) {
          // Copies the packed source row, so the reference shrinks with the depth: 4960 bytes at 8
          // bits, 2480 at 4 and 620 at 1.
          std::memcpy(copy.data(), source.Row().data(), copy.size());
          benchmark::DoNotOptimize(copy.data());
        }
      });
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRows * kPageWidth,
                                                  benchmark::Counter::kIsRate);
}

// Source and destination have the same height, so only their widths differ.
void Convert(benchmark::State& state, uint8_t bpp, int16_t sourceWidth) {
  EndlessRow source(sourceWidth, bpp);
  GRowConverterStage stage(GRect{0, 0, kPageWidth, kTall});
  stage.SetSource(&source);
  stage.Init();
  Pull(state, stage, kPageWidth);
}

void BM_Halftone8Bit(benchmark::State& state) { Halftone(state, 8); }
void BM_Halftone4Bit(benchmark::State& state) { Halftone(state, 4); }
void BM_Halftone1Bit(benchmark::State& state) { Halftone(state, 1); }
// 63 does not divide the page width: a row spans 78 whole matrix widths and 46 pixels more.
void BM_Halftone8BitMatrix63(benchmark::State& state) { Halftone(state, 8, 63); }
void BM_Enlarge8BitFrom150Dpi(benchmark::State& state) { Convert(state, 8, kPageWidth / 4); }
// 9920 still fits the int16_t width, whose limit is 32767.
void BM_Shrink8BitFrom1200Dpi(benchmark::State& state) { Convert(state, 8, kPageWidth * 2); }
void BM_Enlarge24BitFrom300Dpi(benchmark::State& state) { Convert(state, 24, kPageWidth / 2); }
void BM_Enlarge1BitFrom300Dpi(benchmark::State& state) { Convert(state, 1, kPageWidth / 2); }
// PairedTiming reports the stage's time through SetIterationTime, which counts only with
// UseManualTime; without it the memcpy would be timed too.
BENCHMARK(BM_Halftone8Bit)->UseManualTime();
BENCHMARK(BM_Halftone4Bit)->UseManualTime();
BENCHMARK(BM_Halftone1Bit)->UseManualTime();
BENCHMARK(BM_Halftone8BitMatrix63)->UseManualTime();
// Pull has no reference block, so the conversions use the library's own timing.
BENCHMARK(BM_Enlarge8BitFrom150Dpi);
BENCHMARK(BM_Shrink8BitFrom1200Dpi);
BENCHMARK(BM_Enlarge24BitFrom300Dpi);
BENCHMARK(BM_Enlarge1BitFrom300Dpi);

}  // namespace
