// The glyph table of a Type 42 sub-font: which glyph each of its 256 codes
// shows, found through the font's own character map, and where that glyph's
// data lie in 'glyf'.
//
// The character map is the Windows Unicode subtable (platform 3, encoding
// 1), else the Macintosh Roman one (1, 0); format 4 maps a code's Unicode
// value, format 0 its low byte. A font's tables are outside input: every
// read is bounded by the bytes the table holds, a subtable that runs past
// them keeps only what is present, and a glyph past 'loca' maps to nothing.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class GTTFontQueries;

struct PSGlyphTable {
  struct Entry {
    uint16_t lookup = 0;  // the value looked up in the map; 0 leaves the entry empty
    uint16_t glyph = 0;
    uint32_t offset = 0;  // of the glyph's data in 'glyf'
    uint16_t length = 0;
  };
  // False when the font has neither subtable, or no 'loca': nothing can be
  // defined from it.
  bool usable = false;
  std::array<Entry, 256> entries{};
};

namespace psglyphs {

// The Unicode value of a code under Windows code page 1252 (the Type 42
// table: 160 stays U+00A0); 0 for controls, undefined codes and codes above
// 255.
uint16_t Cp1252(uint16_t code);

// A copy of a whole table of the font, empty when it has none: a table
// block may be the font's cache, which later reads can drop.
std::vector<uint8_t> WholeTable(GTTFontQueries& font, int32_t slot);

// The subtable a glyph table reads: its offset within 'cmap' and its format;
// found is false when the map has neither subtable.
struct CharacterMap {
  bool found = false;
  uint32_t offset = 0;
  uint16_t format = 0;
};
CharacterMap FindCharacterMap(const std::vector<uint8_t>& cmap);

// The glyph of a lookup value through the subtable: the published format 4
// search or the format 0 byte array; 0 when nothing maps it.
uint16_t MapValue(const std::vector<uint8_t>& cmap, const CharacterMap& map, uint16_t value);

// The glyph offsets of 'loca' (halved 16-bit ones when the head's index
// format is 0), at most glyphs + 1 of them, kept ascending and within
// `glyfLength`; empty when 'head' or 'loca' is missing or too short.
std::vector<uint32_t> LocaOffsets(const std::vector<uint8_t>& head, const std::vector<uint8_t>& loca,
                                  uint32_t glyphs, uint32_t glyfLength);

}  // namespace psglyphs
