// Builds the Type 42 layout of the PostScript generator from a TrueType font
// whose head, maxp, loca, glyf and other tables come from fuzzed bytes, and
// checks what the download relies on: glyph tables whose glyphs lie in
// 'loca' and whose data lie in 'glyf', whatever the character map holds; glyph offsets ascending and inside the
// glyph data, glyph strings that cover the glyph data without gaps and hold
// at most 65,535 bytes each, and a file head whose strings end in order;
// and the sub-fonts made from it.
//
// Records, until the bytes run out: a slot byte, a 16-bit length, the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "fonts/tablecache.h"
#include "pdl/postscript/postscript.h"
#include "pdl/postscript/psfontdownload.h"
#include "tests/fixtures/standinfont.h"

namespace {

constexpr int32_t kSlots[] = {kSlotHead, kSlotMaxp, kSlotLoca, kSlotGlyf, kSlotHhea,
                              kSlotHmtx, kSlotCvt,  kSlotFpgm, kSlotPrep, kSlotCmap};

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
    const int32_t slot = kSlots[data[at] % std::size(kSlots)];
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
  // The sub-fonts made of it: glyph offsets ascending, strings within
  // bounds, every code's slot a glyph of the sub-font.
  for (int32_t s : {0, 1}) {
    const PSGlyphTable table = GPostScript::BuildGlyphTable(font, s, s == 0, s == 0 ? 4 : 16);
    for (const PSGlyphTable::Entry& entry : table.entries) {
      if (entry.glyph == 0) continue;
      Check(entry.lookup != 0 && entry.glyph + 1u < layout->loca.size());
      Check(uint64_t{entry.offset} + entry.length <= layout->glyfLength);
    }
    auto sub = GPSFontDownload::BuildSubFont(font, *layout, table);
    if (sub == nullptr) continue;
    Check(sub->head.size() <= GPSFontDownload::kSingleGlyfString);
    Check(sub->loca.size() == sub->glyphs.size() + 1 && sub->data.size() == sub->glyphs.size());
    for (size_t k = 0; k < sub->data.size(); ++k) Check(sub->loca[k + 1] - sub->loca[k] == sub->data[k].size());
    uint32_t from = 0;
    for (const PSTrueTypeLayout::Chunk& chunk : sub->chunks) {
      Check(chunk.start == from && chunk.end - chunk.start <= GPSFontDownload::kMaxString);
      from = chunk.end;
    }
    Check(from == sub->loca.back());
    for (const auto& [code, slot] : sub->pairs) Check(slot < sub->glyphs.size());
  }
  return 0;
}
