/*
 * Turns the font metric files a user picked into the font data file of one DIMM slot. Install
 * drives a run: it takes a free slot, matches the directory's files against the selection and,
 * going by the pattern, hands each path to the PFM parser, the container walker or the plain copy.
 * Parsed fonts gather in one GFontDataFile that is saved once after the loop, while each copied
 * file is written and registered on its own. Files and fonts the user should hear about collect in
 * three lists that every run clears first.
 */
#include "ui/fontinstaller.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/osfactry.h"
#include "core/osfwin32.h"
#include "pdl/pclxl/kestrin.h"
#include "platform/os/fontfamilies.h"
#include "platform/os/module.h"
#include "settings/drivercontext.h"
#include "settings/massstorage.h"
#include "ui/fontdatafile.h"
#include "winnt40/uisession.h"
#include "winnt40/uiutil.h"

namespace I = FontInstallerIds;

namespace {

// Used when the string resource gives no name; FontModuleName cuts the extension before the loader
// sees it.
constexpr const char* kFontModule = "fontrel32.DLL";
constexpr const char* kPfmTemplate = "PCM&&&&&.PFM";
// The size told to the font module; the buffer in InstallSystemFont is one byte longer.
constexpr size_t kSystemFontNameSize = 128;
constexpr uint32_t kMbIconError = 0x10;
// The array holds four elements with its terminator, but CopyFontDataFile compares only as many as
// the file's last three bytes, so just the letters count.
constexpr char kQfdTrailer[] = "QFD";

using PfmToFontEntry = int32_t (*)(const char* path, char* output, int32_t size, uint32_t* error, int32_t flag);

// Process-wide, so a missing module is reported once rather than for every font; the atomic
// exchange lets only the first caller show the box.
std::atomic<bool> gUpgradeReported{false};

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters pass through unharmed.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return text;
}

// The whole file when it is a regular file of fewer than `limit` bytes.
bool ReadSmallFile(const std::string& path, size_t limit, std::vector<uint8_t>* bytes) {
  bytes->clear();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  struct stat info {};
  // Type and size come from the open handle, so the file checked is the file read. The limit is
  // exclusive: with 100, a file of 99 bytes passes and one of 100 is refused.
  bool ok = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) < limit;
  if (ok) {
    bytes->resize(static_cast<size_t>(info.st_size));
    // An empty file counts as read, since 0 bytes were wanted and 0 came. After a short read the
    // buffer keeps its size, so callers must go by the result.
    ok = std::fread(bytes->data(), 1, bytes->size(), file) == bytes->size();
  }
  std::fclose(file);
  return ok;
}

// The loader's name of the font module: the system's ".dll" name stands for
// the platform's module file of that base name.
std::string FontModuleName() {
  std::u16string text;
  std::string name = LoadUIString(I::kModuleName, &text) > 0 ? Utf16ToUtf8(text) : std::string(kFontModule);
  // "fontrel32.DLL" has 13 characters and is cut to the 9 of "fontrel32". A name that is nothing
  // but ".dll" is not cut to an empty one.
  if (name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".dll") name.resize(name.size() - 4);
  return IsAcceptableModuleName(name) ? name : std::string();
}

void ReportMissingFontModule() {
  if (gUpgradeReported.exchange(true)) return;
  std::u16string text;
  std::u16string caption;
  LoadUIString(I::kUpgradeText, &text);
  LoadUIString(I::kUpgradeCaption, &caption);
  UIMessageBox(0, text, caption, kMbIconError);
}

}  // namespace

// The cast gives null for any generator but a GKestrin, so without one every selection is refused.
// ParsePfm gets this test as a callback.
bool AcceptsFontSelection(GDriverContext* context, const std::string& selection) {
  auto* kestrin = context != nullptr ? dynamic_cast<GKestrin*>(context->GetPdlGenerator()) : nullptr;
  return kestrin != nullptr && kestrin->AcceptsFontSelection(selection) != 0;
}

// ---- GFileFinder ------------------------------------------------------------------

