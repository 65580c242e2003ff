// The callbacks this library hands driver extensions: the value query and
// settings blocks of the print-time form, and the forms the extensions'
// property pages use, whose context is the sheet's host record.
#include "pipeline/extensioncallbacks.h"
#include "winnt40/extensionexports.h"
#include "winnt40/extensionuimanager.h"

uint16_t QVDrv_GetValue(int32_t valueId, uint16_t* out, void* context) { return ExtensionGetValue(valueId, out, context); }

uint16_t QVDrv_GetExtSettings(uint8_t* buffer, uint16_t length, const char* uniqueName, void* context) {
  return ExtensionGetSettings(buffer, length, uniqueName, context);
}

uint16_t QVDrv_SetExtSettings(uint8_t* buffer, uint16_t length, const char* uniqueName, void* context) {
  return ExtensionSetSettings(buffer, length, uniqueName, context);
}

uint16_t QVDrv_UIGetValue(int32_t valueId, uint16_t* out, void* host) {
  GExtensionUIManager* manager = ExtensionUIManager();
  return host != nullptr && manager != nullptr ? manager->GetValue(host, valueId, out) : 1;
}

uint16_t QVDrv_UIGetExtSettings(uint8_t* buffer, uint16_t length, const char* uniqueName, void* host) {
  GExtensionUIManager* manager = ExtensionUIManager();
  return host != nullptr && manager != nullptr ? manager->GetExtSettings(host, buffer, length, uniqueName) : 1;
}

uint16_t QVDrv_UISetExtSettings(uint8_t* buffer, uint16_t length, const char* uniqueName, void* host) {
  GExtensionUIManager* manager = ExtensionUIManager();
  return host != nullptr && manager != nullptr ? manager->SetExtSettings(host, buffer, length, uniqueName) : 1;
}

// This library's extensions are on the property sheets: they get the sheet forms.
uint16_t QVDrv_QueryInterface(int32_t interfaceId, void* table) {
  return ExtensionQueryInterface(interfaceId, table, {QVDrv_UIGetValue, QVDrv_UIGetExtSettings, QVDrv_UISetExtSettings});
}
