// Injected faults for the suites that host the graphics library: allocations
// that fail and a spool disk that fills, as a print server meets them.
//
// The suite's executable replaces the C library's allocation functions (and
// so every allocation of C++ too), the positioned write of the C library and
// the engine's mapping of a file for writing (loading and growing in place),
// and rename, close and fsync for the job's output;
// they pass every call through untouched unless a fault is armed. Armed, an
// allocation counts (and may fail) when a frame of the watched library is on
// the calling thread's stack, as a real shortage meets the library: its own
// allocations and those the C and C++ libraries, the engine or FreeType make
// for it (thread-local storage, directory streams, iconv). The host and
// the stand-ins keep working outside the library's calls. Writes count only
// when the library's own code makes them (by the caller's address).
#pragma once

#include <cstdint>
#include <string>

namespace faults {

// Watches the loaded shared object whose file name ends in `name`; false when
// no such object is loaded.
bool Watch(const std::string& name);

// The `n`-th allocation (from 1) of the watched library fails; with
// `lasting`, every one after it fails too, as under lasting memory pressure.
void FailAllocation(int64_t n, bool lasting);
// Writes of the watched library (its positioned writes and the growth of the
// files it maps for writing) fail with "no space left" once `bytes` more
// bytes have been written.
void FailWritesAfter(int64_t bytes);
// The disk under `directory` fills: once `bytes` more bytes have been claimed
// there, by whoever writes, growing a file (write, pwrite, fallocate,
// posix_fallocate) fails with "no space left".
void FillDiskAfter(const std::string& directory, int64_t bytes);
// The calls that put a job's output in place, failing for files under a
// directory (the output's folder): the rename over the output, the close
// (which still releases the descriptor, as a failing close does) and the
// flush to the disk.
enum class OutputCall { kRename, kClose, kFsync };
void FailOutputCall(const std::string& directory, OutputCall call, int error);
// Ends every armed fault.
void Disarm();

// Allocations and written bytes of the watched library counted since the last
// arming (an allocation that the C++ library makes for the watched library's
// code counts as the watched library's), the bytes claimed on the filling
// disk, and whether an armed fault struck.
int64_t Allocations();
// How many armed allocations took the unwinder's walk (the frame pointers
// did not tell), since the process started.
int64_t Unwound();
int64_t WrittenBytes();
int64_t ClaimedBytes();
bool Struck();

// Arms a fault for the scope of one job and disarms it however the job ends.
class Armed {
 public:
  Armed() = default;
  ~Armed() { Disarm(); }
  Armed(const Armed&) = delete;
  Armed& operator=(const Armed&) = delete;
};

}  // namespace faults
