// Every paper the stock models offer, and custom paper wider than long:
// each goes to the printer by the name (or size) each language knows it by,
// and prints on its own size, in both orientations, in layouts whose pages
// draw past their edges, every sheet side held cell by cell to the engine's
// picture in PCL XL, PCL 5e and PostScript with no ink where no page drew
// any.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/tools/paper/languagejob.h"
#include "tests/tools/paper/paperedges.h"

namespace paper_sizes_test {

namespace {

using namespace paperjob;

// A stock paper and what names it in each language: PCL XL's BeginPage
// MediaSize, PJL's PAPER, PCL 5e's page size command and PostScript's
// PageSize in points (the paper's own size, portrait, in whole dots of
// 600 dpi rounded to points: JIS B5's 257 mm is 6,070 dots, 728.4 points).
struct StockPaper {
  const char* name;
  const char* landscape;  // its name in landscape
  int16_t code;           // DEVMODE paper
  const char* pclxl;
  const char* pjl;
  const char* pcl5e;
  int points[2];
  // Why gpcl6 prints the paper's PCL 5e page on Letter, where it does.
  const char* pcl5eRefused = nullptr;
};
constexpr char kNoPcl5eA5[] = "gpcl6 knows no A5 in PCL 5e (page size 25) and prints it on Letter";
constexpr char kNoPcl5eJisB5[] = "gpcl6 knows no JIS B5 in PCL 5e (page size 45) and prints it on Letter";
const StockPaper kStockPapers[] = {
    {"Letter", "Letter landscape", 1, "LETTER", "LETTER", "\x1b&l2A", {612, 792}},
    {"Legal", "Legal landscape", 5, "LEGAL", "LEGAL", "\x1b&l3A", {612, 1008}},
    {"Executive", "Executive landscape", 7, "EXECUTIVE", "EXECUTIVE", "\x1b&l1A", {522, 756}},
    {"A4", "A4 landscape", 9, "A4", "A4", "\x1b&l26A", {595, 842}},
    {"A5", "A5 landscape", 11, "A5", "A5", "\x1b&l25A", {420, 595}, kNoPcl5eA5},
    {"JIS B5", "JIS B5 landscape", 13, "JISB5", "JISB5", "\x1b&l45A", {516, 728}, kNoPcl5eJisB5},
    {"Envelope 10", "Envelope 10 landscape", 20, "COM10", "COM10", "\x1b&l81A", {297, 684}},
    {"Envelope DL", "Envelope DL landscape", 27, "DL", "DL", "\x1b&l90A", {312, 624}},
    {"Envelope C5", "Envelope C5 landscape", 28, "C5", "C5", "\x1b&l91A", {459, 649}},
    {"Envelope Monarch", "Envelope Monarch landscape", 37, "MONARCH", "MONARCH", "\x1b&l80A", {279, 540}},
};

// 210 x 130 mm, as the Custom Paper Size dialog stores it: wider than long.
constexpr int16_t kCustom = 256;
constexpr int16_t kWideWidth = 2100;
constexpr int16_t kWideLength = 1300;
const Paper kWide{"210 x 130 mm", kCustom, 1, kWideWidth, kWideLength};
const Paper kWideLandscape{"210 x 130 mm landscape", kCustom, 2, kWideWidth, kWideLength};

// PCL XL's MediaSize as BeginPage gives it: a ubyte_array (0xC8) whose
// length is a uint16 (0xC1, low byte first), attribute 0x25.
std::string XlMediaSize(const std::string& name) {
  return std::string("\xC8\xC1", 2) + static_cast<char>(name.size() & 0xFF) + static_cast<char>(name.size() >> 8) +
         name + "\xF8\x25";
}

std::string PostScriptPageSize(int width, int height) {
  return "/PageSize [" + std::to_string(width) + " " + std::to_string(height) + "] /ImagingBBox null\r\n";
}

class PaperSizes : public PaperEdges {
 protected:
  std::string Bytes(const char* printer, const Paper& paper) {
    return Print(printer, paper, false, {Page{"text", Text, {}}}, false).bytes;
  }
};

// The table is every paper each stock model offers.
TEST_F(PaperSizes, TheTableHoldsEveryStockPaper) {
  std::vector<int16_t> table;
  for (const StockPaper& p : kStockPapers) table.push_back(p.code);
  std::sort(table.begin(), table.end());
  const bool postscript = InstallPostScript();
  for (const char* printer : {kXl, kPcl, kPs}) {
    if (std::string(printer) == kPs && !postscript) continue;
    std::vector<int16_t> offered = dh::PaperCodes(printer);
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, table) << printer;
  }
}

// Each stock paper, either way round, by the names its languages know:
// PCL XL interpreters know Executive as EXECUTIVE and JIS B5 as JISB5 (EXEC
// and JB5 put the page on Letter in gpcl6), as PJL does; PostScript turns
// the paper's own size for a landscape page.
TEST_F(PaperSizes, EachStockPaperGoesByTheNamesItsLanguagesKnow) {
  const bool postscript = InstallPostScript();
  for (const StockPaper& p : kStockPapers) {
    for (const int16_t orientation : {1, 2}) {
      SCOPED_TRACE(std::string(p.name) + (orientation == 2 ? " landscape" : ""));
      const Paper paper{p.name, p.code, orientation};
      const std::string xl = Bytes(kXl, paper);
      EXPECT_NE(xl.find(XlMediaSize(p.pclxl)), std::string::npos) << "MediaSize " << p.pclxl;
      EXPECT_NE(xl.find("@PJL SET PAPER=" + std::string(p.pjl) + "\r\n"), std::string::npos);
      const std::string pcl = Bytes(kPcl, paper);
      EXPECT_NE(pcl.find(p.pcl5e), std::string::npos) << "the page size command";
      EXPECT_NE(pcl.find("@PJL SET PAPER=" + std::string(p.pjl) + "\r\n"), std::string::npos);
      if (!postscript) continue;
      const std::string ps = Bytes(kPs, paper);
      const int across = orientation == 2 ? 1 : 0;
      EXPECT_NE(ps.find(PostScriptPageSize(p.points[across], p.points[1 - across])), std::string::npos);
    }
  }
}

// gpcl6's own refusals, said rather than hidden: the PCL 5e job asks for
// the paper (above), and the interpreter prints it on Letter. Should it
// learn the paper, this fails, and the layouts below can hold PCL 5e's
// sheets of it to the others.
TEST_F(PaperSizes, Gpcl6PrintsSomePcl5ePapersOnLetter) {
  constexpr int kDpi75 = 75;
  for (const StockPaper& p : kStockPapers) {
    if (p.pcl5eRefused == nullptr) continue;
    SCOPED_TRACE(p.name);
    std::cerr << p.name << ": " << p.pcl5eRefused << "\n";
    const Paper paper{p.name, p.code, 1};
    const languagejob::Job job = languagejob::PrintAndRender(library_, directory_, kPcl, Devmode(kPcl, paper, false),
                                                             {EdgesPage(0)}, false, kDpi75, p.name);
    EXPECT_EQ(job.status, 0);
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_NEAR(job.pages[0].width, 8.5 * kDpi75, 1) << "Letter's 8.5 inches";
    EXPECT_NEAR(job.pages[0].height, 11 * kDpi75, 1) << "Letter's 11 inches";
  }
}

// Custom paper wider than long goes out as it lies, portrait or turned:
// 210 x 130 mm is 595 x 368 points (4,960 x 3,070 dots of the paper's
// 600 dpi, each rounded to a whole point), a landscape page on it 368 x
// 595 points.
TEST_F(PaperSizes, CustomPaperWiderThanLongGoesAsItLiesInPostScript) {
  if (!InstallPostScript()) return;
  const std::string portrait = Bytes(kPs, kWide);
  EXPECT_NE(portrait.find(PostScriptPageSize(595, 368)), std::string::npos);
  EXPECT_EQ(portrait.find(PostScriptPageSize(368, 595)), std::string::npos) << "the sides swapped";
  const std::string landscape = Bytes(kPs, kWideLandscape);
  EXPECT_NE(landscape.find(PostScriptPageSize(368, 595)), std::string::npos);
  EXPECT_EQ(landscape.find(PostScriptPageSize(595, 368)), std::string::npos) << "the sides swapped";
}

// The whole page on custom paper wider than long, either way round, where
// the engine drew it in every language.
TEST_F(PaperSizes, CustomPaperWiderThanLongPrintsWhereTheEngineDrewIt) {
  const bool postscript = InstallPostScript();
  Check(kWide, false, {TextPage(), ImagesPage(1)}, postscript);
  Check(kWideLandscape, false, {TextPage(), ImagesPage(1)}, postscript);
}

// Each stock paper in both orientations, and custom paper wider than long,
// in a layout: a few pages a sheet, so that a page's drawing past its edges
// would show in the gutter or a neighbour's cell. Letter's two are the
// edges sweep's (paper_edges_test.cpp), which holds them the same way.
std::vector<Layout> PaperLayouts() {
  namespace A = AttributeId;
  std::vector<Layout> layouts;
  for (const StockPaper& p : kStockPapers) {
    if (p.code == 1) continue;
    layouts.push_back({p.name, {{A::NupPages, 2}}, 1, 1, p.code, 2, 0, 0, p.pcl5eRefused});
    layouts.push_back({p.landscape, {{A::NupPages, 4}}, 1, 2, p.code, 4, 0, 0, p.pcl5eRefused});
  }
  layouts.push_back({"210 x 130 mm, 2 a sheet", {{A::NupPages, 2}}, 1, 1, kCustom, 2, kWideWidth, kWideLength});
  layouts.push_back(
      {"210 x 130 mm landscape, 4 a sheet", {{A::NupPages, 4}}, 1, 2, kCustom, 4, kWideWidth, kWideLength});
  return layouts;
}

class EveryPaper : public PaperEdges, public ::testing::WithParamInterface<Layout> {};

TEST_P(EveryPaper, PrintsOnItsOwnSizeWithItsPagesInTheirCells) {
  const bool postscript = InstallPostScript();
  CheckEdges(GetParam(), postscript);
}

INSTANTIATE_TEST_SUITE_P(PaperSizes, EveryPaper, ::testing::ValuesIn(PaperLayouts()), LayoutTestName);

}  // namespace

}  // namespace paper_sizes_test
