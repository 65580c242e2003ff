/*
 * Stores, restores and compares a record of two version words, three plain numbers and a list of
 * strings. Saving and restoring must agree on the order of the fields, and binaryStoreSize must be
 * kept in step with both. The string list keeps insertion order and allows duplicates, which is
 * why there are separate calls to remove the first match and all matches.
 */
#include "core/versioninfo.h"

#include <algorithm>

PRN_REGISTER_CLASS(GPMDVersionInfo);

GPMDVersionInfo::GPMDVersionInfo() { strings_.reserve(kInitialStrings); }

// The second word comes before the first here, while the stream holds the first word first; both
// have the same type, so the compiler does not notice a swap.
GPMDVersionInfo::GPMDVersionInfo(uint32_t versionWord2, uint32_t versionWord1, uint16_t wordField,
                                 const int32_t& id)
    : MPersistentComponent(id), versionWord2_(versionWord2), versionWord1_(versionWord1), wordField_(wordField) {
  strings_.reserve(kInitialStrings);
}

uint16_t GPMDVersionInfo::StepLow(uint32_t& word) {
  auto low = static_cast<uint16_t>(word & 0xFFFF);
  // 0x00010005 answers 5 and becomes 0x00010006; 0x0001FFFF stays, so the step never carries into
  // the high half.
  if (low != 0xFFFF) word = (word & 0xFFFF0000u) | static_cast<uint32_t>(low + 1);
  return low;
}

uint16_t GPMDVersionInfo::StepHigh(uint32_t& word) {
  auto high = static_cast<uint16_t>(word >> 16);
  // 0x00010005 answers 1 and becomes 0x00020000. At 0xFFFF the whole word stays, low half
  // included.
  if (high != 0xFFFF) word = static_cast<uint32_t>(high + 1) << 16;
  return high;
}

int32_t GPMDVersionInfo::IndexOfString(const std::string& text) const {
  auto found = std::find(strings_.begin(), strings_.end(), text);
  return found == strings_.end() ? -1 : static_cast<int32_t>(found - strings_.begin());
}

uint32_t GPMDVersionInfo::CountOfString(const std::string& text) const {
  return static_cast<uint32_t>(std::count(strings_.begin(), strings_.end(), text));
}

int32_t GPMDVersionInfo::RemoveString(const std::string& text) {
  auto found = std::find(strings_.begin(), strings_.end(), text);
  if (found == strings_.end()) return 0;
  strings_.erase(found);
  return 1;
}

uint32_t GPMDVersionInfo::RemoveAllOfString(const std::string& text) {
  auto end = std::remove(strings_.begin(), strings_.end(), text);
  auto removed = static_cast<uint32_t>(strings_.end() - end);
  strings_.erase(end, strings_.end());
  return removed;
}

uint32_t GPMDVersionInfo::binaryStoreSize() const {
  // The 26 bytes are the version, both words, both fields and the string count at 4 each, plus 2
  // for the 16-bit field. Each string adds a 4-byte length, so "ab" and an empty string add 6 and
  // 4.
  uint32_t size = MPersistentComponent::binaryStoreSize() + 26;
  for (const std::string& text : strings_) size += static_cast<uint32_t>(text.size()) + 4;
  return size;
}

void GPMDVersionInfo::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << uint32_t{kVersion} << versionWord1_ << versionWord2_ << wordField_ << field1_ << field2_
         << static_cast<uint32_t>(strings_.size());
  for (const std::string& text : strings_) stream << text;
}

void GPMDVersionInfo::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  // Read into locals first, so a failure up to the count leaves this class's members as they were.
  // A failure among the strings comes later and keeps those read so far.
  uint32_t word1 = 0, word2 = 0, field1 = 0, field2 = 0, count = 0;
  uint16_t wordField = 0;
  stream >> word1 >> word2 >> wordField >> field1 >> field2 >> count;
  if (stream.fail() || !stream.CheckCount(count)) return;
  versionWord1_ = word1;
  versionWord2_ = word2;
  wordField_ = wordField;
  field1_ = field1;
  field2_ = field2;
  strings_.clear();
  for (uint32_t i = 0; i < count && stream.good(); ++i) {
    std::string text;
    stream >> text;
    if (stream.good()) strings_.push_back(std::move(text));
  }
}

bool GPMDVersionInfo::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  // The class ids must match before the cast below is valid.
  if (other == nullptr || other->isA() != isA() || !MPersistentComponent::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GPMDVersionInfo*>(other);
  return that->versionWord1_ == versionWord1_ && that->versionWord2_ == versionWord2_ &&
         that->wordField_ == wordField_ && that->field1_ == field1_ && that->field2_ == field2_ &&
         that->strings_ == strings_;
}
