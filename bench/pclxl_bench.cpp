// PCL XL stream writer throughput: bytes per second of output for a page-like
// mix of operators, for bulk embedded data alone, and for PackBits rows; the
// PackBits path also against a plain C PackBits loop on the same rows in the
// same run (counters: GB/s of each, their ratio, and the output size ratio).
// Vector pages through the generator: pages per second of a page of shapes
// sent as commands through the printer chain into a memory port, against the
// same page's operators written straight into a stream (vs_writers: the
// generator's speed as a fraction of the bare writers').
// Images through the generator: MB/s of a 24-bit photo sent as a raster
// graphic (uncompressed, PackBits, delta row), against the same rows pulled
// through a bare raster pipeline with the same row compressor
// (vs_row_compression: the generator's speed as a fraction of that).
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "bench/pairedtiming.h"
#include "core/colour.h"
#include "core/configuration.h"
#include "pdl/pclxl/kestrin.h"
#include "pdl/pclxl/xloperators.h"
#include "pdl/pclxl/xlpackbits.h"
#include "pipeline/bitmap.h"
#include "pipeline/brush.h"
#include "pipeline/documentcommands.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/memoryport.h"
#include "pipeline/pen.h"
#include "pipeline/printer.h"
#include "pipeline/rastergraphic.h"
#include "pipeline/shapegraphic.h"
#include "raster/deltarowcompressor.h"
#include "raster/packbitscompressor.h"
#include "raster/rasterpipeline.h"
#include "settings/attrids.h"
#include "settings/state.h"
#include "settings/valueattribute.h"

namespace {

// Counts what it is given, as a port would take it.
class CountingSink : public XLSink {
 public:
  int16_t Flush(XLStream&, uint32_t, const uint8_t* buffer, int32_t length) override {
    if (length > 0) benchmark::DoNotOptimize(buffer[length - 1]);
    bytes += length;
    return 0;
  }
  int64_t bytes = 0;
};

void WritePage(XLStream* s, const std::vector<uint8_t>& block, const std::vector<uint8_t>& deltas,
               const std::vector<uint16_t>& codes, const std::vector<int16_t>& spacing) {
  XLWriteBeginPage(s, 0, 2, 1);
  XLWriteSetColorSpace(s, 2);
  for (int i = 0; i < 50; ++i) {  // vector graphics
    XLWriteSetBrushSourceRGB(s, static_cast<uint8_t>(i), 40, 200);
    XLWriteSetPenWidthUInt16(s, 3);
    XLWriteNewPath(s);
    XLWriteSetCursorSInt16(s, static_cast<int16_t>(100 + i), 200);
    XLWriteLineRelPath(s, static_cast<uint16_t>(deltas.size() / 2), 1);
    XLWriteDataLength(s, static_cast<uint32_t>(deltas.size()));
    XLWriteBytes(s, deltas.data(), deltas.size());
    XLWriteRectanglePathSInt16(s, 10, 10, 300, 400);
    XLWritePaintPath(s);
  }
  XLWriteSetFont(s, "Arial          ", 12.0f, 629);
  for (int i = 0; i < 60; ++i) {  // text lines
    XLWriteSetCursorSInt16(s, 300, static_cast<int16_t>(100 + 50 * i));
    XLWriteText(s, codes.data(), codes.size(), spacing.data());
  }
  XLWriteSetCursorSInt16(s, 0, 0);  // one image
  XLWriteBeginImage(s, 0, 2, 1024, 64, 1024, 64);
  for (int i = 0; i < 4; ++i) {
    XLWriteReadImage(s, static_cast<uint16_t>(16 * i), 16, 0);
    XLWriteDataLength(s, static_cast<uint32_t>(block.size()));
    XLWriteBytes(s, block.data(), block.size());
  }
  XLWriteEndImage(s);
  XLWriteEndPageCopies(s, 1);
}

void BM_XLPageMix(benchmark::State& state) {
  CountingSink sink;
  XLStreamPtr s(XLCreateStream(8192, &sink, 0));
  const std::vector<uint8_t> block(16384, 0x5A);
  std::vector<uint8_t> deltas(200);
  for (size_t i = 0; i < deltas.size(); ++i) deltas[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint16_t> codes(80, 'e');
  const std::vector<int16_t> spacing(80, 25);
  for (auto _ : state) WritePage(s.get(), block, deltas, codes, spacing);
  XLFlushStream(s.get());
  state.SetBytesProcessed(sink.bytes);
}
BENCHMARK(BM_XLPageMix);

void BM_XLSmallOperators(benchmark::State& state) {
  CountingSink sink;
  XLStreamPtr s(XLCreateStream(8192, &sink, 0));
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      XLWriteSetCursorSInt16(s.get(), static_cast<int16_t>(i), 10);
      XLWriteRectanglePathSInt16(s.get(), 0, 0, static_cast<int16_t>(i), 20);
      XLWriteSetROP(s.get(), 204);
    }
  }
  XLFlushStream(s.get());
  state.SetBytesProcessed(sink.bytes);
}
BENCHMARK(BM_XLSmallOperators);

