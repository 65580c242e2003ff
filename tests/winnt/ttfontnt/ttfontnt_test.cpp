// The kernel TrueType reader and font pool, against FreeType's reading of
// the same DejaVu files, and against malformed files built byte by byte.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/osfactry.h"
#include "fonts/datablock.h"
#include "fonts/fontinfo.h"
#include "fonts/ttbytes.h"
#include "platform/classlib/rwbstream.h"
#include "platform/engine/engobj.h"
#include "winnt/osfactorynt.h"
#include "winnt/ttffilent.h"
#include "winnt/ttflpoolnt.h"
#include "winnt/ttfviewnt.h"

namespace ttfontnt_test {

namespace {

// Checks a reader that lends tables out of a mapped TrueType file, the pool that shares such
// readers between fonts, and the bounded parser beneath both. The reader tests take each expected
// value from FreeType's reading of the same file, so the two parsers have to agree byte for byte.
// The pool tests follow a reader from its first handle to its last, and through a save and a
// restore. The parser tests need no font at all: they build small big-endian files in a vector and
// bend single fields out of range. Font objects own a record that has to go before the font does,
// which their deleter takes care of.
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";

// FreeType's view of a font file, to check the reader against.
class FreeTypeFace {
 public:
  // Opens face 0 of the file. Both members start as null, so the destructor can tell whether a
  // face was opened.
  explicit FreeTypeFace(const std::string& path) {
    FT_Init_FreeType(&library_);
    FT_New_Face(library_, path.c_str(), 0, &face_);
  }
  // The face belongs to the library, so it has to be closed while the library still exists.
  ~FreeTypeFace() {
    if (face_ != nullptr) FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  // Loads a table in two calls: with a null buffer and a length of 0 FreeType only reports the
  // size, and the second call fills a vector of that size. A tag the font lacks gives an empty
  // vector.
  std::vector<uint8_t> Table(uint32_t tag) const {
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face_, tag, 0, nullptr, &length) != 0) return {};
    std::vector<uint8_t> bytes(length);
    FT_Load_Sfnt_Table(face_, tag, 0, bytes.data(), &length);
    return bytes;
  }
  FT_Face Face() const { return face_; }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

// Releases the reader's record for the font before the font itself is deleted, since the release
// still takes the font as its argument.
struct FontDeleter {
  void operator()(FONTOBJ* font) const {
    GFontRecordNT::Release(font);
    EngDeleteFont(font);
  }
};
using EngineFontPtr = std::unique_ptr<FONTOBJ, FontDeleter>;

// The em is in pixels: the default of 50 is what the scaling and outline tests compute with.
EngineFontPtr MakeFont(const std::string& file, uint32_t em = 50) {
  return EngineFontPtr(EngCreateFont(kDejaVu + file, em, 600));
}

// Copies the block, so that the result stays valid when the block or the memory it points into
// goes away.
std::vector<uint8_t> Bytes(const GDataBlock& block) { return {block.Data(), block.Data() + block.Length()}; }

// ---- byte builders for malformed and collection files ----
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  // Grows the file to fit, with zeros in the gap, and leaves a longer file at its length. Tests
  // can thus write fields in whatever order they like.
  if (b.size() < at + 2) b.resize(at + 2);
  // TrueType files are big-endian: 0x0409 is stored as 04 09.
  b[at] = v >> 8;
  b[at + 1] = v & 0xFF;
}
// The high half goes first, so 0x00010000 becomes 00 01 00 00.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v >> 16);
  Put16(b, at + 2, v & 0xFFFF);
}
// Offset and length are written as given, with no check against the file, so that a test can
// describe a table that lies outside it.
struct TableSpec {
  const char* tag;
  uint32_t offset;
  uint32_t length;
};
// A table directory at `at` listing the tables as given.
void PutDirectory(std::vector<uint8_t>& b, size_t at, const std::vector<TableSpec>& tables) {
  // The directory is a 12-byte header, with the table count at byte 4, followed by 16-byte
  // entries. The header's search fields and the checksum in each entry are left as they were.
  Put32(b, at, 0x00010000);
  Put16(b, at + 4, static_cast<uint16_t>(tables.size()));
  for (size_t i = 0; i < tables.size(); ++i) {
    // The second entry of a directory at 100 starts at 100 + 12 + 16 = 128. Its tag is at 128, its
    // offset at 136 and its length at 140.
    size_t e = at + 12 + 16 * i;
    Put32(b, e, LoadU32(reinterpret_cast<const uint8_t*>(tables[i].tag)));
    Put32(b, e + 8, tables[i].offset);
    Put32(b, e + 12, tables[i].length);
  }
}
// A 'name' table with one Windows Unicode full name.
void PutName(std::vector<uint8_t>& b, size_t at, const std::u16string& full) {
  // Format 0 with one record: the header takes 6 bytes and the record 12, so the string storage
  // begins at 18.
  Put16(b, at, 0);
  Put16(b, at + 2, 1);
  Put16(b, at + 4, 18);
  // The record starts here: platform 3 with encoding 1 is Windows Unicode, 0x409 is US English,
  // and name id 4 is the full name.
  Put16(b, at + 6, 3);
  Put16(b, at + 8, 1);
  Put16(b, at + 10, 0x409);
  Put16(b, at + 12, 4);
  // The length counts bytes, not characters: "Face B" has 6 characters and stores 12.
  Put16(b, at + 14, static_cast<uint16_t>(full.size() * 2));
  Put16(b, at + 16, 0);
  for (size_t i = 0; i < full.size(); ++i) Put16(b, at + 18 + 2 * i, full[i]);
}

}  // namespace

