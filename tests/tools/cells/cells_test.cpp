// Pages laid into cells of a sheet (2 and 4 pages a sheet, booklets) on the
// stock PCL 5e model, printed through the driver host with the layout chosen
// in the DEVMODE as the property sheets store it, and rendered by the
// independent interpreter beside the same job on the stock PCL XL model:
// every cell's text (upright and turned) and picture must land, scaled and
// turned, where PCL XL puts it, on fronts and backs, in both bindings.
//
// Each case is a test of its own, so that CTest can run them apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/engine/engdraw.h"
#include "platform/os/spooljob.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/devmodefields.h"
#include "settings/drvrsrvr.h"
#include "settings/valueattribute.h"
#include "tests/fixtures/chosensettings.h"
#include "tests/fixtures/enginebitmap.h"
#include "tests/fixtures/interpreters.h"
#include "tests/fixtures/pclinterpreter.h"
#include "tests/fixtures/pclpairjob.h"
#include "tests/fixtures/sheetpicture.h"
#include "tests/tools/cells/cellcompare.h"
#include "tools/driverhost.h"

namespace {

namespace dh = driverhost;
using papertest::PaperPicture;
using pclpair::kPcl;
using pclpair::kXl;

using cellcompare::CompareCells;
using cellcompare::kDpi;

struct Layout {
  const char* name;
  int16_t perSheet;     // pages a sheet (1: none)
  bool booklet;
  int16_t orientation;  // 1 portrait, 2 landscape
  int16_t duplex;       // 1 one-sided, 2 turned over the long edge, 3 over the short edge
  int pages;
  // Every second page in the other orientation (an application's ResetDC
  // between pages): its cell turns it a quarter.
  bool mixed = false;
};

using enginebitmap::Source;

// Page `n` (from 1): a frame, its number in upright text, a turned line, a
// picture that shows which way it is turned (an arrow pointing right and
// up, n bars under it), the picture again cut by a clip window, and light
// grey text as a watermark draws it.
void DrawPage(dh::PrinterSession& s, int n) {
  const uint32_t black = 0;
  for (const RECTL& r : {RECTL{300, 300, 4500, 330}, RECTL{300, 300, 330, 2400}, RECTL{300, 2370, 2400, 2400}}) {
    PATHOBJ* bar = dh::PathOf(dh::RectanglePoints(r.left, r.top, r.right, r.bottom), false, true);
    EXPECT_EQ(s.FillPath(bar, nullptr, black, dh::kMixCopyPen, dh::kFillWinding), 1);
    EngDeletePath(bar);
  }
  FONTOBJ* upright = s.Font("DejaVuSans.ttf", 300, 0, 0);
  FONTOBJ* turned = s.Font("DejaVuSans.ttf", 200, 900, 0);
  FONTOBJ* grey = s.Font("DejaVuSans.ttf", 250, 0, 0);
  ASSERT_NE(upright, nullptr);
  ASSERT_NE(turned, nullptr);
  ASSERT_NE(grey, nullptr);
  const std::u16string number = u"Page " + std::u16string(1, static_cast<char16_t>(u'0' + n));
  EXPECT_EQ(s.TextOut(upright, number, POINTL{600, 800}, nullptr, black), 1);
  EXPECT_EQ(s.TextOut(turned, u"Turned 90", POINTL{3800, 2300}, nullptr, black), 1);
  EXPECT_EQ(s.TextOut(grey, u"Light grey", POINTL{600, 3300}, nullptr, 0xE0E0E0), 1);
  Source arrow(240, 160, BMF_24BPP, [n](int32_t x, int32_t y) -> uint32_t {
    const bool shaft = y >= 70 && y < 90 && x < 200;
    const bool head = x >= 160 && std::abs(y - 80) <= (240 - x);
    const bool corner = x < 40 && y < 40;  // the picture's top left
    const bool bars = y >= 130 && x < 30 * n && x % 30 < 20;
    return shaft || head || corner || bars ? 0 : 0xFFFFFF;
  });
  EXPECT_EQ(s.StretchBlt(arrow.surface, nullptr, nullptr, nullptr, RECTL{600, 1200, 1800, 2000}, RECTL{0, 0, 240, 160}),
            1);
  // The same picture cut by a clip window: its left part and its top.
  CLIPOBJ* clip = EngCreateClip({RECTL{2600, 1100, 3300, 1800}});
  EXPECT_EQ(s.StretchBlt(arrow.surface, nullptr, clip, nullptr, RECTL{2600, 1200, 3800, 2000}, RECTL{0, 0, 240, 160}),
            1);
  EngDeleteClip(clip);
}

// At this resolution a pixel is 4 dots and an edge rounds to either side
// of one: the mean of a cell's edges is held to 3 dots of the engine's
// (the paper suite holds every layout to 2 at 300 dpi).
constexpr double kEngineDots = 3.0;

class CellJob : public pclpair::PclPairTest {
 protected:
  void SetUp() override { InstallBoth("cells", "Cells"); }

