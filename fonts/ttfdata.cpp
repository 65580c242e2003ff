#include "fonts/ttfdata.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

constexpr uint32_t kCollectionTag = MakeTag("ttcf");
// Directory entries are 16 bytes; a font has at most 65535 of them.
constexpr uint64_t kEntrySize = 16;

GTTFontSource* SourceOf(GFontContext context) { return static_cast<GTTFontSource*>(context); }

bool ReadPair(GFontBytes table, uint32_t first, uint32_t second, int16_t& a, int16_t& b) {
  return table.S16(first, a) && table.S16(second, b);
}

}  // namespace

// ---- GTTFontSource ---------------------------------------------------------------------

std::unique_ptr<GTTFontSource> GTTFontSource::FromBytes(std::vector<uint8_t> bytes, uint32_t index) {
  std::unique_ptr<GTTFontSource> source(new GTTFontSource);
  source->owned_ = std::move(bytes);
  source->data_ = source->owned_.data();
  source->length_ = source->owned_.size();
  source->Parse(index);
  return source;
}

std::unique_ptr<GTTFontSource> GTTFontSource::Borrowing(const uint8_t* data, size_t length, uint32_t index) {
  std::unique_ptr<GTTFontSource> source(new GTTFontSource);
  source->data_ = data;
  source->length_ = data == nullptr ? 0 : length;
  source->Parse(index);
  return source;
}

std::unique_ptr<GTTFontSource> GTTFontSource::FromFile(const std::string& path, uint32_t index) {
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> bytes;
  if (file) bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return FromBytes(std::move(bytes), index);
}

void GTTFontSource::Parse(uint32_t index) {
  GFontBytes file(data_, length_);
  uint32_t version = 0;
  if (!file.U32(0, version)) return;
  uint64_t directory = 0;
  if (version == kCollectionTag) {
    uint32_t count = 0;
    uint32_t offset = 0;
    if (!file.U32(8, count)) return;
    fontCount_ = count;
    if (index >= count || !file.U32(12 + 4ull * index, offset)) return;
    directory = offset;
  } else {
    fontCount_ = 1;
    if (index != 0) return;
  }
  uint16_t numTables = 0;
  if (!file.U16(directory + 4, numTables) || !file.Has(directory + 12, kEntrySize * numTables)) return;
  entries_.reserve(numTables);
  for (uint32_t i = 0; i < numTables; ++i) {
    const uint8_t* e = data_ + directory + 12 + kEntrySize * i;
    Entry entry{LoadU32(e), LoadU32(e + 8), LoadU32(e + 12)};
    // A table that does not lie inside the file is as good as missing.
    if (!file.Has(entry.offset, entry.length)) entry.length = 0;
    entries_.push_back(entry);
  }
  valid_ = true;
}

GFontBytes GTTFontSource::Table(uint32_t tag) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->tag != tag) continue;
    if (it->length == 0) return {};
    return {data_ + it->offset, it->length};
  }
  return {};
}

// ---- GTTFontFileData -------------------------------------------------------------------

GTTFontFileData::GTTFontFileData(uint32_t key, bool cachingAllowed)
    : GTTFontFileImp(key), cachingAllowed_(cachingAllowed) {}

int32_t GTTFontFileData::UnderlineMetrics(GFontContext context, int16_t& position, int16_t& thickness) {
  position = 0;
  thickness = 0;
  if (context == nullptr) return 0;
  int16_t p = 0;
  int16_t t = 0;
  if (!ReadPair(SourceOf(context)->Table(MakeTag("post")), 8, 10, p, t)) return 0;
  position = p;
  thickness = t;
  return 1;
}

int32_t GTTFontFileData::StrikeoutMetrics(GFontContext context, int16_t& position, int16_t& thickness) {
  position = 0;
  thickness = 0;
  if (context == nullptr) return 0;
  int16_t p = 0;
  int16_t t = 0;
  if (!ReadPair(SourceOf(context)->Table(MakeTag("OS/2")), 28, 26, p, t)) return 0;
  position = p;
  thickness = t;
  return 1;
}

uint32_t GTTFontFileData::ReadWholeTable(GFontContext context, uint32_t tag, std::unique_ptr<GDataBlock>& block,
                                         uint32_t size) {
  if (context == nullptr) {
    block = GDataBlock::Empty();
    return 0;
  }
  GFontBytes table = SourceOf(context)->Table(tag);
  if (table.Empty() || table.Length() != size) {
    block.reset();
    return 0;
  }
  block = GDataBlock::Borrowing(table.Data(), size);
  return size;
}

uint32_t GTTFontFileData::ReadTableBytes(GFontContext context, uint32_t tag, uint32_t offset, uint8_t* destination,
                                         uint32_t length) {
  if (context == nullptr || destination == nullptr) return 0;
  GFontBytes table = SourceOf(context)->Table(tag);
  if (length == 0 || !table.Has(offset, length)) return 0;
  std::memcpy(destination, table.Data() + offset, length);
  return length;
}

uint32_t GTTFontFileData::TableSize(GFontContext context, uint32_t tag) {
  if (context == nullptr) return 0;
  return static_cast<uint32_t>(SourceOf(context)->Table(tag).Length());
}

uint32_t GTTFontFileData::MakeGlyphRendition(GFontContext, int32_t, uint16_t, uint16_t,
                                             std::unique_ptr<GDataBlock>& block, int32_t, int32_t,
                                             const GFontInfo*) {
  block.reset();
  return 0;
}

uint32_t GTTFontFileData::EstimateGlyphRendition(GFontContext, uint16_t, int16_t, int32_t, const GFontInfo*) {
  return 0;
}
