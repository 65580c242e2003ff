// GL/2 vector output of the PCL 5e generator: figures, paths, rectangles,
// arcs, scan lines, the pen geometry, the clip window and the page scaling.
//
// Coordinates are device dots (the GL/2 set-up makes one user unit one dot,
// y downwards) unless a transform set another scaling. Filled figures are
// collected in GL/2 polygon mode (PM0 ... PM2) and then filled (FP) and
// edged (EP); a polygon drawn without fill is kept, so drawing the same
// polygon again only edges the printer's polygon buffer once more. Every
// instruction that replaces that buffer (a new polygon, RR) drops the copy.
//
// Arcs become cubic Bezier segments of at most a quarter turn each, computed
// in integers into a buffer of the call's own.
#include <algorithm>
#include <cstdint>
#include <cmath>

#include "pdl/pcl5e/pcl5e.h"
#include "pipeline/brush.h"
#include "pipeline/clip.h"
#include "pipeline/geometry.h"
#include "pipeline/graphic.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/kernelgraphics.h"
#include "pipeline/pen.h"
#include "pipeline/shapegraphic.h"
#include "pipeline/transform.h"
#include "settings/state.h"

namespace {

constexpr int32_t kDrawMask = GPcl5e::kGl2SourceOpaque | GPcl5e::kGl2MergeControl | GPcl5e::kGl2InputWindow;
constexpr uint8_t kFilled = 1;
constexpr uint8_t kPolygonMode = 2;
constexpr int32_t kMaxArcPoints = 13;
constexpr int32_t kGraphicStateGroup = 244;
constexpr RWClassID kClipToRectanglesClassId = 501;

int16_t Clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

}  // namespace

// ---- figures ---------------------------------------------------------------------------

void GPcl5e::ClosePolygonFigure() {
  if ((polygonFlags_ & kPolygonMode) != 0) Emit("PM1");
}

int32_t GPcl5e::BeginFigure(bool fill) {
  const int32_t saved = polygonFlags_;
  if (fill) polygonFlags_ |= kFilled;
  if ((polygonFlags_ & kFilled) != 0) {
    DropCachedPolygon();
    if ((polygonFlags_ & kPolygonMode) == 0) {
      Emit("PM0");
      polygonFlags_ |= kPolygonMode;
    }
  }
  if ((polygonFlags_ & kPolygonMode) == 0) {
    // A stroke only: the pen's paint.
    const bool plainPen = presence_ == kPenPresent && (penPaintKind_ == kPaintColour ||
                                                       penPaintKind_ == kPaintTransparentPattern);
    SetPatternTransparency(plainPen ? 0 : patternTransparency_);
    SelectPaintFor(penPaintKind_, kRolePen);
  }
  return saved;
}

void GPcl5e::EndFigure(int32_t saved) {
  if ((polygonFlags_ & kFilled) != (saved & kFilled)) {
    // The figure or path that turned fill on is complete: fill what its
    // figures put into the polygon buffer (nothing when none did).
    const bool collected = (polygonFlags_ & kPolygonMode) != 0;
    polygonFlags_ = static_cast<uint8_t>(saved);
    if (collected) {
      Emit("PM2");
      FillAndEdge();
    }
    return;
  }
  // A figure of a filled path leaves polygon mode on, so the path's next
  // figure joins the same buffer (PM1) instead of emptying it (PM0).
  polygonFlags_ = static_cast<uint8_t>((saved & ~kPolygonMode) | (polygonFlags_ & kPolygonMode));
}

void GPcl5e::FillAndEdge() {
  if ((presence_ & kBrushPresent) != 0) {
    // The polygon buffer stays: a tile of several inks fills it an ink at
    // a time.
    ForEachBrushLayer(
        [&] {
          SelectPaintFor(brushPaintKind_, kRoleBrush);
          Emit("FP%fA%A0", {fillRule_});
        },
        true);
  }
  if ((presence_ & kPenPresent) != 0) {
    SelectPaintFor(penPaintKind_, kRolePen);
    Emit("EP");
  }
}

void GPcl5e::WritePoints(const GPoint* points, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    Emit(i + 1 < count ? "%fA%A0,%fB%A0," : "%fA%A0,%fB%A0", {points[i].x, points[i].y});
}

void GPcl5e::WriteBezierPoints(const GPoint* points, uint32_t count) {
  Emit("PDBZ");
  WritePoints(points, count);
  if (count != 0) SetPenPosition(points[count - 1]);
}

bool GPcl5e::InvisibleStroke() const {
  // GL/2 strokes with whatever pen it last had: a figure that is only
  // stroked, outside a path, without a pen, draws nothing.
  return !InPath() && (presence_ & kPenPresent) == 0 && (polygonFlags_ & kFilled) == 0;
}