  // The application's DEVMODE with the layout chosen in its private part,
  // as the Finishing tab stores it.
  std::vector<uint8_t> Devmode(const char* printer, const Layout& layout) {
    namespace F = DevmodeFields;
    namespace A = AttributeId;
    dh::DevmodeChoices choices;
    choices.orientation = layout.orientation;
    choices.paper = 1;  // Letter
    choices.duplex = layout.duplex;
    std::vector<uint8_t> dm = dh::MakeDevmode(printer, choices);
    int32_t fields = 0;
    F::Read(dm, F::kFields, &fields);
    fields |= static_cast<int32_t>(F::kDmDuplex | F::kDmOrientation);
    F::Write(dm, F::kDuplex, layout.duplex);
    F::Write(dm, F::kOrientation, layout.orientation);
    F::Write(dm, F::kFields, fields);
    const std::vector<uint8_t> out = chosensettings::WithChoices(printer, dm, [&](GAttributeComposite* settings) {
      auto set = [&](int32_t id, int16_t value) {
        auto* attribute = dynamic_cast<GValueAttribute*>(settings->FindById(id));
        EXPECT_NE(attribute, nullptr) << "setting " << id;
        if (attribute != nullptr) attribute->SetValue(value);
      };
      if (layout.booklet) set(A::BookletPrinting, 1);
      if (layout.perSheet > 1) set(A::NupPages, layout.perSheet);
      return true;
    });
    EXPECT_FALSE(out.empty());
    return out;
  }

  // The engine's pictures of the pages drawn so far in this process, by
  // number and paper (never freed: the process ends with them).
  using PictureKey = std::tuple<int, int, int, int, int>;
  static std::map<PictureKey, PaperPicture>& KeptPictures() {
    static auto* kept = new std::map<PictureKey, PaperPicture>;
    return *kept;
  }

  // The engine's picture of each page as drawn, and its paper.
  struct Drawn {
    std::vector<PaperPicture> pictures;
    std::vector<sheettest::Media> media;
  };

