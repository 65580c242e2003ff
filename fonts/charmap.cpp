/*
 * Takes a character code to a glyph index over raw font bytes. SelectCmapSubtable fills a
 * GCmapSelection, AdjustCodeForSubtable uses its encoding to rewrite the code, and MapCmapSubtable
 * uses its format and offset to look the code up, so the selection has to be made first. The two
 * Substitute functions work on the resulting glyph and need no selection. Offsets are added in 64
 * bits, so sums of values from the font cannot wrap before they are tested against the table
 * length.
 */
#include "fonts/charmap.h"

#include <algorithm>
#include <array>
#include <span>

#include "fonts/unicode.h"

namespace {

// Preferred platform-3 encoding ids per charset, best first.
std::span<const uint16_t> PreferredEncodings(int32_t charset) {
  // The lists are static because the returned span only points at them and must outlive the call.
  static constexpr std::array<uint16_t, 1> kSymbol{0};
  static constexpr std::array<uint16_t, 2> kShiftJis{2, 1};
  static constexpr std::array<uint16_t, 2> kPrc{3, 1};
  static constexpr std::array<uint16_t, 2> kWansung{5, 1};
  static constexpr std::array<uint16_t, 2> kJohab{6, 1};
  static constexpr std::array<uint16_t, 2> kBig5{4, 1};
  static constexpr std::array<uint16_t, 1> kUnicode{1};
  switch (charset) {
    case 3: return kSymbol;
    case 17: return kShiftJis;
    case 18: case 19: return kPrc;
    case 20: case 21: return kWansung;
    case 22: return kJohab;
    case 23: return kBig5;
    default: return kUnicode;
  }
}

// Whether candidate comes before current in the preference list.
bool Prefers(std::span<const uint16_t> list, uint16_t current, uint16_t candidate) {
  // The list is walked best first, so whichever id turns up first wins. With {2, 1}, a current 0
  // gives way to 1 and a current 1 gives way to 2, but a current 2 is kept. An equal id never
  // replaces the current one.
  for (uint16_t id : list) {
    if (id == current) return false;
    if (id == candidate) return true;
  }
  return false;
}

constexpr uint8_t kMortHeader[68] = {
    0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x03, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF,
    0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x08, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x04, 0x00, 0x00, 0x00, 0x01,
    0x00, 0x06, 0x00, 0x04};

// Reads 68 bytes without a length check, so the caller must have established that they exist.
// Bytes 12 to 15 and 56 to 57 may hold anything.
bool MortHeaderMatches(const uint8_t* t) {
  for (int i = 0; i < 68; ++i) {
    if ((i >= 12 && i < 16) || (i >= 56 && i < 58)) continue;  // not tested
    if (t[i] != kMortHeader[i]) return false;
  }
  return true;
}

// Index of glyph in a GSUB coverage table, or -1.
int64_t CoverageIndex(GFontBytes t, uint64_t coverage, uint16_t glyph) {
  uint16_t format = 0;
  uint16_t count = 0;
  if (!t.U16(coverage, format) || !t.U16(coverage + 2, count)) return -1;
  if (format == 1) {
    // One check covers the whole array, which lets the loop load entries directly.
    if (!t.Has(coverage + 4, 2ull * count)) return -1;
    const uint8_t* glyphs = t.Data() + coverage + 4;
    for (uint32_t i = 0; i < count; ++i) {
      if (LoadU16(glyphs + 2 * i) == glyph) return i;
    }
    return -1;
  }
  if (format == 2) {
    if (!t.Has(coverage + 4, 6ull * count)) return -1;
    const uint8_t* ranges = t.Data() + coverage + 4;
    for (uint32_t i = 0; i < count; ++i) {
      uint16_t start = LoadU16(ranges + 6 * i);
      uint16_t end = LoadU16(ranges + 6 * i + 2);
      // Each range stores the coverage index of its first glyph. For a range 10 to 20 whose stored
      // index is 5, glyph 12 gives 5 + 2 = 7.
      if (glyph >= start && glyph <= end) return int64_t{LoadU16(ranges + 6 * i + 4)} + (glyph - start);
    }
  }
  return -1;
}

}  // namespace

