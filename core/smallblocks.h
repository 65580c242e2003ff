// Free lists of small blocks for the components that every drawing call makes
// and drops again (commands, graphics, graphic states and their attributes).
//
// A page makes and frees hundreds of them in bursts; the heap's own per-thread
// cache is too small for that, so most frees would take the heap's slow path.
// Blocks up to kLargestBlock bytes are kept by size class (16-byte steps) in
// one of kShards free-list sets; a thread uses the set its thread pointer
// hashes to, so threads rarely meet. A set is taken with a try-lock only: a
// thread that finds it busy goes to the heap instead of waiting. Each set keeps
// at most kShardBytes; beyond that blocks go back to the heap at once.
//
// Taking a block from a set and giving one back are inline: the size is known
// where a class's operator new or delete expands them, so each is a few
// instructions and no call. The rest (finding a thread's set, the heap) is out
// of line. A thread's set pointer starts at a set that is always busy, so the
// first try of each thread fails and the slow path finds its set.
//
// Blocks come from the global operator new (rounded up to their class) and go
// back through the global operator delete, so a replaced allocator still sees
// every allocation the sets refill with, and a failing one still throws.
// There is no per-thread state with a destructor (which would keep the module
// loaded, or run during its unload): what the sets hold goes back to the heap
// when memory runs short (ReleaseSmallBlocks, from the new-handler) and when
// the module is unloaded.
//
// Sanitizer builds keep nothing (kSmallBlocksPooled is false): every block
// goes straight to the heap, so a use after free is still found.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define PRN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PRN_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef PRN_ADDRESS_SANITIZER
inline constexpr bool kSmallBlocksPooled = false;
#else
inline constexpr bool kSmallBlocksPooled = true;
#endif

class GSmallBlocks {
 public:
  static constexpr size_t kGrain = 16;
  static constexpr size_t kLargestBlock = 512;
  static constexpr size_t kClasses = kLargestBlock / kGrain;
  static constexpr size_t kShards = 16;
  static constexpr size_t kShardBytes = 256 * 1024;

  // A block of at least `size` bytes; throws std::bad_alloc as operator new does.
  static void* Allocate(size_t size);
  // The same, answering null instead of throwing.
  static void* TryAllocate(size_t size) noexcept;
  // Gives back a block that Allocate answered for the same `size`.
  static void Free(void* block, size_t size) noexcept;

  // The same through the free lists whatever the build (for tests).
  static void* AllocatePooled(size_t size, bool nothrow = false);
  static void FreePooled(void* block, size_t size) noexcept;

  // Returns every kept block to the heap; answers the bytes returned.
  static size_t Release() noexcept;
  // Returns every kept block and keeps none from then on (module unload).
  static void Close() noexcept;
  // Bytes kept in all sets.
  static size_t KeptBytes() noexcept;
  // The bytes a block of `size` takes (its class size, or `size` itself when
  // it is larger than any class).
  static constexpr size_t BlockSize(size_t size) {
    return size == 0 ? kGrain : size <= kLargestBlock ? (size + kGrain - 1) / kGrain * kGrain : size;
  }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };

  // One set of free lists. Aligned to a cache line so that threads on
  // different sets never share one.
  struct alignas(64) Set {
    std::atomic<bool> busy{false};
    // The bytes the set may still keep: kShardBytes less what it holds, and
    // far below zero once closed, so that nothing is kept again.
    intptr_t room = static_cast<intptr_t>(kShardBytes);
    FreeBlock* heads[kClasses] = {};

    // A set is mostly taken by the threads of one hash, so a free one is
    // taken at once, without looking first.
    bool TryTake() { return !busy.exchange(true, std::memory_order_acquire); }
    // Waits a bounded time for the set (see the source).
    bool Take();
    void Give() { busy.store(false, std::memory_order_release); }
  };

  static constexpr size_t ClassOf(size_t size) { return size == 0 ? 0 : (size - 1) / kGrain; }
  // The rest of AllocatePooled and FreePooled: a thread's first use finds its
  // set; otherwise the block comes from, or goes to, the heap.
  static void* AllocateSlow(size_t size, bool nothrow);
  static void FreeSlow(void* block, size_t size) noexcept;
  static Set& FindSet() noexcept;
  static size_t Drain(Set& set, bool close) noexcept;

  static Set sets_[kShards];
  // Always busy: where every thread's set pointer starts.
  static Set unassigned_;
  // The calling thread's set: a plain pointer, so nothing is registered for
  // thread exit; initial-exec keeps the access a load off the thread pointer.
  // A forked child keeps the forking thread's set.
  static constinit thread_local Set* tSet __attribute__((tls_model("initial-exec")));
};

// Both always inlined: the compiler would otherwise leave them out of line in
// deleting destructors and the other large callers, which run them most.
[[gnu::always_inline]] inline void* GSmallBlocks::AllocatePooled(size_t size, bool nothrow) {
  if (size <= kLargestBlock) {
    Set* set = tSet;
    if (set->TryTake()) {
      FreeBlock*& head = set->heads[ClassOf(size)];
      if (FreeBlock* block = head) {
        head = block->next;
        set->room += static_cast<intptr_t>(BlockSize(size));
        set->Give();
        return block;
      }
      set->Give();
    }
  }
  return AllocateSlow(size, nothrow);
}

[[gnu::always_inline]] inline void GSmallBlocks::FreePooled(void* block, size_t size) noexcept {
  if (block != nullptr && size <= kLargestBlock) {
    Set* set = tSet;
    if (set->TryTake()) {
      const intptr_t room = set->room - static_cast<intptr_t>(BlockSize(size));
      if (room >= 0) {
        auto* free = static_cast<FreeBlock*>(block);
        FreeBlock*& head = set->heads[ClassOf(size)];
        free->next = head;
        head = free;
        set->room = room;
        set->Give();
        return;
      }
      set->Give();
    }
  }
  FreeSlow(block, size);
}

inline void* GSmallBlocks::Allocate(size_t size) {
  if constexpr (kSmallBlocksPooled) return AllocatePooled(size);
  return ::operator new(size);
}

inline void* GSmallBlocks::TryAllocate(size_t size) noexcept {
  if constexpr (kSmallBlocksPooled) return AllocatePooled(size, true);
  return ::operator new(size, std::nothrow);
}

inline void GSmallBlocks::Free(void* block, size_t size) noexcept {
  if constexpr (kSmallBlocksPooled) return FreePooled(block, size);
  ::operator delete(block);
}
