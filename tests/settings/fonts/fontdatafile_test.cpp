// Font data files: written and read back, descriptions built from records, and
// malformed files rejected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/fontdatafile.h"
#include "settings/massstorage.h"
#include "tests/settings/goldenbytes.h"

namespace {

using golden::Bytes;

// Builds font data files in memory, reads them back and compares the result with the records that
// went in. Record() and Sample() make the input, BuildFontDataFile turns it into bytes, and
// ReadAll() parses them from memory, so no file is written to disk. Patched() damages single
// fields of the sample at fixed byte offsets, which ties the rejection tests to the layout spelled
// out in the first test. Two tests need no file: they check how records and symbol-set codes are
// translated into descriptions.
FontDataRecord Record(const std::string& face, const std::string& file, std::vector<uint16_t> symbols,
                      uint16_t weight = 400, uint16_t italic = 0, uint8_t style = 0, uint8_t format = 2,
                      int16_t height = 0) {
  FontDataRecord record;
  record.faceName = face;
  record.fileName = file;
  record.symbolSets = std::move(symbols);
  record.weight = weight;
  record.italic = italic;
  record.style = style;
  record.format = format;
  record.height = height;
  return record;
}

// The device name is left unset, so the written file carries the default "New Font DIMM", which
// the read-back test expects.
FontDataContent Sample() {
  FontDataContent content;
  content.revision = 7;
  content.creator = "Font installer";
  content.records.push_back(Record("Courier", "cour.ttf", {5}));
  content.records.push_back(Record("Univers", "univ.ttf", {6, 105}, 700, 1, 0x31, 3, 0));
  content.records.push_back(Record("Gothic", "goth.fnt", {6, 207}, 400, 0, 0x00, 0x87, 120));
  return content;
}

int32_t ReadAll(const std::vector<uint8_t>& bytes, FontDataHeader* header, std::vector<FontDataRecord>* records) {
  GFontDataMemory source(bytes);
  return ReadFontDataFile(source, header, records);
}

TEST(FontDataFiles, LayoutOfAWrittenFile) {
  FontDataContent content;
  content.revision = 2;
  content.deviceName = "D";
  content.creator = "C";
  content.records.push_back(Record("F", "f.t", {5, 207}, 700, 1, 0x21, 4, -3));
  // Header offsets, which the patches below rely on: block size at 4, revision at 8, device name
  // length and offset at 12 and 14, creator at 18 and 20, format version at 24, record count at
  // 28, offset table from 32. Text lengths include the terminator, so "D" counts 2.
  Bytes expected;
  // Header block: 32 fixed bytes, one table slot, "D\0", "C\0" = 40 bytes.
  expected.u32(0).u32(40).u32(2).u16(2).u32(36).u16(2).u32(38).u32(0x10000).u32(1).u32(40).raw("D").u8(0).raw("C").u8(0);
  // Record: fixed part with two codes (30 bytes), then the names.
  expected.u32(30).u16(2).u32(30).u16(4).u32(32).u16(700).u16(1).u8(0x21).u8(4).i16(-3).u16(2).u16(5).u16(207);
  // The names lie at 30 and 32, counted from the start of the record and not of the file. "QFD"
  // ends the file.
  expected.raw("F").u8(0).raw("f.t").u8(0).raw("QFD");
  EXPECT_EQ(BuildFontDataFile(content), expected.get());
}

TEST(FontDataFiles, WrittenFileReadsBackEqual) {
  FontDataContent content = Sample();
  std::vector<uint8_t> bytes = BuildFontDataFile(content);
  FontDataHeader header;
  std::vector<FontDataRecord> records;
  ASSERT_EQ(ReadAll(bytes, &header, &records), kFontDataOk);
  EXPECT_EQ(header.revision, 7u);
  EXPECT_EQ(header.formatVersion, 0x10000u);
  EXPECT_EQ(header.deviceName, "New Font DIMM");
  EXPECT_EQ(header.creator, "Font installer");
  ASSERT_EQ(records.size(), content.records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    const FontDataRecord& a = records[i];
    const FontDataRecord& b = content.records[i];
    EXPECT_EQ(a.faceName, b.faceName);
    EXPECT_EQ(a.fileName, b.fileName);
    EXPECT_EQ(a.symbolSets, b.symbolSets);
    EXPECT_EQ(a.weight, b.weight);
    EXPECT_EQ(a.italic, b.italic);
    EXPECT_EQ(a.style, b.style);
    EXPECT_EQ(a.format, b.format);
    EXPECT_EQ(a.height, b.height);
  }
  FontDataContent empty;
  FontDataHeader emptyHeader;
  // The vector still holds the three records read above, so finding it empty also shows that a
  // read replaces old content.
  ASSERT_EQ(ReadAll(BuildFontDataFile(empty), &emptyHeader, &records), kFontDataOk);
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(emptyHeader.headerSize, 32u + 4u + 14u + 1u);  // one empty table slot
}

TEST(FontDataFiles, RecordsBecomeDescriptions) {
  struct Case {
    const char* name;
    FontDataRecord record;
    // With a second code that does not map to 3, the default becomes 16, and 16 is added to the
    // sets if it is not there: {6, 105} gives 53, 6, 16. Otherwise the first mapped code is the
    // default: {8, 5, 999} gives 54, with the unknown 999 kept as 0.
    int32_t defaultSymbolSet;
    std::vector<int32_t> symbolSets;
    // The style class is the high nibble in place, so 0x51 gives 0x50, which is 80; nibble 6 gives
    // 0 instead.
    int32_t styleClass, flag, scalable;
  } cases[] = {
      {"single code", Record("A", "a", {5}), 3, {3}, 0, 0, 1},
      {"second code not 3", Record("A", "a", {6, 105}), 16, {53, 6, 16}, 0, 0, 1},
      {"unicode listed", Record("A", "a", {6, 207}), 16, {53, 16}, 0, 0, 1},
      {"second code 3", Record("A", "a", {8, 5, 999}), 54, {54, 3, 0}, 0, 0, 1},
      {"style nibble and flag", Record("A", "a", {5}, 400, 0, 0x51, 3), 3, {3}, 80, 1, 2},
      {"style nibble 6", Record("A", "a", {5}, 400, 0, 0x60, 4), 3, {3}, 0, 0, 5},
      {"bitmap format", Record("A", "a", {5}, 400, 0, 0x10, 7), 3, {3}, 16, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GDeviceFontDescription d = GMassStorageFontReader::Describe(c.record, 4);
    EXPECT_EQ(d.GetDefaultSymbolSet(), c.defaultSymbolSet);
    EXPECT_EQ(d.GetSymbolSets(), c.symbolSets);
    EXPECT_EQ(d.GetStyleClass(), c.styleClass);
    EXPECT_EQ(d.GetFlag(), c.flag);
    EXPECT_EQ(d.GetScalable(), c.scalable);
    EXPECT_EQ(d.GetLocation(), 4);
    EXPECT_EQ(d.GetFontId(), 0);
    // The device font name comes from the file name "a", not from the face name "A".
    EXPECT_EQ(d.GetDeviceFontName(), "a");
  }
}

TEST(FontDataFiles, SymbolSetCodeMapping) {
  struct Case {
    uint16_t code;
    int32_t mapped;
  } cases[] = {{5, 3},    {6, 53},   {7, 55},   {8, 54},   {58, 9},   {214, 9},  {153, 7},  {215, 12},
               {213, 8},  {210, 4},  {208, 5},  {212, 6},  {151, 14}, {201, 15}, {202, 17}, {203, 18},
               {204, 19}, {205, 21}, {206, 23}, {207, 16}, {216, 22}, {217, 20}, {0, 0},    {9, 0}};
  for (const Case& c : cases) EXPECT_EQ(GMassStorageFontReader::MapSymbolSetCode(c.code), c.mapped) << c.code;
}

// The sample file with one patch applied at a byte offset.
std::vector<uint8_t> Patched(size_t at, std::vector<uint8_t> patch) {
  std::vector<uint8_t> bytes = BuildFontDataFile(Sample());
  // Grows the file when a patch reaches past its end; otherwise the copy would write outside the
  // vector.
  if (at + patch.size() > bytes.size()) bytes.resize(at + patch.size());
  std::copy(patch.begin(), patch.end(), bytes.begin() + static_cast<ptrdiff_t>(at));
  return bytes;
}

std::vector<uint8_t> Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
std::vector<uint8_t> Le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

TEST(FontDataFiles, MalformedFilesAreRejected) {
  std::vector<uint8_t> good = BuildFontDataFile(Sample());
  FontDataHeader header;
  std::vector<FontDataRecord> records;
  ASSERT_EQ(ReadAll(good, &header, &records), kFontDataOk);
  const uint32_t firstRecord = header.recordOffsets[0];
  const uint32_t size = static_cast<uint32_t>(good.size());

  // The file ends in "goth.fnt", its terminator and "QFD", 12 bytes in all. Losing 10 leaves "go"
  // of the last file name.
  std::vector<uint8_t> truncated(good.begin(), good.begin() + (size - 10));
  // One byte less than the 32 fixed bytes plus one table slot.
  std::vector<uint8_t> shortFile(good.begin(), good.begin() + 35);
  std::vector<uint8_t> unterminatedFace = good;
  unterminatedFace[firstRecord + 28 + 7] = 'x';  // "Courier\0" loses its terminator
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    // The sample's table has three slots and ends at 32 + 12 = 44, where the device name starts. A
    // block size of 35 is therefore too small, and a fourth slot would cover the name. Sixteen
    // symbol sets need 26 + 32 = 58 bytes, but only 49 are left from the start of the last record.
    int32_t error;
  } cases[] = {
      {"35 bytes", shortFile, kFontDataTooShort},
      {"empty", {}, kFontDataTooShort},
      {"header block past the end", Patched(4, Le32(size + 1)), kFontDataBadHeader},
      {"header block smaller than its table", Patched(4, Le32(35)), kFontDataBadHeader},
      {"huge record count", Patched(28, Le32(0xFFFFFFFF)), kFontDataBadHeader},
      {"offset table over the texts", Patched(28, Le32(4)), kFontDataBadHeader},
      {"device name past the block", Patched(14, Le32(header.headerSize)), kFontDataBadText},
      {"device name unterminated", Patched(12, Le16(13)), kFontDataBadText},
      {"record offset past the end", Patched(32, Le32(size - 3)), kFontDataBadRecord},
      {"record offset far past the end", Patched(36, Le32(0xFFFFFFF0)), kFontDataBadRecord},
      {"seventeen symbol sets", Patched(firstRecord + 24, Le16(17)), kFontDataBadRecord},
      {"symbol sets past the end", Patched(header.recordOffsets[2] + 24, Le16(16)), kFontDataBadRecord},
      {"face name offset past the end", Patched(firstRecord + 6, Le32(0xFFFFFFFF)), kFontDataBadRecord},
      {"file name length past the end", Patched(firstRecord + 10, Le16(0xFFFF)), kFontDataBadRecord},
      {"empty face name", Patched(firstRecord + 4, Le16(0)), kFontDataBadRecord},
      {"unterminated face name", unterminatedFace, kFontDataBadRecord},
      {"truncated", truncated, kFontDataBadRecord},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FontDataHeader read;
    EXPECT_EQ(ReadAll(c.bytes, &read, &records), c.error);
    // The good read above filled the vector, so a failed read must also clear it.
    EXPECT_TRUE(records.empty());
  }
}

TEST(FontDataFiles, RecordsWithoutSymbolSetsAreIgnoredNotRejected) {
  // Zero symbol sets: the names are not looked at, however wrong.
  std::vector<uint8_t> bytes = BuildFontDataFile(Sample());
  FontDataHeader header;
  std::vector<FontDataRecord> records;
  ASSERT_EQ(ReadAll(bytes, &header, &records), kFontDataOk);
  const uint32_t first = header.recordOffsets[0];
  bytes[first + 24] = 0;
  bytes[first + 25] = 0;
  // The same face name offset is refused in the test above. Here the zero count at bytes 24 and 25
  // makes the reader skip the names, while the record keeps its place in the result.
  for (int i = 0; i < 4; ++i) bytes[first + 6 + i] = 0xFF;
  ASSERT_EQ(ReadAll(bytes, &header, &records), kFontDataOk);
  EXPECT_TRUE(records[0].symbolSets.empty());
  EXPECT_TRUE(records[0].faceName.empty());
}

}  // namespace
