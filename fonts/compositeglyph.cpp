/*
 * Walks the component records of a composite TrueType glyph, either to list the glyphs it refers
 * to or to clear a flag in place. Both public functions rely on CompositeRecords.
 */
#include "fonts/compositeglyph.h"

namespace {

struct CompositeRecord {
  uint64_t at;
  uint16_t flags;
  uint16_t id;
};

// The component records whose flags and glyph id lie within the bytes.
std::vector<CompositeRecord> CompositeRecords(GFontBytes glyph) {
  constexpr uint16_t kArgsAreWords = 0x0001;
  constexpr uint16_t kHaveScale = 0x0008;
  constexpr uint16_t kMoreComponents = 0x0020;
  constexpr uint16_t kHaveXYScale = 0x0040;
  constexpr uint16_t kHaveTwoByTwo = 0x0080;
  std::vector<CompositeRecord> records;
  int16_t contours = 0;
  // Only a negative contour count marks a composite; other glyphs give an empty list.
  if (!glyph.S16(0, contours) || contours >= 0) return records;
  uint64_t at = 10;
  // Preset so that the first record is read; afterwards each record's own flags decide.
  uint16_t flags = kMoreComponents;
  while ((flags & kMoreComponents) != 0) {
    uint16_t id = 0;
    // A truncated record ends the walk, and the records already found are kept.
    if (!glyph.U16(at, flags) || !glyph.U16(at + 2, id)) break;
    records.push_back({at, flags, id});
    // Record length depends on the flags: word arguments with a two-by-two matrix take 4 + 4 + 8 =
    // 16 bytes.
    at += 4 + ((flags & kArgsAreWords) != 0 ? 4 : 2);
    if ((flags & kHaveTwoByTwo) != 0) {
      at += 8;
    } else if ((flags & kHaveXYScale) != 0) {
      at += 4;
    } else if ((flags & kHaveScale) != 0) {
      at += 2;
    }
  }
  return records;
}

}  // namespace

std::vector<uint16_t> CompositeComponents(GFontBytes glyph) {
  std::vector<uint16_t> components;
  for (const CompositeRecord& r : CompositeRecords(glyph)) components.push_back(r.id);
  return components;
}

bool ClearComponentMetricsFlags(std::vector<uint8_t>& glyph) {
  constexpr uint16_t kUseMyMetrics = 0x0200;
  bool cleared = false;
  // The records are gathered before editing and hold offsets, which stay valid because the vector
  // is never resized.
  for (const CompositeRecord& r : CompositeRecords(GFontBytes(glyph.data(), glyph.size()))) {
    if ((r.flags & kUseMyMetrics) == 0) continue;
    // The flags are big-endian: the bit lies in the record's first byte.
    glyph[r.at] = static_cast<uint8_t>(glyph[r.at] & ~(kUseMyMetrics >> 8));
    cleared = true;
  }
  return cleared;
}
