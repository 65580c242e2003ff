// Which form and media type the user has loaded in each input tray: settings
// node 510. A tray without an association holds the database's default form
// and media type. Look-ups walk the associations in order and the first match
// wins; a reassigned tray moves to the end.
//
// The object stream keeps the associations but not the defaults (a restored
// database has media type 11913 and form 0 again); the compact settings codec
// carries both. Both classes are configuration leaves: Accept visits nothing
// and answers success.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/attributecomposite.h"
#include "settings/valueattribute.h"

class GFormToTrayAssociation : public GAttribute {
  PRN_DECLARE_COMPONENT(GFormToTrayAssociation, GAttribute, 1013)

 public:
  static constexpr int32_t kVersion = 1;

  GFormToTrayAssociation() = default;
  GFormToTrayAssociation(int16_t tray, int16_t form, int16_t mediaType, std::u16string name = {});
  GFormToTrayAssociation(const GFormToTrayAssociation& other) = default;
  GFormToTrayAssociation& operator=(const GFormToTrayAssociation& other) = default;

  uint32_t binaryStoreSize() const override;
  using GAttribute::restoreGuts;
  using GAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint16_t Accept(MAttributeVisitor& peripheral) override;
  // Also in the three value records.
  void ClearSerialNumbers() override;

  int16_t GetTrayKey() const { return tray_.GetValue(); }
  int16_t GetFormKey() const { return form_.GetValue(); }
  int16_t GetMediaType() const { return mediaType_.GetValue(); }
  const std::u16string& Name() const { return name_; }

 private:
  GValueAttribute form_;
  GValueAttribute tray_;
  GValueAttribute mediaType_;
  std::u16string name_;
};

class GFormToTrayDatabase : public GAttribute {
  PRN_DECLARE_COMPONENT(GFormToTrayDatabase, GAttribute, 1012)

 public:
  static constexpr int32_t kVersion = 1;
  // String resource id of "Unspecified".
  static constexpr int16_t kDefaultMediaType = 11913;
  static constexpr int16_t kNoForm = 0;

  GFormToTrayDatabase() = default;
  explicit GFormToTrayDatabase(const int32_t& id) : GAttribute(id) {}
  // Shares the association records (they never change once made).
  GFormToTrayDatabase(const GFormToTrayDatabase& other) = default;
  GFormToTrayDatabase& operator=(const GFormToTrayDatabase& other) = default;

  uint32_t binaryStoreSize() const override;
  using GAttribute::restoreGuts;
  using GAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  // Same class, id and associations; the defaults are not compared.
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint16_t Accept(MAttributeVisitor& peripheral) override;
  // Removes every association.
  void Clear() override;
  // Also in the associations.
  void ClearSerialNumbers() override;

  GFormToTrayAssociation* FindByTray(int16_t tray) const;
  GFormToTrayAssociation* FindByForm(int16_t form) const;
  GFormToTrayAssociation* FindByMediaType(int16_t mediaType) const;

  int16_t GetFormForTray(int16_t tray) const;
  int16_t GetMediaTypeForTray(int16_t tray) const;
  int16_t GetMediaTypeForForm(int16_t form) const;
  int16_t GetFormForMediaType(int16_t mediaType) const;
  int16_t GetFirstNonDefaultForm() const;
  int16_t GetFirstNonDefaultMediaType() const;

  bool HasTray(int16_t tray) const { return FindByTray(tray) != nullptr; }
  bool IsFormAssigned(int16_t form) const { return FindByForm(form) != nullptr; }
  bool IsMediaTypeAssigned(int16_t mediaType) const { return FindByMediaType(mediaType) != nullptr; }
  bool IsFormWithTypeAssigned(int16_t form, int16_t mediaType) const;
  bool IsFormWithNameAssigned(int16_t form, const std::u16string& name) const;
  bool HasNonDefaultAssignment() const;

  // Drops the tray's association and appends a new one.
  void SetAssignment(int16_t tray, int16_t form, int16_t mediaType, std::u16string name = {});
  // 1 when the tray had an association, else 0.
  int32_t RemoveAssignment(int16_t tray);
  // The tray gets an association with the default form and media type.
  void ResetTray(int16_t tray);

  int16_t GetDefaultMediaType() const { return defaultMediaType_; }
  int16_t GetDefaultForm() const { return defaultForm_; }
  // For the compact settings codec, which stores the defaults.
  void SetDefaults(int16_t mediaType, int16_t form) {
    defaultMediaType_ = mediaType;
    defaultForm_ = form;
  }
  const GAttributeComposite& Associations() const { return associations_; }
  // Appends every association's tray key in order.
  void CollectTrayKeys(std::vector<int16_t>& keys) const;

 private:
  template <typename Match>
  GFormToTrayAssociation* FirstThat(const Match& match) const;

  int16_t defaultMediaType_ = kDefaultMediaType;
  int16_t defaultForm_ = kNoForm;
  GAttributeComposite associations_;
};
