// Text and images a page's edges cut, in layouts that scale or turn the
// page (6, 9 and 16 a sheet, booklets, a landscape document 2 a sheet),
// portrait and landscape. Every sheet side in
// PCL XL, PCL 5e and PostScript is held cell by cell to the engine's
// picture, and no ink may lie where no page drew any: a character whose
// top reaches past its page's edge prints cut there, not whole in the
// gutter; a large one the bottom edge cuts prints its part within the
// page; an image cut at a turned or scaled page's edge stops there, not a
// source pixel past it. Text of a printer font cut by each edge stays in
// its page's cell.
#include <gtest/gtest.h>

#include <string>

#include "tests/tools/paper/paperlayout.h"
#include "tests/tools/residentfonts/renamedface.h"

namespace paper_edgecut_test {

namespace {

using namespace paperjob;

// The bar whose place (a row of eight) tells page n apart.
void PageBar(dh::PrinterSession& s, int n) {
  const auto right = static_cast<int32_t>(s.GdiInfo().ulHorzRes);
  const auto bottom = static_cast<int32_t>(s.GdiInfo().ulVertRes);
  const int32_t left = static_cast<int32_t>(right * 0.55), top = static_cast<int32_t>(bottom * 0.38) + 40 * (n % 8);
  PATHOBJ* bar = dh::PathOf(dh::RectanglePoints(left, top, left + 400, top + 30), false, true);
  EXPECT_EQ(s.FillPath(bar, nullptr, dh::Rgb(0, 60, 0), dh::kMixCopyPen, dh::kFillWinding), 1);
  EngDeletePath(bar);
}

// Page n: large characters of a downloaded font cut by each edge of the
// printable area (their tops past the top edge, their lower halves past
// the bottom, starting before the left edge, running past the right), an
// image scaled up past each edge, and a bar whose
// place tells the page apart.
Draw CutPage(int n) {
  return [n](dh::PrinterSession& s) {
    const auto right = static_cast<int32_t>(s.GdiInfo().ulHorzRes);
    const auto bottom = static_cast<int32_t>(s.GdiInfo().ulVertRes);
    // Places in shares of the page.
    auto across = [&](double share) { return static_cast<int32_t>(right * share); };
    auto down = [&](double share) { return static_cast<int32_t>(bottom * share); };
    FONTOBJ* font = s.Font(kSans, 400, 0, 0);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(s.TextOut(font, u"TOP", POINTL{across(0.3), 150}, nullptr, 0), 1);
    EXPECT_EQ(s.TextOut(font, u"Bg", POINTL{across(0.3), bottom + 150}, nullptr, 0), 1);
    EXPECT_EQ(s.TextOut(font, u"HL", POINTL{-150, down(0.35)}, nullptr, 0), 1);
    EXPECT_EQ(s.TextOut(font, u"RE", POINTL{right - 350, down(0.55)}, nullptr, 0), 1);
    Source picture(40, 30, BMF_24BPP, [](int32_t x, int32_t y) { return kFour[Check4(x * 10, y * 10)]; });
    EXPECT_EQ(s.StretchBlt(picture.surface, nullptr, nullptr, nullptr,
                           RECTL{right - 370, down(0.7), right + 230, down(0.7) + 450}, RECTL{0, 0, 40, 30}),
              1);
    EXPECT_EQ(s.StretchBlt(picture.surface, nullptr, nullptr, nullptr, RECTL{300, bottom - 230, 900, bottom + 220},
                           RECTL{0, 0, 40, 30}),
              1);
    EXPECT_EQ(s.StretchBlt(picture.surface, nullptr, nullptr, nullptr,
                           RECTL{-500, down(0.78), 400, down(0.78) + 450}, RECTL{0, 0, 40, 30}),
              1);
    EXPECT_EQ(s.StretchBlt(picture.surface, nullptr, nullptr, nullptr,
                           RECTL{across(0.78), -450, across(0.78) + 600, 230}, RECTL{0, 0, 40, 30}),
              1);
    PageBar(s, n);
  };
}

// Letter 6, 9 and 16 a sheet and as a booklet, portrait and landscape.
std::vector<Layout> CellLayouts() {
  namespace A = AttributeId;
  return {
      {"Letter, 6 a sheet", {{A::NupPages, 6}}, 1, 1, 1, 2},
      {"Letter landscape, 6 a sheet", {{A::NupPages, 6}}, 1, 2, 1, 2},
      {"Letter, 9 a sheet", {{A::NupPages, 9}}, 1, 1, 1, 2},
      {"Letter landscape, 9 a sheet", {{A::NupPages, 9}}, 1, 2, 1, 2},
      {"Letter, 16 a sheet", {{A::NupPages, 16}}, 1, 1, 1, 2},
      {"Letter landscape, 16 a sheet", {{A::NupPages, 16}}, 1, 2, 1, 2},
      {"Letter booklet", {{A::BookletPrinting, 1}}, 2, 1, 1, 4},
      {"Letter landscape booklet", {{A::BookletPrinting, 1}}, 2, 2, 1, 4},
  };
}

// Custom paper, as the Custom Paper Size dialog stores it.
constexpr int16_t kCustom = 256;

std::vector<Layout> CutLayouts() {
  namespace A = AttributeId;
  std::vector<Layout> layouts = CellLayouts();
  layouts.insert(layouts.end(), {
      {"Letter landscape, 2 a sheet", {{A::NupPages, 2}}, 1, 2, 1, 2},
      {"76 x 127 mm landscape fitted to Letter", {{A::FitToOtherSize, 1}, {A::TargetPaperSize, 1}, {A::ScalePage, 1}},
       1, 2, kCustom, 1, 760, 1270},
      // The pages, scaled, end 2 dots (600 dpi) short of the paper's long
      // edges, the far one mid-pixel at 300 dpi. gpcl6 paints GL/2
      // characters up to a pixel past their input window at 300 dpi and a
      // raster only where pixel centres lie: in PCL 5e the cut characters
      // at a page's bottom edge show in the sheet's last pixel row (32
      // pixels) where the images drawn over them end, though the stream
      // places both to the dot (at 600 dpi, one dot of them shows past the
      // page).
      {"76 x 127 mm, 2 a sheet", {{A::NupPages, 2}}, 1, 1, kCustom, 2, 760, 1270},
      {"76 x 127 mm landscape, 2 a sheet", {{A::NupPages, 2}}, 1, 2, kCustom, 2, 760, 1270},
  });
  return layouts;
}

class CutLayout : public PaperLayout, public ::testing::WithParamInterface<Layout> {};

TEST_P(CutLayout, WhatTheEdgesCutStaysOnItsPage) {
  const bool postscript = InstallPostScript();
  CheckLayout(GetParam(), postscript, CutPage, 0,
              [](const PaperPicture& engine, const PaperPicture& printed, const std::vector<sheettest::Cell>&) {
                EXPECT_LE(StrayInk(engine, printed, 200, 3), kMostStray) << "ink where no page drew any";
              });
  ReportPlacement();
}

INSTANTIATE_TEST_SUITE_P(PaperLayouts, CutLayout, ::testing::ValuesIn(CutLayouts()), LayoutTestName);

// The face of the test running: a copy of DejaVu Sans Mono named Courier,
// a family every language's printer holds. The engine draws the copy;
// the printers print their own Courier, as wide but of other shapes.
std::string residentFace;

// Page n: text of a printer font cut by each edge of the printable area
// (the tops of capitals past the top edge, a line past the bottom one,
// starting before the left edge, running past the right), and a bar whose
// place tells the page apart.
Draw ResidentCutPage(int n) {
  return [n](dh::PrinterSession& s) {
    const auto right = static_cast<int32_t>(s.GdiInfo().ulHorzRes);
    const auto bottom = static_cast<int32_t>(s.GdiInfo().ulVertRes);
    auto across = [&](double share) { return static_cast<int32_t>(right * share); };
    auto down = [&](double share) { return static_cast<int32_t>(bottom * share); };
    FONTOBJ* font = s.FontFile(residentFace, 300, 0, 0);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(s.TextOut(font, u"TOP", POINTL{across(0.3), 100}, nullptr, 0), 1);
    EXPECT_EQ(s.TextOut(font, u"BEH", POINTL{across(0.3), bottom + 100}, nullptr, 0), 1);
    EXPECT_EQ(s.TextOut(font, u"HLM", POINTL{-100, down(0.35)}, nullptr, 0), 1);
    EXPECT_EQ(s.TextOut(font, u"REN", POINTL{right - 380, down(0.6)}, nullptr, 0), 1);
    PageBar(s, n);
  };
}


constexpr double kResidentAgreement = 0.4;
constexpr double kResidentSheetAgreement = 0.6;

class ResidentCutLayout : public PaperLayout, public ::testing::WithParamInterface<Layout> {};

TEST_P(ResidentCutLayout, PrinterFontTextTheEdgesCutStaysOnItsPage) {
  const bool postscript = InstallPostScript();
  residentFace = (directory_ / "courier.ttf").string();
  ASSERT_TRUE(fonttest::WriteRenamedFace(std::string(dh::kFontDirectory) + "DejaVuSansMono.ttf", "Courier", residentFace));
  // The printer's Courier is as wide as the engine's face but of other
  // shapes: its cells agree with the engine's ink by 0.45 to 0.7 (1 pixel
  // tolerance), their ink's edges within 3 dots (held to 3.5), and one
  // language's sheet with PCL XL's by 0.67 to 0.8. What a page's edges cut
  // is held by no ink outside the pages' cells.
  cellAgreement_ = kResidentAgreement;
  cellSlack_ = 1.5;
  sheetAgreement_ = kResidentSheetAgreement;
  CheckLayout(GetParam(), postscript, ResidentCutPage, 0,
              [](const PaperPicture&, const PaperPicture& printed, const std::vector<sheettest::Cell>& cells) {
                EXPECT_LE(InkOutsideCells(printed, cells, 200, 2), kMostStray) << "ink outside the pages' cells";
              });
  ReportPlacement();
}

INSTANTIATE_TEST_SUITE_P(PaperLayouts, ResidentCutLayout, ::testing::ValuesIn(CellLayouts()), LayoutTestName);

}  // namespace

}  // namespace paper_edgecut_test
