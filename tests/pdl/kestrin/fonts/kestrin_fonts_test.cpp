// Font download and text through the printer chain: font headers, character
// records, SetFont and Text, printer memory and eviction, capacity overflow
// and glyph-id exhaustion. Expected bytes are spelled from the PCL XL layouts
// (operators little-endian, font header and character data big-endian);
// every job must pass the strict tokenizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/devicefont.h"
#include "fonts/tablecache.h"
#include "fonts/textescapements.h"
#include "fonts/textgraphic.h"
#include "pdl/pclxl/kestrinfont.h"
#include "pipeline/transform.h"
#include "settings/devicefonts.h"
#include "tests/fixtures/standinfont.h"
#include "tests/pdl/kestrin/kestrinchain.h"

namespace {

using namespace kestrintest;
using xltest::Hex;
using xltest::XLOperation;

// ---- bytes from the layouts ----
Bytes LE16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes LE32(uint32_t v) { return Cat({LE16(v & 0xFFFF), LE16(v >> 16)}); }
Bytes BE16(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
Bytes BE32(uint32_t v) { return Cat({BE16(v >> 16), BE16(v & 0xFFFF)}); }
Bytes Zeros(size_t n) { return Bytes(n, 0); }
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
  return out;
}
// FontName (ubyte_array, 0xA8).
Bytes Name(const std::string& name) {
  return Cat({Hex("C8 C1"), LE16(static_cast<uint16_t>(name.size())), Text(name), Hex("F8 A8")});
}
Bytes DataLength(uint32_t n) { return n < 256 ? Bytes{0xFB, static_cast<uint8_t>(n)} : Cat({Hex("FA"), LE32(n)}); }
Bytes BeginFontHeader(const std::string& name) { return Cat({Name(name), Hex("C0 00 F8 A9 4F")}); }
// ReadFontHeader with FontHeaderLength (uint16, 0xA7) and its data.
Bytes HeaderPiece(const Bytes& data) {
  const auto n = static_cast<uint16_t>(data.size());
  return Cat({Hex("C1"), LE16(n), Hex("F8 A7 50"), DataLength(n), data});
}
Bytes BeginChar(const std::string& name) { return Cat({Name(name), Hex("52")}); }
// ReadChar: CharCode (uint16, 0xA2), CharDataSize (uint32, 0xA3), the data.
Bytes ReadChar(uint16_t code, const Bytes& record) {
  const auto n = static_cast<uint32_t>(record.size());
  return Cat({Hex("C1"), LE16(code), Hex("F8 A2 C2"), LE32(n), Hex("F8 A3 53"), DataLength(n), record});
}
// A class-1 TrueType character: 01 01, c + 8, left side bearing, advance, glyph id, data.
Bytes TrueTypeChar(uint16_t code, int16_t lsb, uint16_t advance, uint16_t glyph, const Bytes& data) {
  return ReadChar(code, Cat({Hex("01 01"), BE16(static_cast<uint16_t>(data.size() + 8)),
                             BE16(static_cast<uint16_t>(lsb)), BE16(advance), BE16(glyph), data}));
}
Bytes RemoveFont(const std::string& name) { return Cat({Name(name), Hex("55")}); }

constexpr size_t kNone = static_cast<size_t>(-1);

bool Contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}
size_t Find(const Bytes& haystack, const Bytes& needle, size_t from = 0) {
  auto it = std::search(haystack.begin() + static_cast<std::ptrdiff_t>(from), haystack.end(), needle.begin(),
                        needle.end());
  return it == haystack.end() ? kNone : static_cast<size_t>(it - haystack.begin());
}

// A simple glyph: contour count 1, a box, then arbitrary outline bytes.
Bytes SimpleGlyph(uint8_t seed) { return Cat({Hex("00 01 00 00 00 00 01 00 01 00"), Pattern(4, seed)}); }

// A spelled TrueType font: the four required tables, glyph 0 and A, B, C, D.
standin::Font* SpelledFont(const std::string& face = "Sp", uint16_t first = 32, uint16_t last = 126,
                           int32_t charset = 4) {
  auto* font = standin::NewFont(standin::Description(face, 100, charset, first, last), 3);
  standin::Tables& t = font->Own().Spelled();
  t.tables[kSlotHead] = Pattern(54, 1);
  t.tables[kSlotMaxp] = Pattern(6, 2);
  t.tables[kSlotHhea] = Pattern(36, 3);
  t.tables[kSlotHmtx] = Pattern(20, 4);
  for (uint16_t g = 0; g < 5; ++g) {
    t.glyphs[g] = {SimpleGlyph(static_cast<uint8_t>(g * 16)), static_cast<uint16_t>(500 + g),
                   static_cast<int16_t>(-g), 7, true};
  }
  for (uint16_t c = 'A'; c <= 'D'; ++c) t.cmap[c] = static_cast<uint16_t>(c - 'A' + 1);
  return font;
}

// Positions one apart by `step` along x.
std::vector<GPoint> Along(size_t count, int16_t x, int16_t y, int16_t step) {
  std::vector<GPoint> points;
  for (size_t i = 0; i < count; ++i) points.push_back({static_cast<int16_t>(x + step * i), y});
  return points;
}

GTextStringGraphic* TextRun(GFont* font, const std::string& text, GPoint at = {100, 200}, int32_t encoding = 4) {
  std::vector<uint16_t> codes(text.begin(), text.end());
  std::vector<GPoint> points = Along(codes.size(), at.x, at.y, 60);
  // Single-byte encodings carry bytes; 16 carries units.
  if (encoding == 16 || encoding == 1) {
    return new GTextStringGraphic(font, codes.data(), true, encoding, points.data(), 0,
                                  static_cast<uint16_t>(codes.size()), 0);
  }
  return new GTextStringGraphic(font, encoding, text.data(), nullptr, 0, static_cast<uint16_t>(text.size()), at, 0);
}

GTextStringGraphic* UnicodeRun(GFont* font, const std::vector<uint16_t>& codes, GPoint at = {100, 200}) {
  std::vector<GPoint> points = Along(codes.size(), at.x, at.y, 60);
  return new GTextStringGraphic(font, codes.data(), true, 16, points.data(), 0,
                                static_cast<uint16_t>(codes.size()), 0);
}

