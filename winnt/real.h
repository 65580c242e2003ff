// The graphics library's real numbers: the pair record and the small maths
// library that stands in for the C library's in kernel mode.
//
// A GReal here is the engine's floating-point object (platform/classlib/
// flavour.h); every function below computes through the engine's
// floating-point services only. Results are single-precision accurate over
// the whole range: sqrt scales its argument into [0.25, 4) before iterating,
// and tan answers a large signed value where the cosine is zero.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "platform/classlib/flavour.h"

class RWFile;

struct GRealPair {
  GRealPair() = default;
  GRealPair(GReal x, GReal y) : x_(x), y_(y) {}
  GReal X() const { return x_; }
  GReal Y() const { return y_; }
  void SetX(GReal x) { x_ = x; }
  void SetY(GReal y) { y_ = y; }

 private:
  GReal x_;
  GReal y_;
};

// A real from a 32-bit IEEE single-precision image, and back.
GReal RealFromImage(uint32_t image);
uint32_t RealImage(const GReal& value);

GReal fabs(const GReal& x);
// Truncated toward zero (saturating at the 32-bit integer range).
GReal Truncate(const GReal& x);
// x - Truncate(x / y) * y, with the sign of x; 0 when y is 0.
GReal fmod(const GReal& x, const GReal& y);
void fmod(const GReal& x, const GReal& y, GReal* result);
// 0 for x <= 0.
GReal sqrt(const GReal& x);
GReal cos(const GReal& x);
GReal sin(const GReal& x);
GReal tan(const GReal& x);
GReal atan(const GReal& x);

// Streamed as one 32-bit float, as in the interface library.
RWFile& operator<<(RWFile& file, const GReal& value);
RWFile& operator>>(RWFile& file, GReal& value);
std::ostream& operator<<(std::ostream& stream, const GReal& value);
std::istream& operator>>(std::istream& stream, GReal& value);
