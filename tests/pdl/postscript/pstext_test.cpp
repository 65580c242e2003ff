// Text and downloaded fonts of the PostScript generator: the compact code
// map, the text written for Type 3 and Type 42 downloads, font selection and
// the show, and font deletion. The expected texts are spelled from the
// documented layouts; the fonts are the stand-ins with spelled bitmaps and
// TrueType tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "fonts/tablecache.h"
#include "fonts/textescapements.h"
#include "fonts/textgraphic.h"
#include "pdl/postscript/psfont.h"
#include "tests/fixtures/standinfont.h"
#include "tests/pdl/postscript/pschain.h"

namespace pstest {
namespace pstext_test {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- the compact code map ------------------------------------------------------------

TEST(PSCharCodeMapTest, KeepsEightBitCodesAndSkipsControlLowBytes) {
  GPSCharCodeMap map;
  EXPECT_EQ(map.Map(65), 65);
  EXPECT_EQ(map.Map(255), 255);
  EXPECT_EQ(map.Map(0x4E00), 289);
  EXPECT_EQ(map.Map(0x0100), 290);
  EXPECT_EQ(map.Map(0x4E00), 289);  // asked again
  // 223 codes fill sub-font 1 (289 to 511); the next starts sub-font 2 at 33.
  for (uint16_t c = 0x3000; c < 0x3000 + 221; ++c) map.Map(c);
  EXPECT_EQ(map.Map(0x5000), 545);
  EXPECT_EQ(map.Map(0x0100), 290);
  map.Clear();
  EXPECT_EQ(map.Map(0x0100), 289);
}

TEST(PSCharCodeMapTest, EveryCompactCodeHasALowByteOfAtLeast33) {
  GPSCharCodeMap map;
  std::vector<bool> seen(65536, false);
  uint32_t given = 0;
  for (uint32_t c = 256; c <= 0xFFFF; ++c) {
    const uint16_t id = map.Map(static_cast<uint16_t>(c));
    if (id == GGlyphIdAllocator::kNoId) continue;
    ++given;
    EXPECT_GE(id & 0xFF, 33) << c;
    EXPECT_GE(id, 289) << c;
    EXPECT_FALSE(seen[id]) << "id " << id << " given twice";
    seen[id] = true;
  }
  // 255 sub-fonts of 223 codes; the rest get no code rather than one of
  // sub-font 0 (the counter would wrap to 33).
  EXPECT_EQ(given, 255u * 223u);
  EXPECT_EQ(map.Map(0xFFFF), GGlyphIdAllocator::kNoId);
}

TEST(PSFontNumberTest, LeadingDigitsOfTheRecordName) {
  EXPECT_EQ(PSFontNumber("0TTArial"), 0);
  EXPECT_EQ(PSFontNumber("17BMCourier"), 17);
  EXPECT_EQ(PSFontNumber("TT"), 0);
  EXPECT_EQ(PSFontNumber("99999999999999999999TT"), INT32_MAX);
}

TEST(PSFontDefinitionsTest, MarksGrowWithTheFontNumbers) {
  PSFontDefinitions table;
  EXPECT_FALSE(table.IsDefined(3, 1));
  table.Mark(3, 1);
  table.Mark(3, 200);
  table.Mark(700, 0);  // beyond the first 512 numbers
  EXPECT_TRUE(table.IsDefined(3, 1));
  EXPECT_TRUE(table.IsDefined(700, 0));
  EXPECT_EQ(table.SubFonts(3), (std::vector<int32_t>{1, 200}));
  table.Clear(3);
  EXPECT_TRUE(table.SubFonts(3).empty());
  EXPECT_FALSE(table.IsDefined(-1, 0));
  EXPECT_FALSE(table.IsDefined(3, 256));
}

// ---- the show -----------------------------------------------------------------------

class CaptureSink : public GPSWriterSink {
 public:
  int32_t GetValue() const override { return 1; }
  void Flush(const uint8_t* buffer, uint32_t length) override { text.append(reinterpret_cast<const char*>(buffer), length); }
  std::string text;
};

TEST(WriteShowTest, ShowProcedureByDisplacements) {
  const uint8_t codes[] = {0x41, 0x0A, 0xFF};
  const int16_t xs[] = {10, -2, 30};
  const int16_t ys[] = {0, 5, -7};
  struct Case {
    const char* name;
    uint32_t count;
    const int16_t* x;
    const int16_t* y;
    int32_t bold;
    const char* expected;
  };
  const Case cases[] = {
      {"plain", 3, nullptr, nullptr, 0, "\r\n<410AFF>  0 SH\r\n"},
      {"bold", 3, nullptr, nullptr, 5, "\r\n<410AFF>  5 SH\r\n"},
      {"x", 3, xs, nullptr, 0, "\r\n<410AFF> [10 -2 30 ] 0  XS\r\n"},
      {"y", 3, nullptr, ys, 2, "\r\n<410AFF> [0 5 -7 ] 2  YS\r\n"},
      {"xy", 3, xs, ys, 0, "\r\n<410AFF> [10 0 -2 5 30 -7 ] 0  XYS\r\n"},
      {"one character with displacements", 1, xs, ys, 0, "\r\n(A)  0 SH\r\n"},
  };
  for (const Case& c : cases) {
    CaptureSink sink;
    GPSWriter writer(&sink);
    EXPECT_EQ(writer.WriteShow(codes, c.count, c.x, c.y, c.bold), kPSDone) << c.name;
    writer.Flush();
    EXPECT_EQ(sink.text, c.expected) << c.name;
  }
}

// A long run: the hex string breaks after every 39 codes and the
// displacements after every 16 numbers; the extremes of 16 bits and a
// negative emboldening keep their signs and digits.
TEST(WriteShowTest, LongRunsBreakIntoLinesAndKeepEveryNumber) {
  std::vector<uint8_t> codes(40);
  std::vector<int16_t> xs(40);
  std::vector<int16_t> ys(40, 0);
  for (int i = 0; i < 40; ++i) {
    codes[i] = static_cast<uint8_t>(i * 7);
    xs[i] = static_cast<int16_t>(i % 2 == 0 ? -32768 + i : 32767 - i);
  }
  std::string hex;
  static const char digits[] = "0123456789ABCDEF";
  for (int i = 0; i < 40; ++i) {
    if (i == 39) hex += "\r\n";
    hex += {digits[codes[i] >> 4], digits[codes[i] & 15]};
  }
  std::string numbers;
  int written = 0;
  for (int i = 0; i < 40; ++i) {
    for (int16_t v : {xs[i], ys[i]}) {
      if (written != 0 && written % 16 == 0) numbers += "\r\n";
      numbers += std::to_string(v) + " ";
      ++written;
    }
  }
  CaptureSink sink;
  GPSWriter writer(&sink);
  EXPECT_EQ(writer.WriteShow(codes.data(), 40, xs.data(), ys.data(), -3), kPSDone);
  writer.Flush();
  EXPECT_EQ(sink.text, "\r\n<" + hex + "> [" + numbers + "] -3  XYS\r\n");
}

// The codes go as a string literal unless hexadecimal is shorter: the
// parentheses and the backslash escaped, other bytes outside printable ASCII
// as three octal digits; a long literal breaks its lines with a backslash.
TEST(WriteShowTest, CodesAsAStringLiteralWhenShorter) {
  struct Case {
    const char* name;
    std::string codes;
    const char* expected;
  };
  const Case cases[] = {
      {"plain", "Total 42", "\r\n(Total 42)  0 SH\r\n"},
      {"escaped", "a(b)c\\d", "\r\n(a\\(b\\)c\\\\d)  0 SH\r\n"},
      {"a control byte before a digit", std::string("x\x01" "7y", 4), "\r\n(x\\0017y)  0 SH\r\n"},
      {"mostly high bytes: hexadecimal", "\xE9\xE8\x0A!", "\r\n<E9E80A21>  0 SH\r\n"},
  };
  for (const Case& c : cases) {
    CaptureSink sink;
    GPSWriter writer(&sink);
    EXPECT_EQ(writer.WriteShow(reinterpret_cast<const uint8_t*>(c.codes.data()),
                               static_cast<uint32_t>(c.codes.size()), nullptr, nullptr, 0),
              kPSDone)
        << c.name;
    writer.Flush();
    EXPECT_EQ(sink.text, c.expected) << c.name;
  }
  const std::string letters(450, 'e');
  CaptureSink sink;
  GPSWriter writer(&sink);
  EXPECT_EQ(writer.WriteShowByWidths(reinterpret_cast<const uint8_t*>(letters.data()), 450, 3), kPSDone);
  writer.Flush();
  EXPECT_EQ(sink.text, "\r\n(" + letters.substr(0, 199) + "\\\r\n" + letters.substr(199, 200) + "\\\r\n" +
                           letters.substr(399) + ")  3 XW\r\n");
}

// ---- jobs with text -----------------------------------------------------------------

std::string Hex(const Bytes& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) out += {digits[b >> 4], digits[b & 15]};
  return out;
}

// Hexadecimal in lines of 78 digits.
std::string HexLines(const Bytes& bytes) {
  const std::string hex = Hex(bytes);
  std::string out;
  for (size_t at = 0; at < hex.size(); at += 78) out += hex.substr(at, 78) + "\r\n";
  return out;
}

void Put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void Put32(Bytes& out, uint32_t v) {
  Put16(out, v >> 16);
  Put16(out, v & 0xFFFF);
}
uint32_t Sum(const Bytes& t) {
  uint32_t sum = 0;
  for (size_t i = 0; i < t.size(); i += 4) {
    uint32_t w = 0;
    for (size_t k = 0; k < 4; ++k) w = (w << 8) | (i + k < t.size() ? t[i + k] : 0u);
    sum += w;
  }
  return sum;
}
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + 7 * i);
  return out;
}

