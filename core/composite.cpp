#include "core/composite.h"

PRN_REGISTER_CLASS(MPersistentComposite);

namespace {
constexpr size_t kInitialPlaces = 10;
constexpr size_t kResetPlaces = 64;

class CompositeIterator : public MComponentIterator {
 public:
  explicit CompositeIterator(MPersistentComposite& composite) : composite_(composite) {}
  bool Advance() override {
    ++position_;
    if (position_ < static_cast<int64_t>(composite_.Count())) return true;
    position_ = -1;
    return false;
  }
  MPersistentComponent* Current() const override {
    return position_ >= 0 && position_ < static_cast<int64_t>(composite_.Count())
               ? composite_.At(static_cast<uint32_t>(position_))
               : nullptr;
  }

 private:
  MPersistentComposite& composite_;
  int64_t position_ = -1;
};
}  // namespace

MPersistentComposite::MPersistentComposite() { Reserve(kInitialPlaces); }

MPersistentComposite::MPersistentComposite(const int32_t& id) : MPersistentComponent(id) {
  Reserve(kInitialPlaces);
}

MPersistentComposite::MPersistentComposite(const MPersistentComposite& other) : MPersistentComponent(other) {
  Reserve(std::max(kResetPlaces, other.children_.size()));
  children_ = other.children_;
}

MPersistentComposite& MPersistentComposite::operator=(const MPersistentComposite& other) {
  if (this == &other || !Differs(&other)) return *this;
  MPersistentComponent::operator=(other);
  // Copy first: `other` may be held only through one of our own children.
  std::vector<GCountedPtr> shared = other.children_;
  children_ = std::move(shared);
  return *this;
}

MPersistentComposite::~MPersistentComposite() = default;

void MPersistentComposite::Reserve(size_t places) {
  if (children_.capacity() < places) children_.reserve(places);
}

void MPersistentComposite::GrowIfFull() {
  if (children_.size() == children_.capacity()) children_.reserve(children_.capacity() + kGrowth);
}

uint32_t MPersistentComposite::binaryStoreSize() const {
  uint32_t size = MPersistentComponent::binaryStoreSize() + 8;
  for (const GCountedPtr& child : children_) size += RWRecursiveStoreSize(child.Get());
  return size;
}

void MPersistentComposite::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << int32_t{1} << static_cast<uint32_t>(children_.size());
  for (const GCountedPtr& child : children_) RWWriteObject(stream, child.Get());
}

void MPersistentComposite::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (!ReadVersion(stream, 1)) return;
  children_.clear();
  children_.shrink_to_fit();
  Reserve(kResetPlaces);
  uint32_t count = 0;
  stream >> count;
  // Every reference takes at least one byte.
  if (!stream.CheckCount(count) || count > kMaxChildren) {
    stream.setFail();
    return;
  }
  for (uint32_t i = 0; i < count && stream.good(); ++i) {
    auto* child = RWReadObjectAs<MPersistentComponent>(stream);
    // No writer stores an empty child; a composite never holds one.
    if (child == nullptr) {
      stream.setFail();
      return;
    }
    AppendChild(child);
  }
}

void MPersistentComposite::AppendChild(MPersistentComponent* child) {
  GrowIfFull();
  children_.emplace_back(child);
}

bool MPersistentComposite::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || other->GetId() != GetId()) return false;
  auto* composite = dynamic_cast<const MPersistentComposite*>(other);
  if (composite == nullptr || composite->children_.size() != children_.size()) return false;
  for (size_t i = 0; i < children_.size(); ++i) {
    if (children_[i]->Differs(composite->children_[i].Get())) return false;
  }
  return true;
}

int MPersistentComposite::AddChecked(MPersistentComponent* child, bool atFront) {
  if (child == nullptr) return kNullChild;
  if (children_.size() >= kMaxChildren) {
    DeleteIfUnreferenced(child);
    return kTooManyChildren;
  }
  GrowIfFull();
  if (atFront) {
    children_.insert(children_.begin(), GCountedPtr(child));
  } else {
    children_.emplace_back(child);
  }
  return kAdded;
}

void MPersistentComposite::Insert(MPersistentComponent* child) { AddChecked(child); }

void MPersistentComposite::Prepend(MPersistentComponent* child) { AddChecked(child, true); }

template <typename Match, typename Recurse>
MPersistentComponent* MPersistentComposite::RemoveMatching(const Match& match, const Recurse& recurse) {
  for (size_t i = 0; i < children_.size(); ++i) {
    MPersistentComponent* child = children_[i].Get();
    if (match(child)) {
      GCountedPtr handle = std::move(children_[i]);
      children_.erase(children_.begin() + static_cast<ptrdiff_t>(i));
      return handle.Reset(nullptr);
    }
    if (MPersistentComponent* removed = recurse(child)) return removed;
  }
  return nullptr;
}

MPersistentComponent* MPersistentComposite::Remove(const MPersistentComponent* child) {
  return RemoveMatching([child](MPersistentComponent* c) { return c == child; },
                        [child](MPersistentComponent* c) { return c->Remove(child); });
}

MPersistentComponent* MPersistentComposite::RemoveById(const int32_t& id) {
  return RemoveMatching([id](MPersistentComponent* c) { return c->GetId() == id; },
                        [id](MPersistentComponent* c) { return c->RemoveById(id); });
}

MPersistentComponent* MPersistentComposite::RemoveByClassId(RWClassID id) {
  return RemoveMatching([id](MPersistentComponent* c) { return c->isA() == id; },
                        [id](MPersistentComponent* c) { return c->RemoveByClassId(id); });
}

