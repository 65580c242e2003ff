#include "fonts/ttftfile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "core/fatalerr.h"
#include "core/osfactry.h"
#include "fonts/fontlock.h"
#include "fonts/ttflpool.h"
#include "fonts/unicode.h"

PRN_REGISTER_CLASS(GTTFontFile);

namespace {

constexpr std::array<const char*, 10> kRequiredTables = {"cmap", "glyf", "head", "hhea", "hmtx",
                                                          "loca", "maxp", "name", "post", "OS/2"};
constexpr std::array<int32_t, 14> kPreloadSlots = {kSlotCmap, kSlotMaxp, kSlotMort, kSlotName, kSlotOS2,
                                                   kSlotCvt,  kSlotHead, kSlotFpgm, kSlotHhea, kSlotHmtx,
                                                   kSlotVhea, kSlotVmtx, kSlotGSUB, kSlotPrep};

// Composite glyph flags.
constexpr uint16_t kArgsAreWords = 0x0001;
constexpr uint16_t kHaveScale = 0x0008;
constexpr uint16_t kMoreComponents = 0x0020;
constexpr uint16_t kHaveXYScale = 0x0040;
constexpr uint16_t kHaveTwoByTwo = 0x0080;

// Offsets inside tables.
constexpr uint32_t kHeadBoundingBox = 36;
constexpr uint32_t kHeadLocationFormat = 50;
constexpr uint32_t kMaxpGlyphCount = 4;
constexpr uint32_t kOS2TypoDescender = 70;
constexpr uint32_t kOS2FirstChar = 64;
constexpr uint32_t kOS2LastChar = 66;
constexpr uint32_t kMetricsCount = 34;  // in 'hhea' and 'vhea'

uint32_t Tag(const char* name) { return LoadU32(reinterpret_cast<const uint8_t*>(name)); }

// Holds a reader's lock for a scope.
class ReaderLock {
 public:
  explicit ReaderLock(GTTFontFileImp* reader) : reader_(reader) {
    if (reader_ != nullptr) reader_->Lock();
  }
  ~ReaderLock() {
    if (reader_ != nullptr) reader_->Unlock();
  }
  ReaderLock(const ReaderLock&) = delete;
  ReaderLock& operator=(const ReaderLock&) = delete;

 private:
  GTTFontFileImp* reader_;
};

GFontBytes BytesOf(const std::unique_ptr<GDataBlock>& block) {
  return block ? GFontBytes(block->Data(), block->Length()) : GFontBytes();
}

}  // namespace

// ---- GTTFontFileImp: life --------------------------------------------------------------

GTTFontFileImp::GTTFontFileImp(uint32_t key) : lock_(NewFontLock()), key_(key) {}

GTTFontFileImp::GTTFontFileImp(const GTTFontFileImp& other)
    : MPersistentComponent(other),
      lock_(NewFontLock()),
      stamp_(other.stamp_),
      key_(other.key_),
      locationFormat_(other.locationFormat_),
      reserved1_(other.reserved1_),
      reserved2_(other.reserved2_),
      glyphCount_(other.glyphCount_),
      descender_(other.descender_),
      horizontalCount_(other.horizontalCount_),
      verticalCount_(other.verticalCount_) {}

GTTFontFileImp::~GTTFontFileImp() {
  ReleaseReference(tableCache_);
  ReleaseReference(glyphCache_);
  delete lock_;
}

void GTTFontFileImp::Lock() {
  if (lock_->Acquire() != 0) {
    FatalError(2, kErrorLockFailed, "ttftfile", 1837, "");
    return;
  }
  locked_ = 1;
}

void GTTFontFileImp::Unlock() {
  locked_ = 0;
  if (lock_->Release() == -2) FatalError(2, kErrorUnlockFailed, "ttftfile", 1806, "");
}

GTTTableCache& GTTFontFileImp::Tables() {
  if (tableCache_ == nullptr) {
    tableCache_ = new GTTTableCache;
    AddReference(tableCache_);
  }
  return *tableCache_;
}

GGlyphCache& GTTFontFileImp::Glyphs() {
  if (glyphCache_ == nullptr) {
    glyphCache_ = new GGlyphCache;
    AddReference(glyphCache_);
  }
  return *glyphCache_;
}

