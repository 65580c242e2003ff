// The font data file of a mass-storage font slot: the font installer writes
// it, the driver reads it into a device font list.
//
// Layout (little-endian, offsets from the start of the file):
//   header block  0 reserved, 4 header block size (= offset of the first
//                 record), 8 revision, 12/14 device-name length and offset,
//                 18/20 creator length and offset, 24 format version 0x10000,
//                 28 record count n, 32 n record offsets (room for at least
//                 one), then the two zero-terminated texts;
//   each record   0 size of the fixed part and symbol-set list, 4/6 face-name
//                 length and offset, 10/12 file-name length and offset (from
//                 the record start, lengths counting the terminator), 16
//                 weight, 18 italic, 20 style byte, 21 disabled bit and format
//                 code, 22 height, 24 symbol-set count m (1-16), 26 m codes;
//                 then the two names;
//   trailer       "QFD".
//
// The file is outside input. The reader checks every size, count, offset and
// text against the bytes present before using it and rejects a malformed file
// as a whole with an error code; it never builds half a list from damage.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

enum FontDataError : int32_t {
  kFontDataOk = 0,
  kFontDataNoFile = 1,      // no path, or the file cannot be opened
  kFontDataTooShort = 2,    // 35 bytes or fewer: treated as absent
  kFontDataTooLarge = 3,    // larger than any font data file can be
  kFontDataBadHeader = 4,   // header block, record count or offset table out of bounds
  kFontDataBadText = 5,     // a header text out of the header block or unterminated
  kFontDataBadRecord = 6,   // a record, its symbol sets or its names out of bounds
  kFontDataReadError = 7,   // the file could not be read
  kFontDataWriteError = 8,  // the file could not be written
};

// Bytes of a font data file, read at offsets.
class GFontDataSource {
 public:
  virtual ~GFontDataSource();
  virtual uint64_t Size() const = 0;
  // Reads exactly `length` bytes at `offset`; false when they are not there.
  virtual bool ReadAt(uint64_t offset, void* data, size_t length) = 0;
};

class GFontDataMemory : public GFontDataSource {
 public:
  explicit GFontDataMemory(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(uint64_t offset, void* data, size_t length) override;

 private:
  std::span<const uint8_t> bytes_;
};

// A regular file opened for binary reading; closed with the object.
class GFontDataFileSource : public GFontDataSource {
 public:
  ~GFontDataFileSource() override;
  // Null when the path is empty, not a regular file or cannot be opened.
  static GFontDataFileSource* Open(const std::string& path);
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* data, size_t length) override;

 private:
  GFontDataFileSource(std::FILE* file, uint64_t size) : file_(file), size_(size) {}
  std::FILE* file_;
  uint64_t size_;
};

struct FontDataHeader {
  uint32_t headerSize = 0;
  uint32_t revision = 0;
  uint32_t formatVersion = 0;
  std::string deviceName;
  std::string creator;
  std::vector<uint32_t> recordOffsets;
};

struct FontDataRecord {
  uint16_t weight = 400;
  uint16_t italic = 0;
  uint8_t style = 0;
  uint8_t format = 0;  // bit 7: disabled; bits 0-6: format code
  int16_t height = 0;
  std::vector<uint16_t> symbolSets;  // the file's own codes
  std::string faceName;
  std::string fileName;

  bool IsDisabled() const { return (format & 0x80) != 0; }
  uint8_t FormatCode() const { return format & 0x7F; }
};

struct FontDataContent {
  uint32_t revision = 0;
  std::string deviceName = "New Font DIMM";
  std::string creator;
  std::vector<FontDataRecord> records;
};

namespace FontDataLimits {
inline constexpr uint64_t kMinFileSize = 36;  // 35 bytes or fewer count as no file
inline constexpr uint64_t kMaxFileSize = 16u << 20;
inline constexpr uint32_t kFixedHeaderSize = 32;
inline constexpr uint32_t kMaxRecords = 4096;
inline constexpr uint32_t kFixedRecordSize = 26;
inline constexpr uint16_t kMaxSymbolSets = 16;
inline constexpr uint32_t kFormatVersion = 0x10000;
}  // namespace FontDataLimits

// Reads and checks the header block.
int32_t ReadFontDataHeader(GFontDataSource& source, FontDataHeader* header);
// Reads and checks the record at `offset`. A record without symbol sets is
// valid and read without its names (it is never used). `raw` receives the
// fixed part and the symbol-set list when not null.
int32_t ReadFontDataRecord(GFontDataSource& source, uint32_t offset, FontDataRecord* record,
                           std::vector<uint8_t>* raw = nullptr);
// Header and every record, all checked before anything is used.
int32_t ReadFontDataFile(GFontDataSource& source, FontDataHeader* header, std::vector<FontDataRecord>* records,
                         std::vector<std::vector<uint8_t>>* raws = nullptr);

// The bytes of a font data file; symbol-set lists beyond 16 codes are cut.
std::vector<uint8_t> BuildFontDataFile(const FontDataContent& content);
// Increments the revision and writes the file ("w+b"): kFontDataOk,
// kFontDataNoFile or kFontDataWriteError.
int32_t SaveFontDataFile(const std::string& path, FontDataContent& content);
