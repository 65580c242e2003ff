// The same jobs printed through the driver host with the stock PCL 5e and
// PCL XL models, rendered by the independent interpreter (gpcl6) and laid
// on the paper beside the engine stand-in's picture of the same calls:
// every page must land where the engine drew it (and where the other
// language puts it) and agree with the engine's picture on its ink.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/engdraw.h"
#include "platform/os/spooljob.h"
#include "settings/devmodefields.h"
#include "settings/drvrsrvr.h"
#include "tests/fixtures/paperpicture.h"
#include "tests/fixtures/pclinterpreter.h"
#include "tests/fixtures/pclpairjob.h"
#include "tests/fixtures/statestore.h"
#include "tools/demojob.h"
#include "tools/demopages.h"
#include "tools/demotext.h"
#include "tools/driverhost.h"

namespace {

namespace dh = driverhost;
using papertest::PaperPicture;

using pclpair::kPcl;
using pclpair::kPclModel;
using pclpair::kXl;
using pclpair::kXlModel;
constexpr int kDpi = 300;

struct Paper {
  const char* name;
  int16_t size;         // DEVMODE paper; 256 with width and length in tenths of a millimetre
  int16_t orientation;  // 1 portrait, 2 landscape
  int16_t width = 0;
  int16_t length = 0;
};
const Paper kLetter{"Letter", 1, 1};
const Paper kA4{"A4", 9, 1};
const Paper kLandscape{"Letter landscape", 1, 2};
const Paper kCustom{"100 x 150 mm", 256, 1, 1000, 1500};
const Paper kPapers[] = {kLetter, kA4, kLandscape, kCustom};

// A picture of a landscape page as the paper leaves the printer: turned a
// quarter counter-clockwise onto the portrait sheet.
PaperPicture OntoSheet(const PaperPicture& p, int16_t orientation) {
  if (orientation != 2) return p;
  PaperPicture turned;
  turned.dpi = p.dpi;
  turned.width = p.height;
  turned.height = p.width;
  turned.grey.resize(p.grey.size());
  for (int y = 0; y < turned.height; ++y)
    for (int x = 0; x < turned.width; ++x) turned.grey[static_cast<size_t>(y) * turned.width + x] = p.At(p.width - 1 - y, x);
  return turned;
}

struct Printed {
  std::string bytes;
  std::vector<PaperPicture> engine;  // on the sheet
};

using Draw = std::function<void(dh::PrinterSession&, int page)>;

class PaperJob : public pclpair::PclPairTest {
 protected:
  void SetUp() override { InstallBoth("paperjob", "Paper"); }

  // The application's DEVMODE: the paper, and colour printed as grey
  // (dmColor monochrome, which the settings keep as 296 = 1).
  static std::vector<uint8_t> Devmode(const char* printer, const Paper& paper, bool grey) {
    namespace F = DevmodeFields;
    dh::DevmodeChoices choices;
    choices.orientation = paper.orientation;
    choices.paper = paper.size;
    std::vector<uint8_t> dm = dh::MakeDevmode(printer, choices);
    int32_t fields = 0;
    F::Read(dm, F::kFields, &fields);
    if (paper.width != 0) {
      fields |= static_cast<int32_t>(F::kDmPaperWidth | F::kDmPaperLength);
      F::Write(dm, F::kPaperWidth, paper.width);
      F::Write(dm, F::kPaperLength, paper.length);
    }
    if (grey) {
      fields |= static_cast<int32_t>(F::kDmColor);
      F::Write(dm, F::kColor, 1);
    }
    F::Write(dm, F::kFields, fields);
    return dm;
  }

  Printed Print(const char* printer, const Paper& paper, bool grey, int pages, const Draw& draw) {
    Printed printed;
    const std::string output = (directory_ / (std::string(printer) + ".job")).string();
    {
      dh::PrinterSession session(library_);
      EXPECT_TRUE(session.Open(printer, Devmode(printer, paper, grey)));
      const GDIINFO gdi = session.GdiInfo();
      session.KeepPictures(true);
      EXPECT_TRUE(session.StartDoc(u"Paper", printer == std::string(kPcl) ? 7 : 8, output));
      for (int page = 0; page < pages; ++page) {
        EXPECT_TRUE(session.StartPage());
        draw(session, page);
        if (SURFOBJ* picture = session.Picture())
          printed.engine.push_back(OntoSheet(
              papertest::FromEngine(picture, gdi.ptlPhysOffset, gdi.szlPhysSize, kDpi), paper.orientation));
        EXPECT_TRUE(session.SendPage());
      }
      EXPECT_TRUE(session.EndDoc());
    }
    std::vector<uint8_t> bytes;
    dh::ReadFile(output, &bytes);
    printed.bytes.assign(bytes.begin(), bytes.end());
    return printed;
  }

