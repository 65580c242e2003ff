// Soft fonts of the universal format (capability bit 0): the 90-byte bitmap
// font header with its resolution segment, the initial glyphs of a TrueType
// font, the text path direction, and one TrueType font of 16-bit codes that
// serves every size of its face.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fonts/scaledfont.h"
#include "fonts/tablecache.h"
#include "fonts/textgraphic.h"
#include "pipeline/clip.h"
#include "tests/fixtures/pcl5tokenizer.h"
#include "tests/fixtures/standinfont.h"
#include "tests/pdl/pcl5e/pcl5echain.h"

namespace pcl5test {
namespace pcl5euniversal_test {
namespace {

using Bytes = std::vector<uint8_t>;

const ChainOptions kUniversal = [] {
  ChainOptions options;
  options.capabilities = {0, 8};
  return options;
}();

std::vector<const Pcl5Token*> Escapes(const Pcl5Parse& p, std::string_view prefix, char letter) {
  std::vector<const Pcl5Token*> out;
  for (const Pcl5Token& t : p.tokens)
    if (t.IsEscape(prefix, letter)) out.push_back(&t);
  return out;
}

std::vector<std::string> Texts(const Pcl5Parse& p) {
  std::vector<std::string> out;
  for (const Pcl5Token& t : p.tokens) out.push_back(t.Text());
  return out;
}

// A bitmap face: ascent 30, cells 40 wide, every glyph 8 x 1.
standin::Font* BitmapFace(const std::string& face) {
  GFontInfo info = standin::Description(face, 40, 4, 0, 255);
  info.ascent = 30;
  info.maximumWidth = 40;
  auto* font = standin::NewFont(info, 1);
  font->Own().rasterise = [](uint16_t code, int16_t, standin::Bitmap& b) {
    b.box[0] = 0, b.box[1] = 20, b.box[2] = 8, b.box[3] = 1;
    b.bits = {static_cast<uint8_t>(code), 0, 0, 0};
    return true;
  };
  return font;
}

// A TrueType face of the few tables the header needs; 'A' is glyph 1,
// U+00E9 glyph 2, the half-width middle dot (165 in the Japanese
// encoding) glyph 3. Glyph 0 has no outline.
standin::Font* TrueTypeFace(int16_t height, int32_t charset = 4) {
  GFontInfo info = standin::Description("Uni", height, charset, 0, 0xFFFF);
  info.ascent = static_cast<int16_t>(height * 4 / 5);
  info.maximumWidth = height;
  info.averageWidth = static_cast<int16_t>(height / 2);
  auto* font = standin::NewFont(info, 3);
  standin::Tables& t = font->Own().Spelled();
  Bytes head(54, 0);
  head[1] = 1;
  head[18] = 0x08;  // 2048 units per em
  t.tables[kSlotHead] = head;
  Bytes hhea(36, 0);
  hhea[35] = 4;
  t.tables[kSlotHhea] = hhea;
  t.tables[kSlotHmtx] = Bytes(16, 0x11);
  t.tables[kSlotMaxp] = {0, 0, 0x50, 0, 0, 4};
  for (uint8_t g : {1, 2, 3}) {
    t.glyphs[g].data = {0, 1, 0, 0, 0, 0, 0, 10, 0, 10, 0, 0, 0, 0, 1, g};
    t.glyphs[g].advance = 0x1111;  // as hmtx has it
  }
  t.cmap = {{'A', 1}, {0xE9, 2}, {165, 3}};
  return font;
}

GCountedPtr TextRun(GFont* font, const std::vector<uint16_t>& codes, GPoint at, int32_t encoding = 4) {
  std::vector<GPoint> points;
  for (size_t i = 0; i < codes.size(); ++i) points.push_back(GPoint{static_cast<int16_t>(at.x + 60 * i), at.y});
  return GCountedPtr(new GTextStringGraphic(font, codes.data(), true, encoding, points.data(), 0,
                                            static_cast<uint16_t>(codes.size()), 0));
}

using Pcl5eUniversal = Pcl5eChain;

// The universal bitmap header: the 72-byte base of format 16 (symbol set
// 0U, type 3, codes to 0xFFFF, scaling technology 254), segment "BR" with
// the resolution, the null segment, a reserved byte and the checksum that
// makes bytes 64 on sum to 0.
TEST_F(Pcl5eUniversal, BitmapFontHeaderWithItsResolutionSegment) {
  GCountedPtr font(BitmapFace("Face"));
  GCountedPtr run = TextRun(font.As<GFont>(), {'A'}, {300, 400});
  const std::string out =
      Drawn([&](GPcl5e& g) { g.DrawTextString(*run.As<GTextStringGraphic>()); }, {}, kUniversal);
  const Pcl5Parse p = ParsePcl5(out);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  const auto headers = Escapes(p, ")s", 'W');
  ASSERT_EQ(headers.size(), 1u);
  const std::string expected(
      "\x00\x48\x10\x03\x00\x00\x00\x1E\x00\x28\x00\x32\x00\x01\x00\x15"  // 72, format 16, type 3, cell
      "\x00\x6C\x00\x42\x00\x00\x00\x00\x00\xFE\xF0\x00\x02\x00\xF9\x00"  // pitch, 4 points, typeface
      "\x00\x00\x00\x00\x00\x00\xFF\xFF\x00\x00\x00\x00\x00\x00\x00\x00"  // codes 0 to 0xFFFF
      "Face\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"              // face name
      "\x00\x00\x00\x00\x00\x00\xFE\x00"                                  // scaling technology 254
      "BR\x00\x00\x00\x04\x02\x58\x02\x58"                                // resolution 600 x 600
      "\xFF\xFF\x00\x00\x00\x00\x00\xB8",                                 // null segment, 0, checksum
      90);
  EXPECT_EQ(headers[0]->data, expected);
  const size_t header = p.Find(")s90W");
  ASSERT_LT(header, p.tokens.size());
  EXPECT_EQ(p.tokens[header - 1].Text(), "*c1001D");

  // Format 20 keeps the 68 bytes with the resolution at 64.
  const std::string twenty = Drawn(
      [&](GPcl5e& g) {
        GScaledFont scaled(font.As<GFont>(), GReal(1), GReal(1));
        uint8_t h[68] = {};
        g.BuildBitmapFontHeader(scaled, h, true);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(h), 4), std::string("\x00\x44\x14\x02", 4));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(h) + 14, 2), std::string("\x00\x15", 2));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(h) + 38, 2), std::string("\x00\xFF", 2));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(h) + 64, 4), "\x02\x58\x02\x58");
      },
      {}, kUniversal);
  EXPECT_TRUE(twenty.empty());
}

