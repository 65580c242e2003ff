/*
 * Holds a slot's font data file in memory as its raw header, two texts and a list of fixed
 * records, and turns these back into bytes on saving. Load reads the records into locals first and
 * fills the font list only when every one was read. The editing methods set modified_ when
 * something really changed, and Save returns at once without it. Save settles the output name,
 * builds the bytes with the next counter value, replaces the file and then registers it; the
 * counter in memory moves on only after both steps succeed.
 */
#include "ui/fontdatafile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "core/osfactry.h"

namespace {

using namespace FontDataEditor;

// Indexed by slot. Slots 0 and 1 differ only in the digit before the extension, so that digit
// keeps their files apart.
constexpr const char* kTemplates[kMassStorageSlots] = {"qvrom&&1.qfd", "qvrom&&2.qfd", "qvdsk&&1.qfd", "qvdsk&&2.qfd",
                                                       "qvfls&&1.qfd", "qvfls&&2.qfd", "qvdim&&1.qfd", "qvdim&&2.qfd",
                                                       "qvdim&&3.qfd", "qvdim&&4.qfd"};
// Matches none of the slot templates, so a leftover temporary file is not taken for a slot's font
// data file.
constexpr const char* kTempTemplate = "qvtmp&&&&&&.tmp";
constexpr uint32_t kFormatVersion = 0x10000;
// The bytes before the codes, which take two bytes each: one code gives a record of 28 bytes, the
// maximum of 16 gives 58.
constexpr size_t kFixedRecord = 26;
constexpr uint16_t kMaxCodes = 16;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
  // Each byte is widened before the shift, since a byte promoted to int could be shifted into the
  // sign bit by 24.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The face name as written: the style suffixes and whatever follows them go.
std::string StoredFace(std::string face) {
  // Bold is looked for first, so "X -Bd -It" is cut to "X" in one go. The style is not lost, as
  // weight and italic stay in the fixed record.
  for (const char* suffix : {" -Bd", " -It"})
    if (const size_t at = face.find(suffix); at != std::string::npos) face.resize(at);
  return face;
}

std::string ShownFace(const FontDataRecord& record) {
  std::string face = record.faceName;
  if (record.weight >= 700) face += " -Bd";
  if (record.italic != 0) face += " -It";
  return face;
}

void Append(std::vector<uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

std::string ModuleDirectory() {
  GOSFactory* factory = GetOSFactory();
  return factory != nullptr ? factory->GetModuleDirectory() : std::string();
}

std::string DirectoryOf(const std::string& path) {
  const size_t at = path.find_last_of('/');
  // A file directly under the root keeps its slash: "/a.qfd" gives "/", while "/x/a.qfd" gives
  // "/x".
  return at == std::string::npos ? std::string() : path.substr(0, at == 0 ? 1 : at);
}

bool WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  // From here each call stands before "&& ok", so the later steps, above all fclose, still run
  // after a failure.
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = std::fflush(file) == 0 && ok;
  // The driver in the spooler reads the file as well.
  ok = fchmod(fileno(file), 0644) == 0 && ok;
  // The bytes must be on disk before the caller renames the file, or a crash could leave the live
  // name on incomplete data. fflush comes earlier because fsync does not see the stdio buffer.
  ok = fsync(fileno(file)) == 0 && ok;
  return std::fclose(file) == 0 && ok;
}

}  // namespace

std::string MassStorageNameTemplate(int32_t slot) {
  return slot >= 0 && slot < kMassStorageSlots ? kTemplates[slot] : std::string();
}