// ---- arcs ------------------------------------------------------------------------------

uint32_t GPcl5e::ArcPoints(const GRect& bounds, GPoint first, GPoint second, int32_t direction, GPoint* out) {
  const int32_t cx = (int32_t{bounds.left} + bounds.right) / 2;
  const int32_t cy = (int32_t{bounds.top} + bounds.bottom) / 2;
  const int32_t a = (int32_t{bounds.right} - bounds.left) / 2;
  const int32_t b = (int32_t{bounds.bottom} - bounds.top) / 2;
  auto angleOf = [&](GPoint p) {
    int64_t dx = int32_t{p.x} - cx;
    int64_t dy = int32_t{p.y} - cy;
    // Stretched to a circle, so the angle is the ellipse's parameter.
    if (b < a && b != 0) {
      dy = dy * a / b;
    } else if (a != 0) {
      dx = dx * b / a;
    }
    return Pcl5eAngleOf(static_cast<int32_t>(std::clamp<int64_t>(dx, INT32_MIN / 2, INT32_MAX / 2)),
                        static_cast<int32_t>(std::clamp<int64_t>(dy, INT32_MIN / 2, INT32_MAX / 2)));
  };
  const int32_t startAngle = angleOf(first);
  const int32_t endAngle = angleOf(second);
  // The points are made from the higher angle down to the lower one.
  int32_t high = endAngle;
  int32_t low = startAngle;
  if (direction == 0) {
    high = startAngle;
    low = endAngle;
  }
  int32_t sweep = high - low;
  if (sweep < 0) sweep += 3600;
  if (first == second || sweep == 0) sweep = 3600;
  const int32_t segments = std::max((sweep + 899) / 900, 1);
  const int32_t step = sweep / segments;
  const int32_t cosQuarter = Pcl5eCos(step / 4);
  const int64_t k = cosQuarter != 0 ? int64_t{Pcl5eSin(step / 4)} * 20000 / cosQuarter / 3 : 0;
  constexpr int64_t kUnit = 32767;
  auto at = [&](int32_t phi) {
    return GPoint{Clamp16(cx + int64_t{a} * Pcl5eCos(phi) / kUnit), Clamp16(cy - int64_t{b} * Pcl5eSin(phi) / kUnit)};
  };
  int32_t phi = low + sweep;
  uint32_t n = 0;
  out[n++] = at(phi);
  for (int32_t s = 0; s < segments && n + 3 <= static_cast<uint32_t>(kMaxArcPoints); ++s) {
    const GPoint p0 = out[n - 1];
    out[n++] = GPoint{Clamp16(p0.x + int64_t{a} * k * Pcl5eSin(phi) / (kUnit * 5000)),
                      Clamp16(p0.y + int64_t{b} * k * Pcl5eCos(phi) / (kUnit * 5000))};
    phi = s + 1 == segments ? low : phi - step;
    const GPoint p3 = at(phi);
    out[n++] = GPoint{Clamp16(p3.x - int64_t{a} * k * Pcl5eSin(phi) / (kUnit * 5000)),
                      Clamp16(p3.y - int64_t{b} * k * Pcl5eCos(phi) / (kUnit * 5000))};
    out[n++] = p3;
  }
  if (direction == 1) std::reverse(out, out + n);
  return n;
}

uint16_t GPcl5e::DrawArcPath(GShapeGraphic& graphic) {
  if (InvisibleStroke()) return TakeStreamError();
  EnterGL2(kDrawMask);
  GPoint points[kMaxArcPoints];
  const uint32_t n = ArcPoints(graphic.GetBounds(), graphic.GetStartPoint(), graphic.GetEndPoint(),
                               graphic.GetArcDirection(), points);
  ClosePolygonFigure();
  Emit("PU%fA%A0,%fB%A0", {points[0].x, points[0].y});
  SetPenPosition(points[0]);
  const int32_t saved = BeginFigure(false);
  WriteBezierPoints(points + 1, n - 1);
  EndFigure(saved);
  return TakeStreamError();
}

uint16_t GPcl5e::DrawChordPath(GShapeGraphic& graphic) {
  EnterGL2(kDrawMask);
  GPoint points[kMaxArcPoints];
  const uint32_t n = ArcPoints(graphic.GetBounds(), graphic.GetStartPoint(), graphic.GetEndPoint(),
                               graphic.GetArcDirection(), points);
  ClosePolygonFigure();
  Emit("PU%fA%A0,%fB%A0", {points[0].x, points[0].y});
  SetPenPosition(points[0]);
  const int32_t saved = BeginFigure(true);
  WriteBezierPoints(points + 1, n - 1);
  Emit("PD%fA%A0,%fB%A0", {points[0].x, points[0].y});
  SetPenPosition(points[0]);
  EndFigure(saved);
  return TakeStreamError();
}

