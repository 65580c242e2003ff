// A set of capability numbers restored from the model file and tested by the
// producer, the generators and the property pages. Held as a bit vector: bit n
// in byte n / 8 under mask 1 << (n % 8); bits at or beyond the bit count do
// not exist, whatever the last byte holds.
#pragma once

#include <cstdint>
#include <vector>

#include "core/component.h"

class GCapabilities : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GCapabilities, MPersistentComponent, 1003)

 public:
  GCapabilities() = default;
  GCapabilities(const int32_t& id, uint32_t bitCount);
  GCapabilities(const int32_t& id, uint32_t bitCount, uint32_t capability);
  GCapabilities(const int32_t& id, uint32_t bitCount, const uint32_t* capabilities, uint32_t count);
  GCapabilities(const GCapabilities& other) = default;
  GCapabilities& operator=(const GCapabilities& other) = default;

  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  // Grows the set to n + 1 bits when needed, then sets bit n.
  void SetBit(uint32_t n);
  void SetBits(const uint32_t* capabilities, uint32_t count);
  // Clears bit n when it exists.
  void ClearBit(uint32_t n);
  void ClearBits(const uint32_t* capabilities, uint32_t count);

  uint32_t GetBitCount() const { return bitCount_; }
  uint32_t CountSetBits() const;
  // 1 when bit n exists and is set.
  int32_t TestBit(uint32_t n) const;
  // 1 when every listed bit exists and is set (1 for an empty list).
  int32_t TestAll(const uint32_t* capabilities, uint32_t count) const;
  // 1 when any listed bit exists and is set.
  int32_t TestAny(const uint32_t* capabilities, uint32_t count) const;

 private:
  static constexpr int32_t kVersion = 1;
  // No bit count can describe bit 0xFFFFFFFF.
  static constexpr uint32_t kNoBit = 0xFFFFFFFFu;

  static size_t BytesFor(uint32_t bitCount) { return (static_cast<size_t>(bitCount) + 7) / 8; }
  void Grow(uint32_t bitCount);

  uint32_t bitCount_ = 0;
  std::vector<uint8_t> bits_;
};
