// What the filters that move or scale every page share: one filter transform
// per page, put onto the page start and composed with the transform of every
// command that carries its own. Fitting one printable area into another is
// computed here too.
#pragma once

#include <cstdint>

#include "filters/pagefilter.h"
#include "pipeline/transform.h"
#include "settings/media.h"

// The transform that fits the page's printable area into the target's.
// Page: paper (W, H), imageable size (iw, ih), origin (ox, oy); target:
// origin (tx, ty), available size (aw, ah), paper (DW, DH). A page without a
// printable area is left as it is (the identity).
GTransformAttribute FitPrintableArea(const GMedia& page, GMediaPoint targetOrigin, GMediaSize available,
                                     GMediaSize targetPaper);

class GPageTransformFilter : public GPageFilter {
 public:
  GPageTransformFilter() = default;
  GPageTransformFilter(const GPageTransformFilter& other) : GPageFilter(other) {}

  const GTransformAttribute& FilterTransform() const { return transform_; }

 protected:
  enum class PageRule {
    kComposeFromOrigin,  // own transform or one at the media's origin; filter outer
    kComposeOrAdd,       // own transform with the filter's outer, or a copy of the filter's
    kPageOuter,          // own transform outer, the filter's inner, or a copy of the filter's
    kKeep,               // own transform or one at the media's origin, not composed
  };
  // Gives the page start its transform; wraps it with a null command that
  // carries the transform when `wrap`. Answers the command to hand on.
  GCommand* ApplyToPage(GCommand* start, PageRule rule, bool wrap);
  // Composes the filter transform with a command's own transform and cuts
  // its clips at the page's printable area, as the engine's surface cut it
  // (the page no longer fills the sheet).
  GCommand* ApplyToCommand(GCommand* command);
  void ResetTransform() {
    transform_ = GTransformAttribute();
    area_ = GMediaSize{};
  }
  static bool IsIdentity(const GTransformAttribute& transform);

  GTransformAttribute transform_;
  // The printable size of the page ApplyToPage placed; none: no cut.
  GMediaSize area_;
};