uint16_t GPcl5e::DrawEllipseShape(GShapeGraphic& graphic) {
  EnterGL2(kDrawMask);
  const GRect box = graphic.GetBounds();
  const GPoint top{static_cast<int16_t>((int32_t{box.left} + box.right) / 2), box.top};
  GPoint points[kMaxArcPoints];
  const uint32_t n = ArcPoints(box, top, top, graphic.GetArcDirection(), points);
  ClosePolygonFigure();
  Emit("PU%fA%A0,%fB%A0", {points[0].x, points[0].y});
  SetPenPosition(points[0]);
  const int32_t saved = BeginFigure(true);
  WriteBezierPoints(points + 1, n - 1);
  EndFigure(saved);
  return TakeStreamError();
}

uint16_t GPcl5e::DrawEllipse(GEllipseGraphic& graphic) { return DrawEllipseShape(graphic); }

uint16_t GPcl5e::DrawPiePath(GShapeGraphic& graphic) {
  EnterGL2(kDrawMask);
  const GRect box = graphic.GetBounds();
  const GPoint centre{static_cast<int16_t>((int32_t{box.left} + box.right) / 2),
                      static_cast<int16_t>((int32_t{box.top} + box.bottom) / 2)};
  GPoint points[kMaxArcPoints];
  const uint32_t n =
      ArcPoints(box, graphic.GetStartPoint(), graphic.GetEndPoint(), graphic.GetArcDirection(), points);
  ClosePolygonFigure();
  Emit("PU%fA%A0,%fB%A0", {centre.x, centre.y});
  const int32_t saved = BeginFigure(true);
  Emit("PD%fA%A0,%fB%A0PD", {points[0].x, points[0].y});
  Emit("BZ");
  WritePoints(points + 1, n - 1);
  Emit("PD%fA%A0,%fB%A0", {centre.x, centre.y});
  SetPenPosition(centre);
  EndFigure(saved);
  return TakeStreamError();
}

// ---- paths and point lists -------------------------------------------------------------

uint16_t GPcl5e::DrawPath(GPathGraphic& graphic) {
  EnterGL2(kDrawMask);
  const int32_t saved = polygonFlags_;
  bool fill = false;
  if (presence_ == kBrushPresent || presence_ == (kBrushPresent | kPenPresent)) {
    fill = true;
  } else if (presence_ == 0 || presence_ == kPenPresent) {
    fill = graphic.IsClosed();
  }
  if (fill) polygonFlags_ |= kFilled;
  SetPathDepth(static_cast<int16_t>(GetPathDepth() + 1));
  uint16_t result = 0;
  for (uint32_t i = 0; i < graphic.Count(); ++i) {
    GGraphic* child = graphic.At(i);
    if (child == nullptr) continue;
    GCountedPtr hold(child);
    if (uint16_t code = child->Execute(*this); code != 0 && result == 0) result = code;
  }
  SetPathDepth(static_cast<int16_t>(GetPathDepth() - 1));
  EndFigure(saved);
  const uint16_t code = TakeStreamError();
  return code != 0 ? code : result;
}

uint16_t GPcl5e::DrawPolyBezier(GPolyBezierGraphic& graphic) {
  EnterGL2(kDrawMask);
  if (graphic.GetBezierCount() == 0 || (graphic.GetFigureFlag() == 0 && InvisibleStroke())) return TakeStreamError();
  ClosePolygonFigure();
  const GPoint start = graphic.GetStartPoint();
  Emit("PU%fA%A0,%fB%A0", {start.x, start.y});
  SetPenPosition(start);
  const int32_t saved = BeginFigure(graphic.GetFigureFlag() != 0);
  SetPathDepth(static_cast<int16_t>(GetPathDepth() + 1));
  DrawPolyBezierToShape(graphic);
  SetPathDepth(static_cast<int16_t>(GetPathDepth() - 1));
  EndFigure(saved);
  return TakeStreamError();
}

uint16_t GPcl5e::DrawPolyBezierToShape(GShapeGraphic& graphic) {
  if (InvisibleStroke()) return TakeStreamError();
  EnterGL2(kDrawMask);
  const GPointList list = graphic.GetPointList();
  const uint32_t used = list.count / GShapeGraphic::kPointsPerBezier * GShapeGraphic::kPointsPerBezier;
  if (used == 0) return TakeStreamError();
  const int32_t saved = BeginFigure(false);
  WriteBezierPoints(list.points, used);
  EndFigure(saved);
  return TakeStreamError();
}

