// The TrueType reader over hand-made fonts: table reads and their bounds, the
// table and glyph caches, glyph data and composite walks, metrics, preload,
// stamps, the handle's stored form, collections and broken fonts.
#include <gtest/gtest.h>

#include <cstring>

#include "core/streamholder.h"
#include "fonts/ttflpool.h"
#include "platform/classlib/rwbstream.h"
#include "tests/fonts/fontbuilder.h"

namespace {

using namespace fonttest;

// Builds small TrueType fonts in memory and drives a reader over them, mostly through the handle
// that owns it. A font is assembled as bytes and opened as a source, which is passed into the
// calls as their context; what the reader has learned stays in its own caches. The returned
// lengths and blocks are checked together with counters on the test reader, which tell a cache hit
// from a fresh read. The stamp and the stored count must stand still when a call brings in nothing
// new. The last cases save and reload a reader and open collections and damaged directories.
Bytes UnicodeCmap() { return Cmap({{3, 1, CmapFormat4({{0x41, 0x49, -0x40}})}}); }

// A reader on a font, as a handle without a pool would hold it.
struct Fixture {
  explicit Fixture(const Bytes& font, bool caching = true, uint32_t index = 0)
      : source(GTTFontSource::FromBytes(font, index)), reader(new TestReader(7, caching)), handle(nullptr, reader) {}
  GFontContext Context() { return source.get(); }
  // The comma expression calls Factory() for its effect and yields true. It has to stay the first
  // member, so that the locks exist before the source, reader and handle are constructed.
  bool factory = (Factory(), true);  // locks come from the factory
  std::unique_ptr<GTTFontSource> source;
  TestReader* reader;  // owned by the handle
  // Declared last and so destroyed first: the reader goes with it while the source is still alive.
  GTTFontFile handle;
};

// The content is a ramp of i * 7 modulo 256, so a byte tells which offset it came from: byte 99 is
// 693 mod 256 = 181.
Bytes FontWithTable(const char* tag, size_t size) {
  FontBuilder font = BasicFont(UnicodeCmap());
  Bytes table(size);
  for (size_t i = 0; i < size; ++i) table[i] = static_cast<uint8_t>(i * 7);
  font.Add(tag, table);
  return font.Build();
}

// ---- table reads ---------------------------------------------------------------------------

TEST(ReadTablePart, RangeEndingAtTheTableEndWorksOneByteMoreFails) {
  for (bool caching : {true, false}) {
    for (int cacheable : {1, 0}) {
      Fixture f(FontWithTable("kern", 100), caching);
      uint8_t buffer[16];
      // 90 + 10 = 100 is exactly the table's size, so the read succeeds. From 91 the end would be
      // 101, and the answer is 0, not the nine bytes that are there.
      EXPECT_EQ(f.handle.ReadTablePart(f.Context(), kSlotKern, 90, cacheable, buffer, 10), 10u);
      EXPECT_EQ(buffer[9], static_cast<uint8_t>(99 * 7));
      EXPECT_EQ(f.handle.ReadTablePart(f.Context(), kSlotKern, 91, cacheable, buffer, 10), 0u);
      EXPECT_EQ(f.handle.ReadTablePart(f.Context(), kSlotKern, 100, cacheable, buffer, 1), 0u);
      // An offset whose 32-bit sum with the length wraps around.
      EXPECT_EQ(f.handle.ReadTablePart(f.Context(), kSlotKern, 0xFFFFFFF8u, cacheable, buffer, 16), 0u);
      EXPECT_EQ(f.handle.ReadTablePart(f.Context(), kSlotKern, 0, cacheable, buffer, 0), 0u);
      // The table is cached when the reader allows it and the request asks for it. The part read
      // above was enough to bring in the whole table.
      EXPECT_EQ(f.reader->TableCache() != nullptr && f.reader->TableCache()->Has(kSlotKern), caching && cacheable)
          << caching << cacheable;
    }
  }
}

TEST(ReadTablePart, TablesBelow250000BytesAreCachedWhole) {
  for (auto [size, cached] : {std::pair{size_t{249999}, true}, std::pair{size_t{250000}, false}}) {
    Fixture f(FontWithTable("kern", size));
    uint8_t byte = 0;
    ASSERT_EQ(f.handle.ReadTablePart(f.Context(), kSlotKern, static_cast<uint32_t>(size - 1), 1, &byte, 1), 1u);
    EXPECT_EQ(byte, static_cast<uint8_t>((size - 1) * 7));
    bool isCached = f.reader->TableCache() && f.reader->TableCache()->Has(kSlotKern);
    EXPECT_EQ(isCached, cached) << size;
    // The sum covers both kinds of read, since which one is used depends on whether the table is
    // cached whole. The next request costs no read for the cached table and one for the other.
    int reads = f.reader->wholeReads + f.reader->partReads;
    f.handle.ReadTablePart(f.Context(), kSlotKern, 3, 1, &byte, 1);
    EXPECT_EQ(f.reader->wholeReads + f.reader->partReads, reads + (cached ? 0 : 1)) << size;
  }
}

TEST(ReadTable, CachesWholeTablesAndEmptyOnes) {
  Fixture f(FontWithTable("prep", 30));
  std::unique_ptr<GDataBlock> block;
  EXPECT_EQ(f.handle.ReadTable(f.Context(), kSlotPrep, 1, block), 30u);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->Data()[29], static_cast<uint8_t>(29 * 7));
  EXPECT_EQ(f.reader->wholeReads, 1);
  EXPECT_EQ(f.handle.ReadTable(f.Context(), kSlotPrep, 1, block), 30u);
  EXPECT_EQ(f.reader->wholeReads, 1);
  // A missing table is remembered as empty.
  EXPECT_EQ(f.handle.ReadTable(f.Context(), kSlotMort, 1, block), 0u);
  EXPECT_TRUE(f.reader->TableCache()->Has(kSlotMort));
  EXPECT_EQ(f.handle.ReadTable(f.Context(), kSlotMort, 1, block), 0u);
  // A missing table leaves a null block, unlike an empty glyph, which comes back as a block
  // without bytes.
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(f.handle.TableSize(f.Context(), kSlotMort), 0u);
  EXPECT_EQ(f.handle.TableSize(f.Context(), kSlotPrep), 30u);
  EXPECT_EQ(f.handle.ReadTable(f.Context(), 25, 1, block), 0u);  // the slot without a tag
}