  // Prints the job on both printers and holds every page to the engine's
  // picture and the PCL 5e pages to the PCL XL ones.
  // `blur` > 1 compares the pictures that much coarser, as grey levels: for
  // pages the host halftones (monochrome printing halftones images with the
  // job's dither matrix, an approximation of the picture by dots).
  void Check(const std::string& name, const Paper& paper, bool grey, int pages, const Draw& draw,
             double agreement = 0.95, int blur = 1) {
    SCOPED_TRACE(name + " on " + paper.name);
    std::vector<PaperPicture> sheets[2];
    const char* printers[2] = {kXl, kPcl};
    for (int which = 0; which < 2; ++which) {
      SCOPED_TRACE(printers[which]);
      const Printed printed = Print(printers[which], paper, grey, pages, draw);
      ASSERT_EQ(printed.engine.size(), static_cast<size_t>(pages));
      const rendertest::Rendered rendered = pcltest::Render(printed.bytes, kDpi);
      if (const char* dump = std::getenv("PRN_PAPER_DUMP"))
        std::ofstream(std::string(dump) + "/" + printers[which] + "-" + name + "-" + paper.name + ".job",
                      std::ios::binary)
            << printed.bytes;
      EXPECT_EQ(rendered.status, 0) << rendered.err;
      EXPECT_EQ(pcltest::Complaints(rendered.out + rendered.err), "");
      ASSERT_EQ(rendered.pages.size(), static_cast<size_t>(pages));
      for (int page = 0; page < pages; ++page) {
        SCOPED_TRACE("page " + std::to_string(page + 1));
        const PaperPicture sheet = papertest::Reduced(papertest::FromRendered(rendered.pages[page], kDpi), blur);
        const PaperPicture engine = papertest::Reduced(printed.engine[page], blur);
        EXPECT_NEAR(sheet.width, engine.width, 1);
        EXPECT_NEAR(sheet.height, engine.height, 1);
        const papertest::Alignment a = papertest::Align(engine, sheet);
        ASSERT_TRUE(a.found) << "no ink";
        if (blur > 1) {
          EXPECT_LE(std::abs(a.dotsX), 2) << "lands " << a.dotsX << " dots right of the engine's picture";
          EXPECT_LE(std::abs(a.dotsY), 2) << "lands " << a.dotsY << " dots below the engine's picture";
        } else {
          EXPECT_LE(std::abs(a.dx) * 600 / kDpi, 2) << "lands " << a.dotsX << " dots right of the engine's picture";
          EXPECT_LE(std::abs(a.dy) * 600 / kDpi, 2) << "lands " << a.dotsY << " dots below the engine's picture";
        }
        EXPECT_GE(papertest::InkAgreement(engine, sheet, 0, 0), agreement) << "ink where the engine drew it";
        if (const char* dump = std::getenv("PRN_PAPER_DUMP")) {
          const std::string base = std::string(dump) + "/" + printers[which] + "-" + name + "-" + paper.name + "-" +
                                   std::to_string(page + 1);
          papertest::WritePgm(sheet, base + "-sheet.pgm");
          papertest::WritePgm(engine, base + "-engine.pgm");
        }
        sheets[which].push_back(sheet);
      }
    }
    for (int page = 0; page < pages && page < static_cast<int>(sheets[0].size()) &&
                       page < static_cast<int>(sheets[1].size());
         ++page) {
      // Measured between the inks' centres: each language may round an edge
      // a 300 dpi pixel (two dots) either way, so half a pixel is allowed
      // beyond the two dots.
      const papertest::Alignment a = papertest::Align(sheets[0][page], sheets[1][page]);
      EXPECT_LE(std::abs(a.dotsX), 3) << "PCL 5e lands " << a.dotsX << " dots right of PCL XL";
      EXPECT_LE(std::abs(a.dotsY), 3) << "PCL 5e lands " << a.dotsY << " dots below PCL XL";
    }
  }


};

std::vector<POINTL> Reversed(std::vector<POINTL> points) { return {points.rbegin(), points.rend()}; }

// Paths of several figures: rings (the hole turning the same way as the
// outline and the other way), three bars in one path and a region of three
// squares, filled by either rule.
void FilledFigures(dh::PrinterSession& s, int) {
  const uint32_t rules[] = {dh::kFillAlternate, dh::kFillWinding};
  for (int row = 0; row < 2; ++row) {
    const int32_t top = 200 + row * 1300;
    const uint32_t rule = rules[row];
    PATHOBJ* ring = dh::PathOf(dh::RectanglePoints(200, top, 700, top + 500), false, true);
    dh::AddFigure(ring, dh::RectanglePoints(325, top + 125, 575, top + 375));
    EXPECT_EQ(s.FillPath(ring, nullptr, 0, dh::kMixCopyPen, rule), 1);
    EngDeletePath(ring);
    PATHOBJ* turned = dh::PathOf(dh::RectanglePoints(800, top, 1300, top + 500), false, true);
    dh::AddFigure(turned, Reversed(dh::RectanglePoints(925, top + 125, 1175, top + 375)));
    EXPECT_EQ(s.FillPath(turned, nullptr, 0, dh::kMixCopyPen, rule), 1);
    EngDeletePath(turned);
    PATHOBJ* bars = dh::PathOf(dh::RectanglePoints(1400, top, 1500, top + 500), false, true);
    dh::AddFigure(bars, dh::RectanglePoints(1650, top, 1750, top + 500));
    dh::AddFigure(bars, dh::RectanglePoints(1900, top, 2000, top + 500));
    EXPECT_EQ(s.FillPath(bars, nullptr, dh::Rgb(0, 0, 128), dh::kMixCopyPen, rule), 1);
    EngDeletePath(bars);
    PATHOBJ* squares = dh::PathOf(dh::RectanglePoints(200, top + 700, 500, top + 1000), false, true);
    dh::AddFigure(squares, dh::RectanglePoints(700, top + 700, 1000, top + 1000));
    dh::AddFigure(squares, dh::RectanglePoints(1200, top + 700, 1500, top + 1000));
    EXPECT_EQ(s.FillPath(squares, nullptr, 0, dh::kMixCopyPen, rule), 1);
    EngDeletePath(squares);
  }
}

TEST_F(PaperJob, FilledPathsOfSeveralFiguresOnEveryPaper) {
  for (const Paper& paper : kPapers) Check("fills", paper, false, 1, FilledFigures);
}

// Strokes and fills whose points go out in every form a figure's steps take:
// lone long lines, single curve segments in 16-bit steps, polygons mixing
// small and long steps, each in a colour and width of its own (dark
// colours, so that every mark is ink). The page is its own mirror image
// left to right and the strokes lie between two mirrored rows of polygons:
// a printer's strokes may be a pixel wider than the engine's, which must not
// move the ink's centre the pages are aligned by.
void VariedStrokes(dh::PrinterSession& s, int) {
  const uint32_t colours[] = {dh::Rgb(0, 0, 0), dh::Rgb(120, 0, 0), dh::Rgb(0, 0, 130), dh::Rgb(0, 90, 0),
                              dh::Rgb(90, 0, 90), dh::Rgb(60, 60, 0)};
  constexpr int32_t kMiddleX = 1650;
  constexpr int32_t kMiddleY = 1150;
  LINEATTRS line;
  line.fl = 1;  // geometric
  line.iJoin = 2;
  line.iEndCap = 2;
  FLOATOBJ_SetLong(&line.eMiterLimit, 10);
  for (int i = 0; i < 3; ++i) {
    FLOATOBJ_SetLong(&line.elWidth, 8 + 8 * i);
    for (const int32_t across : {-1, 1}) {
      const int32_t x = 200 + i * 500;
      auto at = [&](int32_t dx, int32_t y) { return POINTL{kMiddleX + across * (kMiddleX - x - dx), y}; };
      PATHOBJ* lone = dh::PathOf({at(0, 950), at(150 + 40 * i, 1080 + 30 * i)}, false, false);
      EXPECT_EQ(s.StrokePath(lone, nullptr, colours[i], &line, dh::kMixCopyPen), 1);
      EngDeletePath(lone);
      PATHOBJ* curve = dh::PathOf({at(0, 1350), at(60, 1150), at(300, 1550), at(400, 1280)}, true, false);
      EXPECT_EQ(s.StrokePath(curve, nullptr, colours[i + 1], &line, dh::kMixCopyPen), 1);
      EngDeletePath(curve);
      for (const int32_t down : {-1, 1}) {
        auto mirrored = [&](int32_t dx, int32_t y) { return at(dx, kMiddleY + down * (kMiddleY - y)); };
        PATHOBJ* polygon =
            dh::PathOf({mirrored(0, 300), mirrored(20, 310), mirrored(300, 320), mirrored(310, 500),
                        mirrored(300, 510), mirrored(290, 520), mirrored(280, 530), mirrored(270, 540),
                        mirrored(260, 550), mirrored(0, 700)},
                       false, true);
        EXPECT_EQ(s.FillPath(polygon, nullptr, colours[i + 2], dh::kMixCopyPen, dh::kFillWinding), 1);
        EngDeletePath(polygon);
      }
    }
  }
}

TEST_F(PaperJob, StrokesAndFillsOfEveryStepFormLandAsDrawn) { Check("strokes", kLetter, false, 1, VariedStrokes); }

// An engine bitmap of `format`, `width` x `height`, each pixel's value
// (an index, or 0xRRGGBB at 24 bits) given by `at`.
struct Source {
  Source(int32_t width, int32_t height, uint32_t format, const std::function<uint32_t(int32_t, int32_t)>& at) {
    handle = EngCreateBitmap(SIZEL{width, height}, 0, format, BMF_TOPDOWN, nullptr);
    surface = handle != nullptr ? EngLockSurface(handle) : nullptr;
    if (surface == nullptr) return;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) engpixel::Write(*surface, x, y, at(x, y));
  }
  ~Source() {
    if (surface != nullptr) EngUnlockSurface(surface);
    if (handle != nullptr) EngDeleteSurface(handle);
  }
  HBITMAP handle = nullptr;
  SURFOBJ* surface = nullptr;
};

