// Graphic-state visits of the PCL XL generator: pen, brush, line style, fill
// rule, clip, raster operation and page transform.
//
// The chain visits an attribute only while its pending state is set; each
// visit here clears it, so an unchanged pen, brush, raster operation or clip
// is not sent again (the page start marks them all pending once more).
//
// Clips keep the kept side as the clip classes code it (1 interior, 0
// exterior); the wire takes the published ClipRegion (0 interior, 1
// exterior). The clip outline's fill rule (0 nonzero winding, 1 even-odd) is
// likewise written with the published ClipMode values (0 nonzero winding, 1
// even-odd).
#include <cmath>
#include <vector>

#include "core/configuration.h"
#include "core/gray.h"
#include "pdl/pclxl/kestrin.h"
#include "pdl/pclxl/xlforms.h"
#include "pipeline/brush.h"
#include "pipeline/clip.h"
#include "pipeline/graphic.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/pen.h"
#include "pipeline/transform.h"
#include "settings/attributecomposite.h"
#include "settings/colorcontrol.h"

namespace {

GKestrin::GrayOf gGrayOf = nullptr;

constexpr uint8_t kColorSpaceGray = 1;
constexpr uint8_t kColorSpaceRGB = 2;
constexpr uint8_t kClipInterior = 0;
constexpr uint8_t kClipExterior = 1;
constexpr int16_t kPatternId = 1;

uint8_t ClipRegionOf(const GClip& clip) { return clip.GetRegion() == GClip::kExterior ? kClipExterior : kClipInterior; }

// Raster operations of the mixes 1 to 16.
constexpr uint8_t kMixRops[16] = {204, 1, 2, 3, 84, 221, 86, 87, 168, 169, 170, 171, 252, 253, 252, 51};

}  // namespace

void GKestrin::SetGrayQuery(GrayOf query) { gGrayOf = query; }

// ---- the sent-state cache ----------------------------------------------------------------

namespace {

constexpr int32_t kGraphicStateGroup = 244;

// The attributes of a group in order, those of nested groups (the commands'
// bundles) in their place.
void CollectAttributes(GAttributeComposite& group, std::vector<GCountedPtr>& out) {
  GChildVector children = group.Children();
  for (const GCountedPtr& child : children.Items()) {
    if (auto* nested = dynamic_cast<GAttributeComposite*>(child.Get())) {
      CollectAttributes(*nested, out);
    } else if (dynamic_cast<GAttribute*>(child.Get()) != nullptr) {
      out.push_back(child);
    }
  }
}

}  // namespace

void GKestrin::ForgetSentState() {
  // Nothing sent since the last time (a page without drawing): the empty
  // record serves as it is.
  if (auto* sent = sentState_.As<GState>(); sent != nullptr && sent->Children().Empty()) return;
  sentState_.Assign(new GState(kGraphicStateGroup));
}

uint16_t GKestrin::ApplyUnlessSent(GAttribute& attribute) {
  auto* sent = sentState_.As<GState>();
  if (sent == nullptr) ForgetSentState(), sent = sentState_.As<GState>();
  const int64_t index = sent->IndexOfKind(attribute.GetClassId(), attribute.GetId());
  if (index >= 0) {
    MPersistentComponent* present = sent->Children().At(static_cast<size_t>(index));
    if (present == &attribute || present->isEqual(&attribute)) {
      attribute.SetState(0);
      return 0;
    }
  }
  ++stateWrites_;
  const uint16_t code = attribute.Accept(*this);
  attribute.SetState(0);
  sent->Add(&attribute);
  return code;
}

uint16_t GKestrin::ApplyAttributeGroup(int32_t groupId) {
  if (groupId != kGraphicStateGroup) return GPDL::ApplyAttributeGroup(groupId);
  GState* group = GetSettingsGroup(groupId);
  if (group == nullptr) return 0;
  std::vector<GCountedPtr> attributes;
  CollectAttributes(*group, attributes);
  uint16_t result = 0;
  // A new transform goes first; what was set under the old one is set again.
  for (const GCountedPtr& handle : attributes) {
    auto* transform = dynamic_cast<GTransformAttribute*>(handle.Get());
    if (transform == nullptr) continue;
    auto* sent = sentState_.As<GState>();
    const int64_t index = sent != nullptr ? sent->IndexOfKind(transform->GetClassId(), transform->GetId()) : -1;
    if (index >= 0 && sent->Children().At(static_cast<size_t>(index))->isEqual(transform)) continue;
    ForgetSentState();
    if (uint16_t code = ApplyUnlessSent(*transform); code != 0) result = code;
  }
  for (const GCountedPtr& handle : attributes) {
    if (uint16_t code = ApplyUnlessSent(*static_cast<GAttribute*>(handle.Get())); code != 0) result = code;
  }
  group->SetState(0);
  return result;
}