GFileFinder::GFileFinder(std::string directory, const std::string& pattern) : directory_(std::move(directory)) {
  if (directory_.empty() || directory_.back() != '/') directory_ += '/';
  std::vector<std::string> patterns;
  // Empty pieces are skipped: "*.pfm;;*.pcm" starts pieces at 0, 6 and 7, lists the first and
  // last, and ends when start reaches 13, past the length of 12.
  for (size_t start = 0; start <= pattern.size();) {
    size_t end = pattern.find(';', start);
    if (end == std::string::npos) end = pattern.size();
    if (end > start) patterns.push_back(pattern.substr(start, end - start));
    start = end + 1;
  }
  std::error_code error;
  // The error code overloads keep a missing or unreadable directory from throwing; the list then
  // just ends. A failed test of one entry also sets the code, but increment overwrites it before
  // the condition looks.
  for (std::filesystem::directory_iterator it(directory_, error); !error && it != std::filesystem::directory_iterator();
       it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    const std::string name = it->path().filename().string();
    // The break keeps a name that fits two patterns from being listed twice. FNM_PERIOD makes
    // "*.pfm" pass over names with a leading dot.
    for (const std::string& p : patterns)
      if (fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0) {
        names_.push_back(name);
        break;
      }
  }
  std::sort(names_.begin(), names_.end());
}

// ---- GPfmFontFile -----------------------------------------------------------------

GPfmFontFile::GPfmFontFile(std::string path, GDriverContext* context, std::set<std::string>* families)
    : path_(std::move(path)), context_(context), families_(families) {}

PfmResult GPfmFontFile::Parse() {
  std::vector<uint8_t> bytes;
  if (!ReadSmallFile(path_, PfmLimits::kMaxFileSize, &bytes)) {
    // The other overload is not reached on this path, so the name to display is set here.
    display_ = path_;
    return PfmResult::kInvalid;
  }
  return Parse(bytes);
}

// Only a kOk font reaches the system font step; an invalid one is displayed by its path, an
// unsupported one by face and path.
PfmResult GPfmFontFile::Parse(std::span<const uint8_t> bytes) {
  const PfmResult result =
      ParsePfm(bytes, [this](const std::string& s) { return AcceptsFontSelection(context_, s); }, &font_);
  face_ = font_.faceName;
  display_ = result == PfmResult::kInvalid ? path_ : face_;
  if (result == PfmResult::kUnsupported) display_ += "  (" + path_ + ")";
  if (result != PfmResult::kOk) return result;
  // Comes before the family lookup because it may replace face_ with the name the module returns.
  InstallSystemFont();
  std::set<std::string> own;
  if (families_ == nullptr) {
    own = EnumFontFamilyNames();
    families_ = &own;
  }
  installed_ = families_->count(face_) != 0;
  // The local set dies on return, so the pointer to it is dropped; a set shared by the caller
  // stays for the next font.
  if (families_ == &own) families_ = nullptr;
  // Added after the lookup, which goes by the plain face. Weight 700 with italic turns "Face" into
  // "Face -Bd -It"; weight 699 gets no bold suffix.
  if (font_.weight > 699) face_ += " -Bd";
  if (font_.italic != 0) face_ += " -It";
  return result;
}

// A failure here does not reject the font: the caller still returns kOk, and at most the display
// name gains the details.
void GPfmFontFile::InstallSystemFont() {
  const std::string name = FontModuleName();
  void* module = name.empty() ? nullptr : OpenModule(GModuleArea::kDriver, name);
  auto entry = reinterpret_cast<PfmToFontEntry>(FindModuleExport(module, "PFMToFont"));
  if (entry == nullptr) {
    CloseModule(module);
    ReportMissingFontModule();
    return;
  }
  // Zero filled, so a module that writes nothing leaves an empty name and the parsed face is kept.
  char output[kSystemFontNameSize + 1] = {};
  uint32_t error = 0;
  const int32_t status = entry(path_.c_str(), output, kSystemFontNameSize, &error, 1);
  CloseModule(module);
  // The module's answer is read only up to its buffer's end.
  const std::string installed(output, strnlen(output, kSystemFontNameSize));
  if (status == 0) {
    if (!installed.empty()) face_ = display_ = installed;
    return;
  }
  char detail[64];
  std::snprintf(detail, sizeof detail, " ( %d , %lu ) ", status, static_cast<unsigned long>(error));
  display_ += detail + path_;
}

