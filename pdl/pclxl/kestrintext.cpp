// Text of the PCL XL generator: choosing the printer's font for a run,
// converting its codes, downloading what the font lacks, selecting the font
// and writing SetCursor and Text.
//
// A run's font is a resident font the job already knows, a printer-resident
// font of the device-font lists, or a new download font. A run goes to a
// printer font only when one of its symbol sets holds every character
// (fonts/printerfont.h); any other run, and the font's later runs, go as a
// download, so that no character prints as another or as nothing. Font
// attributes are written only where they differ from those last sent (the
// current-font cache, reset at page start and document end). A run whose distinct codes
// outgrow what its download font may hold is split: each piece downloads its
// characters and continues the text where the piece before it ended. When
// the glyph ids of the 16-bit download encoding run out, the fonts built on
// them leave the printer and the ids start over.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/devicefont.h"
#include "fonts/font.h"
#include "fonts/printerfont.h"
#include "fonts/scaledfont.h"
#include "fonts/shortarray.h"
#include "fonts/textescapements.h"
#include "fonts/textgraphic.h"
#include "fonts/textstring.h"
#include "pdl/pclxl/kestrin.h"
#include "pdl/pclxl/kestrinfont.h"
#include "pipeline/transform.h"
#include "settings/devicefonts.h"
#include "settings/media.h"
#include "settings/state.h"

namespace {

constexpr int32_t kTextGraphicStateGroup = 244;
// Emboldening and slant of a face that lacks the weight or the italic
// asked for, as the engine draws them: the engine thickens strokes by 3 %
// of the em (2.5 % at 12 points at 600 dpi, whole dots), which the printer
// does for a bold value of about 0.025; the upright face is leaned by a
// fifth of the height.
constexpr GReal kBold = GReal(0.025);
constexpr GReal kItalicShear = GReal(0.2);
constexpr GReal kSmallestSize = GReal(0.000001);

GDeviceFontListComposite* ListsOf(GKestrin& generator) {
  return generator.DeviceFonts() != nullptr ? generator.DeviceFonts() : generator.GetDeviceFontList();
}

std::string TwoDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

void ReplaceFirst(std::string& text, const std::string& placeholder, const std::string& value) {
  const size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

GReal Degrees(const GFont& font) {
  GAngle angle;
  font.Escapement(angle);
  return angle.Degrees();
}

// Characters start..end of a run, owned.
std::unique_ptr<GTextString> Slice(const GTextString& text, uint32_t start, uint32_t end) {
  const auto* data = static_cast<const uint8_t*>(text.Data());
  if (data == nullptr) return std::make_unique<GTextString>();
  const auto size = static_cast<uint32_t>(text.CharSize());
  return std::make_unique<GTextString>(data + start * size, static_cast<uint16_t>(end - start), text.CharSize(),
                                       text.Encoding(), false);
}

std::unique_ptr<GTextEscapements> Slice(const GTextEscapements* escapements, uint32_t start, uint32_t end) {
  if (escapements == nullptr) return nullptr;
  auto axis = [&](bool present, bool x) -> std::unique_ptr<GShortArray> {
    if (!present) return nullptr;
    auto values = std::make_unique<GShortArray>(end - start);
    for (uint32_t i = start; i < end; ++i) values->Set(i - start, x ? escapements->X(i) : escapements->Y(i));
    return values;
  };
  return std::make_unique<GTextEscapements>(axis(escapements->HasX(), true), axis(escapements->HasY(), false),
                                            static_cast<uint16_t>(end - start));
}

// Pieces of a run, each with at most `capacity` distinct codes.
std::vector<std::pair<uint32_t, uint32_t>> Pieces(const GTextString& converted, uint32_t capacity) {
  std::vector<std::pair<uint32_t, uint32_t>> pieces;
  const uint32_t n = converted.Length();
  if (capacity == 0 || n <= capacity) return {{0, n}};
  std::vector<uint16_t> codes;
  for (uint32_t i = 0; i < n; ++i) codes.push_back(converted.CharAt(i));
  std::vector<uint16_t> distinct = codes;
  std::sort(distinct.begin(), distinct.end());
  const auto count = static_cast<uint32_t>(std::unique(distinct.begin(), distinct.end()) - distinct.begin());
  if (count <= capacity) return {{0, n}};
  std::vector<bool> seen(65536, false);
  std::vector<uint16_t> marked;
  uint32_t start = 0;
  uint32_t inPiece = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (seen[codes[i]]) continue;
    if (inPiece == capacity) {
      pieces.emplace_back(start, i);
      for (uint16_t c : marked) seen[c] = false;
      marked.clear();
      start = i;
      inPiece = 0;
    }
    seen[codes[i]] = true;
    marked.push_back(codes[i]);
    ++inPiece;
  }
  pieces.emplace_back(start, n);
  return pieces;
}

// The font's attached reference when it is one of this generator's and still
// valid. Only a generator makes references to its own records, and a record
// stays fresh while that generator's list holds it: a fresh record of ours
// is known to be a GKestrinFontRef without asking the type system.
GKestrinFontRef* OwnFontOf(const GFont& font, const GPDL* generator) {
  GDownloadedFontRef* attached = font.DownloadedFont();
  if (attached == nullptr || attached->IsFresh() == 0 || attached->Font()->Owner() != generator) return nullptr;
  return static_cast<GKestrinFontRef*>(attached);
}

// Whether download ids of the run are its own codes: bytes, or 16-bit codes
// of 0-255 (every allocator keeps those), so the run can stand for itself.
bool IdsAreCodes(const GTextString& text) {
  if (text.CharSize() == 1) return true;
  const auto* units = static_cast<const uint16_t*>(text.Data());
  if (text.CharSize() != 2 || units == nullptr) return false;
  uint16_t high = 0;
  for (uint32_t i = 0; i < text.Length(); ++i) high |= units[i];
  return high <= 0xFF;
}

}  // namespace