// Four colours far from mid grey, two dark and two light.
const std::vector<uint32_t> kFour = {dh::Rgb(128, 0, 0), dh::Rgb(255, 255, 0), dh::Rgb(0, 0, 128),
                                     dh::Rgb(200, 230, 255)};

// Checks of 50-pixel squares in colours 0 to 3.
uint32_t Check4(int32_t x, int32_t y) { return static_cast<uint32_t>((x / 50 + 2 * (y / 50) + y / 100) % 4); }

// Images of 1, 4, 8 and 24 bits, the first without a colour table: in grey
// each prints as its picture in grey.
void Images(dh::PrinterSession& s, int) {
  Source one(400, 300, BMF_1BPP, [](int32_t x, int32_t y) { return static_cast<uint32_t>((x / 40 + y / 30) % 2); });
  Source four(400, 300, BMF_4BPP, Check4);
  Source eight(400, 300, BMF_8BPP, [](int32_t x, int32_t y) { return Check4(x, y) * 60; });
  Source full(400, 300, BMF_24BPP, [](int32_t x, int32_t y) { return kFour[Check4(x, y)]; });
  std::vector<uint32_t> sixteen = kFour;
  sixteen.resize(16, dh::Rgb(255, 255, 255));
  std::vector<uint32_t> table(256, dh::Rgb(255, 255, 255));
  for (uint32_t i = 0; i < 4; ++i) table[i * 60] = kFour[i];
  XLATEOBJ* xlate16 = EngCreateXlate(sixteen);
  XLATEOBJ* xlate256 = EngCreateXlate(table);
  EXPECT_EQ(s.BitBlt(one.surface, nullptr, nullptr, RECTL{200, 200, 600, 500}, POINTL{0, 0}, nullptr, 0xCCCC), 1);
  EXPECT_EQ(s.BitBlt(four.surface, nullptr, xlate16, RECTL{800, 200, 1200, 500}, POINTL{0, 0}, nullptr, 0xCCCC), 1);
  EXPECT_EQ(s.BitBlt(eight.surface, nullptr, xlate256, RECTL{200, 700, 600, 1000}, POINTL{0, 0}, nullptr, 0xCCCC),
            1);
  EXPECT_EQ(s.StretchBlt(full.surface, nullptr, nullptr, nullptr, RECTL{800, 700, 1600, 1300}, RECTL{0, 0, 400, 300}),
            1);
  EngDeleteXlate(xlate16);
  EngDeleteXlate(xlate256);
}

