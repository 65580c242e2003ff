#include "tests/tools/faults/faultshim.h"

#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/engine/engimage.h"
#include "platform/engine/engtext.h"
#include "tests/fixtures/refusingallocator.h"

namespace {

std::atomic<uintptr_t> gLow{0};
std::atomic<uintptr_t> gHigh{0};

std::atomic<bool> gAllocationArmed{false};
std::atomic<int64_t> gAllocationAt{0};
std::atomic<bool> gLasting{false};
std::atomic<int64_t> gAllocations{0};

std::atomic<bool> gWriteArmed{false};
std::atomic<int64_t> gWriteRoom{0};
std::atomic<int64_t> gWritten{0};

std::atomic<bool> gStruck{false};

bool FromWatched(const void* caller) {
  const auto at = reinterpret_cast<uintptr_t>(caller);
  return at >= gLow.load(std::memory_order_relaxed) && at < gHigh.load(std::memory_order_relaxed);
}

// Whether this allocation of the watched library fails.
bool AllocationFails(const void* caller) {
  if (!gAllocationArmed.load(std::memory_order_relaxed) || !FromWatched(caller)) return false;
  const int64_t n = ++gAllocations;
  const int64_t at = gAllocationAt.load();
  if (n == at || (n > at && gLasting.load())) {
    gStruck = true;
    return true;
  }
  return false;
}

using PwriteFunction = ssize_t (*)(int, const void*, size_t, off_t);

PwriteFunction RealPwrite() {
  static PwriteFunction real = reinterpret_cast<PwriteFunction>(dlsym(RTLD_NEXT, "pwrite"));
  return real;
}

using LoadForWriteFunction = HMODULE (*)(const char16_t*, uint32_t);

LoadForWriteFunction RealLoadForWrite() {
  // The engine's function has C++ linkage: its mangled name.
  static LoadForWriteFunction real =
      reinterpret_cast<LoadForWriteFunction>(dlsym(RTLD_NEXT, "_Z21EngLoadModuleForWritePKDsj"));
  return real;
}

using ResizeFunction = bool (*)(HMODULE, uint32_t);

ResizeFunction RealResize() {
  static ResizeFunction real =
      reinterpret_cast<ResizeFunction>(dlsym(RTLD_NEXT, "_Z15EngResizeModuleP12EngineModulej"));
  return real;
}

// Whether `bytes` more bytes of the watched library still fit on the disk;
// counts them when they do.
bool Room(int64_t bytes, const void* caller) {
  if (!gWriteArmed.load(std::memory_order_relaxed) || !FromWatched(caller) || bytes <= 0) return true;
  if (gWritten.load() + bytes > gWriteRoom.load()) {
    gStruck = true;
    errno = ENOSPC;
    return false;
  }
  gWritten += bytes;
  return true;
}

}  // namespace

namespace faults {

bool Watch(const std::string& name) {
  struct Search {
    const std::string* name;
    uintptr_t low = UINTPTR_MAX, high = 0;
  } search{&name};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        const std::string file = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (file.size() < s->name->size() || file.compare(file.size() - s->name->size(), s->name->size(), *s->name) != 0)
          return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
          const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
          s->low = std::min(s->low, start);
          s->high = std::max(s->high, start + segment.p_memsz);
        }
        return 1;
      },
      &search);
  if (search.high == 0) return false;
  gLow = search.low;
  gHigh = search.high;
  return true;
}

void FailAllocation(int64_t n, bool lasting) {
  gAllocations = 0;
  gStruck = false;
  gAllocationAt = n;
  gLasting = lasting;
  gAllocationArmed = true;
}

void FailWritesAfter(int64_t bytes) {
  gWritten = 0;
  gStruck = false;
  gWriteRoom = bytes;
  gWriteArmed = true;
}

void Disarm() {
  gAllocationArmed = false;
  gWriteArmed = false;
}

int64_t Allocations() { return gAllocations.load(); }
int64_t WrittenBytes() { return gWritten.load(); }
bool Struck() { return gStruck.load(); }

}  // namespace faults

// ---- the replaced functions ----------------------------------------------------------------

bool RefuseAllocation(bool, const void* caller) { return AllocationFails(caller); }

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  if (!Room(static_cast<int64_t>(count), __builtin_return_address(0))) return -1;
  return RealPwrite()(fd, buffer, count, offset);
}

// The library's spool files are files mapped for writing: a file grows when
// the engine maps it longer, and that is where a full disk refuses.
HMODULE EngLoadModuleForWrite(const char16_t* path, uint32_t size) {
  if (path != nullptr && size != 0) {
    size_t units = 0;
    while (path[units] != 0) ++units;
    struct stat info {};
    const int64_t before = ::stat(EngUtf16ToUtf8(path, units).c_str(), &info) == 0 ? info.st_size : 0;
    if (!Room(static_cast<int64_t>(size) - before, __builtin_return_address(0))) return nullptr;
  }
  return RealLoadForWrite()(path, size);
}

// A mapped file also grows in place, without loading it again.
bool EngResizeModule(HMODULE module, uint32_t size) {
  uint32_t before = 0;
  if (module != nullptr) EngMapModule(module, &before);
  if (!Room(static_cast<int64_t>(size) - before, __builtin_return_address(0))) return false;
  return RealResize()(module, size);
}
