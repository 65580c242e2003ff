/*
 * Intersects the clips of a page's graphics with the rectangle that runs from (0, 0) to the page's
 * width and height. CutGraphic handles the graphic's own group and then the groups of a text
 * call's parts. For each, CutGroup finds the clip by id and CutHeldClip swaps in what CutClip
 * returns, which depends on the clip's class. A null result means that the clip stays as it is,
 * whereas a clip with nothing left on the page becomes an empty rectangle, so the two must not be
 * confused.
 */
#include "filters/pagecut.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "pipeline/clip.h"
#include "pipeline/graphic.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/kernelgraphics.h"
#include "pipeline/shapegraphic.h"

namespace pagecut {

namespace {

GRect AreaRect(const GMediaSize& area) { return GRect{0, 0, area.width, area.height}; }

// Shared edges count as inside, so a clip exactly as large as the area is within it and needs no
// replacement.
bool Within(const GRect& r, const GRect& area) {
  return r.left >= area.left && r.top >= area.top && r.right <= area.right && r.bottom <= area.bottom;
}

// Nothing lets through: what is wholly off the page.
GClip* NothingClip(const GClip& like) {
  // Returning null here would make the caller keep the old clip, so nothing visible has to be an
  // object of its own: an empty rectangle whose interior is kept.
  return new GClipToSingleRectangle(GRect{}, like.GetFillRule(), GClip::kInterior, like.GetId());
}

GClip* CutRectangles(const GClipToRectangle& clip, const GRect& area) {
  std::vector<GRect> kept;
  kept.reserve(clip.GetRectangles().size());
  for (const GRect& r : clip.GetRectangles()) {
    const GRect cut = IntersectRectangles(r, area);
    // The strict comparisons drop a rectangle with no width or height left, such as one cut down
    // to run from 100 to 100.
    if (cut.right > cut.left && cut.bottom > cut.top) kept.push_back(cut);
  }
  if (kept.empty()) return NothingClip(clip);
  return new GClipToRectangle(kept, clip.GetFillRule(), clip.GetRegion(), clip.GetId());
}

// ---- outlines ------------------------------------------------------------------------------

struct Point {
  double x, y;
};
using Figure = std::vector<Point>;

// A clip outline's figures as polygons (curves flattened), each closed as a
// fill closes it. False for an outline holding what is not cut here.
class Outline {
 public:
  // Children of one path share current_, so a shape that continues a line extends the figure its
  // predecessor began. After a false answer the outline may be partly filled and has to be
  // discarded.
  bool Add(GGraphic& graphic) {
    if (graphic.isA() == GPathGraphic::kClassId) {
      auto& path = static_cast<GPathGraphic&>(graphic);
      // Each subpath is a figure of its own.
      Close();
      for (uint32_t i = 0; i < path.Count(); ++i) {
        GGraphic* child = path.At(i);
        // Null children are skipped, but a single child that cannot be cut fails the whole
        // outline, since a partial outline would clip differently.
        if (child != nullptr && !Add(*child)) return false;
      }
      Close();
      return true;
    }
    auto* shape = dynamic_cast<GShapeGraphic*>(&graphic);
    if (shape == nullptr) return false;
    const GPointList list = shape->GetPointList();
    switch (graphic.isA()) {
      case GRectangleGraphic::kClassId: {
        const GRect b = shape->GetBounds();
        Close();
        current_ = {{b.left * 1.0, b.top * 1.0}, {b.right * 1.0, b.top * 1.0}, {b.right * 1.0, b.bottom * 1.0},
                    {b.left * 1.0, b.bottom * 1.0}};
        Close();
        return true;
      }
      case GPolygonGraphic::kClassId:
        Close();
        Lines(list);
        Close();
        return true;
      // The figure is left open at the end, so that a following "To" shape can go on from its last
      // point; the next Close finishes it.
      case GPolyLineGraphic::kClassId:
        Close();
        Move(shape->GetStartPoint());
        Lines(list);
        return true;
      case GPolyLineToGraphic::kClassId:
        Lines(list);
        return true;
      case GPolyBezierGraphic::kClassId:
        Close();
        Move(shape->GetStartPoint());
        Curves(list);
        return true;
      case GPolyBezierToGraphic::kClassId:
        Curves(list);
        return true;
      default:
        return false;
    }
  }

  std::vector<Figure> Figures() {
    // Finishes a figure that a trailing line or curve left open. The list is moved out, so this is
    // meant to be called once, after the last Add.
    Close();
    return std::move(figures_);
  }

