// The callbacks this library hands driver extensions (interface 50).
#pragma once

#include <cstdint>

#include "winnt40/nt40qddi.h"

PRNUI_EXPORT uint16_t QVDrv_QueryInterface(int32_t interfaceId, void* table);
PRNUI_EXPORT uint16_t QVDrv_GetValue(int32_t valueId, uint16_t* out, void* context);
PRNUI_EXPORT uint16_t QVDrv_GetExtSettings(uint8_t* buffer, uint16_t length, const char* uniqueName, void* context);
PRNUI_EXPORT uint16_t QVDrv_SetExtSettings(uint8_t* buffer, uint16_t length, const char* uniqueName, void* context);
