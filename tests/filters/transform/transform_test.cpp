// The page transform filters through the sample model: letter pages (5100 x
// 6600 at 600 dpi, printable area from (100, 100), 4900 x 6400) scaled,
// fitted to A4 (4960 x 7015, the same margins) or fitted from the emulated
// margins (150) into the printer's own. Expected transforms are worked out
// by hand from the fitting rules.
#include "filters/emulatemarginsfilter.h"
#include "filters/fittosizefilter.h"
#include "filters/scalepagefilter.h"
#include "filters/symetricalduplexfilter.h"
#include "tests/filters/nup/layout_fixture.h"

namespace layouttest {
namespace {

Placed P(double x, double y, double scale, int rects) {
  Placed p;
  p.x = x, p.y = y, p.scale = scale, p.rects = rects;
  return p;
}

using TransformTest = LayoutTest;

struct ScaleCase {
  int16_t percent;
  double scale;
};

class ScalePageTest : public LayoutTest, public ::testing::WithParamInterface<ScaleCase> {};

// The page is scaled about its printable area's origin.
TEST_P(ScalePageTest, ScalesEveryPage) {
  TestProducer& p = *producer_;
  Set(p, A::PrintingGroup, A::ScaleChoice, GetParam().percent);
  ASSERT_EQ(PrintMarked(p, 2), 0);
  // Unscaled pages keep the generator's own placement at the printable origin.
  const double s = GetParam().scale;
  EXPECT_EQ(Pages(), (std::vector<std::vector<Placed>>{{P(100, 100, s, 1)}, {P(100, 100, s, 2)}}));
}

INSTANTIATE_TEST_SUITE_P(Percent, ScalePageTest,
                         ::testing::Values(ScaleCase{50, 0.5}, ScaleCase{100, 1.0}, ScaleCase{200, 2.0},
                                           // From the DEVMODE, bounded to 25..400.
                                           ScaleCase{0, 0.25}, ScaleCase{-40, 0.25}, ScaleCase{1000, 4.0}));

TEST(ScalePageFilter, ChangeFlagsAndScaleQuery) {
  GScalePageFilter filter;
  GCountedRef settings(new GState(kDocumentGroupId));
  settings.As<GState>()->Add(new GValueAttribute(50, A::ScaleChoice));
  EXPECT_EQ(filter.GetScale(settings.As<GState>(), nullptr, 1, 0), (GPeripheral::Scale{0.5f, 0.5f}));
  EXPECT_EQ(filter.GetScale(settings.As<GState>(), nullptr, 1, 3), (GPeripheral::Scale{0.0f, 0.0f}));
  EXPECT_EQ(filter.GetChangeFlags(), 0);
}

struct FitCase {
  int16_t target;
  int16_t scaleFlag;
  Placed page;
};

class FitToSizeTest : public LayoutTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(FitToSizeTest, PlacesThePageOnTheTarget) {
  TestProducer& p = *producer_;
  Set(p, A::PrintingGroup, A::FitToOtherSize, 1);
  Set(p, A::PrintingGroup, A::TargetPaperSize, GetParam().target);
  Set(p, A::PrintingGroup, A::ScalePage, GetParam().scaleFlag);
  ASSERT_EQ(PrintMarked(p, 1), 0);
  EXPECT_EQ(Pages(), (std::vector<std::vector<Placed>>{{GetParam().page}}));
}

INSTANTIATE_TEST_SUITE_P(
    Targets, FitToSizeTest,
    ::testing::Values(
        // Moved by half the size difference (-70, 207): origin (30, 307).
        FitCase{9, 0, P(30, 307, 1.0, 1)},
        // Fitted: s = 4760 / 4900, offset (3, 305), composed with the page's (100, 100).
        FitCase{9, 1, P(100, 402, 4760.0 / 4900.0, 1)},
        // Already on the target: unchanged.
        FitCase{1, 1, P(100, 100, 1.0, 1)}));

// The fitting rule itself: the height limits (A4 page into letter) and the
// width limits; a page without a printable area stays as it is.
TEST(FitPrintableArea, HeightAndWidthLimits) {
  const GMedia letter("Letter", {5100, 6600}, {4900, 6400}, {100, 100}, 0, 1, 600, 600, 259, 1, "", "");
  const GMedia a4("A4", {4960, 7015}, {4760, 6815}, {100, 100}, 0, 9, 600, 600, 259, 9, "", "");
  // Letter into A4: the width limits, s = 4760 / 4900; y = 100 + min(598, 302) - 97.
  GTransformAttribute t = FitPrintableArea(letter, {100, 100}, {4760, 6815}, {4960, 7015});
  EXPECT_EQ(t.GetOffset(), (GTransformAttribute::Offset{3, 305}));
  EXPECT_FLOAT_EQ(t.GetScale().first, 4760.0f / 4900.0f);
  // A4 into letter: the height limits, s = 6400 / 6815; x = 100 + min(4900 - 4470, (5100 - 4658) / 2) - 93.
  t = FitPrintableArea(a4, {100, 100}, {4900, 6400}, {5100, 6600});
  EXPECT_EQ(t.GetOffset(), (GTransformAttribute::Offset{228, 7}));
  EXPECT_FLOAT_EQ(t.GetScale().first, 6400.0f / 6815.0f);
  const GMedia empty("Empty", {5100, 6600}, {0, 0}, {0, 0}, 0, 1, 600, 600, 259, 1, "", "");
  t = FitPrintableArea(empty, {100, 100}, {4900, 6400}, {5100, 6600});
  EXPECT_EQ(t.GetScale(), (GTransformAttribute::Scale{1.0f, 1.0f}));
}

// Margins 100 left and top, 0 right and bottom: scaled by 1 - 100 / 4800
// and centred, leaving 200 on each side.
TEST(SymetricalDuplex, CentresAnOffCentreArea) {
  const GMedia media("Letter", {5100, 6600}, {4800, 6300}, {100, 100}, 0, 1, 600, 600, 259, 1, "", "");
  GTransformAttribute t = GSymetricalDuplexFilter::SymmetricTransform(media, true);
  EXPECT_FLOAT_EQ(t.GetScale().first, 1.0f - 100.0f / 4800.0f);
  EXPECT_EQ(t.GetOffset(), (GTransformAttribute::Offset{103, 118}));
  const GMedia even("Letter", {5100, 6600}, {4900, 6400}, {100, 100}, 0, 1, 600, 600, 259, 1, "", "");
  t = GSymetricalDuplexFilter::SymmetricTransform(even, true);
  EXPECT_EQ(t.GetScale(), (GTransformAttribute::Scale{1.0f, 1.0f}));
  EXPECT_EQ(t.GetOffset(), (GTransformAttribute::Offset{0, 0}));
}

// Symmetric duplex through the chain on the sample model's even margins:
// the pages keep scale 1 and the generator's own placement at the printable origin.
TEST_F(TransformTest, SymmetricDuplexWithEvenMargins) {
  TestProducer& p = *producer_;
  Set(p, A::PrintingGroup, A::Duplex, 2);
  Set(p, A::PrintingGroup, A::AutoDuplexScaling, 0);
  ASSERT_EQ(PrintMarked(p, 2), 0);
  EXPECT_EQ(Pages(), (std::vector<std::vector<Placed>>{{P(100, 100, 1.0, 1)}, {P(100, 100, 1.0, 2)}}));
}

// Emulated margins: the device lays the page out on the emulated pool's
// letter (margins 150: 4800 x 6300 from (150, 150)); the filter fits it into
// the printer's own (margins 100). The height limits: s = 6400 / 6300; the
// centring term min(24, -40) would move the page 40 dots into the left
// margin and is taken as 0: offset (100 - 152, 100 - 152) = (-52, -52),
// composed with the page's (150, 150): (100, 100), the printable area's corner.
TEST_F(TransformTest, EmulatedMarginsFitTheDevicesArea) {
  TestProducer& p = *producer_;
  Set(p, A::PrintingGroup, A::EmulateMargins, 1);
  Set(p, 0, A::EmulateMargins, 1);  // the job's choice of media pool
  ASSERT_EQ(PrintMarked(p, 2), 0);
  const double s = 6400.0 / 6300.0;
  EXPECT_EQ(Pages(), (std::vector<std::vector<Placed>>{{P(100, 100, s, 1)}, {P(100, 100, s, 2)}}));
}

}  // namespace
}  // namespace layouttest
