/*
 * Scales and recentres duplex pages so that opposite margins come out equal. A document start
 * decides whether scaling is possible and clears the page state; a page start then sets transform_
 * from the page's media and flips backSide_. Later commands go through ApplyToCommand while
 * transform_ is not the identity, so they depend on the page start having come first.
 */
#include "filters/symetricalduplexfilter.h"

#include <cmath>
#include <cstdlib>

#include "core/configuration.h"
#include "pipeline/documentcommands.h"
#include "settings/attrids.h"

PRN_REGISTER_CLASS(GSymetricalDuplexFilter);

namespace A = AttributeId;
using namespace filtersettings;

void GSymetricalDuplexFilter::restoreGuts(RWvistream& stream) {
  GPageTransformFilter::restoreGuts(stream);
  ResetTransform();
}

// The smaller factor serves both axes, which keeps the proportions. For w 5000, iw 4800 and ox 50,
// dx is 100 and sx about 0.979; if sy is not smaller, the area shrinks to 4700 and x is 150 - 48 =
// 102, leaving about 150 on either side. With scaling false nothing is moved either.
GTransformAttribute GSymetricalDuplexFilter::SymmetricTransform(const GMedia& media, bool scaling) {
  const int32_t w = media.PaperSize().width, h = media.PaperSize().height;
  const int32_t iw = media.ImageableSize().width, ih = media.ImageableSize().height;
  const int32_t ox = media.ImageableOrigin().x, oy = media.ImageableOrigin().y;
  // Right minus left, bottom minus top.
  const int32_t dx = w - 2 * ox - iw;
  const int32_t dy = h - 2 * oy - ih;
  if (!scaling || iw <= 0 || ih <= 0) return GTransformAttribute();
  const float sx = dx == 0 ? 1.0f : 1.0f - static_cast<float>(std::abs(dx)) / static_cast<float>(iw);
  const float sy = dy == 0 ? 1.0f : 1.0f - static_cast<float>(std::abs(dy)) / static_cast<float>(ih);
  const float s = sx < sy ? sx : sy;
  const auto x = static_cast<int32_t>(std::trunc((w - iw * s) * 0.5f)) - static_cast<int32_t>(std::trunc(ox * s));
  const auto y = static_cast<int32_t>(std::trunc((h - ih * s) * 0.5f)) - static_cast<int32_t>(std::trunc(oy * s));
  return GTransformAttribute(0, {static_cast<int16_t>(x), static_cast<int16_t>(y)}, {s, s});
}

GPeripheral::Scale GSymetricalDuplexFilter::GetScale(GState*, GState* pageGroup, int32_t, int32_t output) {
  if (output == 3) return {0.0f, 0.0f};
  GMedia* media = Media(pageGroup);
  if (noScaling_ != 0 || media == nullptr || Value(pageGroup, A::Duplex, symmetric_) == 0) return {1.0f, 1.0f};
  return SymmetricTransform(*media, true).GetScale();
}

GCommand* GSymetricalDuplexFilter::StartPage(GCommand* start) {
  ResetTransform();
  GState* settings = start->GetAttributes();
  if (Has(settings, A::Duplex)) {
    const int16_t duplex = Value(settings, A::Duplex, 0);
    // On entry backSide_ is 1 for the back of a sheet. A non-zero mode is taken over only on a
    // front, so it cannot change in mid-sheet; 0 takes effect at once.
    if (duplex == 0 || backSide_ == 0) symmetric_ = duplex;
  }
  if (symmetric_ == 0) {
    backSide_ = 0;
    return start;
  }
  if (GMedia* media = Media(settings)) transform_ = SymmetricTransform(*media, noScaling_ == 0);
  // Flipped before the identity check, so that unscaled duplex pages count as sides too.
  backSide_ = backSide_ == 0 ? 1 : 0;
  // Margins already symmetric: the page stays as it is, unwrapped.
  if (IsIdentity(transform_)) return start;
  return ApplyToPage(start, PageRule::kComposeOrAdd, true);
}

GCommand* GSymetricalDuplexFilter::Transform(GCommand* command) {
  switch (command->isA()) {
    case GDocumentStart::kClassId: {
      GState* settings = command->GetAttributes();
      GConfiguration* device = DeviceConfiguration(static_cast<GDocumentStart*>(command)->GetJob());
      backSide_ = 0;
      scales_ = false;
      ResetTransform();
      // A missing AutoDuplexScaling has to be caught here: the fallback of 0 used below would
      // permit scaling.
      if (Value(device, A::DuplexUnitInstalled, 0) == 0 || !Has(settings, A::AutoDuplexScaling)) {
        noScaling_ = 1;
        Deactivate();
        return command;
      }
      symmetric_ = Value(settings, A::Duplex, 0);
      noScaling_ = Value(settings, A::AutoDuplexScaling, 0);
      GMedia* media = Media(settings);
      scales_ = noScaling_ == 0 && symmetric_ != 0 && media != nullptr && !IsIdentity(SymmetricTransform(*media, true));
      Activate();
      return command;
    }
    case GPageStart::kClassId:
      return StartPage(command);
    default:
      if (symmetric_ != 0 && !IsIdentity(transform_)) return ApplyToCommand(command);
      return command;
  }
}
