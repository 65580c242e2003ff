// The device's vector drawing calls: StrokePath, FillPath, StrokeAndFillPath
// and Paint end in one path renderer, which builds a path graphic from the
// engine path, attaches the call's graphic state (clip, brush, pen, joint,
// cap, raster operation) and submits it.
//
// Engine points are 28.4 fixed point; commands carry 16-bit device pixels
// (an arithmetic shift right by 4). A single closed axis-parallel rectangle
// becomes one rectangle command. Each subpath becomes a path of segments: an
// opening poly-line or curve, then lines and curves continuing it.
//
// A call refused by the call-order check answers FALSE with its error; a
// graphic whose clip cannot be built fails the call (FALSE, out of memory)
// rather than printing unclipped. Coordinates beyond the 16-bit range are
// clamped before narrowing.
//
// State the escapes set: while output is ignored the calls answer TRUE and
// send nothing; inside a path bracket their paths are collected into one
// path for the bracket's end; a held clip replaces every call's own clip;
// under the colour override fills paint the override colour's pattern with
// a transparent pattern copy.
#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/colour.h"
#include "pipeline/brush.h"
#include "pipeline/clip.h"
#include "pipeline/graphic.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/kernelgraphics.h"
#include "pipeline/paint.h"
#include "pipeline/pen.h"
#include "pipeline/shapegraphic.h"
#include "platform/engine/engprinter.h"
#include "settings/devmode.h"
#include "winnt/drawfallback.h"
#include "winnt/drawstate.h"
#include "winnt/graphicsdevicent.h"