class KestrinFonts : public KestrinChain {
 protected:
  // A job of one page a scale, each printing 'A' (two pixels on a diagonal)
  // in a page-scaled bitmap font; the job's operators in decoded_.
  void PrintPageScaledGlyph(std::initializer_list<float> scales) {
    GFontExtra extra;
    extra.flags = KestrinFontRequest::kPageScaled;
    auto* font = standin::NewFont(standin::Description("Bm", 40, 4, 32, 255), 1, extra);
    standin::Bitmap a;
    a.box[0] = 0, a.box[1] = 10, a.box[2] = 32, a.box[3] = 2;
    a.bits = Hex("80 00 00 00 40 00 00 00");
    font->Own().Bitmaps()['A'] = a;
    GCountedPtr hold(font);
    auto* settings = new GState(1);
    settings->Add(new GState(244));
    Install(settings);
    ASSERT_EQ(Start(), 0);
    for (const float scale : scales) {
      GPageStart* page = NewPage(A4());
      page->GetAttributes()->Add(new GTransformAttribute(0, {0, 0}, {scale, scale}));
      ASSERT_EQ(ErrorCode(Send(page)), 0);
      ASSERT_EQ(ErrorCode(Send(TextRun(font, "A"))), 0);
      ASSERT_EQ(ErrorCode(Send(new GPageEnd())), 0);
    }
    ASSERT_EQ(End(), 0);
    decoded_ = xltest::XLTokenize(Port().bytes);
    ASSERT_TRUE(decoded_.ok) << decoded_.error;
  }

  // One job of one page holding the graphics; `between` runs after each
  // graphic. Answers the job's bytes, which must pass the strict check.
  Bytes Job(const std::vector<GCommand*>& graphics, const std::function<void(GKestrin&)>& before = {},
            const std::function<void(GKestrin&, size_t)>& between = {}) {
    std::vector<GCountedPtr> held(graphics.begin(), graphics.end());
    Install();
    EXPECT_EQ(Start(), 0);
    if (before) before(Generator());
    EXPECT_EQ(ErrorCode(Send(NewPage(A4()))), 0);
    for (size_t i = 0; i < graphics.size(); ++i) {
      EXPECT_EQ(ErrorCode(Send(graphics[i])), 0);
      if (between) between(Generator(), i);
    }
    EXPECT_EQ(ErrorCode(Send(new GPageEnd())), 0);
    EXPECT_EQ(End(), 0);
    decoded_ = xltest::XLTokenize(Port().bytes);
    EXPECT_TRUE(decoded_.ok) << decoded_.error << " at " << decoded_.errorOffset;
    return Port().bytes;
  }
  std::vector<const XLOperation*> Ops(uint8_t code) const {
    std::vector<const XLOperation*> out;
    for (const XLOperation& op : decoded_.operations)
      if (op.code == code) out.push_back(&op);
    return out;
  }
  std::string Codes() const {
    std::string out;
    for (const XLOperation& op : decoded_.operations) {
      char text[4];
      std::snprintf(text, sizeof text, "%02X ", op.code);
      out += text;
    }
    return out;
  }
  static double Value(const XLOperation& op, uint8_t id, size_t index = 0) {
    const xltest::XLAttribute* a = op.Find(id);
    return a != nullptr && a->value.numbers.size() > index ? a->value.numbers[index] : -1;
  }
  static std::vector<double> Numbers(const XLOperation& op, uint8_t id) {
    const xltest::XLAttribute* a = op.Find(id);
    return a != nullptr ? a->value.numbers : std::vector<double>{};
  }

  xltest::XLDecoded decoded_;
};

// The header of the spelled font: format 0, symbol set 629 (19U), TrueType,
// 95 characters; the 'GT' segment of u = 3 tables (v = 12 + 48 + 56 + 8 = 124);
// the galley segment without regions; the null segment.
Bytes SpelledHeader(const std::string& name, uint16_t chars = 95) {
  return Cat({BeginFontHeader(name), HeaderPiece(Cat({Hex("00 00 02 75 01 00"), BE16(chars)})),
              HeaderPiece(Hex("47 54 00 00 00 7C")), HeaderPiece(Hex("00 01 00 00 00 03 00 20 00 01 00 10")),
              HeaderPiece(Cat({Text("gdir"), Zeros(12), Text("head"), Zeros(4), BE32(60), BE32(56), Text("maxp"),
                               Zeros(4), BE32(116), BE32(8)})),
              HeaderPiece(Cat({Pattern(54, 1), Zeros(2)})), HeaderPiece(Cat({Pattern(6, 2), Zeros(2)})),
              HeaderPiece(Hex("47 43 00 00 00 06 00 00 FF FF 00 00")), HeaderPiece(Hex("FF FF 00 00 00 00")),
              Hex("51")});
}

TEST_F(KestrinFonts, TrueTypeRunDownloadsHeaderGlyphZeroAndItsCharactersThenSelectsAndWrites) {
  auto* font = SpelledFont();
  const Bytes bytes = Job({TextRun(font, "AB")});
  const Bytes expected = Cat({
      Hex("85"),  // NewPath
      SpelledHeader("0TTSp"),
      BeginChar("0TTSp"), TrueTypeChar(0xFFFF, 0, 500, 0, SimpleGlyph(0)), Hex("54"),
      BeginChar("0TTSp"), TrueTypeChar('A', -1, 501, 1, SimpleGlyph(16)),
      TrueTypeChar('B', -2, 502, 2, SimpleGlyph(32)), Hex("54"),
      // SetFont: FontName, CharSize 100.0 (real32), SymbolSet 629.
      Name("0TTSp"), Hex("C5 00 00 C8 42 F8 A6 C1 75 02 F8 AA 6F"),
      Hex("D3 64 00 C8 00 F8 4C 6B"),  // SetCursor (100, 200)
  });
  EXPECT_TRUE(Contains(bytes, expected));
  auto texts = Ops(0xA8);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(Numbers(*texts[0], 0xAB), (std::vector<double>{'A', 'B'}));
  // The font leaves the printer at the document end.
  EXPECT_TRUE(Contains(bytes, Cat({RemoveFont("0TTSp"), Hex("49 42")})));
}

TEST_F(KestrinFonts, MemoryIsAccountedForHeaderAndCharactersAndGivenBackAtTheEnd) {
  auto* font = SpelledFont();
  uint32_t used = 0;
  Job({TextRun(font, "AB")}, {}, [&](GKestrin& g, size_t) { used = g.Memory().GetUsed(); });
  const uint32_t header = 14 + 124 + 12 + ((1 + 1 + 0) * 256 + 5) * 4 + 650;
  const uint32_t characters = 3 * (10 + 14);
  EXPECT_EQ(used, header + characters);
  EXPECT_EQ(Generator().Memory().GetUsed(), 0u);
}

TEST_F(KestrinFonts, SecondRunDownloadsOnlyMissingCharactersAndKeepsTheSelection) {
  auto* font = SpelledFont();
  const Bytes bytes = Job({TextRun(font, "AB"), TextRun(font, "BCA", {100, 300})});
  EXPECT_EQ(Ops(0x4F).size(), 1u);   // one header
  EXPECT_EQ(Ops(0x53).size(), 4u);   // 0xFFFF, A, B, then only C
  EXPECT_EQ(Ops(0x6F).size(), 1u);   // SetFont once
  EXPECT_EQ(Value(*Ops(0x53)[3], 0xA2), 'C');
}

