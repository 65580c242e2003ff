// The 64-bit FNV-1a hash of bytes: short, stable names made from longer
// texts (an agent's socket, a swept spool directory, a quick-set key).
// Not for anything an attacker chooses to collide.
#pragma once

#include <cstdint>
#include <string_view>

namespace fnv1a {

inline constexpr uint64_t kOffsetBasis = 14695981039346656037ull;
inline constexpr uint64_t kPrime = 1099511628211ull;

// Continues `hash` over the bytes; start from kOffsetBasis.
inline constexpr uint64_t Hash(std::string_view bytes, uint64_t hash = kOffsetBasis) {
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * kPrime;
  return hash;
}

}  // namespace fnv1a
