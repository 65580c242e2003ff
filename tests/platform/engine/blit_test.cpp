// The engine stand-in's own drawing: raster operations against their truth
// table, pixel formats and their conversions, blits through clips and masks,
// stretching, path fills and strokes on exact pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/engine/engdraw.h"

namespace {

using namespace engpixel;

// A bitmap of the engine, top-down unless asked otherwise.
struct Bitmap {
  HBITMAP handle = nullptr;
  SURFOBJ* s = nullptr;
  Bitmap(int32_t w, int32_t h, uint32_t format, bool topDown = true) {
    handle = EngCreateBitmap(SIZEL{w, h}, 0, format, topDown ? BMF_TOPDOWN : 0, nullptr);
    s = EngLockSurface(handle);
  }
  ~Bitmap() { EngDeleteSurface(handle); }
  uint32_t At(int32_t x, int32_t y) const { return Read(*s, x, y); }
  int Count(uint32_t value) const {
    int n = 0;
    for (int32_t y = 0; y < s->sizlBitmap.cy; ++y)
      for (int32_t x = 0; x < s->sizlBitmap.cx; ++x) n += At(x, y) == value;
    return n;
  }
};

// Every raster operation against its definition: bit i of the code is the
// result for pattern bit (i>>2)&1, source bit (i>>1)&1, destination bit i&1.
TEST(EngineRop, EveryCodeFollowsItsTruthTable) {
  for (uint32_t rop = 0; rop < 256; ++rop)
    for (uint32_t i = 0; i < 8; ++i) {
      const uint32_t p = (i >> 2) & 1 ? 0xFF : 0, s = (i >> 1) & 1 ? 0xFF : 0, d = i & 1 ? 0xFF : 0;
      EXPECT_EQ(Rop3(static_cast<uint8_t>(rop), p, s, d) & 0xFF, (rop >> i) & 1 ? 0xFFu : 0u) << rop << " " << i;
    }
}

TEST(EngineRop, NamedOperations) {
  struct Case {
    uint8_t rop;
    uint32_t expected;
  };
  const uint32_t p = 0xF0F0F0, s = 0xCCCCCC, d = 0xAAAAAA;
  const Case cases[] = {{0x00, 0}, {0xFF, 0xFFFFFFFF}, {0xCC, s}, {0x33, ~s}, {0x88, s & d}, {0xEE, s | d},
                        {0x66, s ^ d}, {0xF0, p}, {0x5A, p ^ d}, {0xB8, (p & ~s) | (d & s)}, {0xC0, p & s}};
  for (const Case& c : cases) EXPECT_EQ(Rop3(c.rop, p, s, d), c.expected) << std::hex << int(c.rop);
  // Mixes of the brush calls map to their pattern-only codes.
  EXPECT_EQ(Rop3OfMix(13), 0xF0);
  EXPECT_EQ(Rop3OfMix(1), 0x00);
  EXPECT_EQ(Rop3OfMix(7), 0x5A);
  EXPECT_EQ(Rop3OfMix(16), 0xFF);
  EXPECT_EQ(Rop3OfMix(0), 0xF0);
}

TEST(EngineFormats, ValuesAndColours) {
  struct Case {
    uint32_t format;
    uint32_t colour;
    uint32_t value;
    uint32_t back;
  };
  const Case cases[] = {
      {BMF_1BPP, 0xFFFFFF, 1, 0xFFFFFF}, {BMF_1BPP, 0x202020, 0, 0},        {BMF_4BPP, 0xFFFFFF, 15, 0xFFFFFF},
      {BMF_4BPP, 0x888888, 8, 0x888888}, {BMF_8BPP, 0x808080, 0x80, 0x808080}, {BMF_8BPP, 0xFF0000, 77, 0x4D4D4D},
      {BMF_16BPP, 0xFF0000, 0x7C00, 0xFF0000}, {BMF_16BPP, 0x00FF00, 0x03E0, 0x00FF00},
      {BMF_24BPP, 0x123456, 0x123456, 0x123456}, {BMF_32BPP, 0x123456, 0x123456, 0x123456}};
  for (const Case& c : cases) {
    EXPECT_EQ(ValueOf(c.format, c.colour), c.value) << c.format << " " << std::hex << c.colour;
    EXPECT_EQ(ColourOf(c.format, c.value), c.back) << c.format;
  }
}

// Pixels written and read back in every format, bottom-up rows included.
TEST(EngineFormats, PixelsRoundTrip) {
  const uint32_t formats[] = {BMF_1BPP, BMF_4BPP, BMF_8BPP, BMF_16BPP, BMF_24BPP, BMF_32BPP};
  for (uint32_t format : formats)
    for (bool topDown : {true, false}) {
      Bitmap b(13, 3, format, topDown);
      const uint32_t mask = BitsOf(format) >= 32 ? 0xFFFFFF : (1u << BitsOf(format)) - 1;
      for (int32_t x = 0; x < 13; ++x) Write(*b.s, x, 1, (x * 0x1357) & mask);
      for (int32_t x = 0; x < 13; ++x) {
        EXPECT_EQ(b.At(x, 1), (x * 0x1357u) & mask) << format;
        EXPECT_EQ(b.At(x, 0), 0u);
        EXPECT_EQ(b.At(x, 2), 0u);
      }
    }
}

// A 24-bit image copied into each format gives each pixel the value nearest
// its colour; a table translation decides the colours of an indexed source.
TEST(EngineBlit, ConvertsBetweenFormats) {
  Bitmap source(4, 1, BMF_24BPP);
  const uint32_t colours[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x808080};
  for (int32_t x = 0; x < 4; ++x) Write(*source.s, x, 0, colours[x]);
  const uint32_t formats[] = {BMF_1BPP, BMF_4BPP, BMF_8BPP, BMF_16BPP, BMF_24BPP, BMF_32BPP};
  for (uint32_t format : formats) {
    Bitmap target(4, 1, format);
    RECTL to{0, 0, 4, 1};
    POINTL from{0, 0};
    ASSERT_EQ(EngCopyBits(target.s, source.s, nullptr, nullptr, &to, &from), 1);
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(target.At(x, 0), ValueOf(format, colours[x])) << format << " " << x;
  }
  Bitmap indexed(2, 1, BMF_1BPP);
  Write(*indexed.s, 1, 0, 1);
  XLATEOBJ* xlate = EngCreateXlate({0x0000FF, 0x00FF00});
  Bitmap rgb(2, 1, BMF_24BPP);
  RECTL to{0, 0, 2, 1};
  POINTL from{0, 0};
  EngCopyBits(rgb.s, indexed.s, nullptr, xlate, &to, &from);
  EXPECT_EQ(rgb.At(0, 0), 0x0000FFu);
  EXPECT_EQ(rgb.At(1, 0), 0x00FF00u);
  EngDeleteXlate(xlate);
}

// A pattern brush of an indexed tile paints the colours its translation
// gives each index, not the index's natural black, white or grey; the brush
// keeps them after the caller's translation is gone, and an index beyond
// them paints black.
TEST(EngineBlit, IndexedPatternBrushPaintsItsPaletteColours) {
  struct Case {
    uint32_t format;
    std::vector<uint32_t> palette;
  };
  const Case cases[] = {
      {BMF_1BPP, {0xFF8000, 0x8000C0}},
      {BMF_4BPP, {0x102030, 0xC04000, 0x00A0F0}},
      {BMF_8BPP, {0xFFFF00, 0x00FF00, 0x0000FF, 0xFF00FF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Bitmap tile(4, 1, c.format);
    const uint32_t last = (1u << BitsOf(c.format)) - 1;
    for (int32_t x = 0; x < 4; ++x) Write(*tile.s, x, 0, x < 3 ? static_cast<uint32_t>(x) % c.palette.size() : last);
    XLATEOBJ* xlate = EngCreateXlate(c.palette);
    BRUSHOBJ* brush = EngCreatePatternBrush(tile.handle, nullptr, nullptr, xlate);
    EngDeleteXlate(xlate);
    Bitmap page(8, 2, BMF_24BPP);
    RECTL to{0, 0, 8, 2};
    POINTL origin{0, 0};
    ASSERT_EQ(EngBitBlt(page.s, nullptr, nullptr, nullptr, nullptr, &to, nullptr, nullptr, brush, &origin, 0xF0F0), 1);
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        const int32_t i = x % 4;
        const uint32_t index = i < 3 ? static_cast<uint32_t>(i) % c.palette.size() : last;
        const uint32_t expected = index < c.palette.size() ? c.palette[index] : 0;
        EXPECT_EQ(page.At(x, y), expected) << x << "," << y;
      }
    EngDeleteBrush(brush);
  }
}

// Source AND destination keeps the page where the band is white; only the
// clip's rectangles change; a mask chooses foreground or background code.
TEST(EngineBlit, RopClipAndMask) {
  Bitmap page(8, 8, BMF_8BPP);
  Bitmap band(8, 8, BMF_8BPP);
  EngEraseSurface(page.s, nullptr, 100);
  EngEraseSurface(band.s, nullptr, 255);
  Write(*band.s, 2, 2, 10);
  CLIPOBJ* clip = EngCreateClip({RECTL{0, 0, 4, 4}, RECTL{6, 6, 8, 8}});
  RECTL all{0, 0, 8, 8};
  POINTL from{0, 0};
  ASSERT_EQ(EngBitBlt(page.s, band.s, nullptr, clip, nullptr, &all, &from, nullptr, nullptr, nullptr, 0x8888), 1);
  EXPECT_EQ(page.At(2, 2), 100u & 10u);
  EXPECT_EQ(page.At(5, 5), 100u);
  EngDeleteClip(clip);

  Bitmap mask(8, 1, BMF_1BPP);
  Write(*mask.s, 0, 0, 1);
  Write(*mask.s, 3, 0, 1);
  Bitmap row(8, 1, BMF_8BPP);
  BRUSHOBJ* brush = EngCreateSolidBrush(0x404040);
  RECTL line{0, 0, 8, 1};
  POINTL at{0, 0};
  // Foreground (mask 1): pattern; background (mask 0): destination kept.
  ASSERT_EQ(EngBitBlt(row.s, nullptr, mask.s, nullptr, nullptr, &line, nullptr, &at, brush, nullptr, 0xAAF0), 1);
  EXPECT_EQ(row.At(0, 0), 0x40u);
  EXPECT_EQ(row.At(1, 0), 0u);
  EXPECT_EQ(row.At(3, 0), 0x40u);
  EngDeleteBrush(brush);
}

TEST(EngineStretch, HalftoneAveragesAndNearestPicks) {
  Bitmap source(4, 2, BMF_8BPP);
  for (int32_t x = 0; x < 4; ++x)
    for (int32_t y = 0; y < 2; ++y) Write(*source.s, x, y, x < 2 ? 0 : 200);
  Bitmap target(2, 1, BMF_8BPP);
  RECTL to{0, 0, 2, 1}, from{0, 0, 4, 2};
  ASSERT_EQ(EngStretchBlt(target.s, source.s, nullptr, nullptr, nullptr, nullptr, nullptr, &to, &from, nullptr, HALFTONE), 1);
  EXPECT_EQ(target.At(0, 0), 0u);
  EXPECT_EQ(target.At(1, 0), 200u);
  Bitmap wide(8, 2, BMF_8BPP);
  RECTL big{0, 0, 8, 2}, src{0, 0, 4, 2};
  EngStretchBlt(wide.s, source.s, nullptr, nullptr, nullptr, nullptr, nullptr, &big, &src, nullptr, 3);
  EXPECT_EQ(wide.Count(200), 8);
  EXPECT_EQ(wide.At(3, 1), 0u);
  EXPECT_EQ(wide.At(4, 1), 200u);
}

PATHOBJ* Rect(int32_t l, int32_t t, int32_t r, int32_t b) {
  PATHOBJ* path = EngCreatePath();
  PATHOBJ_bMoveTo(path, POINTFIX{FixFromLong(l), FixFromLong(t)});
  const POINTFIX rest[] = {{FixFromLong(r), FixFromLong(t)}, {FixFromLong(r), FixFromLong(b)}, {FixFromLong(l), FixFromLong(b)}};
  PATHOBJ_bPolyLineTo(path, rest, 3);
  PATHOBJ_bCloseFigure(path);
  return path;
}

// A rectangle fills exactly its pixels; a mix combines with the page; a
// cosmetic line is one pixel wide through pixel centres.
TEST(EnginePaths, FillAndStrokeExactPixels) {
  Bitmap page(20, 20, BMF_8BPP);
  EngEraseSurface(page.s, nullptr, 255);
  BRUSHOBJ* black = EngCreateSolidBrush(0);
  PATHOBJ* rect = Rect(2, 3, 12, 8);
  ASSERT_EQ(EngFillPath(page.s, rect, nullptr, black, nullptr, 13, FP_WINDINGMODE), 1);
  EXPECT_EQ(page.Count(0), 50);
  EXPECT_EQ(page.At(2, 3), 0u);
  EXPECT_EQ(page.At(11, 7), 0u);
  EXPECT_EQ(page.At(12, 7), 255u);
  // XOR pen (mix 7) with white: the rectangle turns back to white.
  BRUSHOBJ* white = EngCreateSolidBrush(0xFFFFFF);
  EngFillPath(page.s, rect, nullptr, white, nullptr, 7, FP_WINDINGMODE);
  EXPECT_EQ(page.Count(0), 0);
  EXPECT_EQ(page.Count(255), 400);
  EngDeletePath(rect);
  EngEraseSurface(page.s, nullptr, 255);
  PATHOBJ* line = EngCreatePath();
  PATHOBJ_bMoveTo(line, POINTFIX{FixFromLong(2), FixFromLong(10)});
  const POINTFIX end{FixFromLong(15), FixFromLong(10)};
  PATHOBJ_bPolyLineTo(line, &end, 1);
  ASSERT_EQ(EngStrokePath(page.s, line, nullptr, nullptr, black, nullptr, nullptr, 13), 1);
  for (int32_t x = 3; x < 15; ++x) EXPECT_EQ(page.At(x, 10), 0u) << x;
  EXPECT_EQ(page.At(8, 9), 255u);
  EXPECT_EQ(page.At(8, 11), 255u);
  EngDeletePath(line);
  EngDeleteBrush(black);
  EngDeleteBrush(white);
}

// Records keep their kinds and points, and the bounds every point (the
// implied start, control points); a path emptied for reuse, a clip filled
// anew and a brush selected anew keep nothing of what they held.
TEST(EnginePaths, RecordsBoundsAndReuse) {
  auto fix = [](int32_t x, int32_t y) { return POINTFIX{FixFromLong(x), FixFromLong(y)}; };
  PATHOBJ* path = EngCreatePath();
  const POINTFIX first[] = {fix(5, 6)};
  PATHOBJ_bPolyLineTo(path, first, 1);  // from the implied start (0, 0)
  PATHOBJ_bMoveTo(path, fix(10, 10));
  const POINTFIX curve[] = {fix(40, -20), fix(50, 30), fix(20, 20)};
  PATHOBJ_bPolyBezierTo(path, curve, 3);
  const POINTFIX tail[] = {fix(15, 25), fix(12, 12)};
  PATHOBJ_bPolyLineTo(path, tail, 2);
  PATHOBJ_bCloseFigure(path);
  struct Expected {
    uint32_t flags;
    std::vector<POINTFIX> points;
  };
  const std::vector<Expected> expected = {
      {PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_RESETSTYLE, {fix(0, 0), fix(5, 6)}},
      {PD_BEGINSUBPATH | PD_RESETSTYLE | PD_BEZIERS, {fix(10, 10), fix(40, -20), fix(50, 30), fix(20, 20)}},
      {PD_ENDSUBPATH | PD_CLOSEFIGURE, {fix(15, 25), fix(12, 12)}},
  };
  PATHOBJ_vEnumStart(path);
  PATHDATA data;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(PATHOBJ_bEnum(path, &data) != 0, i + 1 < expected.size()) << i;
    EXPECT_EQ(data.flags, expected[i].flags) << i;
    ASSERT_EQ(data.count, expected[i].points.size()) << i;
    for (uint32_t k = 0; k < data.count; ++k) EXPECT_TRUE(data.pptfx[k] == expected[i].points[k]) << i << "," << k;
  }
  RECTFX bounds;
  PATHOBJ_vGetBounds(path, &bounds);
  EXPECT_EQ(bounds.xLeft, 0);
  EXPECT_EQ(bounds.yTop, FixFromLong(-20));
  EXPECT_EQ(bounds.xRight, FixFromLong(50));
  EXPECT_EQ(bounds.yBottom, FixFromLong(30));
  EXPECT_EQ(path->fl, PO_BEZIERS);
  EXPECT_EQ(path->cCurves, 4u);

  EngResetPath(path);
  PATHOBJ_vGetBounds(path, &bounds);
  EXPECT_EQ(bounds.xRight, 0);
  EXPECT_EQ(path->fl, 0u);
  EXPECT_EQ(path->cCurves, 0u);
  PATHOBJ_vEnumStart(path);
  EXPECT_EQ(PATHOBJ_bEnum(path, &data), 0);
  EXPECT_EQ(data.count, 0u);
  PATHOBJ_bMoveTo(path, fix(3, 4));
  const POINTFIX corners[] = {fix(8, 4), fix(8, 9), fix(3, 9)};
  PATHOBJ_bPolyLineTo(path, corners, 3);
  PATHOBJ_bCloseFigure(path);
  PATHOBJ_vEnumStart(path);
  EXPECT_EQ(PATHOBJ_bEnum(path, &data), 0);
  EXPECT_EQ(data.flags, PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_RESETSTYLE | PD_CLOSEFIGURE);
  ASSERT_EQ(data.count, 4u);
  EXPECT_TRUE(data.pptfx[0] == fix(3, 4));
  PATHOBJ_vGetBounds(path, &bounds);
  EXPECT_EQ(bounds.xLeft, FixFromLong(3));
  EXPECT_EQ(bounds.yBottom, FixFromLong(9));
  EngDeletePath(path);

  CLIPOBJ* clip = EngCreateClip({RECTL{0, 10, 5, 20}, RECTL{6, 0, 9, 5}});
  const uint32_t uniq = clip->iUniq;
  EXPECT_EQ(clip->iDComplexity, DC_COMPLEX);
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip, 1, CT_RECTANGLES, CD_RIGHTDOWN, 0), 2u);
  struct {
    uint32_t c;
    RECTL arcl[4];
  } batch;
  EXPECT_EQ(CLIPOBJ_bEnum(clip, sizeof batch, reinterpret_cast<uint32_t*>(&batch)), 0);
  ASSERT_EQ(batch.c, 2u);
  EXPECT_EQ(batch.arcl[0], (RECTL{6, 0, 9, 5}));  // top row first
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip, 1, CT_RECTANGLES, CD_ANY, 0), 2u);
  CLIPOBJ_bEnum(clip, sizeof batch, reinterpret_cast<uint32_t*>(&batch));
  EXPECT_EQ(batch.arcl[0], (RECTL{0, 10, 5, 20}));  // as given
  EngResetClip(clip, {RECTL{1, 2, 3, 4}});
  EXPECT_NE(clip->iUniq, uniq);
  EXPECT_EQ(clip->iDComplexity, DC_RECT);
  EXPECT_EQ(clip->rclBounds, (RECTL{1, 2, 3, 4}));
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip, 1, CT_RECTANGLES, CD_ANY, 0), 1u);
  EngResetClip(clip, {});
  EXPECT_EQ(clip->iDComplexity, DC_TRIVIAL);
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip, 1, CT_RECTANGLES, CD_ANY, 0), 0u);
  EngDeleteClip(clip);

  int realised = 0;
  auto realise = [](BRUSHOBJ* brush, void* context) -> int32_t {
    ++*static_cast<int*>(context);
    return BRUSHOBJ_pvAllocRbrush(brush, 16) != nullptr;
  };
  BRUSHOBJ* brush = EngCreatePatternBrush(nullptr, realise, &realised);
  EXPECT_NE(BRUSHOBJ_pvGetRbrush(brush), nullptr);
  EngResetSolidBrush(brush, 0x123456);
  EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(brush), 0x123456u);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(brush), nullptr);
  EXPECT_EQ(EngBrushPattern(brush), nullptr);
  EXPECT_EQ(realised, 1);
  EngDeleteBrush(brush);
}