// ---- drawing a run ------------------------------------------------------------------------

uint16_t GKestrin::DrawTextString(GTextStringGraphic& graphic) {
  XLStream* s = stream_.get();
  GFont* font = graphic.Font();
  GTextString* text = graphic.Text();
  if (s == nullptr || font == nullptr || text == nullptr) return TakeLatchedError();
  if (!InPath()) XLWriteNewPath(s);
  const bool opaque = (brushKind_ == 0 || brushKind_ == 2) && transparentMode_ == 1;
  if (opaque) {
    XLWriteSetPatternTxMode(s, 0);
    XLWriteSetSourceTxMode(s, 0);
  }
  // A font met before carries its resident font; any other finds or makes one.
  std::unique_ptr<GKestrinFontRef> made;
  GKestrinFontRef* resident = OwnFontOf(*font, this);
  GReal x = 1;
  GReal y = 1;
  GlyphScale(*font, x, y);
  if (resident != nullptr && !resident->ServesScale(x, y)) resident = nullptr;
  if (resident == nullptr) {
    made.reset(ResidentFontFor(*font, text->Encoding()));
    resident = made.get();
  }
  if (resident->Kind() == kKestrinPrinterFont && resident->DeviceFont() != nullptr &&
      !DrawDeviceRun(*font, *resident->DeviceFont(), graphic)) {
    // A character the printer font has no code for: the run, and the
    // font from now on, go as a download.
    delete font->DetachDownloadedFont();
    made.reset(DownloadFont(*font, DownloadEncoding(text->Encoding()), text->Encoding()));
    resident = made.get();
  }
  if (resident->Kind() != kKestrinPrinterFont) {
    DrawDownloadedRun(*font, *resident, *text, graphic.Escapements(), graphic.Position());
    resident->SetUseStamp(static_cast<uint32_t>(GetUseStampCounter()));
    SetUseStampCounter(GetUseStampCounter() + 1);
  }
  if (opaque) {
    XLWriteSetPatternTxMode(s, 1);
    XLWriteSetSourceTxMode(s, 1);
  }
  return TakeLatchedError();
}

bool GKestrin::DrawDeviceRun(GFont& font, const GDeviceFontDescription& device, GTextStringGraphic& graphic) {
  const GTextString& run = *graphic.Text();
  std::vector<uint16_t> codes;
  const int32_t f = PrinterRunCodes(run, device, font.Charset(), PrinterFontRules{}, codes);
  if (f == 0) return false;
  SelectDeviceFont(font, device, f);
  if (f == run.Encoding()) {
    WriteText(graphic.Position(), run, graphic.Escapements(), true);
    return true;
  }
  // Codes of one of the font's symbol sets: one byte each.
  std::vector<uint8_t> bytes(codes.begin(), codes.end());
  const GTextString converted(bytes.data(), static_cast<uint16_t>(bytes.size()), 1, f, false);
  WriteText(graphic.Position(), converted, graphic.Escapements(), true);
  return true;
}