TEST_F(KestrinFonts, TablesGoInDirectoryOrderPaddedAndChunked) {
  auto* font = SpelledFont();
  standin::Tables& t = font->Own().Spelled();
  t.tables[kSlotCvt] = Pattern(6, 5);
  t.tables[kSlotFpgm] = Pattern(70001, 6);
  t.tables[kSlotPrep] = Pattern(3, 7);
  const Bytes bytes = Job({TextRun(font, "A")});
  const Bytes fpgm = Pattern(70001, 6);
  // u = 6: searchRange 64, entrySelector 2, rangeShift 32.
  const uint32_t start = 12 + 16 * 6;
  const uint32_t v = start + 8 + 70004 + 56 + 8 + 4;
  const Bytes expected = Cat({
      HeaderPiece(Cat({Hex("47 54"), BE32(v)})), HeaderPiece(Hex("00 01 00 00 00 06 00 40 00 02 00 20")),
      HeaderPiece(Cat({Text("cvt "), Zeros(4), BE32(start), BE32(8), Text("fpgm"), Zeros(4), BE32(start + 8),
                       BE32(70004), Text("gdir"), Zeros(12), Text("head"), Zeros(4), BE32(start + 70012), BE32(56),
                       Text("maxp"), Zeros(4), BE32(start + 70068), BE32(8), Text("prep"), Zeros(4),
                       BE32(start + 70076), BE32(4)})),
      HeaderPiece(Cat({Pattern(6, 5), Zeros(2)})),
      // 70001 bytes: a piece of 65535, then 4466 bytes and 3 zeros.
      HeaderPiece(Bytes(fpgm.begin(), fpgm.begin() + 65535)),
      HeaderPiece(Cat({Bytes(fpgm.begin() + 65535, fpgm.end()), Zeros(3)})),
      HeaderPiece(Cat({Pattern(54, 1), Zeros(2)})), HeaderPiece(Cat({Pattern(6, 2), Zeros(2)})),
      HeaderPiece(Cat({Pattern(3, 7), Zeros(1)})),
  });
  EXPECT_TRUE(Contains(bytes, expected));
}

// A TrueType face whose header cannot be written goes as a bitmap font of its
// glyph bitmaps, under a bitmap font's name: SetFont never names a font the
// printer was not given. Another font object of the same face and size finds
// that bitmap font.
TEST_F(KestrinFonts, FontWithoutRequiredTablesGoesAsBitmaps) {
  for (int32_t missing : {kSlotHead, kSlotMaxp, kSlotHhea, kSlotHmtx}) {
    SCOPED_TRACE(missing);
    NewPrinter();
    std::vector<GCommand*> runs;
    const std::string texts[2] = {"AB", "BA"};  // the runs point into them
    for (int i = 0; i < 2; ++i) {
      auto* font = SpelledFont();
      font->Own().Spelled().tables.erase(missing);
      standin::Bitmap a;
      a.box[0] = 0, a.box[1] = 10, a.box[2] = 32, a.box[3] = 1;
      a.bits = Hex("80 00 00 00");
      font->Own().Bitmaps()['A'] = a;
      font->Own().Bitmaps()['B'] = a;
      runs.push_back(TextRun(font, texts[i]));
    }
    const Bytes bytes = Job(runs);
    // 95 characters (32 to 126), symbol set 629 (19U), bitmap (254).
    const Bytes header = Cat({BeginFontHeader("0BMSp"), HeaderPiece(Hex("00 00 02 75 FE 00 00 5F")),
                              HeaderPiece(Hex("42 52 00 00 00 04 02 58 02 58")),
                              HeaderPiece(Hex("FF FF 00 00 00 00")), Hex("51")});
    EXPECT_TRUE(Contains(bytes, header));
    EXPECT_EQ(Ops(0x4F).size(), 1u);
    EXPECT_EQ(Ops(0x53).size(), 2u);  // A and B, once
    ASSERT_EQ(Ops(0x6F).size(), 1u);
    EXPECT_EQ(Find(bytes, Name("0TTSp")), kNone);
    EXPECT_NE(Find(bytes, Cat({Name("0BMSp"), Hex("C5")})), kNone);  // SetFont's FontName, then CharSize
    EXPECT_EQ(Ops(0xA8).size(), 2u);
  }
}

// Downloaded again after a removal (capacity 3 overflows) when its tables
// can no longer be read: the rest of the text goes as bitmaps, and the
// removed TrueType font is never selected again.
TEST_F(KestrinFonts, FontThatCannotBeSentAgainGoesOnAsBitmaps) {
  auto* font = SpelledFont("Sp", 'A', 'C');
  standin::Bitmap bitmap;
  bitmap.box[0] = 0, bitmap.box[1] = 10, bitmap.box[2] = 32, bitmap.box[3] = 1;
  bitmap.bits = Hex("80 00 00 00");
  for (char c : std::string("ABCD")) font->Own().Bitmaps()[static_cast<uint16_t>(c)] = bitmap;
  const Bytes bytes = Job({TextRun(font, "AB"), TextRun(font, "CD")}, {}, [&](GKestrin&, size_t i) {
    if (i == 0) font->Own().Spelled().tables.erase(kSlotHead);
  });
  const size_t removed = Find(bytes, RemoveFont("0TTSp"));
  ASSERT_NE(removed, kNone);
  const size_t bitmaps = Find(bytes, BeginFontHeader("0TTSp"), removed);
  ASSERT_NE(bitmaps, kNone);
  EXPECT_NE(Find(bytes, Hex("FE 00 00 03"), bitmaps), kNone);  // a bitmap header of 3 characters
  const auto texts = Ops(0xA8);
  ASSERT_EQ(texts.size(), 2u);
  // After the removal, SetFont again (the removal forgot the selection) and
  // the text, nothing in between that names a TrueType character.
  EXPECT_EQ(Ops(0x6F).size(), 2u);
  EXPECT_EQ(Numbers(*texts[1], 0xAB), (std::vector<double>{'C', 'D'}));
}

TEST_F(KestrinFonts, CompositeGlyphBringsItsMissingComponentsAsCharacterFFFF) {
  auto* font = SpelledFont();
  standin::Tables& t = font->Own().Spelled();
  // Glyph 5: components 1 (word arguments, more) and 4 (byte arguments, a scale).
  const Bytes composite = Hex("FF FF 00 00 00 00 01 00 01 00  00 21 00 01 00 0A 00 0B  00 08 00 04 05 06 40 00");
  t.glyphs[5] = {composite, 600, 3, 0, true};
  t.cmap['E'] = 5;
  const Bytes bytes = Job({TextRun(font, "AE")});
  // A was sent first, so only component 4 follows the composite.
  const Bytes expected = Cat({TrueTypeChar('A', -1, 501, 1, SimpleGlyph(16)), TrueTypeChar('E', 3, 600, 5, composite),
                              TrueTypeChar(0xFFFF, -4, 504, 4, SimpleGlyph(64)), Hex("54")});
  EXPECT_TRUE(Contains(bytes, expected));
}