// Alternate fill leaves the hole of a figure inside another; winding fills it.
TEST(EnginePaths, FillModes) {
  for (uint32_t mode : {FP_ALTERNATEMODE, FP_WINDINGMODE}) {
    Bitmap page(20, 20, BMF_1BPP);
    EngEraseSurface(page.s, nullptr, 1);
    PATHOBJ* path = Rect(0, 0, 10, 10);
    PATHOBJ_bMoveTo(path, POINTFIX{FixFromLong(2), FixFromLong(2)});
    const POINTFIX rest[] = {{FixFromLong(8), FixFromLong(2)}, {FixFromLong(8), FixFromLong(8)}, {FixFromLong(2), FixFromLong(8)}};
    PATHOBJ_bPolyLineTo(path, rest, 3);
    PATHOBJ_bCloseFigure(path);
    BRUSHOBJ* black = EngCreateSolidBrush(0);
    CLIPOBJ* clip = EngCreateClip({RECTL{0, 0, 5, 20}});
    EngFillPath(page.s, path, clip, black, nullptr, 13, mode);
    EXPECT_EQ(page.At(4, 4), mode == FP_ALTERNATEMODE ? 1u : 0u);
    EXPECT_EQ(page.At(1, 1), 0u);
    EXPECT_EQ(page.At(6, 1), 1u);  // outside the clip
    EngDeleteClip(clip);
    EngDeleteBrush(black);
    EngDeletePath(path);
  }
}

