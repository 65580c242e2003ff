// The description of one printer-resident font (ROM, disk, flash or DIMM):
// what the generators compare with a requested font, and the names and codes
// by which they select it. Made whole and never changed afterwards.
//
// Two stored versions are read: version 1 lacks the font id and location
// (both 0); any other version fails the stream rather than being misread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/component.h"

class GDeviceFontDescription : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GDeviceFontDescription, MPersistentComponent, 855)

 public:
  enum Location : int32_t { kInternal = 1, kDisk = 2, kFlash = 3, kOther = 4 };

  GDeviceFontDescription();
  GDeviceFontDescription(std::string faceName, std::string deviceFontName, int32_t defaultSymbolSet,
                         const std::vector<int32_t>& symbolSets, uint16_t weight, int32_t italic,
                         int32_t styleClass, int32_t flag, int32_t scalable, int16_t height, uint16_t fontId,
                         int32_t location);
  GDeviceFontDescription(const GDeviceFontDescription& other) = default;
  GDeviceFontDescription& operator=(const GDeviceFontDescription& other) = default;

  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  const std::string& GetFaceName() const { return faceName_; }
  const std::string& GetDeviceFontName() const { return deviceFontName_; }
  int32_t GetDefaultSymbolSet() const { return defaultSymbolSet_; }
  const std::vector<int32_t>& GetSymbolSets() const { return symbolSets_; }
  uint16_t GetWeight() const { return weight_; }
  int32_t GetItalic() const { return italic_; }
  int32_t GetStyleClass() const { return styleClass_; }
  int32_t GetFlag() const { return flag_; }
  int32_t GetScalable() const { return scalable_; }
  int16_t GetHeight() const { return height_; }
  uint16_t GetFontId() const { return fontId_; }
  int32_t GetLocation() const { return location_; }

 private:
  static constexpr int32_t kVersion = 2;
  static constexpr size_t kInitialSymbolSets = 64;

  std::string faceName_;
  std::string deviceFontName_;
  int32_t defaultSymbolSet_ = 0;
  std::vector<int32_t> symbolSets_;
  uint16_t weight_ = 0;
  int32_t italic_ = 0;
  int32_t styleClass_ = 0;
  int32_t flag_ = 0;
  int32_t scalable_ = 0;
  int16_t height_ = 0;
  uint16_t fontId_ = 0;
  int32_t location_ = 0;
};
