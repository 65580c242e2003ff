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
};
