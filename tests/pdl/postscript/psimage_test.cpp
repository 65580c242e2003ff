// Images and pattern paints of the PostScript generator: colour space and
// palette, placement, image parameters, the data in each encoding (hex,
// base-85, binary, with and without PackBits), blocks of patterns, cropping
// to the clip and the page. The expected text is spelled out from the
// procedure table and the data formats.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pipeline/brush.h"
#include "pipeline/clip.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/pen.h"
#include "pipeline/rastergraphic.h"
#include "tests/pdl/postscript/pschain.h"
#include "tools/demoimages.h"

namespace pstest {
namespace psimage_test {
namespace {

using demo::DemoBitmap;
using demo::DemoPatternPaint;
using demo::DemoRows;

// The source rectangle is the whole bitmap, so only the destination sets the scale. The graphic
// comes from new: callers hand it to DrawRaster, or to Send when a bundle with a clip goes along.
GRasterGraphic* Raster(const GBitmap& image, GRect destination, GGraphicBundle* bundle = nullptr) {
  return new GRasterGraphic(GRasterDescription{image, bundle, image.GetBounds(), destination, GBitmap()});
}

// 8 x 2, one bit, black and white.
GBitmap BlackAndWhite() {
  // Rows are padded to four bytes and only the first byte of each holds pixels, so the data
  // expected below are just A050. Both palette colours are gray, which gives the one-byte entries
  // 00 and FF.
  return DemoBitmap(1, 8, 2, {0xA0, 0, 0, 0, 0x50, 0, 0, 0},
                    new GPaletteTable({GRGBColor(0, 0, 0), GRGBColor(255, 255, 255)}));
}

// The 8 x 8 hatch of the demo: two rows of colour, six of mostly white.
GBitmap Hatch() {
  // A 0x3F row has two pixels of colour 0 and six of white. In RGB the palette reads 006428 and
  // FFFFFF.
  return DemoBitmap(1, 8, 8, DemoRows(8, 1, [](int y, uint32_t) { return static_cast<uint8_t>(y < 2 ? 0x00 : 0x3F); }),
                    new GPaletteTable({GRGBColor(0, 100, 40), GRGBColor(255, 255, 255)}));
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class PostScriptImages : public PostScriptChain {
 protected:
  // Every call prints a page on a new printer, so no colour, pen or palette left by an earlier
  // case can shorten the output. Only the bytes that draw adds are returned.
  std::string Drawn(const std::function<void(GPostScript&)>& draw, const Values& job = {}) {
    NewPrinter();
    Install();
    EXPECT_EQ(Start(job), 0);
    EXPECT_EQ(BeginPage(A4()), 0);
    GPSWriter& w = Generator().Writer();
    // Empties what the page's start left in the writer. Otherwise those bytes would reach the port
    // after the mark and count as output of draw.
    w.Flush();
    const uint32_t before = Port().bytes.size();
    draw(Generator());
    w.Flush();
    // Copied before EndPage, which would add the page's own closing text.
    std::string out(Port().bytes.begin() + before, Port().bytes.end());
    EXPECT_EQ(EndPage(), 0);
    EXPECT_EQ(End(), 0);
    return out;
  }
  // Static, so the case tables can call it from lambdas that capture nothing. It calls the
  // generator directly, and the counted pointer holds the graphic during the call.
  static void DrawRaster(GPostScript& g, GRasterGraphic* graphic) {
    GCountedPtr hold(graphic);
    EXPECT_EQ(g.DrawRaster(*graphic), 0);
  }
};

struct ImageCase {
  const char* name;
  std::function<void(GPostScript&)> draw;
  std::string expected;
  Values job;
};

TEST_F(PostScriptImages, ImagesInEachEncoding) {
  // The k line gives bits, width, height and target size: 180 - 100 and 220 - 200 make 80 20. AQ
  // takes the first row, the row count, 1 for PackBits, then the encoding: 0 binary, 1 hex, 2
  // base-85. In the binary case the byte 04 is quoted as 01 44, that is 01 and then 04 with 0x40
  // flipped, while 41 goes as it is.
  const ImageCase cases[] = {
      {"one bit, gray palette, hex",
       [](GPostScript& g) { DrawRaster(g, Raster(BlackAndWhite(), GRect{100, 200, 180, 220})); },
       "0 8 <00FF>AL\r\nO\r\n100 200 Q\r\n1 h 1 i 8 j 2 k 80 20 g AP\r\n0 2 0 1 AQ\r\n0 l \r\nA050>\r\nAR\r\n",
       {}},
      {"24 bits in a colour job: RGB without palette, PackBits in hex",
       [](GPostScript& g) {
         // Blue first: red, then green.
         DrawRaster(g, Raster(DemoBitmap(24, 2, 1, {0, 0, 255, 0, 255, 0, 0, 0}), GRect{0, 0, 200, 100}));
       },
       // PackBits: literal FF, three 00 repeated, literal FF 00.
       "1 AK\r\nO\r\n0 0 Q\r\n0 h 8 i 2 j 1 k 200 100 g AP\r\n0 1 1 1 AQ\r\n0 l \r\n00FFFE0001FF00>\r\nAR\r\n",
       {{580, 2}}},
      {"base-85 with PackBits",
       [](GPostScript& g) {
         // PackBits turns the one byte FF into 00 FF. Adding 33 to the digits 0, 27 and 18 gives
         // the characters !, < and 3; two bytes of a last group need three digits.
         DrawRaster(g, Raster(DemoBitmap(1, 8, 1, {0xFF, 0, 0, 0},
                                         new GPaletteTable({GRGBColor(0, 0, 0), GRGBColor(255, 255, 255)})),
                              GRect{0, 0, 8, 1}));
       },
       // 00 FF is the group 0x00FF0000: digits 0 27 18 3 0, three kept.
       "0 8 <00FF>AL\r\nO\r\n0 0 Q\r\n1 h 1 i 8 j 1 k 8 1 g AP\r\n0 1 1 2 AQ\r\n0 l \r\n!<3~>\r\nAR\r\n",
       {{580, 1}}},
      {"binary: gray levels in a gray job, quoted",
       [](GPostScript& g) { DrawRaster(g, Raster(DemoBitmap(8, 2, 1, {0x04, 0x41, 0, 0}), GRect{0, 0, 2, 1})); },
       std::string("0 AK\r\nO\r\n0 0 Q\r\n0 h 8 i 2 j 1 k 2 1 g AP\r\n0 1 0 0 AQ\r\n0 l\r\n\x01\x44\x41\r\nAR\r\n"),
       {{574, 0}, {296, 1}}},
      {"four bits with a colour palette, filled to sixteen entries",
       [](GPostScript& g) {
         // Sixteen RGB entries are 96 hex digits. The two given colours take 12, and 66 zeros fill
         // the first line to 78, which leaves 18 for the second. The two pixels share the single
         // byte 01.
         DrawRaster(g, Raster(DemoBitmap(4, 2, 1, {0x01, 0, 0, 0},
                                         new GPaletteTable({GRGBColor(255, 0, 0), GRGBColor(0, 0, 255)})),
                              GRect{0, 0, 2, 1}));
       },
       // A palette string's digits break into lines like all hex data.
       "1 8 <FF00000000FF" + std::string(66, '0') + "\r\n" + std::string(18, '0') +
           ">AL\r\nO\r\n0 0 Q\r\n1 h 4 i 2 j 1 k 2 1 g AP\r\n0 1 0 1 AQ\r\n0 l \r\n01>\r\nAR\r\n",
       {}},
  };
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = Drawn(c.draw, c.job);
    // With position 0, rfind is a test for a prefix. The two bytes are dropped when they lead the
    // output, so the expected texts hold the drawing alone.
    if (out.rfind("\x01M", 0) == 0) out = out.substr(2);
    EXPECT_EQ(out, c.expected);
  }
}

TEST_F(PostScriptImages, PatternPaints) {
  // One byte for each of the eight rows. Scaling changes only the target size before g, so these
  // data serve every hatch case.
  const std::string hatchData = "00003F3F3F3F3F3F>\r\n";
  const ImageCase cases[] = {
      {"hatch brush: enlarged to 150 dpi, one block",
       [](GPostScript& g) {
         // Without a second argument the pattern counts as 150 dpi: at 600 dpi each pixel covers 4
         // units, and 8 pixels become 32. Unlike an image, a block states its byte count, here 8,
         // before l.
         GBrush brush(new DemoPatternPaint(Hatch()), 0);
         EXPECT_EQ(g.SetBrush(brush), 0);
       },
       "1 8 <006428FFFFFF>AL\r\nO\r\n0 0 Q\r\n1 h 1 i 0 m 8 j 8 k 32 32 g AM\r\n0 8 0 1 AN\r\n8 l \r\n" + hatchData +
           "AO\r\nG\r\n",
       {}},
      {"pattern pen",
       [](GPostScript& g) {
         // A pen writes []W and its width, 4 V, ahead of the pattern, and ends with K where a
         // brush ends with G.
         GPen pen(4, new DemoPatternPaint(Hatch()), 0);
         EXPECT_EQ(g.SetPen(pen), 0);
       },
       "[]W\r\n4 V\r\n1 8 <006428FFFFFF>AL\r\nO\r\n0 0 Q\r\n1 h 1 i 0 m 8 j 8 k 32 32 g AM\r\n0 8 0 1 AN\r\n8 l \r\n" +
           hatchData + "AO\r\n2 K\r\n",
       {}},
      {"pattern brush at its own size",
       [](GPostScript& g) {
         // The second argument 0 turns the enlargement off, so 8 pixels stay 8 units.
         GBrush brush(new DemoPatternPaint(Hatch(), 0), 0);
         EXPECT_EQ(g.SetBrush(brush), 0);
       },
       "1 8 <006428FFFFFF>AL\r\nO\r\n0 0 Q\r\n1 h 1 i 0 m 8 j 8 k 8 8 g AM\r\n0 8 0 1 AN\r\n8 l \r\n" + hatchData +
           "AO\r\nG\r\n",
       {}},
      {"pattern brush with pattern scaling: 8 x 8 at 600 dpi is 32 x 32",
       [](GPostScript& g) {
         // The same brush as in the case before; only the job's setting brings the size back to 32
         // x 32.
         GBrush brush(new DemoPatternPaint(Hatch(), 0), 0);
         EXPECT_EQ(g.SetBrush(brush), 0);
       },
       "1 8 <006428FFFFFF>AL\r\nO\r\n0 0 Q\r\n1 h 1 i 0 m 8 j 8 k 32 32 g AM\r\n0 8 0 1 AN\r\n8 l \r\n" + hatchData +
           "AO\r\nG\r\n",
       {{277, 1}}},
      {"a pattern without a bitmap is no brush",
       [](GPostScript& g) {
         // Both calls still succeed. The brush becomes E and the pen I, and the pen's width is
         // written all the same.
         GBrush brush(new DemoPatternPaint(GBitmap()), 0);
         GPen pen(1, new DemoPatternPaint(GBitmap()), 0);
         EXPECT_EQ(g.SetBrush(brush), 0);
         EXPECT_EQ(g.SetPen(pen), 0);
       },
       "E\r\n[]W\r\n1 V\r\nI\r\n",
       {}},
  };
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Drawn(c.draw, c.job), c.expected);
  }
}

// Image data go as one stream whatever their size; pattern data in blocks
// below 16,384 bytes, each read by its own AN.
TEST_F(PostScriptImages, LargeDataInBlocks) {
  std::vector<GRGBColor> hues;
  for (int i = 0; i < 256; ++i) hues.emplace_back(static_cast<uint8_t>(i), 0, static_cast<uint8_t>(255 - i));
  // The sum wraps at 256, so each row is the one above shifted by a pixel. The bitmap holds 65,536
  // bytes, too many for one pattern block.
  const GBitmap big = DemoBitmap(8, 256, 256, DemoRows(256, 256, [](int y, uint32_t i) {
                                   return static_cast<uint8_t>(i + y);
                                 }),
                                 new GPaletteTable(hues));
  const std::string pattern = Drawn([&](GPostScript& g) {
    GBrush brush(new DemoPatternPaint(big, 0), 0);
    EXPECT_EQ(g.SetBrush(brush), 0);
  });
  // Rows of 256 bytes: 63 rows make 16,128 bytes, one more would reach the limit.
  for (const char* block : {"0 63 0 1 AN\r\n16128 l \r\n", "63 63 0 1 AN\r\n16128 l \r\n", "126 63 0 1 AN\r\n",
                            "189 63 0 1 AN\r\n", "252 4 0 1 AN\r\n1024 l \r\n"}) {
    // The first operand is the block's starting row and climbs by 63. After four full blocks 252
    // rows are done, and the last 4 rows make 1,024 bytes.
    EXPECT_NE(pattern.find(block), std::string::npos) << block;
  }
  EXPECT_EQ(Count(pattern, "AN\r\n"), 5u);
  // Each block closes its own hex data. The palette's > is followed by AL, not by a line end, so
  // it is not counted.
  EXPECT_EQ(Count(pattern, ">\r\n"), 5u);

  const std::string image = Drawn([&](GPostScript& g) { DrawRaster(g, Raster(big, GRect{0, 0, 512, 512})); });
  EXPECT_EQ(Count(image, "AQ\r\n"), 1u);
  // Six is the length of the searched text, so data points at the first digit.
  const size_t data = image.find("0 l \r\n") + 6;
  const size_t end = image.find(">\r\nAR\r\n");
  ASSERT_NE(end, std::string::npos);
  // The digits in lines of 78.
  const std::string digits = image.substr(data, end - data);
  // Line ends count two characters each and are taken off; what remains must be two digits for
  // each of the 65,536 bytes.
  EXPECT_EQ(digits.size() - 2 * Count(digits, "\r\n"), 2u * 256 * 256);
  EXPECT_EQ(digits.substr(0, 80).find("\r\n"), 78u);
}

// ---- cropping ---------------------------------------------------------------------------

TEST_F(PostScriptImages, RasterOutsideTheClipWritesNothing) {
  // The clip starts at 1000 and the image ends at 80 x 20, so nothing is left after cropping. The
  // clip itself is still written, as CB.
  const std::string out = Drawn([this](GPostScript&) {
    auto* bundle = new GGraphicBundle();
    bundle->SetClip(new GClipToSingleRectangle(GRect{1000, 1000, 1100, 1100}, GClip::kNonZeroWinding,
                                               GClip::kInterior, 0));
    EXPECT_EQ(ErrorCode(Send(Raster(BlackAndWhite(), GRect{0, 0, 80, 20}, bundle))), 0);
  });
  EXPECT_NE(out.find("CB\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Q\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("AP"), std::string::npos) << out;
}

TEST_F(PostScriptImages, RasterCroppedToAnInteriorClipOnly) {
  // 8 x 2 pixels over 80 x 20 units; the clip keeps the right half.
  const GRect clip{40, 0, 200, 100};
  const std::string interior = Drawn([&](GPostScript&) {
    auto* bundle = new GGraphicBundle();
    bundle->SetClip(new GClipToSingleRectangle(clip, GClip::kNonZeroWinding, GClip::kInterior, 0));
    EXPECT_EQ(ErrorCode(Send(Raster(BlackAndWhite(), GRect{0, 0, 80, 20}, bundle))), 0);
  });
  // Each pixel is 10 units wide. The clip and the image share 40 to 80, so pixels 4 to 7 remain:
  // width 4, origin 40 and target 40 x 20. The clip's edge falls on a pixel's edge, so no rounding
  // enters.
  EXPECT_NE(interior.find("40 0 Q\r\n1 h 1 i 4 j 2 k 40 20 g AP\r\n"), std::string::npos) << interior;
  // The kept side of an exterior clip is outside it: the image stays whole.
  const std::string exterior = Drawn([&](GPostScript&) {
    auto* bundle = new GGraphicBundle();
    bundle->SetClip(new GClipToSingleRectangle(clip, GClip::kNonZeroWinding, GClip::kExterior, 0));
    EXPECT_EQ(ErrorCode(Send(Raster(BlackAndWhite(), GRect{0, 0, 80, 20}, bundle))), 0);
  });
  EXPECT_NE(exterior.find("0 0 Q\r\n1 h 1 i 8 j 2 k 80 20 g AP\r\n"), std::string::npos) << exterior;
}

TEST_F(PostScriptImages, UnexpandableSpooledPixelsWriteNothing) {
  GBitmapDescription d;
  d.ownsData = 1;
  // A stated length of 8, then bytes that are no LZW data.
  auto* data = new uint8_t[9]{8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  d.data = data;
  // Four length bytes and five of data. The stated length of 8 fits two rows of four bytes, so the
  // size is plausible and only the expansion can fail.
  d.dataLength = 9;
  d.rowAlignment = 4;
  d.bounds = GRect{0, 0, 8, 2};
  d.bitsPerPixel = 1;
  d.compression = GBitmapImp::kLzw;
  const std::string out = Drawn([&](GPostScript& g) { DrawRaster(g, Raster(GBitmap(d), GRect{0, 0, 80, 20})); });
  // Not even the palette or the position may be out before the pixels are expanded. DrawRaster
  // still expects the result 0, so the job goes on.
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace psimage_test
}  // namespace pstest
