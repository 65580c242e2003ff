// The public part of the DEVMODE (the platform's wide DEVMODE, laid out here
// by hand) and `GDevmodeSettings`, which maps it to the settings tree in both
// directions, builds the default public part and validates incoming ones.
//
// Incoming public parts may be shorter than ours: every field is read only
// when it lies inside dmSize and the bytes supplied; a field outside reads as
// "bit not set". Conversions that divide by a resolution are skipped when the
// resolution is 0 or missing.
//
// Colour is kept as the product maps it; it depends on the model colour mode M
// (attribute 339), and the tables read inverted against 296's grey values 1
// and 3, so they are pinned by table tests rather than "corrected":
//   tree -> public: dmColor 1 when 296 is 1 or 3, else 2; DM_COLOR only for
//   M 0 or 1; a device without colour (294 0 or missing) advertises dmColor 2.
//   public -> tree: dmColor 1 -> 296 = 3 (M 2) or 1; dmColor 2 -> 0 (M 1),
//   1 (M 0), 3 (other M).
//   defaults: 294 non-zero and M not 1 -> dmColor 1, DM_COLOR clear; else
//   dmColor 2 with DM_COLOR.
// ICM: the defaults map methods 1/2/3 to 2/3/4, while the tree-to-public
// mapping writes 2 for every method 1-3 and forces intent 2 before the intent
// step; the asymmetry is the product's and is kept so that stored DEVMODEs
// compare equal with the ones it wrote.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "settings/devmodebuffer.h"

class MPersistentComponent;

namespace DevmodeFields {

// Offsets and widths of the public fields.
struct Field {
  uint16_t offset;
  uint16_t width;
};
inline constexpr Field kSpecVersionField{64, 2};
inline constexpr Field kDriverVersionField{66, 2};
inline constexpr Field kSizeField{68, 2};
inline constexpr Field kDriverExtraField{70, 2};
inline constexpr Field kFields{72, 4};
inline constexpr Field kOrientation{76, 2};
inline constexpr Field kPaperSize{78, 2};
inline constexpr Field kPaperLength{80, 2};
inline constexpr Field kPaperWidth{82, 2};
inline constexpr Field kScale{84, 2};
inline constexpr Field kCopies{86, 2};
inline constexpr Field kDefaultSource{88, 2};
inline constexpr Field kPrintQuality{90, 2};
inline constexpr Field kColor{92, 2};
inline constexpr Field kDuplex{94, 2};
inline constexpr Field kYResolution{96, 2};
inline constexpr Field kTTOption{98, 2};
inline constexpr Field kCollate{100, 2};
inline constexpr Field kFormName{102, 64};
inline constexpr Field kLogPixels{166, 2};
inline constexpr Field kBitsPerPel{168, 4};
inline constexpr Field kICMMethod{188, 4};
inline constexpr Field kICMIntent{192, 4};
inline constexpr Field kPanningHeight{216, 4};

inline constexpr uint32_t kDmOrientation = 0x1;
inline constexpr uint32_t kDmPaperSize = 0x2;
inline constexpr uint32_t kDmPaperLength = 0x4;
inline constexpr uint32_t kDmPaperWidth = 0x8;
inline constexpr uint32_t kDmCopies = 0x100;
inline constexpr uint32_t kDmDefaultSource = 0x200;
inline constexpr uint32_t kDmPrintQuality = 0x400;
inline constexpr uint32_t kDmColor = 0x800;
inline constexpr uint32_t kDmDuplex = 0x1000;
inline constexpr uint32_t kDmYResolution = 0x2000;
inline constexpr uint32_t kDmCollate = 0x8000;
inline constexpr uint32_t kDmFormName = 0x10000;
inline constexpr uint32_t kDmICMMethod = 0x2000000;
inline constexpr uint32_t kDmICMIntent = 0x4000000;

// The source code that selects by form name.
inline constexpr int32_t kFormSource = 15;

// Field access bounded by dmSize and the bytes supplied; false when outside.
// The size fields themselves are bounded by the bytes only.
bool Read(std::span<const uint8_t> d, Field f, int32_t* value);
// Writes only inside a 220-byte public part.
void Write(std::span<uint8_t> d, Field f, int32_t value);
// dmFormName up to its terminator or 32 characters; false when outside dmSize.
bool ReadFormName(std::span<const uint8_t> d, std::u16string* name);

// State shared by the mapping and validation steps (defined with them).
class Public;
class Incoming;
class Checks;

}  // namespace DevmodeFields

class GDevmodeSettings : public GDevmodeBuffer {
 public:
  explicit GDevmodeSettings(const GDevmodeContext* context) : GDevmodeBuffer(context) {}
  GDevmodeSettings(const GDevmodeSettings& other) = default;

  int32_t SettingsToPublic(MPersistentComponent* tree, std::span<uint8_t> d) override;
  int32_t PublicToSettings(std::span<const uint8_t> d, MPersistentComponent* tree) override;

  // On the own buffer: a monochrome application gets dmColor 1.
  void ApplyMonochromeOverride();
  int32_t FixCollate(std::span<uint8_t> d) const;
  virtual int32_t SpecVersion() const = 0;
  int32_t DriverVersion() const { return DevmodeLayout::kDriverVersion; }
  // 1 when d's public part suits the device; failing field bits go to *mask.
  int32_t Validate(std::span<const uint8_t> d, int32_t all, uint32_t* mask);
  int32_t EqualBuffers(std::span<const uint8_t> d) const;
  bool IsEmfDataType() const { return emfDataType_; }
  // The driver's default public and private header (no blob).
  void SetDefaults();

  // Resolution presets: configuration 903, else the pairs of 206 for the
  // negative qualities -4 (first) to -1 (fourth).
  int32_t ResolutionForQuality(MPersistentComponent* tree, int32_t quality, int16_t* x, int16_t* y,
                               int16_t* depth) const;
  int32_t QualityForResolution(MPersistentComponent* tree, int16_t x, int16_t y, int16_t* quality) const;
  // Whether the device can print the form; the base knows no forms.
  virtual int32_t CheckFormName(const std::u16string& name, int16_t* value, int16_t x, int16_t y,
                                int32_t orientation);
  // Source names of the resource mappings (text in configuration group 193)
  // and of the user sources.
  int32_t SourceCodeToName(int16_t code, std::string* name) const;
  int32_t SourceNameToCode(const std::string& name, int16_t* code) const;

 protected:
  bool emfDataType_ = false;

 private:
  // Steps of the mappings and of Validate that need this object; the others
  // are local to the source. A validation step answers true when the run
  // stops there.
  void SourceToPublic(MPersistentComponent* tree, DevmodeFields::Public& p) const;
  void ResolutionToPublic(MPersistentComponent* tree, DevmodeFields::Public& p) const;
  void SourceToSettings(const DevmodeFields::Incoming& in, MPersistentComponent* tree) const;
  void ResolutionToSettings(const DevmodeFields::Incoming& in, MPersistentComponent* tree) const;
  void PaperToSettings(const DevmodeFields::Incoming& in, MPersistentComponent* tree) const;
  void CustomSizeToSettings(const DevmodeFields::Incoming& in, int32_t width, MPersistentComponent* tree) const;
  bool ValidateResolution(DevmodeFields::Checks& c, int16_t* x, int16_t* y) const;
  bool ValidateCustomSize(DevmodeFields::Checks& c, int32_t orientation) const;
  bool ValidateDuplex(DevmodeFields::Checks& c) const;
  bool ValidateFormName(DevmodeFields::Checks& c, int16_t x, int16_t y, int32_t orientation);
};
