// The configuration of a peripheral or of the printer node (the device
// configuration): a composite that never holds two deep-equal children, so a
// value inserted twice is kept once. Nested configurations are always kept.
#pragma once

#include "core/composite.h"

class GConfiguration : public MPersistentComposite {
  PRN_DECLARE_COMPONENT(GConfiguration, MPersistentComposite, 759)

 public:
  GConfiguration() = default;
  explicit GConfiguration(const int32_t& id);
  GConfiguration(const GConfiguration& other) = default;
  GConfiguration& operator=(const GConfiguration& other) = default;

  uint32_t binaryStoreSize() const override;
  using MPersistentComposite::restoreGuts;
  using MPersistentComposite::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  MPersistentComponent* DeepCopy() const override;

  // Appends the child unless a present child is deep-equal to it; a dropped
  // duplicate is destroyed, so callers hand in only fresh objects.
  void Insert(MPersistentComponent* child) override;

 private:
  static constexpr int32_t kVersion = 1;
};
