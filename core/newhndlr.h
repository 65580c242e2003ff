// Out-of-memory handling. A new-handler keeps a reserve block: when an
// allocation fails it gives the reserve back, asks the driver server to free
// what it holds, allocates a new reserve and lets the allocation be retried.
// With nothing left to free the error is fatal (101); in kernel mode, where
// FatalError returns, the allocation then fails (std::bad_alloc, or null from
// the nothrow forms) instead of spinning, and the job fails. One failing
// allocation gets a few retries at most, each after memory was given back.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kDefaultMemoryReserve = 1024;

// Installs the handler (once) and a reserve of `size` bytes (0: keep the
// current size). Does nothing before a factory exists.
void InstallNewHandler(size_t size);
// Restores the previous handler, frees the reserve and deletes the lock.
void RemoveNewHandler();
// The handler itself; returning asks the allocator to try again, throwing
// std::bad_alloc fails the allocation.
void OnOutOfMemory();
// Asks the driver server to free memory; when it freed nothing the server is
// shut down and error 101 is raised. Kernel mode: answers false instead.
bool ReleaseMemoryOrAbort();

// State, for tests.
bool HasMemoryReserve();
size_t MemoryReserveSize();