// ---- reading DejaVu through the engine font ----

class KernelReader : public ::testing::Test {
 protected:
  void SetUp() override {
    font_ = MakeFont("DejaVuSans.ttf");
    ASSERT_NE(font_, nullptr);
  }
  EngineFontPtr font_;
  GTTFontFileNT reader_{7};
  FreeTypeFace freetype_{kDejaVu + "DejaVuSans.ttf"};
};

TEST_F(KernelReader, TablesAreFreeTypesBytesBorrowedFromTheMapping) {
  for (const char* name : {"head", "maxp", "loca", "glyf", "cmap", "hhea", "hmtx", "name", "OS/2", "post",
                           "cvt ", "fpgm", "prep"}) {
    SCOPED_TRACE(name);
    // Tags are four bytes long, which is why "cvt " carries its trailing blank.
    uint32_t tag = LoadU32(reinterpret_cast<const uint8_t*>(name));
    std::vector<uint8_t> expected = freetype_.Table(tag);
    // An empty table would prove nothing, and the sizes less 1 and less 2 used below would wrap
    // round.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(reader_.TableSize(font_.get(), tag), expected.size());
    std::unique_ptr<GDataBlock> block;
    ASSERT_EQ(reader_.ReadWholeTable(font_.get(), tag, block, static_cast<uint32_t>(expected.size())),
              expected.size());
    EXPECT_EQ(Bytes(*block), expected);
    uint32_t length = 0;
    // The block has to lie between the start and the end of the mapped file: the reader lends out
    // the mapping's own bytes.
    auto* file = static_cast<const uint8_t*>(FONTOBJ_pvTrueTypeFontFile(font_.get(), &length));
    EXPECT_TRUE(block->Data() >= file && block->Data() + block->Length() <= file + length) << "not copied";
    // A wrong expected length reads nothing.
    EXPECT_EQ(reader_.ReadWholeTable(font_.get(), tag, block, static_cast<uint32_t>(expected.size() - 1)), 0u);
    uint8_t part[4] = {};
    ASSERT_EQ(reader_.ReadTableBytes(font_.get(), tag, 0, part, 4), 4u);
    EXPECT_EQ(0, std::memcmp(part, expected.data(), 4));
    // Four bytes from two before the end would run two past it. The answer is 0, not a partial
    // read of two.
    EXPECT_EQ(reader_.ReadTableBytes(font_.get(), tag, static_cast<uint32_t>(expected.size() - 2), part, 4), 0u);
  }
  EXPECT_EQ(reader_.TableSize(font_.get(), MakeTag("zzzz")), 0u);
  EXPECT_EQ(reader_.CachingAllowed(), 0);
}

