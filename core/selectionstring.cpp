/*
 * Saves and restores a text with its 16-bit selection, the base component's data going first in
 * both directions, and compares two such objects by value.
 */
#include "core/selectionstring.h"

#include <utility>

PRN_REGISTER_CLASS(GSelectionString);

GSelectionString::GSelectionString(std::string text, int16_t selection, const int32_t& id)
    : MPersistentComponent(id), selection_(selection), text_(std::move(text)) {}

uint32_t GSelectionString::binaryStoreSize() const {
  return MPersistentComponent::binaryStoreSize() + 10 + static_cast<uint32_t>(text_.size());
}

void GSelectionString::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << uint32_t{kVersion} << text_ << selection_;
}

void GSelectionString::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  // Both values are read into locals first, so a stream that fails midway leaves the old text and
  // selection in place.
  std::string text;
  int16_t selection = 0;
  stream >> text >> selection;
  if (stream.fail()) return;
  text_ = std::move(text);
  selection_ = selection;
}

bool GSelectionString::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  // The class check must come before the static_cast below, which is valid only for the same
  // class.
  if (other == nullptr || other->isA() != isA() || !MPersistentComponent::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GSelectionString*>(other);
  return that->selection_ == selection_ && that->text_ == text_;
}
