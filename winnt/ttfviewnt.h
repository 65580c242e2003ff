// GTTFileViewNT: the TrueType file that the engine mapped for a font, read
// with every directory entry, table, copy and glyph range bounded by the
// mapping. Fonts are user-installable, so an entry that points outside the
// view is a missing table and a range that runs past its table fails, rather
// than reading beyond the mapping. No engine calls here: the view is plain
// bytes, which keeps the parsing testable and fuzzable on its own.
#pragma once

#include <cstdint>
#include <string>

#include "fonts/ttbytes.h"

class GTTFileViewNT {
 public:
  GTTFileViewNT() = default;
  GTTFileViewNT(const uint8_t* data, uint64_t length, uint32_t fontOffset = 0)
      : file_(data, data != nullptr ? length : 0), fontOffset_(fontOffset) {}

  GFontBytes File() const { return file_; }
  uint32_t FontOffset() const { return fontOffset_; }

  // The table's length with its file offset, or -1 (offset 0) when the tag is
  // missing or its entry does not lie inside the view. The last entry of a
  // repeated tag counts.
  static int64_t FindTable(GFontBytes file, uint64_t directory, uint32_t tag, uint32_t& offset);
  int64_t FindTable(uint32_t tag, uint32_t& offset) const { return FindTable(file_, fontOffset_, tag, offset); }

  // The directory offset of the collection member whose Windows full name is
  // faceName (a leading '@' of it skipped): 1 with the offset; 0 with offset 0
  // when no member matches. A plain font file answers 1 with offset 0.
  static int32_t FindCollectionFont(GFontBytes file, const std::u16string& faceName, uint32_t& offset);
  // Whether a 'name' table holds faceName as its Windows Unicode full name.
  static bool MatchFullName(GFontBytes name, const std::u16string& faceName);

  // Copies from a table (tag 0: from the font's directory). Answers the bytes
  // copied, the table's length for a size query (length 0, no destination),
  // 0 when the range does not lie inside the table, -1 for a missing tag.
  // Length 0 at offset 0 copies the whole table.
  int64_t CopyTableData(uint32_t tag, uint32_t offset, uint8_t* destination, uint32_t length) const;
  // Points at a table's bytes from offset. Answers length when that many bytes
  // follow the offset inside the table, else the table's length (pointer null
  // when the offset lies outside it); -1 for a missing tag.
  int64_t MapTableData(uint32_t tag, uint32_t offset, const uint8_t*& pointer, uint32_t length) const;

  // The glyph's range in 'glyf' from 'loca' (format 1: 32-bit entries);
  // false when loca cannot be read or the range is reversed.
  bool GlyphRange(uint8_t locationFormat, uint16_t glyph, uint32_t& start, uint32_t& end) const;

 private:
  GFontBytes file_;
  uint32_t fontOffset_ = 0;
};