TEST(ReadTablePart, AMissingTableIsRememberedOnce) {
  Fixture f(BasicFont(UnicodeCmap()).Build());
  uint8_t buffer[4];
  EXPECT_EQ(f.handle.ReadTablePart(f.Context(), kSlotKern, 0, 1, buffer, 4), 0u);
  // Both counters are taken after the first miss, which stores the empty entry. Repeating the
  // request must not store it again or move the stamp, as the reader has learned nothing new.
  uint32_t stamp = f.reader->Stamp();
  uint32_t stored = f.reader->TableCache()->StoredCount();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.handle.ReadTablePart(f.Context(), kSlotKern, 0, 1, buffer, 4), 0u);
  EXPECT_EQ(f.reader->Stamp(), stamp);
  EXPECT_EQ(f.reader->TableCache()->StoredCount(), stored);
}

TEST(ReadTable, WithoutCachingTheSourceIsReadEachTime) {
  Fixture f(FontWithTable("prep", 30), false);
  std::unique_ptr<GDataBlock> block;
  EXPECT_EQ(f.handle.ReadTable(f.Context(), kSlotPrep, 1, block), 30u);
  EXPECT_EQ(f.handle.ReadTable(f.Context(), kSlotPrep, 1, block), 30u);
  EXPECT_EQ(f.reader->wholeReads, 2);
  EXPECT_EQ(f.reader->TableCache(), nullptr);
}

// ---- glyphs ----------------------------------------------------------------------------------