bool MatchesMassStorageTemplate(int32_t slot, const std::string& name) {
  const std::string pattern = MassStorageNameTemplate(slot);
  if (pattern.empty() || name.size() != pattern.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // For slot 6, "qvdimA71.qfd" matches; "qvdima71.qfd" fails on the lower-case letter and
    // "qvdimA72.qfd" on the fixed digit.
    const bool ok = pattern[i] == '&' ? (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') : c == pattern[i];
    if (!ok) return false;
  }
  return true;
}

int32_t ReplaceFileContents(const std::string& path, const std::vector<uint8_t>& bytes) {
  GOSFactory* factory = GetOSFactory();
  std::string temp;
  if (factory == nullptr || path.empty() ||
      factory->MakeUniqueTempName(&temp, DirectoryOf(path), kTempTemplate, 1) != kTempNameOk)
    return kFontDataWriteError;
  // The temporary file is in the target's directory because rename replaces a file in one step
  // only within a file system.
  if (!WriteAll(temp, bytes) || std::rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return kFontDataWriteError;
  }
  return kFontDataOk;
}

std::string NewMassStorageFile(int32_t slot) {
  GOSFactory* factory = GetOSFactory();
  const std::string pattern = MassStorageNameTemplate(slot);
  const std::string directory = ModuleDirectory();
  std::string name;
  if (factory == nullptr || pattern.empty() || directory.empty() ||
      factory->MakeUniqueTempName(&name, directory, pattern, 1) != kTempNameOk)
    return {};
  return name;
}

// ---- GFontDataFile ----------------------------------------------------------------

GFontDataFile::GFontDataFile(GDriverContext* context, int32_t slot) : GMassStorageFontFile(context, slot), context_(context) {
  // Starts empty without touching the disk; the slot's file is read only when Load is called
  // without fresh.
  Load(1);
}

GFontDataFile::~GFontDataFile() = default;

int32_t GFontDataFile::Load(int32_t fresh) {
  header_.fill(0);
  Put32(header_.data() + 4, kHeaderBytes);
  // Set only for a new file. BuildWithCounter copies the header, so a loaded file keeps the
  // version it came with.
  Put32(header_.data() + 24, kFormatVersion);
  creator_ = kCreator;
  deviceName_ = kNewDeviceName;
  fonts_.clear();
  modified_ = 0;
  outputName_.clear();
  if (fresh != 0) return kFontDataOk;
  int32_t id = 0;
  if (Open(&id) == nullptr) {
    // A registered file that is gone is written anew under its name.
    outputName_ = GetPath();
    return kFontDataNoFile;
  }
  std::vector<FontDataRecord> records;
  std::vector<std::vector<uint8_t>> raws;
  int32_t result = ReadHeader(&id) != nullptr ? kFontDataOk : GetLastError();
  for (size_t i = 0; result == kFontDataOk && i < Header()->recordOffsets.size(); ++i) {
    FontDataRecord record;
    std::vector<uint8_t> raw;
    result = ReadFontDataRecord(*File(), Header()->recordOffsets[i], &record, &raw);
    records.push_back(std::move(record));
    raws.push_back(std::move(raw));
  }
  Close();
  if (result != kFontDataOk) {
    // A damaged file is left as it is; the editor starts a new one.
    const int32_t error = result;
    // Also clears what ReadHeader stored and empties outputName_, so the next save makes a new
    // file instead of replacing the damaged one.
    Load(1);
    return error;
  }
  // While this is set, AddFont accepts a face that occurs twice, so duplicates in the file survive
  // loading. AddFont also sets modified_, which is why that is reset afterwards.
  loading_ = 1;
  for (size_t i = 0; i < records.size(); ++i)
    if (!records[i].symbolSets.empty()) AddFont(ShownFace(records[i]), records[i].fileName, raws[i]);
  loading_ = 0;
  modified_ = 0;
  outputName_ = GetPath();
  return kFontDataOk;
}

const FontDataHeader* GFontDataFile::ReadHeader(int32_t* id) {
  const FontDataHeader* header = GMassStorageFontFile::ReadHeader(id);
  if (header == nullptr) return nullptr;
  // The raw bytes are kept beside the parsed header so that fields the editor does not know are
  // written back unchanged.
  if (!File()->ReadAt(0, header_.data(), header_.size())) {
    SetLastError(kFontDataReadError);
    return nullptr;
  }
  creator_ = header->creator;
  deviceName_ = header->deviceName;
  return header;
}

// Returns the first match. The pointer stays valid while other fonts come and go, because the
// fonts are in a std::list.
GFontDataFile::Font* GFontDataFile::Find(const std::string& faceName) {
  auto it = std::find_if(fonts_.begin(), fonts_.end(), [&](const Font& f) { return f.faceName == faceName; });
  return it != fonts_.end() ? &*it : nullptr;
}

const GFontDataFile::Font* GFontDataFile::Find(const std::string& faceName) const {
  return const_cast<GFontDataFile*>(this)->Find(faceName);
}

int32_t GFontDataFile::AddFont(const std::string& faceName, const std::string& selection,
                               const std::vector<uint8_t>& record) {
  if (loading_ == 0 && Find(faceName) != nullptr) return 0;
  // Must come before the code count is read at offset 24. With three codes, for example, the
  // record has to be exactly 26 + 6 = 32 bytes.
  if (record.size() < kFixedRecord + 2) return 0;
  const uint16_t codes = Get16(record.data() + 24);
  if (codes == 0 || codes > kMaxCodes || record.size() != kFixedRecord + 2u * codes) return 0;
  Font font{faceName, selection, record};
  Put32(font.record.data(), static_cast<uint32_t>(font.record.size()));
  fonts_.push_back(std::move(font));
  modified_ = 1;
  return 1;
}

int32_t GFontDataFile::RemoveFont(const std::string& faceName) {
  const size_t before = fonts_.size();
  // Takes out every entry with this face, including duplicates kept by loading.
  fonts_.remove_if([&](const Font& f) { return f.faceName == faceName; });
  if (fonts_.size() == before) return 0;
  modified_ = 1;
  return 1;
}

int32_t GFontDataFile::SetFontEnabled(const std::string& faceName, int32_t enabled) {
  Font* font = Find(faceName);
  if (font == nullptr) return 0;
  // Offset 21 is always inside the record, as AddFont admits none shorter than 28 bytes.
  uint8_t& flags = font->record[21];
  const uint8_t wanted = enabled != 0 ? static_cast<uint8_t>(flags & ~kDisabledBit) : static_cast<uint8_t>(flags | kDisabledBit);
  if (wanted == flags) return 0;
  flags = wanted;
  modified_ = 1;
  return 1;
}

int32_t GFontDataFile::HasFont(const std::string& faceName) const { return Find(faceName) != nullptr ? 1 : 0; }

// An unknown face gives 0, just like a disabled one; HasFont tells them apart.
int32_t GFontDataFile::IsFontEnabled(const std::string& faceName) const {
  const Font* font = Find(faceName);
  return font != nullptr && (font->record[21] & kDisabledBit) == 0 ? 1 : 0;
}

void GFontDataFile::SetDeviceName(const std::string& name) {
  if (name == deviceName_) return;
  deviceName_ = name;
  modified_ = 1;
}

uint32_t GFontDataFile::WriteCounter() const { return Get32(header_.data() + 8); }

// Leaves the stored counter alone, so repeated calls give the same bytes until something is edited
// or saved.
std::vector<uint8_t> GFontDataFile::Build() const { return BuildWithCounter(WriteCounter() + 1); }

std::vector<uint8_t> GFontDataFile::BuildWithCounter(uint32_t counter) const {
  const uint32_t count = static_cast<uint32_t>(fonts_.size());
  // The 36 bytes already include one table entry, so no font and one font both give 36, two give
  // 40 and three give 44.
  const uint32_t headerSize = count > 1 ? 32 + 4 * count : kHeaderBytes;
  // Texts longer than a 16-bit length field allows are cut.
  const std::string name = deviceName_.substr(0, 0xFFFE);
  const std::string creator = creator_.substr(0, 0xFFFE);
  // The cut at 0xFFFE leaves room for the closing zero: 65534 + 1 = 65535 still fits the 16-bit
  // field.
  const uint32_t nameLength = static_cast<uint32_t>(name.size() + 1);
  const uint32_t creatorLength = static_cast<uint32_t>(creator.size() + 1);

  std::vector<uint8_t> out(headerSize, 0);
  std::copy(header_.begin(), header_.end(), out.begin());
  // With one font, a 13-letter device name and a 14-letter creator, this is 36 + 14 + 15 = 65.
  Put32(&out[4], headerSize + nameLength + creatorLength);
  Put32(&out[8], counter);
  Put16(&out[12], static_cast<uint16_t>(nameLength));
  Put32(&out[14], headerSize);
  Put16(&out[18], static_cast<uint16_t>(creatorLength));
  Put32(&out[20], headerSize + nameLength);
  Put32(&out[28], count);
  Append(out, name);
  Append(out, creator);

  uint32_t index = 0;
  for (const Font& font : fonts_) {
    const std::string face = StoredFace(font.faceName).substr(0, 0xFFFE);
    const std::string selection = font.selection.substr(0, 0xFFFE);
    const uint32_t fixed = static_cast<uint32_t>(font.record.size());
    // The offset is taken before the record is appended, so it points at the record's first byte.
    Put32(&out[32 + 4 * index++], static_cast<uint32_t>(out.size()));
    // An index rather than a pointer, because the insert below may move the buffer.
    const size_t at = out.size();
    out.insert(out.end(), font.record.begin(), font.record.end());
    Put32(&out[at], fixed);
    Put16(&out[at + 4], static_cast<uint16_t>(face.size() + 1));
    Put32(&out[at + 6], fixed);
    Put16(&out[at + 10], static_cast<uint16_t>(selection.size() + 1));
    // Counted from the start of the record: one code and a five-letter face give 28 + 6 = 34.
    Put32(&out[at + 12], fixed + static_cast<uint32_t>(face.size() + 1));
    Append(out, face);
    Append(out, selection);
  }
  // Written without a closing zero, unlike the texts before it.
  out.insert(out.end(), {'Q', 'F', 'D'});
  return out;
}

int32_t GFontDataFile::Save() {
  if (modified_ == 0) return kFontDataOk;
  // Remembers whether this call made the file, since only then may a failure delete it and forget
  // the name.
  const bool created = outputName_.empty();
  if (created) {
    outputName_ = NewMassStorageFile(GetSlot());
    if (outputName_.empty()) return kFontDataNoFile;
  }
  const uint32_t counter = WriteCounter() + 1;
  int32_t result = ReplaceFileContents(outputName_, BuildWithCounter(counter));
  if (result == kFontDataOk && CopyMassStorageFontList(context_, GetSlot(), outputName_) == 0)
    result = kFontDataWriteError;
  if (result != kFontDataOk) {
    if (created) {
      unlink(outputName_.c_str());
      outputName_.clear();
    }
    return result;
  }
  // Raised only now, so a save repeated after a failure uses the same number again.
  Put32(header_.data() + 8, counter);
  modified_ = 0;
  return kFontDataOk;
}
