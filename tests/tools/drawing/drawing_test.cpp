// Drawing calls through the loaded graphics library: a PDEV on the sample
// model, DDI calls as the engine makes them, and the spooled PCL XL read back
// by the strict test decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings/attrids.h"
#include "tests/fixtures/mixedload.h"
#include "tests/fixtures/statestore.h"
#include "tests/tools/hostprinter.h"
#include "tests/pdl/xltokenizer/xltokenizer.h"
#include "tools/demoimages.h"
#include "tools/demopages.h"
#include "tools/driverhost.h"

namespace {

using hosttest::kModel;
using hosttest::kPrinter;

namespace dh = driverhost;


constexpr uint8_t kOpBeginImage = 0xB0;
constexpr uint8_t kOpReadImage = 0xB1;
constexpr uint8_t kOpRectangle = 0xA1;  // RectanglePath
constexpr uint8_t kOpSetROP = 0x7B;
constexpr uint8_t kAttrColorDepth = 0x62;
constexpr uint8_t kAttrDestinationSize = 0x67;
constexpr uint8_t kAttrSourceWidth = 0x6C;
constexpr uint8_t kAttrROP3 = 0x2C;

class DrawingTest : public hosttest::HostPrinterTest {
 protected:
  void SetUp() override {
    OpenPrinter("drawing", "Drawing");
  }


  // One page drawn by `draw`; the PCL XL of the job, decoded. `appFlags`
  // are the application flags the interface library stamps into the DEVMODE,
  // `rasterChoice` the job's rasterisation choice (0: the default).
  xltest::XLDecoded Page(const std::function<void(dh::PrinterSession&)>& draw, uint32_t appFlags = 0,
                         int16_t rasterChoice = 0) {
    const std::string output = (directory_ / "job.pxl").string();
    {
      dh::PrinterSession session(library_);
      std::vector<uint8_t> devmode = dh::MakeDevmode(kPrinter, {});
      EXPECT_GT(devmode.size(), 260u);
      for (int i = 0; i < 4 && appFlags != 0; ++i) devmode[256 + i] = static_cast<uint8_t>(appFlags >> (8 * i));
      if (rasterChoice != 0)
        devmode = mixedload::WithJobSettings(kPrinter, devmode, {{AttributeId::RasterizationChoice, rasterChoice}},
                                               AttributeId::PrintingGroup2);
      EXPECT_TRUE(session.Open(kPrinter, devmode));
      EXPECT_TRUE(session.StartDoc(u"Drawing", 7, output));
      EXPECT_TRUE(session.StartPage());
      draw(session);
      EXPECT_TRUE(session.SendPage());
      EXPECT_TRUE(session.EndDoc());
    }
    std::vector<uint8_t> bytes;
    dh::ReadFile(output, &bytes);
    const std::string text(bytes.begin(), bytes.end());
    const size_t begin = text.find(") HP-PCL XL;");
    const size_t end = text.rfind("\x1b%-12345X@PJL EOJ");
    if (begin == std::string::npos || end == std::string::npos || end < begin) return {};
    return xltest::XLTokenize(bytes.data() + begin, end - begin);
  }

};

// An engine bitmap of `format` over rows made by `at` (top-down).
struct Source {
  Source(int32_t width, int32_t height, uint32_t format, const std::function<uint8_t(uint32_t)>& at = nullptr) {
    handle = EngCreateBitmap(SIZEL{width, height}, 0, format, BMF_TOPDOWN, nullptr);
    surface = handle != nullptr ? EngLockSurface(handle) : nullptr;
    if (surface != nullptr && at)
      for (uint32_t i = 0; i < surface->cjBits; ++i) static_cast<uint8_t*>(surface->pvBits)[i] = at(i);
  }
  ~Source() {
    if (surface != nullptr) EngUnlockSurface(surface);
    if (handle != nullptr) EngDeleteSurface(handle);
  }
  HBITMAP handle = nullptr;
  SURFOBJ* surface = nullptr;
};

std::vector<const xltest::XLOperation*> Ops(const xltest::XLDecoded& decoded, uint8_t code) {
  std::vector<const xltest::XLOperation*> found;
  for (const xltest::XLOperation& op : decoded.operations)
    if (op.code == code) found.push_back(&op);
  return found;
}

// Blits of 1, 4, 8 and 24-bit sources: each is one image of its depth, at
// its size (BitBlt, CopyBits) or stretched (StretchBlt).
TEST_F(DrawingTest, BlitsBecomeImagesOfTheirDepth) {
  struct Case {
    uint32_t format;
    double depth;  // PCL XL colour depth: 0 = 1 bit, 1 = 4 bits, 2 = 8 bits
    std::vector<uint32_t> palette;
  };
  const Case cases[] = {
      {BMF_1BPP, 0, {0x000000, 0xFFFFFF}},
      {BMF_4BPP, 1, std::vector<uint32_t>(16, 0x808080)},
      {BMF_8BPP, 2, std::vector<uint32_t>(256, 0x102030)},
      {BMF_24BPP, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Source source(64, 32, c.format, [](uint32_t i) { return static_cast<uint8_t>(i * 7); });
    ASSERT_NE(source.surface, nullptr);
    XLATEOBJ* xlate = EngCreateXlate(c.palette);
    const xltest::XLDecoded decoded = Page([&](dh::PrinterSession& s) {
      EXPECT_EQ(s.BitBlt(source.surface, nullptr, xlate, RECTL{600, 600, 664, 632}, POINTL{0, 0}, nullptr, 0xCCCC),
                1);
      EXPECT_EQ(s.CopyBits(source.surface, nullptr, xlate, RECTL{600, 700, 664, 732}, POINTL{0, 0}), 1);
      EXPECT_EQ(s.StretchBlt(source.surface, nullptr, nullptr, xlate, RECTL{600, 800, 856, 928},
                             RECTL{0, 0, 64, 32}),
                1);
    });
    EngDeleteXlate(xlate);
    ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
    const auto images = Ops(decoded, kOpBeginImage);
    ASSERT_EQ(images.size(), 3u);
    for (const auto* image : images) {
      EXPECT_EQ(image->Find(kAttrColorDepth)->value.numbers.at(0), c.depth);
      EXPECT_EQ(image->Find(kAttrSourceWidth)->value.numbers.at(0), 64);
    }
    EXPECT_EQ(images[2]->Find(kAttrDestinationSize)->value.numbers.at(0), 256);
    EXPECT_EQ(images[2]->Find(kAttrDestinationSize)->value.numbers.at(1), 128);
    EXPECT_GE(Ops(decoded, kOpReadImage).size(), 3u);
  }
}

// A blit without a source fills a rectangle: black for a blackness
// operation without a brush, the brush's colour with a pattern copy.
TEST_F(DrawingTest, BlitsWithoutSourceFillRectangles) {
  BRUSHOBJ* red = EngCreateSolidBrush(0xFF0000);
  const xltest::XLDecoded decoded = Page([&](dh::PrinterSession& s) {
    EXPECT_EQ(s.BitBlt(nullptr, nullptr, nullptr, RECTL{700, 700, 600, 600}, POINTL{}, nullptr, 0), 1);
    EXPECT_EQ(s.BitBlt(nullptr, nullptr, nullptr, RECTL{800, 800, 900, 900}, POINTL{}, red, 0xF0F0), 1);
  });
  EngDeleteBrush(red);
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
  EXPECT_EQ(Ops(decoded, kOpRectangle).size(), 2u);
  std::vector<double> rops;
  for (const auto* op : Ops(decoded, kOpSetROP)) rops.push_back(op->Find(kAttrROP3)->value.numbers.at(0));
  EXPECT_NE(std::find(rops.begin(), rops.end(), 0.0), rops.end());
}

// Blits of every raster-operation class: without source (blackness,
// whiteness, destination inversion), pattern only, source only, source
// with pattern, and the masked copy of a stretch. Each is drawn with its
// ROP3, as a rectangle without a source and as an image with one.
TEST_F(DrawingTest, BlitsOfEachRasterOperationClass) {
  struct Case {
    const char* name;
    uint32_t rop4;
    bool source;
    bool brush;
  };
  const Case cases[] = {
      {"blackness", 0x0000, false, false},   {"whiteness", 0xFFFF, false, false},
      {"destination invert", 0x5555, false, false}, {"pattern copy", 0xF0F0, false, true},
      {"pattern invert", 0x5A5A, false, true},      {"source copy", 0xCCCC, true, false},
      {"source and", 0x8888, true, false},          {"source invert", 0x6666, true, false},
      {"source paint", 0xEEEE, true, false},        {"merge copy", 0xC0C0, true, true},
      {"pattern where source", 0xB8B8, true, true},
  };
  Source source(16, 16, BMF_8BPP, [](uint32_t i) { return static_cast<uint8_t>(i); });
  XLATEOBJ* xlate = EngCreateXlate(std::vector<uint32_t>(256, 0x336699));
  Source mask(16, 16, BMF_1BPP, [](uint32_t i) { return static_cast<uint8_t>(i % 2 == 0 ? 0xF0 : 0x0F); });
  BRUSHOBJ* green = EngCreateSolidBrush(0x00A000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const xltest::XLDecoded decoded = Page([&](dh::PrinterSession& s) {
      EXPECT_EQ(s.BitBlt(c.source ? source.surface : nullptr, nullptr, c.source ? xlate : nullptr,
                         RECTL{600, 600, 616, 616}, POINTL{0, 0}, c.brush ? green : nullptr, c.rop4),
                1);
    });
    ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
    EXPECT_EQ(Ops(decoded, kOpBeginImage).size(), c.source ? 1u : 0u);
    EXPECT_EQ(Ops(decoded, kOpRectangle).size(), c.source ? 0u : 1u);
    std::vector<double> rops;
    for (const auto* op : Ops(decoded, kOpSetROP)) rops.push_back(op->Find(kAttrROP3)->value.numbers.at(0));
    EXPECT_NE(std::find(rops.begin(), rops.end(), static_cast<double>(c.rop4 & 0xFF)), rops.end());
  }
  const xltest::XLDecoded masked = Page([&](dh::PrinterSession& s) {
    EXPECT_EQ(s.StretchBlt(source.surface, mask.surface, nullptr, xlate, RECTL{600, 600, 664, 664},
                           RECTL{0, 0, 16, 16}),
              1);
  });
  ASSERT_TRUE(masked.ok) << masked.error << " at " << masked.errorOffset;
  EXPECT_EQ(Ops(masked, kOpBeginImage).size(), 1u);
  EngDeleteBrush(green);
  EngDeleteXlate(xlate);
}

// Run-length sources of 4 and 8 bits arrive as 8-bit indexed images at
// their size; data that end early still give a whole image.
TEST_F(DrawingTest, RunLengthSourcesBecomeIndexedImages) {
  struct Case {
    const char* name;
    uint32_t format;
    std::vector<uint8_t> data;
  };
  const Case cases[] = {
      {"8 bits", 8, {8, 3, 0, 0, 0, 4, 1, 2, 3, 4, 0, 0, 8, 7, 0, 1}},
      {"4 bits", 7, {8, 0x12, 0, 0, 0, 4, 0x34, 0x56, 0, 0, 8, 0x77, 0, 1}},
      {"cut short", 8, {8, 3, 0}},
  };
  XLATEOBJ* xlate = EngCreateXlate(std::vector<uint32_t>(16, 0xC03020));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> data = c.data;
    HBITMAP handle = EngCreateBitmap(SIZEL{8, 3}, 8, BMF_8BPP, 0, nullptr);
    SURFOBJ* surface = EngLockSurface(handle);
    surface->iBitmapFormat = c.format;
    surface->pvBits = data.data();
    surface->cjBits = static_cast<uint32_t>(data.size());
    const xltest::XLDecoded decoded = Page([&](dh::PrinterSession& s) {
      EXPECT_EQ(s.BitBlt(surface, nullptr, xlate, RECTL{600, 600, 608, 603}, POINTL{0, 0}, nullptr, 0xCCCC), 1);
    });
    EngUnlockSurface(surface);
    EngDeleteSurface(handle);
    ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
    const auto images = Ops(decoded, kOpBeginImage);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]->Find(kAttrColorDepth)->value.numbers.at(0), 2);  // 8 bits
    EXPECT_EQ(images[0]->Find(kAttrSourceWidth)->value.numbers.at(0), 8);
  }
  EngDeleteXlate(xlate);
}

