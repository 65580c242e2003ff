// Type 1 fonts made from TrueType outlines: the charstring of one glyph and
// the encryptions of the Type 1 format.
//
// A glyph's quadratic TrueType contours (composite glyphs resolved, with a
// depth limit and a visited set) become charstrings of moves, lines and
// cubic curves in font units, relative to the side-bearing point that sbw
// sets. Charstrings are encrypted with key 4330, the private part and the
// glyph sections with the eexec key 55665, each after four fixed leading
// bytes. Every read of the glyph data is bounded by the bytes present; a
// glyph that cannot be read gives no charstring.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class GTTFontQueries;

namespace pstype1 {

inline constexpr uint16_t kEexecKey = 55665;
inline constexpr uint16_t kCharStringKey = 4330;
// The plaintext that leads every encrypted part.
inline constexpr uint8_t kLead[4] = {0x41, 0x4B, 0x51, 0x56};

// The Type 1 encryption of `plain` with `key`.
std::vector<uint8_t> Encrypt(const std::vector<uint8_t>& plain, uint16_t key);
// A number in the charstring encoding, appended.
void PutNumber(std::vector<uint8_t>& out, int32_t value);

// A point of a contour in font units; on the curve or a quadratic control.
struct Point {
  int32_t x;
  int32_t y;
  bool on;
};
using Contour = std::vector<Point>;

// The contours of a glyph, composites resolved; false when the glyph data
// cannot be read.
bool ReadOutline(GTTFontQueries& font, uint16_t glyph, std::vector<Contour>& contours);

// The plaintext charstring (without the leading bytes) of contours with
// side bearing `sideBearing` and advance `advance`.
std::vector<uint8_t> CharString(const std::vector<Contour>& contours, int32_t sideBearing, int32_t advance);

// The encrypted charstring of a glyph, leading bytes included; empty when
// the glyph has no usable data.
std::vector<uint8_t> MakeCharString(GTTFontQueries& font, uint16_t glyph);

// Bytes as upper-case hexadecimal in lines of 64 characters, each ended
// by CR LF.
std::string HexLines64(const std::vector<uint8_t>& bytes);

}  // namespace pstype1
