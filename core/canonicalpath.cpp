#include "core/canonicalpath.h"

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

// Directories resolved lately. Resolving walks every component of the path
// (a failed readlink each), and the spool's checks ask for the same few
// directories several times a page. A remembered answer is used only while
// the path still leads to the very directory it named (device and inode);
// directories cannot be hard-linked, so that directory has one place in the
// tree, and moving it needs write access to its parent.
struct Resolved {
  std::string path;
  std::string canonical;
  dev_t device = 0;
  ino_t inode = 0;
};

constexpr size_t kRemembered = 8;
std::mutex gResolvedMutex;
std::array<Resolved, kRemembered> gResolved;
size_t gNextSlot = 0;

std::string Resolve(const std::string& path) {
  // Freed also when the copy runs out of memory.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (resolved == nullptr) return {};
  return std::string(resolved.get());
}

}  // namespace

std::string CanonicalPath(const std::string& path) {
  if (path.empty()) return {};
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  if (S_ISDIR(info.st_mode)) {
    std::lock_guard lock(gResolvedMutex);
    for (const Resolved& entry : gResolved)
      if (entry.device == info.st_dev && entry.inode == info.st_ino && !entry.canonical.empty() && entry.path == path)
        return entry.canonical;
  }
  std::string canonical = Resolve(path);
  if (canonical.empty() || !S_ISDIR(info.st_mode)) return canonical;
  // Remembered only when the path resolved to the directory stat saw.
  struct stat again {};
  if (::stat(canonical.c_str(), &again) != 0 || again.st_dev != info.st_dev || again.st_ino != info.st_ino)
    return canonical;
  try {
    std::lock_guard lock(gResolvedMutex);
    Resolved& slot = gResolved[gNextSlot];
    gNextSlot = (gNextSlot + 1) % kRemembered;
    slot.canonical.clear();
    slot.path = path;
    slot.canonical = canonical;
    slot.device = info.st_dev;
    slot.inode = info.st_ino;
  } catch (const std::bad_alloc&) {
    // Not remembered: the next call resolves again.
  }
  return canonical;
}
