// The ordered child list of every composite: MPersistentComposite and the
// attribute, command and peripheral composites, which derive from other bases.
//
// A child can also be replaced at its position (a filter's result takes the
// place of the command it processed) without the deep copy that the component
// protocol's Replace makes. Each entry holds one counted reference. The searches recurse
// the way the component protocol does: each child is tested, then asked to run
// the same search below itself, before the next child is looked at.
//
// Most lists are small (a drawing call's graphic state, a path's figures), so
// the first kInlinePlaces handles live inside the list and a list takes heap
// memory only when it outgrows them. Capacity() is the composite's count of
// places (10 when made, 64 after a copy or Clear, 64 more whenever a full list
// takes a child), whatever memory holds them.
//
// A list that an id index has looked at is watched: each change to it (and
// each hand-out of a child's handle for change) moves SearchedTreeEpoch on.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "core/component.h"
#include "platform/classlib/rwobjectio.h"

class MPersistentComposite;

using GChildFunction = void (*)(GCountedPtr* child, void* user);
using GChildTest = int (*)(GCountedPtr* child, void* user);

// The handles of a child list, in order; valid until the list changes.
class GChildRange {
 public:
  GChildRange(const GCountedPtr* first, size_t count) : first_(first), count_(count) {}

  const GCountedPtr* begin() const { return first_; }
  const GCountedPtr* end() const { return first_ + count_; }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const GCountedPtr& operator[](size_t index) const { return first_[index]; }
  // A copy that holds each child once more, for callers that must not see
  // the list change under them.
  operator std::vector<GCountedPtr>() const { return std::vector<GCountedPtr>(begin(), end()); }

 private:
  const GCountedPtr* first_;
  size_t count_;
};

class GChildVector {
 public:
  static constexpr size_t kInitialPlaces = 10;
  static constexpr size_t kResetPlaces = 64;
  static constexpr size_t kGrowth = 64;
  static constexpr size_t kMaxChildren = 0x1FFFFFBF;
  static constexpr size_t kInlinePlaces = 8;

  GChildVector() = default;
  // Shares the other's children (one more reference each).
  GChildVector(const GChildVector& other);
  GChildVector& operator=(const GChildVector& other);
  ~GChildVector();

  size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  size_t Capacity() const { return capacity_; }
  MPersistentComponent* At(size_t index) const { return data_[index].Get(); }
  GCountedPtr& Handle(size_t index) {
    Changed();
    return data_[index];
  }
  GChildRange Items() const { return GChildRange(data_, size_); }
  // Index of the child itself (identity), or -1.
  int64_t IndexOf(const MPersistentComponent* child) const;

  // Appends or inserts with a reference; false when the list is full (the
  // caller then disposes of the child). Every restored child is appended: the
  // common case (room left, no index watching) is inline, the rest is not.
  bool Append(MPersistentComponent* child) {
    if (size_ < room_.load(std::memory_order_relaxed) && child != nullptr) [[likely]] {
      ::new (static_cast<void*>(data_ + size_)) GCountedPtr(child);
      ++size_;
      return true;
    }
    return AppendSlowly(child);
  }
  // Append for a restore that has just read `child` from `stream`: the list
  // takes over the reader's hold when the reader alone holds it, which
  // saves a locked count change on each side (restores make most children).
  // The restore must keep the child until the read ends.
  bool AppendRead(RWvistream& stream, MPersistentComponent* child) {
    if (child != nullptr && size_ < room_.load(std::memory_order_relaxed) && child->HasOneHolder() &&
        RWHandOverReadHold(stream, child)) {
      ::new (static_cast<void*>(data_ + size_)) GCountedPtr(child, GCountedPtr::TakeOver{});
      ++size_;
      return true;
    }
    return Append(child);
  }
  bool InsertAt(size_t index, MPersistentComponent* child);
  // Makes the entry at index hold `child` (shared, not copied) and releases
  // the old child.
  void SetAt(size_t index, MPersistentComponent* child) {
    Changed();
    data_[index].Assign(child);
  }
  // Takes the entry out and hands the child to the caller: the child itself
  // when the list held its last reference, else a copy of it.
  MPersistentComponent* TakeAt(size_t index);
  // Drops the entry; the child goes when that was its last reference.
  void EraseAt(size_t index);
  // Releases every child; the list counts 64 places again.
  void Clear();

