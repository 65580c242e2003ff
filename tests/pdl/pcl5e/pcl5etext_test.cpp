// Text of the PCL 5e generator: bitmap soft fonts (format-20 headers,
// character downloads, large characters in pieces), font ids per generator,
// eviction that spares the font in use, and the character-code map.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "fonts/shortarray.h"
#include "fonts/textescapements.h"
#include "fonts/textgraphic.h"
#include "pdl/pcl5e/pcl5efont.h"
#include "tests/fixtures/pcl5fontstate.h"
#include "tests/fixtures/standinfont.h"
#include "tests/pdl/pcl5e/pcl5echain.h"

namespace pcl5test {
namespace pcl5etext_test {
namespace {

standin::Font* BitmapFont(const std::string& face, int16_t height = 40) {
  auto* font = standin::NewFont(standin::Description(face, height, 4, 0, 255), 1);
  // Every code a 9 x 2 glyph: rows of 2 bytes from 32-bit padded rows.
  font->Own().rasterise = [](uint16_t code, int16_t, standin::Bitmap& b) {
    b.box[0] = 1, b.box[1] = 20, b.box[2] = 9, b.box[3] = 2;
    b.bits = {static_cast<uint8_t>(code), 0x80, 0xAA, 0xAA, 0x01, 0x80, 0x55, 0x55};
    return true;
  };
  return font;
}

// A run with one position per character, 60 dots apart.
GCountedPtr TextRun(GFont* font, const std::vector<uint16_t>& codes, GPoint at = {300, 400}, int32_t encoding = 4) {
  std::vector<GPoint> points;
  for (size_t i = 0; i < codes.size(); ++i)
    points.push_back(GPoint{static_cast<int16_t>(at.x + 60 * i), at.y});
  return GCountedPtr(new GTextStringGraphic(font, codes.data(), true, encoding, points.data(), 0,
                                            static_cast<uint16_t>(codes.size()), 0));
}

std::vector<const Pcl5Token*> Escapes(const Pcl5Parse& p, std::string_view prefix, char letter) {
  std::vector<const Pcl5Token*> out;
  for (const Pcl5Token& t : p.tokens)
    if (t.IsEscape(prefix, letter)) out.push_back(&t);
  return out;
}

// The characters printed, in order: text bytes and transparent data.
std::string Printed(const Pcl5Parse& p) {
  std::string out;
  for (const Pcl5Token& t : p.tokens) {
    if (t.kind == Pcl5Kind::kText) out += t.text;
    if (t.IsEscape("&p", 'X')) out += t.data;
  }
  return out;
}

using Pcl5eText = Pcl5eChain;

TEST_F(Pcl5eText, BitmapFontHeaderCharactersAndText) {
  GCountedPtr font(BitmapFont("Face"));
  GCountedPtr run = TextRun(font.As<GFont>(), {'A', 'B', 'A'});
  const std::string out = Drawn([&](GPcl5e& g) { g.DrawTextString(*run.As<GTextStringGraphic>()); });
  const Pcl5Parse p = ParsePcl5(out);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  const auto headers = Escapes(p, ")s", 'W');
  ASSERT_EQ(headers.size(), 1u);
  const std::string& h = headers[0]->data;
  ASSERT_EQ(h.size(), 68u);
  EXPECT_EQ(h.substr(0, 4), std::string("\x00\x44\x14\x02", 4));  // size 68, format 20, type 2
  EXPECT_EQ(h.substr(12, 6), std::string("\x00\x01\x01\x35\x00\x6C", 6));  // proportional, 9U, pitch
  EXPECT_EQ(h.substr(25, 2), "\xFE\xF0");
  EXPECT_EQ(h.substr(38, 2), std::string("\x00\xFF", 2));
  EXPECT_EQ(h.substr(48, 5), std::string("Face\0", 5));
  EXPECT_EQ(h.substr(64, 4), "\x02\x58\x02\x58");
  EXPECT_TRUE(p.Find("*c1001D") < p.tokens.size());
  // Two characters downloaded, each once.
  const auto codes = Escapes(p, "*c", 'E');
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0]->value, "65");
  EXPECT_EQ(codes[1]->value, "66");
  const auto chars = Escapes(p, "(s", 'W');
  ASSERT_EQ(chars.size(), 2u);
  const std::string expected("\x04\x00\x0E\x01\x00\x00\x00\x01\x00\x14\x00\x09\x00\x02\x00\x24"
                             "\x41\x80\x01\x80",
                             20);
  EXPECT_EQ(chars[0]->data, expected);
  EXPECT_LT(p.Find("(1001X"), p.tokens.size());
  EXPECT_EQ(Printed(p), "ABA");
  // Each character is placed: the first at the run's start (left made
  // relative to the imageable origin), the next 60 dots on.
  EXPECT_LT(p.Find("*p200X"), p.tokens.size());
  EXPECT_LT(p.Find("*p260X"), p.tokens.size());
  EXPECT_LT(p.Find("*p400Y"), p.tokens.size());
}

TEST_F(Pcl5eText, ControlCodesAreTransparentData) {
  GCountedPtr font(BitmapFont("Ctl"));
  GCountedPtr run = TextRun(font.As<GFont>(), {0x1B, 0x0C, 'x'});
  const std::string out = Drawn([&](GPcl5e& g) { g.DrawTextString(*run.As<GTextStringGraphic>()); });
  const Pcl5Parse p = ParsePcl5(out);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  const auto transparent = Escapes(p, "&p", 'X');
  ASSERT_EQ(transparent.size(), 2u);
  EXPECT_EQ(transparent[0]->data, "\x1b");
  EXPECT_EQ(transparent[1]->data, "\x0c");
  for (const Pcl5Token& t : p.tokens) EXPECT_NE(t.kind, Pcl5Kind::kFormFeed);
}

TEST_F(Pcl5eText, LargeCharacterGoesInPieces) {
  auto* raw = standin::NewFont(standin::Description("Big", 40, 4, 0, 255), 1);
  // 320 x 1000 dots: 40 bytes a row, 40000 data bytes.
  raw->Own().rasterise = [](uint16_t, int16_t, standin::Bitmap& b) {
    b.box[0] = 0, b.box[1] = 1000, b.box[2] = 320, b.box[3] = 1000;
    b.bits.assign(40000, 0x5A);
    return true;
  };
  GCountedPtr font(raw);
  GCountedPtr run = TextRun(font.As<GFont>(), {'W'});
  const std::string out = Drawn([&](GPcl5e& g) { g.DrawTextString(*run.As<GTextStringGraphic>()); });
  const Pcl5Parse p = ParsePcl5(out);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  const auto pieces = Escapes(p, "(s", 'W');
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0]->data.size(), 16400u);
  size_t data = pieces[0]->data.size() - 16;
  for (size_t i = 1; i < pieces.size(); ++i) {
    EXPECT_LE(pieces[i]->data.size(), 16400u);
    EXPECT_EQ(pieces[i]->data.substr(0, 2), std::string("\x04\x01", 2));
    data += pieces[i]->data.size() - 2;
  }
  EXPECT_EQ(data, 40000u);
}

