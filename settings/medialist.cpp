/*
 * Keeps an ordered list of 16-bit codes with its key, and saves, restores, compares and searches
 * it. The two registered classes add just their own ways of appending, so this work happens in the
 * shared base. saveGuts and restoreGuts must agree on the order: base part, version, key, value,
 * count, codes.
 */
#include "settings/medialist.h"

#include "settings/settingsclasses.h"

PRN_REGISTER_CLASS(GOptMediaComposite);
PRN_REGISTER_CLASS(GBookletComposite);
PRN_REGISTER_SETTINGS_CLASS(GOptMediaComposite);
PRN_REGISTER_SETTINGS_CLASS(GBookletComposite);

uint32_t GCodeListAttribute::binaryStoreSize() const {
  // Twelve bytes hold version (4), key (2), value (2) and count (4), and each code takes 2 more:
  // three codes add 18 bytes to the base size.
  return GAttribute::binaryStoreSize() + 12 + 2 * static_cast<uint32_t>(entries_.size());
}

void GCodeListAttribute::saveGuts(RWvostream& stream) const {
  GAttribute::saveGuts(stream);
  stream << kVersion << key_ << value_ << static_cast<int32_t>(entries_.size());
  for (int16_t entry : entries_) stream << entry;
}

void GCodeListAttribute::restoreGuts(RWvistream& stream) {
  GAttribute::restoreGuts(stream);
  if (stream.fail()) return;
  int32_t version = 0;
  int16_t key = 0;
  int16_t value = 0;
  // Key and value are read whatever the version; a newer list is not.
  stream >> version >> key >> value;
  if (stream.fail()) return;
  key_ = key;
  value_ = value;
  if (version > kVersion) return;
  entries_.clear();
  int32_t count = 0;
  stream >> count;
  if (stream.fail()) return;
  // Checked before reserving, so a damaged count cannot force a huge allocation.
  if (count < 0 || static_cast<size_t>(count) > kMaxEntries || !stream.CheckCount(static_cast<uint64_t>(count), 2)) {
    stream.setFail();
    return;
  }
  entries_.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    int16_t entry = 0;
    stream >> entry;
    if (stream.fail()) return;
    entries_.push_back(entry);
  }
}

bool GCodeListAttribute::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || other->GetId() != GetId()) return false;
  auto* that = static_cast<const GCodeListAttribute*>(other);
  return that->key_ == key_ && that->entries_ == entries_;
}

uint16_t GCodeListAttribute::Accept(MAttributeVisitor&) { return 0; }

int16_t GCodeListAttribute::EntryAt(int16_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return -1;
  return entries_[static_cast<size_t>(index)];
}

bool GCodeListAttribute::Contains(int16_t code) const {
  for (int16_t entry : entries_)
    if (entry == code) return true;
  return false;
}

void GCodeListAttribute::AppendEntry(int16_t code) {
  // The limit of 32767 keeps EntryCount's cast to int16_t lossless and matches the one restoreGuts
  // enforces.
  if (entries_.size() < kMaxEntries) entries_.push_back(code);
}
