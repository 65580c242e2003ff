/*
 * Checks drawing graphics from their stored bytes to their geometry, ownership and drawing visits.
 * The stored-form tests build the expected bytes by hand, compare them with what is saved, load
 * them back, and then feed the reader cut or malformed records that must fail. The later tests
 * work on live objects: closing of polygons, start points of Bezier runs, bounds, what composites
 * accept, and equality. Shapes take their points either borrowed from the caller's array or
 * copied, and the two helpers at the top choose between these; a borrowed array has to outlive the
 * shape until DetachGraphic copies it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <vector>

#include "pipeline/graphicbundle.h"
#include "tests/pipeline/graphicfixtures.h"
#include "tests/pipeline/roomcheck.h"
#include "tests/platform/streams/stream_helpers.h"

namespace {

using gfx::WithSerial;
using golden::Bytes;

// The leading 0 makes a shape use the vector's own memory, so the vector must neither go away nor
// reallocate while the shape still borrows.
GPointList Borrowed(const std::vector<GPoint>& points) {
  return GPointList{0, nullptr, points.data(), static_cast<uint32_t>(points.size())};
}

// The leading 1 asks the shape to make its own copy. The list itself still points into the vector,
// and the copy is made in the shape's constructor, so a temporary vector in that same expression
// is enough.
GPointList Copied(const std::vector<GPoint>& points) {
  return GPointList{1, nullptr, points.data(), static_cast<uint32_t>(points.size())};
}

std::vector<GPoint> PointsOf(const GShapeGraphic& shape) {
  std::vector<GPoint> points;
  for (uint32_t i = 0; i < shape.GetPointCount(); ++i) points.push_back(shape.GetPoint(i));
  return points;
}

// The parts of a stored shape after the GCommand and GGraphic parts.
Bytes& ShapeFields(Bytes& b, int32_t arc, const std::vector<GPoint>& points, int32_t boxValid, GRect box,
                   GPoint start = {}, GPoint end = {}, int16_t cw = 0, int16_t ch = 0) {
  // In order: version, arc direction, point count, the points as pairs of 16-bit values, a flag
  // that says whether the box is known, the box, the start point, the end point and the corner
  // size. The version of the concrete class follows, and the caller adds it.
  b.i32(1).i32(arc).u32(static_cast<uint32_t>(points.size()));
  for (const GPoint& p : points) b.i16(p.x).i16(p.y);
  b.i32(boxValid).i16(box.left).i16(box.top).i16(box.right).i16(box.bottom);
  return b.i16(start.x).i16(start.y).i16(end.x).i16(end.y).i16(cw).i16(ch);
}

TEST(GraphicStoredForms, RectangleAndPolygon) {
  {
    // A rectangle stores no points: its corners go into the box, whose flag is 1.
    GCountedPtr rect(WithSerial(new GRectangleGraphic({10, 20, 30, 40}, nullptr, 5), 7));
    Bytes expected;
    expected.open(659).component(5, 7).i32(1).ref(0).i32(1);  // GCommand part (no bundle), GGraphic version
    ShapeFields(expected, 2, {}, 1, {10, 20, 30, 40}).i32(1).close();
    std::vector<uint8_t> bytes = golden::Save(rect.Get());
    EXPECT_EQ(bytes, expected.get());
    GCountedPtr back(golden::Load<GRectangleGraphic>(bytes));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(rect.Get()));
    EXPECT_EQ(RWRecursiveStoreSize(rect.Get()), gfx::FileStoreBytes(rect.Get()));
  }
  {
    std::vector<GPoint> points{{0, 0}, {10, 0}, {10, 10}};
    auto* polygon = WithSerial(new GPolygonGraphic(Borrowed(points), nullptr, 0), 7);
    polygon->SetStartPoint({1, 2});
    polygon->SetEndPoint({3, 4});
    polygon->SetCornerSize({5, 6});
    GCountedPtr hold(polygon);
    Bytes expected;
    expected.open(657).component(0, 7).i32(1).ref(0).i32(1);
    // The three points became four because an open polygon gets its last point put in front, here
    // {10, 10}. The box flag is 0 since nothing has asked for the bounds yet.
    ShapeFields(expected, 2, {{10, 10}, {0, 0}, {10, 0}, {10, 10}}, 0, {}, {1, 2}, {3, 4}, 5, 6).i32(1).close();
    std::vector<uint8_t> bytes = golden::Save(polygon);
    EXPECT_EQ(bytes, expected.get());
    // Read back as stored: the closing rule does not run again.
    GCountedPtr back(golden::Load<GPolygonGraphic>(bytes));
    ASSERT_TRUE(back);
    EXPECT_EQ(PointsOf(*back.As<GShapeGraphic>()), PointsOf(*polygon));
    EXPECT_TRUE(back.As<GShapeGraphic>()->OwnsPoints());
    EXPECT_EQ(RWRecursiveStoreSize(polygon), gfx::FileStoreBytes(polygon));
  }
}

// Points go to the stream as one array of coordinates: in every stream kind
// they are the bytes of x and y point by point, and a long run (past any
// sink's first room) comes back whole; a record cut inside its points fails.
TEST(GraphicStoredForms, PointsAreCoordinatesPointByPointInEveryStreamKind) {
  std::vector<GPoint> points;
  // x runs from -2000 to 2497 and y from 0 to -1499, so both signs occur and the values fit 16
  // bits. The ends differ, so the closing rule adds one point and the polygon holds 1501.
  for (int16_t i = 0; i < 1500; ++i) points.push_back({static_cast<int16_t>(i * 3 - 2000), static_cast<int16_t>(-i)});
  auto* polygon = new GPolygonGraphic(Copied(points), nullptr, 9);
  polygon->SetStartPoint({-7, 8});
  polygon->SetCornerSize({2, 3});
  GCountedPtr hold(polygon);
  for (int kind : {streamtest::kPortable, streamtest::kBinary, streamtest::kEndian, streamtest::kFileStore}) {
    SCOPED_TRACE(streamtest::KindName(kind));
    const std::vector<uint8_t> bytes =
        streamtest::WriteBytes(kind, [&](RWvostream& s) { polygon->saveGuts(s); });
    // The fields one by one, as the layout lists them.
    const std::vector<uint8_t> fields = streamtest::WriteBytes(kind, [&](RWvostream& s) {
      // The qualified call writes only the GGraphic part, without going to the polygon's override,
      // so the shape's fields can follow one value at a time.
      static_cast<const GGraphic*>(polygon)->GGraphic::saveGuts(s);
      s << int32_t{1} << polygon->GetArcDirection() << polygon->GetPointCount();
      for (uint32_t i = 0; i < polygon->GetPointCount(); ++i) s << polygon->GetPoint(i).x << polygon->GetPoint(i).y;
      // The box is not known, so its flag and its four sides are written as 0.
      s << int32_t{0} << int16_t{0} << int16_t{0} << int16_t{0} << int16_t{0};
      s << int16_t{-7} << int16_t{8} << int16_t{0} << int16_t{0} << int16_t{2} << int16_t{3} << int32_t{1};
    });
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes, fields);
    RWMemorySource source(bytes);
    auto reader = streamtest::MakeReader(kind, source);
    GPolygonGraphic back;
    back.restoreGuts(*reader);
    ASSERT_TRUE(reader->good());
    EXPECT_EQ(PointsOf(back), PointsOf(*polygon));
    EXPECT_EQ(back.GetStartPoint(), (GPoint{-7, 8}));
    EXPECT_EQ(back.GetCornerSize(), polygon->GetCornerSize());

    // The points make up nearly the whole record, so half of it ends among them.
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
    RWMemorySource shortSource(cut);
    auto shortReader = streamtest::MakeReader(kind, shortSource);
    GPolygonGraphic partial;
    partial.restoreGuts(*shortReader);
    EXPECT_TRUE(shortReader->fail());
    // A failed read leaves no points behind, not the ones it had got through.
    EXPECT_EQ(partial.GetPointCount(), 0u);
  }
}

// The first of the four points becomes the start point and the other three are stored as the
// segment. The figure flag is not in the record, so it reads back as 0, and the two objects still
// compare equal.
TEST(GraphicStoredForms, BezierRunStoresItsSegmentsAndStartPoint) {
  std::vector<GPoint> points{{1, 2}, {3, 4}, {5, 6}, {7, 8}};
  GCountedPtr bezier(WithSerial(new GPolyBezierGraphic(Copied(points), nullptr, 9), 7));
  bezier.As<GPolyBezierGraphic>()->SetFigureFlag(1);  // not stored
  Bytes expected;
  expected.open(653).component(9, 7).i32(1).ref(0).i32(1);
  ShapeFields(expected, 2, {{3, 4}, {5, 6}, {7, 8}}, 0, {}, {1, 2}).i32(1).close();
  std::vector<uint8_t> bytes = golden::Save(bezier.Get());
  EXPECT_EQ(bytes, expected.get());
  GCountedPtr back(golden::Load<GPolyBezierGraphic>(bytes));
  ASSERT_TRUE(back);
  EXPECT_EQ(back.As<GPolyBezierGraphic>()->GetPointCount(), 3u);
  EXPECT_EQ(back.As<GPolyBezierGraphic>()->GetFigureFlag(), 0);
  EXPECT_TRUE(back->isEqual(bezier.Get()));
}

TEST(GraphicStoredForms, PathWithBundleAndChildren) {
  auto* bundle = WithSerial(new GGraphicBundle, 20);
  auto* path = WithSerial(new GPathGraphic(bundle, 3), 21);
  // Children gives only const access, but the list is stored as an object of its own, so its
  // serial number has to be fixed for the bytes to be predictable.
  const_cast<MPersistentComposite&>(path->Children()).SetSerialNumber(22);
  path->Insert(WithSerial(new GRectangleGraphic({0, 0, 1, 1}, nullptr, 0), 23));
  path->SetClosed();
  GCountedPtr hold(path);
  Bytes expected;
  expected.open(603).component(3, 21).i32(1);
  // The bundle was made without an id; it carries 244 because it was given to a graphic.
  expected.open(101).attribute(244, 20, 1).i32(1).u32(0).i32(1).i32(1).close();  // the bundle
  expected.i32(1).i32(1);                                                         // GGraphic, composite versions
  expected.open(752).component(0, 22).i32(1).u32(1);                              // the children
  expected.open(659).component(0, 23).i32(1).ref(0).i32(1);
  ShapeFields(expected, 2, {}, 1, {0, 0, 1, 1}).i32(1).close();
  expected.close();
  expected.i32(1).i32(1).close();  // path version, closed
  std::vector<uint8_t> bytes = golden::Save(path);
  EXPECT_EQ(bytes, expected.get());
  GCountedPtr back(golden::Load<GPathGraphic>(bytes));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isEqual(path));
  EXPECT_TRUE(back.As<GPathGraphic>()->IsClosed());
  EXPECT_EQ(back.As<GPathGraphic>()->GetBundle()->GetId(), 244);
  EXPECT_EQ(RWRecursiveStoreSize(path), gfx::FileStoreBytes(path));
}

// A bundle holding every graphic state attribute a drawing call sends.
GGraphicBundle* FullBundle() {
  // Each call makes a new bundle. Graphics that are to share one need the result of a single call.
  auto* bundle = WithSerial(new GGraphicBundle, 30);
  bundle->SetPen(WithSerial(new GPen(3, WithSerial(new GColorPaint(WithSerial(new GRGBColor(1, 2, 3), 33)), 32), 160), 31));
  bundle->SetBrush(WithSerial(new GBrush(WithSerial(new GColorPaint(new GRGBColor(4, 5, 6, 7)), 35), 154), 34));
  bundle->SetCap(WithSerial(new GCap(2, 166), 36));
  bundle->SetJoint(WithSerial(new GMiterJoint(GReal(4.0f), 172), 37));
  bundle->SetFillMode(WithSerial(new GFillMode(1, 182), 38));
  bundle->SetRasterOperation(WithSerial(new GRasterOperation(0xAACC, 1, 183), 39));
  bundle->SetClip(WithSerial(new GClipToPage(177), 40));
  return bundle;
}

// The file store's form of every graphic a spooled page stores (with a full
// bundle, shared by a path's children) is the same whether its rows go into
// the sink's room or its values through the operators one by one, also cut
// off at every length; and its size is the one predicted.
TEST(GraphicStoredForms, FileStoreFormIsTheSameWithOrWithoutRoom) {
  struct Case {
    const char* name;
    // The graphic is made only when its row is reached, so the loop owns one object at a time.
    std::function<MPersistentComponent*()> make;
  };
  const std::vector<GPoint> points{{0, 0}, {10, -3}, {10, 10}, {-7, 2}};
  const Case cases[] = {
      {"rectangle without bundle", [] { return new GRectangleGraphic({10, 20, 30, 40}, nullptr, 5); }},
      {"rectangle", [] { return WithSerial(new GRectangleGraphic({10, 20, 30, 40}, FullBundle(), 5), 7); }},
      {"polygon",
       [&] {
         auto* polygon = new GPolygonGraphic(Copied(points), FullBundle(), 0);
         polygon->SetStartPoint({1, 2});
         polygon->SetEndPoint({3, 4});
         polygon->SetCornerSize({5, 6});
         return polygon;
       }},
      {"bezier", [&] { return new GPolyBezierGraphic(Copied(points), FullBundle(), 9); }},
      {"path",
       [&] {
         // Made once and handed to the path and the graphics inside it, so the record has to cope
         // with one bundle that is used in several places.
         GGraphicBundle* bundle = FullBundle();
         auto* path = WithSerial(new GPathGraphic(bundle, 3), 21);
         path->Insert(new GPolyBezierGraphic(Copied(points), bundle, 0));
         auto* inner = new GPathGraphic(bundle, 0);
         inner->Insert(new GPolygonGraphic(Copied(points), bundle, 0));
         path->Insert(inner);
         path->SetClosed();
         return path;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GCountedPtr object(c.make());
    const std::vector<uint8_t> bytes = roomcheck::SameWithOrWithoutRoom(object.Get());
    // The helper reports differences itself. Stopping here keeps the size check below from working
    // on bytes already known to be wrong.
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(RWRecursiveStoreSize(object.Get()), bytes.size());
  }
}

TEST(GraphicStoredForms, HostileCountsAndChildrenFail) {
  Bytes hugeCount;
  // Claims 0x0FFFFFFF points but supplies one.
  hugeCount.open(657).component(0, 1).i32(1).ref(0).i32(1).i32(1).i32(2).u32(0x0FFFFFFF).i16(1).i16(1).close();
  Bytes notAGraphic;
  // The list of children holds one object, a graphic attribute, where only graphics may stand.
  notAGraphic.open(607).component(0, 1).i32(1).ref(0).i32(1).i32(1);
  notAGraphic.open(752).component(0, 2).i32(1).u32(1);
  gfx::GraphicAttribute(notAGraphic.open(301), 0, 3).i32(1).i32(0).close().close().close();
  Bytes noChildren;
  // A null reference where the list of children belongs.
  noChildren.open(607).component(0, 1).i32(1).ref(0).i32(1).i32(1).ref(0).close();
  Bytes groupNotABundle;
  // The place of the bundle holds a general group of attributes, class 758, instead of a graphic
  // bundle.
  groupNotABundle.open(659).component(0, 1).i32(1);
  groupNotABundle.open(758).attribute(0, 2, 1).i32(1).u32(0).i32(1).close();
  ShapeFields(groupNotABundle.i32(1), 2, {}, 1, {0, 0, 1, 1}).i32(1).close();
  // Children held in a group of attributes rather than in a list.
  Bytes notAList;
  notAList.open(607).component(0, 1).i32(1).ref(0).i32(1).i32(1);
  notAList.open(758).attribute(0, 2, 1).i32(1).u32(0).i32(1).close().close();
  // Loaded as plain components, so it is the readers of the graphics that refuse the records, not
  // a mismatch with the type asked for.
  for (const Bytes* b : {&hugeCount, &notAGraphic, &noChildren, &groupNotABundle, &notAList}) {
    EXPECT_EQ(golden::Load<MPersistentComponent>(b->get()), nullptr);
  }
}

// Graphics whose heads are read in blocks: each reads back equal in every
// stream kind, and every cut of its record fails cleanly (the sanitizer build
// checks that nothing of a failed read stays behind).
TEST(GraphicStoredForms, EveryKindReadsBackAndEveryCutFails) {
  const std::vector<GPoint> points{{0, 0}, {10, -3}, {-7, 12}, {4, 4}};
  const auto rectangle = [] {
    auto* r = new GRectangleGraphic({-1, 2, 30, 40}, new GGraphicBundle, 5);
    r->SetCornerSize({3, 4});
    return static_cast<GGraphic*>(r);
  };
  const auto bezier = [&] {
    auto* b = new GPolyBezierGraphic(Copied(points), new GGraphicBundle, 6);
    b->SetEndPoint({9, -9});
    return static_cast<GGraphic*>(b);
  };
  const auto path = [&] {
    // Paths as spooled drawing calls make them: a figure in a path, all on one bundle.
    auto* bundle = new GGraphicBundle;
    auto* outer = new GPathGraphic(bundle, 7);
    auto* figure = new GPathGraphic(bundle, 8);
    figure->Insert(new GPolygonGraphic(Copied(points), bundle, 9));
    figure->Insert(new GPolyBezierGraphic(Copied(points), bundle, 10));
    figure->SetClosed();
    outer->Insert(figure);
    outer->Insert(new GRectangleGraphic({0, 0, 5, 5}, bundle, 11));
    return static_cast<GGraphic*>(outer);
  };
  // A composite without a bundle or children covers the shortest record.
  const auto empty = [] { return static_cast<GGraphic*>(new GGraphicComposite(nullptr, 12)); };
  for (const auto& make : std::vector<std::function<GGraphic*()>>{rectangle, bezier, path, empty}) {
    GCountedPtr graphic(make());
    for (int kind : {streamtest::kPortable, streamtest::kBinary, streamtest::kEndian, streamtest::kFileStore}) {
      SCOPED_TRACE(streamtest::KindName(kind));
      const std::vector<uint8_t> bytes =
          streamtest::WriteBytes(kind, [&](RWvostream& s) { RWWriteObject(s, graphic.Get()); });
      ASSERT_FALSE(bytes.empty());
      {
        RWMemorySource source(bytes);
        auto reader = streamtest::MakeReader(kind, source);
        GCountedPtr back(RWReadObjectAs<MPersistentComponent>(*reader));
        ASSERT_TRUE(reader->good());
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->isEqual(graphic.Get()));
        // The reader must stop exactly at the end of the record, or an object stored after it
        // would be misread.
        EXPECT_EQ(source.Remaining(), 0u);
      }
      // Cuts the record at each length from 0 up to one byte short. Each must give null and a
      // failed stream, so a record that ends early is not taken for a stored null reference.
      for (size_t length = 0; length < bytes.size(); ++length) {
        RWMemorySource source(std::span<const uint8_t>(bytes.data(), length));
        auto reader = streamtest::MakeReader(kind, source);
        EXPECT_EQ(RWReadObject(*reader), nullptr) << "length " << length;
        EXPECT_TRUE(reader->fail()) << "length " << length;
      }
    }
  }
}

// Counts stored in four bytes are refused when they would be negative as
// signed values, as when they are merely too large.
TEST(GraphicStoredForms, CountsWithTheTopBitSetFail) {
  // Read as signed values, the first two are the lowest 32-bit number and -1. The third is
  // positive, 268435457, and merely too large. Each is tried as a count of points and as a count
  // of children.
  for (uint32_t count : {0x80000000u, 0xFFFFFFFFu, 0x10000001u}) {
    SCOPED_TRACE(count);
    Bytes shape;
    shape.open(657).component(0, 1).i32(1).ref(0).i32(1).i32(1).i32(2).u32(count).i16(1).i16(1).close();
    EXPECT_EQ(golden::Load<MPersistentComponent>(shape.get()), nullptr);
    Bytes children;
    children.open(607).component(0, 1).i32(1).ref(0).i32(1).i32(1);
    children.open(752).component(0, 2).i32(1).u32(count).close().close();
    EXPECT_EQ(golden::Load<MPersistentComponent>(children.get()), nullptr);
  }
}

// When the first and last points differ, the last one is also put in front, so three points become
// four. A run whose ends already match is left alone, and so are a single point and an empty run.
TEST(Shapes, PolygonsAreClosed) {
  struct Case {
    std::vector<GPoint> in, out;
  };
  const Case cases[] = {
      {{{0, 0}, {10, 0}, {10, 10}}, {{10, 10}, {0, 0}, {10, 0}, {10, 10}}},
      {{{0, 0}, {10, 0}, {0, 0}}, {{0, 0}, {10, 0}, {0, 0}}},
      {{{5, 5}}, {{5, 5}}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    // The closing rule has to give the same result whether the points are borrowed or copied.
    GPolygonGraphic borrowed(Borrowed(c.in), nullptr, 0);
    EXPECT_EQ(PointsOf(borrowed), c.out);
    GPolygonGraphic copied(Copied(c.in), nullptr, 0);
    EXPECT_EQ(PointsOf(copied), c.out);
  }
}

// Of seven points the first becomes the start point; the other six make two segments of three
// points each. Index 0 is therefore the second point given, and index 6 is past the end and
// answers a zero point.
TEST(Shapes, BezierRunTakesItsStartPoint) {
  std::vector<GPoint> points{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}};
  GPolyBezierGraphic bezier(Copied(points), nullptr, 0);
  EXPECT_EQ(bezier.GetStartPoint(), (GPoint{1, 1}));
  EXPECT_EQ(bezier.GetPointCount(), 6u);
  EXPECT_EQ(bezier.GetBezierCount(), 2u);
  EXPECT_EQ(bezier.GetPoint(0), (GPoint{2, 2}));
  EXPECT_EQ(bezier.GetPoint(6), (GPoint{}));  // past the count

  // Without points there is nothing to take a start point from: it stays at zero and the shape
  // counts as empty.
  GPolyBezierGraphic empty(Copied({}), nullptr, 0);
  EXPECT_EQ(empty.GetPointCount(), 0u);
  EXPECT_EQ(empty.GetStartPoint(), (GPoint{}));
  EXPECT_TRUE(empty.IsEmptyShape());
}

// The box grows from the first drawn point. If it began at the origin, the triangle would give a
// left and top of 0 instead of 100.
TEST(Shapes, BoundsStartFromTheFirstPoint) {
  std::vector<GPoint> triangle{{100, 100}, {200, 150}, {150, 300}};
  GPolygonGraphic polygon(Borrowed(triangle), nullptr, 0);
  polygon.SetStartPoint({0, 0});
  // The start point of a polygon is not drawn: the origin stays out.
  EXPECT_EQ(polygon.GetBounds(), (GRect{100, 100, 200, 300}));

  // A Bezier run is drawn from its start point, which takes part.
  std::vector<GPoint> run{{-50, 10}, {10, 20}, {30, 40}, {20, 60}};
  GPolyBezierGraphic bezier(Borrowed(run), nullptr, 0);
  // -50 comes from the start point and 30 from a control point, so the box covers the control
  // points and may be larger than the drawn curve.
  EXPECT_EQ(bezier.GetBounds(), (GRect{-50, 10, 30, 60}));

  std::vector<GPoint> one{{7, -3}};
  // One point gives a box without width or height at that point, unlike a run without points,
  // which gives the zero box.
  EXPECT_EQ(GPolygonGraphic(Borrowed(one), nullptr, 0).GetBounds(), (GRect{7, -3, 7, -3}));
  EXPECT_EQ(GPolygonGraphic(Borrowed({}), nullptr, 0).GetBounds(), (GRect{}));
  EXPECT_EQ(GRectangleGraphic({10, 20, 30, 40}, nullptr, 0).GetBounds(), (GRect{10, 20, 30, 40}));
}

TEST(Paths, BoundsUniteShapesAndNestedPaths) {
  GPathGraphic path(nullptr, 0);
  EXPECT_EQ(path.GetBounds(), (GRect{}));
  path.Insert(new GRectangleGraphic({0, 0, 10, 10}, nullptr, 0));
  auto* nested = new GPathGraphic(nullptr, 0);
  nested->Insert(new GRectangleGraphic({-5, 5, 5, 20}, nullptr, 0));
  path.Insert(nested);
  // The union of {0, 0, 10, 10} and {-5, 5, 5, 20}: the left and bottom sides come from the nested
  // path, the top and right from the rectangle.
  EXPECT_EQ(path.GetBounds(), (GRect{-5, 0, 10, 20}));

  // Shapes that mark nothing do not pull in the origin.
  GPathGraphic far(nullptr, 0);
  far.Insert(new GPolygonGraphic(Borrowed({}), nullptr, 0));
  far.Insert(new GPathGraphic(nullptr, 0));
  far.Insert(new GRectangleGraphic({50, 60, 70, 80}, nullptr, 0));
  EXPECT_EQ(far.GetBounds(), (GRect{50, 60, 70, 80}));
}

// Insert turns away what is not a graphic, and the composite itself. Prepend adds nothing even
// when it is given a graphic, so the count is still 0 after the four calls.
TEST(Composites, TakeOnlyGraphics) {
  GGraphicComposite composite;
  GCountedPtr held(new GTransformAttribute);
  composite.Insert(held.Get());
  composite.Insert(new GCap(0, 0));  // disposed of at once
  composite.Prepend(new GRectangleGraphic({0, 0, 1, 1}, nullptr, 0));
  composite.Insert(&composite);
  EXPECT_EQ(composite.Count(), 0u);
  // The count does not include the first holder: 0 means that exactly one holder is left.
  EXPECT_EQ(held->GetReferenceCount(), 0);  // still the handle's only

  composite.Insert(new GRectangleGraphic({0, 0, 1, 1}, nullptr, 4));
  EXPECT_EQ(composite.Count(), 1u);
  // A replacement that is not a graphic is refused with 0, and the graphic with id 4 stays where
  // it is.
  EXPECT_EQ(composite.ReplaceById(4, held.Get()), 0);
  EXPECT_NE(composite.FindById(4), nullptr);
  EXPECT_EQ(composite.IsComposite(), 1);

  // A path with a child still says that it is not a composite, and its iterator yields nothing, so
  // code that walks a tree sees the path as one item. A plain composite does show its children.
  GPathGraphic path(nullptr, 0);
  path.Insert(new GRectangleGraphic({0, 0, 1, 1}, nullptr, 0));
  EXPECT_EQ(path.IsComposite(), 0);
  std::unique_ptr<MComponentIterator> it(path.CreateIterator());
  EXPECT_FALSE(it->Advance());
  std::unique_ptr<MComponentIterator> all(composite.CreateIterator());
  EXPECT_TRUE(all->Advance());
}

// A composite made without arguments (as the object reader makes one before
// reading its list): each kind of use, first on a fresh one, sees an empty
// list, and such a composite stores the form of one made with an empty list.
TEST(Composites, FreshOneWorksEveryWay) {
  // The ends already match, so the polygon made from these keeps its three points.
  const std::vector<GPoint> points{{0, 0}, {4, 4}, {0, 0}};
  struct Use {
    const char* name;
    std::function<void(GPathGraphic&)> run;
  };
  const Use uses[] = {
      {"count", [](GPathGraphic& p) { EXPECT_EQ(p.Count(), 0u); }},
      {"at", [](GPathGraphic& p) { EXPECT_EQ(p.At(0), nullptr); }},
      {"children", [](GPathGraphic& p) { EXPECT_EQ(p.Children().Count(), 0u); }},
      {"nodes", [](GPathGraphic& p) { EXPECT_EQ(p.CountNodes(), 1u); }},
      {"find", [](GPathGraphic& p) { EXPECT_EQ(p.FindById(0), nullptr); }},
      {"bounds", [](GPathGraphic& p) { EXPECT_EQ(p.GetBounds(), GRect{}); }},
      {"detach", [](GPathGraphic& p) { EXPECT_EQ(p.DetachGraphic(), 0); }},
      {"clear", [](GPathGraphic& p) { p.Clear(); }},
      {"size", [](GPathGraphic& p) { EXPECT_GT(p.binaryStoreSize(), 0u); }},
      {"equal",
       [](GPathGraphic& p) {
         GCountedPtr other(new GPathGraphic(nullptr, 0));
         EXPECT_TRUE(p.isEqual(other.Get()));
       }},
      {"copy", [](GPathGraphic& p) { GCountedPtr copy(static_cast<MPersistentComponent*>(p.copy())); }},
      {"insert",
       [&](GPathGraphic& p) {
         p.Insert(new GPolygonGraphic(Copied(points), nullptr, 3));
         EXPECT_EQ(p.Count(), 1u);
         EXPECT_NE(p.FindById(3), nullptr);
       }},
  };
  for (const Use& use : uses) {
    SCOPED_TRACE(use.name);
    // Made by the factory anew for each use, so that the use is the first thing to happen to the
    // object. Sharing one path between the uses would test only the first of them.
    GCountedPtr made(static_cast<MPersistentComponent*>(RWFactory::Instance().create(GPathGraphic::kClassId)));
    ASSERT_TRUE(made);
    use.run(*made.As<GPathGraphic>());
    // Stored, it reads back equal; an empty one stores as a path made with
    // an empty list does, but for the list's serial number.
    GCountedPtr back(golden::Load<GPathGraphic>(golden::Save(made.Get())));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(made.Get()));
    // Only the insert row leaves a child behind; the byte comparison below is for empty paths.
    if (made->Count() != 0) continue;
    GCountedPtr plain(new GPathGraphic(nullptr, 0));
    // Serial numbers are stored, so the path and its list have to take over those of the object
    // they are compared with.
    plain->SetSerialNumber(made->GetSerialNumber());
    const_cast<MPersistentComposite&>(plain.As<GPathGraphic>()->Children())
        .SetSerialNumber(made.As<GPathGraphic>()->Children().GetSerialNumber());
    EXPECT_EQ(golden::Save(made.Get()), golden::Save(plain.Get()));
  }
  // A copy of a fresh composite, and an assignment from one, hold lists of their own.
  GGraphicComposite fresh;
  GGraphicComposite copy(fresh);
  // Inserting into the copy must not show up in the composite it was copied from, so the two
  // cannot share a list.
  copy.Insert(new GRectangleGraphic({0, 0, 1, 1}, nullptr, 0));
  GGraphicComposite assigned;
  assigned = fresh;
  EXPECT_EQ(fresh.Count(), 0u);
  EXPECT_EQ(copy.Count(), 1u);
  EXPECT_EQ(assigned.Count(), 0u);
  EXPECT_NE(&fresh.Children(), &assigned.Children());
}

TEST(Composites, ClassTestsAndBundle) {
  GPathGraphic path;
  // The path's own id, then those of the kinds it derives from, down to the component, 751.
  for (RWClassID id : {603, 607, 602, 601, 751}) EXPECT_TRUE(path.IsKindOf(static_cast<RWClassID>(id)));
  GPolygonGraphic polygon;
  for (RWClassID id : {657, 651, 602, 601, 751}) EXPECT_TRUE(polygon.IsKindOf(static_cast<RWClassID>(id)));

  auto* bundle = new GGraphicBundle;
  bundle->SetId(9);
  GRectangleGraphic rect({0, 0, 1, 1}, bundle, 0);
  EXPECT_EQ(rect.GetBundle(), bundle);
  // Giving the bundle to a graphic sets its id to 244, whatever it was before.
  EXPECT_EQ(bundle->GetId(), 244);
  GCountedPtr plain(new GState(1));
  // A general state group is not a graphic bundle, so it is refused and the bundle already set
  // stays.
  rect.SetAttributes(plain.Get());
  EXPECT_EQ(rect.GetBundle(), bundle);
}

// Each graphic calls the visit for its own kind and returns its code, 7. A plain composite has no
// drawing visit: it leaves no log entry and returns 0, even though the generator is set to answer
// 7.
TEST(Graphics, ExecuteCallsTheDrawingVisit) {
  gfx::GraphicRecorder generator;
  generator.code = 7;
  std::vector<GPoint> points{{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  GRectangleGraphic rect({0, 0, 1, 1}, nullptr, 1);
  GPolygonGraphic polygon(Borrowed(points), nullptr, 2);
  GPolyBezierGraphic bezier(Borrowed(points), nullptr, 3);
  GPathGraphic path(nullptr, 4);
  GGraphicComposite composite(nullptr, 5);
  EXPECT_EQ(rect.Execute(generator), 7);
  EXPECT_EQ(polygon.Execute(generator), 7);
  EXPECT_EQ(bezier.Execute(generator), 7);
  EXPECT_EQ(path.Execute(generator), 7);
  EXPECT_EQ(composite.Execute(generator), 0);
  EXPECT_EQ(generator.log,
            (std::vector<std::string>{"DrawRectangle:1", "DrawPolygon:2", "DrawPolyBezier:3", "DrawPath:4"}));
}

TEST(Detach, CopiesBorrowedPointsAndReportsFailure) {
  // The ends match, so the polygon can use the array as it is; an open run would need a point the
  // array does not hold.
  std::vector<GPoint> engine{{1, 2}, {3, 4}, {1, 2}};
  GCountedPtr polygon(new GPolygonGraphic(Borrowed(engine), nullptr, 0));
  auto* shape = polygon.As<GShapeGraphic>();
  EXPECT_FALSE(shape->OwnsPoints());
  // A copy of a borrowing shape borrows too.
  GCountedPtr copy(static_cast<MPersistentComponent*>(polygon->copy()));
  EXPECT_EQ(copy.As<GShapeGraphic>()->GetPointList().points, engine.data());
  auto* path = new GPathGraphic(nullptr, 0);
  GCountedPtr holdPath(path);
  path->Insert(polygon.Get());
  // Detaching the path passes the call on to its children, so the polygon now has points of its
  // own and 0 reports success.
  EXPECT_EQ(path->DetachGraphic(), 0);
  EXPECT_TRUE(shape->OwnsPoints());
  // Overwrites the caller's array in place. The polygon still answers {3, 4}, while a shape that
  // went on borrowing would see {9, 9}.
  engine.assign(3, GPoint{9, 9});
  EXPECT_EQ(shape->GetPoint(1), (GPoint{3, 4}));

  // A copy of an owning shape makes its own.
  GCountedPtr owned(static_cast<MPersistentComponent*>(polygon->copy()));
  EXPECT_TRUE(owned.As<GShapeGraphic>()->OwnsPoints());
  EXPECT_NE(owned.As<GShapeGraphic>()->GetPointList().points, shape->GetPointList().points);

  // Points that cannot be copied are reported, through the composite too.
  GPoint one{5, 5};
  // The Bezier run takes the first point as its start, which leaves kMaxPoints + 1. Only one point
  // really exists, so the count has to be refused before the points are read.
  GPointList corrupt{0, nullptr, &one, GShapeGraphic::kMaxPoints + 2};  // one more than a run may hold
  auto* huge = new GPolyBezierGraphic(corrupt, nullptr, 0);
  path->Insert(huge);
  EXPECT_EQ(huge->DetachGraphic(), GGraphic::kDetachFailed);
  // One child that fails is enough for the path to report failure, although the polygon in it is
  // detached.
  EXPECT_EQ(path->DetachGraphic(), GGraphic::kDetachFailed);
  EXPECT_FALSE(huge->OwnsPoints());
}

TEST(Graphics, ShapeEquality) {
  std::vector<GPoint> points{{0, 0}, {4, 4}, {0, 0}};
  GPolygonGraphic a(Borrowed(points), nullptr, 0);
  GPolygonGraphic b(Copied(points), nullptr, 0);
  EXPECT_TRUE(a.isEqual(&b));
  // Boxes count only when both are known.
  a.GetBounds();
  // a's box has now been worked out while b's has not, and the two must still compare equal:
  // asking for bounds does not change what a shape is.
  EXPECT_TRUE(a.isEqual(&b));
  b.SetArcDirection(1);
  EXPECT_FALSE(a.isEqual(&b));
  GPolygonGraphic c(Copied({{0, 0}, {4, 5}, {0, 0}}), nullptr, 0);
  EXPECT_FALSE(a.isEqual(&c));
  GPolyBezierGraphic bezier(Copied(points), nullptr, 0);
  // copy keeps the figure flag, unlike the stored form, which leaves it out.
  bezier.SetFigureFlag(1);
  GCountedPtr copy(static_cast<MPersistentComponent*>(bezier.copy()));
  EXPECT_EQ(copy.As<GPolyBezierGraphic>()->GetFigureFlag(), 1);
  GPolyBezierGraphic other(Copied(points), nullptr, 0);
  EXPECT_TRUE(other.isEqual(&bezier));  // the figure flag is not compared
}

}  // namespace