uint8_t GKestrin::GrayOfJob(uint8_t red, uint8_t green, uint8_t blue) const {
  if (gGrayOf != nullptr && GetJob() != nullptr) return gGrayOf(GetJob(), red, green, blue);
  static const GGrayState kStandard;
  return static_cast<uint8_t>(WeightedGray(kStandard, red, green, blue));
}

uint8_t GKestrin::ResolveControl(const GColorControl& control, int32_t tableId) {
  // The option tables live in the generator's configuration or the printer's.
  for (GConfiguration* configuration : {GetConfiguration(), DeviceConfiguration()}) {
    if (configuration == nullptr) continue;
    GCountedPtr holder(configuration);
    if (auto value = FindOptionValue(tableId, holder, control.GetValue())) return static_cast<uint8_t>(*value);
  }
  return 0;
}

// ---- pens and brushes ------------------------------------------------------------------

uint16_t GKestrin::SetPen(GPen& attribute) {
  attribute.SetState(0);
  if (stream_ == nullptr) return TakeLatchedError();
  XLWriteSetLineDashSolid(stream_.get());
  XLWriteSetPenWidth(stream_.get(), attribute.GetWidth());
  if (GPaint* paint = attribute.GetPaint()) {
    GCountedPtr hold(paint);
    paint->ApplyAsPen(*this);
  }
  return TakeLatchedError();
}

uint16_t GKestrin::SetDashedPen(GDashedPen& attribute) {
  attribute.SetState(0);
  if (stream_ == nullptr) return TakeLatchedError();
  XLStream* s = stream_.get();
  const int32_t count = attribute.GetDashCount();
  if (count > 0) {
    std::vector<uint16_t> dashes;
    dashes.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) dashes.push_back(XLToUInt16(attribute.GetDashes()[i]));
    XLWriteSetLineDash(s, dashes.data(), dashes.size(), XLToUInt16(attribute.GetDashOffset()));
  } else {
    // No dashes is a solid line; an empty dash array is no valid style.
    XLWriteSetLineDashSolid(s);
  }
  XLWriteSetPenWidth(s, attribute.GetWidth());
  if (GPaint* paint = attribute.GetPaint()) {
    GCountedPtr hold(paint);
    paint->ApplyAsPen(*this);
  }
  return TakeLatchedError();
}

uint16_t GKestrin::SetNoPen(GNoPen& attribute) {
  attribute.SetState(0);
  penKind_ = 3;
  if (stream_ != nullptr) XLWriteSetPenSourceNull(stream_.get());
  return TakeLatchedError();
}

uint16_t GKestrin::SetBrush(GBrush& attribute) {
  attribute.SetState(0);
  if (stream_ == nullptr) return TakeLatchedError();
  if (GPaint* paint = attribute.GetPaint()) {
    GCountedPtr hold(paint);
    paint->ApplyAsBrush(*this);
  }
  return TakeLatchedError();
}

uint16_t GKestrin::SetNoBrush(GNoBrush& attribute) {
  attribute.SetState(0);
  brushKind_ = 3;
  if (stream_ != nullptr) XLWriteSetBrushSourceNull(stream_.get());
  return TakeLatchedError();
}

// The colour space of the job's colour output, then the colour as a source.
uint16_t GKestrin::SetColorSource(GColorPaint& paint, RGBSourceWriter rgbSource, GraySourceWriter graySource) {
  GColor* colour = paint.GetColor();
  if (colour == nullptr || stream_ == nullptr) return TakeLatchedError();
  const GRGBColor rgb = colour->GetRGB();
  XLStream* s = stream_.get();
  if (colorOutput_ == 1) {
    XLWriteSetColorSpace(s, kColorSpaceRGB);
    rgbSource(s, rgb.GetRed(), rgb.GetGreen(), rgb.GetBlue());
  } else {
    XLWriteSetColorSpace(s, kColorSpaceGray);
    graySource(s, GrayOfJob(rgb.GetRed(), rgb.GetGreen(), rgb.GetBlue()));
  }
  return TakeLatchedError();
}