void GTTFontFileImp::StoreTable(int32_t slot, std::unique_ptr<GDataBlock> block) {
  GTTTableCache& tables = Tables();
  uint32_t before = tables.StoredCount();
  tables.Put(slot, std::move(block));
  if (tables.StoredCount() != before) ++stamp_;
}

// ---- jobs ------------------------------------------------------------------------------

namespace {
bool AddOnce(std::vector<uint32_t>& list, uint32_t job) {
  if (std::find(list.begin(), list.end(), job) != list.end()) return false;
  list.push_back(job);
  return true;
}
bool RemoveFrom(std::vector<uint32_t>& list, uint32_t job) {
  auto it = std::find(list.begin(), list.end(), job);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}
}  // namespace

bool GTTFontFileImp::AddSavingJob(uint32_t job) { return AddOnce(savingJobs_, job); }
bool GTTFontFileImp::HasSavingJob(uint32_t job) const {
  return std::find(savingJobs_.begin(), savingJobs_.end(), job) != savingJobs_.end();
}
bool GTTFontFileImp::RemoveSavingJob(uint32_t job) { return RemoveFrom(savingJobs_, job); }
bool GTTFontFileImp::AddLoadingJob(uint32_t job) { return AddOnce(loadingJobs_, job); }
bool GTTFontFileImp::RemoveLoadingJob(uint32_t job) { return RemoveFrom(loadingJobs_, job); }

void GTTFontFileImp::TakeJobsFrom(GTTFontFileImp& other) {
  for (uint32_t job : other.savingJobs_) AddOnce(savingJobs_, job);
  for (uint32_t job : other.loadingJobs_) AddOnce(loadingJobs_, job);
  other.savingJobs_.clear();
  other.loadingJobs_.clear();
}

// ---- merging ---------------------------------------------------------------------------

void GTTFontFileImp::MergeFrom(GTTFontFileImp& other) {
  if (&other == this) return;
  if (other.tableCache_ != nullptr) Tables().MergeFrom(*other.tableCache_);
  if (other.glyphCache_ != nullptr) Glyphs().MergeFrom(*other.glyphCache_);
  locationFormat_ = other.locationFormat_;
  reserved1_ = other.reserved1_;
  reserved2_ = other.reserved2_;
  glyphCount_ = other.glyphCount_;
  descender_ = other.descender_;
  horizontalCount_ = other.horizontalCount_;
  verticalCount_ = other.verticalCount_;
}

// ---- tables ----------------------------------------------------------------------------

int32_t GTTFontFileImp::HasRequiredTables(GFontContext context) {
  for (const char* name : kRequiredTables) {
    if (TableSize(context, Tag(name)) == 0) return 0;
  }
  return 1;
}

uint32_t GTTFontFileImp::ReadTablePart(GFontContext context, int32_t slot, uint32_t offset, int32_t cacheable,
                                       uint8_t* destination, uint32_t length) {
  uint32_t tag = TableSlotTag(slot);
  if (tag == 0 || destination == nullptr || length == 0) return 0;
  uint64_t end = uint64_t{offset} + length;
  bool cachedEmpty = false;
  if (tableCache_ != nullptr && tableCache_->Has(slot)) {
    uint32_t cached = tableCache_->CachedLength(slot);
    cachedEmpty = cached == 0;
    if (end <= cached) {
      std::memcpy(destination, tableCache_->CachedBytes(slot) + offset, length);
      return length;
    }
    // A cached table is the whole table: a range beyond it is beyond the font's.
    if (cached != 0) return 0;
  }
  if (cacheable && CachingAllowed()) {
    uint32_t size = TableSize(context, tag);
    if (size == 0) {
      // Known to be missing already: storing it again would only grow the stamp.
      if (!cachedEmpty) StoreTable(slot, GDataBlock::Empty());
      return 0;
    }
    if (end > size) return 0;
    if (size < kWholeTableLimit) {
      std::unique_ptr<GDataBlock> block;
      if (ReadWholeTable(context, tag, block, size) < size || !block || block->Length() < size) return 0;
      std::memcpy(destination, block->Data() + offset, length);
      StoreTable(slot, std::move(block));
      return length;
    }
  }
  return ReadTableBytes(context, tag, offset, destination, length) == length ? length : 0;
}

