/*
 * Passes import and export on to the configuration exchange, looking the hook up at each call so
 * that hooks installed later still take effect.
 */
#include "winnt40/configsourceupdate.h"

#include "core/osfactry.h"
#include "winnt40/configexchange.h"

GConfigSourceUpdate::GConfigSourceUpdate(GAttributeComposite* settings, GDriverContext* context)
    : settings_(settings), context_(context) {}

GConfigSourceUpdate::~GConfigSourceUpdate() = default;

int32_t GConfigSourceUpdate::Run(const std::u16string& printerName, int32_t mode) {
  if (const auto update = ConfigExchangeHooks().update) return update(settings_, context_, printerName, mode);
  if (GOSFactory* factory = GetOSFactory()) factory->SetPrinterString(context_, "ZRMLastUpdate", u"ERROR");
  return 0;
}

int32_t GConfigSourceUpdate::Export(const std::u16string& printerName) {
  // A missing hook only answers 0 here; unlike Run, it records nothing.
  const auto exportAll = ConfigExchangeHooks().exportAll;
  return exportAll != nullptr ? exportAll(settings_, context_, printerName) : 0;
}
