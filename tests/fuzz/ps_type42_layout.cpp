// Builds the Type 42 layout of the PostScript generator from a TrueType font
// whose head, maxp, loca, glyf and other tables come from fuzzed bytes, and
// checks what the download relies on: glyph offsets ascending and inside the
// glyph data, glyph strings that cover the glyph data without gaps and hold
// at most 65,535 bytes each, and a file head whose strings end in order.
//
// Records, until the bytes run out: a slot byte, a 16-bit length, the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fonts/tablecache.h"
#include "pdl/postscript/psfontdownload.h"
#include "tests/fixtures/standinfont.h"

namespace {

constexpr int32_t kSlots[] = {kSlotHead, kSlotMaxp, kSlotLoca, kSlotGlyf, kSlotHhea,
                              kSlotHmtx, kSlotCvt,  kSlotFpgm, kSlotPrep};

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GCountedPtr held(standin::NewFont(standin::Description("Fz", 100, 4, 32, 255), 3));
  auto& font = *held.As<standin::Font>();
  size_t at = 0;
  uint16_t glyphs = 0;
  while (at + 3 <= size) {
    const int32_t slot = kSlots[data[at] % 9];
    const size_t length = std::min<size_t>(data[at + 1] | (data[at + 2] << 8), size - at - 3);
    font.Own().Spelled().tables[slot].assign(data + at + 3, data + at + 3 + length);
    at += 3 + length;
    ++glyphs;
  }
  // The glyph count comes from the number of spelled glyphs.
  for (uint16_t g = 0; g < glyphs * 7; ++g) font.Own().Spelled().glyphs[g] = {};
  auto layout = GPSFontDownload::BuildLayout(font);
  if (layout == nullptr) return 0;
  Check(layout->glyfLength == layout->glyf.size());
  uint32_t last = 0;
  for (uint32_t offset : layout->loca) {
    Check(offset >= last && offset <= layout->glyfLength);
    last = offset;
  }
  uint32_t start = 0;
  for (const PSTrueTypeLayout::Chunk& chunk : layout->chunks) {
    Check(chunk.start == start && chunk.end >= chunk.start);
    Check(chunk.end - chunk.start <= GPSFontDownload::kMaxString);
    start = chunk.end;
  }
  Check(!layout->chunks.empty() && layout->chunks.back().end == layout->loca.back());
  uint32_t previous = 0;
  for (uint32_t end : layout->headStrings) {
    Check(end >= previous && end <= layout->head.size());
    previous = end;
  }
  Check(previous == layout->head.size());
  return 0;
}
