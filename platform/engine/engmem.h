// Engine memory and semaphores.
//
// EngAllocMem hands out blocks from the engine's pool, tagged with the
// caller's four-character tag. The pool can be given a limit, as a host under
// memory pressure has one; beyond it allocations fail. Semaphores are the
// engine's: re-entrant on the thread that holds them.
#pragma once

#include <cstddef>
#include <cstdint>

using HSEMAPHORE = struct EngineSemaphore*;

inline constexpr uint32_t FL_ZERO_MEMORY = 1;

// A block of `bytes` (16-byte aligned) or null. FL_ZERO_MEMORY clears it.
void* EngAllocMem(uint32_t flags, uint32_t bytes, uint32_t tag);
void EngFreeMem(void* block);

// Bytes the pool may hand out in all; SIZE_MAX (the default) means no limit.
void EngSetPoolLimit(size_t bytes);
// Bytes currently handed out.
size_t EngPoolBytesInUse();

HSEMAPHORE EngCreateSemaphore();
void EngAcquireSemaphore(HSEMAPHORE semaphore);
void EngReleaseSemaphore(HSEMAPHORE semaphore);
void EngDeleteSemaphore(HSEMAPHORE semaphore);