class PSTextJob : public PostScriptChain {
 protected:
  void SetUp() override {
    PostScriptChain::SetUp();
    Install();
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(BeginPage(A4()), 0);
    Generator().Writer().Flush();
    from_ = Out().size();
  }
  // What the page wrote since it began (the buffer flushed first).
  std::string PageText() {
    Generator().Writer().Flush();
    return Out().substr(from_);
  }
  int16_t Draw(GCommand* graphic) { return ErrorCode(Send(graphic)); }

  size_t from_ = 0;
};

// A bitmap font of height 40 with glyphs for A, B and U+0100.
standin::Font* BitmapFont() {
  auto* font = standin::NewFont(standin::Description("Bm", 40, 4, 32, 0xFFFF), 1);
  // Rows padded to 32 bits: 10 pixels wide, two rows.
  font->Own().Bitmaps()['A'] = {{2, 30, 10, 2}, {0xFF, 0xC0, 0, 0, 0x80, 0x40, 0, 0}};
  font->Own().Bitmaps()['B'] = {{1, 20, 3, 1}, {0xE0, 0, 0, 0}};
  font->Own().Bitmaps()[0x0100] = {{0, 10, 8, 1}, {0x81, 0, 0, 0}};
  return font;
}

std::string Type3Font(int s) {
  char line[96];
  std::snprintf(line, sizeof line, "0 %d 40 40 DefineNewFont /F000%03d /DDL000%03d t3mF \r\n\r\n", s, s, s);
  return line;
}
const std::string kGlyphA = "[0 65 12 0 2 -30 10 2 0] AddImg\r\nFFC0\r\n8040\r\n\r\n";
const std::string kGlyphB = "[0 66 4 0 1 -20 3 1 0] AddImg\r\nE0\r\n\r\n";

