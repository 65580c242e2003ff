#include "tests/tools/faults/faultshim.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/engine/engimage.h"
#include "platform/engine/engtext.h"
#include "tests/fixtures/refusingallocator.h"

// The sanitizers' stack printer: present only in a sanitized build.
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

namespace {

std::atomic<uintptr_t> gLow{0};
std::atomic<uintptr_t> gHigh{0};
// The C++ library's code: its string and container functions allocate on
// behalf of whoever called them.
std::atomic<uintptr_t> gStdLow{0};
std::atomic<uintptr_t> gStdHigh{0};

std::atomic<bool> gAllocationArmed{false};
std::atomic<int64_t> gAllocationAt{0};
std::atomic<bool> gLasting{false};
std::atomic<int64_t> gAllocations{0};

std::atomic<bool> gWriteArmed{false};
std::atomic<int64_t> gWriteRoom{0};
std::atomic<int64_t> gWritten{0};

std::atomic<bool> gDiskArmed{false};
char gDiskDirectory[4096];
size_t gDiskDirectoryLength = 0;
std::atomic<int64_t> gDiskRoom{0};
std::atomic<int64_t> gClaimed{0};

std::atomic<bool> gStruck{false};

bool FromWatched(uintptr_t at) {
  return at >= gLow.load(std::memory_order_relaxed) && at < gHigh.load(std::memory_order_relaxed);
}
bool FromWatched(const void* caller) { return FromWatched(reinterpret_cast<uintptr_t>(caller)); }

bool FromStdlib(uintptr_t at) {
  return at >= gStdLow.load(std::memory_order_relaxed) && at < gStdHigh.load(std::memory_order_relaxed);
}

// Walks up from the allocation to the first frame above the C++ library's.
struct AskerSearch {
  int frames = 0;
  bool inStdlib = false;
  bool watched = false;
};

_Unwind_Reason_Code FindAsker(_Unwind_Context* context, void* data) {
  auto* search = static_cast<AskerSearch*>(data);
  const uintptr_t at = _Unwind_GetIP(context);
  if (at == 0 || ++search->frames > 24) return _URC_END_OF_STACK;
  if (FromStdlib(at - 1)) {
    search->inStdlib = true;
    return _URC_NO_REASON;
  }
  if (!search->inStdlib) return _URC_NO_REASON;  // the allocation functions themselves
  search->watched = FromWatched(at - 1);
  return _URC_END_OF_STACK;
}

// Whether the watched library asked for this allocation, itself or through
// the C++ library.
bool AskedByWatched(const void* caller) {
  if (FromWatched(caller)) return true;
  if (!FromStdlib(reinterpret_cast<uintptr_t>(caller))) return false;
  AskerSearch search;
  _Unwind_Backtrace(&FindAsker, &search);
  return search.watched;
}

// Whether this allocation of the watched library fails.
bool AllocationFails(const void* caller) {
  if (!gAllocationArmed.load(std::memory_order_relaxed) || !AskedByWatched(caller)) return false;
  const int64_t n = ++gAllocations;
  const int64_t at = gAllocationAt.load();
  if (n == at || (n > at && gLasting.load())) {
    // PRN_FAULT_TRACE=1 shows where each refused allocation was asked for.
    static const bool trace = std::getenv("PRN_FAULT_TRACE") != nullptr;
    if (trace && __sanitizer_print_stack_trace != nullptr) __sanitizer_print_stack_trace();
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

// Whether the file behind `fd` lies under the filling disk's directory.
bool OnFillingDisk(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[sizeof gDiskDirectory];
  const ssize_t length = ::readlink(link, path, sizeof path);
  const size_t n = gDiskDirectoryLength;
  return length > static_cast<ssize_t>(n) && std::memcmp(path, gDiskDirectory, n) == 0 && path[n] == '/';
}

// Whether the filling disk has room for `fd` to reach `end` bytes; claims
// the growth when it has.
bool DiskRoom(int fd, int64_t end) {
  if (!gDiskArmed.load(std::memory_order_relaxed) || !OnFillingDisk(fd)) return true;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return true;
  const int64_t growth = end - info.st_size;
  if (growth <= 0) return true;
  if (gClaimed.load() + growth > gDiskRoom.load()) {
    gStruck = true;
    return false;
  }
  gClaimed += growth;
  return true;
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The executable code of the loaded object whose file name ends in `name`.
bool CodeOf(const std::string& name, uintptr_t* low, uintptr_t* high) {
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
  *low = search.low;
  *high = search.high;
  return search.high != 0;
}

}  // namespace

namespace faults {

bool Watch(const std::string& name) {
  uintptr_t low = 0, high = 0;
  if (!CodeOf(name, &low, &high)) return false;
  gLow = low;
  gHigh = high;
  if (CodeOf("libstdc++.so.6", &low, &high)) {
    gStdLow = low;
    gStdHigh = high;
  }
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

void FillDiskAfter(const std::string& directory, int64_t bytes) {
  gDiskArmed = false;
  const size_t length = std::min(directory.size(), sizeof gDiskDirectory - 1);
  std::memcpy(gDiskDirectory, directory.data(), length);
  gDiskDirectory[length] = 0;
  gDiskDirectoryLength = length;
  gClaimed = 0;
  gStruck = false;
  gDiskRoom = bytes;
  gDiskArmed = true;
}

void Disarm() {
  gAllocationArmed = false;
  gWriteArmed = false;
  gDiskArmed = false;
}

int64_t Allocations() { return gAllocations.load(); }
int64_t WrittenBytes() { return gWritten.load(); }
int64_t ClaimedBytes() { return gClaimed.load(); }
bool Struck() { return gStruck.load(); }

}  // namespace faults

// ---- the replaced functions ----------------------------------------------------------------

bool RefuseAllocation(bool, const void* caller) { return AllocationFails(caller); }

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  if (!Room(static_cast<int64_t>(count), __builtin_return_address(0)) ||
      !DiskRoom(fd, static_cast<int64_t>(offset) + static_cast<int64_t>(count))) {
    errno = ENOSPC;
    return -1;
  }
  return RealPwrite()(fd, buffer, count, offset);
}

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
  using Function = ssize_t (*)(int, const void*, size_t);
  static Function real = Next<Function>("write");
  if (gDiskArmed.load(std::memory_order_relaxed)) {
    const off_t at = (::fcntl(fd, F_GETFL) & O_APPEND) != 0 ? ::lseek(fd, 0, SEEK_END) : ::lseek(fd, 0, SEEK_CUR);
    if (at >= 0 && !DiskRoom(fd, static_cast<int64_t>(at) + static_cast<int64_t>(count))) {
      errno = ENOSPC;
      return -1;
    }
  }
  return real(fd, buffer, count);
}

// Growth claimed ahead, as the engine does before mapping a file longer.
extern "C" int posix_fallocate(int fd, off_t offset, off_t length) {
  using Function = int (*)(int, off_t, off_t);
  static Function real = Next<Function>("posix_fallocate");
  if (!DiskRoom(fd, static_cast<int64_t>(offset) + static_cast<int64_t>(length))) return ENOSPC;
  return real(fd, offset, length);
}

extern "C" int posix_fallocate64(int fd, off_t offset, off_t length) { return posix_fallocate(fd, offset, length); }

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length) {
  using Function = int (*)(int, int, off_t, off_t);
  static Function real = Next<Function>("fallocate");
  if ((mode & FALLOC_FL_KEEP_SIZE) == 0 && !DiskRoom(fd, static_cast<int64_t>(offset) + static_cast<int64_t>(length))) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, mode, offset, length);
}

extern "C" int fallocate64(int fd, int mode, off_t offset, off_t length) { return fallocate(fd, mode, offset, length); }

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
