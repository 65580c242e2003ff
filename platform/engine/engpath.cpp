// Paths and clip regions of the engine stand-in, with their enumerations:
// path records, clip rectangles in four directions and lines clipped into
// runs of visible pixels. A path keeps all its points in one array, records
// naming their stretch of it, and its bounds as points arrive: the driver
// asks for both on every call. A host may empty a path or re-fill a clip to
// reuse their storage for its next call.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <new>

#include "platform/engine/engobj.h"

namespace {
// Identity for the next clip fill. FillClip takes a fresh number both when a clip is created and
// when it is refilled, so a driver that remembers iUniq can tell new rectangles from the old ones
// in the same object.
std::atomic<uint32_t> gClipUniq{1};

// One record: `count` points of the path's array from `first`.
struct Record {
  uint32_t flags = 0;
  // An index rather than a pointer, because the point array moves when it grows; PATHOBJ_bEnum
  // turns it into a pointer when a record is handed out.
  size_t first = 0;
  size_t count = 0;
};

struct Line {
  POINTFIX a;
  POINTFIX b;
};

// A FIX counts sixteenths of a pixel, and adding 8 before the shift rounds to the nearest pixel:
// 23 gives 31 >> 4 = 1, 24 gives 32 >> 4 = 2. The shift rounds down for negatives, so -8 gives 0
// and -9 gives -1.
int32_t PixelOf(FIX value) { return (value + 8) >> 4; }
}  // namespace

struct EngineClip : CLIPOBJ {
  // FillClip drops empty rectangles, so those stored here have left < right and top < bottom.
  std::vector<RECTL> rectangles;
  std::vector<RECTL> order;  // the enumeration's order, when not as given
  bool sorted = false;
  // Position within Enumerated(). It has to go back to 0 whenever `sorted` or the lists change, as
  // FillClip and CLIPOBJ_cEnumStart do.
  size_t next = 0;
  const std::vector<RECTL>& Enumerated() const { return sorted ? order : rectangles; }
};

struct EnginePath : PATHOBJ {
  std::vector<Record> records;
  std::vector<POINTFIX> points;
  RECTFX bounds{};
  bool open = false;  // a subpath is being built
  // Cursor of PATHOBJ_bEnum into the records. The clip-line cursors below are separate, so the two
  // enumerations can be interleaved.
  size_t next = 0;
  // Clip-line enumeration.
  std::vector<Line> lines;
  size_t line = 0;
  std::vector<RUN> runs;
  size_t run = 0;
  // False until `runs` belongs to lines[line]. Runs are worked out when the enumeration reaches a
  // line, not for the whole path in advance.
  bool runsReady = false;
  // Borrowed from the caller of PATHOBJ_vEnumStartClipLines: the clip must live, with its
  // rectangles unchanged, until the line enumeration is over.
  EngineClip* clip = nullptr;
  // Set together with `lines` and not read while `lines` is empty, so it needs no starting value.
  RECTL limit;
};

