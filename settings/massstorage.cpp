/*
 * Ties ten fixed device slots to font data files and turns those files into device font lists or
 * callback calls. Printer data gives a slot's file name, which is resolved to a path in the module
 * directory when a reader is constructed. The reader then needs Open before anything else; the
 * header is loaded on demand and the records are read through it. The free functions at the end
 * edit the registrations and the two state values. Changing a registration or a device state does
 * not refresh the "MassStorageFonts" flag, so UpdateMassStorageFontsFlag has to be called
 * afterwards.
 */
#include "settings/massstorage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/osfactry.h"
#include "core/osfwin32.h"

namespace {

// The row number is the slot number. It also selects the slot's bit pair in "DisabledMSDs", and
// the DIMM rows must stay last, from kFirstDimmSlot on, so reordering rows would change the
// meaning of stored settings.
constexpr MassStorageDevice kDevices[kMassStorageSlots] = {
    {"ROMAddOnFonts1", 416, 1}, {"ROMAddOnFonts2", 417, 1}, {"DiskFonts1", 420, 2},  {"DiskFonts2", 421, 2},
    {"FlashFonts1", 418, 3},    {"FlashFonts2", 419, 3},    {"DIMMFonts1", 422, 4},  {"DIMMFonts2", 423, 4},
    {"DIMMFonts3", 428, 4},     {"DIMMFonts4", 429, 4},
};

constexpr const char* kMassStorageFontsValue = "MassStorageFonts";
constexpr const char* kDisabledDevicesValue = "DisabledMSDs";
// Slots 0-5 are in use whenever they hold a file; DIMM slots only while enabled.
constexpr int32_t kFirstDimmSlot = 6;

bool IsBareName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 4 makes the NUL character part of the forbidden set; without it the string
  // would end before the NUL. A name with an embedded NUL would be cut short when passed on as a C
  // string.
  return name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

struct ModuleDirectory {
  std::string path;  // without a trailing separator; empty when unknown
  char separator = '/';

  std::string Join(const std::string& name) const { return path + separator + name; }
  // The bare name of a path directly inside the directory, or empty.
  std::string NameInside(const std::string& full) const {
    std::string prefix = path + separator;
    // The size test demands at least one character after the separator. With the path "/opt/drv",
    // "/opt/drv/a.dat" gives "a.dat", while "/opt/drv/sub/a.dat" gives an empty string because the
    // rest still holds a separator.
    if (path.empty() || full.size() <= prefix.size() || full.compare(0, prefix.size(), prefix) != 0) return {};
    std::string name = full.substr(prefix.size());
    return IsBareName(name) ? name : std::string();
  }
};

// Without a factory the path stays empty, which callers take as an unknown directory.
ModuleDirectory TheModuleDirectory() {
  ModuleDirectory directory;
  GOSFactory* factory = GetOSFactory();
  if (factory == nullptr) return directory;
  directory.separator = factory->GetPathSeparator();
  directory.path = factory->GetModuleDirectory();
  while (directory.path.size() > 1 && directory.path.back() == directory.separator) directory.path.pop_back();
  return directory;
}

std::string StoredName(GDriverContext* context, const MassStorageDevice& device) {
  GOSFactory* factory = GetOSFactory();
  if (factory == nullptr) return {};
  return Utf16ToUtf8(factory->GetPrinterString(context, device.valueName, u""));
}

uint32_t DisabledBits(GDriverContext* context) {
  GOSFactory* factory = GetOSFactory();
  if (factory == nullptr) return 0;
  uint32_t bits = factory->GetPrinterDword(context, kDisabledDevicesValue, 0);
  // Ten slots use bits 0 to 19, so all ones is not a value the slot states alone can produce.
  return bits == 0xFFFFFFFFu ? 0 : bits;  // a failed read counts as none
}

}  // namespace

const MassStorageDevice* GetMassStorageDevice(int32_t slot) {
  return slot >= 0 && slot < kMassStorageSlots ? &kDevices[slot] : nullptr;
}

// ---- GMassStorageFontFile ---------------------------------------------------------

GMassStorageFontFile::GMassStorageFontFile(GDriverContext* context, int32_t slot)
    : context_(context), path_(GetMassStorageFontListPath(context, slot)), slot_(slot) {}

GMassStorageFontFile::~GMassStorageFontFile() = default;

