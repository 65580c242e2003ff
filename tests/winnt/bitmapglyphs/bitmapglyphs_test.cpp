// Glyph bitmaps from the engine, the per-font cache and emboldening.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fonts/datablock.h"
#include "platform/engine/engobj.h"
#include "winnt/bitmapglyphnt.h"

namespace {

// Copies the block's contents, so the result stays valid after the block is replaced and EXPECT_EQ
// compares bytes rather than pointers. The braces pick the vector's iterator-range constructor, as
// two pointers can't form a list of bytes.
std::vector<uint8_t> Bytes(const GDataBlock& block) { return {block.Data(), block.Data() + block.Length()}; }

struct FontCloser {
  void operator()(FONTOBJ* font) const { EngDeleteFont(font); }
};

}  // namespace

// The float nearest to 0.03 lies just below it, so its exact product with 100, 200 or 1000 falls
// just short of 3, 6 or 30 and truncates to 2, 5 or 29. Rounding that product to float before
// truncating would give 3, 6 and 30. Heights 0 and 20 truncate to 0 and are raised to 1.
TEST(BoldOffset, ThreeHundredthsOfTheHeightInSinglePrecisionAtLeastOne) {
  struct Case {
    int32_t height;
    int32_t offset;
  } cases[] = {{20, 1}, {34, 1}, {100, 2}, {0, 1}, {200, 5}, {1000, 29}};
  for (const Case& c : cases) {
    int32_t dx = 0;
    int32_t dy = 0;
    GBitmapFontManager::BoldOffset(c.height, dx, dy);
    EXPECT_EQ(dx, c.offset) << c.height;
    EXPECT_EQ(dy, c.offset) << c.height;
  }
}

// The first pair in o is the rightward offset after turning, the second pair the upward one, each
// as right then up. At 90 degrees, 3 to the right becomes 3 up, and 4 up becomes 4 to the left,
// hence {0, 3, -4, 0}.
TEST(TurnOffsets, RightAnglesUseNoScale) {
  struct Case {
    double degrees;
    int32_t o[4];
  } cases[] = {{0, {3, 0, 0, 4}}, {90, {0, 3, -4, 0}}, {180, {-3, 0, 0, -4}}, {270, {0, -3, 4, 0}}};
  for (const Case& c : cases) {
    int32_t o[4];
    // Scales of 2 make a wrongly applied scale visible: the results would hold 6 and 8 instead of
    // 3 and 4.
    GBitmapFontManager::TurnOffsets(GAngle(c.degrees), 2.0, 2.0, 3, 4, o);
    EXPECT_EQ(std::vector<int32_t>(o, o + 4), std::vector<int32_t>(c.o, c.o + 4)) << c.degrees;
  }
  int32_t o[4];
  // Off the right angles, each part is 10 * 0.7071 = 7.07, expected as 7.
  GBitmapFontManager::TurnOffsets(GAngle(45.0), 1.0, 1.0, 10, 10, o);
  EXPECT_EQ(std::vector<int32_t>(o, o + 4), (std::vector<int32_t>{7, 7, -7, 7}));
}

TEST(ShiftOr, MovesRightAndUpAndDropsWhatLeavesTheRows) {
  // Two rows of 4 bytes: ink in the last pixel of row 1.
  std::vector<uint8_t> source(8, 0);
  // The high bit is the leftmost pixel, so row 1 has ink at both ends. Moved right by 9, pixel 0
  // lands on pixel 9 (byte 1, 0x40), while pixel 31 would land on 40, beyond the 32-pixel row.
  source[4] = 0x80;
  source[7] = 0x01;
  std::vector<uint8_t> out(8, 0);
  GBitmapFontManager::ShiftOr(source.data(), out.data(), 4, 2, 1, 9);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x00, 0x40, 0, 0, 0, 0, 0, 0})) << "up a row, right 9; the end pixel is lost";
  std::vector<uint8_t> left(8, 0);
  GBitmapFontManager::ShiftOr(source.data(), left.data(), 4, 2, -1, -1);
  EXPECT_EQ(left, (std::vector<uint8_t>(8, 0))) << "row 1 has no partner below";
  std::vector<uint8_t> same(8, 0);
  GBitmapFontManager::ShiftOr(source.data(), same.data(), 4, 2, 2, 0);
  EXPECT_EQ(same, source) << "a shift by the row count moves nothing";
}

