#include "core/childvector.h"

#include <new>

#include "core/composite.h"

#include <algorithm>
#include <utility>

namespace {

class ChildIterator : public MComponentIterator {
 public:
  explicit ChildIterator(const GChildVector& list) : list_(list) {}
  bool Advance() override {
    ++position_;
    if (position_ < static_cast<int64_t>(list_.Size())) return true;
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

GChildVector::GChildVector() { items_.reserve(kInitialPlaces); }

GChildVector::GChildVector(const GChildVector& other) {
  items_.reserve(std::max(kResetPlaces, other.items_.size()));
  items_ = other.items_;
}

GChildVector& GChildVector::operator=(const GChildVector& other) {
  if (this == &other) return *this;
  Changed();
  // Copy first: `other` may live inside one of our own children.
  std::vector<GCountedPtr> shared = other.items_;
  items_ = std::move(shared);
  return *this;
}

GChildVector::~GChildVector() { Changed(); }

int64_t GChildVector::IndexOf(const MPersistentComponent* child) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].Get() == child) return static_cast<int64_t>(i);
  }
  return -1;
}

void GChildVector::GrowIfFull() {
  if (items_.size() == items_.capacity()) items_.reserve(items_.capacity() + kGrowth);
}

// Makes room for one more child. A fresh child that cannot be held is freed
// before the failure goes on, so no caller leaks what it just made.
void GChildVector::RoomFor(MPersistentComponent* child) {
  try {
    GrowIfFull();
  } catch (...) {
    DeleteIfUnreferenced(child);
    throw;
  }
}

bool GChildVector::Append(MPersistentComponent* child) {
  if (child == nullptr || items_.size() >= kMaxChildren) return false;
  Changed();
  RoomFor(child);
  items_.emplace_back(child);
  return true;
}

bool GChildVector::InsertAt(size_t index, MPersistentComponent* child) {
  if (child == nullptr || items_.size() >= kMaxChildren) return false;
  Changed();
  RoomFor(child);
  index = std::min(index, items_.size());
  items_.insert(items_.begin() + static_cast<ptrdiff_t>(index), GCountedPtr(child));
  return true;
}

void GChildVector::SetAt(size_t index, MPersistentComponent* child) {
  Changed();
  items_[index].Assign(child);
}

MPersistentComponent* GChildVector::TakeAt(size_t index) {
  Changed();
  GCountedPtr handle = std::move(items_[index]);
  items_.erase(items_.begin() + static_cast<ptrdiff_t>(index));
  return handle.Reset(nullptr);
}

void GChildVector::EraseAt(size_t index) {
  Changed();
  GCountedPtr handle = std::move(items_[index]);
  items_.erase(items_.begin() + static_cast<ptrdiff_t>(index));
}

void GChildVector::Clear() {
  Changed();
  // Release outside the vector: a destructor may look at this list again.
  std::vector<GCountedPtr> old;
  old.swap(items_);
  // Room for the next children only: destructors clear too, and must not
  // fail when memory is short.
  try {
    items_.reserve(kResetPlaces);
  } catch (const std::bad_alloc&) {
  }
}

template <typename Match, typename Recurse>
MPersistentComponent* GChildVector::RemoveMatching(const Match& match, const Recurse& recurse) {
  for (size_t i = 0; i < items_.size(); ++i) {
    MPersistentComponent* child = items_[i].Get();
    if (match(child)) return TakeAt(i);
    if (MPersistentComponent* removed = recurse(child)) return removed;
  }
  return nullptr;
}

MPersistentComponent* GChildVector::Remove(const MPersistentComponent* child) {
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

template <typename Match, typename Recurse>
int GChildVector::ReplaceMatching(const Match& match, const Recurse& recurse,
                                  const MPersistentComponent* node) {
  for (GCountedPtr& child : items_) {
    if (match(child.Get())) {
      if (node == nullptr) return 0;
      MPersistentComponent* replacement = node->DeepCopy();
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

template <typename Match, typename Recurse>
MPersistentComponent* GChildVector::FindMatching(const Match& match, const Recurse& recurse) const {
  for (const GCountedPtr& child : items_) {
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
  return FindMatching([node](MPersistentComponent* c) { return c == node || c->IsDeepEqual(node); },
                      [node](MPersistentComponent* c) { return c->FindEqual(node); });
}

MPersistentComponent* GChildVector::FindByKind(RWClassID id) const {
  return FindMatching([id](MPersistentComponent* c) { return c->IsKindOf(id); },
                      [id](MPersistentComponent* c) { return c->FindByKind(id); });
}

MPersistentComposite* GChildVector::CollectByClassId(MPersistentComposite* target, RWClassID id) const {
  for (const GCountedPtr& child : items_) child->CollectByClassId(target, id);
  return target;
}

MPersistentComposite* GChildVector::CollectById(MPersistentComposite* target, int32_t id) const {
  for (const GCountedPtr& child : items_) child->CollectById(target, id);
  return target;
}

MPersistentComposite* GChildVector::CollectByKind(MPersistentComposite* target, RWClassID id) const {
  for (const GCountedPtr& child : items_) child->CollectByKind(target, id);
  return target;
}

uint32_t GChildVector::CountNodes() const {
  uint32_t nodes = 1;
  for (const GCountedPtr& child : items_) nodes += child->CountNodes();
  return nodes;
}

void GChildVector::ClearSerialNumbers() {
  for (GCountedPtr& child : items_) child->ClearSerialNumbers();
}

bool GChildVector::ChildrenEqual(const GChildVector& other) const {
  if (items_.size() != other.items_.size()) return false;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].Get() != other.items_[i].Get() && items_[i]->Differs(other.items_[i].Get())) return false;
  }
  return true;
}

uint32_t GChildVector::StoreSize() const {
  uint32_t size = 0;
  for (const GCountedPtr& child : items_) size += RWRecursiveStoreSize(child.Get());
  return size;
}

void GChildVector::ForEach(GChildFunction function, void* user) {
  Changed();  // the function may replace children through their handles
  for (size_t i = 0; i < items_.size(); ++i) function(&items_[i], user);
}

MPersistentComponent* GChildVector::FirstThat(GChildTest test, void* user) {
  Changed();  // the test may replace children through their handles
  for (size_t i = 0; i < items_.size(); ++i) {
    if (test(&items_[i], user) != 0) return items_[i].Get();
  }
  return nullptr;
}

MComponentIterator* GChildVector::CreateIterator() const { return new ChildIterator(*this); }