void SelectCmapSubtable(GFontBytes cmap, int32_t charset, GCmapSelection& selection) {
  // Only found is reset here. The other fields keep their earlier contents when nothing is
  // selected, so they mean something only while found is set.
  selection.found = 0;
  uint16_t numTables = 0;
  if (!cmap.U16(2, numTables)) return;
  std::span<const uint16_t> preferred = PreferredEncodings(charset);
  for (uint32_t i = 0; i < numTables; ++i) {
    uint64_t record = 4 + 8ull * i;
    if (!cmap.Has(record, 8)) break;  // the count claims more records than the table holds
    const uint8_t* r = cmap.Data() + record;
    uint16_t platform = LoadU16(r);
    uint16_t encoding = LoadU16(r + 2);
    uint32_t offset = LoadU32(r + 4);
    if (platform != 3) continue;
    uint16_t format = 0;
    if (!cmap.U16(offset, format)) continue;  // subtable outside the table
    // The first usable platform-3 record is taken whatever its encoding, so a font without a
    // preferred encoding still gets a subtable. Later records must rank higher to replace it.
    if (selection.found && !Prefers(preferred, selection.encoding, encoding)) continue;
    selection.found = 1;
    selection.offset = offset;
    selection.format = format;
    selection.platform = platform;
    selection.encoding = encoding;
    // Nothing can outrank the front of the list, so the remaining records need not be read.
    if (encoding == preferred.front()) break;
  }
}

// The high byte selects a key, and the key is the byte offset of a subheader behind the 6-byte
// header and the 512-byte key array. The subheader then maps the remaining byte.
uint16_t MapCmapFormat2(GFontBytes t, uint64_t offset, uint16_t code) {
  uint16_t high = code >> 8;
  uint16_t key = 0;
  if (!t.U16(offset + 6 + 2ull * high, key)) return 0;
  // A zero key means the high byte does not lead a two-byte code, so it is looked up alone: 0x4142
  // with a zero key is treated as 0x41. Codes below 256 use their low byte.
  uint16_t byte = (code >= 256 && key == 0) ? high : (code & 0xFF);
  uint64_t subHeader = offset + 6 + 512 + key;
  if (!t.Has(subHeader, 8)) return 0;
  const uint8_t* s = t.Data() + subHeader;
  uint16_t firstCode = LoadU16(s);
  uint16_t entryCount = LoadU16(s + 2);
  uint16_t idDelta = LoadU16(s + 4);
  uint16_t idRangeOffset = LoadU16(s + 6);
  // The subtraction wraps on purpose. Byte 0x20 with firstCode 0x40 becomes 0xFFE0, so the one
  // comparison below also rejects bytes under firstCode for an entryCount of up to 256.
  uint16_t d = static_cast<uint16_t>(byte - firstCode);
  if (d >= entryCount) return 0;
  uint16_t glyph = 0;
  // idRangeOffset counts from its own position, which is subHeader + 6.
  if (!t.U16(subHeader + 6 + idRangeOffset + 2ull * d, glyph)) return 0;
  return glyph == 0 ? 0 : static_cast<uint16_t>(glyph + idDelta);
}

