// GFontInfo, the description of a font as the device made it, and GFontExtra,
// the further font state that bodies copy as one block. Both are plain
// records copied by value; resident-font lists keep copies of them to find
// the font they downloaded for a description again.
#pragma once

#include <cstdint>
#include <string>

#include "fonts/angle.h"
#include "platform/classlib/flavour.h"

class RWvistream;
class RWvostream;

class GFontInfo {
 public:
  int16_t verticalResolution = 0;
  int16_t horizontalResolution = 0;
  int16_t ascent = 0;            // scaled by the vertical factor
  int16_t internalLeading = 0;   // scaled by the vertical factor
  int16_t externalLeading = 0;   // scaled by the vertical factor
  int32_t italic = 0;
  int32_t underline = 0;
  int32_t strikeOut = 0;
  uint16_t weight = 0;
  int32_t charset = 0;
  GReal firstRatio = 1;   // horizontal-to-vertical scale of the font's transform
  GReal secondRatio = 1;
  int16_t height = 0;     // the em square in device units
  int32_t fixedPitch = 0;
  int32_t family = 0;     // 0, 16 roman, 32 swiss, 48 modern, 64 script, 80 decorative
  int16_t averageWidth = 0;  // scaled by the horizontal factor
  int16_t maximumWidth = 0;  // scaled by the horizontal factor
  uint16_t firstChar = 0;
  uint16_t lastChar = 0;
  uint16_t defaultChar = 0;
  uint16_t breakChar = 0;
  std::string faceName;   // without a leading '@'
  int32_t vertical = 0;   // 1 when the family name began with '@'
  int16_t unitsPerEm = 0;

  // Field by field, reals numerically.
  bool operator==(const GFontInfo& other) const;

  // Sets the face name from a family name: a leading '@' marks a vertical font.
  void SetFamilyName(const std::string& family);

  void Save(RWvostream& stream) const;
  void Restore(RWvistream& stream);
  // Bytes in the file store.
  uint32_t StoreSize() const { return 68 + static_cast<uint32_t>(faceName.size()); }
};

struct GFontExtra {
  // Flag of `flags`: the font prepares nothing itself (PrepareText and
  // PrepareCodeRange answer 1 at once).
  static constexpr uint32_t kPreparesNothing = 2;
  // values[kKindIndex]: how the device made the font; kKindGlyphCodes marks
  // a font whose text comes as glyph indexes.
  static constexpr int kKindIndex = 2;
  static constexpr int32_t kKindGlyphCodes = 4;
  // outlineForm: what the outlines the font gives already carry of the
  // text's transform, so a printer must not apply it again.
  static constexpr int32_t kPlainOutlines = 0;
  static constexpr int32_t kTurnedOutlines = 2;   // the font's turn
  static constexpr int32_t kSlantedOutlines = 4;  // an italic slant (an oblique design)

  GAngle orientation;
  GAngle escapement;
  uint16_t word = 0;
  int32_t values[3] = {0, 0, 0};
  uint32_t flags = 0;
  GAngle third;
  int32_t outlineForm = kPlainOutlines;
  uint32_t unsignedValue = 0;

  // The values that take part in a body's equality: all but flags and the third angle.
  bool SameValues(const GFontExtra& other) const;

  void Save(RWvostream& stream) const;
  void Restore(RWvistream& stream);
  static constexpr uint32_t kStoreSize = 38;
};

// The PCL symbol-set value (number x 32 + letter - 64) of a charset; 0 for a
// charset no printer symbol set stands for. Printers name their resident
// fonts' encodings this way, whatever language the job is in.
int32_t PclSymbolSetOf(int32_t charset);
