/*
 * Compresses small synthetic images and checks the resulting streams by decoding them with
 * libjpeg. Rows go into a test row source, the compressor pulls them during a single ProcessRow
 * call, and the stream is then taken from its own buffer or from one supplied by the caller. JPEG
 * is lossy, so pixels are compared within a tolerance, while failures must show as a length of
 * zero. Each run follows the same order: SetSource, Init, SetOutput where a caller's buffer is
 * used, then the pull.
 */
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "core/palette.h"
#include "raster/jpegcompressor.h"
#include "tests/raster/compressors/rowsource.h"

namespace {

// The pixels mean something only when `ok` is true; the dimensions may already be filled in when
// decoding fails later.
struct Decoded {
  bool ok = false;
  uint32_t width = 0;
  uint32_t height = 0;
  Bytes pixels;
};

// `manager` has to stay the first member: libjpeg hands back a pointer to it, and the error
// handler casts that pointer to the whole struct to reach `jump`.
struct DecodeError {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its default handler ends the process.
// Jumping back to the setjmp turns a fatal decoding error into an ordinary false result.
extern "C" void DecodeErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<DecodeError*>(cinfo->err)->jump, 1);
}

// Decodes through libjpeg's decompressor; kept free of C++ objects across setjmp.
bool DecodeInto(const uint8_t* data, size_t size, uint8_t* pixels, size_t capacity,
                uint32_t* width, uint32_t* height, J_COLOR_SPACE space, int components) {
  jpeg_decompress_struct cinfo;
  DecodeError error;
  // The error manager must be in place before jpeg_create_decompress, which can already report
  // errors through it.
  cinfo.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = DecodeErrorExit;
  // setjmp answers 0 when called directly and 1 when DecodeErrorExit jumps here, so this branch
  // cleans up after a fatal error in any later libjpeg call.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  // A stream of the other kind than expected is a failure.
  if (cinfo.num_components != components) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // The header read sets a default output colour space, so the choice must come after it and
  // before decompression starts.
  cinfo.out_color_space = space;
  jpeg_start_decompress(&cinfo);
  *width = cinfo.output_width;
  *height = cinfo.output_height;
  const size_t stride = size_t(cinfo.output_width) * components;
  while (cinfo.output_scanline < cinfo.output_height) {
    // Checks the end of the coming row before libjpeg writes it, since the dimensions come from
    // the stream and may exceed what the caller allowed for.
    if ((cinfo.output_scanline + 1) * stride > capacity) {
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
    JSAMPROW row = pixels + cinfo.output_scanline * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  // Has to be read before the decompressor is destroyed. A progressive stream counts as a failure
  // even though its pixels were decoded.
  const bool baseline = cinfo.progressive_mode == FALSE;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return baseline;
}

// Allocates room for maxPixels, then resizes to the decoded dimensions. If decoding fails before
// they are known, they stay 0 and the pixels end up empty.
Decoded Decode(const uint8_t* data, size_t size, uint32_t maxPixels, bool gray = false) {
  Decoded d;
  const int components = gray ? 1 : 3;
  d.pixels.resize(size_t(maxPixels) * components);
  d.ok = DecodeInto(data, size, d.pixels.data(), d.pixels.size(), &d.width, &d.height,
                    gray ? JCS_GRAYSCALE : JCS_RGB, components);
  d.pixels.resize(size_t(d.width) * d.height * components);
  return d;
}

// A smooth RGB gradient that JPEG keeps within a few levels.
Bytes GradientRow(int width, int y) {
  Bytes row(size_t(width) * 3);
  for (int x = 0; x < width; ++x) {
    // Stays free of wraparound up to 64 pixels, where the last value is 63 * 4 = 252. A wider row
    // would jump back to 0, and that sharp edge would compress far less faithfully. The same limit
    // applies to y.
    row[x * 3] = static_cast<uint8_t>(x * 4);
    row[x * 3 + 1] = static_cast<uint8_t>(y * 4);
    row[x * 3 + 2] = 128;
  }
  return row;
}

// Compares only the common length, and answers 0 if either side is empty, so callers must first
// check that decoding succeeded.
int MaxDifference(const Bytes& a, const Bytes& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

struct JpegRun {
  int32_t result = 0;
  uint32_t length = 0;
  uint8_t repeat = 0;
};

// Pulls once and keeps the result, length and repeat. The tests read the stream from Data() or the
// SetOutput buffer, not from the single byte passed as destination.
JpegRun RunOnce(GJPEGCompressor& compressor) {
  JpegRun run;
  int16_t y = 0;
  uint8_t rows = 0;
  uint8_t unused = 0;
  run.result = compressor.ProcessRow(&unused, y, run.length, run.repeat, rows);
  return run;
}

TEST(JPEGCompressor, RepeatedRowsDecodeToTheImage) {
  const int width = 40, height = 24;
  std::vector<TestRow> rows;
  Bytes image;
  for (int y = 0; y < height; y += 3) {
    // Each source row stands for three image rows, so y = 0, 3, ..., 21 gives eight entries that
    // cover all 24 rows. The expected image spells out the repeats.
    rows.push_back({GradientRow(width, y), 3, 1});
    for (int k = 0; k < 3; ++k) {
      const Bytes r = GradientRow(width, y);
      image.insert(image.end(), r.begin(), r.end());
    }
  }
  TestRowSource source(width, height, 24, rows);
  GJPEGCompressor compressor(4, 0);
  compressor.SetSource(&source);
  ASSERT_EQ(compressor.Init(), 1);
  const JpegRun run = RunOnce(compressor);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.repeat, 1);
  ASSERT_GT(run.length, 0u);
  // The whole stream arrives in one pull, so its length equals the total.
  EXPECT_EQ(run.length, compressor.TotalBytes());
  const Decoded d = Decode(compressor.Data(), run.length, width * height);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.width, uint32_t(width));
  EXPECT_EQ(d.height, uint32_t(height));
  EXPECT_LE(MaxDifference(d.pixels, image), 8);
  // Done: further pulls deliver nothing.
  EXPECT_EQ(RunOnce(compressor).length, 0u);
}

// An 8-bit gray source (a 24-bit bitmap read as gray) gives a one-component
// stream that decodes back to the gray levels.
TEST(JPEGCompressor, GrayRowsDecodeToTheImage) {
  const int width = 48, height = 20;
  std::vector<TestRow> rows;
  Bytes image;
  for (int y = 0; y < height; ++y) {
    Bytes row(width);
    // The largest level is 47 * 4 + 19 = 207, so the gradient does not wrap within a byte.
    for (int x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(x * 4 + y);
    rows.push_back({row});
    image.insert(image.end(), row.begin(), row.end());
  }
  TestRowSource source(width, height, 8, rows);
  GJPEGCompressor compressor(4, 0);
  compressor.SetSource(&source);
  ASSERT_EQ(compressor.Init(), 1);
  const JpegRun run = RunOnce(compressor);
  EXPECT_EQ(run.result, 0);
  ASSERT_GT(run.length, 0u);
  // Asking for gray makes decoding fail unless the stream has exactly one component.
  const Decoded d = Decode(compressor.Data(), run.length, width * height, true);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.width, uint32_t(width));
  EXPECT_EQ(d.height, uint32_t(height));
  EXPECT_LE(MaxDifference(d.pixels, image), 8);
}

// Indexed 8-bit rows carry palette indexes, not gray levels.
class IndexedSource : public TestRowSource {
 public:
  using TestRowSource::TestRowSource;
  // Supplying a palette is what sets this source apart from the plain 8-bit one, whose rows are
  // accepted as gray.
  const GPaletteTable* Palette() const override { return &palette_; }

 private:
  GPaletteTable palette_;
};

TEST(JPEGCompressor, FailuresReportLengthZero) {
  // 4 bits per pixel: the library rejects it.
  {
    // Sixteen pixels of 4 bits fill 8 bytes. Init still succeeds; the failure appears only at the
    // pull, as length 0 with result 0.
    TestRowSource source(16, 4, 4, {{Bytes(8, 1)}, {Bytes(8, 1)}, {Bytes(8, 1)}, {Bytes(8, 1)}});
    GJPEGCompressor compressor(1, 0);
    compressor.SetSource(&source);
    ASSERT_EQ(compressor.Init(), 1);
    const JpegRun run = RunOnce(compressor);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.length, 0u);
  }
  // 8-bit palette indexes.
  {
    IndexedSource source(16, 4, 8, {{Bytes(16, 1)}, {Bytes(16, 1)}, {Bytes(16, 1)}, {Bytes(16, 1)}});
    GJPEGCompressor compressor(1, 0);
    compressor.SetSource(&source);
    ASSERT_EQ(compressor.Init(), 1);
    EXPECT_EQ(RunOnce(compressor).length, 0u);
  }
  // The source ends two rows early.
  {
    // The source announces four rows but holds two, so the image cannot be completed.
    TestRowSource source(16, 4, 24, {{GradientRow(16, 0)}, {GradientRow(16, 1)}});
    GJPEGCompressor compressor(1, 0);
    compressor.SetSource(&source);
    ASSERT_EQ(compressor.Init(), 1);
    EXPECT_EQ(RunOnce(compressor).length, 0u);
  }
  // The caller's buffer is too small: nothing is written past its capacity.
  {
    const int width = 64, height = 64;
    std::vector<TestRow> rows;
    for (int y = 0; y < height; ++y) rows.push_back({GradientRow(width, y)});
    TestRowSource source(width, height, 24, rows);
    GJPEGCompressor compressor(1, 0);
    compressor.SetSource(&source);
    ASSERT_EQ(compressor.Init(), 1);
    // The compressor is told of 200 bytes only. The 64 bytes behind them keep their fill value
    // unless something writes past the capacity.
    Bytes buffer(200 + 64, 0xA5);
    compressor.SetOutput(buffer.data(), 200);
    EXPECT_EQ(RunOnce(compressor).length, 0u);
    for (size_t i = 200; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xA5) << i;
  }
}

