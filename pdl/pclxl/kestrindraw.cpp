// Drawing visits of the PCL XL generator: shapes and paths.
//
// Every figure outside a path is framed by NewPath and a paint; inside a path
// (DrawPath raises the nesting depth) the figures only add to the one PCL XL
// path, and the outermost path paints it, unless it is being drawn as a clip.
//
// Poly-lines, polygons and curves go out as runs of relative points, in signed
// bytes where six points (two curve segments) in a row are small, else in
// 16-bit values. A run carries at most 65535 points, the most NumberOfPoints
// can count. A run costs 12 bytes before its data, so a run that would be
// larger than its points sent one operator each (a lone line segment, one
// curve segment in 16-bit values) goes out that way, each point a relative
// 16-bit attribute. A step that does not fit 16 bits (from one page edge to
// the other) is written as an absolute segment instead.
//
// The generator keeps its own idea of the current point, from which relative
// runs start. After an arc it is the arc's true end on the ellipse, rounded;
// the printer's end is not a whole unit in general, so the arc is followed by
// an absolute line to the rounded point. A line rather than SetCursor: moving
// the cursor would open a new sub-path and change how the figure fills.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "pdl/pclxl/kestrin.h"
#include "pdl/pclxl/xlforms.h"
#include "pipeline/graphic.h"
#include "pipeline/shapegraphic.h"

namespace {

// Most points one LineRelPath or BezierRelPath can carry.
constexpr uint32_t kMaxRunPoints = 65535;
// Small points in a row that make a byte run worth starting.
constexpr uint32_t kByteRunPoints = 6;
constexpr uint8_t kPointTypeByte = 1;
constexpr uint8_t kPointTypeWord = 3;

struct Delta {
  int32_t dx;
  int32_t dy;
};

bool IsSmall(const Delta& d) { return d.dx >= -127 && d.dx <= 127 && d.dy >= -127 && d.dy <= 127; }
bool FitsWord(const Delta& d) { return d.dx >= -32768 && d.dx <= 32767 && d.dy >= -32768 && d.dy <= 32767; }

// Writes the points of one figure as runs (see the note at the top). A run
// is always a stretch of consecutive points, so runs are kept as index
// ranges and each point's delta is taken when it is needed: a figure costs
// no allocation.
class RunWriter {
 public:
  // `points` holds `unit` points per unit; the first unit's deltas are taken
  // from `from`, a curve's points from the end of the segment before.
  RunWriter(XLStream* s, const GPoint* points, GPoint from, uint32_t unit)
      : s_(s), points_(points), from_(from), unit_(unit), curves_(unit != 1) {}

  void Write(size_t units) {
    for (size_t u = 0; u < units; ++u) {
      const size_t at = u * unit_;
      if (!UnitFits(at)) {
        WriteOpen(false);
        WriteAbsolute(at);
        runBegin_ = runEnd_ = at + unit_;
        continue;
      }
      const bool small = UnitSmall(at);
      switch (state_) {
        case State::kWord:
          runEnd_ = at + unit_;
          if (small) {
            tentativeStart_ = at;
            tentativeUnits_ = 1;
            state_ = State::kTentative;
            CutIfEnough();
          }
          break;
        case State::kTentative:
          runEnd_ = at + unit_;
          if (small) {
            ++tentativeUnits_;
            CutIfEnough();
          } else {
            state_ = State::kWord;
          }
          break;
        case State::kByte:
          if (!small) {
            Emit(runBegin_, runEnd_, kPointTypeByte);
            runBegin_ = at;
            state_ = State::kWord;
          }
          runEnd_ = at + unit_;
          break;
      }
    }
    WriteOpen(true);
  }

 private:
  enum class State { kWord, kTentative, kByte };