namespace {

// These casts hold only for objects made by EngCreateClip and EngCreatePath; a bare CLIPOBJ or
// PATHOBJ has none of the members behind them.
EngineClip* ClipOf(CLIPOBJ* clip) { return static_cast<EngineClip*>(clip); }
EnginePath* PathOf(PATHOBJ* path) { return static_cast<EnginePath*>(path); }

// Right and bottom are exclusive, so two rectangles that share an edge do not both claim its
// pixels.
bool Inside(const RECTL& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

bool Visible(const EngineClip* clip, int32_t x, int32_t y) {
  // A trivial clip has an empty rectangle list, so without this test the loop below would hide
  // everything.
  if (clip == nullptr || clip->iDComplexity == DC_TRIVIAL) return true;
  for (const RECTL& r : clip->rectangles) {
    if (Inside(r, x, y)) return true;
  }
  return false;
}

// Flattens one cubic curve into 16 line segments.
void Flatten(const POINTFIX& p0, const POINTFIX& p1, const POINTFIX& p2, const POINTFIX& p3,
             std::vector<POINTFIX>* out) {
  // Starts at 1 because the caller already holds p0. At i = 16, t is 1 and u is 0, so the last
  // point is exactly p3 and the next curve or line joins without a gap.
  for (int i = 1; i <= 16; ++i) {
    double t = i / 16.0, u = 1 - t;
    double x = u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x;
    double y = u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y;
    out->push_back(POINTFIX{static_cast<FIX>(std::lround(x)), static_cast<FIX>(std::lround(y))});
  }
}

// The lines of the path, figures closed where marked.
std::vector<Line> LinesOf(const EnginePath& path) {
  std::vector<Line> lines;
  std::vector<POINTFIX> figure;
  // Turns the points gathered so far into joined lines and empties the figure. A figure of one
  // point, such as a lone move, gives no line.
  auto finish = [&](bool close) {
    for (size_t i = 1; i < figure.size(); ++i) lines.push_back(Line{figure[i - 1], figure[i]});
    // No closing line when the last point already equals the first, since it would have no length.
    if (close && figure.size() > 1 && !(figure.front() == figure.back())) {
      lines.push_back(Line{figure.back(), figure.front()});
    }
    figure.clear();
  };
  for (const Record& record : path.records) {
    const POINTFIX* points = path.points.data() + record.first;
    size_t start = 0;
    if ((record.flags & PD_BEGINSUBPATH) && record.count > 0) {
      // A new subpath ends the previous one as an open figure; one marked closed was already
      // finished, and `figure` is then empty.
      finish(false);
      figure.push_back(points[0]);
      start = 1;
    }
    if (record.flags & PD_BEZIERS) {
      for (size_t i = start; i + 2 < record.count; i += 3) {
        // A curve starts where the figure ends; the record holds just its two control points and
        // its end point.
        POINTFIX from = figure.empty() ? points[i] : figure.back();
        Flatten(from, points[i], points[i + 1], points[i + 2], &figure);
      }
    } else {
      figure.insert(figure.end(), points + start, points + record.count);
    }
    if (record.flags & PD_CLOSEFIGURE) finish(true);
  }
  finish(false);
  return lines;
}

// The visible runs of one line: pixel indices 0..n from A towards B, where
// the n steps follow the major axis.
std::vector<RUN> RunsOf(const Line& line, const EngineClip* clip, const RECTL& limit) {
  int32_t x0 = PixelOf(line.a.x), y0 = PixelOf(line.a.y), x1 = PixelOf(line.b.x), y1 = PixelOf(line.b.y);
  // Widened to 64 bits because the products with 2 * dx * i below would overflow 32 bits on long
  // lines.
  int64_t dx = static_cast<int64_t>(x1) - x0, dy = static_cast<int64_t>(y1) - y0;
  int64_t steps = std::max(std::llabs(dx), std::llabs(dy));
  // Only the indices whose pixel can lie within the limit are examined.
  int64_t first = 0, last = steps;
  // Solves from + delta * i / steps for the low and high edges, with one pixel of slack for
  // rounding; the exact test follows in the loop. For x from 0 to 10 in 10 steps and a limit of
  // [4, 8), t0 is 3 and t1 is 9, so indices 3 to 9 are tried and 4 to 7 pass.
  auto narrow = [&](int64_t from, int64_t delta, int32_t low, int32_t high) {
    if (delta == 0) {
      // With no movement on this axis the line is either wholly inside the range or wholly
      // outside; last = -1 keeps the loop from running. Returning here also avoids dividing by
      // zero.
      if (from < low || from >= high) last = -1;
      return;
    }
    double t0 = (static_cast<double>(low) - 1 - from) * steps / delta;
    double t1 = (static_cast<double>(high) + 1 - from) * steps / delta;
    // For a line running towards smaller coordinates the high edge is met first.
    if (t0 > t1) std::swap(t0, t1);
    first = std::max<int64_t>(first, static_cast<int64_t>(std::floor(t0)));
    last = std::min<int64_t>(last, static_cast<int64_t>(std::ceil(t1)));
  };
  narrow(x0, dx, limit.left, limit.right);
  narrow(y0, dy, limit.top, limit.bottom);
  std::vector<RUN> runs;
  bool inRun = false;
  for (int64_t i = std::max<int64_t>(first, 0); i <= last; ++i) {
    // Rounds delta * i / steps to nearest, halves away from the start. With dy = 5 over 10 steps,
    // i = 1 gives (10 + 10) / 20 = 1, and i = 2 gives 30 / 20 = 1. A line within one pixel has no
    // steps and keeps its start, which avoids the division by zero.
    int64_t x = steps == 0 ? x0 : x0 + (2 * dx * i + (dx >= 0 ? steps : -steps)) / (2 * steps);
    int64_t y = steps == 0 ? y0 : y0 + (2 * dy * i + (dy >= 0 ? steps : -steps)) / (2 * steps);
    bool visible = Inside(limit, static_cast<int32_t>(x), static_cast<int32_t>(y)) &&
                   Visible(clip, static_cast<int32_t>(x), static_cast<int32_t>(y));
    // A run opens at the first visible pixel after a hidden one, and the next line moves its
    // inclusive end. Visible indices 2, 3 and 6 become {2, 3} and {6, 6}.
    if (visible && !inRun) runs.push_back(RUN{static_cast<int32_t>(i), static_cast<int32_t>(i)});
    if (visible) runs.back().iStop = static_cast<int32_t>(i);
    inRun = visible;
  }
  return runs;
}

// Appends points to the last record, widening the bounds.
void AddPoints(EnginePath* path, const POINTFIX* points, size_t count) {
  // Needs a record in place already: the points are credited to records.back(), which keeps each
  // record's stretch contiguous in the shared array.
  if (count == 0) return;
  RECTFX& b = path->bounds;
  // The first point replaces the zero rectangle of an empty path; widening that instead would draw
  // the origin into the bounds.
  if (path->points.empty()) b = RECTFX{points[0].x, points[0].y, points[0].x, points[0].y};
  for (size_t i = 0; i < count; ++i) {
    b.xLeft = std::min(b.xLeft, points[i].x);
    b.yTop = std::min(b.yTop, points[i].y);
    b.xRight = std::max(b.xRight, points[i].x);
    b.yBottom = std::max(b.yBottom, points[i].y);
  }
  path->points.insert(path->points.end(), points, points + count);
  path->records.back().count += count;
}

// The record begins at the current end of the array. The returned reference is lost when another
// record is added.
Record& NewRecord(EnginePath* path, uint32_t flags) {
  return path->records.emplace_back(Record{flags, path->points.size(), 0});
}

// Gives the record that new points continue. With no subpath open, on an empty path or after
// PATHOBJ_bCloseFigure, it first begins one at (0, 0), which therefore also counts in the bounds.
Record& Current(EnginePath* path) {
  if (path->records.empty() || !path->open) {
    NewRecord(path, PD_BEGINSUBPATH);
    const POINTFIX origin{};
    AddPoints(path, &origin, 1);
    path->open = true;
  }
  return path->records.back();
}

}  // namespace

// ---- clips ------------------------------------------------------------------------------

namespace {
// Fills the clip with the rectangles, under a new identity.
void FillClip(EngineClip* clip, const std::vector<RECTL>& rectangles) {
  clip->rectangles.clear();
  clip->order.clear();
  clip->sorted = false;
  clip->next = 0;
  for (const RECTL& r : rectangles) {
    // An empty or inverted rectangle covers no pixel, and would spoil the bounds and the
    // complexity.
    if (r.left < r.right && r.top < r.bottom) clip->rectangles.push_back(r);
  }
  clip->iUniq = gClipUniq++;
  // With no rectangle left the clip is trivial and restricts nothing. Halving the extreme values
  // lets width and height be computed without overflowing.
  if (clip->rectangles.empty()) {
    clip->iDComplexity = DC_TRIVIAL;
    clip->rclBounds = RECTL{INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2};
    return;
  }
  clip->iDComplexity = clip->rectangles.size() == 1 ? DC_RECT : DC_COMPLEX;
  RECTL bounds = clip->rectangles.front();
  for (const RECTL& r : clip->rectangles) {
    bounds.left = std::min(bounds.left, r.left);
    bounds.top = std::min(bounds.top, r.top);
    bounds.right = std::max(bounds.right, r.right);
    bounds.bottom = std::max(bounds.bottom, r.bottom);
  }
  clip->rclBounds = bounds;
}
}  // namespace

CLIPOBJ* EngCreateClip(const std::vector<RECTL>& rectangles) {
  auto* clip = new (std::nothrow) EngineClip;
  if (clip != nullptr) FillClip(clip, rectangles);
  return clip;
}

void EngResetClip(CLIPOBJ* clip, const std::vector<RECTL>& rectangles) {
  if (clip != nullptr) FillClip(ClipOf(clip), rectangles);
}

// Deleted as EngineClip so that its vectors are released; null is harmless.
void EngDeleteClip(CLIPOBJ* clip) { delete ClipOf(clip); }

uint32_t CLIPOBJ_cEnumStart(CLIPOBJ* clip, int32_t /*all*/, uint32_t /*type*/, uint32_t direction, uint32_t limit) {
  if (clip == nullptr) return 0;
  EngineClip* engine = ClipOf(clip);
  bool leftward = direction == CD_LEFTDOWN || direction == CD_LEFTUP;
  // Upward orders compare bottoms and downward orders tops.
  bool upward = direction == CD_RIGHTUP || direction == CD_LEFTUP;
  // Any order: the rectangles as given.
  engine->sorted = direction != CD_ANY;
  if (engine->sorted) {
    engine->order = engine->rectangles;
    // Rows come first, then the place within a row. Going up, bottoms 10 and 20 become keys -10
    // and -20, so the lower rectangle leads. Equal keys keep the order given.
    std::stable_sort(engine->order.begin(), engine->order.end(), [&](const RECTL& p, const RECTL& q) {
      int32_t rowP = upward ? -p.bottom : p.top, rowQ = upward ? -q.bottom : q.top;
      if (rowP != rowQ) return rowP < rowQ;
      return leftward ? p.right > q.right : p.left < q.left;
    });
  }
  engine->next = 0;
  auto count = static_cast<uint32_t>(engine->rectangles.size());
  // The driver may cap the count it wants computed; 0xFFFFFFFF says there are more than that. The
  // cap does not shorten the enumeration itself.
  return limit != 0 && count > limit ? 0xFFFFFFFF : count;
}

int32_t CLIPOBJ_bEnum(CLIPOBJ* clip, uint32_t bytes, uint32_t* buffer) {
  if (clip == nullptr || buffer == nullptr || bytes < sizeof(ENUMRECTS)) return 0;
  EngineClip* engine = ClipOf(clip);
  const std::vector<RECTL>& order = engine->Enumerated();
  auto* answer = reinterpret_cast<ENUMRECTS*>(buffer);
  size_t room = (bytes - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL);
  // The inner min keeps the unsigned subtraction from wrapping.
  size_t n = std::min(room, order.size() - std::min(engine->next, order.size()));
  for (size_t i = 0; i < n; ++i) answer->arcl[i] = order[engine->next + i];
  answer->c = static_cast<uint32_t>(n);
  engine->next += n;
  // 1 means another call will bring more. The rectangles of the last batch arrive together with a
  // 0, so a caller must use the buffer before testing the answer.
  return engine->next < order.size() ? 1 : 0;
}

PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* clip) {
  if (clip == nullptr) return nullptr;
  PATHOBJ* path = EngCreatePath();
  if (path == nullptr) return nullptr;
  // Each rectangle becomes one closed figure of four corners, so a trivial clip gives an empty
  // path. The caller owns the path and frees it with EngDeletePath.
  for (const RECTL& r : ClipOf(clip)->rectangles) {
    POINTFIX corners[] = {{FixFromLong(r.right), FixFromLong(r.top)},
                          {FixFromLong(r.right), FixFromLong(r.bottom)},
                          {FixFromLong(r.left), FixFromLong(r.bottom)}};
    PATHOBJ_bMoveTo(path, POINTFIX{FixFromLong(r.left), FixFromLong(r.top)});
    PATHOBJ_bPolyLineTo(path, corners, 3);
    PATHOBJ_bCloseFigure(path);
  }
  return path;
}

