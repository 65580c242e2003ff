// Drawing through the printer chain: shapes, point runs, paths, clips, pens,
// brushes, raster operations and the page transform, decoded by the strict
// test tokenizer (operator order, attribute types, data blocks). Expected
// operators and values are written from the PCL XL layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/brush.h"
#include "pipeline/clip.h"
#include "pipeline/graphic.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/passthrough.h"
#include "pipeline/pen.h"
#include "pipeline/shapegraphic.h"
#include "pipeline/transform.h"
#include "settings/colorcontrol.h"
#include "tests/pdl/kestrin/kestrinchain.h"
#include "tools/demoimages.h"

namespace {

using namespace kestrintest;
using xltest::Hex;
using xltest::XLOperation;

constexpr int16_t kColourOutput = 296;  // 0: colour, 1: gray

// A shape whose points are taken as given (scan-line entries).
class PointShape : public GShapeGraphic {
 public:
  explicit PointShape(const std::vector<GPoint>& points)
      : GShapeGraphic(GPointList{1, nullptr, points.data(), static_cast<uint32_t>(points.size())}, nullptr, 0) {}
  uint16_t Execute(GPeripheral& peripheral) override { return peripheral.DrawScanLines(*this); }
};

GPointList Points(const std::vector<GPoint>& points) {
  return GPointList{1, nullptr, points.data(), static_cast<uint32_t>(points.size())};
}

GColorPaint* Colour(uint8_t r, uint8_t g, uint8_t b) { return new GColorPaint(new GRGBColor(r, g, b)); }

class KestrinDrawing : public KestrinChain {
 protected:
  // One page with the graphics; answers the page's operators after its
  // SetClipMode, up to its EndPage. The whole job must decode.
  std::vector<XLOperation> Page(const std::vector<GCommand*>& graphics, const Values& job = {}, int pages = 1) {
    Install();
    EXPECT_EQ(Start(job), 0);
    std::vector<GCountedPtr> held(graphics.begin(), graphics.end());
    for (int p = 0; p < pages; ++p) {
      EXPECT_EQ(ErrorCode(Send(NewPage(A4()))), 0);
      for (GCommand* g : graphics) EXPECT_EQ(ErrorCode(Send(g)), 0);
      EXPECT_EQ(ErrorCode(Send(new GPageEnd())), 0);
    }
    EXPECT_EQ(End(), 0);
    decoded_ = xltest::XLTokenize(Port().bytes);
    EXPECT_TRUE(decoded_.ok) << decoded_.error << " at " << decoded_.errorOffset;
    std::vector<XLOperation> ops;
    bool inPage = false;
    int seen = 0;
    for (const XLOperation& op : decoded_.operations) {
      if (op.code == 0x43) inPage = false, ++seen;
      if (op.code == 0x44) inPage = false;
      if (inPage) ops.push_back(op);
      if (op.code == 0x7F && seen > 0 && !inPage && ops.empty()) inPage = true;
    }
    return ops;
  }
  static std::vector<std::string> Signatures(const std::vector<XLOperation>& ops) {
    std::vector<std::string> out;
    for (const XLOperation& op : ops) out.push_back(op.Signature());
    return out;
  }
  static double Value(const XLOperation& op, uint8_t id, size_t index = 0) {
    const xltest::XLAttribute* a = op.Find(id);
    return a != nullptr && a->value.numbers.size() > index ? a->value.numbers[index] : -1;
  }
  // The page bytes between the first page's SetClipMode and its EndPage.
  xltest::XLDecoded decoded_;
};

// ---- shapes ------------------------------------------------------------------------------

TEST_F(KestrinDrawing, PolygonIsOneByteRunFromItsFirstPoint) {
  // The polygon is closed by its last point put in front.
  std::vector<GPoint> pts{{100, 100}, {110, 105}, {120, 100}};
  Page({new GPolygonGraphic(Points(pts), nullptr, 0)});
  const Bytes& bytes = Port().bytes;
  // NewPath; SetCursor (120, 100); LineRelPath 4 points of type 1 with the
  // deltas (0,0) (-20,0) (10,5) (10,-5); CloseSubPath; PaintPath.
  const Bytes expected = Hex(
      "85 D3 78 00 64 00 F8 4C 6B C1 04 00 F8 4D C0 01 F8 50 9D FB 08 00 00 EC 00 0A 05 0A FB 84 86");
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), expected.begin(), expected.end()), bytes.end())
      << xltest::ToHex(bytes);
}

// Runs shorter than their 12 bytes of framing are worth go out a point to an
// operator, each point a relative sint16_xy attribute.
TEST_F(KestrinDrawing, ShortRunsGoAsOnePointEach) {
  struct Case {
    const char* name;
    GCommand* figure;
    const char* bytes;
  };
  const std::vector<GPoint> steps{{1000, 1000}, {1010, 1000}, {1020, 1000}, {1030, 1000},
                                  {1040, 1000}, {1050, 1000}, {1060, 1000}, {1000, 1300}};
  const std::vector<GPoint> curve{{100, 100}, {400, 100}, {500, 200}, {600, 100}};
  const Case cases[] = {
      // NewPath; SetCursor (1000, 1300); LineRelPath EndPoint (0,0) and
      // (0,-300); LineRelPath of 6 byte points (10,0); LineRelPath EndPoint
      // (-60,300); CloseSubPath; PaintPath.
      {"two word steps, six small ones, the long step back", new GPolygonGraphic(Points(steps), nullptr, 0),
       "85 D3 E8 03 14 05 F8 4C 6B D3 00 00 00 00 F8 45 9D D3 00 00 D4 FE F8 45 9D "
       "C1 06 00 F8 4D C0 01 F8 50 9D FB 0C 0A 00 0A 00 0A 00 0A 00 0A 00 0A 00 "
       "D3 C4 FF 2C 01 F8 45 9D 84 86"},
      // NewPath; SetCursor (100, 100); BezierRelPath ControlPoint1 (300, 0),
      // ControlPoint2 (400, 100), EndPoint (500, 0) (22 bytes, not a run's
      // 24); PaintPath.
      {"one curve segment in words", new GPolyBezierGraphic(Points(curve), nullptr, 0),
       "85 D3 64 00 64 00 F8 4C 6B D3 2C 01 00 00 F8 51 D3 90 01 64 00 F8 52 D3 F4 01 00 00 F8 45 95 86"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewPrinter();
    Page({c.figure});
    const Bytes& bytes = Port().bytes;
    const Bytes expected = Hex(c.bytes);
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), expected.begin(), expected.end()), bytes.end())
        << xltest::ToHex(bytes);
  }
}

struct ShapeCase {
  const char* name;
  GCommand* (*make)();
  std::vector<std::string> signatures;
};

const ShapeCase kShapes[] = {
    {"rectangle", []() -> GCommand* { return new GRectangleGraphic(GRect{10, 20, 300, 400}, nullptr, 0); },
     {"85", "A1 42:E3", "86"}},
    {"rectangle of no width",
     []() -> GCommand* { return new GRectangleGraphic(GRect{10, 20, 10, 400}, nullptr, 0); },
     {"85"}},
    {"rectangle with a negative corner",
     []() -> GCommand* { return new GRectangleGraphic(GRect{-10, 20, 300, 400}, nullptr, 0); },
     {"85", "A1 42:E3", "86"}},
    {"Bezier", []() -> GCommand* {
       std::vector<GPoint> p{{100, 100}, {110, 110}, {120, 110}, {130, 100}};
       return new GPolyBezierGraphic(Points(p), nullptr, 0);
     },
     {"85", "6B 4C:D3", "95 4D:C1 50:C0", "86"}},
};

TEST_F(KestrinDrawing, ShapesWriteTheirPathOperators) {
  for (const ShapeCase& c : kShapes) {
    SCOPED_TRACE(c.name);
    NewPrinter();
    EXPECT_EQ(Signatures(Page({c.make()})), c.signatures);
  }
}

