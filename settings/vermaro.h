// Vermaro colour settings grids: colour-rendering choices per kind of object
// (rows 0 text, 1 graphics, 2 photo; row 3 the whole page), as settings node
// 295. The printer model picks one of three generations:
//   GVermaroAttribute              colour map and halftone per row;
//   GVermaroEnhancedAttribute      neutral grays and halftone per row, one edge
//                                  control and one sRGB choice for the page;
//   GVermaroEnhancedAttributeVer2  neutral grays, halftone and sRGB per row,
//                                  one edge control.
// Values are the option numbers of the colour-control attributes.
//
// The enhanced grids reuse the basic grid's class for its protocol but not its
// cells: each class's GetSetting/SetSetting address its own cells, the basic
// cells of an enhanced grid stay zero and unused, and no grid is a kind of
// another. Every cell starts at zero. Row 3 of the per-row arrays of the
// enhanced grids is a real cell: zero unless set, copied with the grid, not
// stored. The tree readers check the grid's class and answer 0xFFFF for a
// grid of another generation instead of reading another layout.
#pragma once

#include <array>
#include <cstdint>

#include "settings/attribute.h"

enum VermaroRow : int16_t { kVermaroText = 0, kVermaroGraphics = 1, kVermaroPhoto = 2, kVermaroPage = 3 };

// Grid kinds as the colour-control filter and the generators name them.
enum VermaroGridKind : uint8_t { kVermaroBasicGrid = 1, kVermaroEnhancedGrid = 3, kVermaroVer2Grid = 4 };

inline constexpr uint16_t kVermaroNotFound = 0xFFFF;

class GVermaroAttribute : public GAttribute {
  PRN_DECLARE_COMPONENT(GVermaroAttribute, GAttribute, 792)

 public:
  static constexpr int32_t kVersion = 1;

  // Every value 0; the class factory's restore fills them.
  GVermaroAttribute() = default;
  explicit GVermaroAttribute(const int32_t& id);
  GVermaroAttribute(const int32_t& id, uint8_t colorMapText, uint8_t halftoneText, uint8_t colorMapGraphics,
                    uint8_t halftoneGraphics, uint8_t colorMapPhoto, uint8_t halftonePhoto);
  GVermaroAttribute(const GVermaroAttribute& other) = default;
  GVermaroAttribute& operator=(const GVermaroAttribute& other) = default;

  uint32_t binaryStoreSize() const override;
  using GAttribute::restoreGuts;
  using GAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  // Settings only: visits nothing and answers success.
  uint16_t Accept(MAttributeVisitor& peripheral) override;

  // Columns 0 colour map, 1 halftone, 2 accepted without a cell; rows 0-2.
  // 1 on success, 0 for a refused cell.
  virtual int32_t GetSetting(int16_t row, int16_t column, uint8_t* value) const;
  virtual int32_t SetSetting(int16_t row, int16_t column, uint8_t value);

  // Same class and the same values.
  bool SameSettings(const GVermaroAttribute& other) const;
  // Copies the values of a grid of the same class; false for another class.
  bool CopySettings(const GVermaroAttribute& other);

 protected:
  // Generation-specific value comparison and copy, for grids of one class.
  virtual bool SameValues(const GVermaroAttribute& other) const;
  virtual void CopyValues(const GVermaroAttribute& other);

 private:
  std::array<uint8_t, 3> colorMap_{};
  std::array<uint8_t, 3> halftone_{};
};

class GVermaroEnhancedAttribute : public GVermaroAttribute {
 public:
  static constexpr RWClassID kClassId = 797;
  static constexpr int32_t kVersion = 1;

  GVermaroEnhancedAttribute() = default;
  explicit GVermaroEnhancedAttribute(const int32_t& id);
  GVermaroEnhancedAttribute(const int32_t& id, uint8_t neutralGraysText, uint8_t halftoneText,
                            uint8_t neutralGraysGraphics, uint8_t halftoneGraphics, uint8_t neutralGraysPhoto,
                            uint8_t halftonePhoto, uint8_t edgeControl, uint8_t srgbColor);
  GVermaroEnhancedAttribute(const GVermaroEnhancedAttribute& other) = default;
  GVermaroEnhancedAttribute& operator=(const GVermaroEnhancedAttribute& other) = default;

