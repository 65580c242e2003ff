// The band surface in the library's own flavour: band heights and their
// minimum, band stepping and flushing (through a device that records the
// bands it receives), re-banding after a scale change, and the clip pieces
// of a rasterised call.
#include <gtest/gtest.h>

#include <vector>

#include "platform/engine/engdraw.h"
#include "winnt/banddraw.h"
#include "winnt/bandsurfacent.h"
#include "winnt/graphicsdevicent.h"

namespace {

class RecordingDevice : public GGraphicsDeviceNT {
 public:
  RecordingDevice() : GGraphicsDeviceNT(0, u"Printer", u"Model", u"LPT1:", nullptr) {}
  struct Sent {
    RECTL destination;
    uint32_t rop4;
    int32_t height;
  };
  std::vector<Sent> bands;
  int32_t BitBlt(SURFOBJ* source, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL* destination, POINTL*, POINTL*, BRUSHOBJ*,
                 POINTL*, uint32_t rop4) override {
    bands.push_back({*destination, rop4, source != nullptr ? source->sizlBitmap.cy : 0});
    return 1;
  }
};

using Factors = GBandSurfaceNT::Factors;
const Factors kUnit{GReal(1.0), GReal(1.0)};

struct HeightCase {
  SIZEL size;
  uint32_t format;
  bool oneBand;
  int32_t height;
  int32_t banding;
};

TEST(BandHeight, AThirdOfThePageInSixteenRowsAtLeastSixteen) {
  const HeightCase cases[] = {
      {{5100, 6600}, BMF_1BPP, false, 2192, 1},  // 640 row bytes: 2200 rows fit, 2192 kept
      {{4960, 7016}, BMF_8BPP, false, 2336, 1},
      {{4960, 7016}, BMF_24BPP, false, 2336, 1},
      {{4960, 7016}, BMF_8BPP, true, 7016, 0},   // one band: never split
      {{100, 40}, BMF_8BPP, false, 16, 1},       // 13 rows would round to none
      {{100, 20}, BMF_8BPP, false, 16, 1},
      {{100, 16}, BMF_8BPP, false, 16, 0},       // the page itself is the minimum
      {{100, 5}, BMF_1BPP, false, 5, 0},
      {{100, 1}, BMF_24BPP, false, 1, 0},
  };
  for (const HeightCase& c : cases) {
    int32_t banding = -1;
    EXPECT_EQ(GBandSurfaceNT::BandHeightFor(c.size, c.format, c.oneBand, &banding), c.height) << c.size.cy;
    EXPECT_EQ(banding, c.banding) << c.size.cy;
  }
}

// Draws one pixel into the open band so that it is sent.
void Ink(GBandSurfaceNT& band) {
  SURFOBJ* s = band.GetSurface();
  ASSERT_NE(s, nullptr);
  engpixel::Write(*s, 0, 0, 0);
  band.MarkDirty();
}

TEST(BandStepping, BandsCoverThePageAndEndWithTheOrigin) {
  RecordingDevice device;
  GBandSurfaceNT band;
  ASSERT_EQ(band.Setup(&device, nullptr, SIZEL{640, 100}, BMF_8BPP, 0), 1);
  EXPECT_EQ(band.BandHeight(), 32);
  EXPECT_EQ(band.BandCount(), 4);
  EXPECT_EQ(band.StartPage(kUnit), kBandOpened);
  POINTL origin{};
  band.ResetBandNumber();
  EXPECT_EQ(band.NextBand(&origin, kUnit), kBandFirst);
  EXPECT_EQ(origin, (POINTL{0, 0}));
  std::vector<int32_t> tops;
  int32_t answer = 0;
  for (int i = 0; i < 4; ++i) {
    if (i != 2) Ink(band);  // the third band stays clean
    answer = band.NextBand(&origin, kUnit);
    tops.push_back(origin.y);
  }
  EXPECT_EQ(answer, kBandPastLast);
  EXPECT_EQ(tops, (std::vector<int32_t>{32, 64, 96, -1}));
  EXPECT_EQ(origin, (POINTL{-1, -1}));
  ASSERT_EQ(device.bands.size(), 3u);  // a clean band is not sent
  EXPECT_EQ(device.bands[0].destination, (RECTL{0, 0, 640, 32}));
  EXPECT_EQ(device.bands[1].destination, (RECTL{0, 32, 640, 64}));
  EXPECT_EQ(device.bands[2].destination, (RECTL{0, 96, 640, 100}));  // the last band's rows only
  EXPECT_EQ(device.bands[0].rop4, 0x8888u);
  EXPECT_EQ(device.bands[0].height, 32 + 10);  // spare rows below the band
}

// A page set up as one band whose scale grows later stays one band of the
// scaled height: all of it is sent at the page end.
TEST(BandStepping, OneBandPageRescaledIsSentWhole) {
  RecordingDevice device;
  GBandSurfaceNT band;
  ASSERT_EQ(band.Setup(&device, nullptr, SIZEL{300, 400}, BMF_8BPP, 1), 0);
  const Factors twice{GReal(2.0), GReal(2.0)};
  band.StartPage(twice);
  EXPECT_EQ(band.ScaledSize().cx, 600);
  EXPECT_EQ(band.ScaledSize().cy, 800);
  EXPECT_EQ(band.BandHeight(), 800);
  EXPECT_EQ(band.BandCount(), 1);
  Ink(band);
  band.EndPage(twice);
  ASSERT_EQ(device.bands.size(), 1u);
  EXPECT_EQ(device.bands[0].destination, (RECTL{0, 0, 600, 800}));
}

// A banded page whose scale changes is re-banded at its start: the bands
// still cover the scaled page without gap.
TEST(BandStepping, BandedPageRescaledIsRebanded) {
  RecordingDevice device;
  GBandSurfaceNT band;
  ASSERT_EQ(band.Setup(&device, nullptr, SIZEL{640, 100}, BMF_8BPP, 0), 1);
  const Factors half{GReal(0.5), GReal(0.5)};
  band.StartPage(half);
  EXPECT_EQ(band.ScaledSize().cy, 50);
  POINTL origin{};
  band.ResetBandNumber();
  band.NextBand(&origin, half);
  int32_t covered = 0;
  while (origin.y != -1) {
    Ink(band);
    band.NextBand(&origin, half);
  }
  for (const auto& b : device.bands) {
    EXPECT_EQ(b.destination.top, covered);
    covered = b.destination.bottom;
  }
  EXPECT_EQ(covered, 50);
}

TEST(BandScale, UnitFactorsChangeNothing) {
  RecordingDevice device;
  GBandSurfaceNT band;
  band.Setup(&device, nullptr, SIZEL{640, 100}, BMF_8BPP, 1);
  band.StartPage(kUnit);
  EXPECT_FALSE(band.IsScaled());
  RECTL r{1, 2, 3, 4};
  EXPECT_EQ(band.ScaleRect(&r), 0);
  PATHOBJ* path = EngCreatePath();
  PATHOBJ* given = path;
  EXPECT_EQ(band.ScalePath(&path), 0);
  EXPECT_EQ(path, given);
  EngDeletePath(path);
}

TEST(BandScale, PathsAndRectanglesTakeTheFactors) {
  RecordingDevice device;
  GBandSurfaceNT band;
  band.Setup(&device, nullptr, SIZEL{100, 100}, BMF_8BPP, 1);
  band.StartPage(Factors{GReal(2.0), GReal(0.5)});
  RECTL r{10, 10, 21, 21};
  EXPECT_EQ(band.ScaleRect(&r), 1);
  EXPECT_EQ(r, (RECTL{20, 5, 42, 10}));
  PATHOBJ* path = EngCreatePath();
  PATHOBJ* given = path;
  PATHOBJ_bMoveTo(path, POINTFIX{160, 160});
  const POINTFIX to{320, 32};
  PATHOBJ_bPolyLineTo(path, &to, 1);
  ASSERT_EQ(band.ScalePath(&path), 1);
  ASSERT_NE(path, given);
  PATHOBJ_vEnumStart(path);
  PATHDATA data;
  PATHOBJ_bEnum(path, &data);
  ASSERT_GE(data.count, 1u);
  EXPECT_EQ(data.pptfx[0], (POINTFIX{320, 80}));
  band.RestoreCallerState();  // deletes the scaled path
  EngDeletePath(given);
}

// Clip pieces on a scaled band: rectangles of one row that touch merge;
// others come one by one, scaled and clamped to the band.
TEST(BandClip, PiecesMergeAlongRowsAndKeepToTheBand) {
  RecordingDevice device;
  GBandSurfaceNT band;
  band.Setup(&device, nullptr, SIZEL{100, 100}, BMF_8BPP, 1);
  band.StartPage(Factors{GReal(2.0), GReal(2.0)});
  CLIPOBJ* clip = EngCreateClip({RECTL{0, 0, 10, 10}, RECTL{10, 0, 20, 5}, RECTL{30, 50, 40, 60}, RECTL{0, 150, 10, 160}});
  std::vector<RECTL> pieces;
  {
    CLIPOBJ* given = clip;
    GBandClipIterator it(band, &given);
    while (CLIPOBJ* piece = it.Next()) pieces.push_back(piece->rclBounds);
  }
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], (RECTL{0, 0, 40, 20}));
  EXPECT_EQ(pieces[1], (RECTL{60, 100, 80, 120}));
  EngDeleteClip(clip);
}

