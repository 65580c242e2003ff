/*
 * Turns advances along a baseline into x and y advances, and stores, restores and compares the
 * result. The angle constructor hands the array to one axis for a right angle and to BuildTurned
 * for other angles. count_ is the length that counts: an array built from an angle may be longer,
 * so saving, comparing and reading single values go by count_ and not by the array. An absent axis
 * reads as zeros but stays distinct from a present axis of zeros in the stored form and in
 * IsDeepEqual.
 */
#include "fonts/textescapements.h"

#include <algorithm>
#include <cmath>
#include <utility>

PRN_REGISTER_CLASS(GTextEscapements);

namespace {

// An owned array of count entries holding the source's values (zeros past its end).
std::unique_ptr<GShortArray> OwnedCopy(const GShortArray& source, uint32_t count) {
  auto copy = std::make_unique<GShortArray>(count);
  int16_t* values = copy->MutableData();
  for (uint32_t i = 0; i < count; ++i) values[i] = source.At(i);
  return copy;
}

void Negate(GShortArray& array) {
  int16_t* values = array.MutableData();
  for (uint32_t i = 0; i < array.Count(); ++i) values[i] = static_cast<int16_t>(-values[i]);
}

// Integer part (toward zero) of a real; reals that do not fit clamp.
int64_t Truncate(GReal value) {
  double v = static_cast<double>(value);
  // The negated test also catches NaN, for which every ordered comparison is false. The halved
  // limits let BuildTurned subtract two clamped positions without overflow: INT64_MAX / 2 -
  // INT64_MIN / 2 is exactly INT64_MAX.
  if (!(v > -9.0e18)) return INT64_MIN / 2;
  if (!(v < 9.0e18)) return INT64_MAX / 2;
  return static_cast<int64_t>(v);
}

}  // namespace

GTextEscapements::GTextEscapements(std::unique_ptr<GShortArray> x, std::unique_ptr<GShortArray> y, uint16_t count)
    : x_(std::move(x)), y_(std::move(y)), count_(count) {
  // Every present axis holds exactly count entries, so readers of the data
  // never run past an array given shorter.
  if (x_ && x_->Count() != count_) x_ = OwnedCopy(*x_, count_);
  if (y_ && y_->Count() != count_) y_ = OwnedCopy(*y_, count_);
}

GTextEscapements::GTextEscapements(const GAngle& angle, std::unique_ptr<GShortArray> advances) {
  if (!advances) return;
  count_ = static_cast<uint16_t>(advances->Count() > 0xFFFF ? 0xFFFF : advances->Count());
  GReal degrees = angle.Degrees();
  // Only exact right angles take these branches. With y growing downward, an advance of 10 becomes
  // y -10 at 90 degrees and y 10 at 270.
  if (degrees == 0) {
    x_ = std::move(advances);
  } else if (degrees == 90) {
    Negate(*advances);
    y_ = std::move(advances);
  } else if (degrees == 180) {
    Negate(*advances);
    x_ = std::move(advances);
  } else if (degrees == 270) {
    y_ = std::move(advances);
  } else {
    BuildTurned(angle, std::move(advances));
  }
}

void GTextEscapements::BuildTurned(const GAngle& angle, std::unique_ptr<GShortArray> advances) {
  const GReal c = static_cast<GReal>(static_cast<float>(angle.Cos()));
  const GReal s = static_cast<GReal>(static_cast<float>(angle.Sin()));
  auto y = std::make_unique<GShortArray>(count_);
  int16_t* xs = advances->MutableData();
  int16_t* ys = y->MutableData();
  // Signed: advances may be negative (text set right to left or tightened).
  int32_t sum = 0;
  int64_t previousX = 0;
  int64_t previousY = 0;
  for (uint32_t i = 0; i < count_; ++i) {
    // Read before xs[i] is overwritten below, as the advances' own buffer becomes the x array.
    sum += xs[i];
    const GReal g = static_cast<GReal>(sum);
    // At 30 degrees three advances of 10 reach 8.66, 17.32 and 25.98, rounded to 9, 17 and 26, so
    // the x advances are 9, 8 and 9. Rounding each advance alone would give 9, 9, 9 and end at 27.
    int64_t x = Truncate(g * c + GReal(0.5));
    int64_t yPosition = Truncate(-(s * g + GReal(0.5)));
    xs[i] = static_cast<int16_t>(x - previousX);
    ys[i] = static_cast<int16_t>(yPosition - previousY);
    previousX = x;
    previousY = yPosition;
  }
  x_ = std::move(advances);
  y_ = std::move(y);
}