TEST(GlyphData, OffsetsFromLongAndShortLoca) {
  for (bool longLoca : {false, true}) {
    for (bool formatKnown : {false, true}) {
      Fixture f(BasicFont(UnicodeCmap(), longLoca).Build());
      std::unique_ptr<GDataBlock> block;
      if (formatKnown) f.handle.GetGlyphData(f.Context(), 0, 1, block);
      // Glyph 0 is 16 bytes, glyph i (1-9) 16 + 2i bytes.
      uint32_t expected = 16;
      // Glyphs 1 to 4 add 18 + 20 + 22 + 24 = 84 to the 16 bytes of glyph 0, so glyph 5 starts at
      // 100. A short loca holds half of that, 50, and the reader has to double it.
      for (int i = 1; i < 5; ++i) expected += 16 + 2 * i;
      EXPECT_EQ(f.handle.GetGlyphOffset(f.Context(), 5), expected) << longLoca << formatKnown;
      EXPECT_EQ(f.reader->LocationFormat(), longLoca ? 1 : 0);
    }
  }
}

TEST(GlyphData, CachedGlyphsAndTheEmptyGlyphAreServedFromTheCache) {
  Fixture f(BasicFont(UnicodeCmap()).Build(), false);  // no table caching: every miss reads
  std::unique_ptr<GDataBlock> block;
  EXPECT_EQ(f.handle.GetGlyphData(f.Context(), 1, 3, block), 22u);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->Data()[1], 1);  // one contour
  EXPECT_EQ(f.handle.GetGlyphData(f.Context(), 1, 10, block), 0u);
  ASSERT_TRUE(block);  // an empty block, not a failure
  // With table caching off, another trip to loca or glyf would show up as part reads. Unchanged
  // counts mean that both answers came from the glyph cache, which works independently of the
  // table cache.
  int reads = f.reader->partReads;
  uint32_t stamp = f.reader->Stamp();
  EXPECT_EQ(f.handle.GetGlyphData(f.Context(), 1, 3, block), 22u);
  EXPECT_EQ(f.handle.GetGlyphData(f.Context(), 1, 10, block), 0u);
  EXPECT_TRUE(block);
  EXPECT_EQ(f.reader->partReads, reads);
  EXPECT_EQ(f.reader->Stamp(), stamp);
  EXPECT_EQ(f.reader->GlyphCache()->Count(), 2u);
  std::unique_ptr<GDataBlock> cached;
  EXPECT_EQ(f.handle.CachedGlyphData(10, cached), 1);
}

TEST(GlyphData, UncachedReadsHandOutOwnedBlocks) {
  Fixture f(BasicFont(UnicodeCmap()).Build());
  std::unique_ptr<GDataBlock> block;
  EXPECT_EQ(f.handle.GetGlyphData(f.Context(), 0, 2, block), 20u);
  ASSERT_TRUE(block);
  EXPECT_TRUE(block->Owns());
  EXPECT_EQ(f.reader->GlyphCache(), nullptr);
}

// A font whose loca is replaced by the given entries (long offsets).
Bytes FontWithLoca(const std::vector<uint32_t>& offsets) {
  FontBuilder font = BasicFont(UnicodeCmap(), true);
  Bytes loca;
  for (uint32_t o : offsets) U32(loca, o);
  font.Remove("loca").Add("loca", loca);
  return font.Build();
}

TEST(GlyphData, LocaEntriesAreCheckedAgainstGlyf) {
  // Glyph i runs from entry i to entry i + 1. That makes glyph 1 the range 12 to 8, glyph 2 the
  // range 8 to 0x7FFFFFF0 and glyph 4 the range 0xFFFFFFF0 to 0xFFFFFFFF. Six entries describe
  // five glyphs, so glyph 5 has a start but no end.
  Fixture f(FontWithLoca({0, 12, 8, 0x7FFFFFF0, 0xFFFFFFF0, 0xFFFFFFFF}));
  std::unique_ptr<GDataBlock> block;
  // End before start: an empty glyph.
  EXPECT_EQ(f.handle.GetGlyphData(f.Context(), 1, 1, block), 0u);
  // An empty glyph and a failure both return 0, so the block has to tell them apart: present for
  // the first, null for the second.
  EXPECT_TRUE(block);
  // Ranges beyond 'glyf' (and one that wraps in 32 bits) fail without allocating.
  EXPECT_EQ(f.handle.GetGlyphData(f.Context(), 1, 2, block), 0u);
  EXPECT_FALSE(block);
  EXPECT_EQ(f.handle.GetGlyphData(f.Context(), 1, 4, block), 0u);
  EXPECT_FALSE(block);
  // Beyond the loca table.
  EXPECT_EQ(f.handle.GetGlyphData(f.Context(), 1, 5, block), 0u);
  EXPECT_FALSE(block);
  EXPECT_EQ(f.handle.GetGlyphData(f.Context(), 1, 0xFFFF, block), 0u);
}

