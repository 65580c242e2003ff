/*
 * Reads, builds and saves the little-endian font data format. Reading starts with the header
 * block, whose offset table then leads to each record in turn. Offsets taken from the file pass
 * one range check against the header block or file size before their bytes are fetched from the
 * source. Building runs the same layout the other way: text offsets are computed up front, while
 * record offsets are patched into reserved slots as each record is reached. Saving raises the
 * revision in the caller's content before building the bytes.
 */
#include "settings/fontdatafile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace FontDataLimits;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  // Each byte is widened before shifting; as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Compares with limit - offset instead of adding, so huge values cannot wrap around. Offset 90,
// length 20, limit 100: 20 <= 10 fails.
bool WithinFile(uint64_t offset, uint64_t length, uint64_t limit) { return offset <= limit && length <= limit - offset; }

// A zero-terminated text of `length` bytes (terminator included) at `offset`,
// inside the first `limit` bytes. A length of 0 is the empty text.
bool ReadText(GFontDataSource& source, uint64_t offset, uint16_t length, uint64_t limit, std::string* text) {
  text->clear();
  if (length == 0) return true;
  if (!WithinFile(offset, length, limit)) return false;
  std::string bytes(length, '\0');
  // The last byte must be the terminator. An earlier zero is accepted and ends the text there,
  // because the assignment below stops at the first one.
  if (!source.ReadAt(offset, bytes.data(), length) || bytes.back() != '\0') return false;
  text->assign(bytes.c_str());
  return true;
}

class Writer {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void Text(const std::string& text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    U8(0);
  }
  // Overwrites four bytes that were already appended; it does not grow the buffer, so at + 3 must
  // lie below Size().
  void PutU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  size_t Size() const { return bytes_.size(); }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// Length with the terminator, from 1 up to 0xFFFF so that it fits the 16-bit field. Callers cut
// the text to length - 1 characters: 70000 characters give 65535, of which 65534 are text.
uint16_t TextLength(const std::string& text) { return static_cast<uint16_t>(std::min<size_t>(text.size() + 1, 0xFFFF)); }

}  // namespace

GFontDataSource::~GFontDataSource() = default;

bool GFontDataMemory::ReadAt(uint64_t offset, void* data, size_t length) {
  if (!WithinFile(offset, length, bytes_.size())) return false;
  // An empty span or vector may have a null data pointer, which memcpy does not accept even for
  // zero bytes.
  if (length != 0) std::memcpy(data, bytes_.data() + offset, length);
  return true;
}

GFontDataFileSource::~GFontDataFileSource() { std::fclose(file_); }

GFontDataFileSource* GFontDataFileSource::Open(const std::string& path) {
  if (path.empty()) return nullptr;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return nullptr;
  struct stat info {};
  // Checks the opened handle and not the path, so type and size belong to the very file that will
  // be read.
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    std::fclose(file);
    return nullptr;
  }
  return new GFontDataFileSource(file, static_cast<uint64_t>(info.st_size));
}

bool GFontDataFileSource::ReadAt(uint64_t offset, void* data, size_t length) {
  // size_ was taken when the file was opened. If the file has shrunk since, fread comes up short
  // and the read still answers false.
  if (!WithinFile(offset, length, size_)) return false;
  if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return std::fread(data, 1, length, file_) == length;
}

