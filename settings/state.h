// The attribute group of the pipeline.
//
// A GState holds at most one attribute per kind (GetClassId) and id: adding an
// attribute replaces, at its position, the child of the same kind and id
// unless the two are equal. Commands carry one as their attribute group;
// peripherals keep their settings and working settings in one and merge the
// groups of commands into them. Children are shared, not copied, so a group
// merged from a command stays valid for the command's other holders.
#pragma once

#include <cstdint>

#include "settings/attributecomposite.h"

inline constexpr RWClassID kStateClassId = 758;

class GState : public GAttributeComposite {
  PRN_DECLARE_COMPONENT(GState, GAttributeComposite, kStateClassId)

 public:
  static constexpr int32_t kVersion = 1;

  GState() = default;
  explicit GState(const int32_t& id) : GAttributeComposite(id) {}
  // Shares the other's children.
  GState(const GState& other) = default;
  GState& operator=(const GState& other) = default;

  uint32_t binaryStoreSize() const override;
  using GAttributeComposite::restoreGuts;
  using GAttributeComposite::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;

  // The insertion of the component protocol: Add.
  void Insert(MPersistentComponent* attribute) override { Add(attribute); }
  // The assign-from of the attribute protocol: Merge.
  void AssignFrom(GAttribute* other) override { Merge(other); }

  // Adds an attribute, replacing a different child of the same kind and id at
  // its position; an equal newcomer is not kept (and freed when nobody holds it).
  void Add(MPersistentComponent* attribute);
  // Merges another group into this one (see the note above and the .cpp).
  void Merge(GAttribute* source);

  // Index of the first direct child of that kind and id, or -1.
  int64_t IndexOfKind(RWClassID kind, int32_t id) const;

 private:
  // IndexOfKind for the attribute's own kind and id; `type` is its isA(), and
  // *sameClass tells whether the child found is of that class.
  int64_t IndexOfKindOf(const MPersistentComponent& attribute, RWClassID type, bool* sameClass) const;
  // Add, answering whether the group now holds the attribute itself;
  // `isAttribute` spares asking a caller's known attribute its kind.
  bool Put(MPersistentComponent* attribute, bool isAttribute);
};
