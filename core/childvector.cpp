/*
 * Holds a composite's children as counted handles, in places inside the object while they fit and
 * in a heap block beyond that. The search, removal and replacement families share templates that
 * walk the tree depth first, asking each child to go on into its own subtree. Changes to the list
 * call Changed() before they touch the handles. Where children are released, the list is first
 * brought into a consistent state, because a child's destructor may come back to it.
 */
#include "core/childvector.h"

#include <algorithm>
#include <new>
#include <utility>

#include "core/composite.h"

namespace {

// The position starts before the first child, so Advance must run before Current gives anything.
// The iterator refers to the list without owning it, and the list must outlive it.
class ChildIterator : public MComponentIterator {
 public:
  explicit ChildIterator(const GChildVector& list) : list_(list) {}
  bool Advance() override {
    ++position_;
    if (position_ < static_cast<int64_t>(list_.Size())) return true;
    // Back to the start position: Current gives null after the end, and a further Advance begins
    // again at the first child.
    position_ = -1;
    return false;
  }
  MPersistentComponent* Current() const override {
    return position_ >= 0 && position_ < static_cast<int64_t>(list_.Size())
               ? list_.At(static_cast<size_t>(position_))
               : nullptr;
  }

 private:
  const GChildVector& list_;
  int64_t position_ = -1;
};

}  // namespace

GChildVector::GChildVector(const GChildVector& other)
    : capacity_(static_cast<uint32_t>(std::max(kResetPlaces, other.Size()))) {
  // Only places_ counts slots that really exist. capacity_ is a separate figure that may be
  // larger, so a list that fits inside the object takes no heap memory here.
  if (other.size_ > places_) Relocate(capacity_);
  Reroom();
  for (const GCountedPtr& child : other.Items()) {
    ::new (static_cast<void*>(data_ + size_)) GCountedPtr(child);
    ++size_;
  }
}

GChildVector& GChildVector::operator=(const GChildVector& other) {
  if (this == &other) return *this;
  Changed();
  const size_t count = other.size_;
  const size_t capacity = std::max(kResetPlaces, count);
  // Memory first, so that a failure leaves the list as it was.
  GCountedPtr* heap =
      count > kInlinePlaces ? static_cast<GCountedPtr*>(::operator new(capacity * sizeof(GCountedPtr))) : nullptr;
  // The old children go only after the new ones are held: `other` may live
  // inside one of them.
  alignas(GCountedPtr) unsigned char spare[sizeof inline_];
  // Detaching empties this list into its inline places, so the new handles can be written there
  // while the old ones wait in the spare buffer or in their old heap block.
  const Detached old = Detach(reinterpret_cast<GCountedPtr*>(spare), capacity);
  // Without a heap block the count fits the inline places, which Detach has already made current.
  if (heap != nullptr) {
    data_ = heap;
    places_ = static_cast<uint32_t>(capacity);
    Reroom();
  }
  for (size_t i = 0; i < count; ++i) ::new (static_cast<void*>(data_ + i)) GCountedPtr(other.data_[i]);
  size_ = static_cast<uint32_t>(count);
  ReleaseDetached(old);
  return *this;
}

GChildVector::~GChildVector() {
  Changed();
  // A child going may look at this list again: it finds it empty.
  GCountedPtr* const data = data_;
  const size_t size = size_;
  // Noted before the release, since the block must be freed after its handles have been read.
  void* const heap = OnHeap() ? data : nullptr;
  size_ = 0;
  ReleaseHandles(data, size);
  if (heap != nullptr) ::operator delete(heap);
}

// One pass over the pointees: the handles' own destructors would add a
// virtual call each and do nothing else.
void GChildVector::ReleaseHandles(GCountedPtr* first, size_t count) {
  // Gives up one reference per handle without running the handles' destructors. The caller must
  // already have taken these handles out of the list, and must treat their memory as raw
  // afterwards.
  for (GCountedPtr* handle = first; handle != first + count; ++handle) ReleaseReference(handle->Get());
}

