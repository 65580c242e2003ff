// An output bin of a paper-handling device. The stacking value tells the
// manual-duplex filter how the bin stacks pages (1 differs from all others);
// the other integers are carried, compared and stored only.
#pragma once

#include <cstdint>
#include <string>

#include "settings/stringattribute.h"

class GBin : public GAttribute {
  PRN_DECLARE_COMPONENT(GBin, GAttribute, 1009)

 public:
  static constexpr int32_t kVersion = 2;
  static constexpr int32_t kUnknown = -1;

  GBin() = default;
  GBin(const char* name, int16_t binCode, const int32_t& id);
  GBin(int16_t stringId, const char* name, int16_t binCode, int32_t integer1, int32_t integer2, int32_t capacity,
       int32_t level, int32_t stacking, int32_t lastInteger, const char* displayText, const char* resourceModule,
       const int32_t& id);
  GBin(const GBin& other) = default;
  GBin& operator=(const GBin& other) = default;

  uint32_t binaryStoreSize() const override;
  using GAttribute::restoreGuts;
  using GAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  // A configuration leaf: visits nothing and answers success.
  uint16_t Accept(MAttributeVisitor& peripheral) override;
  // Also in the display string.
  void ClearSerialNumbers() override;

  const std::string& Name() const { return name_; }
  int16_t GetBinCode() const { return binCode_; }
  int32_t GetInteger1() const { return integer1_; }
  int32_t GetInteger2() const { return integer2_; }
  int32_t GetCapacity() const { return capacity_; }
  int32_t GetLevel() const { return level_; }
  int32_t GetStacking() const { return stacking_; }
  int32_t GetLastInteger() const { return lastInteger_; }
  const GDisplayString& DisplayString() const { return display_; }
  GDisplayString& DisplayString() { return display_; }

  void SetName(const char* name) { name_ = name != nullptr ? name : ""; }
  void SetBinCode(int16_t code) { binCode_ = code; }
  void SetIntegers(int32_t integer1, int32_t integer2) {
    integer1_ = integer1;
    integer2_ = integer2;
  }
  void SetCapacity(int32_t capacity) { capacity_ = capacity; }
  void SetStacking(int32_t stacking) { stacking_ = stacking; }
  void SetLastInteger(int32_t value) { lastInteger_ = value; }
  // The fill-level rule of trays (ApplyFillLevel).
  int32_t SetLevel(int32_t value, bool isPercent);

 private:
  std::string name_;
  int16_t binCode_ = 0;
  int32_t integer1_ = 0;
  int32_t integer2_ = 0;
  int32_t capacity_ = kUnknown;
  int32_t level_ = kUnknown;
  int32_t stacking_ = 0;
  int32_t lastInteger_ = 0;
  GDisplayString display_;
};
