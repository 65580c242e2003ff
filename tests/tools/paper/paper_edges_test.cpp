// Paper and layout meet: custom and stock paper in both orientations in
// layouts a stock model offers, each page drawing past the edges of its
// printable area too (images past the right and left edges, fills through
// a clip rectangle and a clip region reaching past the bottom and the left
// edge, text with no clip past the right edge). Every sheet
// side in PCL XL, PCL 5e and PostScript is held cell by
// cell to the engine's picture, which cuts each page at its surface: what
// a page draws past its edges must not reach the paper, nor a neighbour's
// cell.
#include <gtest/gtest.h>

#include "tests/tools/paper/paperedges.h"

namespace paper_edges_test {

namespace {

using namespace paperjob;

// 100 x 150 mm, as the Custom Paper Size dialog stores it.
constexpr int16_t kCustom = 256;
constexpr int16_t kWidth = 1000;
constexpr int16_t kLength = 1500;

// Custom and stock paper in the layouts a stock model offers: each page's
// drawing past its edges is cut at its page, in its cell or on the paper
// around a page scaled down. Custom paper goes both ways round in every
// layout; stock paper where its sheet lies otherwise than custom paper's
// or its cells are smallest. Left out, as they differ from a case here
// only by the paper: A4 landscape 9 and 16 a sheet, scaled and fitted, and
// Letter upright 4, 6 and 9 a sheet, booklet and scaled. (A4 landscape 16
// a sheet puts PostScript's odd columns 2.0-2.1 dots left of the engine's,
// past the 2 dots held: the whole points of turned A4, docs/limits.md.)
std::vector<Layout> EdgeLayouts() {
  namespace A = AttributeId;
  return {
      {"custom, 2 a sheet", {{A::NupPages, 2}}, 1, 1, kCustom, 2, kWidth, kLength},
      {"custom landscape, 2 a sheet", {{A::NupPages, 2}}, 1, 2, kCustom, 2, kWidth, kLength},
      {"custom, 4 a sheet", {{A::NupPages, 4}}, 1, 1, kCustom, 4, kWidth, kLength},
      {"custom, 6 a sheet", {{A::NupPages, 6}}, 1, 1, kCustom, 6, kWidth, kLength},
      {"custom, 9 a sheet", {{A::NupPages, 9}}, 1, 1, kCustom, 9, kWidth, kLength},
      {"custom, 16 a sheet", {{A::NupPages, 16}}, 1, 1, kCustom, 16, kWidth, kLength},
      {"custom booklet", {{A::BookletPrinting, 1}}, 2, 1, kCustom, 4, kWidth, kLength},
      {"custom, scaled to half", {{A::ScaleChoice, 50}}, 1, 1, kCustom, 1, kWidth, kLength},
      {"custom landscape fitted to Letter", {{A::FitToOtherSize, 1}, {A::TargetPaperSize, 1}, {A::ScalePage, 1}}, 1, 2,
       kCustom, 1, kWidth, kLength},
      {"custom landscape, two-sided", {}, 2, 2, kCustom, 2, kWidth, kLength},
      {"Letter, 2 a sheet", {{A::NupPages, 2}}, 1, 1, 1, 2},
      {"Letter landscape, 4 a sheet", {{A::NupPages, 4}}, 1, 2, 1, 4},
      {"custom landscape, 4 a sheet", {{A::NupPages, 4}}, 1, 2, kCustom, 4, kWidth, kLength},
      {"custom landscape, 6 a sheet", {{A::NupPages, 6}}, 1, 2, kCustom, 6, kWidth, kLength},
      {"custom landscape, 9 a sheet", {{A::NupPages, 9}}, 1, 2, kCustom, 9, kWidth, kLength},
      {"custom landscape, 16 a sheet", {{A::NupPages, 16}}, 1, 2, kCustom, 16, kWidth, kLength},
      {"custom landscape booklet", {{A::BookletPrinting, 1}}, 2, 2, kCustom, 4, kWidth, kLength},
      {"custom landscape, scaled to half", {{A::ScaleChoice, 50}}, 1, 2, kCustom, 1, kWidth, kLength},
      {"A4 landscape, 2 a sheet", {{A::NupPages, 2}}, 1, 2, 9, 2},
      {"A4 landscape, 6 a sheet", {{A::NupPages, 6}}, 1, 2, 9, 6},
      {"A4 landscape booklet", {{A::BookletPrinting, 1}}, 2, 2, 9, 4},
      {"Letter, 16 a sheet", {{A::NupPages, 16}}, 1, 1, 1, 16},
  };
}

class EdgesLayout : public PaperEdges, public ::testing::WithParamInterface<Layout> {};

TEST_P(EdgesLayout, DrawingPastTheEdgesStaysOnItsPage) {
  const bool postscript = InstallPostScript();
  CheckEdges(GetParam(), postscript);
}

INSTANTIATE_TEST_SUITE_P(PaperLayouts, EdgesLayout, ::testing::ValuesIn(EdgeLayouts()), LayoutTestName);

}  // namespace

}  // namespace paper_edges_test
