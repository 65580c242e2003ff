// Printer-resident fonts and TrueType soft-font runs of the PCL 5e generator,
// and its answers to the engine's font questions.
//
// A run prints in the font the printer has: a printer-resident font of the
// device-font lists, selected by its selection text (or by name through an
// alphanumeric id) and copied to font id 999, or a TrueType soft font
// (pcl5esoftfont.cpp) selected by id. Its runs are written by WriteTextRun:
// PCL text for characters wholly inside the text clip, GL/2 labels in the
// same font for those partly inside and for turned text. A run goes to the
// printer font in the first of its symbol sets that holds every character
// (fonts/printerfont.h); runs no symbol set holds, and TrueType fonts the
// format cannot carry, go to the bitmap path (DrawBitmapText). Bold asked
// of a face takes the printer's bold face where it lists one; else, like
// italic asked of an upright face, it goes as the engine's glyph bitmaps,
// emboldened or leaned as the engine draws them.
//
// Selection texts come from the printer model: they are written as data
// with their size placeholders replaced by numbers formatted here, never run
// as command templates.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/devicefont.h"
#include "fonts/font.h"
#include "fonts/fontinfo.h"
#include "fonts/printerfont.h"
#include "fonts/scaledfont.h"
#include "fonts/textescapements.h"
#include "fonts/textgraphic.h"
#include "fonts/textstring.h"
#include "fonts/unicode.h"
#include "pdl/pcl5e/pcl5e.h"
#include "pdl/pcl5e/pcl5efont.h"
#include "settings/devicefonts.h"
#include "settings/media.h"