// Eviction to make room for a run's characters never takes the font the run
// is using: its characters were counted as present and would not be sent
// again.
TEST_F(Pcl5eText, EvictionSparesTheFontInUse) {
  GCountedPtr first(BitmapFont("One"));
  GCountedPtr second(BitmapFont("Two"));
  GCountedPtr a = TextRun(first.As<GFont>(), {'a'});
  std::vector<uint16_t> many;
  for (uint16_t c = 'A'; c <= 'Z'; ++c) many.push_back(c);
  GCountedPtr b = TextRun(second.As<GFont>(), {'b'});
  GCountedPtr c = TextRun(second.As<GFont>(), many);
  const std::string out = Drawn([&](GPcl5e& g) {
    g.DrawTextString(*a.As<GTextStringGraphic>());
    g.DrawTextString(*b.As<GTextStringGraphic>());
    // Nothing is free any more: the next run evicts what it can.
    (void)g.Memory().Reserve(g.Memory().GetFree());
    g.DrawTextString(*c.As<GTextStringGraphic>());
  });
  const Pcl5Parse p = ParsePcl5(out);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  // The first font (1001) leaves the printer; the second (1002) stays.
  EXPECT_LT(p.Find("*c1001D"), p.tokens.size());
  size_t deletes = 0;
  for (size_t i = 0; i + 1 < p.tokens.size(); ++i)
    if (p.tokens[i].IsEscape("*c", 'D') && p.tokens[i + 1].Text() == "*c2F") {
      EXPECT_EQ(p.tokens[i].value, "1001");
      ++deletes;
    }
  EXPECT_EQ(deletes, 1u);
  EXPECT_EQ(Printed(p), "ab" + std::string(many.begin(), many.end()));
}

