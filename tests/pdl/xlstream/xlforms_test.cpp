// The generator's form writers: values rounded and clamped into the forms a
// class 2.0/2.1 interpreter takes, and nothing else. Expected bytes are spelled
// from the operator layouts; each output also passes the job check inside a
// page.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "pdl/pclxl/xlforms.h"
#include "pdl/pclxl/xlmemorysink.h"
#include "tests/pdl/xltokenizer/xltokenizer.h"

namespace xlforms_test {

namespace {

using xltest::Hex;
using xltest::ToHex;

std::vector<uint8_t> Written(const std::function<void(XLStream*)>& write) {
  XLMemorySink sink;
  XLStreamPtr s(XLCreateStream(8192, &sink, 0));
  write(s.get());
  XLFlushStream(s.get());
  return sink.Bytes();
}

// The bytes inside one page of a whole job.
std::vector<uint8_t> InAPage(const std::vector<uint8_t>& page) {
  const std::string header = ") HP-PCL XL;2;0;Comment\n";
  std::vector<uint8_t> job(header.begin(), header.end());
  for (uint8_t b : Hex("D1 58 02 58 02 F8 89 C0 00 F8 86 41 C0 00 F8 88 C0 01 F8 82 48 C0 00 F8 28 C0 02 F8 25 43"))
    job.push_back(b);
  job.insert(job.end(), page.begin(), page.end());
  for (uint8_t b : Hex("44 49 42")) job.push_back(b);
  return job;
}

TEST(XLForms, ValuesAreRoundedAndClampedIntoPermittedForms) {
  struct Case {
    const char* name;
    std::function<void(XLStream*)> write;
    const char* expected;
  };
  const Case cases[] = {
      // Nearest integer, halves away from zero; sint16_xy (D3) Point (4C), SetCursor.
      {"cursor rounded", [](XLStream* s) { XLWriteSetCursor(s, 10.4, -20.5); }, "D3 0A 00 EB FF F8 4C 6B"},
      // Beyond sint16 but all non-negative: uint16_xy (D1).
      {"cursor beyond sint16", [](XLStream* s) { XLWriteSetCursor(s, 40000, 100); }, "D1 40 9C 64 00 F8 4C 6B"},
      // Mixed signs beyond sint16: clamped sint16.
      {"cursor clamped", [](XLStream* s) { XLWriteSetCursor(s, 40000, -5); }, "D3 FF 7F FB FF F8 4C 6B"},
      {"not a number is 0", [](XLStream* s) { XLWriteSetCursor(s, std::nan(""), 1e9); }, "D1 00 00 FF FF F8 4C 6B"},
      {"relative cursor", [](XLStream* s) { XLWriteSetCursorRel(s, -3, 4); }, "D3 FD FF 04 00 F8 4C 6C"},
      // sint16_box (E3) BoundingBox (42), Rectangle (A0).
      {"rectangle clamped", [](XLStream* s) { XLWriteRectangle(s, 0.5, 1.49, -100000, 70000); },
       "E3 01 00 01 00 00 80 FF 7F F8 42 A0"},
      {"rectangle path", [](XLStream* s) { XLWriteRectanglePath(s, 1, 2, 3, 4); }, "E3 01 00 02 00 03 00 04 00 F8 42 A1"},
      {"ellipse beyond sint16", [](XLStream* s) { XLWriteEllipse(s, 0, 0, 33000, 10); },
       "E1 00 00 00 00 E8 80 0A 00 F8 42 98"},
      // The ellipse dimensions (44) are uint16_xy in both 16-bit forms.
      {"round rectangle", [](XLStream* s) { XLWriteRoundRectangle(s, 0, 0, 100, 50, 10.6, -3); },
       "E3 00 00 00 00 64 00 32 00 F8 42 D1 0B 00 00 00 F8 44 A2"},
      // BoundingBox, StartPoint (4F), EndPoint (45), ArcDirection (41), ArcPath.
      {"arc path", [](XLStream* s) { XLWriteArcPath(s, XLArc{0, 0, 100, 100, 50, 0, 0, 50}, 0); },
       "E3 00 00 00 00 64 00 64 00 F8 42 D3 32 00 00 00 F8 4F D3 00 00 32 00 F8 45 C0 00 F8 41 91"},
      {"pie", [](XLStream* s) { XLWritePie(s, XLArc{0, 0, 10, 10, 5, 0, 0, 5}); },
       "E3 00 00 00 00 0A 00 0A 00 F8 42 D3 05 00 00 00 F8 4F D3 00 00 05 00 F8 45 9E"},
      {"line to a point", [](XLStream* s) { XLWriteLinePathPoint(s, 7, 8); }, "D3 07 00 08 00 F8 45 9B"},
      {"curve", [](XLStream* s) { XLWriteBezierPathCurve(s, 1, 2, 3, 4, 5, 6); },
       "D3 01 00 02 00 F8 51 D3 03 00 04 00 F8 52 D3 05 00 06 00 F8 45 93"},
      {"clip rectangle", [](XLStream* s) { XLWriteSetClipRectangle(s, 0, 0, 10, 20, 1); },
       "E3 00 00 00 00 0A 00 14 00 F8 42 C0 01 F8 53 68"},
      {"page origin", [](XLStream* s) { XLWriteSetPageOrigin(s, 100, 200); }, "D3 64 00 C8 00 F8 2A 75"},
      // uint16 PenWidth (4B), MiterLength (49); sint16 PageAngle (29).
      {"pen width rounded", [](XLStream* s) { XLWriteSetPenWidth(s, 2.5); }, "C1 03 00 F8 4B 7A"},
      {"negative pen width", [](XLStream* s) { XLWriteSetPenWidth(s, -1); }, "C1 00 00 F8 4B 7A"},
      {"huge pen width", [](XLStream* s) { XLWriteSetPenWidth(s, 1e6); }, "C1 FF FF F8 4B 7A"},
      {"miter limit", [](XLStream* s) { XLWriteSetMiterLimit(s, 10.2); }, "C1 0A 00 F8 49 73"},
      {"page rotation", [](XLStream* s) { XLWriteSetPageRotation(s, -90.4); }, "C3 A6 FF F8 29 76"},
      // Kind 4 (index 4, 0x71763001): e as uint32 vendor attribute 5 (97).
      {"vendor extension of kind 4",
       [](XLStream* s) { EXPECT_TRUE(XLWriteVendorExtension(s, 4, 1, 2, 3, 4, 5, 6)); },
       "C2 01 30 76 71 F8 91 C2 05 00 00 00 F8 97 46"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = Written(c.write);
    EXPECT_EQ(ToHex(bytes), ToHex(Hex(c.expected)));
    const xltest::XLDecoded d = xltest::XLTokenize(InAPage(bytes));
    EXPECT_TRUE(d.ok) << d.error;
  }
}

TEST(XLForms, VendorExtensionsWithRefusedAttributesAreNotWritten) {
  for (size_t index = 0; index < kXLExtensionCount; ++index) {
    const uint8_t kind = PCLXLExtensionTable[index].kind;
    SCOPED_TRACE(index);
    bool written = true;
    const std::vector<uint8_t> bytes =
        Written([&](XLStream* s) { written = XLWriteVendorExtension(s, index, 1, 2, 3, 4, 5, 6); });
    EXPECT_EQ(written, kind != 1 && kind != 2);
    EXPECT_EQ(bytes.empty(), !written);
    if (written) {
      const xltest::XLDecoded d = xltest::XLTokenize(InAPage(bytes));
      EXPECT_TRUE(d.ok) << d.error;
    }
  }
  EXPECT_FALSE(XLWriteVendorExtension(nullptr, kXLExtensionCount, 0, 0, 0, 0, 0, 0));
}

}  // namespace

}  // namespace xlforms_test