// Resets the header first, then fills it as checks pass, so after a text or table error it may be
// partly filled. Use it only on kFontDataOk.
int32_t ReadFontDataHeader(GFontDataSource& source, FontDataHeader* header) {
  *header = FontDataHeader();
  const uint64_t size = source.Size();
  if (size < kMinFileSize) return kFontDataTooShort;
  if (size > kMaxFileSize) return kFontDataTooLarge;
  uint8_t fixed[kFixedHeaderSize];
  if (!source.ReadAt(0, fixed, sizeof fixed)) return kFontDataReadError;
  const uint32_t headerSize = U32(fixed + 4);
  const uint32_t count = U32(fixed + 28);
  // The block holds the fixed part and the offset table (at least one slot).
  if (headerSize > size || headerSize < kFixedHeaderSize + 4) return kFontDataBadHeader;
  // Dividing the room left avoids overflow in 4 * count. A 60-byte header block has room for (60 -
  // 32) / 4 = 7 offsets.
  if (count > kMaxRecords || count > (headerSize - kFixedHeaderSize) / 4) return kFontDataBadHeader;

  // The texts follow the offset table.
  const uint32_t tableEnd = kFixedHeaderSize + 4 * std::max<uint32_t>(count, 1);
  const uint16_t nameLength = U16(fixed + 12);
  const uint16_t creatorLength = U16(fixed + 18);
  // Texts may not start inside the fixed part or the table; with two records they begin at 40 or
  // later. The offset of a zero-length text is ignored.
  if ((nameLength != 0 && U32(fixed + 14) < tableEnd) || (creatorLength != 0 && U32(fixed + 20) < tableEnd))
    return kFontDataBadHeader;

  header->headerSize = headerSize;
  header->revision = U32(fixed + 8);
  header->formatVersion = U32(fixed + 24);
  if (!ReadText(source, U32(fixed + 14), nameLength, headerSize, &header->deviceName) ||
      !ReadText(source, U32(fixed + 20), creatorLength, headerSize, &header->creator))
    return kFontDataBadText;
  std::vector<uint8_t> table(static_cast<size_t>(count) * 4);
  if (!source.ReadAt(kFixedHeaderSize, table.data(), table.size())) return kFontDataReadError;
  header->recordOffsets.resize(count);
  // Offsets are stored unchecked here; ReadFontDataRecord tests each against the file size.
  for (uint32_t i = 0; i < count; ++i) header->recordOffsets[i] = U32(table.data() + 4 * i);
  return kFontDataOk;
}

int32_t ReadFontDataRecord(GFontDataSource& source, uint32_t offset, FontDataRecord* record,
                           std::vector<uint8_t>* raw) {
  *record = FontDataRecord();
  const uint64_t size = source.Size();
  uint8_t fixed[kFixedRecordSize];
  if (!WithinFile(offset, sizeof fixed, size) || !source.ReadAt(offset, fixed, sizeof fixed)) return kFontDataBadRecord;
  const uint16_t count = U16(fixed + 24);
  // Must precede the read below, since codes has room for just kMaxSymbolSets entries.
  if (count > kMaxSymbolSets) return kFontDataBadRecord;
  const uint32_t listLength = 2u * count;
  uint8_t codes[2 * kMaxSymbolSets];
  // The sum is formed in 64 bits because an offset near 0xFFFFFFFF plus 26 would wrap in 32.
  if (!WithinFile(uint64_t{offset} + kFixedRecordSize, listLength, size) ||
      !source.ReadAt(uint64_t{offset} + kFixedRecordSize, codes, listLength))
    return kFontDataBadRecord;

  record->weight = U16(fixed + 16);
  record->italic = U16(fixed + 18);
  record->style = fixed[20];
  record->format = fixed[21];
  // The stored height is signed: 0xFFF4 becomes -12.
  record->height = static_cast<int16_t>(U16(fixed + 22));
  for (uint16_t i = 0; i < count; ++i) record->symbolSets.push_back(U16(codes + 2 * i));
  if (raw != nullptr) {
    raw->assign(fixed, fixed + sizeof fixed);
    raw->insert(raw->end(), codes, codes + listLength);
  }
  // A record without symbol sets is ignored; its names are never looked at.
  if (count == 0) return kFontDataOk;
  const uint16_t faceLength = U16(fixed + 4);
  const uint16_t fileLength = U16(fixed + 10);
  // ReadText takes length 0 as a valid empty text, so missing names have to be refused here.
  if (faceLength == 0 || fileLength == 0) return kFontDataBadRecord;
  // Name offsets count from the record start, hence the added offset; the names may lie anywhere
  // up to the end of the file.
  if (!ReadText(source, uint64_t{offset} + U32(fixed + 6), faceLength, size, &record->faceName) ||
      !ReadText(source, uint64_t{offset} + U32(fixed + 12), fileLength, size, &record->fileName))
    return kFontDataBadRecord;
  return kFontDataOk;
}