// What the engine must draw another way fails the call with an error, and
// nothing of it is sent: a source beyond the command range, a format the
// device cannot describe, a pattern brush the device cannot paint.
TEST_F(DrawingTest, RefusedBlitsAnswerFalseWithAnError) {
  Source wide(40000, 1, BMF_1BPP);
  Source unknown(8, 8, BMF_8BPP);
  ASSERT_NE(wide.surface, nullptr);
  Source pattern(8, 8, BMF_1BPP);
  BRUSHOBJ* brush = EngCreatePatternBrush(pattern.handle, nullptr, nullptr);
  const xltest::XLDecoded decoded = Page([&](dh::PrinterSession& s) {
    EngSetLastError(0);
    EXPECT_EQ(s.BitBlt(wide.surface, nullptr, nullptr, RECTL{0, 0, 100, 1}, POINTL{}, nullptr, 0xCCCC), 0);
    EXPECT_EQ(EngGetLastError(), 50u);
    if (unknown.surface != nullptr) {
      unknown.surface->iBitmapFormat = 9;  // a compressed form the device does not read
      EXPECT_EQ(s.CopyBits(unknown.surface, nullptr, nullptr, RECTL{0, 0, 8, 8}, POINTL{}), 0);
      unknown.surface->iBitmapFormat = BMF_8BPP;
    }
    EngSetLastError(0);
    EXPECT_EQ(s.BitBlt(nullptr, nullptr, nullptr, RECTL{0, 0, 8, 8}, POINTL{}, brush, 0xF0F0), 0);
    EXPECT_EQ(EngGetLastError(), 50u);
  });
  EngDeleteBrush(brush);
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
  EXPECT_TRUE(Ops(decoded, kOpBeginImage).empty());
  EXPECT_TRUE(Ops(decoded, kOpRectangle).empty());
}