void BM_XLEmbeddedWords(benchmark::State& state) {
  CountingSink sink;
  XLStreamPtr s(XLCreateStream(8192, &sink, 0));
  const std::vector<uint16_t> words(static_cast<size_t>(state.range(0)), 0x1234);
  for (auto _ : state) XLWriteDataWordsBE(s.get(), words.data(), words.size());
  XLFlushStream(s.get());
  state.SetBytesProcessed(sink.bytes);
}
BENCHMARK(BM_XLEmbeddedWords)->Arg(64)->Arg(65536);

void BM_XLPackBitsRow(benchmark::State& state) {
  CountingSink sink;
  XLStreamPtr s(XLCreateStream(8192, &sink, 0));
  std::vector<uint8_t> row(4800);
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>((i / 37) % 3 ? i : 0);
  for (auto _ : state) XLWritePackBits(s.get(), 0, row.data(), row.size());
  XLFlushStream(s.get());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(row.size()));
}
BENCHMARK(BM_XLPackBitsRow);

// A4 at 600 dpi, 8-bit gray.
constexpr size_t kGrayWidth = 4960;
constexpr int kRowCount = 64;
using Rows = std::vector<std::vector<uint8_t>>;

// Text: white with strips of glyph strokes and line gaps.
Rows TextRows() {
  std::mt19937 random(5);
  Rows rows(kRowCount, std::vector<uint8_t>(kGrayWidth, 0xFF));
  for (int y = 0; y < kRowCount; ++y) {
    if (y % 16 >= 10) continue;
    for (size_t x = 600; x + 40 < kGrayWidth - 600; x += 37)
      for (int k = 0; k < 12; ++k) rows[y][x + k] = (random() & 3) ? 0x00 : 0xFF;
  }
  return rows;
}

// Photo: smooth gradients with noise, where equal neighbours are rare pairs.
Rows PhotoRows() {
  std::mt19937 random(9);
  Rows rows(kRowCount, std::vector<uint8_t>(kGrayWidth));
  for (int y = 0; y < kRowCount; ++y)
    for (size_t i = 0; i < kGrayWidth; ++i) rows[y][i] = static_cast<uint8_t>((i / 7 + y * 3 + random() % 5) & 0xFF);
  return rows;
}

