// Drawing and graphic-state visits of the PostScript generator: figures,
// paths, scan lines, pens, brushes, line style, fill rule, clips and raster
// operation, each written as calls of the generator's procset.
//
// Every figure outside a path is framed by O (newpath) and P, which paints
// the path with the procset's brush and pen; inside a path (DrawPath raises
// the nesting depth) figures only add to the one PostScript path, and the
// outermost path paints it, unless it is being collected as a clip.
//
// Calls are one to a line. The lower-case procedures only set operands of
// the call that follows (box, point count, arc direction, clip region) and
// share its line. Point lists follow M, BZ and S in the program text, eight
// points to a line, since the procedures read them with `token`.
//
// The procset clips to the inside of an outline; exterior clips add a
// rectangle around device space to their outline and clip even-odd.
//
// The procset's arc direction (ARCDIR) stays as the last arc set it, while
// chords and pies rely on the one the procset starts with: a chord or pie
// after an arc that changed it sets it back first.
//
// Applications restate the whole drawing state before every shape (raster
// operation, fill rule, pen, brush, clip to the page). The generator keeps
// what it has sent (sent_) and writes only what changes; what the printer
// holds is forgotten at page boundaries and around pass-through data, where
// the interpreter's state may change without the generator.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "pdl/postscript/postscript.h"
#include "pipeline/brush.h"
#include "pipeline/clip.h"
#include "pipeline/graphic.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/kernelgraphics.h"
#include "pipeline/pen.h"
#include "pipeline/shapegraphic.h"
#include "settings/colorcontrol.h"

namespace {

constexpr uint32_t kPointsPerLine = 8;
// The direction the procset starts with, which chords and pies rely on.
constexpr int32_t kChordDirection = 1;

// A rectangle around all of device space (16-bit coordinates).
constexpr int32_t kDeviceSpan = 65535;

// Joins of the procset (setlinejoin): miter, round, bevel.
constexpr int32_t kBevelJoin = 2;

int32_t Width(const GRect& r) { return int32_t{r.right} - r.left; }
int32_t Height(const GRect& r) { return int32_t{r.bottom} - r.top; }

}  // namespace

// ---- drawing state sent --------------------------------------------------------------

void GPostScript::ForgetSentState() {
  sent_ = SentState{};
}

void GPostScript::WriteStateCall(int32_t& known, int32_t value, uint32_t token) {
  if (known == value) return;
  writer_->WriteNumber(value);
  writer_->Call(token);
  known = value;
}

void GPostScript::WriteDash(const int16_t* dashes, uint32_t count) {
  if (sent_.dashKnown && sent_.dash.size() == count && std::equal(dashes, dashes + count, sent_.dash.begin())) return;
  writer_->WriteNumberArray(dashes, count);
  writer_->Call(PSToken("W"));
  sent_.dash.assign(dashes, dashes + count);
  sent_.dashKnown = true;
}

void GPostScript::WritePaintKey(int32_t& known, int32_t key, uint32_t token, const uint8_t* values, uint32_t count) {
  if (known == key) return;
  for (uint32_t i = 0; i < count; ++i) writer_->WriteNumber(values[i]);
  writer_->Call(token);
  known = key;
}

// ---- framing -----------------------------------------------------------------------------

void GPostScript::BeginFigure() {
  SetContext(kDriverContext);
  if (!InPath()) writer_->Call(PSToken("O"));
}

void GPostScript::EndFigure() {
  if (!InPath()) writer_->Call(PSToken("P"));
}

void GPostScript::WriteBox(const GRect& box) {
  GPSWriter& w = *writer_;
  w.WriteNumber(box.left);
  w.WriteNumber(box.top);
  w.WriteNumber(box.right);
  w.WriteNumber(box.bottom);
  w.Operand(PSToken("b"));
}

