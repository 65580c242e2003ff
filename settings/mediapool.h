// The catalogue of paper sizes: node 189 of the device configuration.
//
// The pool is an enumeration of GMedia records in model-file order; every
// conversion from a paper key to physical dimensions asks it. Matching is
// exact (orientation, both resolutions, size window) with no tolerance, and
// pool order breaks ties, so the model file decides which of two equal
// records wins.
#pragma once

#include <cstdint>

#include "settings/enumattribute.h"
#include "settings/media.h"

class GMediaPool;

// Walks the records of a pool that pass a filter, in pool order. It holds no
// reference to the pool, which must outlive it.
class GMediaSelectIterator : public MComponentIterator {
 public:
  GMediaSelectIterator(GMediaPool& pool, int32_t orientation, uint16_t resolutionX, uint16_t resolutionY,
                       GMediaSize minimum, GMediaSize maximum);

  // Moves to the next passing record; at the end the position returns to
  // before the first and the answer is false.
  bool Advance() override;
  // The record at the position, or null before the first.
  MPersistentComponent* Current() const override;
  GMedia* CurrentMedia() const;

 private:
  bool Passes(const MPersistentComponent* child) const;

  GMediaPool& pool_;
  int64_t position_ = -1;
  int32_t orientation_;
  uint16_t resolutionX_;
  uint16_t resolutionY_;
  GMediaSize minimum_;
  GMediaSize maximum_;
};

class GMediaPool : public GEnumAttribute {
  PRN_DECLARE_COMPONENT(GMediaPool, GEnumAttribute, 1006)

 public:
  static constexpr int32_t kVersion = 1;
  static constexpr GMediaSize kNoMinimum{0, 0};
  static constexpr GMediaSize kNoMaximum{0x7FFF, 0x7FFF};

  GMediaPool() = default;
  explicit GMediaPool(const int32_t& id) : GEnumAttribute(id) {}
  GMediaPool(const GMediaPool& other) = default;
  GMediaPool& operator=(const GMediaPool& other) = default;

  uint32_t binaryStoreSize() const override;
  using GEnumAttribute::restoreGuts;
  using GEnumAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;

  // A new iterator over the records that pass the filter; the caller deletes it.
  GMediaSelectIterator* Select(int32_t orientation, uint16_t resolutionX, uint16_t resolutionY, GMediaSize minimum,
                               GMediaSize maximum);
  // The first record with the key, orientation and resolutions, borrowed; null
  // when there is none. The orientation is not normalised.
  GMedia* FindMedia(MediaKey key, int32_t orientation, uint16_t resolutionX, uint16_t resolutionY);
  GMedia* FindMedia(MediaKey key, int32_t orientation, uint16_t resolution) {
    return FindMedia(key, orientation, resolution, resolution);
  }
};