uint16_t GPcl5e::DrawPolyBezierTo(GPolyBezierToGraphic& graphic) { return DrawPolyBezierToShape(graphic); }

uint16_t GPcl5e::DrawPolyLineShape(GShapeGraphic& graphic) {
  if (InvisibleStroke()) return TakeStreamError();
  EnterGL2(kDrawMask);
  ClosePolygonFigure();
  const GPoint start = graphic.GetStartPoint();
  Emit("PE=<%fA%G0%fB%G0;", {start.x, start.y});
  SetPenPosition(start);
  SetPathDepth(static_cast<int16_t>(GetPathDepth() + 1));
  DrawPolyLineToShape(graphic);
  SetPathDepth(static_cast<int16_t>(GetPathDepth() - 1));
  return TakeStreamError();
}

uint16_t GPcl5e::DrawPolyLine(GPolyLineGraphic& graphic) { return DrawPolyLineShape(graphic); }

uint16_t GPcl5e::DrawPolyLineToShape(GShapeGraphic& graphic) {
  if (InvisibleStroke()) return TakeStreamError();
  EnterGL2(kDrawMask);
  const GPointList list = graphic.GetPointList();
  if (list.count == 0) return TakeStreamError();
  const int32_t saved = BeginFigure(false);
  Emit("PE");
  for (uint32_t i = 0; i < list.count; ++i) {
    const GPoint p = list.points[i];
    Emit(i + 1 < list.count ? "%fA%G0%fB%G0" : "%fA%G0%fB%G0;", {p.x - cursorX_, p.y - cursorY_});
    SetPenPosition(p);
  }
  EndFigure(saved);
  return TakeStreamError();
}

uint16_t GPcl5e::DrawPolyLineTo(GPolyLineToGraphic& graphic) { return DrawPolyLineToShape(graphic); }

bool GPcl5e::SameAsCachedPolygon(const GPoint* points, uint32_t count) const {
  return hasCachedPolygon_ && (polygonFlags_ & kFilled) == 0 && cachedPolygon_.size() == count &&
         std::equal(points, points + count, cachedPolygon_.begin());
}

uint16_t GPcl5e::DrawPolygon(GPolygonGraphic& graphic) {
  EnterGL2(kDrawMask);
  const GPointList list = graphic.GetPointList();
  if (SameAsCachedPolygon(list.points, list.count)) {
    // The printer still holds the polygon.
    FillAndEdge();
    return TakeStreamError();
  }
  DropCachedPolygon();
  if (list.count == 0) return TakeStreamError();
  ClosePolygonFigure();
  const GPoint first = list.points[0];
  Emit("PE=<%fA%G0%fB%G0;", {first.x, first.y});
  SetPenPosition(first);
  const int32_t saved = BeginFigure(true);
  Emit("PE");
  for (uint32_t i = 0; i < list.count; ++i) {
    const GPoint p = list.points[i];
    Emit("%fA%G0%fB%G0", {p.x - cursorX_, p.y - cursorY_});
    SetPenPosition(p);
  }
  Emit("%fA%G0%fB%G0;", {first.x - cursorX_, first.y - cursorY_});
  SetPenPosition(first);
  EndFigure(saved);
  if ((polygonFlags_ & kFilled) == 0) {
    cachedPolygon_.assign(list.points, list.points + list.count);
    hasCachedPolygon_ = true;
  }
  return TakeStreamError();
}

// ---- rectangles --------------------------------------------------------------------------

void GPcl5e::ResetInputWindowForFill() {
  // Handled by FillRectangle and DrawScanLines: a window sent as a rectangle
  // is reset in the same instruction and sent again before the next figure.
}

