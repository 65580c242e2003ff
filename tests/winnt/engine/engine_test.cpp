// The graphics-engine stand-in's objects and their enumerations.
#include <gtest/gtest.h>

#include <vector>

#include "platform/engine/engobj.h"

namespace {

// Builds engine objects, walks them through their enumeration calls and compares the results with
// values worked out by hand. An enumeration keeps its position in the object, so a start call must
// come before the first fetch. Small buffers force several fetches, and the fetch that answers "no
// more" still delivers data, so the loops store a batch before they test the answer. Enumerate
// does this for clips: its buffer holds one 32-bit count and four 32-bit coordinates per
// rectangle, while the size it passes is in bytes.
std::vector<RECTL> Enumerate(CLIPOBJ* clip, uint32_t direction, uint32_t perCall) {
  CLIPOBJ_cEnumStart(clip, 0, CT_RECTANGLES, direction, 0);
  std::vector<RECTL> out;
  std::vector<uint32_t> buffer(1 + 4 * perCall);
  bool more = true;
  while (more) {
    more = CLIPOBJ_bEnum(clip, static_cast<uint32_t>(buffer.size() * 4), buffer.data()) != 0;
    auto* rects = reinterpret_cast<ENUMRECTS*>(buffer.data());
    out.insert(out.end(), rects->arcl, rects->arcl + rects->c);
  }
  return out;
}

TEST(EngineClip, RectanglesInFourDirections) {
  const RECTL a{0, 0, 10, 10}, b{20, 0, 30, 10}, c{0, 20, 10, 30}, d{20, 20, 30, 30};
  // The corners of a two by two grid are given out of order, so the sequences expected below must
  // come from the enumeration and not from the input.
  CLIPOBJ* clip = EngCreateClip({d, a, c, b});
  EXPECT_EQ(clip->iDComplexity, DC_COMPLEX);
  EXPECT_EQ(clip->rclBounds, (RECTL{0, 0, 30, 30}));
  // A limit below the four rectangles gives 0xFFFFFFFF instead of a count; a limit of exactly four
  // is enough.
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip, 0, CT_RECTANGLES, CD_RIGHTDOWN, 3), 0xFFFFFFFFu);
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip, 0, CT_RECTANGLES, CD_RIGHTDOWN, 4), 4u);
  struct Case {
    uint32_t direction;
    std::vector<RECTL> expected;
  };
  // Rows come first and the horizontal direction applies within a row: leftwards and down gives b,
  // a and then d, c.
  for (const Case& c0 : {Case{CD_RIGHTDOWN, {a, b, c, d}}, Case{CD_LEFTDOWN, {b, a, d, c}},
                         Case{CD_RIGHTUP, {c, d, a, b}}, Case{CD_LEFTUP, {d, c, b, a}}}) {
    SCOPED_TRACE(c0.direction);
    EXPECT_EQ(Enumerate(clip, c0.direction, 1), c0.expected);
    // Three per call splits the four rectangles into 3 + 1, so a partly filled last batch is
    // covered too.
    EXPECT_EQ(Enumerate(clip, c0.direction, 3), c0.expected);
  }
  PATHOBJ* path = CLIPOBJ_ppoGetPath(clip);
  RECTFX bounds;
  PATHOBJ_vGetBounds(path, &bounds);
  EXPECT_EQ(bounds.xRight, FixFromLong(30));
  // The path obtained from the clip is an object of its own and is deleted separately.
  EngDeletePath(path);
  EngDeleteClip(clip);

  CLIPOBJ* single = EngCreateClip({a});
  EXPECT_EQ(single->iDComplexity, DC_RECT);
  EngDeleteClip(single);
  // An empty list means no clipping at all, not a clip that hides everything.
  CLIPOBJ* trivial = EngCreateClip({});
  EXPECT_EQ(trivial->iDComplexity, DC_TRIVIAL);
  EngDeleteClip(trivial);
}

