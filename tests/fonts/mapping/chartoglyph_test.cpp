// The reader's character-to-glyph mapping end to end: hand-made fonts for the
// charsets and encodings, and the DejaVu fonts against FreeType, an
// independent TrueType reader.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>

#include "tests/fonts/fontbuilder.h"

namespace {

using namespace fonttest;

// Builds small fonts in memory, maps character codes through a reader and compares the glyph
// numbers with values worked out from each font's own tables. Font joins a byte source to a reader
// handle that belongs to no pool, so a test needs just one call per code. The later tests take
// installed fonts through the same Font and let FreeType supply the expected values, since those
// tables are too large to work out by hand.
struct Font {
  explicit Font(const Bytes& bytes) : source(GTTFontSource::FromBytes(bytes)), handle(nullptr, new TestReader) {}
  // The order changes here: CharToGlyph takes the substitute flag first, then the code and the
  // charset.
  uint16_t Glyph(uint16_t code, int32_t charset, int32_t substitute = 0) {
    return handle.CharToGlyph(source.get(), substitute, code, charset);
  }
  // Members are initialised in declaration order, so Factory() has run before the source and the
  // reader are made. Keep this member first.
  bool factory = (Factory(), true);
  std::unique_ptr<GTTFontSource> source;
  GTTFontFile handle;
};

// Each segment adds its delta to the code: 0x41 - 0x1F gives glyph 0x22, while 0x3042 with delta 0
// maps to itself, so a wrongly converted code shows up at once.
Bytes UnicodeCmap() { return Cmap({{3, 1, CmapFormat4({{0x20, 0x7E, -0x1F}, {0x3042, 0x3042, 0}})}}); }

TEST(CharToGlyph, GlyphIndexCodesBelowTheGlyphCountNeedNoCmap) {
  Font font(BasicFont(UnicodeCmap()).Remove("cmap").Remove("OS/2").Build());
  EXPECT_EQ(font.Glyph(5, kCharsetGlyphIndex), 5);
  EXPECT_EQ(font.Glyph(10, kCharsetGlyphIndex), 10);
  EXPECT_EQ(font.Glyph(11, kCharsetGlyphIndex), 0);  // not a glyph: mapped, and there is no cmap
  // Without 'maxp' there is no glyph count to compare with, so even 500 comes back as it is.
  Font noMaxp(BasicFont(UnicodeCmap()).Remove("maxp").Build());
  EXPECT_EQ(noMaxp.Glyph(500, kCharsetGlyphIndex), 500);
}

TEST(CharToGlyph, MissingTablesAndSubtablesGiveTheMissingGlyph) {
  EXPECT_EQ(Font(BasicFont(UnicodeCmap()).Remove("OS/2").Build()).Glyph(0x41, 16), 0);
  EXPECT_EQ(Font(BasicFont(UnicodeCmap()).Remove("cmap").Build()).Glyph(0x41, 16), 0);
  EXPECT_EQ(Font(BasicFont(Cmap({{1, 0, CmapFormat4({{0x41, 0x41, 1}})}})).Build()).Glyph(0x41, 16), 0);
  // A well-formed format 6 subtable that gives 0x41 glyph 5. The expected 0 therefore comes from
  // the format and not from an absent code.
  Bytes format6 = {0, 6, 0, 12, 0, 0, 0, 0x41, 0, 1, 0, 5};
  EXPECT_EQ(Font(BasicFont(Cmap({{3, 1, format6}})).Build()).Glyph(0x41, 16), 0);
  // Unicode text on a font whose only subtable has an unknown encoding.
  EXPECT_EQ(Font(BasicFont(Cmap({{3, 7, CmapFormat4({{0x41, 0x41, 1}})}})).Build()).Glyph(0x41, 16), 0);
}

TEST(CharToGlyph, UnicodeFontsMapUnicodeTextUnchanged) {
  Font font(BasicFont(UnicodeCmap()).Build());
  EXPECT_EQ(font.Glyph(0x41, 16), 0x41 - 0x1F);
  // One past the segment's last code, 0x7E.
  EXPECT_EQ(font.Glyph(0x7F, 16), 0);
  // Double-byte text converts as a lead/trail pair: Shift-JIS 82 A0 is U+3042.
  EXPECT_EQ(font.Glyph(0x82A0, 17), 0x3042);
  EXPECT_EQ(font.Glyph(0x41, 4), 0x41 - 0x1F);
}

TEST(CharToGlyph, SymbolFontsMapSingleBytesIntoTheirRange) {
  // The delta wraps modulo 65536, so 0xF020 becomes glyph 1 and 0xF041 becomes 0x22. Plain 0x41 is
  // not in the table, so both charsets below must first move it up to 0xF041.
  Bytes cmap = Cmap({{3, 0, CmapFormat4({{0xF020, 0xF0FF, static_cast<int16_t>(-0xF020 + 1)}})}});
  Font font(BasicFont(cmap, false, 0xF020, 0xF0FF).Build());
  EXPECT_EQ(font.Glyph(0x41, 3), 0x41 - 0x20 + 1);
  EXPECT_EQ(font.Glyph(0x41, 16), 0x41 - 0x20 + 1);
}

TEST(CharToGlyph, ShiftJisFontServesShiftJisAndUnicodeText) {
  std::vector<uint16_t> single(256, 0);
  single[0x41] = 3;
  // Each group is a lead byte, the first trail byte and the glyphs from there on: 81 40 is 7, 81
  // 41 is 8, 82 9F is 0 and 82 A0 is 9.
  Bytes cmap = Cmap({{3, 2, CmapFormat2(single, {{0x81, 0x40, {7, 8}}, {0x82, 0x9F, {0, 9}}})}});
  Font font(BasicFont(cmap).Build());
  EXPECT_EQ(font.Glyph(0x8140, 17), 7);
  EXPECT_EQ(font.Glyph(0x41, 17), 3);
  EXPECT_EQ(font.Glyph(0x3000, 16), 7);  // ideographic space is 81 40
  EXPECT_EQ(font.Glyph(0x3042, 16), 9);  // hiragana a is 82 A0
  EXPECT_EQ(font.Glyph(0x41, 16), 3);
}

TEST(CharToGlyph, PrcAndBig5FontsConvertUnicodeThroughTheirOwnCodePage) {
  // U+554A is B0 A1 in GBK and is not in Big5 at that code; U+4E00 is A4 40 in Big5.
  std::vector<uint16_t> single(256, 0);
  // One table holds both codes and serves under both encoding ids, so only the id decides the code
  // page. If the Big5 font converted U+554A as GBK, the last check would find glyph 5 instead of
  // 0.
  Bytes gbk = CmapFormat2(single, {{0xB0, 0xA1, {5}}, {0xA4, 0x40, {6}}});
  EXPECT_EQ(Font(BasicFont(Cmap({{3, 3, gbk}})).Build()).Glyph(0x554A, 16), 5);
  EXPECT_EQ(Font(BasicFont(Cmap({{3, 4, gbk}})).Build()).Glyph(0x4E00, 16), 6);
  EXPECT_EQ(Font(BasicFont(Cmap({{3, 4, gbk}})).Build()).Glyph(0x554A, 16), 0);
}

TEST(CharToGlyph, VerticalFormsComeFromMortThenGsub) {
  Bytes plain = BasicFont(UnicodeCmap()).Build();
  EXPECT_EQ(Font(plain).Glyph(0x41, 16, 1), 0x22);

  FontBuilder withMort = BasicFont(UnicodeCmap());
  withMort.Add("mort", Mort({{0x22, 9}}));
  // This GSUB would turn 0x22 into 0x23 (delta 1), and the 'mort' above turns it into 9, so the
  // answer tells which table was used.
  withMort.Add("GSUB", Gsub({{1, {SingleSubstTable({1, 1, {0x22}, 1})}}}, {0}));
  EXPECT_EQ(Font(withMort.Build()).Glyph(0x41, 16, 1), 9);
  EXPECT_EQ(Font(withMort.Build()).Glyph(0x41, 16, 0), 0x22);

  FontBuilder withGsub = BasicFont(UnicodeCmap());
  withGsub.Add("GSUB", Gsub({{1, {SingleSubstTable({1, 1, {0x22}, 1})}}}, {0}));
  EXPECT_EQ(Font(withGsub.Build()).Glyph(0x41, 16, 1), 0x23);

  // A 'mort' table that is present but not of the accepted layout still wins.
  FontBuilder badMort = BasicFont(UnicodeCmap());
  Bytes mort = Mort({{0x22, 9}});
  mort[0] = 9;
  badMort.Add("mort", mort);
  badMort.Add("GSUB", Gsub({{1, {SingleSubstTable({1, 1, {0x22}, 1})}}}, {0}));
  EXPECT_EQ(Font(badMort.Build()).Glyph(0x41, 16, 1), 0x22);
}

TEST(CharToGlyph, BrokenTablesNeverReadOutside) {
  Bytes font = BasicFont(UnicodeCmap()).Build();
  // Truncate the file at every point and map a few codes in every charset.
  for (size_t n = 0; n < font.size(); n += 7) {
    // Lengths go from 0 up in steps of 7. No result is checked: the calls have to return, and the
    // substitute flag of 1 takes them on to the vertical tables too.
    Font broken(Bytes(font.begin(), font.begin() + n));
    for (int32_t charset : {1, 3, 4, 16, 17, 18, 23}) {
      for (uint16_t code : {0x41, 0x3042, 0x8140}) broken.Glyph(code, charset, 1);
    }
  }
}

// ---- DejaVu against FreeType --------------------------------------------------------------------

class DejaVu : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    path_ = std::string("/usr/share/fonts/truetype/dejavu/") + GetParam();
    if (!std::filesystem::exists(path_)) GTEST_SKIP() << "fonts-dejavu is not installed";
    ASSERT_EQ(FT_Init_FreeType(&library_), 0);
    ASSERT_EQ(FT_New_Face(library_, path_.c_str(), 0, &face_), 0);
    // Compare like with like: the Microsoft Unicode BMP subtable.
    bool found = false;
    for (int i = 0; i < face_->num_charmaps; ++i) {
      FT_CharMap map = face_->charmaps[i];
      // FT_Get_Char_Index reads the selected charmap, and the one FreeType picks by itself may be
      // a different subtable.
      if (map->platform_id == 3 && map->encoding_id == 1) found = FT_Set_Charmap(face_, map) == 0;
    }
    ASSERT_TRUE(found);
    font_ = std::make_unique<Font>(ReadFile());
    ASSERT_TRUE(font_->source->IsValid());
  }
  // Runs after a skipped or failed SetUp too, hence the null checks. The face goes before the
  // library, because FT_Done_FreeType would free it and leave face_ dangling.
  void TearDown() override {
    font_.reset();
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }
  Bytes ReadFile() {
    auto source = GTTFontSource::FromFile(path_);
    GFontBytes file = source->File();
    // Copies the bytes out, as the source ends with this function.
    return Bytes(file.Data(), file.Data() + file.Length());
  }

  std::string path_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  std::unique_ptr<Font> font_;
};

