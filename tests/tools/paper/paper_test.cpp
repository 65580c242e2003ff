// The same jobs printed through the driver host with the stock PCL 5e and
// PCL XL models, rendered by the independent interpreter (gpcl6) and laid
// on the paper beside the engine stand-in's picture of the same calls:
// every page must land where the engine drew it (and where the other
// language puts it) and agree with the engine's picture on its ink.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <numbers>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "platform/engine/engdraw.h"
#include "platform/os/spooljob.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/devmodebuffer.h"
#include "settings/devmodefields.h"
#include "settings/valueattribute.h"
#include "settings/drvrsrvr.h"
#include "tests/fixtures/enginebitmap.h"
#include "tests/fixtures/paperpicture.h"
#include "tests/fixtures/pclinterpreter.h"
#include "tests/fixtures/interpreters.h"
#include "tests/fixtures/pclpairjob.h"
#include "tests/fixtures/sheetpicture.h"
#include "tests/fixtures/statestore.h"
#include "tests/pdl/postscript/psrender.h"
#include "tools/demojob.h"
#include "tools/demopages.h"
#include "tools/demotext.h"
#include "tools/driverhost.h"

namespace {

namespace dh = driverhost;
using papertest::Crop;
using papertest::PaperPicture;
using papertest::Turned;

using pclpair::kPcl;
using pclpair::kPclModel;
using pclpair::kXl;
using pclpair::kXlModel;
constexpr int kDpi = 300;
using pclpair::kPs;

struct Paper {
  const char* name;
  int16_t size;         // DEVMODE paper; 256 with width and length in tenths of a millimetre
  int16_t orientation;  // 1 portrait, 2 landscape
  int16_t width = 0;
  int16_t length = 0;
  int16_t duplex = 0;  // DEVMODE dmDuplex; 0 leaves the model's default binding
};
const Paper kLetter{"Letter", 1, 1};
const Paper kA4{"A4", 9, 1};
const Paper kLandscape{"Letter landscape", 1, 2};
const Paper kCustom{"100 x 150 mm", 256, 1, 1000, 1500};
const Paper kCustomShortEdge{"100 x 150 mm, short edge", 256, 1, 1000, 1500, 3};

// A rendered sheet as the page was drawn: a landscape page lies turned a
// quarter counter-clockwise on the portrait sheet, so it is turned back.
PaperPicture Upright(PaperPicture sheet, int16_t orientation) {
  if (orientation == 2) return Turned(sheet, true);
  return sheet;
}

using Draw = std::function<void(dh::PrinterSession&)>;

// A part of a page whose ink is held to the engine's on its own (device
// dots of the printable area) and the share of inked pixels that must agree.
struct Region {
  const char* name;
  RECTL dots;
  double agreement;
};

// A page of the job set: what it draws, the parts checked on their own, and
// `blur` > 1 to compare that much coarser as grey levels (pages the host
// halftones: an approximation of the picture by dots).
using PageCheck = std::function<void(const PaperPicture& engine, const PaperPicture& sheet, POINTL offset)>;
struct Page {
  const char* name;
  Draw draw;
  std::vector<Region> regions;
  int blur = 1;
  double agreement = 0.95;
  PageCheck also{};  // checks of the page's own kind
  // Parts left out of the page-wide placement and ink comparison, held by
  // `also` and `both` to checks of their own (the engine stand-in has no
  // emboldening; pattern tiles start at each language's own phase).
  std::vector<RECTL> aside{};
  std::function<void(const PaperPicture& engine, const PaperPicture& xl, const PaperPicture& pcl, POINTL offset)> both{};
  // Rendered at the printer's 600 dpi and averaged down, as the engine's
  // picture is (see Render); pages the host halftones always are.
  bool fine = false;
  bool Fine() const { return fine || blur > 1; }
};

// The picture with the parts `dots` (device dots) blanked.
PaperPicture Without(PaperPicture p, const std::vector<RECTL>& dots, POINTL offset) {
  const int s = p.dpi > 0 ? 600 / p.dpi : 1;
  for (const RECTL& r : dots)
    for (int y = std::max((r.top + offset.y) / s, 0); y < std::min((r.bottom + offset.y) / s, p.height); ++y)
      for (int x = std::max((r.left + offset.x) / s, 0); x < std::min((r.right + offset.x) / s, p.width); ++x)
        p.grey[static_cast<size_t>(y) * p.width + x] = 255;
  return p;
}

// Page `page` (from 0) of a job rendered at the printer's 600 dpi and
// averaged down to kDpi, as the engine's picture is.
PaperPicture FineSheet(const std::string& job, size_t page) {
  const rendertest::Rendered fine = pcltest::Render(job, 600, 1, static_cast<int>(page) + 1);
  EXPECT_EQ(fine.pages.size(), 1u);
  if (fine.pages.empty()) return PaperPicture{};
  return papertest::Reduced(papertest::FromRendered(fine.pages[0], 600), 600 / kDpi);
}

struct Printed {
  std::string bytes;
  std::vector<PaperPicture> engine;  // the page as drawn, in paper coordinates
  PaperPicture first;                // the first page as drawn, at 600 dpi
  GDIINFO gdi{};
};

// One language's rendering of a job, each page upright in paper coordinates,
// and (PCL) its first page at the printer's 600 dpi as rendered, which both
// the fine comparison and the check at 600 dpi use.
struct Sheets {
  std::vector<PaperPicture> pages;
  size_t firstAt600Pages = 0;  // pages the rendering of page 1 at 600 dpi gave
  PaperPicture firstAt600;
};

class PaperJob : public pclpair::PclPairTest {
 protected:
  void SetUp() override { InstallBoth("paperjob", "Paper"); }

  bool InstallPostScript() { return PclPairTest::InstallPostScript("Paper"); }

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
    if (paper.duplex != 0) {
      fields |= static_cast<int32_t>(F::kDmDuplex);
      F::Write(dm, F::kDuplex, paper.duplex);
    }
    if (grey) {
      fields |= static_cast<int32_t>(F::kDmColor);
      F::Write(dm, F::kColor, 1);
    }
    F::Write(dm, F::kFields, fields);
    return dm;
  }

  // Prints one job of `pages`; `pictures` keeps the engine's picture of
  // each page (the same calls give the same picture in either language).
  Printed Print(const char* printer, const Paper& paper, bool grey, const std::vector<Page>& pages, bool pictures) {
    Printed printed;
    const std::string output = (directory_ / (std::string(printer) + ".job")).string();
    {
      dh::PrinterSession session(library_);
      EXPECT_TRUE(session.Open(printer, Devmode(printer, paper, grey)));
      printed.gdi = session.GdiInfo();
      session.KeepPictures(pictures);
      const std::string name = printer;
      EXPECT_TRUE(session.StartDoc(u"Paper", name == kPcl ? 7 : name == kXl ? 8 : 9, output));
      for (const Page& page : pages) {
        EXPECT_TRUE(session.StartPage());
        page.draw(session);
        if (SURFOBJ* picture = pictures ? session.Picture() : nullptr) {
          printed.engine.push_back(
              papertest::FromEngine(picture, printed.gdi.ptlPhysOffset, printed.gdi.szlPhysSize, kDpi));
          if (printed.engine.size() == 1)
            printed.first = papertest::FromEngine(picture, printed.gdi.ptlPhysOffset, printed.gdi.szlPhysSize, 600);
        }
        EXPECT_TRUE(session.SendPage());
      }
      EXPECT_TRUE(session.EndDoc());
    }
    std::vector<uint8_t> bytes;
    dh::ReadFile(output, &bytes);
    printed.bytes.assign(bytes.begin(), bytes.end());
    return printed;
  }

  // Renders a job in the interpreter, which must take it without a word.
  // Pages asking for it render again at the printer's 600 dpi, averaged
  // down: sampling a 600 dpi dither at 300 dpi keeps a quarter of its
  // thresholds, so its greys would follow the sampling's phase, and an edge
  // on a 300 dpi pixel's border may round either way along its length.
  static Sheets Render(const Printed& printed, const Paper& paper, const std::vector<Page>& pages,
                       const std::string& dumpName, bool postscript = false) {
    Sheets sheets;
    if (postscript) return RenderPostScript(printed, paper, pages, dumpName);
    const rendertest::Rendered rendered = pcltest::Render(printed.bytes, kDpi);
    if (const char* dump = std::getenv("PRN_PAPER_DUMP"))
      std::ofstream(std::string(dump) + "/" + dumpName + ".job", std::ios::binary) << printed.bytes;
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_EQ(pcltest::Complaints(rendered.out + rendered.err), "");
    EXPECT_EQ(rendered.pages.size(), pages.size());
    const rendertest::Rendered first = pcltest::Render(printed.bytes, 600, 1);
    sheets.firstAt600Pages = first.pages.size();
    if (!first.pages.empty()) sheets.firstAt600 = papertest::FromRendered(first.pages[0], 600);
    for (size_t n = 0; n < rendered.pages.size(); ++n) {
      const bool fine = n < pages.size() && pages[n].Fine();
      PaperPicture sheet;
      if (fine && n == 0) {
        EXPECT_EQ(sheets.firstAt600Pages, 1u);
        if (!sheets.firstAt600.Empty()) sheet = papertest::Reduced(sheets.firstAt600, 600 / kDpi);
      } else {
        sheet = fine ? FineSheet(printed.bytes, n) : papertest::FromRendered(rendered.pages[n], kDpi);
      }
      sheets.pages.push_back(Upright(std::move(sheet), paper.orientation));
    }
    return sheets;
  }

