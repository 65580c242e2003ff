// Key-value pairs and the ordered lists that map settings to values
// (keywords, bin names, colour tables, extension registrations).
//
// An association holds its key and value by counted reference rather than as
// bare owned pointers: a stream may refer to one object from several places,
// and a counted holder releases it exactly once. A list replaces an
// association whose key is deep-equal to a new one through the composite's
// counted removal, so an association still held elsewhere survives.
#pragma once

#include "core/composite.h"

class MPersistentAssociation : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(MPersistentAssociation, MPersistentComponent, 771)

 public:
  MPersistentAssociation() = default;
  // Takes ownership of both (null allowed).
  MPersistentAssociation(MPersistentComponent* key, MPersistentComponent* value, const int32_t& id = 0);
  // A fresh component part and copies of key and value.
  MPersistentAssociation(const MPersistentAssociation& other);
  MPersistentAssociation& operator=(const MPersistentAssociation& other);

  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  MPersistentComponent* GetKey() const { return key_.Get(); }
  MPersistentComponent* GetValue() const { return value_.Get(); }
  // True when the key is deep-equal to `key` (two null keys match).
  bool HasKey(const MPersistentComponent* key) const;

 private:
  static constexpr int32_t kVersion = 1;

  static MPersistentComponent* CopyOf(const MPersistentComponent* component);

  GCountedPtr key_;
  GCountedPtr value_;
};

class MAssociationList : public MPersistentComposite {
  PRN_DECLARE_COMPONENT(MAssociationList, MPersistentComposite, 772)

 public:
  MAssociationList() = default;
  explicit MAssociationList(const int32_t& id);
  MAssociationList(const MAssociationList& other) = default;
  MAssociationList& operator=(const MAssociationList& other) = default;

  uint32_t binaryStoreSize() const override;
  using MPersistentComposite::restoreGuts;
  using MPersistentComposite::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  // Adds an association (as Add); anything else is ignored and stays the caller's.
  void Insert(MPersistentComponent* child) override;
  // Drops a present association with a deep-equal key, then appends.
  void Add(MPersistentAssociation* association);
  MPersistentAssociation* FindAssociation(const MPersistentComponent* key);
  MPersistentComponent* FindValue(const MPersistentComponent* key);
  // Take the association out of the list; the caller owns the answer.
  MPersistentAssociation* RemoveKey(const MPersistentComponent* key);
  MPersistentAssociation* RemoveAssociation(const MPersistentAssociation* association);

 private:
  static constexpr int32_t kVersion = 1;
};