// The first download of a universal TrueType font: header, then the font
// made current and glyph 0 as code 0xFFFF (a descriptor of its id alone,
// as it has no outline); a Japanese font also gets the half-width middle
// dot at its code 165.
TEST_F(Pcl5eUniversal, InitialGlyphs) {
  for (int32_t charset : {4, 17}) {
    SCOPED_TRACE(charset);
    GCountedPtr font(TrueTypeFace(100, charset));
    GCountedPtr run = TextRun(font.As<GFont>(), {'A'}, {300, 400}, charset);
    const std::string out =
        Drawn([&](GPcl5e& g) { g.DrawTextString(*run.As<GTextStringGraphic>()); }, {}, kUniversal);
    const Pcl5Parse p = ParsePcl5(out);
    ASSERT_TRUE(p.Ok()) << p.ErrorText();
    const std::vector<std::string> texts = Texts(p);
    const size_t header = p.Find("*c1001D");
    ASSERT_LT(header + 6, texts.size());
    EXPECT_TRUE(p.tokens[header + 1].IsEscape(")s", 'W'));
    EXPECT_EQ(texts[header + 2], "*c1001D");
    EXPECT_EQ(texts[header + 3], "*c65535E");
    ASSERT_TRUE(p.tokens[header + 4].IsEscape("(s", 'W'));
    EXPECT_EQ(p.tokens[header + 4].data, std::string("\x0F\x00\x02\x0F\x00\x04\x00\x00\x00\xFC", 10));
    const size_t dot = p.Find("*c165E");
    EXPECT_EQ(dot < p.tokens.size(), charset == 17);
    if (charset == 17) {
      ASSERT_LT(dot + 1, p.tokens.size());
      EXPECT_EQ(p.tokens[dot + 1].data.substr(6, 2), std::string("\x00\x03", 2));  // glyph 3
    }
  }
}

