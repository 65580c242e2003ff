// GL/2 vector output of the PCL 5e generator: figures, polygon mode, the
// polygon kept in the printer, rectangles, arcs as Bezier curves, scan
// lines, pens, clips. What a page draws is read back with the test-side
// tokenizer and compared command by command (PE data decoded to points).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/brush.h"
#include "pipeline/clip.h"
#include "pipeline/graphic.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/pen.h"
#include "pipeline/shapegraphic.h"
#include "pipeline/transform.h"
#include "tests/pdl/pcl5e/pcl5echain.h"

namespace pcl5test {
namespace pcl5edraw_test {
namespace {

GPointList Points(const std::vector<GPoint>& points) {
  return GPointList{1, nullptr, points.data(), static_cast<uint32_t>(points.size())};
}

GColorPaint* Colour(uint8_t r, uint8_t g, uint8_t b) { return new GColorPaint(new GRGBColor(r, g, b)); }

void Brush(GPcl5e& g, uint8_t r, uint8_t gr, uint8_t b) {
  GBrush brush(Colour(r, gr, b), 0);
  EXPECT_EQ(g.SetBrush(brush), 0);
}
void Pen(GPcl5e& g, int16_t width = 1) {
  GPen pen(width, Colour(0, 0, 0), 0);
  EXPECT_EQ(g.SetPen(pen), 0);
}
void NoPen(GPcl5e& g) {
  GNoPen none(0);
  EXPECT_EQ(g.SetNoPen(none), 0);
}

GCountedPtr BoxShape(GRect box, GPoint start, GPoint end, int32_t direction) {
  GCountedPtr shape(new GRectangleGraphic(box, nullptr, 0));
  auto* s = shape.As<GShapeGraphic>();
  s->SetStartPoint(start);
  s->SetEndPoint(end);
  s->SetArcDirection(direction);
  return shape;
}

// A shape whose points are taken as given (scan lines).
class PointShape : public GShapeGraphic {
 public:
  explicit PointShape(const std::vector<GPoint>& points) : GShapeGraphic(Points(points), nullptr, 0) {}
  uint16_t Execute(GPeripheral& peripheral) override { return peripheral.DrawScanLines(*this); }
};

// The GL/2 set-up of a page at 600 dpi with a 4-dot dither cell.
const std::vector<std::string> kSetUp = {"%B", "SC0,1.6934,0,-1.6934,2", "RO0", "IR0,100,0,100", "WU", "AC4,4",
                                         "SP1", "PW0", "TD1", "IW"};

std::vector<std::string> After(const std::vector<std::string>& all, size_t n) {
  return n <= all.size() ? std::vector<std::string>(all.begin() + static_cast<long>(n), all.end())
                         : std::vector<std::string>{};
}

class Pcl5eDrawing : public Pcl5eChain {};

TEST_F(Pcl5eDrawing, BrushOnlyRectangleIsOneRectangleFill) {
  const std::string out = Drawn([](GPcl5e& g) {
    Brush(g, 0, 0, 0);
    GRectangleGraphic r(GRect{10, 20, 300, 400}, nullptr, 0);
    EXPECT_EQ(g.DrawRectangle(r), 0);
  });
  const std::vector<std::string> commands = ParsePcl5(out).Commands();
  std::vector<std::string> want = kSetUp;
  for (const char* c : {"FT10,100", "CF2", "TR0", "PU10,20", "RQ290,380"}) want.emplace_back(c);
  EXPECT_EQ(commands, want);
  // Without the rectangle-fill capability it is a relative rectangle, which
  // replaces the printer's polygon.
  ChainOptions plain;
  plain.capabilities = {};
  const std::string rr = Drawn(
      [](GPcl5e& g) {
        Brush(g, 0, 0, 0);
        GRectangleGraphic r(GRect{10, 20, 300, 400}, nullptr, 0);
        EXPECT_EQ(g.DrawRectangle(r), 0);
      },
      {}, plain);
  EXPECT_EQ(After(ParsePcl5(rr).Commands(), kSetUp.size() + 3),
            (std::vector<std::string>{"PU10,20", "RR290,380.0"}));
}

TEST_F(Pcl5eDrawing, OutlinedRectangleIsAPolygonFilledAndEdged) {
  const std::string out = Drawn([](GPcl5e& g) {
    Brush(g, 0, 0, 0);
    Pen(g);
    GRectangleGraphic r(GRect{10, 20, 300, 400}, nullptr, 0);
    EXPECT_EQ(g.DrawRectangle(r), 0);
  });
  const Pcl5Parse parse = ParsePcl5(out);
  ASSERT_TRUE(parse.Ok()) << parse.ErrorText();
  const size_t move = parse.FindGl2("PE");
  ASSERT_LT(move, parse.tokens.size());
  const auto start = DecodePolylineEncoded(parse.tokens[move].params);
  ASSERT_EQ(start.points.size(), 1u);
  EXPECT_TRUE(start.points[0].penUp && start.points[0].absolute);
  EXPECT_EQ(start.points[0].x, 10);
  EXPECT_EQ(start.points[0].y, 20);
  EXPECT_EQ(parse.tokens[move + 1].Text(), "PM0");
  const auto sides = DecodePolylineEncoded(parse.tokens[move + 2].params);
  ASSERT_EQ(sides.points.size(), 4u);
  const double want[4][2] = {{290, 0}, {0, 380}, {-290, 0}, {0, -380}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(sides.points[static_cast<size_t>(i)].x, want[i][0]);
    EXPECT_EQ(sides.points[static_cast<size_t>(i)].y, want[i][1]);
  }
  EXPECT_EQ(parse.tokens[move + 3].Text(), "PM2");
  const size_t fill = parse.Find("FP0", move);
  const size_t edge = parse.Find("EP", move);
  EXPECT_LT(fill, edge);
  EXPECT_LT(edge, parse.tokens.size());
}

// A filled path of three figures (a ring's outline and hole, and a bar)
// collects them all in one polygon buffer: PM0 once, PM1 between the
// figures, PM2 at the end, then one fill by the path's rule.
TEST_F(Pcl5eDrawing, FiguresOfAFilledPathShareOnePolygon) {
  for (int32_t rule : {0, 1}) {
    const std::string out = Drawn([&](GPcl5e& g) {
      Brush(g, 0, 0, 0);
      NoPen(g);
      GFillMode mode(rule == 0 ? GFillMode::kEvenOdd : GFillMode::kNonZeroWinding, 0);
      EXPECT_EQ(g.SetFillMode(mode), 0);
      GCountedPtr path(new GPathGraphic(nullptr, 0));
      const std::vector<std::vector<GPoint>> figures = {{{100, 100}, {500, 100}, {500, 500}, {100, 500}},
                                                        {{200, 200}, {400, 200}, {400, 400}, {200, 400}},
                                                        {{600, 100}, {700, 100}, {700, 500}, {600, 500}}};
      for (const auto& figure : figures) path.As<GPathGraphic>()->Insert(new GPolygonGraphic(Points(figure), nullptr, 0));
      EXPECT_EQ(g.DrawPath(*path.As<GPathGraphic>()), 0);
    });
    const Pcl5Parse parse = ParsePcl5(out);
    ASSERT_TRUE(parse.Ok()) << parse.ErrorText();
    EXPECT_EQ(parse.Count("PM0"), 1u) << out;
    EXPECT_EQ(parse.Count("PM1"), 2u) << out;
    EXPECT_EQ(parse.Count("PM2"), 1u) << out;
    EXPECT_EQ(parse.Count(rule == 0 ? "FP0" : "FP1"), 1u) << out;
    EXPECT_LT(parse.Find("PM0"), parse.Find("PM1"));
    EXPECT_LT(parse.Find("PM2"), parse.Find(rule == 0 ? "FP0" : "FP1"));
  }
}

TEST_F(Pcl5eDrawing, SamePolygonTwiceIsSentOnce) {
  const std::vector<GPoint> points = {{100, 100}, {400, 100}, {250, 300}, {100, 100}};
  const std::string out = Drawn([&](GPcl5e& g) {
    Pen(g);
    GPolygonGraphic p(Points(points), nullptr, 0);
    EXPECT_EQ(g.DrawPolygon(p), 0);
    EXPECT_TRUE(g.HasCachedPolygon());
    EXPECT_EQ(g.DrawPolygon(p), 0);
  });
  const Pcl5Parse parse = ParsePcl5(out);
  ASSERT_TRUE(parse.Ok()) << parse.ErrorText();
  EXPECT_EQ(parse.Count("PM0"), 1u);
  EXPECT_EQ(parse.Count("EP"), 2u);
  // The second time nothing but the edge follows the first one's end.
  const size_t first = parse.Find("EP");
  EXPECT_EQ(parse.tokens[first + 1].Text(), "EP");
  // The polygon's points, relative: the first difference is 0, the last
  // one returns to the start.
  const size_t body = parse.Find("PM0") + 1;
  const auto decoded = DecodePolylineEncoded(parse.tokens[body].params);
  ASSERT_EQ(decoded.points.size(), 5u);
  EXPECT_EQ(decoded.points[0].x, 0);
  EXPECT_EQ(decoded.points[1].x, 300);
  EXPECT_EQ(decoded.points[2].x, -150);
  EXPECT_EQ(decoded.points[2].y, 200);
}

TEST_F(Pcl5eDrawing, ScanLinesDropTheKeptPolygon) {
  const std::vector<GPoint> points = {{100, 100}, {400, 100}, {250, 300}, {100, 100}};
  const std::string out = Drawn([&](GPcl5e& g) {
    Pen(g);
    Brush(g, 0, 0, 0);
    NoPen(g);
    GPolygonGraphic p(Points(points), nullptr, 0);
    Pen(g);
    EXPECT_EQ(g.DrawPolygon(p), 0);
    PointShape lines({{0, 50}, {10, 60}, {100, 120}});
    EXPECT_EQ(g.BeginScanLines(lines), 0);
    EXPECT_EQ(g.DrawScanLines(lines), 0);
    EXPECT_EQ(g.EndScanLines(lines), 0);
    EXPECT_FALSE(g.HasCachedPolygon());
    EXPECT_EQ(g.DrawPolygon(p), 0);
  });
  const Pcl5Parse parse = ParsePcl5(out);
  ASSERT_TRUE(parse.Ok()) << parse.ErrorText();
  // The spans: 1.9 units high at scale 1.
  EXPECT_EQ(parse.Count("RR50,1.9"), 1u) << out;
  EXPECT_EQ(parse.Count("RR20,1.9"), 1u);
  // The polygon is sent again after the spans replaced it.
  EXPECT_EQ(parse.Count("PM0"), 2u);
}

TEST_F(Pcl5eDrawing, PenWidthFollowsTheResolution) {
  struct Case {
    int16_t dpi;
    int16_t width;
    const char* expected;
  } cases[] = {
      {600, 0, "PW0.085"}, {600, 1, "PW0.085"}, {600, 23, "PW1.017"},
      {300, 11, "PW1.017"}, {1200, 47, "PW1.017"},
  };
  for (const Case& c : cases) {
    NewPrinter();
    ChainOptions options;
    options.matrix = false;
    Install(options);
    auto* start = NewStart();
    auto* resolution = new GAttributeComposite(249);
    resolution->Insert(new GValueAttribute(c.dpi, 323));
    resolution->Insert(new GValueAttribute(c.dpi, 324));
    start->GetAttributes()->Add(resolution);
    ASSERT_EQ(ErrorCode(Send(start)), 0);
    ASSERT_EQ(BeginPage(A4("", c.dpi)), 0);
    Pen(Generator(), c.width);
    GPolygonGraphic p(Points({{10, 10}, {100, 10}, {50, 50}}), nullptr, 0);
    EXPECT_EQ(Generator().DrawPolygon(p), 0);
    ASSERT_EQ(EndPage(), 0);
    ASSERT_EQ(End(), 0);
    const Pcl5Parse parse = ParsePcl5(Out());
    ASSERT_TRUE(parse.Ok()) << parse.ErrorText();
    EXPECT_EQ(parse.Count(c.expected), 1u) << c.dpi << " dpi, width " << c.width << "\n" << Out();
  }
}

TEST_F(Pcl5eDrawing, ArcsAreBezierSegments) {
  // A quarter arc, counter-clockwise from 3 o'clock to 12 o'clock: one
  // segment with control factor (4/3) tan(22.5 degrees).
  std::string out = Drawn([](GPcl5e& g) {
    Pen(g);
    GCountedPtr a = BoxShape(GRect{0, 0, 200, 200}, {200, 100}, {100, 0}, 1);
    EXPECT_EQ(g.DrawArcPath(*a.As<GShapeGraphic>()), 0);
  });
  Pcl5Parse parse = ParsePcl5(out);
  ASSERT_TRUE(parse.Ok()) << parse.ErrorText();
  EXPECT_LT(parse.Find("PU200,100"), parse.Find("BZ200,45,155,0,100,0"));
  EXPECT_LT(parse.Find("BZ200,45,155,0,100,0"), parse.tokens.size()) << out;
  // A full ellipse: four segments, 13 points, ending where it started.
  out = Drawn([](GPcl5e& g) {
    Pen(g);
    GCountedPtr e = BoxShape(GRect{0, 0, 400, 200}, {}, {}, 2);
    EXPECT_EQ(g.DrawEllipseShape(*e.As<GShapeGraphic>()), 0);
  });
  parse = ParsePcl5(out);
  ASSERT_TRUE(parse.Ok()) << parse.ErrorText();
  const size_t up = parse.Find("PU200,0");
  ASSERT_LT(up, parse.tokens.size()) << out;
  const size_t curve = parse.FindGl2("BZ", up);
  ASSERT_LT(curve, parse.tokens.size());
  const std::vector<double> numbers = parse.tokens[curve].Numbers();
  ASSERT_EQ(numbers.size(), 24u);
  EXPECT_EQ(numbers[22], 200);
  EXPECT_EQ(numbers[23], 0);
  EXPECT_EQ(parse.Count("PM0"), 1u);
}

TEST_F(Pcl5eDrawing, PageTransformInPageCoordinates) {
  struct Case {
    int16_t angle;
    int32_t tx;
    int32_t ty;
  } cases[] = {
      // A4 at 600 dpi: origin (100, 100), imageable 4760 x 6816, paper 7016
      // high; the printer's logical page, registered onto the origin, is
      // 4960 less 142 dots (71/300 inch) at either side wide: 4676.
      {0, 30, 40},
      {90, 7016 + 100 - 40 + 1, 30 - 100},
      {180, 200 + 4676 - 30, 7016 - 40},
      {270, 100 + 40, 100 + 4676 - 30},
  };
  for (const Case& c : cases) {
    NewPrinter();
    Install();
    ASSERT_EQ(Start(), 0);
    GPageStart* page = NewPage(A4());
    page->GetAttributes()->Add(new GTransformAttribute(c.angle, {30, 40}, {GReal(2), GReal(0)}));
    ASSERT_EQ(ErrorCode(Send(page)), 0);
    const GPcl5e::PageTransform t = Generator().GetPageTransform();
    EXPECT_EQ(t.angle, c.angle);
    EXPECT_EQ(t.sx, 2.0);
    EXPECT_EQ(t.sy, 1.0);
    EXPECT_EQ(t.tx, c.tx) << c.angle;
    EXPECT_EQ(t.ty, c.ty) << c.angle;
    EXPECT_EQ(Generator().ScaleToUser(10, 10), (std::pair<int32_t, int32_t>{20, 10}));
    ASSERT_EQ(EndPage(), 0);
    ASSERT_EQ(End(), 0);
  }
}

TEST_F(Pcl5eDrawing, StrokeWithoutAPenDrawsNothing) {
  const std::string out = Drawn([](GPcl5e& g) {
    GBrush brush(Colour(0, 0, 0), 0);
    EXPECT_EQ(g.SetBrush(brush), 0);
    GCountedPtr a = BoxShape(GRect{0, 0, 200, 200}, {200, 100}, {100, 0}, 1);
    EXPECT_EQ(g.DrawArcPath(*a.As<GShapeGraphic>()), 0);
  });
  EXPECT_EQ(out, "");
}

TEST_F(Pcl5eDrawing, IntegerTrigonometry) {
  EXPECT_EQ(Pcl5eAngleOf(10, 0), 0);
  EXPECT_EQ(Pcl5eAngleOf(0, -10), 900);
  EXPECT_EQ(Pcl5eAngleOf(-10, 0), 1800);
  EXPECT_EQ(Pcl5eAngleOf(0, 10), 2700);
  EXPECT_EQ(Pcl5eAngleOf(0, 0), 0);
  EXPECT_EQ(Pcl5eAngleOf(10, -10), 450);
  EXPECT_EQ(Pcl5eAngleOf(-10, 10), 2250);
  EXPECT_EQ(Pcl5eSin(900), 32768);
  EXPECT_EQ(Pcl5eSin(0), 0);
  EXPECT_EQ(Pcl5eSin(2700), -32768);
  EXPECT_EQ(Pcl5eCos(0), 32768);
  EXPECT_EQ(Pcl5eSin(-900), -32768);
  // (4/3) tan(22.5 degrees) in units of 1/5000.
  EXPECT_EQ(Pcl5eSin(225) * 20000 / Pcl5eCos(225) / 3, 2761);
}

TEST_F(Pcl5eDrawing, ClipWindowPenStyleAndDashes) {
  const std::string out = Drawn([](GPcl5e& g) {
    Pen(g);
    GClipToSingleRectangle clip(GRect{10, 20, 300, 400}, 0, 1, 0);
    EXPECT_EQ(g.SetClipToSingleRectangle(clip), 0);
    GCap cap(GCap::kRound, 0);
    EXPECT_EQ(g.SetCap(cap), 0);
    GJoint joint(GJoint::kBevel, 0);
    EXPECT_EQ(g.SetJoint(joint), 0);
    auto dashes = std::make_unique<int16_t[]>(2);
    dashes[0] = 30;
    dashes[1] = 10;
    GDashedPen dashed(std::move(dashes), 2, 1, Colour(0, 0, 0), 0, 0);
    EXPECT_EQ(g.SetDashedPen(dashed), 0);
    GPolygonGraphic p(Points({{10, 10}, {100, 10}, {50, 50}}), nullptr, 0);
    EXPECT_EQ(g.DrawPolygon(p), 0);
    GPen solid(1, Colour(0, 0, 0), 0);
    EXPECT_EQ(g.SetPen(solid), 0);
  });
  const Pcl5Parse parse = ParsePcl5(out);
  ASSERT_TRUE(parse.Ok()) << parse.ErrorText();
  for (const char* c : {"LA1,4", "LA2,5", "UL1,30,10", "LT1,1.69,1", "IW9,19,300,400", "LT"})
    EXPECT_EQ(parse.Count(c), 1u) << c << "\n" << out;
  EXPECT_LT(parse.Find("IW9,19,300,400"), parse.Find("PM0"));
}

// The page transform becomes the GL/2 scaling: the factor in plotter units
// (1/1016 inch) per user unit to six decimals, the origin to three, each to
// the nearest (cut to four decimals and whole units, a scaled cell's far
// edges moved by a dot or two).
TEST_F(Pcl5eDrawing, TransformSetsTheGl2Scaling) {
  struct Case {
    double scale;
    const char* sc;
    int16_t x = 100, y = 100;  // the page's place
  };
  const Case cases[] = {
      {1.0, "SC0.000,1.693333,0.000,-1.693333,2"},
      // 0.5 x 1016 / 600 = 0.8466667.
      {0.5, "SC0.000,0.846667,0.000,-0.846667,2"},
      // 0.623725 x 1016 / 600 = 1.0561743.
      {0.623725, "SC0.000,1.056174,0.000,-1.056174,2"},
      // The origin in user units, from the printable area's corner (100, 100):
      // 60 / 0.6 = 100, 83 / 0.6 = 138.3333.
      {0.6, "SC100.000,1.016000,138.333,-1.016000,2", 40, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    const std::string out = Drawn([&](GPcl5e& g) {
      GTransformAttribute transform(0, {c.x, c.y}, {GReal(c.scale), GReal(c.scale)});
      EXPECT_EQ(g.SetTransform(transform), 0);
    });
    // The anchor corner again after the scaling, in its units.
    const std::vector<std::string> want = {"&a0P", "%B", "WU", "AC4,4", "SP1", "PW0", "TD1", "IW", c.sc, "RO0",
                                           "IR0,100,0,100", "AC4,4"};
    EXPECT_EQ(ParsePcl5(out).Commands(), want);
  }
}

// GL/2's scaling does not scale a dash pattern's length, which goes in
// millimetres: on a page the transform scales (a cell of several pages a
// sheet) the length is the scaled one. Dashes of 30 and 10 pixels at 600
// dpi: 40 x scale / 600 x 25.4 millimetres.
TEST_F(Pcl5eDrawing, DashesScaleWithThePage) {
  struct Case {
    double scale;
    const char* pattern;
  };
  const Case cases[] = {
      {1.0, "LT1,1.69,1"},    // 1.6933
      {0.5, "LT1,0.85,1"},    // 0.8467
      {0.25, "LT1,0.42,1"},   // 0.4233: 16 pages a sheet
      {0.3333, "LT1,0.56,1"}, // 0.5644: 9 a sheet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    const std::string out = Drawn([&](GPcl5e& g) {
      GTransformAttribute transform(0, {100, 100}, {GReal(c.scale), GReal(c.scale)});
      EXPECT_EQ(g.SetTransform(transform), 0);
      auto dashes = std::make_unique<int16_t[]>(2);
      dashes[0] = 30;
      dashes[1] = 10;
      GDashedPen dashed(std::move(dashes), 2, 1, Colour(0, 0, 0), 0, 0);
      EXPECT_EQ(g.SetDashedPen(dashed), 0);
    });
    const Pcl5Parse parse = ParsePcl5(out);
    ASSERT_TRUE(parse.Ok()) << parse.ErrorText();
    EXPECT_EQ(parse.Count("UL1,30,10"), 1u) << out;
    EXPECT_EQ(parse.Count(c.pattern), 1u) << out;
  }
}

}  // namespace
}  // namespace pcl5edraw_test
}  // namespace pcl5test
