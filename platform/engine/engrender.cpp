// Paths and text of the engine stand-in. Paths become FreeType outlines:
// fills are rasterised by FreeType's own scan converter (non-zero or even-odd
// winding), strokes are outlined by FreeType's stroker first. A pixel is
// painted when at least half of it is covered, which keeps edges sharp as a
// printer's raster expects. Lines run through pixel centres, so a stroke's
// outline is moved by half a pixel. Text paints the font's 1-bit glyph
// images.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <utility>
#include <cmath>
#include <vector>

#include "platform/engine/engdraw.h"
#include "platform/engine/engdrawint.h"
#include "platform/engine/engidlepool.h"

using namespace engpixel;

namespace {

// One figure of a path in 26.6 units with y pointing up (FreeType's way).
struct Figure {
  // `points` and `tags` run in parallel, one tag per point, because FreeType reads them by the
  // same index.
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  bool closed = false;
};

// Sixteenths of a pixel become sixty-fourths, hence the factor 4. The shift is added before y is
// negated, so it moves the point right and down on the surface. With a shift of 32, (16, 32)
// becomes (96, -160), which is 1.5 pixels across and 2.5 down.
FT_Vector Point26(const POINTFIX& p, FT_Pos shift) { return FT_Vector{p.x * 4 + shift, -(p.y * 4 + shift)}; }

std::vector<Figure> FiguresOf(PATHOBJ* path, FT_Pos shift) {
  std::vector<Figure> figures;
  // Uses the path's own cursor, so a record enumeration that the driver has under way on this path
  // is lost.
  PATHOBJ_vEnumStart(path);
  PATHDATA data;
  bool more = true;
  while (more) {
    // The last record arrives together with a 0, so the answer is kept and acted on after the data
    // has been used.
    more = PATHOBJ_bEnum(path, &data) != 0;
    if (data.count == 0 || data.pptfx == nullptr) {
      if (!more) break;
      continue;
    }
    uint32_t start = 0;
    // A first record without the begin flag still opens a figure, because back() below needs one.
    if ((data.flags & PD_BEGINSUBPATH) || figures.empty()) {
      figures.emplace_back();
      figures.back().points.push_back(Point26(data.pptfx[0], shift));
      figures.back().tags.push_back(FT_CURVE_TAG_ON);
      start = 1;
    }
    Figure& f = figures.back();
    for (uint32_t i = start; i < data.count; ++i) {
      // Curve points come in threes, two controls and an end on the curve. In a record of 4 points
      // that begins a subpath, point 0 is the start, 1 and 2 are controls and 3 is the end. A
      // continuing record has no start point, so its groups begin at 0.
      const bool control = (data.flags & PD_BEZIERS) && (i - start) % 3 != 2;
      f.points.push_back(Point26(data.pptfx[i], shift));
      f.tags.push_back(control ? FT_CURVE_TAG_CUBIC : FT_CURVE_TAG_ON);
    }
    if (data.flags & PD_CLOSEFIGURE) f.closed = true;
  }
  return figures;
}

// A span painter for FreeType: covered pixels through the clip.
struct SpanTarget {
  // Borrowed pointers to locals of RenderOutline, valid while FT_Outline_Render runs.
  const SURFOBJ* surface;
  const std::vector<RECTL>* visible;
  const BrushPixels* brush;
  uint8_t rop;
};

void PaintSpans(int y, int count, const FT_Span* spans, void* user) {
  const auto* t = static_cast<const SpanTarget*>(user);
  // FreeType's row y spans y to y + 1 upwards, while the surface counts down from 0: y = -1 is row
  // 0 and y = -3 is row 2.
  const int32_t row = -y - 1;
  for (int i = 0; i < count; ++i) {
    // Coverage runs from 0 to 255, so 128 is the half. CollectSpans uses the same threshold and
    // must change with it, or path regions would no longer match fills.
    if (spans[i].coverage < 128) continue;
    const int32_t left = spans[i].x, right = spans[i].x + spans[i].len;
    // Rectangles are expected not to overlap: a pixel in two of them is mixed twice, which shows
    // with a mix that reads the destination.
    for (const RECTL& r : *t->visible) {
      if (row < r.top || row >= r.bottom) continue;
      const int32_t l = std::max(left, r.left), rr = std::min(right, r.right);
      if (l < rr) MixSpan(*t->surface, row, l, rr, *t->brush, t->rop);
    }
  }
}

// FreeType libraries are not shared between threads at once: a drawing call
// leases one from the pool, or makes one, and gives it back.
constinit EngIdlePool<FT_Library, 16> gLibraries;

// Holds a library for one drawing call and hands it back when the scope ends, early returns
// included. Whatever was made from the library has to be released before that.
class LeasedLibrary {
 public:
  LeasedLibrary() {
    // An empty pool means a new library. If that fails the pointer is reset, so that get() reports
    // null and the destructor does nothing.
    if (!gLibraries.Take(0, &library_) && FT_Init_FreeType(&library_) != 0) library_ = nullptr;
  }
  ~LeasedLibrary() {
    // When the pool does not take the library back, it is destroyed here instead of leaking.
    if (library_ != nullptr && !gLibraries.Give(0, library_)) FT_Done_FreeType(library_);
  }
  // A copy would give the same library back twice, and two threads could then lease it at once.
  LeasedLibrary(const LeasedLibrary&) = delete;
  LeasedLibrary& operator=(const LeasedLibrary&) = delete;
  // Null when none could be made (out of memory): the call fails.
  FT_Library get() const { return library_; }

