#include "platform/os/helddirectory.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string_view>
#include <vector>

namespace {

struct Held {
  std::string path;
  int fd = -1;
  // The parent goes too once this directory is released and it is empty.
  bool parentGoes = false;
};

// Never destroyed: files close in destructors that may run after statics.
struct Registry {
  std::shared_mutex mutex;
  std::vector<Held> held;
};

Registry& TheRegistry() {
  static auto* registry = new Registry;
  return *registry;
}

// Checked without the lock: most paths are asked while nothing is held.
std::atomic<size_t> gHeldCount{0};

std::string_view Trimmed(std::string_view directory) {
  while (directory.size() > 1 && directory.back() == '/') directory.remove_suffix(1);
  return directory;
}

// Splits "<parent>/<name>"; false when the name is not one plain component.
bool Split(std::string_view path, std::string_view* parent, std::string_view* name) {
  const size_t separator = path.find_last_of('/');
  if (separator == std::string_view::npos || path.find('\0') != std::string_view::npos) return false;
  *name = path.substr(separator + 1);
  if (name->empty() || *name == "." || *name == "..") return false;
  *parent = separator == 0 ? std::string_view("/") : path.substr(0, separator);
  return true;
}

// Runs `call(fd, name)` under the shared lock for the held parent of `path`.
template <class Call>
int WithHeldParent(const std::string& path, Call call) {
  if (gHeldCount.load(std::memory_order_acquire) == 0) return kNotHeld;
  std::string_view parent, name;
  if (!Split(path, &parent, &name)) return kNotHeld;
  Registry& registry = TheRegistry();
  std::shared_lock lock(registry.mutex);
  for (const Held& entry : registry.held) {
    if (entry.path != parent) continue;
    // The name ends the path: its bytes are terminated.
    return call(entry.fd, path.c_str() + (path.size() - name.size()));
  }
  return kNotHeld;
}

// Removes the entry of `path`, closing its descriptor; under the lock.
// Answers whether its parent goes when empty.
bool Drop(Registry& registry, std::string_view path) {
  for (auto it = registry.held.begin(); it != registry.held.end(); ++it) {
    if (it->path != path) continue;
    const bool parentGoes = it->parentGoes;
    ::close(it->fd);
    registry.held.erase(it);
    gHeldCount.store(registry.held.size(), std::memory_order_release);
    return parentGoes;
  }
  return false;
}

}  // namespace

bool HoldPrivateDirectory(const std::string& directory, bool parentGoesWhenEmpty) {
  const std::string_view path = Trimmed(directory);
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string_view::npos) return false;
  std::string text;
  try {
    text.assign(path);
  } catch (const std::bad_alloc&) {
    return false;  // not held: its files take the full checks
  }
  const int fd = ::open(text.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    ::close(fd);
    return false;
  }
  Registry& registry = TheRegistry();
  std::unique_lock lock(registry.mutex);
  Drop(registry, path);
  try {
    registry.held.push_back(Held{text, fd, parentGoesWhenEmpty});
  } catch (const std::bad_alloc&) {
    ::close(fd);  // not held: its files take the full checks
    return false;
  }
  gHeldCount.store(registry.held.size(), std::memory_order_release);
  return true;
}

void ReleaseHeldDirectory(const std::string& directory) {
  if (gHeldCount.load(std::memory_order_acquire) == 0) return;
  Registry& registry = TheRegistry();
  std::unique_lock lock(registry.mutex);
  std::string_view parent, name;
  // rmdir takes only an empty directory: a parent that still holds anything
  // (another job's directory, one left) stays.
  char path[4096];
  if (Drop(registry, Trimmed(directory)) && Split(Trimmed(directory), &parent, &name) && parent.size() < sizeof path) {
    parent.copy(path, parent.size());
    path[parent.size()] = '\0';
    ::rmdir(path);
  }
}

bool InHeldDirectory(const std::string& path) {
  return WithHeldParent(path, [](int, const char*) { return 0; }) == 0;
}

int OpenInHeldDirectory(const std::string& path, int flags, mode_t mode) {
  return WithHeldParent(path, [flags, mode](int fd, const char* name) {
    return ::openat(fd, name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
  });
}

int UnlinkInHeldDirectory(const std::string& path) {
  // Without AT_REMOVEDIR a directory is refused.
  return WithHeldParent(path, [](int fd, const char* name) { return ::unlinkat(fd, name, 0); });
}

int OpenHeldOrPath(const std::string& path, int flags, mode_t mode) {
  const int fd = OpenInHeldDirectory(path, flags, mode);
  return fd != kNotHeld ? fd : ::open(path.c_str(), flags, mode);
}

int UnlinkHeldOrPath(const std::string& path) {
  const int result = UnlinkInHeldDirectory(path);
  return result != kNotHeld ? result : ::unlink(path.c_str());
}

int StatInHeldDirectory(const std::string& path, struct stat* info) {
  return WithHeldParent(path,
                        [info](int fd, const char* name) { return ::fstatat(fd, name, info, AT_SYMLINK_NOFOLLOW); });
}