TEST_F(KestrinDrawing, BoxShapesWriteBoxStartAndEnd) {
  auto shape = [](RWClassID kind, int32_t direction) {
    // Arc, chord and pie shapes come from the kernel device as plain shapes
    // visited by kind; the tests visit the generator directly.
    (void)kind;
    auto* g = new GRectangleGraphic(GRect{0, 0, 200, 100}, nullptr, 0);
    g->SetStartPoint(GPoint{200, 50});
    g->SetEndPoint(GPoint{100, 0});
    g->SetArcDirection(direction);
    return g;
  };
  Install();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(ErrorCode(Send(NewPage(A4()))), 0);
  GKestrin& k = Generator();
  GCountedPtr arc(shape(0, 2));
  GCountedPtr chord(shape(0, 0));
  GCountedPtr pie(shape(0, 1));
  GCountedPtr round(shape(0, 0));
  round.As<GShapeGraphic>()->SetCornerSize({20, 30});
  GCountedPtr ellipse(shape(0, 0));
  EXPECT_EQ(k.DrawArcPath(*arc.As<GShapeGraphic>()), 0);
  EXPECT_EQ(k.DrawChordPath(*chord.As<GShapeGraphic>()), 0);
  EXPECT_EQ(k.DrawPiePath(*pie.As<GShapeGraphic>()), 0);
  EXPECT_EQ(k.DrawRoundRectangle(*round.As<GShapeGraphic>()), 0);
  EXPECT_EQ(k.DrawEllipseShape(*ellipse.As<GShapeGraphic>()), 0);
  ASSERT_EQ(ErrorCode(Send(new GPageEnd())), 0);
  ASSERT_EQ(End(), 0);
  xltest::XLDecoded d = xltest::XLTokenize(Port().bytes);
  ASSERT_TRUE(d.ok) << d.error;
  std::vector<XLOperation> ops;
  for (const XLOperation& op : d.operations)
    if (op.code >= 0x84 && op.code <= 0xA3) ops.push_back(op);
  // The arc ends on the axis point (100, 0): no correction.
  std::vector<std::string> expected{"85", "91 42:E3 4F:D3 45:D3 41:C0", "86",  // arc
                                    "85", "97 42:E3 4F:D3 45:D3",        "86",  // chord
                                    "85", "9F 42:E3 4F:D3 45:D3",        "86",  // pie
                                    "85", "A3 42:E3 44:D1",              "86",  // round rectangle
                                    "85", "99 42:E3",                    "86"};
  ASSERT_EQ(Signatures(ops), expected);
  EXPECT_EQ(Value(ops[1], 0x41), 1);  // direction 2 → counter-clockwise
  // Direction 0 swaps start and end of chord and pie.
  EXPECT_EQ(Value(ops[4], 0x4F, 0), 100);
  EXPECT_EQ(Value(ops[4], 0x45, 0), 200);
  EXPECT_EQ(Value(ops[7], 0x4F, 0), 200);
  EXPECT_EQ(Value(ops[10], 0x44, 0), 20);
  EXPECT_EQ(Value(ops[10], 0x44, 1), 30);
  EXPECT_EQ(k.GetCurrentX(), 0);  // the box's first corner
}

// An ellipse arc ending off the axes: the generator's point is the true end
// on the ellipse, and an absolute line puts the printer's point there too.
TEST_F(KestrinDrawing, ArcEndIsTheTrueEndAndIsMadeExact) {
  Install();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(ErrorCode(Send(NewPage(A4()))), 0);
  GCountedPtr arc(new GRectangleGraphic(GRect{0, 0, 200, 100}, nullptr, 0));
  arc.As<GShapeGraphic>()->SetStartPoint(GPoint{200, 50});
  // The ray from the centre (100, 50) through (200, 100) meets the ellipse
  // at 45 degrees of its parameter: (170.7, 85.4).
  arc.As<GShapeGraphic>()->SetEndPoint(GPoint{200, 100});
  EXPECT_EQ(Generator().DrawArcPath(*arc.As<GShapeGraphic>()), 0);
  EXPECT_EQ(Generator().GetCurrentX(), 171);
  EXPECT_EQ(Generator().GetCurrentY(), 85);
  ASSERT_EQ(ErrorCode(Send(new GPageEnd())), 0);
  ASSERT_EQ(End(), 0);
  xltest::XLDecoded d = xltest::XLTokenize(Port().bytes);
  ASSERT_TRUE(d.ok) << d.error;
  bool found = false;
  for (size_t i = 0; i + 1 < d.operations.size(); ++i) {
    if (d.operations[i].code != 0x91) continue;
    const XLOperation& line = d.operations[i + 1];
    ASSERT_EQ(line.Signature(), "9B 45:D3");
    EXPECT_EQ(Value(line, 0x45, 0), 171);
    EXPECT_EQ(Value(line, 0x45, 1), 85);
    found = true;
  }
  EXPECT_TRUE(found);
}

// ---- point runs ----------------------------------------------------------------------------

struct RunCase {
  const char* name;
  std::vector<GPoint> points;  // first == last, so the polygon takes them as they are
  // (points, point type) of each LineRelPath; kOne for one point given as an
  // EndPoint attribute.
  std::vector<std::pair<int, int>> runs;
};

// A run of n points costs 12 bytes plus its data; a point of its own 8 (a
// curve segment 22), so one word point, two word points and one byte point
// go out as single operators.
constexpr std::pair<int, int> kOne{1, 0};

// (points, point type) of a LineRelPath or BezierRelPath operator, kOne for
// one point or segment in attributes.
std::pair<int, int> RunOf(const XLOperation& op) {
  const xltest::XLAttribute* n = op.Find(0x4D);
  const xltest::XLAttribute* type = op.Find(0x50);
  if (n == nullptr || type == nullptr) return kOne;
  return {int(n->value.numbers.at(0)), int(type->value.numbers.at(0))};
}

std::vector<GPoint> Steps(GPoint from, const std::vector<GPoint>& steps) {
  std::vector<GPoint> out{from};
  for (const GPoint& s : steps) {
    from = GPoint{static_cast<int16_t>(from.x + s.x), static_cast<int16_t>(from.y + s.y)};
    out.push_back(from);
  }
  return out;
}

TEST_F(KestrinDrawing, PointRunsChooseBytesOnlyForSixSmallSteps) {
  const GPoint L{500, 0};
  const GPoint s{10, 0};
  const GPoint back{-560, -60};
  const GPoint backAlt{-1650, 0};
  const RunCase cases[] = {
      // (0,0) and the large step would be a word run of two: single points;
      // six small ones in bytes; the way back a single point.
      {"six small", Steps({1000, 1000}, {L, s, s, s, s, s, {10, 60}, back}), {kOne, kOne, {6, 1}, kOne}},
      {"five small between large ones",
       Steps({1000, 1000}, {L, s, s, s, s, s, L, s, s, s, s, s, L, s, s, s, s, s, backAlt}),
       {{20, 3}}},
      {"all small", Steps({1000, 1000}, {s, s, {-20, 0}}), {{4, 1}}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.points.front(), c.points.back());
    NewPrinter();
    std::vector<std::pair<int, int>> runs;
    for (const XLOperation& op : Page({new GPolygonGraphic(Points(c.points), nullptr, 0)}))
      if (op.code == 0x9D) runs.push_back(RunOf(op));
    EXPECT_EQ(runs, c.runs);
  }
}

TEST_F(KestrinDrawing, RunsSplitAt65535Points) {
  std::vector<GPoint> pts;
  for (int i = 0; i < 70000; ++i) pts.push_back(GPoint{static_cast<int16_t>(100 + (i & 1)), 100});
  pts.push_back(pts.front());
  int total = 0;
  int most = 0;
  for (const XLOperation& op : Page({new GPolygonGraphic(Points(pts), nullptr, 0)})) {
    if (op.code != 0x9D) continue;
    total += int(Value(op, 0x4D));
    most = std::max(most, int(Value(op, 0x4D)));
  }
  EXPECT_EQ(total, 70001);
  EXPECT_EQ(most, 65535);
}

TEST_F(KestrinDrawing, StepsPast16BitsAreAbsoluteSegments) {
  std::vector<GPoint> pts{{-30000, 100}, {30000, 100}, {30000, 200}, {-30000, 100}};
  std::vector<std::string> sig = Signatures(Page({new GPolygonGraphic(Points(pts), nullptr, 0)}));
  std::vector<std::string> expected{"85", "6B 4C:D3", "9D 45:D3", "9B 45:D3", "9D 45:D3", "9B 45:D3", "84", "86"};
  EXPECT_EQ(sig, expected);
}

TEST_F(KestrinDrawing, CurveByteRunsNeedTwoSmallSegments) {
  // One large segment, then two small ones: words (one segment, so in
  // attributes), then bytes.
  std::vector<GPoint> pts{{100, 100}, {400, 100}, {500, 200}, {600, 100},
                          {610, 100}, {620, 110}, {630, 100}, {640, 100}, {650, 110}, {660, 100}};
  std::vector<std::pair<int, int>> runs;
  for (const XLOperation& op : Page({new GPolyBezierGraphic(Points(pts), nullptr, 0)}))
    if (op.code == 0x95) runs.push_back(RunOf(op));
  EXPECT_EQ(runs, (std::vector<std::pair<int, int>>{kOne, {6, 1}}));
}

// ---- paths ---------------------------------------------------------------------------------

