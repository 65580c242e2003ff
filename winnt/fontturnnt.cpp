// The rotation, mirroring, lengths and aspect of an engine font's transform
// (devicetext.h), found with the engine's integer transform of notional
// vectors.
#include <cstdlib>

#include "platform/engine/engobj.h"
#include "winnt/devicetext.h"

namespace textnt {

namespace {

// A missing transform or a failed call gives the vector back unchanged, so callers treat both as
// the identity.
POINTL Apply(XFORMOBJ* xform, int32_t x, int32_t y) {
  POINTL in{x, y};
  POINTL out{0, 0};
  if (xform == nullptr || XFORMOBJ_bApplyXform(xform, XF_LTOL, 1, &in, &out) == 0) return in;
  return out;
}

// A vector along one axis is measured exactly; the rounded hypotenuse serves slanted ones.
int32_t LengthOf(POINTL v) {
  if (v.x == 0) return std::abs(v.y);
  if (v.y == 0) return std::abs(v.x);
  return IntegerHypot(v.x, v.y);
}

}  // namespace

FontTurn FontRotation(XFORMOBJ* xform) {
  const POINTL up = Apply(xform, 0, 5760);
  const POINTL across = Apply(xform, 5760, 0);
  FontTurn turn;
  // Only a slanted vector needs the arctangent, and it sets no mirror flags. On the axes, half and
  // three-quarter turns come out as mirroring: up (-5760, 0) with across (0, 5760) gives 90
  // degrees with both flags set, not 270.
  if (up.x != 0 && up.y != 0) {
    turn.degrees = IntegerAtan(up.x, up.y);
  } else if (up.x != 0) {
    turn.degrees = 90;
    turn.mirrorX = across.y > 0;
    turn.mirrorY = up.x < 0;
  } else {
    turn.degrees = 0;
    turn.mirrorX = across.x < 0;
    turn.mirrorY = up.y < 0;
  }
  return turn;
}

int32_t TransformedLength(XFORMOBJ* xform, int32_t x, int32_t y) { return LengthOf(Apply(xform, x, y)); }

double FontAspect(XFORMOBJ* xform) {
  POINTL across = Apply(xform, 10000, 0);
  POINTL up = Apply(xform, 0, 10000);
  auto fits = [](POINTL v) { return v.x >= -32768 && v.x <= 32767 && v.y >= -32768 && v.y <= 32767; };
  // Both vectors are halved together until they fit 16 bits, which keeps their ratio apart from
  // truncation: 80000 goes to 40000, then 20000.
  while (!fits(across) || !fits(up)) {
    across = POINTL{across.x / 2, across.y / 2};
    up = POINTL{up.x / 2, up.y / 2};
  }
  const int32_t height = LengthOf(up);
  return height != 0 ? static_cast<double>(LengthOf(across)) / height : 1.0;
}

}  // namespace textnt
