#include "pipeline/shapegraphic.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "core/restorehead.h"
#include "core/smallblocks.h"
#include "core/storedrow.h"
#include "pipeline/peripheral.h"

PRN_REGISTER_CLASS(GRectangleGraphic);
PRN_REGISTER_CLASS(GPolygonGraphic);
PRN_REGISTER_CLASS(GPolyBezierGraphic);

namespace {

// The point arrays a shape owns come from the small-block lists: a spooled
// page copies every figure's points when it is drawn and reads them back.
GPoint* NewPoints(uint32_t count) {
  return static_cast<GPoint*>(GSmallBlocks::Allocate(sizeof(GPoint) * size_t{count}));
}
GPoint* TryNewPoints(uint32_t count) {
  return static_cast<GPoint*>(GSmallBlocks::TryAllocate(sizeof(GPoint) * size_t{count}));
}
void DeletePoints(GPoint* points, uint32_t count) {
  if (points != nullptr) GSmallBlocks::Free(points, sizeof(GPoint) * size_t{count});
}

// Owns a fresh array until the shape takes it.
struct PointsOwner {
  GPoint* points;
  uint32_t count;
  ~PointsOwner() { DeletePoints(points, count); }
  GPoint* Release() { return std::exchange(points, nullptr); }
};

}  // namespace

// Points are plain pairs of coordinates: arrays of them are filled by copies.
static_assert(std::is_trivially_copyable_v<GPoint> && std::is_trivially_destructible_v<GPoint>);

// ---- GShapeGraphic ----

GShapeGraphic::GShapeGraphic() = default;

GShapeGraphic::GShapeGraphic(const GPointList& list, GGraphicBundle* bundle, const int32_t& id)
    : GGraphic(bundle, id) {
  TakePoints(list);
}

GShapeGraphic::GShapeGraphic(const GRect& box, const GPointList& list, GGraphicBundle* bundle, const int32_t& id)
    : GShapeGraphic(list, bundle, id) {
  box_ = box;
  boxValid_ = 1;
}

GShapeGraphic::GShapeGraphic(const GRect& box, const GPointList& list, int32_t arcDirection,
                             GGraphicBundle* bundle, const int32_t& id)
    : GShapeGraphic(box, list, bundle, id) {
  arcDirection_ = arcDirection;
}

GShapeGraphic::GShapeGraphic(const GRect& box, int32_t arcDirection, GGraphicBundle* bundle, const int32_t& id)
    : GGraphic(bundle, id), arcDirection_(arcDirection), boxValid_(1), box_(box) {}

GShapeGraphic::GShapeGraphic(const GRect& box, GGraphicBundle* bundle, const int32_t& id)
    : GGraphic(bundle, id), boxValid_(1), box_(box) {}

GShapeGraphic::GShapeGraphic(const GShapeGraphic& other)
    : GGraphic(other),
      arcDirection_(other.arcDirection_),
      box_(other.box_),
      start_(other.start_),
      end_(other.end_),
      corner_(other.corner_) {
  if (other.count_ == 0) return;
  if (other.owns_ != 0) {
    if (GPoint* copy = CopyPoints(other.points_, other.count_)) {
      buffer_ = copy;
      points_ = copy;
      count_ = other.count_;
      return;
    }
  }
  // Borrowed like the source's (or the copy could not be had; Detach tries
  // again and reports).
  owns_ = 0;
  points_ = other.points_;
  count_ = other.count_;
}

GShapeGraphic::~GShapeGraphic() { FreePoints(); }

GPoint* GShapeGraphic::CopyPoints(const GPoint* points, uint32_t count) {
  if (points == nullptr || count == 0 || count > kMaxPoints) return nullptr;
  GPoint* copy = TryNewPoints(count);
  if (copy != nullptr) std::memcpy(copy, points, sizeof(GPoint) * size_t{count});
  return copy;
}

void GShapeGraphic::FreePoints() {
  // An owned array may have lost points at its front (SkipFirstPoint): its
  // length is what points_ skipped plus the count.
  if (owns_ != 0 && buffer_ != nullptr) DeletePoints(buffer_, count_ + static_cast<uint32_t>(points_ - buffer_));
  buffer_ = nullptr;
  points_ = nullptr;
  count_ = 0;
  owns_ = 1;
}