TEST_F(KestrinDrawing, PathSegmentsBuildOnePath) {
  auto* path = new GPathGraphic(nullptr, 0);
  path->Insert(new GRectangleGraphic(GRect{0, 0, 10, 10}, nullptr, 0));
  auto* figure = new GPathGraphic(nullptr, 0);
  std::vector<GPoint> pts{{20, 20}, {30, 20}, {30, 30}};
  figure->Insert(new GPolyBezierGraphic(Points(pts), nullptr, 0));
  figure->SetClosed();
  path->Insert(figure);
  EXPECT_EQ(Signatures(Page({path})),
            (std::vector<std::string>{"85", "A1 42:E3", "6B 4C:D3", "84", "86"}));
}

// ---- graphic state ---------------------------------------------------------------------------

GGraphicBundle* Bundle(GPen* pen, GBrush* brush) {
  auto* bundle = new GGraphicBundle();
  if (pen != nullptr) bundle->SetPen(pen);
  if (brush != nullptr) bundle->SetBrush(brush);
  return bundle;
}

GCommand* Box(GGraphicBundle* bundle) { return new GRectangleGraphic(GRect{10, 10, 100, 100}, bundle, 0); }

TEST_F(KestrinDrawing, ColourPensAndBrushesFollowColourOutput) {
  // Colour: RGB sources. Gray: the gray level of the colour.
  auto ops = Page({Box(Bundle(new GPen(4, Colour(255, 0, 0), 0), new GBrush(Colour(0, 0, 255), 0)))},
                  {{kColourOutput, 0}});
  std::vector<std::string> sig = Signatures(ops);
  // Pen, then brush: the bundle's order. The brush's colour space is the
  // pen's, which the printer holds already.
  std::vector<std::string> expected{"70 4E:C0", "7A 4B:C1", "6A 03:C0", "79 0B:C8", "63 0B:C8",
                                    "85",       "A1 42:E3", "86"};
  ASSERT_EQ(sig, expected);
  EXPECT_EQ(Value(ops[1], 0x4B), 4);
  EXPECT_EQ(Value(ops[2], 0x03), 2);
  EXPECT_EQ(ops[3].Find(0x0B)->value.numbers, (std::vector<double>{255, 0, 0}));
  EXPECT_EQ(ops[4].Find(0x0B)->value.numbers, (std::vector<double>{0, 0, 255}));

  NewPrinter();
  ops = Page({Box(Bundle(new GPen(4, Colour(255, 255, 255), 0), new GBrush(Colour(0, 0, 0), 0)))},
             {{kColourOutput, 1}});
  ASSERT_EQ(Signatures(ops)[3], "79 09:C0");
  ASSERT_EQ(Signatures(ops)[4], "63 09:C0");
  EXPECT_EQ(Value(ops[2], 0x03), 1);
  EXPECT_EQ(Value(ops[3], 0x09), 255);
  EXPECT_EQ(Value(ops[4], 0x09), 0);
}

TEST_F(KestrinDrawing, NullAndDashedPens) {
  std::unique_ptr<int16_t[]> dashes(new int16_t[2]{30, 10});
  auto ops = Page({Box(Bundle(new GDashedPen(std::move(dashes), 2, 3, nullptr, 5, 0), new GNoBrush(0))),
                   Box(Bundle(new GNoPen(0), new GBrush(Colour(0, 0, 0), 0)))});
  std::vector<std::string> expected{"70 4A:C9 43:C1", "7A 4B:C1", "63 04:C0", "85", "A1 42:E3", "86",
                                    "79 05:C0", "6A 03:C0", "63 09:C0", "85", "A1 42:E3", "86"};
  ASSERT_EQ(Signatures(ops), expected);
  EXPECT_EQ(ops[0].Find(0x4A)->value.numbers, (std::vector<double>{30, 10}));
  EXPECT_EQ(Value(ops[0], 0x43), 5);
}

// Equal state is sent once per page, and again on the next page, whose
// BeginPage reset the printer's.
TEST_F(KestrinDrawing, UnchangedStateIsNotSentAgain) {
  std::vector<GCommand*> boxes;
  for (int i = 0; i < 50; ++i) {
    auto* bundle = Bundle(new GPen(2, Colour(0, 0, 0), 0), new GBrush(Colour(9, 9, 9), 0));
    bundle->SetRasterOperation(new GRasterOperation(0xCC, GRasterOperation::kTernary, 0));
    bundle->SetClip(new GClipToSingleRectangle(GRect{0, 0, 4000, 6000}, 2, GClip::kInterior, 0));
    boxes.push_back(Box(bundle));
  }
  Page(boxes, {}, 2);
  int state = 0;
  int paints = 0;
  for (const XLOperation& op : decoded_.operations) {
    if (op.code == 0x86) ++paints;
    if (op.code == 0x63 || op.code == 0x79 || op.code == 0x7B || op.code == 0x68 || op.code == 0x7A ||
        op.code == 0x70 || op.code == 0x6A)
      ++state;
  }
  EXPECT_EQ(paints, 100);
  // Per page: one colour space, the sources of the pen and the brush, line
  // dash, pen width, ROP and clip rectangle.
  EXPECT_EQ(state, 2 * 7);
}

// Cap, join and fill rule are new objects with every command; each operator
// goes out when its value changes and not for an equal one, and a new page
// sends them again.
TEST_F(KestrinDrawing, LineStyleAndFillRuleAreSentWhenTheirValuesChange) {
  struct Style {
    int32_t cap;
    int32_t joint;  // -1: a miter joint of limit 10
    int32_t fill;
  };
  const Style styles[] = {{GCap::kRound, -1, GFillMode::kEvenOdd},
                          {GCap::kRound, -1, GFillMode::kEvenOdd},
                          {GCap::kButt, -1, GFillMode::kNonZeroWinding},
                          {GCap::kButt, GJoint::kRound, GFillMode::kNonZeroWinding}};
  std::vector<GCommand*> boxes;
  for (const Style& style : styles) {
    auto* bundle = Bundle(new GPen(2, Colour(0, 0, 0), 0), new GBrush(Colour(9, 9, 9), 0));
    bundle->SetCap(new GCap(style.cap, 0));
    bundle->SetJoint(style.joint < 0 ? static_cast<GJoint*>(new GMiterJoint(10, 0)) : new GJoint(style.joint, 0));
    bundle->SetFillMode(new GFillMode(style.fill, 0));
    boxes.push_back(Box(bundle));
  }
  Page(boxes, {}, 2);
  // SetLineCap, SetLineJoin, SetMiterLimit, SetFillMode values in page order.
  std::map<int, std::vector<int>> values;
  const std::map<int, uint8_t> attributeOf{{0x71, 0x47}, {0x72, 0x48}, {0x73, 0x49}, {0x6E, 0x46}};
  for (const XLOperation& op : decoded_.operations) {
    if (auto a = attributeOf.find(op.code); a != attributeOf.end()) values[op.code].push_back(int(Value(op, a->second)));
  }
  // Round cap 1, butt 0; miter join 0, round 1; even-odd 1, nonzero winding 0.
  EXPECT_EQ(values[0x71], (std::vector<int>{1, 0, 1, 0}));
  EXPECT_EQ(values[0x72], (std::vector<int>{0, 1, 0, 1}));
  EXPECT_EQ(values[0x73], (std::vector<int>{10, 10}));
  EXPECT_EQ(values[0x6E], (std::vector<int>{1, 0, 1, 0}));
}