// Memory holds a run's characters but not the header of a page font the
// run adds: the font deleted to make room goes before the page font's id is
// made current, so the header, the characters and the text all meet in the
// page font (deleting makes the deleted id current).
TEST_F(Pcl5eText, PageFontAddedAfterAnEvictionHoldsItsOwnCharacters) {
  GCountedPtr first(BitmapFont("One"));
  GCountedPtr second(BitmapFont("Two"));
  GCountedPtr a = TextRun(first.As<GFont>(), {'a'});
  GCountedPtr b = TextRun(second.As<GFont>(), {'b'});
  // 200 has no code of its own below 128: it goes to a page font of its own.
  GCountedPtr c = TextRun(second.As<GFont>(), {'c', 200});
  const std::string out = Drawn([&](GPcl5e& g) {
    g.DrawTextString(*a.As<GTextStringGraphic>());
    g.DrawTextString(*b.As<GTextStringGraphic>());
    const uint32_t free = g.Memory().GetFree();
    ASSERT_GT(free, 1000u);
    (void)g.Memory().Reserve(free - 1000);
    g.DrawTextString(*c.As<GTextStringGraphic>());
  });
  const Pcl5Parse p = ParsePcl5(out);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  EXPECT_EQ(Pcl5FontState::Faults(p), std::vector<std::string>{});
  // The first font leaves; the second's page font 1003 gets its header.
  size_t deleted = p.tokens.size();
  for (size_t i = 0; i + 1 < p.tokens.size(); ++i)
    if (p.tokens[i].Text() == "*c1001D" && p.tokens[i + 1].Text() == "*c2F") deleted = i;
  ASSERT_LT(deleted, p.tokens.size());
  size_t header = deleted;
  while (header < p.tokens.size() && !p.tokens[header].IsEscape(")s", 'W')) ++header;
  ASSERT_LT(header, p.tokens.size());
  EXPECT_EQ(p.tokens[header - 1].Text(), "*c1003D");
  EXPECT_EQ(Printed(p), std::string("abc") + '\0');
}

TEST_F(Pcl5eText, FontIdsBelongToEachGenerator) {
  // Two jobs on two printers: each hands out its own ids from 1001, and a
  // released font's id is not handed out again in the job.
  for (int job = 0; job < 2; ++job) {
    GCountedPtr one(BitmapFont("A" + std::to_string(job)));
    GCountedPtr two(BitmapFont("B" + std::to_string(job)));
    GCountedPtr r1 = TextRun(one.As<GFont>(), {'x'});
    GCountedPtr r2 = TextRun(two.As<GFont>(), {'y'});
    const std::string out = Drawn([&](GPcl5e& g) {
      g.DrawTextString(*r1.As<GTextStringGraphic>());
      g.FontList()->ReleaseAll();
      g.DrawTextString(*r2.As<GTextStringGraphic>());
    });
    const Pcl5Parse p = ParsePcl5(out);
    ASSERT_TRUE(p.Ok()) << p.ErrorText();
    EXPECT_LT(p.Find("(1001X"), p.tokens.size());
    EXPECT_LT(p.Find("(1002X"), p.tokens.size());
  }
}

// The imageable area of A4 runs to x = 4860: a cell 40 wide at 4840 is
// partly inside, one at 5000 wholly outside.
TEST_F(Pcl5eText, PartlyClippedCharactersAreLabelsAndOutsideOnesAreDropped) {
  GFontInfo info = standin::Description("Clip", 40, 4, 0, 255);
  info.ascent = 30;
  info.maximumWidth = 40;
  auto* raw = standin::NewFont(info, 1);
  raw->Own().rasterise = [](uint16_t code, int16_t, standin::Bitmap& b) {
    b.box[0] = 0, b.box[1] = 20, b.box[2] = 8, b.box[3] = 1;
    b.bits = {static_cast<uint8_t>(code), 0, 0, 0};
    return true;
  };
  GCountedPtr font(raw);
  const std::vector<GPoint> points = {{300, 400}, {4840, 400}, {4830, 500}, {5000, 400}};
  const std::vector<uint16_t> codes = {'i', 'p', 0x03, 'o'};
  GCountedPtr run(new GTextStringGraphic(font.As<GFont>(), codes.data(), true, 4, points.data(), 0, 4, 0));
  const std::string out = Drawn([&](GPcl5e& g) { g.DrawTextString(*run.As<GTextStringGraphic>()); });
  const Pcl5Parse p = ParsePcl5(out);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  EXPECT_EQ(Printed(p), "i");
  std::vector<std::string> labels;
  for (const Pcl5Token& t : p.tokens)
    if (t.IsGl2("LB")) labels.push_back(t.params);
  // The terminator byte itself is labelled whole, behind another terminator.
  EXPECT_EQ(labels, (std::vector<std::string>{"p", std::string(1, '\x03')}));
  const size_t lo = p.FindGl2("LO");
  ASSERT_LT(lo, p.tokens.size());
  EXPECT_EQ(p.tokens[lo].params, "21");
  EXPECT_LT(lo, p.FindGl2("LB"));
  EXPECT_LT(p.FindGl2("FI"), p.FindGl2("LB"));
  // The 'o' was never downloaded: nothing of it reached the printer.
  for (const Pcl5Token& t : p.tokens) EXPECT_FALSE(t.IsEscape("*c", 'E') && t.value == "111");
}

