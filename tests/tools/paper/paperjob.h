// The paper suite's fixture: jobs printed through the driver host with the
// stock PCL XL, PCL 5e and PostScript models, rendered by independent
// interpreters and laid, page by page, beside the engine stand-in's
// picture of the same calls.
#pragma once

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

namespace paperjob {

namespace dh = driverhost;
using papertest::Crop;
using papertest::PaperPicture;
using papertest::Turned;

using pclpair::kPcl;
using pclpair::kPclModel;
using pclpair::kXl;
using pclpair::kXlModel;
inline constexpr int kDpi = 300;
using pclpair::kPs;

struct Paper {
  const char* name;
  int16_t size;         // DEVMODE paper; 256 with width and length in tenths of a millimetre
  int16_t orientation;  // 1 portrait, 2 landscape
  int16_t width = 0;
  int16_t length = 0;
  int16_t duplex = 0;  // DEVMODE dmDuplex; 0 leaves the model's default binding
};
inline const Paper kLetter{"Letter", 1, 1};
inline const Paper kA4{"A4", 9, 1};
inline const Paper kLandscape{"Letter landscape", 1, 2};
inline const Paper kCustom{"100 x 150 mm", 256, 1, 1000, 1500};
inline const Paper kCustomShortEdge{"100 x 150 mm, short edge", 256, 1, 1000, 1500, 3};

// A rendered sheet as the page was drawn: a landscape page lies turned a
// quarter counter-clockwise on the portrait sheet, so it is turned back.
inline PaperPicture Upright(PaperPicture sheet, int16_t orientation) {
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
inline PaperPicture Without(PaperPicture p, const std::vector<RECTL>& dots, POINTL offset) {
  const int s = p.dpi > 0 ? 600 / p.dpi : 1;
  for (const RECTL& r : dots)
    for (int y = std::max((r.top + offset.y) / s, 0); y < std::min((r.bottom + offset.y) / s, p.height); ++y)
      for (int x = std::max((r.left + offset.x) / s, 0); x < std::min((r.right + offset.x) / s, p.width); ++x)
        p.grey[static_cast<size_t>(y) * p.width + x] = 255;
  return p;
}

// Page `page` (from 0) of a job rendered at the printer's 600 dpi and
// averaged down to kDpi, as the engine's picture is.
inline PaperPicture FineSheet(const std::string& job, size_t page) {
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
      // the PCL jobs gives the portrait sheet. (Custom paper may be wider
      // than long: a landscape page on it lies upright.)
      const bool wide = printed.gdi.szlPhysSize.cx > printed.gdi.szlPhysSize.cy;
      sheets.pages.push_back((sheet.width > sheet.height) == wide ? sheet : Upright(sheet, paper.orientation));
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
        // PostScript sizes paper in whole points: half a point (2 pixels) off
        // on paper of other sizes.
        const int sized = which == 2 ? 2 : 1;
        EXPECT_NEAR(sheet.width, engine.width, sized);
        EXPECT_NEAR(sheet.height, engine.height, sized);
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
    CheckFirstPageAt600(xl, sheets[0], sheets[1], pages.front(), offset, paper.orientation);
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
                                  POINTL offset, int16_t orientation) {
    SCOPED_TRACE(std::string("page 1 at 600 dpi, ") + page.name);
    ASSERT_EQ(x.firstAt600Pages, 1u);
    ASSERT_EQ(p.firstAt600Pages, 1u);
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

inline std::vector<POINTL> Reversed(std::vector<POINTL> points) { return {points.rbegin(), points.rend()}; }

// A rectangle of device dots as pixels of a picture at kDpi / `blur`.
struct Pixels {
  int left, top, right, bottom;
};
inline Pixels At(const RECTL& dots, POINTL offset, int blur = 1) {
  const int s = 600 / kDpi * blur;
  return {(dots.left + offset.x) / s, (dots.top + offset.y) / s, (dots.right + offset.x) / s,
          (dots.bottom + offset.y) / s};
}

template <class Test>
inline int Count(const PaperPicture& p, const Pixels& b, Test&& test) {
  int n = 0;
  for (int y = b.top; y < b.bottom; ++y)
    for (int x = b.left; x < b.right; ++x) n += test(p.At(x, y)) ? 1 : 0;
  return n;
}
inline int Dark(const PaperPicture& p, const Pixels& b) { return Count(p, b, [](int g) { return g < 128; }); }

// The mean grey of a part of a picture.
inline double MeanGrey(const PaperPicture& p, const Pixels& b) {
  double sum = 0;
  for (int y = b.top; y < b.bottom; ++y)
    for (int x = b.left; x < b.right; ++x) sum += p.At(x, y);
  return sum / ((b.right - b.left) * (b.bottom - b.top));
}

}  // namespace paperjob