// The device hands an unchanged attribute on as the very object it gave
// before. Such an object coming back after another of its kind is sent again,
// the same object twice in a row only once, and a new page sends it again.
TEST_F(KestrinDrawing, ASharedAttributeComingBackAfterAnotherOfItsKindIsSentAgain) {
  GCountedPtr pen(new GPen(2, Colour(0, 0, 0), 0));
  GCountedPtr brush(new GBrush(Colour(9, 9, 9), 0));
  struct Set {
    GCountedPtr cap, joint, fill, rop;
  };
  const Set first{GCountedPtr(new GCap(GCap::kRound, 0)), GCountedPtr(new GMiterJoint(10, 0)),
                  GCountedPtr(new GFillMode(GFillMode::kEvenOdd, 0)),
                  GCountedPtr(new GRasterOperation(0x00CC, GRasterOperation::kQuaternary, 0))};
  const Set second{GCountedPtr(new GCap(GCap::kButt, 0)), GCountedPtr(new GJoint(GJoint::kRound, 0)),
                   GCountedPtr(new GFillMode(GFillMode::kNonZeroWinding, 0)),
                   GCountedPtr(new GRasterOperation(0x00F0, GRasterOperation::kQuaternary, 0))};
  std::vector<GCommand*> boxes;
  for (const Set* set : {&first, &second, &first, &first}) {
    auto* bundle = Bundle(static_cast<GPen*>(pen.Get()), static_cast<GBrush*>(brush.Get()));
    bundle->SetCap(static_cast<GCap*>(set->cap.Get()));
    bundle->SetJoint(static_cast<GJoint*>(set->joint.Get()));
    bundle->SetFillMode(static_cast<GFillMode*>(set->fill.Get()));
    bundle->SetRasterOperation(static_cast<GRasterOperation*>(set->rop.Get()));
    boxes.push_back(Box(bundle));
  }
  Page(boxes, {}, 2);
  // SetLineCap, SetLineJoin, SetMiterLimit, SetFillMode, SetROP values in page order.
  std::map<int, std::vector<int>> values;
  const std::map<int, uint8_t> attributeOf{
      {0x71, 0x47}, {0x72, 0x48}, {0x73, 0x49}, {0x6E, 0x46}, {0x7B, 0x2C}};
  for (const XLOperation& op : decoded_.operations) {
    if (auto a = attributeOf.find(op.code); a != attributeOf.end()) values[op.code].push_back(int(Value(op, a->second)));
  }
  EXPECT_EQ(values[0x71], (std::vector<int>{1, 0, 1, 1, 0, 1}));
  EXPECT_EQ(values[0x72], (std::vector<int>{0, 1, 0, 0, 1, 0}));
  EXPECT_EQ(values[0x73], (std::vector<int>{10, 10}));
  EXPECT_EQ(values[0x6E], (std::vector<int>{1, 0, 1, 1, 0, 1}));
  EXPECT_EQ(values[0x7B], (std::vector<int>{0xCC, 0xF0, 0xCC, 0xCC, 0xF0, 0xCC}));
}

// A page read back from its page file brings new objects with every command:
// equal attributes as new objects send exactly what the very same objects
// do, whichever kinds change between commands (line style, fill rule and
// raster operation among them, also a miter joint after a plain one).
TEST_F(KestrinDrawing, EqualAttributesAsNewObjectsSendWhatSharedOnesSend) {
  struct Style {
    int32_t cap, joint, fill;
    uint16_t rop;
    int32_t penWidth;
  };
  const Style a{GCap::kRound, -1, GFillMode::kEvenOdd, 0x00CC, 2};
  const Style b{GCap::kButt, GJoint::kRound, GFillMode::kNonZeroWinding, 0x00F0, 2};
  const Style c{GCap::kButt, -1, GFillMode::kNonZeroWinding, 0x00CC, 5};
  const std::vector<const Style*> order{&a, &b, &a, &a, &c, &b, &b, &c, &a};
  const auto attributes = [](const Style& style) {
    std::vector<GCountedPtr> made{
        GCountedPtr(new GPen(style.penWidth, Colour(0, 0, 0), 0)), GCountedPtr(new GBrush(Colour(9, 9, 9), 0)),
        GCountedPtr(new GCap(style.cap, 0)),
        GCountedPtr(style.joint < 0 ? static_cast<GJoint*>(new GMiterJoint(10, 0)) : new GJoint(style.joint, 0)),
        GCountedPtr(new GFillMode(style.fill, 0)),
        GCountedPtr(new GRasterOperation(style.rop, GRasterOperation::kQuaternary, 0))};
    return made;
  };
  const auto box = [](const std::vector<GCountedPtr>& set) {
    auto* bundle = Bundle(static_cast<GPen*>(set[0].Get()), static_cast<GBrush*>(set[1].Get()));
    bundle->SetCap(static_cast<GCap*>(set[2].Get()));
    bundle->SetJoint(static_cast<GJoint*>(set[3].Get()));
    bundle->SetFillMode(static_cast<GFillMode*>(set[4].Get()));
    bundle->SetRasterOperation(static_cast<GRasterOperation*>(set[5].Get()));
    return Box(bundle);
  };
  std::map<const Style*, std::vector<GCountedPtr>> shared;
  for (const Style* style : {&a, &b, &c}) shared[style] = attributes(*style);
  std::vector<GCommand*> sharedBoxes;
  std::vector<GCommand*> newBoxes;
  for (const Style* style : order) {
    sharedBoxes.push_back(box(shared[style]));
    newBoxes.push_back(box(attributes(*style)));
  }
  Page(sharedBoxes, {}, 2);
  const Bytes sharedBytes = Port().bytes;
  const std::vector<XLOperation> sharedOps = decoded_.operations;
  NewPrinter();
  Page(newBoxes, {}, 2);
  EXPECT_EQ(Port().bytes, sharedBytes);
  // Caps and raster operations went out only where their values changed
  // (a b a . c . . . a and a b a . . b . c .): five a page each.
  int caps = 0;
  int rops = 0;
  for (const XLOperation& op : sharedOps) caps += op.code == 0x71, rops += op.code == 0x7B;
  EXPECT_EQ(caps, 2 * 5);
  EXPECT_EQ(rops, 2 * 5);
}

// A transform that changes goes out before the rest of its group, and
// everything the printer had is sent again after it, whether the group's
// attributes are the objects sent before or new equal ones.
TEST_F(KestrinDrawing, AChangedTransformGoesFirstAndTheStateFollowsIt) {
  const auto attributes = [](int16_t rotation) {
    return std::vector<GCountedPtr>{GCountedPtr(new GPen(3, Colour(10, 20, 30), 0)),
                                    GCountedPtr(new GBrush(Colour(40, 50, 60), 0)),
                                    GCountedPtr(new GCap(GCap::kRound, 0)),
                                    GCountedPtr(new GTransformAttribute(rotation, {10, 20}, {1.0f, 1.0f}))};
  };
  const auto box = [](const std::vector<GCountedPtr>& set) {
    auto* bundle = Bundle(static_cast<GPen*>(set[0].Get()), static_cast<GBrush*>(set[1].Get()));
    bundle->SetCap(static_cast<GCap*>(set[2].Get()));
    bundle->Add(set[3].Get());
    return Box(bundle);
  };
  const std::vector<int16_t> rotations{0, 0, 90, 90, 0};
  std::map<int16_t, std::vector<GCountedPtr>> shared{{0, attributes(0)}, {90, attributes(90)}};
  std::vector<GCommand*> sharedBoxes;
  std::vector<GCommand*> newBoxes;
  for (int16_t rotation : rotations) {
    sharedBoxes.push_back(box(shared[rotation]));
    newBoxes.push_back(box(attributes(rotation)));
  }
  const std::vector<XLOperation> ops = Page(sharedBoxes);
  const Bytes sharedBytes = Port().bytes;
  NewPrinter();
  Page(newBoxes);
  EXPECT_EQ(Port().bytes, sharedBytes);
  // Each of the three transforms is followed by pen source and width, brush
  // source and line cap before its box's path.
  size_t transforms = 0;
  for (size_t i = 0; i < ops.size(); ++i) {
    if (ops[i].code != 0x74) continue;
    ++transforms;
    std::vector<int> before;
    for (size_t j = i + 1; j < ops.size() && ops[j].code != 0x85; ++j) before.push_back(ops[j].code);
    for (int code : {0x79, 0x7A, 0x63, 0x71}) {
      EXPECT_NE(std::find(before.begin(), before.end(), code), before.end()) << "transform " << transforms;
    }
  }
  EXPECT_EQ(transforms, 3u);
}

// The values of a command's pen, brush, line style, fill rule, raster
// operation and clip.
struct StateValues {
  // A pen without a paint, or a colour paint without a colour, strokes with
  // the null source; a pattern paint with a hatch of `pattern` (top rows).
  enum PenKind { kPlainPen, kDashedPen, kNoPen, kPenWithoutPaint, kPenWithoutColour, kPatternPen };
  enum BrushKind { kPlainBrush, kNoBrush, kBrushWithoutPaint, kBrushWithoutColour, kPatternBrush };
  PenKind penKind = kPlainPen;
  int16_t width = 2;
  GRGBColor pen{1, 2, 3};
  std::vector<int16_t> dashes{30, 10};
  int16_t dashOffset = 0;
  BrushKind brushKind = kPlainBrush;
  GRGBColor brush{4, 5, 6};
  uint8_t pattern = 0x3F;
  int32_t patternHatch = 1;
  int32_t cap = GCap::kRound;
  int32_t joint = GJoint::kRound;  // -1: a miter joint
  GReal miter = 10;
  int32_t fill = GFillMode::kEvenOdd;
  uint16_t rop = 0xCC;
  int32_t ropKind = GRasterOperation::kTernary;
  enum Shape { kSingle, kRectangles, kPage } shape = kSingle;
  std::vector<GRect> rects{{0, 0, 4000, 6000}};
  int32_t clipRule = GClip::kNonZeroWinding;
  int32_t clipRegion = GClip::kInterior;
};

