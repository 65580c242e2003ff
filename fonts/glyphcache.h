// The per-reader glyph cache: outline data and printer renditions of glyphs,
// indexed by 16-bit glyph index.
//
// The cache is a two-level table (256 pages of 256 entries, pages allocated on
// first use) so that lookups are two indexings and a font that uses a few
// hundred glyphs costs a few pages. Entries only grow: a node that already has
// data keeps it when the same glyph is stored again, and fills only what it
// lacks. A glyph whose data is empty (a space) is cached as present-but-empty,
// so it is served from the cache like any other glyph instead of being looked
// up again each time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/component.h"
#include "fonts/datablock.h"

class GGlyphCacheNode : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GGlyphCacheNode, MPersistentComponent, 870)

 public:
  static constexpr int32_t kVersion = 1;

  GGlyphCacheNode();
  // Takes the bytes of each block (either may be null: that part stays absent).
  GGlyphCacheNode(std::unique_ptr<GDataBlock> data, std::unique_ptr<GDataBlock> rendition);
  // The copy holds the component part only: no data, no rendition.
  GGlyphCacheNode(const GGlyphCacheNode& other);
  GGlyphCacheNode& operator=(const GGlyphCacheNode&) = delete;
  ~GGlyphCacheNode() override;

  // Takes from other what this node lacks (data, rendition); what it takes is
  // cleared in other.
  virtual void MergeFrom(GGlyphCacheNode& other);

  // A block borrowing the cached bytes (empty for present-but-empty data), or
  // null when the part is absent.
  std::unique_ptr<GDataBlock> CachedData() const;
  uint32_t DataLength() const { return dataLength_; }
  bool HasData() const { return hasData_; }
  std::unique_ptr<GDataBlock> CachedRendition() const;
  uint32_t RenditionLength() const { return renditionLength_; }
  bool HasRendition() const { return hasRendition_; }

  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void saveGuts(RWvostream& stream) const override;
  void restoreGuts(RWvistream& stream) override;

 private:
  std::unique_ptr<uint8_t[]> data_;
  uint32_t dataLength_ = 0;
  bool hasData_ = false;
  std::unique_ptr<uint8_t[]> rendition_;
  uint32_t renditionLength_ = 0;
  bool hasRendition_ = false;
};

class GGlyphCache : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GGlyphCache, MPersistentComponent, 869)

 public:
  static constexpr int32_t kVersion = 1;
  static constexpr uint32_t kPages = 256;
  static constexpr uint32_t kEntriesPerPage = 256;

  GGlyphCache();
  // The copy holds the component part only and starts with no pages.
  GGlyphCache(const GGlyphCache& other);
  GGlyphCache& operator=(const GGlyphCache&) = delete;
  ~GGlyphCache() override;

  // Moves every node that this cache lacks out of other; nodes present in both
  // stay where they are.
  virtual void MergeFrom(GGlyphCache& other);

  // Stores the node for a glyph, or merges it into the node already there (the
  // new node is then destroyed). The stored count grows by one either way.
  void Put(uint16_t glyph, std::unique_ptr<GGlyphCacheNode> node);
  // The glyph's node, or null.
  GGlyphCacheNode* Get(uint16_t glyph) const;
  // The number of store operations so far; it only grows.
  uint32_t Count() const override { return storedCount_; }

  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void saveGuts(RWvostream& stream) const override;
  void restoreGuts(RWvistream& stream) override;

 private:
  using Page = std::array<GGlyphCacheNode*, kEntriesPerPage>;
  Page& PageFor(uint32_t page);
  void DropAll();

  uint32_t storedCount_ = 0;
  std::array<std::unique_ptr<Page>, kPages> pages_;
};
