// GTTFontQueries: the TrueType questions a generator asks a TrueType font when
// it downloads the font's outlines. The kernel's TrueType font handle answers
// them through its pooled TrueType file; a generator reaches them from a
// GFont whose kind flags say TrueType (bit 1) by asking the font for this
// interface, and treats a font without it as one that cannot be downloaded.
//
// Table indexes are those of the TrueType tag list (TableSlotTag, fonts/tablecache.h): 1 'head',
// 4 'maxp', 9 'cvt ', 13 'fpgm', 16 'hhea', 17 'hmtx', 18 'vhea', 19 'vmtx',
// 23 'prep'.
#pragma once

#include <cstdint>
#include <memory>

class GDataBlock;

class GTTFontQueries {
 public:
  virtual ~GTTFontQueries() = default;

  // The table's length, 0 when it is missing.
  virtual uint32_t TableSize(int32_t table) = 0;
  // The whole table into block; its length, 0 on failure.
  virtual uint32_t ReadTable(int32_t table, int32_t cacheable, std::unique_ptr<GDataBlock>& block) = 0;
  // 'maxp' numGlyphs; 1 when it could be read.
  virtual int32_t GlyphCount(uint16_t& count) = 0;
  // 'OS/2' sTypoDescender; 1 when it could be read.
  virtual int32_t TypoDescender(int16_t& descender) = 0;
  // The glyph of a character code in an encoding, 0 when none. The low 16
  // bits are the code; a caller may carry another code in the high 16 bits.
  virtual uint16_t GlyphIndex(uint32_t code, int32_t encoding) = 0;
  // The glyph's 'glyf' bytes into block; their length (0 for an empty glyph).
  virtual uint32_t GlyphData(int32_t cacheable, uint16_t glyph, std::unique_ptr<GDataBlock>& block) = 0;
  // Advance and left side bearing; 1 when they could be read.
  virtual int32_t HorizontalMetrics(uint16_t glyph, uint16_t& advance, int16_t& sideBearing) = 0;
  // Advance and top side bearing; 1 when they could be read.
  virtual int32_t VerticalMetrics(uint16_t glyph, uint16_t& advance, int16_t& sideBearing) = 0;
};
