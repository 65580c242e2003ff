// Pipeline builder: which stages it chains for each mode, the area decision at
// page size, and rows pulled end to end from small hand-made bitmaps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "raster/bitmapsourcestage.h"
#include "raster/cropstage.h"
#include "raster/dithermatrix.h"
#include "raster/halftonestage.h"
#include "raster/rasterpipeline.h"
#include "raster/regionstage.h"
#include "raster/rowcompressor.h"
#include "raster/rowconverterstage.h"
#include "pipeline/clip.h"
#include "tests/raster/raster/rasterfixtures.h"
#include "tests/pipeline/bitmaps/bitmapfixtures.h"

namespace pipeline_test {

namespace {

using raster::Bytes;
using raster::PullRow;

// A 600 dpi A4 page: 4960 x 7016 = 34.8 M pixels; 300 dpi: 2480 x 3508.
constexpr GRect kA4At600{0, 0, 4960, 7016};
constexpr GRect kA4At300{0, 0, 2480, 3508};

// Walks back from the pipeline's last stage to the first through GetSource, which is why the names
// have to be put in reverse. A stage of none of the listed types shows up as "other", so an
// unexpected stage fails the comparison instead of vanishing.
std::vector<std::string> Chain(const GRasterPipeline& pipeline) {
  std::vector<std::string> names;
  for (GRasterStage* s = pipeline.GetSource(); s != nullptr; s = s->GetSource()) {
    std::string name = dynamic_cast<GBitmapSourceStage*>(s)   ? "source"
                       : dynamic_cast<GCropStage*>(s)         ? "crop"
                       : dynamic_cast<GRowConverterStage*>(s) ? "converter"
                       : dynamic_cast<GRegionStage*>(s)       ? "region"
                       : dynamic_cast<GHalftoneStage*>(s)     ? "halftone"
                       : dynamic_cast<GRowCompressor*>(s)     ? "compressor"
                                                              : "other";
    // Inserting at the front turns the last-to-first walk into data order, so a chain reads
    // "source" first and "compressor" last.
    names.insert(names.begin(), name);
  }
  return names;
}

using Names = std::vector<std::string>;

bmp::Layout L(uint8_t bits, int16_t width, int16_t height) {
  bmp::Layout l;
  l.bits = bits;
  l.width = width;
  l.height = height;
  return l;
}

// Rows pass through this compressor as they are, so tests can compare pixel bytes. Each call makes
// a new one because the pipeline takes ownership of its compressor.
std::unique_ptr<GRasterStage> Unencoded() { return std::make_unique<GNullCompressor>(1, 0); }

// Right and bottom are exclusive. Stages and pipelines are handed the raw pointer, so the caller
// keeps the returned clip alive for as long as they are in use.
std::unique_ptr<GClip> Rect(GRect r) {
  return std::make_unique<GClipToSingleRectangle>(r, GClip::kNonZeroWinding, GClip::kInterior, 0);
}

// A 4 x 4 matrix needs 16 cells. The cells are static and declared ahead of the matrix, so the
// pointer given to its constructor stays valid for the matrix's whole life.
GDitherMatrix& Flat128() {
  static const std::vector<uint8_t> cells(16, 128);
  static GDitherMatrix matrix(4, 4, cells.data(), 600, 0);
  return matrix;
}

TEST(RasterPipelineDecision, AreasCompareWithoutOverflowAtPageSize) {
  using P = GRasterPipeline;
  // The mode 2 cases fit one rule: halftone when the destination's pixels number fewer than the
  // area's pixels times the depth. 100 x 100 at 8 bits is 80,000 bits: 200 x 200 = 40,000 is
  // halftoned, 300 x 300 = 90,000 is not. At 24 bits the limit is 240,000, and 489 x 489 = 239,121
  // falls just below it. The inverted destination must count as smaller, although -10 times -10
  // would equal the area's 100.
  const struct {
    const char* name;
    int32_t mode, force;
    uint32_t depth;
    GRect area, destination;
    bool scale, halftone;
  } cases[] = {
      // x100 in 32 bits would wrap the 600 dpi area negative and keep the
      // full-size image for a half-size destination.
      {"mode 0 page to half size", 0, 0, 8, kA4At600, kA4At300, true, false},
      {"mode 0 page to page", 0, 0, 8, kA4At600, kA4At600, false, false},
      {"mode 0 page to page forced", 0, 1, 8, kA4At600, kA4At600, true, false},
      {"mode 0 enlarging", 0, 0, 8, GRect{0, 0, 10, 10}, GRect{0, 0, 40, 40}, false, false},
      {"mode 0 force other than 1", 0, 2, 8, GRect{0, 0, 10, 10}, GRect{0, 0, 40, 40}, false, false},
      // A 1-bit page at device size is not smaller halftoned; x100 on the
      // destination would wrap and halftone it anyway.
      {"mode 2 1-bit page", 2, 0, 1, kA4At600, kA4At600, false, false},
      {"mode 2 8-bit page", 2, 0, 8, kA4At600, kA4At600, true, true},
      {"mode 2 8-bit 3x enlarged", 2, 0, 8, GRect{0, 0, 100, 100}, GRect{0, 0, 300, 300}, false, false},
      {"mode 2 8-bit 2x enlarged", 2, 0, 8, GRect{0, 0, 100, 100}, GRect{0, 0, 200, 200}, true, true},
      {"mode 2 24-bit 5x enlarged", 2, 0, 24, GRect{0, 0, 100, 100}, GRect{0, 0, 489, 489}, true, true},
      {"mode 1", 1, 0, 1, GRect{0, 0, 1, 1}, kA4At600, true, true},
      {"mode 3", 3, 1, 8, kA4At600, kA4At300, false, false},
      {"inverted destination", 0, 0, 8, GRect{0, 0, 10, 10}, GRect{10, 10, 0, 0}, true, false},
  };
  for (const auto& c : cases) {
    const P::Plan plan = P::Decide(c.mode, c.force, c.depth, c.area, c.destination);
    EXPECT_EQ(plan.scale, c.scale) << c.name;
    EXPECT_EQ(plan.halftone, c.halftone) << c.name;
  }
}

TEST(RasterPipeline, PageSizedImagesGetTheStagesTheirAreasCallFor) {
  // The pixels do not matter here: only the chain is looked at.
  const GBitmap gray = bmp::Make(L(8, 1, 1), {0});
  const GBitmap mono = bmp::Make(L(1, 1, 1), {0});
  // A copy, because the pipeline takes the destination by pointer and may write the placed
  // rectangle back into it.
  GRect half = kA4At300;
  GRasterPipeline shrink(kA4At600, &half, nullptr, gray, 2, 0, nullptr, Unencoded(), 0, nullptr);
  EXPECT_EQ(Chain(shrink), (Names{"source", "converter", "compressor"}));
  EXPECT_EQ(shrink.Bounds(), kA4At300);

  GRect page = kA4At600;
  // A matrix is supplied on purpose: the halftone stage can then be missing only because of the
  // area decision, not for want of thresholds.
  GRasterPipeline kept(kA4At600, &page, nullptr, mono, 2, 2, &Flat128(), Unencoded(), 0, nullptr);
  EXPECT_EQ(Chain(kept), (Names{"source", "compressor"}));
}

TEST(RasterPipeline, ChainsByModeForceAndClip) {
  const GBitmap image = bmp::Make(L(8, 4, 4), Bytes(16, 7));
  const GRect area{0, 0, 4, 4};
  // The first clip cuts into a destination of 100..104, so a region stage is needed. The second
  // contains it entirely, so the region stage refuses and drops out of the chain.
  std::unique_ptr<GClip> inner = Rect(GRect{101, 101, 103, 103});
  std::unique_ptr<GClip> outer = Rect(GRect{0, 0, 1000, 1000});
  // At the same size without a clip, forcing mode 0 yields a crop stage; any clip, even one that
  // cuts nothing, yields the converter instead. Mode 1 keeps the crop stage with a clip as well.
  // Without a matrix, mode 1 still scales but leaves out the halftone stage. The unknown mode
  // ignores both clip and force, and its destination comes back unchanged.
  const struct {
    const char* name;
    GRect destination;
    const GClip* clip;
    int32_t mode, force;
    GDitherMatrix* matrix;
    Names chain;
    GRect placed;
  } cases[] = {
      {"enlarging, printer scales", {100, 100, 108, 108}, nullptr, 0, 0, nullptr, {"source", "compressor"},
       {100, 100, 108, 108}},
      {"same size forced", {100, 100, 104, 104}, nullptr, 0, 1, nullptr, {"source", "crop", "compressor"},
       {100, 100, 104, 104}},
      {"same size forced with clip", {100, 100, 104, 104}, inner.get(), 0, 1, nullptr,
       {"source", "converter", "region", "compressor"}, {101, 101, 103, 103}},
      {"clip holding the image", {100, 100, 104, 104}, outer.get(), 0, 1, nullptr,
       {"source", "converter", "compressor"}, {100, 100, 104, 104}},
      {"halftone same size with clip", {100, 100, 104, 104}, inner.get(), 1, 0, &Flat128(),
       {"source", "crop", "region", "halftone", "compressor"}, {101, 101, 103, 103}},
      {"halftone enlarged", {100, 100, 108, 108}, nullptr, 1, 0, &Flat128(),
       {"source", "converter", "halftone", "compressor"}, {100, 100, 108, 108}},
      {"halftone without a matrix", {100, 100, 108, 108}, nullptr, 1, 0, nullptr,
       {"source", "converter", "compressor"}, {100, 100, 108, 108}},
      {"unknown mode", {100, 100, 101, 101}, inner.get(), 7, 1, &Flat128(), {"source", "compressor"},
       {100, 100, 101, 101}},
  };
  for (const auto& c : cases) {
    // The constructor narrows the destination to the clip, so each case works on its own copy and
    // the table stays as written.
    GRect destination = c.destination;
    GRasterPipeline pipeline(area, &destination, c.clip, image, 2, c.mode, c.matrix, Unencoded(), c.force,
                             nullptr);
    EXPECT_TRUE(pipeline.IsReady()) << c.name;
    EXPECT_EQ(Chain(pipeline), c.chain) << c.name;
    EXPECT_EQ(destination, c.placed) << c.name;
    // Unscaled rows keep the area's rectangle; otherwise the rows cover the
    // destination as placed.
    EXPECT_EQ(pipeline.Bounds(), c.chain.size() == 2 ? area : c.placed) << c.name;
  }
}

// Stands for a compressor that cannot be used: Init answers 0, where a usable stage answers 1. The
// flag it sets on destruction must outlive it, so tests declare the bool before the pipeline.
class RefusingCompressor : public GRowCompressor {
 public:
  explicit RefusingCompressor(bool* deleted) : GRowCompressor(1, 0), deleted_(deleted) {}
  ~RefusingCompressor() override { *deleted_ = true; }
  int32_t Init() override { return 0; }
  int32_t ProcessRow(uint8_t*, int16_t&, uint32_t& length, uint8_t&, uint8_t&) override {
    // Length 0 means end of image. If this stage were left in the chain, the pull would bring no
    // bytes and the row comparisons would fail.
    length = 0;
    return 0;
  }