void GPostScript::WritePoints(const GPoint* points, uint32_t count, uint32_t token, const GPoint* first) {
  GPSWriter& w = *writer_;
  const uint32_t total = count + (first != nullptr ? 1 : 0);
  w.WriteNumber(static_cast<int32_t>(std::min<uint32_t>(total, INT32_MAX)));
  w.Operand(PSToken("c"));
  w.Call(token);
  uint32_t onLine = 0;
  auto put = [&](const GPoint& p) {
    w.WriteNumber(p.x);
    w.WriteNumber(p.y);
    if (++onLine == kPointsPerLine) {
      w.Append("\r\n");
      onLine = 0;
    }
  };
  if (first != nullptr) put(*first);
  for (uint32_t i = 0; i < count; ++i) put(points[i]);
  if (onLine != 0) w.Append("\r\n");
  if (count != 0) {
    SetLastPoint(points[count - 1].x, points[count - 1].y);
  } else if (first != nullptr) {
    SetLastPoint(first->x, first->y);
  }
}

void GPostScript::WriteMoveTo(const GPoint& point) {
  writer_->WriteNumber(point.x);
  writer_->WriteNumber(point.y);
  writer_->Call(PSToken("Q"));
  SetLastPoint(point.x, point.y);
}

// ---- shapes given by a box -----------------------------------------------------------

uint16_t GPostScript::DrawArcPath(GShapeGraphic& graphic) {
  BeginFigure();
  GPSWriter& w = *writer_;
  const int32_t direction = graphic.GetArcDirection();
  w.WriteNumber(direction);
  w.Operand(PSToken("a"));
  arcDirection_ = direction;
  const GPoint start = graphic.GetStartPoint();
  const GPoint end = graphic.GetEndPoint();
  w.WriteNumber(start.x);
  w.WriteNumber(start.y);
  w.WriteNumber(end.x);
  w.WriteNumber(end.y);
  const GRect box = graphic.GetBounds();
  WriteBox(box);
  w.Call(PSToken("A"));
  SetLastPoint(box.left, box.top);
  EndFigure();
  return TakeWriteError();
}

uint16_t GPostScript::DrawChordFigure(GShapeGraphic& graphic, uint32_t token) {
  BeginFigure();
  GPSWriter& w = *writer_;
  if (arcDirection_ != kChordDirection) {
    w.WriteNumber(kChordDirection);
    w.Operand(PSToken("a"));
    arcDirection_ = kChordDirection;
  }
  GPoint first = graphic.GetStartPoint();
  GPoint second = graphic.GetEndPoint();
  if (graphic.GetArcDirection() == 0) std::swap(first, second);
  w.WriteNumber(first.x);
  w.WriteNumber(first.y);
  w.WriteNumber(second.x);
  w.WriteNumber(second.y);
  const GRect box = graphic.GetBounds();
  WriteBox(box);
  w.Call(token);
  SetLastPoint(box.left, box.top);
  EndFigure();
  return TakeWriteError();
}

uint16_t GPostScript::DrawChordPath(GShapeGraphic& graphic) { return DrawChordFigure(graphic, PSToken("C")); }

uint16_t GPostScript::DrawPiePath(GShapeGraphic& graphic) { return DrawChordFigure(graphic, PSToken("AA")); }

uint16_t GPostScript::DrawEllipseShape(GShapeGraphic& graphic) {
  BeginFigure();
  const GRect box = graphic.GetBounds();
  WriteBox(box);
  writer_->Call(PSToken("D"));
  SetLastPoint(box.left, box.top);
  EndFigure();
  return TakeWriteError();
}

uint16_t GPostScript::DrawEllipse(GEllipseGraphic& graphic) { return DrawEllipseShape(graphic); }

uint16_t GPostScript::DrawRectangle(GRectangleGraphic& graphic) {
  SetContext(kDriverContext);
  GPSWriter& w = *writer_;
  const bool inPath = InPath();
  const GRect box = graphic.GetBounds();
  SetLastPoint(box.left, box.top);
  // The procset fills with the brush under any operation: one whose result
  // over white paper differs from the brush is painted as that result.
  if (!inPath && PaintResultOverWhite(box, static_cast<uint8_t>(w.GetRasterOperation() & 0xFF)))
    return TakeWriteError();
  if (!inPath) {
    PaintBox(box);
    return TakeWriteError();
  }
  w.WriteNumber(Width(box));
  w.WriteNumber(Height(box));
  w.WriteNumber(box.left);
  w.WriteNumber(box.top);
  w.Call(PSToken("BP"));
  return TakeWriteError();
}

