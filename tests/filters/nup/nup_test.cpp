// N-up through the sample model: A4 portrait pages (600 dpi: 4960 x 7015
// dots, margins of 100 all round) laid out on A4 sheets. Expected cells,
// transforms and orders are worked out by hand from the layout rules.
#include "filters/nupfilter.h"
#include "tests/filters/nup/layout_fixture.h"

namespace layouttest {
namespace {

Placed P(double x, double y, double angle, double scale, int rects) {
  Placed p;
  p.x = x, p.y = y, p.angle = angle, p.scale = scale, p.rects = rects;
  return p;
}

using NupTest = LayoutTest;

// Letter (5100 x 6600) with margins of 100: two pages side by side on the
// turned sheet (the grid closest to the page's shape), scale 3181 / 5100.
TEST_F(NupTest, TwoUpTurnsTheSheet) {
  TestProducer& p = *producer_;
  SetNup(p, 2, 0, 0);
  ASSERT_EQ(PrintMarked(p, 3), 0);
  const double s = 3181.0 / 5100.0;
  std::vector<Sheet> sheets = Sheets();
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(sheets[0].orientation, 1);  // landscape
  EXPECT_EQ(sheets[1].orientation, 1);
  // Each page's transform, then the sheet frame's (origin, scale 1) after it.
  EXPECT_EQ(sheets[0].placed, (std::vector<Placed>{P(164, 554, 0, s, 1), P(100, 100, 0, 1, 0), P(3375, 554, 0, s, 2),
                                                   P(100, 100, 0, 1, 0)}));
  // The last sheet holds one page and is closed at the document end.
  EXPECT_EQ(sheets[1].placed, (std::vector<Placed>{P(164, 554, 0, s, 3), P(100, 100, 0, 1, 0)}));
}

struct OrderCase {
  int16_t pages;
  int16_t order;
  double orientation;
  double scale;
  std::vector<std::pair<double, double>> origins;  // of pages 1..pages
};

class NupOrderTest : public LayoutTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(NupOrderTest, PlacesEveryPageInItsCell) {
  const OrderCase& c = GetParam();
  TestProducer& p = *producer_;
  SetNup(p, c.pages, c.order, 0);
  ASSERT_EQ(PrintMarked(p, c.pages), 0);
  std::vector<Sheet> sheets = Sheets();
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].orientation, c.orientation);
  std::vector<Placed> expected;
  for (size_t i = 0; i < c.origins.size(); ++i)
    expected.push_back(P(c.origins[i].first, c.origins[i].second, 0, c.scale, static_cast<int>(i + 1)));
  EXPECT_EQ(Pages().at(0), expected);
}

// 4-up: a 2 x 2 grid on the upright sheet, cells 2431 x 3181.
const double k4 = 2431.0 / 5100.0;
// 6-up: 2 rows of 3 on the turned sheet, cells 2109 x 2431.
const double k6 = 2431.0 / 6600.0;
// 9-up: 3 x 3 upright, cells 1609 x 2109.
const double k9 = 1609.0 / 5100.0;
// 16-up: 4 x 4 upright, cells 1198 x 1573.
const double k16 = 1198.0 / 5100.0;

INSTANTIATE_TEST_SUITE_P(
    Layouts, NupOrderTest,
    ::testing::Values(
        OrderCase{2, 2, 1, 3181.0 / 5100.0, {{3375, 554}, {164, 554}}},
        OrderCase{4, 0, 0, k4, {{149, 167}, {2610, 167}, {149, 3378}, {2610, 3378}}},
        OrderCase{4, 1, 0, k4, {{149, 167}, {149, 3378}, {2610, 167}, {2610, 3378}}},
        OrderCase{4, 2, 0, k4, {{2610, 167}, {149, 167}, {2610, 3378}, {149, 3378}}},
        OrderCase{4, 3, 0, k4, {{2610, 167}, {2610, 3378}, {149, 167}, {149, 3378}}},
        // An order outside 0..3 acts as order 0.
        OrderCase{4, 7, 0, k4, {{149, 167}, {2610, 167}, {149, 3378}, {2610, 3378}}},
        OrderCase{6, 0, 1, k6, {{254, 138}, {2393, 138}, {4532, 138}, {254, 2599}, {2393, 2599}, {4532, 2599}}},
        OrderCase{6, 1, 1, k6, {{254, 138}, {254, 2599}, {2393, 138}, {2393, 2599}, {4532, 138}, {4532, 2599}}},
        OrderCase{9, 0, 0, k9,
                  {{133, 146}, {1772, 146}, {3411, 146}, {133, 2285}, {1772, 2285}, {3411, 2285}, {133, 4424},
                   {1772, 4424}, {3411, 4424}}},
        OrderCase{16, 0, 0, k16,
                  {{125, 136}, {1353, 136}, {2581, 136}, {3809, 136}, {125, 1739}, {1353, 1739}, {2581, 1739},
                   {3809, 1739}, {125, 3342}, {1353, 3342}, {2581, 3342}, {3809, 3342}, {125, 4945}, {1353, 4945},
                   {2581, 4945}, {3809, 4945}}}));

