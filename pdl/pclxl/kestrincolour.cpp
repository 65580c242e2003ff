// Colour treatment of a page: the colour-control grid of the page group
// (attribute 797, or 1201 in its second form) turned into the per-object
// colour operators. Each setting byte of the grid (row 0 text, 1 vector
// graphics, 2 raster, 3 all) is resolved through the option table of its
// control for this printer; a byte without an entry resolves to 0.
#include <cstdint>

#include "pdl/pclxl/kestrin.h"
#include "settings/state.h"
#include "settings/colorcontrol.h"
#include "settings/vermaro.h"

namespace {

constexpr int32_t kColorControl = 797;
constexpr int32_t kColorControl2 = 1201;
constexpr int16_t kText = 0;
constexpr int16_t kVector = 1;
constexpr int16_t kRaster = 2;
constexpr int16_t kAll = 3;
constexpr int16_t kNeutralColumn = 0;
constexpr int16_t kHalftoneColumn = 1;
constexpr int16_t kEdgeColumn = 2;
constexpr int16_t kSRGBColumn = 3;

// The result of GetSetting is not looked at: value starts at 0, so a cell the call leaves
// unwritten is resolved as setting byte 0.
uint8_t Cell(const GVermaroAttribute& grid, int16_t row, int16_t column) {
  uint8_t value = 0;
  grid.GetSetting(row, column, &value);
  return value;
}

// Looks the grid up by object id first, then by class id. dynamic_cast gives null for an object of
// another type, so such a hit under the id still falls through to the second lookup. A null page
// yields null, and the caller then writes nothing for that form.
GVermaroAttribute* GridOf(GState* page, int32_t id) {
  if (page == nullptr) return nullptr;
  if (auto* grid = dynamic_cast<GVermaroAttribute*>(page->FindById(id))) return grid;
  return dynamic_cast<GVermaroAttribute*>(page->FindByClassId(static_cast<RWClassID>(id)));
}

}  // namespace

// Control picks the option table at compile time through its kTableId, and must be constructible
// from the setting byte and a second argument.
template <typename Control>
uint8_t GKestrin::ResolveCell(const GVermaroAttribute& grid, int16_t row, int16_t column) {
  const Control control(Cell(grid, row, column), 0);
  return ResolveControl(control, Control::kTableId);
}

// Operators common to both forms of the grid, taken from rows 0 to 2 only. The stream is used
// unchecked, so the caller must have tested it for null.
void GKestrin::WriteObjectColour(const GVermaroAttribute& grid) {
  XLStream* s = stream_.get();
  XLWriteSetNeutralAxis(s, ResolveCell<GNeutralGrays>(grid, kText, kNeutralColumn),
                        ResolveCell<GNeutralGrays>(grid, kVector, kNeutralColumn),
                        ResolveCell<GNeutralGrays>(grid, kRaster, kNeutralColumn));
  XLWriteSetHalftoneMethodByObject(s, ResolveCell<GHalftoneEnhanced>(grid, kText, kHalftoneColumn),
                                   ResolveCell<GHalftoneEnhanced>(grid, kVector, kHalftoneColumn),
                                   ResolveCell<GHalftoneEnhanced>(grid, kRaster, kHalftoneColumn));
}

// The two forms are tested independently: a page holding both gets both sequences, with the 1201
// one last.
void GKestrin::WriteColorTreatment(GState* page) {
  if (stream_ == nullptr) return;
  XLStream* s = stream_.get();
  if (GVermaroAttribute* grid = GridOf(page, kColorControl)) {
    WriteObjectColour(*grid);
    // One resolved value drives two operators: 2 turns adaptive halftoning on (1, 1, 1) and goes
    // to trapping as 2, while 0 turns it off and sends 0.
    const uint8_t edge = ResolveCell<GEdgeControl>(*grid, kAll, kEdgeColumn);
    const uint8_t adaptive = edge != 0 ? 1 : 0;
    XLWriteSetAdaptiveHalftoning(s, adaptive, adaptive, adaptive);
    XLWriteSetColorTrapping(s, edge);
    XLWriteSetColorTreatment(s, ResolveCell<GSRGBColor>(*grid, kAll, kSRGBColumn));
  }
  if (GVermaroAttribute* grid = GridOf(page, kColorControl2)) {
    WriteObjectColour(*grid);
    // Unlike the first form, which sends one treatment from the row for all objects, this one
    // resolves a value per object type.
    XLWriteSetColorTreatmentByObject(s, ResolveCell<GSRGBExtension>(*grid, kText, kSRGBColumn),
                                     ResolveCell<GSRGBExtension>(*grid, kVector, kSRGBColumn),
                                     ResolveCell<GSRGBExtension>(*grid, kRaster, kSRGBColumn));
    const uint8_t edge = ResolveCell<GEdgeControl>(*grid, kAll, kEdgeColumn);
    XLWriteSetAdaptiveHalftoningAll(s, edge != 0 ? 1 : 0);
    XLWriteSetColorTrapping(s, edge);
  }
}
