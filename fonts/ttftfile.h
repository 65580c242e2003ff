// The shared TrueType reader and the handle through which everything uses it.
//
// One reader (GTTFontFileImp) exists per font face and is shared by every job
// that prints with it, so each table and glyph is fetched from its source
// once: whole tables go into the table cache, glyph data and renditions into
// the glyph cache. The concrete reader supplies only the raw access (table
// sizes and bytes, renditions, metrics); everything else is here, with every
// value read from the font checked against the bytes present (fonts are
// applications' data). The reader's content stamp grows whenever its caches
// or known values grow, so a saved handle can tell whether a pooled reader
// knows at least what it knew.
//
// Locking: each reader has its own lock, which the handle holds around every
// call; the reader's operations assume it is held. The pool's lock, when both
// are needed, is always taken first (the handle's release included), and a
// reader's lock is released before the reader is deleted.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/component.h"
#include "fonts/charmap.h"
#include "fonts/datablock.h"
#include "fonts/glyphcache.h"
#include "fonts/tablecache.h"

class GLock;
class GFontInfo;
class GTTFontPool;

// Opaque source of a reader's bytes, passed through every call: the kernel's
// engine font object, or a GTTFontSource for the file reader.
using GFontContext = void*;

// What LoadGlyph and GetGlyphRendition are asked for.
struct GGlyphRequest {
  GFontContext context = nullptr;
  int32_t cacheable = 1;
  uint16_t glyph = 0;
  uint16_t code = 0;
  int32_t value = 0;  // passed through to the rendition
  int32_t charset = 0;
  const GFontInfo* description = nullptr;
  int32_t wantRendition = 0;
  int32_t component = 0;  // set on the components of a composite glyph
};

// Stored but otherwise unused values of a reader.
struct GTTReservedGroup {
  int32_t a = 0;
  int16_t b = 0;
  int16_t c = 0;
  uint16_t d = 0;
  bool operator==(const GTTReservedGroup&) const = default;
};

class GTTFontFileImp : public MPersistentComponent {
  PRN_DECLARE_ABSTRACT_COMPONENT(MPersistentComponent, 860)

 public:
  static constexpr int32_t kVersion = 1;
  // Tables below this size are read once and kept whole.
  static constexpr uint32_t kWholeTableLimit = 250000;
  // Composite glyphs nest at most this deep.
  static constexpr int32_t kMaxComponentDepth = 16;
  static constexpr uint8_t kLocationFormatUnknown = 0xFF;

  explicit GTTFontFileImp(uint32_t key = 0);
  // Copies the stored fields; the copy has its own lock, no caches, no
  // references and no jobs.
  GTTFontFileImp(const GTTFontFileImp& other);
  GTTFontFileImp& operator=(const GTTFontFileImp&) = delete;
  ~GTTFontFileImp() override;

  RWClassID isA() const override { return kClassId; }

  // ---- the reader's virtual operations, in order ----
  // Merges other's caches into this reader's (creating them when absent) and
  // takes over its location format, reserved groups and known values.
  virtual void MergeFrom(GTTFontFileImp& other);
  // Underline and strike-out position and thickness; 0 (both set to 0)
  // without a context.
  virtual int32_t UnderlineMetrics(GFontContext context, int16_t& position, int16_t& thickness) = 0;
  virtual int32_t StrikeoutMetrics(GFontContext context, int16_t& position, int16_t& thickness) = 0;
  // Reads size bytes of the table into a new block; answers size, else 0.
  virtual uint32_t ReadWholeTable(GFontContext context, uint32_t tag, std::unique_ptr<GDataBlock>& block,
                                  uint32_t size) = 0;
  // Copies length bytes from offset; answers length, else 0.
  virtual uint32_t ReadTableBytes(GFontContext context, uint32_t tag, uint32_t offset, uint8_t* destination,
                                  uint32_t length) = 0;
  // The table's length; 0 when absent.
  virtual uint32_t TableSize(GFontContext context, uint32_t tag) = 0;
  // Whether reads may fill the table cache.
  virtual int32_t CachingAllowed() const = 0;
  // Builds a glyph's rendition; with cacheable set it also stores it.
  virtual uint32_t MakeGlyphRendition(GFontContext context, int32_t cacheable, uint16_t glyph, uint16_t code,
                                      std::unique_ptr<GDataBlock>& block, int32_t value, int32_t charset,
                                      const GFontInfo* description) = 0;
  // The byte size the rendition would need.
  virtual uint32_t EstimateGlyphRendition(GFontContext context, uint16_t glyph, int16_t value16, int32_t value32,
                                          const GFontInfo* description) = 0;
  // The glyph's 'glyf' bytes (an empty block for an empty glyph); answers the
  // length. No block on failure.
  virtual uint32_t GetGlyphData(GFontContext context, int32_t cacheable, uint16_t glyph,
                                std::unique_ptr<GDataBlock>& block);
  // The glyph's byte offset in 'glyf'; 0 on failure.
  virtual uint32_t GetGlyphOffset(GFontContext context, uint16_t glyph);
  virtual void SelectCmapSubtable(GFontBytes cmap, int32_t charset, GCmapSelection& selection);