  // A line point from the point before; a curve point from the end of the
  // segment before (the start of the segment holding point i).
  Delta DeltaAt(size_t i) const {
    const size_t first = i / unit_ * unit_;
    const GPoint& base = first == 0 ? from_ : points_[first - 1];
    return Delta{int32_t{points_[i].x} - base.x, int32_t{points_[i].y} - base.y};
  }
  bool UnitFits(size_t at) const {
    for (uint32_t i = 0; i < unit_; ++i)
      if (!FitsWord(DeltaAt(at + i))) return false;
    return true;
  }
  bool UnitSmall(size_t at) const {
    for (uint32_t i = 0; i < unit_; ++i)
      if (!IsSmall(DeltaAt(at + i))) return false;
    return true;
  }

  void CutIfEnough() {
    if (tentativeUnits_ * unit_ < kByteRunPoints) return;
    Emit(runBegin_, tentativeStart_, kPointTypeWord);
    runBegin_ = tentativeStart_;
    state_ = State::kByte;
  }

  // The open run; at the figure's end a tentative run that began with the
  // figure is all small and goes out in bytes.
  void WriteOpen(bool atEnd) {
    uint8_t type = kPointTypeWord;
    if (state_ == State::kByte || (atEnd && state_ == State::kTentative && tentativeStart_ == 0))
      type = kPointTypeByte;
    Emit(runBegin_, runEnd_, type);
    runBegin_ = runEnd_;
    state_ = State::kWord;
  }

  void Emit(size_t begin, size_t end, uint8_t type) {
    // Whole units per operator, at most 65535 points.
    const size_t most = kMaxRunPoints / unit_ * unit_;
    while (begin < end) {
      const size_t n = std::min(most, end - begin);
      EmitOne(begin, begin + n, type);
      begin += n;
    }
  }
  void EmitOne(size_t begin, size_t end, uint8_t type) {
    const auto count = static_cast<uint16_t>(end - begin);
    if (RunCost(count, type) > SingleCost(count)) {
      for (size_t at = begin; at < end; at += unit_) WriteRelative(at);
      return;
    }
    if (curves_) {
      XLWriteBezierRelPath(s_, count, type);
    } else {
      XLWriteLineRelPath(s_, count, type);
    }
    const bool bytes = type == kPointTypeByte;
    XLWriteDataLength(s_, static_cast<uint32_t>(count) * (bytes ? 2u : 4u));
    // The data in pieces of a local buffer, little-endian.
    uint8_t buffer[512];
    size_t used = 0;
    for (size_t i = begin; i < end; ++i) {
      const Delta d = DeltaAt(i);
      if (bytes) {
        buffer[used++] = static_cast<uint8_t>(d.dx);
        buffer[used++] = static_cast<uint8_t>(d.dy);
      } else {
        buffer[used++] = static_cast<uint8_t>(d.dx);
        buffer[used++] = static_cast<uint8_t>(d.dx >> 8);
        buffer[used++] = static_cast<uint8_t>(d.dy);
        buffer[used++] = static_cast<uint8_t>(d.dy >> 8);
      }
      if (used + 4 > sizeof buffer) {
        XLWriteBytes(s_, buffer, used);
        used = 0;
      }
    }
    if (used != 0) XLWriteBytes(s_, buffer, used);
  }

  // Bytes of one run of `count` points: NumberOfPoints (uint16), PointType,
  // the operator, the data length and the data.
  static uint32_t RunCost(uint32_t count, uint8_t type) {
    const uint32_t data = count * (type == kPointTypeByte ? 2u : 4u);
    return 5 + 4 + 1 + (data < 256 ? 2 : 5) + data;
  }
  // Bytes of the same points as one operator per unit, each point a
  // sint16_xy attribute: 8 for a line point, 22 for a curve segment.
  uint32_t SingleCost(uint32_t count) const { return count / unit_ * (unit_ * 7 + 1); }

  void WriteRelative(size_t at) {
    const Delta a = DeltaAt(at);
    if (!curves_) {
      XLWriteLineRelPathSInt16(s_, static_cast<int16_t>(a.dx), static_cast<int16_t>(a.dy));
      return;
    }
    const Delta b = DeltaAt(at + 1);
    const Delta c = DeltaAt(at + 2);
    XLWriteBezierRelPathSInt16(s_, static_cast<int16_t>(a.dx), static_cast<int16_t>(a.dy), static_cast<int16_t>(b.dx),
                               static_cast<int16_t>(b.dy), static_cast<int16_t>(c.dx), static_cast<int16_t>(c.dy));
  }

