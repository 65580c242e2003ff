// The public part of the DEVMODE (the platform's wide DEVMODE, laid out here
// by hand) and its mapping to the settings tree in both directions.
//
// Incoming public parts may be shorter than ours: every field is read only
// when it lies inside dmSize (and the bytes supplied); a missing field reads
// as "bit not set". Conversions that divide by a resolution are skipped when
// the resolution is 0 or missing.
//
// Colour (kept as the product maps it; it depends on the model colour mode M):
//   tree -> public: dmColor 1 when 296 is 1 or 3, else 2; DM_COLOR only for
//   M 0 or 1; a device without colour (294 0 or missing) advertises dmColor 2.
//   public -> tree: dmColor 1 -> 296 = 3 (M 2) or 1; dmColor 2 -> 0 (M 1),
//   1 (M 0), 3 (other M).
// ICM: the defaults map methods 1/2/3 to 2/3/4, while the tree-to-public
// mapping writes 2 for every method 1-3 and forces intent 2; the asymmetry is
// the product's and is kept.
#pragma once

#include <cstdint>
#include <span>

#include "settings/devmodecontext.h"

class MPersistentComponent;

namespace DevmodeFields {

// Offsets and widths of the public fields.
struct Field {
  uint16_t offset;
  uint16_t width;
};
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
inline constexpr Field kICMMethod{188, 4};
inline constexpr Field kICMIntent{192, 4};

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

// Field access bounded by dmSize and the bytes supplied; false when outside.
bool Read(std::span<const uint8_t> d, Field f, int32_t* value);
// Writes only inside our own 220-byte public part.
void Write(std::span<uint8_t> d, Field f, int32_t value);

int32_t SettingsToPublic(const GDevmodeContext& context, MPersistentComponent* tree, std::span<uint8_t> d);
int32_t PublicToSettings(const GDevmodeContext& context, std::span<const uint8_t> d, MPersistentComponent* tree);
int32_t FixCollate(const GDevmodeContext& context, std::span<uint8_t> d);
void ApplyMonochromeOverride(const GDevmodeContext& context, uint32_t applicationFlags, std::span<uint8_t> d);

}  // namespace DevmodeFields