uint16_t GKestrin::SetPenColor(GColorPaint& paint) {
  penKind_ = 0;
  return SetColorSource(paint, &XLWriteSetPenSourceRGB, &XLWriteSetPenSourceGray);
}

uint16_t GKestrin::SetBrushColor(GColorPaint& paint) {
  brushKind_ = 0;
  return SetColorSource(paint, &XLWriteSetBrushSourceRGB, &XLWriteSetBrushSourceGray);
}

// Pattern paints: the kernel's raster paint carries the bitmap and its simple
// flag; a paint that cannot be downloaded leaves the source null.
uint16_t GKestrin::SetPenPaint(GPaint& paint) {
  penKind_ = 2;
  if (stream_ == nullptr) return TakeLatchedError();
  if (DownloadPattern(paint, kPatternId) != 0) {
    XLWriteSetPenSourcePattern(stream_.get(), kPatternId);
  } else {
    XLWriteSetPenSourceNull(stream_.get());
  }
  return TakeLatchedError();
}

uint16_t GKestrin::SetBrushPaint(GPaint& paint) {
  brushKind_ = 2;
  if (stream_ == nullptr) return TakeLatchedError();
  if (DownloadPattern(paint, kPatternId) != 0) {
    XLWriteSetBrushSourcePattern(stream_.get(), kPatternId);
  } else {
    XLWriteSetBrushSourceNull(stream_.get());
  }
  return TakeLatchedError();
}

// ---- line style and fill rule ----------------------------------------------------------

uint16_t GKestrin::SetCap(GCap& attribute) {
  attribute.SetState(0);
  if (stream_ == nullptr) return TakeLatchedError();
  switch (attribute.GetStyle()) {
    case GCap::kRound: XLWriteSetLineCap(stream_.get(), 1); break;
    case GCap::kSquare: XLWriteSetLineCap(stream_.get(), 2); break;
    case GCap::kButt: XLWriteSetLineCap(stream_.get(), 0); break;
    default: break;
  }
  return TakeLatchedError();
}

uint16_t GKestrin::SetJoint(GJoint& attribute) {
  attribute.SetState(0);
  const int32_t style = attribute.GetStyle();
  if (stream_ != nullptr && style >= 0 && style <= 3) XLWriteSetLineJoin(stream_.get(), static_cast<uint8_t>(style));
  return TakeLatchedError();
}

uint16_t GKestrin::SetMiterJoint(GMiterJoint& attribute) {
  attribute.SetState(0);
  if (stream_ == nullptr) return TakeLatchedError();
  XLWriteSetMiterLimit(stream_.get(), std::trunc(static_cast<double>(attribute.GetMiterLimit())));
  XLWriteSetLineJoin(stream_.get(), 0);
  return TakeLatchedError();
}

uint16_t GKestrin::SetFillMode(GFillMode& attribute) {
  attribute.SetState(0);
  if (stream_ == nullptr) return TakeLatchedError();
  if (attribute.GetMode() == GFillMode::kEvenOdd) XLWriteSetFillMode(stream_.get(), 1);
  if (attribute.GetMode() == GFillMode::kNonZeroWinding) XLWriteSetFillMode(stream_.get(), 0);
  return TakeLatchedError();
}

// ---- clips -------------------------------------------------------------------------------

void GKestrin::WriteClipMode(int32_t fillRule) {
  if (fillRule == GClip::kNonZeroWinding) XLWriteSetClipMode(stream_.get(), 0);
  if (fillRule == GClip::kEvenOdd) XLWriteSetClipMode(stream_.get(), 1);
}

uint16_t GKestrin::SetClipToPage(GClipToPage& attribute) {
  attribute.SetState(0);
  if (stream_ != nullptr) XLWriteSetClipToPage(stream_.get());
  return TakeLatchedError();
}