 private:
  FT_Library library_ = nullptr;
};

int32_t RenderOutline(FT_Library library, SURFOBJ* target, FT_Outline* outline, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* origin,
                      uint32_t mix) {
  // Nothing to paint counts as success, for an empty outline as for a clip that leaves no visible
  // rectangle.
  if (outline->n_points == 0) return 1;
  const std::vector<RECTL> visible = VisibleRects(clip, *target);
  if (visible.empty()) return 1;
  const BrushPixels pixels(brush, *target, origin);
  SpanTarget span{target, &visible, &pixels, Rop3OfMix(mix)};
  FT_Raster_Params params{};
  params.source = outline;
  // Direct mode sends spans with their coverage to PaintSpans instead of filling a bitmap, which
  // is how the brush, the mix and the clip get applied.
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = &PaintSpans;
  params.user = &span;
  // The surface in FreeType's upward y: rows 0 to cy - 1 lie between -cy and 0. No span outside
  // the surface reaches the painter.
  params.clip_box = FT_BBox{0, -target->sizlBitmap.cy, target->sizlBitmap.cx, 0};
  return FT_Outline_Render(library, outline, &params) == 0 ? 1 : 0;
}

// The figures as one outline (FreeType closes every contour).
struct OutlineOf {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> ends;
  // Points into the three vectors, so this object must stay alive, and its vectors unchanged,
  // while the outline is in use.
  FT_Outline outline{};
  // Appends to the vectors, so call it once on a new object. False means that the path is too
  // large for FreeType.
  bool Build(const std::vector<Figure>& figures, bool evenOdd) {
    for (const Figure& f : figures) {
      // A lone point encloses no area.
      if (f.points.size() < 2) continue;
      points.insert(points.end(), f.points.begin(), f.points.end());
      tags.insert(tags.end(), f.tags.begin(), f.tags.end());
      // FreeType outlines index points with 16-bit signed numbers, so the size is checked before
      // it is narrowed.
      if (points.size() > 32767) return false;
      // A contour is named by the index of its last point: figures of 4 and 3 points give 3 and 6.
      ends.push_back(static_cast<short>(points.size() - 1));
    }
    outline.n_points = static_cast<short>(points.size());
    outline.n_contours = static_cast<short>(ends.size());
    // Taken once the vectors have stopped growing, since an insert may move their storage.
    outline.points = points.data();
    outline.tags = tags.data();
    outline.contours = ends.data();
    outline.flags = evenOdd ? FT_OUTLINE_EVEN_ODD_FILL : 0;
    return ends.size() <= 32767;
  }
};

double StrokeWidth(const LINEATTRS* line) {
  if (line == nullptr || !(line->fl & LA_GEOMETRIC)) return 1.0;
  const double w = FLOATOBJ_GetDouble(&line->elWidth);
  // Thinner lines are drawn one pixel wide so that they do not vanish under the half-coverage
  // rule. A NaN fails the comparison and also gives 1. The upper cap keeps the radius in the range
  // of FreeType's fixed-point numbers.
  return w >= 1.0 && std::isfinite(w) ? std::min(w, 100000.0) : 1.0;
}

int32_t Stroke(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* origin, LINEATTRS* line,
               uint32_t mix) {
  const std::vector<Figure> figures = FiguresOf(path, 32);  // half a pixel: lines through pixel centres
  const LeasedLibrary library;
  FT_Stroker stroker = nullptr;
  if (library.get() == nullptr || FT_Stroker_New(library.get(), &stroker) != 0) return 0;
  const bool geometric = line != nullptr && (line->fl & LA_GEOMETRIC);
  // A cosmetic line ignores the cap and join of its attributes and takes butt caps with mitred
  // joins.
  const FT_Stroker_LineCap cap = !geometric ? FT_STROKER_LINECAP_BUTT
                                 : line->iEndCap == 0 ? FT_STROKER_LINECAP_ROUND
                                 : line->iEndCap == 1 ? FT_STROKER_LINECAP_SQUARE : FT_STROKER_LINECAP_BUTT;
  const FT_Stroker_LineJoin join = !geometric ? FT_STROKER_LINEJOIN_MITER
                                   : line->iJoin == 0 ? FT_STROKER_LINEJOIN_ROUND
                                   : line->iJoin == 1 ? FT_STROKER_LINEJOIN_BEVEL : FT_STROKER_LINEJOIN_MITER;
  // Half the width in sixty-fourths of a pixel, so width * 64 / 2: a line of 1 gives 32, a line of
  // 3 gives 96.
  const auto radius = static_cast<FT_Fixed>(StrokeWidth(line) * 32);
  // The miter limit is 16.16 fixed point, here 10; sharper corners are cut off.
  FT_Stroker_Set(stroker, radius, cap, join, 10 << 16);
  int32_t answer = 1;
  for (const Figure& f : figures) {
    if (f.points.size() < 2) continue;
    // Drops the previous figure's borders, so the counts and the export below cover this figure
    // alone.
    FT_Stroker_Rewind(stroker);
    // The last argument says whether the subpath is open: open ones get caps, closed ones a join
    // at the start.
    if (FT_Stroker_BeginSubPath(stroker, const_cast<FT_Vector*>(&f.points[0]), !f.closed) != 0) continue;
    for (size_t i = 1; i < f.points.size();) {
      // A control point without its two followers is drawn as a line, which keeps the reads inside
      // the array.
      if (f.tags[i] == FT_CURVE_TAG_CUBIC && i + 2 < f.points.size()) {
        FT_Stroker_CubicTo(stroker, const_cast<FT_Vector*>(&f.points[i]), const_cast<FT_Vector*>(&f.points[i + 1]),
                           const_cast<FT_Vector*>(&f.points[i + 2]));
        i += 3;
      } else {
        FT_Stroker_LineTo(stroker, const_cast<FT_Vector*>(&f.points[i]));
        ++i;
      }
    }
    // The closing side is not among the points and has to be drawn before the subpath ends.
    if (f.closed) FT_Stroker_LineTo(stroker, const_cast<FT_Vector*>(&f.points[0]));
    FT_Stroker_EndSubPath(stroker);
    FT_UInt points = 0, contours = 0;
    if (FT_Stroker_GetCounts(stroker, &points, &contours) != 0 || points > 32767 || contours > 32767) {
      // The remaining figures are still drawn, so a failed call may have painted part of the path.
      answer = 0;  // an outline FreeType cannot hold
      continue;
    }
    if (points == 0) continue;
    std::vector<FT_Vector> p(points);
    std::vector<char> t(points);
    std::vector<short> e(contours);
    // The export appends behind the outline's current counts, so they must start at zero, and the
    // arrays need the sizes FT_Stroker_GetCounts gave.
    FT_Outline outline{};
    outline.points = p.data();
    outline.tags = t.data();
    outline.contours = e.data();
    FT_Stroker_Export(stroker, &outline);
    // Each figure by itself: where a stroke crosses itself it stays painted.
    if (RenderOutline(library.get(), target, &outline, clip, brush, origin, mix) == 0) answer = 0;
  }
  // Released by hand before `library` goes out of scope, because the stroker belongs to that
  // library and another thread may lease it next.
  FT_Stroker_Done(stroker);
  return answer;
}

bool UsableTarget(const SURFOBJ* s) {
  // Checks for memory to draw into, a known pixel format and a size that is not empty; the drawing
  // calls rely on it before touching any pixel.
  return s != nullptr && s->pvScan0 != nullptr && BitsOf(s->iBitmapFormat) != 0 && s->sizlBitmap.cx > 0 &&
         s->sizlBitmap.cy > 0;
}

void FillRect(SURFOBJ* target, const std::vector<RECTL>& visible, const RECTL& rect, const BrushPixels& brush,
              uint8_t rop) {
  RECTL r;
  for (const RECTL& v : visible)
    if (Intersect(v, rect, &r))
      for (int32_t y = r.top; y < r.bottom; ++y) MixSpan(*target, y, r.left, r.right, brush, rop);
}

// The covered pixels of each row, collected as a fill would paint them.
struct RowCollector {
  std::vector<std::pair<int32_t, std::pair<int32_t, int32_t>>> spans;  // row, [left, right)
};

void CollectSpans(int y, int count, const FT_Span* spans, void* user) {
  auto* collector = static_cast<RowCollector*>(user);
  const int32_t row = -y - 1;
  for (int i = 0; i < count; ++i) {
    if (spans[i].coverage < 128) continue;
    collector->spans.push_back({row, {spans[i].x, spans[i].x + spans[i].len}});
  }
}

// Rows of runs as rectangles: runs merged within a row, and rows of the same
// runs one below the other joined into one band of rectangles.
std::vector<RECTL> Banded(std::vector<std::pair<int32_t, std::pair<int32_t, int32_t>>> spans) {
  // Sorts by row, then left edge, then right edge, so a run can overlap or touch no earlier run
  // than the last one kept.
  std::sort(spans.begin(), spans.end());
  std::vector<RECTL> out;
  std::vector<std::pair<int32_t, int32_t>> open;  // the runs of the band being grown
  int32_t bandTop = 0, bandBottom = 0;
  auto close = [&]() {
    // One rectangle per run, with the band's common top and bottom. Bands therefore come out from
    // top to bottom, each from left to right, without overlaps.
    for (const auto& run : open) out.push_back(RECTL{run.first, bandTop, run.second, bandBottom});
    open.clear();
  };
  for (size_t i = 0; i < spans.size();) {
    const int32_t row = spans[i].first;
    std::vector<std::pair<int32_t, int32_t>> runs;
    for (; i < spans.size() && spans[i].first == row; ++i) {
      const auto run = spans[i].second;
      // Touching runs merge too: [2, 5) and [5, 8) become [2, 8).
      if (!runs.empty() && run.first <= runs.back().second) runs.back().second = std::max(runs.back().second, run.second);
      else runs.push_back(run);
    }
    // A band grows only when the row follows directly and its runs are the same. With [2, 5) on
    // rows 0 and 1 and [2, 6) on row 2, the result is one rectangle for rows 0 to 1 and another
    // for row 2.
    if (!open.empty() && row == bandBottom && runs == open) {
      ++bandBottom;
      continue;
    }
    close();
    open = std::move(runs);
    bandTop = row;
    bandBottom = row + 1;
  }
  close();
  return out;
}

}  // namespace

