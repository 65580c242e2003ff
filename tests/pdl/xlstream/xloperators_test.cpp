// Operator writers: one row per writer with its bytes written out from the
// operator's attribute list (value tag and payload, F8 and the attribute id, in
// the operator's order, then the operator byte). Each row is also decoded to
// make sure it forms exactly one well-formed operator.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pdl/pclxl/xlmemorysink.h"
#include "pdl/pclxl/xloperators.h"
#include "tests/pdl/xltokenizer/xltokenizer.h"

namespace xloperators_test {

namespace {

using xltest::Hex;
using xltest::ToHex;

// One case of the table that both loop tests below walk. `write` is replayed often: once in the
// plain test and 62 times in the buffer test, each time on a new stream. It must therefore give
// the same bytes on every call and rely on nothing left from the call before, which is why the
// longer lambdas build their input arrays inside themselves.
struct Row {
  std::string name;
  std::function<void(XLStream*)> write;
  // Hex text, owned as a string because many rows join it at run time from shared pieces such as
  // `kAB` and `kOne`. A piece may stand before or after any other, as long as a space separates
  // them.
  std::string expected;
};

// Coordinates used by every form row: box (1,2,3,4), points (1,2), (5,6), (7,8).
struct FormBytes {
  // Each string holds the value tag and the little-endian payload but no attribute id, so a row
  // adds "F8 xx" after it. That lets one box or point serve several attributes: `p56` is the
  // cursor point (4C), the page origin (2A), an arc's start (4F) or a line's end (45).
  std::string box, p12, p56, p78;
};
// The box tag is E3 and the point tag D3, with two bytes for each coordinate. The four sets hold
// the same numbers, so two rows of one `FORM_ROWS` group differ only in how the values are
// encoded.
const FormBytes kS16{"E3 01 00 02 00 03 00 04 00", "D3 01 00 02 00", "D3 05 00 06 00",
                     "D3 07 00 08 00"};
// The payload equals that of `kS16`, since every coordinate is small and not negative. Only the
// tags E1 and D1 tell the two apart, so a writer that chose the wrong 16-bit tag fails on that
// byte alone.
const FormBytes kU16{"E1 01 00 02 00 03 00 04 00", "D1 01 00 02 00", "D1 05 00 06 00",
                     "D1 07 00 08 00"};
// Tags E4 and D4, with each coordinate widened to four bytes, low byte first: 5 becomes 05 00 00
// 00.
const FormBytes kS32{"E4 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00",
                     "D4 01 00 00 00 02 00 00 00", "D4 05 00 00 00 06 00 00 00",
                     "D4 07 00 00 00 08 00 00 00"};
// Tags E5 and D5 with IEEE single precision values, low byte first. For instance 1.0 is 0x3F800000
// and is spelled 00 00 80 3F, while 7.0 is 0x40E00000 and is spelled 00 00 E0 40.
const FormBytes kR32{"E5 00 00 80 3F 00 00 00 40 00 00 40 40 00 00 80 40",
                     "D5 00 00 80 3F 00 00 00 40", "D5 00 00 A0 40 00 00 C0 40",
                     "D5 00 00 E0 40 00 00 00 41"};

// Makes four rows from one line by pasting the form onto the writer's name. `Args` is the
// parenthesised call list and must name the stream `s`; `Expr` must name the byte set `f`, as
// those are the parameters of the lambdas around them. `(s, 5, 6)` with `f.p56 + " F8 4C 6B"`
// under SetCursor gives SetCursorSInt16 and "D3 05 00 06 00 F8 4C 6B", then the other three. The
// last row has no comma, so the place of use supplies it. A comma in `Expr` outside parentheses
// would split the macro argument.
#define FORM_ROWS(Name, Args, Expr)                                                          \
  Row{#Name "SInt16", [](XLStream* s) { XLWrite##Name##SInt16 Args; },                       \
      [](const FormBytes& f) { return Expr; }(kS16)},                                        \
  Row{#Name "UInt16", [](XLStream* s) { XLWrite##Name##UInt16 Args; },                       \
      [](const FormBytes& f) { return Expr; }(kU16)},                                        \
  Row{#Name "SInt32", [](XLStream* s) { XLWrite##Name##SInt32 Args; },                       \
      [](const FormBytes& f) { return Expr; }(kS32)},                                        \
  Row{#Name "Real32", [](XLStream* s) { XLWrite##Name##Real32 Args; },                       \
      [](const FormBytes& f) { return Expr; }(kR32)}

// C8 is the array tag and C1 02 00 a uint16 count of two, followed by the elements. The RGB rows
// can't follow this pattern, because their count is a single byte (C0 03).
const std::string kAB = "C8 C1 02 00 41 42";  // ubyte_array "AB"
// Bare single precision payloads without a tag, so that the same text can follow C5 for one value,
// D5 for a pair, or the count of a CD array. 1.5 is 0x3FC00000, hence 00 00 C0 3F.
const std::string kOne = "00 00 80 3F", kHalf = "00 00 00 3F", kTwo = "00 00 00 40",
                  kOneHalf = "00 00 C0 3F";

// Puts a space before every copy, the first included, so the result can be joined straight onto an
// array count: "CD C1 02 00" + Times(kHalf, 2) gives the count and then two separate values. With
// `n` at zero the result is empty.
std::string Times(const std::string& part, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += " " + part;
  return s;
}

// The four real arrays hold different values (1, 0.5, 2 and 1.5), so the colorimetric row shows
// which argument landed under which attribute, 12 to 15. The extended colour space row reuses this
// one and expects six single C5 values with ids 17 to 1C instead of one array.
const GReal kSix1[6] = {1, 1, 1, 1, 1, 1};
const GReal kTwoHalf[2] = {0.5f, 0.5f};
const GReal kSix2[6] = {2, 2, 2, 2, 2, 2};
const GReal kSix15[6] = {1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f};
// The same two characters as `kAB`, here as input to the writers that take a pointer and a length.
const uint8_t kABBytes[] = {'A', 'B'};
// 0x141 does not fit a byte, and its expected bytes 41 01 show that characters go out low byte
// first in a C9 array.
const uint16_t kAB16[] = {0x141, 0x42};
// Both spacings fit an unsigned byte, so alone they are written as a C8 array, 0A 14. When x and y
// spacing are both given, the expected arrays are CB words, and the same numbers become 0A 00 14
// 00.
const int16_t kSp10_20[] = {10, 20};
// 300 is above 255, so the whole array turns to sint16 words (CB), and the 10 beside it is widened
// too: 0A 00 2C 01.
const int16_t kSp10_300[] = {10, 300};
const int16_t kSp1_2[] = {1, 2};
// The size of a value is not the only test for the byte form: -1 is small but negative, so the
// array is written as words, FF FF 05 00.
const int16_t kSpNeg[] = {-1, 5};
// The value that needs a word comes first here and last in `kSp10_300`, so between them the rows
// cover both positions. This one goes through the y argument of the 16-bit path writer.
const int16_t kSp300_1[] = {300, 1};

// Builds the whole table anew for each test that asks for it. Rows don't depend on each other,
// because each is written to its own stream, so their order matters only to the reader. A new
// writer needs a row here to be covered by the two loop tests; the `name` is what a failure
// prints, so keep it unique.
std::vector<Row> Rows() {
  return {
      // session, pages, data source
      {"BeginSession", [](XLStream* s) { XLWriteBeginSession(s, 600, 600, 0); },
       "D1 58 02 58 02 F8 89 C0 00 F8 86 41"},
      {"BeginSessionErrorReport", [](XLStream* s) { XLWriteBeginSession(s, 600, 600, 0, 3); },
       "D1 58 02 58 02 F8 89 C0 00 F8 86 C0 03 F8 8F 41"},
      {"EndSession", [](XLStream* s) { XLWriteEndSession(s); }, "42"},
      {"BeginPage", [](XLStream* s) { XLWriteBeginPage(s, 1, 2); }, "C0 01 F8 28 C0 02 F8 25 43"},
      {"BeginPageSource", [](XLStream* s) { XLWriteBeginPage(s, 1, 2, 3); },
       "C0 01 F8 28 C0 02 F8 25 C0 03 F8 26 43"},
      {"BeginPageTypeSource", [](XLStream* s) { XLWriteBeginPage(s, 1, 2, "AB", 3); },
       "C0 01 F8 28 C0 02 F8 25 " + kAB + " F8 27 C0 03 F8 26 43"},
      {"BeginPageCustom", [](XLStream* s) { XLWriteBeginPageCustom(s, 0, 850, 1100, 0); },
       "C0 00 F8 28 D1 52 03 4C 04 F8 2F C0 00 F8 30 43"},
      {"BeginPageCustomSource", [](XLStream* s) { XLWriteBeginPageCustom(s, 0, 850, 1100, 0, 4); },
       "C0 00 F8 28 D1 52 03 4C 04 F8 2F C0 00 F8 30 C0 04 F8 26 43"},
      {"BeginPageCustomTypeSource",
       [](XLStream* s) { XLWriteBeginPageCustom(s, 0, 850, 1100, 0, "AB", 4); },
       "C0 00 F8 28 D1 52 03 4C 04 F8 2F C0 00 F8 30 " + kAB + " F8 27 C0 04 F8 26 43"},
      {"BeginPageSetupNamed",
       [](XLStream* s) {
         // The struct form has its own attribute order: orientation, sides, source, type, then
         // size. The plain call with a type and source puts the size (25) directly after the
         // orientation. `kDuplex` sends `sidesValue` under 35. The size name travels as a
         // character array under 25, the same id that carries a one-byte number in the plain form.
         XLPageSetup p;
         p.orientation = 1;
         p.sides = XLPageSetup::Sides::kDuplex;
         p.sidesValue = 0;
         p.hasMediaSource = true;
         p.mediaSource = 2;
         p.mediaType = "AB";
         p.mediaSizeName = "LETTER";
         XLWriteBeginPage(s, p);
       },
       "C0 01 F8 28 C0 00 F8 35 C0 02 F8 26 " + kAB +
           " F8 27 C8 C1 06 00 4C 45 54 54 45 52 F8 25 43"},
      {"BeginPageSetupCustom",
       [](XLStream* s) {
         // `kSimplex` moves the sides value to attribute 34. The custom size is a real32 pair
         // under 2F, so 11.0 by 8.5 becomes 00 00 30 41 00 00 08 41, with the units (30) after it.
         // Source, type and size name are left unset and must not appear; the bare row after this
         // one shows that a default setup writes the orientation alone.
         XLPageSetup p;
         p.orientation = 1;
         p.sides = XLPageSetup::Sides::kSimplex;
         p.hasCustomSize = true;
         p.customWidth = 11.0f;
         p.customHeight = 8.5f;
         XLWriteBeginPage(s, p);
       },
       "C0 01 F8 28 C0 00 F8 34 D5 00 00 30 41 00 00 08 41 F8 2F C0 00 F8 30 43"},
      {"BeginPageSetupBare", [](XLStream* s) { XLWriteBeginPage(s, XLPageSetup{}); },
       "C0 00 F8 28 43"},
      {"EndPage", [](XLStream* s) { XLWriteEndPage(s); }, "44"},
      {"EndPageCopies", [](XLStream* s) { XLWriteEndPageCopies(s, 2); }, "C1 02 00 F8 31 44"},
      {"EndPageCopiesSource", [](XLStream* s) { XLWriteEndPageCopiesSource(s, 2, 3); },
       "C1 02 00 F8 31 C0 03 F8 26 44"},
      {"EndPageSource", [](XLStream* s) { XLWriteEndPageSource(s, 3); }, "C0 03 F8 26 44"},
      {"OpenDataSource", [](XLStream* s) { XLWriteOpenDataSource(s, 0); }, "C0 00 F8 88 48"},
      {"OpenDataSourceOrg", [](XLStream* s) { XLWriteOpenDataSource(s, 0, 1); },
       "C0 00 F8 88 C0 01 F8 82 48"},
      {"CloseDataSource", [](XLStream* s) { XLWriteCloseDataSource(s); }, "49"},
      {"Comment", [](XLStream* s) { XLWriteComment(s, kABBytes, 2); }, kAB + " F8 81 47"},
      {"EchoComment", [](XLStream* s) { XLWriteEchoComment(s, kABBytes, 2); }, kAB + " F8 81 4A"},
      {"Query", [](XLStream* s) { XLWriteQuery(s, kABBytes, 2); }, kAB + " F8 8A 4B"},

      // vendor unique
      {"VendorUnique", [](XLStream* s) { XLWriteVendorUnique(s, 1); },
       "C2 02 20 76 71 F8 91 C0 01 F8 93 46"},
      {"VendorUniqueBytePair", [](XLStream* s) { XLWriteVendorUniqueBytePair(s, 1, 2); },
       "C2 01 20 76 71 F8 91 C0 01 F8 93 C0 02 F8 94 46"},
      {"VendorColorMap", [](XLStream* s) { XLWriteVendorColorMap(s, 5, 0x0102); },
       "C2 01 10 76 71 F8 91 C0 05 F8 93 C1 02 01 F8 94 46"},
      {"VendorHalftone", [](XLStream* s) { XLWriteVendorHalftone(s, 5, 7); },
       "C2 02 10 76 71 F8 91 C0 05 F8 93 C1 07 00 F8 94 46"},
      {"VendorUniqueData",
       [](XLStream* s) {
         // The two data bytes stand after the operator byte 46, outside the attribute list, and
         // attribute 92 announces their length as a uint32. The array ends with this lambda while
         // the test flushes later, so the writer has to take the bytes before it returns. 0x0201
         // is written 01 02, and attribute 94 comes ahead of 93.
         const uint8_t d[] = {0xAA, 0xBB};
         XLWriteVendorUniqueData(s, 9, 0x0201, d, 2);
       },
       "C2 03 10 76 71 F8 91 C0 09 F8 94 C1 01 02 F8 93 C2 02 00 00 00 F8 92 46 AA BB"},
      {"VendorUniqueId", [](XLStream* s) { XLWriteVendorUniqueId(s, kXLExtDither18); },
       "C2 08 20 76 71 F8 91 46"},
      {"VendorByIndexKind5", [](XLStream* s) { XLWriteVendorUniqueByIndex(s, 0, 1, 2, 3, 4, 5, 6, 1, 2, 9); },
       "C2 1B 30 76 71 F8 91 46"},
      {"VendorByIndexLast", [](XLStream* s) { XLWriteVendorUniqueByIndex(s, 29, 1, 2, 3, 4, 5, 6, 1, 2, 9); },
       "C2 1A 30 76 71 F8 91 46"},
      {"VendorByIndexKind4", [](XLStream* s) { XLWriteVendorUniqueByIndex(s, 4, 1, 2, 3, 4, 0x01020304, 6, 1, 2, 9); },
       "C2 01 30 76 71 F8 91 C2 04 03 02 01 F8 97 46"},
      {"VendorByIndexKind3", [](XLStream* s) { XLWriteVendorUniqueByIndex(s, 12, 1, 2, 3, 4, 5, 6, 1, 2, 9); },
       "C2 09 30 76 71 F8 91 C2 05 00 00 00 F8 97 C1 04 00 F8 96 C1 03 00 F8 95 C1 02 00 F8 94 "
       "C1 01 00 F8 93 46"},
      {"VendorByIndexKind2", [](XLStream* s) { XLWriteVendorUniqueByIndex(s, 13, 1, 2, 3, 4, 5, 6, 1, 2, 9); },
       "C2 0A 30 76 71 F8 91 C2 05 00 00 00 F8 97 C1 04 00 F8 96 C1 03 00 F8 95 C1 02 00 F8 94 "
       "C1 01 00 F8 93 C0 06 F8 98 C1 09 00 F8 9B 46"},
      {"VendorByIndexKind1", [](XLStream* s) { XLWriteVendorUniqueByIndex(s, 15, 1, 2, 3, 4, 5, 6, 1, 2, 9); },
       "C2 0C 30 76 71 F8 91 C2 05 00 00 00 F8 97 C1 04 00 F8 96 C1 03 00 F8 95 C1 02 00 F8 94 "
       "C1 01 00 F8 93 C0 06 F8 98 C5 00 00 00 40 F8 9A C5 00 00 80 3F F8 99 46"},

      // fonts
      {"BeginFontHeader", [](XLStream* s) { XLWriteBeginFontHeader(s, "AB", 0); },
       kAB + " F8 A8 C0 00 F8 A9 4F"},
      {"ReadFontHeader", [](XLStream* s) { XLWriteReadFontHeader(s, 300); }, "C1 2C 01 F8 A7 50"},
      {"EndFontHeader", [](XLStream* s) { XLWriteEndFontHeader(s); }, "51"},
      {"BeginChar", [](XLStream* s) { XLWriteBeginChar(s, "AB"); }, kAB + " F8 A8 52"},
      {"ReadChar", [](XLStream* s) { XLWriteReadChar(s, 0x41, 70); },
       "C1 41 00 F8 A2 C2 46 00 00 00 F8 A3 53"},
      {"EndChar", [](XLStream* s) { XLWriteEndChar(s); }, "54"},
      {"RemoveFont", [](XLStream* s) { XLWriteRemoveFont(s, "AB"); }, kAB + " F8 A8 55"},
      {"SetCharAttributes", [](XLStream* s) { XLWriteSetCharAttributes(s, 1); }, "C0 01 F8 AD 56"},
      {"SetFont", [](XLStream* s) { XLWriteSetFont(s, "AB", 12.0f, 277); },
       kAB + " F8 A8 C5 00 00 40 41 F8 A6 C1 15 01 F8 AA 6F"},
      {"SetFontPCL",
       [](XLStream* s) {
         // The same operator as SetFont, 6F, but the selection goes out as one byte array under
         // attribute 8D, in place of the name, size and symbol set attributes.
         const uint8_t sel[] = {0x1B, 0x28};
         XLWriteSetFontPCL(s, sel, 2);
       },
       "C8 C1 02 00 1B 28 F8 8D 6F"},
      {"SetCharAngleSInt16", [](XLStream* s) { XLWriteSetCharAngleSInt16(s, -90); }, "C3 A6 FF F8 A1 64"},
      {"SetCharAngleReal32", [](XLStream* s) { XLWriteSetCharAngleReal32(s, 1.0f); },
       "C5 " + kOne + " F8 A1 64"},
      {"SetCharScale", [](XLStream* s) { XLWriteSetCharScale(s, 1.0f, 2.0f); },
       "D5 " + kOne + " " + kTwo + " F8 A4 65"},
      {"SetCharShearSInt16", [](XLStream* s) { XLWriteSetCharShearSInt16(s, 1, -1); },
       "D3 01 00 FF FF F8 A5 66"},
      {"SetCharShearReal32", [](XLStream* s) { XLWriteSetCharShearReal32(s, 0.5f, 1.0f); },
       "D5 " + kHalf + " " + kOne + " F8 A5 66"},
      {"SetCharBoldValue", [](XLStream* s) { XLWriteSetCharBoldValue(s, 0.5f); },
       "C5 " + kHalf + " F8 B1 7D"},
      {"SetCharSubMode",
       [](XLStream* s) {
         // One mode still goes out as an array with a uint16 count, 01 00.
         // `CharSubModeCountIsAByteAndMatchesTheElements` covers what happens to a longer count.
         const uint8_t m[] = {0};
         XLWriteSetCharSubMode(s, m, 1);
       },
       "C8 C1 01 00 00 F8 AC 81"},

      // streams
      {"BeginStream", [](XLStream* s) { XLWriteBeginStream(s, "AB"); }, kAB + " F8 8B 5B"},
      {"ReadStream", [](XLStream* s) { XLWriteReadStream(s, 1000); }, "C2 E8 03 00 00 F8 8C 5C"},
      {"EndStream", [](XLStream* s) { XLWriteEndStream(s); }, "5D"},
      {"ExecStream", [](XLStream* s) { XLWriteExecStream(s, "AB"); }, kAB + " F8 8B 5E"},
      {"RemoveStream", [](XLStream* s) { XLWriteRemoveStream(s, "AB"); }, kAB + " F8 8B 5F"},

      // graphics state
      {"PopGS", [](XLStream* s) { XLWritePopGS(s); }, "60"},
      {"PushGS", [](XLStream* s) { XLWritePushGS(s); }, "61"},
      {"SetColorTreatment", [](XLStream* s) { XLWriteSetColorTreatment(s, 1); }, "C0 01 F8 78 58"},
      {"SetColorTreatmentByObject", [](XLStream* s) { XLWriteSetColorTreatmentByObject(s, 1, 2, 3); },
       "C0 01 F8 1E C0 02 F8 1F C0 03 F8 20 58"},
      {"SetBrushSourceGrayReal", [](XLStream* s) { XLWriteSetBrushSourceGrayReal(s, 0.5f); },
       "C5 " + kHalf + " F8 09 63"},
      {"SetBrushSourceGray", [](XLStream* s) { XLWriteSetBrushSourceGray(s, 128); }, "C0 80 F8 09 63"},
      {"SetBrushSourceNull", [](XLStream* s) { XLWriteSetBrushSourceNull(s); }, "C0 00 F8 04 63"},
      {"SetBrushSourcePattern", [](XLStream* s) { XLWriteSetBrushSourcePattern(s, 1); },
       "C3 01 00 F8 08 63"},
      {"SetBrushSourceScaledPattern", [](XLStream* s) { XLWriteSetBrushSourceScaledPattern(s, 10, 20, 1); },
       "D1 0A 00 14 00 F8 0D C3 01 00 F8 08 63"},
      {"SetBrushSourceRGBReal", [](XLStream* s) { XLWriteSetBrushSourceRGBReal(s, 1.0f, 0.5f, 2.0f); },
       "CD C1 03 00 " + kOne + " " + kHalf + " " + kTwo + " F8 0B 63"},
      {"SetBrushSourceRGB", [](XLStream* s) { XLWriteSetBrushSourceRGB(s, 255, 0, 16); },
       // The colour array counted by a ubyte.
       "C8 C0 03 FF 00 10 F8 0B 63"},
      {"SetBrushSourcePrimary",
       [](XLStream* s) {
         // The components are a byte array with a uint16 count (C1 03 00), unlike the RGB row
         // above, whose count is one byte. The depth, 8, goes first under its own attribute 0F.
         const uint8_t p[] = {1, 2, 3};
         XLWriteSetBrushSourcePrimary(s, 8, p, 3);
       },
       "C0 08 F8 0F C8 C1 03 00 01 02 03 F8 0E 63"},
      {"SetPenSourceGrayReal", [](XLStream* s) { XLWriteSetPenSourceGrayReal(s, 0.5f); },
       "C5 " + kHalf + " F8 09 79"},
      {"SetPenSourceGray", [](XLStream* s) { XLWriteSetPenSourceGray(s, 128); }, "C0 80 F8 09 79"},
      {"SetPenSourceNull", [](XLStream* s) { XLWriteSetPenSourceNull(s); }, "C0 00 F8 05 79"},
      {"SetPenSourcePattern", [](XLStream* s) { XLWriteSetPenSourcePattern(s, -1); },
       "C3 FF FF F8 08 79"},
      {"SetPenSourceScaledPattern", [](XLStream* s) { XLWriteSetPenSourceScaledPattern(s, 10, 20, 1); },
       "D1 0A 00 14 00 F8 0D C3 01 00 F8 08 79"},
      {"SetPenSourceRGBReal", [](XLStream* s) { XLWriteSetPenSourceRGBReal(s, 1.0f, 0.5f, 2.0f); },
       "CD C1 03 00 " + kOne + " " + kHalf + " " + kTwo + " F8 0B 79"},
      {"SetPenSourceRGB", [](XLStream* s) { XLWriteSetPenSourceRGB(s, 255, 0, 16); },
       // The colour array counted by a ubyte.
       "C8 C0 03 FF 00 10 F8 0B 79"},
      {"SetPenSourcePrimary",
       [](XLStream* s) {
         // The attribute list is the same as for the brush. Only the operator byte changes, from
         // 63 to 79, and this holds for the gray, RGB and pattern rows as well.
         const uint8_t p[] = {1, 2, 3};
         XLWriteSetPenSourcePrimary(s, 8, p, 3);
       },
       "C0 08 F8 0F C8 C1 03 00 01 02 03 F8 0E 79"},
      {"SetColorSpace", [](XLStream* s) { XLWriteSetColorSpace(s, 2); }, "C0 02 F8 03 6A"},
      {"SetColorSpacePalette",
       [](XLStream* s) {
         // The pattern test expects this same byte sequence at the head of its golden bytes, so a
         // change in attribute order here shows up there too.
         const uint8_t pal[] = {0, 255};
         XLWriteSetColorSpacePalette(s, 1, 2, pal, 2);
       },
       "C0 01 F8 03 C0 02 F8 02 C8 C1 02 00 00 FF F8 06 6A"},
      {"SetColorSpaceColorimetric",
       [](XLStream* s) { XLWriteSetColorSpaceColorimetric(s, 5, kSix1, kTwoHalf, kSix2, kSix15); },
       "C0 05 F8 11 CD C1 06 00" + Times(kOne, 6) + " F8 12 CD C1 02 00" + Times(kHalf, 2) +
           " F8 13 CD C1 06 00" + Times(kTwo, 6) + " F8 14 CD C1 06 00" + Times(kOneHalf, 6) +
           " F8 15 6A"},
      {"SetColorSpaceExtended", [](XLStream* s) { XLWriteSetColorSpaceExtended(s, 3, kSix1); },
       "C0 03 F8 16 C5 " + kOne + " F8 17 C5 " + kOne + " F8 18 C5 " + kOne + " F8 19 C5 " + kOne +
           " F8 1A C5 " + kOne + " F8 1B C5 " + kOne + " F8 1C 6A"},
      {"SetHalftoneMethod", [](XLStream* s) { XLWriteSetHalftoneMethod(s, 2); }, "C0 02 F8 21 6D"},
      {"SetHalftoneMethodByObject", [](XLStream* s) { XLWriteSetHalftoneMethodByObject(s, 1, 2, 3); },
       "C0 01 F8 1E C0 02 F8 1F C0 03 F8 20 6D"},
      {"SetHalftoneMethodByObjectOrigin",
       [](XLStream* s) { XLWriteSetHalftoneMethodByObject(s, 1, 2, 3, 4, 5); },
       "C0 01 F8 1E C0 02 F8 1F C0 03 F8 20 D1 04 00 05 00 F8 23 6D"},
      {"SetHalftoneMethodDither", [](XLStream* s) { XLWriteSetHalftoneMethodDither(s, 16, 16, 2, 0); },
       "D1 10 00 10 00 F8 32 C0 02 F8 33 C0 00 F8 22 6D"},
      {"SetHalftoneMethodDitherOrigin",
       [](XLStream* s) { XLWriteSetHalftoneMethodDither(s, 16, 16, 2, 0, 1, 2); },
       "D1 10 00 10 00 F8 32 C0 02 F8 33 C0 00 F8 22 D1 01 00 02 00 F8 23 6D"},
      {"SetNeutralAxis", [](XLStream* s) { XLWriteSetNeutralAxis(s, 1, 2, 3); },
       "C0 01 F8 1E C0 02 F8 1F C0 03 F8 20 7E"},
      {"SetNeutralAxisText", [](XLStream* s) { XLWriteSetNeutralAxisText(s, 1); }, "C0 01 F8 1E 7E"},
      {"SetNeutralAxisVector", [](XLStream* s) { XLWriteSetNeutralAxisVector(s, 1); }, "C0 01 F8 1F 7E"},
      {"SetNeutralAxisRaster", [](XLStream* s) { XLWriteSetNeutralAxisRaster(s, 1); }, "C0 01 F8 20 7E"},
      {"SetNeutralAxisAll", [](XLStream* s) { XLWriteSetNeutralAxisAll(s, 1); }, "C0 01 F8 1D 7E"},
      {"SetAdaptiveHalftoning", [](XLStream* s) { XLWriteSetAdaptiveHalftoning(s, 1, 0, 1); },
       "C0 01 F8 1E C0 00 F8 1F C0 01 F8 20 94"},
      {"SetAdaptiveHalftoningAll", [](XLStream* s) { XLWriteSetAdaptiveHalftoningAll(s, 1); },
       "C0 01 F8 1D 94"},
      {"SetColorTrapping", [](XLStream* s) { XLWriteSetColorTrapping(s, 2); }, "C0 02 F8 1D 92"},
      {"SetFillMode", [](XLStream* s) { XLWriteSetFillMode(s, 1); }, "C0 01 F8 46 6E"},
      {"SetLineDash",
       [](XLStream* s) {
         // Without an offset argument the dash array is the only attribute; an offset of zero is
         // not written in its place.
         const uint16_t d[] = {3, 5};
         XLWriteSetLineDash(s, d, 2);
       },
       "C9 C1 02 00 03 00 05 00 F8 4A 70"},
      {"SetLineDashOffset",
       [](XLStream* s) {
         // The fourth argument adds attribute 43 after the same dash array, as a uint16.
         const uint16_t d[] = {3, 5};
         XLWriteSetLineDash(s, d, 2, 2);
       },
       "C9 C1 02 00 03 00 05 00 F8 4A C1 02 00 F8 43 70"},
      {"SetLineDashSolid", [](XLStream* s) { XLWriteSetLineDashSolid(s); }, "C0 00 F8 4E 70"},
      {"SetLineCap", [](XLStream* s) { XLWriteSetLineCap(s, 1); }, "C0 01 F8 47 71"},
      {"SetLineJoin", [](XLStream* s) { XLWriteSetLineJoin(s, 2); }, "C0 02 F8 48 72"},
      {"SetMiterLimitUInt16", [](XLStream* s) { XLWriteSetMiterLimitUInt16(s, 10); }, "C1 0A 00 F8 49 73"},
      {"SetMiterLimitReal32", [](XLStream* s) { XLWriteSetMiterLimitReal32(s, 10.0f); },
       "C5 00 00 20 41 F8 49 73"},
      {"SetPenWidthUInt16", [](XLStream* s) { XLWriteSetPenWidthUInt16(s, 5); }, "C1 05 00 F8 4B 7A"},
      {"SetPenWidthReal32", [](XLStream* s) { XLWriteSetPenWidthReal32(s, 0.5f); },
       "C5 " + kHalf + " F8 4B 7A"},
      {"SetROP", [](XLStream* s) { XLWriteSetROP(s, 204); }, "C0 CC F8 2C 7B"},
      {"SetPatternTxMode", [](XLStream* s) { XLWriteSetPatternTxMode(s, 1); }, "C0 01 F8 2D 78"},
      {"SetSourceTxMode", [](XLStream* s) { XLWriteSetSourceTxMode(s, 0); }, "C0 00 F8 2D 7C"},
      {"SetPageDefaultCTM", [](XLStream* s) { XLWriteSetPageDefaultCTM(s); }, "74"},
      {"SetPageRotationSInt16", [](XLStream* s) { XLWriteSetPageRotationSInt16(s, 90); }, "C3 5A 00 F8 29 76"},
      {"SetPageRotationReal32", [](XLStream* s) { XLWriteSetPageRotationReal32(s, 1.0f); },
       "C5 " + kOne + " F8 29 76"},
      {"SetPageScale", [](XLStream* s) { XLWriteSetPageScale(s, 1.0f, 2.0f); },
       "D5 " + kOne + " " + kTwo + " F8 2B 77"},
      FORM_ROWS(SetPageOrigin, (s, 5, 6), f.p56 + " F8 2A 75"),

      // clipping
      {"SetClipReplace", [](XLStream* s) { XLWriteSetClipReplace(s, 1); }, "C0 01 F8 53 62"},
      {"SetClipIntersect", [](XLStream* s) { XLWriteSetClipIntersect(s, 0); }, "C0 00 F8 53 67"},
      {"SetClipToPage", [](XLStream* s) { XLWriteSetClipToPage(s); }, "69"},
      {"SetClipMode", [](XLStream* s) { XLWriteSetClipMode(s, 1); }, "C0 01 F8 54 7F"},
      {"SetPathToClip", [](XLStream* s) { XLWriteSetPathToClip(s); }, "80"},
      FORM_ROWS(SetClipRectangle, (s, 1, 2, 3, 4, 1), f.box + " F8 42 C0 01 F8 53 68"),

      // cursor and paths
      FORM_ROWS(SetCursor, (s, 5, 6), f.p56 + " F8 4C 6B"),
      FORM_ROWS(SetCursorRel, (s, 5, 6), f.p56 + " F8 4C 6C"),
      {"SetCursorNegative", [](XLStream* s) { XLWriteSetCursorSInt16(s, -1, 2); }, "D3 FF FF 02 00 F8 4C 6B"},
      {"SetCursorLarge", [](XLStream* s) { XLWriteSetCursorSInt32(s, -2, 70000); },
       "D4 FE FF FF FF 70 11 01 00 F8 4C 6B"},
      {"NewPath", [](XLStream* s) { XLWriteNewPath(s); }, "85"},
      {"CloseSubPath", [](XLStream* s) { XLWriteCloseSubPath(s); }, "84"},
      {"PaintPath", [](XLStream* s) { XLWritePaintPath(s); }, "86"},
      FORM_ROWS(ArcPath, (s, 1, 2, 3, 4, 5, 6, 7, 8, 1),
                f.box + " F8 42 " + f.p56 + " F8 4F " + f.p78 + " F8 45 C0 01 F8 41 91"),
      FORM_ROWS(Chord, (s, 1, 2, 3, 4, 5, 6, 7, 8), f.box + " F8 42 " + f.p56 + " F8 4F " + f.p78 + " F8 45 96"),
      FORM_ROWS(ChordPath, (s, 1, 2, 3, 4, 5, 6, 7, 8), f.box + " F8 42 " + f.p56 + " F8 4F " + f.p78 + " F8 45 97"),
      FORM_ROWS(Pie, (s, 1, 2, 3, 4, 5, 6, 7, 8), f.box + " F8 42 " + f.p56 + " F8 4F " + f.p78 + " F8 45 9E"),
      FORM_ROWS(PiePath, (s, 1, 2, 3, 4, 5, 6, 7, 8), f.box + " F8 42 " + f.p56 + " F8 4F " + f.p78 + " F8 45 9F"),
      FORM_ROWS(Ellipse, (s, 1, 2, 3, 4), f.box + " F8 42 98"),
      FORM_ROWS(EllipsePath, (s, 1, 2, 3, 4), f.box + " F8 42 99"),
      FORM_ROWS(Rectangle, (s, 1, 2, 3, 4), f.box + " F8 42 A0"),
      FORM_ROWS(RectanglePath, (s, 1, 2, 3, 4), f.box + " F8 42 A1"),
      {"LinePath", [](XLStream* s) { XLWriteLinePath(s, 3, 1); }, "C1 03 00 F8 4D C0 01 F8 50 9B"},
      {"LineRelPath", [](XLStream* s) { XLWriteLineRelPath(s, 3, 1); }, "C1 03 00 F8 4D C0 01 F8 50 9D"},
      {"BezierPath", [](XLStream* s) { XLWriteBezierPath(s, 3, 3); }, "C1 03 00 F8 4D C0 03 F8 50 93"},
      {"BezierRelPath", [](XLStream* s) { XLWriteBezierRelPath(s, 3, 3); }, "C1 03 00 F8 4D C0 03 F8 50 95"},
      FORM_ROWS(LinePath, (s, 5, 6), f.p56 + " F8 45 9B"),
      FORM_ROWS(LineRelPath, (s, 5, 6), f.p56 + " F8 45 9D"),
      FORM_ROWS(BezierPath, (s, 1, 2, 5, 6, 7, 8), f.p12 + " F8 51 " + f.p56 + " F8 52 " + f.p78 + " F8 45 93"),
      FORM_ROWS(BezierRelPath, (s, 1, 2, 5, 6, 7, 8), f.p12 + " F8 51 " + f.p56 + " F8 52 " + f.p78 + " F8 45 95"),
      {"RoundRectangleSInt16", [](XLStream* s) { XLWriteRoundRectangleSInt16(s, 1, 2, 3, 4, 9, 10); },
       kS16.box + " F8 42 D1 09 00 0A 00 F8 44 A2"},
      {"RoundRectangleUInt16", [](XLStream* s) { XLWriteRoundRectangleUInt16(s, 1, 2, 3, 4, 9, 10); },
       kU16.box + " F8 42 D1 09 00 0A 00 F8 44 A2"},
      {"RoundRectangleSInt32", [](XLStream* s) { XLWriteRoundRectangleSInt32(s, 1, 2, 3, 4, 9, 10); },
       kS32.box + " F8 42 D2 09 00 00 00 0A 00 00 00 F8 44 A2"},
      {"RoundRectangleReal32", [](XLStream* s) { XLWriteRoundRectangleReal32(s, 1, 2, 3, 4, 9, 10); },
       kR32.box + " F8 42 D5 00 00 10 41 00 00 20 41 F8 44 A2"},
      {"RoundRectanglePathSInt16", [](XLStream* s) { XLWriteRoundRectanglePathSInt16(s, 1, 2, 3, 4, 9, 10); },
       kS16.box + " F8 42 D1 09 00 0A 00 F8 44 A3"},
      {"RoundRectanglePathUInt16", [](XLStream* s) { XLWriteRoundRectanglePathUInt16(s, 1, 2, 3, 4, 9, 10); },
       kU16.box + " F8 42 D1 09 00 0A 00 F8 44 A3"},
      {"RoundRectanglePathSInt32", [](XLStream* s) { XLWriteRoundRectanglePathSInt32(s, 1, 2, 3, 4, 9, 10); },
       kS32.box + " F8 42 D4 09 00 00 00 0A 00 00 00 F8 44 A3"},
      {"RoundRectanglePathReal32", [](XLStream* s) { XLWriteRoundRectanglePathReal32(s, 1, 2, 3, 4, 9, 10); },
       kR32.box + " F8 42 D5 00 00 10 41 00 00 20 41 F8 44 A3"},

      // text
      {"Text", [](XLStream* s) { XLWriteText(s, kABBytes, 2); }, kAB + " F8 AB A8"},
      {"Text16", [](XLStream* s) { XLWriteText(s, kAB16, 2); }, "C9 C1 02 00 41 01 42 00 F8 AB A8"},
      {"TextXSmall", [](XLStream* s) { XLWriteText(s, kABBytes, 2, kSp10_20); },
       kAB + " F8 AB C8 C1 02 00 0A 14 F8 AF A8"},
      {"TextXWide", [](XLStream* s) { XLWriteText(s, kABBytes, 2, kSp10_300); },
       kAB + " F8 AB CB C1 02 00 0A 00 2C 01 F8 AF A8"},
      {"TextXNegative", [](XLStream* s) { XLWriteText(s, kABBytes, 2, kSpNeg); },
       kAB + " F8 AB CB C1 02 00 FF FF 05 00 F8 AF A8"},
      {"TextYSmall", [](XLStream* s) { XLWriteText(s, kABBytes, 2, nullptr, kSp10_20); },
       kAB + " F8 AB C8 C1 02 00 0A 14 F8 B0 A8"},
      {"TextBoth", [](XLStream* s) { XLWriteText(s, kABBytes, 2, kSp10_20, kSp1_2); },
       kAB + " F8 AB CB C1 02 00 0A 00 14 00 F8 AF CB C1 02 00 01 00 02 00 F8 B0 A8"},
      {"TextPath", [](XLStream* s) { XLWriteTextPath(s, kABBytes, 2); }, kAB + " F8 AB A9"},
      {"TextPath16Y", [](XLStream* s) { XLWriteTextPath(s, kAB16, 2, nullptr, kSp300_1); },
       "C9 C1 02 00 41 01 42 00 F8 AB CB C1 02 00 2C 01 01 00 F8 B0 A9"},

      // images and patterns
      {"BeginImage", [](XLStream* s) { XLWriteBeginImage(s, 1, 2, 100, 50, 200, 100); },
       "C0 01 F8 64 C0 02 F8 62 C1 64 00 F8 6C C1 32 00 F8 6B D1 C8 00 64 00 F8 67 B0"},
      {"BeginImage32", [](XLStream* s) { XLWriteBeginImage32(s, 0, 0, 70000, 2, 300, 4); },
       "C0 00 F8 64 C0 00 F8 62 C2 70 11 01 00 F8 6C C2 02 00 00 00 F8 6B D1 2C 01 04 00 F8 67 B0"},
      {"ReadImage", [](XLStream* s) { XLWriteReadImage(s, 0, 8, 1); },
       "C1 00 00 F8 6D C1 08 00 F8 63 C0 01 F8 65 B1"},
      {"ReadImage32", [](XLStream* s) { XLWriteReadImage32(s, 1, 2, 3); },
       "C2 01 00 00 00 F8 6D C2 02 00 00 00 F8 63 C0 03 F8 65 B1"},
      {"ReadImage32Pad", [](XLStream* s) { XLWriteReadImage32(s, 1, 2, 3, 4); },
       "C2 01 00 00 00 F8 6D C2 02 00 00 00 F8 63 C0 03 F8 65 C0 04 F8 6E B1"},
      {"EndImage", [](XLStream* s) { XLWriteEndImage(s); }, "B2"},
      {"BeginRastPattern", [](XLStream* s) { XLWriteBeginRastPattern(s, 0, 0, 8, 8, 16, 16, 1, 0); },
       "C0 00 F8 64 C0 00 F8 62 C1 08 00 F8 6C C1 08 00 F8 6B D1 10 00 10 00 F8 67 C3 01 00 F8 69 "
       "C0 00 F8 68 B3"},
      {"BeginRastPattern32", [](XLStream* s) { XLWriteBeginRastPattern32(s, 0, 0, 8, 8, 16, 16, -1); },
       "C0 00 F8 64 C0 00 F8 62 C2 08 00 00 00 F8 6C C2 08 00 00 00 F8 6B D2 10 00 00 00 10 00 00 00 "
       "F8 67 C3 FF FF F8 69 B3"},
      {"ReadRastPattern", [](XLStream* s) { XLWriteReadRastPattern(s, 0, 8, 0); },
       "C1 00 00 F8 6D C1 08 00 F8 63 C0 00 F8 65 B4"},
      {"ReadRastPattern32", [](XLStream* s) { XLWriteReadRastPattern32(s, 0, 8, 0); },
       "C2 00 00 00 00 F8 6D C2 08 00 00 00 F8 63 C0 00 F8 65 B4"},
      {"EndRastPattern", [](XLStream* s) { XLWriteEndRastPattern(s); }, "B5"},

      // scan lines and pass-through
      {"BeginScan", [](XLStream* s) { XLWriteBeginScan(s); }, "B6"},
      {"EndScan", [](XLStream* s) { XLWriteEndScan(s); }, "B8"},
      {"ScanLineRel",
       [](XLStream* s) {
         // Writes the operator and a header that already counts the pairs to come. The length byte
         // 10 is 16: 1 + 2 + 2 + 2 + 1 header bytes and 8 for two pairs of words. The second
         // argument, 20, is stored before the first, 10.
         XLWriteScanLineRel(s, 10, 20, 2);
         // The caller must follow the header with exactly the promised number of words. Two pairs
         // are four words or 8 bytes; with fewer, the embedded length would run past the data and
         // the row would no longer decode as one operator.
         const uint16_t pairs[] = {1, 2, 3, 4};
         XLWriteRawWords(s, pairs, 4);  // the caller's pairs
       },
       "B9 FB 10 03 14 00 0A 00 02 00 02 01 00 02 00 03 00 04 00"},
      {"ScanLineRelPairsBytes",
       [](XLStream* s) {
         // Four values make two pairs, and the count argument counts pairs. All fit a byte, 255
         // being the largest that does, so the type byte is 00 and the length is 8 + 4 = 12,
         // written 0C.
         const uint16_t v[] = {1, 2, 3, 255};
         XLWriteScanLineRelPairs(s, 10, 20, v, 2);
       },
       "B9 FB 0C 03 14 00 0A 00 02 00 00 01 02 03 FF"},
      {"ScanLineRelPairsWords",
       [](XLStream* s) {
         // One value above 255 moves all of them to words: the type byte becomes 02 and the length
         // 8 + 8 = 16. 300 is 0x012C and is written 2C 01.
         const uint16_t v[] = {1, 300, 3, 4};
         XLWriteScanLineRelPairs(s, 10, 20, v, 2);
       },
       "B9 FB 10 03 14 00 0A 00 02 00 02 01 00 2C 01 03 00 04 00"},
      {"PassThrough",
       [](XLStream* s) {
         // Here the length is a full uint32 behind the tag FA, even for two bytes, where the scan
         // line rows have FB and a single length byte.
         const uint8_t d[] = {1, 2};
         XLWritePassThrough(s, d, 2);
       },
       "BF FA 02 00 00 00 01 02"},
  };
}

// Checks each row in two independent ways: against the hand-written bytes, and by decoding. The
// second guards the table itself, since a slip made both in a writer and in its row would pass the
// comparison but may not form a valid operator.
TEST(XLOperators, EveryWriterProducesItsAttributeListAndOperator) {
  const std::vector<Row> rows = Rows();
  for (const Row& row : rows) {
    XLMemorySink sink;
    // The stream is given the sink's address, so the sink has to be declared first. Locals are
    // destroyed in reverse order, and the stream is then gone before the sink it points to. The
    // same order is kept in every test below.
    XLStreamPtr s(XLCreateStream(8192, &sink, 0));
    row.write(s.get());
    // The buffer is far larger than any row, so the bytes are complete in the sink only after the
    // flush.
    XLFlushStream(s.get());
    // The expected text goes through `Hex` and back, so differences in spacing between rows don't
    // count, and a failure prints both sides in the same readable form.
    EXPECT_EQ(ToHex(sink.Bytes()), ToHex(Hex(row.expected))) << row.name;
    EXPECT_EQ(XLStreamError(s.get()), 0) << row.name;
    // A row is a lone operator without a session or page around it, so only the syntax is checked;
    // the job check applies to whole jobs.
    const xltest::XLDecoded d = xltest::XLTokenize(sink.Bytes(), xltest::XLCheck::kSyntax);
    EXPECT_TRUE(d.ok) << row.name << ": " << d.error;
    // Catches bytes that decode well but as two operators, or as none.
    EXPECT_EQ(d.operations.size(), 1u) << row.name;
  }
}

// Short operators go into the buffer in one piece where it has room, value by
// value where it has not. Wherever the buffer stands when a writer starts, its
// bytes arrive unchanged, and an operator that fits the room left is not split
// between sink calls.
TEST(XLOperators, EveryWriterGivesItsBytesWhereverTheBufferStands) {
  const std::vector<Row> rows = Rows();
  for (const Row& row : rows) {
    const std::vector<uint8_t> expected = Hex(row.expected);
    // With a buffer of 1, everything longer than one byte must cross deliveries. The larger sizes
    // let short operators fit at some positions and not at others. `used` stops one short of
    // `size`, so there is always at least one free byte at the start, and a row is tried at 1 + 5
    // + 16 + 40 = 62 positions.
    for (int32_t size : {1, 5, 16, 40}) {
      for (int32_t used = 0; used < size; ++used) {
        XLMemorySink sink;
        XLStreamPtr s(XLCreateStream(size, &sink, 0));
        // The filler moves the write position and stays in front of the operator. 0xEE is not
        // meant to decode, so this test compares bytes only and leaves the tokenizer out.
        for (int32_t i = 0; i < used; ++i) XLWriteRawByte(s.get(), 0xEE);
        row.write(s.get());
        XLFlushStream(s.get());
        // The filler must come out untouched ahead of the operator, which shows that a writer
        // neither overwrites nor drops what was already waiting in the buffer.
        std::vector<uint8_t> want(static_cast<size_t>(used), 0xEE);
        want.insert(want.end(), expected.begin(), expected.end());
        // An ASSERT, so the first wrong position ends the test instead of repeating one fault over
        // the remaining positions and rows.
        ASSERT_EQ(ToHex(sink.Bytes()), ToHex(want)) << row.name << " size " << size << " used " << used;
        // The limit is inclusive. BeginPage has 9 bytes: in a buffer of 16 with 7 used it ends
        // exactly at 16 and must arrive with the filler in one delivery. With 8 used it needs 17,
        // and the number of deliveries is left open.
        if (used + static_cast<int32_t>(expected.size()) <= size)
          EXPECT_EQ(sink.Deliveries().size(), 1u) << row.name << " size " << size << " used " << used;
        // Holds for every position, also where the operator was split: no call may hand the sink
        // more than the buffer's size at once.
        for (int32_t n : sink.Deliveries()) EXPECT_LE(n, size) << row.name;
      }
    }
  }
}

// Two writers share one stream here, so the result must be their two rows joined with nothing
// between or after them. The literal is compared directly, without a pass through `Hex`, and has
// to match the spacing and capitals that `ToHex` prints.
TEST(XLOperators, JobStartBytes) {
  XLMemorySink sink;
  XLStreamPtr s(XLCreateStream(8192, &sink, 0));
  XLWriteBeginSession(s.get(), 600, 600, 0, 3);
  XLWriteOpenDataSource(s.get(), 0, 1);
  XLFlushStream(s.get());
  EXPECT_EQ(ToHex(sink.Bytes()),
            "D1 58 02 58 02 F8 89 C0 00 F8 86 C0 03 F8 8F 41 C0 00 F8 88 C0 01 F8 82 48");
}

// The count itself is the first index past the end. The writer must set the error and stop before
// the first byte, so the buffer is checked without a flush.
TEST(XLOperators, VendorIndexOutsideTheTableWritesNothing) {
  XLMemorySink sink;
  XLStreamPtr s(XLCreateStream(64, &sink, 0));
  XLWriteVendorUniqueByIndex(s.get(), kXLExtensionCount, 1, 2, 3, 4, 5, 6, 1, 2, 9);
  EXPECT_EQ(XLStreamError(s.get()), kXLOperatorUndefined);
  EXPECT_EQ(XLStreamPending(s.get()), 0);
}

// Callers pick an extension by its position, so the order of the table matters as much as its
// contents. From index 4 on, the id is 0x71763001 plus the index less 4, so index 12 gives
// 0x71763009. The kind decides the attributes after the id: 5 has none, 4 has only 97, and 3 has
// 97 down to 93. Kind 2 adds 98 and 9B to those, kind 1 adds 98, 9A and 99.
// `XLWriteVendorExtension` refuses kinds 1 and 2, while the by-index writer sends them.
TEST(XLOperators, ExtensionTableKinds) {
  // index: id, kind
  const std::pair<uint32_t, uint8_t> expected[kXLExtensionCount] = {
      {0x7176301B, 5}, {0x7176301C, 5}, {0x7176301D, 5}, {0x7176301E, 5}, {0x71763001, 4},
      {0x71763002, 4}, {0x71763003, 4}, {0x71763004, 4}, {0x71763005, 4}, {0x71763006, 4},
      {0x71763007, 4}, {0x71763008, 4}, {0x71763009, 3}, {0x7176300A, 2}, {0x7176300B, 3},
      {0x7176300C, 1}, {0x7176300D, 2}, {0x7176300E, 1}, {0x7176300F, 1}, {0x71763010, 3},
      {0x71763011, 3}, {0x71763012, 3}, {0x71763013, 3}, {0x71763014, 3}, {0x71763015, 3},
      {0x71763016, 3}, {0x71763017, 3}, {0x71763018, 3}, {0x71763019, 3}, {0x7176301A, 5}};
  for (size_t i = 0; i < kXLExtensionCount; ++i) {
    EXPECT_EQ(PCLXLExtensionTable[i].id, expected[i].first) << i;
    EXPECT_EQ(PCLXLExtensionTable[i].kind, expected[i].second) << i;
  }
}

// 257 is 0x101, and only its low byte is kept, leaving a count of 1. The elements must be cut to
// the same number: with a count of 1 and 257 elements, the reader would take the second element
// for the next tag.
TEST(XLOperators, CharSubModeCountIsAByteAndMatchesTheElements) {
  XLMemorySink sink;
  XLStreamPtr s(XLCreateStream(8192, &sink, 0));
  std::vector<uint8_t> modes(257, 0);
  // Marks the first element, so the one that is written can be told from the zeros behind it.
  modes[0] = 7;
  XLWriteSetCharSubMode(s.get(), modes.data(), modes.size());
  XLFlushStream(s.get());
  EXPECT_EQ(ToHex(sink.Bytes()), "C8 C1 01 00 07 F8 AC 81");
}

// Both operators store their count in 16 bits, so 65535 is the highest. A count beyond that has to
// be refused before the operator or any attribute is written, because a reader could not recover
// from a partial one.
TEST(XLOperators, OversizedTextOrScanLineLeavesNoHalfOperator) {
  XLMemorySink sink;
  XLStreamPtr s(XLCreateStream(8192, &sink, 0));
  // Room for 65536 pairs, which is one pair too many for the count field. Its 131072 words also
  // cover the 70000 characters read from it below.
  std::vector<uint16_t> many(2 * 65536, 1);
  XLWriteScanLineRelPairs(s.get(), 1, 2, many.data(), 65536);
  EXPECT_EQ(XLStreamError(s.get()), kXLCountTooLarge);
  // Zero pending bytes means that not even the operator byte B9 was left in the buffer.
  EXPECT_EQ(XLStreamPending(s.get()), 0);

  // A new sink and stream, since the first stream already carries its error and would hide whether
  // the text writer reports one itself.
  XLMemorySink sink2;
  XLStreamPtr t(XLCreateStream(8192, &sink2, 0));
  XLWriteText(t.get(), many.data(), 70000);
  EXPECT_EQ(XLStreamError(t.get()), kXLCountTooLarge);
  // Flushing first makes the empty sink meaningful: anything the writer had left in the buffer
  // would arrive now.
  XLFlushStream(t.get());
  EXPECT_TRUE(sink2.Bytes().empty());
}

}  // namespace

}  // namespace xloperators_test
