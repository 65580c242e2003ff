// The kernel's framework fonts on engine fonts.
//
// GBitmapFont / GBitmapFontImp give glyph bitmaps that the engine renders;
// GTTFont / GTTFontImp add the TrueType questions (GTTFontQueries), answered
// through a pooled TrueType file handle of the engine font. Every body works
// with the engine font of the current text call (GFont::SetEngineFont).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fonts/font.h"
#include "fonts/fontimp.h"
#include "fonts/ttfontqueries.h"
#include "fonts/ttftfile.h"

class GBitmapFontManager;
class GTTFontFile;
class GTextString;

class GBitmapFontImp : public GFontImp {
  PRN_DECLARE_COMPONENT(GBitmapFontImp, GFontImp, 858)

 public:
  static constexpr int32_t kVersion = 1;

  GBitmapFontImp();
  // Asks the OS-services factory for its glyph-bitmap manager.
  GBitmapFontImp(void* engineFont, const GFontInfo& description, const GFontExtra& extra);
  // A copy starts without a manager.
  GBitmapFontImp(const GBitmapFontImp& other);
  ~GBitmapFontImp() override;

  int32_t FontKind() const override { return 1; }
  int32_t IsUsable() const override { return 1; }
  int32_t PrepareCharacter(uint16_t code, int32_t charset) override;
  // Codes 32..255 when flags bit 0 is set; stops at the first failure.
  int32_t PrepareCodeRange(int32_t flags, int32_t charset) override;
  int32_t PrepareText(const GTextString& text, int32_t flags) override;

  // The character's bitmap from the manager (emboldened when the font asks
  // for more weight than the face has): rows padded to 32 bits, box {left,
  // top above the baseline, width in pixels, rows}; its byte length, 0 when
  // there is none.
  virtual uint32_t GlyphBitmap(uint16_t code, int32_t store, int16_t box[4], std::unique_ptr<GDataBlock>& block);
  GBitmapFontManager* Manager() const;
  // Moves other's manager here.
  void TakeManager(GBitmapFontImp& other);

  using GFontImp::restoreGuts;
  using GFontImp::saveGuts;
  void saveGuts(RWvostream& stream) const override;
  void restoreGuts(RWvistream& stream) override;
  uint32_t binaryStoreSize() const override;
  // The base's equality, then both without a manager or with equal ones.
  bool IsDeepEqual(const MPersistentComponent* other) const override;

 protected:
  // Codes of one charset whose glyphs this body has recorded; a spooled
  // page's text asks for the same few codes over and over. Emptied whenever
  // the manager or the file handle changes, and never copied.
  class PreparedCodes {
   public:
    bool Has(uint16_t code, int32_t charset) const {
      return charset == charset_ && !bits_.empty() && (bits_[code >> 6] >> (code & 63) & 1) != 0;
    }
    // Whether every code of the text is recorded (a page's text mostly is).
    bool HasAll(const GTextString& text) const;
    void Add(uint16_t code, int32_t charset);
    void Clear() { bits_.clear(); }

   private:
    std::vector<uint64_t> bits_;
    int32_t charset_ = 0;
  };
  PreparedCodes& Prepared() { return prepared_; }

 private:
  GCountedRef manager_;  // counted: a restored manager is the reader's until held
  PreparedCodes prepared_;
};

class GTTFontImp : public GBitmapFontImp {
  PRN_DECLARE_COMPONENT(GTTFontImp, GBitmapFontImp, 854)

 public:
  GTTFontImp() = default;
  // Takes a handle on the engine font's reader from the process's pool.
  GTTFontImp(void* engineFont, const GFontInfo& description, const GFontExtra& extra);
  // A copy starts without a file handle.
  GTTFontImp(const GTTFontImp& other) : GBitmapFontImp(other) {}
  ~GTTFontImp() override;

