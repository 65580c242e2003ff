// PCL XL stream writer throughput: bytes per second of output for a page-like
// mix of operators, for bulk embedded data alone, and for PackBits rows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "pdl/pclxl/xloperators.h"
#include "pdl/pclxl/xlpackbits.h"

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

}  // namespace
