// TrueType reads of a real font (DejaVu Sans): whole tables and table parts,
// cold (a fresh reader) and from the table cache; glyph data in glyphs per
// second, cold and from the glyph cache; and character-to-glyph mapping.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "fonts/ttfdata.h"
#include "fonts/ttftfile.h"

namespace {

constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The lambda runs once, on the first call, so every benchmark shares one source and the file is
// opened outside the timed loops. The static keeps ownership: callers borrow the pointer and must
// not delete it. A missing file and a source that is not valid both give nullptr.
GTTFontSource* Font() {
  static std::unique_ptr<GTTFontSource> source = [] {
    return std::filesystem::exists(kFontPath) ? GTTFontSource::FromFile(kFontPath) : nullptr;
  }();
  return source && source->IsValid() ? source.get() : nullptr;
}

// A handle on a new reader (deleted with the handle: there is no pool).
std::unique_ptr<GTTFontFile> NewHandle(bool caching) {
  return std::make_unique<GTTFontFile>(nullptr, new GTTFontFileData(0, caching));
}

uint16_t GlyphCount(GTTFontFile& handle, GTTFontSource* font) {
  // The call's own result is not looked at. Starting from 0 means that a count left unwritten
  // makes the glyph loops run zero times.
  uint16_t count = 0;
  handle.GlyphCount(font, count);
  return count;
}

void BM_WholeTable(benchmark::State& state) {
  GTTFontSource* font = Font();
  // SkipWithError returns void, so it can be returned directly. Leaving here keeps the null font
  // from reaching the reader.
  if (font == nullptr) return state.SkipWithError("fonts-dejavu is not installed");
  bool cached = state.range(0) != 0;
  auto handle = NewHandle(true);
  std::unique_ptr<GDataBlock> block;
  int64_t bytes = 0;
  for (auto _ : state) {
    if (!cached) {
      state.PauseTiming();
      // The assignment also destroys the previous reader and its cache, so both teardown and
      // construction fall inside the pause.
      handle = NewHandle(true);
      state.ResumeTiming();
    }
    // The four return values are summed as the byte count behind the reported throughput. One
    // block is reused, so after the loop it holds the result of the last read.
    for (int32_t slot : {kSlotCmap, kSlotHmtx, kSlotGSUB, kSlotPost}) bytes += handle->ReadTable(font, slot, 1, block);
    benchmark::DoNotOptimize(block);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WholeTable)->Arg(0)->Arg(1)->ArgName("cached");

void BM_TablePart(benchmark::State& state) {
  GTTFontSource* font = Font();
  if (font == nullptr) return state.SkipWithError("fonts-dejavu is not installed");
  bool caching = state.range(0) != 0;  // without caching every part is copied from the font
  auto handle = NewHandle(caching);
  uint8_t buffer[4];
  uint32_t offset = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(handle->ReadTablePart(font, kSlotLoca, offset, 1, buffer, 4));
    // Steps through 2000 offsets, 0, 4, 8 up to 7996, then 7996 + 4 wraps to 0.
    offset = (offset + 4) % 8000;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TablePart)->Arg(0)->Arg(1)->ArgName("caching");

void BM_GlyphData(benchmark::State& state) {
  GTTFontSource* font = Font();
  if (font == nullptr) return state.SkipWithError("fonts-dejavu is not installed");
  bool cached = state.range(0) != 0;
  auto handle = NewHandle(true);
  uint16_t count = GlyphCount(*handle, font);
  std::unique_ptr<GDataBlock> block;
  if (cached) {
    // Fills the cache before timing starts, so the first timed pass already finds it warm.
    for (uint16_t g = 0; g < count; ++g) handle->GetGlyphData(font, 1, g, block);
  }
  for (auto _ : state) {
    if (!cached) {
      state.PauseTiming();
      handle = NewHandle(true);
      state.ResumeTiming();
    }
    for (uint16_t g = 0; g < count; ++g) benchmark::DoNotOptimize(handle->GetGlyphData(font, 1, g, block));
  }
  // One iteration covers the whole font, so multiplying by count turns the rate into glyphs per
  // second.
  state.SetItemsProcessed(state.iterations() * count);
  state.SetLabel("glyphs");
}
BENCHMARK(BM_GlyphData)->Arg(0)->Arg(1)->ArgName("cached")->Unit(benchmark::kMillisecond);

void BM_LoadGlyph(benchmark::State& state) {
  GTTFontSource* font = Font();
  if (font == nullptr) return state.SkipWithError("fonts-dejavu is not installed");
  auto handle = NewHandle(true);
  uint16_t count = GlyphCount(*handle, font);
  GGlyphRequest request;
  request.context = font;
  for (auto _ : state) {
    for (uint16_t g = 0; g < count; ++g) {
      // Only the glyph number changes between calls; the context is set once above.
      request.glyph = g;
      benchmark::DoNotOptimize(handle->LoadGlyph(request));
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetLabel("glyphs, composites walked");
}
BENCHMARK(BM_LoadGlyph)->Unit(benchmark::kMillisecond);

void BM_CharToGlyph(benchmark::State& state) {
  GTTFontSource* font = Font();
  if (font == nullptr) return state.SkipWithError("fonts-dejavu is not installed");
  auto handle = NewHandle(true);
  uint16_t code = 0x20;
  for (auto _ : state) {
    benchmark::DoNotOptimize(handle->CharToGlyph(font, 0, code, 16));
    // Cycles through 0x20 to 0x2FFF, 12256 codes. The cast is needed because code + 1 is computed
    // as int.
    code = code == 0x2FFF ? 0x20 : static_cast<uint16_t>(code + 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CharToGlyph);

}  // namespace