TEST_F(KernelReader, GlyphDataIsTheLocaRangeOfGlyf) {
  std::vector<uint8_t> head = freetype_.Table(MakeTag("head"));
  std::vector<uint8_t> loca = freetype_.Table(MakeTag("loca"));
  std::vector<uint8_t> glyf = freetype_.Table(MakeTag("glyf"));
  // The loca format is a big-endian 16-bit field at bytes 50 and 51 of head, so its low byte alone
  // tells long entries (1) from short ones (0).
  const bool longLoca = head[51] == 1;
  for (char16_t c : {u'A', u'g', u'%', u'\u00e9', u' '}) {
    SCOPED_TRACE(static_cast<int>(c));
    auto glyph = static_cast<uint16_t>(FT_Get_Char_Index(freetype_.Face(), c));
    // A glyph's data runs from its own loca entry to the next one. Short entries hold half the
    // offset, hence the doubling; long ones hold the offset itself.
    uint32_t start = longLoca ? LoadU32(&loca[glyph * 4]) : LoadU16(&loca[glyph * 2]) * 2u;
    uint32_t end = longLoca ? LoadU32(&loca[glyph * 4 + 4]) : LoadU16(&loca[glyph * 2 + 2]) * 2u;
    std::vector<uint8_t> expected(glyf.begin() + start, glyf.begin() + end);
    std::unique_ptr<GDataBlock> block;
    EXPECT_EQ(reader_.GetGlyphData(font_.get(), 1, glyph, block), expected.size());
    // The blank has an empty range and a length of 0, yet it still has to come back with a block.
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Bytes(*block), expected);
    // Stored: a cache hit answers the same, even without a font.
    std::unique_ptr<GDataBlock> cached;
    ASSERT_TRUE(reader_.CachedGlyphData(glyph, cached)) << "the empty glyph is cached too";
    EXPECT_EQ(Bytes(*cached), expected);
  }
  std::unique_ptr<GDataBlock> block;
  // With no font to read from and nothing stored for this index, the length is 0.
  EXPECT_EQ(reader_.GetGlyphData(nullptr, 1, 3000, block), 0u);
  EXPECT_EQ(reader_.GetGlyphData(font_.get(), 0, 0xFFFF, block), 0u) << "past the end of loca";
}

TEST_F(KernelReader, MetricsScaleByTheEmInPixels) {
  EXPECT_EQ(GTTFontFileNT::EmPixels(font_.get()), 50);
  // -217 * 50 / 2048 is about -5.3 and 90 * 50 / 2048 about 2.2. The expected values are one above
  // those quotients with the fraction dropped: -5 + 1 = -4 and 2 + 1 = 3.
  EXPECT_EQ(GTTFontFileNT::ScaleToPixels(-217, 50, 2048), -4);
  EXPECT_EQ(GTTFontFileNT::ScaleToPixels(90, 50, 2048), 3);
  const IFIMETRICS* ifi = FONTOBJ_pifi(font_.get());
  int16_t position = 0;
  int16_t thickness = 0;
  ASSERT_EQ(reader_.UnderlineMetrics(font_.get(), position, thickness), 1);
  // The expected values go through the same scaling function, so these lines check which metrics
  // are picked; the fixed numbers above check the scaling.
  EXPECT_EQ(position, GTTFontFileNT::ScaleToPixels(ifi->fwdUnderscorePosition, 50, ifi->fwdUnitsPerEm));
  EXPECT_EQ(thickness, GTTFontFileNT::ScaleToPixels(ifi->fwdUnderscoreSize, 50, ifi->fwdUnitsPerEm));
  // Both outputs still hold the underline's values here. A null font has to clear them as well as
  // return 0.
  EXPECT_EQ(reader_.StrikeoutMetrics(nullptr, position, thickness), 0);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(thickness, 0);
}

