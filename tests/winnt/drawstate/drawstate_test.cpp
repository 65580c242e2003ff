// What the device's drawing calls submit, seen at the device: output
// ignored by an escape, paths collected in a path bracket, a held clip, the
// colour override, run-length sources and the last-image cache.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "filters/watermarkfilter.h"
#include "pipeline/bitmap.h"
#include "pipeline/brush.h"
#include "pipeline/clip.h"
#include "pipeline/graphic.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/paint.h"
#include "pipeline/rastergraphic.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/valueattribute.h"
#include "platform/engine/engprinter.h"
#include "winnt/graphicsdevicent.h"
#include "winnt/rasterpaint.h"

namespace {

// A device in an open page whose submitted commands are kept.
class RecordingDevice : public GGraphicsDeviceNT {
 public:
  RecordingDevice() : GGraphicsDeviceNT(0, u"Printer", u"Model", u"LPT1:", nullptr) {
    SetState(kDeviceInDocument);
    SetStage(2);
    SetPageOpen(true);
  }
  uint16_t Submit(GCommand* command) override {
    submitted.emplace_back(command);
    return 0;
  }
  uint16_t Send(GCommand* command) override {
    GCountedRef dropped(command);
    return 0;
  }
  void OpenPage() {
    SetState(kDeviceInDocument);
    SetPageOpen(true);
    SetPagePending(false);
  }
  void Fail() { SetState(kDeviceFailed); }
  std::vector<GCountedRef> submitted;
};

POINTFIX Fix(int32_t x, int32_t y) { return POINTFIX{FixFromLong(x), FixFromLong(y)}; }

PATHOBJ* Triangle() {
  PATHOBJ* p = EngCreatePath();
  PATHOBJ_bMoveTo(p, Fix(100, 100));
  const POINTFIX to[2] = {Fix(400, 100), Fix(250, 300)};
  PATHOBJ_bPolyLineTo(p, to, 2);
  PATHOBJ_bCloseFigure(p);
  return p;
}

class DrawState : public ::testing::Test {
 protected:
  void TearDown() override {
    EngDeletePath(path_);
    EngDeleteBrush(brush_);
  }
  int32_t Fill() { return device_.FillPath(path_, nullptr, brush_, nullptr, 0x0D0D, 2); }
  int32_t Rectangle() {
    RECTL to{10, 10, 50, 50};
    return device_.BitBlt(nullptr, nullptr, nullptr, nullptr, &to, nullptr, nullptr, brush_, nullptr, 0xF0F0);
  }
  GGraphicBundle* Bundle(size_t i) {
    return device_.submitted.at(i).As<GGraphic>() != nullptr ? device_.submitted[i].As<GGraphic>()->GetBundle()
                                                             : nullptr;
  }

