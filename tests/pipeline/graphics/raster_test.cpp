/*
 * Checks how a raster graphic is cropped to a clip, and how it behaves in class tests, drawing and
 * copying. The cropping tests build a graphic from a source and a destination rectangle, pass a
 * clip to ClipRectangles and compare the two rectangles it hands back. Tables cover the plain and
 * the mirrored mapping, and a path clip is checked by itself. The last test runs a graphic through
 * a recorder and shows that a copy keeps the same bundle pointer.
 */
#include <gtest/gtest.h>

#include "tests/pipeline/graphicfixtures.h"

namespace {

// Both bitmaps are empty and the bundle is null, so the expected crops follow from the two
// rectangles and the clip alone.
GRasterGraphic Raster(GRect source, GRect destination) {
  return GRasterGraphic(GRasterDescription{GBitmap(), nullptr, source, destination, GBitmap()});
}

TEST(ClipRectangles, CroppingTable) {
  struct Case {
    const char* name;
    GRect source, destination;
    GClip* clip;  // owned by the case
    GRect outSource, outDestination;
    // 0 marks the row where rounding out to whole pixels covers more than the clip: with 3 pixels
    // over 10 units, an edge at 1 falls inside pixel 0 (1 * 3 / 10 = 0.3), so nothing is cut. The
    // other rows answer 1, even when nothing is left to draw.
    int answer;
  };
  // A clip edge is scaled into the source and added to the source's origin: 50 of 100 units, with
  // the source starting at 10, gives 60. A rectangle list crops to its common box, so {2, 0, 4,
  // 10} and {3, 5, 5, 8} give {2, 0, 5, 10}, which is 20 to 50 at 10 pixels per unit.
  Case cases[] = {
      {"scaled by two", {0, 0, 100, 100}, {0, 0, 200, 200},
       new GClipToSingleRectangle({50, 50, 150, 150}, 0, 1, 0), {25, 25, 75, 75}, {50, 50, 150, 150}, 1},
      {"whole pixels cover more", {0, 0, 3, 3}, {0, 0, 10, 10}, new GClipToSingleRectangle({1, 1, 10, 10}, 0, 1, 0),
       {0, 0, 3, 3}, {0, 0, 10, 10}, 0},
      {"source offset in the image", {10, 20, 110, 120}, {0, 0, 100, 100},
       new GClipToSingleRectangle({50, 0, 100, 100}, 0, 1, 0), {60, 20, 110, 120}, {50, 0, 100, 100}, 1},
      {"clip misses the image", {0, 0, 10, 10}, {0, 0, 10, 10},
       new GClipToSingleRectangle({20, 20, 30, 30}, 0, 1, 0), {}, {}, 1},
      {"even-odd clip is not cropped to", {0, 0, 10, 10}, {0, 0, 10, 10},
       new GClipToSingleRectangle({20, 20, 30, 30}, 1, 1, 0), {0, 0, 10, 10}, {0, 0, 10, 10}, 1},
      {"page clip has no bounds", {0, 0, 10, 10}, {5, 5, 15, 15}, new GClipToPage(0), {0, 0, 10, 10},
       {5, 5, 15, 15}, 1},
      {"clip covering the destination", {0, 0, 10, 10}, {5, 5, 15, 15},
       new GClipToSingleRectangle({0, 0, 100, 100}, 0, 1, 0), {0, 0, 10, 10}, {5, 5, 15, 15}, 1},
      {"zero-width destination", {0, 0, 10, 10}, {5, 5, 5, 15},
       new GClipToSingleRectangle({0, 0, 100, 100}, 0, 1, 0), {}, {}, 1},
      {"empty source", {3, 3, 3, 9}, {0, 0, 10, 10}, nullptr, {}, {}, 1},
      {"no clip", {0, 0, 10, 10}, {1, 2, 3, 4}, nullptr, {0, 0, 10, 10}, {1, 2, 3, 4}, 1},
      {"image shrunk onto the page", {0, 0, 100, 10}, {0, 0, 10, 10},
       new GClipToRectangle(std::vector<GRect>{{2, 0, 4, 10}, {3, 5, 5, 8}}, 0, 1, 0), {20, 0, 50, 10},
       {2, 0, 5, 10}, 1},
      {"empty rectangle list", {0, 0, 10, 10}, {0, 0, 10, 10}, new GClipToRectangle(), {0, 0, 10, 10},
       {0, 0, 10, 10}, 1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes over the raw clip, which is null in some rows, and releases it when the iteration
    // ends; c.clip must not be used after that.
    GCountedPtr hold(c.clip);
    GRasterGraphic raster = Raster(c.source, c.destination);
    // No row lists this value, so a call that returned without writing its outputs would fail the
    // comparison.
    GRect source{9, 9, 9, 9}, destination{9, 9, 9, 9};
    EXPECT_EQ(raster.ClipRectangles(c.clip, source, destination), c.answer);
    EXPECT_EQ(source, c.outSource);
    EXPECT_EQ(destination, c.outDestination);
  }
}

// An image drawn mirrored (its rows delivered right to left) shows its
// source's right end at the destination's left: a clip keeping the
// destination's left part keeps the source's right part. Rows are not
// mirrored, so the vertical mapping stays as it is.
TEST(ClipRectangles, MirroredImageKeepsTheEndItShows) {
  std::vector<uint8_t> pixels(100 * 100, 0);
  GBitmapDescription d;
  d.data = pixels.data();
  d.dataLength = static_cast<uint32_t>(pixels.size());
  d.bounds = GRect{0, 0, 100, 100};
  d.mirror = 1;
  const GBitmap mirrored(d);
  struct Case {
    const char* name;
    GRect source, destination, clip;
    GRect outSource, outDestination;
  };
  // The mirroring is within the source rectangle, not the whole image. In the last row 40 of 100
  // units are 20 of the 50 source pixels, counted from the right end at 60, which gives 40 to 60.
  const Case cases[] = {
      {"left 40 per cent", {0, 0, 100, 100}, {0, 0, 200, 200}, {0, 0, 80, 200}, {60, 0, 100, 100}, {0, 0, 80, 200}},
      {"right part", {0, 0, 100, 100}, {0, 0, 200, 200}, {120, 0, 200, 200}, {0, 0, 40, 100}, {120, 0, 200, 200}},
      {"middle, rows cut", {0, 0, 100, 100}, {0, 0, 100, 100}, {10, 20, 30, 50}, {70, 20, 90, 50}, {10, 20, 30, 50}},
      {"source part of the image", {10, 20, 60, 70}, {0, 0, 100, 100}, {0, 0, 40, 100}, {40, 20, 60, 70},
       {0, 0, 40, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GClipToSingleRectangle clip(c.clip, 0, 1, 0);
    GRasterGraphic raster(GRasterDescription{mirrored, nullptr, c.source, c.destination, GBitmap()});
    GRect source, destination;
    EXPECT_EQ(raster.ClipRectangles(&clip, source, destination), 1);
    EXPECT_EQ(source, c.outSource);
    EXPECT_EQ(destination, c.outDestination);
  }
}

TEST(ClipRectangles, PathClipUsesThePathBounds) {
  auto* path = new GPathGraphic(nullptr, 0);
  std::vector<GPoint> triangle{{100, 100}, {200, 150}, {150, 300}};
  path->Insert(new GPolygonGraphic(GPointList{1, nullptr, triangle.data(), 3}, nullptr, 0));
  GClipToPath clip(path, 0, 1, 0);
  GRasterGraphic raster = Raster({0, 0, 400, 400}, {0, 0, 400, 400});
  GRect source, destination;
  raster.ClipRectangles(&clip, source, destination);
  // Only the triangle's box, not a box stretched to the origin.
  EXPECT_EQ(destination, (GRect{100, 100, 200, 300}));
  EXPECT_EQ(source, (GRect{100, 100, 200, 300}));
}

TEST(RasterGraphics, ClassesAndVisits) {
  GRasterGraphic raster;
  for (RWClassID id : {604, 602, 601, 751}) EXPECT_TRUE(raster.IsKindOf(static_cast<RWClassID>(id)));
  GPreScaledRasterGraphic prescaled;
  // The prescaled graphic answers to each id tested on the plain one and to 609 as well, so a test
  // for 604 does not separate the two; IsPreScaled does.
  for (RWClassID id : {609, 604, 602, 601, 751}) EXPECT_TRUE(prescaled.IsKindOf(static_cast<RWClassID>(id)));
  EXPECT_EQ(raster.IsPreScaled(), 0);
  EXPECT_EQ(prescaled.IsPreScaled(), 1);
  EXPECT_EQ(raster.GetSource(), (GRect{}));
  EXPECT_TRUE(raster.GetImage().IsEmpty());

  auto* bundle = new GGraphicBundle;
  GCountedPtr r(new GRasterGraphic(GRasterDescription{GBitmap(), bundle, {0, 0, 1, 1}, {0, 0, 1, 1}, GBitmap()}));
  EXPECT_EQ(r.As<GRasterGraphic>()->GetBundle(), bundle);
  gfx::GraphicRecorder generator;
  EXPECT_EQ(r.As<GRasterGraphic>()->Execute(generator), 0);
  EXPECT_EQ(generator.log, (std::vector<std::string>{"DrawRaster:0"}));
  GCountedPtr copy(static_cast<MPersistentComponent*>(r->copy()));
  // Copying shares the bundle instead of cloning it, so a change made through one graphic's bundle
  // is seen by the other.
  EXPECT_EQ(copy.As<GRasterGraphic>()->GetBundle(), bundle);
  EXPECT_TRUE(copy->isEqual(r.Get()));
}

}  // namespace