TEST_F(KernelReader, OutlinesComeBackInDesignUnits) {
  GFontInfo info;
  info.unitsPerEm = 2048;
  for (char16_t c : {u'A', u'o', u'S', u'i'}) {
    SCOPED_TRACE(static_cast<int>(c));
    auto glyph = static_cast<uint16_t>(FT_Get_Char_Index(freetype_.Face(), c));
    // The estimate is asked for before the outline is made, and has to be the final length plus 64
    // bytes.
    uint32_t estimate = reader_.EstimateGlyphRendition(font_.get(), glyph, 0, 0, &info);
    std::unique_ptr<GDataBlock> block;
    uint32_t length = reader_.MakeGlyphRendition(font_.get(), 1, glyph, c, block, 0, 0, &info);
    // The first 10 bytes are five 16-bit fields: units per em, xMin, xMax, yMax and yMin. A glyph
    // with an outline has to go beyond them.
    ASSERT_GT(length, 10u);
    EXPECT_EQ(estimate, length + 64);
    const uint8_t* d = block->Data();
    // The rendition is little-endian, unlike the font's tables. The cast to a signed type brings
    // back negative bounds, such as the bottom of a round letter below the baseline.
    auto le16 = [&](size_t at) { return static_cast<int16_t>(d[at] | d[at + 1] << 8); };
    EXPECT_EQ(le16(0), 2048);
    // The bounds, back from 50 pixels, lie within a pixel of the design box.
    ASSERT_EQ(FT_Load_Glyph(freetype_.Face(), glyph, FT_LOAD_NO_SCALE), 0);
    FT_BBox box;
    FT_Outline_Get_CBox(&freetype_.Face()->glyph->outline, &box);
    // One pixel at an em of 50 is 2048 / 50 = 40 design units in whole numbers, and 1 more covers
    // the remainder. The outline has passed through the pixel grid, so it can't be compared
    // exactly.
    const int pixel = 2048 / 50 + 1;
    EXPECT_NEAR(le16(2), box.xMin, pixel);
    EXPECT_NEAR(le16(4), box.xMax, pixel);
    EXPECT_NEAR(le16(6), box.yMax, pixel);
    EXPECT_NEAR(le16(8), box.yMin, pixel);
    // The first contour's byte count lies within the outline.
    uint32_t contour = d[10] | d[11] << 8 | d[12] << 16 | uint32_t{d[13]} << 24;
    EXPECT_GT(contour, 16u);
    // The count is measured from byte 10, where the contour begins.
    EXPECT_LE(10 + contour, length);
    std::unique_ptr<GDataBlock> cached;
    EXPECT_TRUE(reader_.CachedGlyphRendition(glyph, cached));
  }
  std::unique_ptr<GDataBlock> block;
  auto space = static_cast<uint16_t>(FT_Get_Char_Index(freetype_.Face(), u' '));
  EXPECT_EQ(reader_.MakeGlyphRendition(font_.get(), 0, space, 32, block, 0, 0, &info), 0u) << "no path";
}

// ---- the pool ----

class KernelPool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory outlives a single test, so it is made only when the process has none yet.
    if (GetOSFactory() == nullptr) CreateOSFactoryNT();
    pool_ = GTTFontPoolNT::CreateInstance();
    ASSERT_NE(pool_, nullptr);
  }
  // Destroys the pool behind the borrowed pointer, so the next test starts with an empty one.
  // Handles are locals of the test body and are gone by then.
  void TearDown() override { GTTFontPool::DeleteInstance(); }
  GTTFontPool* pool_ = nullptr;
};

