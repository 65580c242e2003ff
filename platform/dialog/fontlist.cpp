// The stand-in system's screen fonts: the usual TrueType families of a
// desktop, one symbol family and two raster families.
#include "platform/dialog/fontlist.h"

namespace {

const std::vector<FontFamily>& SystemFamilies() {
  static const std::vector<FontFamily> families = {
      {u"Arial", 0, kTrueTypeFontType},           {u"Courier New", 0, kTrueTypeFontType},
      {u"Times New Roman", 0, kTrueTypeFontType}, {u"Verdana", 0, kTrueTypeFontType},
      {u"Symbol", 2, kTrueTypeFontType},          {u"DejaVu Sans", 0, kTrueTypeFontType},
      {u"MS Sans Serif", 0, kRasterFontType},     {u"Terminal", 255, kRasterFontType},
  };
  return families;
}

// Stays empty until SetScreenFontFamilies fills it. Emptiness itself selects the system list in
// EnumFontFamiliesW, so no separate flag records whether an override is in force.
std::vector<FontFamily>& Installed() {
  static std::vector<FontFamily> families;
  return families;
}

}  // namespace

int32_t EnumFontFamiliesW(FontFamilyProc proc, LParam context) {
  if (proc == nullptr) return 0;
  // The loop walks the chosen list itself, not a copy, so a callback must not call
  // SetScreenFontFamilies while the enumeration runs.
  const std::vector<FontFamily>& families = Installed().empty() ? SystemFamilies() : Installed();
  int32_t result = 1;
  for (const FontFamily& family : families) {
    result = proc(family, family.fontType, context);
    if (result == 0) break;
  }
  return result;
}

void SetScreenFontFamilies(const std::vector<FontFamily>& families) { Installed() = families; }