// The region of a fill (the engine's form of a fill a driver refused)
// covers exactly the pixels the fill paints: painting it gives the fill's
// picture, for a ring by either rule and a triangle, through a clip of two
// windows; a fill the clip hides gives a region of no rectangles.
TEST(EnginePaths, FillRegionPaintsWhatTheFillPaints) {
  for (uint32_t mode : {FP_ALTERNATEMODE, FP_WINDINGMODE}) {
    PATHOBJ* path = Rect(2, 2, 30, 30);
    PATHOBJ_bMoveTo(path, POINTFIX{FixFromLong(8), FixFromLong(8)});
    const POINTFIX hole[] = {{FixFromLong(20), FixFromLong(8)}, {FixFromLong(20), FixFromLong(20)}, {FixFromLong(8), FixFromLong(20)}};
    PATHOBJ_bPolyLineTo(path, hole, 3);
    PATHOBJ_bCloseFigure(path);
    PATHOBJ_bMoveTo(path, POINTFIX{FixFromLong(34), FixFromLong(2)});
    const POINTFIX triangle[] = {{FixFromLong(46), FixFromLong(30)}, {FixFromLong(34), FixFromLong(30)}};
    PATHOBJ_bPolyLineTo(path, triangle, 2);
    PATHOBJ_bCloseFigure(path);
    CLIPOBJ* clip = EngCreateClip({RECTL{0, 0, 48, 12}, RECTL{10, 16, 40, 26}});
    BRUSHOBJ* black = EngCreateSolidBrush(0);
    Bitmap filled(48, 32, BMF_1BPP), painted(48, 32, BMF_1BPP);
    EngEraseSurface(filled.s, nullptr, 1);
    EngEraseSurface(painted.s, nullptr, 1);
    EngFillPath(filled.s, path, clip, black, nullptr, 13, mode);
    CLIPOBJ* region = EngCreatePathRegion(painted.s, path, clip, mode);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->iDComplexity, DC_COMPLEX);
    EngPaint(painted.s, region, black, nullptr, 13);
    EXPECT_GT(filled.Count(0), 200);
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = 0; x < 48; ++x) ASSERT_EQ(painted.At(x, y), filled.At(x, y)) << x << "," << y << " mode " << mode;
    EngDeleteClip(region);
    CLIPOBJ* away = EngCreateClip({RECTL{0, 31, 1, 32}});
    region = EngCreatePathRegion(painted.s, path, away, mode);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->iDComplexity, DC_TRIVIAL);
    EngDeleteClip(region);
    EngDeleteClip(away);
    EngDeleteClip(clip);
    EngDeleteBrush(black);
    EngDeletePath(path);
  }
}

TEST(EngineErase, ValueOfTheFormatWithinTheRectangle) {
  Bitmap b(8, 4, BMF_4BPP);
  RECTL part{2, 1, 5, 3};
  EngEraseSurface(b.s, &part, 0xFFFFFFFF);
  EXPECT_EQ(b.Count(15), 6);
  EXPECT_EQ(b.At(1, 1), 0u);
}

}  // namespace
