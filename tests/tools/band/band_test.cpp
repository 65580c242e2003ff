// Banding through the loaded graphics library: the same job script printed
// in each render mode; where the job rasterises, every band the library
// handed on is compared with the engine stand-in's own rendering of the
// whole page, pixel for pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/attrids.h"
#include "tests/fixtures/mixedload.h"
#include "tests/fixtures/statestore.h"
#include "tests/tools/hostprinter.h"
#include "tests/pdl/xltokenizer/xltokenizer.h"
#include "tools/driverhost.h"

namespace {

using hosttest::kModel;
using hosttest::kPrinter;

namespace dh = driverhost;

// The job's rasterisation choice (setting 255), as the property sheet stores it.
constexpr int16_t kRasterText = 3;      // render mode 3: text and graphics rasterised
constexpr int16_t kRasterGraphics = 2;  // render mode 2: graphics rasterised

// The printer's DEVMODE with the job's rasterisation choice (0: the default).
std::vector<uint8_t> DevmodeRendering(int16_t choice) {
  const std::vector<uint8_t> devmode = dh::MakeDevmode(kPrinter, {});
  if (choice == 0) return devmode;
  return mixedload::WithJobSettings(kPrinter, devmode, {{AttributeId::RasterizationChoice, choice}},
                                   AttributeId::PrintingGroup2);
}
constexpr uint8_t kOpReadImage = 0xB1;

// Shapes over the whole page height (6400 rows of A4 at 600 dpi printable), so that they cross band boundaries and
// reach the last band; a clip and a curve included.
const char kScript[] = R"(startdoc 7 "Bands"
startpage
rect 100 100 2000 900 fill=FF0000 pen=000000 width=8
polygon fill=0000FF 300,1500 4000,2400 800,4600
rect 2000 2300 2400 2400 fill=00FF00
bezier pen=000000 width=12 200,5000 1500,3000 3000,6600 4500,5200
rect 0 6300 4800 6390 fill=333333 clip=1000,6000,3000,6395
polygon pen=800080 width=1 50,50 4800,50 4800,6350 50,6350
sendpage
startpage
rect 500 500 700 700 fill=000000
sendpage
enddoc
)";

struct Result {
  bool ok = false;
  bool banding = false;
  uint32_t bands = 0;
  int64_t differing = -1;
  int64_t inked = 0;
  size_t images = 0;
};

class BandTest : public hosttest::HostPrinterTest {
 protected:
  void SetUp() override {
    OpenPrinter("band", "Bands");
  }


