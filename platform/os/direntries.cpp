#include "platform/os/direntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The kernel's record (glibc declares no getdents64 before 2.30's wrapper,
// and the wrapper's struct is the same).
struct LinuxDirent64 {
  uint64_t inode;
  int64_t offset;
  unsigned short length;
  unsigned char type;
  char name[1];
};

constexpr int kDeepest = 8;
// Passes over one directory: entries removed while it is read may make the
// file system skip others, so it is read again while a pass removed any.
constexpr int kPasses = 4;

bool RemoveTree(int parent, const char* name, int depth) {
  if (depth > kDeepest) return false;
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    DirectoryEntries entries(fd);
    for (int pass = 0; pass < kPasses; ++pass) {
      bool removedAny = false;
      while (const char* entry = entries.Next()) {
        if (::unlinkat(fd, entry, 0) == 0) {
          removedAny = true;
        } else if ((errno == EISDIR || errno == EPERM) && RemoveTree(fd, entry, depth + 1)) {
          removedAny = true;
        }
      }
      if (!removedAny) break;
      entries.Rewind();
    }
    ::close(fd);
  }
  return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

}  // namespace

const char* DirectoryEntries::Next(unsigned char* type) {
  for (;;) {
    if (at_ >= filled_) {
      const long got = ::syscall(SYS_getdents64, directory_, buffer_, sizeof buffer_);
      if (got <= 0) return nullptr;
      filled_ = got;
      at_ = 0;
    }
    const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer_ + at_);
    if (entry->length == 0 || at_ + entry->length > filled_) {
      filled_ = at_ = 0;
      return nullptr;
    }
    at_ += entry->length;
    if (std::strcmp(entry->name, ".") == 0 || std::strcmp(entry->name, "..") == 0) continue;
    if (type != nullptr) *type = entry->type;
    return entry->name;
  }
}

void DirectoryEntries::Rewind() {
  ::lseek(directory_, 0, SEEK_SET);
  filled_ = at_ = 0;
}

bool RemoveTreeAt(int parent, const char* name) { return RemoveTree(parent, name, 0); }