uint32_t GTTFontFileImp::ReadTable(GFontContext context, int32_t slot, int32_t cacheable,
                                   std::unique_ptr<GDataBlock>& block) {
  block.reset();
  uint32_t tag = TableSlotTag(slot);
  if (tag == 0) return 0;
  if (tableCache_ != nullptr && tableCache_->Has(slot)) {
    uint32_t cached = tableCache_->CachedLength(slot);
    if (cached != 0) block = tableCache_->Get(slot);
    return cached;
  }
  uint32_t size = TableSize(context, tag);
  bool caching = cacheable && CachingAllowed();
  if (size > 0) {
    std::unique_ptr<GDataBlock> read;
    if (ReadWholeTable(context, tag, read, size) != size || !read || read->Length() != size) return 0;
    if (caching && size < kWholeTableLimit) {
      // The cache keeps its own bytes; the caller borrows them.
      StoreTable(slot, GDataBlock::CopyOf(read->Data(), size));
      if (tableCache_->CachedLength(slot) == size) {
        block = tableCache_->Get(slot);
        return size;
      }
    }
    block = std::move(read);
    return size;
  }
  if (caching) {
    block = GDataBlock::Empty();
    StoreTable(slot, GDataBlock::Empty());
  }
  return 0;
}

uint32_t GTTFontFileImp::SlotTableSize(GFontContext context, int32_t slot) {
  if (tableCache_ != nullptr && tableCache_->Has(slot)) return tableCache_->CachedLength(slot);
  uint32_t tag = TableSlotTag(slot);
  return tag == 0 ? 0 : TableSize(context, tag);
}

bool GTTFontFileImp::KnownU16(GFontContext context, KnownValue& known, int32_t slot, uint32_t offset) {
  if (known.known) return true;
  uint8_t bytes[2];
  if (ReadTablePart(context, slot, offset, 0, bytes, 2) != 2) return false;
  known.value = LoadU16(bytes);
  known.known = 1;
  ++stamp_;
  return true;
}

int32_t GTTFontFileImp::GetFontBoundingBox(GFontContext context, int16_t& xMin, int16_t& yMin, int16_t& xMax,
                                           int16_t& yMax) {
  uint8_t box[8];
  if (ReadTablePart(context, kSlotHead, kHeadBoundingBox, 0, box, 8) != 8) return 0;
  xMin = static_cast<int16_t>(LoadU16(box));
  yMin = static_cast<int16_t>(LoadU16(box + 2));
  xMax = static_cast<int16_t>(LoadU16(box + 4));
  yMax = static_cast<int16_t>(LoadU16(box + 6));
  return 8;
}

int32_t GTTFontFileImp::GlyphCount(GFontContext context, uint16_t& count) {
  if (!KnownU16(context, glyphCount_, kSlotMaxp, kMaxpGlyphCount)) return 0;
  count = glyphCount_.value;
  return 1;
}

int32_t GTTFontFileImp::TypoDescender(GFontContext context, int16_t& descender) {
  if (!KnownU16(context, descender_, kSlotOS2, kOS2TypoDescender)) return 0;
  descender = static_cast<int16_t>(descender_.value);
  return 1;
}

int32_t GTTFontFileImp::Metrics(GFontContext context, int32_t headSlot, int32_t dataSlot, KnownValue& count,
                                uint16_t glyph, uint16_t& advance, int16_t& sideBearing) {
  if (!KnownU16(context, count, headSlot, kMetricsCount)) return 0;
  uint32_t n = count.value;
  if (n == 0) return 0;  // no long metrics: nothing to take the advance from
  uint32_t g = glyph;
  uint32_t advanceAt = g < n ? g * 4 : n * 4 - 4;
  uint32_t bearingAt = g < n ? g * 4 + 2 : (n + g) * 2;
  uint8_t a[2];
  uint8_t b[2];
  if (ReadTablePart(context, dataSlot, advanceAt, 1, a, 2) != 2) return 0;
  if (ReadTablePart(context, dataSlot, bearingAt, 1, b, 2) != 2) return 0;
  advance = LoadU16(a);
  sideBearing = static_cast<int16_t>(LoadU16(b));
  return 1;
}

int32_t GTTFontFileImp::HorizontalMetrics(GFontContext context, uint16_t glyph, uint16_t& advance,
                                          int16_t& sideBearing) {
  return Metrics(context, kSlotHhea, kSlotHmtx, horizontalCount_, glyph, advance, sideBearing);
}

