// Prints a page laid out for another printer's printable area (the emulated
// margins of the media pool 195) within this printer's own: each page is
// fitted from its media into the printable area of the same paper in the
// device's media pool, whose media it then carries. In substitute-only mode
// (713) the media is replaced and the page left unscaled.
#pragma once

#include "filters/pagetransformfilter.h"

class GDevice;

class GEmulateMarginsFilter : public GPageTransformFilter {
  PRN_DECLARE_COMPONENT(GEmulateMarginsFilter, GPageTransformFilter, 1108)

 public:
  static constexpr uint16_t kIdleFlags = 0x8000;

  GEmulateMarginsFilter() = default;
  GEmulateMarginsFilter(const GEmulateMarginsFilter& other) : GPageTransformFilter(other) {}

  void restoreGuts(RWvistream& stream) override;
  using GPageTransformFilter::restoreGuts;
  GCommand* Transform(GCommand* command) override;
  int QueryEnabled() override { return 1; }
  Scale GetScale(GState* documentGroup, GState* pageGroup, int32_t pageNumber, int32_t output) override;
  uint16_t GetChangeFlags() override { return changeFlags_; }

 private:
  void StartDocument(GDocumentStart& start);
  GCommand* StartPage(GCommand* start);
  // The device's record for the page's paper; false when it has none.
  bool FindSubstitute(const GMedia& page, GMedia& substitute) const;
  GTransformAttribute FitInto(const GMedia& page, const GMedia& substitute) const;

  uint16_t changeFlags_ = kIdleFlags;
  int32_t substituteOnly_ = 0;
  GMedia pageMedia_;
  GMedia substitute_;
  int32_t symmetricMargins_ = 0;
  GDevice* job_ = nullptr;
};
