#include "core/smallblocks.h"

#include <pthread.h>
#include <sched.h>

#include <cstdint>
#include <new>

namespace {

// What a closed set may keep: far below any block, so every block offered to
// it goes to the heap.
constexpr intptr_t kClosedRoom = INTPTR_MIN / 2;

// Module unload: give back what is kept.
__attribute__((destructor)) void CloseSmallBlocks() { GSmallBlocks::Close(); }

}  // namespace

constinit GSmallBlocks::Set GSmallBlocks::sets_[GSmallBlocks::kShards];
constinit GSmallBlocks::Set GSmallBlocks::unassigned_{.busy{true}};
constinit thread_local GSmallBlocks::Set* GSmallBlocks::tSet = &GSmallBlocks::unassigned_;

// A set is held for a few instructions only, unless its holder was preempted:
// the waiter yields now and then to let it on. One still busy after many tries
// is left alone (a child process forked while another thread held it).
bool GSmallBlocks::Set::Take() {
  for (int tries = 0; tries < (1 << 20); ++tries) {
    if (!busy.load(std::memory_order_relaxed) && TryTake()) return true;
    if ((tries & 255) == 255) sched_yield();
  }
  return false;
}

// The set of the calling thread, found from its thread pointer, hashed, and
// kept in tSet.
GSmallBlocks::Set& GSmallBlocks::FindSet() noexcept {
#if defined(__x86_64__) || defined(__aarch64__)
  const auto self = reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
#else
  const auto self = static_cast<uintptr_t>(pthread_self());
#endif
  const uint64_t mixed = (static_cast<uint64_t>(self) >> 12) * 0x9E3779B97F4A7C15ull;
  Set& set = sets_[mixed >> (64 - 4)];
  tSet = &set;
  return set;
}
static_assert(GSmallBlocks::kShards == 16, "FindSet takes 4 bits of the hash");

void* GSmallBlocks::AllocateSlow(size_t size, bool nothrow) {
  if (size > kLargestBlock) return nothrow ? ::operator new(size, std::nothrow) : ::operator new(size);
  // The thread's first block: with its own set, the free lists are tried again.
  if (tSet == &unassigned_) {
    FindSet();
    return AllocatePooled(size, nothrow);
  }
  const size_t bytes = BlockSize(size);
  return nothrow ? ::operator new(bytes, std::nothrow) : ::operator new(bytes);
}

void GSmallBlocks::FreeSlow(void* block, size_t size) noexcept {
  if (block == nullptr) return;
  if (size <= kLargestBlock && tSet == &unassigned_) {
    FindSet();
    FreePooled(block, size);
    return;
  }
  ::operator delete(block);
}

// Empties one set (and closes it with `close`); answers the bytes it held.
size_t GSmallBlocks::Drain(Set& set, bool close) noexcept {
  if (!set.Take()) return 0;
  FreeBlock* heads[kClasses];
  for (size_t c = 0; c < kClasses; ++c) {
    heads[c] = set.heads[c];
    set.heads[c] = nullptr;
  }
  const size_t bytes = set.room >= 0 ? kShardBytes - static_cast<size_t>(set.room) : 0;
  if (close) {
    set.room = kClosedRoom;
  } else if (set.room >= 0) {
    set.room = static_cast<intptr_t>(kShardBytes);
  }
  set.Give();
  for (FreeBlock* head : heads) {
    while (head != nullptr) {
      FreeBlock* next = head->next;
      ::operator delete(head);
      head = next;
    }
  }
  return bytes;
}

size_t GSmallBlocks::Release() noexcept {
  size_t bytes = 0;
  for (Set& set : sets_) bytes += Drain(set, false);
  return bytes;
}

void GSmallBlocks::Close() noexcept {
  for (Set& set : sets_) Drain(set, true);
}

size_t GSmallBlocks::KeptBytes() noexcept {
  size_t bytes = 0;
  for (Set& set : sets_) {
    if (!set.Take()) continue;
    if (set.room >= 0) bytes += kShardBytes - static_cast<size_t>(set.room);
    set.Give();
  }
  return bytes;
}