int32_t GTTFontFileImp::VerticalMetrics(GFontContext context, uint16_t glyph, uint16_t& advance,
                                        int16_t& sideBearing) {
  return Metrics(context, kSlotVhea, kSlotVmtx, verticalCount_, glyph, advance, sideBearing);
}

// ---- glyphs ----------------------------------------------------------------------------

uint32_t GTTFontFileImp::PutGlyph(uint16_t glyph, std::unique_ptr<GDataBlock> data,
                                  std::unique_ptr<GDataBlock> rendition) {
  GGlyphCache& glyphs = Glyphs();
  uint32_t before = glyphs.Count();
  if (data || rendition) glyphs.Put(glyph, std::make_unique<GGlyphCacheNode>(std::move(data), std::move(rendition)));
  if (glyphs.Count() != before) ++stamp_;
  return glyphs.Count();
}

int32_t GTTFontFileImp::CachedGlyphData(uint16_t glyph, std::unique_ptr<GDataBlock>& block) const {
  const GGlyphCacheNode* node = glyphCache_ ? glyphCache_->Get(glyph) : nullptr;
  block = node ? node->CachedData() : nullptr;
  return block ? 1 : 0;
}

int32_t GTTFontFileImp::CachedGlyphRendition(uint16_t glyph, std::unique_ptr<GDataBlock>& block) const {
  const GGlyphCacheNode* node = glyphCache_ ? glyphCache_->Get(glyph) : nullptr;
  block = node ? node->CachedRendition() : nullptr;
  return block ? 1 : 0;
}

bool GTTFontFileImp::ReadLocation(GFontContext context, uint16_t glyph, uint32_t& start, uint32_t& end) {
  if (locationFormat_ == kLocationFormatUnknown) {
    uint8_t format[2];
    if (ReadTablePart(context, kSlotHead, kHeadLocationFormat, 0, format, 2) != 2) return false;
    locationFormat_ = format[1];
  }
  if (locationFormat_ == 1) {
    uint8_t entry[8];
    if (ReadTablePart(context, kSlotLoca, uint32_t{glyph} * 4, 1, entry, 8) != 8) return false;
    start = LoadU32(entry);
    end = LoadU32(entry + 4);
  } else {
    uint8_t entry[4];
    if (ReadTablePart(context, kSlotLoca, uint32_t{glyph} * 2, 1, entry, 4) != 4) return false;
    start = uint32_t{LoadU16(entry)} * 2;
    end = uint32_t{LoadU16(entry + 2)} * 2;
  }
  return true;
}

uint32_t GTTFontFileImp::GetGlyphData(GFontContext context, int32_t cacheable, uint16_t glyph,
                                      std::unique_ptr<GDataBlock>& block) {
  block.reset();
  if (CachedGlyphData(glyph, block)) return block->Length();
  uint32_t start = 0;
  uint32_t end = 0;
  if (!ReadLocation(context, glyph, start, end)) return 0;
  uint32_t length = end < start ? 0 : end - start;
  std::unique_ptr<GDataBlock> data;
  if (length == 0) {
    data = GDataBlock::Empty();
  } else {
    // Check the range before allocating: loca values come from the font.
    uint64_t glyfSize = SlotTableSize(context, kSlotGlyf);
    if (start > glyfSize || length > glyfSize - start) return 0;
    // Memory running out fails the job: a glyph missing from a spooled page
    // would print as a gap.
    std::unique_ptr<uint8_t[]> owned(new uint8_t[length]);
    uint8_t* bytes = owned.get();
    data = std::make_unique<GDataBlock>(bytes, length, true);
    owned.release();
    if (ReadTablePart(context, kSlotGlyf, start, cacheable, bytes, length) != length) return 0;
  }
  if (cacheable) {
    PutGlyph(glyph, std::move(data), nullptr);
    // Hand out the cache's bytes, which live as long as the reader.
    CachedGlyphData(glyph, block);
    return block ? block->Length() : 0;
  }
  block = std::move(data);
  return length;
}

uint32_t GTTFontFileImp::GetGlyphOffset(GFontContext context, uint16_t glyph) {
  uint32_t start = 0;
  uint32_t end = 0;
  return ReadLocation(context, glyph, start, end) ? start : 0;
}

