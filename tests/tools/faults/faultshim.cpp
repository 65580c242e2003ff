#include "tests/tools/faults/faultshim.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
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

// The code that keeps frame pointers: the project's own objects (the
// executable, the stand-ins and the library).
struct CodeRange {
  uintptr_t low = 0;
  uintptr_t high = 0;
};
constexpr int kFramePointerObjects = 4;
CodeRange gFramePointerCode[kFramePointerObjects];
std::atomic<int> gFramePointerObjects{0};

bool FromWatchedRange(uintptr_t at);

bool KeepsFramePointers(uintptr_t at) {
  if (FromWatchedRange(at)) return true;
  const int n = gFramePointerObjects.load(std::memory_order_acquire);
  for (int i = 0; i < n; ++i)
    if (at >= gFramePointerCode[i].low && at < gFramePointerCode[i].high) return true;
  return false;
}

// Read by malloc before the sanitizer's start too: a plain flag read with
// the compiler's atomic built-ins, from code the sanitizer leaves alone.
bool gAllocationArmed = false;

__attribute__((no_sanitize("address", "undefined"))) inline bool AllocationArmed() {
  return __atomic_load_n(&gAllocationArmed, __ATOMIC_RELAXED);
}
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

std::atomic<bool> gOutputArmed{false};
char gOutputDirectory[4096];
size_t gOutputDirectoryLength = 0;
std::atomic<int> gOutputCall{0};
std::atomic<int> gOutputError{0};

bool FromWatched(uintptr_t at) { return FromWatchedRange(at); }
bool FromWatchedRange(uintptr_t at) {
  return at >= gLow.load(std::memory_order_relaxed) && at < gHigh.load(std::memory_order_relaxed);
}
bool FromWatched(const void* caller) { return FromWatched(reinterpret_cast<uintptr_t>(caller)); }

// ---- whether the library is on the stack ----------------------------------------------------
//
// An allocation counts as the library's when a frame of the library is on
// the calling thread's stack: the library's own, and what the C and C++
// libraries, the engine or FreeType allocate for it. The walk runs inside
// malloc, so it allocates nothing. It follows the frame pointers first (the
// project's code keeps them; a few nanoseconds a frame); where code without
// them broke the chain before the library or the stack's bottom was
// reached, the unwinder walks the same stack from its unwind tables.

// The calling thread's stack, found once per thread (under the guard: the
// search itself allocates).
struct StackBounds {
  uintptr_t low = 0;
  uintptr_t high = 0;
};
constinit thread_local StackBounds tStack;
// Set while the shim itself works in this thread: its own allocations and
// those of the unwinder pass untouched.
constinit thread_local bool tInShim = false;

constexpr int kDeepestFrame = 256;

bool KnowStack() {
  if (tStack.high != 0) return true;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return false;
  void* base = nullptr;
  size_t size = 0;
  const bool known = pthread_attr_getstack(&attributes, &base, &size) == 0 && size != 0;
  pthread_attr_destroy(&attributes);
  if (!known) return false;
  tStack.low = reinterpret_cast<uintptr_t>(base);
  tStack.high = tStack.low + size;
  return true;
}

enum class Walk { kWatched, kNotWatched, kBroken };

// Follows the frame pointers from the frame at `fp`. It reads other frames'
// words, which the address checker would take for overflows.
__attribute__((no_sanitize("address"))) Walk WalkFramePointersFrom(uintptr_t fp) {
  const uintptr_t high = tStack.high;
  for (int depth = 0; depth < kDeepestFrame; ++depth) {
    if (fp == 0) return Walk::kNotWatched;  // the outermost frame
    if (fp % sizeof(uintptr_t) != 0 || fp < tStack.low || fp + 2 * sizeof(uintptr_t) > high) return Walk::kBroken;
    const auto* frame = reinterpret_cast<const uintptr_t*>(fp);
    const uintptr_t returnAddress = frame[1];
    if (returnAddress == 0) return Walk::kNotWatched;
    if (FromWatched(returnAddress - 1)) return Walk::kWatched;
    const uintptr_t next = frame[0];
    if (next != 0 && next <= fp) return Walk::kBroken;
    fp = next;
  }
  return Walk::kBroken;
}

