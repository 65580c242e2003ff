// Row compressors in MB/s of input rows: a document page (mostly white, text
// strips), a photo (smooth colour with noise) and noise (rows that adaptive
// compression sends unencoded) at 600 dpi. Each compressor is timed beside
// memcpy of the same rows ("vs_memcpy"); JPEG beside libjpeg-turbo driven
// directly.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <jpeglib.h>

#include "bench/pairedtiming.h"
#include "raster/adaptivecompressor.h"
#include "raster/deltarowcompressor.h"
#include "raster/jpegcompressor.h"
#include "raster/packbitscompressor.h"
#include "raster/rowcompressor.h"

namespace {

constexpr int16_t kWidth = 5100;  // letter width at 600 dpi
constexpr int16_t kRows = 64;

using Rows = std::vector<std::vector<uint8_t>>;

// Starts from white rows and draws on the first 10 of every 16, so 40 of the 64 rows hold text and
// 24 stay blank.
Rows DocumentRows(int bytesPerPixel) {
  std::mt19937 random(5);
  Rows rows(kRows, std::vector<uint8_t>(size_t(kWidth) * bytesPerPixel, 0xFF));
  for (int y = 0; y < kRows; ++y) {
    if (y % 16 >= 10) continue;  // line gaps
    // Positions are bytes, not pixels: 12-byte marks every 37 bytes between 600-byte margins,
    // about three bytes in four black. At three bytes a pixel a mark is only 4 pixels wide.
    for (size_t x = 600; x + 40 < rows[y].size() - 600; x += 37)
      for (int k = 0; k < 12; ++k) rows[y][x + k] = (random() & 3) ? 0x00 : 0xFF;
  }
  return rows;
}

// A slow ramp along the row and down the page plus noise of 0 to 4, wrapping at 256. Byte 70 of
// row 2 is 10 + 6 + noise, so 16 to 20.
Rows PhotoRows(int bytesPerPixel) {
  std::mt19937 random(9);
  Rows rows(kRows, std::vector<uint8_t>(size_t(kWidth) * bytesPerPixel));
  for (int y = 0; y < kRows; ++y)
    for (size_t i = 0; i < rows[y].size(); ++i)
      rows[y][i] = static_cast<uint8_t>((i / 7 + y * 3 + random() % 5) & 0xFF);
  return rows;
}

// Cycles through its rows; with a limit it ends after that many rows.
class CyclingSource : public GRasterStage {
 public:
  // Keeps a reference to the rows, not a copy, so they must outlive the source.
  CyclingSource(const Rows& rows, uint8_t bpp, int16_t height) : rows_(rows), bpp_(bpp), height_(height) {}
  // On entry length is the room in out, on return the bytes written. A buffer too small for the
  // row returns 1 with length unchanged; the end of the page returns 0 with length 0.
  int32_t ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat,
                     uint8_t& rows) override {
    y = static_cast<int16_t>(next_);
    if (next_ >= height_) {
      length = 0;
      return 0;
    }
    const auto& row = rows_[next_++ % rows_.size()];
    if (length < row.size()) return 1;
    std::memcpy(out, row.data(), row.size());
    length = static_cast<uint32_t>(row.size());
    repeat = rows = 1;
    return 0;
  }
  uint32_t BufferSize() const override { return static_cast<uint32_t>(rows_[0].size()); }
  GRect Bounds() const override { return GRect{0, 0, kWidth, height_}; }
  uint8_t BitsPerPixel() const override { return bpp_; }
  void Rewind() { next_ = 0; }

 private:
  const Rows& rows_;
  uint8_t bpp_;
  int16_t height_;
  int32_t next_ = 0;
};

template <class Compressor>
void RowLoop(benchmark::State& state, Compressor& compressor, const Rows& rows) {
  // 32767 is the largest int16_t, so a pass of 64 rows does not run into the end of the page.
  CyclingSource source(rows, 8, 32767);
  compressor.SetSource(&source);
  compressor.Init();
  // Sized only after SetSource and Init, so the compressor has its source when it is asked for its
  // buffer size.
  std::vector<uint8_t> out(compressor.BufferSize());
  std::vector<uint8_t> copy(rows[0].size());
  int16_t y = 0;
  uint8_t repeat = 0, count = 0;
  PairedTiming(
      state, "memcpy",
      [&] {
        // Only the source goes back to row 0. Init is not called again, so whatever a compressor
        // carries from row to row runs on into the next pass.
        source.Rewind();
        for (int r = 0; r < kRows; ++r) {
          // ProcessRow takes length by reference, so the full capacity must be set again before
          // each row.
          uint32_t length = static_cast<uint32_t>(out.size());
          compressor.ProcessRow(out.data(), y, length, repeat, count);
          benchmark::DoNotOptimize(out.data());
        }
      },
      [&] {
        for (const auto& row : rows) {
          std::memcpy(copy.data(), row.data(), row.size());
          benchmark::DoNotOptimize(copy.data());
        }
      });
  // Rates count uncompressed input, 64 * 5100 = 326400 bytes an iteration, whatever size the
  // output has.
  state.SetBytesProcessed(int64_t(state.iterations()) * kRows * rows[0].size());
}

