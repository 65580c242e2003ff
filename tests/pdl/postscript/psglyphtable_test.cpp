// The glyph table of a Type 42 sub-font from the font's own character map:
// which subtable is read, how each code's lookup value is formed, the
// published format 4 and format 0 searches, the glyph's place in 'glyf', and
// damaged maps read only as far as their bytes go.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fonts/tablecache.h"
#include "fonts/ttbytes.h"
#include "pdl/postscript/postscript.h"
#include "pdl/postscript/psglyphtable.h"
#include "tests/fixtures/standinfont.h"

namespace psglyphtable_test {

namespace {

using Bytes = std::vector<uint8_t>;


struct Subtable {
  uint16_t platform;
  uint16_t encoding;
  Bytes bytes;
};

// A 'cmap' of the subtables, each after the records in order.
Bytes Cmap(const std::vector<Subtable>& subtables) {
  Bytes out;
  AppendU16(out, 0);
  AppendU16(out, static_cast<uint32_t>(subtables.size()));
  uint32_t at = 4 + 8 * static_cast<uint32_t>(subtables.size());
  for (const Subtable& s : subtables) {
    AppendU16(out, s.platform);
    AppendU16(out, s.encoding);
    AppendU32(out, at);
    at += static_cast<uint32_t>(s.bytes.size());
  }
  for (const Subtable& s : subtables) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
  return out;
}

struct Segment {
  uint16_t start, end, delta, range;
};

// Format 4 with the segments (the closing 0xFFFF one added) and a glyph array.
Bytes Format4(std::vector<Segment> segments, const std::vector<uint16_t>& glyphArray = {}) {
  segments.push_back({0xFFFF, 0xFFFF, 1, 0});
  const auto n = static_cast<uint32_t>(segments.size());
  Bytes b;
  AppendU16(b, 4);
  AppendU16(b, 16 + 8 * n + 2 * static_cast<uint32_t>(glyphArray.size()));
  AppendU16(b, 0);
  AppendU16(b, 2 * n);
  AppendU16(b, 0);
  AppendU16(b, 0);
  AppendU16(b, 0);
  for (const Segment& s : segments) AppendU16(b, s.end);
  AppendU16(b, 0);
  for (const Segment& s : segments) AppendU16(b, s.start);
  for (const Segment& s : segments) AppendU16(b, s.delta);
  for (const Segment& s : segments) AppendU16(b, s.range);
  for (uint16_t g : glyphArray) AppendU16(b, g);
  return b;
}

Bytes Format0(const std::vector<std::pair<uint8_t, uint8_t>>& codes) {
  Bytes b;
  AppendU16(b, 0);
  AppendU16(b, 262);
  AppendU16(b, 0);
  Bytes array(256, 0);
  for (const auto& [code, glyph] : codes) array[code] = glyph;
  b.insert(b.end(), array.begin(), array.end());
  return b;
}

// A TrueType font of `glyphs` glyphs of 4 bytes each (short loca offsets)
// with the character map.
standin::Font* Font(const Bytes& cmap, uint16_t glyphs = 64) {
  auto* font = standin::NewFont(standin::Description("Tt", 100, 4, 32, 255), 3);
  standin::Tables& t = font->Own().Spelled();
  Bytes head(54, 0);
  t.tables[kSlotHead] = head;
  Bytes loca;
  for (uint32_t g = 0; g <= glyphs; ++g) AppendU16(loca, 2 * g);
  t.tables[kSlotLoca] = loca;
  t.tables[kSlotGlyf] = Bytes(4u * glyphs, 7);
  t.tables[kSlotCmap] = cmap;
  for (uint16_t g = 0; g < glyphs; ++g) t.glyphs[g] = {};
  t.glyphCount = true;
  return font;
}

constexpr int32_t kUnicode = 16;

TEST(GlyphTable, Format4SegmentsWithDeltasAndGlyphArrays) {
  // 0x30-0x32 by delta to glyphs 10-12; 0x41-0x43 through the glyph array
  // [20, 0, 21] plus delta 2 (an array entry of 0 stays glyph 0). The range
  // offset counts from its own entry: 4 bytes on, past the closing
  // segment's, the array starts.
  GCountedPtr held(Font(Cmap({{3, 1, Format4({{0x30, 0x32, static_cast<uint16_t>(10 - 0x30), 0}, {0x41, 0x43, 2, 4}},
                                             {20, 0, 21})}})));
  auto& font = *held.As<standin::Font>();
  const PSGlyphTable table = GPostScript::BuildGlyphTable(font, 0, false, kUnicode);
  ASSERT_TRUE(table.usable);
  const std::vector<std::pair<int, uint16_t>> expected = {{0x30, 10}, {0x32, 12}, {0x41, 22}, {0x42, 0},
                                                          {0x43, 23}, {0x44, 0},  {0x20, 0}};
  for (const auto& [code, glyph] : expected) {
    EXPECT_EQ(table.entries[code].lookup, code);
    EXPECT_EQ(table.entries[code].glyph, glyph) << code;
    if (glyph != 0) {
      EXPECT_EQ(table.entries[code].offset, 4u * glyph);
      EXPECT_EQ(table.entries[code].length, 4u);
    }
  }
  // Sub-font 0 starts at 32: the controls are empty whatever the map says.
  EXPECT_EQ(table.entries[0x10].lookup, 0);
}

TEST(GlyphTable, WindowsUnicodeFirstThenMacintoshRoman) {
  const Bytes mac = Format0({{0x41, 5}, {0x80, 6}});
  const Bytes windows = Format4({{0x41, 0x41, static_cast<uint16_t>(9 - 0x41), 0}});
  // Both: Windows wins, wherever it stands.
  GCountedPtr both(Font(Cmap({{1, 0, mac}, {3, 1, windows}})));
  EXPECT_EQ(GPostScript::BuildGlyphTable(*both.As<standin::Font>(), 0, false, kUnicode).entries[0x41].glyph, 9);
  // Macintosh only: format 0 looks up the low byte of the code.
  GCountedPtr onlyMac(Font(Cmap({{1, 0, mac}})));
  const PSGlyphTable macTable = GPostScript::BuildGlyphTable(*onlyMac.As<standin::Font>(), 1, false, kUnicode);
  ASSERT_TRUE(macTable.usable);
  EXPECT_EQ(macTable.entries[0x41].lookup, 0x41);
  EXPECT_EQ(macTable.entries[0x41].glyph, 5);
  EXPECT_EQ(macTable.entries[0x80].glyph, 6);
  // A symbol map (3, 0) or a Unicode-platform map alone: no table.
  GCountedPtr symbol(Font(Cmap({{3, 0, windows}, {0, 3, windows}})));
  EXPECT_FALSE(GPostScript::BuildGlyphTable(*symbol.As<standin::Font>(), 0, false, kUnicode).usable);
  // Without 'loca' nothing can be defined either.
  GCountedPtr noLoca(Font(Cmap({{3, 1, windows}})));
  noLoca.As<standin::Font>()->Own().Spelled().tables.erase(kSlotLoca);
  EXPECT_FALSE(GPostScript::BuildGlyphTable(*noLoca.As<standin::Font>(), 0, false, kUnicode).usable);
}

TEST(GlyphTable, LookupValuesOfWholeFacesAndGlyphIndexText) {
  // A whole face looks its codes up as code page 1252 characters: 0x80 the
  // euro sign, 0x81 none, 160 the no-break space.
  GCountedPtr held(Font(Cmap({{3, 1, Format4({{0x20AC, 0x20AC, static_cast<uint16_t>(3 - 0x20AC), 0},
                                              {0xA0, 0xA0, static_cast<uint16_t>(4 - 0xA0), 0}})}})));
  auto& font = *held.As<standin::Font>();
  const PSGlyphTable whole = GPostScript::BuildGlyphTable(font, 0, true, kUnicode);
  EXPECT_EQ(whole.entries[0x80].lookup, 0x20AC);
  EXPECT_EQ(whole.entries[0x80].glyph, 3);
  EXPECT_EQ(whole.entries[0x81].lookup, 0);
  EXPECT_EQ(whole.entries[0xA0].glyph, 4);
  // Unicode text looks its own codes up: 0x80 is a control there.
  EXPECT_EQ(GPostScript::BuildGlyphTable(font, 0, false, kUnicode).entries[0x80].glyph, 0);
  EXPECT_EQ(GPostScript::BuildGlyphTable(font, 0x20, false, kUnicode).entries[0xAC].glyph, 3);
  // Glyph-index text (encoding 1): the codes are the glyphs, map or not,
  // as far as 'loca' reaches (64 glyphs here).
  GCountedPtr noMap(Font({}));
  const PSGlyphTable glyphs = GPostScript::BuildGlyphTable(*noMap.As<standin::Font>(), 0, false, 1);
  ASSERT_TRUE(glyphs.usable);
  EXPECT_EQ(glyphs.entries[48].glyph, 48);
  EXPECT_EQ(glyphs.entries[48].offset, 192u);
  EXPECT_EQ(glyphs.entries[64].glyph, 0);
}

TEST(GlyphTable, DamagedMapsReadOnlyTheBytesPresent) {
  const Bytes sound = Format4({{0x41, 0x5A, static_cast<uint16_t>(1 - 0x41), 0}});
  struct Case {
    const char* what;
    Bytes cmap;
  };
  Bytes huge = sound;
  huge[6] = 0xFF, huge[7] = 0xFE;  // 32,767 segments in a table of two
  Bytes cut(sound.begin(), sound.begin() + 20);
  Bytes far = Cmap({{3, 1, sound}});
  far[8] = 0x7F;  // the subtable's offset far past the table
  Bytes range = Format4({{0x41, 0x5A, 0, 0x7FFE}});  // a glyph array far past the table
  const Bytes format0 = Format0({{0x41, 2}});
  const Bytes cutFormat0(format0.begin(), format0.begin() + 40);
  Bytes records = Cmap({{3, 1, sound}});
  records[2] = 0xFF, records[3] = 0xFF;  // 65,535 records in a table of one
  const Case cases[] = {{"segment count", Cmap({{3, 1, huge}})},
                        {"cut subtable", Cmap({{3, 1, cut}})},
                        {"subtable offset", far},
                        {"range offset", Cmap({{3, 1, range}})},
                        {"record count", records},
                        {"cut format 0", Cmap({{1, 0, cutFormat0}})},
                        {"three bytes", Bytes{0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GCountedPtr held(Font(c.cmap, 30));
    const PSGlyphTable table = GPostScript::BuildGlyphTable(*held.As<standin::Font>(), 0, false, kUnicode);
    for (const PSGlyphTable::Entry& entry : table.entries) {
      if (entry.glyph == 0) continue;
      EXPECT_LT(entry.glyph, 30);
      EXPECT_EQ(entry.offset, 4u * entry.glyph);
    }
  }
  // Glyphs the map names past 'loca' are left out.
  GCountedPtr past(Font(Cmap({{3, 1, sound}}), 10));
  const PSGlyphTable table = GPostScript::BuildGlyphTable(*past.As<standin::Font>(), 0, false, kUnicode);
  EXPECT_EQ(table.entries[0x41 + 8].glyph, 9);
  EXPECT_EQ(table.entries[0x41 + 9].glyph, 0);
}

}  // namespace

}  // namespace psglyphtable_test
