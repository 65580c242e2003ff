// What both libraries hand driver extensions for calling back (interface 50):
// the value query, and reading and writing an extension's settings block. The
// libraries' QVDrv_* exports forward here; the context an extension passes
// back is the manager that called it, and one that is no live manager gets 1.
#pragma once

#include <cstdint>

#include "pipeline/driverextensionapi.h"

// Fills the three-entry table for interface 50 and answers 0; 5 for any other
// interface (the table is then left alone).
uint16_t ExtensionQueryInterface(int32_t interfaceId, void* table, const QVDrvInterface& callbacks);
// 1 when out is null or the context no live manager; else the value query
// without a tree.
uint16_t ExtensionGetValue(int32_t valueId, uint16_t* out, void* context);
uint16_t ExtensionGetSettings(uint8_t* buffer, uint16_t length, const char* uniqueName, void* context);
// Extensions cannot change their settings while printing: 5.
uint16_t ExtensionSetSettings(uint8_t* buffer, uint16_t length, const char* uniqueName, void* context);
