// Code lists of the capability records: for one key, the 16-bit codes allowed
// with it. GOptMediaComposite (under 978) lists the paper keys an output device
// accepts; GBookletComposite (under 909) lists the booklet layouts allowed on
// a paper key. Only the interface library's option rules interpret them.
//
// Both share one layout (key, a second carried value, the codes in order),
// kept in GCodeListAttribute. They are configuration leaves: no peripheral
// visits them, and Accept answers success so that a visit of a tree holding
// them never reads as a failure.
#pragma once

#include <cstdint>
#include <vector>

#include "settings/attribute.h"

class GCodeListAttribute : public GAttribute {
 public:
  static constexpr int32_t kVersion = 2;
  // Entries are addressed by 16-bit indexes.
  static constexpr size_t kMaxEntries = 0x7FFF;

  uint32_t binaryStoreSize() const override;
  using GAttribute::restoreGuts;
  using GAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  // Same class, id, key and entries in order; the carried value is not compared.
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  // The entries are not components.
  MComponentIterator* CreateIterator() override { return nullptr; }
  uint16_t Accept(MAttributeVisitor& peripheral) override;

  int16_t Key() const { return key_; }
  int16_t Value() const { return value_; }
  int16_t EntryCount() const { return static_cast<int16_t>(entries_.size()); }
  // The entry at `index`, or -1 outside the list.
  int16_t EntryAt(int16_t index) const;
  const std::vector<int16_t>& Entries() const { return entries_; }
  // Whether the code is listed (what the option rules ask of a list).
  bool Contains(int16_t code) const;

 protected:
  GCodeListAttribute() = default;
  GCodeListAttribute(int16_t key, int16_t value) : value_(value), key_(key) {}
  GCodeListAttribute(const GCodeListAttribute& other) = default;
  GCodeListAttribute& operator=(const GCodeListAttribute& other) = default;

  // Appends at the end; a full list ignores further codes.
  void AppendEntry(int16_t code);

 private:
  int16_t value_ = 0;
  int16_t key_ = 0;
  std::vector<int16_t> entries_;
};

class GOptMediaComposite : public GCodeListAttribute {
  PRN_DECLARE_COMPONENT(GOptMediaComposite, GCodeListAttribute, 796)

 public:
  GOptMediaComposite() = default;
  GOptMediaComposite(int16_t key, int16_t value) : GCodeListAttribute(key, value) {}

  void Append(int16_t code) { AppendEntry(code); }
};

class GBookletComposite : public GCodeListAttribute {
  PRN_DECLARE_COMPONENT(GBookletComposite, GCodeListAttribute, 794)

 public:
  GBookletComposite() = default;
  GBookletComposite(int16_t key, int16_t value) : GCodeListAttribute(key, value) {}

  void AppendPair(int16_t first, int16_t second) {
    AppendEntry(first);
    AppendEntry(second);
  }
};