TEST_P(DejaVu, UnicodeGlyphIndicesAgreeWithFreeType) {
  int mapped = 0;
  // The counter is wider than the code, since a 16-bit one would wrap after 0xFFFF and never end
  // the loop.
  for (uint32_t c = 0; c <= 0xFFFF; ++c) {
    uint16_t expected = static_cast<uint16_t>(FT_Get_Char_Index(face_, c));
    ASSERT_EQ(font_->Glyph(static_cast<uint16_t>(c), kCharsetUnicode), expected) << std::hex << "U+" << c;
    mapped += expected != 0;
  }
  // Keeps the test from passing when both sides answer 0 throughout.
  EXPECT_GT(mapped, 1000);
}

TEST_P(DejaVu, AnsiTextConvertsThroughCodePage1252) {
  // Bytes 0x80-0x9F of code page 1252 (0 where it defines none), written out.
  const uint16_t high[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                             0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
                             0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
  for (uint32_t b = 0x20; b <= 0xFF; ++b) {
    // For example 0x80 takes high[0], U+20AC, while 0xE9 is already its own Unicode value.
    uint32_t unicode = b >= 0x80 && b <= 0x9F ? high[b - 0x80] : b;
    if (unicode == 0) continue;
    EXPECT_EQ(font_->Glyph(static_cast<uint16_t>(b), 4), FT_Get_Char_Index(face_, unicode)) << std::hex << b;
  }
}

TEST_P(DejaVu, AdvancesAndGlyphDataAgreeWithFreeType) {
  uint16_t count = 0;
  ASSERT_EQ(font_->handle.GlyphCount(font_->source.get(), count), 1);
  EXPECT_EQ(count, face_->num_glyphs);
  for (uint16_t g = 0; g < std::min<uint16_t>(count, 600); ++g) {
    // Unscaled loading leaves the metrics in font units, the units HorizontalMetrics is compared
    // in.
    ASSERT_EQ(FT_Load_Glyph(face_, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
    uint16_t advance = 0;
    int16_t bearing = 0;
    ASSERT_EQ(font_->handle.HorizontalMetrics(font_->source.get(), g, advance, bearing), 1);
    EXPECT_EQ(advance, face_->glyph->metrics.horiAdvance) << g;
    GGlyphRequest request;
    request.context = font_->source.get();
    request.glyph = g;
    EXPECT_EQ(font_->handle.LoadGlyph(request), 1) << g;
    std::unique_ptr<GDataBlock> data;
    uint32_t length = font_->handle.GetGlyphData(font_->source.get(), 1, g, data);
    // A block is expected even for an empty glyph; its length of 0 is what marks it.
    ASSERT_TRUE(data);
    // An outline glyph has data; an empty one (the space) has none.
    bool hasOutline = face_->glyph->outline.n_contours > 0;
    EXPECT_EQ(length > 0, hasOutline) << g;
  }
}

INSTANTIATE_TEST_SUITE_P(Fonts, DejaVu,
                         ::testing::Values("DejaVuSans.ttf", "DejaVuSerif.ttf", "DejaVuSansMono.ttf",
                                           "DejaVuSans-Bold.ttf"),
                         [](const auto& info) {
                           std::string name = info.param;
                           // Test names may hold only letters and digits, so "DejaVuSans-Bold.ttf"
                           // becomes "DejaVuSansBoldttf". The cast is needed because isalnum is
                           // undefined for negative values.
                           std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
                           return name;
                         });

}  // namespace
