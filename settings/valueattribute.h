// Single-value settings: a 16-bit value (the reader used by nearly every
// consumer of settings) and a 32-bit value.
#pragma once

#include <cstdint>

#include "settings/attribute.h"

class GValueAttribute : public GAttribute {
  PRN_DECLARE_COMPONENT(GValueAttribute, GAttribute, 763)

 public:
  static constexpr int32_t kVersion = 1;

  GValueAttribute() = default;
  GValueAttribute(int16_t value, const int32_t& id) : GAttribute(id), value_(value) {}

  uint32_t binaryStoreSize() const override;
  using GAttribute::restoreGuts;
  using GAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  void AssignFrom(GAttribute* other) override;
  uint16_t Accept(MAttributeVisitor& peripheral) override;

  int16_t GetValue() const { return value_; }
  int16_t SetValue(int16_t value) { return value_ = value; }
  // Stores 1 for any non-zero flag, else 0.
  void SetFlag(int flag) { value_ = flag != 0 ? 1 : 0; }
  bool IsSet() const { return value_ != 0; }

 private:
  int16_t value_ = 0;
};

class GValue32Attribute : public GAttribute {
  PRN_DECLARE_COMPONENT(GValue32Attribute, GAttribute, 789)

 public:
  static constexpr int32_t kVersion = 1;

  GValue32Attribute() = default;
  GValue32Attribute(int32_t value, const int32_t& id) : GAttribute(id), value_(value) {}

  uint32_t binaryStoreSize() const override;
  using GAttribute::restoreGuts;
  using GAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  void AssignFrom(GAttribute* other) override;
  // Not applied to peripherals: answers 0 without a visit.
  uint16_t Accept(MAttributeVisitor& peripheral) override;

  int32_t GetValue() const { return value_; }
  int32_t SetValue(int32_t value) { return value_ = value; }

 private:
  int32_t value_ = 0;
};

// The value attribute of that id below `tree` (searched as FindById does);
// null for no tree, no such node or a node of another class.
GValueAttribute* FindValueAttribute(const MPersistentComponent* tree, int32_t id);
// Its value, or `fallback` when there is none.
int16_t FindValueOr(const MPersistentComponent* tree, int32_t id, int16_t fallback);
