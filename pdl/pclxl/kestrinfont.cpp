/*
 * Settles which font record already held by the generator can serve a font about to be printed,
 * and translates its encodings. The lookup first works out the kind of record the font calls for,
 * then walks the list from its head, dropping nodes by name and style before the test for that
 * kind. The first node to pass is shared by reference, not copied. The list and the glyph-id
 * allocator are kept through the generator's accessors and made on demand when absent.
 */
#include "pdl/pclxl/kestrinfont.h"

#include "fonts/font.h"
#include "fonts/printerfont.h"
#include "pdl/pclxl/kestrin.h"

KestrinFontRequest KestrinFontRequest::Of(const GFont& font) {
  KestrinFontRequest request;
  request.italic = font.ExtraValue(0);
  request.weight = font.ExtraWord();
  request.printerFontFlags = font.ExtraValue(1);
  request.renderFlags = font.Flags();
  return request;
}

GKestrinFont::GKestrinFont(GKestrin* owner) : GDownloadedFont(owner) {}

GKestrinFontRef::GKestrinFontRef(GKestrin* owner) : GDownloadedFontRef(new GKestrinFont(owner)) {}

// ---- finding a resident font again ------------------------------------------------------

namespace {

// The printer-font request wins over the font's own kind: flags 2 give a printer font whatever
// fontKind is, while fontKind 3 with flags 0 gives TrueType.
int32_t ExpectedKind(int32_t fontKind, int32_t printerFontFlags) {
  if ((printerFontFlags & KestrinFontRequest::kPrinterFont) != 0) return kKestrinPrinterFont;
  return (fontKind & 2) != 0 ? kKestrinTrueTypeFont : kKestrinBitmapFont;
}

GReal EscapementDegrees(const GAngle& angle) { return angle.Degrees(); }

// Height, request, vertical flag, escapement and exact scales: a fixed-size
// rendition of the font.
bool SameRendition(const GDownloadedFontList::Node& node, const GFontInfo& info, const GFontExtra& extra) {
  GAngle nodeEscapement = node.extra.escapement;
  GAngle escapement = extra.escapement;
  // Face name, weight and character set are left to the caller, which has compared them by then.
  // Angles and ratios must be exactly equal, so a slight difference counts as another rendition.
  return node.description.height == info.height && node.extra.values[0] == extra.values[0] &&
         node.extra.word == extra.word && node.description.vertical == info.vertical &&
         EscapementDegrees(nodeEscapement) == EscapementDegrees(escapement) &&
         node.description.firstRatio == info.firstRatio && node.description.secondRatio == info.secondRatio;
}

}  // namespace

GDownloadedFontList::Node* GKestrinFontList::Find(const GFontInfo&, const GFontExtra&) {
  // Matching needs the font's kind flags; see Find(GFont&).
  return nullptr;
}

