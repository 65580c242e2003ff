// Fills, patterns and the paint selection of the PCL 5e generator, and the
// faults fixed on the way: grey levels as dithered user patterns (the
// header and dots written from the published pattern format), the pattern
// cache and its ids, the job's private dither matrix, a job without one,
// colour fills, template and port errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "core/lzwcodec.h"
#include "fonts/textgraphic.h"
#include "pdl/pcl5e/pcl5epatterncache.h"
#include "pipeline/brush.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/pen.h"
#include "pipeline/shapegraphic.h"
#include "pipeline/transform.h"
#include "settings/attributecomposite.h"
#include "tests/fixtures/standinfont.h"
#include "tests/pdl/pcl5e/pcl5echain.h"
#include "tools/demoimages.h"

namespace pcl5test {
namespace pcl5efill_test {
namespace {

GColorPaint* Colour(uint8_t r, uint8_t g, uint8_t b) { return new GColorPaint(new GRGBColor(r, g, b)); }

void Brush(GPcl5e& g, uint8_t level) {
  GBrush brush(Colour(level, level, level), 0);
  EXPECT_EQ(g.SetBrush(brush), 0);
}
void BrushRgb(GPcl5e& g, uint8_t r, uint8_t gr, uint8_t b) {
  GBrush brush(Colour(r, gr, b), 0);
  EXPECT_EQ(g.SetBrush(brush), 0);
}
void FillBox(GPcl5e& g) {
  GRectangleGraphic r(GRect{10, 20, 300, 400}, nullptr, 0);
  EXPECT_EQ(g.DrawRectangle(r), 0);
}

// A 16 x 16 matrix holding every threshold 0..255 once.
GDitherMatrix* EveryLevel() {
  std::vector<uint8_t> cells(256);
  std::iota(cells.begin(), cells.end(), 0);
  return new GDitherMatrix(16, 16, cells.data(), 600, 0);
}

class Pcl5eFills : public Pcl5eChain {};

TEST_F(Pcl5eFills, GreyBrushIsADitheredPatternDownloadedOnce) {
  const std::string out = Drawn([](GPcl5e& g) {
    Brush(g, 128);
    FillBox(g);
    // The brush set again: selected again, not downloaded again; a level
    // between the same two thresholds (120 < 125 < 136) shares the pattern.
    Brush(g, 128);
    FillBox(g);
    Brush(g, 125);
    FillBox(g);
  });
  const Pcl5Parse parse = ParsePcl5(out);
  ASSERT_TRUE(parse.Ok()) << parse.ErrorText();
  // Pattern 1: format 20, 4 x 4 dots at 600 x 600 dpi, a dot where the
  // level is below the threshold.
  const size_t id = parse.Find("*c1G");
  ASSERT_LT(id, parse.tokens.size()) << out;
  EXPECT_EQ(parse.tokens[id + 1].Text(), "*c16W");
  EXPECT_EQ(parse.tokens[id + 1].data,
            std::string("\x14\x00\x01\x00\x00\x04\x00\x04\x02\x58\x02\x58\x50\xa0\x50\xa0", 16));
  EXPECT_EQ(parse.Count("*c16W"), 1u);
  EXPECT_EQ(parse.Count("FT22,1"), 3u);
  // The download leaves GL/2 and comes back to it.
  EXPECT_LT(parse.Find("%0A"), id);
  EXPECT_EQ(parse.tokens[id + 2].Text(), "%B");
}

TEST_F(Pcl5eFills, PatternHeaderCarriesBothResolutions) {
  ChainOptions options;
  options.matrix = false;
  options.configure = [](GConfiguration& c) {
    static const uint8_t kCells[4] = {64, 192, 128, 0};
    auto* matrices = new GConfiguration(330);
    matrices->Insert(new GDitherMatrix(2, 2, kCells, 600, 300, 0, 0, 0, 0));
    c.Insert(matrices);
  };
  Install(options);
  auto* start = NewStart();
  auto* resolution = new GAttributeComposite(249);
  resolution->Insert(new GValueAttribute(600, 323));
  resolution->Insert(new GValueAttribute(300, 324));
  start->GetAttributes()->Add(resolution);
  ASSERT_EQ(ErrorCode(Send(start)), 0);
  ASSERT_EQ(BeginPage(A4()), 0);
  Brush(Generator(), 100);
  FillBox(Generator());
  ASSERT_EQ(EndPage(), 0);
  ASSERT_EQ(End(), 0);
  const Pcl5Parse parse = ParsePcl5(Out());
  ASSERT_TRUE(parse.Ok()) << parse.ErrorText();
  const size_t data = parse.Find("*c14W");
  ASSERT_LT(data, parse.tokens.size()) << Out();
  // Height 2, width 2, 600 across, 300 down; rows padded to a byte.
  EXPECT_EQ(parse.tokens[data].data, std::string("\x14\x00\x01\x00\x00\x02\x00\x02\x02\x58\x01\x2c\x40\x80", 14));
}

TEST_F(Pcl5eFills, SelectedPatternIdIsNeverOverwritten) {
  ChainOptions options;
  options.matrix = false;
  options.configure = [](GConfiguration& c) {
    auto* matrices = new GConfiguration(330);
    matrices->Insert(EveryLevel());
    c.Insert(matrices);
  };
  int32_t next = 0;
  int32_t afterFree = 0;
  Drawn(
      [&](GPcl5e& g) {
        // The fill selects pattern 1 (level 1).
        Brush(g, 1);
        FillBox(g);
        GPcl5ePatternCache& cache = g.PatternCache();
        // Levels 2..255 fill ids 2..255; 255 renders no level of its own,
        // so it is downloaded again as id 256.
        for (int level = 2; level <= 255; ++level) cache.AddGreyPattern(GRGBColor(level, level, level));
        EXPECT_EQ(cache.AddGreyPattern(GRGBColor(255, 255, 255)), 256);
        // The 257th download passes over id 1, which the fill still uses.
        next = cache.AddGreyPattern(GRGBColor(0, 0, 0));
        // Once the fill is black (solid), id 1 is free again.
        Brush(g, 0);
        FillBox(g);
        // Level 2's pattern was overwritten: it is downloaded into id 3.
        afterFree = cache.AddGreyPattern(GRGBColor(2, 2, 2));
      },
      {}, options);
  EXPECT_EQ(next, 2);
  EXPECT_EQ(afterFree, 3);
}

TEST_F(Pcl5eFills, InvertedDitherIsTheJobsOwnCopy) {
  GDitherMatrix* model = nullptr;
  ChainOptions options;
  options.matrix = false;
  options.configure = [&](GConfiguration& c) {
    auto* matrices = new GConfiguration(330);
    model = Matrix4();
    matrices->Insert(model);
    c.Insert(matrices);
  };
  Install(options);
  for (int job = 0; job < 2; ++job) {
    ASSERT_EQ(Start({{296, 3}}), 0);
    ASSERT_EQ(Page(A4()), 0);
    ASSERT_NE(Generator().GetDitherMatrix(), nullptr);
    // (256 - t) mod 256: 8 becomes 248, on every job.
    EXPECT_EQ(Generator().GetDitherMatrix()->Cell(0, 0), 248) << job;
    ASSERT_EQ(End(), 0);
  }
  // The printer's matrix is as the model made it.
  EXPECT_EQ(model->Cell(0, 0), 8);
  // A job in colour gets the matrix as it is.
  ASSERT_EQ(Start({{296, 0}}), 0);
  ASSERT_EQ(Page(A4()), 0);
  EXPECT_EQ(Generator().GetDitherMatrix()->Cell(0, 0), 8);
  ASSERT_EQ(End(), 0);
}

TEST_F(Pcl5eFills, JobWithoutDitherMatrixAnchorsOnEveryDot) {
  ChainOptions options;
  options.matrix = false;
  const std::string out = Drawn(
      [](GPcl5e& g) {
        Brush(g, 128);
        FillBox(g);
      },
      {}, options);
  const Pcl5Parse parse = ParsePcl5(out);
  ASSERT_TRUE(parse.Ok()) << parse.ErrorText();
  EXPECT_EQ(parse.Count("AC1,4"), 1u) << out;
  // No matrix to dither with: the nearest shading.
  EXPECT_EQ(parse.Count("FT10,49"), 1u) << out;
  const Pcl5Parse whole = ParsePcl5(Out());
  EXPECT_LT(whole.Find("*p1X"), whole.tokens.size());
}

TEST_F(Pcl5eFills, ColourFillsSelectPalettesAndPens) {
  const std::string out = Drawn(
      [](GPcl5e& g) {
        EXPECT_EQ(g.GetColourMode(), GPcl5e::kColourMode);
        BrushRgb(g, 255, 0, 0);
        GPen pen(1, Colour(0, 0, 255), 0);
        EXPECT_EQ(g.SetPen(pen), 0);
        FillBox(g);
      },
      {{296, 0}});
  const Pcl5Parse parse = ParsePcl5(out);
  ASSERT_TRUE(parse.Ok()) << parse.ErrorText();
  for (const char* c : {"PC1,0,0,255", "FT1", "SP2", "PC2,255,0,0", "FP0", "SP1", "EP"})
    EXPECT_LT(parse.Find(c), parse.tokens.size()) << c << "\n" << out;
  EXPECT_LT(parse.Find("PC2,255,0,0"), parse.Find("FP0"));
  EXPECT_LT(parse.Find("FP0"), parse.Find("EP"));
  // The page's colour set-up defined the nine palettes and selected the first.
  const Pcl5Parse whole = ParsePcl5(Out());
  size_t palettes = 0;
  for (const Pcl5Token& t : whole.tokens) palettes += t.IsEscape("*v", 'W') && t.data.size() == 6 ? 1 : 0;
  EXPECT_EQ(palettes, 9u);
  EXPECT_LT(whole.Find("&p1S"), whole.Find("%B"));
}

// A colour pattern of white and one ink goes dot for dot: a 1-bit pattern
// with its resolution (the 12-byte header of format 20), white and the ink
// as palette 7's entries 0 and 1, and the fill in pen 1, whose colour GL/2
// draws a 1-bit pattern's dots in.
TEST_F(Pcl5eFills, TileOfOneInkGoesDotForDotInPenOne) {
  // 8 x 8: a grid of one-pixel lines, index 0 the ink; rows of 4 bytes.
  std::vector<uint8_t> rows = {0x00, 0, 0, 0};
  for (int y = 1; y < 8; ++y) rows.insert(rows.end(), {0x7F, 0, 0, 0});
  const auto brushOf = [&](GPaletteTable* colours) {
    return GBrush(new demo::DemoPatternPaint(demo::DemoBitmap(1, 8, 8, rows, colours), 0), 0);
  };
  const std::string out = Drawn(
      [&](GPcl5e& g) {
        GBrush brush = brushOf(new GPaletteTable({GRGBColor(0, 0, 120), GRGBColor(255, 255, 255)}));
        EXPECT_EQ(g.SetBrush(brush), 0);
        FillBox(g);
      },
      {{296, 0}});
  const Pcl5Parse parse = ParsePcl5(out);
  ASSERT_TRUE(parse.Ok()) << parse.ErrorText();
  const size_t id = parse.Find("*c1G");
  ASSERT_LT(id, parse.tokens.size()) << out;
  EXPECT_EQ(parse.tokens[id + 1].Text(), "*c20W");
  // Turned for GL/2's anchor corner (4, 4) on the page's corner: the
  // tile's row 4 first, each row from column 4 on, so the full row goes
  // fifth and the line down column 0 goes as column 4 (0x08).
  EXPECT_EQ(parse.tokens[id + 1].data, std::string("\x14\x00\x01\x00\x00\x08\x00\x08\x02\x58\x02\x58"
                                                   "\x08\x08\x08\x08\xff\x08\x08\x08", 20));
  const size_t palette = parse.Find("&p7S");
  ASSERT_LT(palette, id) << out;
  const size_t sent = out.find("\x1b*c1G");
  EXPECT_LT(out.find("\x1b*v255a255b255c0I"), sent) << out;
  EXPECT_LT(out.find("\x1b*v0a0b120c1I"), sent) << out;
  EXPECT_LT(parse.Find("FT22,1"), parse.tokens.size()) << out;
  EXPECT_LT(parse.Find("SP1"), parse.tokens.size()) << out;

  // Two colours neither of them white: the colour pattern format, at 300
  // dpi (each 2 x 2 of the tile averaged), over a palette that starts with
  // the tile's own colours; GL/2 fills it as a raster fill of the tile's
  // pixels, a dot each, in those colours as pens.
  const std::string other = Drawn(
      [&](GPcl5e& g) {
        GBrush brush = brushOf(new GPaletteTable({GRGBColor(0, 0, 120), GRGBColor(250, 220, 100)}));
        EXPECT_EQ(g.SetBrush(brush), 0);
        FillBox(g);
      },
      {{296, 0}});
  const Pcl5Parse colour = ParsePcl5(other);
  ASSERT_TRUE(colour.Ok()) << colour.ErrorText();
  const size_t download = colour.Find("*c1G");
  ASSERT_LT(download + 1, colour.tokens.size()) << other;
  ASSERT_FALSE(colour.tokens[download + 1].data.empty());
  // Format 1, 8 bits a pixel, 4 x 4 (the tile at 300 dpi).
  EXPECT_EQ(colour.tokens[download + 1].data.substr(0, 8), std::string("\x01\x00\x08\x00\x00\x04\x00\x04", 8));
  // Blue, yellow, then the means: three blue and one yellow, two of each;
  // the pattern goes 8 bits a pixel (the colour pattern format takes 1 or
  // 8), so over palette 9, the entries after them black.
  const size_t colourSent = other.find("\x1b*c1G");
  const size_t entries = other.find(
      "\x1b&p9S\x1b*v0a0b120c0I\x1b*v250a220b100c1I\x1b*v63a55b115c2I\x1b*v125a110b110c3I\x1b*v0a0b0c4I");
  EXPECT_LT(entries, colourSent) << other;
  // Turned as the 1-bit tile above: the tile's lines at row and column 4.
  std::string fill = "RF1,8,8";
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) fill += y == 4 || x == 4 ? ",0" : ",1";
  const size_t raster = colour.Find(fill);
  EXPECT_LT(raster, colour.tokens.size()) << other;
  EXPECT_EQ(colour.Find("FT11,1"), raster + 1) << other;
  EXPECT_EQ(colour.Find("FT22,1"), colour.tokens.size()) << other;
}

// A tile of two inks (a blue line every 8 pixels on yellow), 72 pixels a
// side: rows of 9 bytes, padded to 12; index 0 blue, 1 yellow.
GBrush TwoInkTile72() {
  std::vector<uint8_t> rows;
  for (int y = 0; y < 72; ++y) {
    for (int b = 0; b < 9; ++b) rows.push_back(0x7F);
    rows.insert(rows.end(), {0, 0, 0});
  }
  return TileBrush(1, 72, rows, {GRGBColor(0, 0, 120), GRGBColor(250, 220, 100)});
}

// A 1-bit pattern with its resolution (format 20: 12-byte header, height,
// width, 600 x 600 dpi) of 72 rows of `row` 9 times.
std::string LayerDownload(int id, char row) {
  std::string bytes = "\x1b*c" + std::to_string(id) + "G\x1b*c660W";
  bytes += std::string("\x14\x00\x01\x00\x00\x48\x00\x48\x02\x58\x02\x58", 12);
  bytes += std::string(72 * 9, row);
  return bytes;
}

// Where each of `parts` lies in `out`, each after the one before; npos
// from the first one missing on.
std::vector<size_t> InOrder(const std::string& out, const std::vector<std::string>& parts) {
  std::vector<size_t> at;
  size_t from = 0;
  for (const std::string& part : parts) {
    from = from == std::string::npos ? from : out.find(part, from);
    at.push_back(from);
    if (from != std::string::npos) from += part.size();
  }
  return at;
}

// A tile of two inks too large for a GL/2 raster fill fills a rectangle an
// ink at a time, dot for dot: each ink a 1-bit pattern of its own (the
// tile's 1-pixel blue lines, then the yellow between them), drawn with
// that ink as palette 7's index 1 (the pen's colour); the second leaves
// its white out (patterns are transparent on the printer until a raster
// operation says otherwise), so it does not erase the first. Both are
// turned 4 columns for GL/2's anchor corner (4, 4): the lines go as
// column 4 of each byte.
TEST_F(Pcl5eFills, TileOfTwoInksFillsARectangleAnInkAtATime) {
  const std::string out = Drawn(
      [&](GPcl5e& g) {
        GBrush brush = TwoInkTile72();
        EXPECT_EQ(g.SetBrush(brush), 0);
        FillBox(g);
      },
      {{296, 0}});
  const std::vector<size_t> at =
      InOrder(out, {LayerDownload(2, '\x08'), LayerDownload(3, '\xf7'), "\x1b*v255a255b255c0I\x1b*v0a0b120c1I",
                    "FT22,2CF2SP1", "PU10,20RQ290,380", "\x1b*v255a255b255c0I\x1b*v250a220b100c1I",
                    "FT22,3CF2SP1", "PU10,20RQ290,380"});
  for (size_t i = 0; i < at.size(); ++i) EXPECT_NE(at[i], std::string::npos) << "part " << i << "\n" << out;
  EXPECT_EQ(out.find("TR0"), std::string::npos) << out;
  EXPECT_EQ(out.find("RF"), std::string::npos) << out;
  // The colour pattern of the whole tile stays for the fills that cannot go
  // an ink at a time: 36 x 36 at 300 dpi.
  EXPECT_NE(out.find("\x1b*c1G\x1b*c"), std::string::npos) << out;

  // An opaque pattern (an operation outside 0xA0xx) paints the first
  // layer's white; the second still leaves its white out, and the printer
  // is opaque again after it.
  const std::string opaque = Drawn(
      [&](GPcl5e& g) {
        GRasterOperation rop(0xF0F0, 1, 0);
        EXPECT_EQ(g.SetRasterOperation(rop), 0);
        GBrush brush = TwoInkTile72();
        EXPECT_EQ(g.SetBrush(brush), 0);
        FillBox(g);
        FillBox(g);
      },
      {{296, 0}});
  const std::vector<size_t> modes =
      InOrder(opaque, {"FT22,2CF2SP1TR0PU10,20RQ290,380", "FT22,3CF2SP1TR1PU10,20RQ290,380",
                       "FT22,2CF2SP1TR0PU10,20RQ290,380", "FT22,3CF2SP1TR1PU10,20RQ290,380"});
  for (size_t i = 0; i < modes.size(); ++i) EXPECT_NE(modes[i], std::string::npos) << "part " << i << "\n" << opaque;
}

// Text filled with a tile of two inks goes once an ink, in PCL: the ink as
// the foreground colour (palette 7's index 1) over that ink's 1-bit
// pattern, the character placed and written again for each.
TEST_F(Pcl5eFills, TileOfTwoInksFillsTextAnInkAtATime) {
  const uint16_t code = 'A';
  const GPoint at{300, 400};
  const std::string out = Drawn(
      [&](GPcl5e& g) {
        GBrush brush = TwoInkTile72();
        EXPECT_EQ(g.SetBrush(brush), 0);
        GCountedPtr font(standin::NewCodeBitmapFont());
        GCountedPtr run(new GTextStringGraphic(font.As<GFont>(), &code, true, 4, &at, 0, 1, 0));
        EXPECT_EQ(g.DrawTextString(*run.As<GTextStringGraphic>()), 0);
      },
      {{296, 0}});
  // The brush sends the layers turned for GL/2's fills (anchor corner
  // (4, 4)); the text takes copies turned for PCL's pattern reference
  // point (1, 14) with the page's corner at PCL x -100: 101 columns, 29 of
  // the 72, so the lines go as column 3 of each byte.
  const std::vector<size_t> parts =
      InOrder(out, {LayerDownload(2, '\x08'), LayerDownload(3, '\xf7'), LayerDownload(4, '\x10'),
                    LayerDownload(5, '\xef'), "\x1b*v255a255b255c0I\x1b*v0a0b120c1I", "\x1b*v1S\x1b*c4G\x1b*v4T",
                    "\x1b*p", "\x1b*v255a255b255c0I\x1b*v250a220b100c1I", "\x1b*v1S\x1b*c5G\x1b*v4T", "\x1b*p"});
  for (size_t i = 0; i < parts.size(); ++i) EXPECT_NE(parts[i], std::string::npos) << "part " << i << "\n" << out;
  // Neither draws the whole tile's colour pattern.
  EXPECT_EQ(out.find("\x1b*c1G\x1b*v4T"), std::string::npos) << out;
}

// Text filled with a tile of one ink takes a copy of the tile turned for
// PCL's pattern reference point (1, 14), the page's corner at PCL x -100:
// 101 columns and 14 rows on, 5 and 6 of the 8. The brush's own download
// (id 1) is turned for GL/2's anchor corner (4, 4). Drawn twice, the text
// takes the same copy.
// 8 x 8: a grid of one-pixel lines at row and column 0, index 0 the ink;
// rows of 4 bytes.
std::vector<uint8_t> GridRows() {
  std::vector<uint8_t> rows = {0x00, 0, 0, 0};
  for (int y = 1; y < 8; ++y) rows.insert(rows.end(), {0x7F, 0, 0, 0});
  return rows;
}

void SetGridBrush(GPcl5e& g, GPaletteTable* colours) {
  GBrush brush(new demo::DemoPatternPaint(demo::DemoBitmap(1, 8, 8, GridRows(), colours), 0), 0);
  EXPECT_EQ(g.SetBrush(brush), 0);
}

// An 'A' at (300, 400) filled with the brush, drawn twice.
void TextTwice(GPcl5e& g) {
  const uint16_t code = 'A';
  const GPoint at{300, 400};
  GCountedPtr font(standin::NewCodeBitmapFont());
  for (int n = 0; n < 2; ++n) {
    GCountedPtr run(new GTextStringGraphic(font.As<GFont>(), &code, true, 4, &at, 0, 1, 0));
    EXPECT_EQ(g.DrawTextString(*run.As<GTextStringGraphic>()), 0);
  }
}

TEST_F(Pcl5eFills, TileOfOneInkFillsTextTurnedForPcl) {
  const std::string out = Drawn(
      [&](GPcl5e& g) {
        SetGridBrush(g, new GPaletteTable({GRGBColor(0, 0, 120), GRGBColor(255, 255, 255)}));
        TextTwice(g);
      },
      {{296, 0}});
  const std::string header("\x14\x00\x01\x00\x00\x08\x00\x08\x02\x58\x02\x58", 12);
  // The full row goes as row 4 or 2, the line down column 0 as column 4
  // (0x08) or 3 (0x10).
  const std::string gl2 = "\x1b*c1G\x1b*c20W" + header + std::string("\x08\x08\x08\x08\xff\x08\x08\x08", 8);
  const std::string pcl = "\x1b*c2G\x1b*c20W" + header + std::string("\x10\x10\xff\x10\x10\x10\x10\x10", 8);
  const std::vector<size_t> parts = InOrder(out, {gl2, pcl, "\x1b*v1S\x1b*c2G\x1b*v4T", "\x1b*p"});
  for (size_t i = 0; i < parts.size(); ++i) EXPECT_NE(parts[i], std::string::npos) << "part " << i << "\n" << out;
  EXPECT_EQ(out.find("\x1b*c3G"), std::string::npos) << out;
  EXPECT_EQ(out.find("\x1b*c1G\x1b*v4T"), std::string::npos) << out;
}

// Colour printed as grey goes in monochrome on a printer that takes neither
// grey nor colour commands (a generator without a job keeps that
// capability): a tile (black lines at row and column 0 on a grey of 128)
// goes halftoned with the job's matrix, dot for dot, turned for GL/2's
// anchor corner (4, 4) for the
// fill, and the text takes a copy turned for PCL's start (5 columns, 6 rows
// on, as above). Each is halftoned from its own corner, so the grey's
// checkerboard stays in the printer's phase while the lines move: row and
// column 4 (GL/2), row 2 and column 3 (PCL). A dot goes where the grey's
// darkness (127) reaches the threshold: 8, 40 / 72, 104 / 56, 24 / 120, 88
// of the rows, so where column + row is even. No palette goes.
TEST_F(Pcl5eFills, MonochromeTileGoesHalftonedTurnedForEachLanguage) {
  const std::string out = Drawn(
      [&](GPcl5e& g) {
        SetGridBrush(g, new GPaletteTable({GRGBColor(0, 0, 0), GRGBColor(128, 128, 128)}));
        FillBox(g);
        TextTwice(g);
      },
      {{296, 1}});
  const std::string header("\x14\x00\x01\x00\x00\x08\x00\x08\x02\x58\x02\x58", 12);
  const std::string gl2 = "\x1b*c1G\x1b*c20W" + header + std::string("\xaa\x5d\xaa\x5d\xff\x5d\xaa\x5d", 8);
  const std::string pcl = "\x1b*c2G\x1b*c20W" + header + std::string("\xba\x55\xff\x55\xba\x55\xba\x55", 8);
  const std::vector<size_t> parts = InOrder(out, {gl2, "FT22,1", pcl, "\x1b*c2G\x1b*v4T"});
  for (size_t i = 0; i < parts.size(); ++i) EXPECT_NE(parts[i], std::string::npos) << "part " << i << "\n" << out;
  // The copy serves the second text; no palette, no colour.
  EXPECT_EQ(out.find("\x1b*c3G"), std::string::npos) << out;
  EXPECT_EQ(out.find("\x1b&p"), std::string::npos) << out;
  // Colour commands (*v...S, *v...I) would set the printer's palette.
  for (size_t v = out.find("\x1b*v"); v != std::string::npos; v = out.find("\x1b*v", v + 1)) {
    size_t end = v + 3;
    while (end < out.size() && std::isdigit(static_cast<unsigned char>(out[end])) != 0) ++end;
    ASSERT_LT(end, out.size()) << out;
    EXPECT_TRUE(out[end] == 'T' || out[end] == 'O') << out.substr(v, end + 1 - v);
  }
}

// A spooled page keeps an image's pixels packed (LZW behind their expanded
// length). A tile held so is read from its pixels as any other: the same
// dots, turned the same way, in both languages.
TEST_F(Pcl5eFills, TileHeldPackedGoesAsTheSameTileUnpacked) {
  const std::vector<uint8_t> rows = GridRows();
  RWVectorSink sink;
  const auto length = static_cast<uint32_t>(rows.size());
  const uint8_t head[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                           static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
  ASSERT_TRUE(sink.Write(head, 4));
  {
    GBitOutputStream bits(sink);
    GLzwCodec codec;
    ASSERT_EQ(codec.Encode(rows, bits), 1);
    ASSERT_TRUE(bits.good());
  }
  const std::vector<uint8_t> packed = sink.Take();
  auto tile = [&](bool held, GPaletteTable* colours) {
    GBitmap bitmap;
    if (!held) {
      bitmap = demo::DemoBitmap(1, 8, 8, rows, colours);
    } else {
      GBitmapDescription d;
      d.ownsData = 1;
      auto* data = new uint8_t[packed.size()];
      std::copy(packed.begin(), packed.end(), data);
      d.data = data;
      d.dataLength = static_cast<uint32_t>(packed.size());
      d.rowAlignment = 4;
      d.bounds = GRect{0, 0, 8, 8};
      d.bitsPerPixel = 1;
      d.palette = colours;
      d.compression = GBitmapImp::kLzw;
      bitmap = GBitmap(d);
      EXPECT_TRUE(bitmap.IsCompressed());
    }
    return GBrush(new demo::DemoPatternPaint(bitmap, 0), 0);
  };
  for (const int16_t grey : {0, 1}) {
    SCOPED_TRACE(grey);
    auto page = [&](bool held) {
      return Drawn(
          [&](GPcl5e& g) {
            GBrush brush = tile(held, new GPaletteTable({GRGBColor(0, 0, 120), GRGBColor(255, 255, 255)}));
            EXPECT_EQ(g.SetBrush(brush), 0);
            FillBox(g);
            TextTwice(g);
          },
          {{296, grey}});
    };
    const std::string unpacked = page(false);
    EXPECT_NE(unpacked.find("\x1b*c20W"), std::string::npos) << "the tile goes dot for dot";
    EXPECT_EQ(page(true), unpacked);
  }
}

// Drawing an ink at a time needs an operation whose result does not read
// the page: each layer lands on what the layers before it left. Operations
// that read it fill with the whole tile's colour pattern, as before.
TEST_F(Pcl5eFills, OnlyOperationsThatLeaveThePageUnreadGoAnInkAtATime) {
  struct Case {
    uint16_t rop;
    bool layered;
  };
  const Case cases[] = {{0xF0, true}, {0xC0, true}, {0xFC, true}, {0x0F, true},
                        {0x5A, false}, {0xA0, false}, {0xF8, false}};
  for (const Case& c : cases) {
    const std::string out = Drawn(
        [&](GPcl5e& g) {
          GRasterOperation rop(c.rop, 0, 0);
          EXPECT_EQ(g.SetRasterOperation(rop), 0);
          GBrush brush = TwoInkTile72();
          EXPECT_EQ(g.SetBrush(brush), 0);
          FillBox(g);
        },
        {{296, 0}});
    SCOPED_TRACE(c.rop);
    EXPECT_EQ(out.find("FT22,2CF2") != std::string::npos, c.layered) << out;
    EXPECT_EQ(out.find("FT22,3CF2") != std::string::npos, c.layered) << out;
    EXPECT_EQ(out.find("FT22,1CF2") != std::string::npos, !c.layered) << out;
  }
}

// The colour pattern format takes 1 or 8 bits a pixel: a tile of 4 bits
// (three colours) goes as 8-bit indexes over palette 9.
TEST_F(Pcl5eFills, FourBitTileGoesAsEightBitColourPattern) {
  // 8 x 8, 4 bits: columns 0-1 index 0, 2-3 index 1, 4-7 index 2; rows of
  // 4 bytes.
  std::vector<uint8_t> rows;
  for (int y = 0; y < 8; ++y) rows.insert(rows.end(), {0x00, 0x11, 0x22, 0x22});
  const std::string out = Drawn(
      [&](GPcl5e& g) {
        GBrush brush = TileBrush(4, 8, rows, {GRGBColor(200, 0, 0), GRGBColor(0, 150, 0), GRGBColor(0, 0, 200)});
        EXPECT_EQ(g.SetBrush(brush), 0);
        FillBox(g);
      },
      {{296, 0}});
  // At 300 dpi, 4 x 4, each pixel a pair of the tile's (one colour each):
  // format 1, 8 bits a pixel, rows of indexes 0, 1, 2, 2.
  std::string expected = "\x1b*c1G\x1b*c24W" + std::string("\x01\x00\x08\x00\x00\x04\x00\x04", 8);
  for (int y = 0; y < 4; ++y) expected += std::string("\x00\x01\x02\x02", 4);
  EXPECT_NE(out.find(expected), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b&p9S"), std::string::npos) << out;
}

TEST_F(Pcl5eFills, BrokenPaperTemplateStopsThePage) {
  // A paper command of the model that needs more than the value stack.
  std::string deep = "#1B&l%f";
  for (int i = 0; i < 120; ++i) deep += "1 ";
  deep += "%A0A";
  ChainOptions options;
  options.paperMap = false;
  options.configure = [&](GConfiguration& c) {
    auto* papers = new MAssociationList(AttributeId::SupportedPaperKeys);
    papers->Add(Pair(9, new GSelectionString(deep, 0)));
    c.Insert(papers);
  };
  Install(options);
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(BeginPage(A4()), GCommandFormatter::kTemplateError);
  // Reported once: the page end is clean.
  EXPECT_EQ(EndPage(), 0);
  EXPECT_EQ(End(), 0);
}

// A tile of one ink on a page the page transform scales or turns goes as
// the page's tile lies on the device. The 4 x 4 tile (X the ink):
//   X X . .
//   X X . .
//   . . . .
//   . . X X
// Scaled to half, each dot covers 2 x 2 of its pixels: the top left dot
// all ink, the bottom right half ink, which its threshold (16.5 of 64 in
// the 8 x 8 ordered matrix) lets through, the others none: a 2 x 2 tile of
// rows 10 and 01, two dots of ink as the tile's share (6 of 16, 1.5 of
// the 4 dots, a half going to the ink). GL/2's anchor corner (4, 4) lies
// at (2, 2) dots, a whole tile on.
// Turned a quarter (the page's x axis up the device), dot (u, v) from the
// page's corner is the pixel whose square lands there: column 3 - v of
// row u. Both languages turn their tiles with the page (GL/2's rotation,
// PCL's print direction), so each goes turned back: dot (u, v) of the tile
// sent lands on the device tile's (v, -1 - u) past the start. GL/2's
// anchor (4, -4) dots from the page's corner, a whole tile on: the tile as
// it is. PCL's reference point (1, 14) on the logical page 100 dots in,
// the page's corner at (502, 1215) on the device: 401 and 1201 before the
// corner, 3 and 3 past a whole tile; so dot (u, v) is the device tile's
// (v + 3, 2 - u), the tile's pixel in column u + 1 of row v + 3 (wrapping):
// rows 0110, 1001, 1001, 0000, for text.
struct TransformedTile {
  const char* name;
  int16_t angle;
  double scale;
  int16_t x, y;
  std::string gl2;
  std::string pcl;  // empty: no copy for PCL
};

TEST_F(Pcl5eFills, TileGoesAsThePageTransformLaysItOnTheDevice) {
  const std::string header2("\x14\x00\x01\x00\x00\x02\x00\x02\x02\x58\x02\x58", 12);
  const std::string header4("\x14\x00\x01\x00\x00\x04\x00\x04\x02\x58\x02\x58", 12);
  const TransformedTile cases[] = {
      {"scaled to half", 0, 0.5, 300, 200, "\x1b*c1G\x1b*c14W" + header2 + std::string("\x80\x40", 2), ""},
      {"turned a quarter", 90, 1.0, 502, 1215, "\x1b*c1G\x1b*c16W" + header4 + std::string("\xc0\xc0\x00\x30", 4),
       "\x1b*c2G\x1b*c16W" + header4 + std::string("\x60\x90\x90\x00", 4)},
  };
  // 1 bit a pixel, 0 the ink; rows of 4 bytes.
  const std::vector<uint8_t> rows = {0x3F, 0, 0, 0, 0x3F, 0, 0, 0, 0xFF, 0, 0, 0, 0xCF, 0, 0, 0};
  for (const TransformedTile& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = Drawn(
        [&](GPcl5e& g) {
          GTransformAttribute transform(c.angle, {c.x, c.y}, {GReal(c.scale), GReal(c.scale)});
          EXPECT_EQ(g.SetTransform(transform), 0);
          GBrush brush = TileBrush(1, 4, rows, {GRGBColor(0, 0, 120), GRGBColor(255, 255, 255)});
          EXPECT_EQ(g.SetBrush(brush), 0);
          FillBox(g);
          if (!c.pcl.empty()) TextTwice(g);
        },
        {{296, 0}});
    const size_t gl2 = out.find(c.gl2);
    EXPECT_NE(gl2, std::string::npos) << out;
    EXPECT_LT(out.find("FT22,1", gl2), std::string::npos) << out;
    if (!c.pcl.empty()) EXPECT_NE(out.find(c.pcl), std::string::npos) << out;
  }
}

// Tiles laid on the device at the scales of n-up cells, scaling and
// fitting, turned or not: the device tile holds a whole number of tiles
// whose pitch is the scaled tile's within 0.1 %, and keeps the tile's
// share of ink within 3 % of the dots.
struct ScaledTile {
  const char* name;
  int32_t side;
  double scale;
  int32_t turn;
  std::function<bool(uint32_t, uint32_t)> inked;
};

TEST(Pcl5eTileFit, DeviceTilesKeepThePitchAndTheInk) {
  auto grid = [](uint32_t x, uint32_t y) { return x == 0 || y % 8 == 0; };
  auto diagonals = [](uint32_t x, uint32_t y) { return (x + y) % 8 < 3; };
  const ScaledTile cases[] = {
      {"16-pixel grid, 2 a sheet", 16, 0.6237, 0, grid},
      {"16-pixel grid, 2 a sheet, turned", 16, 0.6237, 90, grid},
      {"16-pixel grid, 4 a sheet, turned back", 16, 0.4718, 270, grid},
      {"8-pixel diagonals, half", 8, 0.5, 0, diagonals},
      {"8-pixel diagonals, A4 on Letter", 8, 0.9406, 180, diagonals},
      {"8-pixel diagonals, enlarged", 8, 1.3, 90, diagonals},
  };
  struct Laid {
    std::vector<uint8_t> colours;
    uint32_t side;
    GPcl5ePatternCache::Fit fit;
    std::vector<uint8_t> dots;
  };
  std::vector<Laid> laid;
  GPcl5ePatternCache cache(nullptr);
  for (const ScaledTile& c : cases) {
    SCOPED_TRACE(c.name);
    const auto n = static_cast<uint32_t>(c.side);
    std::vector<uint8_t> colours(size_t{n} * n * 3, 0xFF);
    double ink = 0;
    for (uint32_t y = 0; y < n; ++y)
      for (uint32_t x = 0; x < n; ++x)
        if (c.inked(x, y)) {
          std::fill_n(colours.begin() + static_cast<std::ptrdiff_t>((y * n + x) * 3), 3, uint8_t{0});
          ink += 1.0 / (n * n);
        }
    const GPcl5ePatternCache::Fit fit = GPcl5ePatternCache::FitTile(c.side, c.turn, c.scale, 511);
    EXPECT_EQ(fit.turn, c.turn);
    ASSERT_GT(fit.repeats, 0);
    EXPECT_NEAR(static_cast<double>(fit.dots) / fit.repeats, c.side * c.scale, c.side * c.scale * 0.001);
    // A generator's cache, which remembers the last few device tiles.
    const std::vector<uint8_t> dots = cache.DeviceDots(colours, n, n, fit);
    const auto m = static_cast<size_t>(fit.dots);
    ASSERT_EQ(dots.size(), m * m * 3);
    size_t black = 0;
    for (size_t i = 0; i < dots.size(); i += 3) black += dots[i] == 0 ? 1 : 0;
    EXPECT_NEAR(static_cast<double>(black) / static_cast<double>(m * m), ink, 0.03);
    laid.push_back({colours, n, fit, dots});
  }
  // Asked again, last first, after more tiles than it keeps (the first
  // three share their colours and differ in their fit): each tile's own.
  for (auto l = laid.rbegin(); l != laid.rend(); ++l)
    EXPECT_EQ(cache.DeviceDots(l->colours, l->side, l->side, l->fit), l->dots);
}

TEST_F(Pcl5eFills, FailedPortWriteStopsOutputAndStaysReported) {
  Install();
  Port().capacity = 20;
  ASSERT_EQ(Start(), 0);
  // The page's bytes overflow the port at its end.
  const int16_t first = Page(A4());
  EXPECT_NE(first, 0);
  // The next page's output is lost too: its end says so, as the document's.
  EXPECT_EQ(Page(A4()), first);
  EXPECT_EQ(End(), first);
  EXPECT_LE(Port().bytes.size(), 20u);
  // Each page was its own port job.
  size_t starts = 0;
  for (const std::string& e : Port().events) starts += e == "StartJob" ? 1 : 0;
  EXPECT_EQ(starts, 2u);
}

}  // namespace
}  // namespace pcl5efill_test
}  // namespace pcl5test