// Unscaled, the caller's clip is narrowed to the band in place and put back.
TEST(BandClip, NarrowedInPlaceAndRestored) {
  RecordingDevice device;
  GBandSurfaceNT band;
  band.Setup(&device, nullptr, SIZEL{640, 100}, BMF_8BPP, 0);
  band.StartPage(kUnit);
  POINTL origin{};
  band.ResetBandNumber();
  band.NextBand(&origin, kUnit);
  CLIPOBJ* clip = EngCreateClip({RECTL{5, 10, 50, 90}});
  CLIPOBJ* given = clip;
  EXPECT_EQ(band.PrepareClip(&given), 1);
  EXPECT_EQ(given, clip);
  EXPECT_EQ(clip->rclBounds, (RECTL{5, 10, 50, 32}));
  band.RestoreCallerState();
  EXPECT_EQ(clip->rclBounds, (RECTL{5, 10, 50, 90}));
  CLIPOBJ* below = EngCreateClip({RECTL{5, 40, 50, 90}});
  given = below;
  EXPECT_EQ(band.PrepareClip(&given), 0);
  CLIPOBJ* none = nullptr;
  EXPECT_EQ(band.PrepareClip(&none), 1);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->rclBounds, (RECTL{0, 0, 640, 32}));
  band.RestoreCallerState();
  EngDeleteClip(clip);
  EngDeleteClip(below);
}

