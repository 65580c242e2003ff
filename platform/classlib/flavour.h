// The one place where the user-mode and kernel-mode builds of the shared code
// differ at compile time. CMake compiles every shared folder twice and sets
// PRN_KERNEL_MODE to 0 (prnui) or 1 (prngfx); code asks kKernelMode or uses GReal.
#pragma once

#include <cstdint>

#include "platform/engine/floatobj.h"

#ifndef PRN_KERNEL_MODE
#error "PRN_KERNEL_MODE must be defined by the build (0 user mode, 1 kernel mode)"
#endif

inline constexpr bool kKernelMode = PRN_KERNEL_MODE != 0;

// The graphics engine's 8-byte floating-point object. Every operation goes
// through the engine's floating-point services; the implicit conversions let
// engine reals mix with the host's numbers. Streams always store it as a
// 32-bit float so that both libraries read the same data.
class GEngineReal {
 public:
  constexpr GEngineReal() { FLOATOBJ_SetFloat(&value_, 0); }
  constexpr GEngineReal(double v) { FLOATOBJ_SetDouble(&value_, v); }  // NOLINT: engine reals mix freely with numbers
  constexpr operator double() const { return FLOATOBJ_GetDouble(&value_); }
  GEngineReal& operator+=(const GEngineReal& v) { FLOATOBJ_Add(&value_, &v.value_); return *this; }
  GEngineReal& operator-=(const GEngineReal& v) { FLOATOBJ_Sub(&value_, &v.value_); return *this; }
  GEngineReal& operator*=(const GEngineReal& v) { FLOATOBJ_Mul(&value_, &v.value_); return *this; }
  GEngineReal& operator/=(const GEngineReal& v) { FLOATOBJ_Div(&value_, &v.value_); return *this; }
  GEngineReal operator-() const { GEngineReal r = *this; FLOATOBJ_Neg(&r.value_); return r; }

  const FLOATOBJ& Object() const { return value_; }
  FLOATOBJ& Object() { return value_; }

 private:
  FLOATOBJ value_;
};
static_assert(sizeof(GEngineReal) == 8);

#if PRN_KERNEL_MODE
using GReal = GEngineReal;
#else
using GReal = float;
#endif