GKestrinFontRef* GKestrin::ResidentFontFor(GFont& font, int32_t textEncoding) {
  GReal x = 1;
  GReal y = 1;
  GlyphScale(font, x, y);
  if (font.DownloadedFont() != nullptr) {
    // A font of another generator, or of a list that is gone, is no longer ours.
    GKestrinFontRef* own = OwnFontOf(font, this);
    if (own != nullptr && own->ServesScale(x, y)) return own->Clone();
    delete font.DetachDownloadedFont();
  }
  if (GKestrinFontRef* listed = ResidentFonts()->Find(font, x, y); listed != nullptr) return listed;
  if (textEncoding != 1) {
    if (GKestrinFontRef* device = FindDeviceFont(font); device != nullptr) return device;
  }
  return DownloadFont(font, DownloadEncoding(textEncoding), textEncoding);
}

void GKestrin::DrawDownloadedRun(GFont& font, GKestrinFontRef& resident, const GTextString& text,
                                 const GTextEscapements* escapements, GPoint position) {
  const int32_t c = resident.Encoding();
  std::unique_ptr<GTextString> owned;
  if (c != text.Encoding() && c == kEncodingDownloadId && IdsAreCodes(text)) {
    // The usual run: its codes are their own ids, so it is read where it is.
    owned = std::make_unique<GTextString>(text.Data(), text.Length(), text.CharSize(), c, true);
  } else if (c != text.Encoding()) {
    owned = std::make_unique<GTextString>(text, c, GlyphIds());
    if (GlyphIds()->IsExhausted()) {
      // The ids start over: every font built on the old ones leaves the printer.
      for (auto* node = ResidentFonts()->Head(); node != nullptr; node = node->next) {
        if (node->font->ValueC() == 2) node->font->Release();
      }
      GlyphIds()->Clear();
      owned = std::make_unique<GTextString>(text, c, GlyphIds());
    }
  }
  const GTextString& converted = owned != nullptr ? *owned : text;
  GReal x = 1;
  GReal y = 1;
  GlyphScale(font, x, y);
  bool bitmap = resident.Kind() == kKestrinBitmapFont;
  // Bitmaps are drawn at the page scale (a TrueType font may fall back to them).
  GScaledFont scaled(&font, x, y);
  const auto pieces = Pieces(converted, resident.Capacity());
  bool first = true;
  for (const auto& [start, end] : pieces) {
    std::unique_ptr<GTextString> pieceText;
    std::unique_ptr<GTextString> pieceConverted;
    std::unique_ptr<GTextEscapements> pieceEscapements;
    const GTextString* runText = &text;
    const GTextString* runConverted = &converted;
    const GTextEscapements* runEscapements = escapements;
    if (pieces.size() > 1) {
      pieceText = Slice(text, start, end);
      pieceConverted = Slice(converted, start, end);
      pieceEscapements = Slice(escapements, start, end);
      runText = pieceText.get();
      runConverted = pieceConverted.get();
      runEscapements = pieceEscapements.get();
    }
    if (!bitmap) {
      DownloadTrueTypeGlyphs(font, resident, *runText, *runConverted);
      bitmap = resident.Kind() == kKestrinBitmapFont;
      if (!bitmap) SelectTrueTypeFont(font, resident, c);
    }
    if (bitmap) {
      DownloadBitmapGlyphs(scaled, resident, *runText, *runConverted);
      SelectBitmapFont(scaled, resident, c);
    }
    WriteText(position, *runConverted, runEscapements, first);
    first = false;
  }
}

void GKestrin::WriteText(GPoint position, const GTextString& text, const GTextEscapements* escapements,
                         bool moveCursor) {
  XLStream* s = stream_.get();
  if (moveCursor) {
    int32_t x = position.x;
    if (edgeToEdge_ == 1 && GetCurrentMedia() != nullptr) x += GetCurrentMedia()->ImageableOrigin().x;
    XLWriteSetCursorSInt16(s, static_cast<int16_t>(x), position.y);
  }
  const uint32_t n = text.Length();
  if ((text.CharSize() != 1 && text.CharSize() != 2) || text.Data() == nullptr) return;
  // One spacing value per character, whatever the escapements hold: their
  // own arrays when these cover the run, else padded copies.
  std::vector<int16_t> xs;
  std::vector<int16_t> ys;
  const int16_t* xp = nullptr;
  const int16_t* yp = nullptr;
  if (escapements != nullptr && escapements->HasX() && (xp = escapements->XRun(n)) == nullptr) {
    for (uint32_t i = 0; i < n; ++i) xs.push_back(escapements->X(i));
    xp = xs.data();
  }
  if (escapements != nullptr && escapements->HasY() && (yp = escapements->YRun(n)) == nullptr) {
    for (uint32_t i = 0; i < n; ++i) ys.push_back(escapements->Y(i));
    yp = ys.data();
  }
  if (text.CharSize() == 1) {
    XLWriteText(s, static_cast<const uint8_t*>(text.Data()), n, xp, yp);
  } else {
    XLWriteText(s, static_cast<const uint16_t*>(text.Data()), n, xp, yp);
  }
}