// A font whose glyphs are given; glyph 0 is a simple glyph.
Bytes FontWithGlyphs(std::vector<Bytes> glyphs) {
  // The inserted glyph 0 shifts the given ones up by one, so a caller's first glyph is glyph 1, as
  // the component numbers in the tests assume.
  glyphs.insert(glyphs.begin(), SimpleGlyph());
  auto [glyf, loca] = GlyfLoca(glyphs, true);
  FontBuilder font = BasicFont(UnicodeCmap(), true);
  font.Remove("glyf").Remove("loca").Remove("maxp");
  font.Add("glyf", glyf).Add("loca", loca).Add("maxp", Maxp(static_cast<uint16_t>(glyphs.size())));
  return font.Build();
}

GGlyphRequest Request(GFontContext context, uint16_t glyph) {
  GGlyphRequest request;
  request.context = context;
  request.glyph = glyph;
  return request;
}

TEST(LoadGlyph, CompositesLoadTheirComponents) {
  // 1 simple, 2 simple, 3 = 1 + 2 (with word arguments and a 2x2 scale), 4 = 3 + 1.
  Fixture f(FontWithGlyphs({SimpleGlyph(), SimpleGlyph(22),
                            CompositeGlyph({{1, 0x0001}, {2, 0x0080}}), CompositeGlyph({{3}, {1, 0x0040}})}));
  // Glyph 2 is reached through 4 and 3. The length of a component record depends on its flags, and
  // word arguments take four bytes instead of two, so 2 is found only if the record before it is
  // stepped over correctly.
  EXPECT_EQ(f.handle.LoadGlyph(Request(f.Context(), 4)), 1);
  std::unique_ptr<GDataBlock> block;
  for (uint16_t g : {1, 2, 3, 4}) EXPECT_EQ(f.handle.CachedGlyphData(g, block), 1) << g;
}

TEST(LoadGlyph, WalksEndOnMalformedComposites) {
  Bytes selfRef = CompositeGlyph({{1}, {2}});  // glyph 1 names itself
  Bytes cycleA = CompositeGlyph({{3}});        // 2 -> 3 -> 2
  Bytes cycleB = CompositeGlyph({{2}});
  Bytes truncated = CompositeGlyph({{5}, {5}});
  truncated.resize(truncated.size() - 1);      // the last component cut short
  Bytes moreAtEnd = CompositeGlyph({{5}});
  // A composite glyph has a 10-byte header, so offset 10 holds the flags of its first and here
  // last component. The flag promises another record where the data ends.
  PutU16(moreAtEnd, 10, 0x0020);               // MORE_COMPONENTS on the last one
  Bytes simple = SimpleGlyph();
  Bytes header = CompositeGlyph({});           // no components at all
  Fixture f(FontWithGlyphs({selfRef, cycleA, cycleB, truncated, simple, moreAtEnd, header}));
  // Self-references and cycles end the walk without counting as failures. Of the two damaged
  // lists, the one cut inside a record fails, while the one that stops where a new record would
  // begin is accepted.
  EXPECT_EQ(f.handle.LoadGlyph(Request(f.Context(), 1)), 1);
  EXPECT_EQ(f.handle.LoadGlyph(Request(f.Context(), 2)), 1);
  EXPECT_EQ(f.handle.LoadGlyph(Request(f.Context(), 4)), 0);
  EXPECT_EQ(f.handle.LoadGlyph(Request(f.Context(), 6)), 1);
  EXPECT_EQ(f.handle.LoadGlyph(Request(f.Context(), 7)), 1);
}

