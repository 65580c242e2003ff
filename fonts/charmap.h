// Character-to-glyph mapping over TrueType tables: choosing the Microsoft
// 'cmap' subtable for a charset, looking codes up in format 2 and format 4
// subtables, and the vertical-form substitutions of 'mort' and 'GSUB'.
//
// These are pure functions over table bytes so that the reader can run them
// on cached or borrowed tables alike, and so that they can be tested and
// fuzzed without a reader. Every offset and count comes from the font and is
// checked against the bytes present; a failed check answers the missing glyph
// (mapping) or the unsubstituted glyph (substitution).
#pragma once

#include <cstdint>

#include "fonts/ttbytes.h"

class GUnicodeConverter;

// The subtable chosen for a charset.
struct GCmapSelection {
  int32_t found = 0;
  uint16_t format = 0;
  uint32_t offset = 0;  // of the subtable within 'cmap'
  uint16_t platform = 0;
  uint16_t encoding = 0;
};

// Chooses the platform-3 subtable that the charset prefers. Records whose
// subtable lies outside the table are passed over.
void SelectCmapSubtable(GFontBytes cmap, int32_t charset, GCmapSelection& selection);

// Glyph of a code in the format 2 or format 4 subtable at offset; 0 when the
// code is not mapped or the subtable is malformed.
uint16_t MapCmapFormat2(GFontBytes cmap, uint64_t offset, uint16_t code);
uint16_t MapCmapFormat4(GFontBytes cmap, uint64_t offset, uint16_t code);
// Dispatches on the selection's format; other formats answer 0.
uint16_t MapCmapSubtable(GFontBytes cmap, const GCmapSelection& selection, uint16_t code);

// What the OS/2 table tells the mapping about symbol fonts.
struct GCharRangeInfo {
  uint16_t firstChar = 0;  // usFirstCharIndex
  uint16_t lastChar = 0;   // usLastCharIndex
};

// The charset whose code page a platform-3 encoding id stands for when
// Unicode text is mapped on a font without a Unicode subtable (2 -> 17
// Shift-JIS, 3 -> 18 PRC, 4 -> 23 Big5, 5 -> 21 Wansung, 6 -> 22 Johab); 0 for
// any other encoding.
int32_t CharsetOfEncoding(uint16_t encoding);

// Adjusts code c of charset e to the selected subtable's encoding. Answers
// false when the code cannot be expressed in it (the glyph is then 0).
// osMajor is the running system's major version; the converter may be null,
// in which case codes that would need it stay as they are, and Unicode text
// for an Asian-only font cannot be mapped.
bool AdjustCodeForSubtable(uint16_t& c, int32_t charset, const GCmapSelection& selection,
                           const GCharRangeInfo& range, int32_t osMajor, GUnicodeConverter* converter);

// Vertical forms. Both answer glyph itself when the table does not apply.
uint16_t SubstituteMort(GFontBytes mort, uint16_t glyph);
uint16_t SubstituteGSUB(GFontBytes gsub, uint16_t glyph);