  void WriteAbsolute(size_t at) {
    const GPoint* p = points_ + at;
    if (curves_) {
      XLWriteBezierPathCurve(s_, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
    } else {
      XLWriteLinePathPoint(s_, p[0].x, p[0].y);
    }
  }

  XLStream* s_;
  const GPoint* points_;
  GPoint from_;
  uint32_t unit_;
  bool curves_;
  State state_ = State::kWord;
  size_t runBegin_ = 0;
  size_t runEnd_ = 0;
  size_t tentativeStart_ = 0;
  uint32_t tentativeUnits_ = 0;
};

XLArc ArcOf(GShapeGraphic& graphic, bool swap) {
  const GRect box = graphic.GetBounds();
  GPoint start = graphic.GetStartPoint();
  GPoint end = graphic.GetEndPoint();
  if (swap) std::swap(start, end);
  return XLArc{double(box.left), double(box.top), double(box.right), double(box.bottom),
               double(start.x),  double(start.y), double(end.x),      double(end.y)};
}

}  // namespace

// Points and boxes are 16-bit device values here, which the sint16 forms take
// as they are (the form choice of xlforms.h would come to the same).

// ---- framing -----------------------------------------------------------------------

void GKestrin::BeginFigure() {
  if (!InPath()) XLWriteNewPath(stream_.get());
}

void GKestrin::EndFigure() {
  if (!InPath()) PaintCurrentPath();
}

void GKestrin::PaintCurrentPath() {
  XLStream* s = stream_.get();
  const bool fills = brushKind_ == 0 || brushKind_ == 2;
  const bool strokesOnly = brushKind_ == 3 && (penKind_ == 0 || penKind_ == 2);
  if (transparentMode_ == 1 && (fills || strokesOnly)) {
    XLWriteSetPatternTxMode(s, 0);
    XLWriteSetSourceTxMode(s, 0);
    XLWritePaintPath(s);
    XLWriteSetPatternTxMode(s, 1);
    XLWriteSetSourceTxMode(s, 1);
  } else {
    XLWritePaintPath(s);
  }
}

void GKestrin::WritePointRuns(const GPoint* points, uint32_t count, uint32_t unit) {
  const uint32_t used = count / unit * unit;
  if (used == 0) return;
  RunWriter(stream_.get(), points, GPoint{currentX_, currentY_}, unit).Write(used / unit);
  currentX_ = points[used - 1].x;
  currentY_ = points[used - 1].y;
}

// ---- shapes given by a box -----------------------------------------------------------

uint16_t GKestrin::DrawArcPath(GShapeGraphic& graphic) {
  if (stream_ == nullptr) return TakeLatchedError();
  XLStream* s = stream_.get();
  BeginFigure();
  const XLArc arc = ArcOf(graphic, false);
  XLWriteArcPath(s, arc, graphic.GetArcDirection() != 0 ? 1 : 0);
  // Where the ray from the centre through the end point meets the ellipse.
  const double rx = (arc.x2 - arc.x1) / 2;
  const double ry = (arc.y2 - arc.y1) / 2;
  const double cx = arc.x1 + rx;
  const double cy = arc.y1 + ry;
  double x = cx;
  double y = cy;
  if (rx != 0 && ry != 0) {
    const double angle = std::atan2((arc.ey - cy) / ry, (arc.ex - cx) / rx);
    x = cx + rx * std::cos(angle);
    y = cy + ry * std::sin(angle);
  }
  currentX_ = XLToSInt16(x);
  currentY_ = XLToSInt16(y);
  if (std::fabs(x - currentX_) > 1e-6 || std::fabs(y - currentY_) > 1e-6) XLWriteLinePathPoint(s, currentX_, currentY_);
  EndFigure();
  return TakeLatchedError();
}

uint16_t GKestrin::DrawBoxFigure(const GRect& box, const std::function<void(XLStream*)>& write) {
  if (stream_ == nullptr) return TakeLatchedError();
  BeginFigure();
  write(stream_.get());
  currentX_ = box.left;
  currentY_ = box.top;
  EndFigure();
  return TakeLatchedError();
}

uint16_t GKestrin::DrawChordPath(GShapeGraphic& graphic) {
  const XLArc arc = ArcOf(graphic, graphic.GetArcDirection() == 0);
  return DrawBoxFigure(graphic.GetBounds(), [&](XLStream* s) { XLWriteChordPath(s, arc); });
}

uint16_t GKestrin::DrawPiePath(GShapeGraphic& graphic) {
  const XLArc arc = ArcOf(graphic, graphic.GetArcDirection() == 0);
  return DrawBoxFigure(graphic.GetBounds(), [&](XLStream* s) { XLWritePiePath(s, arc); });
}

uint16_t GKestrin::DrawEllipseShape(GShapeGraphic& graphic) {
  const GRect box = graphic.GetBounds();
  return DrawBoxFigure(box, [&](XLStream* s) { XLWriteEllipsePath(s, box.left, box.top, box.right, box.bottom); });
}

uint16_t GKestrin::DrawRectangle(GRectangleGraphic& graphic) {
  if (stream_ == nullptr) return TakeLatchedError();
  BeginFigure();
  const GRect box = graphic.GetBounds();
  // A rectangle without area marks nothing.
  if (box.left == box.right || box.top == box.bottom) return TakeLatchedError();
  XLWriteRectanglePathSInt16(stream_.get(), box.left, box.top, box.right, box.bottom);
  currentX_ = box.left;
  currentY_ = box.top;
  EndFigure();
  return TakeLatchedError();
}

uint16_t GKestrin::DrawRoundRectangle(GShapeGraphic& graphic) {
  const GRect box = graphic.GetBounds();
  const GShapeGraphic::CornerSize corner = graphic.GetCornerSize();
  return DrawBoxFigure(box, [&](XLStream* s) {
    XLWriteRoundRectanglePath(s, box.left, box.top, box.right, box.bottom, corner.first, corner.second);
  });
}

// ---- shapes given by points ----------------------------------------------------------

uint16_t GKestrin::DrawPolygon(GPolygonGraphic& graphic) {
  if (stream_ == nullptr) return TakeLatchedError();
  BeginFigure();
  const GPointList list = graphic.GetPointList();
  if (list.count == 0) return TakeLatchedError();
  XLWriteSetCursorSInt16(stream_.get(), list.points[0].x, list.points[0].y);
  // The first delta is the first point's from itself.
  currentX_ = list.points[0].x;
  currentY_ = list.points[0].y;
  WritePointRuns(list.points, list.count, 1);
  XLWriteCloseSubPath(stream_.get());
  EndFigure();
  return TakeLatchedError();
}

uint16_t GKestrin::DrawPolyLineShape(GShapeGraphic& graphic) {
  if (stream_ == nullptr) return TakeLatchedError();
  BeginFigure();
  const GPoint start = graphic.GetStartPoint();
  XLWriteSetCursorSInt16(stream_.get(), start.x, start.y);
  currentX_ = start.x;
  currentY_ = start.y;
  const GPointList list = graphic.GetPointList();
  WritePointRuns(list.points, list.count, 1);
  EndFigure();
  return TakeLatchedError();
}

uint16_t GKestrin::DrawPolyLineToShape(GShapeGraphic& graphic) {
  if (stream_ == nullptr) return TakeLatchedError();
  const GPointList list = graphic.GetPointList();
  // Continues the path: no NewPath, and nothing at all without a point.
  if (list.count == 0) return TakeLatchedError();
  WritePointRuns(list.points, list.count, 1);
  EndFigure();
  return TakeLatchedError();
}

uint16_t GKestrin::DrawPolyBezier(GPolyBezierGraphic& graphic) {
  if (stream_ == nullptr) return TakeLatchedError();
  BeginFigure();
  const GPoint start = graphic.GetStartPoint();
  XLWriteSetCursorSInt16(stream_.get(), start.x, start.y);
  currentX_ = start.x;
  currentY_ = start.y;
  const GPointList list = graphic.GetPointList();
  WritePointRuns(list.points, list.count, GShapeGraphic::kPointsPerBezier);
  EndFigure();
  return TakeLatchedError();
}

uint16_t GKestrin::DrawPolyBezierToShape(GShapeGraphic& graphic) {
  if (stream_ == nullptr) return TakeLatchedError();
  const GPointList list = graphic.GetPointList();
  if (list.count < GShapeGraphic::kPointsPerBezier) return TakeLatchedError();
  WritePointRuns(list.points, list.count, GShapeGraphic::kPointsPerBezier);
  EndFigure();
  return TakeLatchedError();
}

// ---- paths ---------------------------------------------------------------------------

uint16_t GKestrin::DrawPath(GPathGraphic& graphic) {
  if (stream_ == nullptr) return TakeLatchedError();
  const bool outermost = !InPath();
  BeginFigure();
  SetPathDepth(static_cast<int16_t>(GetPathDepth() + 1));
  uint16_t result = 0;
  const uint32_t count = graphic.Count();
  for (uint32_t i = 0; i < count; ++i) {
    GGraphic* child = graphic.At(i);
    if (child == nullptr) continue;
    GCountedPtr hold(child);
    if (uint16_t code = child->Execute(*this); code != 0 && result == 0) result = code;
  }
  SetPathDepth(static_cast<int16_t>(GetPathDepth() - 1));
  // A closed figure is closed whether or not it is nested, so that its
  // outline is stroked with a join at the start.
  if (graphic.IsClosed()) XLWriteCloseSubPath(stream_.get());
  // The base's marked flag is set while a clip path is drawn.
  if (outermost && !IsPageMarked()) PaintCurrentPath();
  uint16_t code = TakeLatchedError();
  return code != 0 ? code : result;
}

// ---- scan lines ----------------------------------------------------------------------

uint16_t GKestrin::BeginScanLines(GGraphic&) {
  if (stream_ == nullptr) return TakeLatchedError();
  SetScanLineFlag(true);
  XLStream* s = stream_.get();
  if ((brushKind_ == 0 || brushKind_ == 2) && transparentMode_ == 1) {
    XLWriteSetPatternTxMode(s, 0);
    XLWriteSetSourceTxMode(s, 0);
  }
  XLWriteBeginScan(s);
  return TakeLatchedError();
}

uint16_t GKestrin::DrawScanLines(GShapeGraphic& graphic) {
  if (stream_ == nullptr) return TakeLatchedError();
  const GPointList list = graphic.GetPointList();
  if (list.count <= 1) return TakeLatchedError();
  XLStream* s = stream_.get();
  // Entry 0 holds the line; entries 1.. the runs as (start, end).
  const uint32_t runs = std::min<uint32_t>(list.count - 1, 0xFFFF);
  XLWriteScanLineRel(s, static_cast<uint16_t>(list.points[0].y), static_cast<uint16_t>(list.points[1].x),
                     static_cast<uint16_t>(runs));
  int32_t previousEnd = 0;
  for (uint32_t i = 1; i <= runs; ++i) {
    const GPoint& run = list.points[i];
    XLWriteRawUInt16(s, static_cast<uint16_t>(i == 1 ? run.x : run.x - previousEnd));
    XLWriteRawUInt16(s, static_cast<uint16_t>(run.y - run.x));
    previousEnd = run.y;
  }
  return TakeLatchedError();
}

uint16_t GKestrin::EndScanLines(GGraphic&) {
  if (stream_ == nullptr) return TakeLatchedError();
  SetScanLineFlag(false);
  XLStream* s = stream_.get();
  XLWriteEndScan(s);
  if ((brushKind_ == 0 || brushKind_ == 2) && transparentMode_ == 1) {
    XLWriteSetPatternTxMode(s, 1);
    XLWriteSetSourceTxMode(s, 1);
  }
  return TakeLatchedError();
}
