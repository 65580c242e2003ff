/*
 * Holds three generations of a grid of byte-sized colour settings and the functions that read
 * single cells from a settings tree. The basic class supplies the shared comparison and copy entry
 * points, which check the class and then call virtual SameValues or CopyValues on the cells of the
 * actual generation. Saving writes the attribute part, a version and the cells as 16-bit numbers;
 * restoring must list the cells in the same order. The tree readers go through ReadCell, which
 * finds the node, insists on the exact class and turns a refusal into kVermaroNotFound.
 */
#include "settings/vermaro.h"

#include "settings/attrids.h"
#include "settings/devicemodelids.h"
#include "settings/settingsclasses.h"

PRN_REGISTER_CLASS(GVermaroAttribute);
PRN_REGISTER_CLASS(GVermaroEnhancedAttribute);
PRN_REGISTER_CLASS(GVermaroEnhancedAttributeVer2);
PRN_REGISTER_SETTINGS_CLASS(GVermaroAttribute);
PRN_REGISTER_SETTINGS_CLASS(GVermaroEnhancedAttribute);
PRN_REGISTER_SETTINGS_CLASS(GVermaroEnhancedAttributeVer2);

namespace {

// Cells are stored as 16-bit numbers and read back into bytes.
void Put(RWvostream& stream, uint8_t value) { stream << static_cast<uint16_t>(value); }

// Reads all N numbers before touching a cell, so a stream that fails midway leaves the whole grid
// unchanged. The order of the pointers must match the order of the Put calls in saveGuts.
// Narrowing keeps the low eight bits: a stored 300 would become 44.
template <size_t N>
bool Get(RWvistream& stream, std::array<uint8_t*, N> cells) {
  std::array<uint16_t, N> read{};
  for (uint16_t& value : read) stream >> value;
  if (stream.fail()) return false;
  for (size_t i = 0; i < N; ++i) *cells[i] = static_cast<uint8_t>(read[i]);
  return true;
}

// These two checks guard the array indexing: the basic grid has three elements per column, the
// enhanced grids four. Rows are signed, so negative ones must be refused as well.
bool PerKindRow(int16_t row) { return row >= 0 && row <= 2; }
bool AnyRow(int16_t row) { return row >= 0 && row <= 3; }

// The 295 node when it is exactly of `classId`.
template <typename Grid>
const Grid* GridOf(MPersistentComponent* tree) {
  if (tree == nullptr) return nullptr;
  MPersistentComponent* node = tree->FindById(AttributeId::VermaroTable);
  // The enhanced grids derive from GVermaroAttribute in C++, so the cast alone would let them pass
  // as basic ones. Their overridden GetSetting would then answer column 0 with neutral grays where
  // the caller expects a colour map.
  if (node == nullptr || node->isA() != Grid::kClassId) return nullptr;
  return static_cast<const Grid*>(node);
}

template <typename Grid>
uint16_t ReadCell(int16_t row, int16_t column, MPersistentComponent* tree) {
  const Grid* grid = GridOf<Grid>(tree);
  // Must start at 0, because GetSetting answers 1 without writing for a column that has no cell;
  // such a column therefore reads as 0. Real cells give 0 to 255 and cannot be mistaken for
  // kVermaroNotFound.
  uint8_t value = 0;
  if (grid == nullptr || grid->GetSetting(row, column, &value) == 0) return kVermaroNotFound;
  return value;
}

}  // namespace

// ---- GVermaroAttribute -----------------------------------------------------------

GVermaroAttribute::GVermaroAttribute(const int32_t& id) : GAttribute(id), halftone_{40, 50, 62} {
  // The id also selects the colour-map defaults: each is one higher for AlternateVermaroGrid, for
  // example 16 instead of 15 for text. The halftones are 40, 50 and 62 either way.
  colorMap_ = id == DeviceModelId::AlternateVermaroGrid ? std::array<uint8_t, 3>{16, 22, 32}
                                                         : std::array<uint8_t, 3>{15, 21, 31};
}

// Arguments come in pairs per row, while the members are arrays per column, so the initialisers
// regroup them.
GVermaroAttribute::GVermaroAttribute(const int32_t& id, uint8_t colorMapText, uint8_t halftoneText,
                                     uint8_t colorMapGraphics, uint8_t halftoneGraphics, uint8_t colorMapPhoto,
                                     uint8_t halftonePhoto)
    : GAttribute(id),
      colorMap_{colorMapText, colorMapGraphics, colorMapPhoto},
      halftone_{halftoneText, halftoneGraphics, halftonePhoto} {}

// Four bytes of version and six cells of two bytes: 4 + 6 * 2 = 16. Keep this in step with
// saveGuts.
uint32_t GVermaroAttribute::binaryStoreSize() const { return GAttribute::binaryStoreSize() + 16; }