TEST_F(KernelPool, OneReaderPerFaceAndFile) {
  EngineFontPtr small = MakeFont("DejaVuSans.ttf", 20);
  EngineFontPtr large = MakeFont("DejaVuSans.ttf", 80);
  EngineFontPtr bold = MakeFont("DejaVuSans-Bold.ttf", 20);
  EngineFontPtr condensed = MakeFont("DejaVuSansCondensed.ttf", 20);
  // The handles are declared after the fonts, so they are destroyed first.
  std::unique_ptr<GTTFontFile> a(pool_->FindOrCreate(small.get()));
  std::unique_ptr<GTTFontFile> b(pool_->FindOrCreate(large.get()));
  std::unique_ptr<GTTFontFile> c(pool_->FindOrCreate(bold.get()));
  std::unique_ptr<GTTFontFile> d(pool_->FindOrCreate(condensed.get()));
  ASSERT_TRUE(a && b && c && d);
  EXPECT_EQ(a->Reader(), b->Reader()) << "sizes share a reader";
  EXPECT_NE(a->Reader(), c->Reader()) << "weight 700 is another face";
  EXPECT_NE(a->Reader()->Key(), c->Reader()->Key());
  EXPECT_EQ(a->Reader()->isA(), 862u);
  // Reading through the handle: the reader answers for either size.
  uint16_t count = 0;
  // The reader was made for the 20-pixel font and is asked here with the 80-pixel one. It keeps no
  // tie to the font that created it.
  EXPECT_EQ(b->GlyphCount(large.get(), count), 1);
  EXPECT_EQ(count, FreeTypeFace(kDejaVu + "DejaVuSans.ttf").Face()->num_glyphs);
  // The last handle takes the reader and its key: the next one is new.
  uint32_t key = a->Reader()->Key();
  // Both handles hold the same reader, so both have to go before the reader does.
  a.reset();
  b.reset();
  std::unique_ptr<GTTFontFile> again(pool_->FindOrCreate(small.get()));
  // The same face gets a fresh key, so an old key can't be taken for the new reader.
  EXPECT_NE(again->Reader()->Key(), key);
}

TEST_F(KernelPool, KernelReaderTravelsThroughAFontDataFileWithItsGlyphs) {
  EngineFontPtr font = MakeFont("DejaVuSans.ttf");
  std::unique_ptr<GTTFontFile> handle(pool_->FindOrCreate(font.get()));
  ASSERT_NE(handle, nullptr);
  const uint32_t key = handle->Reader()->Key();
  std::unique_ptr<GDataBlock> glyph;
  const uint32_t length = handle->GetGlyphData(font.get(), 1, 36, glyph);
  ASSERT_GT(length, 0u);
  // Copied now, so that the comparison at the end doesn't depend on the handle and the pool
  // dropped below.
  const std::vector<uint8_t> bytes = Bytes(*glyph);
  // The reader is registered under job 5, and the same number selects what is saved.
  ASSERT_EQ(handle->RegisterJob(font.get(), 5), 1);
  RWVectorSink sink;
  RWbostream out(sink);
  ASSERT_EQ(pool_->SaveTo(out, 5), 1);
  handle.reset();
  // With the pool emptied, what is found after the restore can only have come from the stream.
  pool_->Clear();
  RWMemorySource source(sink.Bytes());
  RWbistream in(source);
  ASSERT_EQ(pool_->RestoreFrom(in), 1);
  // The lookup uses the key noted before the save, so the key has to travel with the reader.
  GTTFontFileImp* restored = pool_->Find(key, 0);
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->isA(), GTTFontFileNT::kClassId);
  std::unique_ptr<GDataBlock> cached;
  // No font is passed in: the glyph has to come from the stored bytes.
  ASSERT_EQ(restored->CachedGlyphData(36, cached), 1);
  EXPECT_EQ(Bytes(*cached), bytes);
  // A reader got from Find goes back through the pool's Release and is not deleted here.
  pool_->Release(restored);
}

TEST(KernelPoolKey, MatchesFamilyItalicWeightAndFile) {
  EngineFontPtr font = MakeFont("DejaVuSans.ttf");
  GTTFontFileNT reader;
  GTTFontKeyNT key(&reader, font.get());
  EXPECT_TRUE(key.Matches(font.get()));
  // This is the font's own metrics record, so an edit here changes what Matches sees. Family,
  // italic bit and weight are changed singly and put back before the next step, which leaves each
  // mismatch one cause.
  IFIMETRICS* ifi = FONTOBJ_pifi(font.get());
  ifi->faceName = u"Other Face";
  ifi->styleName = u"Other";
  EXPECT_TRUE(key.Matches(font.get())) << "face and style names play no part";
  // Bit 0 of fsSelection is the italic flag.
  ifi->fsSelection |= 1;
  EXPECT_FALSE(key.Matches(font.get()));
  ifi->fsSelection &= ~1;
  ifi->usWinWeight = 700;
  EXPECT_FALSE(key.Matches(font.get()));
  // The key holds its own copy of the weight, and of the family name below, so it can supply the
  // original values.
  ifi->usWinWeight = key.Weight();
  ifi->familyName += u"x";
  EXPECT_FALSE(key.Matches(font.get()));
  ifi->familyName = key.FamilyName();
  font->iFile += 1000;
  EXPECT_FALSE(key.Matches(font.get())) << "another file of the same family";
}

