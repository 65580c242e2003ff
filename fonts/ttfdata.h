// Reading TrueType fonts straight from a font file's bytes.
//
// GTTFontSource is one font of a TrueType file or collection: the file's bytes
// and the table directory of the chosen font, parsed once with every entry
// checked against the file (an entry that points outside it counts as a
// missing table). GTTFontFileData is the concrete reader that answers the
// reader's raw operations from such a source, passed as the font context of
// each call, so one reader can serve any number of sources of the same face
// the way the kernel's reader serves engine fonts. It builds no renditions:
// those need an engine's outlines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fonts/ttbytes.h"
#include "fonts/ttftfile.h"

class GTTFontSource {
 public:
  // Font `index` of a file or collection held in memory. Keeps its own copy.
  static std::unique_ptr<GTTFontSource> FromBytes(std::vector<uint8_t> bytes, uint32_t index = 0);
  // Borrows bytes that the caller keeps alive and unchanged.
  static std::unique_ptr<GTTFontSource> Borrowing(const uint8_t* data, size_t length, uint32_t index = 0);
  static std::unique_ptr<GTTFontSource> FromFile(const std::string& path, uint32_t index = 0);

  // Whether the directory of the chosen font could be read.
  bool IsValid() const { return valid_; }
  // Number of fonts in the file (1 for a plain font file; 0 when unreadable).
  uint32_t FontCount() const { return fontCount_; }
  // The table's bytes, or an empty view when it is missing. When a tag occurs
  // twice, the later entry counts.
  GFontBytes Table(uint32_t tag) const;
  GFontBytes File() const { return {data_, length_}; }

 private:
  GTTFontSource() = default;
  void Parse(uint32_t index);

  struct Entry {
    uint32_t tag;
    uint32_t offset;
    uint32_t length;
  };
  std::vector<uint8_t> owned_;
  const uint8_t* data_ = nullptr;
  uint64_t length_ = 0;
  bool valid_ = false;
  uint32_t fontCount_ = 0;
  std::vector<Entry> entries_;
};

class GTTFontFileData : public GTTFontFileImp {
 public:
  explicit GTTFontFileData(uint32_t key = 0, bool cachingAllowed = true);
  GTTFontFileData(const GTTFontFileData& other) = default;

  RWCollectable* newSpecies() const override { return new GTTFontFileData; }
  RWCollectable* copy() const override { return new GTTFontFileData(*this); }

  // Underline from 'post', strike-out from 'OS/2', in font units.
  int32_t UnderlineMetrics(GFontContext context, int16_t& position, int16_t& thickness) override;
  int32_t StrikeoutMetrics(GFontContext context, int16_t& position, int16_t& thickness) override;
  // Borrows the source's bytes.
  uint32_t ReadWholeTable(GFontContext context, uint32_t tag, std::unique_ptr<GDataBlock>& block,
                          uint32_t size) override;
  uint32_t ReadTableBytes(GFontContext context, uint32_t tag, uint32_t offset, uint8_t* destination,
                          uint32_t length) override;
  uint32_t TableSize(GFontContext context, uint32_t tag) override;
  int32_t CachingAllowed() const override { return cachingAllowed_ ? 1 : 0; }
  uint32_t MakeGlyphRendition(GFontContext context, int32_t cacheable, uint16_t glyph, uint16_t code,
                              std::unique_ptr<GDataBlock>& block, int32_t value, int32_t charset,
                              const GFontInfo* description) override;
  uint32_t EstimateGlyphRendition(GFontContext context, uint16_t glyph, int16_t value16, int32_t value32,
                                  const GFontInfo* description) override;

 private:
  bool cachingAllowed_ = true;
};
