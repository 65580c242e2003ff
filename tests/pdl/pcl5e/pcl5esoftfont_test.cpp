// TrueType soft fonts and printer-resident fonts of the PCL 5e generator:
// the TrueType font header with its segments and sfnt tables, character
// records (composites with their components, cycles), selection by id and
// height, the fallback to bitmaps for fonts the format cannot carry, font
// names from one counter, printer-resident fonts selected by their text or
// by name, and the font-management answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/association.h"
#include "core/devicefont.h"
#include "core/persistablenumber.h"
#include "fonts/tablecache.h"
#include "fonts/textgraphic.h"
#include "pdl/pcl5e/pcl5efont.h"
#include "settings/devicefonts.h"
#include "settings/stringattribute.h"
#include "tests/fixtures/pcl5softfont.h"
#include "tests/fixtures/standinfont.h"
#include "tests/pdl/pcl5e/pcl5echain.h"

namespace pcl5test {
namespace pcl5esoftfont_test {
namespace {

using Bytes = std::vector<uint8_t>;

void Be16(std::string& s, uint32_t v) {
  s += static_cast<char>(v >> 8 & 0xFF);
  s += static_cast<char>(v & 0xFF);
}
void Be32(std::string& s, uint32_t v) {
  Be16(s, v >> 16);
  Be16(s, v & 0xFFFF);
}
std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The published sfnt table checksum: the sum of the big-endian words.
uint32_t Checksum(const Bytes& b) {
  uint32_t sum = 0;
  for (size_t i = 0; i < b.size(); i += 4) {
    uint32_t w = 0;
    for (size_t k = 0; k < 4; ++k) w = w << 8 | (i + k < b.size() ? b[i + k] : 0);
    sum += w;
  }
  return sum;
}

Bytes Head() {
  Bytes head(54, 0);
  head[0] = 0, head[1] = 1;                       // version 1.0
  head[18] = 0x08, head[19] = 0x00;               // units per em 2048
  head[36] = 0xFF, head[37] = 0x9C;               // xMin -100
  head[38] = 0xFF, head[39] = 0x38;               // yMin -200
  head[40] = 0x07, head[41] = 0x6C;               // xMax 1900
  head[42] = 0x07, head[43] = 0x08;               // yMax 1800
  return head;
}

// A simple glyph of one contour; `tag` makes each distinct.
Bytes Simple(uint8_t tag) { return {0, 1, 0, 0, 0, 0, 0, 10, 0, 10, 0, 0, 0, 0, 1, tag}; }
// A composite of the glyphs, byte arguments, no scale.
Bytes Composite(std::vector<uint16_t> parts) {
  Bytes d = {0xFF, 0xFF, 0, 0, 0, 0, 0, 10, 0, 10};
  for (size_t i = 0; i < parts.size(); ++i) {
    const uint16_t flags = i + 1 < parts.size() ? 0x0020 : 0;
    d.insert(d.end(), {static_cast<uint8_t>(flags >> 8), static_cast<uint8_t>(flags),
                       static_cast<uint8_t>(parts[i] >> 8), static_cast<uint8_t>(parts[i]), 0, 0});
  }
  return d;
}

// A spelled TrueType face: 'A' a simple glyph, 'B' a composite of 1 and 3,
// 'C' a composite whose components name each other, ' ' 512 units wide.
standin::Font* SpelledFont(const std::string& face, int16_t height = 100, int32_t kind = 3,
                           uint32_t hmtxSize = 16, const GFontExtra& extra = {}) {
  GFontInfo info = standin::Description(face, height, 4, 0, 255);
  info.ascent = static_cast<int16_t>(height * 4 / 5);
  info.maximumWidth = height;
  auto* font = standin::NewFont(info, kind, extra);
  standin::Tables& t = font->Own().Spelled();
  t.tables[kSlotHead] = Head();
  Bytes hhea(36, 0);
  hhea[35] = 4;
  t.tables[kSlotHhea] = hhea;
  t.tables[kSlotHmtx] = Bytes(hmtxSize, 0x11);
  t.tables[kSlotMaxp] = {0, 0, 0x50, 0, 0, 7};
  Bytes os2(86, 0);
  for (int i = 0; i < 10; ++i) os2[32 + i] = static_cast<uint8_t>(i + 1);
  t.tables[kSlotOS2] = os2;
  t.tables[kSlotCvt] = {1, 2, 3};
  t.glyphs[1].data = Simple(1);
  t.glyphs[2].data = Composite({1, 3});
  t.glyphs[3].data = Simple(3);
  t.glyphs[4].data = Composite({5});
  t.glyphs[5].data = Composite({4, 6});
  t.glyphs[6].advance = 512;
  t.cmap = {{'A', 1}, {'B', 2}, {'C', 4}, {' ', 6}};
  // The engine's bitmaps, for the fallback.
  font->Own().rasterise = [](uint16_t code, int16_t, standin::Bitmap& b) {
    b.box[0] = 0, b.box[1] = 8, b.box[2] = 8, b.box[3] = 1;
    b.bits = {static_cast<uint8_t>(code), 0, 0, 0};
    return true;
  };
  return font;
}

GCountedPtr TextRun(GFont* font, const std::u16string& text, GPoint at = {300, 400}) {
  std::vector<uint16_t> codes(text.begin(), text.end());
  std::vector<GPoint> points;
  for (size_t i = 0; i < codes.size(); ++i) points.push_back(GPoint{static_cast<int16_t>(at.x + 60 * i), at.y});
  return GCountedPtr(new GTextStringGraphic(font, codes.data(), true, 4, points.data(), 0,
                                            static_cast<uint16_t>(codes.size()), 0));
}

std::vector<const Pcl5Token*> Escapes(const Pcl5Parse& p, std::string_view prefix, char letter) {
  std::vector<const Pcl5Token*> out;
  for (const Pcl5Token& t : p.tokens)
    if (t.IsEscape(prefix, letter)) out.push_back(&t);
  return out;
}

// Index of the first run of tokens whose short forms are `sequence`;
// tokens.size() when none.
size_t FindSequence(const Pcl5Parse& p, const std::vector<std::string>& sequence) {
  for (size_t i = 0; i + sequence.size() <= p.tokens.size(); ++i) {
    size_t k = 0;
    while (k < sequence.size() && p.tokens[i + k].Text() == sequence[k]) ++k;
    if (k == sequence.size()) return i;
  }
  return p.tokens.size();
}

std::string Printed(const Pcl5Parse& p) {
  std::string out;
  for (const Pcl5Token& t : p.tokens) {
    if (t.kind == Pcl5Kind::kText) out += t.text;
    if (t.IsEscape("&p", 'X')) out += t.data;
  }
  return out;
}

// Each downloaded character: (font made current, code, glyph).
struct Download {
  std::string font;
  std::string code;
  uint16_t glyph;
  bool operator==(const Download&) const = default;
};
std::vector<Download> Downloads(const Pcl5Parse& p) {
  std::vector<Download> out;
  std::string current;
  std::string code;
  for (const Pcl5Token& t : p.tokens) {
    if (t.IsEscape("*c", 'D')) current = t.value;
    if (t.IsEscape("*c", 'E')) code = t.value;
    if (t.IsEscape("(s", 'W')) {
      const TrueTypeCharacter c = DecodeTrueTypeCharacter(t.data);
      EXPECT_TRUE(c.Ok()) << c.error;
      out.push_back({current, code, c.glyph});
    }
  }
  return out;
}

using Pcl5eSoftFont = Pcl5eChain;

TEST_F(Pcl5eSoftFont, TrueTypeHeaderAsTheFormatLaysItOut) {
  GCountedPtr font(SpelledFont("Tt"));
  GCountedPtr run = TextRun(font.As<GFont>(), u"A");
  const std::string out = Drawn([&](GPcl5e& g) { g.DrawTextString(*run.As<GTextStringGraphic>()); });
  const Pcl5Parse p = ParsePcl5(out);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  const auto headers = Escapes(p, ")s", 'W');
  ASSERT_EQ(headers.size(), 1u);
  const std::string& h = headers[0]->data;
  // The 72-byte base header, field by field.
  std::string base;
  Be16(base, 72);
  base += std::string("\x0F\x02\x03\x00", 4);  // format 15, type 2, style high 3, reserved
  Be16(base, 0);                               // baseline
  Be16(base, 2000);                            // cell width: xMax - xMin
  Be16(base, 2000);                            // cell height: yMax - yMin
  base += std::string("\x00\x01", 2);          // orientation, proportional
  Be16(base, 0x0201);                          // symbol set 16A
  Be16(base, 512);                             // pitch: the space's advance
  Be16(base, 0);                               // height
  Be16(base, 0);                               // x-height
  base += std::string("\x00\xE0\x00", 3);      // width type, style low 224, stroke weight
  base += std::string("\x00\xF0", 2);          // typeface: font number 0, 240
  base += std::string("\x00\x02\x00", 3);      // serif, quality 2, placement
  base += std::string("\x00\x00", 2);          // underline
  Be32(base, 0);                               // text height and width
  Be16(base, 0);                               // first code
  Be16(base, 0x00FF);                          // last code
  base += std::string("\x00\x00", 2);          // pitch and height extended
  Be16(base, 0);                               // cap height
  Be32(base, 0);                               // font number
  base += std::string("Tt") + std::string(14, '\0');
  Be16(base, 2048);                            // scale factor
  Be32(base, 0);                               // master underline
  base += std::string("\x01\x00", 2);          // TrueType scaling, variety
  ASSERT_EQ(base.size(), 72u);
  EXPECT_EQ(h.substr(0, 72), base);

  // Segments with 16-bit sizes: CC, PA, GT, then the null segment.
  std::string segments;
  segments += "CC";
  Be16(segments, 8);
  segments += std::string("\x00\x00\xFF\xFE\x00\x00\xFF\xFE", 8);
  segments += "PA";
  Be16(segments, 10);
  segments += std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A", 10);
  ASSERT_GE(h.size(), 72 + segments.size());
  EXPECT_EQ(h.substr(72, segments.size()), segments);

  // GT: the offset table and the records in tag order, then the tables.
  const Bytes cvt = {1, 2, 3};
  const Bytes head = Head();
  Bytes hhea(36, 0);
  hhea[35] = 4;
  const Bytes hmtx(16, 0x11);
  const Bytes maxp = {0, 0, 0x50, 0, 0, 7};
  std::string gt;
  Be32(gt, 0x00010000);
  Be16(gt, 6);   // cvt, gdir, head, hhea, hmtx, maxp
  Be16(gt, 64);  // search range
  Be16(gt, 2);   // entry selector
  Be16(gt, 32);  // range shift
  uint32_t offset = 12 + 6 * 16;
  const std::vector<std::pair<std::string, const Bytes*>> records = {
      {"cvt ", &cvt}, {"gdir", nullptr}, {"head", &head}, {"hhea", &hhea}, {"hmtx", &hmtx}, {"maxp", &maxp}};
  std::string data;
  for (const auto& [tag, table] : records) {
    gt += tag;
    if (table == nullptr) {
      Be32(gt, 0), Be32(gt, 0), Be32(gt, 0);
      continue;
    }
    Be32(gt, Checksum(*table));
    Be32(gt, offset);
    Be32(gt, static_cast<uint32_t>(table->size()));
    std::string padded = Str(*table);
    padded.resize((padded.size() + 3) / 4 * 4, '\0');
    data += padded;
    offset += static_cast<uint32_t>(padded.size());
  }
  gt += data;
  std::string expected = base + segments + "GT";
  Be16(expected, static_cast<uint32_t>(gt.size()));
  expected += gt;
  expected += std::string("\xFF\xFF\x00\x00\x00", 5);
  uint32_t sum = 0;
  for (size_t i = 64; i < expected.size(); ++i) sum += static_cast<uint8_t>(expected[i]);
  expected += static_cast<char>((256 - sum % 256) % 256);
  EXPECT_EQ(h, expected);

  const TrueTypeHeader decoded = DecodeTrueTypeHeader(h);
  ASSERT_TRUE(decoded.Ok()) << decoded.error;
  EXPECT_EQ(decoded.tables.at("hmtx"), Str(hmtx));
  // The font is made current before its header.
  const size_t header = p.FindEscape(")s", 'W');
  ASSERT_GT(header, 0u);
  EXPECT_TRUE(p.tokens[header - 1].IsEscape("*c", 'D'));
  EXPECT_EQ(p.tokens[header - 1].value, "1001");
}

TEST_F(Pcl5eSoftFont, CharactersCompositesAndCycles) {
  GCountedPtr font(SpelledFont("Tt"));
  GCountedPtr run = TextRun(font.As<GFont>(), u"ABCA");
  const std::string out = Drawn([&](GPcl5e& g) { g.DrawTextString(*run.As<GTextStringGraphic>()); });
  const Pcl5Parse p = ParsePcl5(out);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  // 'A' once; 'B' and its component 3 (1 is there already); 'C', whose
  // components name each other, and each of them once.
  const std::vector<Download> expected = {{"1001", "65", 1},    {"1001", "66", 2},    {"1001", "65535", 3},
                                          {"1001", "67", 4},    {"1001", "65535", 5}, {"1001", "65535", 6}};
  EXPECT_EQ(Downloads(p), expected);
  // The character record of 'A' byte for byte.
  const auto chars = Escapes(p, "(s", 'W');
  ASSERT_FALSE(chars.empty());
  std::string a = std::string("\x0F\x00\x02\x0F", 4);
  Be16(a, 16 + 4);
  Be16(a, 1);
  a += Str(Simple(1));
  a += '\0';
  uint32_t sum = 0;
  for (size_t i = 4; i < a.size(); ++i) sum += static_cast<uint8_t>(a[i]);
  a += static_cast<char>((256 - sum % 256) % 256);
  EXPECT_EQ(chars[0]->data, a);
  // Selected by symbol set, height (100 dots at 600 dpi: 12 points), text
  // path and id.
  EXPECT_LT(FindSequence(p, {"(16A", "(s1P", "(s12.00V", "&c0T", "(1001X"}), p.tokens.size());
  EXPECT_EQ(Printed(p), "ABCA");
}

TEST_F(Pcl5eSoftFont, HeightsRoundToQuarterPoints) {
  // 84 dots are 10.08 points, 85 dots 10.2.
  for (const auto& [dots, text] : {std::pair<int16_t, const char*>{84, "(s10.00V"}, {85, "(s10.25V"}}) {
    GCountedPtr font(SpelledFont("Q", dots));
    GCountedPtr run = TextRun(font.As<GFont>(), u"A");
    const std::string out = Drawn([&](GPcl5e& g) { g.DrawTextString(*run.As<GTextStringGraphic>()); });
    const Pcl5Parse p = ParsePcl5(out);
    ASSERT_TRUE(p.Ok()) << p.ErrorText();
    EXPECT_LT(p.Find(text), p.tokens.size()) << dots;
  }
}

// A font whose hmtx does not fit one font-header block prints as bitmaps.
TEST_F(Pcl5eSoftFont, FontTooLargeForTheHeaderGoesAsBitmaps) {
  GCountedPtr font(SpelledFont("Cjk", 100, 3, 40000));
  GCountedPtr run = TextRun(font.As<GFont>(), u"AB");
  GCountedPtr again = TextRun(font.As<GFont>(), u"BA");
  const std::string out = Drawn([&](GPcl5e& g) {
    g.DrawTextString(*run.As<GTextStringGraphic>());
    g.DrawTextString(*again.As<GTextStringGraphic>());
  });
  const Pcl5Parse p = ParsePcl5(out);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  const auto headers = Escapes(p, ")s", 'W');
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0]->data.size(), 68u);  // a format-20 bitmap header
  EXPECT_EQ(headers[0]->data[2], 20);
  EXPECT_EQ(p.Count("(16A"), 0u);
  EXPECT_EQ(Printed(p), "ABBA");
}

TEST_F(Pcl5eSoftFont, OneCounterNamesBothKinds) {
  GCountedPtr first(SpelledFont("One"));
  auto* raw = standin::NewCodeBitmapFont();
  GCountedPtr bitmap(raw);
  GCountedPtr second(SpelledFont("Two"));
  GCountedPtr r1 = TextRun(first.As<GFont>(), u"A");
  GCountedPtr r2 = TextRun(bitmap.As<GFont>(), u"A");
  GCountedPtr r3 = TextRun(second.As<GFont>(), u"A");
  std::vector<std::string> names;
  const std::string out = Drawn([&](GPcl5e& g) {
    for (GCountedPtr* r : {&r1, &r2, &r3}) g.DrawTextString(*r->As<GTextStringGraphic>());
    for (GCountedPtr* f : {&first, &bitmap, &second}) names.push_back(f->As<GFont>()->DownloadedFont()->Name());
  });
  EXPECT_EQ(names, (std::vector<std::string>{"0TT", "1BM", "2TT"}));
  // The second TrueType font's typeface number is its own.
  const Pcl5Parse p = ParsePcl5(out);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  const auto headers = Escapes(p, ")s", 'W');
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(static_cast<uint8_t>(headers[2]->data[25]), 2);
}

TEST_F(Pcl5eSoftFont, UniversalFormatWithMissingGlyphFirst) {
  GCountedPtr font(SpelledFont("Uni"));
  GCountedPtr run = TextRun(font.As<GFont>(), u"A");
  ChainOptions options;
  options.capabilities = {0, 8};
  const std::string out = Drawn([&](GPcl5e& g) { g.DrawTextString(*run.As<GTextStringGraphic>()); }, {}, options);
  const Pcl5Parse p = ParsePcl5(out);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  const auto headers = Escapes(p, ")s", 'W');
  ASSERT_EQ(headers.size(), 1u);
  const TrueTypeHeader h = DecodeTrueTypeHeader(headers[0]->data);
  ASSERT_TRUE(h.Ok()) << h.error;
  EXPECT_EQ(h.format, 16);
  EXPECT_EQ(h.base[3], 3);
  EXPECT_EQ(h.base.substr(38, 2), "\xFF\xFF");
  std::vector<std::string> ids;
  for (const auto& s : h.segments) ids.push_back(s.first);
  EXPECT_EQ(ids, (std::vector<std::string>{"CE", "CC", "GC", "PA", "GT"}));
  EXPECT_EQ(*h.Segment("GC"), std::string("\x00\x00\xFF\xFF\x00\x01\x00\x00\xFF\xFE\xFF\xFF", 12));
  const std::vector<Download> expected = {{"1001", "65535", 0}, {"1001", "65", 1}};
  EXPECT_EQ(Downloads(p), expected);
}

// ---- printer-resident fonts ----------------------------------------------------------------

class Pcl5eResidentFont : public Pcl5eChain {
 protected:
  // "Courier" selects itself by a PCL text; "Named" has none and goes by name.
  ChainOptions WithFonts(uint32_t courierLocation = GDeviceFontDescription::kInternal) {
    ChainOptions options;
    options.configure = [courierLocation](GConfiguration& configuration) {
      auto* lists = new GDeviceFontListComposite;
      auto* list = new GDeviceFontList(1);
      list->Add(GDeviceFontDescription("Courier", "Courier", 4, {4, 53}, 400, 0, 0, 0, 1, 0, 7,
                                       static_cast<int32_t>(courierLocation)));
      list->Add(GDeviceFontDescription("Named", "NamedFont", 4, {4}, 400, 0, 0, 2, 1, 0, 0, 1));
      auto* map = new MAssociationList(1);
      map->Add(new MPersistentAssociation(new GPersistableULong(7),
                                          new GStringAttribute("#1B(s0p#PITCHh#HEIGHTv0s0b4099T", 0)));
      list->SetShortKeyMap(map);
      lists->InsertList(list);
      configuration.Insert(lists);
    };
    return options;
  }
};

TEST_F(Pcl5eResidentFont, SelectedByItsTextOnce) {
  GFontInfo info = standin::Description("Courier", 100, 4, 32, 255);
  GCountedPtr font(standin::NewFont(info, 3));
  GCountedPtr run = TextRun(font.As<GFont>(), u"Hi");
  GCountedPtr again = TextRun(font.As<GFont>(), u"!", {300, 600});
  const std::string out = Drawn(
      [&](GPcl5e& g) {
        g.DrawTextString(*run.As<GTextStringGraphic>());
        g.DrawTextString(*again.As<GTextStringGraphic>());
      },
      {}, WithFonts());
  const Pcl5Parse p = ParsePcl5(out);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  EXPECT_EQ(Escapes(p, ")s", 'W').size(), 0u);  // nothing downloaded
  EXPECT_LT(FindSequence(p, {"(s0P", "(s10.00H", "(s12.00V", "(s0S", "(s0B", "(s4099T", "*c999D", "(19U", "*c6F"}),
            p.tokens.size())
      << out;
  EXPECT_EQ(p.Count("*c999D"), 1u);
  EXPECT_EQ(Printed(p), "Hi!");
}

TEST_F(Pcl5eResidentFont, NamedFontsByAlphanumericId) {
  GCountedPtr font(standin::NewFont(standin::Description("Named", 100, 4, 32, 255), 3));
  GCountedPtr run = TextRun(font.As<GFont>(), u"x");
  const std::string out = Drawn([&](GPcl5e& g) { g.DrawTextString(*run.As<GTextStringGraphic>()); }, {}, WithFonts());
  const Pcl5Parse p = ParsePcl5(out);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  const size_t size = FindSequence(p, {"(s10.00H", "(s12.00V"}) + 1;
  ASSERT_LT(size, p.tokens.size()) << out;
  for (int i = 0; i < 3; ++i) {
    const Pcl5Token& t = p.tokens[size + 1 + i];
    ASSERT_TRUE(t.IsEscape("&n", 'W'));
    EXPECT_EQ(t.data, std::string(1, static_cast<char>(i)) + "NamedFont");
  }
  EXPECT_EQ(Printed(p), "x");
}

TEST_F(Pcl5eResidentFont, FontManagementAnswers) {
  Install(WithFonts(5));
  GPcl5e& g = Generator();
  GFontInfo courier = standin::Description("Courier", 100, 4, 32, 255);
  const std::string* text = nullptr;
  const GDeviceFontDescription* match = nullptr;
  // A match on a card (location 5) answers 72 with the list's selection text.
  EXPECT_EQ(g.QueryDeviceFont(courier, 0, 0, &text, 0, 400, &match), 72);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(*text, "#1B(s0p#PITCHh#HEIGHTv0s0b4099T");
  ASSERT_NE(match, nullptr);
  EXPECT_EQ(match->GetFaceName(), "Courier");
  // No match: by request kind; bold asked of a regular face: the engine's.
  GFontInfo other = standin::Description("Other", 100, 4, 32, 255);
  EXPECT_EQ(g.QueryDeviceFont(other, 0, 0, &text, 0, 400, &match), 32);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(g.QueryDeviceFont(other, 1, 0, &text, 0, 400, &match), 48);
  EXPECT_EQ(g.QueryDeviceFont(other, 3, 0, &text, 0, 400, &match), 4);
  EXPECT_EQ(g.QueryDeviceFont(other, 0, 0, &text, 0, 700, &match), 128);
  // Wide fonts without a printer match need the universal format.
  GFontInfo wide = standin::Description("Other", 100, 4, 0, 300);
  EXPECT_EQ(g.QueryDeviceFont(wide, 0, 0, &text, 0, 400, &match), 128);
  EXPECT_EQ(g.SymbolSetOf(4), 629);
  EXPECT_EQ(g.SymbolSetOf(53), 18540);
  EXPECT_EQ(g.SymbolSetOf(10), 0);

  GCountedPtr tt(standin::NewFont(other, 2));
  GCountedPtr both(standin::NewFont(other, 3));
  GCountedPtr resident(standin::NewFont(courier, 1));
  GCountedPtr symbols(standin::NewFont(standin::Description("Other", 100, 18, 32, 255), 3));
  EXPECT_EQ(g.QueryFontHandling(*tt.As<GFont>()), 4 + 16);
  EXPECT_EQ(g.QueryFontHandling(*both.As<GFont>()), 4 + 16 + 28);
  EXPECT_EQ(g.QueryFontHandling(*resident.As<GFont>()), 72);
  EXPECT_EQ(g.QueryFontHandling(*symbols.As<GFont>()), 128);
}

TEST(Pcl5eDeviceFontMatch, RulesOfTheComparison) {
  const GDeviceFontDescription scalable("Face", "F", 4, {4, 5}, 400, 0, 0, 0, 1, 0, 1, 1);
  const GDeviceFontDescription fixed("Face", "F", 4, {4}, 400, 0, 0, 0, 0, 50, 2, 1);
  GFontInfo wanted = standin::Description("Face", 80, 4);
  EXPECT_TRUE(GPcl5e::MatchDeviceFont(scalable, wanted));
  EXPECT_FALSE(GPcl5e::MatchDeviceFont(fixed, wanted));  // another height
  wanted.height = 50;
  EXPECT_TRUE(GPcl5e::MatchDeviceFont(fixed, wanted));
  wanted.firstRatio = GReal(2);
  EXPECT_FALSE(GPcl5e::MatchDeviceFont(fixed, wanted));  // scaled
  EXPECT_TRUE(GPcl5e::MatchDeviceFont(scalable, wanted));
  GFontInfo other = standin::Description("Face ", 80, 4);
  EXPECT_FALSE(GPcl5e::MatchDeviceFont(scalable, other));  // face names byte for byte
  other = standin::Description("Face", 80, 6);
  EXPECT_FALSE(GPcl5e::MatchDeviceFont(scalable, other));  // charset not listed
  other = standin::Description("Face", 80, 16);
  EXPECT_FALSE(GPcl5e::MatchDeviceFont(scalable, other));  // Unicode never
  other = standin::Description("Face", 80, 4);
  other.weight = 700;
  EXPECT_FALSE(GPcl5e::MatchDeviceFont(scalable, other));
}

}  // namespace
}  // namespace pcl5esoftfont_test
}  // namespace pcl5test

