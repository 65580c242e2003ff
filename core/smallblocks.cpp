#include "core/smallblocks.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <new>

namespace {

struct FreeBlock {
  FreeBlock* next;
};

// One set of free lists. Aligned to a cache line so that threads on
// different sets never share one.
struct alignas(64) Shard {
  std::atomic<bool> busy{false};
  size_t bytes = 0;
  // The most the set keeps: kShardBytes, 0 once closed. Close lowers it
  // before it empties the set, so no block is left behind.
  std::atomic<size_t> limit{GSmallBlocks::kShardBytes};
  FreeBlock* heads[GSmallBlocks::kClasses] = {};

  // A set is mostly taken by the threads of one hash, so a free one is
  // taken at once, without looking first.
  bool TryTake() { return !busy.exchange(true, std::memory_order_acquire); }
  // A set is held for a few instructions only; one still busy after many
  // tries is left alone (a child process forked while another thread held it).
  bool Take() {
    for (int tries = 0; tries < (1 << 20); ++tries) {
      if (!busy.load(std::memory_order_relaxed) && TryTake()) return true;
    }
    return false;
  }
  void Give() { busy.store(false, std::memory_order_release); }
};

constinit Shard gShards[GSmallBlocks::kShards];

// The set of the calling thread, found once from its thread pointer, hashed,
// and kept: a plain pointer, so nothing is registered for thread exit, and
// initial-exec keeps the access a load off the thread pointer. A forked child
// keeps the forking thread's set.
constinit thread_local Shard* tShard __attribute__((tls_model("initial-exec"))) = nullptr;

__attribute__((noinline)) Shard& FindShard() {
#if defined(__x86_64__) || defined(__aarch64__)
  const auto self = reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
#else
  const auto self = static_cast<uintptr_t>(pthread_self());
#endif
  const uint64_t mixed = (static_cast<uint64_t>(self) >> 12) * 0x9E3779B97F4A7C15ull;
  Shard& shard = gShards[mixed >> (64 - 4)];
  tShard = &shard;
  return shard;
}
static_assert(GSmallBlocks::kShards == 16, "FindShard takes 4 bits of the hash");

Shard& ThisShard() {
  Shard* shard = tShard;
  return shard != nullptr ? *shard : FindShard();
}

size_t ClassOf(size_t size) { return size == 0 ? 0 : (size - 1) / GSmallBlocks::kGrain; }

// Empties one set; answers the bytes it held.
size_t Drain(Shard& shard) {
  if (!shard.Take()) return 0;
  FreeBlock* heads[GSmallBlocks::kClasses];
  for (size_t c = 0; c < GSmallBlocks::kClasses; ++c) {
    heads[c] = shard.heads[c];
    shard.heads[c] = nullptr;
  }
  const size_t bytes = shard.bytes;
  shard.bytes = 0;
  shard.Give();
  for (FreeBlock* head : heads) {
    while (head != nullptr) {
      FreeBlock* next = head->next;
      ::operator delete(head);
      head = next;
    }
  }
  return bytes;
}

// Module unload: give back what is kept.
__attribute__((destructor)) void CloseSmallBlocks() { GSmallBlocks::Close(); }

}  // namespace

void* GSmallBlocks::AllocatePooled(size_t size, bool nothrow) {
  if (size > kLargestBlock) return nothrow ? ::operator new(size, std::nothrow) : ::operator new(size);
  const size_t c = ClassOf(size);
  Shard& shard = ThisShard();
  if (shard.TryTake()) {
    FreeBlock* block = shard.heads[c];
    if (block != nullptr) {
      shard.heads[c] = block->next;
      shard.bytes -= (c + 1) * kGrain;
      shard.Give();
      return block;
    }
    shard.Give();
  }
  return nothrow ? ::operator new((c + 1) * kGrain, std::nothrow) : ::operator new((c + 1) * kGrain);
}

void GSmallBlocks::FreePooled(void* block, size_t size) noexcept {
  if (block == nullptr) return;
  if (size <= kLargestBlock) {
    const size_t bytes = (ClassOf(size) + 1) * kGrain;
    Shard& shard = ThisShard();
    if (shard.TryTake()) {
      if (shard.bytes + bytes <= shard.limit.load(std::memory_order_relaxed)) {
        auto* free = static_cast<FreeBlock*>(block);
        FreeBlock*& head = shard.heads[ClassOf(size)];
        free->next = head;
        head = free;
        shard.bytes += bytes;
        shard.Give();
        return;
      }
      shard.Give();
    }
  }
  ::operator delete(block);
}

size_t GSmallBlocks::Release() noexcept {
  size_t bytes = 0;
  for (Shard& shard : gShards) bytes += Drain(shard);
  return bytes;
}

void GSmallBlocks::Close() noexcept {
  for (Shard& shard : gShards) {
    // Whoever takes the set after this store sees it: nothing is kept again.
    shard.limit.store(0, std::memory_order_relaxed);
    Drain(shard);
  }
}

size_t GSmallBlocks::KeptBytes() noexcept {
  size_t bytes = 0;
  for (Shard& shard : gShards) {
    if (!shard.Take()) continue;
    bytes += shard.bytes;
    shard.Give();
  }
  return bytes;
}
