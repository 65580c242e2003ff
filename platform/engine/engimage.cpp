#include "platform/engine/engimage.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <string>

#include "platform/engine/engtext.h"
#include "platform/engine/ntnative.h"

struct EngineImage {
  int kind = 0;
};

struct EngineModule {
  void* base = nullptr;
  uint32_t size = 0;
};

namespace {

EngineImage gNative{1};
constexpr uint64_t kPageBytes = 4096;
unsigned char gEmpty[1] = {};

std::string PathOf(const char16_t* path) {
  if (path == nullptr) return {};
  size_t units = 0;
  while (path[units] != 0) ++units;
  return EngUtf16ToUtf8(path, units);
}

HMODULE Map(const std::string& path, bool write, uint32_t size) {
  if (path.empty() || path[0] != '/') return nullptr;
  int fd = write ? ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)
                 : ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (ok && write && size != 0) {
    // Growth claims its blocks now, so a full disk refuses the mapping here
    // instead of faulting on a later store through it.
    ok = size > static_cast<uint64_t>(info.st_size) ? ::posix_fallocate(fd, 0, size) == 0
                                                    : ::ftruncate(fd, size) == 0;
    info.st_size = size;
  }
  if (!ok || info.st_size > 0x7FFFFFFF) {
    ::close(fd);
    return nullptr;
  }
  auto* module = new (std::nothrow) EngineModule;
  if (module == nullptr) {
    ::close(fd);
    return nullptr;
  }
  module->size = static_cast<uint32_t>(info.st_size);
  if (module->size > 0) {
    void* base = ::mmap(nullptr, module->size, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
      ::close(fd);
      delete module;
      return nullptr;
    }
    module->base = base;
  }
  ::close(fd);
  return module;
}

}  // namespace

HIMAGE EngLoadImage(const char16_t* name) {
  std::string text = PathOf(name);
  return strcasecmp(text.c_str(), "ntdll.dll") == 0 ? &gNative : nullptr;
}

void* EngFindImageProcAddress(HIMAGE image, const char* name) {
  return image == &gNative ? NtNativeProcAddress(name) : nullptr;
}

void EngUnloadImage(HIMAGE) {}

HMODULE EngLoadModule(const char16_t* path) { return Map(PathOf(path), false, 0); }

HMODULE EngLoadModuleForWrite(const char16_t* path, uint32_t size) { return Map(PathOf(path), true, size); }

void* EngMapModule(HMODULE module, uint32_t* size) {
  if (module == nullptr) return nullptr;
  if (size != nullptr) *size = module->size;
  return module->base != nullptr ? module->base : gEmpty;
}

void EngPrepareModuleWrite(HMODULE module, uint32_t offset, uint32_t length) {
  if (module == nullptr || module->base == nullptr || length == 0 || offset >= module->size) return;
  const uint64_t from = offset / kPageBytes * kPageBytes;
  const uint64_t to = std::min<uint64_t>(uint64_t{offset} + length, module->size);
  ::madvise(static_cast<unsigned char*>(module->base) + from, to - from, MADV_POPULATE_WRITE);
}

void EngFreeModule(HMODULE module) {
  if (module == nullptr) return;
  if (module->base != nullptr) ::munmap(module->base, module->size);
  delete module;
}
