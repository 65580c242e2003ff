// The version record of the printer model data. Nothing in the driver acts on
// its values; it is kept so that a model file restores, compares and stores
// without loss. Each version word is a high and a low 16-bit half that step
// like a major and minor number and stop at 0xFFFF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/component.h"

class GPMDVersionInfo : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GPMDVersionInfo, MPersistentComponent, 1051)

 public:
  GPMDVersionInfo();
  GPMDVersionInfo(uint32_t versionWord2, uint32_t versionWord1, uint16_t wordField, const int32_t& id = 0);
  GPMDVersionInfo(const GPMDVersionInfo& other) = default;
  GPMDVersionInfo& operator=(const GPMDVersionInfo& other) = default;

  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  uint32_t GetVersionWord1() const { return versionWord1_; }
  uint32_t GetVersionWord2() const { return versionWord2_; }
  uint16_t GetWordField() const { return wordField_; }
  uint32_t GetField1() const { return field1_; }
  uint32_t GetField2() const { return field2_; }
  void SetField1(uint32_t value) { field1_ = value; }
  void SetField2(uint32_t value) { field2_ = value; }

  // Each answers the old half; a half at 0xFFFF stays. Stepping the high half
  // clears the low half.
  uint16_t StepVersion1Low() { return StepLow(versionWord1_); }
  uint16_t StepVersion1High() { return StepHigh(versionWord1_); }
  uint16_t StepVersion2Low() { return StepLow(versionWord2_); }
  uint16_t StepVersion2High() { return StepHigh(versionWord2_); }

  const std::vector<std::string>& GetStrings() const { return strings_; }
  void AddString(const std::string& text) { strings_.push_back(text); }
  void ClearStrings() { strings_.clear(); }
  // Index of the first equal string, or -1.
  int32_t IndexOfString(const std::string& text) const;
  uint32_t CountOfString(const std::string& text) const;
  // 1 when the first equal string was removed, else 0.
  int32_t RemoveString(const std::string& text);
  // Removes every equal string; answers how many.
  uint32_t RemoveAllOfString(const std::string& text);

 private:
  static constexpr int32_t kVersion = 1;
  static constexpr size_t kInitialStrings = 64;

  static uint16_t StepLow(uint32_t& word);
  static uint16_t StepHigh(uint32_t& word);

  uint32_t versionWord2_ = 0;
  uint32_t versionWord1_ = 0;
  uint16_t wordField_ = 1;
  uint32_t field1_ = 0;
  uint32_t field2_ = 0;
  std::vector<std::string> strings_;
};