// ---- paths ------------------------------------------------------------------------------

PATHOBJ* EngCreatePath() { return new (std::nothrow) EnginePath; }
void EngDeletePath(PATHOBJ* path) { delete PathOf(path); }

void EngResetPath(PATHOBJ* path) {
  if (path == nullptr) return;
  EnginePath* engine = PathOf(path);
  engine->fl = 0;
  engine->cCurves = 0;
  // Clearing a vector leaves its capacity, which is what makes reuse cheaper than a new path.
  // Pointers handed out by PATHOBJ_bEnum are no longer valid afterwards.
  engine->records.clear();
  engine->points.clear();
  engine->bounds = RECTFX{};
  engine->open = false;
  engine->next = 0;
  engine->lines.clear();
  engine->line = 0;
  engine->runs.clear();
  engine->run = 0;
  engine->runsReady = false;
  engine->clip = nullptr;
}

int32_t PATHOBJ_bMoveTo(PATHOBJ* path, POINTFIX point) {
  if (path == nullptr) return 0;
  EnginePath* engine = PathOf(path);
  NewRecord(engine, PD_BEGINSUBPATH);
  AddPoints(engine, &point, 1);
  engine->open = true;
  return 1;
}

int32_t PATHOBJ_bPolyLineTo(PATHOBJ* path, const POINTFIX* points, uint32_t count) {
  if (path == nullptr || (points == nullptr && count > 0)) return 0;
  EnginePath* engine = PathOf(path);
  // Lines may continue a start point or earlier lines, but not a curve record, whose flag covers
  // all its points. A move and three line points thus share one record of 4.
  if (Current(engine).flags & (PD_BEZIERS | PD_CLOSEFIGURE)) NewRecord(engine, 0);
  AddPoints(engine, points, count);
  // cCurves counts a line per point here and a curve per three points in PATHOBJ_bPolyBezierTo.
  path->cCurves += count;
  return 1;
}

