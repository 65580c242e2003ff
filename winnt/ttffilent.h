// The kernel's TrueType reader and the driver's record of an engine font.
//
// GTTFontFileNT answers the shared reader's raw operations (fonts/ttftfile.h)
// from the font file the engine mapped, with the engine font object of the
// call as context. Tables are never copied: whole tables and glyph data are
// handed out as blocks borrowing the mapping, and the table cache stays
// unused. Every read goes through GTTFileViewNT, bounded by the view length
// the engine gives with the file.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fonts/ttftfile.h"
#include "winnt/ttfviewnt.h"

struct FONTOBJ;

// What text output decided for one text mode of a font: whether the mode
// was asked about, whether a printer font serves it, and the generator's
// answer flags.
struct GTextModeEntryNT {
  uint8_t evaluated = 0;
  uint8_t printerFont = 0;
  uint32_t flags = 1;
};

inline constexpr int32_t kTextModeCount = 20;

// What the driver keeps with an engine font (its consumer pointer): the
// mapped file and the directory of the selected font within it, and text
// output's decisions for the font.
struct GFontRecordNT {
  const uint8_t* view = nullptr;
  uint32_t viewLength = 0;
  uint32_t fontOffset = 0;
  // False for a collection none of whose members is the engine's face: such
  // a font shows no tables rather than the collection header as a directory.
  bool found = false;
  // The matched printer font's character coverage: segment count x 2, search
  // range, entry selector, range shift, end codes, pad, start codes (the
  // segment part of a cmap format 4 subtable); empty: covers everything.
  std::vector<uint16_t> coverage;
  // Text may use a printer font found for the download mode (mode 17).
  bool substitution = false;
  GTextModeEntryNT modes[kTextModeCount];

  GTTFileViewNT View() const { return found ? GTTFileViewNT(view, viewLength, fontOffset) : GTTFileViewNT(); }

  // The font's record, made on first use; null without a font.
  static GFontRecordNT* Of(FONTOBJ* font);
  // Frees the record (DrvDestroyFont).
  static void Release(FONTOBJ* font);
};

class GTTFontFileNT : public GTTFontFileImp {
  PRN_DECLARE_COMPONENT(GTTFontFileNT, GTTFontFileImp, 862)

 public:
  static constexpr int32_t kVersion = 1;

  explicit GTTFontFileNT(uint32_t key = 0) : GTTFontFileImp(key) {}
  GTTFontFileNT(const GTTFontFileNT& other) = default;

  int32_t UnderlineMetrics(GFontContext context, int16_t& position, int16_t& thickness) override;
  int32_t StrikeoutMetrics(GFontContext context, int16_t& position, int16_t& thickness) override;
  uint32_t ReadWholeTable(GFontContext context, uint32_t tag, std::unique_ptr<GDataBlock>& block,
                          uint32_t size) override;
  uint32_t ReadTableBytes(GFontContext context, uint32_t tag, uint32_t offset, uint8_t* destination,
                          uint32_t length) override;
  uint32_t TableSize(GFontContext context, uint32_t tag) override;
  int32_t CachingAllowed() const override { return 0; }
  // The glyph's outline in design units, from the engine's glyph path.
  uint32_t MakeGlyphRendition(GFontContext context, int32_t cacheable, uint16_t glyph, uint16_t code,
                              std::unique_ptr<GDataBlock>& block, int32_t value, int32_t charset,
                              const GFontInfo* description) override;
  uint32_t EstimateGlyphRendition(GFontContext context, uint16_t glyph, int16_t value16, int32_t value32,
                                  const GFontInfo* description) override;
  // Borrows the glyph's bytes from the mapping; fails (no block) when its
  // 'loca' range is reversed or runs past 'glyf'.
  uint32_t GetGlyphData(GFontContext context, int32_t cacheable, uint16_t glyph,
                        std::unique_ptr<GDataBlock>& block) override;

  // Em height in device pixels.
  static int32_t EmPixels(FONTOBJ* font);
  static int16_t ScaleToPixels(int16_t value, int16_t em, uint16_t units);

  using GTTFontFileImp::restoreGuts;
  using GTTFontFileImp::saveGuts;
  void saveGuts(RWvostream& stream) const override;
  void restoreGuts(RWvistream& stream) override;
  uint32_t binaryStoreSize() const override;

 private:
  int32_t ScaledPair(FONTOBJ* font, int16_t position, int16_t size, int16_t& outPosition, int16_t& outSize);
  uint8_t locaFormat_ = kLocationFormatUnknown;
};