GClip* ClipOf(const StateValues& v) {
  switch (v.shape) {
    case StateValues::kSingle: return new GClipToSingleRectangle(v.rects[0], v.clipRule, v.clipRegion, 0);
    case StateValues::kRectangles: return new GClipToRectangle(v.rects, v.clipRule, v.clipRegion, 0);
    case StateValues::kPage: break;
  }
  auto* page = new GClipToPage(0);
  page->SetRegion(v.clipRegion);
  page->SetFillRule(v.clipRule);
  return page;
}

GPaint* PatternOf(const StateValues& v) {
  const uint8_t top = v.pattern;
  return new demo::DemoPatternPaint(
      demo::DemoBitmap(1, 8, 8, demo::DemoRows(8, 1, [top](int y, uint32_t) { return uint8_t(y < 2 ? top : 0xF0); }),
                       new GPaletteTable({GRGBColor(0, 100, 40), GRGBColor(255, 255, 255)})),
      v.patternHatch);
}

GPen* PenOf(const StateValues& v) {
  switch (v.penKind) {
    case StateValues::kPlainPen: break;
    case StateValues::kDashedPen: {
      std::unique_ptr<int16_t[]> dashes(new int16_t[v.dashes.size()]);
      std::copy(v.dashes.begin(), v.dashes.end(), dashes.get());
      return new GDashedPen(std::move(dashes), static_cast<int32_t>(v.dashes.size()), v.width,
                            new GColorPaint(new GRGBColor(v.pen)), v.dashOffset, 0);
    }
    case StateValues::kNoPen: return new GNoPen(0);
    case StateValues::kPenWithoutPaint: return new GPen(v.width, nullptr, 0);
    case StateValues::kPenWithoutColour: return new GPen(v.width, new GColorPaint(nullptr), 0);
    case StateValues::kPatternPen: return new GPen(v.width, PatternOf(v), 0);
  }
  return new GPen(v.width, new GColorPaint(new GRGBColor(v.pen)), 0);
}

GBrush* BrushOf(const StateValues& v) {
  switch (v.brushKind) {
    case StateValues::kPlainBrush: break;
    case StateValues::kNoBrush: return new GNoBrush(0);
    case StateValues::kBrushWithoutPaint: return new GBrush(nullptr, 0);
    case StateValues::kBrushWithoutColour: return new GBrush(new GColorPaint(nullptr), 0);
    case StateValues::kPatternBrush: return new GBrush(PatternOf(v), 0);
  }
  return new GBrush(new GColorPaint(new GRGBColor(v.brush)), 0);
}

// New objects for the values: pen, brush, cap, joint, fill mode, raster
// operation and clip.
std::vector<GCountedPtr> StateObjects(const StateValues& v) {
  return {GCountedPtr(PenOf(v)),
          GCountedPtr(BrushOf(v)),
          GCountedPtr(new GCap(v.cap, 0)),
          GCountedPtr(v.joint < 0 ? static_cast<GJoint*>(new GMiterJoint(v.miter, 0)) : new GJoint(v.joint, 0)),
          GCountedPtr(new GFillMode(v.fill, 0)),
          GCountedPtr(new GRasterOperation(v.rop, v.ropKind, 0)),
          GCountedPtr(ClipOf(v))};
}

GCommand* BoxWith(const std::vector<GCountedPtr>& set) {
  auto* bundle = Bundle(set[0].As<GPen>(), set[1].As<GBrush>());
  bundle->SetCap(set[2].As<GCap>());
  bundle->SetJoint(set[3].As<GJoint>());
  bundle->SetFillMode(set[4].As<GFillMode>());
  bundle->SetRasterOperation(set[5].As<GRasterOperation>());
  bundle->SetClip(set[6].As<GClip>());
  return Box(bundle);
}

