// Duplex pages with symmetric margins: where the printable area sits off the
// paper's centre, each page is scaled down (unless 983 forbids scaling) and
// centred, so that front and back margins match.
#pragma once

#include "filters/pagetransformfilter.h"

class GSymetricalDuplexFilter : public GPageTransformFilter {
  PRN_DECLARE_COMPONENT(GSymetricalDuplexFilter, GPageTransformFilter, 1117)

 public:
  GSymetricalDuplexFilter() = default;
  GSymetricalDuplexFilter(const GSymetricalDuplexFilter& other) : GPageTransformFilter(other) {}

  void restoreGuts(RWvistream& stream) override;
  using GPageTransformFilter::restoreGuts;
  GCommand* Transform(GCommand* command) override;
  int QueryEnabled() override { return 1; }
  Scale GetScale(GState* documentGroup, GState* pageGroup, int32_t pageNumber, int32_t output) override;
  // Scaling only in a duplex job on paper whose margins are uneven: other
  // pages are left as they are.
  uint16_t GetChangeFlags() override { return scales_ ? 10 : 0; }
  // Graphics keep their place on a page that is not moved.
  bool PassesGraphics() const override { return symmetric_ == 0 || IsIdentity(transform_); }

  // The transform that centres the media's printable area (scaled when
  // `scaling`).
  static GTransformAttribute SymmetricTransform(const GMedia& media, bool scaling);

 private:
  GCommand* StartPage(GCommand* start);

  int16_t symmetric_ = 0;
  int16_t noScaling_ = 1;  // no change before a document asks for one
  int32_t backSide_ = 0;
  bool scales_ = false;  // the document's paper gets a scaled page
};