// ---- bounded parsing of malformed and collection files ----

TEST(KernelFileView, DirectoryEntriesOutsideTheFileAreMissing) {
  std::vector<uint8_t> file(200, 0);
  // In a file of 200 bytes head ends at 154 and fits, while glyf would end at 210. For loca
  // 0xFFFFFFF0 + 32 wraps to 16 in 32 bits, so a plain sum would look in range. The tag maxp is
  // listed twice, with different places and lengths.
  PutDirectory(file, 0, {{"head", 100, 54}, {"glyf", 150, 60}, {"loca", 0xFFFFFFF0u, 32}, {"maxp", 120, 6},
                         {"maxp", 130, 8}});
  GTTFileViewNT view(file.data(), file.size());
  // Starts at a value no table has, so that a result which was not written would show.
  uint32_t offset = 99;
  EXPECT_EQ(view.FindTable(MakeTag("head"), offset), 54);
  EXPECT_EQ(offset, 100u);
  EXPECT_EQ(view.FindTable(MakeTag("glyf"), offset), -1) << "runs past the end of the file";
  // A failed search also resets the offset to 0; it doesn't keep the 100 of the last hit.
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(view.FindTable(MakeTag("loca"), offset), -1) << "offset beyond the file";
  EXPECT_EQ(view.FindTable(MakeTag("maxp"), offset), 8) << "the later entry wins";
  EXPECT_EQ(offset, 130u);
  // A directory longer than the file lists nothing.
  GTTFileViewNT cut(file.data(), 40);
  // Five entries need 12 + 5 * 16 = 92 bytes, more than the 40 given here.
  EXPECT_EQ(cut.FindTable(MakeTag("head"), offset), -1);
  uint8_t out[8];
  // 4 + 8 is beyond the 8 bytes of the table, so nothing is copied and the answer is 0. A missing
  // table gives -1, which keeps the two apart.
  EXPECT_EQ(view.CopyTableData(MakeTag("maxp"), 4, out, 8), 0) << "copy past the table's end";
  EXPECT_EQ(view.CopyTableData(MakeTag("maxp"), 0, nullptr, 0), 8) << "size query";
  EXPECT_EQ(view.CopyTableData(MakeTag("none"), 0, out, 4), -1);
  const uint8_t* pointer = nullptr;
  EXPECT_EQ(view.MapTableData(MakeTag("maxp"), 4, pointer, 8), 8) << "too long: the table's length";
  EXPECT_EQ(view.MapTableData(MakeTag("maxp"), 4, pointer, 4), 4);
  // The table starts at 130, and 4 bytes into it is 134.
  EXPECT_EQ(pointer, file.data() + 134);
  EXPECT_EQ(view.MapTableData(MakeTag("maxp"), 9, pointer, 0), 8);
  EXPECT_EQ(pointer, nullptr) << "an offset outside the table points nowhere";
}

TEST(KernelFileView, GlyphRangesBoundedByLocaAndReversedRejected) {
  std::vector<uint8_t> file(160, 0);
  // Eight bytes of loca are four short entries, enough for three glyphs, as each glyph needs its
  // own entry and the next.
  PutDirectory(file, 0, {{"loca", 100, 8}});
  Put16(file, 100, 10);  // glyph 0: 20..40
  Put16(file, 102, 20);
  Put16(file, 104, 5);   // glyph 1: reversed, 40..10
  Put16(file, 106, 5);   // glyph 2: 10..10, empty
  GTTFileViewNT view(file.data(), file.size());
  uint32_t start = 0;
  uint32_t end = 0;
  EXPECT_TRUE(view.GlyphRange(0, 0, start, end));
  EXPECT_EQ(start, 20u);
  EXPECT_EQ(end, 40u);
  EXPECT_FALSE(view.GlyphRange(0, 1, start, end));
  EXPECT_TRUE(view.GlyphRange(0, 2, start, end));
  // An empty range is valid, unlike a reversed one: a glyph such as the blank has no outline.
  EXPECT_EQ(start, end);
  EXPECT_FALSE(view.GlyphRange(0, 3, start, end)) << "past the end of loca";
  // Read as long entries, glyph 1 needs bytes 4 to 12 of a table that has 8.
  EXPECT_FALSE(view.GlyphRange(1, 1, start, end)) << "long entries past the end of loca";
}

