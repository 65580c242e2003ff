// GFont: the small collectable handle through which text commands, the
// generators and the kernel device use a font. Handles share one body
// (GFontImp) and forward the font protocol to it.
//
// A stored handle carries only its device's driver-server handle and the
// body's number and stamp: saving marks the body for the job's font data
// file and adds it to the device's font database; restoring finds the device
// again and asks its database for a body with that number and at least that
// stamp. A handle without a body answers 0 (or empty) everywhere.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/component.h"
#include "fonts/fontimp.h"

class GDataBlock;
class GDevice;
class GDownloadedFontRef;
class GTextString;

class GFont : public MPersistentComponent {
  PRN_DECLARE_ABSTRACT_COMPONENT(MPersistentComponent, 851)

 public:
  static constexpr int32_t kVersion = 1;

  // No body, no device (for the class factory before a restore).
  GFont() = default;
  // Adds one reference to the body.
  GFont(GFontImp* body, GDevice* device);
  GFont(const GFont& other);
  GFont& operator=(const GFont&) = delete;
  // Drops the reference: the last deletes the body, else the body forgets
  // the engine font of the current call.
  ~GFont() override;

  RWClassID isA() const override { return kClassId; }

  virtual int32_t FontKind() const = 0;
  virtual int32_t IsUsable() const = 0;

  // ---- the forwarded protocol ----
  virtual GFontInfo Info() const { return body_ ? body_->Info() : GFontInfo{}; }
  virtual GFontExtra Extra() const { return body_ ? body_->Extra() : GFontExtra{}; }
  virtual void* EngineFont() const { return body_ ? body_->EngineFont() : nullptr; }
  virtual int16_t HorizontalResolution() const { return body_ ? body_->HorizontalResolution() : 0; }
  virtual int16_t VerticalResolution() const { return body_ ? body_->VerticalResolution() : 0; }
  virtual int16_t Ascent() const { return body_ ? body_->Ascent() : 0; }
  virtual int16_t InternalLeading() const { return body_ ? body_->InternalLeading() : 0; }
  virtual int16_t ExternalLeading() const { return body_ ? body_->ExternalLeading() : 0; }
  virtual int32_t Italic() const { return body_ ? body_->Italic() : 0; }
  virtual int32_t Underline() const { return body_ ? body_->Underline() : 0; }
  virtual int32_t StrikeOut() const { return body_ ? body_->StrikeOut() : 0; }
  virtual uint16_t Weight() const { return body_ ? body_->Weight() : 0; }
  virtual int32_t Charset() const { return body_ ? body_->Charset() : 0; }
  virtual GReal FirstRatio() const { return body_ ? body_->FirstRatio() : GReal(1); }
  virtual GReal SecondRatio() const { return body_ ? body_->SecondRatio() : GReal(1); }
  virtual int16_t Height() const { return body_ ? body_->Height() : 0; }
  virtual int32_t FixedPitch() const { return body_ ? body_->FixedPitch() : 0; }
  virtual int32_t Family() const { return body_ ? body_->Family() : 0; }
  virtual int16_t AverageWidth() const { return body_ ? body_->AverageWidth() : 0; }
  virtual int16_t MaximumWidth() const { return body_ ? body_->MaximumWidth() : 0; }
  virtual uint16_t FirstChar() const { return body_ ? body_->FirstChar() : 0; }
  virtual uint16_t LastChar() const { return body_ ? body_->LastChar() : 0; }
  virtual uint16_t DefaultChar() const { return body_ ? body_->DefaultChar() : 0; }
  virtual uint16_t BreakChar() const { return body_ ? body_->BreakChar() : 0; }
  virtual std::string FaceName() const { return body_ ? body_->FaceName() : std::string(); }
  virtual int32_t IsVertical() const { return body_ ? body_->IsVertical() : 0; }
  virtual void Orientation(GAngle& angle) const;
  virtual void ThirdAngle(GAngle& angle) const;
  virtual void Escapement(GAngle& angle) const;
  virtual int32_t ExtraValue(int index) const { return body_ ? body_->ExtraValue(index) : 0; }
  virtual uint16_t ExtraWord() const { return body_ ? body_->ExtraWord() : 0; }
  virtual uint32_t Flags() const { return body_ ? body_->Flags() : 0; }
  virtual int32_t TextWidths(const GTextString& text, GShortArray& widths);
  virtual int32_t RangeWidths(uint16_t first, uint16_t last, GShortArray& widths);
  virtual int32_t FirstExtent(int32_t* a, int32_t* b) { return body_ ? body_->FirstExtent(a, b) : 0; }
  virtual int32_t SecondExtent(int32_t* a, int32_t* b) { return body_ ? body_->SecondExtent(a, b) : 0; }
  virtual uint16_t ValueA() const { return body_ ? body_->ValueA() : 0; }
  virtual void SetValueA(uint16_t value);
  virtual int32_t ValueB() const { return body_ ? body_->ValueB() : 0; }
  virtual void SetValueB(int32_t value);
  // The glyph's bitmap (1 bit per pixel, rows padded to 32 bits) and its box
  // {x, y, width, height}; answers the byte length, 0 when there is none.
  // Fonts that give bitmaps answer it; the base has none.
  virtual uint32_t GlyphBitmap(uint16_t glyph, int32_t argument, int16_t box[4], std::unique_ptr<GDataBlock>& block);

  // ---- handle operations ----
  void SetEngineFont(void* engineFont);
  GDownloadedFontRef* DownloadedFont() const;
  // The body owns the reference from now on.
  void SetDownloadedFont(GDownloadedFontRef* font);
  // Answers the body's reference and clears it from the body.
  GDownloadedFontRef* DetachDownloadedFont();
  // Adds every character of the text to the body's sent characters; answers
  // the text length.
  int32_t MarkCharacters(const GTextString& text);
  // Prepares every marked character in ascending order. Stops at the first
  // that fails and answers 0; otherwise answers the body's Ready. 0 when
  // nothing is marked.
  int32_t SendMarkedCharacters();
  int32_t PrepareText(const GTextString& text, int32_t flags);
  int32_t PrepareCodeRange(int32_t flags, int32_t charset);
  // Replaces the device; answers the previous one.
  GDevice* SetDevice(GDevice* device);
  GDevice* Device() const { return device_; }
  int16_t UnitsPerEm() const { return body_ ? body_->Info().unitsPerEm : 0; }
  // What the font's outlines already carry of the text's transform
  // (GFontExtra::kTurnedOutlines, kSlantedOutlines), 0 for none.
  int32_t OutlineForm() const { return body_ ? body_->Extra().outlineForm : GFontExtra::kPlainOutlines; }
  // The font's code mode: kGlyphCodeMode when its text comes as glyph
  // indexes (glyph-index text, or a font made to take glyph handles), so
  // no character map leads from the codes to the glyphs.
  static constexpr int32_t kCharacterCodeMode = 0;
  static constexpr int32_t kGlyphCodeMode = 1;
  int32_t CodeMode() const;
  void SetUnitsPerEm(int16_t units);
  GFontImp* Body() const { return body_; }

  uint32_t binaryStoreSize() const override { return MPersistentComponent::binaryStoreSize() + 16; }
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void saveGuts(RWvostream& stream) const override;
  void restoreGuts(RWvistream& stream) override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

 private:
  void DropBody();

  GFontImp* body_ = nullptr;
  GDevice* device_ = nullptr;
};
