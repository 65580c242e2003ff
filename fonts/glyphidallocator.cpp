/*
 * Looks codes up in pages made on demand, where a zero entry means unassigned, and relies on
 * OnNewId to advance the next id after each assignment.
 */
#include "fonts/glyphidallocator.h"

GGlyphIdAllocator::~GGlyphIdAllocator() = default;

bool GGlyphIdAllocator::IsPassThrough(uint16_t code) {
  return code <= 0x00FF || (code >= 0x2000 && code <= 0x20FF) || code >= 0xFF00;
}

uint16_t GGlyphIdAllocator::Map(uint16_t code) {
  if (IsPassThrough(code)) return code;
  if (!pages_) pages_ = std::make_unique<std::array<std::unique_ptr<Page>, 255>>();
  // Page 0 passes through, so indexes shift down by one: 0x0141 uses slot 0, 0xFEFF slot 253.
  std::unique_ptr<Page>& page = (*pages_)[((code >> 8) - 1) & 0xFF];
  if (!page) page = std::make_unique<Page>(Page{});
  uint16_t& entry = (*page)[code & 0xFF];
  if (entry != kNoId) return entry;
  // An id that wrapped or reached a pass-through range would collide.
  if (exhausted_ || nextId_ == kNoId || IsPassThrough(nextId_)) {
    exhausted_ = true;
    return kNoId;
  }
  entry = nextId_;
  OnNewId();
  return entry;
}

void GGlyphIdAllocator::Clear() {
  pages_.reset();
  nextId_ = kFirstId;
  exhausted_ = false;
}
