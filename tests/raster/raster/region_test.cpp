// Clip stage: refusals, the top skip, row shifts at 1, 4 and 8 bits, and the
// end of the image at the clip's bottom.
#include <gtest/gtest.h>

#include <memory>

#include "raster/regionstage.h"
#include "pipeline/clip.h"
#include "tests/raster/raster/rasterfixtures.h"

namespace region_test {

namespace {

using raster::Bytes;
using raster::PullRow;
using raster::Script;
using raster::ScriptedSource;

std::unique_ptr<GClip> Rect(GRect r, int32_t fillRule = GClip::kNonZeroWinding) {
  return std::make_unique<GClipToSingleRectangle>(r, fillRule, GClip::kInterior, 0);
}

TEST(RegionStage, InitRefusesWhatItCannotOrNeedNotClip) {
  const GRect bounds{0, 0, 16, 4};
  const GRect inside{2, 1, 10, 3};
  std::unique_ptr<GClip> evenOdd = Rect(inside, GClip::kEvenOdd);
  std::unique_ptr<GClip> page = std::make_unique<GClipToPage>();
  std::unique_ptr<GClip> empty = std::make_unique<GClipToRectangle>(std::vector<GRect>{}, 0, 1, 0);
  std::unique_ptr<GClip> disjoint = Rect(GRect{20, 0, 30, 4});
  std::unique_ptr<GClip> touching = Rect(GRect{16, 0, 30, 4});
  std::unique_ptr<GClip> whole = Rect(GRect{-5, -5, 100, 100});
  std::unique_ptr<GClip> exact = Rect(bounds);
  const struct {
    const char* name;
    const GClip* clip;
  } cases[] = {
      {"no clip", nullptr},           {"even-odd outline", evenOdd.get()}, {"clip without bounds", page.get()},
      {"no rectangles", empty.get()}, {"disjoint", disjoint.get()},       {"touching edge", touching.get()},
      {"holds the rows", whole.get()}, {"equal bounds", exact.get()},
  };
  for (const auto& c : cases) {
    ScriptedSource source(bounds, 1, 2, {});
    GRegionStage region(c.clip);
    region.SetSource(&source);
    EXPECT_EQ(region.Init(), 0) << c.name;
    EXPECT_FALSE(region.IsReady()) << c.name;
  }
  std::unique_ptr<GClip> usable = Rect(inside);
  GRegionStage orphan(usable.get());
  EXPECT_EQ(orphan.Init(), 0) << "no source";
}

TEST(RegionStage, ShiftsOneBitRowsAndMasksTheLastByte) {
  // Left offset 3 at 1 bit: every byte pair moves 3 bits; 10 pixels keep 2
  // bytes, the last ANDed with 0xC0. Clip rows 1 and 2 of 4.
  //   1011 0011 1000 1111 -> (1)0011100 0111(1000) -> 0x9C, 0x78 & 0xC0 = 0x40
  //   1111 0000 0000 1111 -> 1000 0000 0111 1000 -> 0x80, 0x78 & 0xC0 = 0x40
  ScriptedSource source(GRect{0, 0, 16, 4}, 1, 2,
                        {{{0xB3, 0x8F}, 1}, {{0xF0, 0x0F}, 2}, {{0xFF, 0xFF}, 3}});
  std::unique_ptr<GClip> clip = Rect(GRect{3, 1, 13, 3});
  GRegionStage region(clip.get());
  region.SetSource(&source);
  ASSERT_EQ(region.Init(), 1);
  EXPECT_EQ(region.Bounds(), (GRect{3, 1, 13, 3}));
  EXPECT_EQ(region.BufferSize(), 3u);
  EXPECT_EQ(region.BitsPerPixel(), 1);

  raster::Pull first = PullRow(region);
  EXPECT_EQ(source.Skipped(), 1);
  EXPECT_EQ(first.bytes, (Bytes{0x9C, 0x40}));
  EXPECT_EQ(first.y, 0);
  raster::Pull second = PullRow(region);
  EXPECT_EQ(second.bytes, (Bytes{0x80, 0x40}));
  EXPECT_EQ(second.y, 1);
  // The third source row lies below the clip.
  EXPECT_EQ(PullRow(region).length, 0u);
  EXPECT_EQ(source.Skipped(), 1) << "the top is skipped once";
}

TEST(RegionStage, MovesWholeBytesAtEightBits) {
  ScriptedSource source(GRect{0, 0, 6, 2}, 8, 6, {{{1, 2, 3, 4, 5, 6}, 0}, {{7, 8, 9, 10, 11, 12}, 1}});
  std::unique_ptr<GClip> clip = Rect(GRect{2, -4, 5, 9});
  GRegionStage region(clip.get());
  region.SetSource(&source);
  ASSERT_EQ(region.Init(), 1);
  EXPECT_EQ(region.Bounds(), (GRect{2, 0, 5, 2}));
  EXPECT_EQ(PullRow(region).bytes, (Bytes{3, 4, 5}));
  EXPECT_EQ(PullRow(region).bytes, (Bytes{9, 10, 11}));
  EXPECT_EQ(source.Skipped(), 0);
}

TEST(RegionStage, ShiftsNibblesAtFourBitsAwayFromTheOrigin) {
  // Left offset 1 pixel = 4 bits; 3 pixels = 12 bits -> 2 bytes, mask 0xF0.
  ScriptedSource source(GRect{10, 20, 16, 22}, 4, 3, {{{0x12, 0x34, 0x56}, 0}, {{0xAB, 0xCD, 0xEF}, 1}});
  std::unique_ptr<GClip> clip = Rect(GRect{11, 0, 14, 30});
  GRegionStage region(clip.get());
  region.SetSource(&source);
  ASSERT_EQ(region.Init(), 1);
  EXPECT_EQ(region.Bounds(), (GRect{11, 20, 14, 22}));
  EXPECT_EQ(PullRow(region).bytes, (Bytes{0x23, 0x40}));
  EXPECT_EQ(PullRow(region).bytes, (Bytes{0xBC, 0xD0}));
}

TEST(RegionStage, RepeatsStopAtTheClipBottomAndTheImageEndsThere) {
  // A resampling source repeating each row 3 times and never ending; the
  // clip keeps rows 2..6 (height 5) after its skip of 2 rows.
  std::vector<Script> rows;
  for (int16_t y = 2; y < 40; y += 3) rows.push_back({{static_cast<uint8_t>(y)}, y, 3});
  ScriptedSource source(GRect{0, 0, 2, 300}, 4, 1, rows);
  std::unique_ptr<GClip> clip = Rect(GRect{0, 2, 1, 7});
  GRegionStage region(clip.get());
  region.SetSource(&source);
  ASSERT_EQ(region.Init(), 1);

  raster::Pull a = PullRow(region);
  EXPECT_EQ(source.Skipped(), 2);
  EXPECT_EQ(a.y, 0);
  EXPECT_EQ(a.repeat, 3);
  EXPECT_EQ(a.bytes, (Bytes{0x00}));  // 2 = 0x02: the first pixel is 0
  raster::Pull b = PullRow(region);
  EXPECT_EQ(b.y, 3);
  EXPECT_EQ(b.repeat, 2) << "lowered to the clip's height";
  raster::Pull c = PullRow(region);
  EXPECT_EQ(c.y, 6);
  EXPECT_EQ(c.length, 0u) << "past the bottom: the stage ends the image";
  EXPECT_EQ(c.repeat, 0);
  // And stays ended without pulling its source further.
  EXPECT_EQ(PullRow(region).length, 0u);
  EXPECT_EQ(source.Pulled(), 3u);
}

TEST(RegionStage, ShortBufferAnswersOneWithoutPulling) {
  ScriptedSource source(GRect{0, 0, 16, 4}, 1, 2, {{{0xFF, 0xFF}, 0}});
  std::unique_ptr<GClip> clip = Rect(GRect{3, 0, 13, 4});
  GRegionStage region(clip.get());
  region.SetSource(&source);
  ASSERT_EQ(region.Init(), 1);
  EXPECT_EQ(PullRow(region, 2).result, 1);
  EXPECT_EQ(source.Pulled(), 0u);
  EXPECT_EQ(PullRow(region).bytes, (Bytes{0xFF, 0xC0}));
}

}  // namespace

}  // namespace region_test