void GShapeGraphic::TakePoints(const GPointList& list) {
  // A list without points, or a count without an array, makes no points.
  if (list.count == 0 || list.points == nullptr) return;
  if (list.copy != 0) {
    if (GPoint* copy = CopyPoints(list.points, list.count)) {
      buffer_ = copy;
      points_ = copy;
      count_ = list.count;
      owns_ = 1;
      return;
    }
  }
  owns_ = 0;
  buffer_ = list.buffer;
  points_ = list.points;
  count_ = list.count;
}

void GShapeGraphic::SkipFirstPoint() {
  if (count_ == 0) return;
  ++points_;
  --count_;
  boxValid_ = 0;
}

bool GShapeGraphic::PrependLastPoint() {
  if (count_ == 0 || count_ >= kMaxPoints) return false;
  GPoint* closed = TryNewPoints(count_ + 1);
  if (closed == nullptr) return false;
  closed[0] = points_[count_ - 1];
  std::memcpy(closed + 1, points_, sizeof(GPoint) * size_t{count_});
  uint32_t count = count_ + 1;
  FreePoints();
  buffer_ = closed;
  points_ = closed;
  count_ = count;
  owns_ = 1;
  return true;
}

uint16_t GShapeGraphic::DetachGraphic() {
  if (owns_ != 0 || count_ == 0) return 0;
  GPoint* copy = CopyPoints(points_, count_);
  if (copy == nullptr) return kDetachFailed;
  buffer_ = copy;
  points_ = copy;
  owns_ = 1;
  return 0;
}

GRect GShapeGraphic::GetBounds() {
  if (boxValid_ != 0) return box_;
  if (count_ > 0) {
    GRect box{points_[0].x, points_[0].y, points_[0].x, points_[0].y};
    auto widen = [&box](const GPoint& p) {
      box.left = std::min(box.left, p.x);
      box.right = std::max(box.right, p.x);
      box.top = std::min(box.top, p.y);
      box.bottom = std::max(box.bottom, p.y);
    };
    for (uint32_t i = 1; i < count_; ++i) widen(points_[i]);
    if (StartPointIsDrawn()) widen(start_);
    box_ = box;
  }
  boxValid_ = 1;
  return box_;
}

// Points are stored and read as arrays of coordinates.
static_assert(sizeof(GPoint) == 2 * sizeof(int16_t) && offsetof(GPoint, y) == sizeof(int16_t));

uint32_t GShapeGraphic::binaryStoreSize() const { return GGraphic::binaryStoreSize() + 36 + 4 * count_; }

void GShapeGraphic::saveGuts(RWvostream& stream) const {
  // GGraphic's version with this class's head in one row.
  GCommand::saveGuts(stream);
  PutStoredRow(stream, GGraphic::kVersion, kVersion, arcDirection_, count_);
  // The points as one array of coordinates: the bytes of x, y point by point.
  if (count_ > 0) stream.put(reinterpret_cast<const int16_t*>(points_), 2 * size_t{count_});
  // Box, start, end and corner field by field, as their own operators write them.
  PutStoredRow(stream, boxValid_, box_.left, box_.top, box_.right, box_.bottom, start_.x, start_.y, end_.x, end_.y,
               corner_.first, corner_.second);
}