// Drawing outside a page is out of call order: the call answers FALSE with
// the mapped error instead of reporting success.
TEST_F(DrawingTest, CallsOutOfOrderAnswerFalse) {
  dh::PrinterSession session(library_);
  ASSERT_TRUE(session.Open(kPrinter, dh::MakeDevmode(kPrinter, {})));
  Source source(8, 8, BMF_1BPP);
  EngSetLastError(0);
  EXPECT_EQ(session.BitBlt(source.surface, nullptr, nullptr, RECTL{0, 0, 8, 8}, POINTL{}, nullptr, 0xCCCC), 0);
  EXPECT_NE(EngGetLastError(), 0u);
  PATHOBJ* path = EngCreatePath();
  PATHOBJ_bMoveTo(path, POINTFIX{0, 0});
  const POINTFIX to{FixFromLong(100), FixFromLong(100)};
  PATHOBJ_bPolyLineTo(path, &to, 1);
  PATHOBJ_bCloseFigure(path);
  EngSetLastError(0);
  EXPECT_EQ(session.DriverFillPath(path, nullptr, 0xFF0000, 0x0D0D, 2), 0);
  EXPECT_NE(EngGetLastError(), 0u);
  EngDeletePath(path);
}

// A path reaching beyond the 16-bit device range is clamped, not wrapped: a
// rectangle from the page into far off-page space stays one rectangle whose
// far corner is at the end of the range.
TEST_F(DrawingTest, FarCoordinatesAreClamped) {
  PATHOBJ* path = EngCreatePath();
  PATHOBJ_bMoveTo(path, POINTFIX{FixFromLong(100), FixFromLong(100)});
  const POINTFIX corners[3] = {{FixFromLong(40000), FixFromLong(100)},
                               {FixFromLong(40000), FixFromLong(200)},
                               {FixFromLong(100), FixFromLong(200)}};
  PATHOBJ_bPolyLineTo(path, corners, 3);
  PATHOBJ_bCloseFigure(path);
  const xltest::XLDecoded decoded = Page([&](dh::PrinterSession& s) {
    EXPECT_EQ(s.FillPath(path, nullptr, 0x0000FF, 0x0D0D, 2), 1);
  });
  EngDeletePath(path);
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
  const auto rectangles = Ops(decoded, kOpRectangle);
  ASSERT_EQ(rectangles.size(), 1u);
  const xltest::XLAttribute* box = rectangles[0]->Find(0x42);  // BoundingBox
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->value.numbers.size(), 4u);
  EXPECT_EQ(box->value.numbers[0], 100);
  EXPECT_EQ(box->value.numbers[2], 32767);
}

// Counts of the path operators of a page.
struct PathOps {
  int cursors = 0, lines = 0, curves = 0, closes = 0, paints = 0;
};
PathOps CountPathOps(const xltest::XLDecoded& decoded) {
  PathOps n;
  for (const xltest::XLOperation& op : decoded.operations) {
    n.cursors += op.code == 0x6B;
    n.lines += op.code == 0x9B || op.code == 0x9D;
    n.curves += op.code == 0x93 || op.code == 0x95;
    n.closes += op.code == 0x84;
    n.paints += op.code == 0x86;
  }
  return n;
}

POINTFIX Fix(int32_t x, int32_t y) { return POINTFIX{FixFromLong(x), FixFromLong(y)}; }

