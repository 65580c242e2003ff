/*
 * Chooses a printer-resident font for an application font and converts text runs to codes that
 * font can show. FindPrinterFontFor tries the styled weight before the face's own, and
 * FindPrinterFont walks the device font lists with PrinterFontMatches as the test. Once a font is
 * found, PrinterRunCodes either passes the run's codes through or converts them by way of Unicode
 * into one of the font's single-byte code pages. The result covers the whole run or nothing: 0
 * with empty codes means the font cannot show it.
 */
#include "fonts/printerfont.h"

#include <algorithm>

#include "core/devicefont.h"
#include "fonts/codepage.h"
#include "fonts/font.h"
#include "fonts/textstring.h"
#include "fonts/unicode.h"
#include "settings/devicefonts.h"

namespace {

struct Query {
  const GFontInfo* wanted;
};

// Adapts PrinterFontMatches to the callback FindIf takes; user is the Query on FindPrinterFont's
// stack.
int Matches(const GDeviceFontDescription& device, void* user) {
  return PrinterFontMatches(device, *static_cast<Query*>(user)->wanted) ? 1 : 0;
}

bool Lists(const std::vector<int32_t>& sets, int32_t set) {
  return std::find(sets.begin(), sets.end(), set) != sets.end();
}

// The printer symbol set a symbol-encoded run takes in the font, or 0.
int32_t PrinterSymbolSetOf(const GDeviceFontDescription& device) {
  // The font's default set wins if it is a printer symbol set; otherwise the listed ones are tried
  // in the order 53, 55, 54.
  if (IsPrinterSymbolSet(device.GetDefaultSymbolSet())) return device.GetDefaultSymbolSet();
  for (int32_t set : {53, 55, 54})
    if (Lists(device.GetSymbolSets(), set)) return set;
  return 0;
}

bool IsSingleByteCodePage(int32_t encoding) {
  return encoding != kCharsetUnicode && CodePageOfCharset(encoding) != 0 && !IsDoubleByteCharset(encoding);
}

// The run's characters as Unicode; false when one has none.
bool Characters(const GTextString& run, GUnicodeConverter& converter, std::vector<uint16_t>& out) {
  out.clear();
  for (uint32_t i = 0; i < run.Length(); ++i) {
    const uint16_t code = run.CharAt(i);
    if (run.Encoding() == kCharsetUnicode) {
      out.push_back(code);
      continue;
    }
    const uint16_t unit = code < 128 ? code : converter.CharToUnicode(code, run.Encoding());
    // A 0 from the converter means the character has no Unicode value, unless the code itself was
    // 0.
    if (unit == 0 && code != 0) return false;
    out.push_back(unit);
  }
  return true;
}

// The characters in one code page; false when one has no code there.
bool InCodePage(const std::vector<uint16_t>& characters, int32_t encoding, GUnicodeConverter& converter,
                std::vector<uint16_t>& codes) {
  codes.clear();
  for (uint16_t c : characters) {
    if (c < 128) {
      codes.push_back(c);
      continue;
    }
    const uint16_t code = converter.UnicodeToChar(c, encoding);
    // A character above 127 must land in 128 to 255. A 0 or an ASCII code returned for it counts
    // as missing, which rejects the page; codes then holds a partial run that the caller has to
    // discard.
    if (code < 128 || code > 255) return false;
    codes.push_back(code);
  }
  return true;
}

}  // namespace

bool PrinterFontMatches(const GDeviceFontDescription& device, const GFontInfo& wanted) {
  if (device.GetWeight() != wanted.weight || device.GetItalic() != wanted.italic) return false;
  if (!Lists(device.GetSymbolSets(), wanted.charset)) return false;
  // A fixed-size font cannot be scaled to fit, so its height must be equal and both ratios must be
  // 1.
  if (device.GetScalable() == 0 &&
      (device.GetHeight() != wanted.height || wanted.firstRatio != GReal(1) || wanted.secondRatio != GReal(1))) {
    return false;
  }
  return device.GetFaceName() == wanted.faceName;
}