// Keeps raws parallel to records: entry i of both comes from offset i. When a record fails, both
// lists are emptied, but the header stays filled.
int32_t ReadFontDataFile(GFontDataSource& source, FontDataHeader* header, std::vector<FontDataRecord>* records,
                         std::vector<std::vector<uint8_t>>* raws) {
  records->clear();
  if (raws != nullptr) raws->clear();
  int32_t result = ReadFontDataHeader(source, header);
  if (result != kFontDataOk) return result;
  records->reserve(header->recordOffsets.size());
  for (uint32_t offset : header->recordOffsets) {
    FontDataRecord record;
    std::vector<uint8_t> raw;
    result = ReadFontDataRecord(source, offset, &record, raws != nullptr ? &raw : nullptr);
    if (result != kFontDataOk) {
      records->clear();
      if (raws != nullptr) raws->clear();
      return result;
    }
    records->push_back(std::move(record));
    if (raws != nullptr) raws->push_back(std::move(raw));
  }
  return kFontDataOk;
}

std::vector<uint8_t> BuildFontDataFile(const FontDataContent& content) {
  Writer out;
  const uint32_t count = static_cast<uint32_t>(content.records.size());
  const uint32_t slots = std::max<uint32_t>(count, 1);
  const uint16_t nameLength = TextLength(content.deviceName);
  const uint16_t creatorLength = TextLength(content.creator);
  // With two records, device name "ab" and creator "c", the name starts at 32 + 8 = 40, the
  // creator at 43, and the header block ends at 45, where the first record begins.
  const uint32_t nameOffset = kFixedHeaderSize + 4 * slots;
  const uint32_t creatorOffset = nameOffset + nameLength;
  const uint32_t headerSize = creatorOffset + creatorLength;

  out.U32(0);
  out.U32(headerSize);
  out.U32(content.revision);
  out.U16(nameLength);
  out.U32(nameOffset);
  out.U16(creatorLength);
  out.U32(creatorOffset);
  out.U32(kFormatVersion);
  out.U32(count);
  const size_t table = out.Size();
  for (uint32_t i = 0; i < slots; ++i) out.U32(0);
  out.Text(content.deviceName.substr(0, nameLength - 1));
  out.Text(content.creator.substr(0, creatorLength - 1));

  for (uint32_t i = 0; i < count; ++i) {
    const FontDataRecord& record = content.records[i];
    // The buffer size at this point is the record's offset, so it goes into slot i before anything
    // of the record is appended.
    out.PutU32(table + 4 * i, static_cast<uint32_t>(out.Size()));
    const uint16_t symbols = static_cast<uint16_t>(std::min<size_t>(record.symbolSets.size(), kMaxSymbolSets));
    const uint32_t fixedSize = kFixedRecordSize + 2u * symbols;
    const uint16_t faceLength = TextLength(record.faceName);
    const uint16_t fileLength = TextLength(record.fileName);
    // This value is written twice, as the size and as the face-name offset, because the face name
    // directly follows the symbol-set list. With two codes it is 30; a five-letter face name then
    // puts the file name at 36.
    out.U32(fixedSize);
    out.U16(faceLength);
    out.U32(fixedSize);
    out.U16(fileLength);
    out.U32(fixedSize + faceLength);
    out.U16(record.weight);
    out.U16(record.italic);
    out.U8(record.style);
    out.U8(record.format);
    out.U16(static_cast<uint16_t>(record.height));
    out.U16(symbols);
    for (uint16_t s = 0; s < symbols; ++s) out.U16(record.symbolSets[s]);
    out.Text(record.faceName.substr(0, faceLength - 1));
    out.Text(record.fileName.substr(0, fileLength - 1));
  }
  out.U8('Q');
  out.U8('F');
  out.U8('D');
  return out.Take();
}

int32_t SaveFontDataFile(const std::string& path, FontDataContent& content) {
  if (path.empty()) return kFontDataNoFile;
  std::FILE* file = std::fopen(path.c_str(), "w+b");
  if (file == nullptr) return kFontDataNoFile;
  // Raised only once the file is open, and it stays raised if writing then fails.
  ++content.revision;
  std::vector<uint8_t> bytes = BuildFontDataFile(content);
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose comes first in the condition so that the file is closed even after a short write. Its
  // result matters too, as buffered bytes may fail to reach the disk only now.
  written = std::fclose(file) == 0 && written;
  return written ? kFontDataOk : kFontDataWriteError;
}