TEST(EnginePath, RecordsOfSubpaths) {
  PATHOBJ* path = EngCreatePath();
  // Path coordinates are fixed point with four fraction bits, so 160 is 10 pixels.
  const POINTFIX lines[] = {{160, 0}, {160, 160}};
  const POINTFIX curve[] = {{200, 0}, {240, 0}, {240, 40}};
  PATHOBJ_bMoveTo(path, POINTFIX{0, 0});
  PATHOBJ_bPolyLineTo(path, lines, 2);
  PATHOBJ_bPolyBezierTo(path, curve, 3);
  PATHOBJ_bCloseFigure(path);
  PATHOBJ_bMoveTo(path, POINTFIX{320, 320});
  PATHOBJ_bPolyLineTo(path, lines, 1);
  EXPECT_EQ(path->fl & PO_BEZIERS, PO_BEZIERS);
  // Two lines and one Bezier in the first figure and one line in the second make four; the line
  // that closes the figure is not counted.
  EXPECT_EQ(path->cCurves, 4u);
  PATHOBJ_vEnumStart(path);
  std::vector<PATHDATA> records;
  PATHDATA data;
  bool more = true;
  while (more) {
    more = PATHOBJ_bEnum(path, &data) != 0;
    records.push_back(data);
  }
  // A new record begins where lines turn into curves and where a new figure starts.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].flags, PD_BEGINSUBPATH | PD_RESETSTYLE);
  // The starting point counts as well: one move and two line ends.
  EXPECT_EQ(records[0].count, 3u);
  EXPECT_EQ(records[1].flags, PD_BEZIERS | PD_CLOSEFIGURE | PD_ENDSUBPATH);
  // Only the curve's own three points are here, as it goes on from the last point of the record
  // before.
  EXPECT_EQ(records[1].count, 3u);
  // This figure fits into one record, so it carries both the begin and the end flag, and no close
  // flag because it was left open.
  EXPECT_EQ(records[2].flags, PD_BEGINSUBPATH | PD_RESETSTYLE | PD_ENDSUBPATH);
  EXPECT_EQ(records[2].count, 2u);
  RECTFX bounds;
  PATHOBJ_vGetBounds(path, &bounds);
  EXPECT_EQ(bounds.xLeft, 0);
  // The second figure's starting point at 320 sets this edge; the first one reaches only 240.
  EXPECT_EQ(bounds.xRight, 320);
  EXPECT_EQ(bounds.yBottom, 320);
  EngDeletePath(path);
}

TEST(EnginePath, ClipLinesGiveVisibleRuns) {
  // The line below runs from x 0 to 20 at y 5, across both rectangles and the gap between them.
  CLIPOBJ* clip = EngCreateClip({RECTL{0, 0, 5, 10}, RECTL{10, 0, 15, 10}});
  PATHOBJ* path = EngCreatePath();
  const POINTFIX to[] = {{FixFromLong(20), FixFromLong(5)}};
  PATHOBJ_bMoveTo(path, POINTFIX{0, FixFromLong(5)});
  PATHOBJ_bPolyLineTo(path, to, 1);
  SIZEL size{100, 100};
  HBITMAP bitmap = EngCreateBitmap(size, 0, BMF_1BPP, 0, nullptr);
  PATHOBJ_vEnumStartClipLines(path, clip, EngLockSurface(bitmap), nullptr);
  // Room for one run per call: the line comes twice.
  std::vector<uint8_t> buffer(sizeof(CLIPLINE));
  auto* line = reinterpret_cast<CLIPLINE*>(buffer.data());
  std::vector<RUN> runs;
  bool more = true;
  int calls = 0;
  // The cap on calls keeps an enumeration that never ends from hanging the test.
  while (more && calls < 10) {
    more = PATHOBJ_bEnumClipLines(path, static_cast<uint32_t>(buffer.size()), line) != 0;
    ++calls;
    // The end point describes the whole line each time, not the visible run.
    EXPECT_EQ(line->ptfxB.x, FixFromLong(20));
    runs.insert(runs.end(), line->arun, line->arun + line->c);
  }
  EXPECT_EQ(calls, 2);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].iStart, 0);
  // Runs include their last pixel while a rectangle excludes its right edge, so 0 to 5 gives 0 to
  // 4. The line starts at x 0, so positions along it equal x.
  EXPECT_EQ(runs[0].iStop, 4);
  EXPECT_EQ(runs[1].iStart, 10);
  EXPECT_EQ(runs[1].iStop, 14);
  EngDeleteSurface(bitmap);
  EngDeletePath(path);
  EngDeleteClip(clip);
}

