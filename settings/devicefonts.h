// Printer-resident font lists.
//
// A GDeviceFontList holds the descriptions of one font source (ROM, an add-on
// card, disk, flash, a DIMM slot), and two optional maps from a font's short
// or long key to the text the printer language selects it by. All lists of a
// printer sit in a GDeviceFontListComposite, keyed by list id: node 414 of the
// device configuration for the model's fonts, and the "AddedFonts" pool for
// the mass-storage fonts, which the driver context merges into it.
//
// The composite's list operations are its own (InsertList, FindListById...):
// to the component protocol the composite is a leaf, so searches of the
// device configuration never descend into the font lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/association.h"
#include "core/composite.h"
#include "core/devicefont.h"

class GDeviceFontList : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GDeviceFontList, MPersistentComponent, 856)

 public:
  static constexpr int32_t kVersion = 3;

  using Predicate = int (*)(const GDeviceFontDescription& description, void* user);

  GDeviceFontList() = default;
  explicit GDeviceFontList(const int32_t& id) : MPersistentComponent(id) {}
  // Copies the descriptions and both maps.
  GDeviceFontList(const GDeviceFontList& other);
  GDeviceFontList& operator=(const GDeviceFontList& other);

  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  // Also in the descriptions and the maps.
  void ClearSerialNumbers() override;

  // The first description the predicate accepts; 1 and *found set, else 0.
  virtual int32_t FindIf(Predicate predicate, void* user, const GDeviceFontDescription** found) const;

  // Appends a copy.
  void Add(const GDeviceFontDescription& description);
  // Removes every description and both maps.
  void ClearList();
  uint32_t DescriptionCount() const { return static_cast<uint32_t>(descriptions_.size()); }
  // Copies the description at `index` into `out`; 0 when out of range.
  int32_t GetAt(uint32_t index, GDeviceFontDescription& out) const;
  const GDeviceFontDescription* At(uint32_t index) const;

  int32_t GetRevision() const { return revision_; }
  void SetRevision(int32_t revision) { revision_ = revision; }

  // Take ownership (null allowed) and drop the previous map.
  void SetShortKeyMap(MAssociationList* map) { shortKeyMap_.Assign(map); }
  void SetKeyMap(MAssociationList* map) { keyMap_.Assign(map); }
  MAssociationList* GetShortKeyMap() const { return shortKeyMap_.As<MAssociationList>(); }
  MAssociationList* GetKeyMap() const { return keyMap_.As<MAssociationList>(); }
  // The text mapped to the key, or null without a map or a mapping.
  const std::string* MapShortKey(uint16_t key) const { return MapKey(GetShortKeyMap(), key); }
  const std::string* MapKey(uint32_t key) const { return MapKey(GetKeyMap(), key); }

 private:
  static const std::string* MapKey(MAssociationList* map, uint32_t key);

  std::vector<GCountedPtr> descriptions_;
  int32_t revision_ = 0;
  GCountedPtr shortKeyMap_;
  GCountedPtr keyMap_;
};

class GDeviceFontListComposite : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GDeviceFontListComposite, MPersistentComponent, 873)

 public:
  static constexpr int32_t kVersion = 1;
  static constexpr int32_t kDefaultId = 414;

  GDeviceFontListComposite() : MPersistentComponent(kDefaultId) {}
  // References the same lists.
  GDeviceFontListComposite(const GDeviceFontListComposite& other) = default;
  GDeviceFontListComposite& operator=(const GDeviceFontListComposite& other) = default;

  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  // Iterates the lists.
  MComponentIterator* CreateIterator() override;
  // A new composite holding deep copies of the lists.
  MPersistentComponent* DeepCopy() const override;
  // Also in the lists.
  void ClearSerialNumbers() override;

  // Lists other than GDeviceFontList are disposed of.
  void InsertList(GDeviceFontList* list);
  void PrependList(GDeviceFontList* list);
  // Hands the list to the caller (itself, or a copy while others hold it).
  GDeviceFontList* RemoveListById(int32_t id);
  // Puts a copy of `list` in place of the list with the id; 0 when none.
  int32_t ReplaceListById(int32_t id, const GDeviceFontList* list);
  void ClearLists() { lists_.Clear(); }
  GDeviceFontList* FindListById(int32_t id) const;
  uint32_t ListCount() const { return lists_.Count(); }
  const MPersistentComposite& Lists() const { return lists_; }

  // Inserts a deep copy of each of the other's lists.
  void InsertCopies(const GDeviceFontListComposite& other);
  // Each of the other's lists takes the place of the list with its id (both
  // composites then share it), or is prepended as a deep copy.
  void Merge(const GDeviceFontListComposite& other);

 private:
  MPersistentComposite lists_;
};