const GDeviceFontDescription* FindPrinterFont(const GDeviceFontListComposite* lists, const GFontInfo& wanted,
                                              const PrinterFontRules& rules, GDeviceFontList** in) {
  if (lists == nullptr || (!rules.unicodeMatches && wanted.charset == kCharsetUnicode)) return nullptr;
  Query query{&wanted};
  for (const GCountedPtr& handle : lists->Lists().Children()) {
    auto* list = dynamic_cast<GDeviceFontList*>(handle.Get());
    // Children that are not font lists are skipped, as are lists excluded by onlyList.
    if (list == nullptr || (rules.onlyList != 0 && list->GetId() != rules.onlyList)) continue;
    const GDeviceFontDescription* found = nullptr;
    if (list->FindIf(Matches, &query, &found) == 1 && found != nullptr) {
      // Written only on a match; after a null result *in still holds what the caller put there.
      if (in != nullptr) *in = list;
      return found;
    }
  }
  return nullptr;
}

uint16_t StyledWeight(const GFont& font) { return std::max(font.Weight(), font.ExtraWord()); }

GFontInfo StyledInfo(const GFont& font) {
  GFontInfo info = font.Info();
  info.weight = StyledWeight(font);
  return info;
}

const GDeviceFontDescription* FindPrinterFontFor(const GDeviceFontListComposite* lists, const GFont& font,
                                                 const PrinterFontRules& rules, GDeviceFontList** in) {
  const GFontInfo own = font.Info();
  const GFontInfo styled = StyledInfo(font);
  // With a face of weight 400 and 700 asked for, 700 is searched in all admitted lists before 400
  // is tried. Equal weights need only the second search.
  if (styled.weight != own.weight) {
    if (const GDeviceFontDescription* heavier = FindPrinterFont(lists, styled, rules, in)) return heavier;
  }
  return FindPrinterFont(lists, own, rules, in);
}

int32_t PrinterRunCodes(const GTextString& run, const GDeviceFontDescription& device, int32_t preferred,
                        const PrinterFontRules& rules, std::vector<uint16_t>& codes) {
  codes.clear();
  const std::vector<int32_t>& sets = device.GetSymbolSets();
  int32_t encoding = run.Encoding();
  if (encoding == kCharsetSymbol) {
    // Without a printer symbol set the encoding stays kCharsetSymbol, and the codes still pass
    // through unchanged.
    if (const int32_t printer = PrinterSymbolSetOf(device); printer != 0) encoding = printer;
  }
  // Codes the font takes as they are: a printer font has no code above 255.
  const bool asTheyAre = encoding == kCharsetSymbol || IsPrinterSymbolSet(encoding) ||
                         (encoding != kCharsetUnicode && Lists(sets, encoding)) ||
                         (encoding == kCharsetUnicode && device.GetDefaultSymbolSet() == kCharsetUnicode);
  if (asTheyAre) {
    for (uint32_t i = 0; i < run.Length(); ++i) codes.push_back(run.CharAt(i));
    // Only a font whose default set is Unicode gets here with Unicode codes, and those may exceed
    // 255. In other encodings a single larger code refuses the run.
    const bool eightBit =
        encoding == kCharsetUnicode || std::all_of(codes.begin(), codes.end(), [](uint16_t c) { return c <= 255; });
    if (!eightBit) codes.clear();
    return eightBit ? encoding : 0;
  }
  // The library's converter, or the code-page tables themselves where the
  // library made none.
  GCodePageConverter tables;
  GUnicodeConverter* converter = GUnicodeConverter::Instance();
  if (converter == nullptr) converter = &tables;
  std::vector<uint16_t> characters;
  if (!Characters(run, *converter, characters)) return 0;
  // The font's code pages, the preferred one first.
  std::vector<int32_t> order;
  auto consider = [&](int32_t set) {
    // preferred comes from the caller and may not be among the font's sets, so it is checked like
    // the others; the order test keeps it from being tried twice.
    if (!IsSingleByteCodePage(set) || !Lists(sets, set) || Lists(order, set)) return;
    if (rules.showsCodePage != nullptr && !rules.showsCodePage(set)) return;
    order.push_back(set);
  };
  consider(preferred);
  for (int32_t set : sets) consider(set);
  // Pages are never mixed: the first one that holds every character supplies all the codes.
  for (int32_t set : order)
    if (InCodePage(characters, set, *converter, codes)) return set;
  // The last page that failed may have left part of the run in codes.
  codes.clear();
  return 0;
}
