// Data blocks, the glyph cache and the table cache: ownership, merging, the
// present-but-empty glyph, and the stored forms (golden bytes written from the
// layouts) with their checks against malformed streams.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/streamholder.h"
#include "fonts/datablock.h"
#include "fonts/glyphcache.h"
#include "fonts/tablecache.h"
#include "fonts/ttbytes.h"
#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwfile.h"
#include "tests/fonts/fontbuilder.h"

namespace {

using fonttest::Bytes;

// The block gets its own copy because the vector holding the bytes dies on return; a borrowing
// block would be left pointing at freed memory.
std::unique_ptr<GDataBlock> Owned(std::initializer_list<uint8_t> bytes) {
  std::vector<uint8_t> v(bytes);
  return GDataBlock::CopyOf(v.data(), static_cast<uint32_t>(v.size()));
}

// A null block and a zero-length block both give an empty vector, so tests that must tell an
// absent block from an empty one check the pointer first.
Bytes Contents(const std::unique_ptr<GDataBlock>& block) {
  if (!block || block->Length() == 0) return {};
  return Bytes(block->Data(), block->Data() + block->Length());
}

// Little-endian writers for golden binary-stream bytes.
void Le32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Only the low 16 bits are kept, low byte first: 870 (0x0366) is written as 66 03.
void Le16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// The component part: version 1, id, serial.
void ComponentPart(Bytes& b, int32_t id, int32_t serial) {
  Le32(b, 1);
  Le32(b, static_cast<uint32_t>(id));
  Le32(b, static_cast<uint32_t>(serial));
}

// Only the object's fields are written, so the result starts with the component part and not with
// a record mark and class id. A stream failure is reported but does not stop the test, and the
// bytes written so far are still returned.
template <typename T>
Bytes SaveGuts(const T& object) {
  RWVectorSink sink;
  RWbostream stream(sink);
  object.saveGuts(stream);
  EXPECT_TRUE(stream.good());
  return sink.Bytes();
}

// Restores an object from its fields (no object record around them).
template <typename T>
bool RestoreGuts(T& object, const Bytes& bytes) {
  RWMemorySource source(bytes);
  RWbistream stream(source);
  // The stream's state is how a refused restore shows itself, so malformed input has to leave the
  // stream bad for the caller to see false.
  object.restoreGuts(stream);
  return stream.good();
}

// ---- GDataBlock -----------------------------------------------------------------------

TEST(DataBlock, DetachAndCloneMoveOwnedBytesAndCopyBorrowedOnes) {
  uint8_t borrowed[3] = {1, 2, 3};
  auto view = GDataBlock::Borrowing(borrowed, 3);
  // Detach hands over a raw array that the caller must free with delete[], hence the array form of
  // unique_ptr.
  std::unique_ptr<uint8_t[]> copy(view->Detach());
  ASSERT_NE(copy.get(), borrowed);
  EXPECT_EQ(0, std::memcmp(copy.get(), borrowed, 3));
  EXPECT_FALSE(view->Owns());

  auto owner = Owned({7, 8});
  // The address is taken before Clone, since cloning an owning block takes its bytes away from it.
  const uint8_t* bytes = owner->Data();
  auto clone = owner->Clone();
  EXPECT_EQ(clone->Data(), bytes);  // the bytes moved, not copied
  EXPECT_TRUE(clone->Owns());
  EXPECT_FALSE(owner->Owns());

  EXPECT_EQ(GDataBlock::Empty()->Detach(), nullptr);
  auto borrowedAgain = GDataBlock::Borrowing(borrowed, 3);
  // MakeOwned returns 1 when the block has its own bytes. Those lie at a new address, so a pointer
  // taken from Data() earlier would still refer to the borrowed memory.
  EXPECT_EQ(borrowedAgain->MakeOwned(), 1);
  EXPECT_TRUE(borrowedAgain->Owns());
  EXPECT_NE(borrowedAgain->Data(), borrowed);
}

// ---- GGlyphCache ------------------------------------------------------------------------

TEST(GlyphCache, DataThenRenditionMakeOneNodeAndCountTwo) {
  GGlyphCache cache;
  cache.Put(65, std::make_unique<GGlyphCacheNode>(Owned({1, 2}), nullptr));
  cache.Put(65, std::make_unique<GGlyphCacheNode>(nullptr, Owned({9})));
  // Both Puts land in a single node, yet the count is 2: it follows what was put, not the number
  // of glyphs held.
  EXPECT_EQ(cache.Count(), 2u);
  GGlyphCacheNode* node = cache.Get(65);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(Contents(node->CachedData()), (Bytes{1, 2}));
  EXPECT_EQ(Contents(node->CachedRendition()), (Bytes{9}));
}

TEST(GlyphCache, SecondDataKeepsTheFirstAndStillCounts) {
  GGlyphCache cache;
  cache.Put(3, std::make_unique<GGlyphCacheNode>(Owned({1}), nullptr));
  cache.Put(3, std::make_unique<GGlyphCacheNode>(Owned({2, 2}), nullptr));
  // The second block is dropped because the glyph already has data, but its Put is still counted,
  // so the count can exceed the parts actually held.
  EXPECT_EQ(cache.Count(), 2u);
  EXPECT_EQ(Contents(cache.Get(3)->CachedData()), (Bytes{1}));
}

TEST(GlyphCache, EmptyGlyphIsPresentButEmpty) {
  GGlyphCache cache;
  cache.Put(32, std::make_unique<GGlyphCacheNode>(GDataBlock::Empty(), nullptr));
  GGlyphCacheNode* node = cache.Get(32);
  ASSERT_NE(node, nullptr);
  auto data = node->CachedData();
  ASSERT_TRUE(data);  // served, not looked up again
  EXPECT_EQ(data->Length(), 0u);
  // A null block means the rendition was never supplied, whereas the zero-length data block above
  // is a known answer.
  EXPECT_EQ(node->CachedRendition(), nullptr);
  // Later data for the glyph does not replace the known empty data.
  cache.Put(32, std::make_unique<GGlyphCacheNode>(Owned({5}), nullptr));
  EXPECT_EQ(cache.Get(32)->DataLength(), 0u);
}

TEST(GlyphCache, LastGlyphLandsInLastEntryOfLastPage) {
  GGlyphCache cache;
  // With 256 pages of 256 entries, 0xFFFF is entry 255 of page 255. The lookups of 0xFFFE and
  // 0x00FF each share one byte with it, so an index that ignored either half of the code would
  // wrongly find this glyph.
  cache.Put(0xFFFF, std::make_unique<GGlyphCacheNode>(Owned({4}), nullptr));
  EXPECT_NE(cache.Get(0xFFFF), nullptr);
  EXPECT_EQ(cache.Get(0xFFFE), nullptr);
  EXPECT_EQ(cache.Get(0x00FF), nullptr);
}

TEST(GlyphCache, MergeMovesMissingNodesAndCreatesPages) {
  GGlyphCache target;
  GGlyphCache source;
  target.Put(1, std::make_unique<GGlyphCacheNode>(Owned({1}), nullptr));
  source.Put(1, std::make_unique<GGlyphCacheNode>(Owned({2}), nullptr));
  source.Put(0x1234, std::make_unique<GGlyphCacheNode>(Owned({3}), nullptr));
  // The pointer is kept to show that merging moves the node itself: the address stays the same
  // while ownership passes from source to target.
  GGlyphCacheNode* moved = source.Get(0x1234);
  target.MergeFrom(source);
  EXPECT_EQ(target.Get(0x1234), moved);
  EXPECT_EQ(source.Get(0x1234), nullptr);
  // Present in both: each keeps its own.
  EXPECT_EQ(Contents(target.Get(1)->CachedData()), (Bytes{1}));
  EXPECT_EQ(Contents(source.Get(1)->CachedData()), (Bytes{2}));
}

TEST(GlyphCache, NodeStoredFormMatchesLayout) {
  GGlyphCacheNode node(Owned({0xAA, 0xBB}), Owned({0xCC}));
  node.SetId(5);
  node.SetSerialNumber(77);
  Bytes expected;
  ComponentPart(expected, 5, 77);
  Le32(expected, 1);  // version
  Le32(expected, 2);  // data length and bytes
  expected.push_back(0xAA);
  expected.push_back(0xBB);
  Le32(expected, 1);  // rendition length and bytes
  expected.push_back(0xCC);
  EXPECT_EQ(SaveGuts(node), expected);
  // Both length fields are stored even for an empty node, so the size grows by the payload alone:
  // 2 data bytes and 1 rendition byte.
  EXPECT_EQ(node.binaryStoreSize(), GGlyphCacheNode().binaryStoreSize() + 3);

  GGlyphCacheNode back;
  ASSERT_TRUE(RestoreGuts(back, expected));
  EXPECT_TRUE(back.IsDeepEqual(&node));
  EXPECT_EQ(Contents(back.CachedRendition()), (Bytes{0xCC}));
}

TEST(GlyphCache, RestoredEmptyNodeIsPresentButEmpty) {
  Bytes stored;
  ComponentPart(stored, 0, 1);
  Le32(stored, 1);
  Le32(stored, 0);
  Le32(stored, 0);
  GGlyphCacheNode node;
  ASSERT_TRUE(RestoreGuts(node, stored));
  // The node's stored form has no presence flags, and a zero length reads differently for the two
  // parts: data becomes present but empty, a rendition becomes absent.
  EXPECT_TRUE(node.HasData());
  EXPECT_FALSE(node.HasRendition());
}

TEST(GlyphCache, NodeRestoreRefusesLengthsBeyondTheStream) {
  Bytes stored;
  ComponentPart(stored, 0, 1);
  Le32(stored, 1);
  Le32(stored, 0x7FFFFFFF);  // claims two gigabytes
  stored.push_back(1);
  GGlyphCacheNode node;
  EXPECT_FALSE(RestoreGuts(node, stored));
  // A refused node must not end up present but empty, or it would be served as a blank glyph.
  EXPECT_FALSE(node.HasData());
}

TEST(GlyphCache, CacheStoredFormMatchesLayout) {
  GGlyphCache cache;
  cache.SetSerialNumber(9);
  auto node = std::make_unique<GGlyphCacheNode>(Owned({0x42}), nullptr);
  // The node's serial differs from the cache's 9, so exchanging the two in the stored form would
  // show. It has to be set before the node is moved into the cache.
  node->SetSerialNumber(10);
  cache.Put(0x0101, std::move(node));
  Bytes expected;
  ComponentPart(expected, 0, 9);
  Le32(expected, 1);    // version
  Le16(expected, 256);  // pages
  Le16(expected, 256);  // entries per page
  Le32(expected, 1);    // stored count
  // Each page takes a 4-byte presence mark, and only a present page is followed by its 256 entry
  // marks. Here that makes 24 bytes of header, 1024 of page marks, 1024 of entry marks for page 1
  // and a 30-byte node record, 2102 in all.
  for (int p = 0; p < 256; ++p) {
    Le32(expected, p == 1 ? 1 : 0);
    if (p != 1) continue;
    for (int e = 0; e < 256; ++e) {
      Le32(expected, e == 1 ? 1 : 0);
      if (e != 1) continue;
      // The node as an object record: mark, class id, brace, fields, brace.
      expected.push_back(0x3A);
      Le16(expected, 870);
      expected.push_back(0x7B);
      ComponentPart(expected, 0, 10);
      Le32(expected, 1);
      Le32(expected, 1);
      expected.push_back(0x42);
      Le32(expected, 0);
      expected.push_back(0x7D);
    }
  }
  EXPECT_EQ(SaveGuts(cache), expected);

  GGlyphCache back;
  ASSERT_TRUE(RestoreGuts(back, expected));
  EXPECT_TRUE(back.IsDeepEqual(&cache));
  EXPECT_EQ(back.Count(), 1u);
  EXPECT_EQ(Contents(back.Get(0x0101)->CachedData()), (Bytes{0x42}));
}

TEST(GlyphCache, RestoreRefusesMoreThan256PagesOrEntries) {
  // One limit is exceeded at a time, so each needs its own check; the entry limit must hold even
  // though no page is marked present.
  for (auto [pages, entries] : {std::pair{257, 256}, std::pair{256, 257}}) {
    Bytes stored;
    ComponentPart(stored, 0, 1);
    Le32(stored, 1);
    Le16(stored, pages);
    Le16(stored, entries);
    Le32(stored, 0);
    // The 300 zero words are more than the 257 marks that could be read, so the refusal comes from
    // the counts and not from reaching the end of the stream.
    stored.resize(stored.size() + 4 * 300, 0);
    GGlyphCache cache;
    EXPECT_FALSE(RestoreGuts(cache, stored)) << pages << " " << entries;
  }
}

TEST(GlyphCache, RoundTripThroughObjectStream) {
  GGlyphCache cache;
  cache.Put(7, std::make_unique<GGlyphCacheNode>(Owned({1, 2, 3}), Owned({4})));
  cache.Put(40000, std::make_unique<GGlyphCacheNode>(GDataBlock::Empty(), nullptr));
  std::vector<uint8_t> buffer(1 << 20);
  GOutputStreamHolder out(buffer.data(), buffer.size(), kBinaryStream);
  RWWriteObject(*out.GetStream(), &cache);
  ASSERT_TRUE(out.GetStream()->good());

  // The reader gets exactly the number of bytes written, not the whole buffer, so reading past the
  // stored form would fail.
  GInputStreamHolder in(buffer.data(), out.GetPosition(), kBinaryStream);
  std::unique_ptr<GGlyphCache> back(RWReadObjectAs<GGlyphCache>(*in.GetStream()));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsDeepEqual(&cache));
  EXPECT_TRUE(back->Get(40000)->HasData());

