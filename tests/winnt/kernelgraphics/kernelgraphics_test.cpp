// The graphics library's own command classes: registration by name and id,
// kinds, stored forms (the base's, then a version) and copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pipeline/kernelgraphics.h"
#include "core/palette.h"
#include "pipeline/peripheral.h"
#include "winnt/drawfallback.h"
#include "winnt/rasterpaint.h"
#include "platform/classlib/rwcollectable.h"
#include "tests/settings/goldenbytes.h"

namespace {

// Checks drawing commands, raster paints and raster-operation codes. Commands are made by the
// class factory or directly, asked for their kinds, copied, and carried through bytes by
// golden::Save and golden::Load, where a second save must repeat the first. Points wraps a
// vector's memory without copying it, so the list is good only while that vector lives; for a
// temporary that is the end of the full expression.
GPointList Points(const std::vector<GPoint>& points) {
  return GPointList{1, nullptr, points.data(), static_cast<uint32_t>(points.size())};
}

TEST(KernelGraphics, RegisteredByNameAndId) {
  const struct {
    const char* name;
    RWClassID id;
  } classes[] = {{"GTextGraphic", 801},       {"GEllipseGraphic", 655},    {"GPolyBezierToGraphic", 662},
                 {"GPolyLineToGraphic", 663}, {"GPolyLineGraphic", 658},   {"GManualDuplexFirstHalf", 718}};
  for (const auto& c : classes) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RWFactory::Instance().classIdOf(c.name), c.id);
    // If the factory's object is null or of another kind, the cast gives null, and the ASSERT
    // stops the test before isA is called through it.
    GCountedRef made(dynamic_cast<MPersistentComponent*>(RWFactory::Instance().create(c.id)));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->isA(), c.id);
  }
}

TEST(KernelGraphics, KindsFollowTheirBases) {
  GManualDuplexFirstHalf marker;
  EXPECT_TRUE(marker.IsKindOf(718));
  EXPECT_TRUE(marker.IsKindOf(704));
  EXPECT_TRUE(marker.IsKindOf(601));
  EXPECT_FALSE(marker.IsKindOf(705));
  GPolyLineToGraphic segment;
  for (RWClassID id : {663, 651, 602, 601}) EXPECT_TRUE(segment.IsKindOf(id)) << id;
  // Despite the similar names, GPolyLineToGraphic is no kind of GPolyLineGraphic, so code that
  // tests for 658 does not catch it.
  EXPECT_FALSE(segment.IsKindOf(658));
  GTextGraphic group;
  for (RWClassID id : {801, 607, 602, 601}) EXPECT_TRUE(group.IsKindOf(id)) << id;
}

TEST(KernelGraphics, PolyLineStartsAtItsFirstPoint) {
  const std::vector<GPoint> points = {{10, 20}, {30, 20}, {30, 40}, {10, 40}};
  GPolyLineGraphic line(Points(points), nullptr, 0);
  EXPECT_EQ(line.GetStartPoint(), (GPoint{10, 20}));
  // The first point given becomes the start and leaves the list, so four points count as three and
  // GetPoint(0) is the second one. GPolyLineToGraphic below takes no start out and keeps all four.
  ASSERT_EQ(line.GetPointCount(), 3u);
  EXPECT_EQ(line.GetPoint(0), (GPoint{30, 20}));
  GPolyLineToGraphic to(Points(points), nullptr, 0);
  EXPECT_EQ(to.GetPointCount(), 4u);
}

// Each stored form is its base's with a version 1 after it; it reads back
// equal.
TEST(KernelGraphics, StoredFormsAreTheBaseAndAVersion) {
  const std::vector<GPoint> points = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
  std::vector<GCountedRef> made;
  made.emplace_back(new GPolyLineGraphic(Points(points), nullptr, 0));
  made.emplace_back(new GPolyLineToGraphic(Points(points), nullptr, 0));
  made.emplace_back(new GPolyBezierToGraphic(Points({{1, 2}, {3, 4}, {5, 6}}), nullptr, 0));
  made.emplace_back(new GEllipseGraphic(GRect{10, 20, 110, 220}, 0, nullptr, 0));
  made.emplace_back(new GManualDuplexFirstHalf(u"Report", u"USB001", 0));
  // The plain pointer is kept so that Insert can be called on the full type; the group goes into
  // the list of references only after its three children are in.
  auto* group = new GTextGraphic(nullptr, 0);
  group->Insert(new GEllipseGraphic(GRect{0, 0, 5, 5}, 0, nullptr, 0));
  group->Insert(new GPolyLineGraphic(Points(points), nullptr, 0));
  group->Insert(new GPolyLineToGraphic(Points(points), nullptr, 0));
  made.emplace_back(group);
  for (const GCountedRef& command : made) {
    SCOPED_TRACE(command->isA());
    const std::vector<uint8_t> bytes = golden::Save(command.Get());
    // The object ends with its version, then the stream's closing mark.
    ASSERT_GE(bytes.size(), 5u);
    EXPECT_EQ(bytes.back(), 0x7D);
    int32_t version = 0;
    // The last five bytes are the 32-bit version and the closing mark, so the version starts five
    // from the end. It need not be aligned there, hence the memcpy.
    std::memcpy(&version, bytes.data() + bytes.size() - 5, 4);
    EXPECT_EQ(version, 1);
    GCountedRef back(golden::Load<GCommand>(bytes));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->isA(), command->isA());
    EXPECT_TRUE(back->isEqual(command.Get()));
    // Comparing bytes as well would show a field that is lost in loading but that isEqual does not
    // look at.
    EXPECT_EQ(golden::Save(back.Get()), bytes);
  }
}

