// The reducing filter in the sample model's chain: rectangle fills of one
// page, read back as the rectangles the generator draws (bounding boxes in
// order).
#include "filters/reducingfilter.h"
#include "pipeline/brush.h"
#include "pipeline/clip.h"
#include "pipeline/commandcomposite.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/paint.h"
#include "pipeline/pen.h"
#include "tests/filters/nup/layout_fixture.h"

namespace layouttest {
namespace {

constexpr uint16_t kPatCopy = 0xF0;
constexpr uint16_t kPatInvert = 0x5A;

struct Fill {
  GRect rect;
  uint8_t grey;  // colour (grey, grey, grey)
  uint16_t rop = kPatCopy;
  GClip* clip = nullptr;  // null: the page
  bool pen = false;
};

GGraphicBundle* BundleOf(const Fill& f) {
  auto* bundle = new GGraphicBundle();
  bundle->Add(f.clip != nullptr ? f.clip : static_cast<GClip*>(new GClipToPage(GGraphicBundle::kClipId)));
  if (f.pen) {
    bundle->Add(new GPen(3, new GColorPaint(new GRGBColor(0, 0, 0)), GGraphicBundle::kPenId));
  } else {
    bundle->Add(new GNoPen(GGraphicBundle::kPenId));
  }
  bundle->Add(new GBrush(new GColorPaint(new GRGBColor(f.grey, f.grey, f.grey)), GGraphicBundle::kBrushId));
  bundle->Add(new GRasterOperation(f.rop, GRasterOperation::kTernary, GGraphicBundle::kRasterOperationId));
  return bundle;
}

class ReducingTest : public LayoutTest {
 protected:
  // One page of fills; answers the boxes of the rectangles drawn.
  std::vector<std::vector<double>> Draw(const std::vector<Fill>& fills) {
    TestProducer& p = *producer_;
    p.OpenDocument(u"Fills");
    EXPECT_EQ(p.StartPage(), 0);
    for (const Fill& f : fills) EXPECT_EQ(p.Submit(new GRectangleGraphic(f.rect, BundleOf(f), 0)), 0);
    EXPECT_EQ(p.EndPage(), 0);
    EXPECT_EQ(p.EndDocument(), 0);
    std::vector<std::vector<double>> boxes;
    Job job = Split(Output().bytes);
    EXPECT_TRUE(job.xl.ok) << job.xl.error;
    for (const xltest::XLOperation& op : job.xl.operations)
      if (op.code == 0xA0 || op.code == 0xA1)
        if (const auto* box = op.Find(0x42)) boxes.push_back(box->value.numbers);
    return boxes;
  }
};

using Boxes = std::vector<std::vector<double>>;

TEST_F(ReducingTest, SecondEqualCopyHidesTheFirst) {
  EXPECT_EQ(Draw({{{0, 0, 100, 100}, 0}, {{0, 0, 100, 100}, 0}}), (Boxes{{0, 0, 100, 100}}));
}

// White over a part of black: the black one's uncovered strip, then the white.
TEST_F(ReducingTest, CopyCoversPartOfAnother) {
  EXPECT_EQ(Draw({{{0, 0, 100, 100}, 0}, {{50, 0, 150, 100}, 255}}), (Boxes{{0, 0, 50, 100}, {50, 0, 150, 100}}));
}

TEST_F(ReducingTest, EqualXorFillsCancel) {
  EXPECT_EQ(Draw({{{0, 0, 100, 100}, 128, kPatInvert}, {{0, 0, 100, 100}, 128, kPatInvert}}), Boxes{});
}

// XOR of colour c over a black copy: a plain copy of c.
TEST_F(ReducingTest, XorOverBlackBecomesACopy) {
  EXPECT_EQ(Draw({{{0, 0, 100, 100}, 0}, {{0, 0, 100, 100}, 128, kPatInvert}}), (Boxes{{0, 0, 100, 100}}));
}

// Touching rectangles stay separate and whole.
TEST_F(ReducingTest, TouchingRectanglesStayWhole) {
  EXPECT_EQ(Draw({{{0, 0, 100, 100}, 0}, {{99, 0, 200, 100}, 255}}), (Boxes{{0, 0, 100, 100}, {99, 0, 200, 100}}));
}

// A visible pen does not qualify: what was collected goes first, then it.
TEST_F(ReducingTest, PenFlushesFirst) {
  EXPECT_EQ(Draw({{{0, 0, 100, 100}, 0}, {{0, 0, 100, 100}, 255, kPatCopy, nullptr, true}}),
            (Boxes{{0, 0, 100, 100}, {0, 0, 100, 100}}));
}

// An exterior clip paints outside its rectangle: never merged, never hides.
TEST_F(ReducingTest, ExteriorClipIsPassedOn) {
  auto* exterior = new GClipToSingleRectangle(GRect{0, 0, 50, 50}, GClip::kNonZeroWinding, GClip::kExterior,
                                              GGraphicBundle::kClipId);
  EXPECT_EQ(Draw({{{0, 0, 100, 100}, 0}, {{0, 0, 100, 100}, 255, kPatCopy, exterior}}),
            (Boxes{{0, 0, 100, 100}, {0, 0, 100, 100}}));
}

// A rectangle wholly outside its clip paints nothing; the earlier fill stays.
TEST_F(ReducingTest, RectangleOutsideItsClipHidesNothing) {
  auto* clip = new GClipToSingleRectangle(GRect{500, 500, 600, 600}, GClip::kNonZeroWinding, GClip::kInterior,
                                          GGraphicBundle::kClipId);
  const Boxes boxes = Draw({{{0, 0, 100, 100}, 0}, {{0, 0, 100, 100}, 255, kPatCopy, clip}});
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], (std::vector<double>{0, 0, 100, 100}));
}