uint32_t GTTFontFileImp::GetGlyphRendition(const GGlyphRequest& request, std::unique_ptr<GDataBlock>& block) {
  block.reset();
  if (CachedGlyphRendition(request.glyph, block)) return block->Length();
  uint32_t length = MakeGlyphRendition(request.context, request.cacheable, request.glyph, request.code, block,
                                       request.value, request.charset, request.description);
  if (block && request.cacheable) {
    std::unique_ptr<GDataBlock> cached;
    // The concrete reader may already have stored it; store it once.
    if (!CachedGlyphRendition(request.glyph, cached)) {
      PutGlyph(request.glyph, nullptr, GDataBlock::CopyOf(block->Data(), block->Length()));
    }
  }
  return block ? length : 0;
}

int32_t GTTFontFileImp::LoadGlyph(const GGlyphRequest& request) {
  std::vector<bool> onWalk;
  return LoadGlyphWalk(request, 0, onWalk);
}

int32_t GTTFontFileImp::LoadGlyphWalk(const GGlyphRequest& request, int32_t depth, std::vector<bool>& onWalk) {
  std::unique_ptr<GDataBlock> data;
  uint32_t length = GetGlyphData(request.context, 1, request.glyph, data);
  if (!data) return 0;
  if (length == 0) return 1;
  GFontBytes glyph(data->Data(), data->Length());
  int16_t contours = 0;
  if (!glyph.S16(0, contours)) return 0;
  if (contours < 0) {
    if (onWalk.empty()) onWalk.assign(65536, false);
    onWalk[request.glyph] = true;
    uint64_t at = 10;
    for (;;) {
      if (at >= glyph.Length()) break;  // the walk stops at the glyph's end
      uint16_t flags = 0;
      uint16_t index = 0;
      if (!glyph.U16(at, flags) || !glyph.U16(at + 2, index)) return 0;
      uint64_t next = at + 4 + ((flags & kArgsAreWords) ? 4 : 2);
      if (flags & kHaveTwoByTwo) {
        next += 8;
      } else if (flags & kHaveXYScale) {
        next += 4;
      } else if (flags & kHaveScale) {
        next += 2;
      }
      if (next > glyph.Length()) return 0;  // a component cut off by the glyph's end
      // A glyph already on the walk is not loaded again (it may name itself).
      if (!onWalk[index]) {
        if (depth + 1 > kMaxComponentDepth) return 0;
        GGlyphRequest component = request;
        component.glyph = index;
        component.component = 1;
        if (!LoadGlyphWalk(component, depth + 1, onWalk)) return 0;
      }
      if (!(flags & kMoreComponents)) break;
      at = next;
    }
  }
  if (request.wantRendition && !request.component) {
    bool byGlyph = request.charset == kCharsetGlyphIndex || (request.charset >= 16 && request.charset <= 23);
    std::unique_ptr<GDataBlock> rendition;
    MakeGlyphRendition(request.context, 1, byGlyph ? request.glyph : request.code, request.code, rendition, 0,
                       request.charset, request.description);
    return rendition ? 1 : 0;
  }
  return 1;
}

int32_t GTTFontFileImp::Preload(GFontContext context, int32_t charset) {
  if (preloaded_) return 1;
  for (int32_t slot : kPreloadSlots) {
    if (tableCache_ != nullptr && tableCache_->Has(slot)) continue;
    uint32_t tag = TableSlotTag(slot);
    uint32_t size = TableSize(context, tag);
    std::unique_ptr<GDataBlock> block;
    if (size > 0) {
      if (ReadWholeTable(context, tag, block, size) == 0 || !block || block->Length() != size) continue;
    } else {
      block = GDataBlock::Empty();
    }
    StoreTable(slot, std::move(block));
  }
  GGlyphRequest request;
  request.context = context;
  request.glyph = 0;
  LoadGlyph(request);
  if (charset == 17) {
    request.glyph = CharToGlyph(context, 0, 165, 17);
    LoadGlyph(request);
  }
  preloaded_ = 1;
  return 1;
}

// ---- character mapping -------------------------------------------------------------------

void GTTFontFileImp::SelectCmapSubtable(GFontBytes cmap, int32_t charset, GCmapSelection& selection) {
  ::SelectCmapSubtable(cmap, charset, selection);
}

