// Fonts on the printer's mass-storage devices (add-on ROM cards, disk, flash,
// font DIMMs), one font data file per device slot.
//
// The slot's printer-data value names its file. Printer data is outside
// input, so only a bare file name counts, resolved inside the driver's module
// directory (joined with a separator); anything else names no file. Deleting a
// slot's list removes only that slot's registered file, and only when the
// caller names exactly that file.
//
// "MassStorageFonts" (1 when a list is in use) and "DisabledMSDs" (two bits
// per slot: bit 2i enabled, bit 2i+1 disabled by the user) keep the state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "settings/devicefonts.h"
#include "settings/fontdatafile.h"

class GDriverContext;

struct MassStorageDevice {
  const char* valueName;  // printer-data value holding the slot's file
  int32_t listId;         // id of the slot's device font list
  int32_t location;       // location of its descriptions (GDeviceFontDescription)
};

inline constexpr int32_t kMassStorageSlots = 10;
// The slot table, by slot index; null for an index outside 0..9.
const MassStorageDevice* GetMassStorageDevice(int32_t slot);

// Reads one slot's font data file.
class GMassStorageFontFile {
 public:
  GMassStorageFontFile(GDriverContext* context, int32_t slot);
  virtual ~GMassStorageFontFile();
  GMassStorageFontFile(const GMassStorageFontFile&) = delete;
  GMassStorageFontFile& operator=(const GMassStorageFontFile&) = delete;

  // Sets *id to the slot's list id and opens the file anew; null when there is
  // no path or the file cannot be opened.
  virtual GFontDataSource* Open(int32_t* id);
  // Reads and checks the header block; sets *id to the slot's list id on
  // success, else 0. Null for a missing or malformed file.
  virtual const FontDataHeader* ReadHeader(int32_t* id);
  virtual void Close();
  // The revision of the loaded header block, 0 when none is loaded.
  virtual int32_t GetRevision() const;

  const std::string& GetPath() const { return path_; }
  int32_t GetSlot() const { return slot_; }
  // Why the last step failed (FontDataError); kFontDataOk after a success.
  int32_t GetLastError() const { return lastError_; }

 protected:
  GFontDataSource* File() const { return file_.get(); }
  const FontDataHeader* Header() const { return header_.get(); }
  void SetLastError(int32_t error) { lastError_ = error; }

 private:
  GDriverContext* context_;
  std::string path_;
  std::unique_ptr<GFontDataSource> file_;
  std::unique_ptr<FontDataHeader> header_;
  int32_t slot_;
  int32_t lastError_ = kFontDataOk;
};

class GMassStorageFontReader : public GMassStorageFontFile {
 public:
  // The face name (with " -Bd" / " -It" added for bold and italic fonts), the
  // file name, the record's fixed part and symbol-set list, the user data.
  using Callback = int32_t (*)(const char* faceName, const char* fileName, const uint8_t* record,
                               size_t recordLength, void* user);

  GMassStorageFontReader(GDriverContext* context, int32_t slot) : GMassStorageFontFile(context, slot) {}

  // A new list of the enabled fonts of the open file (the caller owns it), with
  // the slot's id and the file's revision; null without an open file or for a
  // malformed one.
  virtual GDeviceFontList* BuildFontList();
  // Calls the callback once per record with symbol sets, disabled ones too,
  // and answers the sum of its answers; 0 for a missing or malformed file.
  virtual int32_t EnumerateFonts(Callback callback, void* user);

  // The system's symbol-set code for a font data file code; 0 when unknown.
  static int32_t MapSymbolSetCode(uint16_t code);
  // The description of one record, for fonts of the given location.
  static GDeviceFontDescription Describe(const FontDataRecord& record, int32_t location);

 private:
  // Header (loaded when needed) and every record, checked.
  bool ReadRecords(std::vector<FontDataRecord>* records, std::vector<std::vector<uint8_t>>* raws);

  Callback callback_ = nullptr;
  void* user_ = nullptr;
  int32_t total_ = 0;
};

// The slot's font data file inside the module directory, or empty.
std::string GetMassStorageFontListPath(GDriverContext* context, int32_t slot);
// Registers a file for the slot: a bare name, or a path inside the module
// directory (stored as its bare name); an empty path clears the slot. Answers
// the printer-data result, or 0 for a refused path.
int32_t CopyMassStorageFontList(GDriverContext* context, int32_t slot, const std::string& path);
// When `path` (a bare name or a full path) is the slot's registered file:
// clears the registration and deletes the file; answers 1 then. Otherwise
// nothing changes and the answer is 0.
int32_t DeleteMassStorageFontList(GDriverContext* context, int32_t slot, const std::string& path);

bool IsMassStorageFontsEnabled(GDriverContext* context);
int32_t SetMassStorageFontsFlag(GDriverContext* context, int32_t flag);
// Recomputes "MassStorageFonts"; 1 when the value changed.
int32_t UpdateMassStorageFontsFlag(GDriverContext* context);
// (enabled bit ? 1 : 0) + (disabled bit ? 2 : 0); 0 for an unknown slot.
int32_t GetMassStorageDeviceState(GDriverContext* context, int32_t slot);
// Replaces the slot's two bits; 1 on success.
int32_t SetMassStorageDeviceState(GDriverContext* context, int32_t slot, int32_t state);
// The first slot in first..last without a file, else the first whose state is
// 0 or 2, else 10.
int32_t FindMassStorageFontList(GDriverContext* context, int32_t first, int32_t last);
