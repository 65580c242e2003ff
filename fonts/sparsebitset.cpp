/*
 * Finds a value's 128-bit chunk by binary search on its base, then works on one bit inside it.
 * Find serves Test, Reset and the Cursor; Set searches for itself because it also needs the place
 * to insert a missing chunk. The searches rest on chunks_ staying sorted with each base once, and
 * Set alone adds chunks.
 */
#include "fonts/sparsebitset.h"

#include <algorithm>

const GSparseBitSet::Chunk* GSparseBitSet::Find(uint32_t value) const {
  uint32_t base = value & kBaseMask;
  auto it = std::lower_bound(chunks_.begin(), chunks_.end(), base,
                             [](const Chunk& chunk, uint32_t b) { return chunk.base < b; });
  return it != chunks_.end() && it->base == base ? &*it : nullptr;
}

void GSparseBitSet::Set(uint32_t value) {
  uint32_t base = value & kBaseMask;
  auto it = std::lower_bound(chunks_.begin(), chunks_.end(), base,
                             [](const Chunk& chunk, uint32_t b) { return chunk.base < b; });
  if (it == chunks_.end() || it->base != base) it = chunks_.insert(it, Chunk{base, {}});
  // For 300 the base is 256, the byte is (300 >> 3) & 15 = 5 and the bit is 300 & 7 = 4; 256 + 5 *
  // 8 + 4 gives 300 back.
  it->bits[(value >> 3) & 15] |= static_cast<uint8_t>(1u << (value & 7));
}

// Leaves the chunk in place even when its last bit goes, which is why IsEmpty looks at the bits
// and not at the chunk count.
void GSparseBitSet::Reset(uint32_t value) {
  if (auto* chunk = const_cast<Chunk*>(Find(value))) {
    chunk->bits[(value >> 3) & 15] &= static_cast<uint8_t>(~(1u << (value & 7)));
  }
}

int32_t GSparseBitSet::Test(uint32_t value) const {
  const Chunk* chunk = Find(value);
  return chunk != nullptr && (chunk->bits[(value >> 3) & 15] & (1u << (value & 7))) != 0 ? 1 : 0;
}

int32_t GSparseBitSet::ForEach(const Visit& visit, void* user) const {
  int32_t result = 0;
  // A copy: the visit may add values (preparing a character can mark more).
  std::vector<Chunk> chunks = chunks_;
  for (const Chunk& chunk : chunks) {
    for (uint32_t bit = 0; bit < 128; ++bit) {
      if ((chunk.bits[bit >> 3] & (1u << (bit & 7))) == 0) continue;
      result = visit(chunk.base + bit, user);
      if (result == 0) return 0;
    }
  }
  return result;
}

bool GSparseBitSet::IsEmpty() const {
  return std::none_of(chunks_.begin(), chunks_.end(), [](const Chunk& c) {
    return std::any_of(std::begin(c.bits), std::end(c.bits), [](uint8_t b) { return b != 0; });
  });
}

std::vector<uint32_t> GSparseBitSet::ChunkBases() const {
  std::vector<uint32_t> bases;
  for (const Chunk& chunk : chunks_) bases.push_back(chunk.base);
  return bases;
}
