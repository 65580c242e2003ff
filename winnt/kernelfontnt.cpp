/*
 * Draws glyphs and answers TrueType questions through engine fonts, and records what a spooled
 * page needs once its engine font is gone. The handle classes hold little themselves: they find
 * their body, pass on the call with the body's current engine font, and answer 0 when the body is
 * missing or of another kind. A bitmap body stores glyphs in its manager; a TrueType body adds a
 * counted file handle for outlines and tables. The Prepare methods fill these stores, so they have
 * to run while the engine font exists and before saveGuts writes the stores out. Restoring reads
 * the parts in the order they were saved.
 */
#include "winnt/kernelfontnt.h"

#include <algorithm>
#include <new>
#include <vector>

#include "core/osfactry.h"
#include "fonts/datablock.h"
#include "fonts/tablecache.h"
#include "fonts/textstring.h"
#include "fonts/ttflpool.h"
#include "fonts/ttftfile.h"
#include "platform/classlib/rwobjectio.h"
#include "platform/engine/engobj.h"
#include "winnt/bitmapglyphnt.h"

PRN_REGISTER_CLASS(GBitmapFontImp);
PRN_REGISTER_CLASS(GTTFontImp);
PRN_REGISTER_CLASS(GBitmapFont);
PRN_REGISTER_CLASS(GTTFont);

namespace {

constexpr uint16_t kFirstPreload = 32;
constexpr uint16_t kLastPreload = 255;

FONTOBJ* EngineOf(const GFontImp& body) { return static_cast<FONTOBJ*>(body.EngineFont()); }

}  // namespace

// ---- bitmap body ---------------------------------------------------------------------------

GBitmapFontImp::GBitmapFontImp() = default;

GBitmapFontImp::GBitmapFontImp(void* engineFont, const GFontInfo& description, const GFontExtra& extra)
    : GFontImp(engineFont, description, extra) {
  // Without a factory the manager stays empty; GlyphBitmap and PrepareCharacter then return 0.
  if (GOSFactory* factory = GetOSFactory()) manager_ = factory->CreateBitmapFontManager();
}

GBitmapFontManager* GBitmapFontImp::Manager() const { return static_cast<GBitmapFontManager*>(manager_.Get()); }

// Leaves prepared_ empty along with the manager, because recorded codes only hold for the manager
// that stored their glyphs. TakeManager can supply one afterwards.
GBitmapFontImp::GBitmapFontImp(const GBitmapFontImp& other) : GFontImp(other) {}

GBitmapFontImp::~GBitmapFontImp() = default;

// Both records are cleared: this body's codes described the manager it gives up, and the other's
// described the one it has just lost.
void GBitmapFontImp::TakeManager(GBitmapFontImp& other) {
  manager_ = std::move(other.manager_);
  prepared_.Clear();
  other.prepared_.Clear();
}

// The set is a bitmap of 65536 / 64 = 1024 words, allocated on the first Add. Code 65 lands in
// word 65 >> 6 = 1, bit 65 & 63 = 1. Only one charset is held at a time, so adding a code of
// another charset forgets the earlier ones.
void GBitmapFontImp::PreparedCodes::Add(uint16_t code, int32_t charset) {
  if (charset != charset_ || bits_.empty()) {
    bits_.assign(65536 / 64, 0);
    charset_ = charset;
  }
  bits_[code >> 6] |= uint64_t{1} << (code & 63);
}

bool GBitmapFontImp::PreparedCodes::HasAll(const GTextString& text) const {
  // With no usable record, only an empty text counts as fully recorded.
  if (text.Encoding() != charset_ || bits_.empty()) return text.Length() == 0;
  const uint64_t* bits = bits_.data();
  return text.EachCode([bits](uint16_t code) { return (bits[code >> 6] >> (code & 63) & 1) != 0; });
}

