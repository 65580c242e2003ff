// The graphics engine's floating-point object and its services.
//
// A FLOATOBJ is two 32-bit words whose meaning belongs to the engine. This
// engine keeps an IEEE double in them (low word first), so its arithmetic is
// at least as exact as the single-precision value that FLOATOBJ_GetFloat
// hands out. The services are inline: every real-number operation of the
// graphics library goes through them.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

struct FLOATOBJ {
  uint32_t ul1 = 0;
  uint32_t ul2 = 0;
};
static_assert(sizeof(FLOATOBJ) == 8);

// A 32-bit IEEE single-precision image.
using FLOATL = uint32_t;

namespace engine_detail {
constexpr double Value(const FLOATOBJ* f) {
  return std::bit_cast<double>(static_cast<uint64_t>(f->ul2) << 32 | f->ul1);
}
constexpr void Store(FLOATOBJ* f, double v) {
  uint64_t bits = std::bit_cast<uint64_t>(v);
  f->ul1 = static_cast<uint32_t>(bits);
  f->ul2 = static_cast<uint32_t>(bits >> 32);
}
}  // namespace engine_detail

constexpr void FLOATOBJ_SetFloat(FLOATOBJ* f, FLOATL image) {
  engine_detail::Store(f, std::bit_cast<float>(image));
}
constexpr void FLOATOBJ_SetLong(FLOATOBJ* f, int32_t value) { engine_detail::Store(f, value); }
constexpr FLOATL FLOATOBJ_GetFloat(const FLOATOBJ* f) {
  return std::bit_cast<FLOATL>(static_cast<float>(engine_detail::Value(f)));
}
// Truncates toward zero; values outside the 32-bit range saturate, NaN gives 0.
constexpr int32_t FLOATOBJ_GetLong(const FLOATOBJ* f) {
  double v = engine_detail::Value(f);
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}
constexpr void FLOATOBJ_Add(FLOATOBJ* f, const FLOATOBJ* g) {
  engine_detail::Store(f, engine_detail::Value(f) + engine_detail::Value(g));
}
constexpr void FLOATOBJ_Sub(FLOATOBJ* f, const FLOATOBJ* g) {
  engine_detail::Store(f, engine_detail::Value(f) - engine_detail::Value(g));
}
constexpr void FLOATOBJ_Mul(FLOATOBJ* f, const FLOATOBJ* g) {
  engine_detail::Store(f, engine_detail::Value(f) * engine_detail::Value(g));
}
constexpr void FLOATOBJ_Div(FLOATOBJ* f, const FLOATOBJ* g) {
  engine_detail::Store(f, engine_detail::Value(f) / engine_detail::Value(g));
}
constexpr void FLOATOBJ_Neg(FLOATOBJ* f) { engine_detail::Store(f, -engine_detail::Value(f)); }

// Host conversions of this engine, for code that mixes engine reals with the
// host's own numbers (constants and integer geometry of shared code).
constexpr void FLOATOBJ_SetDouble(FLOATOBJ* f, double value) { engine_detail::Store(f, value); }
constexpr double FLOATOBJ_GetDouble(const FLOATOBJ* f) { return engine_detail::Value(f); }
