// A text with a 16-bit selection value: bin names, output-bin keywords and the
// like, looked up through association lists. Selections from 0x4000 up are the
// callers' custom entries.
#pragma once

#include <cstdint>
#include <string>

#include "core/component.h"

class GSelectionString : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GSelectionString, MPersistentComponent, 1008)

 public:
  GSelectionString() = default;
  GSelectionString(std::string text, int16_t selection, const int32_t& id = 0);
  GSelectionString(const GSelectionString& other) = default;
  GSelectionString& operator=(const GSelectionString& other) = default;

  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  const std::string& GetString() const { return text_; }
  int16_t GetSelection() const { return selection_; }

 private:
  static constexpr int32_t kVersion = 1;

  int16_t selection_ = 0;
  std::string text_;
};