int32_t EngFillPath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* origin, uint32_t mix,
                    uint32_t options) {
  if (!UsableTarget(target) || path == nullptr) return 0;
  OutlineOf outline;
  // A shift of 0: a fill follows the path's own edges, without the half pixel that strokes get.
  if (!outline.Build(FiguresOf(path, 0), (options & FP_ALTERNATEMODE) != 0)) return 0;
  const LeasedLibrary library;
  if (library.get() == nullptr) return 0;
  return RenderOutline(library.get(), target, &outline.outline, clip, brush, origin, mix);
}

int32_t EngStrokePath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ*, BRUSHOBJ* brush, POINTL* origin,
                      LINEATTRS* line, uint32_t mix) {
  if (!UsableTarget(target) || path == nullptr) return 0;
  return Stroke(target, path, clip, brush, origin, line, mix);
}

int32_t EngStrokeAndFillPath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* pen,
                             LINEATTRS* line, BRUSHOBJ* fill, POINTL* origin, uint32_t mix, uint32_t options) {
  // The fill goes first so that the stroke lies on top of its edge. Both are attempted even if the
  // first fails.
  const int32_t filled = EngFillPath(target, path, clip, fill, origin, mix, options);
  const int32_t stroked = EngStrokePath(target, path, clip, xform, pen, origin, line, mix);
  return filled != 0 && stroked != 0 ? 1 : 0;
}

