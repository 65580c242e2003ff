/*
 * Keeps a 16-bit value between two bounds and moves it by a step. The constructor and restoreGuts
 * store what they are given and then let Normalize repair it, while the setters repair only what
 * they touch. AssignFrom copies another range's fields without a repair, as its source has been
 * through the same checks.
 */
#include "settings/rangeattribute.h"

#include <algorithm>

#include "settings/attributevisitor.h"

PRN_REGISTER_CLASS(GRangeAttribute);

GRangeAttribute::GRangeAttribute(int16_t minimum, int16_t maximum, int16_t step, int16_t value,
                                 const int32_t& id)
    : GAttribute(id), minimum_(minimum), maximum_(maximum), step_(step), value_(value) {
  Normalize();
}

// The maximum is raised first because std::clamp needs ordered bounds. Minimum 10, maximum 5 and
// value 7 become 10, 10 and 10.
void GRangeAttribute::Normalize() {
  if (maximum_ < minimum_) maximum_ = minimum_;
  value_ = Clamp(value_);
  if (step_ == 0) step_ = 1;
}

int16_t GRangeAttribute::Clamp(int32_t value) const {
  return static_cast<int16_t>(std::clamp<int32_t>(value, minimum_, maximum_));
}

int16_t GRangeAttribute::SetValue(int16_t value) { return value_ = Clamp(value); }

void GRangeAttribute::SetMin(int16_t minimum) {
  minimum_ = std::min(minimum, maximum_);
  value_ = Clamp(value_);
}

void GRangeAttribute::SetMax(int16_t maximum) {
  maximum_ = std::max(maximum, minimum_);
  value_ = Clamp(value_);
}

void GRangeAttribute::SetStep(int16_t step) { step_ = step != 0 ? step : 1; }

// The sum is made in 32 bits and clamped before it is narrowed: 32760 + 10 gives 32770 and stops
// at the maximum instead of wrapping to a negative value. A negative step is allowed and moves the
// value down.
int16_t GRangeAttribute::Increment() { return value_ = Clamp(int32_t{value_} + step_); }

int16_t GRangeAttribute::Decrement() { return value_ = Clamp(int32_t{value_} - step_); }

// Four bytes of version and four fields of two bytes.
uint32_t GRangeAttribute::binaryStoreSize() const { return GAttribute::binaryStoreSize() + 12; }

void GRangeAttribute::saveGuts(RWvostream& stream) const {
  GAttribute::saveGuts(stream);
  stream << kVersion << minimum_ << maximum_ << step_ << value_;
}

void GRangeAttribute::restoreGuts(RWvistream& stream) {
  GAttribute::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  // Read into locals, so a stream that ends early leaves the present range untouched.
  int16_t minimum = 0;
  int16_t maximum = 0;
  int16_t step = 0;
  int16_t value = 0;
  stream >> minimum >> maximum >> step >> value;
  if (stream.fail()) return;
  minimum_ = minimum;
  maximum_ = maximum;
  step_ = step;
  value_ = value;
  Normalize();
}

bool GRangeAttribute::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || other->GetId() != GetId()) return false;
  auto* that = static_cast<const GRangeAttribute*>(other);
  return that->minimum_ == minimum_ && that->maximum_ == maximum_ && that->step_ == step_ &&
         that->value_ == value_;
}

void GRangeAttribute::AssignFrom(GAttribute* other) {
  if (other == nullptr || other == this || !Differs(other)) return;
  AssignAttributePart(*other);
  if (other->isA() != isA()) return;
  auto* that = static_cast<const GRangeAttribute*>(other);
  minimum_ = that->minimum_;
  maximum_ = that->maximum_;
  step_ = that->step_;
  value_ = that->value_;
}

uint16_t GRangeAttribute::Accept(MAttributeVisitor& peripheral) { return peripheral.SetRangeAttribute(*this); }
