// The PCL XL generator's resident fonts: what the printer holds of each font
// a job prints with.
//
// GKestrinFont is one resident font: a printer-resident font found in the
// device-font lists (kind 1, nothing downloaded), a downloaded bitmap font
// (kind 2) or a downloaded TrueType font (kind 3). It keeps its name for the
// whole job; when it is evicted or released only its printer memory, count
// and codes are cleared, and the next text in the font downloads it again.
// The base record's fields serve as: state = kind, value C = the download
// encoding, counter = characters downloaded, fresh = validity (cleared when
// the generator's list goes away, so fonts that outlive it are detached).
//
// GKestrinFontList finds the resident font of a font again; the glyph-id
// allocator gives 16-bit codes of download encoding 2 their ids, skipping the
// ids the allocator keeps for codes that pass through.
//
// The request values of a font (requested italic and weight, printer-font
// flags, render flags) travel in its extra block; KestrinFontRequest names
// them in one place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/devicefont.h"
#include "fonts/downloadedfont.h"
#include "fonts/glyphidallocator.h"

class GFont;
class GKestrin;

// Kinds of resident font.
inline constexpr int32_t kKestrinPrinterFont = 1;
inline constexpr int32_t kKestrinBitmapFont = 2;
inline constexpr int32_t kKestrinTrueTypeFont = 3;

// The font's request values, as the kernel's text output fills them.
struct KestrinFontRequest {
  // Printer-font flags: bit 0 forbids a printer-resident font, bit 1 asks for one.
  static constexpr int32_t kNoPrinterFont = 1;
  static constexpr int32_t kPrinterFont = 2;
  // Render flag: bitmap glyphs at the page scale.
  static constexpr uint32_t kPageScaled = 0x10000;

  static KestrinFontRequest Of(const GFont& font);

  int32_t italic = 0;
  uint16_t weight = 0;
  int32_t printerFontFlags = 0;
  uint32_t renderFlags = 0;
};

class GKestrinFont : public GDownloadedFont {
 public:
  explicit GKestrinFont(GKestrin* owner);

  uint16_t Capacity() const { return capacity_; }
  void SetCapacity(uint16_t capacity) { capacity_ = capacity; }
  int32_t IsVertical() const { return vertical_; }
  void SetVertical(int32_t vertical) { vertical_ = vertical; }
  // A TrueType face sent as bitmaps, since its outlines could not be.
  int32_t IsBitmapFallback() const { return bitmapFallback_; }
  void SetBitmapFallback(int32_t fallback) { bitmapFallback_ = fallback; }
  const GDeviceFontDescription* DeviceFont() const { return deviceFont_.get(); }
  void SetDeviceFont(const GDeviceFontDescription& description) {
    deviceFont_ = std::make_unique<GDeviceFontDescription>(description);
  }
  // The page scale the printer's bitmap glyphs were drawn at (1 for glyphs
  // it does not scale).
  void SetGlyphScale(GReal x, GReal y) {
    glyphScaleX_ = x;
    glyphScaleY_ = y;
  }
  // Whether its glyphs serve text drawn at that scale: a bitmap font on the
  // printer holds glyphs of one size only; another scale needs a font of
  // its own.
  bool ServesScale(GReal x, GReal y) const {
    return State() != kKestrinBitmapFont || Size() == 0 || (glyphScaleX_ == x && glyphScaleY_ == y);
  }

 private:
  uint16_t capacity_ = 0;
  GReal glyphScaleX_ = 1;
  GReal glyphScaleY_ = 1;
  int32_t vertical_ = 0;
  int32_t bitmapFallback_ = 0;
  std::unique_ptr<GDeviceFontDescription> deviceFont_;
};

class GKestrinFontRef : public GDownloadedFontRef {
 public:
  // A new record owned by the generator.
  explicit GKestrinFontRef(GKestrin* owner);
  // Another reference to the record.
  explicit GKestrinFontRef(GKestrinFont* font) : GDownloadedFontRef(font) {}

  GDownloadedFontRef* NewReference() const override { return Clone(); }
  GKestrinFontRef* Clone() const { return new GKestrinFontRef(Record()); }
  GKestrinFont* Record() const { return static_cast<GKestrinFont*>(Font()); }

  int32_t Kind() const { return State(); }
  int32_t Encoding() const { return ValueC(); }
  uint16_t Count() const { return static_cast<uint16_t>(Counter()); }
  uint16_t Capacity() const { return Record()->Capacity(); }
  void SetCapacity(uint16_t capacity) { Record()->SetCapacity(capacity); }
  int32_t IsVertical() const { return Record()->IsVertical(); }
  void SetVertical(int32_t vertical) { Record()->SetVertical(vertical); }
  int32_t IsBitmapFallback() const { return Record()->IsBitmapFallback(); }
  const GDeviceFontDescription* DeviceFont() const { return Record()->DeviceFont(); }
  bool ServesScale(GReal x, GReal y) const { return Record()->ServesScale(x, y); }
};

class GKestrinFontList : public GDownloadedFontList {
 public:
  Node* Find(const GFontInfo& description, const GFontExtra& extra) override;
  // A new reference to the resident font that serves the font with glyphs
  // at the scale (x, y), attached to the font; null when none does.
  GKestrinFontRef* Find(GFont& font, GReal x, GReal y);
};

class GKestrinGlyphIdAllocator : public GGlyphIdAllocator {
 public:
  static constexpr uint16_t kLastIdBelowPassThrough = 0x1FFF;
  static constexpr uint16_t kFirstIdAbovePassThrough = 0x2100;

  void OnNewId() override;
};
