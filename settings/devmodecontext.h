// What a DEVMODE needs of its printer's driver context. The driver context
// implements it; tests use a fake. The schema queries come from the compact
// codec's own interface.
#pragma once

#include <cstdint>
#include <string>

#include "core/compactcodec.h"

class GDevmodeContext : public GCompactSchemaSource {
 public:
  ~GDevmodeContext() override = default;
  virtual std::u16string PrinterName() const = 0;
  virtual std::u16string DriverName() const = 0;
  virtual uint32_t ApplicationFlags() const = 0;
  // Value of configuration attribute 940 in group 366 of group 359; 0 when missing.
  virtual int16_t SerialisationKind() const = 0;

  // Answers for the public-field mapping; the defaults answer "missing".
  // A 16-bit configuration value; false when the node is missing.
  virtual bool ConfigurationValue(int32_t /*id*/, int16_t* /*value*/) const { return false; }
  // The model colour mode (attribute 339).
  virtual int16_t ModelColourMode() const { return 0; }
  virtual bool MediaKeyToWindowsPaper(int16_t /*key*/, int16_t* /*code*/) const { return false; }
  virtual bool WindowsPaperToMediaKey(int16_t /*code*/, int16_t* /*key*/) const { return false; }
  virtual int16_t DefaultPaperKey() const { return 0; }
  // Windows bin code of a source value, and back.
  virtual bool SourceToWindowsBin(int16_t /*source*/, int16_t* /*bin*/) const { return false; }
  virtual bool WindowsBinToSource(int16_t /*bin*/, int16_t* /*source*/) const { return false; }
};