// An offset of 2 turns one pixel into a 3 by 3 square: 0xE0 is three leading pixels, and three
// 4-byte rows make 12 bytes. The box is both input and output. Turned by 90 degrees the upward
// growth goes left, so left drops from 5 to 3 while top still rises to 9.
TEST(Embolden, OnePixelGrowsByTheOffsetRightAndUp) {
  const uint8_t pixel[4] = {0x80, 0, 0, 0};
  GGlyphBox box{5, 7, 32, 1, 1};
  std::unique_ptr<GDataBlock> block;
  // Height 100: offset 2.
  ASSERT_EQ(GBitmapFontManager::EmboldenGlyph(pixel, 1, 1, GAngle(0.0), 1, 1, 100, box, block), 12u);
  EXPECT_EQ(Bytes(*block), (std::vector<uint8_t>{0xE0, 0, 0, 0, 0xE0, 0, 0, 0, 0xE0, 0, 0, 0}));
  EXPECT_EQ(box, (GGlyphBox{5, 9, 32, 3, 3}));
  GGlyphBox turned{5, 7, 32, 1, 1};
  ASSERT_EQ(GBitmapFontManager::EmboldenGlyph(pixel, 1, 1, GAngle(90.0), 1, 1, 100, turned, block), 12u);
  EXPECT_EQ(turned.left, 3);
  EXPECT_EQ(turned.top, 9);
  EXPECT_EQ(turned.rows, 3);
  EXPECT_EQ(turned.width, 3);
  EXPECT_EQ(Bytes(*block), (std::vector<uint8_t>{0xE0, 0, 0, 0, 0xE0, 0, 0, 0, 0xE0, 0, 0, 0}));
}

// Height 20 gives the minimum offset of 1, so 32 pixels become 33. Rows are padded to 32-bit
// words, so each grows from 4 to 8 bytes, and two rows make 16.
TEST(Embolden, WideGlyphCrossesIntoANewRowWord) {
  std::vector<uint8_t> bits(4, 0xFF);  // 32 pixels of ink
  GGlyphBox box{0, 10, 32, 1, 32};
  std::unique_ptr<GDataBlock> block;
  ASSERT_EQ(GBitmapFontManager::EmboldenGlyph(bits.data(), 32, 1, GAngle(0.0), 1, 1, 20, box, block), 16u);
  EXPECT_EQ(box.rowBits, 64);
  EXPECT_EQ(box.width, 33) << "the width of the ink now in the bitmap";
  EXPECT_EQ(Bytes(*block), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0,
                                                 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0}));
}

// GoogleTest builds a new fixture for each test, so manager_ starts with an empty cache and the
// glyph counts below don't depend on test order.
class EngineGlyphs : public ::testing::Test {
 protected:
  void SetUp() override {
    font_.reset(EngCreateFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 40, 600));
    ASSERT_NE(font_, nullptr);
  }
  GGlyphBitmapRequest Request(uint16_t code, int32_t store, int32_t embolden = 0) const {
    GGlyphBitmapRequest request;
    request.font = font_.get();
    request.code = code;
    request.store = store;
    // At height 40 the bold offset is 40 * 0.03 = 1.2, truncated to 1, which is the growth the
    // emboldening test expects.
    request.height = 40;
    request.embolden = embolden;
    return request;
  }
  // Fetches the glyph straight from the engine, giving the cache test an expected value that
  // doesn't pass through manager_. Returns null unless exactly one glyph comes back.
  const GLYPHBITS* Engine(uint16_t code) const {
    HGLYPH glyph = EngGlyphOfChar(font_.get(), code);
    void* data = nullptr;
    if (FONTOBJ_cGetGlyphs(font_.get(), FO_GLYPHBITS, 1, &glyph, &data) != 1) return nullptr;
    return static_cast<GLYPHDATA*>(data)->gdfBits;
  }
  std::unique_ptr<FONTOBJ, FontCloser> font_;
  GBitmapFontManagerNT manager_;
};