// A fill on a band at half scale: the path and its clip both reach the band
// at the band's scale (the clip is taken before the path switches the band
// to unit scale), and the caller's path is left as it was.
TEST(BandDraw, ScaledFillKeepsPathAndClipTogether) {
  RecordingDevice device;
  GBandSurfaceNT& band = device.Band();
  band.Setup(&device, nullptr, SIZEL{200, 200}, BMF_8BPP, 1);
  const Factors half{GReal(0.5), GReal(0.5)};
  band.StartPage(half);
  SURFOBJ* s = band.GetSurface();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->sizlBitmap.cx, 100);
  PATHOBJ* path = EngCreatePath();
  PATHOBJ_bMoveTo(path, POINTFIX{0, 0});
  const POINTFIX rest[] = {{FixFromLong(200), 0}, {FixFromLong(200), FixFromLong(200)}, {0, FixFromLong(200)}};
  PATHOBJ_bPolyLineTo(path, rest, 3);
  PATHOBJ_bCloseFigure(path);
  CLIPOBJ* clip = EngCreateClip({RECTL{20, 40, 120, 100}});
  BRUSHOBJ* black = EngCreateSolidBrush(0);
  POINTL origin{};
  EXPECT_EQ(BandFillPath(device, path, clip, black, &origin, 0x0D0D, FP_WINDINGMODE), 1);
  int inked = 0;
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 100; ++x) inked += engpixel::Read(*s, x, y) == 0;
  EXPECT_EQ(inked, 50 * 30);  // the clip (10, 20)-(60, 50) at half scale
  EXPECT_EQ(engpixel::Read(*s, 10, 20), 0u);
  EXPECT_EQ(engpixel::Read(*s, 9, 20), 255u);
  EXPECT_EQ(engpixel::Read(*s, 59, 49), 0u);
  EXPECT_EQ(engpixel::Read(*s, 60, 49), 255u);
  EXPECT_EQ(clip->rclBounds, (RECTL{20, 40, 120, 100}));
  PATHOBJ_vEnumStart(path);
  PATHDATA data;
  PATHOBJ_bEnum(path, &data);
  EXPECT_EQ(data.pptfx[1], (POINTFIX{FixFromLong(200), 0}));
  band.EndPage(half);
  ASSERT_EQ(device.bands.size(), 1u);
  EXPECT_EQ(device.bands[0].destination, (RECTL{0, 0, 100, 100}));
  EngDeleteBrush(black);
  EngDeleteClip(clip);
  EngDeletePath(path);
}

}  // namespace