// Open polylines and subpaths that mix lines and curves are drawn, not
// refused: an open stroke is one path without a closing, a closed figure of
// lines then a curve is closed once, and two subpaths paint once.
TEST_F(DrawingTest, PathsOfLinesAndCurves) {
  LINEATTRS line;  // cosmetic, width 0: one pixel
  struct Case {
    const char* name;
    std::function<PATHOBJ*()> make;
    bool stroke;
    PathOps expected;
  };
  const Case cases[] = {
      {"open polyline",
       [] {
         PATHOBJ* p = EngCreatePath();
         PATHOBJ_bMoveTo(p, Fix(600, 600));
         const POINTFIX to[2] = {Fix(900, 650), Fix(1200, 600)};
         PATHOBJ_bPolyLineTo(p, to, 2);
         return p;
       },
       // Two long steps: one operator each, smaller than a run of two.
       true, {1, 2, 0, 0, 1}},
      {"closed lines then a curve",
       [] {
         PATHOBJ* p = EngCreatePath();
         PATHOBJ_bMoveTo(p, Fix(600, 1000));
         const POINTFIX to[1] = {Fix(900, 1000)};
         PATHOBJ_bPolyLineTo(p, to, 1);
         const POINTFIX curve[3] = {Fix(1000, 1100), Fix(800, 1300), Fix(600, 1200)};
         PATHOBJ_bPolyBezierTo(p, curve, 3);
         PATHOBJ_bCloseFigure(p);
         return p;
       },
       false, {1, 1, 1, 1, 1}},
      {"two open subpaths",
       [] {
         PATHOBJ* p = EngCreatePath();
         PATHOBJ_bMoveTo(p, Fix(600, 1500));
         const POINTFIX a[1] = {Fix(900, 1500)};
         PATHOBJ_bPolyLineTo(p, a, 1);
         PATHOBJ_bMoveTo(p, Fix(600, 1600));
         const POINTFIX b[1] = {Fix(900, 1700)};
         PATHOBJ_bPolyLineTo(p, b, 1);
         return p;
       },
       true, {2, 2, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PATHOBJ* path = c.make();
    const xltest::XLDecoded decoded = Page([&](dh::PrinterSession& s) {
      const int32_t answer = c.stroke ? s.StrokePath(path, nullptr, 0x000000, &line, 0x0D0D)
                                      : s.FillPath(path, nullptr, 0x00FF00, 0x0D0D, 2);
      EXPECT_EQ(answer, 1);
    });
    EngDeletePath(path);
    ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
    const PathOps n = CountPathOps(decoded);
    EXPECT_EQ(n.cursors, c.expected.cursors);
    EXPECT_EQ(n.lines, c.expected.lines);
    EXPECT_EQ(n.curves, c.expected.curves);
    EXPECT_EQ(n.closes, c.expected.closes);
    EXPECT_EQ(n.paints, c.expected.paints);
  }
}

PATHOBJ* Triangle() {
  PATHOBJ* p = EngCreatePath();
  PATHOBJ_bMoveTo(p, Fix(600, 600));
  const POINTFIX to[2] = {Fix(1200, 600), Fix(900, 1100)};
  PATHOBJ_bPolyLineTo(p, to, 2);
  PATHOBJ_bCloseFigure(p);
  return p;
}

// Each path entry under each simple clip: no clip and a trivial one clip to
// the page, a single rectangle is sent as the clip rectangle; every call
// paints its path once, a stroke-and-fill with both pen and brush.
TEST_F(DrawingTest, PathEntriesUnderEachSimpleClip) {
  CLIPOBJ* trivial = EngCreateClip({});
  CLIPOBJ* single = EngCreateClip({RECTL{650, 650, 1100, 1000}});
  ASSERT_EQ(single->iDComplexity, DC_RECT);
  trivial->iDComplexity = DC_TRIVIAL;
  LINEATTRS line;
  struct Entry {
    const char* name;
    std::function<int32_t(dh::PrinterSession&, PATHOBJ*, CLIPOBJ*)> call;
  };
  const Entry entries[] = {
      {"fill", [](dh::PrinterSession& s, PATHOBJ* p, CLIPOBJ* c) { return s.FillPath(p, c, 0x00FF00, 0x0D0D, 1); }},
      {"stroke",
       [&](dh::PrinterSession& s, PATHOBJ* p, CLIPOBJ* c) { return s.StrokePath(p, c, 0x000000, &line, 0x0D0D); }},
      {"stroke and fill", [&](dh::PrinterSession& s, PATHOBJ* p, CLIPOBJ* c) {
         return s.StrokeAndFillPath(p, c, 0x000000, &line, 0xFF8000, 0x0D0D, 2);
       }},
  };
  const struct {
    const char* name;
    CLIPOBJ* clip;
    bool rectangle;
  } clips[] = {{"none", nullptr, false}, {"trivial", trivial, false}, {"rectangle", single, true}};
  PATHOBJ* path = Triangle();
  for (const Entry& e : entries)
    for (const auto& c : clips) {
      SCOPED_TRACE(std::string(e.name) + " / " + c.name);
      const xltest::XLDecoded decoded = Page([&](dh::PrinterSession& s) { EXPECT_EQ(e.call(s, path, c.clip), 1); });
      ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
      EXPECT_EQ(CountPathOps(decoded).paints, 1);
      const auto rectangles = Ops(decoded, 0x68);  // SetClipRectangle
      ASSERT_EQ(rectangles.size(), c.rectangle ? 1u : 0u);
      if (c.rectangle) {
        EXPECT_EQ(rectangles[0]->Find(0x42)->value.numbers, (std::vector<double>{650, 650, 1100, 1000}));
        // The engine's clip keeps the inside: ClipRegion eInterior.
        ASSERT_NE(rectangles[0]->Find(0x53), nullptr);
        EXPECT_EQ(rectangles[0]->Find(0x53)->value.numbers, std::vector<double>{0});
      }
    }
  EngDeletePath(path);
  EngDeleteClip(trivial);
  EngDeleteClip(single);
}

// Hatch and pattern brushes are realised by the driver and printed as raster
// patterns: each engine hatch style, a one-bit pattern with its two colours,
// and a pattern of 64 KB or more (its length is not cut short).
TEST_F(DrawingTest, HatchAndPatternBrushesBecomeRasterPatterns) {
  Source small(8, 8, BMF_1BPP, [](uint32_t i) { return static_cast<uint8_t>(i % 4 == 0 ? 0xAA : 0); });
  Source large(256, 256, BMF_24BPP, [](uint32_t i) { return static_cast<uint8_t>(i); });
  ASSERT_NE(large.surface, nullptr);
  ASSERT_GT(large.surface->cjBits, 0xFFFFu);
  PATHOBJ* path = Triangle();
  const xltest::XLDecoded decoded = Page([&](dh::PrinterSession& s) {
    for (uint32_t style = 0; style < 6; ++style) {
      auto brush = s.MakeBrush(style, {0x006428, 0xFFFFFF});
      EXPECT_EQ(s.FillPathWith(path, nullptr, brush->brush, 0x0D0D, 2), 1) << style;
    }
    auto pattern = s.MakeBrush(6, {0x000000, 0xFF0000}, small.surface);
    EXPECT_EQ(s.FillPathWith(path, nullptr, pattern->brush, 0x0D0D, 2), 1);
    auto big = s.MakeBrush(6, {}, large.surface);
    EXPECT_EQ(s.BitBlt(nullptr, nullptr, nullptr, RECTL{600, 1200, 1000, 1600}, POINTL{}, big->brush, 0xF0F0), 1);
  });
  EngDeletePath(path);
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
  EXPECT_EQ(Ops(decoded, 0xB3).size(), 8u);  // BeginRastPattern
}

// The demo's image page, played as the engine's blits through the host:
// every image arrives (1-bit, 8-bit and twice 24-bit), none is skipped.
TEST_F(DrawingTest, DemoImagePagePlaysThroughBlits) {
  const std::string output = (directory_ / "images.pxl").string();
  std::string error;
  uint32_t skipped = 1;
  {
    dh::PrinterSession session(library_);
    ASSERT_TRUE(session.Open(kPrinter, dh::MakeDevmode(kPrinter, {})));
    dh::ScriptPlayer player(session, kPrinter, output);
    player.pageGraphics = [](int) { return demo::ImagesPage(); };
    ASSERT_TRUE(player.Play(dh::ParseJobScript("startdoc 7 \"Images\"\nstartpage\nsendpage\nenddoc\n", &error),
                            &error))
        << error;
    skipped = player.SkippedCommands();
  }
  EXPECT_EQ(skipped, 0u);
  std::vector<uint8_t> bytes;
  dh::ReadFile(output, &bytes);
  const std::string text(bytes.begin(), bytes.end());
  const size_t begin = text.find(") HP-PCL XL;");
  const size_t end = text.rfind("\x1b%-12345X@PJL EOJ");
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const xltest::XLDecoded decoded = xltest::XLTokenize(bytes.data() + begin, end - begin);
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
  std::vector<double> depths;
  for (const auto* op : Ops(decoded, kOpBeginImage)) depths.push_back(op->Find(kAttrColorDepth)->value.numbers.at(0));
  EXPECT_EQ(depths, (std::vector<double>{0, 2, 2, 2}));
}

// Plays a demo page as the engine's calls through the host; the page's PCL
// XL, decoded, and the commands the host could not express.
xltest::XLDecoded PlayDemoPage(dh::DriverLibrary& library, const std::string& output,
                               std::vector<GCommand*> (*page)(), uint32_t* skipped) {
  std::string error;
  {
    dh::PrinterSession session(library);
    EXPECT_TRUE(session.Open(kPrinter, dh::MakeDevmode(kPrinter, {})));
    dh::ScriptPlayer player(session, kPrinter, output);
    player.pageGraphics = [page](int) { return page(); };
    EXPECT_TRUE(player.Play(dh::ParseJobScript("startdoc 7 \"Demo\"\nstartpage\nsendpage\nenddoc\n", &error),
                            &error))
        << error;
    *skipped = player.SkippedCommands();
  }
  std::vector<uint8_t> bytes;
  dh::ReadFile(output, &bytes);
  const std::string text(bytes.begin(), bytes.end());
  const size_t begin = text.find(") HP-PCL XL;");
  const size_t end = text.rfind("\x1b%-12345X@PJL EOJ");
  if (begin == std::string::npos || end == std::string::npos || end < begin) return {};
  return xltest::XLTokenize(bytes.data() + begin, end - begin);
}

// The demo's shapes page through the host: every shape is drawn, the hatch
// and the pattern fill become raster patterns of the driver's brushes, the
// polygon is clipped to its rectangle and the box under a staircase clip is
// painted as the outline of the clip's three rectangles.
TEST_F(DrawingTest, DemoShapesPagePlaysThroughTheHost) {
  uint32_t skipped = 1;
  const xltest::XLDecoded decoded =
      PlayDemoPage(library_, (directory_ / "shapes.pxl").string(), &demo::VectorShapesPage, &skipped);
  EXPECT_EQ(skipped, 0u);
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
  // The hatch (a diagonal cross, 8 x 8 bits) and the checked pattern.
  const auto patterns = Ops(decoded, 0xB3);  // BeginRastPattern
  ASSERT_EQ(patterns.size(), 2u);
  EXPECT_EQ(patterns[0]->Find(0x6C)->value.numbers.at(0), 8);  // SourceWidth
  // Paints: the 4 outlined rectangles (fill and outline each), the star,
  // the wave, the frame, 10 stripes, the outlined hatch and pattern squares,
  // the clipped polygon, the box and the transparent box.
  EXPECT_EQ(CountPathOps(decoded).paints, 28);
  bool diamondClip = false;
  bool stairs = false;
  for (const xltest::XLOperation& op : decoded.operations) {
    const xltest::XLAttribute* box = op.Find(0x42);     // BoundingBox
    const xltest::XLAttribute* point = op.Find(0x4C);  // Point
    if (op.code == 0x68 && box != nullptr)  // SetClipRectangle
      diamondClip = diamondClip || box->value.numbers == std::vector<double>{3300, 2400, 4100, 3100};
    if (op.code == 0x6B && point != nullptr)  // SetCursor: the staircase's middle step
      stairs = stairs || point->value.numbers == std::vector<double>{4350, 2650};
  }
  EXPECT_TRUE(diamondClip);
  EXPECT_TRUE(stairs);
}

// A job whose application asked for simple clips (flag 8): strokes through
// a complex clip become the visible segments without a clip; fills of a
// rectangle fill the clip region within it; other fills and any
// stroke-and-fill go back to the engine (FALSE).
TEST_F(DrawingTest, ComplexClipsWithoutClipCapabilityFallBack) {
  constexpr uint32_t kSimpleClips = 0x8;
  CLIPOBJ* clip = EngCreateClip({RECTL{600, 500, 800, 900}, RECTL{1000, 500, 1200, 900}});
  ASSERT_EQ(clip->iDComplexity, DC_COMPLEX);
  PATHOBJ* across = EngCreatePath();
  PATHOBJ_bMoveTo(across, Fix(500, 700));
  const POINTFIX end = Fix(1300, 700);
  PATHOBJ_bPolyLineTo(across, &end, 1);
  PATHOBJ* outside = EngCreatePath();
  PATHOBJ_bMoveTo(outside, Fix(500, 2000));
  const POINTFIX far = Fix(1300, 2000);
  PATHOBJ_bPolyLineTo(outside, &far, 1);
  PATHOBJ* rectangle = EngCreatePath();
  PATHOBJ_bMoveTo(rectangle, Fix(550, 550));
  const POINTFIX corners[4] = {Fix(1250, 550), Fix(1250, 850), Fix(550, 850), Fix(550, 550)};
  PATHOBJ_bPolyLineTo(rectangle, corners, 4);
  PATHOBJ_bCloseFigure(rectangle);
  PATHOBJ* triangle = Triangle();
  LINEATTRS cosmetic;
  LINEATTRS geometric;
  geometric.fl = 1;
  const xltest::XLDecoded decoded = Page(
      [&](dh::PrinterSession& s) {
        EXPECT_EQ(s.StrokePath(across, clip, 0x000000, &cosmetic, 0x0D0D), 1);
        EXPECT_EQ(s.StrokePath(outside, clip, 0x000000, &cosmetic, 0x0D0D), 0);
        EXPECT_EQ(s.StrokePath(across, clip, 0x000000, &geometric, 0x0D0D), 0);
        EXPECT_EQ(s.FillPath(rectangle, clip, 0x00FF00, 0x0D0D, 2), 1);
        EXPECT_EQ(s.DriverFillPath(triangle, clip, 0x00FF00, 0x0D0D, 2), 0);
      },
      kSimpleClips);
  for (PATHOBJ* p : {across, outside, rectangle, triangle}) EngDeletePath(p);
  EngDeleteClip(clip);
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
  const PathOps n = CountPathOps(decoded);
  // The stroke: two visible segments in one path; the fill: the region's
  // outline within the rectangle's clip.
  EXPECT_EQ(n.cursors, 4);
  EXPECT_EQ(n.paints, 2);
}

// A pattern-only blit through a complex clip of rectangles in a staircase
// fills one outline path; rectangles with a gap between them leave the blit
// to the device (a rectangle under a rectangle clip).
TEST_F(DrawingTest, PatternBlitsThroughAStaircaseClipFillItsOutline) {
  constexpr uint32_t kSimpleClips = 0x8;
  CLIPOBJ* stairs = EngCreateClip({RECTL{600, 500, 800, 600}, RECTL{650, 600, 900, 700}, RECTL{700, 700, 1000, 800}});
  CLIPOBJ* gap = EngCreateClip({RECTL{600, 500, 800, 600}, RECTL{600, 650, 800, 700}});
  BRUSHOBJ* blue = EngCreateSolidBrush(0x0000FF);
  const xltest::XLDecoded decoded = Page(
      [&](dh::PrinterSession& s) {
        EXPECT_EQ(s.BitBlt(nullptr, stairs, nullptr, RECTL{500, 400, 1100, 900}, POINTL{}, blue, 0xF0F0), 1);
        EXPECT_EQ(s.BitBlt(nullptr, gap, nullptr, RECTL{500, 400, 1100, 900}, POINTL{}, blue, 0xF0F0), 1);
      },
      kSimpleClips);
  EngDeleteBrush(blue);
  EngDeleteClip(stairs);
  EngDeleteClip(gap);
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
  const PathOps n = CountPathOps(decoded);
  EXPECT_EQ(n.cursors, 1);  // the outline: one figure
  EXPECT_EQ(n.closes, 1);
  // The gap's own blit: its rectangle and the two of its clip.
  EXPECT_EQ(Ops(decoded, kOpRectangle).size(), 3u);
}

// Clips in path mode on a job with simple clips: a pattern-only blit fills
// the clip region's own path within a clip of its target rectangle, and a
// paint fills the region's path without a clip; both paint once.
TEST_F(DrawingTest, PathModeClipsFillTheRegionsPath) {
  constexpr uint32_t kSimpleClips = 0x8;
  constexpr uint8_t kPathMode = 2;
  CLIPOBJ* region = EngCreateClip({RECTL{600, 500, 800, 600}, RECTL{900, 500, 1000, 600}});
  region->iMode = kPathMode;
  BRUSHOBJ* blue = EngCreateSolidBrush(0x0000FF);
  struct Case {
    const char* name;
    std::function<int32_t(dh::PrinterSession&)> draw;
    bool clipped;
  };
  const Case cases[] = {
      {"blit", [&](dh::PrinterSession& s) {
         return s.BitBlt(nullptr, region, nullptr, RECTL{650, 450, 950, 650}, POINTL{}, blue, 0xF0F0);
       }, true},
      {"paint", [&](dh::PrinterSession& s) { return s.Paint(region, blue, 0x0D0D); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const xltest::XLDecoded decoded = Page([&](dh::PrinterSession& s) { EXPECT_EQ(c.draw(s), 1); }, kSimpleClips);
    ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
    const PathOps n = CountPathOps(decoded);
    EXPECT_EQ(n.paints, 1);
    EXPECT_EQ(n.cursors, 2);  // one figure per rectangle of the region
    bool targetClip = false;
    for (const auto* op : Ops(decoded, 0x68)) {  // SetClipRectangle
      const xltest::XLAttribute* box = op->Find(0x42);
      targetClip = targetClip || (box != nullptr && box->value.numbers == std::vector<double>{650, 450, 950, 650});
    }
    EXPECT_EQ(targetClip, c.clipped);
  }
  EngDeleteBrush(blue);
  EngDeleteClip(region);
}

// A rasterising job (render mode 3) with no band open (the engine has not
// started banding the page) cannot draw: the call fails with out of memory
// instead of being lost silently.
TEST_F(DrawingTest, RasterJobWithoutBandFailsDrawingCalls) {
  constexpr int16_t kRasterGraphics = 3;
  PATHOBJ* path = Triangle();
  Page(
      [&](dh::PrinterSession& s) {
        EngSetLastError(0);
        EXPECT_EQ(s.DriverFillPath(path, nullptr, 0xFF0000, 0x0D0D, 2), 0);
        EXPECT_EQ(EngGetLastError(), 8u);
      },
      0, kRasterGraphics);
  EngDeletePath(path);
}

}  // namespace

namespace {

constexpr uint8_t kOpSetBrushSource = 0x63;
constexpr uint8_t kOpSetPageOrigin = 0x75;
constexpr uint8_t kOpBeginPage = 0x43;
constexpr uint8_t kOpSetColorSpace = 0x6A;
constexpr uint8_t kAttrNullBrush = 0x04;
constexpr uint8_t kAttrPaletteData = 0x06;
constexpr uint8_t kAttrBoundingBox = 0x42;

// The brush source in force for each rectangle: "null" for a null brush,
// else the numbers of its colour.
std::vector<std::string> RectangleBrushes(const xltest::XLDecoded& decoded) {
  std::vector<std::string> brushes;
  std::string current = "none";
  for (const xltest::XLOperation& op : decoded.operations) {
    if (op.code == kOpSetBrushSource) {
      current = op.Find(kAttrNullBrush) != nullptr ? "null" : "colour";
      if (const auto* rgb = op.Find(0x0B)) {
        current.clear();
        for (double n : rgb->value.numbers) current += std::to_string(static_cast<int>(n)) + " ";
      }
    }
    if (op.code == kOpRectangle) brushes.push_back(current);
  }
  return brushes;
}

// Blits without a source or a brush whose operation does not read the
// pattern still paint: whiteness paints white, the destination inversion
// gets a brush for its operation to run.
TEST_F(DrawingTest, BrushlessWhitenessAndInversionPaint) {
  const xltest::XLDecoded decoded = Page([&](dh::PrinterSession& s) {
    EXPECT_EQ(s.BitBlt(nullptr, nullptr, nullptr, RECTL{600, 600, 700, 700}, POINTL{}, nullptr, 0xFFFF), 1);
    EXPECT_EQ(s.BitBlt(nullptr, nullptr, nullptr, RECTL{800, 800, 900, 900}, POINTL{}, nullptr, 0x5555), 1);
  });
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
  const std::vector<std::string> brushes = RectangleBrushes(decoded);
  ASSERT_EQ(brushes.size(), 2u);
  EXPECT_EQ(brushes[0], "255 255 255 ");
  EXPECT_NE(brushes[1], "null");
  EXPECT_NE(brushes[1], "none");
  std::vector<double> rops;
  for (const auto* op : Ops(decoded, kOpSetROP)) rops.push_back(op->Find(kAttrROP3)->value.numbers.at(0));
  EXPECT_NE(std::find(rops.begin(), rops.end(), 255.0), rops.end());
  EXPECT_NE(std::find(rops.begin(), rops.end(), 85.0), rops.end());
}

// The same bitmap blitted twice in a page with two colour tables prints
// each time in its own colours.
TEST_F(DrawingTest, SameBitmapWithAnotherPaletteIsAnotherImage) {
  Source icon(16, 16, BMF_1BPP, [](uint32_t i) { return static_cast<uint8_t>(i % 4 < 2 ? 0x0F : 0xF0); });
  XLATEOBJ* red = EngCreateXlate({0xFF0000, 0xFFFFFF});
  XLATEOBJ* blue = EngCreateXlate({0x0000FF, 0xFFFFFF});
  const xltest::XLDecoded decoded = Page([&](dh::PrinterSession& s) {
    EXPECT_EQ(s.BitBlt(icon.surface, nullptr, red, RECTL{600, 600, 616, 616}, POINTL{0, 0}, nullptr, 0xCCCC), 1);
    EXPECT_EQ(s.BitBlt(icon.surface, nullptr, blue, RECTL{700, 600, 716, 616}, POINTL{0, 0}, nullptr, 0xCCCC), 1);
  });
  EngDeleteXlate(red);
  EngDeleteXlate(blue);
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
  ASSERT_EQ(Ops(decoded, kOpBeginImage).size(), 2u);
  // The colour space each image is drawn in: its palette.
  std::vector<std::vector<double>> palettes;
  std::vector<double> current;
  for (const xltest::XLOperation& op : decoded.operations) {
    if (op.code == kOpSetColorSpace)
      if (const auto* data = op.Find(kAttrPaletteData)) current = data->value.numbers;
    if (op.code == kOpBeginImage) palettes.push_back(current);
  }
  ASSERT_EQ(palettes.size(), 2u);
  EXPECT_NE(palettes[0], palettes[1]);
}

// A pattern brush whose side does not fit the signed 16-bit bounds the
// device carries is refused, so the engine simulates the fill; one just
// inside is taken.
TEST_F(DrawingTest, PatternsBeyondSixteenBitBoundsAreLeftToTheEngine) {
  Source wide(32768, 1, BMF_1BPP, [](uint32_t i) { return static_cast<uint8_t>(i); });
  Source tall(8, 32768, BMF_1BPP, [](uint32_t i) { return static_cast<uint8_t>(i); });
  Source widest(32767, 1, BMF_1BPP, [](uint32_t i) { return static_cast<uint8_t>(i); });
  ASSERT_NE(wide.surface, nullptr);
  ASSERT_NE(tall.surface, nullptr);
  PATHOBJ* path = Triangle();
  const xltest::XLDecoded decoded = Page([&](dh::PrinterSession& s) {
    auto a = s.MakeBrush(6, {0x000000, 0xFFFFFF}, wide.surface);
    EXPECT_EQ(s.DriverFillPath(path, nullptr, a->brush, 0x0D0D, 2), 0);
    auto b = s.MakeBrush(6, {0x000000, 0xFFFFFF}, tall.surface);
    EXPECT_EQ(s.BitBlt(nullptr, nullptr, nullptr, RECTL{600, 1200, 1000, 1600}, POINTL{}, b->brush, 0xF0F0), 0);
    auto c = s.MakeBrush(6, {0x000000, 0xFFFFFF}, widest.surface);
    EXPECT_EQ(s.FillPathWith(path, nullptr, c->brush, 0x0D0D, 2), 1);
  });
  EngDeletePath(path);
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
  EXPECT_EQ(Ops(decoded, 0xB3).size(), 1u);  // BeginRastPattern
}

// Every page is placed where the engine drew it: the printable area's
// origin reaches each page, so a mark the engine draws at (600, 600) of the
// page lands at the physical offset plus (600, 600) on the paper.
TEST_F(DrawingTest, PagesLandWhereTheEngineDrawsThem) {
  const std::string output = (directory_ / "placed.pxl").string();
  POINTL offset{};
  {
    dh::PrinterSession session(library_);
    ASSERT_TRUE(session.Open(kPrinter, dh::MakeDevmode(kPrinter, {})));
    offset = session.GdiInfo().ptlPhysOffset;
    session.KeepPictures(true);
    ASSERT_TRUE(session.StartDoc(u"Placed", 7, output));
    for (int page = 0; page < 3; ++page) {
      ASSERT_TRUE(session.StartPage());
      PATHOBJ* path = dh::PathOf(dh::RectanglePoints(600, 600, 700, 700), false, true);
      EXPECT_EQ(session.FillPath(path, nullptr, 0, dh::kMixCopyPen, dh::kFillWinding), 1);
      EngDeletePath(path);
      SURFOBJ* picture = session.Picture();
      ASSERT_NE(picture, nullptr);
      const auto* row = static_cast<const uint8_t*>(picture->pvScan0) + 650 * picture->lDelta;
      EXPECT_EQ(row[650 * 3], 0) << "the engine draws the mark at (600, 600)";
      ASSERT_TRUE(session.SendPage());
    }
    ASSERT_TRUE(session.EndDoc());
  }
  ASSERT_GT(offset.x, 0);
  std::vector<uint8_t> bytes;
  dh::ReadFile(output, &bytes);
  const std::string text(bytes.begin(), bytes.end());
  const size_t begin = text.find(") HP-PCL XL;");
  const size_t end = text.rfind("\x1b%-12345X@PJL EOJ");
  ASSERT_NE(begin, std::string::npos);
  const xltest::XLDecoded decoded = xltest::XLTokenize(bytes.data() + begin, end - begin);
  ASSERT_TRUE(decoded.ok) << decoded.error;
  std::vector<std::pair<double, double>> marks;
  double ox = 0, oy = 0;
  for (const xltest::XLOperation& op : decoded.operations) {
    if (op.code == kOpBeginPage) ox = oy = 0;
    if (op.code == kOpSetPageOrigin) {
      ox = op.attributes.at(0).value.numbers.at(0);
      oy = op.attributes.at(0).value.numbers.at(1);
    }
    if (op.code == kOpRectangle)
      if (const auto* box = op.Find(kAttrBoundingBox)) marks.emplace_back(ox + box->value.numbers.at(0), oy + box->value.numbers.at(1));
  }
  ASSERT_EQ(marks.size(), 3u);
  for (const auto& mark : marks) {
    EXPECT_EQ(mark.first, offset.x + 600.0);
    EXPECT_EQ(mark.second, offset.y + 600.0);
  }
}

}  // namespace

namespace {

// Two documents of one device context with the same DEVMODE print the same
// stream: the second photo is compressed as the first (the model's delta
// row), not with the generator's own default. The photo's rows repeat, so
// that delta rows pay (a block they would make larger goes uncompressed).
TEST_F(DrawingTest, EveryDocumentOfAPdevReadsTheSameSettings) {
  Source photo(64, 48, BMF_24BPP, [](uint32_t i) { return static_cast<uint8_t>(i % 192 * 13 / 7); });
  std::vector<std::vector<uint8_t>> streams;
  {
    dh::PrinterSession session(library_);
    ASSERT_TRUE(session.Open(kPrinter, dh::MakeDevmode(kPrinter, {})));
    for (int document = 0; document < 2; ++document) {
      const std::string output = (directory_ / ("twice" + std::to_string(document) + ".pxl")).string();
      ASSERT_TRUE(session.StartDoc(u"Twice", 7, output));
      ASSERT_TRUE(session.StartPage());
      EXPECT_EQ(session.BitBlt(photo.surface, nullptr, nullptr, RECTL{600, 600, 664, 648}, POINTL{0, 0}, nullptr,
                               0xCCCC),
                1);
      ASSERT_TRUE(session.SendPage());
      ASSERT_TRUE(session.EndDoc());
      std::vector<uint8_t> bytes;
      dh::ReadFile(output, &bytes);
      const std::string text(bytes.begin(), bytes.end());
      const size_t begin = text.find(") HP-PCL XL;");
      const size_t end = text.rfind("\x1b%-12345X@PJL EOJ");
      ASSERT_NE(begin, std::string::npos);
      ASSERT_NE(end, std::string::npos);
      streams.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                           bytes.begin() + static_cast<std::ptrdiff_t>(end));
    }
  }
  ASSERT_EQ(streams.size(), 2u);
  std::vector<double> compressions;
  for (const std::vector<uint8_t>& stream : streams) {
    const xltest::XLDecoded decoded = xltest::XLTokenize(stream.data(), stream.size());
    ASSERT_TRUE(decoded.ok) << decoded.error;
    for (const auto* op : Ops(decoded, kOpReadImage))
      if (const auto* mode = op->Find(0x65)) compressions.push_back(mode->value.numbers.at(0));
  }
  ASSERT_EQ(compressions.size(), 2u);
  EXPECT_EQ(compressions[0], 3.0) << "delta row";
  EXPECT_EQ(compressions[1], compressions[0]);
  EXPECT_TRUE(streams[0] == streams[1]);
}

}  // namespace

namespace {

constexpr uint8_t kOpSetPenSource = 0x79;
constexpr uint8_t kOpSetPenWidth = 0x7A;
constexpr uint8_t kOpPaintPath = 0x86;
constexpr uint8_t kAttrRGBColor = 0x0B;
constexpr uint8_t kAttrPenWidth = 0x4B;

// The pen colour and width in force at each painted path, as "r g b / w".
std::vector<std::string> PaintedPens(const xltest::XLDecoded& decoded) {
  std::vector<std::string> pens;
  std::string colour = "none";
  std::string width = "none";
  for (const xltest::XLOperation& op : decoded.operations) {
    if (op.code == kOpSetPenSource) {
      colour.clear();
      if (const auto* rgb = op.Find(kAttrRGBColor))
        for (double n : rgb->value.numbers) colour += std::to_string(static_cast<int>(n)) + " ";
    }
    if (op.code == kOpSetPenWidth)
      if (const auto* w = op.Find(kAttrPenWidth)) width = std::to_string(static_cast<int>(w->value.numbers.at(0)));
    if (op.code == kOpPaintPath) pens.push_back(colour + "/ " + width);
  }
  return pens;
}

// Path calls that come back to a brush or pen of an earlier call print in
// it once another has been sent in between, and a second job on the same
// PDEV prints the very same page.
TEST_F(DrawingTest, BrushesAndPensComingBackArePrintedAgain) {
  constexpr uint32_t kRed = 0xFF0000;
  constexpr uint32_t kBlue = 0x0000FF;
  const uint32_t fills[5] = {kRed, kBlue, kRed, kRed, kBlue};
  struct Stroke {
    uint32_t colour;
    int32_t width;
  };
  const Stroke strokes[] = {{kRed, 2}, {kRed, 6}, {kBlue, 6}, {kRed, 2}, {kRed, 2}};
  std::vector<PATHOBJ*> boxes;  // apart: no fill hides another
  for (int i = 0; i < 5; ++i) boxes.push_back(dh::PathOf(dh::RectanglePoints(600 + 200 * i, 600, 700 + 200 * i, 700), false, true));
  PATHOBJ* line = EngCreatePath();
  PATHOBJ_bMoveTo(line, Fix(600, 900));
  const POINTFIX to[2] = {Fix(900, 950), Fix(1200, 900)};
  PATHOBJ_bPolyLineTo(line, to, 2);
  const auto draw = [&](dh::PrinterSession& s) {
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(s.FillPath(boxes[i], nullptr, fills[i], dh::kMixCopyPen, dh::kFillWinding), 1);
    for (const Stroke& stroke : strokes) {
      dh::Line pen(stroke.width);
      EXPECT_EQ(s.StrokePath(line, nullptr, stroke.colour, &pen.attrs, dh::kMixCopyPen), 1);
    }
  };
  const xltest::XLDecoded first = Page(draw);
  const xltest::XLDecoded second = Page(draw);
  for (PATHOBJ* box : boxes) EngDeletePath(box);
  EngDeletePath(line);
  ASSERT_TRUE(first.ok) << first.error << " at " << first.errorOffset;
  ASSERT_TRUE(second.ok) << second.error << " at " << second.errorOffset;
  EXPECT_EQ(RectangleBrushes(first),
            (std::vector<std::string>{"255 0 0 ", "0 0 255 ", "255 0 0 ", "255 0 0 ", "0 0 255 "}));
  // The strokes are the page's last paints.
  const std::vector<std::string> pens = PaintedPens(first);
  ASSERT_GE(pens.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(pens.end() - 5, pens.end()), (std::vector<std::string>{"255 0 0 / 2", "255 0 0 / 6", "0 0 255 / 6", "255 0 0 / 2",
                                                          "255 0 0 / 2"}));
  ASSERT_EQ(second.operations.size(), first.operations.size());
  for (size_t i = 0; i < first.operations.size(); ++i) EXPECT_EQ(second.operations[i].code, first.operations[i].code);
  EXPECT_EQ(RectangleBrushes(second), RectangleBrushes(first));
  EXPECT_EQ(PaintedPens(second), PaintedPens(first));
}

// The engine's picture of a page filled with pattern brushes of indexed
// tiles shows each tile in its palette's colours (as the printers print
// them), not in the indexes' black, white or greys.
TEST_F(DrawingTest, PictureOfIndexedPatternBrushesHasThePaletteColours) {
  struct Case {
    uint32_t format;
    std::vector<uint32_t> palette;
    RECTL box;
  };
  const Case cases[] = {
      {BMF_1BPP, {dh::Rgb(250, 130, 0), dh::Rgb(120, 0, 190)}, RECTL{200, 200, 400, 400}},
      {BMF_4BPP, {dh::Rgb(0, 150, 60), dh::Rgb(200, 30, 30), dh::Rgb(20, 40, 220)}, RECTL{600, 200, 800, 400}},
      {BMF_8BPP, {dh::Rgb(240, 220, 0), dh::Rgb(0, 180, 200)}, RECTL{1000, 200, 1200, 400}},
  };
  dh::PrinterSession session(library_);
  ASSERT_TRUE(session.Open(kPrinter, dh::MakeDevmode(kPrinter, {})));
  session.KeepPictures(true);
  ASSERT_TRUE(session.StartDoc(u"Drawing", 7, (directory_ / "job.pxl").string()));
  ASSERT_TRUE(session.StartPage());
  std::vector<std::unique_ptr<Source>> tiles;
  for (const Case& c : cases) {
    // Columns of the tile take the palette's indexes in turn.
    auto tile = std::make_unique<Source>(8, 8, c.format);
    ASSERT_NE(tile->surface, nullptr);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x)
        engpixel::Write(*tile->surface, x, y, static_cast<uint32_t>(x) % c.palette.size());
    auto brush = session.MakeBrush(6, c.palette, tile->surface);
    PATHOBJ* box = dh::PathOf(dh::RectanglePoints(c.box.left, c.box.top, c.box.right, c.box.bottom), false, true);
    EXPECT_EQ(session.FillPathWith(box, nullptr, brush->brush, dh::kMixCopyPen, dh::kFillWinding), 1) << c.format;
    EngDeletePath(box);
    tiles.push_back(std::move(tile));
  }
  SURFOBJ* picture = session.Picture();
  ASSERT_NE(picture, nullptr);
  ASSERT_EQ(picture->iBitmapFormat, static_cast<uint32_t>(BMF_24BPP));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    std::vector<int> seen(c.palette.size());
    int others = 0;
    for (int32_t y = c.box.top + 8; y < c.box.bottom - 8; ++y)
      for (int32_t x = c.box.left + 8; x < c.box.right - 8; ++x) {
        const uint32_t colour = engpixel::Read(*picture, x, y);
        const auto found = std::find(c.palette.begin(), c.palette.end(), colour);
        if (found == c.palette.end()) ++others;
        else ++seen[static_cast<size_t>(found - c.palette.begin())];
      }
    EXPECT_EQ(others, 0);
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_GT(seen[i], 0) << "colour " << i;
  }
  EngUnlockSurface(picture);
  EXPECT_TRUE(session.SendPage());
  EXPECT_TRUE(session.EndDoc());
}

}  // namespace
