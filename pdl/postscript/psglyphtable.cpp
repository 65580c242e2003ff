/*
 * Works out, for the 256 codes of one sub-font, which glyph each code shows and where its data lie
 * in 'glyf'. BuildGlyphTable copies 'head', 'loca' and 'cmap' out of the font, turns 'loca' into
 * clamped byte offsets and picks one character map. Each code then becomes a lookup value, the
 * lookup value a glyph, and the glyph an offset and length. A code that fails at one of these
 * steps keeps zeros for the rest of its entry, so damaged tables cost glyphs, not the whole run.
 */
#include "pdl/postscript/psglyphtable.h"

#include <algorithm>
#include <memory>

#include "fonts/codepage.h"
#include "fonts/datablock.h"
#include "fonts/font.h"
#include "fonts/tablecache.h"
#include "fonts/textstring.h"
#include "fonts/ttfontqueries.h"
#include "fonts/unicode.h"
#include "pdl/postscript/postscript.h"

namespace {

constexpr uint32_t kGlyphHeadIndexFormat = 50;
constexpr uint16_t kWindows = 3, kWindowsUnicode = 1, kMacintosh = 1, kMacRoman = 0;

// Big-endian reads that answer 0 past the bytes present.
uint16_t U16(const std::vector<uint8_t>& b, uint64_t at) {
  // Positions are 64-bit so that a 32-bit offset from the font plus a few fields cannot wrap to a
  // small number and pass this test.
  return at + 2 <= b.size() ? static_cast<uint16_t>(b[at] << 8 | b[at + 1]) : 0;
}
uint32_t U32(const std::vector<uint8_t>& b, uint64_t at) {
  return at + 4 <= b.size() ? uint32_t{U16(b, at)} << 16 | U16(b, at + 2) : 0;
}

uint16_t MapFormat4(const std::vector<uint8_t>& cmap, uint32_t at, uint16_t value) {
  // Entries past the table's bytes read as 0: an end of 0 matches no value.
  const uint64_t segments = U16(cmap, at + 6) / 2;
  // The end codes follow a 14-byte header; the extra 2 in the next line skips the padding word
  // between end and start codes.
  const uint64_t ends = at + 14;
  const uint64_t starts = ends + 2 * segments + 2;
  const uint64_t deltas = starts + 2 * segments;
  const uint64_t ranges = deltas + 2 * segments;
  for (uint64_t i = 0; i < segments; ++i) {
    const uint16_t start = U16(cmap, starts + 2 * i);
    if (start > value || value > U16(cmap, ends + 2 * i)) continue;
    const uint16_t delta = U16(cmap, deltas + 2 * i);
    const uint16_t range = U16(cmap, ranges + 2 * i);
    // The sum is meant to wrap at 16 bits: value 0x41 with delta 0xFFC3 gives 0x10004, which is
    // glyph 4.
    if (range == 0) return static_cast<uint16_t>(value + delta);
    // A non-zero range is a byte distance from its own entry. For segment 2, range 8 and a value 3
    // past the start, the glyph is read at ranges + 4 + 8 + 6.
    const uint16_t glyph = U16(cmap, ranges + 2 * i + range + 2 * uint64_t{static_cast<uint16_t>(value - start)});
    return glyph != 0 ? static_cast<uint16_t>(glyph + delta) : 0;
  }
  return 0;
}

}  // namespace

namespace psglyphs {

uint16_t Cp1252(uint16_t code) {
  static constexpr uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0,      0,
                                         0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0,      0x0178};
  if (code < 32 || code == 127 || code > 255) return 0;
  // Only this block differs from Unicode: 0x85 reads slot 5, U+2026, while 0x81 has a 0 slot and
  // counts as undefined.
  if (code >= 0x80 && code <= 0x9F) return kHigh[code - 0x80];
  return code;
}

std::vector<uint8_t> WholeTable(GTTFontQueries& font, int32_t slot) {
  if (font.TableSize(slot) == 0) return {};
  std::unique_ptr<GDataBlock> block;
  const uint32_t length = font.ReadTable(slot, 1, block);
  if (block == nullptr || block->Data() == nullptr) return {};
  // The copy is made while the local block still holds the data, and the smaller length keeps it
  // inside the block.
  return {block->Data(), block->Data() + std::min(length, block->Length())};
}

CharacterMap FindCharacterMap(const std::vector<uint8_t>& cmap) {
  CharacterMap map;
  // The stated record count is cut to the records that fit: a 28-byte table claiming 9 yields 3.
  // The size test keeps the subtraction from wrapping.
  const uint64_t records = std::min<uint64_t>(U16(cmap, 2), cmap.size() >= 4 ? (cmap.size() - 4) / 8 : 0);
  uint32_t mac = 0;
  bool haveMac = false;
  for (uint64_t i = 0; i < records; ++i) {
    const uint64_t at = 4 + 8 * i;
    const uint16_t platform = U16(cmap, at);
    const uint16_t encoding = U16(cmap, at + 2);
    const uint32_t offset = U32(cmap, at + 4);
    // A subtable without room for its format word is passed over, so a later record can still be
    // chosen.
    if (uint64_t{offset} + 2 > cmap.size()) continue;
    if (platform == kWindows && encoding == kWindowsUnicode) {
      map.found = true;
      map.offset = offset;
      break;
    }
    // Remembered, not taken, because a Windows record may still follow.
    if (platform == kMacintosh && encoding == kMacRoman && !haveMac) haveMac = true, mac = offset;
  }
  if (!map.found && haveMac) map.found = true, map.offset = mac;
  if (map.found) map.format = U16(cmap, map.offset);
  return map;
}

