// Printer-data stand-in: named values of one printer with the registry's value
// types (kRegDword, kRegString, kRegBinary), kept in the state store and
// reached through an open printer handle, as through the spooler. Writes of
// several values can be grouped in a StoreTransaction (store.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/registry.h"
#include "platform/os/spooler.h"

// Largest single value accepted.
inline constexpr size_t kMaxPrinterDataValue = 1u << 20;

// Answers kSpoolOk or an error (kSpoolInvalidHandle, kSpoolInvalidParameter,
// kSpoolWriteFault).
uint32_t PrinterDataSet(PrinterHandle handle, const std::string& name, uint32_t type, const void* data,
                        size_t length);
// Answers kSpoolOk with the type and bytes, or kSpoolNotFound / kSpoolInvalidHandle.
uint32_t PrinterDataGet(PrinterHandle handle, const std::string& name, uint32_t* type,
                        std::vector<uint8_t>* data);
// Answers kSpoolOk when the value existed and was deleted.
uint32_t PrinterDataDelete(PrinterHandle handle, const std::string& name);
