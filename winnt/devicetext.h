// Text output's pieces that need no device: the device's font list entries
// (a framework font per engine font and text mode), the integer angle and
// length arithmetic of font transforms, charset and code-page tables, the
// code page a TrueType file's name table implies, and the coverage test of a
// printer font's character table.
//
// A font's rotation is found from its transform with integer arithmetic, so
// the same engine font always gives the same whole-degree angle, however the
// transform's floating-point parts round.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fonts/ttbytes.h"
#include "winnt/ntfntmtr.h"

class GFont;
struct XFORMOBJ;

// Text modes beyond the sixteen charset slots.
inline constexpr int32_t kTextModeDownload = 16;
inline constexpr int32_t kTextModeSubstitute = 17;
inline constexpr int32_t kTextModeGlyphIndex = 18;
inline constexpr int32_t kTextModeKindOnly = 19;

// A framework font in a device's font list: the font (held), its number in
// the device's numbering and whether it was sent with the face escape.
class GDeviceFontNT : public GDeviceFontObject {
 public:
  explicit GDeviceFontNT(GFont* font);
  ~GDeviceFontNT() override;
  GDeviceFontNT(const GDeviceFontNT&) = delete;
  GDeviceFontNT& operator=(const GDeviceFontNT&) = delete;

  void SetFontNumber(uint16_t number) override { number_ = number; }
  void SetEngineFont(const void* engineFont) override;

  GFont* Font() const { return font_; }
  uint16_t FontNumber() const { return number_; }
  bool Downloaded() const { return downloaded_; }
  void SetDownloaded(bool downloaded) { downloaded_ = downloaded; }

 private:
  GFont* font_;
  uint16_t number_ = 0;
  bool downloaded_ = false;
};

// The fonts text output made for one device; the process's font-state
// registry reaches them when the engine ends an engine font.
class GDeviceTextFontsNT : public GFontListOwner {
 public:
  GDeviceTextFontsNT() : list_(this) {}
  void RemoveFont(uint32_t fontKey, int32_t index) override {
    list_.RemoveStored(fontKey + static_cast<uint32_t>(index));
  }
  GFontListNT& List() { return list_; }

 private:
  GFontListNT list_;
};

namespace textnt {

// The whole-degree angle (0..359) of the vector (a, b) measured from the b
// axis towards the a axis.
int32_t IntegerAtan(int32_t a, int32_t b);
// The length of (a, b), rounded.
int32_t IntegerHypot(int32_t a, int32_t b);

struct FontTurn {
  int32_t degrees = 0;
  bool mirrorX = false;
  bool mirrorY = false;
};
// The rotation and mirroring of a font transform.
FontTurn FontRotation(XFORMOBJ* xform);
// The length of a notional vector after the font transform: the single
// non-zero component, or the hypotenuse.
int32_t TransformedLength(XFORMOBJ* xform, int32_t x, int32_t y);
// The horizontal aspect factor of a TrueType font's transform.
double FontAspect(XFORMOBJ* xform);

// The Windows charset byte of a code page (255: unknown).
uint8_t CharsetOfCodePage(uint32_t codePage);
// The framework's encoding number of a Windows charset; the face name tells
// the two GB 2312 encodings apart.
int32_t InternalCharset(uint8_t charset, const std::u16string& faceName);
// 16, 32, 48, 64 or 80 by the family nibble of a pitch-and-family byte.
int32_t PitchFamily(uint8_t pitchAndFamily);
// The double-byte code page a TrueType file's Microsoft name records imply
// (932, 936, 949, 950), 0 when none does. For a collection every member's
// name table is asked.
uint32_t CodePageFromNameTable(GFontBytes file, uint32_t fontOffset);
// Whether every code lies in a segment of the coverage table (empty: all).
bool StringCovered(const std::vector<uint16_t>& coverage, const uint16_t* codes, uint32_t count);
// The coverage table from a generator's answer: a 16-bit length in 16-bit
// units, then the table; empty when it is malformed.
std::vector<uint16_t> CoverageFromAnswer(const std::string& answer);

}  // namespace textnt
