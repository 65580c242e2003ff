#include "core/canonicalpath.h"

#include <cstdlib>
#include <memory>

std::string CanonicalPath(const std::string& path) {
  if (path.empty()) return {};
  // Freed also when the copy runs out of memory.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (resolved == nullptr) return {};
  return std::string(resolved.get());
}