TEST_F(PSTextJob, BitmapFontGoesOutAsType3GlyphsThenTheShow) {
  const std::string text = "AB";
  const int16_t advances[] = {12, 4};
  EXPECT_EQ(Draw(new GTextStringGraphic(BitmapFont(), 4, text.data(), advances, 0, 2, GPoint{100, 150}, 0)), 0);
  const std::string page = PageText();
  EXPECT_NE(page.find("O\r\nQV_Standard_Proc begin\r\n" + std::string(PSTextProcedureText()) + "end\r\n"),
            std::string::npos);
  EXPECT_NE(page.find("QV_Standard_Proc begin\r\n" + std::string(PSType3ProcedureText()) + "end\r\n"),
            std::string::npos);
  EXPECT_NE(page.find(Type3Font(0) + kGlyphA + kGlyphB +
                      "BRUSH_TYPE psisfill pop\r\n100 150 Q\r\n[  40  0  0 -40  0 0 ]  0  /F000000 DF 0 XN\r\n"
                      "65 12 1 XD\r\n\r\n(AB)  0 XW\r\n"),
            std::string::npos)
      << page;
}

TEST_F(PSTextJob, CodeAlreadySentIsNotSentAgain) {
  auto* font = BitmapFont();
  GCountedPtr keep(font);
  const std::string ab = "AB";
  const std::string ba = "BA";
  EXPECT_EQ(Draw(new GTextStringGraphic(font, 4, ab.data(), nullptr, 0, 2, GPoint{100, 150}, 0)), 0);
  const size_t first = PageText().size();
  const int16_t advances[] = {4, 12};
  EXPECT_EQ(Draw(new GTextStringGraphic(font, 4, ba.data(), advances, 0, 2, GPoint{100, 250}, 0)), 0);
  const std::string second = PageText().substr(first);
  // The font, the colour and A's advance are the printer's already.
  EXPECT_EQ(second, "O\r\n100 250 Q\r\n66 4 1 XD\r\n\r\n(BA)  0 XW\r\n");
}