// ---- GPcmFontFile -----------------------------------------------------------------

GPcmFontFile::GPcmFontFile(std::string path, GFontDataFile* target, GAddFontDimmFeature* feature,
                           GDriverContext* context, std::set<std::string>* families)
    : path_(std::move(path)), target_(target), feature_(feature), context_(context), families_(families) {}

// Stops at the first PFM that is not added but keeps those before it: if the third of five is
// unsupported, two stay and the result is still 1.
int32_t GPcmFontFile::Walk() {
  std::vector<uint8_t> bytes;
  PcmContainer container;
  if (!ReadSmallFile(path_, PfmLimits::kMaxContainerSize, &bytes) || !ReadPcmContainer(bytes, &container)) {
    feature_->AddInvalid(path_);
    return 0;
  }
  GOSFactory* factory = GetOSFactory();
  int32_t taken = 0;
  for (std::span<const uint8_t> pfm : container.pfms) {
    // The font module reads the PFM from a file of its own.
    std::string temp;
    if (factory == nullptr ||
        factory->MakeUniqueTempName(&temp, factory->GetTempDirectory(context_), kPfmTemplate, 1) != kTempNameOk)
      break;
    std::FILE* file = std::fopen(temp.c_str(), "wb");
    bool written = file != nullptr && std::fwrite(pfm.data(), 1, pfm.size(), file) == pfm.size();
    // Closing flushes buffered data, so a failed close counts as a failed write. It stands first
    // in the expression so that the file is closed in either case.
    if (file != nullptr) written = std::fclose(file) == 0 && written;
    bool added = false;
    if (written) {
      GPfmFontFile font(temp, context_, families_);
      const PfmResult result = font.Parse(pfm);
      if (result == PfmResult::kOk) {
        added = target_->AddFont(font.FaceName(), font.Selection(), font.Record()) != 0;
        if (added && !font.InstalledInSystem()) feature_->AddTrueType(font.DisplayName());
      } else if (result == PfmResult::kUnsupported) {
        feature_->AddUnsupported(font.DisplayName());
      } else {
        feature_->AddInvalid(font.DisplayName());
      }
    }
    // Must follow Parse, during which the module reads the file by its path.
    unlink(temp.c_str());
    if (!added) break;
    ++taken;
  }
  if (taken == 0) return 0;
  // Replaces the name set by Install; with several containers the last one walked gives the name.
  target_->SetDeviceName(container.title);
  return 1;
}

// ---- GAddFontDimmFeature ----------------------------------------------------------

GAddFontDimmFeature::GAddFontDimmFeature(GUISession* session) : GFeature(session), name_(u"New Font Dimm") {}

int32_t GAddFontDimmFeature::FindSlot() {
  slot_ = FindMassStorageFontList(session_->Driver(), I::kFirstDimmSlot, I::kLastDimmSlot);
  return slot_;
}

void GAddFontDimmFeature::SetSelectedFiles(const std::vector<std::u16string>& names) {
  selected_.clear();
  for (const std::u16string& name : names) selected_.push_back(Utf8ToUtf16(Lower(Utf16ToUtf8(name))));
}

void GAddFontDimmFeature::AddInvalid(const std::string& name) { invalid_.push_back(Utf8ToUtf16(name)); }
void GAddFontDimmFeature::AddUnsupported(const std::string& name) { unsupported_.push_back(Utf8ToUtf16(name)); }
void GAddFontDimmFeature::AddTrueType(const std::string& name) { trueType_.push_back(Utf8ToUtf16(name)); }

std::string GAddFontDimmFeature::UniqueDimmName(const std::string& base) {
  std::set<std::string> present;
  GDriverContext* context = session_->Driver();
  for (int32_t slot = I::kFirstDimmSlot; slot <= I::kLastDimmSlot; ++slot) {
    // The slot being filled is left out, so only the other DIMMs' names count.
    if (slot == slot_ || GetMassStorageDeviceState(context, slot) != 1) continue;
    GFontDataFile file(context, slot);
    if (file.Load() == kFontDataOk) present.insert(file.DeviceName());
  }
  std::string name = base;
  // With "Fonts" and "Fonts (2)" present, the base "Fonts" becomes "Fonts (3)".
  for (int32_t n = 2; present.count(name) != 0; ++n) name = base + " (" + std::to_string(n) + ")";
  return name;
}

