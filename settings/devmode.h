// The DEVMODE object that a printer's holder keeps: a `GDevmodeSettings` that
// starts from the printer's stored default DEVMODE (or the driver's defaults),
// knows the printer's spooler forms for the form name, and checks that an
// incoming DEVMODE has our private layout.
//
// Construction reads the printer default's blob, then its older forms, then
// falls back to the defaults; a DEVMODE stored by any other layout never
// reaches the settings. A form name is accepted when it names one of the
// printer's spooler forms that the holder judges printable.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "settings/devmodebuffer.h"
#include "settings/devmodefields.h"

class GDevmode : public GDevmodeSettings {
 public:
  // `printer` is the spooler's printer handle, 0 for none.
  explicit GDevmode(const GDevmodeContext* owner, uint32_t printer = 0);
  GDevmode(const GDevmode& other) = default;

  // Also sets dmDeviceName to the printer name (at most 31 characters).
  int32_t SetContext() override;
  // Only the public part for applications flagged 0x40100 (220 bytes, answered).
  size_t CopyOut(std::span<uint8_t> out) const override;
  int32_t SettingsToPublic(MPersistentComponent* tree, std::span<uint8_t> d) override;
  int32_t PublicToSettings(std::span<const uint8_t> d, MPersistentComponent* tree) override;
  int32_t SpecVersion() const override { return DevmodeLayout::kSpecVersion; }
  int32_t CheckFormName(const std::u16string& name, int16_t* value, int16_t x, int16_t y,
                        int32_t orientation) override;

  // Takes the printer's stored DEVMODE when it has our layout; 1 when taken.
  int32_t ReadPrinterDefault(uint32_t printer);
  static int32_t IsValidPrivate(std::span<const uint8_t> d);
  // The 1-based position of the named form among the spooler forms when the
  // holder accepts it; 0 when not found.
  int32_t FindForm(const std::u16string& name, int32_t* index, int32_t orientation, int16_t x, int16_t y,
                   int32_t strict) const;
  // The form's Windows paper code at the own orientation and resolution.
  int32_t FormToPaper(const std::u16string& name, int16_t* code, int32_t strict) const;

 private:
  // Construction steps 3-5: the tree of the default DEVMODE, or defaults.
  void LoadSettings();
};