uint16_t GKestrin::SetClipToPath(GClipToPath& attribute) {
  attribute.SetState(0);
  if (stream_ == nullptr) return TakeLatchedError();
  GPathGraphic* path = attribute.GetPath();
  // Without an outline there is nothing to clip to; the page stays whole.
  if (path == nullptr) {
    XLWriteSetClipToPage(stream_.get());
    return TakeLatchedError();
  }
  GCountedPtr hold(path);
  SetPageMarked(true);
  WriteClipMode(attribute.GetFillRule());
  uint16_t drawn = path->Execute(*this);
  XLWriteSetClipReplace(stream_.get(), ClipRegionOf(attribute));
  SetPageMarked(false);
  uint16_t code = TakeLatchedError();
  return code != 0 ? code : drawn;
}

uint16_t GKestrin::SetClipToRectangles(GClipToRectangle& attribute) {
  attribute.SetState(0);
  if (stream_ == nullptr) return TakeLatchedError();
  XLStream* s = stream_.get();
  WriteClipMode(attribute.GetFillRule());
  const std::vector<GRect>& rects = attribute.GetRectangles();
  if (rects.size() == 1) {
    XLWriteSetClipRectangle(s, rects[0].left, rects[0].top, rects[0].right, rects[0].bottom, ClipRegionOf(attribute));
  } else if (rects.size() > 1) {
    XLWriteNewPath(s);
    for (const GRect& r : rects) XLWriteRectanglePath(s, r.left, r.top, r.right, r.bottom);
    XLWriteSetClipReplace(s, ClipRegionOf(attribute));
  }
  return TakeLatchedError();
}

uint16_t GKestrin::SetClipToSingleRectangle(GClipToSingleRectangle& attribute) {
  attribute.SetState(0);
  if (stream_ == nullptr) return TakeLatchedError();
  WriteClipMode(attribute.GetFillRule());
  const GRect r = attribute.GetRectangle();
  XLWriteSetClipRectangle(stream_.get(), r.left, r.top, r.right, r.bottom, ClipRegionOf(attribute));
  return TakeLatchedError();
}

// ---- colour controls, raster operation, transform ------------------------------------

uint16_t GKestrin::SetColorMap(GColorMap& attribute) {
  attribute.SetState(0);
  if (stream_ != nullptr) XLWriteVendorColorMap(stream_.get(), ResolveControl(attribute, GColorMap::kTableId), 0);
  return TakeLatchedError();
}

uint16_t GKestrin::SetHalftone(GHalftone& attribute) {
  attribute.SetState(0);
  if (stream_ != nullptr) XLWriteVendorHalftone(stream_.get(), ResolveControl(attribute, GHalftone::kTableId), 0);
  return TakeLatchedError();
}

uint16_t GKestrin::SetRasterOperation(GRasterOperation& attribute) {
  attribute.SetState(0);
  if (stream_ == nullptr) return TakeLatchedError();
  XLStream* s = stream_.get();
  const uint16_t rop = attribute.GetRop();
  if (attribute.GetKind() == GRasterOperation::kTernary) {
    XLWriteSetROP(s, static_cast<uint8_t>(rop));
  } else if (attribute.GetKind() == GRasterOperation::kQuaternary) {
    transparentMode_ = rop >= 0xA000 && rop <= 0xAFFF ? 1 : 0;
    XLWriteSetPatternTxMode(s, static_cast<uint8_t>(transparentMode_));
    XLWriteSetSourceTxMode(s, static_cast<uint8_t>(transparentMode_));
    XLWriteSetROP(s, static_cast<uint8_t>(rop));
  }
  return TakeLatchedError();
}

uint16_t GKestrin::SetTransform(GTransformAttribute& attribute) {
  attribute.SetState(0);
  if (stream_ == nullptr || !InPage()) return TakeLatchedError();
  XLStream* s = stream_.get();
  XLWriteSetPageDefaultCTM(s);
  const GTransformAttribute::Offset offset = attribute.GetOffset();
  XLWriteSetPageOrigin(s, offset.first, offset.second);
  // A composed rotation may lie outside 0..359.
  XLWriteSetPageRotation(s, attribute.GetNormalizedRotation());
  const GTransformAttribute::Scale scale = attribute.GetScale();
  XLWriteSetPageScale(s, scale.first, scale.second);
  return TakeLatchedError();
}

uint16_t GKestrin::LevelValue(uint16_t mix) { return kMixRops[(mix + 15u) % 16u]; }