  // A stream cut short anywhere gives nothing, and leaks nothing.
  for (uint64_t cut : {uint64_t{20}, out.GetPosition() / 2, out.GetPosition() - 1}) {
    GInputStreamHolder part(buffer.data(), cut, kBinaryStream);
    EXPECT_EQ(RWReadObjectAs<GGlyphCache>(*part.GetStream()), nullptr) << cut;
  }
}

TEST(GlyphCache, StoredSizesMatchTheFileStore) {
  const char* tmp = std::getenv("PRN_TEST_TMP");
  std::string dir = tmp ? tmp : "/tmp";
  std::filesystem::create_directories(dir);
  GGlyphCache glyphs;
  glyphs.Put(7, std::make_unique<GGlyphCacheNode>(Owned({1, 2, 3}), Owned({4})));
  glyphs.Put(9000, std::make_unique<GGlyphCacheNode>(GDataBlock::Empty(), nullptr));
  GTTTableCache tables;
  tables.Put(kSlotHead, Owned({1, 2, 3, 4, 5}));
  tables.Put(kSlotName, GDataBlock::Empty());
  const RWCollectable* objects[] = {&glyphs, &tables};
  for (const RWCollectable* object : objects) {
    std::string path = dir + "/storesize.bin";
    // Both objects use the same path, so the previous file is removed to measure this object
    // alone.
    std::filesystem::remove(path);
    {
      // The file is closed at the end of this scope, before its size is read, so that no buffered
      // bytes are missed.
      RWFile file(path);
      RWWriteObject(file, object);
      ASSERT_TRUE(file.Good());
    }
    EXPECT_EQ(std::filesystem::file_size(path), RWRecursiveStoreSize(object)) << object->isA();
  }
}