// ---- font selection ---------------------------------------------------------------------

void GKestrin::SelectDeviceFont(GFont& font, const GDeviceFontDescription& device, int32_t encoding) {
  FontSelection selection;
  selection.name = device.GetDeviceFontName();
  selection.size = font.Height();
  selection.symbolSet = SymbolSetFor(encoding);
  if (device.GetScalable() != 0) {
    const KestrinFontRequest request = KestrinFontRequest::Of(font);
    selection.boldValue = device.GetWeight() < request.weight ? kBold : GReal(0);
    selection.shearX = device.GetItalic() == 0 && request.italic != 0 ? kItalicShear : GReal(0);
    selection.scaleX = font.FirstRatio();
    selection.scaleY = font.SecondRatio();
    selection.angle = Degrees(font);
    selection.subMode = font.IsVertical() == 1 ? 1 : 0;
    selection.writingMode = font.IsVertical() == 1 ? 1 : 0;
  }
  SetFont(selection);
}

void GKestrin::SelectTrueTypeFont(GFont& font, GKestrinFontRef& resident, int32_t encoding) {
  const KestrinFontRequest request = KestrinFontRequest::Of(font);
  FontSelection selection;
  selection.name = resident.Name();
  selection.size = font.Height();
  selection.symbolSet = SymbolSetFor(encoding);
  selection.boldValue = font.Weight() < request.weight ? kBold : GReal(0);
  selection.shearX = font.Italic() == 0 && request.italic != 0 ? kItalicShear : GReal(0);
  selection.scaleX = font.FirstRatio();
  selection.scaleY = font.SecondRatio();
  selection.angle = Degrees(font);
  selection.writingMode = font.IsVertical() == 1 ? 1 : 0;
  SetFont(selection);
}

void GKestrin::SelectBitmapFont(const GScaledFont& font, GKestrinFontRef& resident, int32_t encoding) {
  FontSelection selection;
  selection.name = resident.Name();
  selection.size = font.Height();
  selection.symbolSet = SymbolSetFor(encoding);
  SetFont(selection);
}

void GKestrin::SetFont(const FontSelection& selection) {
  XLStream* s = stream_.get();
  FontSelection& cache = currentFont_;
  if (selection.boldValue != cache.boldValue) {
    cache.boldValue = selection.boldValue;
    XLWriteSetCharBoldValue(s, selection.boldValue);
  }
  if (selection.shearX != cache.shearX || selection.shearY != cache.shearY || selection.scaleX != cache.scaleX ||
      selection.scaleY != cache.scaleY || selection.angle != cache.angle) {
    cache.shearX = selection.shearX;
    cache.shearY = selection.shearY;
    cache.scaleX = selection.scaleX;
    cache.scaleY = selection.scaleY;
    cache.angle = selection.angle;
    XLWriteSetCharShearReal32(s, selection.shearX, selection.shearY);
    XLWriteSetCharScale(s, selection.scaleX, selection.scaleY);
    XLWriteSetCharAngleReal32(s, selection.angle);
  }
  if (selection.subMode != cache.subMode) {
    cache.subMode = selection.subMode;
    XLWriteSetCharSubMode(s, &selection.subMode, 1);
  }
  if (selection.writingMode != cache.writingMode) {
    cache.writingMode = selection.writingMode;
    XLWriteSetCharAttributes(s, selection.writingMode);
  }
  if (selection.name == cache.name && selection.size == cache.size && selection.symbolSet == cache.symbolSet) return;
  cache.name = selection.name;
  cache.size = selection.size;
  cache.symbolSet = selection.symbolSet;
  // A size of 0 or below would select nothing (and divide by zero below).
  const GReal size = selection.size > GReal(0) ? selection.size : kSmallestSize;
  if (cache.name.find('\x1B') == std::string::npos) {
    XLWriteSetFont(s, cache.name, size, cache.symbolSet);
    return;
  }
  const double resolution = yResolution_ != 0 ? yResolution_ : 600;
  const double points = static_cast<double>(size) * 72.0 / resolution;
  ReplaceFirst(cache.name, "#HEIGHT", TwoDecimals(points));
  ReplaceFirst(cache.name, "#PITCH", TwoDecimals(120.0 / points));
  ReplaceFirst(cache.name, "#WIDTH", TwoDecimals(120.0 / points));
  XLWriteSetFontPCL(s, reinterpret_cast<const uint8_t*>(cache.name.data()), cache.name.size());
}

