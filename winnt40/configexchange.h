// What the interface library needs of the configuration exchange (the device
// query through the local agent, the mini installer and the companion
// configuration module), which lives in a layer above it. That layer fills
// these hooks when it is loaded; until then every hook is missing and the
// library behaves as without the exchange.
#pragma once

#include <cstdint>
#include <string>

class GAttributeComposite;
class GDriverContext;
class GLoadableModule;

struct GConfigExchangeHooks {
  // Registers and unregisters the device-query provider with the library.
  void (*attach)() = nullptr;
  void (*detach)() = nullptr;
  // A mini installer controller for the printer (handle 0: opened by name).
  GLoadableModule* (*createMiniInstaller)(const std::u16string& printerName, uint32_t printerHandle) = nullptr;
  // Imports from the companion module; 1 when settings were imported.
  int32_t (*update)(GAttributeComposite* settings, GDriverContext* context, const std::u16string& source,
                    int32_t mode) = nullptr;
  // Exports the settings; 1 when every section was exported.
  int32_t (*exportAll)(GAttributeComposite* settings, GDriverContext* context,
                       const std::u16string& printerName) = nullptr;
};

// A mini installer controller for the printer, or null without the exchange.
GLoadableModule* NewMiniInstaller(const std::u16string& printerName, uint32_t printerHandle);

// Installs the hooks; when the library is already attached, attaches them at
// once. Answers true, so a module can install them at static initialisation.
bool SetConfigExchangeHooks(const GConfigExchangeHooks& hooks);
const GConfigExchangeHooks& ConfigExchangeHooks();

// Called by the library's start and stop.
void AttachConfigExchange();
void DetachConfigExchange();