  RWCollectable* newSpecies() const override { return new GVermaroEnhancedAttribute; }
  RWCollectable* copy() const override { return new GVermaroEnhancedAttribute(*this); }
  RWClassID isA() const override { return kClassId; }
  // Not a kind of the basic grid.
  bool IsKindOf(RWClassID id) const override { return id == kClassId || GAttribute::IsKindOf(id); }
  uint32_t binaryStoreSize() const override;
  using GAttribute::restoreGuts;
  using GAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;

  // Columns 0 neutral grays, 1 halftone (rows 0-3), 2 edge control and
  // 3 sRGB (the page's; the row is not used), 4 accepted without a cell.
  int32_t GetSetting(int16_t row, int16_t column, uint8_t* value) const override;
  int32_t SetSetting(int16_t row, int16_t column, uint8_t value) override;

 protected:
  bool SameValues(const GVermaroAttribute& other) const override;
  void CopyValues(const GVermaroAttribute& other) override;

 private:
  std::array<uint8_t, 4> neutralGrays_{};
  std::array<uint8_t, 4> halftone_{};
  uint8_t edgeControl_ = 0;
  uint8_t srgbColor_ = 0;
};

class GVermaroEnhancedAttributeVer2 : public GVermaroAttribute {
 public:
  static constexpr RWClassID kClassId = 1201;
  static constexpr int32_t kVersion = 1;

  GVermaroEnhancedAttributeVer2() = default;
  explicit GVermaroEnhancedAttributeVer2(const int32_t& id);
  GVermaroEnhancedAttributeVer2(const int32_t& id, uint8_t neutralGraysText, uint8_t halftoneText, uint8_t srgbText,
                                uint8_t neutralGraysGraphics, uint8_t halftoneGraphics, uint8_t srgbGraphics,
                                uint8_t neutralGraysPhoto, uint8_t halftonePhoto, uint8_t srgbPhoto,
                                uint8_t edgeControl);
  GVermaroEnhancedAttributeVer2(const GVermaroEnhancedAttributeVer2& other) = default;
  GVermaroEnhancedAttributeVer2& operator=(const GVermaroEnhancedAttributeVer2& other) = default;

  RWCollectable* newSpecies() const override { return new GVermaroEnhancedAttributeVer2; }
  RWCollectable* copy() const override { return new GVermaroEnhancedAttributeVer2(*this); }
  RWClassID isA() const override { return kClassId; }
  bool IsKindOf(RWClassID id) const override { return id == kClassId || GAttribute::IsKindOf(id); }
  uint32_t binaryStoreSize() const override;
  using GAttribute::restoreGuts;
  using GAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;

  // Columns 0 neutral grays, 1 halftone, 3 sRGB (rows 0-3), 2 edge control
  // (the row is not used), 4 accepted without a cell.
  int32_t GetSetting(int16_t row, int16_t column, uint8_t* value) const override;
  int32_t SetSetting(int16_t row, int16_t column, uint8_t value) override;

 protected:
  bool SameValues(const GVermaroAttribute& other) const override;
  void CopyValues(const GVermaroAttribute& other) override;

 private:
  std::array<uint8_t, 4> neutralGrays_{};
  std::array<uint8_t, 4> halftone_{};
  std::array<uint8_t, 4> srgbColor_{};
  uint8_t edgeControl_ = 0;
};

// Readers of node 295 of a settings tree: the cell as an unsigned value, or
// kVermaroNotFound when the node is missing, of another grid class, or the
// cell is refused.
uint16_t ReadVermaroSetting(int16_t row, int16_t column, MPersistentComponent* tree);
uint16_t ReadEnhancedSetting(int16_t row, int16_t column, MPersistentComponent* tree);
uint16_t ReadVer2Setting(int16_t row, int16_t column, MPersistentComponent* tree);

// Per-value readers. `kind` chooses the grid: kVermaroEnhancedGrid, anything
// else the version-2 grid.
uint16_t ReadVermaroColorMap(VermaroRow row, MPersistentComponent* tree);
uint16_t ReadVermaroBasicHalftone(VermaroRow row, MPersistentComponent* tree);
uint16_t ReadVermaroNeutralGrays(VermaroRow row, MPersistentComponent* tree, uint8_t kind);
uint16_t ReadVermaroHalftone(VermaroRow row, MPersistentComponent* tree, uint8_t kind);
uint16_t ReadVermaroEdgeControl(MPersistentComponent* tree, uint8_t kind);
uint16_t ReadVermaroPageSRGB(MPersistentComponent* tree);
uint16_t ReadVermaroSRGB(VermaroRow row, MPersistentComponent* tree);
