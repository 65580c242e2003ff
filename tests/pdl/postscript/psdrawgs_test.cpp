// Drawing of the PostScript generator rendered by a real interpreter
// (Ghostscript): a page of figures, paths, clips, scan lines, images of
// each depth and pattern paints goes through the printer chain in every
// data encoding, and the rendered pixels must show each mark where it was
// drawn and nothing where a clip, a raster operation or a hole keeps the
// page white. Skipped where Ghostscript is not installed (CI installs it).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pipeline/brush.h"
#include "pipeline/clip.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/pen.h"
#include "pipeline/rastergraphic.h"
#include "pipeline/shapegraphic.h"
#include "tests/pdl/postscript/dsccheck.h"
#include "tests/pdl/postscript/pschain.h"
#include "tests/pdl/postscript/psrender.h"
#include "tools/demopages.h"

namespace pstest {
namespace psdrawgs_test {
namespace {

using demo::DemoBitmap;
using demo::DemoBundle;
using demo::DemoColour;
using demo::DemoPatternPaint;
using demo::DemoPoints;
using demo::DemoRows;
using Pixel = RenderedPage::Pixel;

constexpr int kDpi = 50;

// The receiving end of the tagged binary protocol.
std::string Unquote(const std::string& job) {
  std::string in = job.rfind("\x01M", 0) == 0 ? job.substr(2) : job;
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\x01' && i + 1 < in.size()) {
      out += static_cast<char>(in[++i] ^ 0x40);
    } else {
      out += in[i];
    }
  }
  return out;
}

bool Near(const Pixel& p, int r, int g, int b) {
  auto close = [](int a, int e) { return a >= e - 40 && a <= e + 40; };
  return close(p.r, r) && close(p.g, g) && close(p.b, b);
}
bool White(const Pixel& p) { return Near(p, 255, 255, 255); }

GRasterGraphic* Raster(const GBitmap& image, GRect destination, GGraphicBundle* bundle = nullptr) {
  return new GRasterGraphic(GRasterDescription{image, bundle != nullptr ? bundle : DemoBundle(nullptr, nullptr),
                                               image.GetBounds(), destination, GBitmap()});
}

// One scan line: entry 0 the line, then the runs as (start, end).
class ScanLine : public GShapeGraphic {
 public:
  explicit ScanLine(const std::vector<GPoint>& points) : GShapeGraphic(DemoPoints(points), nullptr, 0) {}
  uint16_t Execute(GPeripheral& peripheral) override { return peripheral.DrawScanLines(*this); }
};

GCountedPtr BoxShape(GRect box, GPoint start, GPoint end, int32_t direction) {
  GCountedPtr shape(new GRectangleGraphic(box, nullptr, 0));
  auto* s = shape.As<GShapeGraphic>();
  s->SetStartPoint(start);
  s->SetEndPoint(end);
  s->SetArcDirection(direction);
  return shape;
}

class PostScriptRendering : public PostScriptChain {
 protected:
  void SetUp() override {
    PRN_SKIP_WITHOUT_GHOSTSCRIPT();
    PostScriptChain::SetUp();
  }

  std::string Job(const Values& job, const std::function<void()>& draw) {
    NewPrinter();
    Install();
    EXPECT_EQ(Start(job), 0);
    EXPECT_EQ(BeginPage(A4()), 0);
    draw();
    EXPECT_EQ(EndPage(), 0);
    EXPECT_EQ(End(), 0);
    return Unquote(Out());
  }

  RenderedPage Render(const std::string& job, const std::string& name) {
    EXPECT_EQ(Joined(DscProblems(job)), "") << name;
    std::string log;
    bool balanced = false;
    Rendered r = RenderBalanced(job, kDpi, &balanced, &log);
    EXPECT_TRUE(balanced) << name << "\n" << log;
    EXPECT_EQ(r.status, 0) << name << "\n" << r.out << r.err;
    EXPECT_EQ(r.err, "") << name;
    EXPECT_EQ(r.pages.size(), 1u) << name;
    return r.pages.empty() ? RenderedPage{} : r.pages[0];
  }