  RecordingDevice device_;
  PATHOBJ* path_ = Triangle();
  BRUSHOBJ* brush_ = EngCreateSolidBrush(0x808080);
};

// While output is ignored every drawing call answers TRUE and sends
// nothing; a call out of order still fails with its error.
TEST_F(DrawState, IgnoredOutputSendsNothing) {
  device_.SetIgnoreOutput(true);
  EXPECT_EQ(Fill(), 1);
  EXPECT_EQ(Rectangle(), 1);
  CLIPOBJ* clip = EngCreateClip({RECTL{0, 0, 100, 100}});
  EXPECT_EQ(device_.Paint(clip, brush_, nullptr, 0x0D0D), 1);
  EngDeleteClip(clip);
  EXPECT_TRUE(device_.submitted.empty());
  device_.Fail();
  EngSetLastError(0);
  EXPECT_EQ(Fill(), 0);
  EXPECT_NE(EngGetLastError(), 0u);
  device_.SetIgnoreOutput(false);
}

// Inside a path bracket the paths are collected as children of one path,
// without graphic state, and nothing is sent.
TEST_F(DrawState, PathBracketCollectsPaths) {
  device_.SetPathBracket(1);
  EXPECT_EQ(Fill(), 1);
  LINEATTRS line;
  EXPECT_EQ(device_.StrokePath(path_, nullptr, brush_, nullptr, &line, 0x0D0D), 1);
  EXPECT_TRUE(device_.submitted.empty());
  GCountedRef collected(device_.TakeCollectedPath());
  ASSERT_TRUE(collected);
  auto* path = collected.As<GPathGraphic>();
  ASSERT_NE(path, nullptr);
  const uint32_t children = path->Count();
  for (uint32_t i = 0; i < children; ++i) {
    ASSERT_NE(path->At(i), nullptr);
    EXPECT_EQ(path->At(i)->GetBundle(), nullptr);
  }
  EXPECT_EQ(children, 2u);
  EXPECT_EQ(device_.CollectedPath(), nullptr);
  device_.SetPathBracket(0);
  EXPECT_EQ(Fill(), 1);
  EXPECT_EQ(device_.submitted.size(), 1u);
}

// A held clip replaces the call's own clip, for paths and blits alike; each
// graphic gets a copy of it.
TEST_F(DrawState, HeldClipReplacesTheCallsClip) {
  device_.SetClipOverride(new GClipToRectangle(std::vector<GRect>{GRect{20, 30, 40, 50}}, 0, 0, 0));
  CLIPOBJ* own = EngCreateClip({RECTL{0, 0, 500, 500}});
  EXPECT_EQ(device_.FillPath(path_, own, brush_, nullptr, 0x0D0D, 2), 1);
  EXPECT_EQ(Rectangle(), 1);
  EngDeleteClip(own);
  ASSERT_EQ(device_.submitted.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    auto* clip = dynamic_cast<GClipToRectangle*>(Bundle(i)->GetClip());
    ASSERT_NE(clip, nullptr);
    EXPECT_NE(clip, device_.ClipOverride());
    EXPECT_EQ(clip->GetRectangles(), (std::vector<GRect>{GRect{20, 30, 40, 50}}));
  }
  device_.SetClipOverride(nullptr);
}

// Under the colour override fills and blits paint the override colour's
// dithered pattern (a simple raster paint) with the transparent pattern
// copy 0xA0F0.
TEST_F(DrawState, ColourOverridePaintsItsPattern) {
  device_.SetColorOverride(true, 0x0000FF);  // red in the low byte
  EXPECT_EQ(Fill(), 1);
  EXPECT_EQ(Rectangle(), 1);
  ASSERT_EQ(device_.submitted.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    GGraphicBundle* bundle = Bundle(i);
    ASSERT_NE(bundle->GetBrush(), nullptr);
    auto* paint = dynamic_cast<GRasterPaint*>(bundle->GetBrush()->GetPaint());
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(paint->GetHatchFlag(), 0);
    EXPECT_EQ(paint->GetSolidFlag(), 1);
    const GBitmap expected = MakeColorPatternBitmap(GRGBColor(255, 0, 0));
    EXPECT_TRUE(paint->GetBitmap().IsDeepEqual(&expected));
    ASSERT_NE(bundle->GetRasterOperation(), nullptr);
    EXPECT_EQ(bundle->GetRasterOperation()->GetRop(), 0xA0F0);
  }
  device_.SetColorOverride(false, 0);
  EXPECT_EQ(Fill(), 1);
  EXPECT_NE(dynamic_cast<GColorPaint*>(Bundle(2)->GetBrush()->GetPaint()), nullptr);
}

// A paint whose clip region has no path cannot draw: FALSE with out of
// memory rather than a silent success.
TEST_F(DrawState, PaintWithoutARegionFails) {
  EngSetLastError(0);
  EXPECT_EQ(device_.Paint(nullptr, brush_, nullptr, 0x0D0D), 0);
  EXPECT_EQ(EngGetLastError(), 14u);
  EXPECT_TRUE(device_.submitted.empty());
}

// Text brushes keep their colour on a job that does not print text as
// black; a pattern text brush without a realisation has no paint.
TEST_F(DrawState, TextBrushesOfAColourJob) {
  GCountedRef gray(device_.TextBrushPaint(brush_));
  auto* paint = gray.As<GColorPaint>();
  ASSERT_NE(paint, nullptr);
  const GRGBColor rgb = paint->GetColor()->GetRGB();
  EXPECT_EQ(rgb.GetRed(), 128);
  EXPECT_EQ(rgb.GetGreen(), 128);
  EXPECT_EQ(rgb.GetBlue(), 128);
  EXPECT_EQ(device_.TextBrushPaint(nullptr), nullptr);
}

// An engine bitmap over `bits` (kept alive by the caller).
struct Surface {
  Surface(uint32_t format, int32_t width, int32_t height, std::vector<uint8_t> data) : bits(std::move(data)) {
    handle = EngCreateBitmap(SIZEL{width, height}, 4, BMF_8BPP, 0, bits.data());
    surface = EngLockSurface(handle);
    surface->iBitmapFormat = format;
    surface->cjBits = static_cast<uint32_t>(bits.size());
    surface->pvBits = bits.data();
  }
  ~Surface() {
    EngUnlockSurface(surface);
    EngDeleteSurface(handle);
  }
  std::vector<uint8_t> bits;
  HBITMAP handle = nullptr;
  SURFOBJ* surface = nullptr;
};

std::vector<uint8_t> Row(const GBitmap& image, uint32_t row) {
  std::vector<uint8_t> out(image.GetBounds().right);
  image.GetSpan(out, 0, static_cast<uint32_t>(out.size()), row, 2);
  return out;
}

// Run-length sources (4 and 8 bits) are expanded to 8-bit indexes with
// their palette; data that end early leave the rest 0, and runs past the
// last row are dropped.
TEST_F(DrawState, RunLengthSourcesAreExpanded) {
  struct Case {
    const char* name;
    uint32_t format;
    std::vector<uint8_t> data;
    std::vector<uint8_t> bottom, top;  // rows as drawn: the data's first row is the bottom one
  };
  const Case cases[] = {
      {"8 bits", 8, {3, 7, 0, 0, 2, 9, 0, 1}, {7, 7, 7, 0}, {9, 9, 0, 0}},
      {"4 bits", 7, {4, 0x12, 0, 0, 0, 3, 0x45, 0x60, 0, 1}, {1, 2, 1, 2}, {4, 5, 6, 0}},
      {"cut short", 8, {4, 5, 0}, {5, 5, 5, 5}, {0, 0, 0, 0}},
      {"past the end", 8, {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 1}, {1, 1, 1, 1}, {2, 2, 2, 2}},
  };
  XLATEOBJ* xlate = EngCreateXlate(std::vector<uint32_t>(16, 0x112233));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface source(c.format, 4, 2, c.data);
    RECTL to{0, 0, 4, 2};
    POINTL at{0, 0};
    const size_t before = device_.submitted.size();
    ASSERT_EQ(device_.BitBlt(source.surface, nullptr, nullptr, xlate, &to, &at, nullptr, nullptr, nullptr, 0xCCCC), 1);
    ASSERT_EQ(device_.submitted.size(), before + 1);
    const GBitmap image = device_.submitted.back().As<GRasterGraphic>()->GetImage();
    EXPECT_EQ(image.GetBitsPerPixel(), 8u);
    ASSERT_NE(image.GetPalette(), nullptr);
    EXPECT_EQ(image.GetPalette()->Count(), 16u);
    EXPECT_EQ(Row(image, 1), c.bottom);
    EXPECT_EQ(Row(image, 0), c.top);
  }
  EngDeleteXlate(xlate);
}