void GShapeGraphic::restoreGuts(RWvistream& stream) {
  // The graphic's version, the shape's, the arc direction and the point
  // count in one read; the count is stored in four bytes as a signed value
  // would be, and a hostile one (negative as signed) is refused below.
  int32_t head[3] = {0, 0, 0};
  if (!RestoreGraphicHead(stream, head, 3) || !HeadVersionIs(stream, head[0], kVersion)) return;
  const int32_t direction = head[1];
  const auto count = static_cast<uint32_t>(head[2]);
  // The count drives the allocation: its points must all be present.
  if (count > kMaxPoints || !stream.CheckCount(count, 4)) {
    stream.setFail();
    return;
  }
  // Read straight into the array the shape will own; it is kept only when all is read.
  PointsOwner owned{count > 0 ? NewPoints(count) : nullptr, count};
  if (count > 0) stream.get(reinterpret_cast<int16_t*>(owned.points), 2 * size_t{count});
  // Box, start, end and corner are ten coordinates in a row: one read.
  int32_t boxValid = 0;
  int16_t values[10] = {};
  stream >> boxValid;
  stream.get(values, 10);
  if (stream.fail()) return;
  const GRect box{values[0], values[1], values[2], values[3]};
  const GPoint start{values[4], values[5]};
  const GPoint end{values[6], values[7]};
  const int16_t cornerWidth = values[8];
  const int16_t cornerHeight = values[9];
  FreePoints();
  buffer_ = owned.Release();
  points_ = buffer_;
  count_ = count;
  arcDirection_ = direction;
  boxValid_ = boxValid;
  box_ = box;
  start_ = start;
  end_ = end;
  corner_ = CornerSize(cornerWidth, cornerHeight);
}

bool GShapeGraphic::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || !GGraphic::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GShapeGraphic*>(other);
  if (boxValid_ != 0 && that->boxValid_ != 0 && !(box_ == that->box_)) return false;
  if (arcDirection_ != that->arcDirection_ || !(start_ == that->start_) || !(end_ == that->end_) ||
      corner_ != that->corner_ || count_ != that->count_) {
    return false;
  }
  return count_ == 0 || std::equal(points_, points_ + count_, that->points_);
}

// ---- the shape classes ----

namespace {

template <typename T>
void SaveVersion(const T&, RWvostream& stream) {
  stream << T::kVersion;
}

template <typename T>
void RestoreVersion(const T&, RWvistream& stream) {
  if (stream.fail()) return;
  MPersistentComponent::ReadVersion(stream, T::kVersion);
}

}  // namespace

void GRectangleGraphic::saveGuts(RWvostream& stream) const {
  GShapeGraphic::saveGuts(stream);
  SaveVersion(*this, stream);
}
void GRectangleGraphic::restoreGuts(RWvistream& stream) {
  GShapeGraphic::restoreGuts(stream);
  RestoreVersion(*this, stream);
}
uint16_t GRectangleGraphic::Execute(GPeripheral& peripheral) { return peripheral.DrawRectangle(*this); }

GPolygonGraphic::GPolygonGraphic(const GPointList& list, GGraphicBundle* bundle, const int32_t& id)
    : GShapeGraphic(list, bundle, id) {
  uint32_t count = GetPointCount();
  if (count == 0 || GetPoint(0) == GetPoint(count - 1)) return;
  // Without room for the closing point the figure stays open; generators
  // close polygons themselves.
  PrependLastPoint();
}
void GPolygonGraphic::saveGuts(RWvostream& stream) const {
  GShapeGraphic::saveGuts(stream);
  SaveVersion(*this, stream);
}
void GPolygonGraphic::restoreGuts(RWvistream& stream) {
  GShapeGraphic::restoreGuts(stream);
  RestoreVersion(*this, stream);
}
uint16_t GPolygonGraphic::Execute(GPeripheral& peripheral) { return peripheral.DrawPolygon(*this); }

GPolyBezierGraphic::GPolyBezierGraphic(const GPointList& list, GGraphicBundle* bundle, const int32_t& id)
    : GShapeGraphic(list, bundle, id) {
  if (GetPointCount() == 0) return;
  SetStartPoint(GetPoint(0));
  SkipFirstPoint();
}
void GPolyBezierGraphic::saveGuts(RWvostream& stream) const {
  GShapeGraphic::saveGuts(stream);
  SaveVersion(*this, stream);
}
void GPolyBezierGraphic::restoreGuts(RWvistream& stream) {
  GShapeGraphic::restoreGuts(stream);
  RestoreVersion(*this, stream);
}
uint16_t GPolyBezierGraphic::Execute(GPeripheral& peripheral) { return peripheral.DrawPolyBezier(*this); }