TEST(KernelFileView, CollectionMemberFoundByFullName) {
  std::vector<uint8_t> file(400, 0);
  Put32(file, 0, MakeTag("ttcf"));
  Put32(file, 4, 0x00010000);
  Put32(file, 8, 2);
  // After the tag, version and count come the offsets of the members' directories, and these are
  // what the search returns.
  Put32(file, 12, 100);
  Put32(file, 16, 200);
  // 18 bytes of header and record plus 12 for the six characters. Table offsets count from the
  // start of the file, not from the member's directory.
  PutDirectory(file, 100, {{"name", 300, 18 + 12}});
  PutName(file, 300, u"Face A");
  PutDirectory(file, 200, {{"name", 340, 18 + 12}});
  PutName(file, 340, u"Face B");
  GFontBytes bytes(file.data(), file.size());
  uint32_t offset = 99;
  EXPECT_EQ(GTTFileViewNT::FindCollectionFont(bytes, u"Face B", offset), 1);
  EXPECT_EQ(offset, 200u);
  EXPECT_EQ(GTTFileViewNT::FindCollectionFont(bytes, u"@Face A", offset), 1) << "vertical face";
  EXPECT_EQ(offset, 100u);
  // The whole name has to match; a common beginning is not enough.
  EXPECT_EQ(GTTFileViewNT::FindCollectionFont(bytes, u"Face", offset), 0);
  EXPECT_EQ(offset, 0u);
  // A font count beyond the file ends with the file.
  Put32(file, 8, 0x7FFFFFFF);
  // "Face C" is in neither member, so the search has to go on past the real offsets and stop at
  // the end of the file.
  EXPECT_EQ(GTTFileViewNT::FindCollectionFont(bytes, u"Face C", offset), 0);
  // A name string that runs past its table is no candidate.
  Put16(file, 200 + 12 + 12, 0);
  PutName(file, 340, u"Face B");
  // The record now claims a string of 200 bytes in a table of 30.
  Put16(file, 340 + 14, 200);
  EXPECT_FALSE(GTTFileViewNT::MatchFullName(GFontBytes(file.data() + 340, 30), u"Face B"));
  // The first 30 bytes still hold the collection header and both offsets, but the directories they
  // point to at 100 and 200 are cut off.
  EXPECT_EQ(GTTFileViewNT::FindCollectionFont(GFontBytes(file.data(), 30), u"Face B", offset), 0);
  std::vector<uint8_t> plain(64, 0);
  // Without the collection tag the file is a single font, and the search succeeds whatever the
  // name.
  EXPECT_EQ(GTTFileViewNT::FindCollectionFont(GFontBytes(plain.data(), plain.size()), u"X", offset), 1);
}

TEST(KernelFileView, NameTablesRefusedByHeader) {
  struct Case {
    const char* what;
    // The format, count, storage and length cases each spoil one field. One record ends at 6 + 12
    // = 18, so storage at 17 would overlap it, and 31 lies beyond the 30 bytes of the table.
    uint16_t format, count, storage;
    size_t length;
  } cases[] = {
      {"short", 0, 1, 18, 5},        {"format 1", 1, 1, 18, 30},     {"no records", 0, 0, 6, 30},
      {"storage inside records", 0, 1, 17, 30}, {"storage beyond", 0, 1, 31, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> name;
    PutName(name, 0, u"Face");
    // "Face" needs only 18 + 8 = 26 bytes; the table is padded to the 30 that the cases count on.
    name.resize(30);
    Put16(name, 0, c.format);
    Put16(name, 2, c.count);
    Put16(name, 4, c.storage);
    EXPECT_FALSE(GTTFileViewNT::MatchFullName(GFontBytes(name.data(), c.length), u"Face"));
  }
}

}  // namespace ttfontnt_test
