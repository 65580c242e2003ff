#include "core/idindex.h"

#include <new>
#include <utility>
#include <vector>

#include "core/childvector.h"
#include "core/component.h"

MPersistentComponent* GIdIndex::Find(MPersistentComponent* root, int32_t id) {
  if (root == nullptr) return nullptr;
  std::lock_guard lock(mutex_);
  const uint64_t epoch = SearchedTreeEpoch();
  if (!built_ || root != root_ || epoch != epoch_) {
    // The epoch is read before the walk: a change during it shows next time.
    try {
      usable_ = Build(root);
    } catch (const std::bad_alloc&) {
      // The walk answers the same without memory (teardown searches too);
      // the next search tries the table again.
      nodes_.clear();
      return root->FindById(id);
    }
    root_ = root;
    epoch_ = epoch;
    built_ = true;
  }
  if (!usable_) return root->FindById(id);
  auto found = nodes_.find(id);
  return found != nodes_.end() ? found->second : nullptr;
}

uint64_t GIdIndex::Builds() const {
  std::lock_guard lock(mutex_);
  return builds_;
}

// Walks the tree in FindById's order (each child, then below it, before the
// next child) and keeps the first node of each id.
bool GIdIndex::Build(MPersistentComponent* root) {
  ++builds_;
  nodes_.clear();
  const GChildVector* top = nullptr;
  if (root->IdSearch(&top) != GIdSearch::kChildren || top == nullptr) return false;
  std::vector<std::pair<const GChildVector*, size_t>> path{{top, 0}};
  top->Watch();
  size_t visited = 0;
  while (!path.empty()) {
    auto& [list, next] = path.back();
    if (next == list->Size()) {
      path.pop_back();
      continue;
    }
    MPersistentComponent* child = list->At(next++);
    if (++visited > kMaxNodes) break;
    child->WatchId();
    nodes_.try_emplace(child->GetId(), child);
    const GChildVector* below = nullptr;
    switch (child->IdSearch(&below)) {
      case GIdSearch::kSelf:
        break;
      case GIdSearch::kChildren:
        below->Watch();
        path.emplace_back(below, 0);
        break;
      case GIdSearch::kOther:
        nodes_.clear();
        return false;
    }
  }
  if (visited > kMaxNodes) {
    nodes_.clear();
    return false;
  }
  return true;
}
