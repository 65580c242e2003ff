// An index of the searches by id in one tree: Find(root, id) answers what
// root->FindById(id) answers, from a table instead of a walk.
//
// The table is built on first use and holds while nothing it was built from
// changes: building marks every child list and node it looks at as watched,
// and any change to a watched list or id moves SearchedTreeEpoch on
// (core/component.h), which makes the next Find build the table afresh. A
// node that leaves the tree stays watched, so a change to it costs a rebuild
// and never a stale answer. Trees whose search the table cannot follow
// (GIdSearch::kOther anywhere, or more nodes than kMaxNodes) are searched by
// FindById itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

class MPersistentComponent;

class GIdIndex {
 public:
  static constexpr size_t kMaxNodes = size_t{1} << 20;

  GIdIndex() = default;
  GIdIndex(const GIdIndex&) = delete;
  GIdIndex& operator=(const GIdIndex&) = delete;

  // root->FindById(id); null for a null root.
  MPersistentComponent* Find(MPersistentComponent* root, int32_t id);

  // Builds counted since construction, for tests of invalidation.
  uint64_t Builds() const;

 private:
  bool Build(MPersistentComponent* root);

  mutable std::mutex mutex_;
  const MPersistentComponent* root_ = nullptr;
  uint64_t epoch_ = 0;
  bool built_ = false;
  bool usable_ = false;
  uint64_t builds_ = 0;
  std::unordered_map<int32_t, MPersistentComponent*> nodes_;
};