// Advances the width table holds go without an array; a run whose advance
// differs from the table's sets it there, or goes with its array when the
// run itself gives a code two advances; a new page selects the font and
// starts the table over.
TEST_F(PSTextJob, RunsShowByTheWidthTableWhileTheirAdvancesAgree) {
  auto* font = BitmapFont();
  GCountedPtr keep(font);
  const std::string ab = "AB";
  const std::string ba = "BA";
  const int16_t abAdvances[] = {12, 4};
  const int16_t baAdvances[] = {4, 12};
  const std::string baaab = "BAAAB";
  const int16_t wider[] = {4, 13, 13, 13, 4};
  const std::string aa = "AAB";
  const int16_t uneven[] = {12, 13, 4};
  EXPECT_EQ(Draw(new GTextStringGraphic(font, 4, ab.data(), abAdvances, 0, 2, GPoint{100, 150}, 0)), 0);
  size_t from = PageText().size();
  EXPECT_EQ(Draw(new GTextStringGraphic(font, 4, ba.data(), baAdvances, 0, 2, GPoint{100, 250}, 0)), 0);
  EXPECT_EQ(PageText().substr(from), "O\r\n100 250 Q\r\n66 4 1 XD\r\n\r\n(BA)  0 XW\r\n");
  from = PageText().size();
  EXPECT_EQ(Draw(new GTextStringGraphic(font, 4, baaab.data(), wider, 0, 5, GPoint{100, 350}, 0)), 0);
  // A differing advance is cheaper to set in the table than to send with
  // the run; a run giving one code two advances needs its array.
  EXPECT_EQ(PageText().substr(from), "O\r\n100 350 Q\r\n65 13 1 XD\r\n\r\n(BAAAB)  0 XW\r\n");
  from = PageText().size();
  EXPECT_EQ(Draw(new GTextStringGraphic(font, 4, aa.data(), uneven, 0, 3, GPoint{100, 400}, 0)), 0);
  EXPECT_EQ(PageText().substr(from), "O\r\n100 400 Q\r\n\r\n(AAB) [12 13 4 ] 0  XS\r\n");
  ASSERT_EQ(EndPage(), 0);
  ASSERT_EQ(BeginPage(A4()), 0);
  from = PageText().size();
  EXPECT_EQ(Draw(new GTextStringGraphic(font, 4, ba.data(), baAdvances, 0, 2, GPoint{100, 450}, 0)), 0);
  const std::string page = PageText().substr(from);
  EXPECT_NE(page.find("O\r\nBRUSH_TYPE psisfill pop\r\n100 450 Q\r\n[  40  0  0 -40  0 0 ]  0  /F000000 DF 0 XN\r\n"
                      "66 4 1 XD\r\n\r\n(BA)  0 XW\r\n"),
            std::string::npos)
      << page;
}