// Uses the path fixed by the constructor, so a registration changed later is not seen by this
// object. The list id is set even when opening fails, unlike in ReadHeader.
GFontDataSource* GMassStorageFontFile::Open(int32_t* id) {
  const MassStorageDevice* device = GetMassStorageDevice(slot_);
  if (id != nullptr) *id = device != nullptr ? device->listId : 0;
  // Also drops the header, which belongs to the previously opened file.
  Close();
  file_.reset(GFontDataFileSource::Open(path_));
  lastError_ = file_ ? kFontDataOk : kFontDataNoFile;
  return file_.get();
}

// The object keeps ownership of the header: the returned pointer ends with the next ReadHeader,
// Open or Close.
const FontDataHeader* GMassStorageFontFile::ReadHeader(int32_t* id) {
  header_.reset();
  if (id != nullptr) *id = 0;
  if (!file_) {
    lastError_ = kFontDataNoFile;
    return nullptr;
  }
  auto header = std::make_unique<FontDataHeader>();
  lastError_ = ReadFontDataHeader(*file_, header.get());
  if (lastError_ != kFontDataOk) return nullptr;
  // Stored only after the check has passed, so Header() never shows a partly read block.
  header_ = std::move(header);
  const MassStorageDevice* device = GetMassStorageDevice(slot_);
  if (id != nullptr) *id = device != nullptr ? device->listId : 0;
  return header_.get();
}

void GMassStorageFontFile::Close() {
  file_.reset();
  header_.reset();
}

int32_t GMassStorageFontFile::GetRevision() const {
  return header_ ? static_cast<int32_t>(header_->revision) : 0;
}

// ---- GMassStorageFontReader -------------------------------------------------------

int32_t GMassStorageFontReader::MapSymbolSetCode(uint16_t code) {
  switch (code) {
    case 5: return 3;
    case 6: return 53;
    case 7: return 55;
    case 8: return 54;
    case 51: case 52: case 53: case 54: case 58: case 214: return 9;
    case 55: case 153: case 211: return 7;
    case 56: case 215: return 12;
    case 57: case 213: return 8;
    case 101: case 102: case 106: case 107: case 210: return 4;
    case 103: case 208: return 5;
    case 105: case 152: case 212: return 6;
    case 108: case 151: case 209: return 14;
    case 201: return 15;
    case 202: return 17;
    case 203: return 18;
    case 204: return 19;
    case 205: return 21;
    case 206: return 23;
    case 207: return 16;
    case 216: return 22;
    case 217: return 20;
    default: return 0;
  }
}

GDeviceFontDescription GMassStorageFontReader::Describe(const FontDataRecord& record, int32_t location) {
  std::vector<int32_t> symbolSets;
  bool unicodeListed = false;
  for (uint16_t code : record.symbolSets) {
    // Unknown codes are kept as 0, so positions in this list match those in the record.
    symbolSets.push_back(MapSymbolSetCode(code));
    unicodeListed = unicodeListed || code == 207;
  }
  int32_t defaultSymbolSet = 16;
  // The first set becomes the default when it stands alone or when the second maps to 3. Codes
  // {51} give default 9, and {51, 5} give the sets {9, 3} with default 9. Codes {51, 56} give {9,
  // 12}, so 16 is appended and becomes the default; {51, 207} already contain 16 and only take it
  // as default.
  if (symbolSets.size() == 1 || (symbolSets.size() > 1 && symbolSets[1] == 3)) {
    defaultSymbolSet = symbolSets[0];
  } else if (!unicodeListed) {
    symbolSets.push_back(16);
  }
  int32_t flag = record.style & 1;
  const int32_t nibble = record.style >> 4;
  // A style of 0x31 has flag 1 and upper part 3, giving class 48; an upper part outside 1 to 5
  // gives class 0.
  const int32_t styleClass = nibble >= 1 && nibble <= 5 ? 16 * nibble : 0;
  int32_t scalable = 0;
  switch (record.FormatCode()) {
    case 2: scalable = 1; break;
    case 3: scalable = 2; break;
    case 4: scalable = 5; break;
    // An unlisted format is marked as not scalable and forces the flag to 1, whatever the style
    // bit says.
    default: flag = 1; break;
  }
  return GDeviceFontDescription(record.faceName, record.fileName, defaultSymbolSet, symbolSets, record.weight,
                                record.italic, styleClass, flag, scalable, record.height, 0, location);
}

