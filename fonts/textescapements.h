// GTextEscapements: the per-character advances of a text run, one array of x
// advances and one of y advances in device units, either of which may be
// absent (all zero). Built from advances along the baseline and the font's
// escapement angle: the right angles only move or negate the array; any
// other angle places each character at the rounded position of the running
// sum along the baseline, so rounding errors never add up along the string.
#pragma once

#include <cstdint>
#include <memory>

#include "core/component.h"
#include "fonts/angle.h"
#include "fonts/shortarray.h"

class GTextEscapements : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GTextEscapements, MPersistentComponent, 803)

 public:
  static constexpr int32_t kVersion = 1;

  GTextEscapements() = default;
  // Takes the arrays (null: absent).
  GTextEscapements(std::unique_ptr<GShortArray> x, std::unique_ptr<GShortArray> y, uint16_t count);
  // The advances along the baseline turned by the angle; the count is the
  // array's.
  GTextEscapements(const GAngle& angle, std::unique_ptr<GShortArray> advances);
  // Each present array becomes an owned array of count entries.
  GTextEscapements(const GTextEscapements& other);
  GTextEscapements& operator=(const GTextEscapements&) = delete;

  // The number of characters (the component's Count, which a leaf answers 1
  // for, means the characters here).
  uint32_t Count() const override { return count_; }
  // The values, or null when the axis is absent or empty.
  const int16_t* XAdvances() const { return x_ ? x_->Data() : nullptr; }
  const int16_t* YAdvances() const { return y_ ? y_->Data() : nullptr; }
  // The first n advances as one array, or null when the axis is absent or
  // holds fewer (the caller then reads them one by one, past ones as 0).
  const int16_t* XRun(uint32_t n) const { return Run(x_, n); }
  const int16_t* YRun(uint32_t n) const { return Run(y_, n); }
  bool HasX() const { return x_ != nullptr; }
  bool HasY() const { return y_ != nullptr; }
  // The advance; 0 for an absent axis or an index past the count.
  int16_t X(uint32_t index) const { return Value(x_, index); }
  int16_t Y(uint32_t index) const { return Value(y_, index); }
  // A non-zero value on an absent axis creates it with count zeros; 0 on an
  // absent axis leaves it absent; writes past the count are ignored.
  void SetX(uint32_t index, int16_t value) { SetValue(x_, index, value); }
  void SetY(uint32_t index, int16_t value) { SetValue(y_, index, value); }

  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void saveGuts(RWvostream& stream) const override;
  void restoreGuts(RWvistream& stream) override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

 private:
  const int16_t* Run(const std::unique_ptr<GShortArray>& axis, uint32_t n) const {
    return axis && n <= count_ && n <= axis->Count() ? axis->Data() : nullptr;
  }
  int16_t Value(const std::unique_ptr<GShortArray>& axis, uint32_t index) const {
    return axis && index < count_ ? axis->At(index) : int16_t{0};
  }
  void SetValue(std::unique_ptr<GShortArray>& axis, uint32_t index, int16_t value);
  void BuildTurned(const GAngle& angle, std::unique_ptr<GShortArray> advances);
  static bool AxisEqual(const GTextEscapements& a, const GTextEscapements& b, bool x);
  static void SaveAxis(RWvostream& stream, const GTextEscapements& e, bool x);
  static bool RestoreAxis(RWvistream& stream, uint16_t count, std::unique_ptr<GShortArray>& axis);

  std::unique_ptr<GShortArray> x_;
  std::unique_ptr<GShortArray> y_;
  uint16_t count_ = 0;
};