// Consecutive commands whose graphic states differ in one value, all of
// them new objects of the same classes: the last command sends the operator
// of that value and nothing else, however alike the two attributes are
// otherwise; a command without any graphic state in between changes nothing.
TEST_F(KestrinDrawing, EachValueThatChangesBetweenCommandsIsSent) {
  struct Case {
    const char* name;
    StateValues first;
    StateValues second;
    bool plainBetween;
    std::vector<int> sent;
  };
  StateValues base;
  base.penKind = StateValues::kDashedPen;
  base.pen = GRGBColor(10, 0, 0);
  base.dashes = {30, 10};
  base.brush = GRGBColor(0, 20, 0);
  const auto with = [&base](auto change) {
    StateValues values = base;
    change(values);
    return values;
  };
  const StateValues miter = with([](StateValues& s) { s.joint = -1; });
  const std::vector<Case> cases{
      {"equal", base, base, false, {}},
      {"no group between", base, base, true, {}},
      {"pen width", base, with([](StateValues& s) { s.width = 5; }), false, {0x7A}},
      {"pen colour", base, with([](StateValues& s) { s.pen = GRGBColor(11, 0, 0); }), false, {0x79}},
      {"dash", base, with([](StateValues& s) { s.dashes[1] = 11; }), false, {0x70}},
      {"brush colour", base, with([](StateValues& s) { s.brush = GRGBColor(0, 21, 0); }), true, {0x63}},
      {"cap", base, with([](StateValues& s) { s.cap = GCap::kButt; }), false, {0x71}},
      {"join", base, with([](StateValues& s) { s.joint = GJoint::kBevel; }), false, {0x72}},
      {"miter limit", miter, with([](StateValues& s) { s.joint = -1, s.miter = 12; }), false, {0x73}},
      {"raster operation", base, with([](StateValues& s) { s.rop = 0xF0; }), false, {0x7B}},
      {"clip", base, with([](StateValues& s) { s.rects[0].right = 3999; }), false, {0x68}},
      {"fill mode", base, with([](StateValues& s) { s.fill = GFillMode::kNonZeroWinding; }), false, {0x6E}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewPrinter();
    std::vector<GCommand*> commands{BoxWith(StateObjects(c.first))};
    if (c.plainBetween) commands.push_back(Box(nullptr));
    commands.push_back(BoxWith(StateObjects(c.second)));
    const std::vector<XLOperation> ops = Page(commands);
    // The operators between the paint before the last box and its path.
    size_t lastPath = ops.size();
    while (lastPath > 0 && ops[lastPath - 1].code != 0x85) --lastPath;
    ASSERT_GT(lastPath, 0u);
    size_t from = lastPath - 1;
    while (from > 0 && ops[from - 1].code != 0x86) --from;
    std::vector<int> sent;
    for (size_t i = from; i + 1 < lastPath; ++i) sent.push_back(ops[i].code);
    EXPECT_EQ(sent, c.sent);
  }
}

// The operator codes each box's graphic state wrote: what the page holds
// before each box's figure (NewPath, RectanglePath, PaintPath).
std::vector<std::vector<int>> StateWrittenPerBox(const std::vector<XLOperation>& ops) {
  std::vector<std::vector<int>> boxes(1);
  for (const XLOperation& op : ops) {
    if (op.code != 0x86) {
      boxes.back().push_back(op.code);
      continue;
    }
    boxes.back().resize(boxes.back().size() >= 2 ? boxes.back().size() - 2 : 0);
    boxes.emplace_back();
  }
  boxes.pop_back();
  return boxes;
}

// The same sequence of graphic states as the very objects sent before (as the
// device hands them on) and as new equal objects (as a page read back from
// its file brings them) writes the same bytes. A value that differs in one
// field is sent: `sent` the first time the second values come, `again` when
// they come back (the printer may still hold some operator values of theirs),
// `back` on the return to the first values. An equal one is not sent.
TEST_F(KestrinDrawing, SharedAndNewEqualStatesWriteTheSameAndNearMissesAreSent) {
  struct Case {
    const char* name;
    void (*first)(StateValues&);
    void (*second)(StateValues&);
    std::vector<int> sent;
    std::vector<int> again;
    std::vector<int> back;
  };
  const auto keep = [](StateValues&) {};
  // SetColorSpace, BeginRastPattern, ReadRastPattern, EndRastPattern, then
  // the pen's or the brush's source.
  const std::vector<int> kPenPattern{0x6A, 0xB3, 0xB4, 0xB5, 0x79};
  const std::vector<int> kBrushPattern{0x6A, 0xB3, 0xB4, 0xB5, 0x63};
  const std::vector<Case> cases{
      {"equal", keep, keep, {}, {}, {}},
      {"cap", keep, [](StateValues& v) { v.cap = GCap::kButt; }, {0x71}, {0x71}, {0x71}},
      {"join", keep, [](StateValues& v) { v.joint = GJoint::kBevel; }, {0x72}, {0x72}, {0x72}},
      // The miter limit stays with the printer under another join.
      {"miter joint", keep, [](StateValues& v) { v.joint = -1; }, {0x73, 0x72}, {0x72}, {0x72}},
      {"miter limit", [](StateValues& v) { v.joint = -1; }, [](StateValues& v) { v.joint = -1, v.miter = 12; },
       {0x73}, {0x73}, {0x73}},
      {"fill mode", keep, [](StateValues& v) { v.fill = GFillMode::kNonZeroWinding; }, {0x6E}, {0x6E}, {0x6E}},
      {"raster operation", keep, [](StateValues& v) { v.rop = 0xF0; }, {0x7B}, {0x7B}, {0x7B}},
      // The same code as four operands sets the transfer modes, which the
      // printer keeps.
      {"raster operation kind", keep, [](StateValues& v) { v.ropKind = GRasterOperation::kQuaternary; },
       {0x78, 0x7C}, {}, {}},
      {"clip rectangle", keep, [](StateValues& v) { v.rects[0].right = 3999; }, {0x68}, {0x68}, {0x68}},
      {"clip region", keep, [](StateValues& v) { v.clipRegion = GClip::kExterior; }, {0x68}, {0x68}, {0x68}},
      {"clip rule", keep, [](StateValues& v) { v.clipRule = GClip::kEvenOdd; }, {0x7F, 0x68}, {0x7F, 0x68},
       {0x7F, 0x68}},
      {"clip rectangles", [](StateValues& v) { v.shape = StateValues::kRectangles; },
       [](StateValues& v) { v.shape = StateValues::kRectangles, v.rects.push_back({10, 10, 20, 20}); },
       {0x85, 0xA1, 0xA1, 0x62}, {0x85, 0xA1, 0xA1, 0x62}, {0x68}},
      {"clip to page region", [](StateValues& v) { v.shape = StateValues::kPage; },
       [](StateValues& v) { v.shape = StateValues::kPage, v.clipRegion = GClip::kExterior; }, {0x69}, {0x69},
       {0x69}},
      {"pen width", keep, [](StateValues& v) { v.width = 5; }, {0x7A}, {0x7A}, {0x7A}},
      {"pen colour", keep, [](StateValues& v) { v.pen.SetRed(200); }, {0x79}, {0x79}, {0x79}},
      // Equal levels: the printer's pen source stays.
      {"pen colour's fourth byte", keep, [](StateValues& v) { v.pen.SetFourth(7); }, {}, {}, {}},
      {"dashed pen", keep, [](StateValues& v) { v.penKind = StateValues::kDashedPen; }, {0x70}, {0x70}, {0x70}},
      {"dashes", [](StateValues& v) { v.penKind = StateValues::kDashedPen; },
       [](StateValues& v) { v.penKind = StateValues::kDashedPen, v.dashes[1] = 11; }, {0x70}, {0x70}, {0x70}},
      {"dash count", [](StateValues& v) { v.penKind = StateValues::kDashedPen; },
       [](StateValues& v) { v.penKind = StateValues::kDashedPen, v.dashes.push_back(5); }, {0x70}, {0x70}, {0x70}},
      {"dash offset", [](StateValues& v) { v.penKind = StateValues::kDashedPen; },
       [](StateValues& v) { v.penKind = StateValues::kDashedPen, v.dashOffset = 4; }, {0x70}, {0x70}, {0x70}},
      {"no pen", keep, [](StateValues& v) { v.penKind = StateValues::kNoPen; }, {0x79}, {0x79}, {0x79}},
      {"pen without paint", keep, [](StateValues& v) { v.penKind = StateValues::kPenWithoutPaint; }, {}, {}, {}},
      {"pen without colour", keep, [](StateValues& v) { v.penKind = StateValues::kPenWithoutColour; }, {}, {}, {}},
      // A pattern goes out whole with the colour space before it; a colour
      // after it takes the space again.
      {"pattern pen", keep, [](StateValues& v) { v.penKind = StateValues::kPatternPen; }, kPenPattern, kPenPattern,
       {0x6A, 0x79}},
      {"pen pattern", [](StateValues& v) { v.penKind = StateValues::kPatternPen; },
       [](StateValues& v) { v.penKind = StateValues::kPatternPen, v.pattern = 0x0F; }, kPenPattern, kPenPattern,
       kPenPattern},
      {"pen pattern's hatch flag", [](StateValues& v) { v.penKind = StateValues::kPatternPen; },
       [](StateValues& v) { v.penKind = StateValues::kPatternPen, v.patternHatch = 0; }, kPenPattern, kPenPattern,
       kPenPattern},
      {"brush colour", keep, [](StateValues& v) { v.brush.SetGreen(250); }, {0x63}, {0x63}, {0x63}},
      {"brush colour's fourth byte", keep, [](StateValues& v) { v.brush.SetFourth(7); }, {}, {}, {}},
      {"no brush", keep, [](StateValues& v) { v.brushKind = StateValues::kNoBrush; }, {0x63}, {0x63}, {0x63}},
      {"brush without paint", keep, [](StateValues& v) { v.brushKind = StateValues::kBrushWithoutPaint; }, {}, {},
       {}},
      {"brush without colour", keep, [](StateValues& v) { v.brushKind = StateValues::kBrushWithoutColour; }, {},
       {}, {}},
      {"pattern brush", keep, [](StateValues& v) { v.brushKind = StateValues::kPatternBrush; }, kBrushPattern,
       kBrushPattern, {0x6A, 0x63}},
      {"brush pattern", [](StateValues& v) { v.brushKind = StateValues::kPatternBrush; },
       [](StateValues& v) { v.brushKind = StateValues::kPatternBrush, v.pattern = 0x0F; }, kBrushPattern,
       kBrushPattern, kBrushPattern},
      // The equal pattern pen stays; only the brush goes out.
      {"pattern brush and pen", [](StateValues& v) { v.penKind = StateValues::kPatternPen; },
       [](StateValues& v) { v.penKind = StateValues::kPatternPen, v.brushKind = StateValues::kPatternBrush; },
       kBrushPattern, kBrushPattern, {0x6A, 0x63}},
  };
  // first, second, first, first, second, second, first
  const std::vector<int> order{0, 1, 0, 0, 1, 1, 0};
  // In colour (RGB sources) and in gray.
  for (int16_t gray : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (gray != 0 ? ", gray" : ", colour"));
      StateValues values[2];
      c.first(values[0]);
      c.second(values[1]);
      const std::vector<GCountedPtr> shared[2] = {StateObjects(values[0]), StateObjects(values[1])};
      std::vector<GCommand*> sharedBoxes;
      std::vector<GCommand*> newBoxes;
      for (int which : order) {
        sharedBoxes.push_back(BoxWith(shared[which]));
        newBoxes.push_back(BoxWith(StateObjects(values[which])));
      }
      NewPrinter();
      Page(sharedBoxes, {{kColourOutput, gray}}, 2);
      const Bytes sharedBytes = Port().bytes;
      const uint32_t sharedWrites = Generator().GetStateWrites();
      NewPrinter();
      const std::vector<std::vector<int>> written = StateWrittenPerBox(Page(newBoxes, {{kColourOutput, gray}}, 2));
      EXPECT_EQ(Port().bytes, sharedBytes);
      // Only an attribute that differs from the one sent counts as a write.
      EXPECT_EQ(Generator().GetStateWrites(), sharedWrites);
      ASSERT_EQ(written.size(), order.size());
      // Per box after the first: nothing, sent, back, nothing, again, nothing, back.
      const std::vector<int> none;
      const std::vector<const std::vector<int>*> expected{&none, &c.sent, &c.back, &none, &c.again, &none, &c.back};
      for (size_t i = 1; i < order.size(); ++i) EXPECT_EQ(written[i], *expected[i]) << "box " << i;
    }
  }
}

// A group may hold the attribute the printer has behind a different one of
// its kind and id (here in a group of its own inside the bundle): it is sent
// again after that one, in the group's order.
TEST_F(KestrinDrawing, AnAttributeThePrinterHoldsIsSentAgainAfterAnotherOfItsKindInTheGroup) {
  GCountedPtr held(new GPen(2, Colour(1, 0, 0), 0));
  auto* first = Bundle(static_cast<GPen*>(held.Get()), new GBrush(Colour(0, 0, 9), 0));
  auto* second = Bundle(new GPen(2, Colour(2, 0, 0), 0), new GBrush(Colour(0, 0, 9), 0));
  auto* inner = new GState(999);
  inner->Add(held.Get());
  second->Add(inner);
  const std::vector<XLOperation> ops = Page({Box(first), Box(second)}, {{kColourOutput, 0}});
  std::vector<double> pens;
  for (const XLOperation& op : ops) {
    if (op.code == 0x79) pens.push_back(op.Find(0x0B)->value.numbers[0]);
  }
  EXPECT_EQ(pens, (std::vector<double>{1, 2, 1}));
}