// Fills both vectors in step, so raws[i] holds the bytes of records[i]; a null raws skips
// collecting them.
bool GMassStorageFontReader::ReadRecords(std::vector<FontDataRecord>* records,
                                         std::vector<std::vector<uint8_t>>* raws) {
  records->clear();
  if (File() == nullptr) {
    SetLastError(kFontDataNoFile);
    return false;
  }
  int32_t id = 0;
  // A header that is already loaded is reused. ReadHeader records its own error, so none is set
  // here.
  if (Header() == nullptr && ReadHeader(&id) == nullptr) return false;
  // Every record is checked before any is used: a damaged file gives nothing.
  for (uint32_t offset : Header()->recordOffsets) {
    FontDataRecord record;
    std::vector<uint8_t> raw;
    int32_t result = ReadFontDataRecord(*File(), offset, &record, raws != nullptr ? &raw : nullptr);
    if (result != kFontDataOk) {
      SetLastError(result);
      records->clear();
      if (raws != nullptr) raws->clear();
      return false;
    }
    records->push_back(std::move(record));
    if (raws != nullptr) raws->push_back(std::move(raw));
  }
  SetLastError(kFontDataOk);
  return true;
}

// A sound file whose records are all skipped gives an empty list, not null.
GDeviceFontList* GMassStorageFontReader::BuildFontList() {
  std::vector<FontDataRecord> records;
  if (!ReadRecords(&records, nullptr)) return nullptr;
  const MassStorageDevice* device = GetMassStorageDevice(GetSlot());
  auto* list = new GDeviceFontList(device != nullptr ? device->listId : 0);
  for (const FontDataRecord& record : records) {
    if (record.IsDisabled() || record.symbolSets.empty()) continue;
    list->Add(Describe(record, device != nullptr ? device->location : 0));
  }
  // The revision is available here because ReadRecords has loaded the header.
  list->SetRevision(GetRevision());
  return list;
}

// The strings and bytes handed to the callback live in local variables, so the callback must copy
// what it wants to keep.
int32_t GMassStorageFontReader::EnumerateFonts(Callback callback, void* user) {
  callback_ = callback;
  user_ = user;
  total_ = 0;
  std::vector<FontDataRecord> records;
  std::vector<std::vector<uint8_t>> raws;
  if (callback_ == nullptr || !ReadRecords(&records, &raws)) return 0;
  for (size_t i = 0; i < records.size(); ++i) {
    const FontDataRecord& record = records[i];
    if (record.symbolSets.empty()) continue;
    std::string face = record.faceName;
    // A record "Courier" with weight 700 and italic set is reported as "Courier -Bd -It".
    if (record.weight >= 700) face += " -Bd";
    if (record.italic != 0) face += " -It";
    total_ += callback_(face.c_str(), record.fileName.c_str(), raws[i].data(), raws[i].size(), user_);
  }
  return total_;
}

// ---- printer data -----------------------------------------------------------------

std::string GetMassStorageFontListPath(GDriverContext* context, int32_t slot) {
  const MassStorageDevice* device = GetMassStorageDevice(slot);
  if (device == nullptr) return {};
  std::string stored = StoredName(context, *device);
  if (stored.empty()) return {};
  ModuleDirectory directory = TheModuleDirectory();
  if (directory.path.empty()) return {};
  if (IsBareName(stored)) return directory.Join(stored);
  // A full path is taken only when it names a file directly inside the directory.
  std::string name = directory.NameInside(stored);
  return name.empty() ? std::string() : directory.Join(name);
}

// Changes only the registration and copies no file. Since the bare name is stored, the entry
// follows the module directory if that moves.
int32_t CopyMassStorageFontList(GDriverContext* context, int32_t slot, const std::string& path) {
  const MassStorageDevice* device = GetMassStorageDevice(slot);
  GOSFactory* factory = GetOSFactory();
  if (device == nullptr || factory == nullptr) return 0;
  std::string name;
  if (!path.empty()) {
    name = IsBareName(path) ? path : TheModuleDirectory().NameInside(path);
    if (name.empty()) return 0;
  }
  return factory->SetPrinterString(context, device->valueName, Utf8ToUtf16(name));
}