int32_t PATHOBJ_bPolyBezierTo(PATHOBJ* path, const POINTFIX* points, uint32_t count) {
  if (path == nullptr || count % 3 != 0 || (points == nullptr && count > 0)) return 0;
  EnginePath* engine = PathOf(path);
  Record& record = Current(engine);
  // A subpath's first record carries its start point; curves may follow it there.
  bool startOnly = (record.flags & PD_BEGINSUBPATH) && record.count == 1;
  if (startOnly) record.flags |= PD_BEZIERS;
  else if (!(record.flags & PD_BEZIERS) || (record.flags & PD_CLOSEFIGURE)) NewRecord(engine, PD_BEZIERS);
  AddPoints(engine, points, count);
  path->cCurves += count / 3;
  path->fl |= PO_BEZIERS;
  return 1;
}

int32_t PATHOBJ_bCloseFigure(PATHOBJ* path) {
  if (path == nullptr || PathOf(path)->records.empty() || !PathOf(path)->open) return 0;
  // Closing adds no point; LinesOf and the renderer draw the missing side from the flag. A second
  // close without new points answers 0, because the subpath is no longer open.
  PathOf(path)->records.back().flags |= PD_CLOSEFIGURE;
  PathOf(path)->open = false;
  return 1;
}

void PATHOBJ_vEnumStart(PATHOBJ* path) {
  if (path != nullptr) PathOf(path)->next = 0;
}