uint32_t GBitmapFontImp::GlyphBitmap(uint16_t code, int32_t store, int16_t box[4],
                                     std::unique_ptr<GDataBlock>& block) {
  // Cleared first so that an early return leaves no stale block. The box is not touched on that
  // path, so a caller that reads it must set it beforehand or check the length.
  block.reset();
  FONTOBJ* font = EngineOf(*this);
  GBitmapFontManager* manager = Manager();
  // A body restored from a spooled page has no engine font; its manager
  // still answers the glyphs recorded before the page was spooled.
  if (manager == nullptr) return 0;
  GGlyphBitmapRequest request;
  request.font = font;
  request.code = code;
  request.store = store;
  Escapement(request.escapement);
  request.height = Height();
  request.xScale = FirstRatio();
  request.yScale = SecondRatio();
  const IFIMETRICS* face = FONTOBJ_pifi(font);
  // A font of weight 700 on a face of 400 is emboldened; 400 on 400 is not, nor is a font whose
  // face metrics are unavailable.
  request.embolden = face != nullptr && Weight() > face->usWinWeight ? 1 : 0;
  GGlyphBox glyph;
  const uint32_t length = manager->GlyphBitmap(request, glyph, block);
  box[0] = glyph.left;
  box[1] = glyph.top;
  box[2] = glyph.width;
  box[3] = glyph.rows;
  // Keeps length and block in step: a length of 0 never comes with a block.
  if (length == 0) block.reset();
  return length;
}

// Renders the glyph with store set to 1 and throws the returned block away; what matters is the
// copy the manager keeps. The result is 1 even for a code without a bitmap, so such a code doesn't
// stop PrepareCodeRange or PrepareText. Only a missing manager gives 0.
int32_t GBitmapFontImp::PrepareCharacter(uint16_t code, int32_t) {
  GBitmapFontManager* manager = Manager();
  if (manager == nullptr) return 0;
  const uint32_t before = manager->CachedGlyphCount();
  int16_t box[4] = {0, 0, 0, 0};
  std::unique_ptr<GDataBlock> block;
  GlyphBitmap(code, 1, box, block);
  // Touch is called only if the manager's glyph count changed, so preparing a cached glyph again
  // doesn't trigger it.
  if (manager->CachedGlyphCount() != before) Touch();
  return 1;
}

int32_t GBitmapFontImp::PrepareCodeRange(int32_t flags, int32_t charset) {
  // Work that was not asked for counts as success. Bitmap bodies look at bit 0 and TrueType bodies
  // at bit 1, so flags of 1 do nothing in a TrueType body, while 3 prepares either kind.
  if ((flags & 1) == 0) return 1;
  for (uint16_t code = kFirstPreload; code <= kLastPreload; ++code) {
    if (PrepareCharacter(code, charset) == 0) return 0;
  }
  return 1;
}

// HasAll spares the per-code loop for text that is already recorded. Otherwise each missing code
// is prepared and added; after a failure the result is 0, but codes added before it stay recorded.
int32_t GBitmapFontImp::PrepareText(const GTextString& text, int32_t flags) {
  if ((flags & 1) == 0 || prepared_.HasAll(text)) return 1;
  const int32_t encoding = text.Encoding();
  return text.EachCode([&](uint16_t code) {
    if (prepared_.Has(code, encoding)) return true;
    if (PrepareCharacter(code, encoding) == 0) return false;
    if (Manager() != nullptr) prepared_.Add(code, encoding);
    return true;
  }) ? 1 : 0;
}

// Counts what saveGuts writes: the base part, 4 bytes of version and the manager. A field added
// there needs its bytes added here.
uint32_t GBitmapFontImp::binaryStoreSize() const {
  return GFontImp::binaryStoreSize() + 4 + RWRecursiveStoreSize(Manager());
}