namespace {

// Where a glyph's pixels go once more for the engine's simulated bold: the
// glyph smeared along its baseline and towards its top by 3 % of its em
// (at least a pixel), as the engine's bitmap glyphs are emboldened. A font
// without the simulation draws each pixel once.
std::vector<POINTL> BoldOffsets(FONTOBJ* font) {
  std::vector<POINTL> offsets{POINTL{0, 0}};
  const IFIMETRICS* metrics = FONTOBJ_pifi(font);
  XFORMOBJ* xform = FONTOBJ_pxoGetXform(font);
  if ((font->flFontType & FO_SIM_BOLD) == 0 || metrics == nullptr || xform == nullptr) return offsets;
  const int32_t units = metrics->fwdUnitsPerEm;
  // One em along the baseline and one em upwards; the font's transform turns them into device
  // directions, so bold text that is rotated is smeared along its own axes.
  const POINTL notional[2] = {POINTL{units, 0}, POINTL{0, -units}};
  POINTL device[2] = {};
  if (units <= 0 || XFORMOBJ_bApplyXform(xform, XF_LTOL, 2, notional, device) == 0) return offsets;
  const double em = std::hypot(static_cast<double>(device[1].x), static_cast<double>(device[1].y));
  // The cast drops the fraction: an em of 100 pixels gives 3, while one of 20 gives 0.6, hence 0,
  // raised to 1.
  const int32_t d = std::max(1, static_cast<int32_t>(em * 0.03));
  auto unit = [](POINTL p) {
    const double length = std::hypot(static_cast<double>(p.x), static_cast<double>(p.y));
    // A direction that the transform collapsed to nothing stays zero instead of dividing by zero.
    return length > 0 ? std::pair<double, double>{p.x / length, p.y / length} : std::pair<double, double>{0, 0};
  };
  const auto [bx, by] = unit(device[0]);
  const auto [ux, uy] = unit(device[1]);
  offsets.clear();
  for (int32_t i = 0; i <= d; ++i)
    for (int32_t j = 0; j <= d; ++j) {
      // For upright text with d = 1 the offsets are (0, 0), (0, -1), (1, 0) and (1, -1), so each
      // glyph is drawn four times.
      const POINTL o{static_cast<int32_t>(std::lround(i * bx + j * ux)),
                     static_cast<int32_t>(std::lround(i * by + j * uy))};
      // On slanted baselines rounding can bring two steps to the same pixel, and the repeat is
      // left out.
      if (std::none_of(offsets.begin(), offsets.end(), [&](POINTL p) { return p.x == o.x && p.y == o.y; }))
        offsets.push_back(o);
    }
  return offsets;
}

}  // namespace