// Codes of a 16-bit run get new codes in pages of their own, one PCL font
// each: they never take the place of a code the font keeps.
TEST_F(Pcl5eText, WideCodesNeverShareAKeptCode) {
  GCountedPtr font(BitmapFont("Wide"));
  std::vector<uint16_t> codes;
  for (uint16_t c = 0x4E00; c < 0x4E00 + 70; ++c) codes.push_back(c);
  codes.push_back('A');
  GCountedPtr run = TextRun(font.As<GFont>(), codes, {300, 400}, 16);
  const std::string out = Drawn([&](GPcl5e& g) { g.DrawTextString(*run.As<GTextStringGraphic>()); });
  const Pcl5Parse p = ParsePcl5(out);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  // Every character downloaded once into the font made current before it.
  std::vector<std::pair<std::string, std::string>> downloads;
  std::string current;
  for (const Pcl5Token& t : p.tokens) {
    if (t.IsEscape("*c", 'D')) current = t.value;
    if (t.IsEscape("*c", 'E')) downloads.emplace_back(current, t.value);
  }
  ASSERT_EQ(downloads.size(), 71u);
  std::sort(downloads.begin(), downloads.end());
  EXPECT_EQ(std::unique(downloads.begin(), downloads.end()), downloads.end());
  EXPECT_EQ(Escapes(p, ")s", 'W').size(), 2u);
  EXPECT_EQ(Printed(p).back(), 'A');
}

// ---- runs in a font the printer has ----------------------------------------------------------

GPcl5e::TextRunFont RunFont(int32_t labelHeight = 0) {
  GPcl5e::TextRunFont font;
  font.id = 1001;
  font.labelHeight = labelHeight;
  font.cellWidth = 40;
  font.ascent = 30;
  font.descent = 10;
  return font;
}

std::string Bytes(const char* text, size_t n) { return std::string(text, n); }

ChainOptions WithCapabilities(std::vector<uint32_t> bits) {
  ChainOptions options;
  options.capabilities = std::move(bits);
  return options;
}

// Characters partly inside the clip are labels; a 16-bit code goes between
// LM1 and LM0 and ends with the terminator as a pair of bytes (0, ETX), the
// form a printer reading the label two bytes at a time takes as its end: a
// single ETX would pair with the "L" of LM0 and the label would swallow the
// rest of the page. A one-byte code 3 is labelled behind another
// terminator, so the label cannot end inside it.
TEST_F(Pcl5eText, SixteenBitLabelsNeverEndInsideACode) {
  struct Case {
    uint16_t code;
    std::string label;
  } cases[] = {
      {0x4E2D, Bytes("LM1LB\x4e\x2d\x00\x03LM0", 10)},
      {0x7F03, Bytes("LM1LB\x7f\x03\x00\x03LM0", 10)},
      {0x0341, Bytes("LM1LB\x03\x41\x00\x03LM0", 10)},
      {0x0304, Bytes("LM1LB\x03\x04\x00\x03LM0", 10)},
      {0x8180, Bytes("LM1LB\x81\x80\x00\x03LM0", 10)},
      {0x0003, Bytes("DT\x04,1;LB\x03\x04" "DT\x03,1;", 16)},
      {'q', Bytes("LBq\x03", 4)},
  };
  for (const Case& c : cases) {
    const uint16_t codes[] = {c.code};
    const std::string out = Drawn([&](GPcl5e& g) { g.WriteTextRun(RunFont(), codes, 1, nullptr, GPoint{4840, 400}); });
    const Pcl5Parse p = ParsePcl5(out);
    ASSERT_TRUE(p.Ok()) << std::hex << c.code << ": " << p.ErrorText();
    EXPECT_NE(out.find("LO21FI1001SSPU4840,400" + c.label), std::string::npos) << std::hex << c.code;
    std::vector<std::string> labels;
    for (const Pcl5Token& t : p.tokens)
      if (t.IsGl2("LB")) labels.push_back(t.params);
    const std::string code = c.code > 0xFF ? Bytes(reinterpret_cast<const char*>(std::array<uint8_t, 2>{
                                                       static_cast<uint8_t>(c.code >> 8),
                                                       static_cast<uint8_t>(c.code)}.data()),
                                                   2)
                                            : std::string(1, static_cast<char>(c.code));
    EXPECT_EQ(labels, std::vector<std::string>{code}) << std::hex << c.code;
  }
}