uint16_t GTTFontFileImp::CharToGlyph(GFontContext context, int32_t substitute, uint16_t code, int32_t charset) {
  uint16_t c = code;
  if (charset == kCharsetGlyphIndex) {
    std::unique_ptr<GDataBlock> maxp;
    uint16_t numGlyphs = 0;
    if (ReadTable(context, kSlotMaxp, 1, maxp) == 0 || !BytesOf(maxp).U16(kMaxpGlyphCount, numGlyphs)) return c;
    if (c < numGlyphs) return c;
  }
  std::unique_ptr<GDataBlock> os2;
  std::unique_ptr<GDataBlock> cmap;
  if (ReadTable(context, kSlotOS2, 1, os2) == 0) return 0;
  if (ReadTable(context, kSlotCmap, 1, cmap) == 0) return 0;
  GFontBytes cmapBytes = BytesOf(cmap);
  GCmapSelection selection;
  SelectCmapSubtable(cmapBytes, charset, selection);
  if (!selection.found) return 0;

  GCharRangeInfo range;
  BytesOf(os2).U16(kOS2FirstChar, range.firstChar);
  BytesOf(os2).U16(kOS2LastChar, range.lastChar);
  int32_t osMajor = 0;
  if (selection.encoding == 0 && (range.firstChar & 0xF000) == 0 && range.lastChar >= 0x100) {
    if (GOSFactory* factory = GetOSFactory()) osMajor = factory->GetOSVersion().version >> 16;
  }
  if (!AdjustCodeForSubtable(c, charset, selection, range, osMajor, GUnicodeConverter::Instance())) return 0;

  uint16_t glyph = MapCmapSubtable(cmapBytes, selection, c);
  if (!substitute) return glyph;
  std::unique_ptr<GDataBlock> table;
  if (ReadTable(context, kSlotMort, 1, table) != 0) return SubstituteMort(BytesOf(table), glyph);
  if (ReadTable(context, kSlotGSUB, 1, table) != 0) return SubstituteGSUB(BytesOf(table), glyph);
  return glyph;
}

// ---- equality and stored form -----------------------------------------------------------

namespace {
template <typename T>
bool SameOrEqual(const T* a, const T* b) {
  return a == b || (a != nullptr && b != nullptr && a->IsDeepEqual(b));
}
}  // namespace

bool GTTFontFileImp::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  auto* reader = dynamic_cast<const GTTFontFileImp*>(other);
  if (reader == nullptr || !MPersistentComponent::IsDeepEqual(other)) return false;
  auto same = [](const KnownValue& a, const KnownValue& b) { return a.known == b.known && a.value == b.value; };
  return locationFormat_ == reader->locationFormat_ && reserved1_ == reader->reserved1_ &&
         reserved2_ == reader->reserved2_ && same(glyphCount_, reader->glyphCount_) &&
         same(descender_, reader->descender_) && same(horizontalCount_, reader->horizontalCount_) &&
         same(verticalCount_, reader->verticalCount_) && SameOrEqual(tableCache_, reader->tableCache_) &&
         SameOrEqual(glyphCache_, reader->glyphCache_);
}

uint32_t GTTFontFileImp::binaryStoreSize() const {
  uint32_t size = MPersistentComponent::binaryStoreSize() + 57;
  size += tableCache_ ? RWRecursiveStoreSize(tableCache_) : 6;
  size += glyphCache_ ? RWRecursiveStoreSize(glyphCache_) : 6;
  return size;
}

namespace {
void SaveGroup(RWvostream& s, const GTTReservedGroup& g) { s << g.a << g.b << g.c << g.d; }
void RestoreGroup(RWvistream& s, GTTReservedGroup& g) { s >> g.a >> g.b >> g.c >> g.d; }
}  // namespace

void GTTFontFileImp::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << kVersion << stamp_ << key_ << static_cast<unsigned char>(locationFormat_);
  SaveGroup(stream, reserved1_);
  SaveGroup(stream, reserved2_);
  stream << glyphCount_.known << glyphCount_.value;
  stream << descender_.known << static_cast<int16_t>(descender_.value);
  stream << horizontalCount_.known << horizontalCount_.value;
  stream << verticalCount_.known << verticalCount_.value;
  RWWriteObject(stream, tableCache_);
  RWWriteObject(stream, glyphCache_);
}

