// Single job settings for driver extensions, asked by numeric value id. One
// dispatcher serves the print-time query (no tree: the place read depends on
// the command being processed) and the property sheet's (the sheet's settings
// tree). Each getter reads one attribute and translates it into a code of the
// extension interface; a missing attribute answers 1 and leaves out alone.
#pragma once

#include <cstdint>

class GAttributeComposite;
struct DriverExtensionExchange;

namespace ValueQueryResult {
inline constexpr uint16_t kOk = 0;
inline constexpr uint16_t kMissing = 1;
inline constexpr uint16_t kUnknownId = 3;
inline constexpr uint16_t kPrintTimeOnly = 4;
}  // namespace ValueQueryResult

uint16_t DispatchValueQuery(int32_t valueId, uint16_t* out, GAttributeComposite* tree,
                            const DriverExtensionExchange* exchange);

// The interface's codes for the driver's paper keys, media-type names and
// Windows paper sources.
uint16_t ExtensionPaperCode(int32_t paperKey);
uint16_t ExtensionMediaCode(const char* name);
uint16_t ExtensionTrayCode(int32_t source);
