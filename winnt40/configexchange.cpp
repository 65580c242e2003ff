/*
 * Keeps the one set of hooks and whether the library is attached, so that attach and detach run in
 * pairs whichever comes first, the hooks or the library's start.
 */
#include "winnt40/configexchange.h"

namespace {

// Plain data, constant-initialised: valid before any static constructor runs.
GConfigExchangeHooks gHooks;
bool gAttached = false;

}  // namespace

bool SetConfigExchangeHooks(const GConfigExchangeHooks& hooks) {
  // The old hooks must detach before they are overwritten, as their detach pointer is lost
  // afterwards.
  if (gAttached && gHooks.detach != nullptr) gHooks.detach();
  gHooks = hooks;
  if (gAttached && gHooks.attach != nullptr) gHooks.attach();
  return true;
}

const GConfigExchangeHooks& ConfigExchangeHooks() { return gHooks; }

GLoadableModule* NewMiniInstaller(const std::u16string& printerName, uint32_t printerHandle) {
  return gHooks.createMiniInstaller != nullptr ? gHooks.createMiniInstaller(printerName, printerHandle) : nullptr;
}

void AttachConfigExchange() {
  if (gAttached) return;
  gAttached = true;
  if (gHooks.attach != nullptr) gHooks.attach();
}

void DetachConfigExchange() {
  if (!gAttached) return;
  gAttached = false;
  if (gHooks.detach != nullptr) gHooks.detach();
}
