// GSparseBitSet: which values of a large, thinly used 32-bit range are present.
//
// The set is a list of 128-bit chunks sorted by base (the value with its low 7
// bits cleared); chunks are made on first use and stay until Clear. Lookups
// search the sorted chunks, so dense runs of glyph codes cost one chunk per
// 128 values and scattered codes one chunk each. A Cursor answers a run of
// lookups (the codes of one text run, mostly in one chunk) without searching
// again while the values stay in the chunk it last found.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class GSparseBitSet {
  static constexpr uint32_t kBaseMask = ~uint32_t{127};

  struct Chunk {
    uint32_t base;
    uint8_t bits[16];
  };

 public:
  // Answers 0 to stop the walk as failed.
  using Visit = std::function<int32_t(uint32_t value, void* user)>;

  void Set(uint32_t value);
  void Reset(uint32_t value);
  int32_t Test(uint32_t value) const;
  // Calls visit for every value in ascending order. The walk stops at the
  // first call that answers 0 and answers 0; otherwise it answers the last
  // call's result, or 0 when the set is empty.
  int32_t ForEach(const Visit& visit, void* user) const;
  void Clear() { chunks_.clear(); }

  // Lookups that remember the chunk last searched for. The set must not
  // change while a cursor is in use.
  class Cursor {
   public:
    explicit Cursor(const GSparseBitSet& set) : set_(set) {}
    bool Test(uint32_t value) {
      const uint32_t base = value & kBaseMask;
      if (base != base_) Load(base);
      return ((words_[(value >> 6) & 1] >> (value & 63)) & 1) != 0;
    }

   private:
    // The chunk's 128 bits as two words (value bit b in word b / 64), or none.
    void Load(uint32_t base) {
      base_ = base;
      words_[0] = words_[1] = 0;
      if (const Chunk* chunk = set_.Find(base)) {
        for (uint32_t b = 0; b < 16; ++b) words_[b / 8] |= uint64_t{chunk->bits[b]} << (8 * (b % 8));
      }
    }

    const GSparseBitSet& set_;
    uint64_t words_[2] = {0, 0};
    uint32_t base_ = 1;  // no chunk's base: bases have their low 7 bits clear
  };

  bool IsEmpty() const;
  // The bases of the chunks, in order.
  std::vector<uint32_t> ChunkBases() const;

 private:
  const Chunk* Find(uint32_t value) const;

  std::vector<Chunk> chunks_;
};