// The prepared codes are not compared: they only save repeated work, so bodies that differ in them
// alone are equal.
bool GBitmapFontImp::IsDeepEqual(const MPersistentComponent* other) const {
  const auto* that = dynamic_cast<const GBitmapFontImp*>(other);
  if (that == nullptr || !GFontImp::IsDeepEqual(other)) return false;
  if (Manager() == nullptr || that->Manager() == nullptr) return Manager() == nullptr && that->Manager() == nullptr;
  return Manager()->IsDeepEqual(that->Manager());
}

// The manager goes with the body, its cached glyphs included.
void GBitmapFontImp::saveGuts(RWvostream& stream) const {
  GFontImp::saveGuts(stream);
  stream << kVersion;
  RWWriteObject(stream, Manager());
}

void GBitmapFontImp::restoreGuts(RWvistream& stream) {
  GFontImp::restoreGuts(stream);
  if (stream.fail()) return;
  int32_t version = 0;
  stream >> version;  // read, not compared
  auto* manager = RWReadObjectAs<GBitmapFontManager>(stream);
  if (stream.fail()) return;
  // Reached only if the whole read succeeded; a failed stream leaves the previous manager and its
  // recorded codes in place, though the base part may already have changed.
  manager_ = manager;
  prepared_.Clear();
}

// ---- TrueType body -------------------------------------------------------------------------

GTTFontImp::GTTFontImp(void* engineFont, const GFontInfo& description, const GFontExtra& extra)
    : GBitmapFontImp(engineFont, description, extra) {
  if (GTTFontPool* pool = GTTFontPool::Instance()) file_ = pool->FindOrCreate(engineFont);
  // This reference belongs to the body; the destructor or a later restoreGuts gives it back.
  if (file_ != nullptr) AddReference(file_);
}

GTTFontImp::~GTTFontImp() { ReleaseReference(file_); }

// Unlike a plain bitmap body, which is always usable, this one needs a file handle, so a body
// built without a pool reports 0.
int32_t GTTFontImp::IsUsable() const {
  return file_ != nullptr ? file_->HasRequiredTables(EngineFont()) : 0;
}

// Looks up the low 16 bits of the code only, so 0x10041 is treated as 0x0041. Without a file the
// answer is 0, the missing glyph in TrueType.
uint16_t GTTFontImp::GlyphIndex(uint32_t code, int32_t encoding) {
  if (file_ == nullptr) return 0;
  return file_->CharToGlyph(EngineFont(), 0, static_cast<uint16_t>(code & 0xFFFF), encoding);
}

int32_t GTTFontImp::PrepareCharacter(uint16_t code, int32_t charset) {
  if (file_ == nullptr) return 0;
  GGlyphRequest request;
  request.context = EngineFont();
  request.glyph = GlyphIndex(code, charset);
  request.code = code;
  request.charset = charset;
  request.value = ExtraValue(0);
  GFontInfo info = Info();
  // Points at a local copy, so the description is valid only during the LoadGlyph call.
  request.description = &info;
  return file_->LoadGlyph(request);
}

// The reader does not cache the engine's mapped file; a spooled page is
// replayed after the engine font is gone, when the font header (head, maxp,
// hhea, hmtx, ...) and the character map can come from the cache alone.
void GTTFontImp::RecordTables(int32_t charset) {
  if (file_ != nullptr) file_->Preload(EngineFont(), charset);
}

// Records outlines only and adds nothing to the prepared codes, so a later PrepareText still
// visits these characters and records their bitmaps. One failure turns the result to 0 for good,
// but the loop goes on.
int32_t GTTFontImp::PrepareCodeRange(int32_t flags, int32_t charset) {
  if ((flags & 2) == 0) return 1;
  RecordTables(charset);
  int32_t all = 1;
  for (uint16_t code = kFirstPreload; code <= kLastPreload; ++code) all &= PrepareCharacter(code, charset) != 0;
  return all;
}