TEST_F(PSTextJob, SixteenBitBitmapTextIsShownInOnePassPerSubFont) {
  auto* font = BitmapFont();
  GCountedPtr keep(font);
  const std::vector<uint16_t> codes = {'A', 0x0100, 'B'};
  const std::vector<GPoint> points = {{100, 200}, {160, 200}, {220, 200}};
  auto* graphic = new GTextStringGraphic(font, codes.data(), true, 16, points.data(), 0, 3, 0);
  GCountedPtr held(graphic);
  const GTextEscapements* e = graphic->Escapements();
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(e->HasX());
  EXPECT_EQ(Draw(graphic), 0);
  const std::string page = PageText();
  // U+0100 becomes compact code 289: sub-font 1, code 33.
  EXPECT_NE(page.find(Type3Font(0) + kGlyphA + Type3Font(1) + "[0 33 8 0 0 -10 8 1 1] AddImg\r\n81\r\n\r\n" +
                      kGlyphB),
            std::string::npos)
      << page;
  // A's displacement carries the skipped character's.
  const std::string pass0 = "100 200 Q\r\n[  40  0  0 -40  0 0 ]  0  /F000000 DF \r\n(AB) [" +
                            std::to_string(e->X(0) + e->X(1)) + " " + std::to_string(e->X(2)) + " ] 0  XS\r\n";
  const std::string pass1 = std::to_string(100 + e->X(0)) + " 200 Q\r\n[  40  0  0 -40  0 0 ]  0  /F000001 DF " +
                            "\r\n(!)  0 SH\r\n";
  EXPECT_NE(page.find("BRUSH_TYPE psisfill pop\r\n" + pass0 + pass1), std::string::npos) << page;
}

TEST_F(PSTextJob, ReleasedType3FontIsReboundEmptyAndSentAgain) {
  auto* font = BitmapFont();
  GCountedPtr keep(font);
  const std::vector<uint16_t> codes = {'A', 0x0100};
  const std::vector<GPoint> points = {{100, 200}, {160, 200}};
  EXPECT_EQ(Draw(new GTextStringGraphic(font, codes.data(), true, 16, points.data(), 0, 2, 0)), 0);
  size_t before = PageText().size();
  const uint32_t used = Generator().Memory().GetUsed();
  EXPECT_GT(used, 0u);
  Generator().ResidentFonts()->ReleaseAll();
  EXPECT_EQ(PageText().substr(before),
            "0 0 100 100 DefineNewFont /F000000 /DDL000000 t3mF %Font Delete \r\n\r\n"
            "0 1 100 100 DefineNewFont /F000001 /DDL000001 t3mF %Font Delete \r\n\r\n");
  EXPECT_EQ(Generator().Memory().GetUsed(), 0u);
  before = PageText().size();
  const std::string a = "A";
  EXPECT_EQ(Draw(new GTextStringGraphic(font, 4, a.data(), nullptr, 0, 1, GPoint{100, 300}, 0)), 0);
  EXPECT_NE(PageText().find(Type3Font(0) + kGlyphA, before), std::string::npos);
}

// A TrueType font of three glyphs: head (short offsets), maxp, loca, glyf,
// and a character map (Windows Unicode, format 4) of A and B to glyphs 1
// and 2: one segment 0x41-0x42 with delta -0x40, and the closing 0xFFFF.
struct SpelledTrueType {
  Bytes head = Pattern(54, 1);
  Bytes maxp = {0x00, 0x00, 0x50, 0x00, 0x00, 0x03};
  Bytes loca = {0x00, 0x00, 0x00, 0x06, 0x00, 0x0C, 0x00, 0x12};
  Bytes glyf = Pattern(36, 9);
  Bytes cmap = {0x00, 0x00, 0x00, 0x01,                          // version, one subtable
                0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0C,  // platform 3, encoding 1, at 12
                0x00, 0x04, 0x00, 0x20, 0x00, 0x00,              // format 4, length 32, language
                0x00, 0x04, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00,  // 2 segments; search range, selector, shift
                0x00, 0x42, 0xFF, 0xFF, 0x00, 0x00,              // ends, pad
                0x00, 0x41, 0xFF, 0xFF,                          // starts
                0xFF, 0xC0, 0x00, 0x01,                          // deltas
                0x00, 0x00, 0x00, 0x00};                         // range offsets

