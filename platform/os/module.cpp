/*
 * Loads modules by bare name from one configured directory per area. OpenModule checks the name,
 * copies the area's directory under the lock, then gives the joined path to dlopen, so the lock is
 * not held while a module's initialisers run. A directory has to be set before the first open, and
 * a later change affects only later opens.
 */
#include "platform/os/module.h"

#include <dlfcn.h>

#include <mutex>

namespace {

constexpr size_t kMaxNameLength = 255;

struct Directories {
  std::mutex lock;
  std::string driver;
  std::string addon;

  // Returns a reference into shared state, so the caller holds `lock` for as long as it uses the
  // result.
  std::string& For(GModuleArea area) { return area == GModuleArea::kAddon ? addon : driver; }
};

Directories& TheDirectories() {
  static Directories directories;
  return directories;
}

}  // namespace

bool SetModuleDirectory(GModuleArea area, const std::string& directory) {
  // The empty test comes first: front() on an empty string is undefined.
  if (!directory.empty() && directory.front() != '/') return false;
  if (directory.find('\0') != std::string::npos) return false;
  Directories& d = TheDirectories();
  std::lock_guard<std::mutex> guard(d.lock);
  d.For(area) = directory;
  return true;
}

std::string GetModuleDirectory(GModuleArea area) {
  Directories& d = TheDirectories();
  std::lock_guard<std::mutex> guard(d.lock);
  return d.For(area);
}

bool IsAcceptableModuleName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameLength || name == ".") return false;
  // Matches ".." anywhere, so "a..b" is refused as well.
  if (name.find("..") != std::string::npos) return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  }
  return true;
}

void* OpenModule(GModuleArea area, const std::string& name) {
  if (!IsAcceptableModuleName(name)) return nullptr;
  std::string directory = GetModuleDirectory(area);
  if (directory.empty()) return nullptr;
  if (directory.back() != '/') directory += '/';
  // A name without an extension means the platform's module file, as a
  // Windows loader adds ".dll".
  const std::string file = name.find('.') == std::string::npos ? name + ".so" : name;
  // A path with a slash: the loader opens this file and searches nothing.
  return dlopen((directory + file).c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindModuleExport(void* module, const char* exportName) {
  if (module == nullptr || exportName == nullptr) return nullptr;
  return dlsym(module, exportName);
}

void CloseModule(void* module) {
  if (module != nullptr) dlclose(module);
}