// One face at two sizes is one downloaded font of 16-bit codes: its header
// once, each size selected by height and then by id, the text path
// direction set once; a character beyond ASCII has a code of two bytes
// from 0x80, read with the two-byte parsing method.
TEST_F(Pcl5eUniversal, OneFontOfSixteenBitCodesServesEverySize) {
  GCountedPtr small(TrueTypeFace(100));
  GCountedPtr large(TrueTypeFace(200));
  GCountedPtr first = TextRun(small.As<GFont>(), {'A', 0xE9}, {300, 400});
  GCountedPtr second = TextRun(large.As<GFont>(), {0xE9, 'A'}, {300, 800});
  const std::string out = Drawn(
      [&](GPcl5e& g) {
        g.DrawTextString(*first.As<GTextStringGraphic>());
        g.DrawTextString(*second.As<GTextStringGraphic>());
      },
      {}, kUniversal);
  const Pcl5Parse p = ParsePcl5(out);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  EXPECT_EQ(Escapes(p, ")s", 'W').size(), 1u);
  std::vector<std::string> codes;
  for (const Pcl5Token* t : Escapes(p, "*c", 'E')) codes.push_back(t->value);
  EXPECT_EQ(codes, (std::vector<std::string>{"65535", "65", "32896"}));
  EXPECT_EQ(p.Count("&t38P"), 1u);
  EXPECT_EQ(p.Count("&c0T"), 1u);
  const size_t at12 = p.Find("(s12.00V");
  const size_t at24 = p.Find("(s24.00V");
  ASSERT_LT(at12, p.tokens.size());
  ASSERT_LT(at24, p.tokens.size());
  EXPECT_EQ(p.Count("(1001X"), 2u);
  EXPECT_EQ(p.Find("(1001X", at12), at12 + 2);
  EXPECT_EQ(p.Find("(1001X", at24), at24 + 1);
  std::string printed;
  for (const Pcl5Token& t : p.tokens)
    if (t.kind == Pcl5Kind::kText) printed += t.text;
  EXPECT_EQ(printed, std::string("A\x80\x80\x80\x80" "A", 6));
}

