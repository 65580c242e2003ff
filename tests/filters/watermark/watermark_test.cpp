// The watermark filter in the sample model's chain. The producer itself makes
// no watermark font, so its pages pass unchanged; a producer that draws
// watermarks (a rectangle at (0, 0, 100, 100) here) gets it drawn last on
// every page, or on the first only.
#include "filters/watermarkfilter.h"
#include "pipeline/graphicbundle.h"
#include "settings/stringattribute.h"
#include "tests/filters/nup/layout_fixture.h"

namespace layouttest {
namespace {

std::vector<int> Rgb(const GRGBColor& c) { return {c.GetRed(), c.GetGreen(), c.GetBlue(), c.GetFourth()}; }

class WatermarkProducer : public TestProducer, public GWatermarkGraphicSource {
 public:
  int fonts = 0;
  int released = 0;
  std::u16string text;
  GRGBColor colour;
  void* CreateWatermarkFont(const void* description, int32_t, int32_t) override {
    ++fonts;
    text = static_cast<const WatermarkDescription*>(description)->text;
    return this;
  }
  void ReleaseWatermarkFont(void** font) override {
    ++released;
    *font = nullptr;
  }
  GCommand* MakeWatermarkGraphic(const std::u16string&, void*, int32_t, const GRGBColor& c, GMedia*, int32_t) override {
    colour = c;
    return new GRectangleGraphic(GRect{0, 0, 100, 100}, CurrentBundle(), 0);
  }
};

class WatermarkTest : public LayoutTest {
 protected:
  template <typename Producer>
  Producer* Make() {
    auto p = std::make_unique<Producer>();
    p->SetNames(u"Colour 1", u"ColourLaser 5500 Series", kPort);
    p->printer = SpoolerOpenPrinter(kPrinter);
    if (p->printer == kNoPrinter || GetDriverServer()->LoadModelFile(p.get()) == 0) return nullptr;
    InstallPools(*p);
    if (p->LoadDevMode({}) == 0 || p->CurrentJobSettings() == nullptr) return nullptr;
    p->StartJob();
    auto* raw = p.get();
    producers_.push_back(std::move(p));
    return raw;
  }
  // Selects the watermark "Draft" (red, intensity 128) for every page (mode
  // 0) or the first page (mode 1).
  static void Select(TestProducer& p, int16_t mode) {
    GAttributeComposite* print = p.GetJobSettings();
    if (auto* second = dynamic_cast<GAttributeComposite*>(print->FindById(A::PrintingGroup2))) print = second;
    DeleteIfUnreferenced(print->RemoveById(A::CurrentWatermark));
    auto* selection = new GAttributeComposite(A::CurrentWatermark);
    selection->Insert(Value(mode, A::WatermarkSelectionMode));
    selection->Insert(Value(0, 381));
    selection->Insert(new GStringAttribute("Draft", A::WatermarkSelectedName));
    print->Insert(selection);
    auto* list = dynamic_cast<GAttributeComposite*>(Group(p, A::StorageGroup)->FindById(A::WatermarkList));
    ASSERT_NE(list, nullptr);
    auto* entry = new GAttributeComposite(0);
    entry->Insert(new GStringAttribute("Draft", A::WatermarkEntryName));
    entry->Insert(new GStringAttribute("DRAFT", 385));
    entry->Insert(new GStringAttribute("Arial", A::WatermarkFontName));
    entry->Insert(Value(72, 390));
    entry->Insert(Value(1, 398));
    entry->Insert(Value(128, 403));
    list->Insert(entry);
  }
  // Rectangles per page, and whether the last one is the watermark's.
  std::vector<int> Rects() {
    std::vector<int> rects;
    for (const Sheet& sheet : Sheets()) rects.push_back(sheet.rects);
    return rects;
  }
};

TEST_F(WatermarkTest, EveryPage) {
  WatermarkProducer* p = Make<WatermarkProducer>();
  ASSERT_NE(p, nullptr);
  Select(*p, 0);
  ASSERT_EQ(PrintMarked(*p, 3), 0);
  EXPECT_EQ(Rects(), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(p->fonts, 3);
  EXPECT_EQ(p->released, 3);
  EXPECT_EQ(p->text, u"DRAFT");
  EXPECT_EQ(Rgb(p->colour), Rgb(GRGBColor(255, 128, 128, 255)));
}

TEST_F(WatermarkTest, FirstPageOnly) {
  WatermarkProducer* p = Make<WatermarkProducer>();
  ASSERT_NE(p, nullptr);
  Select(*p, 1);
  ASSERT_EQ(PrintMarked(*p, 3), 0);
  EXPECT_EQ(Rects(), (std::vector<int>{2, 2, 3}));
  EXPECT_EQ(p->fonts, 1);
}

// The producer as it is makes no watermark: the pages pass unchanged.
TEST_F(WatermarkTest, BaseProducerDrawsNone) {
  TestProducer& p = *producer_;
  Select(p, 0);
  ASSERT_EQ(PrintMarked(p, 2), 0);
  EXPECT_EQ(Rects(), (std::vector<int>{1, 2}));
}

// Watermark on a 2-up sheet: each logical page carries its own.
TEST_F(WatermarkTest, EveryLogicalPageWithNup) {
  WatermarkProducer* p = Make<WatermarkProducer>();
  ASSERT_NE(p, nullptr);
  Select(*p, 0);
  SetNup(*p, 2, 0, 0);
  ASSERT_EQ(PrintMarked(*p, 2), 0);
  EXPECT_EQ(Rects(), (std::vector<int>{1 + 1 + 2 + 1}));
}

// A 2-up booklet of three pages (p4 p1 | p2 p3): the document's pages carry
// the watermark, the blank page the booklet adds does not.
TEST_F(WatermarkTest, BookletSheetsCarryIt) {
  WatermarkProducer* p = Make<WatermarkProducer>();
  ASSERT_NE(p, nullptr);
  Select(*p, 0);
  Set(*p, A::PrintingGroup, A::BookletPrinting, 1);
  Set(*p, A::PrintingGroup, A::BookletTargetSize, 1);
  ASSERT_EQ(PrintMarked(*p, 3), 0);
  EXPECT_EQ(Rects(), (std::vector<int>{0 + 1 + 1, 2 + 1 + 3 + 1}));
}

TEST(WatermarkColour, MixTable) {
  GWatermarkFilter filter;
  const struct {
    int16_t r, g, b;
    GRGBColor expected;
  } cases[] = {
      {1, 0, 0, {255, 90, 90}},  {1, 1, 0, {255, 255, 90}}, {0, 1, 0, {90, 255, 90}}, {0, 1, 1, {90, 255, 255}},
      {1, 0, 1, {255, 90, 255}}, {0, 0, 1, {90, 90, 255}},  {0, 0, 0, {90, 90, 90}},   {1, 1, 1, {90, 90, 90}},
  };
  for (const auto& c : cases) EXPECT_EQ(Rgb(filter.MixColor(90, c.r, c.g, c.b)), Rgb(c.expected)) << c.r << c.g << c.b;
  // Intensity 255 is taken as 232.
  EXPECT_EQ(Rgb(filter.MixColor(255, 0, 0, 1)), Rgb(GRGBColor(232, 232, 255)));
}

std::vector<uint8_t> Bits(const GBitmap& bitmap) {
  return std::vector<uint8_t>(bitmap.GetData(), bitmap.GetData() + bitmap.GetDataLength());
}

TEST(ColorPattern, BlackWhiteAndRed) {
  GBitmap black = MakeColorPatternBitmap(GRGBColor(0, 0, 0));
  EXPECT_EQ(black.GetBitsPerPixel(), 1u);
  EXPECT_EQ(black.GetBounds().right, 16);
  EXPECT_EQ(Bits(black), std::vector<uint8_t>(32, 0x00));
  EXPECT_EQ(Rgb(black.GetPalette()->At(0)), Rgb(GRGBColor(0, 0, 0)));
  EXPECT_EQ(Rgb(black.GetPalette()->At(1)), Rgb(GRGBColor(255, 255, 255)));
  // No dither value is 0 or less: white clears nothing.
  EXPECT_EQ(Bits(MakeColorPatternBitmap(GRGBColor(255, 255, 255))), std::vector<uint8_t>(32, 0xFF));
  // t = 127: row 0 (205 255 228 171 54 4 28 82 | 203 255 226 169 52 3 25 81)
  // clears columns 4-7 and 12-15.
  GBitmap red = MakeColorPatternBitmap(GRGBColor(255, 128, 128));
  EXPECT_EQ(Bits(red)[0], 0xF0);
  EXPECT_EQ(Bits(red)[1], 0xF0);
  EXPECT_EQ(Rgb(red.GetPalette()->At(0)), Rgb(GRGBColor(255, 0, 0)));
}

}  // namespace
}  // namespace layouttest
