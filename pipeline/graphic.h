// Graphics: commands that put marks on a page.
//
// A graphic carries its geometry and, as its attribute group, a graphic bundle
// (always group 244) with pen, brush, clip and the rest. GGraphicComposite
// groups graphics; GPathGraphic is a composite whose children are the segments
// of one figure.
//
// Graphics built by the kernel device may point at memory of the engine's
// call. A filter that keeps a graphic beyond that call detaches it first;
// detaching answers a code, so a filter whose copy could not be made fails the
// job instead of keeping pointers into freed memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/composite.h"
#include "pipeline/command.h"
#include "pipeline/geometry.h"
#include "pipeline/graphicbundle.h"

class GGraphic : public GCommand {
  PRN_DECLARE_ABSTRACT_COMPONENT(GCommand, 602)

 public:
  static constexpr int32_t kVersion = 1;
  // Answer of DetachGraphic when borrowed memory could not be copied: the
  // code of memory running out (the engine says "not enough memory").
  static constexpr uint16_t kDetachFailed = 3;

  GGraphic() = default;
  // Holds the bundle (null allowed) and makes it group 244.
  GGraphic(GGraphicBundle* bundle, const int32_t& id);
  GGraphic(const GGraphic& other) = default;
  GGraphic& operator=(const GGraphic& other) = default;

  RWClassID isA() const override { return kClassId; }
  uint32_t binaryStoreSize() const override { return GCommand::binaryStoreSize() + 4; }
  using GCommand::restoreGuts;
  using GCommand::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;

  // Runs DetachGraphic; callers that must know the outcome call that.
  void Detach() override { DetachGraphic(); }
  // Makes the graphic own everything it points at: 0, or kDetachFailed when
  // a copy could not be made (the graphic then still borrows).
  virtual uint16_t DetachGraphic() { return 0; }

  GGraphicBundle* GetBundle() const { return static_cast<GGraphicBundle*>(GetAttributes()); }

 protected:
  // The most values RestoreGraphicHead reads behind the graphic's version.
  static constexpr size_t kMaxGraphicTail = 4;
  // Restores what restoreGuts restores (the command's fields and the
  // graphic's version) and reads the `count` 32-bit values stored right
  // behind them into `tail` in the same read. False when the stream failed.
  bool RestoreGraphicHead(RWvistream& stream, int32_t* tail, size_t count);
  // Only graphic bundles; an accepted bundle becomes group 244.
  bool AcceptsGroup(const MPersistentComponent* group) const override;
  void AdoptGroup(GState& group) override;
};

class GGraphicComposite : public GGraphic {
  PRN_DECLARE_COMPONENT(GGraphicComposite, GGraphic, 607)

 public:
  static constexpr int32_t kVersion = 1;

  GGraphicComposite();
  GGraphicComposite(GGraphicBundle* bundle, const int32_t& id);
  // Shares the children.
  GGraphicComposite(const GGraphicComposite& other);
  GGraphicComposite& operator=(const GGraphicComposite& other);
  ~GGraphicComposite() override;

  uint32_t binaryStoreSize() const override;
  using GGraphic::restoreGuts;
  using GGraphic::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  // Takes only graphics; anything else is disposed of at once.
  void Insert(MPersistentComponent* child) override;
  // Not supported: the child is disposed of.
  void Prepend(MPersistentComponent* child) override;
  MPersistentComponent* Remove(const MPersistentComponent* child) override;
  MPersistentComponent* RemoveById(const int32_t& id) override;
  MPersistentComponent* RemoveByClassId(RWClassID id) override;
  // Replacements by anything but a graphic are refused (answer 0).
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

  // Every child in order; the first failure is the answer.
  uint16_t DetachGraphic() override;
  uint16_t Execute(GPeripheral& peripheral) override;

  GGraphic* At(uint32_t index) const;
  const MPersistentComposite& Children() const { return Composite(); }

 private:
  // Always a plain list (made here or checked when read): no cast needed.
  MPersistentComposite& Composite() const { return *static_cast<MPersistentComposite*>(children_.Get()); }

  GCountedPtr children_;
};

class GPathGraphic : public GGraphicComposite {
  PRN_DECLARE_COMPONENT(GPathGraphic, GGraphicComposite, 603)

 public:
  static constexpr int32_t kVersion = 1;

  GPathGraphic() = default;
  GPathGraphic(GGraphicBundle* bundle, const int32_t& id) : GGraphicComposite(bundle, id) {}
  GPathGraphic(const GPathGraphic& other) = default;
  GPathGraphic& operator=(const GPathGraphic& other) = default;

  uint32_t binaryStoreSize() const override { return GGraphicComposite::binaryStoreSize() + 8; }
  using GGraphicComposite::restoreGuts;
  using GGraphicComposite::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  // Generic tree walks do not descend into a path; its users walk the
  // children directly.
  int IsComposite() const override { return 0; }
  MComponentIterator* CreateIterator() override;
  uint16_t Execute(GPeripheral& peripheral) override;

  void SetClosed() { closed_ = 1; }
  bool IsClosed() const { return closed_ != 0; }
  // The union of the children's bounds (shapes and nested paths), or
  // (0, 0, 0, 0) when no child has any.
  GRect GetBounds();
  // The same; false when no child contributed.
  bool CollectBounds(GRect& bounds);

 private:
  int32_t closed_ = 0;
};