int32_t DeleteMassStorageFontList(GDriverContext* context, int32_t slot, const std::string& path) {
  const MassStorageDevice* device = GetMassStorageDevice(slot);
  GOSFactory* factory = GetOSFactory();
  if (device == nullptr || factory == nullptr || path.empty()) return 0;
  // Must be looked up before the value is cleared below, as the lookup would then find no name.
  const std::string registered = GetMassStorageFontListPath(context, slot);
  if (registered.empty()) return 0;
  const std::string requested = IsBareName(path) ? TheModuleDirectory().Join(path) : path;
  if (requested != registered) return 0;
  // The registration is cleared before the file is touched, so an answer of 0 from the steps below
  // can still follow a cleared slot.
  factory->SetPrinterString(context, device->valueName, u"");
  // Only a regular file is removed; a link in its place is left alone.
  struct stat info {};
  // lstat describes a link itself, where stat would describe its target.
  if (lstat(registered.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return unlink(registered.c_str()) == 0 ? 1 : 0;
}

bool IsMassStorageFontsEnabled(GDriverContext* context) {
  GOSFactory* factory = GetOSFactory();
  return factory != nullptr && factory->GetPrinterDword(context, kMassStorageFontsValue, 0) == 1;
}

int32_t SetMassStorageFontsFlag(GDriverContext* context, int32_t flag) {
  GOSFactory* factory = GetOSFactory();
  if (factory == nullptr) return 0;
  // Only 1 switches the flag on; a flag of 2, for instance, is stored as 0.
  return factory->SetPrinterDword(context, kMassStorageFontsValue, flag == 1 ? 1 : 0);
}

int32_t UpdateMassStorageFontsFlag(GDriverContext* context) {
  GOSFactory* factory = GetOSFactory();
  if (factory == nullptr) return 0;
  const uint32_t disabled = DisabledBits(context);
  bool inUse = false;
  for (int32_t slot = 0; slot < kMassStorageSlots && !inUse; ++slot) {
    if (GetMassStorageFontListPath(context, slot).empty()) continue;
    // For slot 6 the tested bit is 2 * 6 + 1 = 13, the slot's "disabled" bit.
    inUse = slot < kFirstDimmSlot || (disabled & (1u << (2 * slot + 1))) == 0;
  }
  const uint32_t wanted = inUse ? 1 : 0;
  // A missing value reads as 0, so nothing is written when no list is in use and the value was
  // never set.
  if (factory->GetPrinterDword(context, kMassStorageFontsValue, 0) == wanted) return 0;
  factory->SetPrinterDword(context, kMassStorageFontsValue, wanted);
  return 1;
}

int32_t GetMassStorageDeviceState(GDriverContext* context, int32_t slot) {
  if (GetMassStorageDevice(slot) == nullptr) return 0;
  // For slot 2 the shift is 4, so a stored 0x20 gives state 2.
  const uint32_t bits = DisabledBits(context) >> (2 * slot);
  return static_cast<int32_t>((bits & 1) + ((bits >> 1) & 1) * 2);
}

int32_t SetMassStorageDeviceState(GDriverContext* context, int32_t slot, int32_t state) {
  GOSFactory* factory = GetOSFactory();
  if (GetMassStorageDevice(slot) == nullptr || factory == nullptr) return 0;
  uint32_t bits = DisabledBits(context);
  // Clears just this slot's pair so the other slots keep theirs: setting slot 2 to state 2 turns
  // 0x3F into 0x0F, then 0x2F.
  bits &= ~(3u << (2 * slot));
  bits |= (static_cast<uint32_t>(state) & 3u) << (2 * slot);
  factory->SetPrinterDword(context, kDisabledDevicesValue, bits);
  return 1;
}

int32_t FindMassStorageFontList(GDriverContext* context, int32_t first, int32_t last) {
  // The range is clamped to the table, so -1..20 searches slots 0 to 9; an empty range falls
  // through to 10, which GetMassStorageDevice rejects.
  first = std::max(first, 0);
  last = std::min(last, kMassStorageSlots - 1);
  for (int32_t slot = first; slot <= last; ++slot)
    if (GetMassStorageFontListPath(context, slot).empty()) return slot;
  for (int32_t slot = first; slot <= last; ++slot) {
    int32_t state = GetMassStorageDeviceState(context, slot);
    // States 0 and 2 are those with the enabled bit clear.
    if (state == 0 || state == 2) return slot;
  }
  return kMassStorageSlots;
}
