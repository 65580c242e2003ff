// Colour control through the sample model's chain: the job's grid 295 (the
// enhanced grid, neutral grays and halftone per object kind, one edge control
// and one sRGB choice) reaches every sheet's page start, and the generator
// writes the colour operators from it, each option resolved through the
// model's tables. Also with pages spooled and laid out (n-up, booklet), and
// with the reducing filter rebuilding rectangles.
#include "filters/bookletfilter.h"
#include "filters/nupfilter.h"
#include "filters/reducingfilter.h"
#include "filters/vermarofilter.h"
#include "filters/watermarkfilter.h"
#include "pipeline/peripheralcomposite.h"
#include "settings/vermaro.h"
#include "tests/filters/nup/layout_fixture.h"

namespace layouttest {
namespace {

// The colour operators of one sheet, as the generator wrote them after its
// BeginPage: neutral axis and halftone per kind (text, vector, raster), the
// adaptive halftoning per kind, trapping and the colour treatment.
struct Colour {
  std::vector<double> neutral, halftone, adaptive;
  double trapping = -1, treatment = -1;
  bool operator==(const Colour&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Colour& c) {
  auto list = [&](const std::vector<double>& v) {
    os << "[";
    for (double n : v) os << n << " ";
    os << "]";
  };
  os << "neutral ";
  list(c.neutral);
  os << " halftone ";
  list(c.halftone);
  os << " adaptive ";
  list(c.adaptive);
  return os << " trapping " << c.trapping << " treatment " << c.treatment;
}

std::vector<double> PerKind(const xltest::XLOperation& op) {
  std::vector<double> values;
  for (uint8_t id : {0x1E, 0x1F, 0x20})
    if (const auto* a = op.Find(id)) values.push_back(a->value.numbers.at(0));
  return values;
}

class ColourProductionTest : public LayoutTest {
 protected:
  static GVermaroEnhancedAttribute* Grid(TestProducer& p) {
    return dynamic_cast<GVermaroEnhancedAttribute*>(p.GetJobSettings()->FindById(295));
  }

  std::vector<Colour> SheetColours() {
    Job job = Split(Output().bytes);
    EXPECT_TRUE(job.xl.ok) << job.xl.error << " at " << job.xl.errorOffset;
    std::vector<Colour> sheets;
    for (const xltest::XLOperation& op : job.xl.operations) {
      if (op.code == 0x43) sheets.emplace_back();
      if (sheets.empty()) continue;
      Colour& c = sheets.back();
      if (op.code == 0x7E) c.neutral = PerKind(op);
      if (op.code == 0x6D && op.Find(0x1E) != nullptr) c.halftone = PerKind(op);
      if (op.code == 0x94) c.adaptive = PerKind(op);
      if (op.code == 0x92) c.trapping = op.Find(0x1D)->value.numbers.at(0);
      if (op.code == 0x58) c.treatment = op.Find(0x78)->value.numbers.at(0);
    }
    return sheets;
  }
};

// The model's default grid: neutral grays 70, 70, 71 (black only for text
// and graphics, four colours for photos), halftones 41, 41, 40 (detail,
// detail, smooth), edge control 95 (maximum, so adaptive halftoning is on),
// sRGB 98 (default).
const Colour kDefaults{{0, 0, 1}, {1, 1, 0}, {1, 1, 1}, 2, 0};

TEST_F(ColourProductionTest, TheModelChainCarriesTheFilter) {
  auto* chain = dynamic_cast<GPeripheralComposite*>(producer_->GetModelRoot());
  ASSERT_NE(chain, nullptr);
  // After the filters that draw or rebuild graphics of the logical page,
  // before those that spool and lay out pages.
  GVermaroFilter* filter = nullptr;
  size_t at = 0, reducing = 0, watermark = 0, booklet = 0, nup = 0;
  for (size_t i = 0; i < chain->Children().Size(); ++i) {
    MPersistentComponent* child = chain->Children().At(i);
    if (auto* f = dynamic_cast<GVermaroFilter*>(child)) filter = f, at = i;
    if (dynamic_cast<GReducingFilter*>(child) != nullptr) reducing = i;
    if (dynamic_cast<GWatermarkFilter*>(child) != nullptr) watermark = i;
    if (dynamic_cast<GBookletFilter*>(child) != nullptr) booklet = i;
    if (dynamic_cast<GNupFilter*>(child) != nullptr) nup = i;
  }
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->GetMode(), GVermaroFilter::kEnhanced);
  EXPECT_GT(at, reducing);
  EXPECT_GT(at, watermark);
  EXPECT_LT(at, booklet);
  EXPECT_LT(at, nup);
  ASSERT_NE(Grid(*producer_), nullptr);
}

TEST_F(ColourProductionTest, DefaultChoicesOnEveryPage) {
  ASSERT_EQ(PrintMarked(*producer_, 2), 0);
  EXPECT_EQ(SheetColours(), (std::vector<Colour>{kDefaults, kDefaults}));
}

TEST_F(ColourProductionTest, ChosenValuesReachTheGenerator) {
  GVermaroEnhancedAttribute* grid = Grid(*producer_);
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->SetSetting(0, 0, 71), 1);  // text: four-colour grays
  ASSERT_EQ(grid->SetSetting(1, 1, 42), 1);  // graphics: basic halftone
  ASSERT_EQ(grid->SetSetting(2, 0, 70), 1);  // photos: black-only grays
  ASSERT_EQ(grid->SetSetting(3, 2, 93), 1);  // edge control off
  ASSERT_EQ(grid->SetSetting(3, 3, 100), 1);  // extended sRGB
  ASSERT_EQ(PrintMarked(*producer_, 1), 0);
  EXPECT_EQ(SheetColours(), (std::vector<Colour>{Colour{{1, 0, 0}, {1, 2, 0}, {0, 0, 0}, 0, 2}}));
}

// Laid-out sheets keep the choices of their pages: two-up sheets and a
// booklet's spooled pages.
TEST_F(ColourProductionTest, SheetsOfLaidOutPagesCarryTheChoices) {
  ASSERT_EQ(Grid(*producer_)->SetSetting(3, 2, 94), 1);  // edge control light
  Colour light = kDefaults;
  light.trapping = 1;
  SetNup(*producer_, 2, 0, 0);
  ASSERT_EQ(PrintMarked(*producer_, 3), 0);
  EXPECT_EQ(SheetColours(), (std::vector<Colour>{light, light}));

  Output().bytes.clear();
  TestProducer* q = MakeProducer();
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(Grid(*q)->SetSetting(3, 2, 94), 1);
  Set(*q, A::PrintingGroup, A::BookletPrinting, 1);
  Set(*q, A::PrintingGroup, A::BookletTargetSize, 1);
  ASSERT_EQ(PrintMarked(*q, 4), 0);
  EXPECT_EQ(SheetColours(), (std::vector<Colour>{light, light}));
}

}  // namespace
}  // namespace layouttest