namespace {

constexpr int32_t kResidentCopyId = 999;
constexpr int32_t kCannotPrint = 128;
constexpr int32_t kNamedFont = 2;
constexpr const char* kHeightTemplate = "%f25 2/A+25/i25*100/%F2";
constexpr const char* kPitchTemplate = "%f12000 25 2/A+25/i25*/%F2";

// The font's request values, as the engine's text output fills them.
int32_t RequestedItalic(const GFont& font) { return font.ExtraValue(0); }
uint16_t RequestedWeight(const GFont& font) { return font.ExtraWord(); }

// A font of the Unicode encoding matches no printer font.
constexpr PrinterFontRules kRules{0, false, nullptr};

void ReplaceAll(std::string& text, const std::string& placeholder, const std::string& value) {
  for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

}  // namespace

// ---- matching ------------------------------------------------------------------------------------

int32_t GPcl5e::SymbolSetOf(int32_t charset) { return PclSymbolSetOf(charset); }

bool GPcl5e::MatchDeviceFont(const GDeviceFontDescription& entry, const GFontInfo& wanted) {
  return wanted.charset != kCharsetUnicode && PrinterFontMatches(entry, wanted);
}

GPcl5eFontRef* GPcl5e::FindResidentFont(GFont& font) {
  // The font asks not to be replaced by a printer font.
  if ((font.ExtraValue(1) & 1) != 0) return nullptr;
  GDeviceFontList* list = nullptr;
  const GDeviceFontDescription* match =
      FindPrinterFontFor(DeviceFonts() != nullptr ? DeviceFonts() : GetDeviceFontList(), font, kRules, &list);
  if (list == nullptr || match == nullptr) return nullptr;
  auto* record = new GPcl5eFontRef(this);
  record->SetState(1);
  record->SetId(static_cast<int16_t>(match->GetFontId()));
  record->SetName(match->GetDeviceFontName());
  const std::string* selection = match->GetFontId() != 0 ? list->MapShortKey(match->GetFontId()) : nullptr;
  record->Record()->SetDeviceFont(*match, selection != nullptr ? *selection : std::string());
  const uint32_t range = font.LastChar() >= font.FirstChar() ? font.LastChar() - font.FirstChar() + 1u : 1u;
  const uint32_t pages = range > 256 ? (range - 1) / 256 + 1 : 1;
  const uint32_t large = range > 256 ? 1 : 0;
  record->AddSize((Memory().GetReserve() + pages + large) * 1024);
  font.SetDownloadedFont(record->Clone());
  // Listed under the weight the font is drawn in: a bold face serves only
  // bold asked of the face.
  FontList()->Add(StyledInfo(font), font.Extra(), record->Clone());
  return record;
}

// ---- selection ---------------------------------------------------------------------------------

void GPcl5e::SelectResidentFont(GFont& font, const GPcl5eFont& record, int32_t charset) {
  EnterPCL(0);
  const int32_t height = PointSize(font.Height());
  char number[32];
  formatter_.SetSlot(0, height);
  formatter_.SetTemplate(kHeightTemplate);
  const int32_t heightLength = std::min<int32_t>(formatter_.Format(number, sizeof number), sizeof number);
  const std::string heightText(number, static_cast<size_t>(std::max(heightLength, 0)));
  formatter_.SetTemplate(kPitchTemplate);
  const int32_t pitchLength = std::min<int32_t>(formatter_.Format(number, sizeof number), sizeof number);
  const std::string pitchText(number, static_cast<size_t>(std::max(pitchLength, 0)));

  const GDeviceFontDescription& device = record.DeviceFont();
  std::string selection;
  if (device.GetFlag() == kNamedFont || record.Selection().empty()) {
    // Named fonts: the size, then the name as an alphanumeric font id.
    const std::string& name = device.GetDeviceFontName();
    selection = "\x1b(s" + pitchText + "h" + heightText + "V";
    for (char operation : {'\0', '\1', '\2'}) {
      selection += "\x1b&n" + std::to_string(name.size() + 1) + "W";
      selection += operation;
      selection += name;
    }
  } else {
    selection = record.Selection();
    ReplaceAll(selection, "#1B", "\x1b");
    ReplaceAll(selection, "#HEIGHT", heightText);
    ReplaceAll(selection, "#WIDTH", pitchText);
    ReplaceAll(selection, "#PITCH", pitchText);
  }
  const int32_t symbolSet = SymbolSetOf(charset);
  std::string current = selection;
  current += '\0';
  current += std::to_string(symbolSet);
  current += '\0';
  current += std::to_string(font.Italic()) + "," + std::to_string(font.Weight());
  if (selectedFontId_ == kResidentCopyId && current == residentSelection_) return;
  WriteBytes(selection.data(), static_cast<uint32_t>(selection.size()));
  Emit("#1B*c999D");
  if (symbolSet != 0) Emit("#1B(%fA%A0%fB%H1", {symbolSet / 32, symbolSet % 32 + 64});
  Emit("#1B*c6F");
  // The copy is the font now selected; "SelectFontId(999)" writes nothing.
  selectedFontId_ = kResidentCopyId;
  residentSelection_ = current;
}

void GPcl5e::SelectTrueTypeFont(GFont& font, uint32_t id) {
  EnterPCL(0);
  const auto selected = static_cast<int32_t>(id);
  const int32_t height = PointSize(font.Height());
  if (selected != selectedFontId_ || height != selectedHeight_) {
    Emit("#1B(16A");
    if (font.FixedPitch() != 0 && font.AverageWidth() > 0) {
      const double x = (xResolution_ != 0 ? xResolution_ : 600) * scaleX_;
      Emit("#1B(s0p%fAB/%F2h%f25 2/C+25/i25*100/%F2V",
           {static_cast<int32_t>(x), font.AverageWidth(), height});
    } else {
      Emit("#1B(s1p%f25 2/A+25/i25*100/%F2V", {height});
    }
    SetTextMode(0);
    // The size commands select by characteristics: the id again.
    selectedFontId_ = -1;
    SelectFontId(selected);
    selectedHeight_ = height;
    // A font selected by id comes with its own style and weight.
    boldEmulation_ = 0;
  }
  // Emulated bold for what the font lacks (emulated italics are slanted
  // bitmaps).
  const uint16_t weight = RequestedWeight(font);
  const int32_t bold = weight > font.Weight() ? (weight > 700 ? 4 : 3) : 0;
  if (bold != boldEmulation_) Emit(bold == 4 ? "#1B(s4B" : bold == 3 ? "#1B(s3B" : "#1B(s0B");
  boldEmulation_ = bold;
}

void GPcl5e::SetTextMode(int32_t value) {
  if (value == textMode_) return;
  EnterPCL(0);
  Emit("#1B&c%fA%A0T", {value});
  textMode_ = value;
}

// ---- runs --------------------------------------------------------------------------------------

bool GPcl5e::DrawFontText(GTextStringGraphic& graphic) {
  GFont& font = *graphic.Font();
  const GTextString& text = *graphic.Text();
  const uint32_t n = text.Length();
  if (n == 0 || text.Data() == nullptr) return true;
  const bool universal = TestCapability(0);
  const int32_t kind = font.FontKind();
  if (!universal && font.LastChar() > 255 && (kind & 2) == 0) return false;
  // Bold the face lacks: the printer's face of that weight, or the
  // engine's emboldened glyphs (a font selected by id comes in its own
  // weight).
  const bool lighter = !universal && font.Weight() < RequestedWeight(font);
  // A PCL 5 printer takes the italic style of a font selected by id as a
  // new selection by characteristics, never as a slant: emulated italics
  // go as the renderer's slanted glyph bitmaps.
  if (RequestedItalic(font) == 1 && font.Italic() == 0) return false;

  // The record of the font the printer has or gets.
  std::unique_ptr<GPcl5eFontRef> record;
  if (GDownloadedFontRef* attached = font.DownloadedFont(); attached != nullptr) {
    auto* own = dynamic_cast<GPcl5eFontRef*>(attached);
    if (own != nullptr && own->IsFresh() != 0 && own->Font()->Owner() == this &&
        (own->State() == 1 || own->State() == 3)) {
      record.reset(own->Clone());
    }
  }
  if (!record) {
    if (GDownloadedFontRef* stale = font.DownloadedFont(); stale != nullptr) {
      auto* own = dynamic_cast<GPcl5eFontRef*>(stale);
      // The bitmap path's own record stays with the font.
      if (own == nullptr || own->IsFresh() == 0 || own->Font()->Owner() != this) delete font.DetachDownloadedFont();
    }
    record.reset(FontList()->Find(font, 1));
    if (!record && !lighter && (kind & 2) != 0) record.reset(FontList()->Find(font, 3));
    if (!record && font.Charset() != 1) record.reset(FindResidentFont(font));
    if (!record && !lighter && (kind & 2) != 0) record.reset(CreateSoftFont(font, text.Encoding()));
  }
  if (!record) return false;
  if (lighter && (record->State() != 1 || record->Record()->DeviceFont().GetWeight() < RequestedWeight(font)))
    return false;
  GPcl5eFont& body = *record->Record();
  const bool resident = record->State() == 1;

  std::vector<uint16_t> codes(n);
  int32_t charset = font.Charset();
  if (resident) {
    // The printer font takes the run in the first of its symbol sets that
    // holds every character.
    charset = PrinterRunCodes(text, body.DeviceFont(), font.Charset(), kRules, codes);
    if (charset == 0) return false;
  } else {
    if (body.Refused()) return false;
    codeMap_.SetMode(1);
    for (uint32_t i = 0; i < n; ++i) {
      codes[i] = codeMap_.Map(text.CharAt(i));
      if (universal) codes[i] = WideCode(codes[i]);
      if (universal && codes[i] == kNoWideCode && text.CharAt(i) != 0) return false;
    }
    DownloadTrueTypeCharacters(font, *record, text, codes);
    // A page font the format could not carry: the run goes as bitmaps.
    if (body.Refused()) return false;
  }

  // The character cell the clip test takes.
  GScaledFont scaled(&font, static_cast<GReal>(scaleX_), static_cast<GReal>(scaleY_));
  const PageCell cell = CellInPage(scaled);
  TextRunFont run;
  run.resident = resident;
  run.ascent = cell.ascent;
  run.descent = cell.descent;
  run.cellWidth = cell.width;
  if (resident) {
    // Text and labels take the resident font through its copy.
    run.id = kResidentCopyId;
    run.selectForText = [&](int32_t) { SelectResidentFont(font, body, charset); };
    run.selectForLabel = run.selectForText;
  } else {
    run.labelHeight = PointSize(font.Height());
    if (universal) {
      run.id = static_cast<int32_t>(body.FontId());
    } else {
      run.pageId = [&](uint16_t code) { return static_cast<int32_t>(body.PageFontId(code)); };
    }
    run.selectForText = [&](int32_t id) { SelectTrueTypeFont(font, static_cast<uint32_t>(id)); };
    // The printer scales the outlines to whole dots an em at the size it
    // selected and advances by each glyph's advance rounded to dots, as
    // the application's positions were made (fixed-pitch selections and
    // emulated bold move otherwise).
    const double em = std::floor(PrinterEm(run.labelHeight) + 0.5);
    if (font.FixedPitch() == 0 && RequestedWeight(font) <= font.Weight() && body.UnitsPerEm() != 0 && em > 0) {
      const double scale = em / body.UnitsPerEm();
      run.advance = [&body, scale](uint16_t code) {
        const int32_t units = body.Advance(code);
        return units < 0 ? -1.0 : std::floor(units * scale + 0.5);
      };
    }
  }

  EnterPCL(kPclLogicalOperation);
  SetSourceTransparency(1);
  SelectTextPaint();
  // Turned text prints as labels along its direction.
  GAngle escapement;
  font.Escapement(escapement);
  SetTextDirection(static_cast<double>(escapement.Degrees()));
  WriteTextRun(run, codes.data(), n, graphic.Escapements(), graphic.Position());
  SetTextDirection(0);
  if (!resident) {
    record->SetUseStamp(static_cast<uint32_t>(GetUseStampCounter()));
    SetUseStampCounter(GetUseStampCounter() + 1);
  }
  return true;
}

// ---- the engine's questions --------------------------------------------------------------------

uint16_t GPcl5e::QueryFontHandling(GFont& font) {
  const bool universal = TestCapability(0);
  const int32_t charset = font.Charset();
  const bool lighter = font.Weight() < RequestedWeight(font);
  const bool notItalic = RequestedItalic(font) == 1 && font.Italic() == 0;
  if (!universal && ((charset >= 17 && charset <= 23) || lighter || notItalic)) return kCannotPrint;
  GAngle escapement;
  font.Escapement(escapement);
  if (escapement.Degrees() != GReal(0) && (RequestedItalic(font) == 1 || lighter)) return kCannotPrint;
  const int32_t kind = font.FontKind();
  uint16_t answer = 4;
  if ((kind & 2) != 0) answer = static_cast<uint16_t>(answer + 16);
  if ((kind & 1) != 0) answer = static_cast<uint16_t>(answer + 28);
  bool resident = false;
  if ((kind & 1) != 0) {
    SetFontMark(1);
    if (const GDeviceFontDescription* match = FindPrinterFontFor(
            DeviceFonts() != nullptr ? DeviceFonts() : GetDeviceFontList(), font, kRules)) {
      resident = true;
      answer = match->GetLocation() >= 4 && match->GetLocation() <= 6 ? 72 : 8;
    }
  }
  if (!universal && font.LastChar() > 255 && !resident) return kCannotPrint;
  return answer;
}

uint16_t GPcl5e::QueryDeviceFont(const GFontInfo& description, int32_t request, int32_t textKind,
                                 const std::string** text, int32_t italic, int32_t weight,
                                 const GDeviceFontDescription** match) {
  if (text != nullptr) *text = nullptr;
  if (match != nullptr) *match = nullptr;
  const bool universal = TestCapability(0);
  if (description.weight < weight || (italic == 1 && description.italic == 0) ||
      (!universal && description.charset >= 17 && description.charset <= 23)) {
    return kCannotPrint;
  }
  uint16_t answer = request == 0 ? 32 : request == 1 || request == 2 ? 48 : 4;
  if (request >= 0 && request <= 2) {
    SetFontMark(1);
    GFontInfo wanted = description;
    wanted.weight = static_cast<uint16_t>(weight);
    wanted.italic = italic;
    GDeviceFontList* list = nullptr;
    const GDeviceFontDescription* found =
        FindPrinterFont(DeviceFonts() != nullptr ? DeviceFonts() : GetDeviceFontList(), wanted, kRules, &list);
    if (list != nullptr && found != nullptr) {
      answer = found->GetLocation() >= 4 && found->GetLocation() <= 6 ? 72 : 8;
      if (match != nullptr) *match = found;
      if (text != nullptr) {
        if (textKind == 0 && found->GetFontId() != 0) *text = list->MapShortKey(found->GetFontId());
        if (textKind == 1) *text = list->MapKey(static_cast<uint32_t>(description.charset));
      }
    }
  }
  if (!universal && description.lastChar >= 256 && answer != 8 && answer != 72) return kCannotPrint;
  return answer;
}
