// The component glyphs a composite TrueType glyph is built from, read
// within its bytes: the soft-font generators send each component before the
// composite that refers to it.
#pragma once

#include <cstdint>
#include <vector>

#include "fonts/ttbytes.h"

// Empty for a simple glyph or bytes too short to hold a composite.
std::vector<uint16_t> CompositeComponents(GFontBytes glyph);

// Clears USE_MY_METRICS in every component record of a composite glyph;
// answers whether any was set. A simple glyph stays as it is.
bool ClearComponentMetricsFlags(std::vector<uint8_t>& glyph);