TEST_F(EngineGlyphs, BitmapIsTheEnginesRowsPaddedAndHitsGiveAllFiveBoxValues) {
  const GLYPHBITS* bits = Engine('A');
  ASSERT_NE(bits, nullptr);
  GGlyphBox box;
  std::unique_ptr<GDataBlock> block;
  const uint32_t length = manager_.GlyphBitmap(Request('A', 1), box, block);
  // Rows are padded to 4 bytes here but only to whole bytes in the engine's bitmap: a glyph 35
  // pixels wide takes 8 bytes against 5. The two row starts therefore need separate strides.
  const auto pitch = static_cast<uint32_t>((bits->sizlBitmap.cx + 31) / 32 * 4);
  ASSERT_EQ(length, pitch * bits->sizlBitmap.cy);
  // The sign of y flips because the engine's origin counts downwards while the box's top counts
  // upwards.
  EXPECT_EQ(box, (GGlyphBox{static_cast<int16_t>(bits->ptlOrigin.x), static_cast<int16_t>(-bits->ptlOrigin.y),
                            static_cast<int16_t>(pitch * 8), static_cast<int16_t>(bits->sizlBitmap.cy),
                            static_cast<int16_t>(bits->sizlBitmap.cx)}));
  const uint32_t source = (bits->sizlBitmap.cx + 7) / 8;
  for (int32_t y = 0; y < bits->sizlBitmap.cy; ++y) {
    ASSERT_EQ(0, std::memcmp(block->Data() + y * pitch, bits->aj + y * source, source)) << y;
  }
  EXPECT_EQ(manager_.CachedGlyphCount(), 1u);
  // A hit, even without the font: the same bytes and all five values.
  GGlyphBox hit{9, 9, 9, 9, 9};
  std::unique_ptr<GDataBlock> cached;
  GGlyphBitmapRequest noFont = Request('A', 1);
  noFont.font = nullptr;
  EXPECT_EQ(manager_.GlyphBitmap(noFont, hit, cached), length);
  EXPECT_EQ(hit, box);
  EXPECT_EQ(Bytes(*cached), Bytes(*block));
  GGlyphBox metrics;
  EXPECT_EQ(manager_.GlyphMetrics(nullptr, 'A', metrics), 1);
  EXPECT_EQ(metrics, box);
}

TEST_F(EngineGlyphs, SecondStoreKeepsTheFirstBitmapAndCounts) {
  GGlyphBox box;
  std::unique_ptr<GDataBlock> first;
  manager_.GlyphBitmap(Request('g', 1), box, first);
  // The count rises with each store, even for a code already present, so it isn't the number of
  // distinct glyphs; lookup still returns the earliest entry.
  manager_.StoreGlyph('g', GDataBlock::CopyOf(reinterpret_cast<const uint8_t*>("xxxx"), 4), GGlyphBox{1, 1, 32, 1, 1});
  EXPECT_EQ(manager_.CachedGlyphCount(), 2u);
  std::unique_ptr<GDataBlock> again;
  GGlyphBox kept;
  ASSERT_EQ(manager_.FindGlyph('g', again, kept), 1);
  EXPECT_EQ(Bytes(*again), Bytes(*first));
  EXPECT_EQ(kept, box);
}

TEST_F(EngineGlyphs, EmboldenedGlyphGrowsByTheBoldOffset) {
  GGlyphBox plain;
  GGlyphBox bold;
  std::unique_ptr<GDataBlock> a;
  std::unique_ptr<GDataBlock> b;
  manager_.GlyphBitmap(Request('H', 0), plain, a);
  manager_.GlyphBitmap(Request('H', 0, 1), bold, b);
  EXPECT_EQ(manager_.CachedGlyphCount(), 0u) << "nothing stored without the flag";
  EXPECT_EQ(bold.width, plain.width + 1);
  EXPECT_EQ(bold.rows, plain.rows + 1);
  EXPECT_EQ(bold.left, plain.left);
  EXPECT_EQ(bold.top, plain.top + 1);
  // The division must come before the multiplication by 4, since it rounds the width up to whole
  // 32-bit words.
  EXPECT_EQ(b->Length(), static_cast<uint32_t>((bold.width + 31) / 32 * 4 * bold.rows));
}

// With neither a font nor a cached entry, the call still overwrites the caller's box with zeros
// and hands back an empty, non-null block, so callers can read its length without a null check.
TEST_F(EngineGlyphs, NoGlyphGivesAZeroBoxAndNothing) {
  GGlyphBox box{1, 2, 3, 4, 5};
  std::unique_ptr<GDataBlock> block;
  GGlyphBitmapRequest request = Request('A', 1);
  request.font = nullptr;
  EXPECT_EQ(manager_.GlyphBitmap(request, box, block), 0u);
  EXPECT_EQ(box, GGlyphBox{});
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->Length(), 0u);
  EXPECT_EQ(manager_.GlyphMetrics(nullptr, 'A', box), 0);
}