int32_t EngTextOut(SURFOBJ* target, STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque,
                   BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL* origin, uint32_t mix) {
  if (!UsableTarget(target) || string == nullptr || font == nullptr) return 0;
  const std::vector<RECTL> visible = VisibleRects(clip, *target);
  const BrushPixels ink(foreground, *target, origin);
  const uint8_t rop = Rop3OfMix(mix);
  // Painted first, since text and extra rectangles belong on top of it. Its rop is fixed and does
  // not depend on the mix.
  if (opaque != nullptr && opaqueBrush != nullptr)
    FillRect(target, visible, *opaque, BrushPixels(opaqueBrush, *target, origin), 0xF0);
  // The array carries no count: it ends at the first rectangle with left >= right, which the
  // caller must supply.
  for (RECTL* r = extra; r != nullptr && r->left < r->right; ++r) FillRect(target, visible, *r, ink, rop);
  const std::vector<POINTL> bold = BoldOffsets(font);
  STROBJ_vEnumStart(string);
  bool more = true;
  while (more) {
    uint32_t count = 0;
    GLYPHPOS* positions = nullptr;
    more = STROBJ_bEnum(string, &count, &positions) != 0;
    for (uint32_t i = 0; positions != nullptr && i < count; ++i) {
      GLYPHDATA* data = positions[i].pgdf;
      // A glyph position may come without its image, which is then fetched from the font by
      // handle. A glyph that cannot be had is skipped and the rest of the text still drawn.
      if (data == nullptr || data->gdfBits == nullptr) {
        HGLYPH glyph = positions[i].hg;
        void* got = nullptr;
        if (FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &glyph, &got) != 1) continue;
        data = static_cast<GLYPHDATA*>(got);
      }
      const GLYPHBITS* bits = data != nullptr ? data->gdfBits : nullptr;
      if (bits == nullptr) continue;
      // One bit per pixel with rows padded to whole bytes: a width of 10 takes (10 + 7) / 8 = 2
      // bytes.
      const int32_t stride = (bits->sizlBitmap.cx + 7) / 8;
      for (const POINTL& o : bold) {
        // The pen position plus the image's offset from it, plus the step of the bold smear.
        const int32_t left = positions[i].ptl.x + bits->ptlOrigin.x + o.x;
        const int32_t top = positions[i].ptl.y + bits->ptlOrigin.y + o.y;
        for (const RECTL& v : visible)
          for (int32_t y = std::max(top, v.top); y < std::min(top + bits->sizlBitmap.cy, v.bottom); ++y) {
            const uint8_t* row = bits->aj + static_cast<ptrdiff_t>(y - top) * stride;
            // The leftmost pixel is the highest bit of a byte: column 10 is in byte 1 under the
            // mask 0x80 >> 2 = 0x20.
            for (int32_t x = std::max(left, v.left); x < std::min(left + bits->sizlBitmap.cx, v.right); ++x)
              if (row[(x - left) >> 3] & (0x80 >> ((x - left) & 7))) MixSpan(*target, y, x, x + 1, ink, rop);
          }
      }
    }
    // A batch with no glyphs ends the loop even when more were announced, so it cannot spin for
    // ever.
    if (count == 0) break;
  }
  return 1;
}

