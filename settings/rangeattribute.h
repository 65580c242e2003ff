// A bounded numeric setting: minimum <= value <= maximum, moved by a step.
//
// Every setter keeps the invariants (maximum >= minimum, the value inside the
// bounds, a non-zero step); changing a bound pulls the value back inside it,
// and a restored range is brought into that shape as well, since stored ranges
// come from outside data.
#pragma once

#include <cstdint>

#include "settings/attribute.h"

class GRangeAttribute : public GAttribute {
  PRN_DECLARE_COMPONENT(GRangeAttribute, GAttribute, 762)

 public:
  static constexpr int32_t kVersion = 1;

  GRangeAttribute() = default;
  GRangeAttribute(int16_t minimum, int16_t maximum, int16_t step, int16_t value, const int32_t& id);

  uint32_t binaryStoreSize() const override;
  using GAttribute::restoreGuts;
  using GAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  void AssignFrom(GAttribute* other) override;
  uint16_t Accept(MAttributeVisitor& peripheral) override;

  int16_t GetMin() const { return minimum_; }
  int16_t GetMax() const { return maximum_; }
  int16_t GetStep() const { return step_; }
  int16_t GetValue() const { return value_; }
  // Stores the value clamped into the bounds and answers what was stored.
  int16_t SetValue(int16_t value);
  // The smaller of the argument and the maximum; the value is re-clamped.
  void SetMin(int16_t minimum);
  // The larger of the argument and the minimum; the value is re-clamped.
  void SetMax(int16_t maximum);
  // A zero step is stored as 1.
  void SetStep(int16_t step);
  int16_t Increment();
  int16_t Decrement();
  bool Contains(int32_t value) const { return minimum_ <= value && value <= maximum_; }

 private:
  void Normalize();
  int16_t Clamp(int32_t value) const;

  int16_t minimum_ = 0;
  int16_t maximum_ = 0;
  int16_t step_ = 1;
  int16_t value_ = 0;
};