void GPostScript::PaintBox(const GRect& box) {
  GPSWriter& w = *writer_;
  w.Call(PSToken("O"));
  w.WriteNumber(Width(box));
  w.WriteNumber(Height(box));
  w.WriteNumber(box.left);
  w.WriteNumber(box.top);
  // B paints the rectangle itself.
  w.Call(PSToken("B"));
}

uint16_t GPostScript::DrawRoundRectangle(GShapeGraphic& graphic) {
  BeginFigure();
  const GRect box = graphic.GetBounds();
  WriteBox(box);
  const GShapeGraphic::CornerSize corner = graphic.GetCornerSize();
  writer_->WriteNumber(corner.first);
  writer_->WriteNumber(corner.second);
  writer_->Operand(PSToken("d"));
  writer_->Call(PSToken("AB"));
  SetLastPoint(box.left, box.top);
  EndFigure();
  return TakeWriteError();
}

// ---- shapes given by points ----------------------------------------------------------

uint16_t GPostScript::DrawPolygon(GPolygonGraphic& graphic) {
  const GPointList list = graphic.GetPointList();
  if (list.count == 0) return TakeWriteError();
  BeginFigure();
  WriteMoveTo(list.points[0]);
  WritePoints(list.points, list.count, PSToken("M"));
  writer_->Call(PSToken("N"));
  EndFigure();
  return TakeWriteError();
}

uint16_t GPostScript::DrawPolyLineShape(GShapeGraphic& graphic) {
  BeginFigure();
  const GPoint start = graphic.GetStartPoint();
  WriteMoveTo(start);
  const GPointList list = graphic.GetPointList();
  // The opening point is drawn again as the first line's end.
  WritePoints(list.points, list.count, PSToken("M"), &start);
  EndFigure();
  return TakeWriteError();
}

uint16_t GPostScript::DrawPolyLine(GPolyLineGraphic& graphic) { return DrawPolyLineShape(graphic); }

uint16_t GPostScript::DrawPolyLineToShape(GShapeGraphic& graphic) {
  SetContext(kDriverContext);
  const GPointList list = graphic.GetPointList();
  // Continues the path: nothing without a point.
  if (list.count == 0) return TakeWriteError();
  WritePoints(list.points, list.count, PSToken("M"));
  EndFigure();
  return TakeWriteError();
}

uint16_t GPostScript::DrawPolyLineTo(GPolyLineToGraphic& graphic) { return DrawPolyLineToShape(graphic); }

void GPostScript::WriteCurves(const GPointList& list) {
  // Whole segments only: BZ takes three points a curve.
  const uint32_t used = list.count / GShapeGraphic::kPointsPerBezier * GShapeGraphic::kPointsPerBezier;
  if (used != 0) WritePoints(list.points, used, PSToken("BZ"));
}

uint16_t GPostScript::DrawPolyBezierToShape(GShapeGraphic& graphic) {
  SetContext(kDriverContext);
  const GPointList list = graphic.GetPointList();
  if (list.count < GShapeGraphic::kPointsPerBezier) return TakeWriteError();
  WriteCurves(list);
  EndFigure();
  return TakeWriteError();
}

uint16_t GPostScript::DrawPolyBezierTo(GPolyBezierToGraphic& graphic) { return DrawPolyBezierToShape(graphic); }

uint16_t GPostScript::DrawPolyBezier(GPolyBezierGraphic& graphic) {
  if (graphic.IsEmptyShape()) return TakeWriteError();
  BeginFigure();
  const GPoint start = graphic.GetStartPoint();
  WriteMoveTo(start);
  const GPointList list = graphic.GetPointList();
  WriteCurves(list);
  const uint32_t used = list.count / GShapeGraphic::kPointsPerBezier * GShapeGraphic::kPointsPerBezier;
  if (used != 0 && list.points[used - 1] == start) writer_->Call(PSToken("N"));
  EndFigure();
  return TakeWriteError();
}

// ---- paths -------------------------------------------------------------------------------