TEST(JPEGCompressor, TwoImagesAtOnceKeepTheirOwnOutput) {
  const int width = 32, height = 16;
  std::vector<TestRow> rowsA, rowsB;
  for (int y = 0; y < height; ++y) {
    rowsA.push_back({GradientRow(width, y)});
    rowsB.push_back({Bytes(size_t(width) * 3, 200)});
  }
  TestRowSource sourceA(width, height, 24, rowsA), sourceB(width, height, 24, rowsB);
  GJPEGCompressor a(1, 0), b(1, 0);
  a.SetSource(&sourceA);
  b.SetSource(&sourceB);
  ASSERT_EQ(a.Init(), 1);
  ASSERT_EQ(b.Init(), 1);
  Bytes outA(width * height * 3 + 1024), outB(width * height * 3 + 1024);
  a.SetOutput(outA.data(), static_cast<uint32_t>(outA.size()));
  b.SetOutput(outB.data(), static_cast<uint32_t>(outB.size()));
  // Both compressors are set up before either runs, and they run in reverse order, so output state
  // shared between them would mix up the two images.
  const JpegRun runB = RunOnce(b);
  const JpegRun runA = RunOnce(a);
  ASSERT_GT(runA.length, 0u);
  ASSERT_GT(runB.length, 0u);
  const Decoded da = Decode(outA.data(), runA.length, width * height);
  const Decoded db = Decode(outB.data(), runB.length, width * height);
  ASSERT_TRUE(da.ok);
  ASSERT_TRUE(db.ok);
  // A flat colour survives JPEG almost unchanged, so the tolerance is tighter than the gradient's.
  EXPECT_LE(MaxDifference(db.pixels, Bytes(db.pixels.size(), 200)), 2);
  Bytes imageA;
  for (auto& r : rowsA) imageA.insert(imageA.end(), r.bytes.begin(), r.bytes.end());
  EXPECT_LE(MaxDifference(da.pixels, imageA), 8);
}

}  // namespace