  // A PostScript job rendered in Ghostscript, each page upright; pages
  // asking for it at 600 dpi averaged down, as the PCL jobs' are.
  static Sheets RenderPostScript(const Printed& printed, const Paper& paper, const std::vector<Page>& pages,
                                 const std::string& dumpName) {
    Sheets sheets;
    if (const char* dump = std::getenv("PRN_PAPER_DUMP"))
      std::ofstream(std::string(dump) + "/" + dumpName + ".ps", std::ios::binary) << printed.bytes;
    const bool fine = std::any_of(pages.begin(), pages.end(), [](const Page& p) { return p.Fine(); });
    const rendertest::Rendered rendered = pstest::RenderPostScript(printed.bytes, fine ? 600 : kDpi);
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_EQ(rendered.pages.size(), pages.size());
    for (const rendertest::RenderedPage& page : rendered.pages) {
      PaperPicture sheet = fine ? papertest::Reduced(papertest::FromRendered(page, 600), 600 / kDpi)
                                : papertest::FromRendered(page, kDpi);
      // Ghostscript gives a landscape page as it lies; the interpreter of
      // the PCL jobs gives the portrait sheet.
      sheets.pages.push_back(sheet.width > sheet.height ? sheet : Upright(sheet, paper.orientation));
    }
    return sheets;
  }

  // Prints the pages as one job on both printers (and, asked, the
  // PostScript one) and holds every page of each language to the engine's
  // picture (where it lands, its ink, and the ink of each region), and the
  // PCL 5e pages to the PCL XL ones.
  void Check(const Paper& paper, bool grey, const std::vector<Page>& pages, bool postscript = false) {
    SCOPED_TRACE(std::string(paper.name) + (grey ? ", grey" : ""));
    const Printed xl = Print(kXl, paper, grey, pages, true);
    const Printed pcl = Print(kPcl, paper, grey, pages, false);
    const Printed ps = postscript ? Print(kPs, paper, grey, pages, false) : Printed{};
    ASSERT_EQ(xl.engine.size(), pages.size());
    // Both printers describe the same surface, so one engine picture serves.
    ASSERT_EQ(pcl.gdi.ptlPhysOffset.x, xl.gdi.ptlPhysOffset.x);
    ASSERT_EQ(pcl.gdi.ptlPhysOffset.y, xl.gdi.ptlPhysOffset.y);
    ASSERT_EQ(pcl.gdi.szlPhysSize.cx, xl.gdi.szlPhysSize.cx);
    ASSERT_EQ(pcl.gdi.szlPhysSize.cy, xl.gdi.szlPhysSize.cy);
    const std::string dump = std::string(paper.name) + (grey ? "-grey" : "");
    const Sheets sheets[3] = {Render(xl, paper, pages, std::string(kXl) + "-" + dump),
                              Render(pcl, paper, pages, std::string(kPcl) + "-" + dump),
                              postscript ? Render(ps, paper, pages, std::string(kPs) + "-" + dump, true) : Sheets{}};
    const char* names[3] = {kXl, kPcl, kPs};
    const int languages = postscript ? 3 : 2;
    const POINTL offset = xl.gdi.ptlPhysOffset;
    for (size_t n = 0; n < pages.size(); ++n) {
      const Page& page = pages[n];
      SCOPED_TRACE(std::string("page ") + std::to_string(n + 1) + ", " + page.name);
      const PaperPicture whole = papertest::Reduced(xl.engine[n], page.blur);
      const PaperPicture engine = Without(whole, page.aside, offset);
      PaperPicture printed[3], placed[3];
      for (int which = 0; which < languages; ++which) {
        SCOPED_TRACE(names[which]);
        if (n >= sheets[which].pages.size()) continue;
        printed[which] = papertest::Reduced(sheets[which].pages[n], page.blur);
        placed[which] = Without(printed[which], page.aside, offset);
        const PaperPicture& sheet = placed[which];
        EXPECT_NEAR(sheet.width, engine.width, 1);
        EXPECT_NEAR(sheet.height, engine.height, 1);
        const papertest::Alignment a = papertest::Align(engine, sheet, 128, 2);
        ASSERT_TRUE(a.found) << "no ink";
        // Where the ink lies: the best-laid shift in whole pixels, and the
        // centres of the inks in dots.
        ExpectPlaced(a, page.blur, "the engine's");
        EXPECT_GE(papertest::InkAgreement(engine, sheet), page.agreement) << "ink where the engine drew it";
        if (page.also) page.also(whole, printed[which], offset);
        const int scale = 600 / kDpi * page.blur;
        for (const Region& region : page.regions) {
          const int l = (region.dots.left + offset.x) / scale, t = (region.dots.top + offset.y) / scale;
          const int r = (region.dots.right + offset.x) / scale, b = (region.dots.bottom + offset.y) / scale;
          EXPECT_GE(papertest::InkAgreement(Crop(engine, l, t, r, b), Crop(sheet, l, t, r, b)), region.agreement)
              << region.name;
        }
        if (const char* dump = std::getenv("PRN_PAPER_DUMP")) {
          const std::string base = std::string(dump) + "/" + names[which] + "-" + paper.name + (grey ? "-grey-" : "-") + std::to_string(n + 1) + "-" + page.name;
          papertest::WritePgm(sheet, base + "-sheet.pgm");
          papertest::WritePgm(engine, base + "-engine.pgm");
        }
      }
      if (printed[0].Empty() || printed[1].Empty()) continue;
      if (page.both) page.both(whole, printed[0], printed[1], offset);
      const papertest::Alignment a = papertest::Align(placed[0], placed[1], 128, 2);
      ASSERT_TRUE(a.found);
      ExpectPlaced(a, page.blur, "PCL XL");
    }
    CheckFirstPageAt600(xl, sheets[0], sheets[1], pages.front(), offset);
  }

  // At 300 dpi an edge a dot off may round to a whole pixel either way, so
  // the pages are held to the inks' centres within 3 dots and the best-laid
  // shift within 2 pixels; the two-dot limit is checked at 600 dpi on each
  // job's first page. Pages compared as coarse grey (halftoned) are held to
  // one coarse pixel: their inks' centres move with the halftone's dots.
  static void ExpectPlaced(const papertest::Alignment& a, int blur, const char* reference) {
    const int most = blur > 1 ? 1 : 2;
    EXPECT_LE(std::abs(a.dx), most) << "lands " << a.dotsX << " dots right of " << reference;
    EXPECT_LE(std::abs(a.dy), most) << "lands " << a.dotsY << " dots below " << reference;
    if (blur > 1) return;
    EXPECT_LE(std::abs(a.dotsX), 3) << "right of " << reference;
    EXPECT_LE(std::abs(a.dotsY), 3) << "below " << reference;
  }

  // The first page of both jobs at 600 dpi: within two dots of the engine's
  // picture and of each other.
  static void CheckFirstPageAt600(const Printed& xl, const Sheets& x, const Sheets& p, const Page& page,
                                  POINTL offset) {
    SCOPED_TRACE(std::string("page 1 at 600 dpi, ") + page.name);
    ASSERT_EQ(x.firstAt600Pages, 1u);
    ASSERT_EQ(p.firstAt600Pages, 1u);
    const int16_t orientation = xl.first.width > xl.first.height ? 2 : 1;
    const PaperPicture engine = Without(xl.first, page.aside, offset);
    PaperPicture sheets[2];
    sheets[0] = Without(Upright(x.firstAt600, orientation), page.aside, offset);
    sheets[1] = Without(Upright(p.firstAt600, orientation), page.aside, offset);
    for (const PaperPicture& sheet : sheets) {
      const papertest::Alignment a = papertest::Align(engine, sheet, 128, 2);
      ASSERT_TRUE(a.found);
      EXPECT_LE(std::abs(a.dx), 2) << "lands " << a.dotsX << " dots right of the engine's";
      EXPECT_LE(std::abs(a.dy), 2) << "lands " << a.dotsY << " dots below the engine's";
    }
    const papertest::Alignment a = papertest::Align(sheets[0], sheets[1], 128, 2);
    ASSERT_TRUE(a.found);
    EXPECT_LE(std::abs(a.dx), 2) << "PCL 5e lands " << a.dotsX << " dots right of PCL XL";
    EXPECT_LE(std::abs(a.dy), 2) << "PCL 5e lands " << a.dotsY << " dots below PCL XL";
    EXPECT_LE(std::abs(a.dotsX), 2);
    EXPECT_LE(std::abs(a.dotsY), 2);
  }
};

std::vector<POINTL> Reversed(std::vector<POINTL> points) { return {points.rbegin(), points.rend()}; }

// A rectangle of device dots as pixels of a picture at kDpi / `blur`.
struct Pixels {
  int left, top, right, bottom;
};
Pixels At(const RECTL& dots, POINTL offset, int blur = 1) {
  const int s = 600 / kDpi * blur;
  return {(dots.left + offset.x) / s, (dots.top + offset.y) / s, (dots.right + offset.x) / s,
          (dots.bottom + offset.y) / s};
}

template <class Test>
int Count(const PaperPicture& p, const Pixels& b, Test&& test) {
  int n = 0;
  for (int y = b.top; y < b.bottom; ++y)
    for (int x = b.left; x < b.right; ++x) n += test(p.At(x, y)) ? 1 : 0;
  return n;
}
int Dark(const PaperPicture& p, const Pixels& b) { return Count(p, b, [](int g) { return g < 128; }); }