void GVermaroAttribute::saveGuts(RWvostream& stream) const {
  GAttribute::saveGuts(stream);
  stream << kVersion;
  for (size_t row = 0; row < 3; ++row) {
    Put(stream, colorMap_[row]);
    Put(stream, halftone_[row]);
  }
}

void GVermaroAttribute::restoreGuts(RWvistream& stream) {
  GAttribute::restoreGuts(stream);
  // On a failed stream or a refused version the cells keep their present values.
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  Get<6>(stream, {&colorMap_[0], &halftone_[0], &colorMap_[1], &halftone_[1], &colorMap_[2], &halftone_[2]});
}

// Also serves the enhanced grids, which do not override it. The isA test has to come before
// SameValues, whose overrides cast without checking.
bool GVermaroAttribute::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || !GAttribute::IsDeepEqual(other)) return false;
  return SameValues(*static_cast<const GVermaroAttribute*>(other));
}

uint16_t GVermaroAttribute::Accept(MAttributeVisitor&) { return 0; }

int32_t GVermaroAttribute::GetSetting(int16_t row, int16_t column, uint8_t* value) const {
  if (!PerKindRow(row)) return 0;
  switch (column) {
    case 0: *value = colorMap_[row]; return 1;
    case 1: *value = halftone_[row]; return 1;
    // Succeeds but leaves *value untouched, so callers should initialise it beforehand.
    case 2: return 1;
    default: return 0;
  }
}

int32_t GVermaroAttribute::SetSetting(int16_t row, int16_t column, uint8_t value) {
  if (!PerKindRow(row)) return 0;
  switch (column) {
    case 0: colorMap_[row] = value; return 1;
    case 1: halftone_[row] = value; return 1;
    // Reports success although the value is dropped, matching column 2 of GetSetting.
    case 2: return 1;
    default: return 0;
  }
}

// Unlike IsDeepEqual, this leaves the attribute part out of the comparison.
bool GVermaroAttribute::SameSettings(const GVermaroAttribute& other) const {
  return other.isA() == isA() && SameValues(other);
}

// Only cells are copied; the id and the rest of the attribute part stay this grid's own. The class
// test protects the unchecked cast in the CopyValues overrides.
bool GVermaroAttribute::CopySettings(const GVermaroAttribute& other) {
  if (other.isA() != isA()) return false;
  CopyValues(other);
  return true;
}

bool GVermaroAttribute::SameValues(const GVermaroAttribute& other) const {
  return colorMap_ == other.colorMap_ && halftone_ == other.halftone_;
}

void GVermaroAttribute::CopyValues(const GVermaroAttribute& other) {
  colorMap_ = other.colorMap_;
  halftone_ = other.halftone_;
}

// ---- GVermaroEnhancedAttribute --------------------------------------------------

GVermaroEnhancedAttribute::GVermaroEnhancedAttribute(const int32_t& id)
    : GVermaroEnhancedAttribute(id, 70, 41, 80, 51, 91, 61, 95, 98) {}

// The defaults above regroup to neutral grays {70, 80, 91, 0} and halftones {41, 51, 61, 0}, with
// edge control 95 and sRGB 98. The last array element is row 3, the page.
GVermaroEnhancedAttribute::GVermaroEnhancedAttribute(const int32_t& id, uint8_t neutralGraysText,
                                                     uint8_t halftoneText, uint8_t neutralGraysGraphics,
                                                     uint8_t halftoneGraphics, uint8_t neutralGraysPhoto,
                                                     uint8_t halftonePhoto, uint8_t edgeControl, uint8_t srgbColor)
    : neutralGrays_{neutralGraysText, neutralGraysGraphics, neutralGraysPhoto, 0},
      halftone_{halftoneText, halftoneGraphics, halftonePhoto, 0},
      edgeControl_(edgeControl),
      srgbColor_(srgbColor) {
  // The id is set here because the base is default-constructed; the base constructor taking an id
  // would fill the basic cells with its own defaults.
  SetId(id);
}

// Version plus eight cells: 4 + 8 * 2 = 20.
uint32_t GVermaroEnhancedAttribute::binaryStoreSize() const { return GAttribute::binaryStoreSize() + 20; }

void GVermaroEnhancedAttribute::saveGuts(RWvostream& stream) const {
  // The basic grid's cells are not part of this layout.
  GAttribute::saveGuts(stream);
  stream << kVersion;
  // Stops before row 3, which is not part of the stored layout.
  for (size_t row = 0; row < 3; ++row) {
    Put(stream, neutralGrays_[row]);
    Put(stream, halftone_[row]);
  }
  Put(stream, edgeControl_);
  Put(stream, srgbColor_);
}