  // `drawn`, when given, receives the engine's picture of every page.
  std::string Print(const char* printer, const Layout& layout, Drawn* drawn = nullptr) {
    const std::string output = (directory_ / (std::string(printer) + ".job")).string();
    {
      dh::PrinterSession session(library_);
      const std::vector<uint8_t> first = Devmode(printer, layout);
      Layout turned = layout;
      turned.orientation = static_cast<int16_t>(3 - layout.orientation);
      const std::vector<uint8_t> other = layout.mixed ? Devmode(printer, turned) : first;
      EXPECT_TRUE(session.Open(printer, first));
      session.KeepPictures(drawn != nullptr);
      EXPECT_TRUE(session.StartDoc(u"Cells", printer == std::string(kPcl) ? 7 : 8, output));
      for (int n = 1; n <= layout.pages; ++n) {
        if (layout.mixed && n > 1) {
          EXPECT_TRUE(session.Reset(n % 2 == 0 ? other : first));
        }
        const GDIINFO& gdi = session.GdiInfo();
        const sheettest::Media media = sheettest::FromGdi(gdi);
        // A page drawn on the same paper before is not drawn again by the
        // engine: its picture is the same whatever the layout.
        const PictureKey key{n, media.width, media.height, media.left, media.top};
        const auto kept = drawn != nullptr ? KeptPictures().find(key) : KeptPictures().end();
        session.KeepPictures(drawn != nullptr && kept == KeptPictures().end());
        EXPECT_TRUE(session.StartPage());
        DrawPage(session, n);
        if (drawn != nullptr && kept != KeptPictures().end()) {
          drawn->pictures.push_back(kept->second);
          drawn->media.push_back(media);
        } else if (SURFOBJ* picture = drawn != nullptr ? session.Picture() : nullptr) {
          drawn->pictures.push_back(papertest::FromEngine(picture, gdi.ptlPhysOffset, gdi.szlPhysSize, kDpi));
          drawn->media.push_back(media);
          KeptPictures()[key] = drawn->pictures.back();
        }
        EXPECT_TRUE(session.SendPage());
      }
      EXPECT_TRUE(session.EndDoc());
    }
    std::vector<uint8_t> bytes;
    dh::ReadFile(output, &bytes);
    return std::string(bytes.begin(), bytes.end());
  }

  // Prints the layout in both languages and holds every cell of every
  // printed side of the PCL 5e job to the PCL XL one.
  void Check(const Layout& layout) {
    PRN_SKIP_WITHOUT_GPCL6();
    Drawn drawn;
    const std::string xl = Print(kXl, layout, &drawn);
    const std::string pcl = Print(kPcl, layout);
    const rendertest::Rendered x = pcltest::Render(xl, kDpi);
    const rendertest::Rendered p = pcltest::Render(pcl, kDpi);
    EXPECT_EQ(pcltest::Complaints(x.out + x.err), "");
    EXPECT_EQ(pcltest::Complaints(p.out + p.err), "");
    ASSERT_EQ(p.pages.size(), x.pages.size());
    ASSERT_GT(x.pages.size(), 0u);
    const char* dump = std::getenv("PRN_PAPER_DUMP");
    if (dump != nullptr) {
      std::ofstream(std::string(dump) + "/" + layout.name + ".pxl", std::ios::binary) << xl;
      std::ofstream(std::string(dump) + "/" + layout.name + ".pcl", std::ios::binary) << pcl;
    }
    // The cells of the paper as it comes out of the printer (portrait).
    const int across = layout.perSheet == 16 ? 4 : layout.perSheet == 9 ? 3 : layout.perSheet >= 4 ? 2 : 1;
    const int down = layout.perSheet == 16 ? 4 : layout.perSheet >= 6 ? 3 : layout.perSheet > 1 || layout.booklet ? 2 : 1;
    CompareCells(x, p, across, down, layout.name);
    // Both languages against the engine's picture of the sheets.
    sheettest::Layout as;
    as.perSheet = layout.perSheet;
    as.binding = layout.booklet ? 1 : 0;
    as.orientation = layout.orientation == 2 ? 90 : 0;
    // Booklets go on A4, the stock models' booklet paper.
    const int16_t paper = layout.booklet ? 9 : 1;
    const sheettest::Sheets engine =
        sheettest::LayOut(as, drawn.pictures, drawn.media, MediaOf(paper, 1), MediaOf(paper, 2));
    for (const auto* rendered : {&x, &p}) {
      SCOPED_TRACE(rendered == &x ? "PCL XL against the engine's" : "PCL 5e against the engine's");
      ASSERT_EQ(rendered->pages.size(), engine.sides.size()) << "sheet sides";
      for (size_t n = 0; n < engine.sides.size(); ++n) {
        SCOPED_TRACE("side " + std::to_string(n + 1));
        const PaperPicture side = sheettest::Upright(papertest::FromRendered(rendered->pages[n], kDpi), engine.turn);
        if (dump != nullptr) {
          const std::string base = std::string(dump) + "/" + layout.name + "-" + std::to_string(n + 1);
          papertest::WritePgm(engine.sides[n], base + "-engine.pgm");
          papertest::WritePgm(side, base + (rendered == &x ? "-xl-upright.pgm" : "-pcl-upright.pgm"));
        }
        sheettest::ExpectCellsLike(engine.sides[n], side, engine.cells[n], cellcompare::kInk, 0.95, kEngineDots);
      }
    }
  }