TEST_F(PaperJob, ImagesOfEveryDepthPrintAsTheirPictureInGrey) {
  Check("grey images", kLetter, true, 1, Images, 0.95, 4);
  Check("colour images", kA4, false, 1, Images);
}

// A photograph-like picture: checks of dark and light squares under noise,
// noisy in its upper half (rows no compression shrinks, sent uncompressed)
// and clean below (sent as delta rows again).
void NoisyPhoto(dh::PrinterSession& s, int) {
  uint32_t state = 7;
  Source photo(600, 400, BMF_24BPP, [&state](int32_t x, int32_t y) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const bool dark = (x / 100 + y / 100) % 2 == 0;
    const uint32_t noise = y < 200 ? state % 32 : 0;
    const auto level = static_cast<uint8_t>(dark ? 30 + noise : 200 + noise);
    return dh::Rgb(level, static_cast<uint8_t>(level / 2 + 20), level);
  });
  EXPECT_EQ(s.StretchBlt(photo.surface, nullptr, nullptr, nullptr, RECTL{300, 300, 900, 700}, RECTL{0, 0, 600, 400}),
            1);
}

TEST_F(PaperJob, NoisyAndCleanRowsOfAPhotoPrintAsItsPicture) { Check("noisy photo", kLetter, false, 1, NoisyPhoto); }