GKestrinFontRef* GKestrinFontList::Find(GFont& font, GReal x, GReal y) {
  const GFontInfo info = font.Info();
  const GFontExtra extra = font.Extra();
  const int32_t kind = font.FontKind();
  const int32_t expected = ExpectedKind(kind, extra.values[1]);
  // Printer fonts are listed under the weight they draw in.
  const uint16_t weight = expected == kKestrinPrinterFont ? StyledWeight(font) : info.weight;
  for (Node* node = Head(); node != nullptr; node = node->next) {
    // The cast is unchecked: only GKestrinFontRef objects may be put in this list.
    auto* resident = static_cast<GKestrinFontRef*>(node->font.get());
    const GFontInfo& d = node->description;
    if (d.faceName != info.faceName || d.italic != info.italic || d.weight != weight ||
        d.charset != info.charset) {
      continue;
    }
    // A TrueType face the printer took as bitmaps serves the same rendition.
    if (expected == kKestrinTrueTypeFont && resident->Kind() == kKestrinBitmapFont &&
        resident->IsBitmapFallback() != 0) {
      // This has to come before the kind test below, which would reject the bitmap record. A miss
      // moves on, as a later node may still fit.
      if (!SameRendition(*node, info, extra) || !resident->ServesScale(x, y)) continue;
      GKestrinFontRef* found = resident->Clone();
      // The font gets a reference of its own, separate from the one the caller receives.
      font.SetDownloadedFont(found->Clone());
      return found;
    }
    if (resident->Kind() != expected) continue;
    bool match = false;
    switch (expected) {
      case kKestrinPrinterFont: {
        const GDeviceFontDescription* device = resident->DeviceFont();
        match = (device != nullptr && device->GetScalable() != 0) || SameRendition(*node, info, extra);
        break;
      }
      case kKestrinTrueTypeFont:
        // Height, escapement and scale are ignored, because outlines can be drawn at any size.
        match = (kind & 2) != 0 && d.vertical == info.vertical;
        break;
      default:
        // A fontKind with neither bit 0 nor bit 1, such as 4, is also expected as a bitmap but
        // matches nothing here.
        match = (kind & 1) != 0 && SameRendition(*node, info, extra) && resident->ServesScale(x, y);
        break;
    }
    if (!match) continue;
    GKestrinFontRef* found = resident->Clone();
    font.SetDownloadedFont(found->Clone());
    return found;
  }
  return nullptr;
}

void GKestrinGlyphIdAllocator::OnNewId() {
  const uint16_t handedOut = NextId();
  // 0x1FFE is followed by 0x1FFF, and that by 0x2100.
  SetNextId(handedOut == kLastIdBelowPassThrough ? kFirstIdAbovePassThrough : static_cast<uint16_t>(handedOut + 1));
}

// ---- the generator's font helpers ---------------------------------------------------------

void GKestrin::NewFontHelpers() {
  // Installs new helpers unconditionally, whereas the two getters below create one only when it is
  // absent.
  SetResidentFontList(new GKestrinFontList);
  SetGlyphIdAllocator(new GKestrinGlyphIdAllocator);
}

GKestrinFontList* GKestrin::ResidentFonts() {
  if (GetResidentFontList<GKestrinFontList>() == nullptr) SetResidentFontList(new GKestrinFontList);
  return GetResidentFontList<GKestrinFontList>();
}

GKestrinGlyphIdAllocator* GKestrin::GlyphIds() {
  if (GetGlyphIdAllocator<GKestrinGlyphIdAllocator>() == nullptr) SetGlyphIdAllocator(new GKestrinGlyphIdAllocator);
  return GetGlyphIdAllocator<GKestrinGlyphIdAllocator>();
}

int32_t GKestrin::DownloadEncoding(int32_t textEncoding) {
  // Encoding 17 becomes 2, while 5 stays 5.
  if (textEncoding == 1 || (textEncoding >= 16 && textEncoding <= 23)) return 2;
  return textEncoding;
}

// Labelled values are the number times 32 plus the letter's place in the alphabet: 19U is 19 * 32
// + 21 = 629. Pass the text encoding itself, since 17 gives 619 but its download encoding gives 2.
// Unlisted encodings give 0.
uint16_t GKestrin::SymbolSetFor(int32_t encoding) {
  switch (encoding) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 621;    // 19M
    case 4: return 629;    // 19U
    case 5: return 293;    // 9E
    case 6: return 180;    // 5T
    case 7: return 295;    // 9G
    case 8: return 296;    // 9H
    case 9: return 310;    // 9V
    case 12: return 620;   // 19L
    case 14: return 306;   // 9R
    case 15: return 628;   // 19T
    case 16: return 590;   // 18N
    case 17: return 619;   // 19K
    case 18: return 579;   // 18C
    case 19: return 643;   // 20C
    case 20:
    case 21: return 616;   // 19H
    case 22: return 584;   // 18H
    case 23: return 596;   // 18T
    case 53: return 18540; // 579L
    case 54: return 18604; // 581L
    case 55: return 460;   // 14L
    default: return 0;
  }
}