// The reference: a plain C PackBits loop, a byte at a time, with the packet
// rule of the row compressor. A run of two or more is a repeat at a packet
// start; a literal runs to the next three equal bytes whose first two fit in
// it, or 128 bytes.
size_t PlainPackBits(const uint8_t* in, size_t n, uint8_t* out) {
  uint8_t* o = out;
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && in[i + run] == in[i]) ++run;
    if (run >= 2) {
      *o++ = static_cast<uint8_t>(1 - static_cast<int>(run));
      *o++ = in[i];
      i += run;
      continue;
    }
    size_t literal = 1;
    while (i + literal < n && literal < 128) {
      if (literal < 127 && i + literal + 2 < n && in[i + literal] == in[i + literal + 1] &&
          in[i + literal] == in[i + literal + 2])
        break;
      ++literal;
    }
    *o++ = static_cast<uint8_t>(literal - 1);
    for (size_t k = 0; k < literal; ++k) *o++ = in[i + k];
    i += literal;
  }
  return static_cast<size_t>(o - out);
}

// Each iteration encodes every row both ways; the benchmark's time is the PCL
// XL path's.
// Thread CPU time: the figures stay meaningful on a loaded machine.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void PackBitsAgainstPlainC(benchmark::State& state, const Rows& rows) {
  CountingSink sink;
  XLStreamPtr s(XLCreateStream(8192, &sink, 0));
  std::vector<uint8_t> plainOut(kGrayWidth * 2);
  double xlSeconds = 0;
  double plainSeconds = 0;
  uint64_t xlBytes = 0;
  uint64_t plainBytes = 0;
  for (auto _ : state) {
    const double t0 = CpuSeconds();
    for (const auto& row : rows) xlBytes += XLWritePackBits(s.get(), 0, row.data(), row.size());
    const double t1 = CpuSeconds();
    for (const auto& row : rows) {
      plainBytes += PlainPackBits(row.data(), row.size(), plainOut.data());
      benchmark::DoNotOptimize(plainOut.data());
    }
    const double t2 = CpuSeconds();
    xlSeconds += t1 - t0;
    plainSeconds += t2 - t1;
    state.SetIterationTime(t1 - t0);
  }
  XLFlushStream(s.get());
  const double input = static_cast<double>(state.iterations()) * kRowCount * kGrayWidth;
  state.SetBytesProcessed(static_cast<int64_t>(input));
  state.counters["xl_GB/s"] = input / xlSeconds / 1e9;
  state.counters["plain_GB/s"] = input / plainSeconds / 1e9;
  state.counters["speed_vs_plain"] = plainSeconds / xlSeconds;
  state.counters["size_vs_plain"] = static_cast<double>(xlBytes) / static_cast<double>(plainBytes);
}

void BM_XLPackBitsTextVsPlainC(benchmark::State& state) {
  static const Rows rows = TextRows();
  PackBitsAgainstPlainC(state, rows);
}
BENCHMARK(BM_XLPackBitsTextVsPlainC)->UseManualTime();

void BM_XLPackBitsPhotoVsPlainC(benchmark::State& state) {
  static const Rows rows = PhotoRows();
  PackBitsAgainstPlainC(state, rows);
}
BENCHMARK(BM_XLPackBitsPhotoVsPlainC)->UseManualTime();

// ---- vector pages through the generator -----------------------------------------

constexpr int kPageShapes = 100;
constexpr int kPolygonPoints = 60;

// The page's polygon: small steps with a large one every tenth point.
std::vector<GPoint> PolygonPoints(int shape) {
  std::vector<GPoint> points;
  for (int i = 0; i < kPolygonPoints; ++i) {
    const int jump = i % 10 == 0 ? 300 : 0;
    points.push_back(GPoint{static_cast<int16_t>(500 + shape * 3 + i * 7 + jump), static_cast<int16_t>(800 + (i * 13) % 90)});
  }
  points.push_back(points.front());
  return points;
}

GGraphicBundle* PageBundle(int shape) {
  auto* bundle = new GGraphicBundle();
  bundle->SetPen(new GPen(3, new GColorPaint(new GRGBColor(0, 0, 0)), 0));
  bundle->SetBrush(new GBrush(new GColorPaint(new GRGBColor(static_cast<uint8_t>(shape % 4 * 60), 90, 200)), 0));
  return bundle;
}