// Takes the contents away without allocating. A heap block changes hands as it is; inline handles
// move to the spare buffer because their places are about to be reused. The result may point into
// that buffer, so it must be released before the buffer goes out of scope.
GChildVector::Detached GChildVector::Detach(GCountedPtr* spare, size_t capacity) {
  Detached detached{data_, size_, OnHeap()};
  if (!detached.heap) {
    for (size_t i = 0; i < size_; ++i) {
      ::new (static_cast<void*>(spare + i)) GCountedPtr(std::move(data_[i]));
      data_[i].~GCountedPtr();
    }
    detached.data = spare;
  }
  data_ = InlinePlaces();
  places_ = kInlinePlaces;
  size_ = 0;
  // This sets only the counted capacity; the real slots stay at kInlinePlaces until the caller
  // installs a block.
  capacity_ = static_cast<uint32_t>(capacity);
  Reroom();
  return detached;
}

void GChildVector::ReleaseDetached(const Detached& detached) {
  ReleaseHandles(detached.data, detached.size);
  // The spare buffer belongs to the caller's stack frame, so only a heap block is given back.
  if (detached.heap) ::operator delete(detached.data);
}

// Allocates before it moves anything, so a failure leaves the list untouched. The new count must
// be at least size_, and the caller has to update capacity_ and call Reroom afterwards.
void GChildVector::Relocate(size_t places) {
  auto* fresh = static_cast<GCountedPtr*>(::operator new(places * sizeof(GCountedPtr)));
  for (size_t i = 0; i < size_; ++i) {
    ::new (static_cast<void*>(fresh + i)) GCountedPtr(std::move(data_[i]));
    data_[i].~GCountedPtr();
  }
  if (OnHeap()) ::operator delete(data_);
  data_ = fresh;
  places_ = static_cast<uint32_t>(places);
}

void GChildVector::MakeRoom(MPersistentComponent* child) {
  // The capacity grows by kGrowth only when it is used up. If just the real slots have run out,
  // the handles move to a block of the capacity already counted; if real slots remain, only the
  // count rises.
  const size_t capacity = size_ == capacity_ ? capacity_ + kGrowth : capacity_;
  try {
    if (size_ == places_) Relocate(capacity);
  } catch (...) {
    // The child was handed over to be held, so when no slot can be made for it, it must not leak
    // if nobody else refers to it.
    DeleteIfUnreferenced(child);
    throw;
  }
  capacity_ = static_cast<uint32_t>(capacity);
  Reroom();
}

bool GChildVector::AppendSlowly(MPersistentComponent* child) {
  // A refused child is not touched: on false it remains the caller's to deal with.
  if (child == nullptr || size_ >= kMaxChildren) return false;
  Changed();
  if (size_ == places_ || size_ == capacity_) MakeRoom(child);
  ::new (static_cast<void*>(data_ + size_)) GCountedPtr(child);
  ++size_;
  return true;
}

int64_t GChildVector::IndexOf(const MPersistentComponent* child) const {
  for (size_t i = 0; i < size_; ++i) {
    if (data_[i].Get() == child) return static_cast<int64_t>(i);
  }
  return -1;
}

bool GChildVector::InsertAt(size_t index, MPersistentComponent* child) {
  if (child == nullptr || size_ >= kMaxChildren) return false;
  Changed();
  if (size_ == places_ || size_ == capacity_) MakeRoom(child);
  // An index past the end appends.
  index = std::min<size_t>(index, size_);
  ::new (static_cast<void*>(data_ + size_)) GCountedPtr;
  ++size_;
  // Moves from the back so that no handle is overwritten before it has moved. Inserting at 1 in A,
  // B, C moves C to 3 and B to 2, then slot 1 takes the new child.
  for (size_t i = size_ - 1; i > index; --i) data_[i] = std::move(data_[i - 1]);
  data_[index].Assign(child);
  return true;
}

// The index is not checked and must be below size_. The gap is closed before the handle gives up
// the child, so the list is consistent by then.
MPersistentComponent* GChildVector::TakeAt(size_t index) {
  Changed();
  GCountedPtr handle = std::move(data_[index]);
  for (size_t i = index; i + 1 < size_; ++i) data_[i] = std::move(data_[i + 1]);
  data_[--size_].~GCountedPtr();
  return handle.Reset(nullptr);
}