namespace {

TEST(JPEGCompressor, StreamsLongerThanOneChunkGrowTheOwnBuffer) {
  const int width = 128, height = 96;
  std::vector<TestRow> rows;
  uint32_t seed = 1;
  for (int y = 0; y < height; ++y) {
    Bytes row(size_t(width) * 3);
    // Takes the top byte of a linear congruential generator, whose low bits repeat after short
    // periods. Such noise compresses badly, which makes the stream long enough for this test.
    for (auto& b : row) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    rows.push_back({row});
  }
  TestRowSource source(width, height, 24, rows);
  GJPEGCompressor compressor(1, 0);
  compressor.SetSource(&source);
  ASSERT_EQ(compressor.Init(), 1);
  const JpegRun run = RunOnce(compressor);
  ASSERT_GT(run.length, 4096u * 2);
  const Decoded d = Decode(compressor.Data(), run.length, width * height);
  ASSERT_TRUE(d.ok);
  // Only the dimensions are compared, because lossy compression does not keep noise within a
  // useful tolerance.
  EXPECT_EQ(d.height, uint32_t(height));

  // The same image into a caller's buffer of exactly that size.
  TestRowSource again(width, height, 24, rows);
  // A compressor can be used again after a new SetSource and Init. It needs a fresh source, as the
  // first one has already been read through.
  compressor.SetSource(&again);
  ASSERT_EQ(compressor.Init(), 1);
  Bytes exact(run.length);
  // This is the boundary case: a stream that fills the buffer to its last byte must count as a
  // success, with no spare room demanded.
  compressor.SetOutput(exact.data(), run.length);
  EXPECT_EQ(RunOnce(compressor).length, run.length);
  EXPECT_TRUE(Decode(exact.data(), exact.size(), width * height).ok);
}

}  // namespace

namespace {

TEST(JPEGCompressor, SourceAskingForMoreRoomStillGivesTheImage) {
  const int width = 16, height = 8;
  std::vector<TestRow> rows;
  for (int y = 0; y < height; ++y) rows.push_back({GradientRow(width, y)});
  GrowingSource source(width, height, 24, rows);
  GJPEGCompressor compressor(1, 0);
  compressor.SetSource(&source);
  ASSERT_EQ(compressor.Init(), 1);
  // A single pull must still deliver the complete stream, just as with a source that does not ask
  // for more room.
  const JpegRun run = RunOnce(compressor);
  EXPECT_EQ(run.result, 0);
  ASSERT_GT(run.length, 0u);
  const Decoded d = Decode(compressor.Data(), run.length, width * height);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.height, uint32_t(height));
}

}  // namespace
