// TrueType fonts are applications' data: fuzzed bytes are read as a font file
// (or collection) by the reader, with and without table caching, and every
// query and character mapping runs over them, as do the mapping functions on
// raw table bytes and the restore of the reader's caches from a stream.
// Nothing may be read outside the bytes, and no walk may run away.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/osfactry.h"
#include "fonts/charmap.h"
#include "fonts/codepage.h"
#include "fonts/glyphcache.h"
#include "fonts/tablecache.h"
#include "fonts/ttfdata.h"
#include "fonts/ttftfile.h"
#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwobjectio.h"

namespace {

class FuzzLock : public GLock {
 public:
  int32_t Release() override {
    mutex_.unlock();
    return 0;
  }
  int32_t Acquire() override {
    mutex_.lock();
    return 0;
  }

 private:
  std::mutex mutex_;
};

// Locks, a code-page converter for the charset conversions, an NT 5 system.
class FuzzFactory : public GOSFactory {
 public:
  FuzzFactory() { CreateMasterLock(); }
  GLock* NewLock() override { return new FuzzLock; }
  GUnicodeConverter* CreateCodePageConverter() override { return new GCodePageConverter; }
  GOSVersion GetOSVersion() override { return {kOSKindKernel, 5 << 16, 2195}; }
};

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() << 8 | Byte()); }
  uint32_t Long() { return uint32_t{Word()} << 16 | Word(); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

constexpr int32_t kCharsets[] = {1, 3, 4, 14, 16, 17, 18, 20, 22, 23};

void QueryReader(GTTFontFile& handle, GTTFontSource* source, Input& control) {
  GFontContext context = source;
  handle.HasRequiredTables(context);
  uint16_t count = 0;
  int16_t value = 0;
  uint16_t advance = 0;
  int16_t box[4];
  handle.GlyphCount(context, count);
  handle.TypoDescender(context, value);
  handle.GetFontBoundingBox(context, box[0], box[1], box[2], box[3]);
  handle.UnderlineMetrics(context, value, box[0]);
  handle.StrikeoutMetrics(context, value, box[0]);
  int32_t charset = kCharsets[control.Byte() % std::size(kCharsets)];
  if (control.Byte() & 1) handle.Preload(context, charset);

  uint8_t buffer[64];
  for (int i = 0; i < 12; ++i) {
    uint16_t code = control.Word();
    uint16_t glyph = handle.CharToGlyph(context, i & 1, code, charset);
    charset = kCharsets[control.Byte() % std::size(kCharsets)];
    GGlyphRequest request;
    request.context = context;
    request.glyph = i % 3 == 0 ? control.Word() : glyph;
    request.code = code;
    request.charset = charset;
    handle.LoadGlyph(request);
    std::unique_ptr<GDataBlock> block;
    handle.GetGlyphData(context, control.Byte() & 1, request.glyph, block);
    handle.GetGlyphOffset(context, request.glyph);
    handle.HorizontalMetrics(context, request.glyph, advance, value);
    handle.VerticalMetrics(context, request.glyph, advance, value);
    int32_t slot = control.Byte() % kSlotCount;
    uint32_t offset = control.Long();
    uint32_t length = control.Byte() % sizeof(buffer);
    handle.ReadTablePart(context, slot, offset, control.Byte() & 1, buffer, length);
    handle.ReadTable(context, slot, 1, block);
    handle.TableSize(context, slot);
  }
}

// The mapping functions straight on the bytes, as any of the tables.
void MapRaw(const uint8_t* data, size_t size, Input& control) {
  GFontBytes bytes(data, size);
  GCmapSelection selection;
  SelectCmapSubtable(bytes, kCharsets[control.Byte() % std::size(kCharsets)], selection);
  for (int i = 0; i < 8; ++i) {
    uint16_t code = control.Word();
    MapCmapSubtable(bytes, selection, code);
    MapCmapFormat2(bytes, control.Byte(), code);
    MapCmapFormat4(bytes, control.Byte(), code);
    SubstituteMort(bytes, code);
    SubstituteGSUB(bytes, code);
  }
}

// The caches as a font data file would carry them.
void RestoreCaches(const uint8_t* data, size_t size) {
  RWMemorySource source({data, size});
  RWbistream stream(source);
  stream.SetClassFilter([](RWClassID id) {
    return id == GGlyphCache::kClassId || id == GGlyphCacheNode::kClassId || id == GTTTableCache::kClassId;
  });
  RWCollectable* object = RWReadObject(stream);
  if (object != nullptr) {
    (void)object->binaryStoreSize();
    delete object;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFactory* factory = new FuzzFactory;
  (void)factory;
  // The first 64 bytes steer the queries; the rest is the font file.
  constexpr size_t kControl = 64;
  Input control(data, std::min(size, kControl));
  const uint8_t* font = data + std::min(size, kControl);
  size_t fontSize = size - std::min(size, kControl);
  uint8_t flags = control.Byte();

  auto source = GTTFontSource::Borrowing(font, fontSize, (flags >> 2) & 3);
  {
    GTTFontFile handle(nullptr, new GTTFontFileData(0, flags & 1));
    QueryReader(handle, source.get(), control);
  }
  MapRaw(font, fontSize, control);
  RestoreCaches(font, fontSize);
  return 0;
}
