// Booklets through the sample model: pages are spooled, padded to a multiple
// of four with blank pages, put into sheet order and laid out two per sheet
// side on the turned letter sheet (cells at x 164 and 3375, y 554, scale
// 3181 / 5100, as for 2-up). Page i carries i rectangles; blank pages none.
#include "filters/bookletfilter.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include "pipeline/transform.h"
#include "tests/filters/nup/layout_fixture.h"
#include "tools/demoimages.h"

namespace layouttest {
namespace {

constexpr double kScale = 3181.0 / 5100.0;

class BookletTest : public LayoutTest {
 protected:
  void Booklet(TestProducer& p, int16_t binding, int16_t sheetOrder) {
    Set(p, A::PrintingGroup, A::BookletPrinting, binding);
    Set(p, A::PrintingGroup, A::BookletTargetSize, 1);  // letter
    Set(p, A::PrintingGroup, 288, sheetOrder);
  }
  // Per sheet side: the rectangles of the left and the right cell.
  std::vector<std::pair<int, int>> Sides() {
    std::vector<std::pair<int, int>> sides;
    for (const Sheet& sheet : Sheets()) {
      std::vector<Placed> cells;
      for (const Placed& placed : sheet.placed)
        if (placed.scale < 0.99) cells.push_back(placed);
      EXPECT_EQ(cells.size(), 2u);
      if (cells.size() != 2) continue;
      EXPECT_EQ(cells[0], (Placed{164, 554, 0, kScale, cells[0].rects, {}}));
      EXPECT_EQ(cells[1], (Placed{3375, 554, 0, kScale, cells[1].rects, {}}));
      EXPECT_EQ(sheet.orientation, 1);
      sides.emplace_back(cells[0].rects, cells[1].rects);
    }
    return sides;
  }
};

using SideList = std::vector<std::pair<int, int>>;

TEST(BookletOrder, SheetOrderForBindingAndDirection) {
  using V = std::vector<uint32_t>;
  EXPECT_EQ(GBookletFilter::SheetOrder(8, 1, 0), (V{8, 1, 2, 7, 6, 3, 4, 5}));
  EXPECT_EQ(GBookletFilter::SheetOrder(8, 2, 0), (V{1, 8, 7, 2, 3, 6, 5, 4}));
  EXPECT_EQ(GBookletFilter::SheetOrder(8, 1, 1), (V{6, 3, 4, 5, 8, 1, 2, 7}));
  EXPECT_EQ(GBookletFilter::SheetOrder(4, 1, 0), (V{4, 1, 2, 3}));
}

struct Case {
  int pages;
  int16_t binding;
  int16_t sheetOrder;
  SideList sides;
};

class BookletImpositionTest : public BookletTest, public ::testing::WithParamInterface<Case> {};

TEST_P(BookletImpositionTest, SheetsHoldTheirPages) {
  const Case& c = GetParam();
  TestProducer& p = *producer_;
  Booklet(p, c.binding, c.sheetOrder);
  ASSERT_EQ(PrintMarked(p, c.pages), 0);
  EXPECT_EQ(Sides(), c.sides);
}

INSTANTIATE_TEST_SUITE_P(
    FiveToEight, BookletImpositionTest,
    ::testing::Values(
        // 5 pages and three blank ones: p8 p1 | p2 p7 | p6 p3 | p4 p5.
        Case{5, 1, 0, {{0, 1}, {2, 0}, {0, 3}, {4, 5}}},
        Case{6, 1, 0, {{0, 1}, {2, 0}, {6, 3}, {4, 5}}},
        Case{7, 1, 0, {{0, 1}, {2, 7}, {6, 3}, {4, 5}}},
        Case{8, 1, 0, {{8, 1}, {2, 7}, {6, 3}, {4, 5}}},
        // Bound on the other side: p1 p8 | p7 p2 | p3 p6 | p5 p4.
        Case{5, 2, 0, {{1, 0}, {0, 2}, {3, 0}, {5, 4}}},
        Case{8, 2, 0, {{1, 8}, {7, 2}, {3, 6}, {5, 4}}},
        // Innermost sheet first.
        Case{8, 1, 1, {{6, 3}, {4, 5}, {8, 1}, {2, 7}}}));

// A short document is one sheet: p4 p1 | p2 p3.
TEST_F(BookletTest, ThreePagesMakeOneSheet) {
  TestProducer& p = *producer_;
  Booklet(p, 1, 0);
  ASSERT_EQ(PrintMarked(p, 3), 0);
  EXPECT_EQ(Sides(), (SideList{{0, 1}, {2, 3}}));
}

// The spool files go with the job.
TEST_F(BookletTest, SpoolFilesAreRemoved) {
  TestProducer& p = *producer_;
  Booklet(p, 1, 0);
  ASSERT_EQ(PrintMarked(p, 5), 0);
  EXPECT_EQ(Sheets().size(), 4u);
  producers_.clear();
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(spool_))
    if (entry.is_regular_file() && entry.path().parent_path().filename().string().starts_with("prnspool-")) ++files;
  EXPECT_EQ(files, 0);
}

// A booklet's page files are written once, while their pages are spooled:
// laying the pages out on the sheets writes none of them again, and each
// sheet side still holds its pages under their cells.
TEST_F(BookletTest, LayoutWritesNoPageFileAgain) {
  TestProducer& p = *producer_;
  Booklet(p, 1, 0);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // Writes to page files since the last call.
  auto pageFileWrites = [watch] {
    int writes = 0;
    alignas(inotify_event) char buffer[16384];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        inotify_event event;
        std::memcpy(&event, buffer + at, sizeof event);
        const std::string name(event.len > 0 ? buffer + at + sizeof event : "");
        if ((event.mask & IN_MODIFY) != 0 && std::string_view(name.c_str()).ends_with(".pg")) ++writes;
        at += static_cast<ssize_t>(sizeof event + event.len);
      }
    }
    return writes;
  };
  Output().Clear();
  p.OpenDocument(u"Once");
  for (int i = 1; i <= 8; ++i) {
    ASSERT_EQ(p.StartPage(), 0);
    if (i == 1) {
      // The job's spool directory is there once its first page starts.
      int watched = 0;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(spool_))
        // The job's own directory, not the user's folder that holds it.
        if (entry.is_directory() && entry.path().filename().string().starts_with("prnspool-") &&
            !entry.path().filename().string().starts_with("prnspool-u"))
          watched += ::inotify_add_watch(watch, entry.path().c_str(), IN_MODIFY) >= 0 ? 1 : 0;
      ASSERT_EQ(watched, 1);
    }
    for (int r = 0; r < i; ++r) {
      const GRect rect{static_cast<int16_t>(10 * r), 10, static_cast<int16_t>(10 * r + 5), 20};
      ASSERT_EQ(p.Submit(new GRectangleGraphic(rect, p.CurrentBundle(), 0)), 0);
    }
    ASSERT_EQ(p.EndPage(), 0);
  }
  EXPECT_GT(pageFileWrites(), 0);
  ASSERT_EQ(p.EndDocument(), 0);
  EXPECT_EQ(pageFileWrites(), 0);
  ::close(watch);
  EXPECT_EQ(Sides(), (SideList{{8, 1}, {2, 7}, {6, 3}, {4, 5}}));
}