  int32_t FontKind() const override { return 3; }
  // Whether the file has the tables a download needs.
  int32_t IsUsable() const override;
  int32_t PrepareCharacter(uint16_t code, int32_t charset) override;
  // Codes 32..255 when flags bit 1 is set; tries every code.
  int32_t PrepareCodeRange(int32_t flags, int32_t charset) override;
  int32_t PrepareText(const GTextString& text, int32_t flags) override;

  GTTFontFile* File() const { return file_; }
  uint16_t GlyphIndex(uint32_t code, int32_t encoding);

  using GBitmapFontImp::restoreGuts;
  using GBitmapFontImp::saveGuts;
  void saveGuts(RWvostream& stream) const override;
  void restoreGuts(RWvistream& stream) override;
  uint32_t binaryStoreSize() const override;

 private:
  // Copies the tables a download needs into the reader's cache.
  void RecordTables(int32_t charset);

  GTTFontFile* file_ = nullptr;
};

class GBitmapFont : public GFont {
  PRN_DECLARE_COMPONENT(GBitmapFont, GFont, 857)

 public:
  static constexpr int32_t kVersion = 1;

  GBitmapFont() = default;
  // A new body on the engine font.
  GBitmapFont(void* engineFont, const GFontInfo& description, const GFontExtra& extra, GDevice* device);
  GBitmapFont(const GBitmapFont& other) : GFont(other) {}

  int32_t FontKind() const override;
  int32_t IsUsable() const override;
  uint32_t GlyphBitmap(uint16_t code, int32_t store, int16_t box[4], std::unique_ptr<GDataBlock>& block) override;

  using GFont::restoreGuts;
  using GFont::saveGuts;
  void saveGuts(RWvostream& stream) const override;
  void restoreGuts(RWvistream& stream) override;
  uint32_t binaryStoreSize() const override { return GFont::binaryStoreSize() + 4; }

 protected:
  GBitmapFont(GFontImp* body, GDevice* device) : GFont(body, device) {}
};

class GTTFont : public GBitmapFont, public GTTFontQueries {
  PRN_DECLARE_COMPONENT(GTTFont, GBitmapFont, 853)

 public:
  GTTFont() = default;
  GTTFont(void* engineFont, const GFontInfo& description, const GFontExtra& extra, GDevice* device);
  GTTFont(const GTTFont& other) : GBitmapFont(other) {}

  // ---- the TrueType questions, with the body's engine font ----
  uint32_t TableSize(int32_t table) override;
  uint32_t ReadTable(int32_t table, int32_t cacheable, std::unique_ptr<GDataBlock>& block) override;
  int32_t GlyphCount(uint16_t& count) override;
  int32_t TypoDescender(int16_t& descender) override;
  uint16_t GlyphIndex(uint32_t code, int32_t encoding) override;
  uint32_t GlyphData(int32_t cacheable, uint16_t glyph, std::unique_ptr<GDataBlock>& block) override;
  int32_t HorizontalMetrics(uint16_t glyph, uint16_t& advance, int16_t& sideBearing) override;
  int32_t VerticalMetrics(uint16_t glyph, uint16_t& advance, int16_t& sideBearing) override;
  // Part of a table into `destination`; the bytes read.
  uint32_t ReadTablePart(int32_t table, uint32_t offset, int32_t cacheable, uint8_t* destination, uint32_t length);
  // A glyph's outline rendition (the request's context is the engine font);
  // its length, and the buffer size it needs.
  uint32_t GlyphOutline(GGlyphRequest request, std::unique_ptr<GDataBlock>& block);
  uint32_t GlyphOutlineSize(GGlyphRequest request);
  // The glyph's offset in 'glyf'.
  uint32_t GlyphOffset(uint16_t glyph);
  // 'head' xMin, yMin, xMax, yMax; non-zero when they could be read.
  int32_t FontBox(int16_t box[4]);

 private:
  GTTFontImp* TrueType() const;
};
