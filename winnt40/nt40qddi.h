// The interface library's entry layer: start and stop of the library and the
// printer-interface exports the spooler and applications' print dialogs call.
//
// Each export marks activity for the keep-alive thread, builds a printer key,
// takes the UI driver from the driver server, calls one operation and gives
// the driver back. Device contexts keep their driver from their creation to
// their deletion in a table keyed by (printer handle, device context), so a
// second context on one printer neither leaks a driver nor silences the first.
#pragma once

#include <cstdint>

#include "platform/classlib/flavour.h"
#include "winnt40/uitypes.h"

#define PRNUI_EXPORT extern "C" __attribute__((visibility("default")))

// Start and stop (the library's load and unload; hosts that link the code
// call them themselves). Attach answers 1 on success.
int32_t PrnUiAttach(const void* moduleAddress);
void PrnUiDetach();
// Device contexts that hold a UI driver.
size_t PrnUiHeldContexts();

PRNUI_EXPORT int32_t DrvDeviceCapabilities(PrinterHandle printer, const char16_t* deviceName, uint16_t index,
                                           void* output, const uint8_t* devmode);
PRNUI_EXPORT int32_t DrvDocumentProperties(void* window, PrinterHandle printer, const char16_t* deviceName,
                                           uint8_t* devmodeOut, const uint8_t* devmodeIn, uint32_t mode);
PRNUI_EXPORT int32_t DrvAdvancedDocumentProperties(void* window, PrinterHandle printer, const char16_t* deviceName,
                                                   uint8_t* devmodeOut, const uint8_t* devmodeIn);
PRNUI_EXPORT int32_t PrinterProperties(void* window, PrinterHandle printer);
PRNUI_EXPORT intptr_t DrvDocumentPropertySheets(PropSheetUiInfo* info, intptr_t lParam);
PRNUI_EXPORT intptr_t DrvDevicePropertySheets(PropSheetUiInfo* info, intptr_t lParam);
PRNUI_EXPORT int32_t DrvConvertDevMode(const char16_t* printerName, const uint8_t* devmodeIn, uint8_t* devmodeOut,
                                       int32_t* needed, uint32_t mode);
PRNUI_EXPORT int32_t DevQueryPrintEx(DevQueryPrintInfo* info);
PRNUI_EXPORT int32_t DrvUpgradePrinter(uint32_t level, const DriverUpgradeInfo1* info);
PRNUI_EXPORT int32_t DrvPrinterEvent(const char16_t* printerName, int32_t event, uint32_t flags, intptr_t lParam);
PRNUI_EXPORT int32_t DrvDocumentEvent(PrinterHandle printer, uint64_t dc, uint32_t event, uint32_t inSize, void* in,
                                      uint32_t outSize, void* out);
PRNUI_EXPORT uint16_t QVDrv_RegisterExtension(const char* printerName, uint32_t reserved, const char* extensionName,
                                              int32_t registerFlag);
// The host's unloader of the library (see the keep-alive thread).
PRNUI_EXPORT void PrnUiSetUnloader(void (*unloader)(void* module));
