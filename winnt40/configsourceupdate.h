// The UI driver's side of the exchange with the companion configuration
// module: pulls installed options from it and pushes settings to it through
// the configuration exchange (configexchange.h). Without the exchange Run
// records "ERROR" in "ZRMLastUpdate" and changes no settings.
#pragma once

#include <cstdint>
#include <string>

class GAttributeComposite;
class GDriverContext;

class GConfigSourceUpdate {
 public:
  GConfigSourceUpdate(GAttributeComposite* settings, GDriverContext* context);
  ~GConfigSourceUpdate();

  // Imports from the companion module; 1 when settings were imported.
  int32_t Run(const std::u16string& printerName, int32_t mode);
  // Exports the settings; 1 when the last section exported.
  int32_t Export(const std::u16string& printerName);

 private:
  GAttributeComposite* settings_;
  GDriverContext* context_;
};
