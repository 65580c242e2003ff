/*
 * Gives the signed and the unsigned boxed number the same comparison and streaming behaviour by
 * sending both through shared templates. The templates check for null and for an equal class
 * before they cast the other object. Both classes stream the base part, a version and the 32-bit
 * value, in that order.
 */
#include "core/persistablenumber.h"

PRN_REGISTER_CLASS(GPersistableLong);
PRN_REGISTER_CLASS(GPersistableULong);

namespace {
template <typename Boxed, typename Value>
int CompareBoxed(const Boxed& self, const RWCollectable* other, Value value) {
  // The qualified call reaches the base version directly; a virtual call would come back to the
  // override that called this template and recurse without end.
  if (other == nullptr || other->isA() != self.isA()) return self.MPersistentComponent::compareTo(other);
  Value that = static_cast<const Boxed*>(other)->GetValue();
  // Compares instead of subtracting, because a difference can overflow or wrap: unsigned 1 against
  // 0xFFFFFFFF gives -1, while 1 - 0xFFFFFFFF would wrap to 2.
  return value == that ? 0 : (value > that ? 1 : -1);
}

template <typename Boxed>
bool EqualBoxed(const Boxed& self, const RWCollectable* other) {
  return other != nullptr && other->isA() == self.isA() &&
         static_cast<const Boxed*>(other)->GetValue() == self.GetValue();
}

template <typename Boxed>
bool DeepEqualBoxed(const Boxed& self, const MPersistentComponent* other) {
  if (other == &self) return true;
  // Stricter than isEqual, since the base part must match too. EqualBoxed goes first and turns
  // away null.
  return EqualBoxed(self, other) && self.MPersistentComponent::IsDeepEqual(other);
}

template <typename Value>
bool ReadValue(RWvistream& stream, Value& value) {
  // The literal 1 has to stay equal to kVersion in both classes, which saveGuts writes.
  if (stream.fail() || !MPersistentComponent::ReadVersion(stream, 1)) return false;
  // Reads into a local so that a failed read leaves the caller's value untouched.
  Value read = 0;
  stream >> read;
  if (stream.fail()) return false;
  value = read;
  return true;
}
}  // namespace

// The 8 bytes are the version and the value, 4 each.
uint32_t GPersistableLong::binaryStoreSize() const { return MPersistentComponent::binaryStoreSize() + 8; }
int GPersistableLong::compareTo(const RWCollectable* other) const { return CompareBoxed(*this, other, value_); }
bool GPersistableLong::isEqual(const RWCollectable* other) const { return EqualBoxed(*this, other); }
bool GPersistableLong::IsDeepEqual(const MPersistentComponent* other) const { return DeepEqualBoxed(*this, other); }

void GPersistableLong::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << uint32_t{kVersion} << value_;
}

void GPersistableLong::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  ReadValue(stream, value_);
}

uint32_t GPersistableULong::binaryStoreSize() const { return MPersistentComponent::binaryStoreSize() + 8; }
int GPersistableULong::compareTo(const RWCollectable* other) const { return CompareBoxed(*this, other, value_); }
bool GPersistableULong::isEqual(const RWCollectable* other) const { return EqualBoxed(*this, other); }
bool GPersistableULong::IsDeepEqual(const MPersistentComponent* other) const { return DeepEqualBoxed(*this, other); }

void GPersistableULong::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << uint32_t{kVersion} << value_;
}

void GPersistableULong::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  ReadValue(stream, value_);
}