// A bundle that changes only its brush sends only the brush.
TEST_F(KestrinDrawing, OnlyTheChangedAttributeIsSent) {
  std::vector<GCommand*> boxes;
  for (int i = 0; i < 10; ++i) {
    boxes.push_back(Box(Bundle(new GPen(2, Colour(0, 0, 0), 0), new GBrush(Colour(i % 2 ? 255 : 0, 0, 0), 0))));
  }
  Page(boxes, {{kColourOutput, 0}});
  int pens = 0;
  int brushes = 0;
  for (const XLOperation& op : decoded_.operations) {
    pens += op.code == 0x79;
    brushes += op.code == 0x63;
  }
  EXPECT_EQ(pens, 1);
  EXPECT_EQ(brushes, 10);
  EXPECT_EQ(Generator().GetStateWrites(), 11u);
}

// Pens that differ in colour alone send their colour alone: the line style,
// width and colour space the printer holds stay.
TEST_F(KestrinDrawing, PensOfOtherColoursSendOnlyTheirColour) {
  std::vector<GCommand*> boxes;
  for (int i = 0; i < 10; ++i) {
    boxes.push_back(Box(Bundle(new GPen(3, Colour(static_cast<uint8_t>(i * 20), 0, 0), 0),
                               new GBrush(Colour(0, 0, 200), 0))));
  }
  Page(boxes, {{kColourOutput, 0}}, 2);
  std::map<int, int> counts;
  for (const XLOperation& op : decoded_.operations) ++counts[op.code];
  EXPECT_EQ(counts[0x79], 2 * 10);  // pen source
  EXPECT_EQ(counts[0x63], 2 * 1);   // brush source
  EXPECT_EQ(counts[0x70], 2 * 1);   // line dash
  EXPECT_EQ(counts[0x7A], 2 * 1);   // pen width
  EXPECT_EQ(counts[0x6A], 2 * 1);   // colour space
}

// Pass-through data may set anything: the state after it is sent again.
TEST_F(KestrinDrawing, StateIsSentAgainAfterPassThroughData) {
  auto bundle = [] { return Bundle(new GPen(3, Colour(1, 2, 3), 0), new GBrush(Colour(4, 5, 6), 0)); };
  auto ops = Page({Box(bundle()), new GPassThroughCommand("AB", 2, GKestrin::kClassId, 0), Box(bundle())},
                  {{kColourOutput, 0}});
  std::vector<std::string> state;
  for (const XLOperation& op : ops) {
    if (op.code == 0x70 || op.code == 0x7A || op.code == 0x6A || op.code == 0x79 || op.code == 0x63)
      state.push_back(op.Signature().substr(0, 2));
  }
  const std::vector<std::string> once{"70", "7A", "6A", "79", "63"};
  std::vector<std::string> twice(once);
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(state, twice);
}

TEST_F(KestrinDrawing, RasterOperationsAndTransferModes) {
  auto* opaque = new GGraphicBundle();
  opaque->SetRasterOperation(new GRasterOperation(0x88, GRasterOperation::kTernary, 0));
  auto* transparent = Bundle(nullptr, new GBrush(Colour(1, 2, 3), 0));
  transparent->SetRasterOperation(new GRasterOperation(0xAACC, GRasterOperation::kQuaternary, 0));
  auto* ignored = new GGraphicBundle();
  ignored->SetRasterOperation(new GRasterOperation(0x11, GRasterOperation::kNotSpecified, 0));
  auto ops = Page({Box(opaque), Box(transparent), Box(ignored)});
  std::vector<std::string> sig = Signatures(ops);
  std::vector<std::string> expected{"7B 2C:C0", "85", "A1 42:E3", "86",
                                    "6A 03:C0", "63 09:C0", "78 2D:C0", "7C 2D:C0", "7B 2C:C0", "85", "A1 42:E3",
                                    "78 2D:C0", "7C 2D:C0", "86", "78 2D:C0", "7C 2D:C0",
                                    "85", "A1 42:E3", "78 2D:C0", "7C 2D:C0", "86", "78 2D:C0", "7C 2D:C0"};
  ASSERT_EQ(sig, expected);
  EXPECT_EQ(Value(ops[0], 0x2C), 0x88);
  EXPECT_EQ(Value(ops[6], 0x2D), 1);
  EXPECT_EQ(Value(ops[8], 0x2C), 0xCC);
  EXPECT_EQ(Value(ops[11], 0x2D), 0);  // opaque around the paint
  EXPECT_EQ(Value(ops[14], 0x2D), 1);
}

struct StyleCase {
  const char* name;
  GGraphicAttribute* (*make)();
  std::string signature;  // empty: nothing written
  double value;
};

const StyleCase kStyles[] = {
    {"round cap", []() -> GGraphicAttribute* { return new GCap(GCap::kRound, 0); }, "71 47:C0", 1},
    {"square cap", []() -> GGraphicAttribute* { return new GCap(GCap::kSquare, 0); }, "71 47:C0", 2},
    {"butt cap", []() -> GGraphicAttribute* { return new GCap(GCap::kButt, 0); }, "71 47:C0", 0},
    {"other cap", []() -> GGraphicAttribute* { return new GCap(7, 0); }, "", 0},
    {"bevel join", []() -> GGraphicAttribute* { return new GJoint(GJoint::kBevel, 0); }, "72 48:C0", 2},
    {"even-odd fill", []() -> GGraphicAttribute* { return new GFillMode(GFillMode::kEvenOdd, 0); }, "6E 46:C0", 1},
    {"winding fill", []() -> GGraphicAttribute* { return new GFillMode(GFillMode::kNonZeroWinding, 0); },
     "6E 46:C0", 0},
    {"fill not given", []() -> GGraphicAttribute* { return new GFillMode(GFillMode::kNotSpecified, 0); }, "", 0},
};

TEST_F(KestrinDrawing, LineStylesAndFillRules) {
  for (const StyleCase& c : kStyles) {
    SCOPED_TRACE(c.name);
    NewPrinter();
    auto* bundle = new GGraphicBundle();
    bundle->Add(c.make());
    auto ops = Page({Box(bundle)});
    if (c.signature.empty()) {
      EXPECT_EQ(ops.front().code, 0x85);
      continue;
    }
    EXPECT_EQ(ops.front().Signature(), c.signature);
    EXPECT_EQ(ops.front().attributes.front().value.numbers.front(), c.value);
  }
}

TEST_F(KestrinDrawing, MiterLimitIsATruncatedInteger) {
  auto* bundle = new GGraphicBundle();
  bundle->SetJoint(new GMiterJoint(10.75f, 0));
  auto ops = Page({Box(bundle)});
  ASSERT_EQ(Signatures(ops)[0], "73 49:C1");
  EXPECT_EQ(Value(ops[0], 0x49), 10);
  EXPECT_EQ(ops[1].Signature(), "72 48:C0");
  EXPECT_EQ(Value(ops[1], 0x48), 0);
}

// ---- clips ---------------------------------------------------------------------------------

struct ClipCase {
  const char* name;
  int32_t fillRule;
  int32_t region;
  double clipMode;  // -1: no SetClipMode
  double clipRegion;
};

// What the clip encloses is what prints: interior is ClipRegion 0.
TEST_F(KestrinDrawing, ClipRegionAndModeHaveThePublishedMeaning) {
  const ClipCase cases[] = {
      {"interior, winding", GClip::kNonZeroWinding, GClip::kInterior, 0, 0},
      {"exterior, even-odd", GClip::kEvenOdd, GClip::kExterior, 1, 1},
      {"unspecified", GClip::kFillRuleNotSpecified, GClip::kRegionNotSpecified, -1, 0},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.name);
    NewPrinter();
    auto* bundle = new GGraphicBundle();
    bundle->SetClip(new GClipToSingleRectangle(GRect{5, 6, 70, 80}, c.fillRule, c.region, 0));
    auto ops = Page({Box(bundle)});
    size_t i = 0;
    if (c.clipMode >= 0) {
      ASSERT_EQ(ops[i].Signature(), "7F 54:C0");
      EXPECT_EQ(Value(ops[i], 0x54), c.clipMode);
      ++i;
    }
    ASSERT_EQ(ops[i].Signature(), "68 42:E3 53:C0");
    EXPECT_EQ(ops[i].Find(0x42)->value.numbers, (std::vector<double>{5, 6, 70, 80}));
    EXPECT_EQ(Value(ops[i], 0x53), c.clipRegion);
  }
}