// The cover sheet's four pages take the first page's paper source. When the
// second page asked for another one, that is the body's: the first sheet of
// the body (pages 3 and 6) takes it; otherwise the body pages keep theirs.
// Page 1 asks tray 1, pages 3 to 8 tray 3. The sheet fronts start with p8
// (the cover) and p6 (the body's first sheet), the backs with p2 (the
// cover's inside) and p4 (a body page that keeps its tray).
TEST_F(BookletTest, CoverAndFirstBodySheetTakeTheirSources) {
  struct Case {
    int16_t secondPageSource;
    std::vector<int16_t> sideTrays;  // the tray each side's page asked in the end, in print order
  };
  const Case cases[] = {{2, {1, 1, 2, 3}}, {1, {1, 1, 3, 3}}, {3, {1, 1, 3, 3}}};
  // Each side's tray and media source, over all the jobs.
  std::vector<std::pair<int16_t, double>> sides;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secondPageSource);
    TestProducer& p = *MakeProducer();
    Booklet(p, 1, 0);
    GAttributeComposite* print = Group(p, A::PrintingGroup2);
    if (print == nullptr) print = p.GetJobSettings();
    Output().Clear();
    p.OpenDocument(u"Covers");
    for (int16_t page = 1; page <= 8; ++page) {
      Set(print, A::PaperSource, page == 1 ? 1 : page == 2 ? c.secondPageSource : 3);
      ASSERT_EQ(p.StartPage(), 0);
      ASSERT_EQ(p.Submit(new GRectangleGraphic(GRect{10, 10, 20, 20}, p.CurrentBundle(), 0)), 0);
      ASSERT_EQ(p.EndPage(), 0);
    }
    ASSERT_EQ(p.EndDocument(), 0);
    Job job = Split(Output().bytes);
    ASSERT_TRUE(job.xl.ok) << job.xl.error;
    std::vector<double> sources;
    for (const xltest::XLOperation& op : job.xl.operations)
      if (op.code == 0x43) sources.push_back(op.Find(0x26) != nullptr ? op.Find(0x26)->value.numbers.at(0) : -1);
    ASSERT_EQ(sources.size(), 4u);
    for (size_t side = 0; side < sources.size(); ++side) {
      // A back that names no source is on its front's sheet, fed from the front's source.
      const double source = side % 2 == 1 && sources[side] == -1 ? sources[side - 1] : sources[side];
      sides.emplace_back(c.sideTrays[side], source);
    }
  }
  // Sides that asked the same tray print from the same source, others not.
  for (size_t i = 0; i < sides.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      EXPECT_EQ(sides[i].second == sides[j].second, sides[i].first == sides[j].first) << "sides " << j << ", " << i;
}