// Each page is a function-local static, built on first use and shared by the benchmarks. It lives
// until the program exits, as the references held by CyclingSource need.
const Rows& Document() {
  static const Rows rows = DocumentRows(1);
  return rows;
}
const Rows& Photo8() {
  static const Rows rows = PhotoRows(1);
  return rows;
}
const Rows& Photo24() {
  static const Rows rows = PhotoRows(3);
  return rows;
}
const Rows& Document24() {
  static const Rows rows = DocumentRows(3);
  return rows;
}
const Rows& Noise8() {
  static const Rows rows = [] {
    std::mt19937 random(13);
    Rows noise(kRows, std::vector<uint8_t>(kWidth));
    for (auto& row : noise)
      for (auto& b : row) b = static_cast<uint8_t>(random());
    return noise;
  }();
  return rows;
}
const Rows& Rows24(int64_t which) { return which == 0 ? Document24() : Photo24(); }
// Any argument other than 0 or 1 selects noise.
const Rows& Rows8(int64_t which) { return which == 0 ? Document() : which == 1 ? Photo8() : Noise8(); }

void BM_Memcpy(benchmark::State& state) {
  const Rows& rows = Rows8(state.range(0));
  std::vector<uint8_t> out(rows[0].size());
  for (auto _ : state)
    for (const auto& row : rows) {
      std::memcpy(out.data(), row.data(), row.size());
      benchmark::DoNotOptimize(out.data());
    }
  state.SetBytesProcessed(int64_t(state.iterations()) * kRows * rows[0].size());
}

void BM_Null(benchmark::State& state) {
  GNullCompressor c(4, 0);
  RowLoop(state, c, Rows8(state.range(0)));
}
void BM_PackBits(benchmark::State& state) {
  GPackBitsCompressor c(4, 0);
  RowLoop(state, c, Rows8(state.range(0)));
}
void BM_DeltaRow(benchmark::State& state) {
  GDeltaRowCompressor c(4, 0, 1);
  RowLoop(state, c, Rows8(state.range(0)));
}
void BM_Adaptive(benchmark::State& state) {
  GAdaptiveCompressor c(4, 0);
  RowLoop(state, c, Rows8(state.range(0)));
}

void BM_JpegCompressor(benchmark::State& state) {
  const Rows& rows = Rows24(state.range(0));
  // The limit equals the number of rows, so the source reports its end after one image of 64 rows.
  CyclingSource source(rows, 24, kRows);
  GJPEGCompressor compressor(4, 0);
  compressor.SetSource(&source);
  // As large as the raw image, 15300 * 64 = 979200 bytes.
  std::vector<uint8_t> out(rows[0].size() * kRows);
  for (auto _ : state) {
    // Each iteration compresses a whole new image: the source is rewound before Init, and the
    // output is set again before the single ProcessRow call.
    source.Rewind();
    compressor.Init();
    compressor.SetOutput(out.data(), static_cast<uint32_t>(out.size()));
    int16_t y;
    // The output capacity goes in through SetOutput, so length starts at 0 here.
    uint32_t length = 0;
    uint8_t repeat, count;
    compressor.ProcessRow(out.data(), y, length, repeat, count);
    benchmark::DoNotOptimize(length);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kRows * rows[0].size());
}

void BM_RawLibjpeg(benchmark::State& state) {
  const Rows& rows = Rows24(state.range(0));
  for (auto _ : state) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    // The error manager must be in place before jpeg_create_compress, which reports its own
    // failures through it.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    // A null buffer and zero size make jpeg_mem_dest allocate the output itself and enlarge it as
    // needed; the caller has to free it.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = kWidth;
    cinfo.image_height = kRows;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Reads in_color_space to choose its defaults, so it comes after the image fields. It also
    // resets the quality, so jpeg_set_quality must follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    for (const auto& row : rows) {
      // libjpeg's row pointers are not const, but compression only reads the samples.
      JSAMPROW p = const_cast<uint8_t*>(row.data());
      jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    benchmark::DoNotOptimize(size);
    // The buffer is not released by jpeg_destroy_compress; without this call every iteration would
    // leak one image.
    free(buffer);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kRows * rows[0].size());
}

}  // namespace

// Argument 0: document page, 1: photo, 2: noise.
BENCHMARK(BM_Memcpy)->Arg(0)->Arg(1)->Arg(2);
// These four run through RowLoop and PairedTiming, hence manual time; the plain memcpy and JPEG
// benchmarks use the library's own clock.
BENCHMARK(BM_Null)->Arg(0)->Arg(1)->Arg(2)->UseManualTime();
BENCHMARK(BM_PackBits)->Arg(0)->Arg(1)->Arg(2)->UseManualTime();
BENCHMARK(BM_DeltaRow)->Arg(0)->Arg(1)->Arg(2)->UseManualTime();
BENCHMARK(BM_Adaptive)->Arg(0)->Arg(1)->Arg(2)->UseManualTime();
// The JPEG benchmarks take 24-bit rows, which exist only as document and photo, so there is no
// argument 2.
BENCHMARK(BM_JpegCompressor)->Arg(0)->Arg(1);
BENCHMARK(BM_RawLibjpeg)->Arg(0)->Arg(1);
