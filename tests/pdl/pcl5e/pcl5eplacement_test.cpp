// Where the marks of a page with a page transform land on the paper. The
// transform is the one the n-up filter makes to fit a page into a cell of
// the sheet, turned by 0, 90, 180 or 270 degrees; the same transform places
// a point p of the page at t + R(s p) in PCL XL (page origin, rotation
// counter-clockwise on the sheet, scale). The PCL 5e stream is read back by
// a small model of how a printer places what the generator uses: the print
// direction turning the PCL cursor's axes about the logical page, and the
// GL/2 picture frame with its scaling and rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "filters/nupfilter.h"
#include "fonts/textgraphic.h"
#include "pipeline/brush.h"
#include "pipeline/paint.h"
#include "pipeline/shapegraphic.h"
#include "pipeline/transform.h"
#include "tests/fixtures/pcl5placement.h"
#include "tests/fixtures/standinfont.h"
#include "tests/pdl/pcl5e/pcl5echain.h"

namespace pcl5test {
namespace pcl5eplacement_test {
namespace {

// The paper of the chain's A4 page at 600 dpi.
constexpr double kResolution = 600;
constexpr double kPaperWidth = 4960;
constexpr double kPaperHeight = 7016;

// A point of the page where the transform puts it on the paper.
PaperPoint Placed(const GTransformAttribute& t, double x, double y) {
  const double sx = static_cast<double>(t.GetScale().first);
  const double sy = static_cast<double>(t.GetScale().second);
  const double px = x * sx;
  const double py = y * sy;
  double rx = px;
  double ry = py;
  switch (t.GetNormalizedRotation()) {
    case 90: rx = py, ry = -px; break;
    case 180: rx = -px, ry = -py; break;
    case 270: rx = -py, ry = px; break;
    default: break;
  }
  return {t.GetOffset().first + rx, t.GetOffset().second + ry};
}

standin::Font* MarkFont() {
  auto* font = standin::NewFont(standin::Description("Mark", 40, 4, 0, 255), 1);
  font->Own().rasterise = [](uint16_t, int16_t, standin::Bitmap& b) {
    b.box[0] = 0, b.box[1] = 8, b.box[2] = 8, b.box[3] = 8;
    b.bits.assign(32, 0xFF);
    return true;
  };
  return font;
}

using Pcl5ePlacement = Pcl5eChain;

// A page fitted into the right half of a landscape-turned cell at each of
// the four angles: a filled rectangle at (600, 600) of the page and a
// character placed there land where the transform puts (600, 600), and a
// character near the page's far corner where it puts that corner.
TEST_F(Pcl5ePlacement, TurnedPagesLandWhereTheTransformPutsThem) {
  for (int32_t angle : {0, 90, 180, 270}) {
    GNupPlacement cell;
    cell.x = 2500, cell.y = 300, cell.width = 2300, cell.height = 3200;
    GNupPlacement page;
    page.x = 100, page.y = 100, page.width = 4960, page.height = 7016;
    page.relativeRotation = angle;
    const GTransformAttribute transform = cell.FitTransform(page);
    ASSERT_EQ(transform.GetNormalizedRotation(), angle);

    GCountedPtr font(MarkFont());
    const uint16_t code = 'M';
    const GPoint at{600, 600};
    const GPoint corner{4500, 6500};
    GCountedPtr text(new GTextStringGraphic(font.As<GFont>(), &code, true, 4, &at, 0, 1, 0));
    GCountedPtr far(new GTextStringGraphic(font.As<GFont>(), &code, true, 4, &corner, 0, 1, 0));
    NewPrinter();
    Install();
    ASSERT_EQ(Start(), 0);
    GPageStart* start = NewPage(A4());
    start->GetAttributes()->Add(new GTransformAttribute(transform));
    ASSERT_EQ(ErrorCode(Send(start)), 0);
    GTransformAttribute sent(transform);
    EXPECT_EQ(Generator().SetTransform(sent), 0);
    GBrush brush(new GColorPaint(new GRGBColor(0, 0, 0)), 0);
    EXPECT_EQ(Generator().SetBrush(brush), 0);
    GRectangleGraphic mark(GRect{600, 600, 700, 700}, nullptr, 0);
    EXPECT_EQ(Generator().DrawRectangle(mark), 0);
    EXPECT_EQ(Generator().DrawTextString(*text.As<GTextStringGraphic>()), 0);
    EXPECT_EQ(Generator().DrawTextString(*far.As<GTextStringGraphic>()), 0);
    ASSERT_EQ(EndPage(), 0);
    ASSERT_EQ(End(), 0);

    const Pcl5Parse p = ParsePcl5(Out());
    ASSERT_TRUE(p.Ok()) << p.ErrorText();
    Pcl5PlacementModel model(kResolution, kPaperWidth, kPaperHeight);
    model.Read(p);
    const PaperPoint want = Placed(transform, 600, 600);
    ASSERT_FALSE(model.penUps.empty()) << angle;
    EXPECT_NEAR(model.penUps.back().x, want.x, 2) << angle;
    EXPECT_NEAR(model.penUps.back().y, want.y, 2) << angle;
    // Both characters lie inside the page, so inside the cell: both print.
    ASSERT_EQ(model.characters.size(), 2u) << angle;
    EXPECT_NEAR(model.characters[0].x, want.x, 2) << angle;
    EXPECT_NEAR(model.characters[0].y, want.y, 2) << angle;
    const PaperPoint wantFar = Placed(transform, corner.x, corner.y);
    EXPECT_NEAR(model.characters[1].x, wantFar.x, 2) << angle;
    EXPECT_NEAR(model.characters[1].y, wantFar.y, 2) << angle;
  }
}

}  // namespace
}  // namespace pcl5eplacement_test
}  // namespace pcl5test