TEST(EngineSurface, BitmapRowsAndBanding) {
  // Rows are padded to whole 32-bit words: 33 bits take 8 bytes, and three 24-bit pixels (9 bytes)
  // take 12. A format it does not know gives 0.
  EXPECT_EQ(EngRowBytes(33, BMF_1BPP), 8u);
  EXPECT_EQ(EngRowBytes(3, BMF_24BPP), 12u);
  EXPECT_EQ(EngRowBytes(3, 9), 0u);
  HBITMAP bitmap = EngCreateBitmap(SIZEL{33, 4}, 0, BMF_1BPP, 0, nullptr);
  SURFOBJ* s = EngLockSurface(bitmap);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->cjBits, 32u);
  // The negative step marks a bottom-up bitmap: the top row lies last in memory, at 3 * 8 = 24
  // bytes.
  EXPECT_EQ(s->lDelta, -8);
  EXPECT_EQ(static_cast<uint8_t*>(s->pvScan0), static_cast<uint8_t*>(s->pvBits) + 24);
  EngDeleteSurface(bitmap);
  EXPECT_EQ(EngCreateBitmap(SIZEL{0, 4}, 0, BMF_1BPP, 0, nullptr), nullptr);
  // This would need 40,000,000,000 bytes, more than a 32-bit size can hold, so creation fails just
  // as it does for a zero width.
  EXPECT_EQ(EngCreateBitmap(SIZEL{100000, 100000}, 0, BMF_32BPP, 0, nullptr), nullptr);

  HSURF device = EngCreateDeviceSurface(nullptr, SIZEL{4960, 7016}, BMF_24BPP);
  int pdev = 0;
  EXPECT_EQ(EngAssociateSurface(device, &pdev, 0x3F), 1);
  EXPECT_EQ(EngSurfaceHooks(device), 0x3Fu);
  EXPECT_EQ(EngLockSurface(device)->hdev, &pdev);
  // A surface does not band until it is marked.
  EXPECT_FALSE(EngIsBandingSurface(device));
  EngMarkBandingSurface(device);
  EXPECT_TRUE(EngIsBandingSurface(device));
  EngDeleteSurface(device);
}

TEST(EngineObjects, PaletteTranslationTransformAndBrush) {
  const uint32_t two[] = {0x000000, 0xFFFFFF};
  HPALETTE palette = EngCreatePalette(PAL_INDEXED, 2, two, 0, 0, 0);
  EXPECT_EQ(EngPaletteEntries(palette), (std::vector<uint32_t>{0, 0xFFFFFF}));
  EngDeletePalette(palette);
  EXPECT_EQ(EngCreatePalette(PAL_INDEXED, 0, two, 0, 0, 0), nullptr);

  XLATEOBJ* xlate = EngCreateXlate({0x112233, 0x445566});
  EXPECT_EQ(XLATEOBJ_iXlate(xlate, 1), 0x445566u);
  // An index past the table gives 0 and does not read beyond it.
  EXPECT_EQ(XLATEOBJ_iXlate(xlate, 7), 0u);
  EngDeleteXlate(xlate);
  XLATEOBJ* trivial = EngCreateXlate({});
  // With an empty table the colour itself comes back unchanged.
  EXPECT_EQ(XLATEOBJ_iXlate(trivial, 0xABCDEF), 0xABCDEFu);
  EngDeleteXlate(trivial);

  XFORMOBJ* xform = EngCreateXform(2, 0, 0, 3, 10, 20);
  FLOATOBJ_XFORM m;
  EXPECT_EQ(XFORMOBJ_iGetFloatObjXform(xform, &m), GX_SCALE);
  EXPECT_EQ(FLOATOBJ_GetLong(&m.eM22), 3);
  POINTL in{1, 1}, out;
  ASSERT_EQ(XFORMOBJ_bApplyXform(xform, XF_LTOL, 1, &in, &out), 1);
  // Scale first, then offset: 1 * 2 + 10 = 12 and 1 * 3 + 20 = 23.
  EXPECT_EQ(out, (POINTL{12, 23}));
  // The extra last argument turns the transform round: (12 - 10) / 2 = 1 and (23 - 20) / 3 = 1.
  ASSERT_EQ(XFORMOBJ_bApplyXform(xform, XF_LTOL, 1, &out, &in, 1), 1);
  EXPECT_EQ(in, (POINTL{1, 1}));
  POINTFIX fixed;
  ASSERT_EQ(XFORMOBJ_bApplyXform(xform, XF_LTOFX, 1, &in, &fixed), 1);
  EXPECT_EQ(fixed, (POINTFIX{FixFromLong(12), FixFromLong(23)}));
  EngDeleteXform(xform);

  BRUSHOBJ* solid = EngCreateSolidBrush(0x00FF00);
  EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(solid), 0x00FF00u);
  EngDeleteBrush(solid);
  // Static, so that the callback can count without a capture; a lambda with captures would not
  // convert to a plain function pointer.
  static int realized = 0;
  BRUSHOBJ* pattern = EngCreatePatternBrush(nullptr, [](BRUSHOBJ* b, void*) -> int32_t {
    ++realized;
    return BRUSHOBJ_pvAllocRbrush(b, 16) != nullptr;
  }, nullptr);
  void* realisation = BRUSHOBJ_pvGetRbrush(pattern);
  EXPECT_NE(realisation, nullptr);
  // The second request gets the stored realisation, so the callback has run only once.
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(pattern), realisation);
  EXPECT_EQ(realized, 1);
  EngDeleteBrush(pattern);
}