TEST(LoadGlyph, NestingIsCappedAt16) {
  // Glyph i (1..20) is a composite of glyph i+1; glyph 21 is simple.
  std::vector<Bytes> glyphs;
  for (uint16_t i = 1; i <= 20; ++i) glyphs.push_back(CompositeGlyph({{static_cast<uint16_t>(i + 1)}}));
  glyphs.push_back(SimpleGlyph());
  Fixture f(FontWithGlyphs(glyphs));
  EXPECT_EQ(f.handle.LoadGlyph(Request(f.Context(), 5)), 1);   // 16 levels below it
  // Glyphs 5 to 21 were loaded by the call before, yet one more level on top fails: depth counts
  // from the glyph asked for, whatever is already cached.
  EXPECT_EQ(f.handle.LoadGlyph(Request(f.Context(), 4)), 0);   // 17 levels
}

TEST(LoadGlyph, RenditionsUseGlyphOrCodeByCharset) {
  Fixture f(BasicFont(UnicodeCmap()).Build());
  GGlyphRequest request = Request(f.Context(), 3);
  request.code = 0x43;
  request.wantRendition = 1;
  // The expected pair is the number handed on for the glyph, then the code. Under charsets 1, 16
  // and 20 glyph 3 is passed on as given; under 4 the code 0x43 is passed in its place.
  for (auto [charset, expected] : {std::pair{1, std::pair<uint16_t, uint16_t>{3, 0x43}},
                                   std::pair{16, std::pair<uint16_t, uint16_t>{3, 0x43}},
                                   std::pair{20, std::pair<uint16_t, uint16_t>{3, 0x43}},
                                   std::pair{4, std::pair<uint16_t, uint16_t>{0x43, 0x43}}}) {
    request.charset = charset;
    EXPECT_EQ(f.handle.LoadGlyph(request), 1);
    EXPECT_EQ(f.reader->lastRendition, expected) << charset;
  }
  int made = f.reader->renditions;
  request.glyph = 10;  // empty: answered at once
  EXPECT_EQ(f.handle.LoadGlyph(request), 1);
  EXPECT_EQ(f.reader->renditions, made);
}

TEST(GlyphRendition, MadeOnceThenServedFromTheCache) {
  Fixture f(BasicFont(UnicodeCmap()).Build());
  GGlyphRequest request = Request(f.Context(), 2);
  request.code = 0x42;
  std::unique_ptr<GDataBlock> block;
  EXPECT_EQ(f.handle.GetGlyphRendition(request, block), 4u);
  ASSERT_TRUE(block);
  EXPECT_EQ(f.reader->GlyphCache()->Count(), 1u);  // stored once
  EXPECT_EQ(f.handle.GetGlyphRendition(request, block), 4u);
  EXPECT_EQ(f.reader->renditions, 1);
  EXPECT_EQ(f.handle.CachedGlyphRendition(2, block), 1);
  EXPECT_EQ(block->Data()[1], 2);
}

// ---- metrics and values ----------------------------------------------------------------------

TEST(Metrics, LongMetricsAndTheLastAdvance) {
  Fixture f(BasicFont(UnicodeCmap()).Build());
  uint16_t advance = 0;
  int16_t bearing = 0;
  ASSERT_EQ(f.handle.HorizontalMetrics(f.Context(), 2, advance, bearing), 1);
  EXPECT_EQ(advance, 700);
  EXPECT_EQ(bearing, 12);
  // Glyph 6 lies past the long metrics, which pair an advance with a bearing. Beyond them hmtx
  // stores bearings alone, so the advance is repeated from the last pair while the bearing is the
  // glyph's own.
  ASSERT_EQ(f.handle.HorizontalMetrics(f.Context(), 6, advance, bearing), 1);
  EXPECT_EQ(advance, 800);  // past the long metrics: the last advance
  EXPECT_EQ(bearing, 3);    // side bearings follow the long metrics
  EXPECT_EQ(f.handle.HorizontalMetrics(f.Context(), 11, advance, bearing), 0);  // beyond hmtx
  EXPECT_EQ(f.handle.VerticalMetrics(f.Context(), 1, advance, bearing), 0);     // no vhea
  // With a long metric count of 0 there is no last advance to fall back on, so even glyph 0 fails.
  Fixture none(BasicFont(UnicodeCmap()).Remove("hhea").Add("hhea", Hhea(0)).Build());
  EXPECT_EQ(none.handle.HorizontalMetrics(none.Context(), 0, advance, bearing), 0);
}

