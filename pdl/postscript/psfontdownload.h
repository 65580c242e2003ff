// Font download of the PostScript generator: bitmap fonts as Type 3 fonts of
// image masks, TrueType fonts as Type 42 fonts or as Type 1 fonts whose
// charstrings are made from the outlines (pstype1.h).
//
// A font is downloaded in sub-fonts of 256 codes, each its own PostScript
// font, defined when text first needs it; glyphs go out when text first
// uses them. A Type 42 sub-font is a small TrueType font of its own: the
// glyphs its 256 codes name (and their components), renumbered, without
// hinting, with the face's head, hhea and maxp set for them; its glyph data
// are reserved as empty strings, split at glyph boundaries so no string
// exceeds 65,535 bytes, and each glyph is filled in once with putinterval.
// A whole face (a face download) goes out with the font's own tables. All TrueType data are read through the font's own bounded
// reader (GTTFontQueries) and cut to the lengths the tables state.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fonts/datablock.h"
#include "pdl/postscript/psglyphtable.h"

class GFont;
class GPostScript;
class GPSFontRef;
class GTextString;
class GTTFontQueries;

// The parts of a TrueType font that its Type 42 sub-fonts are made of.
struct PSTrueTypeLayout {
  struct Chunk {
    uint32_t start;
    uint32_t end;
  };
  // The offset table, directory and tables other than glyf, as one file
  // head; the ends of the strings it is sent in.
  std::vector<uint8_t> head;
  std::vector<uint32_t> headStrings;
  std::vector<uint8_t> glyf;
  uint32_t glyfLength = 0;
  std::vector<uint32_t> loca;  // numGlyphs + 1 offsets, ascending, within glyf
  std::vector<Chunk> chunks;   // the glyph strings
};

// One Type 42 sub-font as its own small TrueType font.
struct PSSubFontLayout {
  std::vector<uint16_t> glyphs;                     // the face's glyph of each slot
  std::map<uint16_t, uint16_t> slots;               // face glyph -> slot
  std::vector<std::pair<uint16_t, uint16_t>> pairs;  // code (low byte) -> slot
  std::vector<std::vector<uint8_t>> data;           // each slot's glyph data as sent
  std::vector<uint32_t> loca;                       // slots + 1 offsets
  std::vector<PSTrueTypeLayout::Chunk> chunks;      // the glyph strings
  std::vector<uint8_t> head;                        // offset table, directory, tables
  std::vector<bool> sent;
  PSGlyphTable table;                               // the glyph of each code
};

class GPSFontDownload {
 public:
  static constexpr uint32_t kMaxString = 65535;
  static constexpr uint32_t kSingleGlyfString = 65534;

  explicit GPSFontDownload(GPostScript& generator) : ps_(generator) {}

  // Type 3: defines the sub-fonts of the codes and sends the glyphs not
  // yet sent; `own` are the text's codes (for the bitmaps), `codes` the
  // codes shown.
  void DownloadType3Glyphs(GFont& font, GPSFontRef& record, const GTextString& own, const GTextString& codes);
  void DefineSubFont(GFont& font, GPSFontRef& record, int32_t subFont);
  // Type 42: the sub-font with every glyph (whole) or with its glyph data
  // reserved.
  void DownloadType42(GFont& font, GPSFontRef& record, int32_t subFont, bool whole);
  void DownloadType42Glyphs(GFont& font, GPSFontRef& record, const GTextString& text);
  // Whether the font has what a Type 42 font is made of.
  bool CanDownloadType42(GFont& font, GPSFontRef& record);
  // Type 1: the sub-font of encrypted charstrings made from the outlines,
  // and the glyphs of the text not yet sent, in encrypted sections.
  void DefineType1SubFont(GFont& font, GPSFontRef& record, int32_t subFont);
  void DownloadType1Glyphs(GFont& font, GPSFontRef& record, const GTextString& own, const GTextString& codes);
  // Whether the font's outlines can be read for Type 1 charstrings.
  static bool CanDownloadType1(GFont& font);
  // A whole bitmap face (codes 0 to 255) as sub-font 0, in code order, as
  // far as kFaceBudget reaches: the glyph bitmaps fetched and the bytes
  // written count against it, and the codes past it are left for the text
  // that uses them. One call thus fetches and writes at most kFaceBudget
  // plus one glyph (whose box, for a font h pixels high, is at most 8h + 64
  // pixels a side, see WriteBitmapGlyph) and the font's definition.
  void DownloadBitmapFace(GFont& font, GPSFontRef& record);
  static constexpr uint64_t kFaceBudget = 8u << 20;

  // Evicts fonts other than `record` until `bytes` are free or nothing is
  // left to evict.
  void MakeRoom(uint32_t bytes, const GPSFontRef& record);

  // The layout of a TrueType font; null when the font lacks what a Type 42
  // font needs (head, loca, glyf) or its tables do not fit the strings.
  static std::shared_ptr<PSTrueTypeLayout> BuildLayout(GTTFontQueries& font);
  // The small TrueType font of a sub-font: the glyphs its glyph table names
  // (and their components) renumbered from 1, without hinting; null when
  // the table is unusable or the tables cannot be made.
  static std::shared_ptr<PSSubFontLayout> BuildSubFont(GTTFontQueries& font, const PSTrueTypeLayout& face,
                                                       const PSGlyphTable& table);

 private:
  void SendType3Procedures(GPSFontRef& record);
  void SendType42Procedures(bool whole);
  void SendType1Procedures();
  // The face's sfnts strings, which all its sub-fonts share.
  void WriteSfnts(const PSTrueTypeLayout& layout, int32_t n, bool whole);
  // Fills a slot's glyph (and its components) into the sub-font's strings.
  void SendSlot(PSSubFontLayout& sub, int32_t n, int32_t s, uint16_t slot);
  // Sends one glyph as an image mask; a glyph whose box is wider or taller
  // than the font's height allows (a damaged font) goes as a blank with its
  // advance. Answers the bytes the glyph cost: its bitmap and the text sent.
  uint64_t WriteBitmapGlyph(GFont& font, GPSFontRef& record, uint16_t ownCode, uint16_t code, int32_t n, int32_t s,
                            const char* procedure);
  std::shared_ptr<const PSTrueTypeLayout> LayoutOf(GFont& font, GPSFontRef& record);
  uint32_t Write(const std::string& text);

  GPostScript& ps_;
};

// Bytes as upper-case hexadecimal, a line break after every 78 digits.
std::string PSHexLines(const uint8_t* bytes, uint32_t length);