uint16_t GPcl5e::FillRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (left == right || top == bottom) return TakeStreamError();
  if (InPath() || (presence_ & kPenPresent) != 0) {
    ClosePolygonFigure();
    Emit("PE=<%fA%G0%fB%G0;", {left, top});
    SetPenPosition(GPoint{Clamp16(left), Clamp16(top)});
    const int32_t saved = BeginFigure(true);
    Emit("PE%fC%G0%f0%G0%f0%G0%fD%G0%f0C-%G0%f0%G0%f0%G0%f0D-%G0;", {left, top, right - left, bottom - top});
    EndFigure(saved);
    return TakeStreamError();
  }
  if (presence_ != kBrushPresent) return TakeStreamError();
  if (clipKind_ == 1) {
    left = std::max<int32_t>(left, clipRect_.left);
    top = std::max<int32_t>(top, clipRect_.top);
    right = std::min<int32_t>(right, clipRect_.right);
    bottom = std::min<int32_t>(bottom, clipRect_.bottom);
    if (left >= right || top >= bottom) return TakeStreamError();
  }
  EnterGL2(kGl2SourceOpaque | kGl2MergeControl);
  bool first = true;
  ForEachBrushLayer(
      [&] {
        EnterGL2(0);
        SelectPaintFor(brushPaintKind_, kRoleBrush);
        const bool resetWindow = first && clipKindSent_ == 1;
        first = false;
        if (resetWindow) {
          if (clipKind_ == 1) {
            gl2Pending_ |= kGl2InputWindow;
          } else {
            gl2Pending_ &= ~kGl2InputWindow;
          }
          clipKindSent_ = 0;
        }
        if (TestCapability(8)) {
          Emit(resetWindow ? "IWPU%fA%A0,%fB%A0RQ%fC%A0,%fD%A0" : "PU%fA%A0,%fB%A0RQ%fC%A0,%fD%A0",
               {left, top, right - left, bottom - top});
        } else {
          DropCachedPolygon();
          Emit(resetWindow ? "IWPU%fA%A0,%fB%A0RR%fC%A0,%fD%F1" : "PU%fA%A0,%fB%A0RR%fC%A0,%fD%F1",
               {left, top, right - left, bottom - top});
        }
      },
      true);
  SetPenPosition(GPoint{Clamp16(left), Clamp16(top)});
  return TakeStreamError();
}

uint16_t GPcl5e::DrawRectangle(GRectangleGraphic& graphic) {
  EnterGL2(kDrawMask);
  const GRect box = graphic.GetBounds();
  if (clipKind_ == 2) {
    GState* state = GetSettingsGroup(kGraphicStateGroup);
    auto* clip =
        dynamic_cast<GClipToRectangle*>(state != nullptr ? state->FindByClassId(kClipToRectanglesClassId) : nullptr);
    if (clip != nullptr) {
      // Each rectangle of the clip holds its part of the figure.
      for (const GRect& r : clip->GetRectangles()) {
        const GRect part = IntersectRectangles(box, r);
        if (uint16_t code = FillRectangle(part.left, part.top, part.right, part.bottom); code != 0) return code;
      }
      return TakeStreamError();
    }
  }
  return FillRectangle(box.left, box.top, box.right, box.bottom);
}

uint16_t GPcl5e::DrawRoundRectangle(GShapeGraphic& graphic) {
  EnterGL2(kDrawMask);
  const GRect box = graphic.GetBounds();
  const GShapeGraphic::CornerSize corner = graphic.GetCornerSize();
  const std::initializer_list<int32_t> slots = {box.left, box.top, box.right, box.bottom, corner.first / 2,
                                                corner.second / 2};
  ClosePolygonFigure();
  Emit("PU%fAE+%A0,%fB%A0", slots);
  const int32_t saved = BeginFigure(true);
  if (corner.first == corner.second) {
    Emit("PD%fCE-%A0,%fB%A0AA%fCE-%A0,%fBF+%A0,90PD%fC%A0,%fDF-%A0AA%fCE-%A0,%fDF-%A0,90PD%fAE+%A0,%fD%A0AA%fAE+%"
         "A0,%fDF-%A0,90PD%fA%A0,%fBF+%A0AA%fAE+%A0,%fBF+%A0,90PD%fCE-%A0,%fB%A0");
  } else {
    Emit("PD%fCE-%A0,%fB%A0BZ%fCE0.46*-%A0,%fB%A0,%fC%A0,%fBF0.46*+%A0,%fC%A0,%fBF+%A0PD%fC%A0,%fDF-%A0BZ%fC%A0,%"
         "fDF0.46*-%A0,%fCE0.46*-%A0,%fD%A0,%fCE-%A0,%fD%A0PD%fAE+%A0,%fD%A0BZ%fAE0.46*+%A0,%fD%A0,%fA%A0,%fDF0.46*-%"
         "A0,%fA%A0,%fDF-%A0PD%fA%A0,%fBF+%A0BZ%fA%A0,%fBF0.46*+%A0,%fAE0.46*+%A0,%fB%A0,%fAE+%A0,%fB%A0PD%fCE-%A0,%"
         "fB%A0");
  }
  EndFigure(saved);
  SetPenPosition(GPoint{box.left, box.top});
  return TakeStreamError();
}

// ---- scan lines --------------------------------------------------------------------------

uint16_t GPcl5e::BeginScanLines(GGraphic&) {
  SetScanLineFlag(true);
  EnterGL2(kGl2SourceOpaque | kGl2MergeControl);
  SelectPaintFor(brushPaintKind_, kRoleBrush);
  return TakeStreamError();
}

uint16_t GPcl5e::EndScanLines(GGraphic&) {
  SetScanLineFlag(false);
  return TakeStreamError();
}