 private:
  void Close() {
    // Fewer than three points enclose no area and are dropped. The clear that follows serves both
    // cases: it discards such a remnant and gives the moved-from vector a known empty state.
    if (current_.size() >= 3) figures_.push_back(std::move(current_));
    current_.clear();
  }
  // Multiplying by 1.0 makes the coordinates doubles explicitly, because brace initialisation
  // rejects the narrowing from integer to double.
  void Move(GPoint p) { current_.push_back({p.x * 1.0, p.y * 1.0}); }
  void Lines(const GPointList& list) {
    for (uint32_t i = 0; i < list.count; ++i) Move(list.points[i]);
  }
  // Each curve as straight pieces about 8 dots long (its control polygon's
  // length), from 4 to 64 of them.
  void Curves(const GPointList& list) {
    // Points are taken in threes, two controls and an end; one or two left over are ignored. With
    // 7 points the loop runs for i = 0 and 3 and leaves the last one. Adding to i instead of
    // subtracting from the unsigned count avoids wrapping round for short lists.
    for (uint32_t i = 0; i + 2 < list.count; i += 3) {
      // Held by value, because the push_backs below may reallocate current_. Without a current
      // point the curve starts at (0, 0), which is then recorded as the figure's first point.
      const Point p0 = current_.empty() ? Point{0, 0} : current_.back();
      const Point p1{list.points[i].x * 1.0, list.points[i].y * 1.0};
      const Point p2{list.points[i + 1].x * 1.0, list.points[i + 1].y * 1.0};
      const Point p3{list.points[i + 2].x * 1.0, list.points[i + 2].y * 1.0};
      if (current_.empty()) current_.push_back(p0);
      const double length = std::hypot(p1.x - p0.x, p1.y - p0.y) + std::hypot(p2.x - p1.x, p2.y - p1.y) +
                            std::hypot(p3.x - p2.x, p3.y - p2.y);
      // A length of 100 gives 12 steps; 20 gives 2, raised to 4; 1000 gives 125, lowered to 64.
      const int steps = std::clamp(static_cast<int>(length / 8), 4, 64);
      // Counting starts at 1 because p0 is already in the figure. At k == steps, t is 1 and the
      // point is exactly p3, so the next piece joins without a gap.
      for (int k = 1; k <= steps; ++k) {
        const double t = static_cast<double>(k) / steps, u = 1 - t;
        const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        current_.push_back({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
      }
    }
  }

  std::vector<Figure> figures_;
  Figure current_;
};

// The part of a closed figure on the inner side of one edge of the area
// (Sutherland-Hodgman). Cut against a half-plane, a figure keeps the
// winding it had around every point inside it, so either fill rule reads
// the cut outline as it read the whole one there.
Figure CutAt(const Figure& figure, int axis, double bound, bool below) {
  Figure out;
  // An earlier cut may have removed every point, and back() on an empty vector is undefined.
  if (figure.empty()) return out;
  auto at = [axis](const Point& p) { return axis == 0 ? p.x : p.y; };
  auto inside = [&](const Point& p) { return below ? at(p) <= bound : at(p) >= bound; };
  // Starting from the last point makes the first edge examined the closing one, from the last
  // point to the first.
  Point previous = figure.back();
  for (const Point& p : figure) {
    if (inside(p) != inside(previous)) {
      // The divisor cannot be zero, as the two points lie on different sides of the bound. For a
      // right bound of 100, the edge from (80, 0) to (120, 20) gives t = 0.5 and the crossing
      // (100, 10), which goes in before p to keep the points in order.
      const double t = (bound - at(previous)) / (at(p) - at(previous));
      out.push_back({previous.x + t * (p.x - previous.x), previous.y + t * (p.y - previous.y)});
    }
    if (inside(p)) out.push_back(p);
    previous = p;
  }
  return out;
}

GClip* CutOutline(const GClipToPath& clip, const GRect& area) {
  GPathGraphic* path = clip.GetPath();
  if (path == nullptr) return nullptr;
  Outline outline;
  if (!outline.Add(*path)) return nullptr;
  auto* cut = new GPathGraphic(nullptr, 0);
  for (Figure figure : outline.Figures()) {
    // Each cut works on the result of the one before, so after all four the figure lies inside the
    // area on both axes.
    figure = CutAt(figure, 0, area.left, false);
    figure = CutAt(figure, 0, area.right, true);
    figure = CutAt(figure, 1, area.top, false);
    figure = CutAt(figure, 1, area.bottom, true);
    std::vector<GPoint> points;
    points.reserve(figure.size());
    for (const Point& p : figure) {
      const GPoint q{static_cast<int16_t>(std::lround(p.x)), static_cast<int16_t>(std::lround(p.y))};
      // Rounding can bring neighbouring points onto the same dot, as happens with short curve
      // pieces; repeats in a row are kept once.
      if (points.empty() || !(points.back() == q)) points.push_back(q);
    }
    // A sliver that rounding reduced to fewer than three points encloses nothing.
    if (points.size() < 3) continue;
    auto* subpath = new GPathGraphic(nullptr, 0);
    subpath->Insert(new GPolygonGraphic(GPointList{1, nullptr, points.data(), static_cast<uint32_t>(points.size())},
                                        nullptr, 0));
    subpath->SetClosed();
    cut->Insert(subpath);
  }
  // With no figure left, the new path was given to no clip and has to be freed here.
  if (cut->Count() == 0) {
    DeleteIfUnreferenced(cut);
    return NothingClip(clip);
  }
  return new GClipToPath(cut, clip.GetFillRule(), clip.GetRegion(), clip.GetId());
}

}  // namespace

GClip* PageAreaClip(const GMediaSize& area) {
  return new GClipToSingleRectangle(AreaRect(area), GClip::kNonZeroWinding, GClip::kInterior,
                                    GGraphicBundle::kClipId);
}

GClip* CutClip(const GClip& clip, const GMediaSize& area) {
  const GRect page = AreaRect(area);
  // Tested before the region and the bounds, so a whole-page clip is replaced whatever those say.
  if (clip.isA() == GClipToPage::kClassId) return PageAreaClip(area);
  // What a clip keeps outside its outline reaches the whole sheet; such
  // clips come only from applications' own clip paths.
  if (clip.GetRegion() == GClip::kExterior) return nullptr;
  GRect bounds;
  // A clip that cannot give its bounds is not assumed to fit; it goes on to be cut by class.
  if (clip.GetBounds(bounds) && Within(bounds, page)) return nullptr;
  switch (clip.isA()) {
    case GClipToSingleRectangle::kClassId: {
      const GRect cut = IntersectRectangles(static_cast<const GClipToSingleRectangle&>(clip).GetRectangle(), page);
      if (cut.right <= cut.left || cut.bottom <= cut.top) return NothingClip(clip);
      return new GClipToSingleRectangle(cut, clip.GetFillRule(), clip.GetRegion(), clip.GetId());
    }
    case GClipToRectangle::kClassId:
      return CutRectangles(static_cast<const GClipToRectangle&>(clip), page);
    case GClipToPath::kClassId:
      return CutOutline(static_cast<const GClipToPath&>(clip), page);
    default:
      return nullptr;
  }
}

bool CutHeldClip(GState& group, GClip& clip, const GMediaSize& area) {
  GClip* cut = CutClip(clip, area);
  if (cut == nullptr) return false;
  // Sets the id that CutGroup searches for, so that the new clip is found again even if the old
  // one carried another id.
  cut->SetId(GGraphicBundle::kClipId);
  // The cut was built from clip beforehand, because this may delete it; callers must not use their
  // reference after a true answer.
  DeleteIfUnreferenced(group.Remove(&clip));
  group.Add(cut);
  return true;
}

bool CutGroup(GState& group, const GMediaSize& area) {
  auto* clip = dynamic_cast<GClip*>(group.FindById(GGraphicBundle::kClipId));
  return clip != nullptr && CutHeldClip(group, *clip, area);
}

bool CutParts(GCommand& command, const GMediaSize& area) {
  if (command.isA() != GTextGraphic::kClassId) return false;
  // Taken as its base: the text group's own class is the graphics
  // library's, which the user-mode build of this code does not link.
  auto& text = static_cast<GGraphicComposite&>(command);
  bool changed = false;
  for (uint32_t i = 0; i < text.Count(); ++i) {
    GGraphic* part = text.At(i);
    GState* group = part != nullptr ? part->GetAttributes() : nullptr;
    if (group == nullptr) continue;
    if (CutGroup(*group, area)) {
      part->SetAttributes(group);
      changed = true;
    }
  }
  return changed;
}

bool CutGraphic(GCommand& command, const GMediaSize& area) {
  bool changed = false;
  if (GState* group = command.GetAttributes()) {
    changed = CutGroup(*group, area);
    if (changed) command.SetAttributes(group);
  }
  // CutParts stands first so that the short-circuit cannot skip the parts when the graphic's own
  // clip has changed.
  return CutParts(command, area) || changed;
}

}  // namespace pagecut