CLIPOBJ* EngCreatePathRegion(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, uint32_t options) {
  // Only the surface's extent is needed: a device's own surface has no bits.
  if (surface == nullptr || surface->sizlBitmap.cx <= 0 || surface->sizlBitmap.cy <= 0 || path == nullptr)
    return nullptr;
  OutlineOf outline;
  if (!outline.Build(FiguresOf(path, 0), (options & FP_ALTERNATEMODE) != 0)) return nullptr;
  RowCollector collector;
  // With no points there is nothing to scan, and the collector stays empty.
  if (outline.outline.n_points != 0) {
    FT_Raster_Params params{};
    params.source = &outline.outline;
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = &CollectSpans;
    params.user = &collector;
    params.clip_box = FT_BBox{0, -surface->sizlBitmap.cy, surface->sizlBitmap.cx, 0};
    // The lease ends with this block, so the library is back in the pool while the spans are
    // clipped and banded.
    const LeasedLibrary library;
    if (library.get() == nullptr || FT_Outline_Render(library.get(), &outline.outline, &params) != 0) return nullptr;
  }
  std::vector<std::pair<int32_t, std::pair<int32_t, int32_t>>> visible;
  // Spans are cut to the clip before banding, so the bands follow the clip's edges as well. If two
  // windows overlap, Banded merges the doubled runs.
  const std::vector<RECTL> windows = VisibleRects(clip, *surface);
  for (const auto& span : collector.spans)
    for (const RECTL& w : windows) {
      if (span.first < w.top || span.first >= w.bottom) continue;
      const int32_t l = std::max(span.second.first, w.left), r = std::min(span.second.second, w.right);
      if (l < r) visible.push_back({span.first, {l, r}});
    }
  // The caller owns the clip and frees it with EngDeleteClip.
  return EngCreateClip(Banded(std::move(visible)));
}
