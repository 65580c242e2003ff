// The editor of a mass-storage slot's font data file: loads the file (or
// starts a new one), adds, removes, enables and disables fonts, renames the
// device and writes the file back.
//
// The file lives in the driver's module directory under a name made from the
// slot's template ("qvdim&&1.qfd" ...: each '&' a random character). Saving
// never truncates the live file: the bytes go to a new file beside it, which
// is flushed and then renamed over the old one, so a failed save leaves the
// old file whole. A slot that is not present gets a new file; the old one is
// left to its owner.
//
// Layout written (little-endian, packed): a 36-byte header kept as read except
// for the fields below, the offset table (one entry at least), the device
// name and the creator text (zero-terminated), the records, then "QFD".
//   4 first record = H + name length + creator length    8 write counter
//   12/14 name length and offset (H)   18/20 creator length and offset
//   24 format version   28 record count   32 offset table   (H = 36, or 32 + 4N)
// A record is its fixed part of S = 26 + 2C bytes (0 S, 4/6 face length and
// offset S, 10/12 selection length and offset, 16 weight, 18 italic, 20 pitch
// and family, 21 flags (bit 7 disabled), 22 height, 24 C, 26 codes), then the
// face name and the selection string, each with its zero.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "settings/fontdatafile.h"
#include "settings/massstorage.h"

class GDriverContext;

namespace FontDataEditor {
inline constexpr const char* kCreator = "QV Kelvaro Lab";
inline constexpr const char* kNewDeviceName = "New Font DIMM";
inline constexpr uint8_t kDisabledBit = 0x80;
inline constexpr size_t kHeaderBytes = 36;
}  // namespace FontDataEditor

// The slot's file-name template, e.g. "qvdim&&1.qfd"; empty for an unknown slot.
std::string MassStorageNameTemplate(int32_t slot);
// Whether a bare file name is one the template of the slot makes.
bool MatchesMassStorageTemplate(int32_t slot, const std::string& name);
// Writes the bytes to a new file in the same directory and renames it over
// `path`: kFontDataOk, or kFontDataWriteError with `path` untouched.
int32_t ReplaceFileContents(const std::string& path, const std::vector<uint8_t>& bytes);
// A new empty file in the module directory named from the slot's template
// (created exclusively); empty when none can be made.
std::string NewMassStorageFile(int32_t slot);

class GFontDataFile : public GMassStorageFontFile {
 public:
  struct Font {
    std::string faceName;  // as shown: with " -Bd" / " -It" for bold and italic fonts
    std::string selection;
    std::vector<uint8_t> record;  // the fixed part, offset 0 holding its size
  };

  GFontDataFile(GDriverContext* context, int32_t slot);
  ~GFontDataFile() override;

  // Reads the slot's file: kFontDataOk, or why it could not (the editor then
  // holds a new, empty file). With `fresh` set the slot's file is not read and
  // the next save writes a new file.
  int32_t Load(int32_t fresh = 0);
  // As the reader's, and keeps the two texts of the header.
  const FontDataHeader* ReadHeader(int32_t* id) override;

  // 0 when the face is present already (unless loading) or the record is not
  // a fixed part of 26 + 2C bytes.
  int32_t AddFont(const std::string& faceName, const std::string& selection, const std::vector<uint8_t>& record);
  int32_t RemoveFont(const std::string& faceName);
  // 1 when the flag changed.
  int32_t SetFontEnabled(const std::string& faceName, int32_t enabled);
  int32_t HasFont(const std::string& faceName) const;
  int32_t IsFontEnabled(const std::string& faceName) const;
  void SetDeviceName(const std::string& name);

  const std::string& DeviceName() const { return deviceName_; }
  const std::string& Creator() const { return creator_; }
  const std::list<Font>& Fonts() const { return fonts_; }
  int32_t FontCount() const { return static_cast<int32_t>(fonts_.size()); }
  int32_t IsModified() const { return modified_; }
  uint32_t WriteCounter() const;
  // Where the next save writes; empty until a new file is made.
  const std::string& OutputName() const { return outputName_; }

  // The file's bytes as the next save writes them (counter not yet raised).
  std::vector<uint8_t> Build() const;
  // Writes the file when modified and registers it for the slot:
  // kFontDataOk (also when there was nothing to write), kFontDataNoFile when
  // no file name can be made, kFontDataWriteError when writing failed.
  int32_t Save();

 private:
  Font* Find(const std::string& faceName);
  const Font* Find(const std::string& faceName) const;
  std::vector<uint8_t> BuildWithCounter(uint32_t counter) const;

  GDriverContext* context_;
  std::array<uint8_t, FontDataEditor::kHeaderBytes> header_{};
  std::string creator_;
  std::string deviceName_;
  std::list<Font> fonts_;
  int32_t modified_ = 0;
  int32_t loading_ = 0;
  std::string outputName_;
};
