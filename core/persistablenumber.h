// One 32-bit number boxed as a component, for trees and streams that hold
// only components.
#pragma once

#include <cstdint>

#include "core/component.h"

// Signed form. It has no setter; restoreGuts is the method that replaces the value after
// construction. Ordering is by signed value, so -1 sorts before 0.
class GPersistableLong : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GPersistableLong, MPersistentComponent, 777)

 public:
  GPersistableLong() = default;
  // Explicit, so a plain integer does not silently turn into a component.
  explicit GPersistableLong(int32_t value) : value_(value) {}

  uint32_t binaryStoreSize() const override;
  int compareTo(const RWCollectable* other) const override;
  bool isEqual(const RWCollectable* other) const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  int32_t GetValue() const { return value_; }

 private:
  // Written ahead of the value by saveGuts; the reader in the .cpp file compares against its own
  // literal, so change both together.
  static constexpr int32_t kVersion = 1;
  int32_t value_ = 0;
};

// Unsigned form. The bits 0xFFFFFFFF are the largest value here, not -1. Equality requires the
// same class, so a GPersistableLong of 5 does not equal a GPersistableULong of 5.
class GPersistableULong : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GPersistableULong, MPersistentComponent, 778)

 public:
  GPersistableULong() = default;
  explicit GPersistableULong(uint32_t value) : value_(value) {}

  uint32_t binaryStoreSize() const override;
  int compareTo(const RWCollectable* other) const override;
  bool isEqual(const RWCollectable* other) const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  uint32_t GetValue() const { return value_; }

 private:
  static constexpr int32_t kVersion = 1;
  uint32_t value_ = 0;
};
