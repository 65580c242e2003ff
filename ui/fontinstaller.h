// The font installer of the Add Font DIMM dialog: fills a free DIMM slot's
// font data file from the metric files that come with a font DIMM (PFM files,
// PCM containers of PFMs) or copies a finished font data file (".qfd").
//
// Every file is the user's choice, so everything is read bounded (see
// fonts/pfmfile.h) and a copied font data file must read as one before it is
// taken. Copies and new files always get a name made from the slot's template
// inside the driver's module directory, never the user's file name; the
// temporary PFMs of a container are created exclusively and removed again.
// The slot becomes present only after its file was written and registered.
//
// For each font the font module "fontrel32" (in the driver's module directory
// only) is asked to install a matching system font; a font whose face the
// system does not know is still added and listed for the user.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fonts/pfmfile.h"
#include "winnt40/feature.h"

class GDriverContext;
class GFontDataFile;

namespace FontInstallerIds {
inline constexpr uint32_t kModuleName = 13110, kUpgradeText = 13111, kUpgradeCaption = 13112;
inline constexpr int32_t kFirstDimmSlot = 6, kLastDimmSlot = 9, kNoSlot = 10;
}  // namespace FontInstallerIds

// The names of the regular files in a directory that match a pattern
// ("*.pfm"; several joined by ';'), case ignored, in name order.
class GFileFinder {
 public:
  GFileFinder(std::string directory, const std::string& pattern);
  const std::string& Directory() const { return directory_; }  // with a trailing '/'
  const std::vector<std::string>& Names() const { return names_; }

 private:
  std::string directory_;
  std::vector<std::string> names_;
};

// One PFM: parsed, with its system font installed and looked up.
class GPfmFontFile {
 public:
  // `families` caches the system's font families for a run of files.
  GPfmFontFile(std::string path, GDriverContext* context, std::set<std::string>* families = nullptr);

  // Reads the file and parses it; kOk, kInvalid or kUnsupported.
  PfmResult Parse();
  PfmResult Parse(std::span<const uint8_t> bytes);

  // With the style suffixes " -Bd" and " -It" when bold or italic.
  const std::string& FaceName() const { return face_; }
  const std::string& Selection() const { return font_.selection; }
  const std::vector<uint8_t>& Record() const { return font_.record; }
  const std::string& DisplayName() const { return display_; }
  bool InstalledInSystem() const { return installed_; }

 private:
  void InstallSystemFont();

  std::string path_;
  GDriverContext* context_;
  std::set<std::string>* families_;
  PfmFont font_;
  std::string face_;
  std::string display_;
  bool installed_ = false;
};

class GAddFontDimmFeature;

// A PFM container walked into a font data file.
class GPcmFontFile {
 public:
  GPcmFontFile(std::string path, GFontDataFile* target, GAddFontDimmFeature* feature, GDriverContext* context,
               std::set<std::string>* families = nullptr);
  // 1 when at least one PFM was added; the target's device name is then the title.
  int32_t Walk();

 private:
  std::string path_;
  GFontDataFile* target_;
  GAddFontDimmFeature* feature_;
  GDriverContext* context_;
  std::set<std::string>* families_;
};

// The model of the Add Font DIMM dialog.
class GAddFontDimmFeature : public GFeature {
 public:
  explicit GAddFontDimmFeature(GUISession* session);

  // The first free DIMM slot (kNoSlot when none), kept as the target.
  int32_t FindSlot();
  int32_t Slot() const { return slot_; }
  void SetName(const std::u16string& name) { name_ = name; }
  const std::u16string& Name() const { return name_; }
  // The file names the user picked; compared in lower case.
  void SetSelectedFiles(const std::vector<std::u16string>& names);
  const std::vector<std::u16string>& SelectedFiles() const { return selected_; }

  // Installs the selected files found in `location` with `pattern`
  // ("*.pfm", "*.pcm" or "*.qfd"); 1 when at least one font or file was taken.
  virtual int32_t Install(const std::u16string& location, const std::u16string& pattern);

  void AddInvalid(const std::string& name);
  void AddUnsupported(const std::string& name);
  void AddTrueType(const std::string& name);
  // In the order added.
  const std::vector<std::u16string>& Invalid() const { return invalid_; }
  const std::vector<std::u16string>& Unsupported() const { return unsupported_; }
  const std::vector<std::u16string>& TrueType() const { return trueType_; }

 private:
  int32_t CopyFontDataFile(const std::string& path);
  // The name, made unlike the names of the present DIMMs.
  std::string UniqueDimmName(const std::string& base);

  std::u16string name_;
  int32_t slot_ = FontInstallerIds::kNoSlot;
  std::vector<std::u16string> selected_;
  std::vector<std::u16string> invalid_;
  std::vector<std::u16string> unsupported_;
  std::vector<std::u16string> trueType_;
};

// Whether the printer's language takes a font selection string.
bool AcceptsFontSelection(GDriverContext* context, const std::string& selection);