// A page of rectangles and polygons, half of them filled in a new colour.
std::vector<GCountedPtr> VectorPage() {
  std::vector<GCountedPtr> page;
  for (int i = 0; i < kPageShapes; ++i) {
    const auto x = static_cast<int16_t>(100 + i * 40);
    page.emplace_back(new GRectangleGraphic(GRect{x, 200, static_cast<int16_t>(x + 30), 600}, PageBundle(i), 0));
    const std::vector<GPoint> points = PolygonPoints(i);
    page.emplace_back(new GPolygonGraphic(GPointList{1, nullptr, points.data(), static_cast<uint32_t>(points.size())},
                                          PageBundle(i), 0));
  }
  return page;
}

// The same page's operators written by hand: the bare cost of its bytes.
void WriteVectorPage(XLStream* s) {
  XLWriteSetClipMode(s, 0);
  std::vector<uint8_t> deltas;
  for (int i = 0; i < kPageShapes; ++i) {
    if (i % 4 == 0 || i < 4) {
      XLWriteSetColorSpace(s, 1);
      XLWriteSetBrushSourceGray(s, static_cast<uint8_t>(i));
    }
    const auto x = static_cast<int16_t>(100 + i * 40);
    XLWriteNewPath(s);
    XLWriteRectanglePathSInt16(s, x, 200, static_cast<int16_t>(x + 30), 600);
    XLWritePaintPath(s);
    const std::vector<GPoint> points = PolygonPoints(i);
    XLWriteNewPath(s);
    XLWriteSetCursorSInt16(s, points[0].x, points[0].y);
    for (size_t k = 0; k < points.size(); k += 10) {
      const size_t n = std::min<size_t>(10, points.size() - k);
      XLWriteLineRelPath(s, static_cast<uint16_t>(n), 3);
      XLWriteDataLength(s, static_cast<uint32_t>(n * 4));
      for (size_t j = k; j < k + n; ++j) {
        const GPoint& from = j == 0 ? points[0] : points[j - 1];
        XLWriteRawUInt16(s, static_cast<uint16_t>(points[j].x - from.x));
        XLWriteRawUInt16(s, static_cast<uint16_t>(points[j].y - from.y));
      }
    }
    XLWriteCloseSubPath(s);
    XLWritePaintPath(s);
  }
}

void BM_KestrinVectorPages(benchmark::State& state) {
  GMemoryPortProvider memory;
  GProviderRegistration registration(memory, kMemoryPortProviderName);
  GCountedPtr printer(new GPrinter(AttributeId::PrinterNode));
  GCountedPtr model(new GKestrin("PCL XL", nullptr, nullptr, AttributeId::PdlNode));
  printer.As<GPrinter>()->InstallGenerator(*model.As<GKestrin>());
  GCountedRef out;
  auto send = [&](GCommand* command) {
    out = command;
    printer.As<GPrinter>()->ProcessHeld(out);
  };
  send(new GDocumentStart(u"Bench", u"LPT1:", nullptr, 0));
  const std::vector<GCountedPtr> page = VectorPage();
  CountingSink sink;
  XLStreamPtr reference(XLCreateStream(8192, &sink, 0));
  PairedTiming(
      state, "writers",
      [&] {
        send(new GPageStart(new GState(kPageGroupId), 0));
        for (const GCountedPtr& graphic : page) send(static_cast<GCommand*>(graphic.Get()));
        send(new GPageEnd());
        memory.Record().Clear();
      },
      [&] {
        XLWriteBeginPage(reference.get(), 0, 2, 1);
        WriteVectorPage(reference.get());
        XLWriteEndPageCopies(reference.get(), 1);
        XLFlushStream(reference.get());
      });
  send(new GDocumentEnd());
  out.Reset();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_KestrinVectorPages)->UseManualTime();

// ---- images through the generator ----------------------------------------------

constexpr int16_t kImageWidth = 1024;
constexpr int16_t kImageHeight = 512;
constexpr uint32_t kImageStride = kImageWidth * 3;