// The font test needs this file on the machine and stops at its first assertion without it.
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TEST(EngineFont, MetricsGlyphsAndStrings) {
  EXPECT_EQ(EngCreateFont("/nonexistent.ttf", 100, 600), nullptr);
  FONTOBJ* font = EngCreateFont(kDejaVu, 100, 600);
  ASSERT_NE(font, nullptr);
  IFIMETRICS* ifi = FONTOBJ_pifi(font);
  EXPECT_EQ(ifi->familyName, u"DejaVu Sans");
  EXPECT_EQ(ifi->fwdUnitsPerEm, 2048);
  EXPECT_EQ(ifi->usWinWeight, 400);
  EXPECT_GT(ifi->fwdWinAscender, 0);
  uint32_t length = 0;
  auto* file = static_cast<uint8_t*>(FONTOBJ_pvTrueTypeFontFile(font, &length));
  ASSERT_NE(file, nullptr);
  EXPECT_GT(length, 100000u);
  // A TrueType file with glyf outlines starts with the version 0x00010000, high byte first.
  EXPECT_EQ(file[0], 0x00);
  EXPECT_EQ(file[1], 0x01);

  HGLYPH glyph = EngGlyphOfChar(font, u'H');
  ASSERT_NE(glyph, 0u);
  void* data = nullptr;
  ASSERT_EQ(FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &glyph, &data), 1u);
  // This data is read again for the string's spacing further down, after more glyph calls, so it
  // has to stay valid until then.
  auto* gd = static_cast<GLYPHDATA*>(data);
  ASSERT_NE(gd->gdfBits, nullptr);
  // 'H' at 100 pixels: about 73 pixels tall, standing on the baseline.
  EXPECT_NEAR(gd->gdfBits->sizlBitmap.cy, 73, 2);
  // The origin is the bitmap's top edge relative to the baseline, hence negative.
  EXPECT_NEAR(gd->gdfBits->ptlOrigin.y, -73, 2);
  // The tolerance of 16 is one pixel in this fixed-point form.
  EXPECT_NEAR(gd->fxD, FixFromLong(75), 16);
  ASSERT_EQ(FONTOBJ_cGetGlyphs(font, FO_PATHOBJ, 1, &glyph, &data), 1u);
  PATHOBJ* outline = static_cast<GLYPHDATA*>(data)->ppoPath;
  ASSERT_NE(outline, nullptr);
  RECTFX bounds;
  PATHOBJ_vGetBounds(outline, &bounds);
  EXPECT_LT(bounds.yTop, 0);  // above the baseline: y grows downwards
  HGLYPH bad = 0xFFFFFF;
  EXPECT_EQ(FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &bad, &data), 0u);

  XFORMOBJ* xform = FONTOBJ_pxoGetXform(font);
  FLOATOBJ_XFORM m;
  XFORMOBJ_iGetFloatObjXform(xform, &m);
  // The matrix scales font units to pixels: 100 pixels over 2048 units to the em.
  EXPECT_NEAR(FLOATOBJ_GetDouble(&m.eM11), 100.0 / 2048, 1e-9);

  STROBJ* string = EngCreateString(font, u"HH", POINTL{100, 200});
  ASSERT_NE(string, nullptr);
  STROBJ_vEnumStart(string);
  uint32_t count = 0;
  GLYPHPOS* positions = nullptr;
  // The answer 0 means that nothing follows; both glyphs are delivered by this same call.
  EXPECT_EQ(STROBJ_bEnum(string, &count, &positions), 0);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(positions[0].ptl, (POINTL{100, 200}));
  EXPECT_EQ(positions[1].ptl.y, 200);
  // Adding 8 before the shift rounds the advance to the nearest pixel: 1203 sixteenths give 1211
  // >> 4 = 75.
  EXPECT_EQ(positions[1].ptl.x - positions[0].ptl.x, (gd->fxD + 8) >> 4);
  EXPECT_EQ(positions[0].hg, glyph);
  EXPECT_NE(positions[0].pgdf, nullptr);
  EXPECT_LT(string->rclBkGround.top, 200);
  EXPECT_GT(string->rclBkGround.bottom, 200);
  EngDeleteString(string);
  EngDeleteFont(font);
}

}  // namespace
