// Glyph bitmaps for fonts sent as bitmaps: the engine renders each glyph
// once, the per-font cache keeps it (with its whole box, the pixel width
// included, so a hit answers exactly what a miss did), and simulated bold
// smears the ink along and across the baseline.
//
// A glyph box is five 16-bit values: left of the top-left pixel from the
// origin, top row's height above the baseline, row width in bits (a multiple
// of 32), rows, and width in pixels. Bitmaps are 1 bit per pixel, most
// significant bit first, rows top-down padded to 32 bits.
#pragma once

#include <cstdint>
#include <memory>

#include "core/component.h"
#include "fonts/angle.h"
#include "fonts/glyphcache.h"

struct FONTOBJ;

struct GGlyphBox {
  int16_t left = 0;
  int16_t top = 0;
  int16_t rowBits = 0;
  int16_t rows = 0;
  int16_t width = 0;
  bool operator==(const GGlyphBox&) const = default;
};

class GBitmapGlyphCacheNode : public GGlyphCacheNode {
  PRN_DECLARE_COMPONENT(GBitmapGlyphCacheNode, GGlyphCacheNode, 871)

 public:
  // Version 2 adds the width in pixels.
  static constexpr int32_t kVersion = 2;

  GBitmapGlyphCacheNode() = default;
  GBitmapGlyphCacheNode(std::unique_ptr<GDataBlock> bitmap, const GGlyphBox& box)
      : GGlyphCacheNode(std::move(bitmap), nullptr), box_(box) {}
  GBitmapGlyphCacheNode(const GBitmapGlyphCacheNode& other) : GGlyphCacheNode(other), box_(other.box_) {}

  const GGlyphBox& Box() const { return box_; }

  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint32_t binaryStoreSize() const override { return GGlyphCacheNode::binaryStoreSize() + 14; }
  using GGlyphCacheNode::restoreGuts;
  using GGlyphCacheNode::saveGuts;
  void saveGuts(RWvostream& stream) const override;
  void restoreGuts(RWvistream& stream) override;

 private:
  GGlyphBox box_;
};

// What a glyph bitmap is asked with.
struct GGlyphBitmapRequest {
  FONTOBJ* font = nullptr;
  uint16_t code = 0;
  int32_t store = 0;
  GAngle escapement;
  int32_t height = 0;  // the font's height in pixels
  double xScale = 1;
  double yScale = 1;
  int32_t embolden = 0;
};

// The glyph-bitmap manager of one bitmap font body. It is stored with the
// body, cache included, so a font kept in a spooled page still has the glyphs
// it recorded when the engine font is long gone.
class GBitmapFontManager : public MPersistentComponent {
  PRN_DECLARE_ABSTRACT_COMPONENT(MPersistentComponent, 863)

 public:
  static constexpr int32_t kVersion = 1;

  GBitmapFontManager() = default;
  GBitmapFontManager& operator=(const GBitmapFontManager&) = delete;
  ~GBitmapFontManager() override;

  // The bitmap's byte length with its box, or 0 (zero box, empty block).
  virtual uint32_t GlyphBitmap(const GGlyphBitmapRequest& request, GGlyphBox& box,
                               std::unique_ptr<GDataBlock>& block) = 0;
  // 1 when the box was filled.
  virtual int32_t GlyphMetrics(FONTOBJ* font, uint16_t code, GGlyphBox& box) = 0;

  // ORs source into destination moved dx pixels right and dy rows up.
  static void ShiftOr(const uint8_t* source, uint8_t* destination, uint32_t pitch, uint32_t rows, int32_t dy,
                      int32_t dx);
  static int32_t Smear(uint8_t* source, uint8_t* destination, uint32_t pitch, uint32_t rows, int32_t sx,
                       int32_t sy, int32_t flag);
  static void BoldOffset(int32_t height, int32_t& dx, int32_t& dy);
  static void TurnOffsets(const GAngle& escapement, double sx, double sy, int32_t dx, int32_t dy, int32_t offsets[4]);
  // Emboldens a w x h bitmap; replaces the box (width in pixels: the
  // emboldened width, which is what the bitmap now holds) and the block.
  static uint32_t EmboldenGlyph(const uint8_t* bits, int32_t width, int32_t height, const GAngle& escapement,
                                double sx, double sy, int32_t fontHeight, GGlyphBox& box,
                                std::unique_ptr<GDataBlock>& block);

  uint32_t CachedGlyphCount() const { return Cache() != nullptr ? Cache()->Count() : 0; }
  int32_t PreloadGlyph(const GGlyphBitmapRequest& request);
  void StoreGlyph(uint16_t code, std::unique_ptr<GDataBlock> block, const GGlyphBox& box);
  int32_t FindGlyph(uint16_t code, std::unique_ptr<GDataBlock>& block, GGlyphBox& box) const;
  int32_t FindGlyphBox(uint16_t code, GGlyphBox& box) const;

  // Both without a cache, or both with deeply equal caches.
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  // The base part, the version, then the cache as an object reference.
  void saveGuts(RWvostream& stream) const override;
  void restoreGuts(RWvistream& stream) override;

 protected:
  // A copy starts without a cache.
  GBitmapFontManager(const GBitmapFontManager& other) : MPersistentComponent(other) {}

 private:
  GGlyphCache* Cache() const { return static_cast<GGlyphCache*>(cache_.Get()); }

  GCountedRef cache_;  // a counted hold: a restored cache is the reader's until held
};

class GBitmapFontManagerNT : public GBitmapFontManager {
  PRN_DECLARE_COMPONENT(GBitmapFontManagerNT, GBitmapFontManager, 865)

 public:
  GBitmapFontManagerNT() = default;
  GBitmapFontManagerNT(const GBitmapFontManagerNT& other) : GBitmapFontManager(other) {}

  uint32_t GlyphBitmap(const GGlyphBitmapRequest& request, GGlyphBox& box,
                       std::unique_ptr<GDataBlock>& block) override;
  int32_t GlyphMetrics(FONTOBJ* font, uint16_t code, GGlyphBox& box) override;
};