// PCL has no advance per character: the printer moves its cursor by the
// width of what it printed, and the run moves it only where the
// application's position differs from that, by the shorter of an absolute
// and a relative move. The TrueType face is 12 points (100 dots an em) and
// every glyph advances 4369 of 2048 units: 213 dots. The bitmap glyphs
// carry a delta x of 32 quarter dots (8 dots).
TEST_F(Pcl5eUniversal, CursorMovesOnlyWhereThePrintersAdvanceStrays) {
  struct Case {
    const char* name;
    bool bitmap;
    std::vector<GPoint> at;
    std::string text;  // from the run's first move on
  };
  const Case cases[] = {
      {"advances as the printer's", false, {{300, 400}, {513, 400}, {726, 400}}, "\x1b*p200x400YAAA"},
      {"a few dots on: relative", false, {{300, 400}, {513, 400}, {731, 400}}, "\x1b*p200x400YAA\x1b*p+5XA"},
      {"back: relative", false, {{300, 400}, {510, 400}, {723, 400}}, "\x1b*p200x400YA\x1b*p-3XAA"},
      {"far: absolute when shorter", false, {{300, 400}, {3000, 400}}, "\x1b*p200x400YA\x1b*p2900XA"},
      {"down a line", false, {{300, 400}, {513, 400}, {726, 500}}, "\x1b*p200x400YAA\x1b*p500YA"},
      {"bitmap delta x", true, {{300, 400}, {308, 400}, {325, 400}}, "\x1b*p200x400YAA\x1b*p+9XA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GCountedPtr font(c.bitmap ? BitmapFace("Face") : TrueTypeFace(100));
    const std::vector<uint16_t> codes(c.at.size(), 'A');
    GCountedPtr run(new GTextStringGraphic(font.As<GFont>(), codes.data(), true, 4, c.at.data(), 0,
                                           static_cast<uint16_t>(codes.size()), 0));
    const std::string out =
        Drawn([&](GPcl5e& g) { g.DrawTextString(*run.As<GTextStringGraphic>()); }, {}, kUniversal);
    const Pcl5Parse p = ParsePcl5(out);
    ASSERT_TRUE(p.Ok()) << p.ErrorText();
    const size_t first = out.find("\x1b*p200x400Y");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(out.substr(first, c.text.size()), c.text);
    // Nothing but the run's text and moves after it.
    EXPECT_EQ(out.find("\x1b*p", first + c.text.size()), std::string::npos);
  }
}

// A bitmap run downloads what it prints before its text: the page font's
// header once, each character once, none that the clip leaves out.
TEST_F(Pcl5eUniversal, BitmapRunDownloadsItsCharactersFirst) {
  GCountedPtr font(BitmapFace("Face"));
  const std::vector<uint16_t> codes = {'A', 'B', 'A', 'C'};
  const std::vector<GPoint> at = {{300, 400}, {360, 400}, {420, 400}, {3000, 400}};
  GCountedPtr run(new GTextStringGraphic(font.As<GFont>(), codes.data(), true, 4, at.data(), 0, 4, 0));
  const std::string out = Drawn(
      [&](GPcl5e& g) {
        // 'C' lies outside the clip.
        GClipToSingleRectangle clip(GRect{0, 0, 2000, 2000}, 0, 1, 0);
        EXPECT_EQ(g.SetClipToSingleRectangle(clip), 0);
        g.DrawTextString(*run.As<GTextStringGraphic>());
      },
      {}, kUniversal);
  const Pcl5Parse p = ParsePcl5(out);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  std::vector<std::string> sequence;
  for (const Pcl5Token& t : p.tokens) {
    if (t.IsEscape("*c", 'D') || t.IsEscape("*c", 'E') || t.IsEscape(")s", 'W') || t.IsEscape("(s", 'W') ||
        t.IsEscape("*p", 'X') || t.IsEscape("*p", 'Y') || t.kind == Pcl5Kind::kText)
      sequence.push_back(t.Text());
  }
  // The glyphs are 8 dots wide, the characters 60 apart: moves of 52,
  // as long relative ("+52") as absolute, so absolute.
  const std::vector<std::string> expected = {"*c1001D", ")s90W",  "*c1001D", "*c65E", "(s17W", "*c1001D",
                                             "*c66E",   "(s17W",  "*p200X",  "*p400Y", "A",     "*p260X",
                                             "B",       "*p320X", "A"};
  EXPECT_EQ(sequence, expected);
}

// Codes of the 16-bit font: ASCII as it is, mapped codes as pairs of bytes
// from 0x80, none past the last pair (lead 0xFE).
TEST(Pcl5eWideCode, PairsOfHighBytes) {
  const std::pair<uint16_t, uint16_t> cases[] = {
      {0x41, 0x41},     {0x7F, 0x7F},     {0x7F00, 0x8080}, {0x7F7F, 0x80FF},
      {0x7F80, 0x8180}, {0xBE7F, 0xFEFF}, {0xBE80, 0},      {0x0080, 0},
  };
  for (const auto& [mapped, code] : cases) EXPECT_EQ(GPcl5e::WideCode(mapped), code) << std::hex << mapped;
}

}  // namespace
}  // namespace pcl5euniversal_test
}  // namespace pcl5test
