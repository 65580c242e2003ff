// The palette of bitmaps and raster stages: an ordered list of colours.
//
// Indexes come from image data, so At never reads outside the list: an index
// at or beyond the count answers opaque black.
#pragma once

#include <cstdint>
#include <vector>

#include "core/colour.h"

class GPaletteTable : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GPaletteTable, MPersistentComponent, 553)

 public:
  // White then black.
  GPaletteTable();
  explicit GPaletteTable(const std::vector<GRGBColor>& colours);
  GPaletteTable(const GPaletteTable& other);
  GPaletteTable& operator=(const GPaletteTable& other);

  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  const GRGBColor& At(uint32_t index) const;
  uint32_t Count() const override { return static_cast<uint32_t>(entries_.size()); }
  // 1 when every entry has equal red, green and blue.
  int32_t IsGray() const;

  // The answer of At for an index outside the list.
  static const GRGBColor& OutOfRangeColour();

 private:
  static constexpr int32_t kVersion = 1;
  static constexpr size_t kGrowth = 64;

  void Append(GRGBColor* colour);

  std::vector<GCountedRef> entries_;
};