// A photo: smooth gradients with noise, blue first as bitmaps store it.
GBitmap PhotoBitmap() {
  std::mt19937 random(11);
  auto* pixels = new uint8_t[size_t{kImageStride} * kImageHeight];
  for (int y = 0; y < kImageHeight; ++y)
    for (uint32_t i = 0; i < kImageStride; ++i)
      pixels[y * kImageStride + i] = static_cast<uint8_t>((i / 5 + y * 2 + (i % 3) * 40 + random() % 4) & 0xFF);
  GBitmapDescription d;
  d.ownsData = 1;
  d.data = pixels;
  d.dataLength = kImageStride * kImageHeight;
  d.rowAlignment = 4;
  d.bounds = GRect{0, 0, kImageWidth, kImageHeight};
  d.bitsPerPixel = 24;
  return GBitmap(d);
}

std::unique_ptr<GRasterStage> RowCompressor(int64_t setting) {
  if (setting == 1) return std::make_unique<GPackBitsCompressor>(4, 0);
  if (setting == 4) return std::make_unique<GDeltaRowCompressor>(4, 0, 1);
  return std::make_unique<GNullCompressor>(4, 0);
}

void BM_KestrinImageMBps(benchmark::State& state) {
  const int64_t setting = state.range(0);
  GMemoryPortProvider memory;
  GProviderRegistration registration(memory, kMemoryPortProviderName);
  GCountedPtr printer(new GPrinter(AttributeId::PrinterNode));
  GCountedPtr model(new GKestrin("PCL XL", nullptr, nullptr, AttributeId::PdlNode));
  // Protocol class 2.1, so that delta rows are taken as asked.
  auto* configuration = new GConfiguration(GPeripheral::kConfigurationGroupId);
  configuration->Insert(new GValueAttribute(2, 561));
  configuration->Insert(new GValueAttribute(1, 562));
  model.As<GKestrin>()->SetConfiguration(configuration);
  printer.As<GPrinter>()->InstallGenerator(*model.As<GKestrin>());
  GCountedRef out;
  auto send = [&](GCommand* command) {
    out = command;
    printer.As<GPrinter>()->ProcessHeld(out);
  };
  auto* start = new GDocumentStart(u"Bench", u"LPT1:", nullptr, 0);
  start->GetAttributes()->Add(new GValueAttribute(0, 296));  // colour output
  start->GetAttributes()->Add(new GValueAttribute(static_cast<int16_t>(setting), 297));
  send(start);
  const GBitmap image = PhotoBitmap();
  const GRect area{0, 0, kImageWidth, kImageHeight};
  GCountedPtr graphic(new GRasterGraphic(GRasterDescription{image, nullptr, area, GRect{100, 100, 1124, 612}, GBitmap()}));
  std::vector<uint8_t> row(kImageStride * 2 + 64);
  uint64_t written = 0;
  PairedTiming(
      state, "row_compression",
      [&] {
        send(new GPageStart(new GState(kPageGroupId), 0));
        send(static_cast<GCommand*>(graphic.Get()));
        send(new GPageEnd());
        written = memory.Record().bytes.size();
        memory.Record().Clear();
      },
      [&] {
        GRect placed = area;
        GRasterPipeline pipeline(area, &placed, nullptr, image, 3, 0, nullptr, RowCompressor(setting), 0, nullptr);
        for (;;) {
          int16_t y = 0;
          uint8_t repeat = 1;
          uint8_t rows = 1;
          uint32_t length = static_cast<uint32_t>(row.size());
          if (pipeline.ProcessRow(row.data(), y, length, repeat, rows) != 0 || length == 0) break;
          benchmark::DoNotOptimize(row.data());
        }
      });
  send(new GDocumentEnd());
  out.Reset();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageStride * kImageHeight);
  state.counters["output_bytes"] = static_cast<double>(written);
}
BENCHMARK(BM_KestrinImageMBps)->Arg(0)->Arg(1)->Arg(4)->UseManualTime();

}  // namespace
