/*
 * Finds tables, collection members and glyph ranges in a TrueType file held in memory. FindTable
 * is the base: it walks a font's table directory, and the collection search, the table reads and,
 * through CopyTableData, the glyph ranges all rest on it. CopyTableData and MapTableData answer -1
 * for a table that is missing, and take tag 0 to mean the file's own bytes from the font's offset
 * on. Values in the file are big-endian.
 */
#include "winnt/ttfviewnt.h"

#include <cstring>

namespace {

constexpr uint32_t kCollectionTag = MakeTag("ttcf");
constexpr uint32_t kNameTag = MakeTag("name");
constexpr uint32_t kLocaTag = MakeTag("loca");
// Tag, checksum, offset and length, four bytes each.
constexpr uint64_t kEntrySize = 16;
constexpr uint64_t kNameRecordSize = 12;

}  // namespace

int64_t GTTFileViewNT::FindTable(GFontBytes file, uint64_t directory, uint32_t tag, uint32_t& offset) {
  offset = 0;
  uint16_t count = 0;
  // Checks the whole directory at once, which is what allows the plain loads in the loop. The
  // 64-bit directory offset keeps the sums from wrapping.
  if (!file.U16(directory + 4, count) || !file.Has(directory + 12, kEntrySize * count)) return -1;
  int64_t found = -1;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = file.Data() + directory + 12 + kEntrySize * i;
    if (LoadU32(entry) != tag) continue;
    // Offsets count from the start of the file, not from the directory, also for members of a
    // collection.
    uint32_t at = LoadU32(entry + 8);
    uint32_t length = LoadU32(entry + 12);
    // A later entry of the tag replaces an earlier one, also a bad one.
    if (file.Has(at, length)) {
      offset = at;
      found = length;
    } else {
      offset = 0;
      found = -1;
    }
  }
  // An empty table answers 0 and an absent or badly placed one -1, so callers must test the sign.
  return found;
}

bool GTTFileViewNT::MatchFullName(GFontBytes name, const std::u16string& faceName) {
  uint16_t format = 0;
  uint16_t count = 0;
  uint16_t storage = 0;
  if (name.Length() < 6 || !name.U16(0, format) || !name.U16(2, count) || !name.U16(4, storage)) return false;
  if (format != 0 || count == 0 || storage > name.Length() || storage < count * kNameRecordSize + 6) return false;
  std::u16string_view face(faceName);
  // Windows puts '@' before the name of a face used for vertical writing; the file's own name
  // lacks it.
  if (!face.empty() && face.front() == u'@') face.remove_prefix(1);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t record = 6 + kNameRecordSize * i;
    uint16_t platform = 0, encoding = 0, id = 0, length = 0, at = 0;
    if (!name.U16(record, platform) || !name.U16(record + 2, encoding) || !name.U16(record + 6, id) ||
        !name.U16(record + 8, length) || !name.U16(record + 10, at)) {
      return false;
    }
    // Looks only at the full name (id 4) in Windows Unicode form. A record whose text lies outside
    // the table is passed over and does not end the search.
    if (platform != 3 || encoding != 1 || id != 4 || !name.Has(uint64_t{storage} + at, length)) continue;
    // The record's length is in bytes and the face's size in 16-bit units.
    if (length / 2 != face.size()) continue;
    const uint8_t* text = name.Data() + storage + at;
    bool same = true;
    for (size_t c = 0; c < face.size() && same; ++c) same = LoadU16(text + 2 * c) == face[c];
    if (same) return true;
  }
  return false;
}

int32_t GTTFileViewNT::FindCollectionFont(GFontBytes file, const std::u16string& faceName, uint32_t& offset) {
  offset = 0;
  uint32_t version = 0;
  // A plain font file, or one too short for a tag, is accepted at offset 0 without comparing its
  // name.
  if (!file.U32(0, version) || version != kCollectionTag) return 1;
  uint32_t count = 0;
  if (!file.U32(8, count)) return 0;
  // The 64-bit index keeps 12 + 4 * i from wrapping when a damaged file claims a huge count.
  for (uint64_t i = 0; i < count; ++i) {
    uint32_t directory = 0;
    if (!file.U32(12 + 4 * i, directory)) return 0;  // the list ends with the file
    uint32_t at = 0;
    int64_t length = FindTable(file, directory, kNameTag, at);
    // A member without a usable name table is skipped, so it does not hide a later match.
    if (length < 0 || at == 0) continue;
    if (MatchFullName(GFontBytes(file.Data() + at, static_cast<uint64_t>(length)), faceName)) {
      offset = directory;
      return 1;
    }
  }
  return 0;
}

int64_t GTTFileViewNT::CopyTableData(uint32_t tag, uint32_t offset, uint8_t* destination, uint32_t length) const {
  GFontBytes source;
  if (tag != 0) {
    uint32_t at = 0;
    int64_t size = FindTable(tag, at);
    if (size < 0) return -1;
    if (length == 0 && destination == nullptr) return size;
    // Length 0 at offset 0 means the whole table, so the destination must have room for TableSize
    // bytes.
    if (length == 0 && offset == 0) length = static_cast<uint32_t>(size);
    source = GFontBytes(file_.Data() + at, static_cast<uint64_t>(size));
  } else {
    if (fontOffset_ > file_.Length()) return 0;
    source = GFontBytes(file_.Data() + fontOffset_, file_.Length() - fontOffset_);
  }
  // A range outside the table copies nothing and answers 0; there are no partial copies.
  if (destination == nullptr || !source.Has(offset, length)) return 0;
  if (length != 0) std::memcpy(destination, source.Data() + offset, length);
  return length;
}

int64_t GTTFileViewNT::MapTableData(uint32_t tag, uint32_t offset, const uint8_t*& pointer, uint32_t length) const {
  pointer = nullptr;
  if (tag == 0) {
    // The sum is taken in 64 bits so that a large offset cannot wrap back into the file.
    if (!file_.Has(uint64_t{fontOffset_} + offset, length)) return 0;
    pointer = file_.Data() + fontOffset_ + offset;
    return length;
  }
  uint32_t at = 0;
  int64_t size = FindTable(tag, at);
  if (size < 0) return -1;
  GFontBytes table(file_.Data() + at, static_cast<uint64_t>(size));
  if (offset <= size) pointer = table.Data() + offset;
  return length != 0 && table.Has(offset, length) ? length : size;
}

bool GTTFileViewNT::GlyphRange(uint8_t locationFormat, uint16_t glyph, uint32_t& start, uint32_t& end) const {
  start = end = 0;
  if (locationFormat == 1) {
    uint8_t entry[8];
    // Reads the glyph's entry and the next one together, since a glyph ends where its successor
    // starts.
    if (CopyTableData(kLocaTag, uint32_t{glyph} * 4, entry, 8) != 8) return false;
    start = LoadU32(entry);
    end = LoadU32(entry + 4);
  } else {
    uint8_t entry[4];
    if (CopyTableData(kLocaTag, uint32_t{glyph} * 2, entry, 4) != 4) return false;
    // Short entries hold half the offset: a stored 0x0010 means byte 32. Any format other than 1
    // is read this way.
    start = uint32_t{LoadU16(entry)} * 2;
    end = uint32_t{LoadU16(entry + 2)} * 2;
  }
  // Equal offsets are valid and mean an empty glyph; only a reversed pair fails.
  return end >= start;
}
