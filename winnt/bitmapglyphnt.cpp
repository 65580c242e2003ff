/*
 * Turns an engine glyph into a 1-bit bitmap with its box and remembers it per font. GlyphBitmap
 * asks the cache first, then the engine, repads the rows, optionally emboldens them, and stores a
 * clone if the request says so; GlyphMetrics follows the same order but never stores. Emboldening
 * works in two buffers of equal pitch: ShiftOr only adds ink, so a buffer must be cleared before
 * it is reused for a moved picture. The cache is created by the first store or by a restore, so
 * the methods that read it accept its absence.
 */
#include "winnt/bitmapglyphnt.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/classlib/rwobjectio.h"
#include "platform/engine/engobj.h"
#include "platform/engine/floatobj.h"

PRN_REGISTER_CLASS(GBitmapGlyphCacheNode);
PRN_REGISTER_CLASS(GBitmapFontManagerNT);

namespace {

// Bytes per row, padded to 32 bits: 32 pixels take 4 bytes, 33 take 8.
uint32_t PitchOf(int32_t width) { return (static_cast<uint32_t>(width) + 31) / 32 * 4; }

GGlyphBox BoxOf(const GLYPHBITS& bits) {
  GGlyphBox box;
  box.left = static_cast<int16_t>(bits.ptlOrigin.x);
  // The engine's y grows downwards while the box counts upwards from the baseline, hence the sign
  // change.
  box.top = static_cast<int16_t>(-bits.ptlOrigin.y);
  box.rowBits = static_cast<int16_t>(PitchOf(bits.sizlBitmap.cx) * 8);
  box.rows = static_cast<int16_t>(bits.sizlBitmap.cy);
  box.width = static_cast<int16_t>(bits.sizlBitmap.cx);
  return box;
}

// Answers null for a missing font, glyph 0 or a size the box cannot hold. The bits remain the
// engine's, so GlyphBitmap copies them.
const GLYPHBITS* EngineBits(FONTOBJ* font, uint16_t code) {
  if (font == nullptr) return nullptr;
  HGLYPH glyph = EngGlyphOfChar(font, code);
  void* data = nullptr;
  if (glyph == 0 || FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &glyph, &data) != 1 || data == nullptr) return nullptr;
  const GLYPHBITS* bits = static_cast<GLYPHDATA*>(data)->gdfBits;
  // 0x7FE0 (32736) is the widest row whose padded bit count still fits in 16 signed bits: 32737
  // pixels would pad to 32768.
  if (bits == nullptr || bits->sizlBitmap.cx < 0 || bits->sizlBitmap.cy < 0 || bits->sizlBitmap.cx > 0x7FE0 ||
      bits->sizlBitmap.cy > 0x7FFF) {
    return nullptr;
  }
  return bits;
}

// Step k of n towards s, rounded half away from zero.
int32_t Step(int32_t k, int32_t s, int32_t n) { return (2 * k * s + (s >= 0 ? n : -n)) / (2 * n); }

int32_t Truncated(double value) {
  FLOATOBJ f;
  FLOATOBJ_SetDouble(&f, value);
  return FLOATOBJ_GetLong(&f);
}

}  // namespace

// ---- cache node ----------------------------------------------------------------------------

bool GBitmapGlyphCacheNode::IsDeepEqual(const MPersistentComponent* other) const {
  const auto* that = dynamic_cast<const GBitmapGlyphCacheNode*>(other);
  return that != nullptr && GGlyphCacheNode::IsDeepEqual(other) && box_ == that->box_;
}

void GBitmapGlyphCacheNode::saveGuts(RWvostream& stream) const {
  GGlyphCacheNode::saveGuts(stream);
  stream << kVersion << box_.left << box_.top << box_.rowBits << box_.rows << box_.width;
}

// Reads into a local box, so a stream that fails midway leaves the node's box as it was. A version
// 1 record has no width, which then stays 0.
void GBitmapGlyphCacheNode::restoreGuts(RWvistream& stream) {
  GGlyphCacheNode::restoreGuts(stream);
  if (stream.fail()) return;
  int32_t version = 0;
  stream >> version;
  if (version < 1) return;
  GGlyphBox box;
  stream >> box.left >> box.top >> box.rowBits >> box.rows;
  if (version >= 2) stream >> box.width;
  if (!stream.fail()) box_ = box;
}

// ---- manager -------------------------------------------------------------------------------

GBitmapFontManager::~GBitmapFontManager() = default;

bool GBitmapFontManager::IsDeepEqual(const MPersistentComponent* other) const {
  const auto* that = dynamic_cast<const GBitmapFontManager*>(other);
  // Both objects must be of the same class, not merely share this base.
  if (that == nullptr || that->isA() != isA() || !MPersistentComponent::IsDeepEqual(other)) return false;
  if (Cache() == nullptr || that->Cache() == nullptr) return Cache() == nullptr && that->Cache() == nullptr;
  return Cache()->IsDeepEqual(that->Cache());
}

