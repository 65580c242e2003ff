// The drawing and graphic-state output of the PostScript generator: every
// figure, path, scan line, pen, brush, line style, fill rule, clip and raster
// operation as the procset calls it is written with. The expected text is
// spelled out from the procedure table (operands in order, then the
// procedure), one call to a line, lower-case operand setters sharing the
// line of the call they serve.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/brush.h"
#include "pipeline/clip.h"
#include "pipeline/graphic.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/pen.h"
#include "pipeline/shapegraphic.h"
#include "tests/pdl/postscript/pschain.h"

namespace pstest {
namespace psdraw_test {
namespace {

// A shape whose points are taken as given (scan lines, poly-lines).
class PointShape : public GShapeGraphic {
 public:
  // The list passed to the base is a pointer into the caller's vector plus a count; an empty
  // vector gives a count of 0, which the poly-line-to case without points relies on.
  explicit PointShape(const std::vector<GPoint>& points)
      : GShapeGraphic(GPointList{1, nullptr, points.data(), static_cast<uint32_t>(points.size())}, nullptr, 0) {}
  // Executing the shape means drawing it as scan lines. The poly-line and Bezier cases bypass this
  // by calling the generator's method directly.
  uint16_t Execute(GPeripheral& peripheral) override { return peripheral.DrawScanLines(*this); }
};

// The result points into the argument's storage. With a braced list that temporary lasts only to
// the end of the full expression, so pass the result straight to a constructor and do not keep it
// in a variable.
GPointList Points(const std::vector<GPoint>& points) {
  return GPointList{1, nullptr, points.data(), static_cast<uint32_t>(points.size())};
}

// Each call makes new objects, so no two pens or brushes in these tests are given the same paint.
GColorPaint* Colour(uint8_t r, uint8_t g, uint8_t b) { return new GColorPaint(new GRGBColor(r, g, b)); }

// A shape given by a box with start and end point and direction, as the
// kernel device makes arcs, chords and pies.
GCountedPtr BoxShape(GRect box, GPoint start, GPoint end, int32_t direction) {
  // The rectangle graphic only carries the box, the points and the direction. Which figure comes
  // out depends on the generator method it is passed to: one such shape is drawn below first as a
  // chord, then as a pie.
  GCountedPtr shape(new GRectangleGraphic(box, nullptr, 0));
  auto* s = shape.As<GShapeGraphic>();
  s->SetStartPoint(start);
  s->SetEndPoint(end);
  s->SetArcDirection(direction);
  return shape;
}

// Each drawing case gets its own job and page through Drawn, and is compared with exactly the
// bytes it wrote.
class PostScriptDrawing : public PostScriptChain {
 protected:
  // Starts a job and a page; what `draw` then writes is the answer.
  std::string Drawn(const std::function<void(GPostScript&)>& draw, const Values& job = {}) {
    // The generator leaves out state it has already written, so cases must not share a job. With a
    // new start each time, the order of the table entries has no effect on their expected text.
    NewPrinter();
    Install();
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns a string.
    EXPECT_EQ(Start(job), 0);
    EXPECT_EQ(BeginPage(A4()), 0);
    GPSWriter& w = Generator().Writer();
    // Emptying the buffer here keeps the text of the job and page start out of the answer.
    w.Flush();
    draw(Generator());
    // The bytes are copied before the page and job end, so nothing those steps write gets in. The
    // length comes from Used() because the output can contain NUL bytes, as scan lines do.
    std::string out(reinterpret_cast<const char*>(w.Buffer()), w.Used());
    EXPECT_EQ(EndPage(), 0);
    EXPECT_EQ(End(), 0);
    return out;
  }
};

// ---- figures -------------------------------------------------------------------------

struct FigureCase {
  const char* name;
  std::function<void(GPostScript&)> draw;
  // Compared as a C string, so it ends at the first NUL; output with NUL bytes needs a std::string
  // with an explicit length.
  const char* expected;
};

TEST_F(PostScriptDrawing, FiguresWriteTheirProcedures) {
  const FigureCase cases[] = {
      {"rectangle paints itself",
       [](GPostScript& g) {
         // Edges become width and height followed by the corner: 300 - 10 = 290, 400 - 20 = 380,
         // then 10 20.
         GRectangleGraphic r(GRect{10, 20, 300, 400}, nullptr, 0);
         EXPECT_EQ(g.DrawRectangle(r), 0);
       },
       "O\r\n290 380 10 20 B\r\n"},
      {"rectangle inside a path only adds to it",
       [](GPostScript& g) {
         GRectangleGraphic r(GRect{10, 20, 300, 400}, nullptr, 0);
         // A depth above 0 means an enclosing path is being collected: the leading O disappears
         // and BP replaces B. The depth goes back to 0 before the page ends.
         g.SetPathDepth(1);
         EXPECT_EQ(g.DrawRectangle(r), 0);
         g.SetPathDepth(0);
       },
       "290 380 10 20 BP\r\n"},
      {"ellipse",
       [](GPostScript& g) {
         GCountedPtr e = BoxShape(GRect{0, 0, 200, 100}, {}, {}, 0);
         EXPECT_EQ(g.DrawEllipseShape(*e.As<GShapeGraphic>()), 0);
       },
       "O\r\n0 0 200 100 b D\r\nP\r\n"},
      {"arc with its direction",
       [](GPostScript& g) {
         // Start (200, 50) and end (100, 0) go out in that order, after the direction's own
         // setter, "2 a".
         GCountedPtr a = BoxShape(GRect{0, 0, 200, 100}, {200, 50}, {100, 0}, 2);
         EXPECT_EQ(g.DrawArcPath(*a.As<GShapeGraphic>()), 0);
       },
       "O\r\n2 a 200 50 100 0 0 0 200 100 b A\r\nP\r\n"},
      {"chord of direction 0 goes from the end to the start",
       [](GPostScript& g) {
         // The same points as the arc, but swapped: the end (100, 0) is written first. Direction 0
         // is expressed by this order, so no direction setter appears.
         GCountedPtr c = BoxShape(GRect{0, 0, 200, 100}, {200, 50}, {100, 0}, 0);
         EXPECT_EQ(g.DrawChordPath(*c.As<GShapeGraphic>()), 0);
       },
       "O\r\n100 0 200 50 0 0 200 100 b C\r\nP\r\n"},
      {"pie of direction 1 goes from the start to the end",
       [](GPostScript& g) {
         GCountedPtr p = BoxShape(GRect{0, 0, 200, 100}, {200, 50}, {100, 0}, 1);
         EXPECT_EQ(g.DrawPiePath(*p.As<GShapeGraphic>()), 0);
       },
       "O\r\n200 50 100 0 0 0 200 100 b AA\r\nP\r\n"},
      {"a chord after an arc of direction 0 sets the direction back",
       [](GPostScript& g) {
         // The arc leaves direction 0 in the printer. The chord needs 1 there, so it writes "1 a"
         // first; the pie that follows finds 1 already set and writes no setter.
         GCountedPtr a = BoxShape(GRect{0, 0, 200, 100}, {200, 50}, {100, 0}, 0);
         GCountedPtr c = BoxShape(GRect{0, 0, 200, 100}, {200, 50}, {100, 0}, 1);
         EXPECT_EQ(g.DrawArcPath(*a.As<GShapeGraphic>()), 0);
         EXPECT_EQ(g.DrawChordPath(*c.As<GShapeGraphic>()), 0);
         EXPECT_EQ(g.DrawPiePath(*c.As<GShapeGraphic>()), 0);
       },
       "O\r\n0 a 200 50 100 0 0 0 200 100 b A\r\nP\r\n"
       "O\r\n1 a 200 50 100 0 0 0 200 100 b C\r\nP\r\n"
       "O\r\n200 50 100 0 0 0 200 100 b AA\r\nP\r\n"},
      {"round rectangle",
       [](GPostScript& g) {
         GCountedPtr r = BoxShape(GRect{0, 0, 200, 100}, {}, {}, 0);
         // The corner size has its own setter, "20 30 d", placed between the box and the
         // procedure.
         r.As<GShapeGraphic>()->SetCornerSize({20, 30});
         EXPECT_EQ(g.DrawRoundRectangle(*r.As<GShapeGraphic>()), 0);
       },
       "O\r\n0 0 200 100 b 20 30 d AB\r\nP\r\n"},
      {"polygon from the last point put in front, closed",
       [](GPostScript& g) {
         // Three points become four: (120, 100) is both the starting point for Q and the first
         // entry of the list, then appears again at its end. N closes the figure.
         GPolygonGraphic p(Points({{100, 100}, {110, 105}, {120, 100}}), nullptr, 0);
         EXPECT_EQ(g.DrawPolygon(p), 0);
       },
       "O\r\n120 100 Q\r\n4 c M\r\n120 100 100 100 110 105 120 100 \r\nN\r\nP\r\n"},
      {"poly-line repeats its first point as the first line's end",
       [](GPostScript& g) {
         // The count is 3 for two given points, because the start point (10, 10) is added in front
         // of them.
         PointShape s({{20, 20}, {30, 10}});
         s.SetStartPoint({10, 10});
         EXPECT_EQ(g.DrawPolyLineShape(s), 0);
       },
       "O\r\n10 10 Q\r\n3 c M\r\n10 10 20 20 30 10 \r\nP\r\n"},
      {"poly-line-to continues the path",
       [](GPostScript& g) {
         // Neither O nor Q is written, as either would begin anew instead of carrying on from the
         // current point. The count is therefore just the two given points.
         PointShape s({{20, 20}, {30, 10}});
         EXPECT_EQ(g.DrawPolyLineToShape(s), 0);
       },
       "2 c M\r\n20 20 30 10 \r\nP\r\n"},
      {"poly-line-to without points writes nothing",
       [](GPostScript& g) {
         // Even the closing P is left out, so an empty shape has no effect on the output.
         PointShape s({});
         EXPECT_EQ(g.DrawPolyLineToShape(s), 0);
       },
       ""},
      {"Bezier from its start point",
       [](GPostScript& g) {
         // The first of the four points goes to Q, which leaves three for the curve, hence "3 c".
         GPolyBezierGraphic b(Points({{100, 100}, {110, 110}, {120, 110}, {130, 100}}), nullptr, 0);
         EXPECT_EQ(g.DrawPolyBezier(b), 0);
       },
       "O\r\n100 100 Q\r\n3 c BZ\r\n110 110 120 110 130 100 \r\nP\r\n"},
      {"Bezier ending on its start is closed",
       [](GPostScript& g) {
         // Only the last point differs from the case before; its being equal to the first is what
         // adds the N.
         GPolyBezierGraphic b(Points({{100, 100}, {110, 110}, {120, 110}, {100, 100}}), nullptr, 0);
         EXPECT_EQ(g.DrawPolyBezier(b), 0);
       },
       "O\r\n100 100 Q\r\n3 c BZ\r\n110 110 120 110 100 100 \r\nN\r\nP\r\n"},
      {"Bezier-to takes whole segments only",
       [](GPostScript& g) {
         // A segment takes three points, so four points make one segment and (7, 8) is dropped
         // without an error.
         PointShape s({{1, 2}, {3, 4}, {5, 6}, {7, 8}});
         EXPECT_EQ(g.DrawPolyBezierToShape(s), 0);
       },
       "3 c BZ\r\n1 2 3 4 5 6 \r\nP\r\n"},
      {"long point lists break after eight points",
       [](GPostScript& g) {
         std::vector<GPoint> pts;
         // Nine is the smallest count that shows the break: eight pairs fill the first line and "8
         // 8" goes on the next, while the count before M stays 9.
         for (int16_t i = 0; i < 9; ++i) pts.push_back(GPoint{i, i});
         PointShape s(pts);
         EXPECT_EQ(g.DrawPolyLineToShape(s), 0);
       },
       "9 c M\r\n0 0 1 1 2 2 3 3 4 4 5 5 6 6 7 7 \r\n8 8 \r\nP\r\n"},
  };
  for (const FigureCase& c : cases) {
    // Names the table entry in any failure message, including failures from the EXPECT calls
    // inside the draw function.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Drawn(c.draw), c.expected);
  }
}

TEST_F(PostScriptDrawing, LastDrawingPointIsTheFiguresCornerOrLastPoint) {
  // The returned text is ignored here; the checks run inside, while the page is still open.
  Drawn([](GPostScript& g) {
    GRectangleGraphic r(GRect{10, 20, 300, 400}, nullptr, 0);
    g.DrawRectangle(r);
    // For the rectangle this is the corner at (10, 20), not the opposite one at (300, 400).
    EXPECT_EQ(g.GetLastX(), 10);
    EXPECT_EQ(g.GetLastY(), 20);
    PointShape s({{20, 25}, {30, 35}});
    g.DrawPolyLineToShape(s);
    EXPECT_EQ(g.GetLastX(), 30);
    EXPECT_EQ(g.GetLastY(), 35);
  });
}

TEST_F(PostScriptDrawing, PathPaintsOnceAtTheOutermostLevel) {
  const std::string out = Drawn([this](GPostScript&) {
    // The inner path is closed and the outer one is not, so the last N before P belongs to the
    // inner path, while the N before it closes the polygon. One O and one P enclose all three
    // figures.
    auto* inner = new GPathGraphic(nullptr, 0);
    inner->Insert(new GRectangleGraphic(GRect{20, 20, 40, 40}, nullptr, 0));
    inner->SetClosed();
    auto* outer = new GPathGraphic(nullptr, 0);
    outer->Insert(new GRectangleGraphic(GRect{0, 0, 100, 50}, nullptr, 0));
    outer->Insert(new GPolygonGraphic(Points({{0, 0}, {10, 10}, {0, 10}}), nullptr, 0));
    outer->Insert(inner);
    EXPECT_EQ(ErrorCode(Send(outer)), 0);
  });
  // The chain sends the bundle's state first; the path follows.
  const std::string path =
      "O\r\n100 50 0 0 BP\r\n0 10 Q\r\n4 c M\r\n0 10 0 0 10 10 0 10 \r\nN\r\n20 20 20 20 BP\r\nN\r\nP\r\n";
  // Stops the test if the output is too short; otherwise the unsigned subtraction below would wrap
  // and substr would throw.
  ASSERT_GE(out.size(), path.size()) << out;
  EXPECT_EQ(out.substr(out.size() - path.size()), path) << out;
  // Nesting must be fully undone, or later figures would be added to a path instead of being
  // painted.
  EXPECT_EQ(Generator().GetPathDepth(), 0);
}

TEST_F(PostScriptDrawing, ScanLinesAreRunsOfGapAndWidth) {
  const std::string out = Drawn([](GPostScript& g) {
    GCountedPtr begin(new GRectangleGraphic(GRect{}, nullptr, 0));
    EXPECT_EQ(g.BeginScanLines(*begin.As<GGraphic>()), 0);
    EXPECT_TRUE(g.GetScanLineFlag());
    // Line 50: runs 10-20, 30-35, 40-45.
    PointShape line({{0, 50}, {10, 20}, {30, 35}, {40, 45}});
    EXPECT_EQ(g.DrawScanLines(line), 0);
    // A line without runs succeeds and writes nothing, so 51 appears nowhere in the expected text.
    PointShape none({{0, 51}});
    EXPECT_EQ(g.DrawScanLines(none), 0);
    EXPECT_EQ(g.EndScanLines(*begin.As<GGraphic>()), 0);
    EXPECT_FALSE(g.GetScanLineFlag());
  });
  // The text begins with a NUL byte, so its length must come from the array size, less the
  // terminator; a plain C string would be taken as empty.
  static constexpr char kExpected[] = "\0\r\nS\r\n10 50 3 0 10 10 5 5 5 \r\n\0\r\n";
  EXPECT_EQ(out, std::string(kExpected, sizeof kExpected - 1));
}

// ---- pens, brushes, line style -------------------------------------------------------

struct StateCase {
  const char* name;
  std::function<void(GPostScript&)> draw;
  const char* expected;
  // Settings passed to the job's start. Left empty except in the gray cases.
  Values job;
};

TEST_F(PostScriptDrawing, GraphicStateWritesItsProcedures) {
  const StateCase cases[] = {
      {"pen: solid, width, colour",
       [](GPostScript& g) {
         GPen pen(5, Colour(0, 0, 255), 0);
         EXPECT_EQ(g.SetPen(pen), 0);
       },
       "[]W\r\n5 V\r\n1 AK\r\n0 0 255 L\r\n",
       {}},
      {"pen in a gray job",
       [](GPostScript& g) {
         // In a gray job the colour is written as a single level with J in place of three
         // components with L. The three components are equal, so the level is simply 128.
         GPen pen(2, Colour(128, 128, 128), 0);
         EXPECT_EQ(g.SetPen(pen), 0);
       },
       "[]W\r\n2 V\r\n1 AK\r\n128 J\r\n",
       {{296, 1}}},
      {"dashed pen",
       [](GPostScript& g) {
         GDashedPen pen(std::unique_ptr<int16_t[]>(new int16_t[2]{30, 10}), 2, 3, Colour(0, 128, 0), 0, 0);
         EXPECT_EQ(g.SetDashedPen(pen), 0);
       },
       "[30 10 ]W\r\n3 V\r\n1 AK\r\n0 128 0 L\r\n",
       {}},
      {"dashes setdash would refuse draw solid",
       [](GPostScript& g) {
         // PostScript's setdash rejects negative lengths and arrays that are all zero. The valid
         // pattern stands between the two bad ones so that the second "[]W" is a change and gets
         // written. Without a colour the pens write none, and the shared width goes out once.
         GDashedPen zero(std::unique_ptr<int16_t[]>(new int16_t[2]{0, 0}), 2, 1, nullptr, 0, 0);
         GDashedPen dashed(std::unique_ptr<int16_t[]>(new int16_t[2]{5, 5}), 2, 1, nullptr, 0, 0);
         GDashedPen negative(std::unique_ptr<int16_t[]>(new int16_t[2]{5, -1}), 2, 1, nullptr, 0, 0);
         EXPECT_EQ(g.SetDashedPen(zero), 0);
         EXPECT_EQ(g.SetDashedPen(dashed), 0);
         EXPECT_EQ(g.SetDashedPen(negative), 0);
       },
       "[]W\r\n1 V\r\n[5 5 ]W\r\n[]W\r\n",
       {}},
      {"no pen, no brush",
       [](GPostScript& g) {
         GNoPen pen(0);
         GNoBrush brush(0);
         EXPECT_EQ(g.SetNoPen(pen), 0);
         EXPECT_EQ(g.SetNoBrush(brush), 0);
       },
       "I\r\nE\r\n",
       {}},
      {"brush colour",
       [](GPostScript& g) {
         GBrush brush(Colour(255, 0, 0), 0);
         EXPECT_EQ(g.SetBrush(brush), 0);
       },
       "1 AK\r\n255 0 0 H\r\n",
       {}},
      {"brush in a gray job",
       [](GPostScript& g) {
         // Unlike the gray pen, the gray brush writes 0 with AK, and its level goes out with F.
         GBrush brush(Colour(128, 128, 128), 0);
         EXPECT_EQ(g.SetBrush(brush), 0);
       },
       "0 AK\r\n128 F\r\n",
       {{296, 1}}},
      {"caps",
       [](GPostScript& g) {
         // The unknown style 7 comes last: it returns success and adds no line after the butt cap.
         for (int32_t style : {GCap::kRound, GCap::kSquare, GCap::kButt, 7}) {
           GCap cap(style, 0);
           EXPECT_EQ(g.SetCap(cap), 0);
         }
       },
       "1 AH\r\n2 AH\r\n0 AH\r\n",
       {}},
      {"joins; no join is the bevel",
       [](GPostScript& g) {
         // The round joint in the middle makes the second "2 AI" a real change; directly after the
         // bevel, kNone would have been suppressed as a repeat.
         for (int32_t style : {GJoint::kBevel, GJoint::kRound, GJoint::kNone, 9}) {
           GJoint joint(style, 0);
           EXPECT_EQ(g.SetJoint(joint), 0);
         }
       },
       "2 AI\r\n1 AI\r\n2 AI\r\n",
       {}},
      {"miter joint with its limit truncated",
       [](GPostScript& g) {
         GMiterJoint joint(10.7f, 0);
         EXPECT_EQ(g.SetMiterJoint(joint), 0);
       },
       "10 AJ\r\n0 AI\r\n",
       {}},
      {"fill modes",
       [](GPostScript& g) {
         // The unspecified mode is accepted but leaves the rule last written in force.
         for (int32_t mode : {GFillMode::kEvenOdd, GFillMode::kNonZeroWinding, GFillMode::kNotSpecified}) {
           GFillMode fill(mode, 0);
           EXPECT_EQ(g.SetFillMode(fill), 0);
         }
       },
       "1 T\r\n0 T\r\n",
       {}},
      {"raster operation with transparency",
       [](GPostScript& g) {
         // The low byte is the operation written with R3: 0xF0 is 240 and 0xAA is 170. The high
         // byte decides Z: 0xAA gives 1 and 0xCC gives 0. The ternary operation writes nothing and
         // leaves the stored value at 170 instead of 0x66, which is 102.
         GRasterOperation transparent(0xAAF0, GRasterOperation::kQuaternary, 0);
         GRasterOperation opaque(0xCCAA, GRasterOperation::kQuaternary, 0);
         GRasterOperation plain(0x0066, GRasterOperation::kTernary, 0);
         EXPECT_EQ(g.SetRasterOperation(transparent), 0);
         EXPECT_EQ(g.Writer().GetRasterOperation(), 240);
         EXPECT_EQ(g.SetRasterOperation(opaque), 0);
         EXPECT_EQ(g.SetRasterOperation(plain), 0);
         EXPECT_EQ(g.Writer().GetRasterOperation(), 170);
       },
       "240 R3\r\n1 Z\r\n170 R3\r\n0 Z\r\n",
       {}},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Drawn(c.draw, c.job), c.expected);
  }
}

// What an application restates before every shape goes out once; the
// printer loses it at the page's grestore and may lose it to pass-through
// data, so it is written again after either.
void RestateEverything(GPostScript& g) {
  // The second round uses new objects with equal values, so a repeat must be recognised by value
  // and not by identity.
  for (int i = 0; i < 2; ++i) {
    GRasterOperation rop(0xAAF0, GRasterOperation::kQuaternary, 0);
    GFillMode fill(GFillMode::kEvenOdd, 0);
    GPen pen(5, Colour(0, 0, 255), 0);
    GBrush brush(Colour(255, 0, 0), 0);
    GCap cap(GCap::kRound, 0);
    GMiterJoint joint(10.0f, 0);
    GClipToPage page(0);
    EXPECT_EQ(g.SetRasterOperation(rop), 0);
    EXPECT_EQ(g.SetFillMode(fill), 0);
    EXPECT_EQ(g.SetPen(pen), 0);
    EXPECT_EQ(g.SetBrush(brush), 0);
    EXPECT_EQ(g.SetCap(cap), 0);
    EXPECT_EQ(g.SetMiterJoint(joint), 0);
    EXPECT_EQ(g.SetClipToPage(page), 0);
  }
}

// Follows the call order in RestateEverything, so the two must change together. The pen's "1 AK"
// also serves the brush, which is why none stands before "255 0 0 H". It is an array, so sizeof
// gives its length plus the terminator.
constexpr char kWholeState[] =
    "240 R3\r\n1 Z\r\n1 T\r\n[]W\r\n5 V\r\n1 AK\r\n0 0 255 L\r\n255 0 0 H\r\n1 AH\r\n10 AJ\r\n0 AI\r\nY\r\n";

TEST_F(PostScriptDrawing, StateIsWrittenOnlyWhenItChanges) {
  EXPECT_EQ(Drawn(RestateEverything), kWholeState);
  // A change writes only itself; a clip makes the next clip to the page
  // count again; a brush back to a colour the printer has writes nothing.
  EXPECT_EQ(Drawn([](GPostScript& g) {
              RestateEverything(g);
              // The colour and the solid style match the earlier pen, so only "7 V" is expected.
              GPen wider(7, Colour(0, 0, 255), 0);
              GClipToSingleRectangle box(GRect{10, 20, 110, 220}, GClip::kNonZeroWinding, GClip::kInterior, 0);
              GClipToPage page(0);
              GNoBrush none(0);
              GBrush red(Colour(255, 0, 0), 0);
              EXPECT_EQ(g.SetPen(wider), 0);
              EXPECT_EQ(g.SetClipToSingleRectangle(box), 0);
              EXPECT_EQ(g.SetClipToPage(page), 0);
              // E removes the brush, so the first red after it must be written again although red
              // was the last colour set. The second red changes nothing and adds no text.
              EXPECT_EQ(g.SetNoBrush(none), 0);
              EXPECT_EQ(g.SetBrush(red), 0);
              EXPECT_EQ(g.SetBrush(red), 0);
            }),
            std::string(kWholeState) + "7 V\r\n1 U\r\n1 e 100 200 10 20 CB\r\nY\r\nE\r\n255 0 0 H\r\n");
}

TEST_F(PostScriptDrawing, StateIsWrittenAgainAfterThePageAndPassThroughData) {
  // Drawn is not used because the state has to be followed across pages within a single job.
  NewPrinter();
  Install();
  ASSERT_EQ(Start(), 0);
  GPSWriter& w = Generator().Writer();
  // Runs the step under test, discards what it wrote, and returns only what restating the state
  // then produces.
  auto drawn = [&](const std::function<void()>& before) {
    before();
    w.Flush();
    RestateEverything(Generator());
    return std::string(reinterpret_cast<const char*>(w.Buffer()), w.Used());
  };
  EXPECT_EQ(drawn([&] { EXPECT_EQ(BeginPage(A4()), 0); }), kWholeState);
  EXPECT_EQ(drawn([&] {
              EXPECT_EQ(EndPage(), 0);
              EXPECT_EQ(BeginPage(A4()), 0);
            }),
            kWholeState);
  // Back from pass-through data the driver's context is set up again first.
  const std::string after = drawn([&] { EXPECT_EQ(PassThrough("0 0 1 setrgbcolor 3 setlinewidth\r\n"), 0); });
  // Only the tail is compared, since the context set-up comes before it; the 1 taken off is the
  // terminator.
  EXPECT_EQ(after.substr(after.size() - (sizeof kWholeState - 1)), kWholeState);
  EXPECT_EQ(EndPage(), 0);
  EXPECT_EQ(End(), 0);
}

// ---- clips ---------------------------------------------------------------------------

TEST_F(PostScriptDrawing, ClipsWriteRuleRegionAndOutline) {
  const StateCase cases[] = {
      {"page", [](GPostScript& g) {
         GClipToPage clip;
         EXPECT_EQ(g.SetClipToPage(clip), 0);
       },
       "Y\r\n", {}},
      {"single rectangle, nonzero winding, interior",
       [](GPostScript& g) {
         // The rule goes on its own line as "1 U", while the region setter "1 e" shares the line
         // of CB. Width and height are 300 - 100 = 200 and 500 - 200 = 300.
         GClipToSingleRectangle clip(GRect{100, 200, 300, 500}, GClip::kNonZeroWinding, GClip::kInterior, 0);
         EXPECT_EQ(g.SetClipToSingleRectangle(clip), 0);
       },
       "1 U\r\n1 e 200 300 100 200 CB\r\n", {}},
      {"one rectangle of a list",
       [](GPostScript& g) {
         // A list holding one rectangle takes the short CB form, with no path built.
         GClipToRectangle clip(GRect{0, 0, 10, 20}, GClip::kEvenOdd, GClip::kInterior, 0);
         EXPECT_EQ(g.SetClipToRectangles(clip), 0);
       },
       "0 U\r\n1 e 10 20 0 0 CB\r\n", {}},
      {"exterior rectangle: even-odd inside all of device space",
       [](GPostScript& g) {
         // The requested nonzero rule is replaced by even-odd. The outer box runs from -32768 to
         // 32767 on both axes; a point in the inner rectangle lies within both boxes, an even
         // count, and so falls outside the clip.
         GClipToSingleRectangle clip(GRect{0, 0, 10, 20}, GClip::kNonZeroWinding, GClip::kExterior, 0);
         EXPECT_EQ(g.SetClipToSingleRectangle(clip), 0);
       },
       "0 U\r\nO\r\n65535 65535 -32768 -32768 BP\r\n10 20 0 0 BP\r\n0 e AG\r\n", {}},
      {"exterior path",
       [](GPostScript& g) {
         // The clip raises the path depth while it collects, so the rectangle writes BP and is not
         // painted. The depth must be back at 0 afterwards, or the next figure would not paint
         // either.
         auto* path = new GPathGraphic(nullptr, 0);
         path->Insert(new GRectangleGraphic(GRect{10, 10, 110, 60}, nullptr, 0));
         GClipToPath clip(path, GClip::kNonZeroWinding, GClip::kExterior, 0);
         EXPECT_EQ(g.SetClipToPath(clip), 0);
         EXPECT_EQ(g.GetPathDepth(), 0);
       },
       "0 U\r\nO\r\n65535 65535 -32768 -32768 BP\r\n100 50 10 10 BP\r\n0 e AG\r\n", {}},
      {"several rectangles make one path",
       [](GPostScript& g) {
         // Both rectangles go between a single O and a single AG, so they form one clip. The
         // second is 40 - 10 = 30 wide and 30 - 20 = 10 high.
         GClipToRectangle clip(std::vector<GRect>{{0, 0, 10, 20}, {10, 20, 40, 30}}, GClip::kNonZeroWinding,
                               GClip::kInterior, 0);
         EXPECT_EQ(g.SetClipToRectangles(clip), 0);
       },
       "1 U\r\nO\r\n10 20 0 0 BP\r\n30 10 10 20 BP\r\n1 e AG\r\n", {}},
      {"unspecified rule and region write neither",
       [](GPostScript& g) {
         GClipToSingleRectangle clip(GRect{1, 2, 3, 4}, GClip::kFillRuleNotSpecified, GClip::kRegionNotSpecified, 0);
         EXPECT_EQ(g.SetClipToSingleRectangle(clip), 0);
       },
       "2 2 1 2 CB\r\n", {}},
      {"path, collected without painting",
       [](GPostScript& g) {
         auto* path = new GPathGraphic(nullptr, 0);
         path->Insert(new GRectangleGraphic(GRect{10, 10, 110, 60}, nullptr, 0));
         path->Insert(new GPolygonGraphic(Points({{0, 0}, {5, 0}, {5, 5}}), nullptr, 0));
         GClipToPath clip(path, GClip::kEvenOdd, GClip::kInterior, 0);
         EXPECT_EQ(g.SetClipToPath(clip), 0);
         // Collecting clip figures must not count as drawing, so the page is still unmarked
         // although a rectangle and a polygon were written.
         EXPECT_FALSE(g.IsPageMarked());
       },
       "0 U\r\nO\r\n100 50 10 10 BP\r\n5 5 Q\r\n4 c M\r\n5 5 0 0 5 0 5 5 \r\nN\r\n1 e AG\r\n", {}},
      {"path clip without a path keeps the page",
       [](GPostScript& g) {
         // A null path is accepted: the result is the same Y as a clip to the page, and the
         // even-odd rule is not written.
         GClipToPath clip(nullptr, GClip::kEvenOdd, GClip::kInterior, 0);
         EXPECT_EQ(g.SetClipToPath(clip), 0);
       },
       "Y\r\n", {}},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Drawn(c.draw, c.job), c.expected);
  }
}

}  // namespace
}  // namespace psdraw_test
}  // namespace pstest
