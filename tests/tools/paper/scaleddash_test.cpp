// Dashed lines on pages the layout scales (16 a sheet, a quarter of their
// size) print with the dashes of the scaled page, in PCL XL, PCL 5e and
// PostScript: the sheets printed through the driver host with the layout
// the Finishing tab stores, rendered by the interpreters. The engine
// stand-in strokes styled lines solid, so the dashes are counted against
// the line's own pattern: as many on the sheet as on the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/engdraw.h"
#include "settings/attrids.h"
#include "settings/valueattribute.h"
#include "tests/fixtures/chosensettings.h"
#include "tests/fixtures/paperpicture.h"
#include "tests/fixtures/pclpairjob.h"
#include "tests/fixtures/sheetpicture.h"
#include "tests/tools/paper/languagejob.h"
#include "tools/driverhost.h"

namespace scaleddash_test {
namespace {

namespace dh = driverhost;
using papertest::PaperPicture;

constexpr int kDpi = 300;
constexpr int16_t kPerSheet = 16;

// Page 1: a long dashed line, dashes and gaps of 120 dots (30 on the
// sheet): 4200 dots long, 18 dashes.
constexpr int32_t kLineLength = 4200;
constexpr int32_t kDash = 120;
constexpr int kDashes = (kLineLength + 2 * kDash - 1) / (2 * kDash);

void DashedPage(dh::PrinterSession& s) {
  PATHOBJ* line = dh::PathOf({POINTL{300, 1000}, POINTL{300 + kLineLength, 1000}}, false, false);
  dh::Line dashes(12, {kDash, kDash});
  EXPECT_EQ(s.StrokePath(line, nullptr, 0, &dashes.attrs, dh::kMixCopyPen), 1);
  EngDeletePath(line);
}

// The most dark runs of at least two pixels any row of the part holds.
int MostRuns(const PaperPicture& p, const sheettest::Cell& cell) {
  const sheettest::CellPixels box = sheettest::PixelsOf(cell, p.dpi, 0);
  int most = 0;
  for (int y = box.top; y < box.bottom; ++y) {
    int runs = 0, length = 0;
    for (int x = box.left; x <= box.right; ++x) {
      if (x < box.right && p.At(x, y) < 128) {
        ++length;
        continue;
      }
      runs += length >= 2 ? 1 : 0;
      length = 0;
    }
    most = std::max(most, runs);
  }
  return most;
}

class ScaledDash : public pclpair::PclPairTest {
 protected:
  void SetUp() override { InstallBoth("scaleddash", "Dashes"); }

  std::vector<uint8_t> SixteenUp(const char* printer) {
    return chosensettings::WithChoices(printer, dh::MakeDevmode(printer, {}), [](GAttributeComposite* settings) {
      auto* pages = dynamic_cast<GValueAttribute*>(settings->FindById(AttributeId::NupPages));
      if (pages != nullptr) pages->SetValue(kPerSheet);
      return pages != nullptr;
    });
  }
};

// 16 a sheet: the first cell's line holds its 18 dashes, 30 dots long
// (full-size dashes would be 5, 120 dots long).
TEST_F(ScaledDash, SixteenASheetInEveryLanguage) {
  const bool postscript = InstallPostScript("Dashes");
  const sheettest::Grid grid =
      sheettest::ChooseGrid(kPerSheet, 0, sheettest::FromGdi(PaperGdi(1, 1)), sheettest::FromGdi(PaperGdi(1, 2)));
  ASSERT_EQ(grid.cells.size(), static_cast<size_t>(kPerSheet));
  for (const char* printer : {pclpair::kXl, pclpair::kPcl, pclpair::kPs}) {
    if (languagejob::IsPostScript(printer) && !postscript) continue;
    SCOPED_TRACE(printer);
    const std::vector<uint8_t> dm = SixteenUp(printer);
    ASSERT_FALSE(dm.empty());
    const languagejob::Job job =
        languagejob::PrintAndRender(library_, directory_, printer, dm, {DashedPage}, false, kDpi, "scaleddash");
    EXPECT_EQ(job.status, 0);
    EXPECT_EQ(job.complaints, "");
    ASSERT_EQ(job.pages.size(), 1u);
    // Ghostscript gives the sheet as it lies; gpcl6 the portrait paper.
    PaperPicture side = sheettest::Upright(job.pages[0], grid.turn);
    if ((side.width > side.height) != (grid.turn == 90)) side = papertest::Turned(job.pages[0], true);
    EXPECT_NEAR(MostRuns(side, grid.cells[0]), kDashes, 1) << "dashes across the first cell";
  }
}

}  // namespace
}  // namespace scaleddash_test
