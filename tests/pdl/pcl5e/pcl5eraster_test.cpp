// Raster images of the PCL 5e generator: start and compression commands,
// palettes, block framing and user patterns, decoded back into rows.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/palette.h"
#include "pipeline/bitmap.h"
#include "pipeline/bitmapimp.h"
#include "pipeline/device.h"
#include "pipeline/peripheralcomposite.h"
#include "pipeline/brush.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/rastergraphic.h"
#include "settings/vermaro.h"
#include "tests/fixtures/pcl5raster.h"
#include "tests/pdl/pcl5e/pcl5echain.h"
#include "tools/demoimages.h"

namespace pcl5test {
namespace pcl5eraster_test {
namespace {

// A top-down image over its own copy of `pixels`, rows byte-aligned.
GBitmap Image(int16_t width, int16_t height, uint8_t bits, const std::vector<uint8_t>& pixels,
              std::vector<GRGBColor> palette = {}, int32_t rgbOrder = 0) {
  GBitmapDescription d;
  d.ownsData = 1;
  auto* data = new uint8_t[pixels.size()];
  std::memcpy(data, pixels.data(), pixels.size());
  d.data = data;
  d.dataLength = static_cast<uint32_t>(pixels.size());
  d.rowAlignment = 1;
  d.bounds = GRect{0, 0, width, height};
  d.bitsPerPixel = bits;
  d.rgbOrder = rgbOrder;
  if (!palette.empty()) d.palette = new GPaletteTable(palette);
  return GBitmap(d);
}

std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return v;
}

std::vector<std::string> Commands(const Pcl5Parse& p, std::string_view prefix) {
  std::vector<std::string> out;
  for (const Pcl5Token& t : p.tokens)
    if (t.kind == Pcl5Kind::kEscape && t.prefix == prefix) out.push_back(t.Text());
  return out;
}

bool Has(const Pcl5Parse& p, std::string_view text) {
  for (const Pcl5Token& t : p.tokens)
    if (t.Text() == text) return true;
  return false;
}

// A job's device on a model of its own, as a host's is: a model root
// holding the printer, whose configuration says what colour it prints
// (339).
class ModelDevice : public GDevice {
 public:
  explicit ModelDevice(int16_t colour) {
    auto* printer = new GPrinter(AttributeId::PrinterNode);
    printer->GetOwnConfiguration()->Insert(new GValueAttribute(colour, AttributeId::ModelColorMode));
    GCountedPtr model(new GPeripheralComposite(AttributeId::ModelRoot));
    model->Insert(printer);
    SetModelRoot(model.Get());
  }
  void RefreshApplicationFlags() override {}
  void* GetDevice() override { return this; }
  void* GetUIDriver() override { return nullptr; }
  GAttributeComposite* NewDefaultSettings() override { return nullptr; }
  GAttributeComposite* CreateJobSettings() override { return nullptr; }
  void OnCached() override {}
  GPrinterIdentity* NewIdentity() override { return nullptr; }
  GAttributeComposite* GetDevmodeSettings() override { return nullptr; }
  uint32_t GetServerHandle() const override { return 0; }
};

using Pcl5eRaster = Pcl5eChain;

TEST_F(Pcl5eRaster, MonochromeImageIsPackBitsWithoutPalette) {
  const std::vector<uint8_t> source = {0xF0, 0x0F, 0xAA, 0x55, 0x00, 0xFF};
  const std::string out = Drawn([&](GPcl5e& g) {
    EXPECT_TRUE(g.DrawImage(Image(16, 3, 1, source), GRect{0, 0, 16, 3}, GRect{300, 400, 316, 403}, false, 0, true));
  });
  const Pcl5Parse p = ParsePcl5(out);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  EXPECT_TRUE(Has(p, "*p200X"));  // left relative to the imageable origin
  EXPECT_TRUE(Has(p, "*p400Y"));
  EXPECT_TRUE(Has(p, "*r16S"));
  EXPECT_TRUE(Has(p, "*r1A"));
  EXPECT_TRUE(Has(p, "*b2M"));
  EXPECT_TRUE(Has(p, "*rC"));
  EXPECT_TRUE(Commands(p, "*v").empty());
  EXPECT_TRUE(Commands(p, "&p").empty());
  const Pcl5RasterDecode d = DecodeRasters(p, 2);
  ASSERT_TRUE(d.errors.empty()) << d.errors.front();
  ASSERT_EQ(d.rasters.size(), 1u);
  // PCL prints 1 bits black: the rows are the source inverted.
  const std::vector<std::vector<uint8_t>> expected = {{0x0F, 0xF0}, {0x55, 0xAA}, {0xFF, 0x00}};
  EXPECT_EQ(d.rasters[0].rows, expected);
}

TEST_F(Pcl5eRaster, ColourImageIsAdaptiveAndDecodesToItsPixels) {
  const int16_t w = 40;
  const int16_t h = 12;
  std::vector<uint8_t> rgb = Bytes(size_t{3} * w * h, 7);
  // Repeated and blank rows exercise the duplicate and delta commands.
  std::copy(rgb.begin(), rgb.begin() + 3 * w, rgb.begin() + 3 * w);
  std::fill(rgb.begin() + 6 * w, rgb.begin() + 9 * w, 0);
  const std::string out = Drawn(
      [&](GPcl5e& g) {
        EXPECT_TRUE(g.DrawImage(Image(w, h, 24, rgb, {}, 1), GRect{0, 0, w, h}, GRect{100, 100, 100 + w, 100 + h},
                                false, 0, false));
      },
      {{296, 0}});
  const Pcl5Parse p = ParsePcl5(out);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  EXPECT_TRUE(Has(p, "&p3S"));
  EXPECT_TRUE(Has(p, "*b5M"));
  EXPECT_TRUE(Has(p, "*r3A"));  // scaled raster
  EXPECT_TRUE(Has(p, "*t48.0H"));
  EXPECT_TRUE(Has(p, "*t14.4V"));
  const Pcl5RasterDecode d = DecodeRasters(p, size_t{3} * w);
  ASSERT_TRUE(d.errors.empty()) << d.errors.front();
  ASSERT_EQ(d.rasters.size(), 1u);
  ASSERT_EQ(d.rasters[0].rows.size(), static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    const std::vector<uint8_t> row(rgb.begin() + 3 * w * y, rgb.begin() + 3 * w * (y + 1));
    EXPECT_EQ(d.rasters[0].rows[static_cast<size_t>(y)], row) << "row " << y;
  }
}

TEST_F(Pcl5eRaster, IndexedImageWritesItsPaletteOnce) {
  const std::vector<uint8_t> bits = {0xF0, 0x0F};
  const std::vector<GRGBColor> palette = {GRGBColor(255, 0, 0), GRGBColor(0, 0, 255)};
  const std::string out = Drawn(
      [&](GPcl5e& g) {
        for (int i = 0; i < 2; ++i)
          EXPECT_TRUE(g.DrawImage(Image(8, 2, 1, bits, palette), GRect{0, 0, 8, 2}, GRect{200, 200, 208, 202}, false,
                                  0, false));
      },
      {{296, 0}});
  const Pcl5Parse p = ParsePcl5(out);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  const std::vector<std::string> expected = {"*v255A", "*v0B", "*v0C", "*v0I", "*v0A", "*v0B", "*v255C", "*v1I"};
  EXPECT_EQ(Commands(p, "*v"), expected);
  EXPECT_EQ(Commands(p, "&p"), std::vector<std::string>{"&p4S"});
  const Pcl5RasterDecode d = DecodeRasters(p, 1);
  ASSERT_TRUE(d.errors.empty()) << d.errors.front();
  ASSERT_EQ(d.rasters.size(), 2u);
  EXPECT_EQ(d.rasters[1].rows, (std::vector<std::vector<uint8_t>>{{0xF0}, {0x0F}}));
}

// The printer starts a job under "*l252O" (pattern or source), where an
// image prints itself: an image under an operation that reads no source
// (the pattern copy, 240, the generator's own starting value for figures
// and text, whose source is their ink) gets its operation before its
// raster, and the operation goes once. An image before any operation of
// its page keeps the printer's.
TEST_F(Pcl5eRaster, ImageUnderAnOperationWithoutSourceSendsIt) {
  auto draw = [&](std::optional<uint16_t> operation) {
    return Drawn(
        [&](GPcl5e& g) {
          if (operation) {
            GRasterOperation rop(*operation, 0, 0);
            EXPECT_EQ(g.SetRasterOperation(rop), 0);
          }
          const GBitmap image = Image(16, 2, 1, {0x00, 0xFF, 0x00, 0xFF}, {GRGBColor(0, 0, 0), GRGBColor(255, 255, 255)});
          for (int16_t y : {104, 204}) {
            GRasterGraphic raster(GRasterDescription{image, nullptr, GRect{0, 0, 16, 2},
                                                     GRect{104, y, 120, static_cast<int16_t>(y + 2)}, GBitmap()});
            EXPECT_EQ(g.DrawRaster(raster), 0);
          }
        },
        {}, ChainOptions{{2, 8}, true, true, {}});
  };
  for (const uint16_t rop : {0xF0, 0x00, 0x55}) {
    const std::string out = draw(rop);
    const Pcl5Parse p = ParsePcl5(out);
    ASSERT_TRUE(p.Ok()) << p.ErrorText();
    EXPECT_EQ(Commands(p, "*l"), std::vector<std::string>{"*l" + std::to_string(rop) + "O"}) << rop;
    EXPECT_LT(out.find("\x1b*l" + std::to_string(rop) + "O"), out.find("\x1b*r")) << rop;
  }
  const Pcl5Parse none = ParsePcl5(draw(std::nullopt));
  ASSERT_TRUE(none.Ok()) << none.ErrorText();
  EXPECT_TRUE(Commands(none, "*l").empty());
}

// An image under an operation that reads a brush of two inks and not the
// page: the result is worked out dot for dot and drawn as one 24-bit raster
// with "source copy" ("*l204O") and the pattern opaque ("*v1O", or its
// white dots would leave the page), both set back after it. The brush is
// an 8-pixel tile, a black line along its first row and column on orange,
// repeating from the page's corner (device pixel 0, 0 here); the image
// 16 x 2, its first 8 columns black and the rest white. With "pattern and
// source" (0xC0) the black half stays black and the white half shows the
// brush: row 104 is the tile's black row, row 105 black only at column 112.
TEST_F(Pcl5eRaster, OperationOfImageAndTwoInkBrushGoesAsItsResult) {
  std::vector<uint8_t> tile;
  for (int y = 0; y < 8; ++y) tile.insert(tile.end(), {static_cast<uint8_t>(y == 0 ? 0x00 : 0x7F), 0, 0, 0});
  auto draw = [&](uint16_t operation, int16_t setting296 = 0, GDevice* device = nullptr) {
    return Drawn(
        [&](GPcl5e& g) {
          GRasterOperation rop(operation, 0, 0);
          EXPECT_EQ(g.SetRasterOperation(rop), 0);
          GBrush brush = TileBrush(1, 8, tile, {GRGBColor(0, 0, 0), GRGBColor(255, 160, 40)});
          EXPECT_EQ(g.SetBrush(brush), 0);
          const GBitmap image =
              Image(16, 2, 1, {0x00, 0xFF, 0x00, 0xFF}, {GRGBColor(0, 0, 0), GRGBColor(255, 255, 255)});
          GRasterGraphic raster(
              GRasterDescription{image, nullptr, GRect{0, 0, 16, 2}, GRect{104, 104, 120, 106}, GBitmap()});
          EXPECT_EQ(g.DrawRaster(raster), 0);
        },
        {{296, setting296}}, ChainOptions{{2, 8}, true, true, {}}, device);
  };
  const std::string out = draw(0xC0);
  const Pcl5Parse p = ParsePcl5(out);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  const std::vector<std::string> operations = Commands(p, "*l");
  EXPECT_EQ(operations, (std::vector<std::string>{"*l192O", "*l204O", "*l192O"}));
  EXPECT_LT(out.find("\x1b*l204O\x1b*v1O"), out.find("\x1b*r"));
  EXPECT_NE(out.find("\x1b*rC\x1b*l192O\x1b*v0O"), std::string::npos);
  EXPECT_TRUE(Has(p, "&p3S"));  // direct 24-bit colour
  EXPECT_TRUE(Has(p, "*t19.2H"));  // 16 dots at 600 dpi, one a pixel
  EXPECT_TRUE(Has(p, "*t2.4V"));
  const Pcl5RasterDecode d = DecodeRasters(p, 48);
  ASSERT_TRUE(d.errors.empty()) << d.errors.front();
  ASSERT_EQ(d.rasters.size(), 1u);
  std::vector<std::vector<uint8_t>> expected(2);
  for (int x = 104; x < 120; ++x) {
    const bool black = x < 112 || x == 112;
    expected[0].insert(expected[0].end(), {0, 0, 0});
    if (black) expected[1].insert(expected[1].end(), {0, 0, 0});
    else expected[1].insert(expected[1].end(), {255, 160, 40});
  }
  EXPECT_EQ(d.rasters[0].rows, expected);

  // An operation that reads the page (0xCA: the pattern picks the image or
  // the page) leaves the image to the printer: no "source copy".
  EXPECT_EQ(draw(0xCA).find("\x1b*l204O"), std::string::npos);

  // Colour printed as grey on a colour printer: the result goes the same
  // way in the job's greys, 8 bits a pixel through the grey palette 6; the
  // orange is (255 x 76 + 160 x 151 + 40 x 28 + 255) / 256 = 175.
  ModelDevice colourPrinter(1);
  const std::string grey = draw(0xC0, 1, &colourPrinter);
  const Pcl5Parse g = ParsePcl5(grey);
  ASSERT_TRUE(g.Ok()) << g.ErrorText();
  EXPECT_EQ(Commands(g, "*l"), operations);
  EXPECT_TRUE(Has(g, "&p6S"));
  const Pcl5RasterDecode greyRows = DecodeRasters(g, 16);
  ASSERT_TRUE(greyRows.errors.empty()) << greyRows.errors.front();
  ASSERT_EQ(greyRows.rasters.size(), 1u);
  std::vector<std::vector<uint8_t>> greys(2);
  for (int x = 104; x < 120; ++x) {
    greys[0].push_back(0);
    greys[1].push_back(x <= 112 ? 0 : 175);
  }
  EXPECT_EQ(greyRows.rasters[0].rows, greys);
}

// On a scaled page each edge of an image goes to the nearest dot, where
// the engine's scaled picture has it. Scale 0.9433 from (50, 61): left
// 50 + 200 x 0.9433 = 238.66 -> 239 (139 from the imageable origin at
// 100), top 61 + 188.66 = 249.66 -> 250, right 50 + 565.98 -> 616, bottom
// 61 + 471.65 -> 533: 377 x 283 dots, 452.4 x 339.6 decipoints. Cutting the
// fractions off would put it a dot up and left, and a dot smaller.
TEST_F(Pcl5eRaster, ScaledPageImageEdgesGoToTheNearestDot) {
  const std::vector<uint8_t> rgb(size_t{3} * 400 * 300, 0x40);
  const std::string out = Drawn(
      [&](GPcl5e& g) {
        GTransformAttribute transform(0, {50, 61}, {GReal(0.9433), GReal(0.9433)});
        EXPECT_EQ(g.SetTransform(transform), 0);
        GRasterGraphic raster(GRasterDescription{Image(400, 300, 24, rgb, {}, 1), nullptr, GRect{0, 0, 400, 300},
                                                 GRect{200, 200, 600, 500}, GBitmap()});
        EXPECT_EQ(g.DrawRaster(raster), 0);
      },
      {{296, 0}});
  const Pcl5Parse p = ParsePcl5(out);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  EXPECT_TRUE(Has(p, "*p139X"));
  EXPECT_TRUE(Has(p, "*p250Y"));
  EXPECT_TRUE(Has(p, "*t452.4H"));
  EXPECT_TRUE(Has(p, "*t339.6V"));
}

TEST_F(Pcl5eRaster, WideRowsLeaveAdaptiveCompression) {
  struct Case {
    int16_t width;
    uint8_t bits;
    const char* mode;
  };
  for (const Case c : {Case{10836, 8, "*b5M"}, Case{10837, 8, "*b3M"}, Case{16000 * 8 / 8, 8, "*b3M"}}) {
    const std::vector<uint8_t> grey = Bytes(static_cast<size_t>(c.width) * 2, static_cast<uint32_t>(c.width));
    const std::string out = Drawn(
        [&](GPcl5e& g) {
          EXPECT_TRUE(g.DrawImage(Image(c.width, 2, c.bits, grey), GRect{0, 0, c.width, 2},
                                  GRect{0, 0, c.width, 2}, false, 0, false));
        },
        {{296, 0}});
    const Pcl5Parse p = ParsePcl5(out);
    ASSERT_TRUE(p.Ok()) << p.ErrorText();
    EXPECT_TRUE(Has(p, c.mode)) << c.width;
    const Pcl5RasterDecode d = DecodeRasters(p, static_cast<size_t>(c.width));
    ASSERT_TRUE(d.errors.empty()) << d.errors.front();
    ASSERT_EQ(d.rasters.size(), 1u);
    ASSERT_EQ(d.rasters[0].rows.size(), 2u);
    EXPECT_TRUE(std::equal(grey.begin(), grey.begin() + c.width, d.rasters[0].rows[0].begin())) << c.width;
    EXPECT_TRUE(std::equal(grey.begin() + c.width, grey.end(), d.rasters[0].rows[1].begin())) << c.width;
  }
}

// A row of more than a block is written as a block of its own instead of
// waiting for room that never comes.
TEST_F(Pcl5eRaster, RowLargerThanABlockIsItsOwnBlock) {
  const int16_t w = 12000;  // 36000 bytes of RGB a row
  const std::vector<uint8_t> rgb = Bytes(size_t{3} * w * 3, 99);
  const std::string out = Drawn(
      [&](GPcl5e& g) {
        EXPECT_TRUE(g.DrawImage(Image(w, 3, 24, rgb, {}, 1), GRect{0, 0, w, 3}, GRect{0, 0, w, 3}, false, 0, false));
      },
      {{296, 0}});
  const Pcl5Parse p = ParsePcl5(out);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  const Pcl5RasterDecode d = DecodeRasters(p, size_t{3} * w);
  ASSERT_TRUE(d.errors.empty()) << d.errors.front();
  ASSERT_EQ(d.rasters.size(), 1u);
  ASSERT_EQ(d.rasters[0].rows.size(), 3u);
  for (size_t y = 0; y < 3; ++y)
    EXPECT_TRUE(std::equal(d.rasters[0].rows[y].begin(), d.rasters[0].rows[y].end(), rgb.begin() + 3 * w * y));
}

TEST_F(Pcl5eRaster, MonochromePatternIsOneResolutionSpecifiedDownload) {
  const std::vector<uint8_t> bits(8, 0xCC);
  const std::string out = Drawn([&](GPcl5e& g) {
    EXPECT_TRUE(g.DrawImage(Image(8, 8, 1, bits), GRect{0, 0, 8, 8}, GRect{0, 0, 8, 8}, true, 5, false));
  });
  const Pcl5Parse p = ParsePcl5(out);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  const Pcl5Token* download = nullptr;
  for (const Pcl5Token& t : p.tokens)
    if (t.IsEscape("*c", 'W')) download = &t;
  ASSERT_NE(download, nullptr);
  EXPECT_TRUE(Has(p, "*c5G"));
  ASSERT_EQ(download->data.size(), 12u + 8u);
  const std::string header("\x14\x00\x01\x00\x00\x08\x00\x08\x02\x58\x02\x58", 12);
  EXPECT_EQ(download->data.substr(0, 12), header);
  EXPECT_TRUE(Commands(p, "*r").empty());
}

// A job with a colour-control grid of the second enhanced form sends the
// rendering of each object after the nine palettes; without a grid none.
TEST_F(Pcl5eRaster, ColourControlGridBecomesDriverConfiguration) {
  for (bool withGrid : {true, false}) {
    NewPrinter();
    Install();
    GDocumentStart* start = NewStart({{296, 0}});
    if (withGrid)
      start->GetAttributes()->Add(new GVermaroEnhancedAttributeVer2(GVermaroEnhancedAttributeVer2::kClassId, 0, 0,
                                                                    0, 0, 0, 0, 0, 0, 0, 1));
    ASSERT_EQ(ErrorCode(Send(start)), 0);
    ASSERT_EQ(BeginPage(A4()), 0);
    ASSERT_EQ(EndPage(), 0);
    ASSERT_EQ(End(), 0);
    const Pcl5Parse p = ParsePcl5(Out());
    ASSERT_TRUE(p.Ok()) << p.ErrorText();
    std::vector<std::string> functions;
    for (const Pcl5Token& t : p.tokens)
      if (t.IsEscape("*o", 'W')) functions.push_back(t.data.substr(0, 4));
    if (!withGrid) {
      EXPECT_TRUE(functions.empty());
      continue;
    }
    // (function, object, value) after the 0x09 device byte; the raw edge
    // control is on, and the maps of this model give 0 for the rest.
    const std::vector<std::string> expected = {
        std::string("\x09\x04\x00\x00", 4), std::string("\x09\x01\x00\x00", 4), std::string("\x09\x00\x00\x00", 4),
        std::string("\x09\x04\x01\x00", 4), std::string("\x09\x01\x01\x00", 4), std::string("\x09\x00\x01\x00", 4),
        std::string("\x09\x04\x02\x00", 4), std::string("\x09\x01\x02\x00", 4), std::string("\x09\x00\x02\x00", 4),
        std::string("\x09\x02\x03\x01", 4), std::string("\x09\x03\x03\x00", 4)};
    EXPECT_EQ(functions, expected);
    EXPECT_LT(p.Find("&p9S"), p.Find("*o4W"));
  }
}

// Automatic colour: setting 304 at 10 sets the first page up from the
// capability grid (node 208), at 9 the pages after it; any other value
// keeps the job's grid. The two grids differ in the raw edge control, which
// the function (2, 3, v) sends; a page on the same named media type is set
// up again when its grid is another than the last page's.
TEST_F(Pcl5eRaster, AutomaticColourGridReplacesTheJobsGrid) {
  struct Case {
    int16_t adjustment;
    const char* mediaType;
    std::vector<std::string> edges;  // per page
  } cases[] = {
      {10, "", {"\x01", "\x00", "\x00"}},
      {9, "", {"\x00", "\x01", "\x01"}},
      {6, "", {"\x00", "\x00", "\x00"}},
      {10, "Plain", {"\x01", "\x00"}},
  };
  for (const Case& c : cases) {
    NewPrinter();
    Install();
    GDocumentStart* start = NewStart({{296, 0}, {304, c.adjustment}});
    start->GetAttributes()->Add(new GVermaroEnhancedAttributeVer2(GVermaroEnhancedAttributeVer2::kClassId, 0, 0,
                                                                  0, 0, 0, 0, 0, 0, 0, 0));
    start->GetAttributes()->Add(new GVermaroEnhancedAttributeVer2(208, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1));
    ASSERT_EQ(ErrorCode(Send(start)), 0);
    for (int page = 0; page < 3; ++page) ASSERT_EQ(Page(A4(c.mediaType)), 0);
    ASSERT_EQ(End(), 0);
    const Pcl5Parse p = ParsePcl5(Out());
    ASSERT_TRUE(p.Ok()) << p.ErrorText();
    std::vector<std::string> edges;
    for (const Pcl5Token& t : p.tokens)
      if (t.IsEscape("*o", 'W') && t.data.size() == 4 && t.data.substr(0, 3) == std::string("\x09\x02\x03", 3))
        edges.push_back(t.data.substr(3));
    std::vector<std::string> expected;
    for (const std::string& e : c.edges) expected.push_back(e.empty() ? std::string(1, '\0') : e);
    EXPECT_EQ(edges, expected) << c.adjustment << " " << c.mediaType;
  }
}

// The nine palettes of the colour set-up, then palette 1 selected: 1-3
// direct by pixel (#03 #08 #08 #08 #08), 4-9 indexed by 1, 4, 8 bits
// (#01 bits #08 #08 #08), each in colour space 2.
std::string NinePalettes() {
  std::string out;
  for (int n = 1; n <= 9; ++n) {
    const std::string number = std::to_string(n);
    out += "\x1b&p" + number + "i6c" + number + "S\x1b*v6W\x02";
    if (n <= 3) {
      out += std::string("\x03\x08\x08\x08\x08", 5);
    } else {
      const char bits[] = {1, 4, 8};
      out += std::string("\x01", 1) + bits[(n - 4) % 3] + std::string("\x08\x08\x08", 3);
    }
  }
  return out + "\x1b&p1S";
}

// Colour printed as grey (296 = 1) takes its way from what the job's model
// says the printer does (339): a grey printer (0) gets the colour commands
// in grey, a colour printer (1) the same after "&b1M" (its monochrome
// print mode), any other the driver's own halftone. 296 = 0 is colour and 3
// monochrome whatever the model says. In grey a two-colour image's palette
// goes as the job's greys of red and blue: (255 x 76 + 255) / 256 = 76 and
// (255 x 28 + 255) / 256 = 28.
TEST_F(Pcl5eRaster, GreyPrintingFollowsTheModelsColourCapability) {
  struct Case {
    int16_t setting296;
    int16_t capability;
    int32_t mode;
    bool printMode;  // "&b1M"
    std::vector<std::string> entries;
  } cases[] = {
      {1, 0, GPcl5e::kGreyMode, false, {"*v76A", "*v76B", "*v76C", "*v0I", "*v28A", "*v28B", "*v28C", "*v1I"}},
      {1, 1, GPcl5e::kGreyMode, true, {"*v76A", "*v76B", "*v76C", "*v0I", "*v28A", "*v28B", "*v28C", "*v1I"}},
      {1, 2, GPcl5e::kMonochrome, false, {}},
      {0, 2, GPcl5e::kColourMode, false, {"*v255A", "*v0B", "*v0C", "*v0I", "*v0A", "*v0B", "*v255C", "*v1I"}},
      {3, 1, GPcl5e::kMonochrome, false, {}},
  };
  const std::vector<uint8_t> bits = {0xF0, 0x0F};
  const std::vector<GRGBColor> palette = {GRGBColor(255, 0, 0), GRGBColor(0, 0, 255)};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "296 = " << c.setting296 << ", 339 = " << c.capability);
    NewPrinter();
    Install();
    ModelDevice device(c.capability);
    GDocumentStart* start = NewStart({{296, c.setting296}}, &device);
    ASSERT_EQ(ErrorCode(Send(start)), 0);
    ASSERT_EQ(BeginPage(A4()), 0);
    Generator().FlushStream();
    const std::string setUp = Out();
    EXPECT_EQ(Generator().GetColourMode(), c.mode);
    EXPECT_TRUE(Generator().DrawImage(Image(8, 2, 1, bits, palette), GRect{0, 0, 8, 2}, GRect{200, 200, 208, 202},
                                      false, 0, false));
    Generator().FlushStream();
    const std::string drawn = Out().substr(setUp.size());
    ASSERT_EQ(EndPage(), 0);
    ASSERT_EQ(End(), 0);
    const Pcl5Parse whole = ParsePcl5(Out());
    ASSERT_TRUE(whole.Ok()) << whole.ErrorText();

