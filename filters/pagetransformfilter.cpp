/*
 * Moves and scales pages by a filter transform, transform_, which must be set before a page is
 * processed. ApplyToPage comes first for each page: it records the printable area in area_ and
 * gives the page start its transform. ApplyToCommand then cuts each command's clips at that area
 * and composes transform_ into a transform the command carries. FitPrintableArea works out a
 * uniform scale and an offset from the page's and the target's measures.
 */
#include "filters/pagetransformfilter.h"

#include <algorithm>
#include <cmath>

#include "filters/pagecut.h"
#include "pipeline/commandcomposite.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/nullcommand.h"
#include "settings/attrids.h"

namespace {

int32_t Trunc(float value) { return static_cast<int32_t>(std::trunc(value)); }
// Halving that rounds toward minus infinity.
int32_t Half(int32_t value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

// The printable size of a page of `media` in `orientation`, as the page's
// drawing sees it: a media described the other way round is turned.
GMediaSize PageArea(const GMedia* media, int32_t orientation) {
  if (media == nullptr) return GMediaSize{};
  GMediaSize area = media->ImageableSize();
  // Only a quarter turn between the two swaps the sides: 0 against 90 does, 0 against 180 does
  // not.
  if ((NormalizeAngle(media->GetOrientation()) - NormalizeAngle(orientation)) % 180 != 0)
    std::swap(area.width, area.height);
  return area;
}

}  // namespace

GTransformAttribute FitPrintableArea(const GMedia& page, GMediaPoint targetOrigin, GMediaSize available,
                                     GMediaSize targetPaper) {
  const int32_t w = page.PaperSize().width, h = page.PaperSize().height;
  const int32_t iw = page.ImageableSize().width, ih = page.ImageableSize().height;
  const int32_t ox = page.ImageableOrigin().x, oy = page.ImageableOrigin().y;
  const int32_t tx = targetOrigin.x, ty = targetOrigin.y;
  const int32_t aw = available.width, ah = available.height;
  // Guards the divisions below, which need positive sizes.
  if (iw <= 0 || ih <= 0 || aw <= 0 || ah <= 0) return GTransformAttribute();
  float s = 0;
  int32_t x = 0;
  int32_t y = 0;
  // Compares ah / ih with aw / iw by cross-multiplying, in 64 bits so that the products cannot
  // overflow. A 4800 x 6400 area going into 2400 x 3000 gives 14,400,000 < 15,360,000, so the
  // height limits the scale.
  if (static_cast<int64_t>(ah) * iw < static_cast<int64_t>(aw) * ih) {
    // Continuing that example, s is 0.46875 and the width takes 2250 of 2400, leaving 150.
    // Centring a 5100 wide paper on one of 2550 asks for Half(2550 - 2390) = 80, which fits within
    // the 150. With tx = 75 and ox = 150, x becomes 75 + 80 - 70 = 85.
    s = static_cast<float>(ah) / static_cast<float>(ih);
    // Never left of the target's origin: a page scaled up (its paper then
    // wider than the target's) would otherwise reach into the margin.
    x = tx + std::max(0, std::min(aw - Trunc(iw * s), Half(targetPaper.width - Trunc(s * w)))) - Trunc(ox * s);
    // The height is filled, so nothing is centred here. Subtracting the scaled origin brings the
    // corner of the printable area, not of the paper, to the target's origin.
    y = ty - Trunc(oy * s);
  } else {
    s = static_cast<float>(aw) / static_cast<float>(iw);
    x = tx - Trunc(ox * s);
    y = ty + std::max(0, std::min(ah - Trunc(s * ih), Half(targetPaper.height - Trunc(s * h)))) - Trunc(oy * s);
  }
  return GTransformAttribute(0, {static_cast<int16_t>(x), static_cast<int16_t>(y)}, {s, s});
}

bool GPageTransformFilter::IsIdentity(const GTransformAttribute& transform) {
  return transform.GetRotation() == 0 && transform.GetOffset() == GTransformAttribute::Offset{0, 0} &&
         transform.GetScale() == GTransformAttribute::Scale{1.0f, 1.0f};
}

GCommand* GPageTransformFilter::ApplyToPage(GCommand* start, PageRule rule, bool wrap) {
  GState* settings = start->GetAttributes();
  if (settings == nullptr) return start;
  auto* own = dynamic_cast<GTransformAttribute*>(settings->FindByClassId(kTransformClassId));
  const GMedia* media = dynamic_cast<GMedia*>(settings->FindById(AttributeId::CurrentMedia));
  area_ = PageArea(media, filtersettings::Value(settings, AttributeId::Orientation, 0));
  GTransformAttribute page;
  if (own != nullptr) {
    // Taken by value, since own may be deleted further down.
    page = *own;
  } else if (rule == PageRule::kComposeFromOrigin || rule == PageRule::kKeep) {
    const GMediaPoint origin = media != nullptr ? media->ImageableOrigin() : GMediaPoint{};
    page = GTransformAttribute(0, {origin.x, origin.y}, {1.0f, 1.0f});
  }
  auto* result = new GTransformAttribute;
  if (own == nullptr && (rule == PageRule::kComposeOrAdd || rule == PageRule::kPageOuter)) {
    *result = transform_;
  } else if (rule == PageRule::kKeep) {
    *result = page;
  } else if (rule == PageRule::kPageOuter) {
    // Compose takes the outer transform before the inner one, so swapping these arguments would
    // change which is applied last.
    GTransformAttribute::Compose(*result, page, transform_);
  } else {
    GTransformAttribute::Compose(*result, transform_, page);
  }
  if (own != nullptr) {
    // Keeps the id under which the old transform was known, and must read it before the removal
    // that may free own.
    result->SetId(own->GetId());
    DeleteIfUnreferenced(settings->RemoveByClassId(kTransformClassId));
  }
  // The settings take result itself; the wrapping bundle gets a separate object made from this
  // copy, so the two do not share one.
  const GTransformAttribute copy = *result;
  settings->Add(result);
  if (!wrap) return start;
  start->Detach();
  auto* bundle = new GCommandComposite(0);
  bundle->Insert(start);
  auto* state = new GGraphicBundle();
  state->Add(new GTransformAttribute(copy));
  bundle->Insert(new GNullCommand(state, 0));
  return bundle;
}

GCommand* GPageTransformFilter::ApplyToCommand(GCommand* command) {
  // An area without width or height means no cut. Clips are in the page's own coordinates, so
  // area_ is used unscaled even when transform_ shrinks the page.
  if (area_.width > 0 && area_.height > 0 && pagecut::CutGraphic(*command, area_)) command->SetChanged();
  GState* group = command->GetAttributes();
  auto* own = group != nullptr ? dynamic_cast<GTransformAttribute*>(group->FindByClassId(kTransformClassId)) : nullptr;
  if (own == nullptr) return command;
  auto* composed = new GTransformAttribute;
  // Each call composes transform_ once more, so a command must pass through here only once.
  GTransformAttribute::Compose(*composed, transform_, *own);
  composed->SetId(own->GetId());
  DeleteIfUnreferenced(group->RemoveByClassId(kTransformClassId));
  group->Add(composed);
  return command;
}
