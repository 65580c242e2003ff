// The PostScript generator's font records: what the printer holds of each
// font a job prints with, and the compact codes of 16-bit text.
//
// GPSFont is one record: a printer-resident font (kind 1), a downloaded
// Type 3 bitmap font (kind 2), or a downloaded TrueType font as a Type 1
// (kind 3) or Type 42 font (kind 4). Its name starts with the font
// number ("%dTT" or "%dBM" and the face name), which names its PostScript
// fonts: /DDLnnnsss the base font and /Fnnnsss the font text selects, one per
// sub-font s of 256 codes. The base record's state says whether the printer
// holds something evictable; the kind is the record's own. Releasing a
// record deletes its PostScript fonts and gives its printer memory back.
//
// GPSFontList finds the record of a font again. GPSCharCodeMap gives the
// 16-bit codes of bitmap text codes of sub-fonts 1 and up whose low byte is
// at least 33, so no compact code is a control character.
//
// PSFontDefinitions records which /F names are defined in this document, by
// font number and sub-font. It grows with the font numbers of the job, so
// every font's definitions are recorded and its glyphs, once sent, stay.
#pragma once

#include <array>
#include <bitset>
#include <map>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/downloadedfont.h"
#include "fonts/glyphidallocator.h"

class GDeviceFontDescription;
class GFont;
class GPostScript;
class GPSWriter;

inline constexpr int32_t kPSResidentKind = 1;
inline constexpr int32_t kPSType3Kind = 2;
inline constexpr int32_t kPSType1Kind = 3;
inline constexpr int32_t kPSType42Kind = 4;

class GPSFont : public GDownloadedFont {
 public:
  explicit GPSFont(GPostScript* owner);

  // Deletes the record's PostScript fonts and frees its printer memory.
  void Release() override;

  int32_t Kind() const { return kind_; }
  void SetKind(int32_t kind);
  int16_t EncodingClass() const { return encodingClass_; }
  void SetEncodingClass(int16_t value) { encodingClass_ = value; }
  // The leading decimal digits of the name.
  int32_t Number() const;
  // A printer-resident record: the device font it stands for (not owned;
  // the configuration holds it) and whether that font is scalable.
  const GDeviceFontDescription* DeviceFont() const { return deviceFont_.get(); }
  void SetDeviceFont(const GDeviceFontDescription& font);
  bool IsScalableDevice() const;

 private:
  std::shared_ptr<const GDeviceFontDescription> deviceFont_;
  int32_t kind_ = 0;
  int16_t encodingClass_ = 0;
};

class GPSFontRef : public GDownloadedFontRef {
 public:
  // A new record owned by the generator.
  explicit GPSFontRef(GPostScript* owner);
  // Another reference to the record.
  explicit GPSFontRef(GPSFont* font) : GDownloadedFontRef(font) {}

  GDownloadedFontRef* NewReference() const override { return Clone(); }
  GPSFontRef* Clone() const { return new GPSFontRef(Record()); }
  GPSFont* Record() const { return static_cast<GPSFont*>(Font()); }
};

class GPSFontList : public GDownloadedFontList {
 public:
  Node* Find(const GFontInfo& description, const GFontExtra& extra) override;
  // A new reference to the record that serves the font, attached to the
  // font; null when none does.
  GPSFontRef* Find(GFont& font);
  void ReleaseAll() override;

  bool HasEncoding(int32_t encoding) const;
  void MarkEncoding(int32_t encoding);
  // The re-encoding vectors (0 to 5) sent in this job.
  bool IsVectorSent(int32_t vector) const { return vector >= 0 && vector < 8 && (vectors_ & (1u << vector)) != 0; }
  void MarkVectorSent(int32_t vector) {
    if (vector >= 0 && vector < 8) vectors_ |= 1u << vector;
  }

 private:
  std::vector<int32_t> encodings_;
  uint32_t vectors_ = 0;
};

class GPSCharCodeMap : public GGlyphIdAllocator {
 public:
  // Codes up to 255 unchanged; others get 289, 290, ... skipping the low
  // bytes 0 to 32 of every block. kNoId once every compact code is taken.
  uint16_t Map(uint16_t code) override;
  void Clear() override;
  void OnNewId() override { SetNextId(static_cast<uint16_t>(NextId() + 1)); }

 private:
  using Page = std::array<uint16_t, 256>;
  std::unique_ptr<std::array<std::unique_ptr<Page>, 255>> pages_;
  bool full_ = false;
};

class PSFontDefinitions {
 public:
  static constexpr int32_t kNumbers = 512;
  static constexpr int32_t kMostNumbers = 1 << 20;

  bool IsDefined(int32_t number, int32_t subFont) const;
  // Numbers beyond kMostNumbers are not recorded.
  void Mark(int32_t number, int32_t subFont);
  // The marked sub-fonts of a number, ascending.
  std::vector<int32_t> SubFonts(int32_t number) const;
  void Clear(int32_t number);
  int32_t Highest() const { return highest_; }

 private:
  std::vector<std::bitset<256>> table_ = std::vector<std::bitset<256>>(kNumbers);
  int32_t highest_ = -1;
};

// The text procedures (SF, DF, SH, XS, YS, XYS); the font procedure texts
// are declared with the procsets.
std::string_view PSTextProcedureText();

// The leading decimal digits of a record name (at most 31 characters), 0
// without any.
int32_t PSFontNumber(const std::string& name);

// The font state of one document: which PostScript fonts are defined, and
// whether the text procedures went out.
struct PSTrueTypeLayout;
struct PSSubFontLayout;
struct GPSFontState {
  PSFontDefinitions definitions;
  bool textProceduresSent = false;
  // The Type 42 layouts of the records' fonts, by record.
  std::map<const void*, std::shared_ptr<PSTrueTypeLayout>> layouts;
  // Type 42 faces sent whole, by font number.
  struct Face {
    bool whole = false;
  };
  std::map<int32_t, Face> faces;
  // The Type 42 sub-fonts of the document, by font number and sub-font.
  std::map<std::pair<int32_t, int32_t>, std::shared_ptr<PSSubFontLayout>> subFonts;
};