uint32_t GBitmapFontManager::binaryStoreSize() const {
  // The 4 bytes are the version that saveGuts writes ahead of the cache.
  return MPersistentComponent::binaryStoreSize() + 4 + RWRecursiveStoreSize(Cache());
}

void GBitmapFontManager::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << kVersion;
  RWWriteObject(stream, Cache());
}

void GBitmapFontManager::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail()) return;
  int32_t version = 0;
  stream >> version;
  // A version other than 1 leaves the cache untouched and the rest of the record unread.
  if (stream.fail() || version != 1) return;
  GGlyphCache* cache = RWReadObjectAs<GGlyphCache>(stream);
  if (stream.fail()) return;
  cache_ = cache;
}

void GBitmapFontManager::StoreGlyph(uint16_t code, std::unique_ptr<GDataBlock> block, const GGlyphBox& box) {
  if (Cache() == nullptr) cache_ = new GGlyphCache;
  Cache()->Put(code, std::make_unique<GBitmapGlyphCacheNode>(std::move(block), box));
}

// On a miss neither block nor box is changed. A node without bitmap data counts as a miss here,
// though FindGlyphBox still answers its box.
int32_t GBitmapFontManager::FindGlyph(uint16_t code, std::unique_ptr<GDataBlock>& block, GGlyphBox& box) const {
  const auto* node = Cache() != nullptr ? dynamic_cast<const GBitmapGlyphCacheNode*>(Cache()->Get(code)) : nullptr;
  if (node == nullptr || !node->HasData()) return 0;
  block = node->CachedData();
  box = node->Box();
  return 1;
}

int32_t GBitmapFontManager::FindGlyphBox(uint16_t code, GGlyphBox& box) const {
  const auto* node = Cache() != nullptr ? dynamic_cast<const GBitmapGlyphCacheNode*>(Cache()->Get(code)) : nullptr;
  if (node == nullptr) return 0;
  box = node->Box();
  return 1;
}

int32_t GBitmapFontManager::PreloadGlyph(const GGlyphBitmapRequest& request) {
  GGlyphBitmapRequest stored = request;
  // The caller's request is const, so the store flag is set on a copy; GlyphBitmap then fills the
  // cache and its direct results are dropped.
  stored.store = 1;
  GGlyphBox box;
  std::unique_ptr<GDataBlock> block;
  GlyphBitmap(stored, box, block);
  return 1;
}

void GBitmapFontManager::ShiftOr(const uint8_t* source, uint8_t* destination, uint32_t pitch, uint32_t rows,
                                 int32_t dy, int32_t dx) {
  if (pitch == 0 || rows == 0) return;
  // Destination row r takes source row r + moved, so a positive dy lifts the picture. Distances
  // are reduced modulo the row count: 5 rows in a 4-row bitmap move by 1.
  const auto moved = static_cast<int64_t>(static_cast<uint32_t>(std::abs(dy)) % rows) * (dy < 0 ? -1 : 1);
  // The shift splits into whole bytes and leftover bits. For dx = 10 that is 1 and 2, so out[i]
  // gets in[i-1] >> 2 joined with in[i-2] << 6.
  const uint32_t bytes = (static_cast<uint32_t>(std::abs(dx)) / 8) % pitch;
  const uint32_t bits = static_cast<uint32_t>(std::abs(dx)) % 8;
  for (int64_t r = 0; r < rows; ++r) {
    const int64_t from = r + moved;
    // Ink pushed past an edge is dropped, not wrapped, and the bounds tests on the byte index do
    // the same within a row.
    if (from < 0 || from >= rows) continue;
    const uint8_t* in = source + from * pitch;
    uint8_t* out = destination + r * pitch;
    for (int64_t i = 0; i < pitch; ++i) {
      uint32_t value = 0;
      if (dx >= 0) {
        const int64_t at = i - bytes;
        if (at >= 0) value |= in[at] >> bits;
        if (bits != 0 && at - 1 >= 0) value |= static_cast<uint32_t>(in[at - 1]) << (8 - bits);
      } else {
        const int64_t at = i + bytes;
        if (at < pitch) value |= static_cast<uint32_t>(in[at]) << bits;
        if (bits != 0 && at + 1 < pitch) value |= in[at + 1] >> (8 - bits);
      }
      out[i] |= static_cast<uint8_t>(value);
    }
  }
}