namespace pcl5test {
namespace pcl5esoftfont_test {
namespace {

// Past the last PCL font id the counter starts again from the first, passing
// over the ids that records of the job still hold.
TEST_F(Pcl5eSoftFont, IdsPastTheLastSkipThoseStillHeld) {
  GCountedPtr first(SpelledFont("First"));
  GCountedPtr second(SpelledFont("Second"));
  GCountedPtr r1 = TextRun(first.As<GFont>(), u"A");
  GCountedPtr r2 = TextRun(second.As<GFont>(), u"A");
  const std::string out = Drawn([&](GPcl5e& g) {
    g.DrawTextString(*r1.As<GTextStringGraphic>());
    // The first font is evicted but keeps its id for when it comes back.
    g.FontList()->ReleaseAll();
    while (g.NextFontId() != GPcl5e::kLastFontId) {
    }
    g.DrawTextString(*r2.As<GTextStringGraphic>());
  });
  const Pcl5Parse p = ParsePcl5(out);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  EXPECT_EQ(p.Count("(1001X"), 1u);
  EXPECT_EQ(p.Count("(1002X"), 1u);
}

}  // namespace
}  // namespace pcl5esoftfont_test
}  // namespace pcl5test

namespace pcl5test {
namespace pcl5esoftfont_test {
namespace {

// With the universal format a face lacking the weight asked for is emulated
// on the printer, and the emulation ends with the run that needs it. A
// missing italic is not: a PCL 5 printer takes the style of a font selected
// by id as a new selection, never as a slant, so the run goes as the
// renderer's glyph bitmaps (the 90-byte universal bitmap header).
TEST_F(Pcl5eSoftFont, ItalicAndBoldEmulation) {
  GFontExtra slanted;
  slanted.values[0] = 1;
  slanted.word = 400;
  GFontExtra heavy;
  heavy.word = 900;
  GFontInfo info = standin::Description("Em", 100, 4, 0, 255);
  info.ascent = 80;
  GCountedPtr italic(standin::NewFont(info, 3, slanted));
  GCountedPtr bold(standin::NewFont(info, 3, heavy));
  GCountedPtr upright(SpelledFont("Em"));
  for (GCountedPtr* f : {&italic, &bold})
    f->As<standin::Font>()->Own().Spelled() = upright.As<standin::Font>()->Own().Spelled();
  GCountedPtr r1 = TextRun(italic.As<GFont>(), u"A");
  GCountedPtr r2 = TextRun(upright.As<GFont>(), u"A", {300, 600});
  GCountedPtr r3 = TextRun(bold.As<GFont>(), u"A", {300, 800});
  ChainOptions options;
  options.capabilities = {0, 8};
  const std::string out = Drawn(
      [&](GPcl5e& g) {
        for (GCountedPtr* r : {&r1, &r2, &r3}) g.DrawTextString(*r->As<GTextStringGraphic>());
      },
      {}, options);
  const Pcl5Parse p = ParsePcl5(out);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  EXPECT_EQ(p.Find("(s1S"), p.tokens.size());
  EXPECT_LT(p.Find(")s90W"), p.tokens.size());
  EXPECT_LT(p.Find("(s4B"), p.tokens.size());
  EXPECT_EQ(Printed(p), "AAA");
}

// A TrueType run is written in its own font: a character the text clip
// cuts is a label in that font, sized to it, one outside is left out; a
// turned run is labels along its direction. None of it goes as bitmaps.
TEST_F(Pcl5eSoftFont, ClippedAndTurnedRunsAreLabelsInTheFont) {
  auto noBitmapHeaders = [](const Pcl5Parse& p) {
    for (const Pcl5Token* header : Escapes(p, ")s", 'W')) EXPECT_TRUE(DecodeTrueTypeHeader(header->data).Ok());
    EXPECT_FALSE(Escapes(p, ")s", 'W').empty());
  };
  // The imageable area ends at x 4860; cells are 100 wide, 60 apart:
  // 'A' inside, 'B' and the second 'A' cut, the second 'B' outside.
  GCountedPtr font(SpelledFont("Tt"));
  GCountedPtr edge = TextRun(font.As<GFont>(), u"ABAB", {4720, 400});
  const std::string cut = Drawn([&](GPcl5e& g) { g.DrawTextString(*edge.As<GTextStringGraphic>()); });
  const Pcl5Parse p = ParsePcl5(cut);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  noBitmapHeaders(p);
  EXPECT_EQ(Printed(p), "A");
  EXPECT_NE(cut.find("LO21SD4,12.00FI1001SSPU4780,400LBB\x03"), std::string::npos);
  EXPECT_NE(cut.find("LO21SD4,12.00FI1001SSPU4840,400LBA\x03"), std::string::npos);
  EXPECT_EQ(cut.find("PU4900,400"), std::string::npos);
  for (const Download& d : Downloads(p)) EXPECT_EQ(d.font, "1001");

  // Upwards: 90 degrees counter-clockwise, each character at its pen.
  GFontExtra up;
  up.escapement = GAngle(GReal(90));
  GCountedPtr turned(SpelledFont("Tt", 100, 3, 16, up));
  std::vector<uint16_t> codes = {'A', 'B'};
  std::vector<GPoint> pens = {GPoint{1000, 2000}, GPoint{1000, 1940}};
  GCountedPtr upward(new GTextStringGraphic(turned.As<GFont>(), codes.data(), true, 4, pens.data(), 0, 2, 0));
  const std::string out = Drawn([&](GPcl5e& g) {
    g.DrawTextString(*upward.As<GTextStringGraphic>());
    EXPECT_EQ(g.GetTextDirection(), 0);
  });
  const Pcl5Parse q = ParsePcl5(out);
  ASSERT_TRUE(q.Ok()) << q.ErrorText();
  noBitmapHeaders(q);
  EXPECT_EQ(Printed(q), "");
  EXPECT_NE(out.find("SB0DI0,8192"), std::string::npos) << out;
  EXPECT_NE(out.find("LO21SD4,12.00FI1001SSPU1000,2000LBA\x03LO21SD4,12.00FI1001SSPU1000,1940LBB\x03" "DI"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace pcl5esoftfont_test
}  // namespace pcl5test