int32_t GTTFontImp::PrepareText(const GTextString& text, int32_t flags) {
  if ((flags & 2) == 0) return 1;
  const int32_t encoding = text.Encoding();
  // Runs before the HasAll shortcut because the prepared codes track glyphs, not tables.
  RecordTables(encoding);
  if (Prepared().HasAll(text)) return 1;
  int32_t all = 1;
  text.EachCode([&](uint16_t code) {
    if (Prepared().Has(code, encoding)) return true;
    const bool outline = PrepareCharacter(code, encoding) != 0;
    all &= outline;
    // The generator may draw the text as bitmaps (turned text, TrueType as
    // bitmap); once the page is spooled the engine's font is gone, so the
    // bitmaps are recorded too.
    const bool bitmap = GBitmapFontImp::PrepareCharacter(code, encoding) != 0;
    // The return value reports outlines alone, but a code is marked only when both forms were
    // recorded. If just the bitmap fails, the text still succeeds and the code is tried again next
    // time.
    if (outline && bitmap) Prepared().Add(code, encoding);
    return true;
  });
  return all;
}

uint32_t GTTFontImp::binaryStoreSize() const {
  return GBitmapFontImp::binaryStoreSize() + 4 + (file_ != nullptr ? 2 + file_->binaryStoreSize() : 6);
}

void GTTFontImp::saveGuts(RWvostream& stream) const {
  GBitmapFontImp::saveGuts(stream);
  // kVersion is inherited from GBitmapFontImp, so changing it there changes the number written for
  // both parts.
  stream << kVersion;
  RWWriteObject(stream, file_);
}

void GTTFontImp::restoreGuts(RWvistream& stream) {
  GBitmapFontImp::restoreGuts(stream);
  if (stream.fail()) return;
  int32_t version = 0;
  stream >> version;
  auto* file = RWReadObjectAs<GTTFontFile>(stream);
  if (stream.fail()) return;
  // The new file is referenced before the old one is released, so if both are the same object its
  // count cannot reach zero in between.
  if (file != nullptr) AddReference(file);
  ReleaseReference(file_);
  file_ = file;
  Prepared().Clear();
}

// ---- handles -------------------------------------------------------------------------------

GBitmapFont::GBitmapFont(void* engineFont, const GFontInfo& description, const GFontExtra& extra, GDevice* device)
    : GFont(new GBitmapFontImp(engineFont, description, extra), device) {}

int32_t GBitmapFont::FontKind() const { return Body() != nullptr ? Body()->FontKind() : 0; }
int32_t GBitmapFont::IsUsable() const { return Body() != nullptr ? Body()->IsUsable() : 0; }

uint32_t GBitmapFont::GlyphBitmap(uint16_t code, int32_t store, int16_t box[4],
                                  std::unique_ptr<GDataBlock>& block) {
  // The cast also yields null for a body of another kind; block is then emptied and box left as it
  // was.
  auto* body = dynamic_cast<GBitmapFontImp*>(Body());
  if (body == nullptr) {
    block.reset();
    return 0;
  }
  return body->GlyphBitmap(code, store, box, block);
}

void GBitmapFont::saveGuts(RWvostream& stream) const {
  GFont::saveGuts(stream);
  stream << kVersion;
}

void GBitmapFont::restoreGuts(RWvistream& stream) {
  GFont::restoreGuts(stream);
  int32_t version = 0;
  // Read only to move the stream past the number saveGuts wrote.
  stream >> version;
}

// Hands a TrueType body to the protected base constructor, so the inherited calls reach
// GTTFontImp's overrides.
GTTFont::GTTFont(void* engineFont, const GFontInfo& description, const GFontExtra& extra, GDevice* device)
    : GBitmapFont(new GTTFontImp(engineFont, description, extra), device) {}

// Null when there is no body or it isn't a TrueType one. The questions below then return 0 and
// leave plain output arguments such as count or advance unwritten, so callers must check the
// result before using them.
GTTFontImp* GTTFont::TrueType() const { return dynamic_cast<GTTFontImp*>(Body()); }

uint32_t GTTFont::TableSize(int32_t table) {
  GTTFontImp* body = TrueType();
  return body && body->File() ? body->File()->TableSize(body->EngineFont(), table) : 0;
}