namespace {

constexpr uint32_t LA_GEOMETRIC = 1;
constexpr uint32_t LA_ALTERNATE = 2;
constexpr uint32_t LA_STARTGAP = 4;
constexpr uint32_t JOIN_ROUND = 0;
constexpr uint32_t JOIN_BEVEL = 1;
constexpr uint32_t JOIN_MITER = 2;
constexpr uint32_t ENDCAP_ROUND = 0;
constexpr uint32_t ENDCAP_SQUARE = 1;
constexpr uint32_t FP_ALTERNATEMODE = 1;
constexpr uint32_t FP_WINDINGMODE = 2;
constexpr uint32_t TC_RECTANGLES = 0;
constexpr uint32_t kNoMix = 0xFFFF;
constexpr uint32_t kMaxClipRectangles = 100;
constexpr uint32_t kMixPatternCopy = 13;

// ROP3 of each binary raster mix 1..16 (16 stored as nibble 0).
constexpr uint8_t kRop3OfMix[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                                    0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};

int16_t Pixel(FIX value) { return ClampedPixel(value >> 4); }
GPoint PixelPoint(const POINTFIX& p) { return GPoint{Pixel(p.x), Pixel(p.y)}; }

GRect Ordered(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  return OrderedRect(left, top, right, bottom);
}

GRect PathBounds(PATHOBJ* path) {
  RECTFX bounds;
  PATHOBJ_vGetBounds(path, &bounds);
  return Ordered(Pixel(bounds.xLeft), Pixel(bounds.yTop), Pixel(bounds.xRight), Pixel(bounds.yBottom));
}

// The path's bounds when it is one closed axis-parallel rectangle (given as
// its only record), else nothing.
std::optional<GRect> RectangleOf(PATHOBJ* path, const PATHDATA& record) {
  if ((record.flags & PD_BEZIERS) != 0 || record.count != 4) return std::nullopt;
  GPoint p[4];
  for (int i = 0; i < 4; ++i) p[i] = PixelPoint(record.pptfx[i]);
  const bool first = p[1].x == p[0].x && p[2].y == p[1].y && p[3].x == p[2].x && p[3].y == p[0].y;
  const bool second = p[1].y == p[0].y && p[1].x == p[2].x && p[3].y == p[2].y && p[0].x == p[3].x;
  if (!first && !second) return std::nullopt;
  const GRect bounds = PathBounds(path);
  if (bounds != Ordered(p[0].x, p[0].y, p[2].x, p[2].y)) return std::nullopt;
  return bounds;
}

// One segment graphic of a record: curves or lines, opening a subpath (the
// first point is its start) or continuing it. The graphic copies the points
// it is given, so short records convert on the stack.
GShapeGraphic* SegmentOf(const PATHDATA& record, bool begins) {
  constexpr uint32_t kShort = 32;
  GPoint shortPoints[kShort];
  std::vector<GPoint> longPoints;
  GPoint* points = shortPoints;
  if (record.count > kShort) {
    longPoints.resize(record.count);
    points = longPoints.data();
  }
  for (uint32_t i = 0; i < record.count; ++i) points[i] = PixelPoint(record.pptfx[i]);
  const GPointList list{1, nullptr, points, record.count};
  if ((record.flags & PD_BEZIERS) != 0) {
    if (begins) return new GPolyBezierGraphic(list, nullptr, 0);
    return new GPolyBezierToGraphic(list, nullptr, 0);
  }
  if (begins) return new GPolyLineGraphic(list, nullptr, 0);
  return new GPolyLineToGraphic(list, nullptr, 0);
}

// The path as a graphic: a rectangle for a single closed axis-parallel
// rectangle, else a path of subpaths, each a path of its segments (closed
// when its figure is). Null for an empty path.
GGraphic* BuildPathGraphic(PATHOBJ* path, GGraphicBundle* bundle) {
  PATHOBJ_vEnumStart(path);
  // Most paths are a few records: those stay on the stack.
  constexpr size_t kFew = 8;
  PATHDATA few[kFew];
  size_t count = 0;
  std::vector<PATHDATA> many;
  PATHDATA record;
  bool more = true;
  while (more) {
    more = PATHOBJ_bEnum(path, &record) != 0;
    if (record.count == 0) continue;
    if (count < kFew) {
      few[count++] = record;
      continue;
    }
    if (many.empty()) many.assign(few, few + kFew);
    many.push_back(record);
    ++count;
  }
  const PATHDATA* begin = many.empty() ? few : many.data();
  const std::span<const PATHDATA> records(begin, count);
  if (records.empty()) return nullptr;
  if (records.size() == 1) {
    if (const std::optional<GRect> box = RectangleOf(path, records[0])) return new GRectangleGraphic(*box, bundle, 0);
  }

  GOwned<GPathGraphic> result(new GPathGraphic(nullptr, 0));
  GOwned<GPathGraphic> subpath;
  for (const PATHDATA& r : records) {
    const bool begins = subpath == nullptr || (r.flags & PD_BEGINSUBPATH) != 0;
    if (begins && subpath != nullptr) result->Insert(subpath.release());  // one left open
    if (begins) subpath.reset(new GPathGraphic(nullptr, 0));
    subpath->Insert(SegmentOf(r, begins));
    if ((r.flags & PD_ENDSUBPATH) == 0) continue;
    if ((r.flags & PD_CLOSEFIGURE) != 0) subpath->SetClosed();
    result->Insert(subpath.release());
  }
  if (subpath != nullptr) result->Insert(subpath.release());
  result->SetAttributes(bundle);
  return result.release();
}

}  // namespace

GPaint* SolidPaintNT(BRUSHOBJ* brush) {
  if (brush == nullptr || brush->iSolidColor == 0xFFFFFFFF) return nullptr;
  const uint32_t c = brush->iSolidColor;  // the device palette is BGR: red in bits 16-23
  return new GColorPaint(new GRGBColor(static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                       static_cast<uint8_t>(c)));
}