uint16_t GKestrin::RemoveFont(const std::string& name) {
  if (stream_ != nullptr) XLWriteRemoveFont(stream_.get(), name);
  if (name == currentFont_.name) currentFont_.name = "No Font";
  // Called inside other handlers: the latched error stays for theirs.
  return portError_;
}

void GKestrin::GlyphScale(const GFont& font, GReal& x, GReal& y) {
  x = 1;
  y = 1;
  if ((KestrinFontRequest::Of(font).renderFlags & KestrinFontRequest::kPageScaled) != 0) GetPageScale(x, y);
}

void GKestrin::GetPageScale(GReal& x, GReal& y) {
  x = 1;
  y = 1;
  GState* group = GetSettingsGroup(kTextGraphicStateGroup);
  if (group == nullptr) return;
  GChildVector children = group->Children();
  for (const GCountedPtr& child : children.Items()) {
    auto* transform = dynamic_cast<GTransformAttribute*>(child.Get());
    if (transform == nullptr) continue;
    const auto scale = transform->GetScale();
    x = scale.first != GReal(0) ? scale.first : GReal(1);
    y = scale.second != GReal(0) ? scale.second : GReal(1);
    return;
  }
}

// ---- printer-resident fonts -------------------------------------------------------------

GKestrinFontRef* GKestrin::FindDeviceFont(GFont& font) {
  if ((KestrinFontRequest::Of(font).printerFontFlags & KestrinFontRequest::kNoPrinterFont) != 0) return nullptr;
  const GDeviceFontDescription* match = FindPrinterFontFor(ListsOf(*this), font);
  if (match == nullptr) return nullptr;
  auto* resident = new GKestrinFontRef(this);
  resident->SetState(kKestrinPrinterFont);
  resident->SetName(match->GetDeviceFontName());
  resident->Record()->SetDeviceFont(*match);
  const uint16_t r = static_cast<uint16_t>(font.LastChar() - font.FirstChar() + 1);
  const uint32_t pages = r >= 256 ? (r + 255u) / 256u : 1;
  const uint32_t extra = r >= 256 ? 1 : 0;
  resident->AddSize((Memory().GetReserve() + pages + extra) * 1024);
  // Listed under the weight the font is drawn in: a bold face serves only
  // bold asked of the face.
  ResidentFonts()->Add(StyledInfo(font), font.Extra(), resident->Clone());
  font.SetDownloadedFont(resident->Clone());
  return resident;
}

uint16_t GKestrin::MatchDeviceFont(const GFontInfo& font, int32_t mode, int32_t keyKind, const std::string** outData,
                                   int32_t, int32_t, const GDeviceFontDescription** outDescription) {
  if (outData != nullptr) *outData = nullptr;
  if (outDescription != nullptr) *outDescription = nullptr;
  uint16_t answer = 0;
  if (mode == 0) {
    answer = 32;
  } else if (mode == 1 || mode == 2) {
    answer = 48;
  } else {
    return 4;
  }
  SetFontMark(1);
  GDeviceFontList* list = nullptr;
  const GDeviceFontDescription* match = FindPrinterFont(ListsOf(*this), font, PrinterFontRules{}, &list);
  if (list == nullptr || match == nullptr) return answer;
  if (outData != nullptr) {
    if (keyKind == 0 && match->GetFontId() != 0) *outData = list->MapShortKey(match->GetFontId());
    if (keyKind == 1) *outData = list->MapKey(static_cast<uint32_t>(font.charset));
  }
  if (outDescription != nullptr) *outDescription = match;
  const int32_t location = match->GetLocation();
  return location >= 4 && location <= 6 ? 72 : 8;
}

uint16_t GKestrin::QueryFontSupport(GFont& font) {
  const int32_t kind = font.FontKind();
  uint16_t answer = 4;
  if ((kind & 2) != 0) answer = static_cast<uint16_t>(answer + 16);
  if ((kind & 1) != 0) answer = static_cast<uint16_t>(answer + 28);
  if ((kind & 1) == 0) return answer;
  SetFontMark(1);
  const GDeviceFontDescription* match = FindPrinterFontFor(ListsOf(*this), font);
  if (match == nullptr) return answer;
  const int32_t location = match->GetLocation();
  return location >= 4 && location <= 6 ? 72 : 8;
}