void GTTFontFileImp::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  unsigned char format = 0;
  int16_t descender = 0;
  stream >> stamp_ >> key_ >> format;
  locationFormat_ = format;
  RestoreGroup(stream, reserved1_);
  RestoreGroup(stream, reserved2_);
  stream >> glyphCount_.known >> glyphCount_.value;
  stream >> descender_.known >> descender;
  descender_.value = static_cast<uint16_t>(descender);
  stream >> horizontalCount_.known >> horizontalCount_.value;
  stream >> verticalCount_.known >> verticalCount_.value;
  if (stream.fail()) return;
  GTTTableCache* tables = RWReadObjectAs<GTTTableCache>(stream);
  if (stream.fail()) return;
  GGlyphCache* glyphs = RWReadObjectAs<GGlyphCache>(stream);
  // Held by reference at once, so that a failed read disposes of them once.
  if (tables != nullptr) {
    AddReference(tables);
    ReleaseReference(tableCache_);
    tableCache_ = tables;
  }
  if (glyphs != nullptr) {
    AddReference(glyphs);
    ReleaseReference(glyphCache_);
    glyphCache_ = glyphs;
  }
}

// ---- GTTFontFile ---------------------------------------------------------------------------

GTTFontFile::GTTFontFile() = default;

GTTFontFile::GTTFontFile(GTTFontPool* pool, GTTFontFileImp* reader) : reader_(reader), pool_(pool) {
  if (reader_ == nullptr) return;
  ReaderLock lock(reader_);
  reader_->SetReferences(static_cast<int16_t>(reader_->References() + 1));
}

GTTFontFile::GTTFontFile(const GTTFontFile& other)
    : MPersistentComponent(other), reader_(other.reader_), pool_(other.pool_) {
  if (reader_ == nullptr) return;
  ReaderLock lock(reader_);
  reader_->SetReferences(static_cast<int16_t>(reader_->References() + 1));
}

GTTFontFile::~GTTFontFile() { Drop(); }

void GTTFontFile::Drop() {
  GTTFontFileImp* reader = reader_;
  reader_ = nullptr;
  if (reader == nullptr) return;
  // The process-wide pool owns the reader; once it is gone, the handles alone
  // hold it.
  if (GTTFontPool* pool = GTTFontPool::Instance()) {
    pool->Release(reader);
    return;
  }
  reader->Lock();
  int16_t left = static_cast<int16_t>(reader->References() - 1);
  reader->SetReferences(left);
  reader->Unlock();
  if (left <= 0) delete reader;
}

#define PRN_WITH_READER(fallback, call) \
  if (reader_ == nullptr) return fallback; \
  ReaderLock lock(reader_);                \
  return reader_->call

int32_t GTTFontFile::HasRequiredTables(GFontContext context) { PRN_WITH_READER(0, HasRequiredTables(context)); }

int32_t GTTFontFile::UnderlineMetrics(GFontContext context, int16_t& position, int16_t& thickness) {
  PRN_WITH_READER(0, UnderlineMetrics(context, position, thickness));
}

int32_t GTTFontFile::StrikeoutMetrics(GFontContext context, int16_t& position, int16_t& thickness) {
  PRN_WITH_READER(0, StrikeoutMetrics(context, position, thickness));
}

uint32_t GTTFontFile::ReadTablePart(GFontContext context, int32_t slot, uint32_t offset, int32_t cacheable,
                                    uint8_t* destination, uint32_t length) {
  PRN_WITH_READER(0u, ReadTablePart(context, slot, offset, cacheable, destination, length));
}

uint32_t GTTFontFile::ReadTable(GFontContext context, int32_t slot, int32_t cacheable,
                                std::unique_ptr<GDataBlock>& block) {
  block.reset();
  PRN_WITH_READER(0u, ReadTable(context, slot, cacheable, block));
}

uint32_t GTTFontFile::TableSize(GFontContext context, int32_t slot) {
  PRN_WITH_READER(0u, SlotTableSize(context, slot));
}

uint32_t GTTFontFile::GetGlyphRendition(const GGlyphRequest& request, std::unique_ptr<GDataBlock>& block) {
  block.reset();
  PRN_WITH_READER(0u, GetGlyphRendition(request, block));
}

uint32_t GTTFontFile::EstimateGlyphRendition(GFontContext context, uint16_t glyph, int16_t value16,
                                             int32_t value32, const GFontInfo* description) {
  PRN_WITH_READER(0u, EstimateGlyphRendition(context, glyph, value16, value32, description));
}

uint32_t GTTFontFile::GetGlyphData(GFontContext context, int32_t cacheable, uint16_t glyph,
                                   std::unique_ptr<GDataBlock>& block) {
  block.reset();
  PRN_WITH_READER(0u, GetGlyphData(context, cacheable, glyph, block));
}