TEST(Metrics, ValuesReadOnceAndTheStampGrowsOnce) {
  // Caching is off, so the repeated GlyphCount below can do without a read only because the reader
  // keeps the value itself, outside the table cache. Learning it moves the stamp by one; asking
  // again does not.
  Fixture f(BasicFont(UnicodeCmap()).Build(), false);
  uint16_t count = 0;
  int16_t descender = 0;
  uint32_t stamp = f.reader->Stamp();
  ASSERT_EQ(f.handle.GlyphCount(f.Context(), count), 1);
  EXPECT_EQ(count, 11);
  EXPECT_EQ(f.reader->Stamp(), stamp + 1);
  int reads = f.reader->partReads;
  ASSERT_EQ(f.handle.GlyphCount(f.Context(), count), 1);
  EXPECT_EQ(f.reader->partReads, reads);
  EXPECT_EQ(f.reader->Stamp(), stamp + 1);
  ASSERT_EQ(f.handle.TypoDescender(f.Context(), descender), 1);
  EXPECT_EQ(descender, -200);
  int16_t box[4];
  // Success is 8 here, the byte size of four 16-bit values, where the neighbouring calls answer 1.
  // A caller must not compare it with 1.
  ASSERT_EQ(f.handle.GetFontBoundingBox(f.Context(), box[0], box[1], box[2], box[3]), 8);
  EXPECT_EQ(box[0], -10);
  EXPECT_EQ(box[1], -20);
  EXPECT_EQ(box[2], 1000);
  EXPECT_EQ(box[3], 900);
  int16_t position = 0;
  int16_t thickness = 0;
  EXPECT_EQ(f.handle.UnderlineMetrics(f.Context(), position, thickness), 1);
  EXPECT_EQ(position, -100);
  EXPECT_EQ(f.handle.StrikeoutMetrics(f.Context(), position, thickness), 1);
  EXPECT_EQ(position, 250);
  EXPECT_EQ(thickness, 50);
  // The underline values were read above, yet a null context fails, and position is cleared from
  // 250 to 0 instead of keeping its earlier value.
  EXPECT_EQ(f.handle.UnderlineMetrics(nullptr, position, thickness), 0);
  EXPECT_EQ(position, 0);
}