  // Prints the script in a render mode; compares the bands of page
  // `compared` (1: the first) with its picture.
  Result Print(int16_t rasterChoice, const std::string& script = kScript, int compared = 1) {
    Result result;
    const std::string output = (directory_ / "job.pxl").string();
    {
      dh::PrinterSession session(library_);
      EXPECT_TRUE(session.Open(kPrinter, DevmodeRendering(rasterChoice)));
      result.banding = session.Banding();
      dh::ScriptPlayer player(session, kPrinter, output);
      player.KeepPictures();
      std::string error;
      std::vector<dh::ScriptCall> calls = dh::ParseJobScript(script, &error);
      // Up to the first page's end, then compare, then the rest.
      auto firstEnd = calls.begin() - 1;
      for (int page = 0; page < compared; ++page)
        firstEnd = std::find_if(firstEnd + 1, calls.end(), [](const dh::ScriptCall& c) { return c.verb == "sendpage"; });
      std::vector<dh::ScriptCall> head(calls.begin(), firstEnd + 1), tail(firstEnd + 1, calls.end());
      result.ok = player.Play(head, &error);
      EXPECT_TRUE(result.ok) << error;
      result.bands = session.BandsCaptured();
      SURFOBJ* picture = session.Picture();
      SURFOBJ* banded = session.BandedPage();
      if (picture != nullptr && banded != nullptr && result.bands > 0) {
        result.differing = 0;
        const uint32_t white = engpixel::ValueOf(picture->iBitmapFormat, 0xFFFFFF);
        const size_t rowBytes = EngRowBytes(picture->sizlBitmap.cx, picture->iBitmapFormat);
        // A row whose bytes repeat the row above in both pictures counts as
        // that row did (most rows of a page are blank or cross the same shapes).
        const uint8_t* lastP = nullptr;
        const uint8_t* lastB = nullptr;
        int64_t rowDiffering = 0, rowInked = 0;
        for (int32_t y = 0; y < picture->sizlBitmap.cy; ++y) {
          const auto* p = static_cast<const uint8_t*>(picture->pvScan0) + static_cast<ptrdiff_t>(y) * picture->lDelta;
          const auto* b = static_cast<const uint8_t*>(banded->pvScan0) + static_cast<ptrdiff_t>(y) * banded->lDelta;
          if (lastP == nullptr || std::memcmp(p, lastP, rowBytes) != 0 || std::memcmp(b, lastB, rowBytes) != 0) {
            const bool same = std::memcmp(p, b, rowBytes) == 0;
            rowDiffering = 0;
            rowInked = 0;
            for (int32_t x = 0; x < picture->sizlBitmap.cx; ++x) {
              const uint32_t v = engpixel::Read(*picture, x, y);
              if (!same) rowDiffering += v != engpixel::Read(*banded, x, y);
              rowInked += v != white;
            }
          }
          result.differing += rowDiffering;
          result.inked += rowInked;
          lastP = p;
          lastB = b;
        }
      }
      result.ok = player.Play(tail, &error) && result.ok;
      EXPECT_TRUE(result.ok) << error;
    }
    std::vector<uint8_t> bytes;
    dh::ReadFile(output, &bytes);
    const std::string text(bytes.begin(), bytes.end());
    const size_t begin = text.find(") HP-PCL XL;");
    const size_t end = text.rfind("\x1b%-12345X@PJL EOJ");
    EXPECT_NE(begin, std::string::npos);
    EXPECT_NE(end, std::string::npos);
    if (begin == std::string::npos || end == std::string::npos || end < begin) return result;
    xltest::XLDecoded decoded = xltest::XLTokenize(bytes.data() + begin, end - begin);
    EXPECT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
    for (const auto& op : decoded.operations) result.images += op.code == kOpReadImage;
    return result;
  }

};

// Vector: the driver draws commands, no band is rasterised.
TEST_F(BandTest, VectorJobHasNoBands) {
  const Result r = Print(0);
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.banding);
  EXPECT_EQ(r.bands, 0u);
}

// Raster graphics keep text apart: one band of the whole page, sent at the
// page end, identical to the engine's own rendering.
TEST_F(BandTest, RasterGraphicsPageIsOneBandLikeTheEngine) {
  const Result r = Print(kRasterGraphics);
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.banding);
  EXPECT_EQ(r.bands, 1u);
  EXPECT_GT(r.inked, 100000);
  EXPECT_EQ(r.differing, 0);
  EXPECT_GE(r.images, 2u);  // each page's band is an image
}

// Raster text: the engine drives the bands (a third of the page's bytes, in
// multiples of 16 rows: four bands of an A4 page), each replayed and handed
// on; together they are the engine's own rendering of the page.
TEST_F(BandTest, RasterTextPageIsBandedLikeTheEngine) {
  const Result r = Print(kRasterText);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.banding);
  EXPECT_EQ(r.bands, 4u);
  EXPECT_GT(r.inked, 100000);
  EXPECT_EQ(r.differing, 0);
  // Clean bands are not sent: the second page draws only into its first band.
  EXPECT_GE(r.images, 5u);
}

// A band erases only the rows that drawing may have reached since the last
// erase: the bands of a page after one that drew into its third and last
// bands (the last band is 16 rows, so only its rows were erased) still show
// exactly what the engine draws.
TEST_F(BandTest, LaterPagesBandLikeTheEngine) {
  const std::string script = R"(startdoc 7 "Bands"
startpage
rect 0 4300 4800 6395 fill=0000FF
sendpage
startpage
rect 200 200 600 600 fill=FF0000
rect 200 4400 600 4600 fill=00FF00
sendpage
enddoc
)";
  const Result r = Print(kRasterText, script, 2);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.bands, 4u);
  EXPECT_GT(r.inked, 100000);
  EXPECT_EQ(r.differing, 0);
}