uint32_t GTTFontFile::GetGlyphOffset(GFontContext context, uint16_t glyph) {
  PRN_WITH_READER(0u, GetGlyphOffset(context, glyph));
}

int32_t GTTFontFile::GetFontBoundingBox(GFontContext context, int16_t& xMin, int16_t& yMin, int16_t& xMax,
                                        int16_t& yMax) {
  PRN_WITH_READER(0, GetFontBoundingBox(context, xMin, yMin, xMax, yMax));
}

uint16_t GTTFontFile::CharToGlyph(GFontContext context, int32_t substitute, uint16_t code, int32_t charset) {
  PRN_WITH_READER(uint16_t{0}, CharToGlyph(context, substitute, code, charset));
}

int32_t GTTFontFile::LoadGlyph(const GGlyphRequest& request) { PRN_WITH_READER(0, LoadGlyph(request)); }

uint32_t GTTFontFile::PutGlyph(uint16_t glyph, std::unique_ptr<GDataBlock> data,
                               std::unique_ptr<GDataBlock> rendition) {
  PRN_WITH_READER(0u, PutGlyph(glyph, std::move(data), std::move(rendition)));
}

int32_t GTTFontFile::CachedGlyphData(uint16_t glyph, std::unique_ptr<GDataBlock>& block) {
  block.reset();
  PRN_WITH_READER(0, CachedGlyphData(glyph, block));
}

int32_t GTTFontFile::CachedGlyphRendition(uint16_t glyph, std::unique_ptr<GDataBlock>& block) {
  block.reset();
  PRN_WITH_READER(0, CachedGlyphRendition(glyph, block));
}

int32_t GTTFontFile::Preload(GFontContext context, int32_t charset) { PRN_WITH_READER(0, Preload(context, charset)); }

int32_t GTTFontFile::GlyphCount(GFontContext context, uint16_t& count) { PRN_WITH_READER(0, GlyphCount(context, count)); }

int32_t GTTFontFile::TypoDescender(GFontContext context, int16_t& descender) {
  PRN_WITH_READER(0, TypoDescender(context, descender));
}

int32_t GTTFontFile::HorizontalMetrics(GFontContext context, uint16_t glyph, uint16_t& advance,
                                       int16_t& sideBearing) {
  PRN_WITH_READER(0, HorizontalMetrics(context, glyph, advance, sideBearing));
}

int32_t GTTFontFile::VerticalMetrics(GFontContext context, uint16_t glyph, uint16_t& advance,
                                     int16_t& sideBearing) {
  PRN_WITH_READER(0, VerticalMetrics(context, glyph, advance, sideBearing));
}

#undef PRN_WITH_READER

int32_t GTTFontFile::RegisterJob(GFontContext, uint32_t job) {
  if (reader_ == nullptr) return 0;
  if (GTTFontPool* pool = GTTFontPool::Instance()) return pool->RegisterJob(reader_, job);
  ReaderLock lock(reader_);
  reader_->AddSavingJob(job);
  return 1;
}

bool GTTFontFile::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->GetClassId() != GetClassId() || !MPersistentComponent::IsDeepEqual(other)) {
    return false;
  }
  auto* handle = static_cast<const GTTFontFile*>(other);
  GTTFontFileImp* a = reader_;
  GTTFontFileImp* b = handle->reader_;
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  // Both locks, always in the same order, so two comparisons cannot deadlock.
  ReaderLock first(std::min(a, b));
  ReaderLock second(std::max(a, b));
  return a->IsDeepEqual(b);
}

uint32_t GTTFontFile::binaryStoreSize() const { return MPersistentComponent::binaryStoreSize() + 12; }

void GTTFontFile::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  uint32_t key = kNoReader;
  uint32_t stamp = kNoReader;
  if (reader_ != nullptr) {
    ReaderLock lock(reader_);
    key = reader_->Key();
    stamp = reader_->Stamp();
  }
  stream << kVersion << key << stamp;
}

void GTTFontFile::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  uint32_t key = 0;
  uint32_t stamp = 0;
  stream >> key >> stamp;
  if (stream.fail()) return;
  Drop();
  pool_ = GTTFontPool::Instance();
  if (pool_ == nullptr || (key == kNoReader && stamp == kNoReader)) return;
  reader_ = pool_->Find(key, stamp);
}