template <typename Match, typename Recurse>
int MPersistentComposite::ReplaceMatching(const Match& match, const Recurse& recurse,
                                          const MPersistentComponent* node) {
  for (GCountedPtr& child : children_) {
    if (match(child.Get())) {
      if (node == nullptr) return 0;
      MPersistentComponent* replacement = node->DeepCopy();
      if (replacement != child.Get()) child.Assign(replacement);
      return 1;
    }
    if (recurse(child.Get()) != 0) return 1;
  }
  return 0;
}

int MPersistentComposite::ReplaceById(const int32_t& id, const MPersistentComponent* node) {
  return ReplaceMatching([id](MPersistentComponent* c) { return c->GetId() == id; },
                         [id, node](MPersistentComponent* c) { return c->ReplaceById(id, node); }, node);
}

int MPersistentComposite::ReplaceByClassId(RWClassID id, const MPersistentComponent* node) {
  return ReplaceMatching([id](MPersistentComponent* c) { return c->isA() == id; },
                         [id, node](MPersistentComponent* c) { return c->ReplaceByClassId(id, node); }, node);
}

int MPersistentComposite::Replace(const MPersistentComponent* old, const MPersistentComponent* node) {
  return ReplaceMatching([old](MPersistentComponent* c) { return c == old; },
                         [old, node](MPersistentComponent* c) { return c->Replace(old, node); }, node);
}

int MPersistentComposite::ReplaceByKind(RWClassID id, const MPersistentComponent* node) {
  return ReplaceMatching([id](MPersistentComponent* c) { return c->IsKindOf(id); },
                         [id, node](MPersistentComponent* c) { return c->ReplaceByKind(id, node); }, node);
}

void MPersistentComposite::Clear() {
  children_.clear();
  if (children_.capacity() != kResetPlaces) {
    std::vector<GCountedPtr> fresh;
    fresh.reserve(kResetPlaces);
    children_.swap(fresh);
  }
}

template <typename Match, typename Recurse>
MPersistentComponent* MPersistentComposite::FindMatching(const Match& match, const Recurse& recurse) {
  for (GCountedPtr& child : children_) {
    if (match(child.Get())) return child.Get();
    if (MPersistentComponent* found = recurse(child.Get())) return found;
  }
  return nullptr;
}

MPersistentComponent* MPersistentComposite::FindById(const int32_t& id) {
  return FindMatching([id](MPersistentComponent* c) { return c->GetId() == id; },
                      [id](MPersistentComponent* c) { return c->FindById(id); });
}

MPersistentComponent* MPersistentComposite::FindByClassId(RWClassID id) {
  return FindMatching([id](MPersistentComponent* c) { return c->isA() == id; },
                      [id](MPersistentComponent* c) { return c->FindByClassId(id); });
}

MPersistentComponent* MPersistentComposite::FindEqual(const MPersistentComponent* node) {
  return FindMatching([node](MPersistentComponent* c) { return c->IsDeepEqual(node); },
                      [node](MPersistentComponent* c) { return c->FindEqual(node); });
}

MPersistentComponent* MPersistentComposite::FindByKind(RWClassID id) {
  return FindMatching([id](MPersistentComponent* c) { return c->IsKindOf(id); },
                      [id](MPersistentComponent* c) { return c->FindByKind(id); });
}

MPersistentComposite* MPersistentComposite::CollectByClassId(MPersistentComposite* target, RWClassID id) {
  for (GCountedPtr& child : children_) child->CollectByClassId(target, id);
  return target;
}

MPersistentComposite* MPersistentComposite::CollectById(MPersistentComposite* target, const int32_t& id) {
  for (GCountedPtr& child : children_) child->CollectById(target, id);
  return target;
}

MPersistentComposite* MPersistentComposite::CollectByKind(MPersistentComposite* target, RWClassID id) {
  for (GCountedPtr& child : children_) child->CollectByKind(target, id);
  return target;
}

MPersistentComposite* MPersistentComposite::SelectById(const int32_t& id) {
  return MakeSelection([this, id](MPersistentComposite* s) { CollectById(s, id); });
}

MPersistentComposite* MPersistentComposite::SelectByClassId(RWClassID id) {
  return MakeSelection([this, id](MPersistentComposite* s) { CollectByClassId(s, id); });
}

MPersistentComposite* MPersistentComposite::SelectByKind(RWClassID id) {
  return MakeSelection([this, id](MPersistentComposite* s) { CollectByKind(s, id); });
}

int MPersistentComposite::IsComposite() const { return 1; }
uint32_t MPersistentComposite::Count() const { return static_cast<uint32_t>(children_.size()); }

uint32_t MPersistentComposite::CountNodes() const {
  uint32_t nodes = 1;
  for (const GCountedPtr& child : children_) nodes += child->CountNodes();
  return nodes;
}

MComponentIterator* MPersistentComposite::CreateIterator() { return new CompositeIterator(*this); }

void MPersistentComposite::DeepCopyChildrenInto(MPersistentComposite& copy) const {
  for (const GCountedPtr& child : children_) copy.Insert(child->DeepCopy());
}

MPersistentComponent* MPersistentComposite::DeepCopy() const {
  auto* copy = static_cast<MPersistentComposite*>(newSpecies());
  copy->SetId(GetId());
  DeepCopyChildrenInto(*copy);
  return copy;
}

void MPersistentComposite::ClearSerialNumbers() {
  MPersistentComponent::ClearSerialNumbers();
  for (GCountedPtr& child : children_) child->ClearSerialNumbers();
}

void MPersistentComposite::ForEach(ChildFunction function, void* user) {
  for (size_t i = 0; i < children_.size(); ++i) function(&children_[i], user);
}

MPersistentComponent* MPersistentComposite::FirstThat(ChildTest test, void* user) {
  for (GCountedPtr& child : children_) {
    if (test(&child, user) != 0) return child.Get();
  }
  return nullptr;
}