  SpelledTrueType() { head[50] = head[51] = 0; }

  standin::Font* Font(int16_t height = 100, const GFontExtra& extra = {}) const {
    auto* font = standin::NewFont(standin::Description("Tt", height, 4, 32, 255), 3, extra);
    standin::Tables& t = font->Own().Spelled();
    t.tables[kSlotHead] = head;
    t.tables[kSlotMaxp] = maxp;
    t.tables[kSlotLoca] = loca;
    t.tables[kSlotGlyf] = glyf;
    t.tables[kSlotCmap] = cmap;
    for (uint16_t g = 0; g < 3; ++g) t.glyphs[g] = {Bytes(glyf.begin() + 12 * g, glyf.begin() + 12 * (g + 1))};
    t.cmap['A'] = 1;
    t.cmap['B'] = 2;
    return font;
  }

  // A sub-font's own font: offset table, directory sorted by tag (glyf,
  // head, loca, maxp) and the tables but glyf in the order head, maxp, loca,
  // each at a 4-byte boundary; glyf would follow them. The glyphs are the
  // font's three (.notdef, A, B) in their order, so the head only turns to
  // long offsets and loses its checksum adjustment.
  Bytes SubFontHead() const {
    Bytes out;
    Put32(out, 0x00010000);
    Put16(out, 4);
    Put16(out, 64);
    Put16(out, 2);
    Put16(out, 0);
    Bytes subHead = head;
    std::fill(subHead.begin() + 8, subHead.begin() + 12, 0);
    subHead[50] = 0;
    subHead[51] = 1;
    Bytes subLoca;
    for (uint32_t offset : {0u, 12u, 24u, 36u}) Put32(subLoca, offset);
    auto padded = [](const Bytes& b) { return (static_cast<uint32_t>(b.size()) + 3) & ~3u; };
    const uint32_t headAt = 12 + 16 * 4;
    const uint32_t maxpAt = headAt + padded(subHead);
    const uint32_t locaAt = maxpAt + padded(maxp);
    const uint32_t glyfAt = locaAt + padded(subLoca);
    const std::vector<std::tuple<std::string, const Bytes*, uint32_t>> tables = {
        {"glyf", &glyf, glyfAt}, {"head", &subHead, headAt}, {"loca", &subLoca, locaAt}, {"maxp", &maxp, maxpAt}};
    for (const auto& [tag, bytes, offset] : tables) {
      out.insert(out.end(), tag.begin(), tag.end());
      Put32(out, Sum(*bytes));
      Put32(out, offset);
      Put32(out, static_cast<uint32_t>(bytes->size()));
    }
    for (const Bytes* bytes : std::initializer_list<const Bytes*>{&subHead, &maxp, &subLoca}) {
      out.insert(out.end(), bytes->begin(), bytes->end());
      out.resize((out.size() + 3) & ~size_t{3}, 0);
    }
    return out;
  }
};

