// Text settings: a narrow text, and a localisable display text.
//
// GDisplayString is a plain record (not an attribute): a string resource id,
// the default text used when the resource cannot be loaded, and the module
// that holds the resource (empty: the interface library itself). Resolving it
// is the interface library's business.
#pragma once

#include <cstdint>
#include <string>

#include "settings/attribute.h"

// Holds texts as owned strings, so a caller's pointer is not needed after the call that passes it.
// One attribute carries a bare text and goes to a visitor; the other wraps a display record by
// value, giving that record an attribute's id and assignment. A null pointer becomes the empty
// text throughout.
class GStringAttribute : public GAttribute {
  PRN_DECLARE_COMPONENT(GStringAttribute, GAttribute, 776)

 public:
  // Written ahead of the text by saveGuts and checked by restoreGuts, so a change of the stored
  // layout concerns both.
  static constexpr int32_t kVersion = 1;

  GStringAttribute() = default;
  GStringAttribute(const char* text, const int32_t& id) : GAttribute(id), text_(text != nullptr ? text : "") {}
  GStringAttribute(const std::string& text, const int32_t& id) : GAttribute(id), text_(text) {}

  uint32_t binaryStoreSize() const override;
  using GAttribute::restoreGuts;
  using GAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  void AssignFrom(GAttribute* other) override;
  uint16_t Accept(MAttributeVisitor& peripheral) override;

  const std::string& String() const { return text_; }
  void SetString(const std::string& text) { text_ = text; }
  // A null text stores the empty text.
  void SetText(const char* text) { text_ = text != nullptr ? text : ""; }

 private:
  std::string text_;
};

// Has no visit or assignment protocol of its own. Owners copy it with plain assignment, as the
// display attribute does on restore, so every field must stay copyable by value.
class GDisplayString : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GDisplayString, MPersistentComponent, 786)

 public:
  static constexpr int32_t kVersion = 1;

  GDisplayString() = default;
  // The arguments come as id, text, module, while the stream holds module, text, id. The two texts
  // have the same type, so the compiler does not notice when they are swapped.
  GDisplayString(int16_t stringId, const char* text, const char* module)
      : stringId_(stringId), text_(text != nullptr ? text : ""), module_(module != nullptr ? module : "") {}
  GDisplayString(const GDisplayString& other) = default;
  GDisplayString& operator=(const GDisplayString& other) = default;

  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  int16_t GetStringId() const { return stringId_; }
  // Refers to the record's own string: it follows later changes and ends with the record.
  const std::string& Text() const { return text_; }
  const std::string& ResourceModule() const { return module_; }
  void SetStringId(int16_t id) { stringId_ = id; }
  void SetText(const char* text) { text_ = text != nullptr ? text : ""; }
  void SetResourceModule(const char* module) { module_ = module != nullptr ? module : ""; }

 private:
  int16_t stringId_ = 0;
  std::string text_;
  std::string module_;
};

// Each attribute has its own record, so the default copy operations are enough and copies share
// nothing of the display text.
class GDisplayStringAttribute : public GAttribute {
  PRN_DECLARE_COMPONENT(GDisplayStringAttribute, GAttribute, 787)

 public:
  static constexpr int32_t kVersion = 1;

  GDisplayStringAttribute() = default;
  GDisplayStringAttribute(const int32_t& id, int16_t stringId, const char* text, const char* module)
      : GAttribute(id), display_(stringId, text, module) {}
  // For callers without an id: the base part is default-constructed and keeps its default id.
  GDisplayStringAttribute(int16_t stringId, const char* text, const char* module)
      : display_(stringId, text, module) {}
  GDisplayStringAttribute(const GDisplayStringAttribute& other) = default;
  GDisplayStringAttribute& operator=(const GDisplayStringAttribute& other) = default;

  uint32_t binaryStoreSize() const override;
  using GAttribute::restoreGuts;
  using GAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  void AssignFrom(GAttribute* other) override;
  // Not applied to peripherals: answers 0 without a visit.
  uint16_t Accept(MAttributeVisitor& peripheral) override;

  const GDisplayString& DisplayString() const { return display_; }
  // Changes made through this reference go straight into the record. Nothing here marks the
  // attribute as changed, so a caller that needs that must do it.
  GDisplayString& DisplayString() { return display_; }

 private:
  // A member, not a counted object: it lives and ends with the attribute and must not be handed to
  // anything that would free it.
  GDisplayString display_;
};