// The font goes without 'hmtx': a composite whose component lends it its
// metrics (USE_MY_METRICS, 0x0200) would be placed by metrics the printer
// cannot look up. The record carries the composite's own, and the flag goes.
TEST_F(KestrinFonts, CompositeGoesWithoutBorrowedComponentMetrics) {
  auto* font = SpelledFont();
  standin::Tables& t = font->Own().Spelled();
  // Glyph 5: component 1 with USE_MY_METRICS, word arguments and more to
  // come (0x0221), then component 2 with byte arguments, a scale and the
  // flag and ROUND_XY_TO_GRID as well (0x020C).
  t.glyphs[5] = {Hex("FF FF 00 05 00 00 01 00 01 00  02 21 00 01 00 00 00 00  02 0C 00 02 05 06 40 00"), 600, 5, 0,
                 true};
  t.cmap['E'] = 5;
  const Bytes bytes = Job({TextRun(font, "E")});
  const Bytes sent = Hex("FF FF 00 05 00 00 01 00 01 00  00 21 00 01 00 00 00 00  00 0C 00 02 05 06 40 00");
  const Bytes expected = Cat({TrueTypeChar('E', 5, 600, 5, sent), TrueTypeChar(0xFFFF, -1, 501, 1, SimpleGlyph(16)),
                              TrueTypeChar(0xFFFF, -2, 502, 2, SimpleGlyph(32)), Hex("54")});
  EXPECT_TRUE(Contains(bytes, expected));
}

TEST_F(KestrinFonts, CompositeWalkStaysInsideTheGlyphAndEndsOnCycles) {
  auto* font = SpelledFont();
  standin::Tables& t = font->Own().Spelled();
  // Glyph 5 names itself and glyph 6; glyph 6 names 5; the last record of 6
  // is cut short (its glyph id lies past the data).
  t.glyphs[5] = {Hex("FF FF 00 00 00 00 00 00 00 00  00 20 00 05 00 00  00 00 00 06 00 00"), 1, 0, 0, true};
  t.glyphs[6] = {Hex("FF FF 00 00 00 00 00 00 00 00  00 20 00 05 00 00  00 20 00"), 1, 0, 0, true};
  t.cmap['E'] = 5;
  Job({TextRun(font, "E")});
  // E (glyph 5) and component 6; 5 is already on its way.
  auto reads = Ops(0x53);
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(Value(*reads[1], 0xA2), 'E');
  EXPECT_EQ(Value(*reads[2], 0xA2), 0xFFFF);
}

TEST_F(KestrinFonts, GlyphRecordsStayConsistentWithoutMetricsOrForOverlongGlyphs) {
  auto* font = SpelledFont();
  standin::Tables& t = font->Own().Spelled();
  t.glyphs[1].metrics = false;
  t.glyphs[2].data = Pattern(70000, 9);
  const Bytes bytes = Job({TextRun(font, "AB")});
  // Without metrics: the data stays, the metrics are 0.
  EXPECT_TRUE(Contains(bytes, TrueTypeChar('A', 0, 0, 1, SimpleGlyph(16))));
  // Too long for the record's 16-bit size: metrics only.
  EXPECT_TRUE(Contains(bytes, TrueTypeChar('B', -2, 502, 2, {})));
}

TEST_F(KestrinFonts, CapacityOverflowRemovesTheFontAndDownloadsItAgainWithTheRun) {
  // 'A'..'C': capacity 3.
  auto* font = SpelledFont("Sp", 'A', 'C');
  const Bytes bytes = Job({TextRun(font, "AB"), TextRun(font, "CA"), TextRun(font, "D")});
  EXPECT_EQ(Ops(0x4F).size(), 2u);
  const size_t removed = Find(bytes, RemoveFont("0TTSp"));
  ASSERT_NE(removed, kNone);
  const size_t again = Find(bytes, SpelledHeader("0TTSp", 3), removed);
  ASSERT_NE(again, kNone);
  EXPECT_NE(Find(bytes, TrueTypeChar('D', -4, 504, 4, SimpleGlyph(64)), again), kNone);
  // The removal forgot the selection: SetFont again.
  EXPECT_EQ(Ops(0x6F).size(), 2u);
}

TEST_F(KestrinFonts, RunWithMoreDistinctCodesThanTheFontHoldsIsSplit) {
  auto* font = SpelledFont("Sp", 'A', 'C');
  const Bytes bytes = Job({TextRun(font, "ABCDA")});
  auto texts = Ops(0xA8);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(Numbers(*texts[0], 0xAB), (std::vector<double>{'A', 'B', 'C'}));
  EXPECT_EQ(Numbers(*texts[1], 0xAB), (std::vector<double>{'D', 'A'}));
  // The second piece continues where the first ended.
  EXPECT_EQ(Ops(0x6B).size(), 1u);
  // No download holds more characters than its header announced.
  for (const XLOperation* header : Ops(0x50)) {
    if (header->data.size() == 8 && header->data[4] == 0x01) {
      EXPECT_EQ(header->data[7], 3);
    }
  }
  const std::string codes = Codes();
  EXPECT_NE(codes.find("55 "), std::string::npos);
}

TEST_F(KestrinFonts, EvictionRemovesTheLeastRecentlyUsedFontFirst) {
  auto* first = SpelledFont("One");
  auto* second = SpelledFont("Two");
  auto* third = SpelledFont("Three");
  const Bytes bytes = Job({TextRun(first, "A"), TextRun(second, "A"), TextRun(first, "B"), TextRun(third, "A")},
                          [](GKestrin& g) { g.Memory().SetLimit(7000); });
  // "Two" was used least recently when "Three" needed room.
  const size_t removed = Find(bytes, RemoveFont("1TTTwo"));
  const size_t header = Find(bytes, BeginFontHeader("2TTThree"));
  ASSERT_NE(removed, kNone);
  ASSERT_NE(header, kNone);
  EXPECT_LT(removed, header);
  EXPECT_EQ(Find(bytes, RemoveFont("0TTOne")), Find(bytes, RemoveFont("0TTOne"), header));
}