GTextEscapements::GTextEscapements(const GTextEscapements& other) : MPersistentComponent(other), count_(other.count_) {
  // Copying a shared GShortArray as it is would leave this object pointing at the maker's values;
  // OwnedCopy ends that.
  if (other.x_) x_ = OwnedCopy(*other.x_, count_);
  if (other.y_) y_ = OwnedCopy(*other.y_, count_);
}

void GTextEscapements::SetValue(std::unique_ptr<GShortArray>& axis, uint32_t index, int16_t value) {
  if (!axis) {
    if (value == 0) return;
    axis = std::make_unique<GShortArray>(count_);
  }
  if (index < count_) axis->Set(index, value);
}

// ---- stored form -------------------------------------------------------------------------

uint32_t GTextEscapements::binaryStoreSize() const {
  // The 10 covers the version (4), the count (2) and the x flag (4); the later 4 is the y flag.
  return MPersistentComponent::binaryStoreSize() + 10 + (x_ ? 2u * count_ : 0u) + 4 + (y_ ? 2u * count_ : 0u);
}

void GTextEscapements::SaveAxis(RWvostream& stream, const GTextEscapements& e, bool x) {
  const std::unique_ptr<GShortArray>& axis = x ? e.x_ : e.y_;
  stream << int32_t{axis ? 1 : 0};
  if (!axis) return;
  // In one block where the array holds every value; zeros stand in past its end.
  const uint32_t held = std::min<uint32_t>(axis->Count(), e.count_);
  if (held != 0) stream.put(axis->Data(), held);
  for (uint32_t i = held; i < e.count_; ++i) stream << int16_t{0};
}

void GTextEscapements::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << kVersion << count_;
  SaveAxis(stream, *this, true);
  SaveAxis(stream, *this, false);
}

bool GTextEscapements::RestoreAxis(RWvistream& stream, uint16_t count, std::unique_ptr<GShortArray>& axis) {
  int32_t present = 0;
  stream >> present;
  if (stream.fail()) return false;
  // Any flag but 1 means an absent axis, which is a successful read.
  if (present != 1) return true;
  if (!stream.CheckCount(count, 2)) return false;
  auto values = std::make_unique<GShortArray>(count);
  stream.get(values->MutableData(), count);
  if (stream.fail()) return false;
  axis = std::move(values);
  return true;
}

void GTextEscapements::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  uint16_t count = 0;
  stream >> count;
  std::unique_ptr<GShortArray> x;
  std::unique_ptr<GShortArray> y;
  if (stream.fail() || !RestoreAxis(stream, count, x) || !RestoreAxis(stream, count, y)) return;
  // Both axes are read into locals first, so a failing stream leaves the present count and arrays
  // untouched.
  count_ = count;
  x_ = std::move(x);
  y_ = std::move(y);
}

bool GTextEscapements::AxisEqual(const GTextEscapements& a, const GTextEscapements& b, bool x) {
  const std::unique_ptr<GShortArray>& left = x ? a.x_ : a.y_;
  const std::unique_ptr<GShortArray>& right = x ? b.x_ : b.y_;
  if (!left || !right) return !left && !right;
  // IsDeepEqual has compared the counts by now, so a.count_ bounds both sides.
  for (uint32_t i = 0; i < a.count_; ++i) {
    if (left->At(i) != right->At(i)) return false;
  }
  return true;
}

bool GTextEscapements::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || !MPersistentComponent::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GTextEscapements*>(other);
  return count_ == that->count_ && AxisEqual(*this, *that, true) && AxisEqual(*this, *that, false);
}
