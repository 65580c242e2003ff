// Text in a 16-bit font cut by the page's edges, printed in PCL XL, PCL 5e
// and PostScript through the driver host, portrait and landscape, and held
// to the engine stand-in's picture: every page of the job prints, and
// prints as the engine drew it.
//
// The lines are of characters outside ASCII, which the PCL 5e printer's
// downloaded TrueType font holds as two-byte codes; a character the page's
// edge cuts goes as a GL/2 label in 16-bit label mode. The job's later
// pages show that each label ended where it should: one that ran on would
// print the commands after it, the form feed included, as characters.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/engine/engdraw.h"
#include "settings/attrids.h"
#include "settings/valueattribute.h"
#include "tests/fixtures/chosensettings.h"
#include "tests/fixtures/paperpicture.h"
#include "tests/fixtures/pclpairjob.h"
#include "tests/tools/paper/languagejob.h"
#include "tools/driverhost.h"

namespace edgetext_test {
namespace {

namespace dh = driverhost;
using papertest::PaperPicture;

constexpr int kDpi = 300;
constexpr int kBookletDpi = 100;
constexpr int kPages = 3;
constexpr char kSans[] = "DejaVuSans.ttf";
const std::u16string kLine = u"\u011e\u00fc\u015f\u00e7\u00f6 \u0141\u017b\u0179 \u03a9\u03bb \u0416\u042f \u011e\u015e\u00c7";

// Page n: a line of text across each edge of the printable area (starting
// before the left edge, running past the right one, cut at the top and at
// the bottom), an uncut line, and a bar whose place tells the page apart.
void EdgePage(dh::PrinterSession& s, int n) {
  const GDIINFO& gdi = s.GdiInfo();
  const auto width = static_cast<int32_t>(gdi.ulHorzRes), height = static_cast<int32_t>(gdi.ulVertRes);
  FONTOBJ* font = s.Font(kSans, 160, 0, 0);
  EXPECT_NE(font, nullptr);
  if (font == nullptr) return;
  const POINTL origins[] = {{-130, 700}, {width - 900, 1100}, {700, 70}, {900, height + 50}, {700, 1500}};
  for (const POINTL& at : origins) EXPECT_EQ(s.TextOut(font, kLine, at, nullptr, 0), 1);
  PATHOBJ* bar = dh::PathOf(dh::RectanglePoints(600 + 400 * n, 1900, 900 + 400 * n, 2100), false, true);
  EXPECT_EQ(s.FillPath(bar, nullptr, dh::Rgb(0, 60, 0), dh::kMixCopyPen, dh::kFillWinding), 1);
  EngDeletePath(bar);
}

std::vector<languagejob::Draw> Pages() {
  std::vector<languagejob::Draw> pages;
  for (int n = 0; n < kPages; ++n) pages.push_back([n](dh::PrinterSession& s) { EdgePage(s, n); });
  return pages;
}

// How far the printed ink may lie from the engine's (pixels) and the share
// of inked pixels that must agree, in every language. The accented capitals
// (TrueType composite glyphs: a letter and an accent) are held here too.
constexpr int kMostOff = 1;
constexpr double kLeastAgreement = 0.95;

// The printable area of a page (pixels of its picture on the paper).
PaperPicture PrintableArea(const PaperPicture& p, const GDIINFO& gdi) {
  const int scale = 600 / p.dpi;
  const int left = gdi.ptlPhysOffset.x / scale, top = gdi.ptlPhysOffset.y / scale;
  return papertest::Crop(p, left, top, left + static_cast<int>(gdi.ulHorzRes) / scale,
                         top + static_cast<int>(gdi.ulVertRes) / scale);
}

// The shift within two pixels of none that lays the printed ink best over
// the engine's (sparse pages of text: the inks' centres move with how
// thick each interpreter draws the strokes), and the ink's agreement there.
struct Laid {
  int dx = 0, dy = 0;
  double agreement = 0;
};

Laid LaidOver(const PaperPicture& engine, const PaperPicture& printed) {
  constexpr int kReach = 2;
  Laid laid;
  const papertest::InkBox ia = papertest::Ink(engine), ib = papertest::Ink(printed);
  if (ia.Empty() || ib.Empty()) return laid;
  const papertest::InkWindow inkA = papertest::InkWithin(engine, ia, 128, 0);
  const papertest::InkWindow inkB = papertest::InkWithin(printed, ib, 128, 0);
  int64_t best = -1;
  for (int v = -kReach; v <= kReach; ++v)
    for (int u = -kReach; u <= kReach; ++u) {
      int64_t inked = 0, overlap = 0;
      papertest::CountNear(inkA, inkB, u, v, inked, overlap);
      if (overlap > best || (overlap == best && std::abs(u) + std::abs(v) < std::abs(laid.dx) + std::abs(laid.dy))) {
        best = overlap;
        laid.dx = u;
        laid.dy = v;
      }
    }
  laid.agreement = papertest::InkAgreementOf(engine, ia, printed, ib, laid.dx, laid.dy, 128, 1);
  return laid;
}

class EdgeText : public pclpair::PclPairTest {
 protected:
  void SetUp() override { InstallBoth("edgetext", "Edge text"); }