// The 1001st rectangle in a row: the 1000 collected are flushed with it.
TEST(ReducingFilter, PieceLimitKeepsTheRectangleWhole) {
  GReducingFilter filter;
  std::vector<GCountedRef> answers;
  for (int i = 0; i < 1000; ++i) {
    GCountedRef rect(new GRectangleGraphic(GRect{static_cast<int16_t>(i * 10), 0, static_cast<int16_t>(i * 10 + 5), 5},
                                           BundleOf({{0, 0, 0, 0}, 0}), 0));
    answers.emplace_back(filter.Process(rect.As<GCommand>()));
    ASSERT_EQ(answers.back()->isA(), GNoCommand::kClassId);
  }
  EXPECT_EQ(filter.Collected(), 1000u);
  GCountedRef last(new GRectangleGraphic(GRect{0, 10, 5, 15}, BundleOf({{0, 0, 0, 0}, 0}), 0));
  GCountedRef flushed(filter.Process(last.As<GCommand>()));
  ASSERT_EQ(flushed->isA(), GCommandComposite::kClassId);
  EXPECT_EQ(flushed.As<GCommand>()->Count(), 1001u);
  EXPECT_EQ(filter.Collected(), 0u);
  // The last one went on with all its attributes.
  EXPECT_NE(last.As<GCommand>()->GetAttributes()->FindById(GGraphicBundle::kBrushId), nullptr);
}

TEST(ReducingFilter, SubtractAndOverlap) {
  using R = GReducingFilter::Rect;
  EXPECT_FALSE(GReducingFilter::RectsOverlap(R{0, 0, 10, 10}, R{9, 0, 20, 10}));
  EXPECT_TRUE(GReducingFilter::RectsOverlap(R{0, 0, 10, 10}, R{8, 0, 20, 10}));
  const auto parts = GReducingFilter::SubtractRect(R{0, 0, 100, 100}, R{25, 25, 75, 75});
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ((std::vector<int32_t>{parts[0].left, parts[0].top, parts[0].right, parts[0].bottom}),
            (std::vector<int32_t>{0, 25, 25, 100}));
  EXPECT_EQ((std::vector<int32_t>{parts[1].left, parts[1].top, parts[1].right, parts[1].bottom}),
            (std::vector<int32_t>{75, 25, 100, 100}));
  EXPECT_EQ((std::vector<int32_t>{parts[2].left, parts[2].top, parts[2].right, parts[2].bottom}),
            (std::vector<int32_t>{0, 0, 100, 25}));
  EXPECT_EQ((std::vector<int32_t>{parts[3].left, parts[3].top, parts[3].right, parts[3].bottom}),
            (std::vector<int32_t>{25, 75, 75, 100}));
}

}  // namespace
}  // namespace layouttest
