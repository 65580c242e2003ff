/*
 * Stores, compares and does arithmetic on colours. A stored RGB colour is the component's own
 * data, one version number for each of the two classes and then four bytes, so saving, restoring
 * and the store sizes must change together. The binary operators go through Combine, which builds
 * a new colour, and the compound ones copy just the bytes of that result back through TakeBytes.
 */
#include "core/colour.h"

#include "core/restorehead.h"
#include "core/storedrow.h"

PRN_REGISTER_CLASS(GRGBColor);

// ---- GColor ------------------------------------------------------------------------------

uint32_t GColor::binaryStoreSize() const { return MPersistentComponent::binaryStoreSize() + 4; }

void GColor::saveGuts(RWvostream& stream) const { PutComponentRow(stream, *this, uint32_t{kVersion}); }

// GRGBColor does not call this: it reads this version together with its own, so a field added here
// must be added to its restoreGuts as well.
void GColor::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail()) return;
  ReadVersion(stream, kVersion);
}

// ---- GRGBColor ----------------------------------------------------------------------------

uint32_t GRGBColor::binaryStoreSize() const { return GColor::binaryStoreSize() + 8; }

void GRGBColor::saveGuts(RWvostream& stream) const {
  // GColor's version and this class's fields in the component's row.
  PutComponentRow(stream, *this, uint32_t{GColor::kVersion}, uint32_t{kVersion}, red_, green_, blue_, fourth_);
}

void GRGBColor::restoreGuts(RWvistream& stream) {
  // Both classes' versions with the component's head, in one read.
  int32_t versions[2];
  // The versions are looked at only after the head has been read. versions[0] is GColor's, because
  // saveGuts writes it first.
  if (!RestoreComponentHead(*this, stream, versions, 2) || !HeadVersionIs(stream, versions[0], GColor::kVersion) ||
      !HeadVersionIs(stream, versions[1], kVersion))
    return;
  // The bytes go to a local array first, so a stream that fails midway leaves the old colour bytes
  // whole.
  uint8_t bytes[4] = {};
  for (uint8_t& byte : bytes) stream >> byte;
  if (stream.fail()) return;
  Set(bytes[0], bytes[1], bytes[2], bytes[3]);
}

bool GRGBColor::SameColour(const GRGBColor& other) const {
  return red_ == other.red_ && green_ == other.green_ && blue_ == other.blue_ && fourth_ == other.fourth_;
}

bool GRGBColor::isEqual(const RWCollectable* other) const {
  // The class test must come before the cast, which is valid only for an object of this class.
  return other != nullptr && other->isA() == isA() && SameColour(*static_cast<const GRGBColor*>(other));
}

bool GRGBColor::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  return isEqual(other) && MPersistentComponent::IsDeepEqual(other);
}

void GRGBColor::Set(uint8_t red, uint8_t green, uint8_t blue, uint8_t fourth) {
  red_ = red;
  green_ = green;
  blue_ = blue;
  fourth_ = fourth;
}

void GRGBColor::GetAll(uint8_t& red, uint8_t& green, uint8_t& blue, uint8_t& fourth) const {
  red = red_;
  green = green_;
  blue = blue_;
  fourth = fourth_;
}

// In-place results keep this object's id and serial number.
GRGBColor& GRGBColor::TakeBytes(const GRGBColor& result) {
  Set(result.red_, result.green_, result.blue_, result.fourth_);
  return *this;
}

GRGBTriple GRGBColor::operator-() const {
  // Negates modulo 256: 1 becomes 255 and 0 stays 0. The fourth byte has no place in the triple
  // and is dropped.
  return GRGBTriple(static_cast<uint8_t>(-red_), static_cast<uint8_t>(-green_), static_cast<uint8_t>(-blue_));
}

// Operands stay 32 bits wide until op has run, and only the result is cut to a byte: 200 + 100
// gives 44 and 10 - 20 gives 246. A plain number is not cut beforehand, so 200 / 300 gives 0.
template <typename Op>
GRGBColor GRGBColor::Combine(uint32_t r1, uint32_t g1, uint32_t b1, uint32_t r2, uint32_t g2, uint32_t b2, Op op) {
  return GRGBColor(static_cast<uint8_t>(op(r1, r2)), static_cast<uint8_t>(op(g1, g2)),
                   static_cast<uint8_t>(op(b1, b2)), 255);
}

namespace {
uint32_t Add(uint32_t a, uint32_t b) { return a + b; }
uint32_t Subtract(uint32_t a, uint32_t b) { return a - b; }
uint32_t Multiply(uint32_t a, uint32_t b) { return a * b; }
// Unsigned; a zero divisor gives the top value.
uint32_t Divide(uint32_t a, uint32_t b) { return b == 0 ? 255 : a / b; }
}  // namespace

// The number-first form keeps the number on the left, so 255 - c inverts each component. The
// compound forms finish the whole result before storing it, which keeps c -= c correct, and they
// also set the fourth byte to 255.
#define PRN_COLOUR_OPERATOR(OP, FN)                                                                  \
  GRGBColor GRGBColor::operator OP(const GRGBColor& o) const {                                       \
    return Combine(red_, green_, blue_, o.red_, o.green_, o.blue_, FN);                              \
  }                                                                                                  \
  GRGBColor GRGBColor::operator OP(uint32_t n) const { return Combine(red_, green_, blue_, n, n, n, FN); } \
  GRGBColor operator OP(uint32_t n, const GRGBColor& c) {                                            \
    return GRGBColor::Combine(n, n, n, c.red_, c.green_, c.blue_, FN);                               \
  }                                                                                                  \
  GRGBColor& GRGBColor::operator OP##=(const GRGBColor & o) { return TakeBytes(*this OP o); }        \
  GRGBColor& GRGBColor::operator OP##=(uint32_t n) { return TakeBytes(*this OP n); }

PRN_COLOUR_OPERATOR(+, Add)
PRN_COLOUR_OPERATOR(-, Subtract)
PRN_COLOUR_OPERATOR(*, Multiply)
PRN_COLOUR_OPERATOR(/, Divide)

#undef PRN_COLOUR_OPERATOR
