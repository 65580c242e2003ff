// A bundle of commands sent on in place of one: its children are processed by
// each peripheral in order, and a peripheral's result takes the place of the
// child it processed.
//
// The children are stored as one nested persistent composite (class 752), as
// a plain component list would be; the bundle keeps them in its own list so
// that a child can be replaced where it stands.
#pragma once

#include <cstdint>

#include "core/composite.h"
#include "pipeline/command.h"
#include "core/childvector.h"

class GCommandComposite : public GCommand {
  PRN_DECLARE_COMPONENT(GCommandComposite, GCommand, 605)

 public:
  static constexpr int32_t kVersion = 1;

  GCommandComposite() = default;
  explicit GCommandComposite(const int32_t& id) : GCommand(id) {}
  GCommandComposite(GState* group, const int32_t& id) : GCommand(group, id) {}
  // Shares the children.
  GCommandComposite(const GCommandComposite& other);
  GCommandComposite& operator=(const GCommandComposite& other);
  ~GCommandComposite() override;

  uint32_t binaryStoreSize() const override;
  using GCommand::restoreGuts;
  using GCommand::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  // Only commands are accepted; anything else is disposed of.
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
  MPersistentComponent* FindById(const int32_t& id) override { return children_.FindById(id); }
  GIdSearch IdSearch(const GChildVector** children) const override {
    *children = &children_;
    return GIdSearch::kChildren;
  }
  MPersistentComponent* FindByClassId(RWClassID id) override { return children_.FindByClassId(id); }
  MPersistentComponent* FindEqual(const MPersistentComponent* node) override { return children_.FindEqual(node); }
  MPersistentComponent* FindByKind(RWClassID id) override { return children_.FindByKind(id); }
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
  void ClearSerialNumbers() override;

  void Detach() override;
  // A bundle has no visitor operation of its own: peripherals walk it.
  uint16_t Execute(GPeripheral& peripheral) override;
  GCommandCursor* CreateCommandCursor() override;

  GCommand* At(uint32_t index) const { return static_cast<GCommand*>(children_.At(index)); }
  const GChildVector& Children() const { return children_; }

 protected:
  // A cursor's replacement of the child at `index`.
  void SetChildAt(size_t index, GCommand* command) { children_.SetAt(index, command); }
  // Inserts `command` before the child at `index`; false when it cannot.
  bool InsertChildAt(size_t index, GCommand* command) { return children_.InsertAt(index, command); }

 private:
  friend class GCommandCompositeCursor;

  GChildVector children_;
  // The nested list written by saveGuts; kept for the object's life so that
  // its address stays unique within a stream.
  mutable GCountedPtr stored_;
};