void GChildVector::EraseAt(size_t index) {
  Changed();
  // The local handle keeps the child until the function ends. A destructor it sets off therefore
  // sees the shortened list.
  GCountedPtr handle = std::move(data_[index]);
  for (size_t i = index; i + 1 < size_; ++i) data_[i] = std::move(data_[i + 1]);
  data_[--size_].~GCountedPtr();
}

void GChildVector::Clear() {
  Changed();
  // An empty list in its own places only counts its places again: every
  // restored group clears its fresh list first.
  if (size_ == 0 && !OnHeap()) {
    capacity_ = kResetPlaces;  // room_ stays: the inline places are the fewer
    return;
  }
  // Release outside the list: a destructor may look at this list again. No
  // memory is taken, so destructors that clear cannot fail.
  alignas(GCountedPtr) unsigned char spare[sizeof inline_];
  ReleaseDetached(Detach(reinterpret_cast<GCountedPtr*>(spare), kResetPlaces));
}

// Tests a child before its subtree, and that subtree before the next sibling: with A holding a1
// and followed by B, the order is A, a1, B. Only the first match is removed, and the walk stops
// there because the indexes have shifted.
template <typename Match, typename Recurse>
MPersistentComponent* GChildVector::RemoveMatching(const Match& match, const Recurse& recurse) {
  for (size_t i = 0; i < size_; ++i) {
    MPersistentComponent* child = data_[i].Get();
    if (match(child)) return TakeAt(i);
    if (MPersistentComponent* removed = recurse(child)) return removed;
  }
  return nullptr;
}

MPersistentComponent* GChildVector::Remove(const MPersistentComponent* child) {
  // Compares addresses and does not read through the pointer at this level.
  return RemoveMatching([child](MPersistentComponent* c) { return c == child; },
                        [child](MPersistentComponent* c) { return c->Remove(child); });
}

MPersistentComponent* GChildVector::RemoveById(int32_t id) {
  return RemoveMatching([id](MPersistentComponent* c) { return c->GetId() == id; },
                        [id](MPersistentComponent* c) { return c->RemoveById(id); });
}

MPersistentComponent* GChildVector::RemoveByClassId(RWClassID id) {
  return RemoveMatching([id](MPersistentComponent* c) { return c->isA() == id; },
                        [id](MPersistentComponent* c) { return c->RemoveByClassId(id); });
}

// Walks in the order of RemoveMatching and replaces at most one node. The answer is 1 when a match
// was dealt with, else 0.
template <typename Match, typename Recurse>
int GChildVector::ReplaceMatching(const Match& match, const Recurse& recurse,
                                  const MPersistentComponent* node) {
  for (size_t i = 0; i < size_; ++i) {
    GCountedPtr& child = data_[i];
    if (match(child.Get())) {
      // A null replacement changes nothing, even though a match was found.
      if (node == nullptr) return 0;
      MPersistentComponent* replacement = node->DeepCopy();
      // DeepCopy may answer with the very object in this slot; assigning it again is skipped and
      // the call still counts as a success.
      if (replacement != child.Get()) {
        Changed();
        child.Assign(replacement);
      }
      return 1;
    }
    if (recurse(child.Get()) != 0) return 1;
  }
  return 0;
}

int GChildVector::ReplaceById(int32_t id, const MPersistentComponent* node) {
  return ReplaceMatching([id](MPersistentComponent* c) { return c->GetId() == id; },
                         [id, node](MPersistentComponent* c) { return c->ReplaceById(id, node); }, node);
}

int GChildVector::ReplaceByClassId(RWClassID id, const MPersistentComponent* node) {
  return ReplaceMatching([id](MPersistentComponent* c) { return c->isA() == id; },
                         [id, node](MPersistentComponent* c) { return c->ReplaceByClassId(id, node); }, node);
}

int GChildVector::Replace(const MPersistentComponent* old, const MPersistentComponent* node) {
  return ReplaceMatching([old](MPersistentComponent* c) { return c == old; },
                         [old, node](MPersistentComponent* c) { return c->Replace(old, node); }, node);
}