  // ---- operations the handle calls with the lock held ----
  int32_t HasRequiredTables(GFontContext context);
  uint32_t ReadTablePart(GFontContext context, int32_t slot, uint32_t offset, int32_t cacheable,
                         uint8_t* destination, uint32_t length);
  uint32_t ReadTable(GFontContext context, int32_t slot, int32_t cacheable, std::unique_ptr<GDataBlock>& block);
  // The cached table's length, else the source's.
  uint32_t SlotTableSize(GFontContext context, int32_t slot);
  uint32_t GetGlyphRendition(const GGlyphRequest& request, std::unique_ptr<GDataBlock>& block);
  int32_t GetFontBoundingBox(GFontContext context, int16_t& xMin, int16_t& yMin, int16_t& xMax, int16_t& yMax);
  uint16_t CharToGlyph(GFontContext context, int32_t substitute, uint16_t code, int32_t charset);
  int32_t LoadGlyph(const GGlyphRequest& request);
  // Stores data and/or rendition of a glyph; answers the cache's count.
  uint32_t PutGlyph(uint16_t glyph, std::unique_ptr<GDataBlock> data, std::unique_ptr<GDataBlock> rendition);
  int32_t CachedGlyphData(uint16_t glyph, std::unique_ptr<GDataBlock>& block) const;
  int32_t CachedGlyphRendition(uint16_t glyph, std::unique_ptr<GDataBlock>& block) const;
  int32_t Preload(GFontContext context, int32_t charset);
  int32_t GlyphCount(GFontContext context, uint16_t& count);
  int32_t TypoDescender(GFontContext context, int16_t& descender);
  int32_t HorizontalMetrics(GFontContext context, uint16_t glyph, uint16_t& advance, int16_t& sideBearing);
  int32_t VerticalMetrics(GFontContext context, uint16_t glyph, uint16_t& advance, int16_t& sideBearing);

  // ---- lock, references and jobs ----
  // Fatal error 301/302 ("ttftfile") when the lock fails.
  void Lock();
  void Unlock();
  bool IsLocked() const { return locked_ != 0; }
  // Held by handles and the pool; changed under the reader's lock.
  int16_t References() const { return references_; }
  void SetReferences(int16_t references) { references_ = references; }
  // Job lists; changed under the reader's lock (and the pool's).
  bool AddSavingJob(uint32_t job);
  bool HasSavingJob(uint32_t job) const;
  bool RemoveSavingJob(uint32_t job);
  bool HasSavingJobs() const { return !savingJobs_.empty(); }
  bool AddLoadingJob(uint32_t job);
  bool RemoveLoadingJob(uint32_t job);
  bool HasLoadingJobs() const { return !loadingJobs_.empty(); }
  // Moves the job registrations of other into this reader.
  void TakeJobsFrom(GTTFontFileImp& other);

  uint32_t Key() const { return key_; }
  uint32_t Stamp() const { return stamp_; }
  void SetStamp(uint32_t stamp) { stamp_ = stamp; }
  uint8_t LocationFormat() const { return locationFormat_; }
  const GTTTableCache* TableCache() const { return tableCache_; }
  const GGlyphCache* GlyphCache() const { return glyphCache_; }
  GTTReservedGroup& ReservedGroup(int index) { return index == 0 ? reserved1_ : reserved2_; }

  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void saveGuts(RWvostream& stream) const override;
  void restoreGuts(RWvistream& stream) override;

 private:
  struct KnownValue {
    int32_t known = 0;
    uint16_t value = 0;
  };

  GTTTableCache& Tables();
  GGlyphCache& Glyphs();
  void StoreTable(int32_t slot, std::unique_ptr<GDataBlock> block);
  // Reads a 16-bit value of a table once and keeps it.
  bool KnownU16(GFontContext context, KnownValue& known, int32_t slot, uint32_t offset);
  bool ReadLocation(GFontContext context, uint16_t glyph, uint32_t& start, uint32_t& end);
  int32_t Metrics(GFontContext context, int32_t headSlot, int32_t dataSlot, KnownValue& count, uint16_t glyph,
                  uint16_t& advance, int16_t& sideBearing);
  int32_t LoadGlyphWalk(const GGlyphRequest& request, int32_t depth, std::vector<bool>& onWalk);

