// The callbacks this library hands driver extensions (interface 50): the
// sheet forms, since its extensions run on the property sheets.
#pragma once

#include <cstdint>

#include "winnt40/nt40qddi.h"

PRNUI_EXPORT uint16_t QVDrv_QueryInterface(int32_t interfaceId, void* table);
PRNUI_EXPORT uint16_t QVDrv_GetValue(int32_t valueId, uint16_t* out, void* context);
PRNUI_EXPORT uint16_t QVDrv_GetExtSettings(uint8_t* buffer, uint16_t length, const char* uniqueName, void* context);
PRNUI_EXPORT uint16_t QVDrv_SetExtSettings(uint8_t* buffer, uint16_t length, const char* uniqueName, void* context);
// The property pages' forms: the context is the sheet's host record.
PRNUI_EXPORT uint16_t QVDrv_UIGetValue(int32_t valueId, uint16_t* out, void* host);
PRNUI_EXPORT uint16_t QVDrv_UIGetExtSettings(uint8_t* buffer, uint16_t length, const char* uniqueName, void* host);
PRNUI_EXPORT uint16_t QVDrv_UISetExtSettings(uint8_t* buffer, uint16_t length, const char* uniqueName, void* host);