uint16_t GPostScript::DrawPath(GPathGraphic& graphic) {
  BeginFigure();
  const bool outermost = !InPath();
  SetPathDepth(static_cast<int16_t>(GetPathDepth() + 1));
  uint16_t result = 0;
  for (uint32_t i = 0; i < graphic.Count(); ++i) {
    GGraphic* child = graphic.At(i);
    if (child == nullptr) continue;
    GCountedPtr hold(child);
    if (uint16_t code = child->Execute(*this); code != 0 && result == 0) result = code;
  }
  SetPathDepth(static_cast<int16_t>(GetPathDepth() - 1));
  // A closed figure is closed at any depth, so that its outline is stroked
  // with a join at its start.
  if (graphic.IsClosed()) writer_->Call(PSToken("N"));
  // The base's marked flag is set while a clip path is collected.
  if (outermost && !IsPageMarked()) writer_->Call(PSToken("P"));
  const uint16_t code = TakeWriteError();
  return code != 0 ? code : result;
}

// ---- scan lines ----------------------------------------------------------------------

uint16_t GPostScript::BeginScanLines(GGraphic&) {
  SetContext(kDriverContext);
  SetScanLineFlag(true);
  writer_->Call(0);
  return TakeWriteError();
}

uint16_t GPostScript::EndScanLines(GGraphic&) {
  SetContext(kDriverContext);
  SetScanLineFlag(false);
  writer_->Call(0);
  return TakeWriteError();
}

uint16_t GPostScript::DrawScanLines(GShapeGraphic& graphic) {
  SetContext(kDriverContext);
  const GPointList list = graphic.GetPointList();
  // Entry 0 holds the line; entries 1.. the runs as (start, end).
  if (list.count <= 1) return TakeWriteError();
  GPSWriter& w = *writer_;
  const uint32_t runs = list.count - 1;
  w.Call(PSToken("S"));
  w.WriteNumber(list.points[1].x);
  w.WriteNumber(list.points[0].y);
  w.WriteNumber(static_cast<int32_t>(runs));
  int32_t previousEnd = list.points[1].x;
  uint32_t onLine = 0;
  for (uint32_t i = 1; i <= runs; ++i) {
    const GPoint& run = list.points[i];
    w.WriteNumber(int32_t{run.x} - previousEnd);
    w.WriteNumber(int32_t{run.y} - run.x);
    previousEnd = run.y;
    if (++onLine == kPointsPerLine) {
      w.Append("\r\n");
      onLine = 0;
    }
  }
  if (onLine != 0) w.Append("\r\n");
  SetLastPoint(list.points[1].x, list.points[0].y);
  return TakeWriteError();
}

// ---- pens and brushes ------------------------------------------------------------------

uint16_t GPostScript::SetBrush(GBrush& attribute) {
  attribute.SetState(0);
  SetContext(kDriverContext);
  brushTile_.Clear();
  if (GPaint* paint = attribute.GetPaint()) {
    GCountedPtr hold(paint);
    paint->ApplyAsBrush(*this);
  }
  return TakeWriteError();
}

uint16_t GPostScript::SetNoBrush(GNoBrush& attribute) {
  attribute.SetState(0);
  SetContext(kDriverContext);
  brushTile_.Clear();
  WritePaintKey(sent_.brush, 0, PSToken("E"), nullptr, 0);
  return TakeWriteError();
}

uint16_t GPostScript::SetNoPen(GNoPen& attribute) {
  attribute.SetState(0);
  SetContext(kDriverContext);
  WritePaintKey(sent_.pen, 0, PSToken("I"), nullptr, 0);
  return TakeWriteError();
}

void GPostScript::WritePen(GPen& pen, const int16_t* dashes, uint32_t count) {
  WriteDash(dashes, count);
  WriteStateCall(sent_.width, pen.GetWidth(), PSToken("V"));
  if (GPaint* paint = pen.GetPaint()) {
    GCountedPtr hold(paint);
    paint->ApplyAsPen(*this);
  }
}

uint16_t GPostScript::SetPen(GPen& attribute) {
  attribute.SetState(0);
  SetContext(kDriverContext);
  WritePen(attribute, nullptr, 0);
  return TakeWriteError();
}