// Text that the job rasterises is drawn from the font's glyph images into
// the bands, across a band boundary, like the engine draws it.
TEST_F(BandTest, RasterTextIsBandedLikeTheEngine) {
  const std::string script = R"(startdoc 7 "Text"
startpage
text DejaVuSans.ttf 200 300,600 "Banded text" colour=000000
text DejaVuSans.ttf 300 300,2380 "Across the band edge" colour=0000FF
text DejaVuSans.ttf 150 300,6300 "Last band" colour=FF0000
sendpage
enddoc
)";
  const Result r = Print(kRasterText, script);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.bands, 4u);
  EXPECT_GT(r.inked, 20000);
  EXPECT_EQ(r.differing, 0);
  EXPECT_GE(r.images, 3u);
}

// Banding may start a page by itself: the page start is sent first, the
// bands follow, and the last band ends the page.
TEST_F(BandTest, BandingStartsThePageItself) {
  const std::string output = (directory_ / "job.pxl").string();
  {
    dh::PrinterSession session(library_);
    ASSERT_TRUE(session.Open(kPrinter, DevmodeRendering(kRasterText)));
    ASSERT_TRUE(session.StartDoc(u"Bands", 7, output));
    POINTL origin{};
    ASSERT_TRUE(session.StartBanding(&origin));
    int bands = 0;
    while (!(origin.x == -1 && origin.y == -1) && bands < 10) {
      PATHOBJ* path = dh::PathOf(dh::RectanglePoints(100, 100, 4000, 6000), false, true);
      EXPECT_EQ(session.FillPath(path, nullptr, 0x000000, dh::kMixCopyPen, 2), 1);
      EngDeletePath(path);
      ASSERT_TRUE(session.NextBand(&origin));
      ++bands;
    }
    EXPECT_EQ(bands, 4);
    EXPECT_TRUE(session.EndDoc());
  }
  std::vector<uint8_t> bytes;
  dh::ReadFile(output, &bytes);
  const std::string text(bytes.begin(), bytes.end());
  const size_t begin = text.find(") HP-PCL XL;");
  const size_t end = text.rfind("\x1b%-12345X@PJL EOJ");
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  xltest::XLDecoded decoded = xltest::XLTokenize(bytes.data() + begin, end - begin);
  ASSERT_TRUE(decoded.ok) << decoded.error;
  size_t images = 0, pages = 0;
  for (const auto& op : decoded.operations) {
    images += op.code == kOpReadImage;
    pages += op.code == 0x44;  // EndPage
  }
  EXPECT_GE(images, 4u);
  EXPECT_EQ(pages, 1u);
}

// Blits whose target is an engine bitmap run the engine's routine; a copy out
// of the device surface gives white.
TEST_F(BandTest, BlitsOntoEngineBitmaps) {
  dh::PrinterSession session(library_);
  ASSERT_TRUE(session.Open(kPrinter, dh::MakeDevmode(kPrinter, {})));
  auto copy = library_.Function<PFN_DrvCopyBits>(INDEX_DrvCopyBits);
  auto blit = library_.Function<PFN_DrvBitBlt>(INDEX_DrvBitBlt);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(blit, nullptr);
  HBITMAP handle = EngCreateBitmap(SIZEL{16, 4}, 0, BMF_8BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* bitmap = EngLockSurface(handle);
  RECTL part{2, 0, 6, 4};
  POINTL from{0, 0};
  EXPECT_EQ(copy(bitmap, session.Surface(), nullptr, nullptr, &part, &from), 1);
  EXPECT_EQ(engpixel::Read(*bitmap, 2, 0), 255u);
  EXPECT_EQ(engpixel::Read(*bitmap, 6, 0), 0u);
  BRUSHOBJ* brush = EngCreateSolidBrush(0x808080);
  RECTL all{0, 0, 16, 4};
  EXPECT_EQ(blit(bitmap, nullptr, nullptr, nullptr, nullptr, &all, nullptr, nullptr, brush, nullptr, 0x5A5A), 1);
  EXPECT_EQ(engpixel::Read(*bitmap, 2, 0), 255u ^ 0x80u);
  EXPECT_EQ(engpixel::Read(*bitmap, 8, 0), 0x80u);
  EngDeleteBrush(brush);
  EngDeleteSurface(handle);
}

}  // namespace