TEST_F(KestrinDrawing, ClipsToRectanglesPathsAndPage) {
  auto* two = new GGraphicBundle();
  two->SetClip(new GClipToRectangle(std::vector<GRect>{{0, 0, 10, 10}, {20, 20, 30, 30}}, GClip::kEvenOdd,
                                    GClip::kExterior, 0));
  auto* path = new GPathGraphic(nullptr, 0);
  path->Insert(new GRectangleGraphic(GRect{1, 2, 3, 4}, nullptr, 0));
  auto* byPath = new GGraphicBundle();
  byPath->SetClip(new GClipToPath(path, GClip::kNonZeroWinding, GClip::kInterior, 0));
  auto* page = new GGraphicBundle();
  page->SetClip(new GClipToPage(0));
  auto ops = Page({Box(two), Box(byPath), Box(page)});
  std::vector<std::string> expected{"7F 54:C0", "85", "A1 42:E3", "A1 42:E3", "62 53:C0", "85", "A1 42:E3", "86",
                                    "7F 54:C0", "85", "A1 42:E3", "62 53:C0", "85", "A1 42:E3", "86",
                                    "69",       "85", "A1 42:E3", "86"};
  ASSERT_EQ(Signatures(ops), expected);
  EXPECT_EQ(Value(ops[4], 0x53), 1);   // exterior
  EXPECT_EQ(Value(ops[11], 0x53), 0);  // interior
}

// ---- transform, level values, scan lines ---------------------------------------------------

TEST_F(KestrinDrawing, TransformInsideAPageOnly) {
  GTransformAttribute outside(90, {10, 20}, {2.0f, 0.5f});
  Install();
  EXPECT_EQ(Generator().SetTransform(outside), 0);
  EXPECT_TRUE(Port().bytes.empty());

  NewPrinter();
  auto* bundle = new GGraphicBundle();
  bundle->Add(new GTransformAttribute(450, {10, 20}, {2.0f, 0.5f}));
  auto ops = Page({Box(bundle)});
  std::vector<std::string> expected{"74", "75 2A:D3", "76 29:C3", "77 2B:D5", "85", "A1 42:E3", "86"};
  ASSERT_EQ(Signatures(ops), expected);
  EXPECT_EQ(Value(ops[2], 0x29), 90);
  EXPECT_EQ(ops[3].Find(0x2B)->value.numbers, (std::vector<double>{2.0, 0.5}));
}

TEST_F(KestrinDrawing, LevelValuesOfTheMixes) {
  Install();
  const uint16_t expected[16] = {204, 1, 2, 3, 84, 221, 86, 87, 168, 169, 170, 171, 252, 253, 252, 51};
  for (uint16_t mix = 1; mix <= 16; ++mix) EXPECT_EQ(Generator().LevelValue(mix), expected[mix - 1]) << mix;
  EXPECT_EQ(Generator().LevelValue(17), 204);
  EXPECT_EQ(Generator().LevelValue(0), 51);
}

TEST_F(KestrinDrawing, ScanLinesCarryRunsFromThePreviousEnd) {
  Install();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(ErrorCode(Send(NewPage(A4()))), 0);
  GCountedPtr begin(new GRectangleGraphic(GRect{}, nullptr, 0));
  GCountedPtr line(new PointShape({{0, 40}, {10, 20}, {30, 35}}));
  GCountedPtr single(new PointShape({{0, 41}}));
  GKestrin& k = Generator();
  EXPECT_EQ(k.BeginScanLines(*begin.As<GGraphic>()), 0);
  EXPECT_EQ(k.DrawScanLines(*line.As<GShapeGraphic>()), 0);
  EXPECT_EQ(k.DrawScanLines(*single.As<GShapeGraphic>()), 0);
  EXPECT_EQ(k.EndScanLines(*begin.As<GGraphic>()), 0);
  ASSERT_EQ(ErrorCode(Send(new GPageEnd())), 0);
  ASSERT_EQ(End(), 0);
  // BeginScan; ScanLineRel with the header 3, start 10, line 40, 2 pairs of
  // type 2, then (10, 10) and (10, 5); EndScan.
  const Bytes expected = Hex("B6 B9 FB 10 03 0A 00 28 00 02 00 02 0A 00 0A 00 0A 00 05 00 B8");
  const Bytes& bytes = Port().bytes;
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), expected.begin(), expected.end()), bytes.end())
      << xltest::ToHex(bytes);
  EXPECT_TRUE(xltest::XLTokenize(bytes).ok);
}

// The kernel device's poly-lines and Bezier-to runs: a poly-line starts at
// its start point; the "to" forms continue from the current point without
// NewPath, and write nothing at all without points.
TEST_F(KestrinDrawing, PolyLinesAndContinuedRuns) {
  Install();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(ErrorCode(Send(NewPage(A4()))), 0);
  GKestrin& k = Generator();
  GCountedPtr line(new PointShape({{110, 100}, {120, 100}}));
  line.As<GShapeGraphic>()->SetStartPoint(GPoint{100, 100});
  GCountedPtr lineTo(new PointShape({{130, 90}}));
  GCountedPtr curveTo(new PointShape({{140, 90}, {150, 100}, {160, 90}, {170, 90}}));
  GCountedPtr none(new PointShape({}));
  XLFlushStream(k.Stream());
  const size_t before = Port().bytes.size();
  EXPECT_EQ(k.DrawPolyLineToShape(*none.As<GShapeGraphic>()), 0);
  EXPECT_EQ(k.DrawPolyBezierToShape(*none.As<GShapeGraphic>()), 0);
  XLFlushStream(k.Stream());
  EXPECT_EQ(Port().bytes.size(), before);
  EXPECT_EQ(k.DrawPolyLineShape(*line.As<GShapeGraphic>()), 0);
  EXPECT_EQ(k.DrawPolyLineToShape(*lineTo.As<GShapeGraphic>()), 0);
  EXPECT_EQ(k.DrawPolyBezierToShape(*curveTo.As<GShapeGraphic>()), 0);
  EXPECT_EQ(k.GetCurrentX(), 160);
  ASSERT_EQ(ErrorCode(Send(new GPageEnd())), 0);
  ASSERT_EQ(End(), 0);
  xltest::XLDecoded d = xltest::XLTokenize(Port().bytes);
  ASSERT_TRUE(d.ok) << d.error;
  std::vector<std::string> sig;
  std::vector<uint8_t> data;
  for (const XLOperation& op : d.operations) {
    if ((op.code < 0x84 || op.code > 0xA3) && op.code != 0x6B) continue;
    sig.push_back(op.Signature());
    data.insert(data.end(), op.data.begin(), op.data.end());
  }
  // Line: (10,0) (10,0) from the start point; line-to: (10,-10), one point
  // and so an EndPoint attribute; curve-to: one segment (10,0) (20,10)
  // (30,0) in bytes, the fourth point ignored.
  EXPECT_EQ(sig, (std::vector<std::string>{"85", "6B 4C:D3", "9D 4D:C1 50:C0", "86", "9D 45:D3", "86",
                                           "95 4D:C1 50:C0", "86"}));
  EXPECT_EQ(xltest::ToHex(data), "0A 00 0A 00 0A 00 14 0A 1E 00");
  const XLOperation* step = nullptr;
  for (const XLOperation& op : d.operations)
    if (op.code == 0x9D && Value(op, 0x4D) < 0) step = &op;
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(Value(*step, 0x45, 0), 10);
  EXPECT_EQ(Value(*step, 0x45, 1), -10);
}

// Colour map and halftone go out as vendor operators with the byte the
// model's option table gives.
TEST_F(KestrinDrawing, ColourMapAndHalftoneAreResolved) {
  Install(nullptr, [](GConfiguration& c) {
    auto* map = new MAssociationList(GColorMap::kTableId);
    map->Add(Pair(15, new GValueAttribute(3, 0)));
    c.Insert(map);
    auto* halftone = new MAssociationList(GHalftone::kTableId);
    halftone->Add(Pair(40, new GValueAttribute(6, 0)));
    c.Insert(halftone);
  });
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(ErrorCode(Send(NewPage(A4()))), 0);
  auto* bundle = new GGraphicBundle();
  bundle->Add(new GColorMap(15, 0));
  bundle->Add(new GHalftone(40, 0));
  ASSERT_EQ(ErrorCode(Send(Box(bundle))), 0);
  ASSERT_EQ(ErrorCode(Send(new GPageEnd())), 0);
  ASSERT_EQ(End(), 0);
  xltest::XLDecoded d = xltest::XLTokenize(Port().bytes);
  ASSERT_TRUE(d.ok) << d.error;
  std::vector<std::pair<double, double>> vendor;
  for (const XLOperation& op : d.operations)
    if (op.code == 0x46) vendor.emplace_back(Value(op, 0x91), Value(op, 0x93));
  EXPECT_EQ(vendor, (std::vector<std::pair<double, double>>{{0x71761001, 3}, {0x71761002, 6}}));
}

}  // namespace