uint16_t GPostScript::SetDashedPen(GDashedPen& attribute) {
  attribute.SetState(0);
  SetContext(kDriverContext);
  const int16_t* dashes = attribute.GetDashes();
  const int32_t count = attribute.GetDashCount();
  // setdash refuses a negative length or lengths that are all 0: such a
  // pen (it may come from a spool file) draws solid rather than stopping
  // the job.
  bool usable = dashes != nullptr && count > 0;
  if (usable) {
    usable = std::none_of(dashes, dashes + count, [](int16_t d) { return d < 0; }) &&
             std::any_of(dashes, dashes + count, [](int16_t d) { return d > 0; });
  }
  WritePen(attribute, usable ? dashes : nullptr, usable ? static_cast<uint32_t>(count) : 0);
  return TakeWriteError();
}

// ---- line style and fill rule ----------------------------------------------------------

uint16_t GPostScript::SetCap(GCap& attribute) {
  attribute.SetState(0);
  SetContext(kDriverContext);
  int32_t cap = -1;
  switch (attribute.GetStyle()) {
    case GCap::kRound: cap = 1; break;
    case GCap::kSquare: cap = 2; break;
    case GCap::kButt: cap = 0; break;
    default: break;
  }
  if (cap >= 0) WriteStateCall(sent_.cap, cap, PSToken("AH"));
  return TakeWriteError();
}

uint16_t GPostScript::SetJoint(GJoint& attribute) {
  attribute.SetState(0);
  SetContext(kDriverContext);
  int32_t join = attribute.GetStyle();
  // PostScript has no "no join" (setlinejoin takes 0 to 2): the bevel is
  // the join that adds least.
  if (join == GJoint::kNone) join = kBevelJoin;
  if (join >= GJoint::kMiter && join <= kBevelJoin) WriteStateCall(sent_.join, join, PSToken("AI"));
  return TakeWriteError();
}

uint16_t GPostScript::SetMiterJoint(GMiterJoint& attribute) {
  attribute.SetState(0);
  SetContext(kDriverContext);
  // Truncated; the procset raises a limit below 1 to 1.
  const double limit = std::clamp(static_cast<double>(attribute.GetMiterLimit()), 0.0, 32767.0);
  const auto whole = static_cast<int32_t>(limit == limit ? limit : 0.0);
  WriteStateCall(sent_.miter, whole, PSToken("AJ"));
  WriteStateCall(sent_.join, GJoint::kMiter, PSToken("AI"));
  return TakeWriteError();
}

uint16_t GPostScript::SetFillMode(GFillMode& attribute) {
  attribute.SetState(0);
  SetContext(kDriverContext);
  // The procset fills with eofill when FILLMODE is 1.
  if (attribute.GetMode() == GFillMode::kEvenOdd) {
    WriteStateCall(sent_.fillMode, 1, PSToken("T"));
  } else if (attribute.GetMode() == GFillMode::kNonZeroWinding) {
    WriteStateCall(sent_.fillMode, 0, PSToken("T"));
  }
  return TakeWriteError();
}

// ---- clips -------------------------------------------------------------------------------

// The procset clips with eoclip when CLIPMODE is 0: a nonzero-winding
// outline is written as 1, an even-odd one as 0.
//
// The procset clips to the inside of an outline whatever the region. An
// exterior clip (keep what lies outside) is therefore written as an
// even-odd clip to an outline that adds a rectangle around all device
// space to the clip's own: inside the one, outside the other.
void GPostScript::WriteClipMode(const GClip& clip) {
  int32_t mode = -1;
  if (clip.GetFillRule() == GClip::kNonZeroWinding) mode = 1;
  if (clip.GetFillRule() == GClip::kEvenOdd || clip.GetRegion() == GClip::kExterior) mode = 0;
  if (mode >= 0) WriteStateCall(sent_.clipMode, mode, PSToken("U"));
}

void GPostScript::WriteClipRegion(const GClip& clip) {
  const int32_t region = clip.GetRegion();
  if (region != GClip::kExterior && region != GClip::kInterior) return;
  writer_->WriteNumber(region);
  writer_->Operand(PSToken("e"));
}

void GPostScript::WriteClipRectangle(const GRect& r) {
  GPSWriter& w = *writer_;
  w.WriteNumber(Width(r));
  w.WriteNumber(Height(r));
  w.WriteNumber(r.left);
  w.WriteNumber(r.top);
}

