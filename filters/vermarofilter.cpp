/*
 * Reads colour-control values once per document and attaches them to passing commands as
 * attributes. DocumentStart stores the device and calls Configure, which fills the value fields
 * for the current mode; Transform then adds them either to single drawing commands or to page
 * starts. The configured_ flag guards the reading, and the end of a document, an abort or the
 * first half of a manual duplex job clears it. Only the mode is stored with the filter; the values
 * belong to the running job.
 */
#include "filters/vermarofilter.h"

#include "pipeline/device.h"
#include "pipeline/documentcommands.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/jobcommands.h"
#include "settings/colorcontrol.h"
#include "settings/vermaro.h"

PRN_REGISTER_CLASS(GVermaroFilter);

namespace {

// The row of the grid a drawing command takes its values from, or -1.
int RowOf(RWClassID id) {
  if (id == 603 || id == 607 || (id >= 651 && id <= 663) || id == 702) return kVermaroGraphics;
  if (id == 604) return kVermaroPhoto;
  if (id == 801 || id == 804) return kVermaroText;
  return -1;
}

}  // namespace

// The 6 bytes are the int32_t class version and the int16_t mode written by saveGuts, so both must
// change together.
uint32_t GVermaroFilter::binaryStoreSize() const { return GPeripheral::binaryStoreSize() + 6; }

// The stored form is the page filters' (peripheral part, class version, own
// fields: the mode), but with this class's version 3 where GPageFilter writes
// and expects its own 1: records of the filter carry 3, so the skeleton's
// saveGuts and restoreGuts (which would write 1, and skip the mode of a
// version-3 record) are passed over for the peripheral's.
void GVermaroFilter::saveGuts(RWvostream& stream) const {
  GPeripheral::saveGuts(stream);
  stream << kVermaroClassVersion << mode_;
}

// mode_ is replaced only when both reads succeed and the version is 3; otherwise the filter keeps
// the mode it had.
void GVermaroFilter::restoreGuts(RWvistream& stream) {
  GPeripheral::restoreGuts(stream);
  if (stream.fail()) return;
  int32_t version = 0;
  stream >> version;
  if (stream.fail() || version != kVermaroClassVersion) return;
  int16_t mode = 0;
  stream >> mode;
  if (!stream.fail()) mode_ = mode;
}

// The base comparison runs first because the cast needs other to be a GVermaroFilter. Values read
// for a job do not count.
bool GVermaroFilter::IsDeepEqual(const MPersistentComponent* other) const {
  return GPageFilter::IsDeepEqual(other) && static_cast<const GVermaroFilter*>(other)->mode_ == mode_;
}

uint16_t GVermaroFilter::ClearConfigured() {
  configured_ = 0;
  return 0;
}

// configured_ must be cleared and device_ set before Configure, which returns at once if the flag
// is set or the device is null.
uint16_t GVermaroFilter::DocumentStart(GDocumentStart& command) {
  configured_ = 0;
  device_ = command.GetJob();
  Configure(command.GetAttributes());
  if (mode_ == kOff) Deactivate();
  return 0;
}

// All values are reset before the device is asked, so a cached value other than 0 or 1 leaves
// every field at 0xFFFF, still marked as configured. Mode 4 reads an RGB value per row, mode 3 a
// single one for the page.
void GVermaroFilter::Configure(MPersistentComponent* group) {
  if (device_ == nullptr || group == nullptr || configured_ != 0) return;
  configured_ = 1;
  halftone_ = colourMap_ = neutralGrays_ = enhancedHalftone_ = rgbPerKind_ = kNone;
  edgeControl_ = rgbColour_ = kNotSupplied;
  const int16_t allowed = device_->GetCachedValue();
  if (allowed != 0 && allowed != 1) return;
  const auto kind = static_cast<uint8_t>(mode_);
  for (int row = 0; row < 3; ++row) {
    const auto r = static_cast<VermaroRow>(row);
    if (mode_ == kPerObject) {
      halftone_[row] = ReadVermaroBasicHalftone(r, group);
      colourMap_[row] = ReadVermaroColorMap(r, group);
    } else if (mode_ == kEnhanced || mode_ == kEnhancedVer2) {
      enhancedHalftone_[row] = ReadVermaroHalftone(r, group, kind);
      neutralGrays_[row] = ReadVermaroNeutralGrays(r, group, kind);
      if (mode_ == kEnhancedVer2) rgbPerKind_[row] = ReadVermaroSRGB(r, group);
    }
  }
  if (mode_ == kEnhanced || mode_ == kEnhancedVer2) edgeControl_ = ReadVermaroEdgeControl(group, kind);
  if (mode_ == kEnhanced) rgbColour_ = ReadVermaroPageSRGB(group);
}

// A halftone, under either class id, or a colour map already on the command wins over the filter's
// own. Unsupplied values are attached as 0xFFFF. hold keeps a reference to a bundle made here
// while it is filled and handed over.
GCommand* GVermaroFilter::AttachControls(GCommand* command, int row) {
  GState* group = command->GetAttributes();
  GCountedRef hold;
  if (group == nullptr) {
    group = new GGraphicBundle();
    hold = group;
  }
  if (group->FindByClassId(GHalftone::kClassId) == nullptr && group->FindByClassId(GHalftone::kStoredClassId) == nullptr)
    group->Add(new GHalftone(halftone_[row], 0));
  if (group->FindByClassId(GColorMap::kClassId) == nullptr) group->Add(new GColorMap(colourMap_[row], 0));
  command->SetAttributes(group);
  return command;
}

GCommand* GVermaroFilter::AttachGrid(GCommand* command) {
  GState* group = command->GetAttributes();
  if (group == nullptr) return command;
  // The grid takes bytes, so 0xFFFF for "not supplied" becomes 0xFF.
  auto b = [](uint16_t value) { return static_cast<uint8_t>(value); };
  constexpr int32_t kGridId = 295;
  if (mode_ == kEnhanced) {
    group->Add(new GVermaroEnhancedAttribute(kGridId, b(neutralGrays_[0]), b(enhancedHalftone_[0]), b(neutralGrays_[1]),
                                             b(enhancedHalftone_[1]), b(neutralGrays_[2]), b(enhancedHalftone_[2]),
                                             b(edgeControl_), b(rgbColour_)));
  } else {
    group->Add(new GVermaroEnhancedAttributeVer2(
        kGridId, b(neutralGrays_[0]), b(enhancedHalftone_[0]), b(rgbPerKind_[0]), b(neutralGrays_[1]),
        b(enhancedHalftone_[1]), b(rgbPerKind_[1]), b(neutralGrays_[2]), b(enhancedHalftone_[2]), b(rgbPerKind_[2]),
        b(edgeControl_)));
  }
  return command;
}

GCommand* GVermaroFilter::Transform(GCommand* command) {
  const RWClassID id = command->isA();
  if (id == GDocumentStart::kClassId || id == GDocumentEnd::kClassId || id == kManualDuplexFirstHalfClassId ||
      id == GJobAbort::kClassId)
    return GPeripheral::Transform(command);
  if (mode_ == kPerObject) {
    const int row = RowOf(id);
    return row >= 0 ? AttachControls(command, row) : command;
  }
  if (id == GPageStart::kClassId && (mode_ == kEnhanced || mode_ == kEnhancedVer2)) return AttachGrid(command);
  return command;
}