// The same surface blitted twice in a page is converted once (both images
// share one body); mirrored, or after the page, it is made afresh.
TEST_F(DrawState, LastImageIsReusedWithinThePage) {
  Surface source(8, 4, 2, {4, 1, 0, 0, 4, 2, 0, 1});
  RECTL to{0, 0, 4, 2};
  RECTL mirrored{4, 0, 0, 2};
  RECTL from{0, 0, 4, 2};
  POINTL at{0, 0};
  ASSERT_EQ(device_.BitBlt(source.surface, nullptr, nullptr, nullptr, &to, &at, nullptr, nullptr, nullptr, 0xCCCC), 1);
  ASSERT_EQ(device_.CopyBits(source.surface, nullptr, nullptr, &to, &at), 1);
  ASSERT_EQ(device_.StretchBlt(source.surface, nullptr, nullptr, nullptr, &mirrored, &from), 1);
  ASSERT_EQ(device_.SendPage(), 1);
  device_.OpenPage();
  ASSERT_EQ(device_.CopyBits(source.surface, nullptr, nullptr, &to, &at), 1);
  ASSERT_EQ(device_.submitted.size(), 4u);
  auto body = [&](size_t i) { return device_.submitted[i].As<GRasterGraphic>()->GetImage().GetBody(); };
  EXPECT_EQ(body(0), body(1));
  EXPECT_NE(body(1), body(2));
  EXPECT_TRUE(device_.submitted[2].As<GRasterGraphic>()->GetImage().IsMirrored());
  EXPECT_NE(body(1), body(3));
}

// Job settings of the given values (group 364).
GAttributeComposite* JobSettings(const std::vector<std::pair<int32_t, int16_t>>& values) {
  auto* root = new GAttributeComposite(0);
  auto* print = new GAttributeComposite(AttributeId::PrintingGroup2);
  for (const auto& [id, value] : values) print->Insert(new GValueAttribute(value, id));
  root->Insert(print);
  return root;
}