TEST(KernelGraphics, ManualDuplexCopyKeepsItsNames) {
  // A marker built without names is the edge case: its copy must answer empty strings and still
  // compare equal to it.
  GManualDuplexFirstHalf empty(0);
  GCountedRef copy(dynamic_cast<MPersistentComponent*>(empty.copy()));
  auto* marker = dynamic_cast<GManualDuplexFirstHalf*>(copy.Get());
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->GetDocumentName(), u"");
  EXPECT_EQ(marker->GetPortName(), u"");
  EXPECT_TRUE(marker->isEqual(&empty));
  GManualDuplexFirstHalf named(u"Report", u"USB001", 0);
  EXPECT_FALSE(named.isEqual(&empty));
}

}  // namespace

namespace {

// The hatch pictures: engine cross (4) is the device's style 5, rows first,
// bit 0 in the foreground colour.
TEST(RasterPaints, HatchRowsAndColours) {
  // Styles 5 and 9 share one picture. A clear bit takes the foreground: 0x00 is a full foreground
  // row, and 0x3F, with its two high bits clear, has two foreground pixels out of eight.
  const struct {
    uint32_t style;
    uint8_t rows[8];
  } cases[] = {{0, {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
               {2, {0x3F, 0x9F, 0xCF, 0xE7, 0xF3, 0xF9, 0xFC, 0x7E}},
               {5, {0x00, 0x00, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F}},
               {9, {0x00, 0x00, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    GBitmap hatch = HatchBitmap(c.style, GRGBColor(0, 100, 40), GRGBColor(255, 255, 255));
    ASSERT_EQ(hatch.GetBitsPerPixel(), 1u);
    ASSERT_EQ(hatch.GetBounds(), (GRect{0, 0, 8, 8}));
    ASSERT_GE(hatch.GetDataLength(), 32u);
    // Each row is padded to four bytes, so row y starts at y * 4 and eight rows take 32 bytes; the
    // eight pixels are in the first byte.
    for (int y = 0; y < 8; ++y) EXPECT_EQ(hatch.GetData()[y * 4], c.rows[y]) << y;
    ASSERT_NE(hatch.GetPalette(), nullptr);
    EXPECT_EQ(hatch.GetPalette()->Count(), 2u);
    // Entry 0 must be the foreground, since clear bits select it; its green of 100 tells it from
    // the white background.
    EXPECT_EQ(hatch.GetPalette()->At(0).GetGreen(), 100);
  }
}

// Copies share the body; the stored form reads back equal; hatch paints are
// simple, patterns are not.
TEST(RasterPaints, CopiesShareTheBodyAndRoundTrip) {
  GCountedRef paint(new GRasterPaint(HatchBitmap(1, GRGBColor(0, 0, 0), GRGBColor(255, 255, 255)), 1, 0));
  auto* raster = paint.As<GRasterPaint>();
  EXPECT_EQ(raster->GetHatchFlag(), 1);
  EXPECT_EQ(raster->GetSolidFlag(), 1);
  GCountedRef copy(dynamic_cast<MPersistentComponent*>(raster->copy()));
  EXPECT_EQ(copy.As<GRasterPaint>()->GetBitmap().GetBody(), raster->GetBitmap().GetBody());
  EXPECT_TRUE(copy->isEqual(paint.Get()));
  const std::vector<uint8_t> bytes = golden::Save(paint.Get());
  GCountedRef back(golden::Load<GPaint>(bytes));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isEqual(paint.Get()));
  EXPECT_EQ(golden::Save(back.Get()), bytes);
  // With a flag of 0 the paint counts as a pattern and its solid flag is 0 as well. Its style also
  // differs from the first paint's.
  GRasterPaint pattern(HatchBitmap(0, GRGBColor(0, 0, 0), GRGBColor(255, 255, 255)), 0, 0);
  EXPECT_EQ(pattern.GetSolidFlag(), 0);
  EXPECT_FALSE(pattern.isEqual(paint.Get()));
  GRasterPaint empty;
  EXPECT_TRUE(empty.GetBitmap().IsEmpty());
}

// Pattern-only raster operations and the mixes they stand for.
TEST(Rop3Mixes, PatternOnlyCodesAndBack) {
  // A code holds one result bit for each mix of pattern, source and destination bits. Where the
  // source does not matter, its bit pairs repeat: 0x50 is 01 01 00 00, the pairs 01 and 00 make 4,
  // and mixes count from 1, giving 5. Likewise 0x0A is 00 00 10 10, which makes 2 and gives mix 3.
  EXPECT_EQ(MixFromRop3(0x50), 5u);
  EXPECT_EQ(MixFromRop3(0x0A), 3u);
  EXPECT_EQ(MixFromRop3(0x00), 1u);
  EXPECT_EQ(MixFromRop3(0xFF), 16u);
  // 0xCC is 11 00 11 00: the pairs do not repeat, so the source matters, no mix matches and the
  // answer is 0.
  EXPECT_EQ(MixFromRop3(0xCC), 0u);
  for (uint32_t mix = 1; mix <= 16; ++mix) EXPECT_EQ(MixFromRop3(Rop3FromMix(mix)), mix);
  // Mixes outside 1 to 16 fall back to 0xF0, which simply copies the pattern.
  EXPECT_EQ(Rop3FromMix(0), 0xF0);
  EXPECT_EQ(Rop3FromMix(17), 0xF0);
}

}  // namespace