// Paths of several figures: rings (the hole turning the same way as the
// outline and the other way), three bars in one path and a region of three
// squares, filled by either rule.
void FilledFigures(dh::PrinterSession& s) {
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

Page FillsPage() {
  std::vector<Region> regions;
  for (int row = 0; row < 2; ++row) {
    const int32_t top = 200 + row * 1300;
    const bool alternate = row == 0;
    regions.push_back({alternate ? "rings, alternate rule" : "rings, winding rule", RECTL{150, top - 50, 1350, top + 550}, 0.95});
    regions.push_back({alternate ? "three bars, alternate rule" : "three bars, winding rule", RECTL{1350, top - 50, 2050, top + 550}, 0.95});
    regions.push_back({alternate ? "three squares, alternate rule" : "three squares, winding rule", RECTL{150, top + 650, 1550, top + 1050}, 0.95});
  }
  return {"fills", FilledFigures, regions};
}

// Strokes and fills whose points go out in every form a figure's steps take:
// lone long lines, single curve segments in 16-bit steps, polygons mixing
// small and long steps, each in a colour and width of its own (dark
// colours, so that every mark is ink). The page is its own mirror image
// left to right and the strokes lie between two mirrored rows of polygons:
// a printer's strokes may be a pixel wider than the engine's, which must not
// move the ink's centre the pages are aligned by.
void VariedStrokes(dh::PrinterSession& s) {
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

using enginebitmap::Source;

// Four colours far from mid grey, two dark and two light.
const std::vector<uint32_t> kFour = {dh::Rgb(128, 0, 0), dh::Rgb(255, 255, 0), dh::Rgb(0, 0, 128),
                                     dh::Rgb(200, 230, 255)};

// Checks of 50-pixel squares in colours 0 to 3.
uint32_t Check4(int32_t x, int32_t y) { return static_cast<uint32_t>((x / 50 + 2 * (y / 50) + y / 100) % 4); }

// Images of 1, 4, 8 and 24 bits, the first without a colour table: in grey
// each prints as its picture in grey.
void Images(dh::PrinterSession& s) {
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

Page ImagesPage(int blur) {
  return {blur > 1 ? "grey images" : "colour images",
          Images,
          {{"1 bit, no colour table", RECTL{200, 200, 600, 500}, 0.95},
           {"4 bits", RECTL{800, 200, 1200, 500}, 0.95},
           {"8 bits", RECTL{200, 700, 600, 1000}, 0.95},
           {"24 bits", RECTL{800, 700, 1600, 1300}, 0.95}},
          blur};
}

// A photograph-like picture: checks of dark and light squares under noise,
// noisy in its upper half (rows no compression shrinks, sent uncompressed)
// and clean below (sent as delta rows again).
void NoisyPhoto(dh::PrinterSession& s) {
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

// A pattern brush of 1024 colours, each 32-pixel tile with a dark corner.
void WidePattern(dh::PrinterSession& s) {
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

// The mean grey of a part of a picture.
double MeanGrey(const PaperPicture& p, const Pixels& b) {
  double sum = 0;
  for (int y = b.top; y < b.bottom; ++y)
    for (int x = b.left; x < b.right; ++x) sum += p.At(x, y);
  return sum / ((b.right - b.left) * (b.bottom - b.top));
}

// The most dark runs any row of a part holds: tiles of the right size give
// as many as the engine's.
int MostRuns(const PaperPicture& p, const Pixels& b) {
  int most = 0;
  for (int y = b.top; y < b.bottom; ++y) {
    int runs = 0;
    for (int x = b.left; x < b.right; ++x) runs += p.At(x, y) < 128 && p.At(x - 1, y) >= 128 ? 1 : 0;
    most = std::max(most, runs);
  }
  return most;
}

// A pattern brush of 1024 colours prints in its colours (its tone over the
// box) with tiles of its size. The tiles start where each language puts the
// pattern's reference point (PCL 5e: on the dither cell's phase), so their
// dark corners are not compared pixel by pixel: the page's ink is held to
// the frame alone.
Page PatternPage() {
  Page page{"wide-colour pattern", WidePattern, {{"frame", RECTL{100, 100, 1500, 190}, 0.95}}};
  page.aside = {RECTL{190, 190, 1410, 1010}};
  // The page is placed by the thin frame, whose edges lie on 300 dpi pixel
  // borders: at 300 dpi the interpreter rounds them one way on some bands of
  // a landscape sheet and the other way on the rest, an extra pixel on half
  // the frame that moves its ink's centre 14 dots.
  page.fine = true;
  page.also = [](const PaperPicture& engine, const PaperPicture& sheet, POINTL offset) {
    const Pixels inside = At(RECTL{200 + 32, 200 + 32, 1400 - 32, 1000 - 32}, offset);
    EXPECT_NEAR(MeanGrey(sheet, inside), MeanGrey(engine, inside), 12) << "the pattern's tone";
    const int runs = MostRuns(engine, inside);
    EXPECT_GE(runs, 30);
    EXPECT_NEAR(MostRuns(sheet, inside), runs, 1) << "tiles of the brush's size";
  };
  return page;
}

constexpr char kSans[] = "DejaVuSans.ttf";

// The clip windows of the text page: a band, a rectangle and two windows.
struct ClipCase {
  const char* name;
  std::vector<RECTL> windows;
  int baseline;
};
const ClipCase kClips[] = {
    {"band", {RECTL{0, 200, 4800, 250}}, 280},
    {"rectangle", {RECTL{300, 600, 700, 650}}, 680},
    {"two windows", {RECTL{200, 1000, 500, 1050}, RECTL{800, 1000, 1100, 1050}}, 1080},
};
const RECTL kBlackBox{100, 1250, 2000, 1650};
const RECTL kItalic{100, 1750, 1100, 2250};
const RECTL kPlain{100, 2250, 1100, 2750};
const RECTL kBold{1100, 2250, 2100, 2750};

// Clipped text, white text on black, simulated italic and bold.
void Text(dh::PrinterSession& s) {
  FONTOBJ* font = s.Font(kSans, 120, 0, 0);
  ASSERT_NE(font, nullptr);
  for (const ClipCase& c : kClips) {
    CLIPOBJ* clip = EngCreateClip(c.windows);
    EXPECT_EQ(s.TextOut(font, u"Clipped text, Hxg", POINTL{100, c.baseline}, clip, 0), 1) << c.name;
    EngDeleteClip(clip);
  }
  PATHOBJ* box = dh::PathOf(dh::RectanglePoints(kBlackBox.left, kBlackBox.top, kBlackBox.right, kBlackBox.bottom), false, true);
  EXPECT_EQ(s.FillPath(box, nullptr, 0, dh::kMixCopyPen, dh::kFillWinding), 1);
  EngDeletePath(box);
  FONTOBJ* large = s.Font(kSans, 200, 0, 0);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(s.TextOut(large, u"WHITE on black", POINTL{200, 1550}, nullptr, 0xFFFFFF), 1);
  FONTOBJ* italic = s.Font(kSans, 300, 0, FO_SIM_ITALIC);
  FONTOBJ* bold = s.Font(kSans, 300, 0, FO_SIM_BOLD);
  FONTOBJ* plain = s.Font(kSans, 300, 0, 0);
  ASSERT_NE(italic, nullptr);
  ASSERT_NE(bold, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(s.TextOut(italic, u"llll", POINTL{200, 2150}, nullptr, 0), 1);
  EXPECT_EQ(s.TextOut(plain, u"llll", POINTL{200, 2650}, nullptr, 0), 1);
  EXPECT_EQ(s.TextOut(bold, u"llll", POINTL{1200, 2650}, nullptr, 0), 1);
}

// The lean of the ink in a part: how far right its top third lies from its
// bottom third, in pixels.
double Lean(const PaperPicture& p, const Pixels& area) {
  return papertest::Lean(area.left, area.top, area.right, area.bottom, [&](int x, int y) { return p.At(x, y) < 128; });
}

Page TextPage() {
  Page page{"text", Text, {}};
  for (const ClipCase& c : kClips)
    page.regions.push_back({c.name, RECTL{0, c.baseline - 150, 2100, c.baseline + 60}, 0.95});
  page.regions.push_back({"white on black", kBlackBox, 0.95});
  page.aside = {kItalic, kPlain, kBold};
  page.also = [](const PaperPicture& engine, const PaperPicture& sheet, POINTL offset) {
    // Nothing outside a clip's windows (a dot or two of slack: a clipping
    // window holds its edges).
    for (const ClipCase& c : kClips) {
      PaperPicture outside = sheet;
      for (const RECTL& w : c.windows) {
        const Pixels in = At(RECTL{w.left - 4, w.top - 4, w.right + 4, w.bottom + 4}, offset);
        for (int y = std::max(in.top, 0); y < std::min(in.bottom, outside.height); ++y)
          for (int x = std::max(in.left, 0); x < std::min(in.right, outside.width); ++x)
            outside.grey[static_cast<size_t>(y) * outside.width + x] = 255;
      }
      EXPECT_EQ(Dark(outside, At(RECTL{0, c.baseline - 150, 2100, c.baseline + 60}, offset)), 0) << c.name;
    }
    // White text stays white on the black box.
    const Pixels inner = At(RECTL{kBlackBox.left + 20, kBlackBox.top + 20, kBlackBox.right - 20, kBlackBox.bottom - 20}, offset);
    auto white = [](int g) { return g > 200; };
    const int engineWhite = Count(engine, inner, white);
    EXPECT_GT(engineWhite, 2000);
    EXPECT_NEAR(Count(sheet, inner, white), engineWhite, engineWhite * 0.1) << "white text";
  };
  // Italic leans as the engine's (PCL XL leans it by the printer's own,
  // steeper slant); upright text does not; bold is as heavy as in PCL XL.
  page.both = [](const PaperPicture& engine, const PaperPicture& xl, const PaperPicture& pcl, POINTL offset) {
    const double lean = Lean(engine, At(kItalic, offset));
    EXPECT_GT(lean, 10);
    EXPECT_GT(Lean(xl, At(kItalic, offset)), lean * 0.85) << "italic in PCL XL";
    EXPECT_NEAR(Lean(pcl, At(kItalic, offset)), lean, lean * 0.15) << "italic";
    const Pixels italic = At(kItalic, offset);
    EXPECT_GE(papertest::InkAgreement(Crop(engine, italic.left, italic.top, italic.right, italic.bottom),
                                      Crop(pcl, italic.left, italic.top, italic.right, italic.bottom)),
              0.95)
        << "italic";
    EXPECT_LT(std::abs(Lean(pcl, At(kPlain, offset))), 2);
    const double xlBold = static_cast<double>(Dark(xl, At(kBold, offset))) / Dark(xl, At(kPlain, offset));
    EXPECT_GT(xlBold, 1.2);
    EXPECT_NEAR(static_cast<double>(Dark(pcl, At(kBold, offset))) / Dark(pcl, At(kPlain, offset)), xlBold, 0.15)
        << "bold";
    for (const RECTL& part : {kPlain, kBold}) {
      const Pixels p = At(part, offset);
      EXPECT_GE(papertest::InkAgreement(Crop(xl, p.left, p.top, p.right, p.bottom), Crop(pcl, p.left, p.top, p.right, p.bottom)), 0.95);
    }
  };
  return page;
}

// An arrow whose two ends differ: a black corner mark at the top left, a
// blue shaft and a red head pointing right, on white.
uint32_t Arrow(int32_t x, int32_t y) {
  if (x < 40 && y < 30) return dh::Rgb(0, 0, 0);
  const int32_t fromMiddle = std::abs(y - 50);
  if (x >= 300 && fromMiddle <= (390 - x) / 2) return dh::Rgb(160, 0, 0);
  if (x >= 20 && x < 300 && fromMiddle <= 8) return dh::Rgb(0, 0, 140);
  return dh::Rgb(255, 255, 255);
}

// Mirrored and upside-down images (a destination whose left lies beyond its
// right, or its top below its bottom) cut by clips and by the page's edge:
// each shows the part of the picture the engine shows there.
struct TurnedImage {
  const char* name;
  RECTL destination;  // as the call gives it
  std::vector<RECTL> windows;
};
const TurnedImage kTurnedImages[] = {
    {"mirrored, its left 40 per cent", RECTL{1400, 200, 200, 500}, {RECTL{200, 200, 680, 500}}},
    {"mirrored, two windows", RECTL{1400, 700, 200, 1000}, {RECTL{200, 700, 500, 1000}, RECTL{900, 700, 1200, 1000}}},
    {"upside down, its left part", RECTL{200, 1500, 1400, 1200}, {RECTL{200, 1200, 700, 1500}}},
    {"mirrored, cut by the page's left edge", RECTL{800, 1700, -400, 2000}, {}},
    {"mirrored and upside down, its right part", RECTL{1400, 2500, 200, 2200}, {RECTL{800, 2200, 1400, 2500}}},
};

RECTL Lower(RECTL r, int32_t down) { return RECTL{r.left, r.top + down, r.right, r.bottom + down}; }

// The images of the table, the first `top` down the page and each next one
// `pitch` below the one before (as the table has them: 200 and 500).
void TurnedImagesAt(dh::PrinterSession& s, int32_t top, int32_t pitch) {
  Source arrow(400, 100, BMF_24BPP, Arrow);
  int32_t down = top - 200;
  for (const TurnedImage& c : kTurnedImages) {
    std::vector<RECTL> windows;
    for (const RECTL& w : c.windows) windows.push_back(Lower(w, down));
    CLIPOBJ* clip = windows.empty() ? nullptr : EngCreateClip(windows);
    EXPECT_EQ(s.StretchBlt(arrow.surface, nullptr, clip, nullptr, Lower(c.destination, down), RECTL{0, 0, 400, 100}), 1)
        << c.name;
    if (clip != nullptr) EngDeleteClip(clip);
    down += pitch - 500;
  }
}

void TurnedImages(dh::PrinterSession& s) { TurnedImagesAt(s, 200, 500); }

Page TurnedImagesPage() {
  Page page{"mirrored and upside-down images", TurnedImages, {}};
  for (const TurnedImage& c : kTurnedImages) {
    const RECTL& d = c.destination;
    page.regions.push_back({c.name,
                            RECTL{std::max(std::min(d.left, d.right), 0), std::min(d.top, d.bottom),
                                  std::max(d.left, d.right), std::max(d.top, d.bottom)},
                            0.95});
  }
  return page;
}

// Paths of several figures through a clip of several windows, which no
// generator takes as they are: the driver refuses them and the engine
// paints the pixels they cover.
struct RefusedFill {
  const char* name;
  std::vector<std::vector<POINTL>> figures;
  std::vector<RECTL> windows;
  uint32_t rule;
  uint32_t colour;
};
std::vector<RefusedFill> RefusedFills() {
  return {
      {"three bars through two windows",
       {dh::RectanglePoints(200, 200, 400, 900), dh::RectanglePoints(600, 200, 800, 900),
        dh::RectanglePoints(1000, 200, 1200, 900)},
       {RECTL{150, 300, 1300, 500}, RECTL{150, 650, 1300, 800}},
       dh::kFillWinding,
       dh::Rgb(0, 0, 128)},
      {"a ring through two windows",
       {dh::RectanglePoints(1500, 200, 2200, 900), dh::RectanglePoints(1700, 400, 2000, 700)},
       {RECTL{1450, 150, 1800, 950}, RECTL{1900, 150, 2250, 550}},
       dh::kFillAlternate,
       dh::Rgb(0, 0, 0)},
      {"an L and a square through a stair of windows",
       {{POINTL{200, 1200}, POINTL{500, 1200}, POINTL{500, 1600}, POINTL{900, 1600}, POINTL{900, 1900},
         POINTL{200, 1900}},
        dh::RectanglePoints(1100, 1200, 1700, 1800)},
       {RECTL{150, 1150, 700, 1450}, RECTL{150, 1450, 1300, 1650}, RECTL{150, 1650, 1800, 1950}},
       dh::kFillWinding,
       dh::Rgb(128, 0, 0)},
  };
}

// The fills of the table, `down` lower on the page.
void FillsThroughClipsDown(dh::PrinterSession& s, int32_t down) {
  for (RefusedFill c : RefusedFills()) {
    for (std::vector<POINTL>& figure : c.figures)
      for (POINTL& point : figure) point.y += down;
    for (RECTL& w : c.windows) w = Lower(w, down);
    PATHOBJ* path = dh::PathOf(c.figures.front(), false, true);
    for (size_t i = 1; i < c.figures.size(); ++i) dh::AddFigure(path, c.figures[i]);
    CLIPOBJ* clip = EngCreateClip(c.windows);
    EXPECT_EQ(s.FillPath(path, clip, c.colour, dh::kMixCopyPen, c.rule), 1) << c.name;
    EngDeleteClip(clip);
    EngDeletePath(path);
  }
}

void FillsThroughClips(dh::PrinterSession& s) { FillsThroughClipsDown(s, 0); }

Page FillsThroughClipsPage() {
  Page page{"fills through clips", FillsThroughClips, {}};
  for (const RefusedFill& c : RefusedFills()) {
    RECTL box = c.windows.front();
    for (const RECTL& w : c.windows)
      box = RECTL{std::min(box.left, w.left), std::min(box.top, w.top), std::max(box.right, w.right),
                  std::max(box.bottom, w.bottom)};
    page.regions.push_back({c.name, box, 0.95});
  }
  return page;
}

// A 1-bit image combined with a two-colour pattern brush by raster
// operations that read both: the pattern prints in its own colours.
struct PatternRop {
  const char* name;
  RECTL destination;
  uint32_t rop4;
};
const PatternRop kPatternRops[] = {
    {"pattern and source", RECTL{200, 200, 1000, 800}, 0xC0C0},
    {"pattern or source", RECTL{1200, 200, 2000, 800}, 0xFCFC},
};

// Each operation of the table, a checkered 1-bit image through `tile` as the
// brush (`colours` its palette where the tile is indexed).
// `down` moves the operations down the page.
void BlitPatternRops(dh::PrinterSession& s, const Source& tile, const std::vector<uint32_t>& colours = {},
                     int32_t down = 0) {
  Source image(800, 600, BMF_1BPP, [](int32_t x, int32_t y) { return static_cast<uint32_t>((x / 100 + y / 150) % 2); });
  auto brush = s.MakeBrush(6, colours, tile.surface);
  for (const PatternRop& c : kPatternRops) {
    const RECTL to{c.destination.left, c.destination.top + down, c.destination.right, c.destination.bottom + down};
    EXPECT_EQ(s.BitBlt(image.surface, nullptr, nullptr, to, POINTL{0, 0}, brush->brush, c.rop4), 1) << c.name;
  }
}

void PatternRopsDown(dh::PrinterSession& s, int32_t down) {
  // Two colours: the driver sends the tile indexed, in a palette of its own.
  Source tile(8, 8, BMF_24BPP, [](int32_t x, int32_t y) {
    return (x / 4 + y / 4) % 2 == 0 ? dh::Rgb(250, 220, 100) : dh::Rgb(170, 110, 210);
  });
  BlitPatternRops(s, tile, {}, down);
}

void PatternRops(dh::PrinterSession& s) { PatternRopsDown(s, 0); }

// The brush's lilac and yellow are light greys that neither black nor
// white is, and no ink (so that each language's own tile phase does not
// move the ink): the mean grey of what is not black is theirs.
// Printed in the image's black and white, the pattern would leave only
// white there. (Tiles start at each language's own phase, so the tone is
// compared, not the place of each check.)
double MeanOfLighter(const PaperPicture& p, const Pixels& b, int darkest) {
  double sum = 0;
  int n = 0;
  for (int y = b.top; y < b.bottom; ++y)
    for (int x = b.left; x < b.right; ++x)
      if (p.At(x, y) >= darkest) {
        sum += p.At(x, y);
        ++n;
      }
  return n > 0 ? sum / n : 255;
}

Page PatternRopsPage() {
  Page page{"raster operations of an image and a pattern", PatternRops, {}};
  for (const PatternRop& c : kPatternRops) page.regions.push_back({c.name, c.destination, 0.95});
  page.fine = true;
  page.also = [](const PaperPicture& engine, const PaperPicture& sheet, POINTL offset) {
    for (const PatternRop& c : kPatternRops) {
      const Pixels inside = At(c.destination, offset);
      const double expected = MeanOfLighter(engine, inside, 25);
      EXPECT_LT(expected, 235) << c.name;
      EXPECT_NEAR(MeanOfLighter(sheet, inside, 25), expected, 12) << c.name << ": the brush's colours";
    }
  };
  return page;
}

// Pattern brushes of one-pixel features: a grid of one-pixel lines in black
// and diagonals three pixels of eight wide in dark blue, each filling a box,
// and a grid of two inks: black lines on an orange ground.
struct FineBrush {
  const char* name;
  RECTL box;
  uint32_t ink;
  std::function<bool(int32_t, int32_t)> inked;
  bool lines;  // columns of the box differ (the grid's vertical lines)
  uint32_t ground = dh::Rgb(255, 255, 255);
};
std::vector<FineBrush> FineBrushes() {
  return {
      {"grid of one-pixel lines", RECTL{200, 200, 1000, 1000}, dh::Rgb(0, 0, 0),
       [](int32_t x, int32_t y) { return x == 0 || y == 0; }, true},
      {"diagonals 3 of 8", RECTL{1200, 200, 2000, 1000}, dh::Rgb(0, 0, 120),
       [](int32_t x, int32_t y) { return (x + y) % 8 < 3; }, false},
      {"grid of one-pixel lines on a ground", RECTL{2200, 200, 3000, 1000}, dh::Rgb(0, 0, 0),
       [](int32_t x, int32_t y) { return x == 0 || y == 0; }, true, dh::Rgb(255, 160, 40)},
  };
}

// The first `count` brushes of the table, and the frame, `down` lower.
void FineBrushFillsOf(dh::PrinterSession& s, size_t count, int32_t down) {
  const std::vector<FineBrush> brushes = FineBrushes();
  for (FineBrush b : std::span(brushes).first(std::min(count, brushes.size()))) {
    b.box.top += down;
    b.box.bottom += down;
    Source tile(8, 8, BMF_1BPP, [&](int32_t x, int32_t y) { return b.inked(x, y) ? 0u : 1u; });
    auto brush = s.MakeBrush(6, {b.ink, b.ground}, tile.surface);
    PATHOBJ* box = dh::PathOf(dh::RectanglePoints(b.box.left, b.box.top, b.box.right, b.box.bottom), false, true);
    EXPECT_EQ(s.FillPathWith(box, nullptr, brush->brush, dh::kMixCopyPen, dh::kFillWinding), 1) << b.name;
    EngDeletePath(box);
  }
  // A frame to place the page by.
  PATHOBJ* frame = dh::PathOf(dh::RectanglePoints(150, 1100 + down, 2050, 1140 + down), false, true);
  EXPECT_EQ(s.FillPath(frame, nullptr, 0, dh::kMixCopyPen, dh::kFillWinding), 1);
  EngDeletePath(frame);
}

void FineBrushFills(dh::PrinterSession& s) { FineBrushFillsOf(s, SIZE_MAX, 0); }

// How much the mean greys of a part's columns spread: lines along the
// columns make them differ, an even tone does not.
double ColumnSpread(const PaperPicture& p, const Pixels& b) {
  std::vector<double> means;
  for (int x = b.left; x < b.right; ++x) {
    double sum = 0;
    for (int y = b.top; y < b.bottom; ++y) sum += p.At(x, y);
    means.push_back(sum / (b.bottom - b.top));
  }
  double mean = 0;
  for (double m : means) mean += m;
  mean /= static_cast<double>(means.size());
  double spread = 0;
  for (double m : means) spread += (m - mean) * (m - mean);
  return std::sqrt(spread / static_cast<double>(means.size()));
}

// The brushes print in the engine's tone, and the grid's lines stay visible.
// Tiles start where each language puts the pattern's reference point, so
// the boxes are not compared pixel by pixel; the frame places the page.
Page FineBrushesPage() {
  Page page{"pattern brushes of one-pixel features", FineBrushFills, {{"frame", RECTL{100, 1050, 2100, 1190}, 0.95}}};
  for (const FineBrush& b : FineBrushes())
    page.aside.push_back(RECTL{b.box.left - 10, b.box.top - 10, b.box.right + 10, b.box.bottom + 10});
  page.fine = true;
  page.also = [](const PaperPicture& engine, const PaperPicture& sheet, POINTL offset) {
    for (const FineBrush& b : FineBrushes()) {
      const Pixels inside = At(RECTL{b.box.left + 16, b.box.top + 16, b.box.right - 16, b.box.bottom - 16}, offset);
      EXPECT_NEAR(MeanGrey(sheet, inside), MeanGrey(engine, inside), 12) << b.name << ": the tone";
      if (!b.lines) continue;
      const double spread = ColumnSpread(engine, inside);
      EXPECT_GT(spread, 10) << b.name;
      EXPECT_GT(ColumnSpread(sheet, inside), spread * 0.4) << b.name << ": the lines";
    }
  };
  return page;
}

// The job set: every case on its page; the text page comes again after the
// others, so what a page start resets is seen set again.
std::vector<Page> ColourJob() { return {FillsPage(), TextPage(), ImagesPage(1), PatternPage(), TextPage()}; }
std::vector<Page> GreyJob() { return {TextPage(), ImagesPage(4)}; }

TEST_F(PaperJob, EveryCaseOnLetter) {
  Check(kLetter, false, ColourJob());
  Check(kLetter, true, GreyJob());
}

// The stock models are colour printers (339 = 1): colour printed as grey,
// as the property sheet asks for it, goes through the colour commands in
// the printer's monochrome print mode ("&b1M" right before the nine
// palettes of the colour set-up, palette 1 first: direct by pixel, 8/8/8 in
// colour space 2; palette 9 last: indexed by 8 bits). A colour job has no
// print mode. Where the grey pages land is held above.
TEST_F(PaperJob, GreyOnTheColourModelGoesThroughTheColourCommandsInPcl5e) {
  const std::string printMode = "\x1b&b1M";
  const std::string first = std::string("\x1b&p1i6c1S\x1b*v6W\x02\x03\x08\x08\x08\x08", 16);
  const std::string last = std::string("\x1b&p9i6c9S\x1b*v6W\x02\x01\x08\x08\x08\x08", 16);
  const std::vector<Page> pages = GreyJob();
  const std::string grey = Print(kPcl, kLetter, true, pages, false).bytes;
  // Each colour set-up (the first page's, and any other page's on another
  // media type) starts in the print mode.
  size_t setUps = 0;
  for (size_t at = grey.find(first); at != std::string::npos; at = grey.find(first, at + 1)) {
    ++setUps;
    ASSERT_GE(at, printMode.size());
    EXPECT_EQ(grey.substr(at - printMode.size(), printMode.size()), printMode) << "palette 1 right after the print mode";
    EXPECT_NE(grey.find(last, at), std::string::npos);
  }
  EXPECT_GE(setUps, 1u);
  size_t modes = 0;
  for (size_t at = grey.find(printMode); at != std::string::npos; at = grey.find(printMode, at + 1)) ++modes;
  EXPECT_EQ(modes, setUps);
  const std::string colour = Print(kPcl, kLetter, false, pages, false).bytes;
  EXPECT_EQ(colour.find(printMode), std::string::npos);
  EXPECT_NE(colour.find(first), std::string::npos);
}

// Strokes and fills whose points go out in every form a figure's steps take,
// and a photograph whose rows go out both uncompressed and as delta rows.
TEST_F(PaperJob, StepFormsAndPhotoRowsOnLetter) {
  Check(kLetter, false, {{"strokes", VariedStrokes, {}}, {"noisy photo", NoisyPhoto, {}}});
}

// Turned images and refused fills in all three languages (PostScript where
// Ghostscript is installed).
TEST_F(PaperJob, TurnedImagesAndRefusedFillsInEveryLanguage) {
  const bool postscript = InstallPostScript();
  Check(kLetter, false, {TurnedImagesPage(), FillsThroughClipsPage()}, postscript);
}

// Pattern brushes of one-pixel features, and raster operations of an image
// with a pattern brush. (PostScript has no raster operations.)
TEST_F(PaperJob, FinePatternsAndPatternRopsOnLetter) {
  Check(kLetter, false, {FineBrushesPage(), PatternRopsPage()});
}

// Other papers place the same pages by their own offsets: text and images
// (the kinds each language places its own way) stand for the rest there.
std::vector<Page> PlacementJob() { return {TextPage(), ImagesPage(1)}; }

TEST_F(PaperJob, TextAndImagesOnA4) { Check(kA4, false, PlacementJob()); }

TEST_F(PaperJob, EveryCaseInLandscape) {
  Check(kLandscape, false, ColourJob());
  Check(kLandscape, true, GreyJob());
}

// Custom paper has its own back-side offsets: both bindings turn the sheet.
TEST_F(PaperJob, TextAndImagesOnCustomPaper) { Check(kCustom, false, PlacementJob()); }
TEST_F(PaperJob, TextAndImagesOnCustomPaperShortEdge) { Check(kCustomShortEdge, false, PlacementJob()); }

// ---- layouts --------------------------------------------------------------------------------

// A layout a user picks on the property sheets: the private choices made on
// the DEVMODE's settings, the public duplex and the document's orientation.
struct Layout {
  const char* name;
  std::vector<std::pair<int32_t, int16_t>> choices;
  int16_t duplex = 1;       // 1 one-sided, 2 long edge, 3 short edge
  int16_t orientation = 1;  // 1 portrait, 2 landscape
  int16_t paper = 1;        // DEVMODE paper (1 Letter, 9 A4)
  int pages = 4;            // enough for a back side where it counts
};

void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.name; }

std::vector<Layout> Layouts() {
  namespace A = AttributeId;
  return {
      {"2 a sheet", {{A::NupPages, 2}}},
      {"4 a sheet", {{A::NupPages, 4}}},
      {"6 a sheet", {{A::NupPages, 6}}},
      {"9 a sheet", {{A::NupPages, 9}}},
      {"16 a sheet", {{A::NupPages, 16}}},
      {"booklet", {{A::BookletPrinting, 1}}, 2},
      {"scaled to half", {{A::ScaleChoice, 50}}},
      {"A4 fitted to Letter", {{A::FitToOtherSize, 1}, {A::TargetPaperSize, 1}, {A::ScalePage, 1}}, 1, 1, 9},
      {"landscape, 2 a sheet, long edge", {{A::NupPages, 2}}, 2, 2},
      {"landscape, 4 a sheet, short edge", {{A::NupPages, 4}}, 3, 2},
      {"landscape booklet", {{A::BookletPrinting, 1}}, 2, 2},
      {"landscape, two-sided on the short edge", {}, 3, 2},
      {"portrait, 2 a sheet, short edge", {{A::NupPages, 2}}, 3, 1},
      {"portrait, two-sided on the long edge", {}, 2, 1},
  };
}

// A bar whose place tells page n apart, within a landscape page's height.
PATHOBJ* PageBar(int n) {
  const int32_t row = n % 11, x = 2300 + 800 * (n / 11);
  return dh::PathOf(dh::RectanglePoints(x, 200 + 400 * row, x + 700, 400 + 400 * row), false, true);
}

// Page n of a layout job: the multi-figure fills; below them, by turns,
// pattern brushes of one-pixel features and raster operations of an image
// with a pattern brush, multi-figure fills through clips of several
// windows, and mirrored and upside-down images cut by clips and by the
// page's left edge; and a bar whose place tells the page apart (a page out
// of place or order shows).
Draw LayoutPage(int n) {
  return [n](dh::PrinterSession& s) {
    FilledFigures(s);
    if (n % 3 == 0) {
      // The brush on a ground would lie under the page bars.
      FineBrushFillsOf(s, 2, 2500);
      PatternRopsDown(s, 3800);
    } else if (n % 3 == 1) {
      FillsThroughClipsDown(s, 2550);
    } else {
      TurnedImagesAt(s, 2700, 400);
    }
    PATHOBJ* bar = PageBar(n);
    EXPECT_EQ(s.FillPath(bar, nullptr, dh::Rgb(0, 60, 0), dh::kMixCopyPen, dh::kFillWinding), 1);
    EngDeletePath(bar);
  };
}


// `p` cut or widened with white paper to `width` x `height` pixels, its
// top left corner kept.
PaperPicture Resized(const PaperPicture& p, int width, int height) {
  PaperPicture r;
  r.dpi = p.dpi;
  r.width = width;
  r.height = height;
  r.grey.assign(static_cast<size_t>(width) * height, 255);
  const int kept = std::max(std::min(width, p.width), 0);
  for (int y = 0; y < std::min(height, p.height) && kept > 0; ++y)
    std::copy_n(p.grey.data() + static_cast<size_t>(y) * p.width, kept, r.grey.data() + static_cast<size_t>(y) * width);
  return r;
}

// The shift in pixels, within `radius` of none, that lays b's ink best over
// a's. The sheets of a layout are held to it rather than to the inks'
// centres: at 300 dpi the interpreter fills the small shapes of 9 or 16
// cells a sheet with a pixel's edge less ink in one language than in
// another, which moves the centres of a whole sheet's ink by several dots
// though every edge lies within a dot of the other's (seen at 600 dpi).
struct Shift {
  int dx = 0, dy = 0;
  double dotsX = 0, dotsY = 0;  // the inks' centres, for the record
  bool found = false;
};

Shift BestShift(const PaperPicture& a, const PaperPicture& b, int threshold, int radius) {
  Shift result;
  const papertest::InkBox ia = papertest::Ink(a, threshold);
  const papertest::InkBox ib = papertest::Ink(b, threshold);
  if (ia.Empty() || ib.Empty()) return result;
  result.found = true;
  result.dotsX = (ib.cx - ia.cx) * 600.0 / a.dpi;
  result.dotsY = (ib.cy - ia.cy) * 600.0 / a.dpi;
  const papertest::InkWindow inkA = papertest::InkWithin(a, ia, threshold, 0);
  const papertest::InkWindow inkB = papertest::InkWithin(b, ib, threshold, 0);
  int64_t best = -1;
  for (int v = -radius; v <= radius; ++v)
    for (int u = -radius; u <= radius; ++u) {
      int64_t inked = 0, overlap = 0;
      papertest::CountNear(inkA, inkB, u, v, inked, overlap);
      // The smaller shift wins a tie.
      if (overlap > best || (overlap == best && std::abs(u) + std::abs(v) < std::abs(result.dx) + std::abs(result.dy))) {
        best = overlap;
        result.dx = u;
        result.dy = v;
      }
    }
  return result;
}

class PaperLayout : public PaperJob {
 protected:
  // The engine's pictures of the layout pages drawn so far in this process,
  // by page, number and paper (never freed: the process ends with them).
  using PictureKey = std::tuple<uintptr_t, int, int, int, int, int, int>;
  static std::map<PictureKey, PaperPicture>& KeptPictures() {
    static auto* kept = new std::map<PictureKey, PaperPicture>;
    return *kept;
  }

  // The farthest cells of the test lay from the engine's picture, for the
  // record.
  void ReportPlacement() const {
    std::cerr << "cells against the engine's picture, farthest: PCL XL " << worst_[0] << " dots, PCL 5e " << worst_[1]
              << " dots, PostScript " << worst_[2] << " dots\n";
  }

  // The farthest any cell lay from the engine's picture (dots): PCL XL,
  // PCL 5e, PostScript.
  double worst_[3] = {0, 0, 0};

  // The DEVMODE the property sheets make for the layout on the printer.
  std::vector<uint8_t> LayoutDevmode(const char* printer, const Layout& layout) {
    namespace F = DevmodeFields;
    dh::DevmodeChoices choices;
    choices.orientation = layout.orientation;
    choices.paper = layout.paper;
    choices.duplex = layout.duplex;
    std::vector<uint8_t> dm = dh::MakeDevmode(printer, choices);
    SpoolerPrinterRecord record;
    if (dm.empty() || !SpoolerGetPrinterRecord(printer, &record)) return {};
    dh::SettingsHolder holder;
    holder.SetNames(Utf8ToUtf16(record.printerName), Utf8ToUtf16(record.driverName), Utf8ToUtf16(record.portName));
    holder.handle = SpoolerOpenPrinter(printer);
    std::vector<uint8_t> out;
    GAttributeComposite* settings = nullptr;
    if (holder.handle != kNoPrinter && GetDriverServer()->LoadModelFile(&holder) != 0 && holder.LoadDevMode(dm) != 0)
      settings = holder.CurrentJobSettings();
    bool chosen = settings != nullptr;
    for (const auto& [id, value] : layout.choices) {
      auto* attribute = chosen ? dynamic_cast<GValueAttribute*>(settings->FindById(id)) : nullptr;
      chosen = attribute != nullptr;
      if (chosen) attribute->SetValue(value);
    }
    EXPECT_TRUE(chosen) << layout.name << ": a choice found no setting";
    if (chosen && holder.ApplySettings(settings, 0) != 0 && holder.Devmode() != nullptr) {
      out.resize(DevmodeLayout::kTotalSize);
      out.resize(holder.Devmode()->CopyOut(out));
    }
    if (holder.handle != kNoPrinter) SpoolerClosePrinter(holder.handle);
    return out;
  }

  // The layout's job of `pages` pages on the printer, rendered: its sheets.
  // `pictures`, when given, receives the engine's picture of each page and
  // `page` the page's paper as the device describes it.
  std::vector<PaperPicture> Sheets(const char* printer, const Layout& layout, int pages, Draw (*pageOf)(int),
                                   std::vector<PaperPicture>* pictures = nullptr, sheettest::Media* page = nullptr,
                                   int dpi = kDpi) {
    const std::vector<uint8_t> dm = LayoutDevmode(printer, layout);
    EXPECT_FALSE(dm.empty()) << layout.name;
    if (dm.empty()) return {};
    const std::string output = (directory_ / (std::string(printer) + "-layout.job")).string();
    {
      dh::PrinterSession session(library_);
      EXPECT_TRUE(session.Open(printer, dm));
      const GDIINFO gdi = session.GdiInfo();
      const sheettest::Media media = sheettest::FromGdi(gdi);
      if (page != nullptr) *page = media;
      const std::string name = printer;
      EXPECT_TRUE(session.StartDoc(u"Paper", name == kPcl ? 7 : name == kXl ? 8 : 9, output));
      for (int n = 0; n < pages; ++n) {
        // A page drawn on the same paper before is not drawn again by the
        // engine: its picture is the same whatever the layout.
        const PictureKey key{reinterpret_cast<uintptr_t>(pageOf), n, media.width, media.height, media.left, media.top, dpi};
        const auto kept = pictures != nullptr ? KeptPictures().find(key) : KeptPictures().end();
        session.KeepPictures(pictures != nullptr && kept == KeptPictures().end());
        EXPECT_TRUE(session.StartPage());
        pageOf(n)(session);
        if (pictures != nullptr && kept != KeptPictures().end()) {
          pictures->push_back(kept->second);
        } else if (SURFOBJ* picture = pictures != nullptr ? session.Picture() : nullptr) {
          pictures->push_back(papertest::FromEngine(picture, gdi.ptlPhysOffset, gdi.szlPhysSize, dpi));
          KeptPictures()[key] = pictures->back();
        }
        EXPECT_TRUE(session.SendPage());
      }
      EXPECT_TRUE(session.EndDoc());
    }
    std::vector<uint8_t> bytes;
    dh::ReadFile(output, &bytes);
    const std::string job(bytes.begin(), bytes.end());
    if (const char* dump = std::getenv("PRN_PAPER_DUMP"))
      std::ofstream(std::string(dump) + "/" + printer + "-" + layout.name + ".job", std::ios::binary) << job;
    const bool postscript = name(printer) == kPs;
    const rendertest::Rendered rendered = postscript ? pstest::RenderPostScript(job, dpi) : pcltest::Render(job, dpi);
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    if (!postscript) {
      EXPECT_EQ(pcltest::Complaints(rendered.out + rendered.err), "");
    }
    std::vector<PaperPicture> sheets;
    for (const rendertest::RenderedPage& page : rendered.pages) sheets.push_back(papertest::FromRendered(page, dpi));
    return sheets;
  }
  static std::string name(const char* printer) { return printer; }

  // The paper `size` in `orientation` (1 portrait, 2 landscape) as the
  // device describes it to a job of its own.
  sheettest::Media MediaOf(int16_t size, int16_t orientation) {
    return sheettest::FromGdi(PaperGdi(size, orientation));
  }

  // Lays the engine's pictures of the pages (of `page`'s paper) on sheets
  // as the layout asks.
  sheettest::Sheets LayOut(const Layout& layout, const std::vector<PaperPicture>& pictures, const sheettest::Media& page) {
    namespace A = AttributeId;
    sheettest::Layout as;
    as.orientation = layout.orientation == 2 ? 90 : 0;
    // The stock models print booklets on A4 unless asked otherwise.
    int16_t target = layout.paper, booklet = 9, scaleToFit = 0;
    for (const auto& [id, value] : layout.choices) {
      if (id == A::NupPages) as.perSheet = value;
      if (id == A::BookletPrinting) as.binding = value;
      if (id == A::ScaleChoice) as.scale = value;
      if (id == A::FitToOtherSize) as.fit = value == 1;
      if (id == A::TargetPaperSize) target = value;
      if (id == A::ScalePage) scaleToFit = value;
      if (id == A::BookletTargetSize) booklet = value;
    }
    // Fitted without scaling, a page keeps its size: not among the layouts.
    as.fit = as.fit && scaleToFit == 1;
    const int16_t paper = as.fit ? target : as.binding > 0 ? booklet : layout.paper;
    return sheettest::LayOut(as, pictures, std::vector<sheettest::Media>(pictures.size(), page), MediaOf(paper, 1),
                             MediaOf(paper, 2));
  }

  // Every sheet of PCL 5e and PostScript lies where PCL XL puts it, light
  // grey counted as ink.
  // `inkShare` > 0 also holds each sheet's ink to PCL XL's amount within
  // that share: text drawn at the wrong size lies in place but shows there.
  void CheckLayout(const Layout& layout, bool postscript, Draw (*pageOf)(int) = LayoutPage, double inkShare = 0) {
    SCOPED_TRACE(layout.name);
    const int kPages = layout.pages;
    constexpr int kLightInk = 230;
    std::vector<PaperPicture> pictures;
    sheettest::Media page;
    const std::vector<PaperPicture> xl = Sheets(kXl, layout, kPages, pageOf, &pictures, &page);
    ASSERT_FALSE(xl.empty());
    ASSERT_EQ(pictures.size(), static_cast<size_t>(kPages));
    const sheettest::Sheets engine = LayOut(layout, pictures, page);
    const char* dump = std::getenv("PRN_PAPER_DUMP");
    // Each printed side, upright as the sheet was laid out, cell by cell
    // against the engine's picture.
    auto expectLikeEngine = [&](const sheettest::Sheets& like, const std::vector<PaperPicture>& sides,
                                const std::string& language) {
      ASSERT_EQ(sides.size(), like.sides.size()) << "sheet sides";
      for (size_t n = 0; n < sides.size(); ++n) {
        SCOPED_TRACE("sheet side " + std::to_string(n + 1) + " against the engine's");
        const PaperPicture upright = Upright(sides[n], like.turn == 90 ? 2 : 1);
        if (dump != nullptr) {
          const std::string base = std::string(dump) + "/" + layout.name + "-" + std::to_string(n + 1);
          papertest::WritePgm(like.sides[n], base + "-engine-" + std::to_string(upright.dpi) + ".pgm");
          papertest::WritePgm(upright, base + "-" + language + ".pgm");
        }
        const double worst = sheettest::ExpectCellsLike(like.sides[n], upright, like.cells[n], kLightInk, 0.95, 2.0);
        double& seen = worst_[language == kXl ? 0 : language == kPcl ? 1 : 2];
        seen = std::max(seen, worst);
      }
    };
    {
      SCOPED_TRACE(kXl);
      expectLikeEngine(engine, xl, kXl);
    }
    for (const char* printer : {kPcl, kPs}) {
      if (name(printer) == kPs && !postscript) continue;
      SCOPED_TRACE(printer);
      // PCL 5e's filled figures are held to the engine at the printer's
      // 600 dpi: at 300 dpi, where each edge rounds to a whole pixel, their
      // outlines read up to twice their shift (2.04 dots for 0.97 on whole
      // pages, 3.7 in scaled cells). Those sheets are averaged down to be
      // laid over PCL XL's.
      const bool fine = name(printer) == kPcl && pageOf == LayoutPage;
      std::vector<PaperPicture> finePictures;
      const std::vector<PaperPicture> rendered =
          Sheets(printer, layout, kPages, pageOf, fine ? &finePictures : nullptr, nullptr, fine ? 600 : kDpi);
      ASSERT_EQ(rendered.size(), xl.size());
      std::vector<PaperPicture> upright;
      for (size_t n = 0; n < xl.size(); ++n) {
        SCOPED_TRACE("sheet side " + std::to_string(n + 1));
        PaperPicture sheet = fine ? papertest::Reduced(rendered[n], 600 / kDpi) : rendered[n];
        // Ghostscript gives a landscape sheet as it lies.
        if ((sheet.width > sheet.height) != (xl[n].width > xl[n].height)) {
          const PaperPicture a = Turned(sheet, true), b = Turned(sheet, false);
          sheet = papertest::InkAgreement(xl[n], a, 0, 0, kLightInk) >= papertest::InkAgreement(xl[n], b, 0, 0, kLightInk)
                      ? a
                      : b;
        }
        // PostScript sizes paper in whole points: A4 comes a pixel narrower
        // or longer than PCL XL's.
        ASSERT_LE(std::abs(sheet.width - xl[n].width), 1);
        ASSERT_LE(std::abs(sheet.height - xl[n].height), 1);
        sheet = Resized(sheet, xl[n].width, xl[n].height);
        upright.push_back(fine ? rendered[n] : sheet);
        const Shift shift = BestShift(xl[n], sheet, kLightInk, 3);
        ASSERT_TRUE(shift.found) << "no ink";
        EXPECT_LE(std::abs(shift.dx), 1) << "lies " << shift.dx << " pixels right of PCL XL (inks' centres "
                                         << shift.dotsX << " dots)";
        EXPECT_LE(std::abs(shift.dy), 1) << "lies " << shift.dy << " pixels below PCL XL (inks' centres "
                                         << shift.dotsY << " dots)";
        EXPECT_GE(papertest::InkAgreement(xl[n], sheet, 0, 0, kLightInk), 0.95) << "ink where PCL XL put it";
        if (inkShare > 0) {
          const double xlInk = static_cast<double>(papertest::Ink(xl[n], kLightInk).count);
          const double ink = static_cast<double>(papertest::Ink(sheet, kLightInk).count);
          EXPECT_LE(std::abs(ink - xlInk), inkShare * xlInk) << "ink " << ink / xlInk << " times PCL XL's";
        }
      }
      if (fine) {
        ASSERT_EQ(finePictures.size(), static_cast<size_t>(kPages));
        expectLikeEngine(LayOut(layout, finePictures, page), upright, printer);
      } else {
        expectLikeEngine(engine, upright, printer);
      }
    }
  }
};

// Page n of a layout job of text and images: upright and turned text, the
// images of four depths, and a bar whose place tells the page apart.
Draw TextAndImagesPage(int n) {
  return [n](dh::PrinterSession& s) {
    Images(s);
    FONTOBJ* font = s.Font(kSans, 200, 0, 0);
    FONTOBJ* turned = s.Font(kSans, 200, 900, 0);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(s.TextOut(font, u"Page " + std::u16string(1, static_cast<char16_t>(u'1' + n)), POINTL{300, 1700}, nullptr, 0), 1);
    EXPECT_EQ(s.TextOut(turned, u"Turned 90", POINTL{2200, 2600}, nullptr, 0), 1);
    PATHOBJ* bar = PageBar(n);
    EXPECT_EQ(s.FillPath(bar, nullptr, dh::Rgb(0, 60, 0), dh::kMixCopyPen, dh::kFillWinding), 1);
    EngDeletePath(bar);
  };
}

// Every layout of the stock models, on portrait and landscape documents,
// one- and two-sided on either edge: the sheets of PCL 5e and PostScript
// are those of PCL XL. One test a layout, so that the suite's shards share
// the work.
class EveryLayout : public PaperLayout, public ::testing::WithParamInterface<Layout> {};

std::string LayoutTestName(const ::testing::TestParamInfo<Layout>& info) {
  std::string name;
  for (const char c : std::string(info.param.name))
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) name += c;
    else if (!name.empty() && name.back() != '_') name += '_';
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

TEST_P(EveryLayout, FillsAndPatternsInEveryLanguage) {
  const bool postscript = InstallPostScript();
  CheckLayout(GetParam(), postscript);
  ReportPlacement();
}

// Ink within 2.5 % of PCL XL's: whole sheets of text and images agree
// within 1.6 % (the interpreters' edges), a line of text at a quarter of
// its size takes over 3 % away. Scaled to half, PCL XL's turned text, which
// goes as glyphs drawn at the page scale, prints at half size on half-size
// advances, as PCL 5e and PostScript print it (glyphs scaled again by the
// printer came out at a quarter of their size, the sheet's ink over 3 %
// short).
constexpr double kTextInkShare = 0.025;

// Text (upright and turned) and images in the cells of every layout, in
// every language.
TEST_P(EveryLayout, TextAndImagesInEveryLanguage) {
  const bool postscript = InstallPostScript();
  CheckLayout(GetParam(), postscript, TextAndImagesPage, kTextInkShare);
  ReportPlacement();
}

INSTANTIATE_TEST_SUITE_P(PaperLayouts, EveryLayout, ::testing::ValuesIn(Layouts()), LayoutTestName);

// The layouts above that were checked on portrait documents only, on a
// landscape document: several a sheet, scaling and fitting, one- and
// two-sided, in every language, fronts and backs.
std::vector<Layout> LandscapeLayouts() {
  namespace A = AttributeId;
  return {
      // One page more than a side holds: the back shows too.
      {"landscape, 6 a sheet, short edge", {{A::NupPages, 6}}, 3, 2, 1, 7},
      {"landscape, 9 a sheet, long edge", {{A::NupPages, 9}}, 2, 2},
      {"landscape, 16 a sheet, long edge", {{A::NupPages, 16}}, 2, 2, 1, 17},
      {"landscape, scaled to half, short edge", {{A::ScaleChoice, 50}}, 3, 2},
      {"landscape A4 fitted to Letter", {{A::FitToOtherSize, 1}, {A::TargetPaperSize, 1}, {A::ScalePage, 1}}, 1, 2, 9},
  };
}

class LandscapeLayout : public PaperLayout, public ::testing::WithParamInterface<Layout> {};

TEST_P(LandscapeLayout, TextAndImagesInEveryLanguage) {
  const bool postscript = InstallPostScript();
  CheckLayout(GetParam(), postscript, TextAndImagesPage, kTextInkShare);
  ReportPlacement();
}

TEST_P(LandscapeLayout, FillsAndPatternsInEveryLanguage) {
  const bool postscript = InstallPostScript();
  CheckLayout(GetParam(), postscript);
  ReportPlacement();
}

INSTANTIATE_TEST_SUITE_P(PaperLayouts, LandscapeLayout, ::testing::ValuesIn(LandscapeLayouts()), LayoutTestName);

}  // namespace

namespace {

// ---- the demo's sample job -----------------------------------------------------------------

class DemoPaperJob : public ::testing::Test {
 protected:
  void SetUp() override {
    PRN_SKIP_WITHOUT_GPCL6();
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
// page (the back of the sheet, turned over its long edge) with the same ink,
// the best-laid shift within two 300 dpi pixels (4 dots) of each other: the
// shapes page's dashes start at each language's own phase, its pattern
// tiles print their ink differently, and PCL XL lets marks past the
// printable area reach the paper. The
// text page too, rendered at the printer's 600 dpi and averaged down: at
// 300 dpi the interpreter thickens the PCL 5e job's downloaded glyphs more
// than the PCL XL ones (up to 15 % more ink on a line), which moves the
// ink's centre 26 dots up though every line lies where PCL XL puts it.
TEST_F(DemoPaperJob, SampleJobInPcl5ePrintsLikeInPclXl) {
  const std::string xl = Print(kXlModel, "Quvantis ColourLaser 5500 Series PCL XL", "sample-job.pxl");
  const std::string pcl = Print(kPclModel, "Quvantis ColourLaser 5500 Series PCL", "sample-job.pcl");
  if (const char* dump = std::getenv("PRN_PAPER_DUMP")) {
    std::ofstream(std::string(dump) + "/demo.pxl", std::ios::binary) << xl;
    std::ofstream(std::string(dump) + "/demo.pcl", std::ios::binary) << pcl;
  }
  const rendertest::Rendered x = pcltest::Render(xl, kDpi);
  const rendertest::Rendered p = pcltest::Render(pcl, kDpi);
  EXPECT_EQ(pcltest::Complaints(x.out + x.err), "");
  EXPECT_EQ(pcltest::Complaints(p.out + p.err), "");
  ASSERT_EQ(x.pages.size(), 3u);
  ASSERT_EQ(p.pages.size(), 3u);
  auto sheet = [](const std::string& job, const rendertest::Rendered& rendered, size_t page) {
    return page < 2 ? papertest::FromRendered(rendered.pages[page], kDpi) : FineSheet(job, page);
  };
  // The boxes filled with pattern tiles (page dots, the printable area 100
  // dots in): their tiles start in phase in both languages, but PCL 5e
  // prints the enlarged hatch's lines with grey edges at 300 dpi and the
  // two-colour checks at twice their size, which moves their ink and so the
  // ink's centre; they are left out of the placement, not out of the ink's
  // agreement.
  const std::vector<RECTL> tiled[3] = {
      {RECTL{3500, 1600, 4100, 2200}, RECTL{4200, 1600, 4800, 2200}}, {RECTL{600, 2300, 2500, 3000}}, {}};
  const POINTL inset{100, 100};
  for (size_t page = 0; page < 3; ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    const PaperPicture a = sheet(xl, x, page);
    const PaperPicture b = sheet(pcl, p, page);
    const papertest::Alignment at = papertest::Align(Without(a, tiled[page], inset), Without(b, tiled[page], inset));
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

// Raster operations of an image and a pattern brush in all three languages:
// PostScript combines them on the host (its printer has no such
// operations), and prints what the engine draws.
TEST_F(PaperJob, PatternRopsInEveryLanguage) {
  const bool postscript = InstallPostScript();
  if (!postscript) GTEST_SKIP() << "PostScript not checked: Ghostscript is not installed";
  Check(kLetter, false, {PatternRopsPage()}, true);
}

// A downloaded bitmap font serves pages of the scale its glyphs were drawn
// at only. A Legal page fitted to Letter (glyphs drawn at the fitting's
// scale) comes before a Letter page printed as it is, in the same turned
// font, and after it a Legal page again. The Letter page's text is the
// engine's own, pixel for pixel at 600 dpi: glyphs kept from the fitted
// page would come out resampled (2 % more ink, 2 % of it elsewhere).
TEST_F(PaperLayout, BitmapFontAcrossPageScales) {
  namespace A = AttributeId;
  const Layout fitted{"Legal fitted to Letter", {{A::FitToOtherSize, 1}, {A::TargetPaperSize, 1}, {A::ScalePage, 1}}, 1, 1, 5};
  Layout letter = fitted;
  letter.paper = 1;
  const std::vector<uint8_t> legal = LayoutDevmode(kXl, fitted);
  const std::vector<uint8_t> plain = LayoutDevmode(kXl, letter);
  ASSERT_FALSE(legal.empty());
  ASSERT_FALSE(plain.empty());
  auto draw = [](dh::PrinterSession& s) {
    FONTOBJ* turned = s.Font(kSans, 200, 900, 0);
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(s.TextOut(turned, u"Turned 90", POINTL{1200, 2600}, nullptr, 0), 1);
    EXPECT_EQ(s.TextOut(turned, u"Scaled", POINTL{1800, 2600}, nullptr, 0), 1);
  };
  const std::string output = (directory_ / "scales.job").string();
  PaperPicture engine;
  {
    dh::PrinterSession session(library_);
    ASSERT_TRUE(session.Open(kXl, legal));
    ASSERT_TRUE(session.StartDoc(u"Paper", 8, output));
    for (int n = 0; n < 3; ++n) {
      if (n > 0) EXPECT_TRUE(session.Reset(n == 1 ? plain : legal));
      session.KeepPictures(n == 1);
      EXPECT_TRUE(session.StartPage());
      draw(session);
      if (n == 1) {
        const GDIINFO gdi = session.GdiInfo();
        SURFOBJ* picture = session.Picture();
        ASSERT_NE(picture, nullptr);
        engine = papertest::FromEngine(picture, gdi.ptlPhysOffset, gdi.szlPhysSize, 600);
      }
      EXPECT_TRUE(session.SendPage());
    }
    EXPECT_TRUE(session.EndDoc());
  }
  std::vector<uint8_t> bytes;
  dh::ReadFile(output, &bytes);
  const std::string job(bytes.begin(), bytes.end());
  if (const char* dump = std::getenv("PRN_PAPER_DUMP")) std::ofstream(std::string(dump) + "/scales.pxl", std::ios::binary) << job;
  const rendertest::Rendered all = pcltest::Render(job, kDpi);
  const rendertest::Rendered fine = pcltest::Render(job, 600, 1, 2);
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(pcltest::Complaints(all.out + all.err), "");
  ASSERT_EQ(all.pages.size(), 3u);
  ASSERT_EQ(fine.pages.size(), 1u);
  const PaperPicture sheet = papertest::FromRendered(fine.pages[0], 600);
  const papertest::Alignment a = papertest::Align(engine, sheet, 128, 2);
  ASSERT_TRUE(a.found) << "no ink";
  ExpectPlaced(a, 1, "the engine's");
  EXPECT_GE(papertest::InkAgreement(engine, sheet, 0, 0, 128, 0), 0.995) << "the Letter page's glyphs";
  const double ink = static_cast<double>(papertest::Ink(engine).count);
  EXPECT_NEAR(static_cast<double>(papertest::Ink(sheet).count) / ink, 1.0, 0.01) << "the Letter page's ink";
  // The fitted pages print alike, the second in the font kept for them.
  const PaperPicture first = papertest::FromRendered(all.pages[0], kDpi);
  const PaperPicture third = papertest::FromRendered(all.pages[2], kDpi);
  EXPECT_GE(papertest::InkAgreement(first, third, 0, 0, 128, 0), 0.995) << "the fitted pages";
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
