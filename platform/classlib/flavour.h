// The one place where the user-mode and kernel-mode builds of the shared code
// differ at compile time. CMake compiles every shared folder twice and sets
// PRN_KERNEL_MODE to 0 (prnui) or 1 (prngfx); code asks kKernelMode or uses GReal.
#pragma once

#include <cstdint>

#ifndef PRN_KERNEL_MODE
#error "PRN_KERNEL_MODE must be defined by the build (0 user mode, 1 kernel mode)"
#endif

inline constexpr bool kKernelMode = PRN_KERNEL_MODE != 0;

// The graphics engine's 8-byte floating-point object. Arithmetic happens in
// double through the implicit conversion; streams always store it as a 32-bit
// float so that both libraries read the same data.
class GEngineReal {
 public:
  constexpr GEngineReal() = default;
  constexpr GEngineReal(double v) : value_(v) {}  // NOLINT: engine reals mix freely with numbers
  constexpr operator double() const { return value_; }
  GEngineReal& operator+=(double v) { value_ += v; return *this; }
  GEngineReal& operator-=(double v) { value_ -= v; return *this; }
  GEngineReal& operator*=(double v) { value_ *= v; return *this; }
  GEngineReal& operator/=(double v) { value_ /= v; return *this; }
  GEngineReal operator-() const { return GEngineReal(-value_); }

 private:
  double value_ = 0.0;
};
static_assert(sizeof(GEngineReal) == 8);

#if PRN_KERNEL_MODE
using GReal = GEngineReal;
#else
using GReal = float;
#endif