 private:
  bool* deleted_;
};

TEST(RasterPipeline, RefusedCompressorIsDeletedAndRowsLeaveUnencoded) {
  bool deleted = false;
  GRect destination{0, 0, 2, 1};
  GRasterPipeline pipeline(GRect{0, 0, 2, 1}, &destination, nullptr, bmp::Make(L(8, 2, 1), {5, 6}), 2, 0,
                           nullptr, std::make_unique<RefusingCompressor>(&deleted), 0, nullptr);
  // Checked while the pipeline still exists, so the deletion must have happened during
  // construction and not in the pipeline's destructor.
  EXPECT_TRUE(deleted);
  EXPECT_EQ(Chain(pipeline), (Names{"source"}));
  EXPECT_EQ(PullRow(pipeline).bytes, (Bytes{5, 6}));
}

TEST(RasterPipeline, ChainConstructorSkipsAbsentAndRefusedStages) {
  bool deleted = false;
  auto source = std::make_unique<GBitmapSourceStage>(2, GRect{0, 0, 2, 1}, bmp::Make(L(8, 2, 1), {5, 6}));
  // Lies wholly outside the source's 2 x 1 bounds, which makes the region stage refuse in Init.
  std::unique_ptr<GClip> nothing = Rect(GRect{50, 50, 60, 60});
  // Two slots are empty and two stages refuse, so the last compressor has to be linked straight to
  // the source. A link left on a refused stage would show in the chain or in the pulled bytes.
  GRasterPipeline pipeline(std::move(source), nullptr, std::make_unique<GRegionStage>(nothing.get()), nullptr,
                           std::make_unique<RefusingCompressor>(&deleted), Unencoded());
  EXPECT_TRUE(deleted);
  EXPECT_EQ(Chain(pipeline), (Names{"source", "compressor"}));
  EXPECT_EQ(PullRow(pipeline).bytes, (Bytes{5, 6}));
  EXPECT_EQ(PullRow(pipeline).length, 0u);
}

TEST(RasterPipeline, ClippedRowsOfAnUnscaledImage) {
  // 4 x 3, row r = 10r + column, placed at (10, 20); the clip keeps columns
  // 11..12 and rows 21..22: image columns 1..2 of rows 1..2.
  const GBitmap image = bmp::Make(L(8, 4, 3), {10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33});
  std::unique_ptr<GClip> clip = Rect(GRect{11, 21, 13, 30});
  GRect destination{10, 20, 14, 23};
  GRasterPipeline pipeline(GRect{0, 0, 4, 3}, &destination, clip.get(), image, 2, 0, nullptr, Unencoded(), 1,
                           nullptr);
  // The clip reaches down to 30 but the placed image ends at 23, so the written-back rectangle is
  // the intersection of the two.
  EXPECT_EQ(destination, (GRect{11, 21, 13, 23}));
  EXPECT_EQ(pipeline.Bounds(), destination);
  const Bytes expected[] = {{21, 22}, {31, 32}};
  for (int16_t r = 0; r < 2; ++r) {
    raster::Pull p = PullRow(pipeline);
    EXPECT_EQ(p.bytes, expected[r]);
    // Row numbers count from the top of the clipped rectangle: image row 1, at page row 21, is
    // reported as 0.
    EXPECT_EQ(p.y, r);
    EXPECT_EQ(p.repeat, 1);
  }
  EXPECT_EQ(PullRow(pipeline).length, 0u);
}

TEST(RasterPipeline, EnlargedRowsEndAtTheClipBottom) {
  // 2 x 2 enlarged to 4 x 4: each pixel twice, each row reported with repeat
  // 2. The clip keeps 3 rows, so the second row's repeat drops to 1 and the
  // pipeline ends although the resampler never does.
  const GBitmap image = bmp::Make(L(8, 2, 2), {1, 2, 3, 4});
  std::unique_ptr<GClip> clip = Rect(GRect{0, 0, 4, 3});
  GRect destination{0, 0, 4, 4};
  // Mode 0 leaves enlarging to the printer unless forced, so force 1 is what brings the converter
  // into this chain.
  GRasterPipeline pipeline(GRect{0, 0, 2, 2}, &destination, clip.get(), image, 2, 0, nullptr, Unencoded(), 1,
                           nullptr);
  // An assertion that stops the test, since the repeats below depend on both the converter and the
  // region stage being present.
  ASSERT_EQ(Chain(pipeline), (Names{"source", "converter", "region", "compressor"}));
  raster::Pull a = PullRow(pipeline);
  EXPECT_EQ(a.bytes, (Bytes{1, 1, 2, 2}));
  EXPECT_EQ(a.y, 0);
  EXPECT_EQ(a.repeat, 2);
  raster::Pull b = PullRow(pipeline);
  EXPECT_EQ(b.bytes, (Bytes{3, 3, 4, 4}));
  // y counts output rows, not pulls: the first pull covered rows 0 and 1. With its full repeat
  // this row would cover 2 and 3, but row 3 is outside the clip.
  EXPECT_EQ(b.y, 2);
  EXPECT_EQ(b.repeat, 1);
  raster::Pull end = PullRow(pipeline);
  EXPECT_EQ(end.length, 0u);
  EXPECT_EQ(end.repeat, 0);
}

TEST(RasterPipeline, HalftonedRowsAtDeviceSize) {
  // Thresholds all 128: pixels 128 and above are white (1).
  const GBitmap image = bmp::Make(L(8, 4, 1), {0, 127, 128, 255});
  GRect destination{8, 0, 12, 1};
  GRasterPipeline pipeline(GRect{0, 0, 4, 1}, &destination, nullptr, image, 2, 1, &Flat128(), Unencoded(), 0,
                           nullptr);
  ASSERT_EQ(Chain(pipeline), (Names{"source", "crop", "halftone", "compressor"}));
  EXPECT_EQ(pipeline.BitsPerPixel(), 1);
  // The four pixels become 0, 0, 1, 1, packed from the high bit down: 0011 and four unused zero
  // bits give 0x30.
  EXPECT_EQ(PullRow(pipeline).bytes, (Bytes{0x30}));
}

TEST(RasterPipeline, GrayFunctionReachesTheBitmap) {
  // 24-bit pixel (b, g, r) = (0, 0, 255): FixedGray 76; a function answering
  // 200 for everything changes the row.
  const GBitmap image = bmp::Make(L(24, 1, 1), {0, 0, 255});
  // The answer is wider than a byte: 0x1C8 is 456, and only its low byte, 0xC8 = 200, reaches the
  // row.
  GGrayFunction constant = [](const GGrayState&, uint8_t, uint8_t, uint8_t) -> uint16_t { return 0x1C8; };
  GRect destination{0, 0, 1, 1};
  // Kind 0 reduces true colour to gray, so the function is really called. 30 x 255 / 100 is 76.5,
  // cut to 76.
  GRasterPipeline fixed(GRect{0, 0, 1, 1}, &destination, nullptr, image, 0, 0, nullptr, Unencoded(), 0,
                        &FixedGray);
  EXPECT_EQ(PullRow(fixed).bytes, (Bytes{76}));
  GRasterPipeline other(GRect{0, 0, 1, 1}, &destination, nullptr, image, 0, 0, nullptr, Unencoded(), 0, constant);
  EXPECT_EQ(PullRow(other).bytes, (Bytes{0xC8}));
}

}  // namespace

}  // namespace pipeline_test