int32_t PATHOBJ_bEnum(PATHOBJ* path, PATHDATA* data) {
  if (path == nullptr || data == nullptr) return 0;
  EnginePath* engine = PathOf(path);
  if (engine->next >= engine->records.size()) {
    *data = PATHDATA{};
    return 0;
  }
  const Record& record = engine->records[engine->next++];
  // A subpath ends where the next record begins another or where the records run out. The end is
  // derived here because it is not known while the path is still growing.
  bool last = engine->next == engine->records.size() ||
              (engine->records[engine->next].flags & PD_BEGINSUBPATH) != 0;
  data->flags = record.flags | (last ? PD_ENDSUBPATH : 0) | ((record.flags & PD_BEGINSUBPATH) ? PD_RESETSTYLE : 0);
  data->count = static_cast<uint32_t>(record.count);
  // Points straight into the path's array, so the driver must use it before the path is extended,
  // reset or deleted.
  data->pptfx = record.count > 0 ? engine->points.data() + record.first : nullptr;
  // 0 comes with the last record, not after it.
  return engine->next < engine->records.size() ? 1 : 0;
}

void PATHOBJ_vGetBounds(PATHOBJ* path, RECTFX* bounds) {
  if (bounds == nullptr) return;
  *bounds = path != nullptr ? PathOf(path)->bounds : RECTFX{};
}