// Inside the clip a run is PCL text: one cursor move, then the codes; a
// two-byte run with a control byte goes as one block of transparent data,
// after the two-byte parsing method.
TEST_F(Pcl5eText, RunsInsideTheClipArePclText) {
  const uint16_t narrow[] = {'A', 0x0C, 'B'};
  // Two-byte parsing takes bytes from 0x80 on as the first of a pair.
  const uint16_t wide[] = {0x8180, 0x8103, 'C'};
  const std::string one = Drawn([&](GPcl5e& g) { g.WriteTextRun(RunFont(), narrow, 3, nullptr, GPoint{300, 400}); });
  EXPECT_NE(one.find("\x1b*p200x400YA\x1b&p1X\x0c" "B"), std::string::npos);
  const std::string two = Drawn([&](GPcl5e& g) { g.WriteTextRun(RunFont(), wide, 3, nullptr, GPoint{300, 400}); },
                                {}, WithCapabilities({0, 8}));
  const Pcl5Parse p = ParsePcl5(two);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  EXPECT_NE(two.find(Bytes("\x1b&t38P\x1b*p200x400Y\x1b&p5X\x81\x80\x81\x03\x43", 25)), std::string::npos);
}

// With a label direction every character is a label turned by it; the
// direction is set once, and clearing it returns to PCL.
TEST_F(Pcl5eText, TurnedRunsAreLabelsAlongTheDirection) {
  const uint16_t codes[] = {'a', 'b'};
  auto* spacing = new GShortArray(2);
  spacing->Set(0, 0);
  spacing->Set(1, 0);
  auto* rise = new GShortArray(2);
  rise->Set(0, -50);
  rise->Set(1, -50);
  GCountedPtr escapements(new GTextEscapements(std::unique_ptr<GShortArray>(spacing),
                                               std::unique_ptr<GShortArray>(rise), 2));
  const std::string out = Drawn([&](GPcl5e& g) {
    g.SetTextDirection(90);
    g.WriteTextRun(RunFont(1200), codes, 2, escapements.As<GTextEscapements>(), GPoint{1000, 2000});
    g.SetTextDirection(0);
    EXPECT_EQ(g.GetLanguage(), GPcl5e::kPcl);
  });
  const Pcl5Parse p = ParsePcl5(out);
  ASSERT_TRUE(p.Ok()) << p.ErrorText();
  EXPECT_NE(out.find("SB0DI0,8192LO21SD4,12.00FI1001SSPU1000,2000LBa\x03LO21SD4,12.00FI1001SSPU1000,1950LBb\x03" "DI"),
            std::string::npos)
      << out;
  for (const Pcl5Token& t : p.tokens) EXPECT_NE(t.kind, Pcl5Kind::kText);
  // 45 degrees: run and rise of cos and sin times 8192.
  const std::string turned = Drawn([&](GPcl5e& g) { g.SetTextDirection(45); });
  EXPECT_NE(turned.find("SB0DI5792,5792"), std::string::npos) << turned;
}

TEST(Pcl5eCharCodeMap, NewCodesByMode) {
  GPcl5eCharCodeMap one(1);
  EXPECT_EQ(one.Map(65), 65);
  EXPECT_EQ(one.Map(128), 0x7F00);
  EXPECT_EQ(one.Map(200), 0x7F01);
  EXPECT_EQ(one.Map(128), 0x7F00);
  GPcl5eCharCodeMap other(0);
  EXPECT_EQ(other.Map(300), 0);
  EXPECT_EQ(other.Map(400), 1);
  EXPECT_EQ(other.Map(65), 65);
  EXPECT_EQ(other.Map(300), 0);
  EXPECT_EQ(other.Map(0xFFFF), 2);
}