// The engine's clip regions keep what lies inside them.
GClip* BuildClipNT(CLIPOBJ* clip, bool pathClip) {
  if (clip == nullptr || clip->iDComplexity == DC_TRIVIAL) return new GClipToPage(0);
  if (clip->iDComplexity == DC_RECT) {
    const RECTL& b = clip->rclBounds;
    return new GClipToRectangle(Ordered(b.left, b.top, b.right, b.bottom), 0, GClip::kInterior, 0);
  }
  if (clip->iDComplexity != DC_COMPLEX) return nullptr;
  const bool rectangles = !pathClip || clip->iMode == TC_RECTANGLES;
  const uint32_t limit = pathClip ? kMaxClipRectangles : 0;
  if (rectangles && CLIPOBJ_cEnumStart(clip, 1, CT_RECTANGLES, CD_ANY, limit) != 0xFFFFFFFF) {
    std::vector<GRect> list;
    list.reserve(64);
    struct {
      uint32_t c;
      RECTL arcl[8];
    } batch;
    bool more = true;
    while (more) {
      more = CLIPOBJ_bEnum(clip, sizeof batch, reinterpret_cast<uint32_t*>(&batch)) != 0;
      for (uint32_t i = 0; i < batch.c && i < 8; ++i)
        list.push_back(Ordered(batch.arcl[i].left, batch.arcl[i].top, batch.arcl[i].right, batch.arcl[i].bottom));
    }
    return new GClipToRectangle(list, 0, GClip::kInterior, 0);
  }
  PATHOBJ* region = CLIPOBJ_ppoGetPath(clip);
  if (region == nullptr) return nullptr;
  GGraphic* outline = BuildPathGraphic(region, nullptr);
  EngDeletePath(region);
  if (outline == nullptr) return nullptr;
  // A clip path is a path graphic, also when the region is one rectangle.
  auto* shape = dynamic_cast<GPathGraphic*>(outline);
  if (shape == nullptr) {
    shape = new GPathGraphic(nullptr, 0);
    shape->Insert(outline);
  }
  return new GClipToPath(shape, 0, GClip::kInterior, 0);
}

namespace {

// `dpi` answers the mean resolution; only cosmetic styled lines need it.
template <typename Dpi>
GPen* BuildPen(GPaint* fresh, LINEATTRS* line, const Dpi& dpi) {
  GOwned<GPaint> paint(fresh);  // the pen takes it; freed if memory runs out first
  if (paint == nullptr) return new GNoPen(0);
  const bool geometric = (line->fl & LA_GEOMETRIC) != 0;
  int32_t width = FLOATOBJ_GetLong(&line->elWidth);
  if (width <= 0) width = 1;
  if (line->pstyle == nullptr && (line->fl & LA_ALTERNATE) == 0)
    return new GPen(static_cast<int16_t>(std::min(width, 0x7FFF)), paint.release(), 0);
  std::vector<int16_t> dashes;
  if ((line->fl & LA_ALTERNATE) != 0) {
    dashes = {1};
  } else {
    const auto* style = static_cast<const FLOATOBJ*>(line->pstyle);
    const int16_t unit = geometric ? 0 : static_cast<int16_t>(dpi() / 50);
    for (uint32_t i = 0; i < line->cstyle; ++i) {
      const int32_t value = geometric ? FLOATOBJ_GetLong(&style[i]) : FLOATOBJ_GetLong(&style[i]) * unit;
      dashes.push_back(static_cast<int16_t>(std::clamp(value, 0, 0x7FFF)));
    }
    if (!geometric) width = 1;
  }
  int16_t offset = 0;
  if ((line->fl & LA_STARTGAP) != 0 && !dashes.empty()) {
    std::rotate(dashes.rbegin(), dashes.rbegin() + 1, dashes.rend());
    offset = dashes.front();
  }
  std::unique_ptr<int16_t[]> array(new int16_t[dashes.size()]);
  std::copy(dashes.begin(), dashes.end(), array.get());
  return new GDashedPen(std::move(array), static_cast<int32_t>(dashes.size()), static_cast<int16_t>(width),
                        paint.release(), offset, 0);
}

}  // namespace

int32_t GGraphicsDeviceNT::StrokePath(PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* pen, POINTL* origin, LINEATTRS* line,
                                      uint32_t mix) {
  return RenderPath(path, clip, pen, line, nullptr, origin, mix, 0);
}

int32_t GGraphicsDeviceNT::FillPath(PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* origin, uint32_t mix,
                                    uint32_t options) {
  return RenderPath(path, clip, nullptr, nullptr, brush, origin, mix, options);
}

int32_t GGraphicsDeviceNT::StrokeAndFillPath(PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* pen, LINEATTRS* line,
                                             BRUSHOBJ* fill, POINTL* origin, uint32_t mix, uint32_t options) {
  return RenderPath(path, clip, pen, line, fill, origin, mix, options);
}