void GVermaroEnhancedAttribute::restoreGuts(RWvistream& stream) {
  // Calls GAttribute directly, as saveGuts does; the basic grid's restoreGuts would consume a
  // version and six cells that were not written.
  GAttribute::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  // Row 3 is not among these cells, so it keeps whatever it held before the restore.
  Get<8>(stream, {&neutralGrays_[0], &halftone_[0], &neutralGrays_[1], &halftone_[1], &neutralGrays_[2],
                  &halftone_[2], &edgeControl_, &srgbColor_});
}

int32_t GVermaroEnhancedAttribute::GetSetting(int16_t row, int16_t column, uint8_t* value) const {
  // The row is checked even for the page-wide columns: row 4 with column 2 is refused, while rows
  // 0 to 3 all give the same edge control.
  if (!AnyRow(row)) return 0;
  switch (column) {
    case 0: *value = neutralGrays_[row]; return 1;
    case 1: *value = halftone_[row]; return 1;
    case 2: *value = edgeControl_; return 1;
    case 3: *value = srgbColor_; return 1;
    case 4: return 1;
    default: return 0;
  }
}

int32_t GVermaroEnhancedAttribute::SetSetting(int16_t row, int16_t column, uint8_t value) {
  if (!AnyRow(row)) return 0;
  switch (column) {
    case 0: neutralGrays_[row] = value; return 1;
    case 1: halftone_[row] = value; return 1;
    // Changes the value for the whole page, whichever valid row was passed.
    case 2: edgeControl_ = value; return 1;
    case 3: srgbColor_ = value; return 1;
    case 4: return 1;
    default: return 0;
  }
}

// Compares what saveGuts stores, so grids that differ only in row 3 count as equal. Callers must
// have matched the classes first.
bool GVermaroEnhancedAttribute::SameValues(const GVermaroAttribute& other) const {
  auto& that = static_cast<const GVermaroEnhancedAttribute&>(other);
  for (size_t row = 0; row < 3; ++row)
    if (neutralGrays_[row] != that.neutralGrays_[row] || halftone_[row] != that.halftone_[row]) return false;
  return edgeControl_ == that.edgeControl_ && srgbColor_ == that.srgbColor_;
}

void GVermaroEnhancedAttribute::CopyValues(const GVermaroAttribute& other) {
  auto& that = static_cast<const GVermaroEnhancedAttribute&>(other);
  // Whole arrays are assigned, so row 3 is copied too, although SameValues ignores it.
  neutralGrays_ = that.neutralGrays_;
  halftone_ = that.halftone_;
  edgeControl_ = that.edgeControl_;
  srgbColor_ = that.srgbColor_;
}

// ---- GVermaroEnhancedAttributeVer2 ----------------------------------------------

GVermaroEnhancedAttributeVer2::GVermaroEnhancedAttributeVer2(const int32_t& id)
    : GVermaroEnhancedAttributeVer2(id, 70, 41, 100, 80, 51, 103, 91, 61, 106, 95) {}

// Arguments run in threes per row, with edge control last. The defaults above give sRGB {100, 103,
// 106, 0} and edge control 95.
GVermaroEnhancedAttributeVer2::GVermaroEnhancedAttributeVer2(
    const int32_t& id, uint8_t neutralGraysText, uint8_t halftoneText, uint8_t srgbText, uint8_t neutralGraysGraphics,
    uint8_t halftoneGraphics, uint8_t srgbGraphics, uint8_t neutralGraysPhoto, uint8_t halftonePhoto,
    uint8_t srgbPhoto, uint8_t edgeControl)
    : neutralGrays_{neutralGraysText, neutralGraysGraphics, neutralGraysPhoto, 0},
      halftone_{halftoneText, halftoneGraphics, halftonePhoto, 0},
      srgbColor_{srgbText, srgbGraphics, srgbPhoto, 0},
      edgeControl_(edgeControl) {
  SetId(id);
}

// Version plus ten cells: 4 + 10 * 2 = 24.
uint32_t GVermaroEnhancedAttributeVer2::binaryStoreSize() const { return GAttribute::binaryStoreSize() + 24; }

void GVermaroEnhancedAttributeVer2::saveGuts(RWvostream& stream) const {
  GAttribute::saveGuts(stream);
  stream << kVersion;
  // Three cells per row here, so the stored order differs from the enhanced grid's; restoreGuts
  // lists its pointers in this same order.
  for (size_t row = 0; row < 3; ++row) {
    Put(stream, neutralGrays_[row]);
    Put(stream, halftone_[row]);
    Put(stream, srgbColor_[row]);
  }
  Put(stream, edgeControl_);
}

void GVermaroEnhancedAttributeVer2::restoreGuts(RWvistream& stream) {
  GAttribute::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  Get<10>(stream, {&neutralGrays_[0], &halftone_[0], &srgbColor_[0], &neutralGrays_[1], &halftone_[1],
                   &srgbColor_[1], &neutralGrays_[2], &halftone_[2], &srgbColor_[2], &edgeControl_});
}