// ---- GTTTableCache ------------------------------------------------------------------------

TEST(TableCache, SlotsHaveTheirTags) {
  EXPECT_EQ(TableSlotTag(kSlotCmap), MakeTag("cmap"));
  EXPECT_EQ(TableSlotTag(kSlotOS2), MakeTag("OS/2"));
  // Tags are four characters long, so the trailing space belongs to this one.
  EXPECT_EQ(TableSlotTag(kSlotCvt), MakeTag("cvt "));
  EXPECT_EQ(TableSlotTag(kSlotPCLT), MakeTag("PCLT"));
  // The stored form has 26 slots, 0 to 25. Slot 25 is within range but has no tag, while 26 and -1
  // lie outside; all three give 0.
  EXPECT_EQ(TableSlotTag(25), 0u);
  EXPECT_EQ(TableSlotTag(26), 0u);
  EXPECT_EQ(TableSlotTag(-1), 0u);
}

// Unlike the glyph cache, where the first data stays, a later Put here replaces the table.
TEST(TableCache, PutReplacesAndCountsAndGetBorrows) {
  GTTTableCache cache;
  EXPECT_EQ(cache.Get(kSlotHead), nullptr);
  cache.Put(kSlotHead, GDataBlock::Empty());
  auto empty = cache.Get(kSlotHead);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->Length(), 0u);
  // Replacing frees the old bytes (the sanitizer build checks for the leak).
  cache.Put(kSlotHead, Owned({1, 2, 3}));
  cache.Put(kSlotHead, Owned({4, 5}));
  // Three Puts into the same slot count as three, although one table is held.
  EXPECT_EQ(cache.StoredCount(), 3u);
  auto block = cache.Get(kSlotHead);
  EXPECT_EQ(Contents(block), (Bytes{4, 5}));
  // The block is a view of bytes the cache owns, so it must not be used after the slot is
  // replaced.
  EXPECT_FALSE(block->Owns());
  cache.Put(kSlotCount, Owned({1}));  // out of range: ignored
  EXPECT_EQ(cache.StoredCount(), 3u);
}