int32_t GGraphicsDeviceNT::Paint(CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* origin, uint32_t mix) {
  if (const int32_t answer = DrawingRefused(); answer != kDrawingGoesOn) return answer;
  // The region's own outline is filled: without it the call cannot draw.
  PATHOBJ* region = CLIPOBJ_ppoGetPath(clip);
  if (region == nullptr) {
    EngSetLastError(kErrorOutOfMemory);
    return 0;
  }
  const int32_t answer = RenderPath(region, nullptr, nullptr, nullptr, brush, origin, mix, 0);
  EngDeletePath(region);
  return answer;
}

int32_t GGraphicsDeviceNT::DrawingRefused() {
  if (uint16_t code = CheckCallOrder(kCallDrawing); code != 0) {
    SetLastErrorFromCode(code);
    return 0;
  }
  return IgnoresOutput() ? 1 : kDrawingGoesOn;
}

GClip* GGraphicsDeviceNT::BuildClip(CLIPOBJ* clip) {
  if (GClip* held = ClipOverride()) return static_cast<GClip*>(held->copy());
  return BuildClipNT(clip, SupportsComplexClip());
}

GRasterOperation* GGraphicsDeviceNT::OverrideRasterOperation() const {
  // The pattern copy, kept transparent where the pattern is white.
  constexpr uint16_t kTransparentBackground = 0xA0;
  const uint16_t rop = static_cast<uint16_t>(kTransparentBackground << 8 | Rop3FromMix(kMixPatternCopy));
  return new GRasterOperation(rop, GRasterOperation::kQuaternary, 0);
}

GPathGraphic* GGraphicsDeviceNT::CollectedPath() const { return collectedPath_.As<GPathGraphic>(); }

GPathGraphic* GGraphicsDeviceNT::TakeCollectedPath() {
  return dynamic_cast<GPathGraphic*>(collectedPath_.Reset());
}

void GGraphicsDeviceNT::SetClipOverride(GClip* clip) { clipOverride_ = clip; }
GClip* GGraphicsDeviceNT::ClipOverride() const { return clipOverride_.As<GClip>(); }

GClip* GGraphicsDeviceNT::PathClip(CLIPOBJ* clip) {
  if (ClipOverride() == nullptr) {
    if (clip == nullptr || clip->iDComplexity == DC_TRIVIAL) return pathAttributes_.PageClip();
    if (clip->iDComplexity == DC_RECT) {
      const RECTL& b = clip->rclBounds;
      const GRect r = Ordered(b.left, b.top, b.right, b.bottom);
      return pathAttributes_.RectangleClip(r.left, r.top, r.right, r.bottom);
    }
  }
  return BuildClip(clip);
}

