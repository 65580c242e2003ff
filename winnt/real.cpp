// The maths library of the engine reals. Each function is written as a chain
// of engine floating-point operations on FLOATOBJs; the constants are the
// single-precision images that the stored 32-bit form also uses.
#include "winnt/real.h"

#include <istream>
#include <ostream>

#include "platform/classlib/rwfile.h"

namespace {

constexpr uint32_t kHalfPi = 0x3FC90FDB;
constexpr uint32_t kTwoPi = 0x40C90FDB;
constexpr uint32_t kOne = 0x3F800000;
constexpr uint32_t kTwo = 0x40000000;
constexpr uint32_t kQuarter = 0x3E800000;
constexpr uint32_t kFour = 0x40800000;
constexpr uint32_t kHalf = 0x3F000000;
// Cosine series coefficients for a^2, a^4, ..., a^10.
constexpr uint32_t kCosine[] = {0xBF000000, 0x3D2AAAA3, 0xBAB6099C, 0x37CFB40B, 0xB48BDCE7};
// The largest finite single-precision value, the answer of tan at a zero cosine.
constexpr uint32_t kLargest = 0x7F7FFFFF;
// Pi/6, the square root of 3 and tan(pi/12), for the arctangent's reduction.
constexpr uint32_t kSixthPi = 0x3F060A92;
constexpr uint32_t kRootThree = 0x3FDDB3D7;
constexpr uint32_t kTanTwelfthPi = 0x3E8930A3;

FLOATOBJ Image(uint32_t image) {
  FLOATOBJ f;
  FLOATOBJ_SetFloat(&f, image);
  return f;
}

GReal Make(const FLOATOBJ& f) {
  GReal r;
  r.Object() = f;
  return r;
}

FLOATOBJ Mul(FLOATOBJ a, const FLOATOBJ& b) { FLOATOBJ_Mul(&a, &b); return a; }
FLOATOBJ Div(FLOATOBJ a, const FLOATOBJ& b) { FLOATOBJ_Div(&a, &b); return a; }
FLOATOBJ Add(FLOATOBJ a, const FLOATOBJ& b) { FLOATOBJ_Add(&a, &b); return a; }
FLOATOBJ Sub(FLOATOBJ a, const FLOATOBJ& b) { FLOATOBJ_Sub(&a, &b); return a; }

// Comparisons on the single-precision values, as GReal compares.
float AsFloat(const FLOATOBJ& f) { return std::bit_cast<float>(FLOATOBJ_GetFloat(&f)); }
bool Negative(const FLOATOBJ& f) { return AsFloat(f) < 0.0f; }
bool Less(const FLOATOBJ& a, const FLOATOBJ& b) { return AsFloat(a) < AsFloat(b); }
bool IsZero(const FLOATOBJ& f) { return AsFloat(f) == 0.0f; }
bool Finite(const FLOATOBJ& f) {
  float v = AsFloat(f);
  return v - v == 0.0f;
}

FLOATOBJ Abs(FLOATOBJ f) {
  if (Negative(f)) FLOATOBJ_Neg(&f);
  return f;
}

FLOATOBJ TruncateObject(const FLOATOBJ& f) {
  FLOATOBJ r;
  FLOATOBJ_SetLong(&r, FLOATOBJ_GetLong(&f));
  return r;
}

FLOATOBJ Mod(const FLOATOBJ& x, const FLOATOBJ& y) {
  if (IsZero(y)) return Image(0);
  return Sub(x, Mul(TruncateObject(Div(x, y)), y));
}

// The series 1 - a^2/2 + ... for |a| <= pi/2.
FLOATOBJ CosineSeries(const FLOATOBJ& a) {
  FLOATOBJ square = Mul(a, a);
  FLOATOBJ power = Image(kOne);
  FLOATOBJ sum = Image(kOne);
  for (uint32_t coefficient : kCosine) {
    power = Mul(power, square);
    sum = Add(sum, Mul(Image(coefficient), power));
  }
  return sum;
}

// arctan(t) for |t| <= tan(pi/12): t - t^3/3 + t^5/5 - ... up to t^11.
FLOATOBJ ArctanSeries(const FLOATOBJ& t) {
  FLOATOBJ square = Mul(t, t);
  FLOATOBJ power = t;
  FLOATOBJ sum = t;
  for (int32_t n = 3; n <= 11; n += 2) {
    power = Mul(power, square);
    FLOATOBJ divisor;
    FLOATOBJ_SetLong(&divisor, n);
    FLOATOBJ term = Div(power, divisor);
    sum = (n / 2) % 2 == 1 ? Sub(sum, term) : Add(sum, term);
  }
  return sum;
}

}  // namespace

GReal RealFromImage(uint32_t image) { return Make(Image(image)); }
uint32_t RealImage(const GReal& value) { return FLOATOBJ_GetFloat(&value.Object()); }