// Follows the frame pointers from the caller's frame.
__attribute__((noinline)) Walk WalkFramePointers() {
  return WalkFramePointersFrom(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
}

// The unwinder's walk goes only as far as the code without frame pointers
// reaches: at the first frame of code that keeps them again, the frame
// pointers take over from that frame's own.
struct UnwindSearch {
  int frames = 0;
  bool watched = false;
  bool passedOtherCode = false;
  uintptr_t resumeFp = 0;
};

_Unwind_Reason_Code FindWatched(_Unwind_Context* context, void* data) {
  auto* search = static_cast<UnwindSearch*>(data);
  const uintptr_t at = _Unwind_GetIP(context);
  if (at == 0 || ++search->frames > kDeepestFrame) return _URC_END_OF_STACK;
  if (FromWatched(at - 1)) {
    search->watched = true;
    return _URC_END_OF_STACK;
  }
  if (!KeepsFramePointers(at - 1)) {
    search->passedOtherCode = true;
  } else if (search->passedOtherCode) {
    // The frame's own frame pointer, as the unwinder restored it from the
    // frames above (DWARF register 6 on x86-64).
    search->resumeFp = _Unwind_GetGR(context, 6);
    return _URC_END_OF_STACK;
  }
  return _URC_NO_REASON;
}

std::atomic<int64_t> gUnwound{0};

// Whether a frame of the watched library is on this thread's stack.
bool WatchedOnStack(const void* caller) {
  if (FromWatched(caller)) return true;
  if (KnowStack()) {
    const Walk walk = WalkFramePointers();
    if (walk != Walk::kBroken) return walk == Walk::kWatched;
  }
  ++gUnwound;
  UnwindSearch search;
  _Unwind_Backtrace(&FindWatched, &search);
  if (search.watched || search.resumeFp == 0 || tStack.high == 0) return search.watched;
  const Walk walk = WalkFramePointersFrom(search.resumeFp);
  if (walk != Walk::kBroken) return walk == Walk::kWatched;
  // Broken again further up: the unwinder walks the whole stack.
  UnwindSearch whole;
  whole.passedOtherCode = false;
  _Unwind_Backtrace(
      [](_Unwind_Context* context, void* data) {
        auto* w = static_cast<UnwindSearch*>(data);
        const uintptr_t at = _Unwind_GetIP(context);
        if (at == 0 || ++w->frames > kDeepestFrame) return _URC_END_OF_STACK;
        if (FromWatched(at - 1)) {
          w->watched = true;
          return _URC_END_OF_STACK;
        }
        return _URC_NO_REASON;
      },
      &whole);
  return whole.watched;
}

// Whether this allocation of the watched library fails.
bool AllocationFails(const void* caller) {
  if (tInShim) return false;
  tInShim = true;
  bool fails = false;
  if (WatchedOnStack(caller)) {
    const int64_t n = ++gAllocations;
    const int64_t at = gAllocationAt.load();
    if (n == at || (n > at && gLasting.load())) {
      // PRN_FAULT_TRACE=1 shows where each refused allocation was asked for.
      static const bool trace = std::getenv("PRN_FAULT_TRACE") != nullptr;
      if (trace && __sanitizer_print_stack_trace != nullptr) __sanitizer_print_stack_trace();
      gStruck = true;
      fails = true;
    }
  }
  tInShim = false;
  return fails;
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

// Whether `path` (of `length` bytes) lies under `directory`.
bool Under(const char* path, ssize_t length, const char* directory, size_t n) {
  return length > static_cast<ssize_t>(n) && std::memcmp(path, directory, n) == 0 && path[n] == '/';
}

// Whether the file behind `fd` lies under `directory`.
bool FileUnder(int fd, const char* directory, size_t n) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  const ssize_t length = ::readlink(link, path, sizeof path);
  return Under(path, length, directory, n);
}

// Whether the file behind `fd` lies under the filling disk's directory.
bool OnFillingDisk(int fd) { return FileUnder(fd, gDiskDirectory, gDiskDirectoryLength); }

// Whether the armed output call fails for the file behind `fd` (or at
// `path`); sets errno when it does.
bool OutputCallFails(faults::OutputCall call, int fd, const char* path = nullptr) {
  if (!gOutputArmed.load(std::memory_order_relaxed) || gOutputCall.load() != static_cast<int>(call)) return false;
  const bool under = path != nullptr ? Under(path, static_cast<ssize_t>(std::strlen(path)), gOutputDirectory,
                                             gOutputDirectoryLength)
                                     : FileUnder(fd, gOutputDirectory, gOutputDirectoryLength);
  if (!under) return false;
  gStruck = true;
  errno = gOutputError.load();
  return true;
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
  int objects = 0;
  for (const char* object : {"", "libprn_os.so", "libprn_engine.so", "libprn_shared_user.so"}) {
    if (objects < kFramePointerObjects && CodeOf(object, &low, &high)) gFramePointerCode[objects++] = {low, high};
  }
  gFramePointerObjects.store(objects, std::memory_order_release);
  return true;
}

void FailAllocation(int64_t n, bool lasting) {
  gAllocations = 0;
  gStruck = false;
  gAllocationAt = n;
  gLasting = lasting;
  __atomic_store_n(&gAllocationArmed, true, __ATOMIC_RELAXED);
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

void FailOutputCall(const std::string& directory, OutputCall call, int error) {
  gOutputArmed = false;
  const size_t length = std::min(directory.size(), sizeof gOutputDirectory - 1);
  std::memcpy(gOutputDirectory, directory.data(), length);
  gOutputDirectory[length] = 0;
  gOutputDirectoryLength = length;
  gOutputCall = static_cast<int>(call);
  gOutputError = error;
  gStruck = false;
  gOutputArmed = true;
}

void Disarm() {
  __atomic_store_n(&gAllocationArmed, false, __ATOMIC_RELAXED);
  gWriteArmed = false;
  gDiskArmed = false;
  gOutputArmed = false;
}

int64_t Allocations() { return gAllocations.load(); }
int64_t Unwound() { return gUnwound.load(); }
int64_t WrittenBytes() { return gWritten.load(); }
int64_t ClaimedBytes() { return gClaimed.load(); }
bool Struck() { return gStruck.load(); }

}  // namespace faults

// ---- the replaced functions ----------------------------------------------------------------

// The allocation functions of C++ take their memory from malloc, which decides.
bool RefuseAllocation(bool, const void*) { return false; }

// The C library's allocation functions, in front of the sanitizer's (or the
// C library's own in a build without one).
extern "C" {
void* __interceptor_malloc(size_t) __attribute__((weak));
void* __interceptor_calloc(size_t, size_t) __attribute__((weak));
void* __interceptor_realloc(void*, size_t) __attribute__((weak));
void* __interceptor_reallocarray(void*, size_t, size_t) __attribute__((weak));
void* __interceptor_memalign(size_t, size_t) __attribute__((weak));
void* __interceptor_aligned_alloc(size_t, size_t) __attribute__((weak));
int __interceptor_posix_memalign(void**, size_t, size_t) __attribute__((weak));
void* __interceptor_valloc(size_t) __attribute__((weak));
void* __interceptor_pvalloc(size_t) __attribute__((weak));
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void* __libc_valloc(size_t);
void* __libc_pvalloc(size_t);

#define PRN_REFUSED(caller) (AllocationArmed() && AllocationFails(caller) ? (errno = ENOMEM, true) : false)
#define PRN_UNCHECKED __attribute__((no_sanitize("address", "undefined")))

PRN_UNCHECKED void* malloc(size_t size) {
  if (PRN_REFUSED(__builtin_return_address(0))) return nullptr;
  return __interceptor_malloc != nullptr ? __interceptor_malloc(size) : __libc_malloc(size);
}
PRN_UNCHECKED void* calloc(size_t count, size_t size) {
  if (PRN_REFUSED(__builtin_return_address(0))) return nullptr;
  return __interceptor_calloc != nullptr ? __interceptor_calloc(count, size) : __libc_calloc(count, size);
}
PRN_UNCHECKED void* realloc(void* block, size_t size) {
  if (size != 0 && PRN_REFUSED(__builtin_return_address(0))) return nullptr;
  return __interceptor_realloc != nullptr ? __interceptor_realloc(block, size) : __libc_realloc(block, size);
}
PRN_UNCHECKED void* reallocarray(void* block, size_t count, size_t size) {
  if (PRN_REFUSED(__builtin_return_address(0))) return nullptr;
  if (__interceptor_reallocarray != nullptr) return __interceptor_reallocarray(block, count, size);
  size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_realloc(block, bytes);
}
PRN_UNCHECKED void* memalign(size_t alignment, size_t size) {
  if (PRN_REFUSED(__builtin_return_address(0))) return nullptr;
  return __interceptor_memalign != nullptr ? __interceptor_memalign(alignment, size)
                                           : __libc_memalign(alignment, size);
}
PRN_UNCHECKED void* aligned_alloc(size_t alignment, size_t size) {
  if (PRN_REFUSED(__builtin_return_address(0))) return nullptr;
  return __interceptor_aligned_alloc != nullptr ? __interceptor_aligned_alloc(alignment, size)
                                                : __libc_memalign(alignment, size);
}
PRN_UNCHECKED int posix_memalign(void** block, size_t alignment, size_t size) {
  if (AllocationArmed() && AllocationFails(__builtin_return_address(0))) return ENOMEM;
  if (__interceptor_posix_memalign != nullptr) return __interceptor_posix_memalign(block, alignment, size);
  void* got = __libc_memalign(alignment, size);
  if (got == nullptr) return ENOMEM;
  *block = got;
  return 0;
}
PRN_UNCHECKED void* valloc(size_t size) {
  if (PRN_REFUSED(__builtin_return_address(0))) return nullptr;
  return __interceptor_valloc != nullptr ? __interceptor_valloc(size) : __libc_valloc(size);
}
PRN_UNCHECKED void* pvalloc(size_t size) {
  if (PRN_REFUSED(__builtin_return_address(0))) return nullptr;
  return __interceptor_pvalloc != nullptr ? __interceptor_pvalloc(size) : __libc_pvalloc(size);
}

#undef PRN_REFUSED
#undef PRN_UNCHECKED
}  // extern "C"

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

extern "C" int rename(const char* from, const char* to) {
  using Function = int (*)(const char*, const char*);
  static Function real = Next<Function>("rename");
  if (to != nullptr && OutputCallFails(faults::OutputCall::kRename, -1, to)) return -1;
  return real(from, to);
}

// A failing close still releases the descriptor.
extern "C" int close(int fd) {
  using Function = int (*)(int);
  static Function real = Next<Function>("close");
  const bool fails = OutputCallFails(faults::OutputCall::kClose, fd);
  const int error = errno;
  const int closed = real(fd);
  if (!fails) return closed;
  errno = error;
  return -1;
}

extern "C" int fsync(int fd) {
  using Function = int (*)(int);
  static Function real = Next<Function>("fsync");
  if (OutputCallFails(faults::OutputCall::kFsync, fd)) return -1;
  return real(fd);
}