int GChildVector::ReplaceByKind(RWClassID id, const MPersistentComponent* node) {
  return ReplaceMatching([id](MPersistentComponent* c) { return c->IsKindOf(id); },
                         [id, node](MPersistentComponent* c) { return c->ReplaceByKind(id, node); }, node);
}

// The same depth-first order as removal, without touching the list. The node found stays with the
// list that holds it.
template <typename Match, typename Recurse>
MPersistentComponent* GChildVector::FindMatching(const Match& match, const Recurse& recurse) const {
  for (const GCountedPtr& child : Items()) {
    if (match(child.Get())) return child.Get();
    if (MPersistentComponent* found = recurse(child.Get())) return found;
  }
  return nullptr;
}

MPersistentComponent* GChildVector::FindById(int32_t id) const {
  return FindMatching([id](MPersistentComponent* c) { return c->GetId() == id; },
                      [id](MPersistentComponent* c) { return c->FindById(id); });
}

MPersistentComponent* GChildVector::FindByClassId(RWClassID id) const {
  return FindMatching([id](MPersistentComponent* c) { return c->isA() == id; },
                      [id](MPersistentComponent* c) { return c->FindByClassId(id); });
}

MPersistentComponent* GChildVector::FindEqual(const MPersistentComponent* node) const {
  // The address test comes first and spares a deep comparison when the node itself is in the tree.
  return FindMatching([node](MPersistentComponent* c) { return c == node || c->IsDeepEqual(node); },
                      [node](MPersistentComponent* c) { return c->FindEqual(node); });
}

MPersistentComponent* GChildVector::FindByKind(RWClassID id) const {
  return FindMatching([id](MPersistentComponent* c) { return c->IsKindOf(id); },
                      [id](MPersistentComponent* c) { return c->FindByKind(id); });
}

MPersistentComposite* GChildVector::CollectByClassId(MPersistentComposite* target, RWClassID id) const {
  // Unlike the find family there is no test at this level and no early stop: each child is handed
  // the target and decides what to add.
  for (const GCountedPtr& child : Items()) child->CollectByClassId(target, id);
  return target;
}

MPersistentComposite* GChildVector::CollectById(MPersistentComposite* target, int32_t id) const {
  for (const GCountedPtr& child : Items()) child->CollectById(target, id);
  return target;
}

MPersistentComposite* GChildVector::CollectByKind(MPersistentComposite* target, RWClassID id) const {
  for (const GCountedPtr& child : Items()) child->CollectByKind(target, id);
  return target;
}

uint32_t GChildVector::CountNodes() const {
  // Starts at 1 for the node that owns this list; three children answering 1 each give 4.
  uint32_t nodes = 1;
  for (const GCountedPtr& child : Items()) nodes += child->CountNodes();
  return nodes;
}

void GChildVector::ClearSerialNumbers() {
  for (size_t i = 0; i < size_; ++i) data_[i]->ClearSerialNumbers();
}

bool GChildVector::ChildrenEqual(const GChildVector& other) const {
  if (size_ != other.size_) return false;
  for (size_t i = 0; i < size_; ++i) {
    // Order matters, as children are compared place by place. A child shared by both lists is
    // equal without a deep comparison.
    if (data_[i].Get() != other.data_[i].Get() && data_[i]->Differs(other.data_[i].Get())) return false;
  }
  return true;
}

uint32_t GChildVector::StoreSize() const {
  uint32_t size = 0;
  for (const GCountedPtr& child : Items()) size += RWRecursiveStoreSize(child.Get());
  return size;
}

void GChildVector::ForEach(GChildFunction function, void* user) {
  Changed();  // the function may replace children through their handles
  // The size is read again on each turn, so a function that shortens the list ends the loop
  // sooner.
  for (size_t i = 0; i < size_; ++i) function(&data_[i], user);
}

MPersistentComponent* GChildVector::FirstThat(GChildTest test, void* user) {
  Changed();  // the test may replace children through their handles
  for (size_t i = 0; i < size_; ++i) {
    // The handle is read after the test, so if the test replaced the child, the replacement is
    // returned.
    if (test(&data_[i], user) != 0) return data_[i].Get();
  }
  return nullptr;
}

// The caller owns the iterator and must delete it.
MComponentIterator* GChildVector::CreateIterator() const { return new ChildIterator(*this); }