uint16_t MapValue(const std::vector<uint8_t>& cmap, const CharacterMap& map, uint16_t value) {
  if (!map.found) return 0;
  if (map.format == 4) return MapFormat4(cmap, map.offset, value);
  if (map.format == 0 && value <= 0xFF) return cmap.size() > map.offset + 6u + value ? cmap[map.offset + 6u + value] : 0;
  return 0;
}

std::vector<uint32_t> LocaOffsets(const std::vector<uint8_t>& head, const std::vector<uint8_t>& loca,
                                  uint32_t glyphs, uint32_t glyfLength) {
  if (head.size() < kGlyphHeadIndexFormat + 2 || loca.empty()) return {};
  const bool longOffsets = U16(head, kGlyphHeadIndexFormat) != 0;
  const uint32_t entry = longOffsets ? 4 : 2;
  const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(loca.size() / entry), glyphs + 1);
  std::vector<uint32_t> offsets;
  offsets.reserve(count);
  uint32_t last = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset = longOffsets ? U32(loca, uint64_t{i} * 4) : uint32_t{U16(loca, uint64_t{i} * 2)} * 2;
    // Ascending offsets keep the later length subtraction from wrapping. With a 'glyf' of 300
    // bytes, 0, 100, 60, 500 become 0, 100, 100, 300.
    offset = std::min(std::max(offset, last), glyfLength);
    offsets.push_back(offset);
    last = offset;
  }
  return offsets;
}

}  // namespace psglyphs

std::vector<uint8_t> GPostScript::TrueTypeTable(GFont& font, int32_t tagIndex) {
  auto* queries = dynamic_cast<GTTFontQueries*>(&font);
  return queries != nullptr ? psglyphs::WholeTable(*queries, tagIndex) : std::vector<uint8_t>{};
}

PSGlyphTable GPostScript::BuildGlyphTable(GFont& font, int32_t subFont, bool whole, int32_t encoding) {
  PSGlyphTable table;
  auto* queries = dynamic_cast<GTTFontQueries*>(&font);
  if (queries == nullptr) return table;
  uint16_t glyphs = 0;
  // Without a glyph count the size of 'loca' alone sets the limit.
  if (queries->GlyphCount(glyphs) == 0) glyphs = 0xFFFF;
  const std::vector<uint32_t> loca = psglyphs::LocaOffsets(TrueTypeTable(font, kSlotHead), TrueTypeTable(font, kSlotLoca),
                                                           glyphs, queries->TableSize(kSlotGlyf));
  const std::vector<uint8_t> cmap = TrueTypeTable(font, kSlotCmap);
  const psglyphs::CharacterMap map = psglyphs::FindCharacterMap(cmap);
  // Glyph-index text needs no map: its codes are the glyphs.
  const bool glyphCodes = !whole && encoding == kEncodingGlyphIndex;
  if (loca.size() < 2 || (!map.found && !glyphCodes)) return table;
  table.usable = true;
  GCodePageConverter tables;
  GUnicodeConverter* converter = GUnicodeConverter::Instance();
  if (converter == nullptr) converter = &tables;
  // Sub-font 0 leaves its entries below 32 empty; other sub-fonts fill from 0.
  for (uint32_t low = subFont == 0 ? 32 : 0; low <= 255; ++low) {
    const auto c = static_cast<uint16_t>((subFont << 8) | low);
    PSGlyphTable::Entry& entry = table.entries[low];
    if (glyphCodes) {
      entry.lookup = c;
    } else if (map.format == 4) {
      entry.lookup = whole ? psglyphs::Cp1252(c) : encoding == kEncodingUnicode ? c : converter->CharToUnicode(c, encoding);
    } else if (map.format == 0) {
      entry.lookup = static_cast<uint16_t>(c & 0xFF);
    }
    if (entry.lookup == 0) continue;
    const uint16_t glyph = glyphCodes ? entry.lookup : psglyphs::MapValue(cmap, map, entry.lookup);
    // A glyph's end is the next offset, so 11 offsets serve glyphs 0 to 9 and glyph 10 is dropped.
    if (glyph == 0 || glyph + 1u >= loca.size()) continue;
    entry.glyph = glyph;
    entry.offset = loca[glyph];
    // Capped to fit the 16-bit field; 70,000 would otherwise wrap to 4,464.
    entry.length = static_cast<uint16_t>(std::min<uint32_t>(loca[glyph + 1u] - loca[glyph], 0xFFFF));
  }
  return table;
}
