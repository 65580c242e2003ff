// The callbacks this library hands driver extensions at print time.
#include "pipeline/extensioncallbacks.h"
#include "winnt/extensionexports.h"

PRN_GFX_EXPORT uint16_t QVDrv_GetValue(int32_t valueId, uint16_t* out, void* context) {
  return ExtensionGetValue(valueId, out, context);
}

PRN_GFX_EXPORT uint16_t QVDrv_GetExtSettings(uint8_t* buffer, uint16_t length, const char* uniqueName, void* context) {
  return ExtensionGetSettings(buffer, length, uniqueName, context);
}

PRN_GFX_EXPORT uint16_t QVDrv_SetExtSettings(uint8_t* buffer, uint16_t length, const char* uniqueName, void* context) {
  return ExtensionSetSettings(buffer, length, uniqueName, context);
}

PRN_GFX_EXPORT uint16_t QVDrv_QueryInterface(int32_t interfaceId, void* table) {
  return ExtensionQueryInterface(interfaceId, table, {QVDrv_GetValue, QVDrv_GetExtSettings, QVDrv_SetExtSettings});
}