// A cleared map is a new one in mode 1, whichever codes and mode it had:
// new codes count from 0x7F00 again, in the order they now come.
TEST(Pcl5eCharCodeMap, ClearedMapAssignsAnew) {
  GPcl5eCharCodeMap map(0);
  EXPECT_EQ(map.Map(300), 0);
  EXPECT_EQ(map.Map(0x4E00), 1);
  map.SetMode(1);
  EXPECT_EQ(map.Map(200), 0x7F02);
  map.Clear();
  EXPECT_EQ(map.Mode(), 1);
  EXPECT_EQ(map.Threshold(), 128);
  EXPECT_EQ(map.Map(200), 0x7F00);
  EXPECT_EQ(map.Map(0x4E00), 0x7F01);
  EXPECT_EQ(map.Map(300), 0x7F02);
  EXPECT_EQ(map.Map(0x4E00), 0x7F01);
  EXPECT_EQ(map.Map(127), 127);
  map.Clear();
  EXPECT_EQ(map.Map(200), 0x7F00);
  EXPECT_EQ(map.Map(0xFFFF), 0x7F01);
  EXPECT_EQ(map.Map(0x4E00), 0x7F02);
}

// The cursor advance a record keeps per code: unknown (-1) until set, on
// any page of codes, and -1 when set so.
TEST(Pcl5eFontRecord, AdvancesByCode) {
  GPcl5eFont record(nullptr);
  EXPECT_EQ(record.Advance(0), -1);
  EXPECT_EQ(record.Advance(0xFFFF), -1);
  record.SetAdvance('A', 36);
  record.SetAdvance(0x7F00, 0);
  record.SetAdvance(0xFFFF, 4 * 9);
  record.SetAdvance(0x7F01, 12);
  record.SetAdvance(0x7F01, -1);
  EXPECT_EQ(record.Advance('A'), 36);
  EXPECT_EQ(record.Advance('B'), -1);
  EXPECT_EQ(record.Advance(0x7F00), 0);
  EXPECT_EQ(record.Advance(0x7F01), -1);
  EXPECT_EQ(record.Advance(0xFFFF), 36);
  EXPECT_EQ(record.Advance(0xFF41), -1);
  EXPECT_EQ(record.Advance(0x0141), -1);
}

// The move to a character: absolute while the cursor is not known, else
// the shorter of the absolute and the signed relative value (the absolute
// one on a tie); none when the cursor is there.
TEST(Pcl5eTextCursor, MovesByTheShorterValue) {
  struct Case {
    GPcl5e::TextCursor cursor;
    int32_t x, y;
    std::string move;
    double x2;
  };
  const Case cases[] = {
      {{false, false, 0, 0}, 200, 400, "\x1b*p200x400Y", 200},
      {{true, true, 200, 400}, 200, 400, "", 200},
      {{true, true, 200, 400}, 203, 400, "\x1b*p+3X", 203},
      {{true, true, 200, 400}, 195, 400, "\x1b*p-5X", 195},
      {{true, true, 1000, 400}, 1960, 400, "\x1b*p1960X", 1960},
      {{true, true, 9000, 400}, 9, 400, "\x1b*p9X", 9},
      {{true, true, 200.4, 400}, 210, 400, "\x1b*p210X", 210},
      {{true, true, 1200.4, 400}, 1210, 400, "\x1b*p+10X", 1210.4},
      {{true, true, 200, 400}, 200, 410, "\x1b*p410Y", 200},
      {{true, true, 200, 1400}, 200, 1410, "\x1b*p+10Y", 200},
      {{true, false, 2000, 0}, 2050, 410, "\x1b*p+50x410Y", 2050},
      {{true, true, -20, 400}, -25, 400, "\x1b*p-5X", -25},
  };
  for (const Case& c : cases) {
    GPcl5e::TextCursor cursor = c.cursor;
    std::string move = "!";
    GPcl5e::MoveToCharacter(cursor, c.x, c.y, move);
    EXPECT_EQ(move, "!" + c.move) << c.x << "," << c.y;
    EXPECT_DOUBLE_EQ(cursor.x, c.x2) << c.x << "," << c.y;
    EXPECT_EQ(cursor.y, c.y);
    EXPECT_TRUE(cursor.xKnown && cursor.yKnown);
  }
}

}  // namespace
}  // namespace pcl5etext_test
}  // namespace pcl5test