// A text-as-black job: solid text colours other than white become black;
// white stays white.
TEST_F(DrawState, TextAsBlackTurnsColoursBlack) {
  device_.SetJobSettings(JobSettings({{AttributeId::TextAsBlack, 1}}));
  device_.StartJob();
  device_.SetState(kDeviceInDocument);
  ASSERT_TRUE(device_.IsTextAsBlack());
  struct Case {
    uint32_t colour;
    uint8_t expected;
  } cases[] = {{0x808080, 0}, {0xFF0000, 0}, {0xFFFFFF, 255}};
  for (const Case& c : cases) {
    BRUSHOBJ* brush = EngCreateSolidBrush(c.colour);
    GCountedRef made(device_.TextBrushPaint(brush));
    EngDeleteBrush(brush);
    auto* paint = made.As<GColorPaint>();
    ASSERT_NE(paint, nullptr) << c.colour;
    const GRGBColor rgb = paint->GetColor()->GetRGB();
    EXPECT_EQ(rgb.GetRed(), c.expected) << c.colour;
    EXPECT_EQ(rgb.GetGreen(), c.expected) << c.colour;
    EXPECT_EQ(rgb.GetBlue(), c.expected) << c.colour;
  }
}

// Colour images of a gray job whose pages a filter spools (booklet, manual
// duplex, page order) become 8-bit gray of the job's conversion, LZW
// compressed, with a gray palette; in any other job they stay as they are.
TEST_F(DrawState, SpooledGrayJobsGetCompressedGrayImages) {
  namespace A = AttributeId;
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int16_t>> settings;
    bool gray;
  };
  const Case cases[] = {
      {"booklet", {{A::PrintColorAsGray, 1}, {A::BookletPrinting, 1}}, true},
      {"manual duplex", {{A::PrintColorAsGray, 1}, {A::Duplex, 1}, {A::ManualDuplex, 1}}, true},
      {"page order", {{A::PrintColorAsGray, 1}, {A::PageOrder, 1}}, true},
      {"duplex alone", {{A::PrintColorAsGray, 1}, {A::Duplex, 1}}, false},
      {"colour booklet", {{A::PrintColorAsGray, 0}, {A::BookletPrinting, 1}}, false},
  };
  // 8 x 2 pixels, bottom-up, blue first: a red row under a white one.
  std::vector<uint8_t> pixels(24 * 2, 0);
  for (int x = 0; x < 8; ++x) {
    pixels[x * 3 + 2] = 255;
    for (int i = 0; i < 3; ++i) pixels[24 + x * 3 + i] = 255;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingDevice device;
    device.SetJobSettings(JobSettings(c.settings));
    device.StartJob();
    device.SetState(kDeviceInDocument);
    HBITMAP handle = EngCreateBitmap(SIZEL{8, 2}, 24, BMF_24BPP, 0, pixels.data());
    SURFOBJ* source = EngLockSurface(handle);
    RECTL to{0, 0, 8, 2};
    POINTL at{0, 0};
    ASSERT_EQ(device.BitBlt(source, nullptr, nullptr, nullptr, &to, &at, nullptr, nullptr, nullptr, 0xCCCC), 1);
    EngUnlockSurface(source);
    EngDeleteSurface(handle);
    ASSERT_EQ(device.submitted.size(), 1u);
    const GBitmap image = device.submitted[0].As<GRasterGraphic>()->GetImage();
    if (!c.gray) {
      EXPECT_EQ(image.GetBitsPerPixel(), 24u);
      continue;
    }
    EXPECT_EQ(image.GetBitsPerPixel(), 8u);
    EXPECT_EQ(image.GetCompression(), 3);
    ASSERT_NE(image.GetPalette(), nullptr);
    ASSERT_EQ(image.GetPalette()->Count(), 256u);
    EXPECT_EQ(image.GetPalette()->At(77).GetGreen(), 77);
    GBitmap expanded;
    ASSERT_EQ(image.Expand(expanded), 1);
    // Top row white, bottom row the gray of pure red.
    const uint8_t red = static_cast<uint8_t>(device.GetGrayConverter()(device.GetGrayState(), 255, 0, 0));
    EXPECT_EQ(Row(expanded, 0), std::vector<uint8_t>(8, 255));
    EXPECT_EQ(Row(expanded, 1), std::vector<uint8_t>(8, red));
  }
}

}  // namespace
