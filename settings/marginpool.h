// Printable margins of custom paper sizes: node 959 of the device
// configuration. Each record holds one rectangle per orientation (0, 90, 180,
// 270 degrees), each the left, top, right and bottom margin in micrometres;
// the custom-media builder uses record 0.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/component.h"

struct MarginRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool operator==(const MarginRect&) const = default;
};

struct MarginRecord {
  // Orientation 0, 90, 180, 270.
  std::array<MarginRect, 4> rects{};
  bool operator==(const MarginRecord&) const = default;
};

class GMarginPool : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GMarginPool, MPersistentComponent, 1014)

 public:
  static constexpr int32_t kVersion = 1;
  static constexpr uint32_t kRecordBytes = 64;
  // A model needs a handful of records; a stored count beyond this is damage.
  static constexpr uint32_t kMaxRecords = 1024;

  GMarginPool() = default;
  explicit GMarginPool(const int32_t& id) : MPersistentComponent(id) {}
  GMarginPool(const GMarginPool& other) = default;
  GMarginPool& operator=(const GMarginPool& other) = default;

  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  // Same class, id and records.
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  // Appends a copy and answers its index; -1 for a null record or a full pool.
  int32_t Add(const MarginRecord* record);
  // The record, or null when the index is out of range.
  const MarginRecord* GetRecord(uint32_t index) const;
  uint32_t GetCount() const { return static_cast<uint32_t>(records_.size()); }

 private:
  std::vector<MarginRecord> records_;
};