    const std::string palettes = NinePalettes();
    if (c.mode == GPcl5e::kMonochrome) {
      EXPECT_EQ(setUp.find("\x1b&p"), std::string::npos);
    } else {
      EXPECT_NE(setUp.find(c.printMode ? "\x1b&b1M" + palettes : palettes), std::string::npos);
    }
    EXPECT_EQ(setUp.find("\x1b&b1M") != std::string::npos, c.printMode);
    const Pcl5Parse p = ParsePcl5(drawn);
    ASSERT_TRUE(p.Ok()) << p.ErrorText();
    EXPECT_EQ(Commands(p, "*v"), c.entries);
    EXPECT_EQ(Has(p, "*b2M"), c.mode == GPcl5e::kMonochrome);  // halftoned and packed
    EXPECT_EQ(Has(p, "&p4S"), c.mode != GPcl5e::kMonochrome);
  }
}

TEST_F(Pcl5eRaster, UnexpandableSpooledPixelsWriteNothing) {
  // A compressed body whose stated length is far beyond the image's rows.
  std::vector<uint8_t> held = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4};
  GBitmapDescription d;
  d.ownsData = 1;
  auto* data = new uint8_t[held.size()];
  std::memcpy(data, held.data(), held.size());
  d.data = data;
  d.dataLength = static_cast<uint32_t>(held.size());
  d.rowAlignment = 1;
  d.bounds = GRect{0, 0, 8, 8};
  d.bitsPerPixel = 8;
  d.compression = GBitmapImp::kLzw;
  const GBitmap bitmap(d);
  const std::string out = Drawn([&](GPcl5e& g) {
    EXPECT_FALSE(g.DrawImage(bitmap, GRect{0, 0, 8, 8}, GRect{0, 0, 8, 8}, false, 0, false));
  });
  EXPECT_EQ(out.find("\x1b*r"), std::string::npos);
}

}  // namespace
}  // namespace pcl5eraster_test
}  // namespace pcl5test