uint16_t GPcl5e::DrawScanLines(GShapeGraphic& graphic) {
  const GPointList list = graphic.GetPointList();
  // Entry 0 holds the line; entries 1.. the spans as (start, end).
  if (list.count <= 1) return TakeStreamError();
  const int32_t y = list.points[0].y;
  if (clipKind_ == 1 && (y < clipRect_.top || y > clipRect_.bottom)) return TakeStreamError();
  EnterGL2(kGl2SourceOpaque | kGl2MergeControl);
  SetPatternTransparency(brushPaintKind_ != kPaintColour && brushPaintKind_ != kPaintTransparentPattern
                             ? patternTransparency_
                             : 0);
  bool resetWindow = false;
  if (clipKindSent_ == 1) {
    resetWindow = true;
    if (clipKind_ == 1) gl2Pending_ |= kGl2InputWindow;
    clipKindSent_ = 0;
  }
  const auto height = static_cast<int32_t>(scaleY_ * 100);
  for (uint32_t i = 1; i < list.count; ++i) {
    int32_t x0 = list.points[i].x;
    int32_t x1 = list.points[i].y;
    if (clipKind_ == 1) {
      if (x1 < clipRect_.left || x0 > clipRect_.right) continue;
      x0 = std::max<int32_t>(x0, clipRect_.left);
      x1 = std::min<int32_t>(x1, clipRect_.right);
    }
    // RR replaces the printer's polygon buffer.
    DropCachedPolygon();
    Emit(resetWindow ? "IWPU%fA%A0,%fB%A0RR%fC%A0,%f190D/%F1" : "PU%fA%A0,%fB%A0RR%fC%A0,%f190D/%F1",
         {x0, y, x1 - x0, height});
    resetWindow = false;
    SetPenPosition(GPoint{Clamp16(x0), Clamp16(y)});
  }
  return TakeStreamError();
}

// ---- pen ---------------------------------------------------------------------------------

void GPcl5e::SetPenWidth(int32_t width) {
  if (width == penWidthSent_) return;
  // Millimetres at the job's resolution, plus 0.001 so that the thinnest
  // pen is never 0.
  Emit("PW%fA254*C10*/1 1000/+%F3", {width <= 0 ? 2 : width + 1, 0, xResolution_});
  penWidthSent_ = static_cast<int16_t>(width);
}

uint16_t GPcl5e::SetPen(GPen& attribute) {
  attribute.SetState(0);
  if (dashed_ != 0 && InPage()) {
    EnterGL2(0);
    Emit("LT");
    dashed_ = 0;
  }
  presence_ |= kPenPresent;
  penPaintKind_ = kPaintNone;
  if (GPaint* paint = attribute.GetPaint()) {
    GCountedPtr hold(paint);
    paint->ApplyAsPen(*this);
  }
  penWidth_ = static_cast<int32_t>(attribute.GetWidth() * scaleX_);
  return TakeStreamError();
}

uint16_t GPcl5e::SetDashedPen(GDashedPen& attribute) {
  SetPen(attribute);
  const int16_t* dashes = attribute.GetDashes();
  const int32_t count = attribute.GetDashCount();
  int32_t sum = 0;
  bool usable = dashes != nullptr && count > 0 && count <= 20;
  for (int32_t i = 0; usable && i < count; ++i) {
    if (dashes[i] < 0) usable = false;
    sum += dashes[i];
  }
  // A pattern of no length (it may come from a spool file) draws solid.
  if (!usable || sum <= 0 || !InPage()) return TakeStreamError();
  EnterGL2(0);
  Emit("UL1");
  for (int32_t i = 0; i < count; ++i) Emit(",%fA%A0", {dashes[i]});
  // The pattern's length in millimetres on the paper (25.4 to the inch),
  // to the nearest hundredth. GL/2's scaling leaves it as it is, so a page
  // the transform scales (a cell of several pages a sheet) takes the scale
  // into the length, as it takes it into the pen's width.
  const double scale = (std::abs(scaleX_) + std::abs(scaleY_)) / 2;
  const int32_t resolution = std::max((xResolution_ + yResolution_) / 2, 1);
  const auto hundredths = static_cast<int32_t>(std::lround(std::min(sum * scale * 2540.0 / resolution, 2.0e9)));
  Emit("LT1,%fA 100/%F2,1", {hundredths});
  dashed_ = 1;
  return TakeStreamError();
}

uint16_t GPcl5e::SetNoPen(GNoPen& attribute) {
  attribute.SetState(0);
  presence_ &= ~kPenPresent;
  return TakeStreamError();
}

