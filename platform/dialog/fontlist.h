// The screen's font families, as the window system enumerates them
// (EnumFontFamiliesW): one entry per family with its character set and
// font type. The list is the stand-in system's own; a host or a test may
// install another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialog/window.h"

inline constexpr uint32_t kRasterFontType = 1, kDeviceFontType = 2, kTrueTypeFontType = 4;

struct FontFamily {
  std::u16string face;
  uint8_t charSet = 0;
  uint32_t fontType = kTrueTypeFontType;
};

// Called per family; enumeration stops when it answers 0.
using FontFamilyProc = int32_t (*)(const FontFamily& family, uint32_t fontType, LParam context);

// Enumerates every family of the screen; answers the last callback result (1 when none ran).
int32_t EnumFontFamiliesW(FontFamilyProc proc, LParam context);
// Replaces the installed families; an empty list restores the system's own.
void SetScreenFontFamilies(const std::vector<FontFamily>& families);
