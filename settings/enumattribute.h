// An enumeration: a settings group whose children are the allowed options,
// one of them current.
//
// All options share one class (the class of the first option inserted), and no
// two options are deep-equal. The current option is one of the children; every
// operation that changes the children keeps it pointing at a child (or null).
// A deep copy makes its first option current, like the compact codec's restore.
#pragma once

#include <cstdint>

#include "settings/attributecomposite.h"

class GEnumAttribute : public GAttributeComposite {
  PRN_DECLARE_COMPONENT(GEnumAttribute, GAttributeComposite, 764)

 public:
  static constexpr int32_t kVersion = 1;

  GEnumAttribute() = default;
  explicit GEnumAttribute(const int32_t& id) : GAttributeComposite(id) {}
  // Shares the options, the current option and the option class.
  GEnumAttribute(const GEnumAttribute& other) = default;
  GEnumAttribute& operator=(const GEnumAttribute& other) = default;

  uint32_t binaryStoreSize() const override;
  using GAttributeComposite::restoreGuts;
  using GAttributeComposite::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  void Insert(MPersistentComponent* option) override;
  MPersistentComponent* Remove(const MPersistentComponent* option) override;
  MPersistentComponent* RemoveById(const int32_t& id) override;
  MPersistentComponent* RemoveByClassId(RWClassID id) override;
  int ReplaceById(const int32_t& id, const MPersistentComponent* node) override;
  int ReplaceByClassId(RWClassID id, const MPersistentComponent* node) override;
  int Replace(const MPersistentComponent* old, const MPersistentComponent* node) override;
  int ReplaceByKind(RWClassID id, const MPersistentComponent* node) override;
  void Clear() override;
  RWClassID GetClassId() const override { return kClassId; }
  MPersistentComponent* DeepCopy() const override;
  void ForEach(ChildFunction function, void* user) override;
  MPersistentComponent* FirstThat(ChildTest test, void* user) override;

  // An enumeration keeps its options as they are.
  void AssignFrom(GAttribute* other) override;
  // Visits the enumeration as one setting (not its options), then marks it
  // applied.
  uint16_t Accept(MAttributeVisitor& peripheral) override;

  MPersistentComponent* GetCurrent() const { return current_; }
  // Makes a direct child current; anything else is refused (answers false).
  bool SetCurrent(const MPersistentComponent* option);
  RWClassID GetOptionClass() const { return optionClass_; }

 private:
  // Re-points the current option after the children changed in place.
  template <typename Change>
  auto KeepingCurrent(const Change& change);
  void AfterRemoval(bool removedCurrent);

  MPersistentComponent* current_ = nullptr;
  RWClassID optionClass_ = 0;
};