GReal fabs(const GReal& x) { return Make(Abs(x.Object())); }

GReal Truncate(const GReal& x) { return Make(TruncateObject(x.Object())); }

GReal fmod(const GReal& x, const GReal& y) { return Make(Mod(x.Object(), y.Object())); }
void fmod(const GReal& x, const GReal& y, GReal* result) {
  if (result != nullptr) *result = fmod(x, y);
}

GReal sqrt(const GReal& x) {
  FLOATOBJ value = x.Object();
  if (!Less(Image(0), value) || !Finite(value)) return Negative(value) ? GReal() : x;
  // Scale by powers of 4 into [0.25, 4), where 20 Newton steps from x / 2
  // always converge; the root scales by the matching power of 2.
  FLOATOBJ factor = Image(kOne);
  const FLOATOBJ four = Image(kFour), quarter = Image(kQuarter), two = Image(kTwo), half = Image(kHalf);
  while (!Less(value, four)) {
    value = Mul(value, quarter);
    factor = Mul(factor, two);
  }
  while (Less(value, quarter)) {
    value = Mul(value, four);
    factor = Mul(factor, half);
  }
  FLOATOBJ g = Div(value, two);
  for (int i = 0; i < 20; ++i) g = Div(Add(g, Div(value, g)), two);
  return Make(Mul(g, factor));
}

GReal cos(const GReal& x) {
  const FLOATOBJ halfPi = Image(kHalfPi);
  FLOATOBJ r = Abs(Mod(x.Object(), Image(kTwoPi)));
  FLOATOBJ turns = Div(r, halfPi);
  int32_t quadrant = FLOATOBJ_GetLong(&turns);
  FLOATOBJ q;
  FLOATOBJ_SetLong(&q, quadrant);
  FLOATOBJ fraction = Sub(turns, q);
  FLOATOBJ a = Image(0);
  switch (quadrant) {
    case 0:
    case 2: a = Mul(fraction, halfPi); break;
    case 1: a = Mul(Sub(Image(kOne), fraction), halfPi); break;
    case 3: a = Mul(Sub(fraction, Image(kOne)), halfPi); break;
    default: break;
  }
  FLOATOBJ c = CosineSeries(a);
  if (quadrant == 1 || quadrant == 2) FLOATOBJ_Neg(&c);
  return Make(c);
}

GReal sin(const GReal& x) { return cos(Make(Sub(x.Object(), Image(kHalfPi)))); }

GReal tan(const GReal& x) {
  FLOATOBJ s = sin(x).Object();
  FLOATOBJ c = cos(x).Object();
  if (IsZero(c)) {
    FLOATOBJ large = Image(kLargest);
    if (Negative(s)) FLOATOBJ_Neg(&large);
    return Make(large);
  }
  return Make(Div(s, c));
}

GReal atan(const GReal& x) {
  FLOATOBJ t = x.Object();
  if (!Finite(t)) {
    if (AsFloat(t) != AsFloat(t)) return x;
    FLOATOBJ limit = Image(kHalfPi);
    if (Negative(t)) FLOATOBJ_Neg(&limit);
    return Make(limit);
  }
  bool negative = Negative(t);
  if (negative) FLOATOBJ_Neg(&t);
  // atan(t) = pi/2 - atan(1/t) beyond 1; atan(t) = pi/6 + atan((t*sqrt3 - 1)
  // / (sqrt3 + t)) above tan(pi/12); the series covers the rest.
  bool inverted = Less(Image(kOne), t);
  if (inverted) t = Div(Image(kOne), t);
  bool shifted = Less(Image(kTanTwelfthPi), t);
  const FLOATOBJ root = Image(kRootThree);
  if (shifted) t = Div(Sub(Mul(t, root), Image(kOne)), Add(root, t));
  FLOATOBJ angle = ArctanSeries(t);
  if (shifted) angle = Add(angle, Image(kSixthPi));
  if (inverted) angle = Sub(Image(kHalfPi), angle);
  if (negative) FLOATOBJ_Neg(&angle);
  return Make(angle);
}

RWFile& operator<<(RWFile& file, const GReal& value) {
  uint32_t image = RealImage(value);
  file.Write(image);
  return file;
}

RWFile& operator>>(RWFile& file, GReal& value) {
  uint32_t image = 0;
  if (file.Read(image)) value = RealFromImage(image);
  return file;
}

std::ostream& operator<<(std::ostream& stream, const GReal& value) {
  return stream << std::bit_cast<float>(RealImage(value));
}

std::istream& operator>>(std::istream& stream, GReal& value) {
  float f = 0;
  if (stream >> f) value = RealFromImage(std::bit_cast<uint32_t>(f));
  return stream;
}
