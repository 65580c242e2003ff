/*
 * Intersects and unites rectangles, and streams points and rectangles. Each reader fills a local
 * first, so a failed read leaves the caller's value as it was.
 */
#include "pipeline/geometry.h"

#include <algorithm>

GRect IntersectRectangles(const GRect& a, const GRect& b) {
  GRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
  // Spans 0 to 10 and 10 to 20 give left 10 and right 10, which counts as no overlap.
  if (r.left < r.right && r.top < r.bottom) return r;
  return GRect{};
}

// Empty input is not skipped: (0, 0, 0, 0) with (5, 5, 9, 9) gives (0, 0, 9, 9).
GRect UniteRectangles(const GRect& a, const GRect& b) {
  return GRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
               std::max(a.bottom, b.bottom)};
}

RWvostream& operator<<(RWvostream& stream, const GPoint& point) { return stream << point.x << point.y; }

RWvistream& operator>>(RWvistream& stream, GPoint& point) {
  GPoint read;
  stream >> read.x >> read.y;
  if (stream.good()) point = read;
  return stream;
}

RWvostream& operator<<(RWvostream& stream, const GRect& rect) {
  return stream << rect.left << rect.top << rect.right << rect.bottom;
}

RWvistream& operator>>(RWvistream& stream, GRect& rect) {
  GRect read;
  stream >> read.left >> read.top >> read.right >> read.bottom;
  if (stream.good()) rect = read;
  return stream;
}