// A pattern brush of 1024 colours, each tile with a dark corner.
void WidePattern(dh::PrinterSession& s, int) {
  Source tile(32, 32, BMF_24BPP, [](int32_t x, int32_t y) {
    const auto r = static_cast<uint8_t>(x * 8);
    const auto g = static_cast<uint8_t>(y * 8);
    return x < 8 && y < 8 ? dh::Rgb(r / 4, g / 4, 40) : dh::Rgb(static_cast<uint8_t>(128 + r / 2),
                                                             static_cast<uint8_t>(128 + g / 2), 200);
  });
  auto brush = s.MakeBrush(6, {}, tile.surface);
  PATHOBJ* box = dh::PathOf(dh::RectanglePoints(200, 200, 1400, 1000), false, true);
  EXPECT_EQ(s.FillPathWith(box, nullptr, brush->brush, dh::kMixCopyPen, dh::kFillWinding), 1);
  EngDeletePath(box);
  // A frame to place the page by.
  PATHOBJ* frame = dh::PathOf(dh::RectanglePoints(150, 150, 1450, 170), false, true);
  EXPECT_EQ(s.FillPath(frame, nullptr, 0, dh::kMixCopyPen, dh::kFillWinding), 1);
  EngDeletePath(frame);
}

// The mean grey of the pixels [left, right) x [top, bottom).
double MeanGrey(const PaperPicture& p, int left, int top, int right, int bottom) {
  double sum = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) sum += p.At(x, y);
  return sum / ((right - left) * (bottom - top));
}

