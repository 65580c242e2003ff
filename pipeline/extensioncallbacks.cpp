/*
 * Serves the calls an extension makes back into the driver. The getters first look the opaque
 * context up as a live manager and answer 1 if there is none, before using it.
 */
#include "pipeline/extensioncallbacks.h"

#include "pipeline/extensionvalues.h"
#include "pipeline/printerextensions.h"

uint16_t ExtensionQueryInterface(int32_t interfaceId, void* table, const QVDrvInterface& callbacks) {
  if (interfaceId != kQVDrvInterface || table == nullptr) return 5;
  *static_cast<QVDrvInterface*>(table) = callbacks;
  return 0;
}

uint16_t ExtensionGetValue(int32_t valueId, uint16_t* out, void* context) {
  GPrinterExtensionManager* manager = GPrinterExtensionManager::Live(context);
  if (out == nullptr || manager == nullptr) return 1;
  // The null tree makes the query read by the command in the manager's exchange.
  return DispatchValueQuery(valueId, out, nullptr, &manager->Exchange());
}

uint16_t ExtensionGetSettings(uint8_t* buffer, uint16_t length, const char* uniqueName, void* context) {
  GPrinterExtensionManager* manager = GPrinterExtensionManager::Live(context);
  return manager != nullptr ? manager->GetExtSettings(buffer, length, uniqueName) : 1;
}

uint16_t ExtensionSetSettings(uint8_t*, uint16_t, const char*, void*) { return 5; }
