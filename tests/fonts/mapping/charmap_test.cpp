// Character-to-glyph mapping over hand-made tables: subtable choice, formats 2
// and 4, code adjustment per encoding, and the 'mort' and 'GSUB' vertical
// substitutions, including malformed tables.
#include <gtest/gtest.h>

#include "fonts/charmap.h"
#include "fonts/codepage.h"
#include "tests/fonts/fontbuilder.h"

namespace {

using namespace fonttest;

GFontBytes View(const Bytes& b) { return GFontBytes(b.data(), b.size()); }

// ---- choosing the subtable -----------------------------------------------------------------

Bytes Subtable4() { return CmapFormat4({{0x41, 0x42, 0}}); }

TEST(SelectCmap, PreferenceByCharset) {
  struct Case {
    std::vector<uint16_t> encodings;  // platform-3 records in table order
    int32_t charset;
    int expected;  // encoding id selected, -1 for none
  };
  const Case cases[] = {
      {{1, 0}, 3, 0},          // symbol prefers 0
      {{0, 1}, 4, 1},          // everything else prefers 1
      {{0}, 4, 0},             // the only record is taken
      {{1, 2}, 17, 2},         // Shift-JIS
      {{2, 1}, 17, 2},
      {{1, 3}, 18, 3},         // PRC for 18 and 19
      {{1, 3}, 19, 3},
      {{1, 5}, 20, 5},         // Wansung for 20 and 21
      {{1, 6}, 22, 6},         // Johab
      {{1, 4}, 23, 4},         // Big5
      {{4, 1}, 18, 1},         // PRC font missing: Unicode
      {{4, 2}, 18, 4},         // neither preferred: the first stays
      {{10, 1}, 16, 1},        // unknown encodings lose to preferred ones
  };
  for (const Case& c : cases) {
    std::vector<CmapRecord> records;
    for (uint16_t e : c.encodings) records.push_back({3, e, Subtable4()});
    Bytes cmap = Cmap(records);
    GCmapSelection selection;
    SelectCmapSubtable(View(cmap), c.charset, selection);
    ASSERT_TRUE(selection.found) << c.charset;
    EXPECT_EQ(selection.encoding, c.expected) << "charset " << c.charset;
    EXPECT_EQ(selection.format, 4);
    EXPECT_EQ(selection.platform, 3);
  }
}

TEST(SelectCmap, SkipsOtherPlatformsAndRecordsOutsideTheTable) {
  Bytes cmap = Cmap({{1, 0, Subtable4()}, {0, 3, Subtable4()}});
  GCmapSelection selection;
  SelectCmapSubtable(View(cmap), 4, selection);
  EXPECT_FALSE(selection.found);

  Bytes bad = Cmap({{3, 1, Subtable4()}, {3, 0, Subtable4()}});
  PutU32(bad, 4 + 4, 0x7FFFFFF0);  // the Unicode record points outside
  SelectCmapSubtable(View(bad), 4, selection);
  ASSERT_TRUE(selection.found);
  EXPECT_EQ(selection.encoding, 0);

  // numTables claims more records than there are bytes.
  Bytes many = Cmap({{3, 1, Subtable4()}});
  PutU16(many, 2, 0xFFFF);
  SelectCmapSubtable(View(many), 4, selection);
  EXPECT_TRUE(selection.found);
  SelectCmapSubtable(GFontBytes(many.data(), 3), 4, selection);
  EXPECT_FALSE(selection.found);
}

// ---- format 4 -------------------------------------------------------------------------------

TEST(CmapFormat4, DeltaRangeAndMisses) {
  Bytes t = CmapFormat4({{0x20, 0x7E, -29}, {0x100, 0x102, 0, {7, 0, 9}}, {0xF000, 0xF001, 0x1000}});
  EXPECT_EQ(MapCmapFormat4(View(t), 0, 0x20), 3);
  EXPECT_EQ(MapCmapFormat4(View(t), 0, 0x41), 0x41 - 29);
  EXPECT_EQ(MapCmapFormat4(View(t), 0, 0x1F), 0);     // below the segment's start
  EXPECT_EQ(MapCmapFormat4(View(t), 0, 0x100), 7);    // through the glyph array
  EXPECT_EQ(MapCmapFormat4(View(t), 0, 0x101), 0);    // 0 stays 0
  EXPECT_EQ(MapCmapFormat4(View(t), 0, 0x102), 9);
  EXPECT_EQ(MapCmapFormat4(View(t), 0, 0xF001), 1);   // delta wraps modulo 65536
  EXPECT_EQ(MapCmapFormat4(View(t), 0, 0xFFFF), 0);   // closing segment: 0xFFFF + 1
}

TEST(CmapFormat4, CodeAboveEveryEndMapsToZero) {
  // One segment 0x20-0x30 and no closing segment: the scan stops at the last.
  Bytes t;
  for (uint16_t v : {4, 24, 0, 2, 2, 0, 0, 0x30, 0, 0x20, 5, 0}) U16(t, v);
  EXPECT_EQ(MapCmapFormat4(View(t), 0, 0x25), 0x2A);
  EXPECT_EQ(MapCmapFormat4(View(t), 0, 0x31), 0);
  EXPECT_EQ(MapCmapFormat4(View(t), 0, 0xFFFF), 0);
}

TEST(CmapFormat4, BinarySearchAgreesWithTheSegmentsForEveryCode) {
  std::vector<Segment> segments;
  for (uint16_t i = 0; i < 40; ++i) {
    uint16_t start = static_cast<uint16_t>(0x100 + i * 0x300);
    if (i % 3 == 0) {
      segments.push_back({start, static_cast<uint16_t>(start + 3), 0, {uint16_t(i + 1), 0, uint16_t(i + 2), 5}});
    } else {
      segments.push_back({start, static_cast<uint16_t>(start + 0x40), static_cast<int16_t>(i * 7)});
    }
  }
  Bytes t = CmapFormat4(segments);
  for (uint32_t c = 0; c <= 0xFFFF; ++c) {
    uint16_t expected = 0;
    for (const Segment& s : segments) {
      if (c < s.start || c > s.end) continue;
      if (s.glyphs.empty()) {
        expected = static_cast<uint16_t>(c + s.delta);
      } else {
        uint16_t g = s.glyphs[c - s.start];
        expected = g == 0 ? 0 : static_cast<uint16_t>(g + s.delta);
      }
    }
    if (c == 0xFFFF) expected = 0;
    ASSERT_EQ(MapCmapFormat4(View(t), 0, static_cast<uint16_t>(c)), expected) << std::hex << c;
  }
}

TEST(CmapFormat4, MalformedSubtablesAnswerZero) {
  Bytes t = CmapFormat4({{0x20, 0x7E, 0, std::vector<uint16_t>(0x5F, 3)}});
  Bytes huge = t;
  PutU16(huge, 6, 0xFFFE);  // segCountX2 beyond the table
  EXPECT_EQ(MapCmapFormat4(View(huge), 0, 0x41), 0);
  Bytes farRange = t;
  size_t segCount = 2;
  PutU16(farRange, 16 + 6 * segCount, 0xFFF0);  // idRangeOffset of segment 0 points past the end
  EXPECT_EQ(MapCmapFormat4(View(farRange), 0, 0x7E), 0);
  // Every truncation of the table is safe; whole entries still map.
  for (size_t n = 0; n <= t.size(); ++n) {
    for (uint16_t c : {0x20, 0x41, 0x7E, 0xFFFF}) MapCmapFormat4(GFontBytes(t.data(), n), 0, c);
  }
  EXPECT_EQ(MapCmapFormat4(View(t), 0x7FFFFFFF, 0x41), 0);
}

// ---- format 2 -------------------------------------------------------------------------------

Bytes ShiftJisLike() {
  std::vector<uint16_t> single(256, 0);
  for (int b = 0x20; b < 0x80; ++b) single[b] = static_cast<uint16_t>(b - 0x1D);
  single[0x81] = 0;  // lead byte
  return CmapFormat2(single, {{0x81, 0x40, {100, 101, 0, 103}, 0}, {0x82, 0x9F, {10, 20}, 1000}});
}

TEST(CmapFormat2, SingleAndDoubleByteCodes) {
  Bytes t = ShiftJisLike();
  EXPECT_EQ(MapCmapFormat2(View(t), 0, 0x41), 0x41 - 0x1D);
  EXPECT_EQ(MapCmapFormat2(View(t), 0, 0x8140), 100);
  EXPECT_EQ(MapCmapFormat2(View(t), 0, 0x8143), 103);
  EXPECT_EQ(MapCmapFormat2(View(t), 0, 0x8142), 0);      // 0 stays 0
  EXPECT_EQ(MapCmapFormat2(View(t), 0, 0x8144), 0);      // beyond entryCount
  EXPECT_EQ(MapCmapFormat2(View(t), 0, 0x813F), 0);      // below firstCode
  EXPECT_EQ(MapCmapFormat2(View(t), 0, 0x829F), 1010);   // idDelta added
  // A high byte that is no lead byte is looked up as a single byte.
  EXPECT_EQ(MapCmapFormat2(View(t), 0, 0x4100), 0x41 - 0x1D);
}

TEST(CmapFormat2, MalformedSubtablesAnswerZero) {
  Bytes t = ShiftJisLike();
  Bytes badKey = t;
  PutU16(badKey, 6 + 2 * 0x81, 0xFFF8);  // subheader far outside
  EXPECT_EQ(MapCmapFormat2(View(badKey), 0, 0x8140), 0);
  Bytes badRange = t;
  PutU16(badRange, 518 + 8 + 6, 0xFFFF);  // idRangeOffset outside
  EXPECT_EQ(MapCmapFormat2(View(badRange), 0, 0x8140), 0);
  for (size_t n = 0; n <= t.size(); n += 3) {
    for (uint16_t c : {0x41, 0x8140, 0x829F}) MapCmapFormat2(GFontBytes(t.data(), n), 0, c);
  }
}

TEST(CmapSubtable, OtherFormatsAnswerZero) {
  Bytes format6 = {0, 6, 0, 10, 0, 0, 0, 0x41, 0, 1, 0, 5};
  GCmapSelection selection{1, 6, 0, 3, 1};
  EXPECT_EQ(MapCmapSubtable(View(format6), selection, 0x41), 0);
  selection.found = 0;
  EXPECT_EQ(MapCmapSubtable(View(CmapFormat4({{0x41, 0x41, 1}})), selection, 0x41), 0);
}

// ---- adjusting codes -------------------------------------------------------------------------

class AdjustCode : public ::testing::Test {
 protected:
  uint16_t Adjust(uint16_t c, int32_t charset, uint16_t encoding, uint16_t first = 0x20, uint16_t last = 0xFFFF,
                  int32_t osMajor = 5, bool* ok = nullptr) {
    GCmapSelection selection{1, 4, 0, 3, encoding};
    GCharRangeInfo range{first, last};
    bool answer = AdjustCodeForSubtable(c, charset, selection, range, osMajor, &converter_);
    if (ok) *ok = answer;
    return answer ? c : 0xDEAD;
  }
  GCodePageConverter converter_;
};

TEST_F(AdjustCode, SymbolFonts) {
  EXPECT_EQ(Adjust(0x41, 3, 0, 0xF020, 0xF0FF), 0xF041);
  EXPECT_EQ(Adjust(0x141, 3, 0, 0xF020, 0xF0FF), 0x141);  // only single bytes move
  EXPECT_EQ(Adjust(0x80, 4, 0, 0x20, 0xFF), 0x80);        // last below 0x100: unchanged
  EXPECT_EQ(Adjust(0x80, 4, 0, 0x20, 0x2122), 0x20AC);    // ANSI text converted
  EXPECT_EQ(Adjust(0x80, 16, 0, 0x20, 0x2122), 0x80);     // Unicode text never
  EXPECT_EQ(Adjust(0x80, 3, 0, 0x20, 0x2122, 4), 0x80);   // symbol text on a 4.x system
  EXPECT_EQ(Adjust(0x80, 3, 0, 0x20, 0x2122, 5), 0x20AC);
}

TEST_F(AdjustCode, UnicodeFonts) {
  EXPECT_EQ(Adjust(0x4E00, 16, 1), 0x4E00);
  EXPECT_EQ(Adjust(0x41, 3, 1), 0x41);
  EXPECT_EQ(Adjust(0x41, 4, 1, 0xF020), 0xF041);
  EXPECT_EQ(Adjust(0x80, 4, 1), 0x20AC);
  EXPECT_EQ(Adjust(0xC0, 14, 1), 0x0410);  // Cyrillic A
  // Double-byte text converts the lead/trail pair, not only the low byte.
  EXPECT_EQ(Adjust(0x82A0, 17, 1), 0x3042);
  EXPECT_EQ(Adjust(0xB0A1, 18, 1), 0x554A);
  EXPECT_EQ(Adjust(0xA440, 23, 1), 0x4E00);
}

TEST_F(AdjustCode, UnicodeTextOnAsianFontsUsesTheFontsCodePage) {
  EXPECT_EQ(Adjust(0x3042, 16, 2), 0x82A0);  // Shift-JIS
  EXPECT_EQ(Adjust(0x554A, 16, 3), 0xB0A1);  // encoding 3 is PRC (GBK)
  EXPECT_EQ(Adjust(0x4E00, 16, 4), 0xA440);  // encoding 4 is Big5
  EXPECT_EQ(Adjust(0xAC00, 16, 5), 0xB0A1);  // Wansung
  EXPECT_EQ(Adjust(0x41, 16, 2), 0x41);      // single-byte results stay single
  bool ok = true;
  Adjust(0x41, 16, 7, 0x20, 0xFFFF, 5, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(Adjust(0x8140, 17, 2), 0x8140);  // text already in the font's encoding
}

TEST(AdjustCodeWithoutConverter, LeavesCodesAndRefusesUnicodeOnAsianFonts) {
  GCmapSelection unicode{1, 4, 0, 3, 1};
  GCmapSelection sjis{1, 2, 0, 3, 2};
  GCharRangeInfo range{0x20, 0xFFFF};
  uint16_t c = 0x80;
  EXPECT_TRUE(AdjustCodeForSubtable(c, 4, unicode, range, 5, nullptr));
  EXPECT_EQ(c, 0x80);
  EXPECT_FALSE(AdjustCodeForSubtable(c, 16, sjis, range, 5, nullptr));
}

// ---- substitutions ---------------------------------------------------------------------------

TEST(Mort, SubstitutesPairsAndIgnoresOtherLayouts) {
  Bytes mort = Mort({{10, 20}, {11, 21}, {10, 99}});
  EXPECT_EQ(SubstituteMort(View(mort), 10), 20);
  EXPECT_EQ(SubstituteMort(View(mort), 11), 21);
  EXPECT_EQ(SubstituteMort(View(mort), 12), 12);
  // Any tested header byte that differs turns the table off.
  for (size_t i = 0; i < 68; ++i) {
    if ((i >= 12 && i < 16) || (i >= 56 && i < 58)) continue;
    Bytes changed = mort;
    changed[i] ^= 0x01;
    EXPECT_EQ(SubstituteMort(View(changed), 10), 10) << "byte " << i;
  }
  Bytes tooMany = mort;
  PutU16(tooMany, 68, 4);  // 76 + 16 > length
  EXPECT_EQ(SubstituteMort(View(tooMany), 10), 10);
  EXPECT_EQ(SubstituteMort(GFontBytes(mort.data(), 76), 10), 10);
}

TEST(Gsub, VerticalSingleSubstitutions) {
  Bytes f1c1 = SingleSubstTable({1, 1, {5, 9}, 100});
  Bytes f1c2 = SingleSubstTable({1, 2, {30, 31, 32}, -3});
  Bytes f2c1 = SingleSubstTable({2, 1, {40, 42}, 0, {400, 420}});
  Bytes f2c2 = SingleSubstTable({2, 2, {50, 51, 52, 60}, 0, {500, 510, 520, 600}});
  Bytes gsub = Gsub({{1, {}}, {1, {f1c1, f1c2}}, {1, {f2c1, f2c2}}}, {1, 2});
  EXPECT_EQ(SubstituteGSUB(View(gsub), 5), 105);
  EXPECT_EQ(SubstituteGSUB(View(gsub), 9), 109);
  EXPECT_EQ(SubstituteGSUB(View(gsub), 31), 28);
  EXPECT_EQ(SubstituteGSUB(View(gsub), 42), 420);
  EXPECT_EQ(SubstituteGSUB(View(gsub), 52), 520);
  EXPECT_EQ(SubstituteGSUB(View(gsub), 60), 600);
  EXPECT_EQ(SubstituteGSUB(View(gsub), 6), 6);
  Bytes old = gsub;
  PutU32(old, 0, 0x00001000);
  EXPECT_EQ(SubstituteGSUB(View(old), 5), 105);
  Bytes wrong = gsub;
  PutU32(wrong, 0, 0x00020000);
  EXPECT_EQ(SubstituteGSUB(View(wrong), 5), 5);
}

TEST(Gsub, SearchEndsAtOtherLookupTypesAndBadIndexes) {
  Bytes subst = SingleSubstTable({1, 1, {5}, 100});
  EXPECT_EQ(SubstituteGSUB(View(Gsub({{4, {subst}}, {1, {subst}}}, {0, 1})), 5), 5);
  EXPECT_EQ(SubstituteGSUB(View(Gsub({{1, {subst}}}, {3, 0})), 5), 5);
  EXPECT_EQ(SubstituteGSUB(View(Gsub({{1, {subst}}}, {0}, false)), 5), 105);
  Bytes noVert = Gsub({{1, {subst}}}, {0});
  size_t vertTag = 10 + 2 + 2 + 6;  // the second feature record's tag
  noVert[vertTag] = 'x';
  EXPECT_EQ(SubstituteGSUB(View(noVert), 5), 5);
}

TEST(Gsub, MalformedTablesAnswerTheGlyph) {
  Bytes subst = SingleSubstTable({2, 2, {50, 51, 52}, 0, {500, 510, 520}});
  Bytes gsub = Gsub({{1, {subst}}}, {0});
  for (size_t n = 0; n < gsub.size(); ++n) {
    uint16_t g = SubstituteGSUB(GFontBytes(gsub.data(), n), 51);
    EXPECT_TRUE(g == 51 || g == 510) << n;
  }
  Bytes fewer = gsub;
  // The substitute count says 1: coverage index 1 has no substitute.
  size_t at = fewer.size() - subst.size() - 0;
  PutU16(fewer, at + 4, 1);
  EXPECT_EQ(SubstituteGSUB(View(fewer), 51), 51);
  Bytes badOffsets = gsub;
  PutU16(badOffsets, 6, 0xFFFF);
  EXPECT_EQ(SubstituteGSUB(View(badOffsets), 51), 51);
}

}  // namespace
