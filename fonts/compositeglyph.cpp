#include "fonts/compositeglyph.h"

std::vector<uint16_t> CompositeComponents(GFontBytes glyph) {
  constexpr uint16_t kArgsAreWords = 0x0001;
  constexpr uint16_t kHaveScale = 0x0008;
  constexpr uint16_t kMoreComponents = 0x0020;
  constexpr uint16_t kHaveXYScale = 0x0040;
  constexpr uint16_t kHaveTwoByTwo = 0x0080;
  std::vector<uint16_t> components;
  int16_t contours = 0;
  if (!glyph.S16(0, contours) || contours >= 0) return components;
  uint64_t at = 10;
  uint16_t flags = kMoreComponents;
  while ((flags & kMoreComponents) != 0) {
    uint16_t id = 0;
    if (!glyph.U16(at, flags) || !glyph.U16(at + 2, id)) break;
    components.push_back(id);
    at += 4 + ((flags & kArgsAreWords) != 0 ? 4 : 2);
    if ((flags & kHaveTwoByTwo) != 0) {
      at += 8;
    } else if ((flags & kHaveXYScale) != 0) {
      at += 4;
    } else if ((flags & kHaveScale) != 0) {
      at += 2;
    }
  }
  return components;
}