int32_t GVermaroEnhancedAttributeVer2::GetSetting(int16_t row, int16_t column, uint8_t* value) const {
  if (!AnyRow(row)) return 0;
  switch (column) {
    case 0: *value = neutralGrays_[row]; return 1;
    case 1: *value = halftone_[row]; return 1;
    case 2: *value = edgeControl_; return 1;
    // Depends on the row, unlike column 3 of the enhanced grid, which holds one value for the
    // page.
    case 3: *value = srgbColor_[row]; return 1;
    case 4: return 1;
    default: return 0;
  }
}

int32_t GVermaroEnhancedAttributeVer2::SetSetting(int16_t row, int16_t column, uint8_t value) {
  if (!AnyRow(row)) return 0;
  switch (column) {
    case 0: neutralGrays_[row] = value; return 1;
    case 1: halftone_[row] = value; return 1;
    case 2: edgeControl_ = value; return 1;
    case 3: srgbColor_[row] = value; return 1;
    case 4: return 1;
    default: return 0;
  }
}

bool GVermaroEnhancedAttributeVer2::SameValues(const GVermaroAttribute& other) const {
  auto& that = static_cast<const GVermaroEnhancedAttributeVer2&>(other);
  // Row 3 is left out here as well, sRGB included.
  for (size_t row = 0; row < 3; ++row)
    if (neutralGrays_[row] != that.neutralGrays_[row] || halftone_[row] != that.halftone_[row] ||
        srgbColor_[row] != that.srgbColor_[row])
      return false;
  return edgeControl_ == that.edgeControl_;
}

void GVermaroEnhancedAttributeVer2::CopyValues(const GVermaroAttribute& other) {
  auto& that = static_cast<const GVermaroEnhancedAttributeVer2&>(other);
  // Takes all four rows of each array; the inherited basic cells are not touched.
  neutralGrays_ = that.neutralGrays_;
  halftone_ = that.halftone_;
  srgbColor_ = that.srgbColor_;
  edgeControl_ = that.edgeControl_;
}

// ---- readers -----------------------------------------------------------------------

uint16_t ReadVermaroSetting(int16_t row, int16_t column, MPersistentComponent* tree) {
  return ReadCell<GVermaroAttribute>(row, column, tree);
}

uint16_t ReadEnhancedSetting(int16_t row, int16_t column, MPersistentComponent* tree) {
  return ReadCell<GVermaroEnhancedAttribute>(row, column, tree);
}

uint16_t ReadVer2Setting(int16_t row, int16_t column, MPersistentComponent* tree) {
  return ReadCell<GVermaroEnhancedAttributeVer2>(row, column, tree);
}

uint16_t ReadVermaroColorMap(VermaroRow row, MPersistentComponent* tree) { return ReadVermaroSetting(row, 0, tree); }

// kVermaroPage is refused by the basic grid, so it yields kVermaroNotFound.
uint16_t ReadVermaroBasicHalftone(VermaroRow row, MPersistentComponent* tree) {
  return ReadVermaroSetting(row, 1, tree);
}

// The kind must agree with the grid in the tree. Passing kVermaroEnhancedGrid while the tree holds
// a version-2 grid gives kVermaroNotFound, not a value from the other layout.
uint16_t ReadVermaroNeutralGrays(VermaroRow row, MPersistentComponent* tree, uint8_t kind) {
  return kind == kVermaroEnhancedGrid ? ReadEnhancedSetting(row, 0, tree) : ReadVer2Setting(row, 0, tree);
}

uint16_t ReadVermaroHalftone(VermaroRow row, MPersistentComponent* tree, uint8_t kind) {
  return kind == kVermaroEnhancedGrid ? ReadEnhancedSetting(row, 1, tree) : ReadVer2Setting(row, 1, tree);
}

// The page row serves only to pass the row check, since column 2 ignores it in both grids.
uint16_t ReadVermaroEdgeControl(MPersistentComponent* tree, uint8_t kind) {
  return kind == kVermaroEnhancedGrid ? ReadEnhancedSetting(kVermaroPage, 2, tree)
                                      : ReadVer2Setting(kVermaroPage, 2, tree);
}

// Takes no kind because only the enhanced grid has a page-wide sRGB value; with a version-2 grid
// the answer is kVermaroNotFound.
uint16_t ReadVermaroPageSRGB(MPersistentComponent* tree) { return ReadEnhancedSetting(kVermaroPage, 3, tree); }

// For kVermaroPage this reads the row 3 cell, which is 0 unless it was set.
uint16_t ReadVermaroSRGB(VermaroRow row, MPersistentComponent* tree) { return ReadVer2Setting(row, 3, tree); }
