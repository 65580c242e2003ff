// Pattern brushes, tiles and raster operations of images with a brush,
// in every language: the brush's colours and tone, its one-dot lines kept
// and its tiles starting where the engine's do, on each paper and under
// the page transform of a sheet of 2.
#include <gtest/gtest.h>

#include <numbers>

#include "tests/tools/paper/paperlayout.h"

namespace paper_tiles_test {

namespace {

using namespace paperjob;

// Raster operations of an image and a pattern brush in all three languages:
// PostScript combines them on the host (its printer has no such
// operations), and prints what the engine draws.
TEST_F(PaperJob, PatternRopsInEveryLanguage) {
  const bool postscript = InstallPostScript();
  if (!postscript) GTEST_SKIP() << "PostScript not checked: Ghostscript is not installed";
  Check(kLetter, false, {PatternRopsPage()}, true);
}

// Raster operations of an image with a brush of one light ink on white
// (diagonals one pixel apart, which PCL 5e sends dot for dot in its
// foreground colour): each language prints the engine's tone.
void InkedPatternRops(dh::PrinterSession& s) {
  Source tile(8, 8, BMF_24BPP, [](int32_t x, int32_t y) {
    return (x + y) % 8 < 4 ? dh::Rgb(220, 120, 40) : dh::Rgb(255, 255, 255);
  });
  BlitPatternRops(s, tile);
}

TEST_F(PaperJob, InkedPatternRopsInEveryLanguage) {
  const bool postscript = InstallPostScript();
  Page page = PatternRopsPage();
  page.name = "raster operations of an image and a brush of one ink";
  page.draw = InkedPatternRops;
  Check(kLetter, false, {page}, postscript);
}

// The brushes of one-pixel features print them as the engine draws them:
// lines of one dot keep the engine's contrast across the columns, not
// half of it (a tile drawn at 300 dpi averages each line into two lighter
// dots).
TEST_F(PaperJob, FinePatternsKeepTheirOneDotLines) {
  Page page = FineBrushesPage();
  page.also = [](const PaperPicture& engine, const PaperPicture& sheet, POINTL offset) {
    for (const FineBrush& b : FineBrushes()) {
      if (!b.lines) continue;
      const Pixels inside = At(RECTL{b.box.left + 16, b.box.top + 16, b.box.right - 16, b.box.bottom - 16}, offset);
      EXPECT_GT(ColumnSpread(sheet, inside), ColumnSpread(engine, inside) * 0.8) << b.name << ": the lines";
    }
  };
  Check(kLetter, false, {page});
}

// Tiles with one-pixel lines, through PCL 5e at 600 dpi: a box filled with
// a tile (a GL/2 fill) and large text filled with the 8-pixel grid (PCL).
// Of two inks (black lines on orange; the box's tile, 72 pixels a side, is
// larger than GL/2's raster fill takes), each ink goes as a 1-bit tile of
// its own, dot for dot; averaged to 300 dpi the lines would print as two
// dots of half their darkness. Of one ink (black lines on white), the tile
// goes as it is. Either way each tile is turned for where the language
// starts it, so its dots land where the engine's do.
struct InkedPart {
  const char* name;
  RECTL dots;
};
const InkedPart kLargeTileBox{"box of a 72-pixel tile", RECTL{200, 200, 1000, 1000}};
const InkedPart kTiledText{"text filled with a tile", RECTL{1200, 150, 3000, 1050}};
// The same box and text again this far down (not a multiple of the tile's
// height, so these start elsewhere in it), with tiles of one ink.
constexpr int32_t kOneInkDown = 1300;
const InkedPart kLargeOneInkBox{"box of a 72-pixel tile of one ink", RECTL{200, 1500, 1000, 2300}};
const InkedPart kOneInkText{"text filled with a tile of one ink", RECTL{1200, 1450, 3000, 2350}};

void TiledBoxAndText(dh::PrinterSession& s, uint32_t ground, int32_t down) {
  const uint32_t black = dh::Rgb(0, 0, 0);
  Source large(72, 72, BMF_1BPP, [](int32_t x, int32_t y) { return x % 8 == 0 || y % 24 == 0 ? 0u : 1u; });
  auto box = s.MakeBrush(6, {black, ground}, large.surface);
  const RECTL& r = kLargeTileBox.dots;
  PATHOBJ* path = dh::PathOf(dh::RectanglePoints(r.left, r.top + down, r.right, r.bottom + down), false, true);
  EXPECT_EQ(s.FillPathWith(path, nullptr, box->brush, dh::kMixCopyPen, dh::kFillWinding), 1);
  EngDeletePath(path);
  Source grid(8, 8, BMF_1BPP, [](int32_t x, int32_t y) { return x == 0 || y == 0 ? 0u : 1u; });
  auto text = s.MakeBrush(6, {black, ground}, grid.surface);
  FONTOBJ* font = s.Font(kSans, 700, 0, 0);
  ASSERT_NE(font, nullptr);
  STROBJ* string = EngCreateString(font, u"HM", POINTL{1250, 950 + down});
  ASSERT_NE(string, nullptr);
  EXPECT_EQ(s.TextOut(string, font, nullptr, nullptr, text->brush, nullptr), 1);
  EngDeleteString(string);
  // A frame to place the page by, short enough for the narrowest paper:
  // cut by the page's edge, its ends would not place it.
  PATHOBJ* frame = dh::PathOf(dh::RectanglePoints(150, 1100 + down, 2200, 1140 + down), false, true);
  EXPECT_EQ(s.FillPath(frame, nullptr, 0, dh::kMixCopyPen, dh::kFillWinding), 1);
  EngDeletePath(frame);
}

// Tiles of two inks above, of one ink below.
void TilesOfTwoInksAndOne(dh::PrinterSession& s) {
  TiledBoxAndText(s, dh::Rgb(255, 160, 40), 0);
  TiledBoxAndText(s, dh::Rgb(255, 255, 255), kOneInkDown);
}
// Inside the boxes, clear of their edges; the texts' whole boxes.
const std::vector<std::pair<InkedPart, int>> kTiledParts = {
    {kLargeTileBox, 16}, {kTiledText, 0}, {kLargeOneInkBox, 16}, {kOneInkText, 0}};

// Each part of a page printed through PCL 5e (PCL XL alike; PostScript,
// `postscript`, in Ghostscript), rendered at 600 dpi, holds the engine's
// share of black dots among its inked dots, its inked area and its tone
// (`inset` dots clear of its edges); `inPlace`: the engine's black dots also
// black on the sheet, where the tile starts where the engine's does.
void ExpectInkedParts(const Printed& pcl, const Paper& paper, const std::vector<std::pair<InkedPart, int>>& parts,
                      bool inPlace = false, bool postscript = false) {
  const rendertest::Rendered rendered =
      postscript ? pstest::RenderPostScript(pcl.bytes, 600) : pcltest::Render(pcl.bytes, 600, 1);
  ASSERT_EQ(rendered.status, 0) << rendered.err;
  if (!postscript) EXPECT_EQ(pcltest::Complaints(rendered.out + rendered.err), "");
  ASSERT_EQ(rendered.pages.size(), 1u);
  PaperPicture sheet = papertest::FromRendered(rendered.pages[0], 600);
  // Ghostscript gives a landscape page as it lies.
  if (!postscript || sheet.width <= sheet.height) sheet = Upright(std::move(sheet), paper.orientation);
  const PaperPicture& engine = pcl.first;
  const POINTL offset = pcl.gdi.ptlPhysOffset;
  std::vector<RECTL> aside;
  for (const auto& [part, inset] : parts) aside.push_back(part.dots);
  const papertest::Alignment a =
      papertest::Align(Without(engine, aside, offset), Without(sheet, aside, offset), 128, 2);
  ASSERT_TRUE(a.found);
  EXPECT_LE(std::abs(a.dx), 2);
  EXPECT_LE(std::abs(a.dy), 2);
  for (const auto& [part, inset] : parts) {
    const Pixels in{part.dots.left + inset + offset.x, part.dots.top + inset + offset.y,
                    part.dots.right - inset + offset.x, part.dots.bottom - inset + offset.y};
    const Pixels on{in.left + a.dx, in.top + a.dy, in.right + a.dx, in.bottom + a.dy};
    auto black = [](int g) { return g < 60; };
    auto inked = [](int g) { return g < 230; };
    const double engineBlack = static_cast<double>(Count(engine, in, black)) / Count(engine, in, inked);
    const double sheetBlack = static_cast<double>(Count(sheet, on, black)) / std::max(Count(sheet, on, inked), 1);
    EXPECT_GT(engineBlack, 0.1) << part.name;
    if (inPlace) {
      int kept = 0;
      for (int y = in.top; y < in.bottom; ++y)
        for (int x = in.left; x < in.right; ++x) kept += black(engine.At(x, y)) && black(sheet.At(x + a.dx, y + a.dy));
      EXPECT_GE(static_cast<double>(kept) / Count(engine, in, black), 0.95) << part.name << ": the black dots in place";
    }
    EXPECT_NEAR(sheetBlack, engineBlack, engineBlack * 0.2) << part.name << ": the lines' black dots";
    EXPECT_NEAR(static_cast<double>(Count(sheet, on, inked)) / Count(engine, in, inked), 1.0, 0.05)
        << part.name << ": the inked area";
    EXPECT_NEAR(MeanGrey(sheet, on), MeanGrey(engine, in), 8) << part.name << ": the tone";
  }
}

// Tiles of two inks and of one on each page: portrait, landscape, A4 and
// custom paper.
struct TileCase {
  const char* name;
  const Paper& paper;
  void (*draw)(dh::PrinterSession&);
};
const TileCase kTileCases[] = {
    {"tiles", kLetter, TilesOfTwoInksAndOne},
    {"tiles, landscape", kLandscape, TilesOfTwoInksAndOne},
    {"tiles on A4", kA4, TilesOfTwoInksAndOne},
    {"tiles on custom paper", kCustom, TilesOfTwoInksAndOne},
};

// Colour printed as grey, as the property sheet's grey printing asks of the
// colour model: PCL 5e prints it through the colour commands in grey, the
// orange ground a grey, not black dots.
const TileCase kGreyTileCases[] = {
    {"tiles in grey", kLetter, TilesOfTwoInksAndOne},
    {"tiles in grey, landscape", kLandscape, TilesOfTwoInksAndOne},
    {"tiles in grey on A4", kA4, TilesOfTwoInksAndOne},
};

TEST_F(PaperJob, TilesOfTwoInksKeepTheirOneDotLinesInPcl5e) {
  for (const TileCase& c : kTileCases) {
    SCOPED_TRACE(c.name);
    const Page page{c.name, c.draw, {}};
    // Inside the box, clear of its edges; the text's whole box.
    ExpectInkedParts(Print(kPcl, c.paper, false, {page}, true), c.paper, kTiledParts, true);
  }
  for (const TileCase& c : kGreyTileCases) {
    SCOPED_TRACE(c.name);
    const Page page{c.name, c.draw, {}};
    ExpectInkedParts(Print(kPcl, c.paper, true, {page}, true), c.paper, kTiledParts, true);
  }
}

// The same pages through PCL XL and PostScript: their tiles too start where
// the engine's do.
TEST_F(PaperJob, TilesOfTwoInksKeepTheirOneDotLinesInPclXlAndPostScript) {
  const bool postscript = InstallPostScript();
  // Colour printed as grey too, portrait and landscape: each language's own
  // grey path.
  std::vector<std::pair<const TileCase*, bool>> runs;
  for (const TileCase& c : kTileCases) runs.emplace_back(&c, false);
  for (const TileCase& c : std::span(kGreyTileCases).first(2)) runs.emplace_back(&c, true);
  for (const auto& [c, grey] : runs) {
    SCOPED_TRACE(c->name);
    const Page page{c->name, c->draw, {}};
    {
      SCOPED_TRACE(kXl);
      ExpectInkedParts(Print(kXl, c->paper, grey, {page}, true), c->paper, kTiledParts, true);
    }
    if (postscript) {
      SCOPED_TRACE(kPs);
      ExpectInkedParts(Print(kPs, c->paper, grey, {page}, true), c->paper, kTiledParts, true, true);
    }
  }
}

// Raster operations that read an image and the 8-pixel grid of two inks
// (and not the page): a 1-bit image of black blocks and a light 24-bit one. The
// grid's one-dot black lines print wherever the image lets the brush through,
// the tile starting at the page's corner as the engine's does.
const InkedPart kGridAndOneBit{"1-bit image and the grid", RECTL{200, 1300, 1000, 1900}};
const InkedPart kGridAndColour{"24-bit image and the grid", RECTL{1200, 1300, 2000, 1900}};

void GridRops(dh::PrinterSession& s) {
  Source grid(8, 8, BMF_1BPP, [](int32_t x, int32_t y) { return x == 0 || y == 0 ? 0u : 1u; });
  auto brush = s.MakeBrush(6, {dh::Rgb(0, 0, 0), dh::Rgb(255, 160, 40)}, grid.surface);
  // Mostly white, so that the brush's black lines, not the image's black, decide the part's black dots.
  Source checks(800, 600, BMF_1BPP, [](int32_t x, int32_t y) { return x % 400 < 100 && y % 300 < 150 ? 0u : 1u; });
  Source light(800, 600, BMF_24BPP, [](int32_t x, int32_t y) {
    return dh::Rgb(255, static_cast<uint8_t>(255 - x / 8), static_cast<uint8_t>(200 + y / 12));
  });
  EXPECT_EQ(s.BitBlt(checks.surface, nullptr, nullptr, kGridAndOneBit.dots, POINTL{0, 0}, brush->brush, 0xC0C0), 1);
  EXPECT_EQ(s.BitBlt(light.surface, nullptr, nullptr, kGridAndColour.dots, POINTL{0, 0}, brush->brush, 0xC0C0), 1);
  PATHOBJ* frame = dh::PathOf(dh::RectanglePoints(150, 2000, 3050, 2040), false, true);
  EXPECT_EQ(s.FillPath(frame, nullptr, 0, dh::kMixCopyPen, dh::kFillWinding), 1);
  EngDeletePath(frame);
}

TEST_F(PaperJob, RasterOperationsWithTilesOfTwoInksKeepTheirOneDotLinesInPcl5e) {
  const Page page{"raster operations with a tile of two inks", GridRops, {}};
  ExpectInkedParts(Print(kPcl, kLetter, false, {page}, true), kLetter, {{kGridAndOneBit, 16}, {kGridAndColour, 16}},
                   true);
}

// Raster operations of an image and a pattern brush with colour printed as
// grey: the pattern prints in the grey of its colours in every language,
// PCL 5e sending the operation's result in grey (the printer would read
// the tile's grey levels through the image's two-entry palette).
TEST_F(PaperJob, PatternRopsInGrey) {
  const bool postscript = InstallPostScript();
  Check(kLetter, true, {TextPage(), PatternRopsPage()}, postscript);
}

// The same raster operations with a brush of an indexed tile: one bit a
// pixel, its two colours given by the brush's palette (the engine draws the
// tile in them, not in black and white).
void IndexedPatternRops(dh::PrinterSession& s) {
  Source tile(8, 8, BMF_1BPP, [](int32_t x, int32_t y) { return static_cast<uint32_t>((x / 4 + y / 4) % 2); });
  BlitPatternRops(s, tile, {dh::Rgb(250, 220, 100), dh::Rgb(170, 110, 210)});
}

TEST_F(PaperJob, IndexedPatternRopsInEveryLanguage) {
  const bool postscript = InstallPostScript();
  Page page = PatternRopsPage();
  page.name = "raster operations of an image and an indexed pattern";
  page.draw = IndexedPatternRops;
  Check(kLetter, false, {page}, postscript);
}

// ---- pattern tiles under the page transform --------------------------------------------------

// A tile whose lines lie closer one way than the other, so that a quarter
// turn shows: 16 pixels a side, a one-pixel column every 16 pixels and a
// one-pixel row every 8, in black on white, filling a large box (a GL/2
// fill) and large text (PCL's patterns).
const RECTL kTransformedTileBox{300, 300, 2300, 2300};
const RECTL kTransformedTileText{300, 2700, 3900, 3900};
// The same lines in black on an orange ground: a tile of two inks.
const RECTL kTransformedTwoInkBox{2600, 300, 3900, 2300};

Draw TransformedTilePage(int) {
  return [](dh::PrinterSession& s) {
    Source tile(16, 16, BMF_1BPP, [](int32_t x, int32_t y) { return x == 0 || y % 8 == 0 ? 0u : 1u; });
    auto brush = s.MakeBrush(6, {dh::Rgb(0, 0, 0), dh::Rgb(255, 255, 255)}, tile.surface);
    const RECTL& r = kTransformedTileBox;
    PATHOBJ* box = dh::PathOf(dh::RectanglePoints(r.left, r.top, r.right, r.bottom), false, true);
    EXPECT_EQ(s.FillPathWith(box, nullptr, brush->brush, dh::kMixCopyPen, dh::kFillWinding), 1);
    EngDeletePath(box);
    auto ground = s.MakeBrush(6, {dh::Rgb(0, 0, 0), dh::Rgb(255, 160, 40)}, tile.surface);
    const RECTL& g = kTransformedTwoInkBox;
    PATHOBJ* second = dh::PathOf(dh::RectanglePoints(g.left, g.top, g.right, g.bottom), false, true);
    EXPECT_EQ(s.FillPathWith(second, nullptr, ground->brush, dh::kMixCopyPen, dh::kFillWinding), 1);
    EngDeletePath(second);
    FONTOBJ* font = s.Font(kSans, 1400, 0, 0);
    ASSERT_NE(font, nullptr);
    STROBJ* string = EngCreateString(font, u"HM", POINTL{kTransformedTileText.left, kTransformedTileText.bottom});
    ASSERT_NE(string, nullptr);
    EXPECT_EQ(s.TextOut(string, font, nullptr, nullptr, brush->brush, nullptr), 1);
    EngDeleteString(string);
  };
}

// The lines across a part of a picture, along its columns (`columns`) or
// its rows: of the periods in [low, high] (pixels), the one whose Fourier
// component of the part's mean darkness, line by line, is strongest; that
// component's share of the mean darkness (a train of thin lines at the
// period: near 1; lines at another pitch: near 0); and where the lines
// stand, from the part's left or top, in [0, period).
struct LineTrain {
  double period = 0, strength = 0, phase = 0;
};

LineTrain LinesIn(const PaperPicture& p, const Pixels& b, bool columns, double low, double high) {
  std::vector<double> dark;
  const int lines = columns ? b.right - b.left : b.bottom - b.top;
  const int along = columns ? b.bottom - b.top : b.right - b.left;
  for (int i = 0; i < lines; ++i) {
    double sum = 0;
    for (int j = 0; j < along; ++j) sum += 255 - (columns ? p.At(b.left + i, b.top + j) : p.At(b.left + j, b.top + i));
    dark.push_back(sum / along);
  }
  double total = 0;
  for (const double d : dark) total += d;
  LineTrain best;
  if (total <= 0) return best;
  for (double period = low; period <= high; period += 0.001) {
    double re = 0, im = 0;
    for (size_t i = 0; i < dark.size(); ++i) {
      const double a = 2 * std::numbers::pi * static_cast<double>(i) / period;
      re += dark[i] * std::cos(a);
      im -= dark[i] * std::sin(a);
    }
    const double strength = std::hypot(re, im) / total;
    if (strength <= best.strength) continue;
    best.period = period;
    best.strength = strength;
    // Lines at i = phase + k * period give the angle -2 pi phase / period.
    best.phase = std::fmod(-std::atan2(im, re) / (2 * std::numbers::pi) * period + period, period);
  }
  return best;
}

// Through PCL 5e, on a sheet of 2 a document's pages, a page of the
// document's orientation (its cell scaled) and one of the other (scaled,
// and turned a quarter in its cell by the page transform, one way in a
// portrait document and the other in a landscape one): a tile of
// one-pixel lines, of one ink and of two, prints as the engine's picture
// of each cell, its lines at the engine's pitch (scaled; the columns'
// pitch and the rows' swapped by the turn) over a run of many tiles, where
// the engine's lie (the tile starting at the cell's corner), in the
// engine's tone.
TEST_F(PaperLayout, TilesFollowThePageTransformInPcl5e) {
  namespace A = AttributeId;
  const Layout portrait{"2 a sheet", {{A::NupPages, 2}}, 1, 1, 1, 2};
  Layout landscape = portrait;
  landscape.orientation = 2;
  for (const bool turnedDocument : {false, true}) {
    SCOPED_TRACE(turnedDocument ? "a landscape document" : "a portrait document");
    const Layout& document = turnedDocument ? landscape : portrait;
    const Layout& other = turnedDocument ? portrait : landscape;
    const int orientation = turnedDocument ? 90 : 0;
    std::vector<PaperPicture> pictures;
    std::vector<sheettest::Media> media;
    PaperPicture printed;
    for (const char* printer : {kXl, kPcl}) {
      SCOPED_TRACE(printer);
      const std::vector<uint8_t> devmodes[2] = {LayoutDevmode(printer, document), LayoutDevmode(printer, other)};
      ASSERT_FALSE(devmodes[0].empty());
      ASSERT_FALSE(devmodes[1].empty());
      const bool engine = name(printer) == kXl;
      const std::string output = (directory_ / (std::string(printer) + "-tiles.job")).string();
      {
        dh::PrinterSession session(library_);
        EXPECT_TRUE(session.Open(printer, devmodes[0]));
        session.KeepPictures(engine);
        EXPECT_TRUE(session.StartDoc(u"Paper", engine ? 8 : 7, output));
        for (int n = 0; n < 2; ++n) {
          if (n > 0) EXPECT_TRUE(session.Reset(devmodes[n]));
          EXPECT_TRUE(session.StartPage());
          TransformedTilePage(n)(session);
          if (SURFOBJ* picture = engine ? session.Picture() : nullptr) {
            const GDIINFO gdi = session.GdiInfo();
            pictures.push_back(papertest::FromEngine(picture, gdi.ptlPhysOffset, gdi.szlPhysSize, 600));
            media.push_back(sheettest::FromGdi(gdi));
          }
          EXPECT_TRUE(session.SendPage());
        }
        EXPECT_TRUE(session.EndDoc());
      }
      if (engine) continue;
      std::vector<uint8_t> bytes;
      dh::ReadFile(output, &bytes);
      const std::string job(bytes.begin(), bytes.end());
      const char* dump = std::getenv("PRN_PAPER_DUMP");
      const std::string dumped = std::string(dump != nullptr ? dump : "") + "/transformed-tiles-" +
                                 (turnedDocument ? "landscape" : "portrait");
      if (dump != nullptr) std::ofstream(dumped + ".pcl", std::ios::binary) << job;
      const rendertest::Rendered rendered = pcltest::Render(job, 600);
      EXPECT_EQ(rendered.status, 0) << rendered.err;
      EXPECT_EQ(pcltest::Complaints(rendered.out + rendered.err), "");
      ASSERT_EQ(rendered.pages.size(), 1u);
      printed = papertest::FromRendered(rendered.pages[0], 600);
    }
    ASSERT_EQ(pictures.size(), 2u);
    sheettest::Layout as;
    as.perSheet = 2;
    as.orientation = orientation;
    const sheettest::Sheets engine = sheettest::LayOut(as, pictures, media, MediaOf(1, 1), MediaOf(1, 2));
    ASSERT_EQ(engine.sides.size(), 1u);
    const PaperPicture& picture = engine.sides[0];
    const PaperPicture sheet = sheettest::Upright(printed, engine.turn);
    ASSERT_EQ(sheet.width, picture.width);
    ASSERT_EQ(sheet.height, picture.height);
    if (const char* dump = std::getenv("PRN_PAPER_DUMP")) {
      const std::string base = std::string(dump) + "/transformed-tiles-" + (turnedDocument ? "landscape" : "portrait");
      papertest::WritePgm(picture, base + "-engine.pgm");
      papertest::WritePgm(sheet, base + "-pcl.pgm");
    }
    const sheettest::Grid grid = sheettest::ChooseGrid(2, orientation, MediaOf(1, 1), MediaOf(1, 2));
    ASSERT_EQ(grid.cells.size(), 2u);
    for (size_t n = 0; n < 2; ++n) {
      SCOPED_TRACE(n == 0 ? "the page of the document's orientation" : "the page of the other");
      const int turn = (sheettest::OrientationOf(media[n]) - orientation + 360) % 360;
      const sheettest::Placement at = sheettest::FitInCell(grid.cells[n], media[n], turn);
      ASSERT_EQ(at.turn, n == 0 ? 0 : turnedDocument ? 270 : 90);
      EXPECT_LT(at.scale, 0.8);
      const bool quarter = at.turn == 90 || at.turn == 270;
      // The boxes and the text on the sheet: their corners through the
      // cell's placement, the boxes an eighth in from their edges.
      for (const int part : {0, 1, 2}) {
        const bool text = part == 1;
        SCOPED_TRACE(part == 0 ? "the box (GL/2)" : text ? "the text (PCL)" : "the box of two inks");
        double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
        const RECTL& r = part == 0 ? kTransformedTileBox : text ? kTransformedTileText : kTransformedTwoInkBox;
        for (const auto& [px, py] : {std::pair<double, double>{r.left, r.top}, {r.right, r.bottom}}) {
          double sx = at.x + at.scale * px, sy = at.y + at.scale * py;
          if (at.turn == 90) sx = at.x + at.scale * py, sy = at.y - at.scale * px;
          if (at.turn == 270) sx = at.x - at.scale * py, sy = at.y + at.scale * px;
          left = std::min(left, sx), right = std::max(right, sx), top = std::min(top, sy), bottom = std::max(bottom, sy);
        }
        const double inset = text ? 0 : (right - left) / 8;
        const Pixels inside{static_cast<int>(left + inset), static_cast<int>(top + inset),
                            static_cast<int>(right - inset), static_cast<int>(bottom - inset)};
        // Columns of the tile 16 pixels apart and rows 8, turned or not.
        for (const bool columns : {true, false}) {
          SCOPED_TRACE(columns ? "the lines down the columns" : "the lines along the rows");
          const double expected = (columns != quarter ? 16 : 8) * at.scale;
          const LineTrain e = LinesIn(picture, inside, columns, expected * 0.9, expected * 1.1);
          EXPECT_NEAR(e.period, expected, expected * 0.01) << "the engine's pitch";
          EXPECT_GT(e.strength, 0.05) << "the engine's lines";
          const LineTrain s = LinesIn(sheet, inside, columns, e.period * 0.95, e.period * 1.05);
          EXPECT_GT(s.strength, e.strength * 0.5) << "lines at the engine's pitch (found " << s.period << " dots)";
          EXPECT_NEAR(s.period, e.period, e.period * 0.003) << "the pitch over the part";
          const double apart = std::fmod(s.phase - e.phase + 1.5 * e.period, e.period) - 0.5 * e.period;
          EXPECT_LE(std::abs(apart), 1.0) << "lines " << apart << " dots from the engine's";
        }
        EXPECT_NEAR(MeanGrey(sheet, inside), MeanGrey(picture, inside), 6) << "the tone";
      }
    }
  }
}

}  // namespace

}  // namespace paper_tiles_test
