// The callbacks this library hands driver extensions (interface 50).
#pragma once

#include <cstdint>

#include "winnt/export.h"

// The other three functions are passed to the lookup made here, so their signatures have to stay
// in step with the callback set it takes.
PRN_GFX_EXPORT uint16_t QVDrv_QueryInterface(int32_t interfaceId, void* table);
PRN_GFX_EXPORT uint16_t QVDrv_GetValue(int32_t valueId, uint16_t* out, void* context);
PRN_GFX_EXPORT uint16_t QVDrv_GetExtSettings(uint8_t* buffer, uint16_t length, const char* uniqueName, void* context);
PRN_GFX_EXPORT uint16_t QVDrv_SetExtSettings(uint8_t* buffer, uint16_t length, const char* uniqueName, void* context);
