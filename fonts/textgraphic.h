// GTextStringGraphic: one run of text that the device draws, carried down the
// command chain with its font, its characters, the advance of every
// character (turned by the font's escapement) and its start position.
// GDownloadFace asks the generator to send a font face to the printer before
// the text that uses it.
//
// Both may point at the engine's memory while the call that built them runs.
// Detaching (and storing) first lets the font record what it will need to
// send, so a kept command never lacks glyphs, then copies borrowed characters.
#pragma once

#include <cstdint>
#include <string>

#include "fonts/font.h"
#include "fonts/textescapements.h"
#include "fonts/textstring.h"
#include "pipeline/geometry.h"
#include "pipeline/graphic.h"

class GTextStringGraphic : public GGraphic {
  PRN_DECLARE_COMPONENT(GTextStringGraphic, GGraphic, 804)

 public:
  static constexpr int32_t kVersion = 1;

  GTextStringGraphic() = default;
  // From one position per character: 16-bit codes (copied when owns is set,
  // else shared), the start at the first point, advances from the
  // differences of neighbouring points on each axis that moves.
  GTextStringGraphic(GFont* font, const uint16_t* codes, bool owns, int32_t encoding, const GPoint* positions,
                     uint32_t flags, uint16_t count, const int32_t& id);
  // From characters in an encoding and their advances along the baseline
  // (null: the font's widths), turned by the font's escapement.
  GTextStringGraphic(GFont* font, int32_t encoding, const void* characters, const int16_t* advances,
                     uint32_t flags, uint16_t count, GPoint position, const int32_t& id);
  GTextStringGraphic(const GTextStringGraphic& other);
  GTextStringGraphic& operator=(const GTextStringGraphic&) = delete;
  ~GTextStringGraphic() override;

  GFont* Font() const { return font_; }
  // Holds the font and releases the previous one.
  void SetFont(GFont* font);
  GTextString* Text() const { return text_; }
  GTextEscapements* Escapements() const { return escapements_; }
  int16_t TotalAdvance() const { return totalAdvance_; }
  uint32_t Flags() const { return flags_; }
  GPoint Position() const { return position_; }

  // 1 when a 16-bit text holds a code of its encoding's user-defined area.
  int32_t HasUserDefinedCharacters() const;
  // list: a count, then that many codes in ascending order. 1 when some
  // character is one of them.
  int32_t ContainsAnyOf(const uint16_t* list) const;

  uint16_t Execute(GPeripheral& peripheral) override;
  uint16_t DetachGraphic() override;

  uint32_t binaryStoreSize() const override;
  using GGraphic::restoreGuts;
  using GGraphic::saveGuts;
  void saveGuts(RWvostream& stream) const override;
  void restoreGuts(RWvistream& stream) override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  static bool IsUserDefined(int32_t encoding, uint16_t code);

 private:
  void RecordGlyphs() const;
  void Hold(GFont* font, GTextString* text, GTextEscapements* escapements);

  GFont* font_ = nullptr;                     // each held with a component reference
  GTextString* text_ = nullptr;
  GTextEscapements* escapements_ = nullptr;
  int16_t totalAdvance_ = 0;
  uint32_t flags_ = 0;
  GPoint position_;
};

class GDownloadFace : public GCommand {
  PRN_DECLARE_COMPONENT(GDownloadFace, GCommand, 806)

 public:
  static constexpr int32_t kVersion = 1;
  static constexpr size_t kMaxFaceName = 128;

  GDownloadFace() = default;
  GDownloadFace(GFont* font, int32_t downloadValue);
  // Copies the font; the device's fields start empty.
  GDownloadFace(const GDownloadFace& other);
  GDownloadFace& operator=(const GDownloadFace&) = delete;
  ~GDownloadFace() override;

  GFont* Font() const { return font_; }
  void SetFont(GFont* font);
  int32_t DownloadValue() const { return downloadValue_; }

  // Fields for the device's use; neither copied, compared nor stored.
  int16_t DeviceWord() const { return deviceWord_; }
  void SetDeviceWord(int16_t value) { deviceWord_ = value; }
  int32_t DeviceValue() const { return deviceValue_; }
  void SetDeviceValue(int32_t value) { deviceValue_ = value; }
  // Copies at most 128 characters and a terminator into destination (129 units).
  void GetFaceName(char16_t* destination) const;
  const std::u16string& FaceName() const { return faceName_; }
  // Keeps at most the first 128 characters.
  void SetFaceName(const std::u16string& name);

  uint16_t Execute(GPeripheral& peripheral) override;
  void Detach() override;

  uint32_t binaryStoreSize() const override;
  using GCommand::restoreGuts;
  using GCommand::saveGuts;
  void saveGuts(RWvostream& stream) const override;
  void restoreGuts(RWvistream& stream) override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

 private:
  void PrepareFace() const;

  GFont* font_ = nullptr;  // held with a component reference
  int32_t downloadValue_ = 0;
  int16_t deviceWord_ = 0;
  std::u16string faceName_;
  int32_t deviceValue_ = 0;
};
