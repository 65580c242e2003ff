// A settings group: an attribute whose children are attributes.
//
// Every settings tree of the system (job settings, device configuration
// groups, capability records, pools, the DEVMODE's tree) is built from these
// groups and the leaf attributes. Searches, removals and replacements walk the
// children depth first and never test the group itself.
//
// Merging (AssignFrom) copies the other group's children in; a child whose id
// is already present replaces that child (plain groups of the same class merge
// recursively) instead of being appended behind it, where a depth-first lookup
// would never see it.
#pragma once

#include <cstdint>

#include "settings/attribute.h"
#include "core/childvector.h"
#include "core/composite.h"

inline constexpr RWClassID kAttributeCompositeClassId = 757;

class GAttributeComposite : public GAttribute {
  PRN_DECLARE_COMPONENT(GAttributeComposite, GAttribute, kAttributeCompositeClassId)

 public:
  static constexpr int32_t kVersion = 1;

  using ChildFunction = MPersistentComposite::ChildFunction;
  using ChildTest = MPersistentComposite::ChildTest;

  GAttributeComposite() = default;
  explicit GAttributeComposite(const int32_t& id) : GAttribute(id) {}
  // Shares the other's children.
  GAttributeComposite(const GAttributeComposite& other) = default;
  GAttributeComposite& operator=(const GAttributeComposite& other);
  ~GAttributeComposite() override;

  uint32_t binaryStoreSize() const override;
  using GAttribute::restoreGuts;
  using GAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;

  bool IsDeepEqual(const MPersistentComponent* other) const override;
  // Appends an attribute; anything else is disposed of; null is ignored.
  void Insert(MPersistentComponent* child) override;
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
  int IsComposite() const override { return 1; }
  uint32_t Count() const override { return static_cast<uint32_t>(children_.Size()); }
  uint32_t CountNodes() const override { return children_.CountNodes(); }
  MComponentIterator* CreateIterator() override { return children_.CreateIterator(); }
  MPersistentComponent* DeepCopy() const override;
  void ClearSerialNumbers() override;

  // Merge: see the note atop this file.
  void AssignFrom(GAttribute* other) override;
  // Visits every pending child in order; the last non-zero code is the answer.
  // The group itself is then applied (state 0).
  uint16_t Accept(MAttributeVisitor& peripheral) override;

  // State 1 (or 0) on every direct child and on the group itself.
  virtual void MarkAll();
  virtual void ClearAll();
  virtual void ForEach(ChildFunction function, void* user);
  virtual MPersistentComponent* FirstThat(ChildTest test, void* user);

  MPersistentComponent* At(uint32_t index) const { return children_.At(index); }
  const GChildVector& Children() const { return children_; }

 protected:
  GChildVector& MutableChildren() { return children_; }
  // Reads this level (head and children) as restoreGuts does, each child by
  // `readChild`, which answers null for a child it refuses; false when the
  // stream failed. A class that knows its children's kinds reads them so.
  using ChildReader = MPersistentComponent* (*)(RWvistream&);
  bool RestoreChildren(RWvistream& stream, ChildReader readChild);
  // Merges one incoming node (copied) into the direct children.
  void MergeChild(const MPersistentComponent* incoming);

 private:
  GChildVector children_;
};

// The child list of a plain group (of this class itself, not a subclass),
// whose iterator walks that list: callers walking a node's direct children
// read it in place, without an iterator made and freed. Null for any other
// node, whose children its iterator gives.
const GChildVector* PlainChildren(MPersistentComponent* node);