TEST(TableCache, MergeMovesOnlyMissingTables) {
  GTTTableCache target;
  GTTTableCache source;
  target.Put(kSlotCmap, Owned({1}));
  source.Put(kSlotCmap, Owned({2}));
  source.Put(kSlotGSUB, Owned({3}));
  target.MergeFrom(source);
  // Merging keeps the target's own table, where a Put of the same slot would have replaced it.
  EXPECT_EQ(Contents(target.Get(kSlotCmap)), (Bytes{1}));
  EXPECT_EQ(Contents(target.Get(kSlotGSUB)), (Bytes{3}));
  EXPECT_FALSE(source.Has(kSlotGSUB));
  EXPECT_TRUE(source.Has(kSlotCmap));
}

TEST(TableCache, StoredFormMatchesLayout) {
  GTTTableCache cache;
  cache.SetSerialNumber(3);
  cache.Put(kSlotHead, Owned({0xDE, 0xAD}));
  cache.Put(kSlotMort, GDataBlock::Empty());
  Bytes expected;
  ComponentPart(expected, 0, 3);
  Le32(expected, 1);       // version
  expected.push_back(26);  // slot count
  Le32(expected, 2);       // stored count
  // Each slot has a presence mark apart from its length, so an empty table (1, 0) stays distinct
  // from an absent one (0).
  for (int slot = 0; slot < 26; ++slot) {
    if (slot == kSlotHead) {
      Le32(expected, 1);
      Le32(expected, 2);
      expected.push_back(0xDE);
      expected.push_back(0xAD);
    } else if (slot == kSlotMort) {
      Le32(expected, 1);
      Le32(expected, 0);
    } else {
      Le32(expected, 0);
    }
  }
  EXPECT_EQ(SaveGuts(cache), expected);
  // Each present slot takes a 4-byte mark and a 4-byte length, and head adds 2 bytes of data. The
  // marks are already part of the empty cache's size, so 4 is taken off for each of the two slots:
  // 10 more bytes in total.
  EXPECT_EQ(cache.binaryStoreSize(), GTTTableCache().binaryStoreSize() + 8 + 2 + 8 - 4 - 4);

  GTTTableCache back;
  ASSERT_TRUE(RestoreGuts(back, expected));
  EXPECT_TRUE(back.IsDeepEqual(&cache));
  EXPECT_EQ(back.StoredCount(), 2u);
}

TEST(TableCache, RestoreRefusesTooManySlotsAndShortStreams) {
  Bytes tooMany;
  ComponentPart(tooMany, 0, 1);
  Le32(tooMany, 1);
  tooMany.push_back(27);
  Le32(tooMany, 0);
  // Marks for all 27 slots are supplied, so the slot count is the only reason to refuse.
  tooMany.resize(tooMany.size() + 27 * 4, 0);
  GTTTableCache a;
  EXPECT_FALSE(RestoreGuts(a, tooMany));

  Bytes shortStream;
  ComponentPart(shortStream, 0, 1);
  Le32(shortStream, 1);
  // A count of 1 is within the limit, so reading gets as far as the bad length.
  shortStream.push_back(1);
  Le32(shortStream, 1);
  Le32(shortStream, 1);           // present
  Le32(shortStream, 0xFFFFFF00);  // a length far beyond the stream
  shortStream.push_back(0);
  GTTTableCache b;
  EXPECT_FALSE(RestoreGuts(b, shortStream));
  // The slot has to stay absent after the failure; present and empty would say that the font lacks
  // the table.
  EXPECT_FALSE(b.Has(kSlotCmap));
}

}  // namespace
