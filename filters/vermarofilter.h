// Carries the job's colour-control choices (the grid 295: halftone, neutral
// grays, colour map, edge control and RGB colour for text, graphics and
// photos) to the generator as graphic attributes. Mode 1 attaches a halftone
// and a colour map to every drawing command; modes 3 and 4 attach one whole
// grid to every page start. The mode comes from the printer model.
//
// A value the grid does not supply, or that the model does not let the
// filter read, is 0xFFFF ("not supplied").
#pragma once

#include <array>
#include <cstdint>

#include "filters/pagefilter.h"

class GVermaroFilter : public GPageFilter {
  PRN_DECLARE_COMPONENT(GVermaroFilter, GPageFilter, 1107)

 public:
  enum VermaroMode : int16_t { kOff = 0, kPerObject = 1, kEnhanced = 3, kEnhancedVer2 = 4 };
  static constexpr int32_t kVermaroClassVersion = 3;
  static constexpr uint16_t kNotSupplied = 0xFFFF;

  GVermaroFilter() = default;
  explicit GVermaroFilter(int16_t mode) : mode_(mode) {}
  GVermaroFilter(const GVermaroFilter& other) : GPageFilter(other), mode_(other.mode_) {}

  uint32_t binaryStoreSize() const override;
  using GPageFilter::restoreGuts;
  using GPageFilter::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  GCommand* Transform(GCommand* command) override;
  uint16_t GetChangeFlags() override { return 0; }
  // Only the per-object mode gives graphics their controls; the grid goes
  // onto page starts.
  bool PassesGraphics() const override { return mode_ != kPerObject; }
  uint16_t DocumentStart(GDocumentStart& command) override;
  uint16_t DocumentEnd(GDocumentEnd&) override { return ClearConfigured(); }
  uint16_t ManualDuplexFirstHalf(GManualDuplexFirstHalf&) override { return ClearConfigured(); }
  uint16_t JobAbort(GJobAbort&) override { return ClearConfigured(); }

  virtual void Configure(MPersistentComponent* group);
  virtual uint16_t ClearConfigured();

  int16_t GetMode() const { return mode_; }

 private:
  using Triple = std::array<uint16_t, 3>;  // text, graphics, photo
  static constexpr Triple kNone = {kNotSupplied, kNotSupplied, kNotSupplied};

  GCommand* AttachControls(GCommand* command, int row);
  GCommand* AttachGrid(GCommand* command);

  GDevice* device_ = nullptr;
  int16_t mode_ = kOff;
  int32_t configured_ = 0;
  Triple halftone_ = kNone;
  Triple colourMap_ = kNone;
  Triple neutralGrays_ = kNone;
  Triple enhancedHalftone_ = kNone;
  uint16_t edgeControl_ = kNotSupplied;
  uint16_t rgbColour_ = kNotSupplied;
  Triple rgbPerKind_ = kNone;
};