  void SendAll(const std::vector<GCommand*>& graphics) {
    for (GCommand* g : graphics) EXPECT_EQ(ErrorCode(Send(g)), 0);
  }
};

// Figures, paths and clips through the chain, each with its bundle.
std::vector<GCommand*> VectorGraphics() {
  std::vector<GCommand*> page;
  page.push_back(new GRectangleGraphic(GRect{600, 600, 1200, 1200},
                                       DemoBundle(nullptr, new GBrush(DemoColour(220, 0, 0), 0)), 0));
  page.push_back(new GPolygonGraphic(DemoPoints({{1500, 1200}, {1800, 600}, {2100, 1200}}),
                                     DemoBundle(nullptr, new GBrush(DemoColour(0, 160, 0), 0)), 0));
  // An even-odd frame: the inner rectangle is a hole.
  auto* frame = new GPathGraphic(DemoBundle(nullptr, new GBrush(DemoColour(90, 90, 90), 0)), 0);
  frame->Insert(new GRectangleGraphic(GRect{600, 1500, 1800, 2700}, nullptr, 0));
  frame->Insert(new GRectangleGraphic(GRect{900, 1800, 1500, 2400}, nullptr, 0));
  frame->GetBundle()->SetFillMode(new GFillMode(GFillMode::kEvenOdd, 0));
  page.push_back(frame);
  // Interior rectangle clip: only the middle third stays.
  page.push_back(new GRectangleGraphic(
      GRect{2400, 600, 4200, 1200},
      DemoBundle(nullptr, new GBrush(DemoColour(220, 0, 0), 0),
                 new GClipToSingleRectangle(GRect{3000, 600, 3600, 1200}, GClip::kNonZeroWinding, GClip::kInterior,
                                            0)),
      0));
  // A staircase of two clip rectangles.
  page.push_back(new GRectangleGraphic(
      GRect{2400, 1500, 3300, 2400},
      DemoBundle(nullptr, new GBrush(DemoColour(240, 140, 0), 0),
                 new GClipToRectangle(std::vector<GRect>{{2400, 1500, 2700, 1800}, {2700, 1800, 3000, 2100}},
                                      GClip::kNonZeroWinding, GClip::kInterior, 0)),
      0));
  // A triangular clip path.
  auto* outline = new GPathGraphic(nullptr, 0);
  outline->Insert(new GPolygonGraphic(DemoPoints({{3600, 1500}, {4500, 1500}, {3600, 2400}}), nullptr, 0));
  page.push_back(new GRectangleGraphic(
      GRect{3600, 1500, 4500, 2400},
      DemoBundle(nullptr, new GBrush(DemoColour(0, 0, 220), 0),
                 new GClipToPath(outline, GClip::kNonZeroWinding, GClip::kInterior, 0)),
      0));
  // An exterior clip: the middle third stays white.
  page.push_back(new GRectangleGraphic(
      GRect{600, 2700, 2400, 2900},
      DemoBundle(nullptr, new GBrush(DemoColour(0, 0, 0), 0),
                 new GClipToSingleRectangle(GRect{1200, 2600, 1800, 3000}, GClip::kNonZeroWinding, GClip::kExterior,
                                            0)),
      0));
  auto* around = new GPathGraphic(nullptr, 0);
  around->Insert(new GRectangleGraphic(GRect{3000, 2600, 3600, 3000}, nullptr, 0));
  page.push_back(new GRectangleGraphic(
      GRect{2600, 2700, 4000, 2900},
      DemoBundle(nullptr, new GBrush(DemoColour(0, 0, 0), 0),
                 new GClipToPath(around, GClip::kNonZeroWinding, GClip::kExterior, 0)),
      0));
  return page;
}

void ExpectVectorGraphics(const RenderedPage& p) {
  EXPECT_TRUE(Near(p.At(900, 2800, kDpi), 0, 0, 0));
  EXPECT_TRUE(White(p.At(1500, 2800, kDpi)));
  EXPECT_TRUE(Near(p.At(2100, 2800, kDpi), 0, 0, 0));
  EXPECT_TRUE(Near(p.At(2800, 2800, kDpi), 0, 0, 0));
  EXPECT_TRUE(White(p.At(3300, 2800, kDpi)));
  EXPECT_TRUE(Near(p.At(3800, 2800, kDpi), 0, 0, 0));
  EXPECT_TRUE(Near(p.At(900, 900, kDpi), 220, 0, 0));
  EXPECT_TRUE(Near(p.At(1800, 1000, kDpi), 0, 160, 0));
  EXPECT_TRUE(White(p.At(1550, 650, kDpi)));
  EXPECT_TRUE(Near(p.At(700, 1600, kDpi), 90, 90, 90));
  EXPECT_TRUE(White(p.At(1200, 2100, kDpi)));  // the frame's hole
  EXPECT_TRUE(White(p.At(2600, 900, kDpi)));   // clipped away
  EXPECT_TRUE(Near(p.At(3300, 900, kDpi), 220, 0, 0));
  EXPECT_TRUE(Near(p.At(2550, 1650, kDpi), 240, 140, 0));
  EXPECT_TRUE(Near(p.At(2850, 1950, kDpi), 240, 140, 0));
  EXPECT_TRUE(White(p.At(3150, 1650, kDpi)));
  EXPECT_TRUE(Near(p.At(3700, 1600, kDpi), 0, 0, 220));
  EXPECT_TRUE(White(p.At(4400, 2300, kDpi)));
}

// Arcs, pies, chords, ellipse, round rectangle and scan lines, visited
// directly (the kernel device makes them).
void DrawShapes(GPostScript& g) {
  GClipToPage page;
  g.SetClipToPage(page);
  GNoPen noPen(0);
  g.SetNoPen(noPen);
  GBrush green(DemoColour(0, 160, 0), 0);
  g.SetBrush(green);
  GCountedPtr ellipse = BoxShape(GRect{600, 4500, 1200, 4900}, {}, {}, 0);
  g.DrawEllipseShape(*ellipse.As<GShapeGraphic>());
  // An arc of direction 0 changes the procset's direction; the pie and the
  // chord after it must still come out right.
  GPen pen(4, DemoColour(0, 0, 0), 0);
  g.SetPen(pen);
  GNoBrush noBrush(0);
  g.SetNoBrush(noBrush);
  GCountedPtr arc = BoxShape(GRect{4400, 4500, 4600, 4700}, {4600, 4600}, {4500, 4500}, 0);
  g.DrawArcPath(*arc.As<GShapeGraphic>());
  g.SetNoPen(noPen);
  g.SetBrush(green);
  // Counter-clockwise from three to twelve o'clock: the upper right quarter.
  GCountedPtr pie = BoxShape(GRect{1500, 4500, 2100, 5100}, {2100, 4800}, {1800, 4500}, 1);
  g.DrawPiePath(*pie.As<GShapeGraphic>());
  // Clockwise from three to twelve o'clock: all but the upper right.
  GCountedPtr chord = BoxShape(GRect{2400, 4500, 3000, 5100}, {3000, 4800}, {2700, 4500}, 0);
  g.DrawChordPath(*chord.As<GShapeGraphic>());
  GCountedPtr round = BoxShape(GRect{3400, 4500, 4200, 5100}, {}, {}, 0);
  round.As<GShapeGraphic>()->SetCornerSize({300, 300});
  g.DrawRoundRectangle(*round.As<GShapeGraphic>());
  // Sixty scan lines of two runs.
  GCountedPtr marker(new GRectangleGraphic(GRect{}, nullptr, 0));
  g.BeginScanLines(*marker.As<GGraphic>());
  for (int16_t y = 5400; y < 5460; ++y) {
    ScanLine scan({{0, y}, {600, 1200}, {1500, 1800}});
    g.DrawScanLines(scan);
  }
  g.EndScanLines(*marker.As<GGraphic>());
}

void ExpectShapes(const RenderedPage& p) {
  EXPECT_TRUE(Near(p.At(900, 4700, kDpi), 0, 160, 0));
  EXPECT_TRUE(White(p.At(620, 4520, kDpi)));
  EXPECT_TRUE(Near(p.At(1950, 4650, kDpi), 0, 160, 0));
  EXPECT_TRUE(White(p.At(1650, 4950, kDpi)));
  EXPECT_TRUE(White(p.At(1950, 4950, kDpi)));
  EXPECT_TRUE(Near(p.At(2550, 4950, kDpi), 0, 160, 0));
  EXPECT_TRUE(White(p.At(2900, 4600, kDpi)));
  EXPECT_TRUE(Near(p.At(3800, 4800, kDpi), 0, 160, 0));
  EXPECT_TRUE(White(p.At(3410, 4510, kDpi)));
  EXPECT_TRUE(Near(p.At(900, 5430, kDpi), 0, 160, 0));
  EXPECT_TRUE(White(p.At(1350, 5430, kDpi)));
  EXPECT_TRUE(Near(p.At(1650, 5430, kDpi), 0, 160, 0));
}

// Images of 1, 4, 8 and 24 bits, a mask, a pattern brush and a figure whose
// raster operation leaves the page alone.
std::vector<GCommand*> ImageGraphics() {
  std::vector<GCommand*> page;
  auto* blackWhite = new GPaletteTable({GRGBColor(0, 0, 0), GRGBColor(255, 255, 255)});
  // Rows 10100000 and 01010000, pixels of 100 units.
  page.push_back(Raster(DemoBitmap(1, 8, 2, {0xA0, 0, 0, 0, 0x50, 0, 0, 0}, blackWhite), GRect{600, 3000, 1400, 3200}));
  // Four bits: red, blue.
  page.push_back(Raster(DemoBitmap(4, 2, 1, {0x01, 0, 0, 0}, new GPaletteTable({GRGBColor(220, 0, 0),
                                                                                GRGBColor(0, 0, 220)})),
                        GRect{1600, 3000, 2000, 3200}));
  // Eight bits: green, then gray 128.
  page.push_back(Raster(DemoBitmap(8, 2, 1, {0, 1, 0, 0}, new GPaletteTable({GRGBColor(0, 160, 0),
                                                                             GRGBColor(128, 128, 128)})),
                        GRect{2200, 3000, 2600, 3200}));
  // 24 bits, blue first: red, green.
  page.push_back(Raster(DemoBitmap(24, 2, 1, {0, 0, 220, 0, 160, 0, 0, 0}), GRect{2800, 3000, 3200, 3200}));
  // A hatch brush.
  auto* hatched = DemoBundle(nullptr, new GBrush(new DemoPatternPaint(DemoBitmap(
                                                     1, 8, 8, DemoRows(8, 1, [](int y, uint32_t) {
                                                       return static_cast<uint8_t>(y < 4 ? 0x00 : 0xFF);
                                                     }),
                                                     new GPaletteTable({GRGBColor(0, 0, 220),
                                                                        GRGBColor(255, 255, 255)}))),
                                                 0));
  page.push_back(new GRectangleGraphic(GRect{600, 3600, 1400, 4200}, hatched, 0));
  // A mask in the brush colour: the brush where the source is white, the
  // page elsewhere.
  auto* mask = DemoBundle(nullptr, new GBrush(DemoColour(0, 0, 220), 0));
  mask->SetRasterOperation(new GRasterOperation(0xCCE2, GRasterOperation::kQuaternary, 0));
  page.push_back(Raster(DemoBitmap(1, 8, 2, {0xA0, 0, 0, 0, 0x50, 0, 0, 0},
                                   new GPaletteTable({GRGBColor(0, 0, 0), GRGBColor(255, 255, 255)})),
                        GRect{1600, 3600, 2400, 3800}, mask));
  // Destination unchanged: nothing is painted.
  auto* nothing = DemoBundle(nullptr, new GBrush(DemoColour(0, 0, 0), 0));
  nothing->SetRasterOperation(new GRasterOperation(0xCCAA, GRasterOperation::kQuaternary, 0));
  page.push_back(new GRectangleGraphic(GRect{2800, 3600, 3600, 4200}, nothing, 0));
  return page;
}

void ExpectImages(const RenderedPage& p) {
  EXPECT_TRUE(White(p.At(650, 3050, kDpi)));
  EXPECT_TRUE(Near(p.At(750, 3050, kDpi), 0, 0, 0));
  EXPECT_TRUE(Near(p.At(650, 3150, kDpi), 0, 0, 0));
  EXPECT_TRUE(White(p.At(750, 3150, kDpi)));
  EXPECT_TRUE(Near(p.At(1700, 3100, kDpi), 220, 0, 0));
  EXPECT_TRUE(Near(p.At(1900, 3100, kDpi), 0, 0, 220));
  EXPECT_TRUE(Near(p.At(2300, 3100, kDpi), 0, 160, 0));
  EXPECT_TRUE(Near(p.At(2500, 3100, kDpi), 128, 128, 128));
  EXPECT_TRUE(Near(p.At(2900, 3100, kDpi), 220, 0, 0));
  EXPECT_TRUE(Near(p.At(3100, 3100, kDpi), 0, 160, 0));
  // The hatch: 8 x 8 pixels enlarged to 32 x 32 units, half blue.
  int blue = 0;
  int white = 0;
  for (int y = 3620; y < 4180; y += 12) {
    for (int x = 620; x < 1380; x += 12) {
      const Pixel px = p.At(x, y, kDpi);
      blue += Near(px, 0, 0, 220) ? 1 : 0;
      white += White(px) ? 1 : 0;
    }
  }
  EXPECT_GT(blue, 200);
  EXPECT_GT(white, 200);
  // The mask paints only where its bits say, in the brush colour.
  int masked = 0;
  int clear = 0;
  for (int x = 1650; x < 2400; x += 100) {
    masked += Near(p.At(x, 3650, kDpi), 0, 0, 220) ? 1 : 0;
    clear += White(p.At(x, 3650, kDpi)) ? 1 : 0;
  }
  EXPECT_GT(masked, 0);
  EXPECT_GT(clear, 0);
  EXPECT_TRUE(White(p.At(3200, 3900, kDpi)));
}

TEST_F(PostScriptRendering, EveryKindOfDrawingInEveryEncoding) {
  struct Case {
    const char* name;
    Values job;
  };
  const Case cases[] = {
      {"hex", {}},
      {"hex-packbits", {{580, 2}}},
      {"base85-packbits", {{580, 1}}},
      {"binary", {{574, 0}}},
      {"binary-packbits", {{574, 0}, {580, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string job = Job(c.job, [this] {
      SendAll(VectorGraphics());
      DrawShapes(Generator());
      SendAll(ImageGraphics());
    });
    const RenderedPage page = Render(job, c.name);
    if (page.rgb.empty()) continue;
    ExpectVectorGraphics(page);
    ExpectShapes(page);
    ExpectImages(page);
  }
}

// The drawing state is sent once and kept while the printer keeps it: a
// second page (after the first one's grestore), shapes after an image (its
// save and restore) and after pass-through data that sets a colour still
// paint with their own brush and pen.
TEST_F(PostScriptRendering, StateKeptAcrossPagesImagesAndPassThrough) {
  auto framed = [](GRect box) {
    return new GRectangleGraphic(
        box, DemoBundle(new GPen(40, DemoColour(0, 0, 220), 0), new GBrush(DemoColour(220, 0, 0), 0)), 0);
  };
  NewPrinter();
  Install();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(BeginPage(A4()), 0);
  SendAll({framed(GRect{600, 600, 1400, 1400})});
  ASSERT_EQ(EndPage(), 0);
  ASSERT_EQ(BeginPage(A4()), 0);
  SendAll({framed(GRect{600, 600, 1400, 1400})});
  SendAll({Raster(DemoBitmap(24, 2, 1, {0, 160, 0, 0, 160, 0, 0, 0}), GRect{1600, 600, 2400, 1400})});
  SendAll({framed(GRect{600, 1600, 1400, 2400})});
  EXPECT_EQ(PassThrough("0 1 0 setrgbcolor\r\n"), 0);
  SendAll({framed(GRect{1600, 1600, 2400, 2400})});
  ASSERT_EQ(EndPage(), 0);
  ASSERT_EQ(End(), 0);
  const std::string job = Out();
  EXPECT_EQ(Joined(DscProblems(job)), "");
  const Rendered r = RenderPostScript(job, kDpi);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(r.pages.size(), 2u);
  auto expectFramed = [&](const RenderedPage& page, int left, int top, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_TRUE(Near(page.At(left + 400, top + 400, kDpi), 220, 0, 0));
    // The pen is 40 units wide, centred on the edge.
    EXPECT_TRUE(Near(page.At(left + 400, top + 10, kDpi), 0, 0, 220));
    EXPECT_TRUE(White(page.At(left + 400, top - 60, kDpi)));
  };
  expectFramed(r.pages[0], 600, 600, "first page");
  expectFramed(r.pages[1], 600, 600, "second page");
  EXPECT_TRUE(Near(r.pages[1].At(2000, 1000, kDpi), 0, 160, 0));
  expectFramed(r.pages[1], 600, 1600, "after the image");
  expectFramed(r.pages[1], 1600, 1600, "after pass-through data");
}

// A job printed in gray: colours, palettes and RGB pixels become gray
// levels.
TEST_F(PostScriptRendering, GrayJob) {
  const std::string job = Job({{296, 1}}, [this] {
    SendAll(VectorGraphics());
    SendAll(ImageGraphics());
  });
  const RenderedPage p = Render(job, "gray");
  if (p.rgb.empty()) return;
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{900, 900}, {1800, 1000}, {1700, 3100}, {1900, 3100},
                                                              {2300, 3100}, {2900, 3100}, {3100, 3100}}) {
    const Pixel px = p.At(x, y, kDpi);
    EXPECT_EQ(px.r, px.g) << x << "," << y;
    EXPECT_EQ(px.g, px.b) << x << "," << y;
    EXPECT_FALSE(White(px)) << x << "," << y;
  }
  EXPECT_TRUE(White(p.At(1200, 2100, kDpi)));
}

// A large image goes as one data stream across many writer buffers; a large
// pattern in many blocks.
TEST_F(PostScriptRendering, LargeImageAndPattern) {
  std::vector<GRGBColor> hues;
  for (int i = 0; i < 256; ++i) hues.emplace_back(static_cast<uint8_t>(i), 0, static_cast<uint8_t>(255 - i));
  const GBitmap big = DemoBitmap(8, 256, 256, DemoRows(256, 256, [](int, uint32_t i) {
                                   return static_cast<uint8_t>(i);
                                 }),
                                 new GPaletteTable(hues));
  for (const Values& job : {Values{}, Values{{574, 0}, {580, 2}}}) {
    const std::string ps = Job(job, [&] {
      SendAll({Raster(big, GRect{600, 600, 3160, 3160})});
      SendAll({new GRectangleGraphic(GRect{600, 3600, 3160, 6160},
                                     DemoBundle(nullptr, new GBrush(new DemoPatternPaint(big, 0), 0)), 0)});
    });
    const RenderedPage page = Render(ps, "large");
    if (page.rgb.empty()) continue;
    // Columns run from blue (left) to red (right), ten units a column.
    EXPECT_TRUE(Near(page.At(620, 1800, kDpi), 0, 0, 255));
    EXPECT_TRUE(Near(page.At(3140, 1800, kDpi), 255, 0, 0));
    // The pattern tile is the bitmap at its own size (256 units): across
    // 800 units the ramp from blue to red starts over three times.
    int wraps = 0;
    int previous = -1;
    for (int x = 600; x < 1400; x += 24) {
      const Pixel px = page.At(x, 4000, kDpi);
      EXPECT_NEAR(px.r + px.b, 255, 12) << x;
      if (previous >= 0 && px.r + 150 < previous) ++wraps;
      previous = px.r;
    }
    EXPECT_EQ(wraps, 3);
  }
}

}  // namespace
}  // namespace psdrawgs_test
}  // namespace pstest