TEST(RequiredTables, AllTenMustBePresent) {
  Fixture f(BasicFont(UnicodeCmap()).Build());
  EXPECT_EQ(f.handle.HasRequiredTables(f.Context()), 1);
  for (const char* tag : {"cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "post", "OS/2"}) {
    Fixture missing(BasicFont(UnicodeCmap()).Remove(tag).Build());
    EXPECT_EQ(missing.handle.HasRequiredTables(missing.Context()), 0) << tag;
  }
}

// ---- preload, merge ---------------------------------------------------------------------------

TEST(Preload, StoresTheTablesEvenWithoutCachingAndRunsOnce) {
  FontBuilder font = BasicFont(UnicodeCmap());
  font.Add("prep", Bytes(8, 1));
  Fixture f(font.Build(), false);
  EXPECT_EQ(f.handle.Preload(f.Context(), 4), 1);
  const GTTTableCache* tables = f.reader->TableCache();
  ASSERT_NE(tables, nullptr);
  for (int32_t slot : {kSlotCmap, kSlotMaxp, kSlotMort, kSlotName, kSlotOS2, kSlotCvt, kSlotHead, kSlotFpgm,
                       kSlotHhea, kSlotHmtx, kSlotVhea, kSlotVmtx, kSlotGSUB, kSlotPrep}) {
    EXPECT_TRUE(tables->Has(slot)) << slot;
  }
  EXPECT_EQ(tables->CachedLength(kSlotPrep), 8u);
  EXPECT_EQ(tables->CachedLength(kSlotMort), 0u);  // absent: stored empty
  EXPECT_FALSE(tables->Has(kSlotGlyf));
  std::unique_ptr<GDataBlock> block;
  EXPECT_EQ(f.handle.CachedGlyphData(0, block), 1);
  uint32_t stored = tables->StoredCount();
  EXPECT_EQ(f.handle.Preload(f.Context(), 4), 1);
  EXPECT_EQ(f.reader->TableCache()->StoredCount(), stored);
}

TEST(Preload, ShiftJisFontsAlsoLoadTheGlyphOf165) {
  // Code 165 is given glyph 9 and the other single bytes glyph 0, so glyph 9 can get into the
  // cache only by way of that code. Charset 17 makes Preload look it up.
  std::vector<uint16_t> single(256, 0);
  single[165] = 9;
  Bytes cmap = Cmap({{3, 2, CmapFormat2(single, {})}});
  Fixture f(BasicFont(cmap).Build());
  f.handle.Preload(f.Context(), 17);
  std::unique_ptr<GDataBlock> block;
  EXPECT_EQ(f.handle.CachedGlyphData(9, block), 1);
}

TEST(MergeFrom, MovesExactlyTheMissingTables) {
  Bytes font = FontWithTable("prep", 10);
  auto source = GTTFontSource::FromBytes(font);
  TestReader a;
  TestReader b;
  std::unique_ptr<GDataBlock> block;
  a.ReadTable(source.get(), kSlotHead, 1, block);
  b.ReadTable(source.get(), kSlotHead, 1, block);
  b.ReadTable(source.get(), kSlotPrep, 1, block);
  // The addresses are noted before the merge, because equal addresses afterwards are what tells a
  // moved block from a copied one.
  const uint8_t* headOfA = a.TableCache()->CachedBytes(kSlotHead);
  const uint8_t* prepOfB = b.TableCache()->CachedBytes(kSlotPrep);
  a.MergeFrom(b);
  EXPECT_EQ(a.TableCache()->CachedBytes(kSlotHead), headOfA);
  EXPECT_EQ(a.TableCache()->CachedBytes(kSlotPrep), prepOfB);
  // b keeps its head, as a had one already, but gives up prep, so one reader owns the block at a
  // time.
  EXPECT_TRUE(b.TableCache()->Has(kSlotHead));
  EXPECT_FALSE(b.TableCache()->Has(kSlotPrep));
}

// ---- stored forms -----------------------------------------------------------------------------

void Le32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

TEST(HandleStoredForm, KeyAndStampOrTheNoReaderMark) {
  Fixture f(BasicFont(UnicodeCmap()).Build());
  f.reader->SetStamp(0x10203);
  f.handle.SetSerialNumber(5);
  RWVectorSink sink;
  RWbostream out(sink);
  f.handle.saveGuts(out);
  Bytes expected;
  Le32(expected, 1);  // component: version, id, serial
  Le32(expected, 0);
  Le32(expected, 5);
  Le32(expected, 1);  // version
  Le32(expected, 7);  // key
  Le32(expected, 0x10203);
  EXPECT_EQ(sink.Bytes(), expected);

  GTTFontFile empty;
  empty.SetSerialNumber(5);
  RWVectorSink sink2;
  RWbostream out2(sink2);
  empty.saveGuts(out2);
  // The first 16 bytes, three component words and the version, are the same with or without a
  // reader. The mark then fills the eight bytes of key and stamp, so the stored size does not
  // change.
  Bytes noReader(expected.begin(), expected.begin() + 16);
  Le32(noReader, 0xFFFFFFFF);
  Le32(noReader, 0xFFFFFFFF);
  EXPECT_EQ(sink2.Bytes(), noReader);
  EXPECT_EQ(f.handle.binaryStoreSize(), empty.binaryStoreSize());
}

TEST(ReaderStoredForm, RoundTripKeepsCachesAndValues) {
  Fixture f(BasicFont(UnicodeCmap()).Build());
  f.handle.Preload(f.Context(), 4);
  uint16_t count = 0;
  f.handle.GlyphCount(f.Context(), count);
  std::unique_ptr<GDataBlock> block;
  f.handle.GetGlyphData(f.Context(), 1, 10, block);
  f.reader->ReservedGroup(1).b = -3;
  std::vector<uint8_t> buffer(1 << 20);
  GOutputStreamHolder out(buffer.data(), buffer.size(), kBinaryStream);
  RWWriteObject(*out.GetStream(), f.reader);
  ASSERT_TRUE(out.GetStream()->good());
  GInputStreamHolder in(buffer.data(), out.GetPosition(), kBinaryStream);
  std::unique_ptr<TestReader> back(RWReadObjectAs<TestReader>(*in.GetStream()));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsDeepEqual(f.reader));
  EXPECT_EQ(back->Stamp(), f.reader->Stamp());
  EXPECT_EQ(back->Key(), 7u);
  EXPECT_EQ(back->ReservedGroup(1).b, -3);
  // The empty glyph stays known as empty.
  EXPECT_EQ(back->CachedGlyphData(10, block), 1);
  // Any truncation fails cleanly.
  for (uint64_t cut = 0; cut < out.GetPosition(); cut += 97) {
    GInputStreamHolder part(buffer.data(), cut, kBinaryStream);
    EXPECT_EQ(RWReadObjectAs<TestReader>(*part.GetStream()), nullptr);
  }
}

