// Shapes: graphics given by a list of points (polygons, Bezier runs, and the
// kernel device's poly-lines) or by a box (rectangles, ellipses, arcs).
//
// The kernel device builds shapes on points that belong to the engine's call;
// such a shape borrows them (owns flag 0) until it is detached or copied from
// an owner. Point counts that reach a shape from a stream are checked against
// the bytes present before anything is allocated.
//
// Bounds start from the first point. The current point from which a Bezier
// run starts is drawn, so it takes part there; elsewhere the start point only
// positions arcs and is not part of the outline.
#pragma once

#include <cstdint>
#include <utility>

#include "pipeline/graphic.h"

// The points handed to a shape constructor. With copy 0 the shape borrows
// `points`; `buffer` is the allocation they live in.
struct GPointList {
  int32_t copy = 0;
  GPoint* buffer = nullptr;
  const GPoint* points = nullptr;
  uint32_t count = 0;
};

class GShapeGraphic : public GGraphic {
  PRN_DECLARE_ABSTRACT_COMPONENT(GGraphic, 651)

 public:
  static constexpr int32_t kVersion = 1;
  static constexpr int32_t kDefaultArcDirection = 2;
  static constexpr uint32_t kPointsPerBezier = 3;
  // More points than this are never copied (4 GB of coordinates would be a
  // corrupt count, not a drawing).
  static constexpr uint32_t kMaxPoints = 0x10000000;

  using CornerSize = std::pair<int16_t, int16_t>;

  GShapeGraphic();
  GShapeGraphic(const GPointList& list, GGraphicBundle* bundle, const int32_t& id);
  GShapeGraphic(const GRect& box, const GPointList& list, GGraphicBundle* bundle, const int32_t& id);
  GShapeGraphic(const GRect& box, const GPointList& list, int32_t arcDirection, GGraphicBundle* bundle,
                const int32_t& id);
  GShapeGraphic(const GRect& box, int32_t arcDirection, GGraphicBundle* bundle, const int32_t& id);
  GShapeGraphic(const GRect& box, GGraphicBundle* bundle, const int32_t& id);
  // Borrows the source's points, or copies them when the source owns them.
  GShapeGraphic(const GShapeGraphic& other);
  GShapeGraphic& operator=(const GShapeGraphic& other) = delete;
  ~GShapeGraphic() override;

  RWClassID isA() const override { return kClassId; }
  uint32_t binaryStoreSize() const override;
  using GGraphic::restoreGuts;
  using GGraphic::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  // Copies borrowed points; kDetachFailed when they cannot be copied.
  uint16_t DetachGraphic() override;

  // The box given at construction, else the box of the points (computed once).
  virtual GRect GetBounds();

  int32_t GetArcDirection() const { return arcDirection_; }
  GPoint GetStartPoint() const { return start_; }
  GPoint GetEndPoint() const { return end_; }
  CornerSize GetCornerSize() const { return corner_; }
  uint32_t GetPointCount() const { return count_; }
  // (0, 0) for an index at or past the count.
  GPoint GetPoint(uint32_t index) const { return index < count_ ? points_[index] : GPoint{}; }
  GPointList GetPointList() const { return GPointList{owns_, buffer_, points_, count_}; }
  uint32_t GetBezierCount() const { return count_ / kPointsPerBezier; }
  bool OwnsPoints() const { return owns_ != 0; }
  bool IsBoxValid() const { return boxValid_ != 0; }
  // No points and no box: the shape marks nothing.
  bool IsEmptyShape() const { return count_ == 0 && box_ == GRect{}; }

  void SetArcDirection(int32_t direction) { arcDirection_ = direction; }
  void SetStartPoint(const GPoint& point) { start_ = point; }
  void SetEndPoint(const GPoint& point) { end_ = point; }
  void SetCornerSize(const CornerSize& size) { corner_ = size; }

 protected:
  // Whether the start point is drawn (and so part of the bounds).
  virtual bool StartPointIsDrawn() const { return false; }
  // Drops the first point (it became the start point of a Bezier run).
  void SkipFirstPoint();
  // Puts a copy of the last point in front of the others; false when the
  // array for it cannot be had (the points then stay as they were).
  bool PrependLastPoint();

 private:
  void TakePoints(const GPointList& list);
  void FreePoints();
  // An owned copy of count points, or null.
  static GPoint* CopyPoints(const GPoint* points, uint32_t count);

  int32_t arcDirection_ = kDefaultArcDirection;
  int32_t owns_ = 1;
  GPoint* buffer_ = nullptr;
  const GPoint* points_ = nullptr;
  uint32_t count_ = 0;
  int32_t boxValid_ = 0;
  GRect box_;
  GPoint start_;
  GPoint end_;
  CornerSize corner_{0, 0};
};

class GRectangleGraphic : public GShapeGraphic {
  PRN_DECLARE_COMPONENT(GRectangleGraphic, GShapeGraphic, 659)

 public:
  static constexpr int32_t kVersion = 1;

  GRectangleGraphic() = default;
  GRectangleGraphic(const GRect& rect, GGraphicBundle* bundle, const int32_t& id) : GShapeGraphic(rect, bundle, id) {}
  GRectangleGraphic(const GRectangleGraphic& other) = default;

  uint32_t binaryStoreSize() const override { return GShapeGraphic::binaryStoreSize() + 4; }
  using GShapeGraphic::restoreGuts;
  using GShapeGraphic::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  uint16_t Execute(GPeripheral& peripheral) override;
};

class GPolygonGraphic : public GShapeGraphic {
  PRN_DECLARE_COMPONENT(GPolygonGraphic, GShapeGraphic, 657)

 public:
  static constexpr int32_t kVersion = 1;

  GPolygonGraphic() = default;
  // Closes the figure: unless the first and last points are equal, a copy of
  // the last point is put in front. An empty list makes an empty shape.
  GPolygonGraphic(const GPointList& list, GGraphicBundle* bundle, const int32_t& id);
  GPolygonGraphic(const GPolygonGraphic& other) = default;

  uint32_t binaryStoreSize() const override { return GShapeGraphic::binaryStoreSize() + 4; }
  using GShapeGraphic::restoreGuts;
  using GShapeGraphic::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  uint16_t Execute(GPeripheral& peripheral) override;
};

class GPolyBezierGraphic : public GShapeGraphic {
  PRN_DECLARE_COMPONENT(GPolyBezierGraphic, GShapeGraphic, 653)

 public:
  static constexpr int32_t kVersion = 1;

  GPolyBezierGraphic() = default;
  // The first point becomes the start point; the rest are the segments, three
  // points each. An empty list makes an empty shape.
  GPolyBezierGraphic(const GPointList& list, GGraphicBundle* bundle, const int32_t& id);
  // The figure flag goes with the copy.
  GPolyBezierGraphic(const GPolyBezierGraphic& other) = default;

  uint32_t binaryStoreSize() const override { return GShapeGraphic::binaryStoreSize() + 4; }
  using GShapeGraphic::restoreGuts;
  using GShapeGraphic::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  uint16_t Execute(GPeripheral& peripheral) override;

  // Set when the curve is part of a polygon figure (PCL 5e); neither compared
  // nor stored.
  void SetFigureFlag(int32_t flag) { figure_ = flag; }
  int32_t GetFigureFlag() const { return figure_; }

 protected:
  bool StartPointIsDrawn() const override { return true; }

 private:
  int32_t figure_ = 0;
};