int32_t GAddFontDimmFeature::CopyFontDataFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  const bool readable = ReadSmallFile(path, PfmLimits::kMaxFileSize, &bytes) && bytes.size() >= 3 &&
                        std::equal(bytes.end() - 3, bytes.end(), kQfdTrailer);
  FontDataHeader header;
  std::vector<FontDataRecord> records;
  GFontDataMemory source(bytes);
  GDriverContext* context = session_->Driver();
  std::string target;
  int32_t done = 0;
  // The new file's name is asked for last, so a source that does not read as a font data file
  // never gets one.
  if (readable && ReadFontDataFile(source, &header, &records) == kFontDataOk &&
      !(target = NewMassStorageFile(slot_)).empty()) {
    done = ReplaceFileContents(target, bytes) == kFontDataOk && CopyMassStorageFontList(context, slot_, target) != 0;
    // Also removes a file that was written but could not be registered.
    if (done == 0) unlink(target.c_str());
  }
  if (done == 0) {
    AddInvalid(std::filesystem::path(path).filename().string());
    return 0;
  }
  SetMassStorageDeviceState(context, slot_, 1);
  // Moves slot_ on, so the next file of the same run goes to another slot; once it is kNoSlot,
  // Install copies no more.
  FindSlot();
  return 1;
}

int32_t GAddFontDimmFeature::Install(const std::u16string& location, const std::u16string& pattern) {
  invalid_.clear();
  unsupported_.clear();
  trueType_.clear();
  GDriverContext* context = session_->Driver();
  if (FindSlot() == I::kNoSlot) return 0;
  const std::string kind = Lower(Utf16ToUtf8(pattern));
  const bool copying = kind == "*.qfd";
  GFileFinder finder(Utf16ToUtf8(location), kind);
  GFontDataFile target(context, slot_);
  if (!copying) target.SetDeviceName(Utf16ToUtf8(name_));
  // Read once and shared by all fonts of the run; copying looks up no faces.
  std::set<std::string> families = copying ? std::set<std::string>() : EnumFontFamilyNames();

  int32_t result = 0;
  for (const std::string& name : finder.Names()) {
    // Only the comparison uses lower case; the path keeps the name's own spelling, which a
    // case-sensitive file system needs.
    if (std::find(selected_.begin(), selected_.end(), Utf8ToUtf16(Lower(name))) == selected_.end()) continue;
    const std::string path = finder.Directory() + name;
    if (copying) {
      if (slot_ != I::kNoSlot && CopyFontDataFile(path) != 0) result = 1;
    } else if (kind == "*.pcm") {
      if (GPcmFontFile(path, &target, this, context, &families).Walk() == 1) result = 1;
    } else {
      GPfmFontFile font(path, context, &families);
      const PfmResult parsed = font.Parse();
      if (parsed == PfmResult::kOk) {
        if (target.AddFont(font.FaceName(), font.Selection(), font.Record()) == 0) continue;
        result = 1;
        if (!font.InstalledInSystem()) AddTrueType(font.DisplayName());
      } else if (parsed == PfmResult::kUnsupported) {
        AddUnsupported(font.DisplayName());
      } else {
        AddInvalid(font.DisplayName());
      }
    }
  }
  // Copied files are already registered one by one, and without an added font nothing is saved, so
  // the slot stays free.
  if (copying || result == 0) return result;
  // A container's title may name the DIMM; either way it stays unlike the others.
  target.SetDeviceName(UniqueDimmName(target.DeviceName()));
  // The slot is present only once its file is written and registered.
  if (target.Save() != kFontDataOk) {
    AddInvalid(target.DeviceName());
    return 0;
  }
  SetMassStorageDeviceState(context, slot_, 1);
  UpdateMassStorageFontsFlag(context);
  FindSlot();
  return 1;
}