uint16_t GPcl5e::SetFillMode(GFillMode& attribute) {
  attribute.SetState(0);
  if (attribute.GetMode() == GFillMode::kNonZeroWinding) {
    fillRule_ = 1;
  } else if (attribute.GetMode() == GFillMode::kEvenOdd) {
    fillRule_ = 0;
  }
  return TakeStreamError();
}

uint16_t GPcl5e::SetCap(GCap& attribute) {
  attribute.SetState(0);
  int32_t kind = 0;
  switch (attribute.GetStyle()) {
    case GCap::kRound: kind = 4; break;
    case GCap::kSquare: kind = 2; break;
    case GCap::kButt: kind = 1; break;
    default: return TakeStreamError();
  }
  if (!InPage()) return TakeStreamError();
  EnterGL2(0);
  Emit("LA1,%fA%A0", {kind});
  return TakeStreamError();
}

uint16_t GPcl5e::SetJoint(GJoint& attribute) {
  attribute.SetState(0);
  int32_t kind = 0;
  switch (attribute.GetStyle()) {
    case GJoint::kMiter: kind = 1; break;
    case GJoint::kRound: kind = 4; break;
    case GJoint::kBevel: kind = 5; break;
    case GJoint::kNone: kind = 6; break;
    default: return TakeStreamError();
  }
  if (!InPage()) return TakeStreamError();
  EnterGL2(0);
  Emit("LA2,%fA%A0", {kind});
  return TakeStreamError();
}

uint16_t GPcl5e::SetMiterJoint(GMiterJoint& attribute) {
  attribute.SetState(0);
  if (!InPage()) return TakeStreamError();
  const double limit = std::clamp(static_cast<double>(attribute.GetMiterLimit()), 0.0, 32767.0);
  EnterGL2(0);
  Emit("LA2,1,3,%fA%A0", {static_cast<int32_t>(limit == limit ? limit : 0.0)});
  return TakeStreamError();
}

void GPcl5e::SetRotation(int32_t angle) {
  if (angle == rotationSent_) return;
  Emit("RO%fA%A0", {angle});
  rotationSent_ = static_cast<int16_t>(angle);
}

// ---- clips ---------------------------------------------------------------------------------

uint16_t GPcl5e::SetClipToPage(GClipToPage& attribute) {
  attribute.SetState(0);
  clipKind_ = 0;
  gl2Pending_ |= kGl2InputWindow;
  return TakeStreamError();
}

uint16_t GPcl5e::SetClipToSingleRectangle(GClipToSingleRectangle& attribute) {
  attribute.SetState(0);
  clipKind_ = 1;
  clipRect_ = attribute.GetRectangle();
  gl2Pending_ |= kGl2InputWindow;
  return TakeStreamError();
}

uint16_t GPcl5e::SetClipToRectangles(GClipToRectangle& attribute) {
  attribute.SetState(0);
  if (attribute.GetCount() < 2) {
    clipKind_ = 1;
    clipRect_ = attribute.GetRectangle(0);
  } else {
    clipKind_ = 2;
    clipWindows_ = attribute.GetRectangles();
  }
  gl2Pending_ |= kGl2InputWindow;
  return TakeStreamError();
}

uint16_t GPcl5e::SetClipToPath(GClipToPath& attribute) {
  attribute.SetState(0);
  return TakeStreamError();
}

// ---- scaling -------------------------------------------------------------------------------

