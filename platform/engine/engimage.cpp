#include "platform/engine/engimage.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "platform/engine/engtext.h"
#include "platform/engine/ntnative.h"
#include "platform/os/helddirectory.h"

struct EngineImage {
  int kind = 0;
};

struct EngineModule {
  void* base = nullptr;
  uint32_t size = 0;
  // The file's length as the system has it. Without a mapping, growth waits
  // for the bytes written (which lengthen the file themselves), so this may
  // be below `size`: the gap reads as zeros and is made real at the free.
  uint32_t length = 0;
  int fd = -1;  // kept while loaded: growth and the cut need it, parking stats it
  bool write = false;
};

namespace {

EngineImage gNative{1};
unsigned char gEmpty[1] = {};

// Mappings kept after their module is freed, so that the next load of the
// same unchanged file finds its pages already mapped (a spooled page file is
// opened and closed several times a job, and the pages spooled last are the
// first a reversed job reads back). Shared mappings see every change of the
// file's contents; only its identity and length must match. Bounded in bytes
// more than in number: a spooled page of shapes takes a few hundred KB.
struct Parked {
  void* base = nullptr;
  uint32_t size = 0;
  bool write = false;
  dev_t device = 0;
  ino_t inode = 0;
  timespec changed{};
  uint64_t age = 0;
};
constexpr size_t kParkedSlots = 256;
constexpr uint64_t kParkedBytes = 64u << 20;
std::mutex gParkedMutex;
Parked gParked[kParkedSlots];
uint64_t gParkedTotal = 0;
uint64_t gParkedAge = 0;

bool SameChange(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Empties a slot; the caller unmaps what it held outside the lock.
Parked Vacate(Parked& slot) {
  Parked taken = slot;
  gParkedTotal -= slot.size;
  slot = Parked{};
  return taken;
}

// Takes the parked mapping of the file `info` describes; any other parked
// mapping of the same file is stale and unmapped.
Parked TakeParked(const struct stat& info, bool write) {
  Parked found{}, stale[kParkedSlots]{};
  size_t staleCount = 0;
  {
    std::lock_guard<std::mutex> lock(gParkedMutex);
    for (Parked& slot : gParked) {
      if (slot.base == nullptr || slot.device != info.st_dev || slot.inode != info.st_ino) continue;
      const bool fits = found.base == nullptr && slot.size == static_cast<uint64_t>(info.st_size) &&
                        SameChange(slot.changed, info.st_ctim) && (slot.write || !write);
      if (fits) {
        found = Vacate(slot);
      } else {
        stale[staleCount++] = Vacate(slot);
      }
    }
  }
  for (size_t i = 0; i < staleCount; ++i) ::munmap(stale[i].base, stale[i].size);
  return found;
}

// Keeps the module's mapping for a later load of the same file; unmaps it
// when the file is gone or the mapping does not fit the bound.
void Park(EngineModule* module) {
  struct stat info {};
  if (::fstat(module->fd, &info) != 0 || info.st_nlink == 0 || info.st_size != module->size ||
      module->size > kParkedBytes) {
    ::munmap(module->base, module->size);
    return;
  }
  Parked entry{module->base, module->size, module->write, info.st_dev, info.st_ino, info.st_ctim, 0};
  Parked evicted[kParkedSlots]{};
  size_t evictedCount = 0;
  {
    std::lock_guard<std::mutex> lock(gParkedMutex);
    entry.age = ++gParkedAge;
    Parked* free = nullptr;
    for (;;) {
      Parked* oldest = nullptr;
      free = nullptr;
      for (Parked& slot : gParked) {
        if (slot.base == nullptr) {
          if (free == nullptr) free = &slot;
        } else if (oldest == nullptr || slot.age < oldest->age) {
          oldest = &slot;
        }
      }
      if (free != nullptr && gParkedTotal + entry.size <= kParkedBytes) break;
      evicted[evictedCount++] = Vacate(*oldest);
    }
    *free = entry;
    gParkedTotal += entry.size;
  }
  for (size_t i = 0; i < evictedCount; ++i) ::munmap(evicted[i].base, evicted[i].size);
}

void Unload(EngineModule* module) {
  if (module->base != nullptr) Park(module);
  // The file ends at the module's size, as if its growth had set it.
  if (module->write && module->length < module->size) (void)::ftruncate(module->fd, module->size);
  if (module->fd >= 0) ::close(module->fd);
  delete module;
}

std::string PathOf(const char16_t* path) {
  if (path == nullptr) return {};
  size_t units = 0;
  while (path[units] != 0) ++units;
  return EngUtf16ToUtf8(path, units);
}

// Makes the file (and its mapping, when it has one) `size` bytes long,
// keeping the pages already mapped. A mapping's growth claims its blocks
// first, so a full disk refuses it here instead of faulting on a later store
// through the mapping. A module without a mapping makes no call to grow: the
// bytes written lengthen the file (and the disk refuses them then); only a
// cut below what the file holds is made at once.
bool Resize(EngineModule* module, uint32_t size) {
  const uint32_t old = module->size;
  if (module->base == nullptr) {
    if (size < module->length) {
      if (::ftruncate(module->fd, size) != 0) return false;
      module->length = size;
    }
    module->size = size;
    return true;
  }
  // posix_fallocate answers its error instead of setting errno: the caller
  // reads errno to tell a full disk.
  if (const int refused = size > old ? ::posix_fallocate(module->fd, 0, size) : 0; refused != 0) {
    errno = refused;
    return false;
  }
  if (size < old) {
    // The mapping shrinks first, so that none of it lies past the file's end.
    void* base = nullptr;
    if (size == 0) {
      ::munmap(module->base, old);
    } else if ((base = ::mremap(module->base, old, size, 0)) == MAP_FAILED) {
      return false;
    }
    module->base = base;
    module->size = size;
    if (::ftruncate(module->fd, size) != 0) return false;
    module->length = size;
    return true;
  }
  if (size == old) return true;
  void* base = ::mremap(module->base, old, size, MREMAP_MAYMOVE);
  if (base == MAP_FAILED) return false;
  module->base = base;
  module->size = size;
  module->length = size;
  return true;
}

// Maps a module on its first use: a kept mapping of the same unchanged file
// when there is one, else a new one (whose blocks a writable module claims
// first).
bool MapNow(EngineModule* module) {
  if (module->base != nullptr || module->size == 0) return true;
  // A mapping covers the whole module: the file first takes its length.
  if (module->length < module->size) {
    if (::ftruncate(module->fd, module->size) != 0) return false;
    module->length = module->size;
  }
  struct stat info {};
  if (::fstat(module->fd, &info) != 0) return false;
  Parked parked = TakeParked(info, module->write);
  if (parked.base != nullptr && parked.write && !module->write &&
      ::mprotect(parked.base, parked.size, PROT_READ) != 0) {
    ::munmap(parked.base, parked.size);
    parked.base = nullptr;
  }
  if (parked.base != nullptr && parked.size == module->size) {
    module->base = parked.base;
    return true;
  }
  if (parked.base != nullptr) ::munmap(parked.base, parked.size);
  if (const int refused = module->write ? ::posix_fallocate(module->fd, 0, module->size) : 0; refused != 0) {
    errno = refused;
    return false;
  }
  void* base =
      ::mmap(nullptr, module->size, module->write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, module->fd, 0);
  if (base == MAP_FAILED) return false;
  module->base = base;
  module->length = module->size;
  return true;
}

// Moves `length` bytes at `offset` through `call` (pread or pwrite), taking
// short counts and interruptions in stride.
template <class Byte, class Call>
bool Transfer(Byte* bytes, uint32_t length, uint32_t offset, Call call) {
  while (length > 0) {
    const ssize_t moved = call(bytes, length, offset);
    if (moved < 0 && errno == EINTR) continue;
    if (moved <= 0) return false;
    bytes += moved;
    length -= static_cast<uint32_t>(moved);
    offset += static_cast<uint32_t>(moved);
  }
  return true;
}

int WriteFlags(ModuleOpening opening) {
  switch (opening) {
    case ModuleOpening::kCreateNew: return O_RDWR | O_CREAT | O_EXCL;
    case ModuleOpening::kOpenExisting: return O_RDWR;
    case ModuleOpening::kOpenOrCreate: break;
  }
  return O_RDWR | O_CREAT;
}

HMODULE Map(const std::string& path, bool write, uint32_t size,
            ModuleOpening opening = ModuleOpening::kOpenOrCreate) {
  if (path.empty() || path[0] != '/') return nullptr;
  // Opened without waiting: a FIFO's open would block until a writer came.
  // Only a regular file is kept.
  const int flags = (write ? WriteFlags(opening) : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  const int fd = OpenHeldOrPath(path, flags, 0600);
  if (fd < 0) return nullptr;
  // A file this open created is a new empty regular file: nothing to ask.
  struct stat info {};
  if (!(write && opening == ModuleOpening::kCreateNew) &&
      (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 0x7FFFFFFF)) {
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  auto* module = new (std::nothrow) EngineModule;
  if (module == nullptr) {
    ::close(fd);
    return nullptr;
  }
  module->fd = fd;
  module->write = write;
  module->size = static_cast<uint32_t>(info.st_size);
  module->length = module->size;
  // The mapping is made when the module's base is first asked for: files
  // moved only through EngReadModule and EngWriteModule are never mapped.
  // A length asked at the load is the file's at once: a disk that cannot
  // take it refuses the load.
  if (write && size != 0 && size != module->size) {
    if (::ftruncate(fd, size) != 0) {
      Unload(module);
      return nullptr;
    }
    module->size = size;
    module->length = size;
  }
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

uint32_t EngModuleSize(HMODULE module) { return module != nullptr ? module->size : 0; }

HMODULE EngLoadModuleForWrite(const char16_t* path, uint32_t size) { return Map(PathOf(path), true, size); }

HMODULE LoadModuleForWrite(const char16_t* path, uint32_t size, ModuleOpening opening) {
  return Map(PathOf(path), true, size, opening);
}

void* EngMapModule(HMODULE module, uint32_t* size) {
  if (module == nullptr) return nullptr;
  if (!MapNow(module)) return nullptr;
  if (size != nullptr) *size = module->size;
  return module->base != nullptr ? module->base : gEmpty;
}

bool EngReadModule(HMODULE module, uint32_t offset, void* data, uint32_t length) {
  if (module == nullptr || uint64_t{offset} + length > module->size) return false;
  auto* bytes = static_cast<unsigned char*>(data);
  // Bytes past the file's length (growth not yet written) read as zeros.
  const uint32_t onFile = offset < module->length ? std::min(length, module->length - offset) : 0;
  if (onFile != 0 && !Transfer(bytes, onFile, offset, [module](unsigned char* at, uint32_t count, uint32_t from) {
        return ::pread(module->fd, at, count, from);
      }))
    return false;
  std::memset(bytes + onFile, 0, length - onFile);
  return true;
}

bool EngWriteModule(HMODULE module, uint32_t offset, const void* data, uint32_t length) {
  if (module == nullptr || !module->write || uint64_t{offset} + length > module->size) return false;
  if (!Transfer(static_cast<const unsigned char*>(data), length, offset,
                [module](const unsigned char* at, uint32_t count, uint32_t from) {
                  return ::pwrite(module->fd, at, count, from);
                })) {
    // Part of it may have reached the file: its length is asked again.
    struct stat info {};
    if (::fstat(module->fd, &info) == 0) module->length = static_cast<uint32_t>(std::min<off_t>(info.st_size, 0x7FFFFFFF));
    return false;
  }
  module->length = std::max(module->length, offset + length);
  return true;
}

bool EngResizeModule(HMODULE module, uint32_t size) {
  return module != nullptr && module->write && size <= 0x7FFFFFFF && Resize(module, size);
}

void EngFreeModule(HMODULE module) {
  if (module != nullptr) Unload(module);
}

void EngForgetModules(uint64_t device, uint64_t inode) {
  {
    // Every removed file asks; mostly nothing is kept.
    std::lock_guard<std::mutex> lock(gParkedMutex);
    if (gParkedTotal == 0) return;
  }
  Parked stale[kParkedSlots]{};
  size_t staleCount = 0;
  {
    std::lock_guard<std::mutex> lock(gParkedMutex);
    for (Parked& slot : gParked) {
      if (slot.base != nullptr && slot.device == device && slot.inode == inode) stale[staleCount++] = Vacate(slot);
    }
  }
  for (size_t i = 0; i < staleCount; ++i) ::munmap(stale[i].base, stale[i].size);
}
