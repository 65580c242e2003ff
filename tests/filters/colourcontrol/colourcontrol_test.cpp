// The colour-control filter with the sample model's producer as its job:
// the grid 295 of the document settings becomes attributes of the page
// starts (modes 3 and 4) or of every drawing command (mode 1); the page
// start's grid is what the generator writes its colour treatment from.
#include "filters/vermarofilter.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/shapegraphic.h"
#include "settings/colorcontrol.h"
#include "settings/vermaro.h"
#include "tests/pipeline/producer/producer_fixture.h"

namespace producertest {
namespace {

class CachedProducer : public TestProducer {
 public:
  int16_t cached = 1;
  int16_t GetCachedValue() override { return cached; }
};

class ColourControlTest : public ProducerTest {
 protected:
  void SetUp() override {
    ProducerTest::SetUp();
    job_ = std::make_unique<CachedProducer>();
  }
  // A document start whose settings hold `grid` (or none).
  GCountedRef DocumentStart(GAttribute* grid) {
    auto* settings = new GState(kDocumentGroupId);
    if (grid != nullptr) settings->Add(grid);
    return GCountedRef(new GDocumentStart(u"Colour", "", u"USB001", job_.get(), settings, 0));
  }
  GCountedRef PageStart() { return GCountedRef(new GPageStart(new GState(kPageGroupId), 0)); }
  static GCommand* Run(GVermaroFilter& filter, GCountedRef& command) {
    GCommand* result = filter.Process(command.As<GCommand>());
    return result;
  }
  std::unique_ptr<CachedProducer> job_;
};

TEST_F(ColourControlTest, EnhancedGridOnEveryPageStart) {
  GVermaroFilter filter(GVermaroFilter::kEnhanced);
  GCountedRef start = DocumentStart(new GVermaroEnhancedAttribute(295, 1, 2, 3, 4, 5, 6, 7, 8));
  Run(filter, start);
  for (int page = 0; page < 2; ++page) {
    GCountedRef pageStart = PageStart();
    Run(filter, pageStart);
    auto* grid = dynamic_cast<GVermaroEnhancedAttribute*>(pageStart.As<GCommand>()->GetAttributes()->FindById(295));
    ASSERT_NE(grid, nullptr);
    const GVermaroEnhancedAttribute expected(295, 1, 2, 3, 4, 5, 6, 7, 8);
    EXPECT_TRUE(grid->IsDeepEqual(&expected));
  }
  // Drawing commands pass untouched.
  GCountedRef rect(new GRectangleGraphic(GRect{0, 0, 5, 5}, new GGraphicBundle, 0));
  Run(filter, rect);
  EXPECT_EQ(rect.As<GCommand>()->GetAttributes()->Children().Size(), 0u);
}

TEST_F(ColourControlTest, Ver2GridKeepsThePerKindColours) {
  GVermaroFilter filter(GVermaroFilter::kEnhancedVer2);
  auto* grid = new GVermaroEnhancedAttributeVer2(295, 1, 2, 31, 3, 4, 32, 5, 6, 33, 7);
  GCountedRef start = DocumentStart(grid);
  Run(filter, start);
  GCountedRef pageStart = PageStart();
  Run(filter, pageStart);
  auto* attached = dynamic_cast<GVermaroAttribute*>(pageStart.As<GCommand>()->GetAttributes()->FindById(295));
  ASSERT_NE(attached, nullptr);
  EXPECT_EQ(attached->isA(), GVermaroEnhancedAttributeVer2::kClassId);
  for (int16_t row = 0; row < 3; ++row) {
    uint8_t value = 0;
    attached->GetSetting(row, 3, &value);
    EXPECT_EQ(value, 31 + row);
  }
}

// Mode 1: a halftone and a colour map per drawing command, from the row of
// its kind; a halftone the command already carries stays.
TEST_F(ColourControlTest, PerObjectControls) {
  GVermaroFilter filter(GVermaroFilter::kPerObject);
  // Colour map, halftone for text, graphics, photo.
  GCountedRef start = DocumentStart(new GVermaroAttribute(295, 11, 12, 21, 22, 31, 32));
  Run(filter, start);
  GCountedRef rect(new GRectangleGraphic(GRect{0, 0, 5, 5}, new GGraphicBundle, 0));
  Run(filter, rect);
  GState* group = rect.As<GCommand>()->GetAttributes();
  auto* halftone = dynamic_cast<GColorControl*>(group->FindByClassId(GHalftone::kStoredClassId));
  auto* map = dynamic_cast<GColorControl*>(group->FindByClassId(GColorMap::kClassId));
  ASSERT_NE(halftone, nullptr);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(halftone->GetValue(), 22);
  EXPECT_EQ(map->GetValue(), 21);

  auto* bundle = new GGraphicBundle;
  bundle->Add(new GHalftone(99, 0));
  GCountedRef second(new GRectangleGraphic(GRect{0, 0, 5, 5}, bundle, 0));
  Run(filter, second);
  group = second.As<GCommand>()->GetAttributes();
  EXPECT_EQ(dynamic_cast<GColorControl*>(group->FindByClassId(GHalftone::kStoredClassId))->GetValue(), 99);
  EXPECT_NE(group->FindByClassId(GColorMap::kClassId), nullptr);
}

// A model that does not let the filter read the grid: every value is "not
// supplied", never left undefined.
TEST_F(ColourControlTest, UnreadValuesAreNotSupplied) {
  job_->cached = 2;
  GVermaroFilter filter(GVermaroFilter::kPerObject);
  GCountedRef start = DocumentStart(new GVermaroAttribute(295, 11, 12, 21, 22, 31, 32));
  Run(filter, start);
  GCountedRef rect(new GRectangleGraphic(GRect{0, 0, 5, 5}, new GGraphicBundle, 0));
  Run(filter, rect);
  GState* group = rect.As<GCommand>()->GetAttributes();
  EXPECT_EQ(dynamic_cast<GColorControl*>(group->FindByClassId(GHalftone::kStoredClassId))->GetValue(), -1);
  EXPECT_EQ(dynamic_cast<GColorControl*>(group->FindByClassId(GColorMap::kClassId))->GetValue(), -1);
}

TEST_F(ColourControlTest, ModeZeroDeactivates) {
  GVermaroFilter filter(GVermaroFilter::kOff);
  GCountedRef start = DocumentStart(nullptr);
  Run(filter, start);
  EXPECT_FALSE(filter.IsActive());
}

}  // namespace
}  // namespace producertest