// ---- sources: collections and broken directories ------------------------------------------------

TEST(Source, CollectionsAndDuplicateTags) {
  FontBuilder first = BasicFont(UnicodeCmap());
  FontBuilder second = BasicFont(UnicodeCmap());
  second.Add("prep", Bytes(3, 1)).Add("prep", Bytes(5, 2));  // the later entry counts
  Bytes ttc = Collection({first, second});
  auto a = GTTFontSource::FromBytes(ttc, 0);
  auto b = GTTFontSource::FromBytes(ttc, 1);
  auto c = GTTFontSource::FromBytes(ttc, 2);
  ASSERT_TRUE(a->IsValid());
  ASSERT_TRUE(b->IsValid());
  // An index past the last font gives a source object that reports itself invalid, not a null
  // pointer, so IsValid has to be asked before use.
  EXPECT_FALSE(c->IsValid());
  EXPECT_EQ(b->FontCount(), 2u);
  EXPECT_TRUE(a->Table(MakeTag("prep")).Empty());
  EXPECT_EQ(b->Table(MakeTag("prep")).Length(), 5u);
  EXPECT_EQ(b->Table(MakeTag("prep")).Data()[0], 2);
  EXPECT_FALSE(GTTFontSource::FromBytes(BasicFont(UnicodeCmap()).Build(), 1)->IsValid());

  TestReader reader;
  std::unique_ptr<GDataBlock> block;
  // Glyph 4 has 16 + 2 * 4 = 24 bytes. Reading it through the second font checks that table
  // offsets are taken from the start of the collection file, not from that font's directory.
  EXPECT_EQ(reader.GetGlyphData(b.get(), 0, 4, block), 24u);
}

TEST(Source, BrokenDirectoriesAndTablesOutsideTheFile) {
  Bytes font = BasicFont(UnicodeCmap()).Build();
  Bytes tooMany = font;
  PutU16(tooMany, 4, 0x4000);
  EXPECT_FALSE(GTTFontSource::FromBytes(tooMany)->IsValid());
  Bytes outside = font;
  // The first table record begins at 12, after the font header, with its offset field at 8 and its
  // length at 12 within the record. A bad range empties that one table and leaves the font valid.
  PutU32(outside, 12 + 8, 0xFFFFFFF0);  // the first table's offset
  auto source = GTTFontSource::FromBytes(outside);
  ASSERT_TRUE(source->IsValid());
  EXPECT_TRUE(source->Table(MakeTag("cmap")).Empty());
  Bytes wrap = font;
  PutU32(wrap, 12 + 12, 0xFFFFFFFF);  // the first table's length wraps
  EXPECT_TRUE(GTTFontSource::FromBytes(wrap)->Table(MakeTag("cmap")).Empty());
  // No result is checked: opening the leading 0 to 63 bytes just has to end without a crash,
  // whether the cut falls in the header or in a table record.
  for (size_t n = 0; n < 64; ++n) GTTFontSource::FromBytes(Bytes(font.begin(), font.begin() + n));
  Bytes badCollection = Collection({BasicFont(UnicodeCmap())});
  // A collection header takes 12 bytes and the font offsets follow it, so this sends the first
  // font far beyond the file.
  PutU32(badCollection, 12, 0xFFFFFFF0);
  EXPECT_FALSE(GTTFontSource::FromBytes(badCollection)->IsValid());
}

}  // namespace