  void Check(int16_t orientation) {
    const bool postscript = InstallPostScript("Edge text");
    for (const char* printer : {pclpair::kXl, pclpair::kPcl, pclpair::kPs}) {
      if (languagejob::IsPostScript(printer) && !postscript) continue;
      SCOPED_TRACE(printer);
      dh::DevmodeChoices choices;
      choices.orientation = orientation;
      const languagejob::Job job = languagejob::PrintAndRender(
          library_, directory_, printer, dh::MakeDevmode(printer, choices), Pages(), true, kDpi,
          orientation == 2 ? "edgetext-landscape" : "edgetext");
      EXPECT_EQ(job.status, 0);
      EXPECT_EQ(job.complaints, "");
      ASSERT_EQ(job.engine.size(), static_cast<size_t>(kPages));
      ASSERT_EQ(job.pages.size(), static_cast<size_t>(kPages)) << "pages printed";
      for (int n = 0; n < kPages; ++n) {
        SCOPED_TRACE("page " + std::to_string(n + 1));
        const PaperPicture& engine = job.engine[static_cast<size_t>(n)];
        PaperPicture sheet = job.pages[static_cast<size_t>(n)];
        // A landscape page comes out of gpcl6 on the portrait sheet, turned
        // a quarter counter-clockwise; Ghostscript gives it as it lies.
        if ((sheet.width > sheet.height) != (engine.width > engine.height)) sheet = papertest::Turned(sheet, true);
        ASSERT_NEAR(sheet.width, engine.width, 1);
        ASSERT_NEAR(sheet.height, engine.height, 1);
        const PaperPicture a = PrintableArea(engine, job.gdi), b = PrintableArea(sheet, job.gdi);
        const Laid laid = LaidOver(a, b);
        EXPECT_LE(std::abs(laid.dx), kMostOff) << "pixels right of the engine's";
        EXPECT_LE(std::abs(laid.dy), kMostOff) << "pixels below the engine's";
        EXPECT_GE(laid.agreement, kLeastAgreement) << "ink where the engine drew it";
        if (const char* dump = std::getenv("PRN_PAPER_DUMP")) {
          const std::string base = std::string(dump) + "/edgetext-" + printer + "-" + std::to_string(orientation) +
                                   "-" + std::to_string(n + 1);
          papertest::WritePgm(a, base + "-engine.pgm");
          papertest::WritePgm(b, base + "-printed.pgm");
        }
      }
    }
  }
};

TEST_F(EdgeText, PortraitInEveryLanguage) { Check(1); }
TEST_F(EdgeText, LandscapeInEveryLanguage) { Check(2); }

// Twelve such pages as a landscape booklet, as the Finishing tab stores
// it: three sheets, six sides of two pages each, every cell inked.
TEST_F(EdgeText, LandscapeBookletPrintsEverySide) {
  constexpr int kBookletPages = 12;
  constexpr int kSides = kBookletPages / 2;
  const bool postscript = InstallPostScript("Edge text");
  std::vector<languagejob::Draw> pages;
  for (int n = 0; n < kBookletPages; ++n) pages.push_back([n](dh::PrinterSession& s) { EdgePage(s, n % 4); });
  for (const char* printer : {pclpair::kXl, pclpair::kPcl, pclpair::kPs}) {
    if (languagejob::IsPostScript(printer) && !postscript) continue;
    SCOPED_TRACE(printer);
    dh::DevmodeChoices choices;
    choices.orientation = 2;
    choices.duplex = 2;
    const std::vector<uint8_t> dm =
        chosensettings::WithChoices(printer, dh::MakeDevmode(printer, choices), [](GAttributeComposite* settings) {
          auto* booklet = dynamic_cast<GValueAttribute*>(settings->FindById(AttributeId::BookletPrinting));
          if (booklet != nullptr) booklet->SetValue(1);
          return booklet != nullptr;
        });
    ASSERT_FALSE(dm.empty());
    const languagejob::Job job =
        languagejob::PrintAndRender(library_, directory_, printer, dm, pages, false, kBookletDpi, "edgebooklet");
    EXPECT_EQ(job.status, 0);
    EXPECT_EQ(job.complaints, "");
    ASSERT_EQ(job.pages.size(), static_cast<size_t>(kSides)) << "sides printed";
    for (int n = 0; n < kSides; ++n) {
      SCOPED_TRACE("side " + std::to_string(n + 1));
      const PaperPicture& side = job.pages[static_cast<size_t>(n)];
      // The two cells: halves across the paper's long side.
      const bool tall = side.height > side.width;
      const int w = tall ? side.width : side.width / 2, h = tall ? side.height / 2 : side.height;
      for (int cell = 0; cell < 2; ++cell) {
        const PaperPicture half = papertest::Crop(side, tall ? 0 : cell * w, tall ? cell * h : 0,
                                                  tall ? w : (cell + 1) * w, tall ? (cell + 1) * h : h);
        EXPECT_GT(papertest::Ink(half).count, 1000) << "cell " << cell + 1 << " inked";
      }
    }
  }
}

}  // namespace
}  // namespace edgetext_test
