// GAngle: the framework's angle, in degrees kept in [0, 360).
//
// Fonts use it for their escapement (the direction in which text runs) and
// text escapements to turn advances along the baseline into x and y offsets.
// Every constructor normalises; values that are not finite become 0, and
// large ones are reduced by a remainder, so no input loops or leaves the range.
#pragma once

#include "platform/classlib/flavour.h"

class GAngle {
 public:
  GAngle() = default;
  explicit GAngle(GReal degrees) : degrees_(Normalise(degrees)) {}

  GReal Degrees() const { return degrees_; }
  GReal Sin() const;
  GReal Cos() const;

  // The value in [0, 360) for any degrees; negative zero stays negative zero.
  static GReal Normalise(GReal degrees);

 private:
  GReal degrees_ = 0;
};