void GPostScript::BeginClipOutline(const GClip& clip) {
  GPSWriter& w = *writer_;
  w.Call(PSToken("O"));
  if (clip.GetRegion() != GClip::kExterior) return;
  w.WriteNumber(kDeviceSpan);
  w.WriteNumber(kDeviceSpan);
  w.WriteNumber(INT16_MIN);
  w.WriteNumber(INT16_MIN);
  w.Call(PSToken("BP"));
}

void GPostScript::WriteClipToPage() {
  if (sent_.clipIsPage) return;
  writer_->Call(PSToken("Y"));
  sent_.clipIsPage = true;
}

uint16_t GPostScript::SetClipToPage(GClipToPage& attribute) {
  attribute.SetState(0);
  WriteClipToPage();
  return TakeWriteError();
}

uint16_t GPostScript::SetClipToPath(GClipToPath& attribute) {
  attribute.SetState(0);
  SetContext(kDriverContext);
  GPathGraphic* path = attribute.GetPath();
  // Without an outline there is nothing to clip to: the page stays whole.
  if (path == nullptr) {
    WriteClipToPage();
    return TakeWriteError();
  }
  GCountedPtr hold(path);
  WriteClipMode(attribute);
  // The outline is collected as one path, without painting.
  BeginClipOutline(attribute);
  SetPageMarked(true);
  SetPathDepth(static_cast<int16_t>(GetPathDepth() + 1));
  const uint16_t drawn = path->Execute(*this);
  SetPathDepth(static_cast<int16_t>(GetPathDepth() - 1));
  SetPageMarked(false);
  WriteClipRegion(attribute);
  writer_->Call(PSToken("AG"));
  sent_.clipIsPage = false;
  const uint16_t code = TakeWriteError();
  return code != 0 ? code : drawn;
}

void GPostScript::WriteRectangleClip(const GClip& clip, const GRect* rects, size_t count) {
  GPSWriter& w = *writer_;
  WriteClipMode(clip);
  if (count != 0) sent_.clipIsPage = false;
  if (count == 1 && clip.GetRegion() != GClip::kExterior) {
    WriteClipRegion(clip);
    WriteClipRectangle(rects[0]);
    w.Call(PSToken("CB"));
  } else if (count != 0) {
    BeginClipOutline(clip);
    for (size_t i = 0; i < count; ++i) {
      WriteClipRectangle(rects[i]);
      w.Call(PSToken("BP"));
    }
    WriteClipRegion(clip);
    w.Call(PSToken("AG"));
  }
}

uint16_t GPostScript::SetClipToRectangles(GClipToRectangle& attribute) {
  attribute.SetState(0);
  SetContext(kDriverContext);
  const std::vector<GRect>& rects = attribute.GetRectangles();
  WriteRectangleClip(attribute, rects.data(), rects.size());
  return TakeWriteError();
}

uint16_t GPostScript::SetClipToSingleRectangle(GClipToSingleRectangle& attribute) {
  attribute.SetState(0);
  SetContext(kDriverContext);
  const GRect rect = attribute.GetRectangle();
  WriteRectangleClip(attribute, &rect, 1);
  return TakeWriteError();
}

// ---- raster operation and colour controls ----------------------------------------------

uint16_t GPostScript::SetRasterOperation(GRasterOperation& attribute) {
  attribute.SetState(0);
  SetContext(kDriverContext);
  if (attribute.GetKind() == GRasterOperation::kQuaternary) {
    const uint16_t rop = attribute.GetRop();
    const auto code = static_cast<uint16_t>(rop & 0xFF);
    WriteStateCall(sent_.rop, code, PSToken("R3"));
    writer_->SetRasterOperation(code);
    ropSetOnPage_ = 1;
    // A high byte of 0xA0-0xAF leaves the background: transparent.
    WriteStateCall(sent_.transparency, (rop >> 12) == 0xA ? 1 : 0, PSToken("Z"));
  }
  return TakeWriteError();
}

uint16_t GPostScript::SetColorMap(GColorMap& attribute) {
  attribute.SetState(0);
  return TakeWriteError();
}

uint16_t GPostScript::SetHalftone(GHalftone& attribute) {
  attribute.SetState(0);
  return TakeWriteError();
}