// Photos large enough to stay unread in their page files while the booklet
// lays them out (more than 256 KB of pixels) land in their cells exactly as
// small images do, also when uncollated copies replay every page.
TEST_F(BookletTest, PhotosLandInTheirCellsAsSmallImagesDo) {
  std::vector<std::vector<Placed>> placed;
  for (int16_t side : {10, 300}) {
    SCOPED_TRACE(side);
    TestProducer& p = side == 10 ? *producer_ : *MakeProducer();
    Booklet(p, 1, 0);
    Set(p, 0, A::Copies, 2);
    Set(p, 0, A::Collate, 0);
    const GBitmap photo = demo::DemoBitmap(24, side, side, std::vector<uint8_t>(size_t{900} * side, 0x5A));
    Output().Clear();
    p.OpenDocument(u"Photos");
    for (int page = 0; page < 4; ++page) {
      ASSERT_EQ(p.StartPage(), 0);
      // Scaled and moved on the page, as a scaling filter leaves a graphic.
      GRasterGraphic* image = demo::DemoImage(photo, GRect{100, 100, 1300, 1000});
      image->GetAttributes()->Add(new GTransformAttribute(0, {37, 41}, {0.75f, 0.75f}));
      ASSERT_EQ(p.Submit(image), 0);
      ASSERT_EQ(p.EndPage(), 0);
    }
    ASSERT_EQ(p.EndDocument(), 0);
    placed.emplace_back();
    for (const Sheet& sheet : Sheets()) placed.back().insert(placed.back().end(), sheet.placed.begin(), sheet.placed.end());
  }
  EXPECT_GE(placed[0].size(), 8u);
  EXPECT_EQ(placed[1], placed[0]);
}

}  // namespace
}  // namespace layouttest
