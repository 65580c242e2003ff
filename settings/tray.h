// An input tray of a paper-handling device.
//
// A tray carries its paper-source number, capacity and fill level (-1 when
// unknown), an optional loaded medium that it owns, and its shown name. The
// fill level is kept within the capacity: a full tray (level = capacity) is a
// valid state, and a percentage is taken of the capacity.
#pragma once

#include <cstdint>
#include <string>

#include "settings/media.h"
#include "settings/stringattribute.h"

// Fill-level rule shared by trays and bins: answers 1 and stores the level,
// or 0 and leaves it unchanged. Count form: 0 <= value <= capacity (capacity
// known). Percent form: 0 <= value <= 100 of a positive capacity.
int32_t ApplyFillLevel(int32_t capacity, int32_t value, bool isPercent, int32_t* level);

class GTray : public GAttribute {
  PRN_DECLARE_COMPONENT(GTray, GAttribute, 1001)

 public:
  static constexpr int32_t kVersion = 2;
  static constexpr int32_t kUnknown = -1;

  GTray() = default;
  GTray(const char* name, int16_t sourceCode, const int32_t& id);
  // Takes ownership of `media` (null allowed).
  GTray(int16_t stringId, const char* name, int16_t sourceCode, int32_t integer1, int32_t integer2, int32_t capacity,
        int32_t level, GMedia* media, const char* displayText, const char* resourceModule, const int32_t& id);
  // The copy owns a copy of the loaded media.
  GTray(const GTray& other);
  GTray& operator=(const GTray& other);

  uint32_t binaryStoreSize() const override;
  using GAttribute::restoreGuts;
  using GAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint16_t Accept(MAttributeVisitor& peripheral) override;
  // Also in the loaded media and the display string.
  void ClearSerialNumbers() override;

  const std::string& Name() const { return name_; }
  int16_t GetSourceCode() const { return sourceCode_; }
  int32_t GetInteger1() const { return integer1_; }
  int32_t GetInteger2() const { return integer2_; }
  int32_t GetCapacity() const { return capacity_; }
  int32_t GetLevel() const { return level_; }
  GMedia* GetMedia() const { return media_.As<GMedia>(); }
  const GDisplayString& DisplayString() const { return display_; }
  GDisplayString& DisplayString() { return display_; }

  void SetName(const char* name) { name_ = name != nullptr ? name : ""; }
  void SetSourceCode(int16_t code) { sourceCode_ = code; }
  void SetIntegers(int32_t integer1, int32_t integer2) {
    integer1_ = integer1;
    integer2_ = integer2;
  }
  void SetCapacity(int32_t capacity) { capacity_ = capacity; }
  // Takes ownership of the record and drops the previous one.
  void SetMedia(GMedia* media);
  // Hands the record to the caller and leaves none; null when there was none.
  GMedia* TakeMedia();
  // See ApplyFillLevel.
  int32_t SetLevel(int32_t value, bool isPercent);

 private:
  std::string name_;
  int16_t sourceCode_ = 0;
  int32_t integer1_ = 0;
  int32_t integer2_ = 0;
  int32_t capacity_ = kUnknown;
  int32_t level_ = kUnknown;
  GCountedPtr media_;
  GDisplayString display_;
};
