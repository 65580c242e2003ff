// Pattern fills through the PCL XL generator: the raster pattern definition
// against golden bytes, its size by hatch, simple and scaling flags, and the
// pen and brush sources that select it.
#include <gtest/gtest.h>

#include <vector>

#include "pipeline/brush.h"
#include "pipeline/paint.h"
#include "pipeline/patternpaint.h"
#include "pipeline/pen.h"
#include "pipeline/shapegraphic.h"
#include "tests/pdl/xlimages/imagechain.h"

namespace {

using namespace imagetest;
using xltest::Hex;

// The kernel host's raster paint as generators see it: a bitmap and two flags.
class PatternPaint : public GPaint, public GPatternSource {
  PRN_DECLARE_COMPONENT(PatternPaint, GPaint, 153)

 public:
  PatternPaint() = default;
  PatternPaint(const GBitmap& bitmap, int32_t hatch, int32_t solid) : bitmap_(bitmap), hatch_(hatch), solid_(solid) {}

  bool IsDeepEqual(const MPersistentComponent* other) const override {
    auto* that = dynamic_cast<const PatternPaint*>(other);
    return that != nullptr && that->bitmap_.IsDeepEqual(&bitmap_) && that->hatch_ == hatch_ && that->solid_ == solid_;
  }
  uint16_t ApplyAsPen(GPaintVisitor& visitor) override { return GPatternSource::ApplyAsPen(*this, visitor); }
  uint16_t ApplyAsBrush(GPaintVisitor& visitor) override { return GPatternSource::ApplyAsBrush(*this, visitor); }
  GBitmap GetBitmap() override { return bitmap_; }
  int32_t GetHatchFlag() const override { return hatch_; }
  int32_t GetSolidFlag() const override { return solid_; }

 private:
  GBitmap bitmap_;
  int32_t hatch_ = 0;
  int32_t solid_ = 0;
};

// An 8 x 8 one-bit pattern, one byte a row, with a black and white palette.
GBitmap Hatch() {
  bmp::Layout l = Layout(1, 8, 8, new GPaletteTable({GRGBColor(0, 0, 0), GRGBColor(255, 255, 255)}));
  l.alignment = 1;
  return bmp::Make(l, {0x00, 0x00, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F});
}

GRectangleGraphic* Filled(GPaint* paint) {
  auto* bundle = Bundle();
  bundle->SetPen(new GNoPen(0));
  bundle->SetBrush(paint != nullptr ? new GBrush(paint, 0) : new GNoBrush(0));
  return new GRectangleGraphic(GRect{600, 600, 1200, 1200}, bundle, 0);
}

class KestrinPatterns : public ImageChain {};

// The edge case of the layouts: 8 x 8 at 600 dpi with pattern scaling on and
// the simple flag clear is written 32 x 32 as pattern 1, then selected.
TEST_F(KestrinPatterns, PatternIsDefinedAsTheLayoutsSpellItThenSelected) {
  InstallImages();
  const auto ops = Page({Filled(new PatternPaint(Hatch(), 0, 0))}, {{kPatternScaling, 1}});
  const Bytes expected = Hex(
      // SetColorSpace: gray with the palette {0, 255}.
      "C0 01 F8 03 C0 02 F8 02 C8 C1 02 00 00 FF F8 06 6A"
      // BeginRastPattern: ColorMapping 1, ColorDepth 0, SourceWidth 8, SourceHeight 8,
      // DestinationSize (32, 32), PatternDefineID 1, PatternPersistence 0.
      " C0 01 F8 64 C0 00 F8 62 C1 08 00 F8 6C C1 08 00 F8 6B D1 20 00 20 00 F8 67"
      " C3 01 00 F8 69 C0 00 F8 68 B3"
      // ReadRastPattern: StartLine 0, BlockHeight 8, CompressMode 0, rows padded to 4 bytes.
      " C1 00 00 F8 6D C1 08 00 F8 63 C0 00 F8 65 B4 FB 20"
      " 00 00 00 00 00 00 00 00 3F 00 00 00 3F 00 00 00 3F 00 00 00 3F 00 00 00 3F 00 00 00 3F 00 00 00"
      // EndRastPattern, then SetBrushSource with PatternSelectID 1.
      " B5 C3 01 00 F8 08 63");
  EXPECT_NE(std::search(Port().bytes.begin(), Port().bytes.end(), expected.begin(), expected.end()),
            Port().bytes.end())
      << xltest::ToHex(Port().bytes);
  // The pattern is not placed on the page: no cursor move before it.
  for (size_t i = 0; i + 1 < ops.size(); ++i) EXPECT_FALSE(ops[i].code == 0x6B && ops[i + 1].code == 0x6A);
}

TEST_F(KestrinPatterns, SizeFollowsHatchSimpleAndScalingFlags) {
  struct Case {
    const char* name;
    int32_t hatch, solid;
    int16_t scaling;
    double side;
  };
  const Case cases[] = {
      {"pattern, scaling on", 0, 0, 1, 32},
      {"pattern, scaling off", 0, 0, 0, 8},
      {"hatch, scaling off", 1, 1, 0, 32},
      {"colour override, scaling on", 0, 1, 1, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewPrinter();
    InstallImages();
    const auto ops = Page({Filled(new PatternPaint(Hatch(), c.hatch, c.solid))}, {{kPatternScaling, c.scaling}});
    const std::vector<Image> patterns = Images(ops);
    ASSERT_EQ(patterns.size(), 1u);
    EXPECT_EQ(patterns[0].begin->code, 0xB3);
    EXPECT_EQ(Value(*patterns[0].begin, 0x67, 0), c.side);
    EXPECT_EQ(Value(*patterns[0].begin, 0x67, 1), c.side);
    EXPECT_EQ(Value(*patterns[0].reads[0], 0x65), 0) << "patterns are never compressed";
  }
}

// A pen pattern selects the pattern as pen source; a paint without a bitmap
// writes no pattern and leaves the source null.
TEST_F(KestrinPatterns, PenPatternsAndEmptyPaints) {
  InstallImages();
  auto* pen = Bundle();
  pen->SetPen(new GPen(4, new PatternPaint(Hatch(), 1, 1), 0));
  pen->SetBrush(new GNoBrush(0));
  const auto ops = Page({new GRectangleGraphic(GRect{0, 0, 100, 100}, pen, 0), Filled(new PatternPaint(GBitmap(), 0, 0))},
                        {{kCompression, 4}});
  EXPECT_EQ(Images(ops).size(), 1u);
  bool penSelected = false;
  bool brushNull = false;
  for (size_t i = 0; i < ops.size(); ++i) {
    if (ops[i].code == 0x79 && Value(ops[i], 0x08) == 1) penSelected = i > 0 && ops[i - 1].code == 0xB5;
    if (ops[i].code == 0x63 && ops[i].Find(0x04) != nullptr) brushNull = true;
  }
  EXPECT_TRUE(penSelected);
  EXPECT_TRUE(brushNull);
}

}  // namespace