uint32_t GTTFont::ReadTable(int32_t table, int32_t cacheable, std::unique_ptr<GDataBlock>& block) {
  block.reset();
  GTTFontImp* body = TrueType();
  return body && body->File() ? body->File()->ReadTable(body->EngineFont(), table, cacheable, block) : 0;
}

int32_t GTTFont::GlyphCount(uint16_t& count) {
  GTTFontImp* body = TrueType();
  return body && body->File() ? body->File()->GlyphCount(body->EngineFont(), count) : 0;
}

int32_t GTTFont::TypoDescender(int16_t& descender) {
  GTTFontImp* body = TrueType();
  return body && body->File() ? body->File()->TypoDescender(body->EngineFont(), descender) : 0;
}

uint16_t GTTFont::GlyphIndex(uint32_t code, int32_t encoding) {
  GTTFontImp* body = TrueType();
  return body ? body->GlyphIndex(code, encoding) : 0;
}

uint32_t GTTFont::GlyphData(int32_t cacheable, uint16_t glyph, std::unique_ptr<GDataBlock>& block) {
  block.reset();
  GTTFontImp* body = TrueType();
  return body && body->File() ? body->File()->GetGlyphData(body->EngineFont(), cacheable, glyph, block) : 0;
}

int32_t GTTFont::HorizontalMetrics(uint16_t glyph, uint16_t& advance, int16_t& sideBearing) {
  GTTFontImp* body = TrueType();
  return body && body->File() ? body->File()->HorizontalMetrics(body->EngineFont(), glyph, advance, sideBearing)
                              : 0;
}

int32_t GTTFont::VerticalMetrics(uint16_t glyph, uint16_t& advance, int16_t& sideBearing) {
  GTTFontImp* body = TrueType();
  return body && body->File() ? body->File()->VerticalMetrics(body->EngineFont(), glyph, advance, sideBearing)
                              : 0;
}

// The destination must have room for length bytes; a null one gives 0 without reading.
uint32_t GTTFont::ReadTablePart(int32_t table, uint32_t offset, int32_t cacheable, uint8_t* destination,
                                uint32_t length) {
  GTTFontImp* body = TrueType();
  if (body == nullptr || body->File() == nullptr || destination == nullptr) return 0;
  return body->File()->ReadTablePart(body->EngineFont(), table, offset, cacheable, destination, length);
}

uint32_t GTTFont::GlyphOutline(GGlyphRequest request, std::unique_ptr<GDataBlock>& block) {
  block.reset();
  GTTFontImp* body = TrueType();
  if (body == nullptr || body->File() == nullptr) return 0;
  // The request was passed by value, so the caller's context stays unchanged and whatever it held
  // is ignored.
  request.context = body->EngineFont();
  return body->File()->GetGlyphRendition(request, block);
}

// Uses only the glyph, value and description of the request; its context is not consulted, as the
// body's engine font is passed directly.
uint32_t GTTFont::GlyphOutlineSize(GGlyphRequest request) {
  GTTFontImp* body = TrueType();
  if (body == nullptr || body->File() == nullptr) return 0;
  return body->File()->EstimateGlyphRendition(body->EngineFont(), request.glyph, static_cast<int16_t>(request.value),
                                              request.value, request.description);
}

// Since 0 can also be a real offset, it does not by itself show that the file is missing.
uint32_t GTTFont::GlyphOffset(uint16_t glyph) {
  GTTFontImp* body = TrueType();
  return body && body->File() ? body->File()->GetGlyphOffset(body->EngineFont(), glyph) : 0;
}

int32_t GTTFont::FontBox(int16_t box[4]) {
  GTTFontImp* body = TrueType();
  if (body == nullptr || body->File() == nullptr || box == nullptr) return 0;
  return body->File()->GetFontBoundingBox(body->EngineFont(), box[0], box[1], box[2], box[3]);
}
