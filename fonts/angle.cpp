#include "fonts/angle.h"

#include <cmath>

namespace {
constexpr double kRadiansPerDegree = 0.017453292;
}  // namespace

GReal GAngle::Normalise(GReal degrees) {
  double value = static_cast<double>(degrees);
  if (!std::isfinite(value)) return GReal(0);
  if (value >= 0 && value < 360) return degrees;
  // fmod is exact, so this equals adding or subtracting whole turns.
  GReal reduced = static_cast<GReal>(std::fmod(value, 360.0));
  if (reduced < 0) reduced = reduced + GReal(360);
  // A tiny negative value plus a turn can round up to a whole turn.
  if (reduced >= 360) reduced = GReal(0);
  return reduced;
}

GReal GAngle::Sin() const {
  return static_cast<GReal>(std::sin(static_cast<double>(degrees_ * GReal(kRadiansPerDegree))));
}

GReal GAngle::Cos() const {
  return static_cast<GReal>(std::cos(static_cast<double>(degrees_ * GReal(kRadiansPerDegree))));
}
