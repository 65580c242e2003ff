// The fonts the printer holds, as the three printer languages choose them:
// which printer font serves a font, and in which of its symbol sets a run
// of text can be shown whole.
//
// A printer font serves a font of the same face name, weight and italic
// flag whose encoding is among its symbol sets (a fixed-size one only at
// its own height, unscaled). A font asked for a heavier weight than its
// face has (bold asked of a face without a bold file) takes the printer's
// face of that weight where the printer lists one, as the application's
// picture shows a bold face; else the face's own, which the language
// emboldens. Slants are left to each language, which leans the upright
// face as the engine leans it.
//
// A run goes to a printer font only when every character has a code in one
// of its symbol sets: Unicode text is converted to the first of the font's
// single-byte code pages that holds the whole run (the one the font was
// made for first), and a run no code page holds goes the download way, so
// that no character is dropped or replaced.
#pragma once

#include <cstdint>
#include <vector>

#include "fonts/fontinfo.h"

class GDeviceFontDescription;
class GDeviceFontList;
class GDeviceFontListComposite;
class GFont;
class GTextString;

struct PrinterFontRules {
  // Non-zero: only the list of this id is searched.
  int32_t onlyList = 0;
  // False: a font of the Unicode encoding matches no printer font.
  bool unicodeMatches = true;
  // The single-byte code pages (as encodings) a language can show a
  // printer font in; null: every one with a symbol set.
  bool (*showsCodePage)(int32_t encoding) = nullptr;
};

// Whether `device` serves a font of the description `wanted`.
bool PrinterFontMatches(const GDeviceFontDescription& device, const GFontInfo& wanted);

// The first printer font of the lists, in order, that serves `wanted`; the
// list that holds it in `*in`. Null when none does.
const GDeviceFontDescription* FindPrinterFont(const GDeviceFontListComposite* lists, const GFontInfo& wanted,
                                              const PrinterFontRules& rules = {}, GDeviceFontList** in = nullptr);

// The weight a font is drawn in: its face's, or the heavier one asked for.
uint16_t StyledWeight(const GFont& font);

// The font's description with the weight it is drawn in.
GFontInfo StyledInfo(const GFont& font);

// The printer font of a font: the printer's face of the weight asked for,
// else the face's own (null when neither is listed).
const GDeviceFontDescription* FindPrinterFontFor(const GDeviceFontListComposite* lists, const GFont& font,
                                                 const PrinterFontRules& rules = {}, GDeviceFontList** in = nullptr);

// The codes of a run in a printer font and the encoding they are in:
// 8-bit runs and runs in a symbol set the font takes as they are (the
// symbol encoding as the font's printer symbol set where it has one);
// Unicode runs converted to the first of the font's code pages, `preferred`
// first, that holds every character. Answers 0 (and no codes) when no
// symbol set of the font holds the whole run.
int32_t PrinterRunCodes(const GTextString& run, const GDeviceFontDescription& device, int32_t preferred,
                        const PrinterFontRules& rules, std::vector<uint16_t>& codes);

// Whether an encoding is one of the printer symbol sets (53 to 55) that
// take the codes of a run as they are.
inline bool IsPrinterSymbolSet(int32_t encoding) { return encoding >= 53 && encoding <= 55; }