// Every layout in every order: a full sheet of n pages, each under the
// transform of its cell. The cells' origins are those of the layouts above
// (columns left to right, rows top to bottom); an order only changes which
// page takes which cell: 0 rows left to right, 1 columns top to bottom, 2
// rows right to left, 3 columns right to left.
struct GridCase {
  int16_t pages;
  double orientation;
  double scale;
  std::vector<double> xs, ys;
};

class NupGridTest : public LayoutTest, public ::testing::WithParamInterface<std::tuple<GridCase, int16_t>> {};

TEST_P(NupGridTest, PagesFillTheCellsInOrder) {
  const auto& [grid, order] = GetParam();
  const size_t columns = grid.xs.size(), rows = grid.ys.size();
  std::vector<Placed> expected;
  for (size_t i = 0; i < columns * rows; ++i) {
    const bool byColumns = order == 1 || order == 3;
    size_t column = byColumns ? i / rows : i % columns;
    const size_t row = byColumns ? i % rows : i / columns;
    if (order >= 2) column = columns - 1 - column;
    expected.push_back(P(grid.xs[column], grid.ys[row], 0, grid.scale, static_cast<int>(i + 1)));
  }
  TestProducer& p = *producer_;
  SetNup(p, grid.pages, order, 0);
  ASSERT_EQ(PrintMarked(p, grid.pages), 0);
  std::vector<Sheet> sheets = Sheets();
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].orientation, grid.orientation);
  EXPECT_EQ(Pages().at(0), expected);
}

INSTANTIATE_TEST_SUITE_P(
    EveryLayoutAndOrder, NupGridTest,
    ::testing::Combine(::testing::Values(GridCase{2, 1, 3181.0 / 5100.0, {164, 3375}, {554}},
                                         GridCase{4, 0, k4, {149, 2610}, {167, 3378}},
                                         GridCase{6, 1, k6, {254, 2393, 4532}, {138, 2599}},
                                         GridCase{9, 0, k9, {133, 1772, 3411}, {146, 2285, 4424}},
                                         GridCase{16, 0, k16, {125, 1353, 2581, 3809}, {136, 1739, 3342, 4945}}),
                       ::testing::Values(int16_t{0}, int16_t{1}, int16_t{2}, int16_t{3})));

// Borders in every layout: each page's cell is framed once, under the sheet
// frame's transform, after the page.
class NupBorderTest : public LayoutTest, public ::testing::WithParamInterface<int16_t> {};

TEST_P(NupBorderTest, EveryCellIsFramed) {
  const int16_t n = GetParam();
  TestProducer& p = *producer_;
  SetNup(p, n, 0, 1);
  ASSERT_EQ(PrintMarked(p, n), 0);
  std::vector<Sheet> sheets = Sheets();
  ASSERT_EQ(sheets.size(), 1u);
  const std::vector<Placed>& placed = sheets[0].placed;
  ASSERT_EQ(placed.size(), 2u * n);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(placed[2 * i].rects, i + 1);          // the page
    EXPECT_EQ(placed[2 * i + 1], P(100, 100, 0, 1, 1));  // its frame
  }
  // The rectangles: the pages' 1 + 2 + ... + n, and n frames.
  EXPECT_EQ(sheets[0].rects, n * (n + 1) / 2 + n);
}

INSTANTIATE_TEST_SUITE_P(Layouts, NupBorderTest, ::testing::Values(int16_t{2}, int16_t{4}, int16_t{6}, int16_t{9}, int16_t{16}));

// Borders: after each page a rectangle one unit outside its cell, drawn
// under the sheet frame's transform (the sheet's origin, scale 1).
TEST_F(NupTest, BordersFrameEachCell) {
  TestProducer& p = *producer_;
  SetNup(p, 4, 0, 1);
  ASSERT_EQ(PrintMarked(p, 2), 0);
  std::vector<Sheet> sheets = Sheets();
  ASSERT_EQ(sheets.size(), 1u);
  const std::vector<Placed>& placed = sheets[0].placed;
  ASSERT_EQ(placed.size(), 4u);
  EXPECT_EQ(placed[1], P(100, 100, 0, 1, 1));
  EXPECT_EQ(placed[3], P(100, 100, 0, 1, 1));
  // Cell (102, 102) 2431 x 3181 and cell (2563, 102), less the origin 100.
  EXPECT_EQ(placed[1].boxes, (std::vector<double>{1, 1, 2434, 3184}));
  EXPECT_EQ(placed[3].boxes, (std::vector<double>{2462, 1, 4895, 3184}));
}

// Pages per sheet from the DEVMODE are bounded: 0 prints page by page, a
// huge value is the model's largest layout (16).
TEST_F(NupTest, PagesPerSheetAreBounded) {
  {
    TestProducer& p = *producer_;
    SetNup(p, 0, 0, 0);
    ASSERT_EQ(PrintMarked(p, 3), 0);
    EXPECT_EQ(Sheets().size(), 3u);
  }
  Output().bytes.clear();
  TestProducer* q = MakeProducer();
  ASSERT_NE(q, nullptr);
  SetNup(*q, 1000, 0, 0);
  ASSERT_EQ(PrintMarked(*q, 17), 0);
  std::vector<Sheet> sheets = Sheets();
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(Pages().at(1), (std::vector<Placed>{P(125, 136, 0, k16, 17)}));
}

}  // namespace
}  // namespace layouttest