  GLock* lock_ = nullptr;
  int32_t locked_ = 0;
  uint32_t stamp_ = 0;
  uint32_t key_ = 0;
  std::vector<uint32_t> savingJobs_;
  std::vector<uint32_t> loadingJobs_;
  uint8_t locationFormat_ = kLocationFormatUnknown;
  GTTReservedGroup reserved1_;
  GTTReservedGroup reserved2_;
  KnownValue glyphCount_;
  KnownValue descender_;
  KnownValue horizontalCount_;
  KnownValue verticalCount_;
  int16_t references_ = 0;
  int32_t preloaded_ = 0;
  // Held with a component reference each, so that a failed restore disposes
  // of them exactly once.
  GTTTableCache* tableCache_ = nullptr;
  GGlyphCache* glyphCache_ = nullptr;
};

// The collectable handle on a reader. It holds one of the reader's references
// and takes the reader's lock around every call; a handle without a reader
// (restored where the pool had no suitable reader) answers 0 everywhere.
class GTTFontFile : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GTTFontFile, MPersistentComponent, 859)

 public:
  static constexpr int32_t kVersion = 1;
  // Key and stamp stored for a handle without a reader; they match no reader.
  static constexpr uint32_t kNoReader = 0xFFFFFFFF;

  GTTFontFile();
  // Adds one reference to the reader.
  GTTFontFile(GTTFontPool* pool, GTTFontFileImp* reader);
  GTTFontFile(const GTTFontFile& other);
  GTTFontFile& operator=(const GTTFontFile&) = delete;
  // Gives the reference back through the pool, which deletes the reader when
  // it was the last.
  ~GTTFontFile() override;

  GTTFontFileImp* Reader() const { return reader_; }
  GTTFontPool* Pool() const { return pool_; }

  int32_t HasRequiredTables(GFontContext context);
  int32_t UnderlineMetrics(GFontContext context, int16_t& position, int16_t& thickness);
  int32_t StrikeoutMetrics(GFontContext context, int16_t& position, int16_t& thickness);
  uint32_t ReadTablePart(GFontContext context, int32_t slot, uint32_t offset, int32_t cacheable,
                         uint8_t* destination, uint32_t length);
  uint32_t ReadTable(GFontContext context, int32_t slot, int32_t cacheable, std::unique_ptr<GDataBlock>& block);
  uint32_t TableSize(GFontContext context, int32_t slot);
  uint32_t GetGlyphRendition(const GGlyphRequest& request, std::unique_ptr<GDataBlock>& block);
  uint32_t EstimateGlyphRendition(GFontContext context, uint16_t glyph, int16_t value16, int32_t value32,
                                  const GFontInfo* description);
  uint32_t GetGlyphData(GFontContext context, int32_t cacheable, uint16_t glyph, std::unique_ptr<GDataBlock>& block);
  uint32_t GetGlyphOffset(GFontContext context, uint16_t glyph);
  int32_t GetFontBoundingBox(GFontContext context, int16_t& xMin, int16_t& yMin, int16_t& xMax, int16_t& yMax);
  uint16_t CharToGlyph(GFontContext context, int32_t substitute, uint16_t code, int32_t charset);
  int32_t LoadGlyph(const GGlyphRequest& request);
  uint32_t PutGlyph(uint16_t glyph, std::unique_ptr<GDataBlock> data, std::unique_ptr<GDataBlock> rendition);
  int32_t CachedGlyphData(uint16_t glyph, std::unique_ptr<GDataBlock>& block);
  int32_t CachedGlyphRendition(uint16_t glyph, std::unique_ptr<GDataBlock>& block);
  int32_t Preload(GFontContext context, int32_t charset);
  int32_t GlyphCount(GFontContext context, uint16_t& count);
  int32_t TypoDescender(GFontContext context, int16_t& descender);
  int32_t HorizontalMetrics(GFontContext context, uint16_t glyph, uint16_t& advance, int16_t& sideBearing);
  int32_t VerticalMetrics(GFontContext context, uint16_t glyph, uint16_t& advance, int16_t& sideBearing);
  // Registers the job as one whose font data file must carry this reader, and
  // has the pool hold the reader until then.
  int32_t RegisterJob(GFontContext context, uint32_t job);

  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void saveGuts(RWvostream& stream) const override;
  void restoreGuts(RWvistream& stream) override;

 private:
  void Drop();

  GTTFontFileImp* reader_ = nullptr;
  GTTFontPool* pool_ = nullptr;
};
