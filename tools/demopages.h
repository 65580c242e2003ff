// The demo's sample page of vector graphics: filled and stroked rectangles in
// several colours, a dashed polygon, a Bezier curve, a two-figure path, a page
// clipped to a rectangle and one clipped to everything outside it, a hatch
// and a pattern fill, a polygon clipped to a rectangle, a box filled within a
// staircase of rectangles, and a transparent raster operation. Each command carries its own bundle; equal
// pens and brushes are sent once by the generator.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/colour.h"
#include "core/palette.h"
#include "pipeline/brush.h"
#include "pipeline/clip.h"
#include "pipeline/graphic.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/pen.h"
#include "pipeline/shapegraphic.h"
#include "tools/demoimages.h"

namespace demo {

inline GColorPaint* DemoColour(uint8_t r, uint8_t g, uint8_t b) { return new GColorPaint(new GRGBColor(r, g, b)); }

inline GGraphicBundle* DemoBundle(GPen* pen, GBrush* brush, GClip* clip = nullptr) {
  auto* bundle = new GGraphicBundle();
  bundle->SetPen(pen != nullptr ? pen : new GNoPen(0));
  bundle->SetBrush(brush != nullptr ? brush : new GNoBrush(0));
  bundle->SetClip(clip != nullptr ? clip : new GClipToPage(0));
  return bundle;
}

inline GPointList DemoPoints(const std::vector<GPoint>& points) {
  return GPointList{1, nullptr, points.data(), static_cast<uint32_t>(points.size())};
}

inline std::vector<GCommand*> VectorShapesPage() {
  std::vector<GCommand*> page;
  // A row of filled rectangles, outlined in black.
  const uint8_t colours[][3] = {{220, 30, 30}, {30, 160, 60}, {40, 70, 200}, {240, 200, 20}};
  for (int i = 0; i < 4; ++i) {
    const auto x = static_cast<int16_t>(600 + i * 900);
    page.push_back(new GRectangleGraphic(
        GRect{x, 600, static_cast<int16_t>(x + 700), 1300},
        DemoBundle(new GPen(6, DemoColour(0, 0, 0), 0),
                   new GBrush(DemoColour(colours[i][0], colours[i][1], colours[i][2]), 0)),
        0));
  }
  // A dashed star outline.
  const std::vector<GPoint> star{{2400, 1600}, {2620, 2250}, {3300, 2250}, {2750, 2650}, {2950, 3300},
                                 {2400, 2900}, {1850, 3300}, {2050, 2650}, {1500, 2250}, {2180, 2250}};
  std::unique_ptr<int16_t[]> dashes(new int16_t[2]{60, 30});
  page.push_back(new GPolygonGraphic(
      DemoPoints(star), DemoBundle(new GDashedPen(std::move(dashes), 2, 8, DemoColour(120, 0, 160), 0, 0), nullptr),
      0));
  // A wave of Bezier segments, stroked.
  std::vector<GPoint> wave{{600, 3800}};
  for (int i = 0; i < 8; ++i) {
    const auto x = static_cast<int16_t>(600 + i * 450);
    wave.push_back(GPoint{static_cast<int16_t>(x + 150), 3500});
    wave.push_back(GPoint{static_cast<int16_t>(x + 300), 4100});
    wave.push_back(GPoint{static_cast<int16_t>(x + 450), 3800});
  }
  page.push_back(new GPolyBezierGraphic(DemoPoints(wave), DemoBundle(new GPen(10, DemoColour(0, 120, 200), 0), nullptr), 0));
  // A path of two figures filled even-odd: a frame.
  auto* frame = new GPathGraphic(DemoBundle(nullptr, new GBrush(DemoColour(90, 90, 90), 0)), 0);
  frame->Insert(new GRectangleGraphic(GRect{600, 4500, 2400, 5700}, nullptr, 0));
  frame->Insert(new GRectangleGraphic(GRect{800, 4700, 2200, 5500}, nullptr, 0));
  frame->GetBundle()->SetFillMode(new GFillMode(GFillMode::kEvenOdd, 0));
  page.push_back(frame);
  // Stripes clipped to a rectangle, then stripes kept outside it.
  for (int i = 0; i < 10; ++i) {
    const auto y = static_cast<int16_t>(4500 + i * 120);
    const bool inside = i % 2 == 0;
    auto* clip = new GClipToSingleRectangle(GRect{2800, 4700, 4000, 5500}, GClip::kNonZeroWinding,
                                            inside ? GClip::kInterior : GClip::kExterior, 0);
    page.push_back(new GRectangleGraphic(GRect{2600, y, 4200, static_cast<int16_t>(y + 60)},
                                         DemoBundle(nullptr, new GBrush(DemoColour(inside ? 200 : 0, 0, 0), 0), clip),
                                         0));
  }
  // A diagonal-cross hatch in blue and a two-colour checked pattern, outlined.
  const GBitmap weave = DemoBitmap(1, 8, 8, DemoRows(8, 1, [](int y, uint32_t) {
                                     static constexpr uint8_t kRows[8] = {0x27, 0x8F, 0x8F, 0x27, 0x72, 0xF8, 0xF8, 0x72};
                                     return kRows[y];
                                   }),
                                   new GPaletteTable({GRGBColor(30, 60, 190), GRGBColor(255, 255, 255)}));
  page.push_back(new GRectangleGraphic(
      GRect{3500, 1600, 4100, 2200},
      DemoBundle(new GPen(6, DemoColour(0, 0, 0), 0), new GBrush(new DemoPatternPaint(weave), 0)), 0));
  const GBitmap checks = DemoBitmap(1, 8, 8, DemoRows(8, 1, [](int y, uint32_t) {
                                      return static_cast<uint8_t>(y < 4 ? 0x0F : 0xF0);
                                    }),
                                    new GPaletteTable({GRGBColor(240, 160, 0), GRGBColor(120, 0, 60)}));
  page.push_back(new GRectangleGraphic(
      GRect{4200, 1600, 4800, 2200},
      DemoBundle(new GPen(6, DemoColour(0, 0, 0), 0), new GBrush(new DemoPatternPaint(checks, 0), 0)), 0));
  // A diamond with its right tip cut off by a rectangle clip, and a box
  // filled only within a staircase of three rectangles.
  const std::vector<GPoint> diamond{{3800, 2400}, {4300, 2750}, {3800, 3100}, {3300, 2750}};
  page.push_back(new GPolygonGraphic(
      DemoPoints(diamond),
      DemoBundle(nullptr, new GBrush(DemoColour(0, 150, 90), 0),
                 new GClipToSingleRectangle(GRect{3300, 2400, 4100, 3100}, GClip::kNonZeroWinding, GClip::kInterior, 0)),
      0));
  auto* stairs = new GClipToRectangle(
      std::vector<GRect>{GRect{4200, 2400, 4500, 2650}, GRect{4350, 2650, 4650, 2900}, GRect{4500, 2900, 4800, 3150}},
      0, 0, 0);
  page.push_back(new GRectangleGraphic(GRect{4150, 2350, 4850, 3200},
                                       DemoBundle(nullptr, new GBrush(DemoColour(200, 80, 0), 0), stairs), 0));
  // A transparent pattern operation over a filled box.
  auto* transparent = DemoBundle(nullptr, new GBrush(DemoColour(0, 180, 180), 0));
  transparent->SetRasterOperation(new GRasterOperation(0xAAF0, GRasterOperation::kQuaternary, 0));
  page.push_back(new GRectangleGraphic(GRect{600, 6000, 4200, 6400}, transparent, 0));
  return page;
}

}  // namespace demo
