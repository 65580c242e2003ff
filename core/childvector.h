// The ordered child list of every composite: MPersistentComposite and the
// attribute, command and peripheral composites, which derive from other bases.
//
// A child can also be replaced at its position (a filter's result takes the
// place of the command it processed) without the deep copy that the component
// protocol's Replace makes. Each entry holds one counted reference. The searches recurse
// the way the component protocol does: each child is tested, then asked to run
// the same search below itself, before the next child is looked at.
//
// A list that an id index has looked at is watched: each change to it (and
// each hand-out of a child's handle for change) moves SearchedTreeEpoch on.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/component.h"

class MPersistentComposite;

using GChildFunction = void (*)(GCountedPtr* child, void* user);
using GChildTest = int (*)(GCountedPtr* child, void* user);

class GChildVector {
 public:
  static constexpr size_t kInitialPlaces = 10;
  static constexpr size_t kResetPlaces = 64;
  static constexpr size_t kGrowth = 64;
  static constexpr size_t kMaxChildren = 0x1FFFFFBF;

  GChildVector();
  // Shares the other's children (one more reference each).
  GChildVector(const GChildVector& other);
  GChildVector& operator=(const GChildVector& other);
  ~GChildVector();

  size_t Size() const { return items_.size(); }
  bool Empty() const { return items_.empty(); }
  size_t Capacity() const { return items_.capacity(); }
  MPersistentComponent* At(size_t index) const { return items_[index].Get(); }
  GCountedPtr& Handle(size_t index) {
    Changed();
    return items_[index];
  }
  const std::vector<GCountedPtr>& Items() const { return items_; }
  // Index of the child itself (identity), or -1.
  int64_t IndexOf(const MPersistentComponent* child) const;

  // Appends or inserts with a reference; false when the list is full (the
  // caller then disposes of the child).
  bool Append(MPersistentComponent* child);
  bool InsertAt(size_t index, MPersistentComponent* child);
  // Makes the entry at index hold `child` (shared, not copied) and releases
  // the old child.
  void SetAt(size_t index, MPersistentComponent* child);
  // Takes the entry out and hands the child to the caller: the child itself
  // when the list held its last reference, else a copy of it.
  MPersistentComponent* TakeAt(size_t index);
  // Drops the entry; the child goes when that was its last reference.
  void EraseAt(size_t index);
  // Releases every child; the list keeps 64 places.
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
  void Watch() const { watched_.store(true, std::memory_order_relaxed); }

 private:
  void Changed() const {
    if (watched_.load(std::memory_order_relaxed)) NoteSearchedTreeChange();
  }
  void GrowIfFull();
  void RoomFor(MPersistentComponent* child);
  template <typename Match, typename Recurse>
  MPersistentComponent* RemoveMatching(const Match& match, const Recurse& recurse);
  template <typename Match, typename Recurse>
  int ReplaceMatching(const Match& match, const Recurse& recurse, const MPersistentComponent* node);
  template <typename Match, typename Recurse>
  MPersistentComponent* FindMatching(const Match& match, const Recurse& recurse) const;

  std::vector<GCountedPtr> items_;
  mutable std::atomic<bool> watched_{false};
};