// Room for a run's characters is made by evicting other fonts, never the
// font the characters go to: its header stays on the printer and is sent
// once, however large the estimate (a tall bitmap font: 2 x (400 / 8) x 400
// bytes; a TrueType run: 2 x 250) and however little memory is left.
TEST_F(KestrinFonts, CharactersMakeRoomWithoutEvictingTheirOwnFont) {
  for (const int32_t kind : {1, 3}) {
    SCOPED_TRACE(kind);
    NewPrinter();
    GFont* font = nullptr;
    if (kind == 1) {
      auto* bitmap = standin::NewFont(standin::Description("Tall", 400, 4, 32, 126), 1);
      standin::Bitmap a;
      a.box[0] = 0, a.box[1] = 10, a.box[2] = 32, a.box[3] = 1;
      a.bits = Hex("80 00 00 00");
      bitmap->Own().Bitmaps()['A'] = a;
      bitmap->Own().Bitmaps()['B'] = a;
      font = bitmap;
    } else {
      font = SpelledFont();
    }
    Job({TextRun(font, "AB")}, [](GKestrin& g) { g.Memory().SetLimit(1000); });
    EXPECT_EQ(Ops(0x4F).size(), 1u);
    EXPECT_EQ(Ops(0x53).size(), kind == 1 ? 2u : 3u);  // A and B (and glyph 0 as FFFF)
    // RemoveFont only when the document ends, after the text.
    const std::string codes = Codes();
    const size_t removed = codes.find("55 ");
    if (removed != std::string::npos) EXPECT_GT(removed, codes.rfind("A8 "));
  }
}

TEST_F(KestrinFonts, BitmapFontHeaderAndCharactersFromGlyphBitmaps) {
  auto* font = standin::NewFont(standin::Description("Bm", 40, 4, 32, 255), 1);
  standin::Bitmap a;
  a.box[0] = 1, a.box[1] = 30, a.box[2] = 32, a.box[3] = 2;
  a.bits = Hex("F0 00 00 01 0F 00 00 02");
  standin::Bitmap b;  // 9 pixels wide: rows of 2 bytes from 32-bit padded rows
  b.box[0] = 0, b.box[1] = 20, b.box[2] = 9, b.box[3] = 2;
  b.bits = Hex("FF 80 AA AA 01 80 55 55");
  font->Own().Bitmaps()['A'] = a;
  font->Own().Bitmaps()['B'] = b;
  uint32_t used = 0;
  const Bytes bytes = Job({TextRun(font, "AB ")}, {}, [&](GKestrin& g, size_t) { used = g.Memory().GetUsed(); });
  const Bytes expected = Cat({
      BeginFontHeader("0BMBm"),
      // 224 characters: pages 1, extra 0; symbol set 629; bitmap (254).
      HeaderPiece(Hex("00 00 02 75 FE 00 00 E0")), HeaderPiece(Hex("42 52 00 00 00 04 02 58 02 58")),
      HeaderPiece(Hex("FF FF 00 00 00 00")), Hex("51"),
      BeginChar("0BMBm"),
      ReadChar('A', Hex("00 00 00 01 00 1E 00 20 00 02 F0 00 00 01 0F 00 00 02")),
      ReadChar('B', Hex("00 00 00 00 00 14 00 09 00 02 FF 80 01 80")), Hex("54"),
      Name("0BMBm"), Hex("C5 00 00 20 42 F8 A6 C1 75 02 F8 AA 6F"),
  });
  EXPECT_TRUE(Contains(bytes, expected));
  EXPECT_EQ(used, 24u + (1 + 1 + 0) * 1024 + 650 + 18 + 14);
}

TEST_F(KestrinFonts, BitmapFontThatHoldsNoCharacterIsSentOnce) {
  // First 33, last 32: room for no character at all.
  auto* font = standin::NewFont(standin::Description("Bz", 40, 4, 33, 32), 1);
  standin::Bitmap a;
  a.box[0] = 0, a.box[1] = 10, a.box[2] = 32, a.box[3] = 1;
  a.bits = Hex("80 00 00 00");
  font->Own().Bitmaps()['A'] = a;
  Job({TextRun(font, "A"), TextRun(font, "A")});
  EXPECT_EQ(Ops(0x4F).size(), 1u);
  EXPECT_EQ(Ops(0x50)[0]->data, Hex("00 00 02 75 FE 00 00 00"));
  EXPECT_TRUE(Ops(0x53).empty());
  EXPECT_EQ(Ops(0xA8).size(), 2u);
}

TEST_F(KestrinFonts, GlyphIdsSkipThePassThroughRangeAndNeverCollide) {
  GKestrinGlyphIdAllocator ids;
  uint16_t id = 0;
  for (uint16_t code = 0x3000; id != 8191; ++code) id = ids.Map(code);
  EXPECT_EQ(ids.Map(0x9000), 8448);
  EXPECT_EQ(ids.Map(0x41), 0x41);
  EXPECT_EQ(ids.Map(0x2005), 0x2005);
  EXPECT_EQ(ids.Map(0xFF21), 0xFF21);
  // Every other code gets an id of its own, outside the pass-through ranges.
  std::vector<bool> taken(65536, false);
  for (uint32_t code = 0x100; code < 0xFF00; ++code) {
    if (GGlyphIdAllocator::IsPassThrough(static_cast<uint16_t>(code))) continue;
    const uint16_t mapped = ids.Map(static_cast<uint16_t>(code));
    ASSERT_NE(mapped, 0) << code;
    ASSERT_FALSE(GGlyphIdAllocator::IsPassThrough(mapped)) << code;
    ASSERT_FALSE(taken[mapped]) << code;
    taken[mapped] = true;
  }
  EXPECT_FALSE(ids.IsExhausted());
}

// An allocator whose ids run out after a few.
class ShortAllocator : public GKestrinGlyphIdAllocator {
 public:
  void OnNewId() override { SetNextId(NextId() == 257 ? 0xFF00 : static_cast<uint16_t>(NextId() + 1)); }
};

TEST_F(KestrinFonts, ExhaustedGlyphIdsStartOverAndTheFontsOnThemAreDownloadedAgain) {
  auto* font = SpelledFont("Uni", 0, 0xFFFF, 16);
  font->Own().Spelled().cmap[0x4E00] = 1;
  font->Own().Spelled().cmap[0x4E01] = 2;
  font->Own().Spelled().cmap[0x4E02] = 3;
  Job({UnicodeRun(font, {0x4E00, 0x4E01}), UnicodeRun(font, {0x4E02, 0x4E00})},
      [](GKestrin& g) { g.SetGlyphIdAllocator(new ShortAllocator); });
  auto texts = Ops(0xA8);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(Numbers(*texts[0], 0xAB), (std::vector<double>{256, 257}));
  // No id was left for 0x4E02: the ids start over, in a font sent anew.
  EXPECT_EQ(Numbers(*texts[1], 0xAB), (std::vector<double>{256, 257}));
  EXPECT_EQ(Ops(0x4F).size(), 2u);
  const size_t removed = Codes().find("55 ");
  ASSERT_NE(removed, std::string::npos);
  EXPECT_LT(removed, Codes().rfind("4F "));
  // Unicode text goes in download encoding 2: symbol set 2, 1024 characters.
  EXPECT_EQ(Ops(0x50)[0]->data, Hex("00 00 00 02 01 00 04 00"));
}

