// A peripheral that notes the device-model and colour-control visits it gets.
#pragma once

#include <string>
#include <vector>

#include "pipeline/peripheral.h"
#include "settings/colorcontrol.h"
#include "settings/media.h"
#include "settings/tray.h"

namespace visitlog {

// Stands in for a real peripheral in tests: overridden setters append one line to visits in call
// order, so a test can compare the whole sequence.
class VisitLog : public GPeripheral {
 public:
  static constexpr RWClassID kClassId = 0x7F21;
  std::vector<std::string> visits;

  RWCollectable* newSpecies() const override { return new VisitLog; }
  // The copy takes along the visits noted so far, whereas newSpecies starts with an empty list.
  RWCollectable* copy() const override { return new VisitLog(*this); }
  RWClassID isA() const override { return kClassId; }
  uint16_t GetChangeFlags() override { return 0; }

  uint16_t SetMedia(GMedia& a) override { return Note("SetMedia:" + a.NameString()); }
  uint16_t SetTray(GTray& a) override { return Note("SetTray:" + a.Name()); }
  uint16_t SetColorMap(GColorMap& a) override { return Note("SetColorMap:", a); }
  uint16_t SetHalftone(GHalftone& a) override { return Note("SetHalftone:", a); }
  uint16_t SetHalftoneEnhanced(GHalftoneEnhanced& a) override { return Note("SetHalftoneEnhanced:", a); }
  uint16_t SetNeutralGrays(GNeutralGrays& a) override { return Note("SetNeutralGrays:", a); }
  uint16_t SetEdgeControl(GEdgeControl& a) override { return Note("SetEdgeControl:", a); }
  uint16_t SetSRGBColor(GSRGBColor& a) override { return Note("SetSRGBColor:", a); }
  uint16_t SetSRGBExtension(GSRGBExtension& a) override { return Note("SetSRGBExtension:", a); }

 private:
  // The fixed 7 gives a test a result it can recognise when it checks what a caller does with a
  // setter's return value.
  uint16_t Note(const std::string& visit) {
    visits.push_back(visit);
    return 7;
  }
  // Colour controls have no name to log, so the value is added: a neutral-grays control of value 2
  // is noted as "SetNeutralGrays:2".
  uint16_t Note(const std::string& visit, const GColorControl& a) { return Note(visit + std::to_string(a.GetValue())); }
};

}  // namespace visitlog
