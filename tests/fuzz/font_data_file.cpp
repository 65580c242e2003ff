// Reads fuzzed bytes as a mass-storage font data file: header, records and the
// descriptions built from them; a file that reads writes back and reads equal.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "settings/fontdatafile.h"
#include "settings/massstorage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GFontDataMemory source(std::span<const uint8_t>(data, size));
  FontDataHeader header;
  std::vector<FontDataRecord> records;
  std::vector<std::vector<uint8_t>> raws;
  if (ReadFontDataFile(source, &header, &records, &raws) != kFontDataOk) return 0;

  GDeviceFontList list(422);
  for (const FontDataRecord& record : records) {
    // Only enabled records with at least one symbol set are described.
    if (record.symbolSets.empty() || record.IsDisabled()) continue;
    list.Add(GMassStorageFontReader::Describe(record, 4));
  }
  (void)list.binaryStoreSize();

  FontDataContent content;
  content.revision = header.revision;
  content.deviceName = header.deviceName;
  content.creator = header.creator;
  // Disabled records stay in here, unlike in the list above; only those without symbol sets are
  // dropped. Three records with one such among them give two to write, and two are expected back.
  for (const FontDataRecord& record : records)
    if (!record.symbolSets.empty()) content.records.push_back(record);
  std::vector<uint8_t> written = BuildFontDataFile(content);
  GFontDataMemory again(written);
  FontDataHeader header2;
  std::vector<FontDataRecord> records2;
  // The writer's output must be accepted by the reader. Comparing the counts here also lets the
  // loop below index both vectors with the same i.
  if (ReadFontDataFile(again, &header2, &records2) != kFontDataOk || records2.size() != content.records.size())
    __builtin_trap();
  // Records are compared by position, so their order must survive too; a difference in fields
  // other than these two goes unnoticed.
  for (size_t i = 0; i < records2.size(); ++i)
    if (records2[i].faceName != content.records[i].faceName || records2[i].symbolSets != content.records[i].symbolSets)
      __builtin_trap();
  return 0;
}