TEST_F(KestrinFonts, VerticalFontSendsVerticalSegmentsClassTwoCharactersAndWritingMode) {
  struct Case {
    int16_t descender;
    Bytes segments;  // the pieces after the galley segment
  };
  const Case cases[] = {
      // Native ANSI: one range 0x0000-0x007F; then the descender.
      {-200, Cat({HeaderPiece(Hex("56 45 00 00 00 06 00 01 00 00 00 7F")),
                  HeaderPiece(Hex("56 52 00 00 00 04 00 00 FF 38"))})},
      // A descender of -36 needs no segment.
      {-36, HeaderPiece(Hex("56 45 00 00 00 06 00 01 00 00 00 7F"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.descender);
    NewPrinter();
    standin::Font* font = SpelledFont("Ve");
    font->Own().Spelled().tables[kSlotVhea] = Pattern(36, 8);
    font->Own().Spelled().tables[kSlotVmtx] = Pattern(20, 9);
    font->Own().Spelled().descender = c.descender;
    GFontInfo info = font->Info();
    info.vertical = 1;
    auto* vertical = standin::NewFont(info, 3);
    vertical->Own().Spelled() = font->Own().Spelled();
    GCountedPtr drop(font);
    const Bytes bytes = Job({TextRun(vertical, "A")});
    EXPECT_TRUE(Contains(bytes, Cat({HeaderPiece(Hex("47 43 00 00 00 06 00 00 FF FF 00 00")), c.segments,
                                     HeaderPiece(Hex("FF FF 00 00 00 00")), Hex("51")})));
    // Class 2: 01 02, c + 10, left side bearing, advance, top side bearing, glyph.
    const Bytes glyph = SimpleGlyph(16);
    EXPECT_TRUE(Contains(bytes, ReadChar('A', Cat({Hex("01 02"), BE16(static_cast<uint16_t>(glyph.size() + 10)),
                                                   BE16(0xFFFF), BE16(501), BE16(7), BE16(1), glyph}))));
    EXPECT_EQ(Ops(0x56).size(), 1u);
    EXPECT_EQ(Value(*Ops(0x56)[0], 0xAD), 1);  // WritingMode
  }
}

TEST_F(KestrinFonts, ShiftJisFontReplacesTheYenAndSendsItFirst) {
  standin::Font* font = SpelledFont("Jp", 0, 0xFFFF, 17);
  font->Own().Spelled().cmap[0xA5] = 3;
  const Bytes bytes = Job({UnicodeRun(font, {'A'})});
  // Download encoding 2: one region 0x0000-0x00FF whose galley character is 0x00A5.
  EXPECT_TRUE(Contains(bytes, HeaderPiece(Hex("47 43 00 00 00 0C 00 00 FF FF 00 01 00 00 00 FF 00 A5"))));
  EXPECT_TRUE(Contains(bytes, Cat({BeginChar("0TTJp"), TrueTypeChar(0xFFFF, 0, 500, 0, SimpleGlyph(0)),
                                   TrueTypeChar(0xA5, -3, 503, 3, SimpleGlyph(48)), Hex("54")})));
}

TEST_F(KestrinFonts, EdgeToEdgeMovesTheCursorByTheImageableOrigin) {
  auto* font = SpelledFont();
  GCountedPtr hold(font);
  Install();
  ASSERT_EQ(Start({{442, 1}}), 0);
  auto* media = new GMedia("paper", GMediaSize{4960, 7016}, GMediaSize{4760, 6816}, GMediaPoint{100, 100}, 0, 9, 600,
                           600, AttributeId::CurrentMedia, 0, "", "");
  ASSERT_EQ(ErrorCode(Send(NewPage(media))), 0);
  ASSERT_EQ(ErrorCode(Send(TextRun(font, "A", {50, 60}))), 0);
  ASSERT_EQ(ErrorCode(Send(new GPageEnd())), 0);
  ASSERT_EQ(End(), 0);
  decoded_ = xltest::XLTokenize(Port().bytes);
  ASSERT_TRUE(decoded_.ok) << decoded_.error;
  ASSERT_EQ(Ops(0x6B).size(), 1u);
  EXPECT_EQ(Numbers(*Ops(0x6B)[0], 0x4C), (std::vector<double>{150, 60}));
}

TEST_F(KestrinFonts, PageScaledBitmapFontsGrowWithThePageTransform) {
  ASSERT_NO_FATAL_FAILURE(PrintPageScaledGlyph({2.0f}));
  // The printer scales the page itself: the glyphs, twice as dense, go at
  // twice the resolution (1200 dpi) so they print at the engine's size.
  EXPECT_TRUE(Contains(Port().bytes, HeaderPiece(Hex("42 52 00 00 00 04 04 B0 04 B0"))));
  // Each pixel becomes 2 x 2: box {0, 20, 64, 4}, rows of 8 bytes.
  ASSERT_EQ(Ops(0x53).size(), 1u);
  EXPECT_EQ(Ops(0x53)[0]->data, Cat({Hex("00 00 00 00 00 14 00 40 00 04"), Hex("C0 00 00 00 00 00 00 00"),
                                     Hex("C0 00 00 00 00 00 00 00"), Hex("30 00 00 00 00 00 00 00"),
                                     Hex("30 00 00 00 00 00 00 00")}));
  EXPECT_EQ(Value(*Ops(0x6F)[0], 0xA6), 80.0);
}

// Glyphs drawn for one page scale serve no page of another: the printer
// would scale them from the resolution their header gave. A page at another
// scale gets a font of its own; a page at the first scale again uses the
// first font, its glyph already there.
TEST_F(KestrinFonts, PageScaledBitmapFontsAreKeptPerScale) {
  ASSERT_NO_FATAL_FAILURE(PrintPageScaledGlyph({2.0f, 1.0f, 2.0f}));
  // Two headers: 1200 dpi for the pages at scale 2, 600 dpi for the other.
  ASSERT_EQ(Ops(0x4F).size(), 2u);
  EXPECT_TRUE(Contains(Port().bytes, HeaderPiece(Hex("42 52 00 00 00 04 04 B0 04 B0"))));
  EXPECT_TRUE(Contains(Port().bytes, HeaderPiece(Hex("42 52 00 00 00 04 02 58 02 58"))));
  // One glyph each: 2 x 2 pixels a dot at scale 2, as drawn at scale 1.
  ASSERT_EQ(Ops(0x53).size(), 2u);
  EXPECT_EQ(Ops(0x53)[1]->data, Cat({Hex("00 00 00 00 00 0A 00 20 00 02"), Hex("80 00 00 00"), Hex("40 00 00 00")}));
  // Each page selects the font of its scale: the third the first's again.
  ASSERT_EQ(Ops(0x6F).size(), 3u);
}

TEST_F(KestrinFonts, SymbolSetsAndDownloadEncodings) {
  const std::vector<std::pair<int32_t, uint16_t>> table = {
      {1, 1},     {2, 2},     {3, 621},   {4, 629},   {5, 293},   {6, 180},     {7, 295},     {8, 296},
      {9, 310},   {12, 620},  {14, 306},  {15, 628},  {16, 590},  {17, 619},    {18, 579},    {19, 643},
      {20, 616},  {21, 616},  {22, 584},  {23, 596},  {53, 18540}, {54, 18604}, {55, 460},    {10, 0},
      {0, 0},     {24, 0}};
  for (const auto& [encoding, value] : table) EXPECT_EQ(GKestrin::SymbolSetFor(encoding), value) << encoding;
  for (int32_t e : {1, 16, 17, 23}) EXPECT_EQ(GKestrin::DownloadEncoding(e), 2);
  for (int32_t e : {3, 4, 15, 24, 53}) EXPECT_EQ(GKestrin::DownloadEncoding(e), e);
}

// ---- selection ----

struct SelectionCase {
  const char* name;
  uint16_t faceWeight;
  int32_t faceItalic;
  uint16_t requestedWeight;
  int32_t requestedItalic;
  double escapement;
  GReal ratio;
  std::vector<std::string> attributes;  // operators written before SetFont
};

TEST_F(KestrinFonts, TrueTypeSelectionSimulatesBoldAndItalicAndTurnsTheAngle) {
  const std::vector<SelectionCase> cases = {
      {"plain", 400, 0, 400, 0, 0, 1, {}},
      {"bold", 400, 0, 700, 0, 0, 1, {"7D B1:C5"}},
      {"bold face", 700, 0, 700, 0, 0, 1, {}},
      {"italic", 400, 0, 400, 1, 0, 1, {"66 A5:D5", "65 A4:D5", "64 A1:C5"}},
      {"italic face", 400, 1, 400, 1, 0, 1, {}},
      {"turned", 400, 0, 400, 0, 90, 1, {"66 A5:D5", "65 A4:D5", "64 A1:C5"}},
      {"narrow", 400, 0, 400, 0, 0, GReal(0.5), {"66 A5:D5", "65 A4:D5", "64 A1:C5"}},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    NewPrinter();
    GFontInfo info = standin::Description("Sel", 120);
    info.weight = c.faceWeight;
    info.italic = c.faceItalic;
    info.firstRatio = c.ratio;
    GFontExtra extra;
    extra.word = c.requestedWeight;
    extra.values[0] = c.requestedItalic;
    extra.escapement = GAngle(c.escapement);
    auto* font = standin::NewFont(info, 3, extra);
    standin::Font* spelled = SpelledFont();
    font->Own().Spelled() = spelled->Own().Spelled();
    GCountedPtr drop(spelled);
    Job({TextRun(font, "A")});
    std::vector<std::string> before;
    for (const XLOperation& op : decoded_.operations) {
      if (op.code == 0x6F) break;
      if (op.code == 0x7D || op.code == 0x64 || op.code == 0x65 || op.code == 0x66) before.push_back(op.Signature());
    }
    EXPECT_EQ(before, c.attributes);
    if (c.requestedWeight > c.faceWeight) {
      EXPECT_NEAR(Value(*Ops(0x7D)[0], 0xB1), 0.025, 1e-6);
    }
    if (c.requestedItalic != 0 && c.faceItalic == 0) {
      EXPECT_NEAR(Value(*Ops(0x66)[0], 0xA5), 0.2, 1e-6);
    }
    if (c.escapement != 0) {
      EXPECT_EQ(Value(*Ops(0x64)[0], 0xA1), c.escapement);
    }
    if (c.ratio != GReal(1)) {
      EXPECT_EQ(Value(*Ops(0x65)[0], 0xA4), 0.5);
    }
  }
}

class KestrinDeviceFonts : public KestrinFonts {
 protected:
  // The printer holds "Courier" (scalable, ANSI and symbol set 53) and a
  // fixed 50-unit "Tiny" that selects itself by a PCL string.
  void InstallWithFonts(int32_t defaultSet = 4, const std::string& tinyName = "Tiny",
                        const std::string& courierName = "CourierPS") {
    Install(nullptr, [&](GConfiguration& configuration) {
      auto* lists = new GDeviceFontListComposite;
      auto* list = new GDeviceFontList(1);
      list->Add(GDeviceFontDescription("Courier", courierName, defaultSet, {4, 3, 53, 16}, 400, 0, 0, 0, 1, 0, 0,
                                       GDeviceFontDescription::kInternal));
      list->Add(GDeviceFontDescription("Tiny", tinyName, 4, {4}, 400, 0, 0, 0, 0, 50, 0, 5));
      lists->InsertList(list);
      configuration.Insert(lists);
    });
  }
  Bytes DeviceJob(const std::vector<GCommand*>& graphics, int32_t defaultSet = 4,
                  const std::string& tinyName = "Tiny", const std::string& courierName = "CourierPS") {
    std::vector<GCountedPtr> held(graphics.begin(), graphics.end());
    InstallWithFonts(defaultSet, tinyName, courierName);
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(ErrorCode(Send(NewPage(A4()))), 0);
    for (GCommand* g : graphics) EXPECT_EQ(ErrorCode(Send(g)), 0);
    EXPECT_EQ(ErrorCode(Send(new GPageEnd())), 0);
    EXPECT_EQ(End(), 0);
    decoded_ = xltest::XLTokenize(Port().bytes);
    EXPECT_TRUE(decoded_.ok) << decoded_.error << " at " << decoded_.errorOffset;
    return Port().bytes;
  }
};

TEST_F(KestrinDeviceFonts, ResidentFontIsSelectedByNameWithoutDownload) {
  GFontExtra extra;
  extra.word = 700;  // bold requested of a regular printer font
  auto* font = standin::NewFont(standin::Description("Courier", 100), 3, extra);
  const Bytes bytes = DeviceJob({TextRun(font, "Hi")});
  EXPECT_TRUE(Ops(0x4F).empty());
  EXPECT_TRUE(Contains(bytes, Cat({Hex("C5 CD CC CC 3C F8 B1 7D"), Name("CourierPS"),
                                   Hex("C5 00 00 C8 42 F8 A6 C1 75 02 F8 AA 6F")})));
  EXPECT_EQ(Numbers(*Ops(0xA8)[0], 0xAB), (std::vector<double>{'H', 'i'}));
  // Nothing downloaded: nothing to remove.
  EXPECT_TRUE(Ops(0x55).empty());
}

TEST_F(KestrinDeviceFonts, SymbolCodesForAPrinterSymbolSetGoUnchanged) {
  auto* font = standin::NewFont(standin::Description("Courier", 100, 3), 3);
  const std::string codes = "\x81\x9F\xF0";
  DeviceJob({TextRun(font, codes, {10, 20}, 3)}, 53);
  EXPECT_EQ(Value(*Ops(0x6F)[0], 0xAA), 18540);
  EXPECT_EQ(Numbers(*Ops(0xA8)[0], 0xAB), (std::vector<double>{0x81, 0x9F, 0xF0}));
}

TEST_F(KestrinDeviceFonts, SelectionStringPlaceholdersAndSizesOfZero) {
  const std::string selection = "\x1B(8U\x1B(s1p#HEIGHTv#PITCHh#WIDTHw0T";
  // 50 units at 600 dpi are 6 points: pitch and width 120 / 6.
  DeviceJob({TextRun(standin::NewFont(standin::Description("Tiny", 50), 1), "x")}, 4, selection);
  ASSERT_EQ(Ops(0x6F).size(), 1u);
  EXPECT_EQ(Ops(0x6F)[0]->Find(0x8D)->value.Text(), "\x1B(8U\x1B(s1p6.00v20.00h20.00w0T");
  // A scalable printer font drawn at height 0 gets the smallest size, not a
  // division by zero.
  NewPrinter();
  DeviceJob({TextRun(standin::NewFont(standin::Description("Courier", 0), 3), "x")}, 4, "Tiny", selection);
  ASSERT_EQ(Ops(0x6F).size(), 1u);
  const std::string sent = Ops(0x6F)[0]->Find(0x8D)->value.Text();
  EXPECT_EQ(sent.find('#'), std::string::npos) << sent;
  EXPECT_EQ(sent.find("inf"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("nan"), std::string::npos) << sent;
  EXPECT_EQ(sent.rfind("\x1B(8U\x1B(s1p0.00v", 0), 0u) << sent;
}

TEST_F(KestrinDeviceFonts, FontSupportAndPrinterFontQuestions) {
  InstallWithFonts();
  GKestrin& g = Generator();
  std::unique_ptr<standin::Font> bitmap(standin::NewFont(standin::Description("Other", 10), 1));
  std::unique_ptr<standin::Font> trueType(standin::NewFont(standin::Description("Other", 10), 3));
  std::unique_ptr<standin::Font> courier(standin::NewFont(standin::Description("Courier", 10), 1));
  std::unique_ptr<standin::Font> tiny(standin::NewFont(standin::Description("Tiny", 50), 1));
  EXPECT_EQ(g.QueryFontSupport(*bitmap), 32);
  EXPECT_EQ(g.QueryFontSupport(*trueType), 48);
  EXPECT_EQ(g.QueryFontSupport(*courier), 8);
  EXPECT_EQ(g.QueryFontSupport(*tiny), 72);
  const std::string* data = nullptr;
  const GDeviceFontDescription* found = nullptr;
  EXPECT_EQ(g.MatchDeviceFont(standin::Description("Courier", 10), 0, 2, &data, 0, 0, &found), 8);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetDeviceFontName(), "CourierPS");
  EXPECT_EQ(g.MatchDeviceFont(standin::Description("Nope", 10), 1, 2, &data, 0, 0, &found), 48);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(g.MatchDeviceFont(standin::Description("Courier", 10), 7, 2, &data, 0, 0, &found), 4);
  EXPECT_EQ(g.GetFontMark(), 1);
}

// A font keeps the resident font of the generator that printed it last. A
// later job, on the same generator or on a new one, must not take that for
// its own: it sends the font again and writes runs with 16-bit codes
// through its own ids.
TEST_F(KestrinFonts, AFontPrintedByAnEarlierJobIsSentAgainByTheNext) {
  auto* font = SpelledFont("Sp", 32, 0x30FF, 16);
  GCountedPtr hold(font);
  auto job = [&] {
    Port().Clear();
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(ErrorCode(Send(NewPage(A4()))), 0);
    EXPECT_EQ(ErrorCode(Send(UnicodeRun(font, {'A', 'B'}))), 0);
    EXPECT_EQ(ErrorCode(Send(UnicodeRun(font, {'C', 0x3042}, {100, 300}))), 0);
    EXPECT_EQ(ErrorCode(Send(new GPageEnd())), 0);
    EXPECT_EQ(End(), 0);
    decoded_ = xltest::XLTokenize(Port().bytes);
    EXPECT_TRUE(decoded_.ok) << decoded_.error;
    EXPECT_EQ(Ops(0x4F).size(), 1u);
    auto texts = Ops(0xA8);
    EXPECT_EQ(texts.size(), 2u);
    if (texts.size() == 2) EXPECT_EQ(Numbers(*texts[1], 0xAB), (std::vector<double>{'C', 256}));
    return Port().bytes;
  };
  Install();
  const Bytes first = job();
  EXPECT_TRUE(Contains(first, BeginFontHeader("0TTSp")));
  job();  // the same generator, its next document
  NewPrinter();  // a new generator: the earlier one's records are not its own
  Install();
  EXPECT_EQ(job(), first);
}

TEST_F(KestrinFonts, PageStartForgetsTheSelectionAndAbortReleasesEveryFont) {
  auto* font = SpelledFont();
  GCountedPtr hold(font);
  Install();
  ASSERT_EQ(Start(), 0);
  for (int page = 0; page < 2; ++page) {
    ASSERT_EQ(ErrorCode(Send(NewPage(A4()))), 0);
    ASSERT_EQ(ErrorCode(Send(TextRun(font, "A"))), 0);
    ASSERT_EQ(ErrorCode(Send(new GPageEnd())), 0);
  }
  EXPECT_GT(Generator().Memory().GetUsed(), 0u);
  Send(new GJobAbort());
  EXPECT_EQ(Generator().Memory().GetUsed(), 0u);
  decoded_ = xltest::XLTokenize(Port().bytes);
  ASSERT_TRUE(decoded_.ok) << decoded_.error;
  EXPECT_EQ(Ops(0x6F).size(), 2u);  // SetFont on each page
  EXPECT_EQ(Ops(0x4F).size(), 1u);
  EXPECT_EQ(Ops(0x55).size(), 1u);
  // The next job names its fonts from 0 again, on records of its own.
  NewPrinter();
  Port().Clear();
}

}  // namespace