TEST_F(PSTextJob, TrueTypeFontGoesOutAsType42WithReservedGlyphData) {
  const SpelledTrueType tt;
  const std::string text = "AB";
  const int16_t advances[] = {60, 60};
  EXPECT_EQ(Draw(new GTextStringGraphic(tt.Font(), 4, text.data(), advances, 0, 2, GPoint{100, 150}, 0)), 0);
  const std::string page = PageText();
  EXPECT_NE(page.find("QV_Standard_Proc begin\r\n" + std::string(PSType42ProcedureText()) + "end\r\n"),
            std::string::npos);
  const Bytes glyphA(tt.glyf.begin() + 12, tt.glyf.begin() + 24);
  const Bytes glyphB(tt.glyf.begin() + 24, tt.glyf.end());
  const std::string expected =
      "/fontstring000000 [<\r\n" + HexLines(tt.SubFontHead()) + "> 36 string] def\r\n\r\n" +
      "0 0 initFont\r\n"
      "25 dict begin\r\n"
      "/FontName t42newfontname def\r\n"
      "t42CSB 2 t42BBC\r\n"
      "/G65 1 /G66 2 \r\n"
      "t42EBC\r\n"
      "Type42Encoding\r\n"
      "Type42DictBegin fontstring000000 def\r\n"
      "currentdict dup\r\n"
      "/FontName get exch definefont pop end\r\n"
      "/F000000 t42newfontname t42mF\r\n" +
      "\r\n fontstring000000 1 get<\r\n" + HexLines(glyphA) + "> 12 exch putinterval \r\n" +
      "\r\n fontstring000000 1 get<\r\n" + HexLines(glyphB) + "> 24 exch putinterval \r\n" +
      "BRUSH_TYPE psisfill pop\r\n100 150 Q\r\n[  100  0  0 -100  0 0 ]  0  /F000000 DF 0 XN\r\n65 60 1 XD\r\n"
      "\r\n(AB)  0 XW\r\n";
  EXPECT_NE(page.find(expected), std::string::npos) << page;
}

TEST_F(PSTextJob, BoldAndItalicRequestsForADownloadedTrueTypeFont) {
  const SpelledTrueType tt;
  GFontExtra extra;
  extra.word = 700;       // requested weight; the font's is 400
  extra.values[0] = 1;    // italic requested; the font is upright
  extra.escapement = GAngle(GReal(30));
  const std::string text = "A";
  EXPECT_EQ(Draw(new GTextStringGraphic(tt.Font(1000, extra), 4, text.data(), nullptr, 0, 1, GPoint{10, 20}, 0)), 0);
  // Shear 0.2 times the height (the engine's lean); pseudo-bold floor(1000 x 0.029909) = 29.
  EXPECT_NE(PageText().find("10 20 Q\r\n[  1000  0  200 -1000  0 0 ] -30  /F000000 DF \r\n(A)  29 SH\r\n"),
            std::string::npos)
      << PageText();
}

TEST_F(PSTextJob, TrueTypeFontWithoutLocaIsSentAnotherWay) {
  const SpelledTrueType tt;
  auto* font = tt.Font();
  font->Own().Spelled().tables.erase(kSlotLoca);
  const std::string text = "A";
  EXPECT_EQ(Draw(new GTextStringGraphic(font, 4, text.data(), nullptr, 0, 1, GPoint{10, 20}, 0)), 0);
  const std::string page = PageText();
  // No Type 42 font can be made: the outlines go as a Type 1 font, which
  // defines the name the text selects.
  EXPECT_EQ(page.find("fontstring"), std::string::npos);
  const size_t defined = page.find("/F000000 /DDL000000 t1mF \r\n");
  ASSERT_NE(defined, std::string::npos) << page;
  EXPECT_GT(page.find("/F000000 DF"), defined);
}

TEST_F(PSTextJob, LocaOffsetsBeyondTheGlyphDataAreCut) {
  SpelledTrueType tt;
  tt.loca = {0x00, 0x00, 0x00, 0x06, 0xFF, 0xFF, 0x00, 0x01};  // glyph 1 claims 128 KB; glyph 2 goes back
  const std::string text = "AB";
  EXPECT_EQ(Draw(new GTextStringGraphic(tt.Font(), 4, text.data(), nullptr, 0, 2, GPoint{10, 20}, 0)), 0);
  const std::string page = PageText();
  // Glyph 1 runs to the end of glyf (24 bytes); glyph 2 is empty and not sent.
  const Bytes glyph1(tt.glyf.begin() + 12, tt.glyf.end());
  EXPECT_NE(page.find("\r\n fontstring000000 1 get<\r\n" + HexLines(glyph1) + "> 12 exch putinterval \r\n"
                      "BRUSH_TYPE"),
            std::string::npos)
      << page;
}

}  // namespace
}  // namespace pstext_test
}  // namespace pstest