  // Depth-first searches of the component protocol.
  MPersistentComponent* Remove(const MPersistentComponent* child);
  MPersistentComponent* RemoveById(int32_t id);
  MPersistentComponent* RemoveByClassId(RWClassID id);
  int ReplaceById(int32_t id, const MPersistentComponent* node);
  int ReplaceByClassId(RWClassID id, const MPersistentComponent* node);
  int Replace(const MPersistentComponent* old, const MPersistentComponent* node);
  int ReplaceByKind(RWClassID id, const MPersistentComponent* node);
  MPersistentComponent* FindById(int32_t id) const;
  MPersistentComponent* FindByClassId(RWClassID id) const;
  MPersistentComponent* FindEqual(const MPersistentComponent* node) const;
  MPersistentComponent* FindByKind(RWClassID id) const;
  MPersistentComposite* CollectByClassId(MPersistentComposite* target, RWClassID id) const;
  MPersistentComposite* CollectById(MPersistentComposite* target, int32_t id) const;
  MPersistentComposite* CollectByKind(MPersistentComposite* target, RWClassID id) const;

  // 1 plus the node counts of all children.
  uint32_t CountNodes() const;
  void ClearSerialNumbers();
  // True when both lists have the same length and no pair at one index differs.
  bool ChildrenEqual(const GChildVector& other) const;
  // Sum of the children's recursive store sizes.
  uint32_t StoreSize() const;

  void ForEach(GChildFunction function, void* user);
  MPersistentComponent* FirstThat(GChildTest test, void* user);

  // An iterator over this list; it must not outlive the list.
  MComponentIterator* CreateIterator() const;

  // Marks the list as seen by an id index (see the note atop this file).
  void Watch() const {
    watched_.store(true);
    room_.store(0);
  }

 private:
  void Changed() const {
    if (watched_.load(std::memory_order_relaxed)) NoteSearchedTreeChange();
  }
  GCountedPtr* InlinePlaces() { return reinterpret_cast<GCountedPtr*>(inline_); }
  bool OnHeap() const { return places_ > kInlinePlaces; }
  // Sets room_ after a change to places_, capacity_ or watched_.
  // An index may start watching from another thread meanwhile: the second
  // look (ordered after the store) keeps its watch from being lost.
  void Reroom() {
    if (watched_.load(std::memory_order_relaxed)) return room_.store(0, std::memory_order_relaxed);
    room_.store(std::min({places_, capacity_, static_cast<uint32_t>(kMaxChildren)}));
    if (watched_.load()) room_.store(0);
  }
  bool AppendSlowly(MPersistentComponent* child);
  // Drops the children's references, in order (the handles are left as
  // they are, for the caller to free or reuse).
  static void ReleaseHandles(GCountedPtr* first, size_t count);
  // Room for one more child; a fresh child that cannot be held is freed
  // before the failure goes on, so no caller leaks what it just made.
  void MakeRoom(MPersistentComponent* child);
  // Moves the handles into `places` new places (heap memory, or the inline
  // places when `places` is kInlinePlaces and they are free).
  void Relocate(size_t places);
  // Takes the entries out, leaving an empty list of `capacity` places; the
  // caller releases them afterwards with ReleaseDetached.
  struct Detached {
    GCountedPtr* data = nullptr;
    size_t size = 0;
    bool heap = false;
  };
  Detached Detach(GCountedPtr* spare, size_t capacity);
  static void ReleaseDetached(const Detached& detached);
  // Fills an empty list with shared handles of `source`.
  void ShareFrom(GChildRange source);
  template <typename Match, typename Recurse>
  MPersistentComponent* RemoveMatching(const Match& match, const Recurse& recurse);
  template <typename Match, typename Recurse>
  int ReplaceMatching(const Match& match, const Recurse& recurse, const MPersistentComponent* node);
  template <typename Match, typename Recurse>
  MPersistentComponent* FindMatching(const Match& match, const Recurse& recurse) const;

  GCountedPtr* data_ = InlinePlaces();
  uint32_t size_ = 0;
  // The composite's count of places (see the note atop this file).
  uint32_t capacity_ = kInitialPlaces;
  // The places data_ has.
  uint32_t places_ = kInlinePlaces;
  // How many children Append may hold before it takes the slow path: the
  // fewer of places_ and capacity_, and 0 while watched (each change must be
  // noted).
  mutable std::atomic<uint32_t> room_{kInlinePlaces};
  mutable std::atomic<bool> watched_{false};
  alignas(GCountedPtr) unsigned char inline_[kInlinePlaces * sizeof(GCountedPtr)];
};
