// Text output's pieces: integer angles of font transforms, charsets of code
// pages, the code page a name table implies, printer-font coverage, and the
// stored form of the glyph-bitmap manager with its cached glyphs.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fonts/datablock.h"
#include "fonts/glyphcache.h"
#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwfile.h"
#include "platform/classlib/rwobjectio.h"
#include "platform/engine/engobj.h"
#include "tests/fonts/fontbuilder.h"
#include "winnt/bitmapglyphnt.h"
#include "winnt/devicetext.h"

namespace {

using fonttest::Bytes;

// Lets a unique_ptr hand the transform back to the engine through EngDeleteXform instead of
// delete, so a test that stops at a failed assertion does not leak it.
struct XformCloser {
  void operator()(XFORMOBJ* xform) const { EngDeleteXform(xform); }
};
using Xform = std::unique_ptr<XFORMOBJ, XformCloser>;

// The engine's transform of a font turned counter-clockwise by `degrees`
// (device y grows downwards), optionally mirrored.
Xform Turned(double degrees, double scale = 0.1, bool mirrorX = false) {
  const double r = degrees * M_PI / 180.0;
  const double c = std::cos(r), s = std::sin(r);
  const double mx = mirrorX ? -1 : 1;
  // With scale 0.1, 0 degrees gives 0.1, 0, 0, 0.1 and 90 degrees gives about 0, -0.1, 0.1, 0.
  // Mirroring changes the sign of the first two entries and leaves the others. The translation
  // stays 0.
  return Xform(EngCreateXform(mx * scale * c, -mx * scale * s, scale * s, scale * c, 0, 0));
}

// The first argument is the sine side and the second the cosine side, so (100, 0) is 90. Results
// are rounded: 9/1000 is about 0.52 degrees and gives 1, while 1/1000 gives 0. An angle just below
// zero, (-1, 100000), must come out as 0 and not 360. For (70000, 70000) a product of the two is
// 4900000000, more than 32 bits hold.
TEST(IntegerAtan, WholeDegreesByQuadrant) {
  struct Case {
    int32_t a, b, degrees;
  } cases[] = {
      {0, 100, 0},      {100, 100, 45},   {100, 0, 90},       {100, -100, 135},   {0, -100, 180},
      {-100, -100, 225}, {-100, 0, 270},  {-100, 100, 315},   {1, 1000, 0},       {9, 1000, 1},
      {577, 1000, 30},  {1732, 1000, 60}, {1000000, 1, 90},   {70000, 70000, 45}, {-1, 100000, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(textnt::IntegerAtan(c.a, c.b), c.degrees) << c.a << "," << c.b;
}

// A half turn is expressed as both mirrors: 180 degrees becomes turn 0 with X and Y mirrored, and
// 270 becomes 90 with both. Angles such as 120 keep their value, and a font mirrored in X alone
// reports just that mirror.
TEST(FontRotation, TurnsAndMirrorsOfTheFontTransform) {
  struct Case {
    double degrees;
    bool mirrorX;
    int32_t turn;
    bool outX, outY;
  } cases[] = {
      {0, false, 0, false, false},   {45, false, 45, false, false},  {30, false, 30, false, false},
      {90, false, 90, false, false}, {180, false, 0, true, true},    {270, false, 90, true, true},
      {120, false, 120, false, false}, {0, true, 0, true, false},
  };
  for (const Case& c : cases) {
    // The trace shows the angle alone; the two cases at 0 degrees differ in mirrorX.
    SCOPED_TRACE(c.degrees);
    Xform xform = Turned(c.degrees, 0.1, c.mirrorX);
    const textnt::FontTurn turn = textnt::FontRotation(xform.get());
    EXPECT_EQ(turn.degrees, c.turn);
    EXPECT_EQ(turn.mirrorX, c.outX);
    EXPECT_EQ(turn.mirrorY, c.outY);
  }
}

TEST(TransformedLength, SingleComponentOrHypotenuse) {
  Xform upright = Turned(0, 200.0 / 2048);
  // The vector (0, 2048) has one component after an upright transform, and 2048 * 200 / 2048 gives
  // 200 exactly.
  EXPECT_EQ(textnt::TransformedLength(upright.get(), 0, 2048), 200);
  // Turned, the engine's whole-pixel components (141, 141) give the length.
  Xform turned = Turned(45, 200.0 / 2048);
  // Each component is 200 * 0.7071, cut to 141; the square root of 141 * 141 * 2 is about 199.4,
  // hence 199 and not 200.
  EXPECT_EQ(textnt::TransformedLength(turned.get(), 0, 2048), 199);
  // The aspect is the horizontal scale over the vertical one, 0.05 / 0.1.
  Xform squeezed(EngCreateXform(0.05, 0, 0, 0.1, 0, 0));
  EXPECT_DOUBLE_EQ(textnt::FontAspect(squeezed.get()), 0.5);
  EXPECT_DOUBLE_EQ(textnt::FontAspect(upright.get()), 1.0);
}

TEST(Charsets, CodePagesAndEncodings) {
  const std::pair<uint32_t, uint8_t> pages[] = {{932, 128}, {874, 222}, {949, 129}, {936, 134}, {1250, 238},
                                                {950, 136}, {1251, 204}, {1252, 0},   {1253, 161}, {1254, 162},
                                                {1255, 177}, {1256, 178}, {1257, 186}, {1361, 130}, {437, 255},
                                                {0, 255}};
  for (const auto& [page, charset] : pages) EXPECT_EQ(textnt::CharsetOfCodePage(page), charset) << page;
  // Charset 134 is left out of this table because its code depends on the face name too; it is
  // checked on its own below.
  const std::pair<uint8_t, int32_t> codes[] = {{0, 4},   {2, 3},   {128, 17}, {129, 21}, {130, 22}, {136, 23},
                                               {161, 7}, {162, 6}, {177, 8},  {178, 9},  {186, 12}, {204, 14},
                                               {222, 15}, {238, 5}, {77, 0}};
  for (const auto& [charset, code] : codes) EXPECT_EQ(textnt::InternalCharset(charset, u"Face"), code) << +charset;
  EXPECT_EQ(textnt::InternalCharset(134, u"Song GB2312"), 18);
  // The escapes are the full-width forms of the characters GB2312, which must count the same as
  // the ASCII spelling. A face name with neither spelling gives 19.
  EXPECT_EQ(textnt::InternalCharset(134, u"\uFF27\uFF22\uFF12\uFF13\uFF11\uFF12 Song"), 18);
  EXPECT_EQ(textnt::InternalCharset(134, u"SimSun"), 19);
  // The low four bits are dropped, so 0x22 gives 0x20 and 0x51 gives 0x50. A high part of 0x60 is
  // not accepted as a family and gives 0.
  EXPECT_EQ(textnt::PitchFamily(0x22), 32);
  EXPECT_EQ(textnt::PitchFamily(0x51), 80);
  EXPECT_EQ(textnt::PitchFamily(0x61), 0);
  EXPECT_EQ(textnt::PitchFamily(0x01), 0);
}

// A 'name' table of Microsoft records (platform 3) with the given languages.
Bytes NameTable(const std::vector<uint16_t>& languages, int32_t stringOffsetDelta = 0) {
  Bytes b;
  fonttest::U16(b, 0);
  fonttest::U16(b, static_cast<uint32_t>(languages.size()));
  // The header takes 6 bytes and each record 12, so one language puts the strings at 18, the end
  // of the table. A delta of -1 gives 17, inside the record, and 100 gives 118, past the table.
  fonttest::U16(b, static_cast<uint32_t>(6 + 12 * languages.size() + stringOffsetDelta));
  for (uint16_t language : languages) {
    fonttest::U16(b, 3);
    fonttest::U16(b, 1);
    fonttest::U16(b, language);
    // Name id 4, with the length and the offset both 0: no string bytes are written, since the
    // tests look at the language alone.
    fonttest::U16(b, 4);
    fonttest::U16(b, 0);
    fonttest::U16(b, 0);
  }
  return b;
}

uint32_t CodePage(const Bytes& file) { return textnt::CodePageFromNameTable(GFontBytes(file.data(), file.size()), 0); }

TEST(CodePageFromNameTable, MicrosoftLanguagesGiveDoubleByteCodePages) {
  struct Case {
    // The first language with a double-byte code page decides: 0x0409 is passed over in favour of
    // 0x0412, but 0x0411 before 0x0412 gives 932. The two Chinese scripts part by the full
    // language value, 0x0404 and 0x0C04 against 0x0804 and 0x1004.
    std::vector<uint16_t> languages;
    uint32_t codePage;
  } cases[] = {{{0x0409}, 0},          {{0x0411}, 932},         {{0x0404}, 950}, {{0x0C04}, 950},
               {{0x0804}, 936},        {{0x1004}, 936},         {{0x0412}, 949}, {{0x0409, 0x0412}, 949},
               {{0x0411, 0x0412}, 932}};
  for (const Case& c : cases) {
    fonttest::FontBuilder font;
    font.Add("name", NameTable(c.languages));
    EXPECT_EQ(CodePage(font.Build()), c.codePage) << c.languages.size();
  }
}

TEST(CodePageFromNameTable, MalformedTablesAndCollections) {
  fonttest::FontBuilder overlapping;
  overlapping.Add("name", NameTable({0x0411}, -1));  // strings inside the records
  EXPECT_EQ(CodePage(overlapping.Build()), 0u);
  fonttest::FontBuilder beyond;
  beyond.Add("name", NameTable({0x0411}, 100));  // strings past the table
  EXPECT_EQ(CodePage(beyond.Build()), 0u);
  fonttest::FontBuilder truncated;
  Bytes name = NameTable({0x0411});
  // The count still says one record, but 4 of its 12 bytes remain after the header.
  name.resize(10);
  truncated.Add("name", name);
  EXPECT_EQ(CodePage(truncated.Build()), 0u);
  EXPECT_EQ(CodePage(Bytes{}), 0u);

  fonttest::FontBuilder latin, korean;
  latin.Add("name", NameTable({0x0409}));
  korean.Add("name", NameTable({0x0412}));
  // The first member yields no code page, so the search has to go on to the second.
  EXPECT_EQ(CodePage(fonttest::Collection({latin, korean})), 949u);
  Bytes lying = fonttest::Collection({latin});
  // The count sits at byte 8 of a collection header, after the tag and the version. The walk has
  // to end at the data at hand, and the one real member is Latin, so the answer is 0.
  fonttest::PutU32(lying, 8, 0xFFFFFFFF);  // a member count far past the file
  EXPECT_EQ(CodePage(lying), 0u);
}

TEST(StringCovered, SegmentsOfTheCoverageTable) {
  // Segments 0x20-0x7E, 0xA0-0xFF, 0xFFFF: seg x 2, search range, selector,
  // shift, ends, pad, starts.
  const std::vector<uint16_t> coverage = {6, 4, 1, 2, 0x7E, 0xFF, 0xFFFF, 0, 0x20, 0xA0, 0xFFFF};
  // Both bounds of each segment belong to it. With three segments the ends are at indexes 4 to 6
  // of the table, the pad at 7 and the starts at 8 to 10.
  const uint16_t inside[] = {0x20, 0x41, 0x7E, 0xA0, 0xE9, 0xFF};
  EXPECT_TRUE(textnt::StringCovered(coverage, inside, 6));
  // The first four codes are the direct neighbours of the two segments; 0x20AC falls in the gap
  // before the closing segment.
  for (uint16_t outside : {0x1F, 0x7F, 0x9F, 0x100, 0x20AC}) {
    EXPECT_FALSE(textnt::StringCovered(coverage, &outside, 1)) << outside;
  }
  // An empty table means that nothing is known about coverage, and the string then counts as
  // covered.
  EXPECT_TRUE(textnt::StringCovered({}, inside, 6));
  // 40 announces 20 segments, but the table has two units, so the answer is no and nothing is read
  // beyond them.
  EXPECT_FALSE(textnt::StringCovered({40, 0}, inside, 1));  // segments beyond the table
}

TEST(CoverageFromAnswer, LengthInUnitsThenTheTable) {
  // The explicit length keeps the zero bytes in the string. Units are little-endian: 2 is the
  // count, then 6 and 4 follow.
  const std::string answer("\x02\x00\x06\x00\x04\x00", 6);
  EXPECT_EQ(textnt::CoverageFromAnswer(answer), (std::vector<uint16_t>{6, 4}));
  // Three units are announced and one follows, so the answer is dropped whole instead of being
  // returned short.
  EXPECT_TRUE(textnt::CoverageFromAnswer(std::string("\x03\x00\x06\x00", 4)).empty());
  EXPECT_TRUE(textnt::CoverageFromAnswer("").empty());
}

// The manager is stored with its cache: a restored manager answers the glyph
// it had, the width in pixels included, without any engine font.
TEST(GlyphManagerStore, CachedGlyphsSurviveSaveAndRestore) {
  GBitmapFontManagerNT manager;
  const uint8_t bits[8] = {0x80, 0, 0, 0, 0xC0, 0, 0, 0};
  const GGlyphBox box{-1, 7, 32, 2, 3};
  manager.StoreGlyph(u'A', GDataBlock::CopyOf(bits, sizeof bits), box);

  RWVectorSink sink;
  {
    // The stream's scope ends before the sink's bytes are read back below.
    RWbostream out(sink);
    RWWriteObject(out, &manager);
    ASSERT_TRUE(out.good());
  }
  RWMemorySource source(sink.Bytes());
  RWbistream in(source);
  // The object comes back as the base class, its type chosen by the stored data; the cast below
  // and the class number confirm which one it is.
  std::unique_ptr<RWCollectable> object(RWReadObject(in));
  ASSERT_TRUE(in.good());
  auto* restored = dynamic_cast<GBitmapFontManagerNT*>(object.get());
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->isA(), 865);
  EXPECT_TRUE(restored->IsDeepEqual(&manager));
  std::unique_ptr<GDataBlock> block;
  GGlyphBox found;
  // 1 means found. The block is handed over to the caller, who then owns it.
  ASSERT_EQ(restored->FindGlyph(u'A', block, found), 1);
  EXPECT_EQ(found, box);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(block->Data(), block->Data() + block->Length()),
            std::vector<uint8_t>(bits, bits + sizeof bits));

  GBitmapFontManagerNT empty;
  EXPECT_FALSE(empty.IsDeepEqual(&manager));

  // The file store takes the size the manager declares, with and without a cache.
  const std::string path = (std::filesystem::temp_directory_path() / "manager-store.bin").string();
  // Both pointers are cast to the same base type because the braced list needs one element type.
  for (const GBitmapFontManager* stored : {static_cast<const GBitmapFontManager*>(&manager),
                                           static_cast<const GBitmapFontManager*>(&empty)}) {
    // A file left at this path by an earlier pass could spoil the size compared below.
    std::filesystem::remove(path);
    {
      // The block closes the file before its size is taken, so buffered bytes are counted too.
      RWFile file(path);
      RWWriteObject(file, stored);
      ASSERT_TRUE(file.Good());
    }
    EXPECT_EQ(std::filesystem::file_size(path), RWRecursiveStoreSize(stored));
  }
  std::filesystem::remove(path);
}

}  // namespace
