// A component that owns an ordered list of children.
//
// Searches, collections, removals and replacements recurse through the
// children in order (the composite never tests itself); each child is held
// with one reference. Saved as its component fields, version 1, the child count
// and one object reference per child.
#pragma once

#include <vector>

#include "core/childvector.h"
#include "core/component.h"

class MPersistentComposite : public MPersistentComponent {
 public:
  PRN_DECLARE_COMPONENT(MPersistentComposite, MPersistentComponent, kCompositeClassId)

  static constexpr uint32_t kMaxChildren = GChildVector::kMaxChildren;
  static constexpr uint32_t kGrowth = GChildVector::kGrowth;

  // Answers of AddChecked.
  static constexpr int kAdded = 0;
  static constexpr int kNullChild = 1;
  static constexpr int kTooManyChildren = 2;

  using ChildFunction = GChildFunction;
  using ChildTest = GChildTest;

  MPersistentComposite();
  explicit MPersistentComposite(const int32_t& id);
  // Shares the source's children.
  MPersistentComposite(const MPersistentComposite& other);
  MPersistentComposite& operator=(const MPersistentComposite& other);
  ~MPersistentComposite() override;

  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;

  bool IsDeepEqual(const MPersistentComponent* other) const override;
  void Insert(MPersistentComponent* child) override;
  void Prepend(MPersistentComponent* child) override;
  MPersistentComponent* Remove(const MPersistentComponent* child) override;
  MPersistentComponent* RemoveById(const int32_t& id) override;
  MPersistentComponent* RemoveByClassId(RWClassID id) override;
  int ReplaceById(const int32_t& id, const MPersistentComponent* node) override;
  int ReplaceByClassId(RWClassID id, const MPersistentComponent* node) override;
  int Replace(const MPersistentComponent* old, const MPersistentComponent* node) override;
  int ReplaceByKind(RWClassID id, const MPersistentComponent* node) override;
  void Clear() override;
  MPersistentComponent* FindById(const int32_t& id) override;
  GIdSearch IdSearch(const GChildVector** children) const override;
  MPersistentComponent* FindByClassId(RWClassID id) override;
  MPersistentComponent* FindEqual(const MPersistentComponent* node) override;
  MPersistentComponent* FindByKind(RWClassID id) override;
  MPersistentComposite* CollectByClassId(MPersistentComposite* target, RWClassID id) override;
  MPersistentComposite* CollectById(MPersistentComposite* target, const int32_t& id) override;
  MPersistentComposite* SelectById(const int32_t& id) override;
  MPersistentComposite* SelectByClassId(RWClassID id) override;
  MPersistentComposite* CollectByKind(MPersistentComposite* target, RWClassID id) override;
  MPersistentComposite* SelectByKind(RWClassID id) override;
  int IsComposite() const override;
  uint32_t Count() const override;
  uint32_t CountNodes() const override;
  MComponentIterator* CreateIterator() override;
  MPersistentComponent* DeepCopy() const override;
  void ClearSerialNumbers() override;

  // Runs `collect` into a new composite and answers it; an empty one is
  // deleted and the answer is null. Every composite's Select* is built on it.
  template <typename Collect>
  static MPersistentComposite* MakeSelection(const Collect& collect) {
    auto* selection = new MPersistentComposite;
    collect(selection);
    if (selection->Count() != 0) return selection;
    delete selection;
    return nullptr;
  }

  virtual void ForEach(ChildFunction function, void* user);
  virtual MPersistentComponent* FirstThat(ChildTest test, void* user);

  // Appends (or, with `atFront`, prepends) a child with a reference and answers
  // kAdded. A null child is ignored (kNullChild). A full composite refuses the
  // child (kTooManyChildren) and frees it only when nobody holds it, so that an
  // offered fresh object does not leak and a shared one stays with its holders.
  int AddChecked(MPersistentComponent* child, bool atFront = false);

  // Direct access to the children, in order.
  MPersistentComponent* At(uint32_t index) const { return children_.At(index); }
  GChildRange Children() const { return children_.Items(); }
  size_t Capacity() const { return children_.Capacity(); }

 protected:
  // Appends without the insertion rules of subclasses (used by restore).
  void AppendChild(MPersistentComponent* child);
  // Copies the children of `source` into `copy` through its Insert.
  void DeepCopyChildrenInto(MPersistentComposite& copy) const;

 private:
  GChildVector children_;
};
