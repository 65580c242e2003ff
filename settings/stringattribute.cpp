/*
 * Stores, restores, compares and assigns texts and display records. Each restoreGuts lets the base
 * class read first, checks the version, reads into temporaries and changes the object only when
 * the reading succeeded. The display attribute leaves the stream form and the comparison of its
 * record to the record itself. Field order in each saveGuts and restoreGuts pair must stay the
 * same, and a new field also belongs in the size, the comparison and, where fields are copied
 * singly, the assignment.
 */
#include "settings/stringattribute.h"

#include "settings/attributevisitor.h"

PRN_REGISTER_CLASS(GStringAttribute);
PRN_REGISTER_CLASS(GDisplayString);
PRN_REGISTER_CLASS(GDisplayStringAttribute);

// ---- GStringAttribute ----------------------------------------------------------

uint32_t GStringAttribute::binaryStoreSize() const {
  // The 8 covers the version and four bytes kept with the text besides its characters.
  return GAttribute::binaryStoreSize() + static_cast<uint32_t>(text_.size()) + 8;
}

void GStringAttribute::saveGuts(RWvostream& stream) const {
  GAttribute::saveGuts(stream);
  stream << kVersion << text_;
}

void GStringAttribute::restoreGuts(RWvistream& stream) {
  GAttribute::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  std::string text;
  stream >> text;
  // A failed read keeps the old text.
  if (stream.good()) text_ = std::move(text);
}

bool GStringAttribute::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  // The class is compared before the cast below, which is valid only for an object of this same
  // class.
  if (other == nullptr || other->isA() != isA() || other->GetId() != GetId()) return false;
  return static_cast<const GStringAttribute*>(other)->text_ == text_;
}

void GStringAttribute::AssignFrom(GAttribute* other) {
  if (other == nullptr || other == this || !Differs(other)) return;
  AssignAttributePart(*other);
  // A source of another class gives only its attribute part; the text here stays.
  if (other->isA() == isA()) text_ = static_cast<const GStringAttribute*>(other)->text_;
}

uint16_t GStringAttribute::Accept(MAttributeVisitor& peripheral) { return peripheral.SetStringAttribute(*this); }

// ---- GDisplayString ------------------------------------------------------------

uint32_t GDisplayString::binaryStoreSize() const {
  // The 14 is four bytes of version, two of string id and four for each of the two texts besides
  // their characters.
  return MPersistentComponent::binaryStoreSize() + static_cast<uint32_t>(text_.size() + module_.size()) + 14;
}

void GDisplayString::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  // The module comes before the text, the id last.
  stream << kVersion << module_ << text_ << stringId_;
}

void GDisplayString::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  // All three are read before any is stored, so a failure cannot pair a new module with an old
  // string id.
  std::string module;
  std::string text;
  int16_t stringId = 0;
  stream >> module >> text >> stringId;
  if (stream.fail()) return;
  module_ = std::move(module);
  text_ = std::move(text);
  stringId_ = stringId;
}

bool GDisplayString::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || other->GetId() != GetId()) return false;
  auto* that = static_cast<const GDisplayString*>(other);
  return that->stringId_ == stringId_ && that->text_ == text_ && that->module_ == module_;
}

// ---- GDisplayStringAttribute ---------------------------------------------------

uint32_t GDisplayStringAttribute::binaryStoreSize() const {
  return GAttribute::binaryStoreSize() + display_.binaryStoreSize() + 4;
}

void GDisplayStringAttribute::saveGuts(RWvostream& stream) const {
  GAttribute::saveGuts(stream);
  stream << kVersion;
  // Written as an object of its own, not as plain fields, which is why restoreGuts must fetch it
  // through the object reader.
  RWWriteObject(stream, &display_);
}

void GDisplayStringAttribute::restoreGuts(RWvistream& stream) {
  GAttribute::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  // The record is read as an object of its own and copied into ours; the
  // reader frees the object it made (a direct call frees it here).
  GDisplayString* read = RWReadObjectAs<GDisplayString>(stream);
  if (read == nullptr) {
    // Only a null reference leaves the stream good; the record is required.
    stream.setFail();
    return;
  }
  // The copy has to come before the disposal below, which may free the object.
  if (stream.good()) display_ = *read;
  if (!RWReadInProgress(stream)) RWDisposeUnheld(read);
}

bool GDisplayStringAttribute::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || other->GetId() != GetId()) return false;
  // The record's own id counts too: two attributes with the same id and texts still differ when
  // their records' ids do.
  return display_.IsDeepEqual(&static_cast<const GDisplayStringAttribute*>(other)->display_);
}

void GDisplayStringAttribute::AssignFrom(GAttribute* other) {
  if (other == nullptr || other == this || !Differs(other)) return;
  AssignAttributePart(*other);
  // The record is copied whole, so later changes to the source do not show here.
  if (other->isA() == isA()) display_ = static_cast<const GDisplayStringAttribute*>(other)->display_;
}

uint16_t GDisplayStringAttribute::Accept(MAttributeVisitor&) { return 0; }
