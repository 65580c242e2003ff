// Printer font metrics as they come with a font DIMM: a Windows printer font
// metrics file (PFM) describes one font, a cartridge metrics container (PCM)
// holds a title and several PFMs one after the other.
//
// Both are files the user picks, so they are outside input: every offset is
// checked with its width against the bytes present, every text must end with
// its zero inside the file, and a malformed file is refused as a whole.
//
// From a PFM the parser takes what a font data file record needs: the face
// name, the printer's selection string and the record's fixed part (size,
// weight, italic flag, pitch and family, pixel height, character-set codes).
// Which selection strings the printer takes is the caller's question.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace PfmLimits {
// A metrics file must be smaller than this.
inline constexpr size_t kMaxFileSize = 64535;
// A container is read whole; nothing sensible is larger.
inline constexpr size_t kMaxContainerSize = 16u << 20;
inline constexpr size_t kTitleLength = 512;
inline constexpr uint8_t kCreatedFlag = 2;
}  // namespace PfmLimits

enum class PfmResult {
  kOk,
  kInvalid,      // too large, or no face name inside the file: invalid or damaged
  kUnsupported,  // the face name was read, but no usable selection string
};

struct PfmFont {
  std::string faceName;   // as in the file, without style suffixes
  std::string selection;  // the accepted selection string, as the printer takes it
  int32_t kind = 0;       // 0 a PCL escape sequence, 1 a '!'-separated selection
  bool postScript = false;
  uint16_t weight = 0;
  uint8_t italic = 0;
  // The record's fixed part: 26 bytes and the character-set codes; offset 0
  // holds its size, the name fields are filled when the file is written.
  std::vector<uint8_t> record;
};

// Whether the printer's language takes a selection string.
using PfmSelectionFilter = std::function<bool(const std::string& selection)>;

// Parses one PFM. On kUnsupported `font->faceName` holds the face name.
PfmResult ParsePfm(std::span<const uint8_t> bytes, const PfmSelectionFilter& accepts, PfmFont* font);

// The character-set code of a PFM's dfCharSet, and of a selection string of
// the given kind (0 when the string names no known set).
uint16_t PfmCharSetCode(uint8_t charSet);
uint16_t PfmSelectionCharSetCode(const std::string& selection, int32_t kind);

struct PcmContainer {
  std::string title;
  // The embedded PFMs in file order, up to the first one that does not fit.
  std::vector<std::span<const uint8_t>> pfms;
};

// Reads a container's title and the places of its PFMs; false when the
// header is missing or its offsets lie outside the file.
bool ReadPcmContainer(std::span<const uint8_t> bytes, PcmContainer* container);