uint16_t MapCmapFormat4(GFontBytes t, uint64_t offset, uint16_t code) {
  uint16_t segCountX2 = 0;
  if (!t.U16(offset + 6, segCountX2)) return 0;
  uint32_t segCount = segCountX2 / 2u;
  if (segCount == 0) return 0;
  // Four parallel arrays follow the header. With segCount 2 they start at 14 (end codes), 20
  // (start codes, after the pad), 24 (deltas) and 28 (range offsets).
  uint64_t ends = offset + 14;
  uint64_t starts = ends + 2ull * segCount + 2;  // after the reserved pad
  uint64_t deltas = starts + 2ull * segCount;
  uint64_t ranges = deltas + 2ull * segCount;
  // Proves all four arrays present at once, so the loads below need no checks. The glyph array
  // behind them is not covered and is read through U16.
  if (!t.Has(ends, ranges + 2ull * segCount - ends)) return 0;
  const uint8_t* base = t.Data();
  auto endCode = [&](uint32_t i) { return LoadU16(base + ends + 2ull * i); };

  uint32_t segment = 0;
  if (segCount >= 8) {
    // Narrow the start to the last segment ending below the code.
    uint32_t low = 0;
    uint32_t high = segCount;
    while (low < high) {
      uint32_t mid = low + (high - low) / 2;
      if (endCode(mid) < code) low = mid + 1; else high = mid;
    }
    // With ascending end codes this is already the first segment that ends at or after the code,
    // and the scan below stops at once.
    segment = low;
  }
  while (segment < segCount && endCode(segment) < code) ++segment;
  if (segment == segCount) return 0;

  uint16_t startCode = LoadU16(base + starts + 2ull * segment);
  // The code falls in the gap before this segment.
  if (code < startCode) return 0;
  uint16_t idDelta = LoadU16(base + deltas + 2ull * segment);
  uint64_t rangeField = ranges + 2ull * segment;
  uint16_t idRangeOffset = LoadU16(base + rangeField);
  // The sum is taken modulo 65536, which lets a delta act as a negative number: 0xFFE3 + 0x41
  // gives glyph 0x24.
  if (idRangeOffset == 0) return static_cast<uint16_t>(idDelta + code);
  uint16_t glyph = 0;
  if (!t.U16(rangeField + idRangeOffset + 2ull * (code - startCode), glyph)) return 0;
  // Zero means the missing glyph and must stay zero, so the delta is added only to real glyphs.
  return glyph == 0 ? 0 : static_cast<uint16_t>(glyph + idDelta);
}

uint16_t MapCmapSubtable(GFontBytes cmap, const GCmapSelection& selection, uint16_t code) {
  if (!selection.found) return 0;
  switch (selection.format) {
    case 2: return MapCmapFormat2(cmap, selection.offset, code);
    case 4: return MapCmapFormat4(cmap, selection.offset, code);
    default: return 0;
  }
}

int32_t CharsetOfEncoding(uint16_t encoding) {
  switch (encoding) {
    case 2: return 17;
    case 3: return 18;
    case 4: return 23;
    case 5: return 21;
    case 6: return 22;
    default: return 0;
  }
}

bool AdjustCodeForSubtable(uint16_t& c, int32_t charset, const GCmapSelection& selection,
                           const GCharRangeInfo& range, int32_t osMajor, GUnicodeConverter* converter) {
  // The top four bits of the first character show where the font keeps its symbols; 0xF020 gives
  // 0xF000.
  uint16_t high = range.firstChar & 0xF000;
  switch (selection.encoding) {
    case 0:  // symbol
      if (high != 0) {
        // Moves a byte code into the font's symbol range: with high 0xF000, 0x41 becomes 0xF041.
        // Codes from 0x100 up are left alone.
        if (c < 0x100) c |= high;
      } else if (range.lastChar >= 0x100) {
        bool keep = charset == 16 || (osMajor <= 4 && charset == 3);
        if (!keep && converter != nullptr) c = converter->CharToUnicode(c, charset);
      }
      return true;
    case 1:  // Unicode
      if (charset == 16 || charset == 3) return true;
      if (high == 0xF000) {
        if (c < 0x100) c |= 0xF000;
      } else if (converter != nullptr) {
        c = converter->CharToUnicode(c, charset);
      }
      return true;
    default:
      // Codes of other charsets are passed on unchanged; only charset 16, Unicode text, is
      // converted to the subtable's own encoding.
      if (charset != 16) return true;
      {
        int32_t target = CharsetOfEncoding(selection.encoding);
        if (target == 0 || converter == nullptr) return false;
        c = converter->UnicodeToChar(c, target);
      }
      return true;
  }
}