// ORs the source and n moved copies into destination, along the line from (0,0) to (sx,sy), with n
// the longer of the two distances. For (3,1) the copies land at (1,0), (2,1) and (3,1).
int32_t GBitmapFontManager::Smear(uint8_t* source, uint8_t* destination, uint32_t pitch, uint32_t rows,
                                  int32_t sx, int32_t sy, int32_t flag) {
  ShiftOr(source, destination, pitch, rows, 0, 0);
  const int32_t n = std::max(std::abs(sx), std::abs(sy));
  if (n == 0) return 0;
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t stepX = Step(k, sx, n);
    const int32_t stepY = Step(k, sy, n);
    // A first step of one pixel both ways touches the original only at corners. One extra copy to
    // the right closes those gaps and is folded back into source, so later copies are thicker too;
    // source is therefore modified. The returned flag keeps the second smear from widening again.
    if (flag == 0 && std::abs(stepX) == 1 && std::abs(stepY) == 1) {
      ShiftOr(source, destination, pitch, rows, 0, 1);
      ShiftOr(destination, source, pitch, rows, 0, 0);
      flag = 1;
    }
    ShiftOr(source, destination, pitch, rows, stepY, stepX);
  }
  return flag;
}

void GBitmapFontManager::BoldOffset(int32_t height, int32_t& dx, int32_t& dy) {
  FLOATOBJ f;
  // The single-precision 0.03, slightly below 0.03: a height of 100 gives 2.
  FLOATOBJ_SetFloat(&f, std::bit_cast<FLOATL>(0.03f));
  FLOATOBJ h;
  FLOATOBJ_SetLong(&h, height);
  FLOATOBJ_Mul(&f, &h);
  int32_t d = FLOATOBJ_GetLong(&f);
  // Small fonts still get one pixel: a height of 20 gives 0.6, which truncates to 0.
  if (d == 0) d = 1;
  dx = dy = d;
}

// Fills o with two moves, x right and y up: o[0], o[1] along the baseline and o[2], o[3] across
// it. The four right angles ignore the scales.
void GBitmapFontManager::TurnOffsets(const GAngle& escapement, double sx, double sy, int32_t dx, int32_t dy,
                                     int32_t o[4]) {
  const double degrees = escapement.Degrees();
  if (degrees == 0) {
    o[0] = dx, o[1] = 0, o[2] = 0, o[3] = dy;
  } else if (degrees == 90) {
    o[0] = 0, o[1] = dx, o[2] = -dy, o[3] = 0;
  } else if (degrees == 180) {
    o[0] = -dx, o[1] = 0, o[2] = 0, o[3] = -dy;
  } else if (degrees == 270) {
    o[0] = 0, o[1] = -dx, o[2] = dy, o[3] = 0;
  } else {
    const double s = escapement.Sin();
    const double c = escapement.Cos();
    // At 45 degrees with unit scales and offsets of 10, the products of 7.07 truncate to 7, 7, -7
    // and 7.
    o[0] = Truncated(dx * sx * c);
    o[1] = Truncated(dx * sx * s);
    o[2] = -Truncated(dy * sy * s);
    o[3] = Truncated(dy * sy * c);
  }
}