// A pattern brush of 1024 colours prints in its colours (its tone over the
// box), and the page in its place. The tiles start where each language puts
// the pattern's reference point (PCL 5e: on the dither cell's phase), so the
// tiles' phase is not compared.
TEST_F(PaperJob, WideColourPatternBrushPrintsItsColours) {
  for (const char* printer : {kXl, kPcl}) {
    SCOPED_TRACE(printer);
    const Printed printed = Print(printer, kLetter, false, 1, WidePattern);
    ASSERT_EQ(printed.engine.size(), 1u);
    const rendertest::Rendered rendered = pcltest::Render(printed.bytes, kDpi);
    EXPECT_EQ(pcltest::Complaints(rendered.out + rendered.err), "");
    ASSERT_EQ(rendered.pages.size(), 1u);
    const PaperPicture sheet = papertest::FromRendered(rendered.pages[0], kDpi);
    const PaperPicture& engine = printed.engine[0];
    // The box (200, 200) to (1400, 1000) of the printable area, a tile in
    // from its edges, on the paper at 300 dpi.
    const int l = (100 + 200 + 32) / 2, t = (100 + 200 + 32) / 2, r = (100 + 1400 - 32) / 2, b = (100 + 1000 - 32) / 2;
    EXPECT_NEAR(MeanGrey(sheet, l, t, r, b), MeanGrey(engine, l, t, r, b), 12);
    // The frame above the box lands where the engine drew it.
    const int top = (100 + 100) / 2, bottom = (100 + 190) / 2;
    PaperPicture bandSheet = sheet, bandEngine = engine;
    for (PaperPicture* band : {&bandSheet, &bandEngine})
      for (int y = 0; y < band->height; ++y)
        if (y < top || y >= bottom)
          for (int x = 0; x < band->width; ++x) band->grey[static_cast<size_t>(y) * band->width + x] = 255;
    const papertest::Alignment a = papertest::Align(bandEngine, bandSheet);
    ASSERT_TRUE(a.found);
    EXPECT_LE(std::abs(a.dx) * 600 / kDpi, 2) << a.dotsX;
    EXPECT_LE(std::abs(a.dy) * 600 / kDpi, 2) << a.dotsY;
  }
}

}  // namespace

namespace {

// ---- the demo's sample job -----------------------------------------------------------------

class DemoPaperJob : public ::testing::Test {
 protected:
  void SetUp() override {
    if (pcltest::InterpreterPath().empty()) GTEST_SKIP() << pcltest::kMissing;
    directory_ = teststate::UseFreshStore("paperdemo");
  }

  // The demo's three pages (shapes, images, text) printed with the model.
  std::string Print(const std::string& model, const char* driver, const char* file) {
    new demo::DemoFactory(model);
    demo::JobRequest request;
    request.driverName = driver;
    request.fileName = file;
    request.copies = 1;
    request.pageGraphics = [](int page) {
      return page == 0 ? demo::VectorShapesPage() : page == 1 ? demo::ImagesPage() : demo::TextPage();
    };
    const demo::JobReport report = demo::SampleJob(directory_.string(), PRN_BINARY_DIR).Run(request);
    DeleteOSFactory();
    EXPECT_TRUE(report.ok) << report.error;
    return std::string(report.bytes.begin(), report.bytes.end());
  }

  std::filesystem::path directory_;
};

// sample-job.pcl prints like sample-job.pxl: the shapes page and the images
// page (the back of the sheet) with the same ink, within two 300 dpi pixels
// (4 dots) of each other. The text page is held to its own checks.
TEST_F(DemoPaperJob, SampleJobInPcl5ePrintsLikeInPclXl) {
  const std::string xl = Print(kXlModel, "Quvantis ColourLaser 5500 Series PCL XL", "sample-job.pxl");
  const std::string pcl = Print(kPclModel, "Quvantis ColourLaser 5500 Series PCL", "sample-job.pcl");
  const rendertest::Rendered x = pcltest::Render(xl, kDpi);
  const rendertest::Rendered p = pcltest::Render(pcl, kDpi);
  EXPECT_EQ(pcltest::Complaints(x.out + x.err), "");
  EXPECT_EQ(pcltest::Complaints(p.out + p.err), "");
  ASSERT_EQ(x.pages.size(), 3u);
  ASSERT_EQ(p.pages.size(), 3u);
  for (size_t page = 0; page < 2; ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    const PaperPicture a = papertest::FromRendered(x.pages[page], kDpi);
    const PaperPicture b = papertest::FromRendered(p.pages[page], kDpi);
    const papertest::Alignment at = papertest::Align(a, b);
    ASSERT_TRUE(at.found);
    EXPECT_LE(std::abs(at.dx) * 600 / kDpi, 4) << at.dotsX;
    EXPECT_LE(std::abs(at.dy) * 600 / kDpi, 4) << at.dotsY;
    EXPECT_GE(papertest::InkAgreement(a, b), 0.95);
    if (const char* dump = std::getenv("PRN_PAPER_DUMP")) {
      papertest::WritePgm(a, std::string(dump) + "/demo-pxl-" + std::to_string(page + 1) + ".pgm");
      papertest::WritePgm(b, std::string(dump) + "/demo-pcl-" + std::to_string(page + 1) + ".pgm");
    }
  }
}

}  // namespace