uint16_t GPcl5e::SetTransform(GTransformAttribute& attribute) {
  attribute.SetState(0);
  if (!InPage()) return TakeStreamError();
  const auto [sxReal, syReal] = attribute.GetScale();
  const double sx = static_cast<double>(sxReal) != 0 ? static_cast<double>(sxReal) : 1.0;
  const double sy = static_cast<double>(syReal) != 0 ? static_cast<double>(syReal) : 1.0;
  scaleX_ = sx;
  scaleY_ = sy;
  const auto [tx, ty] = attribute.GetOffset();
  const int32_t angle = attribute.GetNormalizedRotation();
  EnterPCL(0);
  Emit("#1B&a%fA%A0P", {angle});
  transformSent_ = 1;
  appliedTransform_ = PageTransform{sx, sy, tx, ty, angle};
  gl2ScaledByTransform_ = 1;
  EnterGL2(0);
  const GMedia* media = GetCurrentMedia();
  const int32_t ox = media != nullptr ? media->ImageableOrigin().x : 0;
  const int32_t oy = media != nullptr ? media->ImageableOrigin().y : 0;
  const int32_t iw = media != nullptr ? media->ImageableSize().width : 0;
  const int32_t ih = media != nullptr ? media->ImageableSize().height : 0;
  // The corner of the printable area the turned page starts from, taken
  // back through the transform into the page's units.
  const int32_t cornerX = angle == 180 || angle == 270 ? ox + iw : ox;
  const int32_t cornerY = angle == 90 || angle == 180 ? oy + ih : oy;
  const auto [e, f] = QuarterTurn((cornerX - tx) / sx, (cornerY - ty) / sy, -angle);
  // The scaling origin in thousandths of a user unit and the factors in
  // millionths of a plotter unit, to the nearest: whole origins and factors
  // cut to four decimals moved a cell's far edges by a dot or two at 600
  // dpi (an origin thousands of units off the page multiplies the factor's
  // error).
  auto nearest = [](double v) { return static_cast<int32_t>(std::lround(std::clamp(v, -2.0e9, 2.0e9))); };
  Emit("SC%fE 1000/%F3,%fA 1000000/i%A0.%fA A 1000000/i 1000000*-%A6,%fF 1000/%F3,-%fB 1000000/i%A0.%fB B "
       "1000000/i 1000000*-%A6,2",
       {nearest(sx / xResolution_ * 1016000000.0), nearest(sy / yResolution_ * 1016000000.0), 0, 0,
        nearest(e * 1000.0), nearest(f * 1000.0)});
  SetRotation(angle);
  Emit("IR0,100,0,100");
  // The anchor went before this scaling, in other units: again in the
  // page's, where tiles are worked out to start.
  const auto [anchorX, anchorY] = AnchorCorner();
  Emit("AC%fA%A0,%fB%A0", {anchorX, anchorY});
  return TakeStreamError();
}

// ---- coordinates for the text path -------------------------------------------------------

GPcl5e::PageTransform GPcl5e::AppliedTransform() {
  // The transform the page's vectors are drawn under: a filter's placement
  // of the page (a cell of the sheet) reaches the generator as an attribute
  // of its own and need not stay in the graphic state.
  if (transformSent_ != 0) return appliedTransform_;
  PageTransform t;
  GState* state = GetSettingsGroup(kGraphicStateGroup);
  auto* transform = dynamic_cast<GTransformAttribute*>(
      state != nullptr ? state->FindByClassId(GPeripheral::kTransformClassId) : nullptr);
  if (transform == nullptr) return t;
  const auto [sx, sy] = transform->GetScale();
  if (static_cast<double>(sx) != 0) t.sx = static_cast<double>(sx);
  if (static_cast<double>(sy) != 0) t.sy = static_cast<double>(sy);
  const auto [tx, ty] = transform->GetOffset();
  t.tx = tx;
  t.ty = ty;
  t.angle = transform->GetNormalizedRotation();
  return t;
}

GPcl5e::PageTransform GPcl5e::GetPageTransform() {
  PageTransform t = AppliedTransform();
  const int32_t tx = t.tx;
  const int32_t ty = t.ty;
  const GMedia* media = GetCurrentMedia();
  const int32_t ox = media != nullptr ? media->ImageableOrigin().x : 0;
  // The logical page's right edge, which the turned print directions count
  // from: its width is the printer's, not the printable area's.
  const int32_t iw = logicalPageWidth_ > 0 ? logicalPageWidth_ : media != nullptr ? media->ImageableSize().width : 0;
  const int32_t paperHeight = media != nullptr ? media->PaperSize().height : 0;
  // The offset from the logical page turned back with the print direction,
  // counted from the corner that direction starts at.
  const auto [x, y] = QuarterTurn(tx - ox, ty, -t.angle);
  int32_t cornerX = 0;
  int32_t cornerY = 0;
  switch (t.angle) {
    case 90: cornerX = paperHeight + 1; break;
    case 180:
      // The print direction of 180 degrees counts y up from the bottom of
      // the logical page, which is the paper's whole length.
      cornerX = iw, cornerY = paperHeight;
      break;
    case 270:
      // The turned page's y runs against the original x from the far side
      // of the imageable width.
      cornerY = iw;
      break;
    default: break;
  }
  t.tx = ox + cornerX + x;
  t.ty = cornerY + y;
  return t;
}

std::pair<int32_t, int32_t> GPcl5e::DeviceToUser(int32_t x, int32_t y) {
  const PageTransform t = GetPageTransform();
  const GMedia* media = GetCurrentMedia();
  const int32_t ox = media != nullptr ? media->ImageableOrigin().x : 0;
  return {static_cast<int32_t>(x * t.sx - ox + t.tx), static_cast<int32_t>(y * t.sy + t.ty)};
}

std::pair<int32_t, int32_t> GPcl5e::ScaleToUser(int32_t dx, int32_t dy) {
  const PageTransform t = GetPageTransform();
  return {static_cast<int32_t>(dx * t.sx), static_cast<int32_t>(dy * t.sy)};
}