// The call's graphic state: what the engine gave as it was given last reuses
// the objects built then (see pathattributes.h); false, with the engine
// error set, when the call cannot draw.
bool GGraphicsDeviceNT::AddPathAttributes(GGraphicBundle& bundle, CLIPOBJ* clip, BRUSHOBJ* pen, LINEATTRS* line,
                                          BRUSHOBJ* fill, uint32_t mix, uint32_t options) {
  GClip* clipAttribute = PathClip(clip);
  if (clipAttribute == nullptr) {
    EngSetLastError(kErrorOutOfMemory);
    return false;
  }
  bundle.SetClip(clipAttribute);
  if (fill == nullptr) {
    bundle.SetBrush(pathAttributes_.NoBrush());
  } else if (fill->iSolidColor != 0xFFFFFFFF && !HasColorOverride()) {
    bundle.SetBrush(pathAttributes_.SolidBrush(fill->iSolidColor));
  } else {
    GPaint* paint = BrushPaint(fill);
    if (paint == nullptr) {
      // A brush this device cannot paint with: the engine simulates it.
      EngSetLastError(kErrorNotSupported);
      return false;
    }
    bundle.SetBrush(new GBrush(paint, 0));
  }
  if (line != nullptr) {
    const bool plain = line->pstyle == nullptr && (line->fl & LA_ALTERNATE) == 0;
    if (pen == nullptr) {
      bundle.SetPen(pathAttributes_.NoPen());
    } else if (plain && pen->iSolidColor != 0xFFFFFFFF) {
      int32_t width = FLOATOBJ_GetLong(&line->elWidth);
      if (width <= 0) width = 1;
      bundle.SetPen(pathAttributes_.SolidPen(pen->iSolidColor, static_cast<int16_t>(std::min(width, 0x7FFF))));
    } else {
      // Reading the resolutions decodes the DEVMODE: only styled cosmetic lines ask.
      const auto dpi = [this] {
        const uint32_t x = Devmode() != nullptr ? static_cast<uint32_t>(Devmode()->ResolutionX()) : 600;
        const uint32_t y = Devmode() != nullptr ? static_cast<uint32_t>(Devmode()->ResolutionY()) : 600;
        return (x + y) / 2;
      };
      bundle.SetPen(BuildPen(BrushPaintNT(pen), line, dpi));
    }
    bundle.SetJoint(line->iJoin == JOIN_ROUND   ? pathAttributes_.Joint(GJoint::kRound, 0)
                    : line->iJoin == JOIN_BEVEL ? pathAttributes_.Joint(GJoint::kBevel, 0)
                    : line->iJoin == JOIN_MITER ? pathAttributes_.Joint(GJoint::kMiter, FLOATOBJ_GetLong(&line->eMiterLimit))
                                                : pathAttributes_.Joint(GJoint::kNone, 0));
    bundle.SetCap(pathAttributes_.Cap(line->iEndCap == ENDCAP_ROUND    ? GCap::kRound
                                      : line->iEndCap == ENDCAP_SQUARE ? GCap::kSquare
                                                                       : GCap::kButt));
  } else {
    bundle.SetPen(pathAttributes_.NoPen());
  }
  if (HasColorOverride()) {
    bundle.SetRasterOperation(OverrideRasterOperation());
  } else if (mix != kNoMix) {
    const uint16_t rop = static_cast<uint16_t>(kRop3OfMix[(mix >> 8) & 0xF] << 8 | kRop3OfMix[mix & 0xF]);
    bundle.SetRasterOperation(pathAttributes_.RasterOperation(rop));
  }
  if ((options & FP_ALTERNATEMODE) != 0) bundle.SetFillMode(pathAttributes_.FillMode(0));
  else if ((options & FP_WINDINGMODE) != 0) bundle.SetFillMode(pathAttributes_.FillMode(1));
  return true;
}

int32_t GGraphicsDeviceNT::RenderPath(PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* pen, LINEATTRS* line, BRUSHOBJ* fill,
                                      POINTL*, uint32_t mix, uint32_t options) {
  if (const int32_t answer = DrawingRefused(); answer != kDrawingGoesOn) return answer;
  if (path == nullptr) return 1;
  if (PathBracket() != 0) {
    // Collected for the bracket's end, without a graphic state of its own.
    GGraphic* graphic = BuildPathGraphic(path, nullptr);
    if (graphic == nullptr) return 1;
    // Inside the application's BEGIN_PATH the innermost open path takes it.
    GPathGraphic* target = PathDepth() > 0 ? CurrentPath() : nullptr;
    if (target == nullptr) {
      if (!collectedPath_) collectedPath_ = new GPathGraphic(nullptr, 0);
      target = CollectedPath();
    }
    target->Insert(graphic);
    return 1;
  }
  // Owned here until handed on: memory running out part way frees what was built.
  GOwned<GGraphicBundle> bundle(new GGraphicBundle);
  if (!AddPathAttributes(*bundle, clip, pen, line, fill, mix, options)) return 0;
  GGraphic* graphic = BuildPathGraphic(path, bundle.get());
  if (graphic == nullptr) return 1;  // an empty path draws nothing
  bundle.release();  // the graphic holds it
  if (uint16_t code = Submit(graphic); code != 0) {
    SetLastErrorFromCode(code);
    SetState(kDeviceFailed);
    return -1;
  }
  return 1;
}
