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

#include <cstddef>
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
};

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
