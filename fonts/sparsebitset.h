// GSparseBitSet: which values of a large, thinly used 32-bit range are present.
//
// The set is a list of 128-bit chunks sorted by base (the value with its low 7
// bits cleared); chunks are made on first use and stay until Clear. Lookups
// search the sorted chunks, so dense runs of glyph codes cost one chunk per
// 128 values and scattered codes one chunk each.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class GSparseBitSet {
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

  bool IsEmpty() const;
  // The bases of the chunks, in order.
  std::vector<uint32_t> ChunkBases() const;

 private:
  struct Chunk {
    uint32_t base;
    uint8_t bits[16];
  };
  const Chunk* Find(uint32_t value) const;

  std::vector<Chunk> chunks_;
};