  // The paper `size` in `orientation` (1 portrait, 2 landscape) as the
  // device describes it to a job of its own.
  sheettest::Media MediaOf(int16_t size, int16_t orientation) {
    return sheettest::FromGdi(PaperGdi(size, orientation));
  }

};

// Portrait and landscape documents two and four to a sheet, fronts and
// backs turned over either edge, and booklets (which are always two-sided).
const Layout kTwoUpLong{"2-up portrait long edge", 2, false, 1, 2, 4};
const Layout kTwoUpShortLandscape{"2-up landscape short edge", 2, false, 2, 3, 4};
const Layout kFourUpLong{"4-up portrait long edge", 4, false, 1, 2, 5};
const Layout kFourUpShortLandscape{"4-up landscape short edge", 4, false, 2, 3, 5};
const Layout kBookletPortrait{"booklet portrait", 1, true, 1, 2, 4};
const Layout kBookletLandscape{"booklet landscape", 1, true, 2, 2, 4};
const Layout kLandscapeShort{"landscape short edge", 1, false, 2, 3, 2};
const Layout kLandscapeLong{"landscape long edge", 1, false, 2, 2, 2};
const Layout kTwoUpMixed{"2-up mixed", 2, false, 1, 2, 4, true};
const Layout kFourUpMixed{"4-up mixed landscape", 4, false, 2, 3, 4, true};
const Layout kBookletMixed{"booklet mixed", 1, true, 1, 2, 4, true};
const Layout kSixUp{"6-up portrait", 6, false, 1, 1, 6};
const Layout kNineUp{"9-up landscape", 9, false, 2, 1, 9};
const Layout kSixteenUp{"16-up portrait long edge", 16, false, 1, 2, 17};

TEST_F(CellJob, TwoUpPortraitLongEdge) { Check(kTwoUpLong); }
TEST_F(CellJob, TwoUpLandscapeShortEdge) { Check(kTwoUpShortLandscape); }
TEST_F(CellJob, FourUpPortraitLongEdge) { Check(kFourUpLong); }
TEST_F(CellJob, FourUpLandscapeShortEdge) { Check(kFourUpShortLandscape); }
TEST_F(CellJob, BookletPortrait) { Check(kBookletPortrait); }
TEST_F(CellJob, BookletLandscape) { Check(kBookletLandscape); }
TEST_F(CellJob, LandscapeBackTurnedOverShortEdge) { Check(kLandscapeShort); }
TEST_F(CellJob, LandscapeBackTurnedOverLongEdge) { Check(kLandscapeLong); }
TEST_F(CellJob, TwoUpMixedOrientations) { Check(kTwoUpMixed); }
TEST_F(CellJob, FourUpMixedOrientations) { Check(kFourUpMixed); }
TEST_F(CellJob, BookletMixedOrientations) { Check(kBookletMixed); }
TEST_F(CellJob, SixUpPortrait) { Check(kSixUp); }
TEST_F(CellJob, NineUpLandscape) { Check(kNineUp); }
TEST_F(CellJob, SixteenUpPortraitLongEdge) { Check(kSixteenUp); }

}  // namespace