uint32_t GBitmapFontManager::EmboldenGlyph(const uint8_t* bits, int32_t width, int32_t height,
                                           const GAngle& escapement, double sx, double sy, int32_t fontHeight,
                                           GGlyphBox& box, std::unique_ptr<GDataBlock>& block) {
  int32_t dx = 0;
  int32_t dy = 0;
  BoldOffset(fontHeight, dx, dy);
  int32_t o[4];
  TurnOffsets(escapement, sx, sy, dx, dy, o);
  const int64_t grownWidth = int64_t{width} + std::abs(o[0]) + std::abs(o[2]);
  const int64_t grownHeight = int64_t{height} + std::abs(o[1]) + std::abs(o[3]);
  // The grown size must still fit the 16-bit box. Returning here leaves box and block untouched,
  // so the caller keeps the plain glyph.
  if (grownWidth > 0x7FE0 || grownHeight > 0x7FFF) return 0;
  const uint32_t pitch = PitchOf(static_cast<int32_t>(grownWidth));
  const auto rows = static_cast<uint32_t>(grownHeight);
  const uint64_t size = uint64_t{pitch} * rows;
  // Allocated before the raw destination buffer, so a throw here leaks nothing.
  std::vector<uint8_t> scratch(size, 0);
  auto* destination = new (std::nothrow) uint8_t[size]();
  if (destination == nullptr) return 0;
  // Scratch: the blank rows the glyph grows into, then the source rows.
  const uint32_t sourcePitch = PitchOf(width);
  const uint32_t blank = static_cast<uint32_t>(std::abs(o[1]) + std::abs(o[3]));
  for (int32_t y = 0; y < height; ++y) {
    // The two pitches may differ: a 32-pixel row of 4 bytes that grows to 33 pixels needs 8.
    std::memcpy(scratch.data() + (blank + y) * uint64_t{pitch}, bits + y * uint64_t{sourcePitch}, sourcePitch);
  }
  // Total growth to the left (m), down (f) and up (e). At 90 degrees with offsets of 2 the moves
  // are (0,2) and (-2,0), giving m = 2, f = 0, e = 2.
  int32_t m = 0, f = 0, e = 0;
  for (int32_t v : {o[0], o[2]}) m += v < 0 ? -v : 0;
  for (int32_t v : {o[1], o[3]}) (v < 0 ? f : e) += v < 0 ? -v : v;
  if (m != 0 || f != 0) {
    // The glyph sits at the bottom left, with room above and to the right only. Leftward or
    // downward growth needs it moved right by m and up by f first.
    ShiftOr(scratch.data(), destination, pitch, rows, f, m);
    // Without this the unmoved glyph would remain beside the moved one.
    std::fill(scratch.begin(), scratch.end(), 0);
    ShiftOr(destination, scratch.data(), pitch, rows, 0, 0);
    std::fill(destination, destination + size, 0);
  }
  if (m != 0 || e != 0) {
    // The origin stays put while the bitmap's corner moves out by m pixels and up by e rows.
    box.left = static_cast<int16_t>(box.left - m);
    box.top = static_cast<int16_t>(box.top + e);
  }
  const int32_t flag = Smear(scratch.data(), destination, pitch, rows, o[0], o[1], 0);
  // The second smear must start from the ink the first one made, so that is copied back into
  // scratch.
  ShiftOr(destination, scratch.data(), pitch, rows, 0, 0);
  Smear(scratch.data(), destination, pitch, rows, o[2], o[3], flag);
  box.rowBits = static_cast<int16_t>(pitch * 8);
  box.rows = static_cast<int16_t>(rows);
  // The bitmap now holds ink this wide; a reader of the width must see all of it.
  box.width = static_cast<int16_t>(grownWidth);
  block = std::make_unique<GDataBlock>(destination, static_cast<uint32_t>(size), true);
  return static_cast<uint32_t>(size);
}

// ---- engine manager ------------------------------------------------------------------------

int32_t GBitmapFontManagerNT::GlyphMetrics(FONTOBJ* font, uint16_t code, GGlyphBox& box) {
  // A cached box wins, so an emboldened glyph reports its grown size; the engine's box is the
  // plain one.
  if (FindGlyphBox(code, box)) return 1;
  box = GGlyphBox{};
  const GLYPHBITS* bits = EngineBits(font, code);
  if (bits == nullptr) return 0;
  box = BoxOf(*bits);
  return 1;
}

uint32_t GBitmapFontManagerNT::GlyphBitmap(const GGlyphBitmapRequest& request, GGlyphBox& box,
                                           std::unique_ptr<GDataBlock>& block) {
  // Lookup is by code alone. On a hit the request's font is not used and may be null.
  if (FindGlyph(request.code, block, box)) return block->Length();
  box = GGlyphBox{};
  // From here each early return leaves a zero box and an empty block.
  block = GDataBlock::Empty();
  const GLYPHBITS* bits = EngineBits(request.font, request.code);
  if (bits == nullptr) return 0;
  const int32_t width = bits->sizlBitmap.cx;
  const int32_t height = bits->sizlBitmap.cy;
  const uint32_t pitch = PitchOf(width);
  const uint64_t size = uint64_t{pitch} * static_cast<uint32_t>(height);
  auto* rows = new (std::nothrow) uint8_t[size == 0 ? 1 : size]();
  if (rows == nullptr) return 0;
  // The engine packs rows to whole bytes, the result to 32 bits: 33 pixels are 5 bytes there and 8
  // here, the rest staying zero.
  const uint32_t source = (static_cast<uint32_t>(width) + 7) / 8;
  for (int32_t y = 0; y < height; ++y) std::memcpy(rows + y * uint64_t{pitch}, bits->aj + y * uint64_t{source}, source);
  GGlyphBox made = BoxOf(*bits);
  std::unique_ptr<GDataBlock> result(new (std::nothrow) GDataBlock(rows, static_cast<uint32_t>(size), true));
  if (result == nullptr) {
    delete[] rows;  // the block that would own them could not be made
    return 0;
  }
  // A blank glyph has nothing to thicken. If emboldening answers 0, the plain bitmap and its box
  // go out instead.
  if (request.embolden && size != 0) {
    std::unique_ptr<GDataBlock> bold;
    if (EmboldenGlyph(rows, width, height, request.escapement, request.xScale, request.yScale, request.height, made,
                      bold) != 0) {
      result = std::move(bold);
    }
  }
  box = made;
  // The cache gets its own clone, since the caller takes over the other block.
  if (request.store) StoreGlyph(request.code, result->Clone(), box);
  block = std::move(result);
  return block->Length();
}