uint16_t SubstituteMort(GFontBytes t, uint16_t glyph) {
  uint64_t n = t.Length();
  // More than 76 bytes are required before the header comparison and the pair count at 68 are read
  // directly.
  if (n <= 76 || !MortHeaderMatches(t.Data())) return glyph;
  uint16_t pairs = LoadU16(t.Data() + 68);
  // Each pair takes 4 bytes from offset 76, so 2 pairs need 84 bytes. A count that claims more
  // rejects the whole table.
  if (76 + 4ull * pairs > n) return glyph;
  const uint8_t* p = t.Data() + 76;
  for (uint32_t i = 0; i < pairs; ++i, p += 4) {
    if (LoadU16(p) == glyph) return LoadU16(p + 2);
  }
  return glyph;
}

// Takes the feature straight from the feature list by its tag, without consulting scripts or
// languages, then tries its lookups in order. The first subtable that covers the glyph decides the
// result.
uint16_t SubstituteGSUB(GFontBytes t, uint16_t glyph) {
  uint32_t version = 0;
  if (t.Length() <= 9 || !t.U32(0, version) || (version != 0x00010000 && version != 0x00001000)) return glyph;
  uint16_t featureListOffset = LoadU16(t.Data() + 6);
  uint16_t lookupListOffset = LoadU16(t.Data() + 8);

  // The first feature tagged 'vert'.
  uint16_t featureCount = 0;
  if (!t.U16(featureListOffset, featureCount)) return glyph;
  uint64_t feature = 0;
  bool found = false;
  for (uint32_t i = 0; i < featureCount && !found; ++i) {
    uint64_t record = featureListOffset + 2ull + 6ull * i;
    uint32_t tag = 0;
    uint16_t offset = 0;
    if (!t.U32(record, tag) || !t.U16(record + 4, offset)) return glyph;
    if (tag == MakeTag("vert")) {
      feature = uint64_t{featureListOffset} + offset;
      found = true;
    }
  }
  if (!found) return glyph;

  uint16_t lookupCount = 0;
  uint16_t indexCount = 0;
  if (!t.U16(lookupListOffset, lookupCount) || !t.U16(feature + 2, indexCount)) return glyph;
  for (uint32_t i = 0; i < indexCount; ++i) {
    uint16_t lookupIndex = 0;
    if (!t.U16(feature + 4 + 2ull * i, lookupIndex) || lookupIndex >= lookupCount) return glyph;
    uint16_t lookupOffset = 0;
    if (!t.U16(lookupListOffset + 2ull + 2ull * lookupIndex, lookupOffset)) return glyph;
    uint64_t lookup = uint64_t{lookupListOffset} + lookupOffset;
    uint16_t type = 0;
    uint16_t subTableCount = 0;
    // Only single substitution, type 1, is handled; another type ends the search with the glyph
    // unchanged.
    if (!t.U16(lookup, type) || type != 1 || !t.U16(lookup + 4, subTableCount)) return glyph;
    for (uint32_t s = 0; s < subTableCount; ++s) {
      uint16_t subOffset = 0;
      if (!t.U16(lookup + 6 + 2ull * s, subOffset)) return glyph;
      uint64_t sub = lookup + subOffset;
      uint16_t format = 0;
      uint16_t coverageOffset = 0;
      if (!t.U16(sub, format) || !t.U16(sub + 2, coverageOffset)) return glyph;
      if (format != 1 && format != 2) return glyph;
      int64_t index = CoverageIndex(t, sub + coverageOffset, glyph);
      if (index < 0) continue;
      if (format == 1) {
        uint16_t delta = 0;
        if (!t.U16(sub + 4, delta)) return glyph;
        // Addition modulo 65536 allows negative deltas: 0xFFFF moves to the previous glyph.
        return static_cast<uint16_t>(glyph + delta);
      }
      uint16_t count = 0;
      uint16_t substitute = 0;
      // The index comes from the coverage table, which may disagree with the substitute array, so
      // it is tested against that array's count.
      if (!t.U16(sub + 4, count) || index >= count || !t.U16(sub + 6 + 2ull * index, substitute)) return glyph;
      return substitute;
    }
  }
  return glyph;
}
