/*
 * Keeps an ordered list of colours behind counted references and lets callers look them up, test
 * them for gray, compare them and stream them. Copying a palette clones each colour, so two
 * palettes do not share entry objects. The constructors and restoreGuts add entries through
 * Append. The stream layout is the base part, a version, a count and then the colours, and
 * saveGuts, restoreGuts and binaryStoreSize have to agree on it.
 */
#include "core/palette.h"

#include <algorithm>

PRN_REGISTER_CLASS(GPaletteTable);

GPaletteTable::GPaletteTable() {
  entries_.reserve(kGrowth);
  Append(new GRGBColor(255, 255, 255, 255));
  Append(new GRGBColor(0, 0, 0, 255));
}

GPaletteTable::GPaletteTable(const std::vector<GRGBColor>& colours) {
  entries_.reserve(std::max(kGrowth, colours.size()));
  for (const GRGBColor& colour : colours) Append(new GRGBColor(colour));
}

GPaletteTable::GPaletteTable(const GPaletteTable& other) : MPersistentComponent(other) {
  entries_.reserve(std::max(kGrowth, other.entries_.size()));
  for (const GCountedRef& entry : other.entries_) Append(new GRGBColor(*entry.As<GRGBColor>()));
}

GPaletteTable& GPaletteTable::operator=(const GPaletteTable& other) {
  if (this == &other) return *this;
  MPersistentComponent::operator=(other);
  // The clones are built in a local vector and moved in last, so an allocation that throws
  // half-way leaves the old entries in place.
  std::vector<GCountedRef> entries;
  entries.reserve(std::max(kGrowth, other.entries_.size()));
  for (const GCountedRef& entry : other.entries_) entries.emplace_back(new GRGBColor(*entry.As<GRGBColor>()));
  entries_ = std::move(entries);
  return *this;
}

void GPaletteTable::Append(GRGBColor* colour) {
  // Capacity grows by a fixed 64 entries instead of the vector's own factor, for example from 64
  // to 128 when the 65th colour arrives.
  if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.capacity() + kGrowth);
  entries_.emplace_back(colour);
}

const GRGBColor& GPaletteTable::OutOfRangeColour() {
  static const GRGBColor black(0, 0, 0, 255);
  return black;
}

// The reference points into an entry held by the list, so do not keep it across an assignment or a
// restore.
const GRGBColor& GPaletteTable::At(uint32_t index) const {
  if (index >= entries_.size()) return OutOfRangeColour();
  return *entries_[index].As<GRGBColor>();
}

int32_t GPaletteTable::IsGray() const {
  for (const GCountedRef& entry : entries_) {
    auto* colour = entry.As<GRGBColor>();
    // Two comparisons are enough, as equality carries over from red to blue. Alpha is not looked
    // at, and an empty palette answers 1.
    if (colour->GetRed() != colour->GetGreen() || colour->GetGreen() != colour->GetBlue()) return 0;
  }
  return 1;
}

uint32_t GPaletteTable::binaryStoreSize() const {
  // The 8 bytes are the version and the count that saveGuts writes ahead of the entries.
  uint32_t size = MPersistentComponent::binaryStoreSize() + 8;
  for (const GCountedRef& entry : entries_) size += RWRecursiveStoreSize(entry.Get());
  return size;
}

void GPaletteTable::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << uint32_t{kVersion} << static_cast<uint32_t>(entries_.size());
  for (const GCountedRef& entry : entries_) RWWriteObject(stream, entry.Get());
}

void GPaletteTable::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  uint32_t count = 0;
  stream >> count;
  if (stream.fail() || !stream.CheckCount(count)) return;
  // The old entries go only after version and count have passed. A failure at a later entry leaves
  // the list holding the colours read so far.
  entries_.clear();
  for (uint32_t i = 0; i < count; ++i) {
    // Entries are colours; a null or any other class fails the restore.
    auto* colour = RWReadObjectAs<GRGBColor>(stream);
    if (colour == nullptr) {
      stream.setFail();
      return;
    }
    Append(colour);
  }
}

bool GPaletteTable::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  // The class check has to precede the static_cast below, which relies on it.
  if (other == nullptr || other->isA() != isA() || !MPersistentComponent::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GPaletteTable*>(other);
  if (that->entries_.size() != entries_.size()) return false;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i]->Differs(that->entries_[i].Get())) return false;
  }
  return true;
}