void PATHOBJ_vEnumStartClipLines(PATHOBJ* path, CLIPOBJ* clip, SURFOBJ* surface, LINEATTRS* /*line*/) {
  if (path == nullptr) return;
  EnginePath* engine = PathOf(path);
  // A snapshot: points added to the path later do not appear until the enumeration is started
  // again.
  engine->lines = LinesOf(*engine);
  engine->line = 0;
  engine->run = 0;
  engine->runsReady = false;
  engine->clip = clip != nullptr ? ClipOf(clip) : nullptr;
  // Pixels outside the surface are never visible; without one, the clip's bounds.
  RECTL limit{-(1 << 20), -(1 << 20), 1 << 20, 1 << 20};
  if (surface != nullptr) limit = RECTL{0, 0, surface->sizlBitmap.cx, surface->sizlBitmap.cy};
  // A trivial clip is left out because it hides nothing. Other clips narrow the limit to their
  // bounds, which spares RunsOf the pixels far outside.
  if (clip != nullptr && clip->iDComplexity != DC_TRIVIAL) {
    limit.left = std::max(limit.left, clip->rclBounds.left);
    limit.top = std::max(limit.top, clip->rclBounds.top);
    limit.right = std::min(limit.right, clip->rclBounds.right);
    limit.bottom = std::min(limit.bottom, clip->rclBounds.bottom);
  }
  engine->limit = limit;
}

int32_t PATHOBJ_bEnumClipLines(PATHOBJ* path, uint32_t bytes, CLIPLINE* buffer) {
  if (path == nullptr || buffer == nullptr || bytes < sizeof(CLIPLINE)) return 0;
  EnginePath* engine = PathOf(path);
  // Also reached when no enumeration was started, as `lines` is then empty.
  if (engine->line >= engine->lines.size()) {
    buffer->c = 0;
    return 0;
  }
  const Line& line = engine->lines[engine->line];
  if (!engine->runsReady) {
    engine->runs = RunsOf(line, engine->clip, engine->limit);
    engine->run = 0;
    engine->runsReady = true;
  }
  size_t room = (bytes - offsetof(CLIPLINE, arun)) / sizeof(RUN);
  // The size check above leaves space for at least one run, so each call makes progress. With
  // space for three, a line of five runs comes as 3 and then 2.
  size_t n = std::min(room, engine->runs.size() - engine->run);
  buffer->ptfxA = line.a;
  buffer->ptfxB = line.b;
  buffer->lStyleState = 0;
  for (size_t i = 0; i < n; ++i) buffer->arun[i] = engine->runs[engine->run + i];
  buffer->c = static_cast<uint32_t>(n);
  engine->run += n;
  // The rest of a line's runs come with the next call, with the same line.
  if (engine->run >= engine->runs.size()) {
    ++engine->line;
    engine->runsReady = false;
  }
  return engine->line < engine->lines.size() ? 1 : 0;
}
