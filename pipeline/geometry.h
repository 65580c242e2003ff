// Page geometry of graphics, clips and images: points and rectangles in device
// units, as signed 16-bit values, the rectangle intersection that clips and
// image cropping share, and a point turned by a quarter turn of the page.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/classlib/rwstream.h"
#include "settings/media.h"

struct GPoint {
  int16_t x = 0;
  int16_t y = 0;

  friend constexpr bool operator==(const GPoint&, const GPoint&) = default;
};

// Left and top inclusive, right and bottom exclusive.
struct GRect {
  int16_t left = 0;
  int16_t top = 0;
  int16_t right = 0;
  int16_t bottom = 0;

  // Empty when it has no width or no height (the sign is not looked at).
  constexpr bool IsEmpty() const { return left == right || top == bottom; }
  friend constexpr bool operator==(const GRect&, const GRect&) = default;
};

// (x, y) turned by `turn` degrees as the page transform turns the page onto
// the device: 90 takes the x axis onto -y, (x, y) to (y, -x). A turn that is
// no multiple of 90 leaves it as it is.
template <typename T>
std::pair<T, T> QuarterTurn(T x, T y, int32_t turn) {
  switch (NormalizeAngle(turn)) {
    case 90: return {y, -x};
    case 180: return {-x, -y};
    case 270: return {-y, x};
    default: return {x, y};
  }
}

// The common part of two rectangles, or (0, 0, 0, 0) when they do not overlap
// (touching edges do not overlap).
GRect IntersectRectangles(const GRect& a, const GRect& b);

// The smallest rectangle that holds both.
GRect UniteRectangles(const GRect& a, const GRect& b);

// Stored forms: x then y; left, top, right, bottom; 16-bit each.
RWvostream& operator<<(RWvostream& stream, const GPoint& point);
RWvistream& operator>>(RWvistream& stream, GPoint& point);
RWvostream& operator<<(RWvostream& stream, const GRect& rect);
RWvistream& operator>>(RWvistream& stream, GRect& rect);
