// Text of the PostScript generator: choosing the font record of a run,
// downloading what the printer lacks, selecting the PostScript font with a
// matrix of size, scales, shear and rotation, and showing the codes with
// the text procedures (SH, XS, YS, XYS) of the procset.
//
// A run's font is the record attached to the font, a record of the job's
// list that serves the font, a printer-resident font that matches it, or a
// new download record: a TrueType font as a Type 42 or Type 1 font (as the
// job's TrueType format says), any other as a Type 3 bitmap font. Text in a
// printer font is mapped to 8-bit codes of one of the font's code pages and
// the font is re-encoded with the matching vector; a run that no code page
// holds goes as a download instead (fonts/printerfont.h). Bold asked of a
// face goes to the printer's bold face where it has one, else it is shown
// emboldened, as italic asked of an upright face is leaned. 16-bit text of
// a bitmap font is shown through compact codes (GPSCharCodeMap) in
// sub-fonts of 256 codes; 16-bit text of a Type 42 font keeps its codes,
// the high byte naming the sub-font. A run over several sub-fonts is shown in one pass per
// sub-font, each character placed where the whole run would put it.
//
// Lines of a page mostly keep their font and colour: a font selection is
// written only when it differs from the one the printer has (forgotten with
// the rest of the sent drawing state, and whenever glyphs or fonts are sent,
// since a selection holds the font as it was then), and the brush is made
// the current colour again only after other procedure calls. The codes go as
// a string literal, or in hexadecimal when that is shorter.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "core/devicefont.h"
#include "fonts/codepage.h"
#include "fonts/font.h"
#include "fonts/fontinfo.h"
#include "fonts/printerfont.h"
#include "fonts/textescapements.h"
#include "fonts/textgraphic.h"
#include "fonts/textstring.h"
#include "fonts/unicode.h"
#include "pdl/postscript/postscript.h"
#include "pdl/postscript/psfont.h"
#include "pdl/postscript/psfontdownload.h"
#include "pdl/postscript/psprocset.h"
#include "settings/devicefonts.h"

namespace {

// The lean of italic asked of an upright face, as the engine leans it.
constexpr GReal kItalicShear = GReal(0.2);
constexpr double kPseudoBold = 0.029909;
constexpr GReal kSmallest = GReal(0.01);

std::string Decimal(int32_t value) { return std::to_string(value); }

// One pass of a run: the codes of one sub-font and their displacements.
struct Pass {
  int32_t x = 0;
  int32_t y = 0;
  std::vector<uint8_t> codes;
  std::vector<int16_t> dx;
  std::vector<int16_t> dy;
};

// The passes of 16-bit text, in the order their sub-fonts first occur.
std::vector<std::pair<int32_t, Pass>> Passes(const GTextString& text, const GTextEscapements* escapements,
                                             GPoint position) {
  const uint32_t n = text.Length();
  std::vector<bool> shown(n, false);
  std::vector<std::pair<int32_t, Pass>> passes;
  auto dx = [&](uint32_t i) { return escapements != nullptr && escapements->HasX() ? escapements->X(i) : 0; };
  auto dy = [&](uint32_t i) { return escapements != nullptr && escapements->HasY() ? escapements->Y(i) : 0; };
  for (uint32_t first = 0; first < n; ++first) {
    if (shown[first]) continue;
    const int32_t subFont = text.CharAt(first) >> 8;
    Pass pass;
    pass.x = position.x;
    pass.y = position.y;
    for (uint32_t i = 0; i < first; ++i) pass.x += dx(i), pass.y += dy(i);
    for (uint32_t i = first; i < n; ++i) {
      if ((text.CharAt(i) >> 8) == subFont) {
        shown[i] = true;
        pass.codes.push_back(static_cast<uint8_t>(text.CharAt(i) & 0xFF));
        pass.dx.push_back(static_cast<int16_t>(dx(i)));
        pass.dy.push_back(static_cast<int16_t>(dy(i)));
      } else if (!pass.codes.empty()) {
        // A skipped character moves the last collected one on.
        pass.dx.back() = static_cast<int16_t>(pass.dx.back() + dx(i));
        pass.dy.back() = static_cast<int16_t>(pass.dy.back() + dy(i));
      }
    }
    passes.emplace_back(subFont, std::move(pass));
  }
  return passes;
}

// The sub-font of a run whose characters all lie in one (every 8-bit run);
// -1 when they lie in several.
int32_t OnlySubFont(const GTextString& text) {
  if (text.CharSize() == 1) return 0;
  const auto* units = static_cast<const uint16_t*>(text.Data());
  if (units == nullptr || text.Length() == 0) return -1;
  const uint16_t high = units[0] & 0xFF00;
  uint16_t differ = 0;
  for (uint32_t i = 1; i < text.Length(); ++i) differ |= (units[i] & 0xFF00) ^ high;
  return differ == 0 ? high >> 8 : -1;
}

GReal NonZero(GReal value) { return value > GReal(0) || value < GReal(0) ? value : kSmallest; }

}  // namespace

// ---- the generator's font helpers ----------------------------------------------------------

GPSFontState& GPostScript::FontState() {
  if (fontState_ == nullptr) fontState_ = std::make_shared<GPSFontState>();
  return *fontState_;
}

GPSFontList* GPostScript::ResidentFonts() {
  if (GetResidentFontList<GPSFontList>() == nullptr) SetResidentFontList(new GPSFontList);
  return GetResidentFontList<GPSFontList>();
}

GPSCharCodeMap* GPostScript::CharCodes() {
  if (GetGlyphIdAllocator<GPSCharCodeMap>() == nullptr) SetGlyphIdAllocator(new GPSCharCodeMap);
  return GetGlyphIdAllocator<GPSCharCodeMap>();
}

void GPostScript::ClearFontDefinitions() {
  // The document is over: no PostScript font is left to delete, so the
  // records only give their memory back. A new list and code map serve the
  // next job; fonts still holding a record of the old list drop it.
  fontState_.reset();
  if (GetResidentFontList<GPSFontList>() != nullptr) {
    ResidentFonts()->ReleaseAll();
    SetResidentFontList(new GPSFontList);
  }
  if (GetGlyphIdAllocator<GPSCharCodeMap>() != nullptr) CharCodes()->Clear();
}

void GPostScript::DeleteFont(int32_t number, int32_t kind) {
  if (fontState_ == nullptr) return;
  PSFontDefinitions& definitions = fontState_->definitions;
  std::string text;
  char line[160];
  for (int32_t s : definitions.SubFonts(number)) {
    if (kind == kPSType3Kind) {
      std::snprintf(line, sizeof line,
                    "%d %d %d %d DefineNewFont /F%03d%03d /DDL%03d%03d t3mF %%Font Delete \r\n\r\n", number, s,
                    100, 100, number, s, number, s);
    } else if (kind == kPSType42Kind) {
      std::snprintf(line, sizeof line, "/F%03d%03d t42newfontname t42mF %%Font Delete \r\n\r\n", number, s);
    } else {
      std::snprintf(line, sizeof line, "/F%03d%03d /DDL%03d%03d t1mF %%Font Delete \r\n\r\n", number, s, number, s);
    }
    text += line;
  }
  definitions.Clear(number);
  fontState_->faces.erase(number);
  auto& subFonts = fontState_->subFonts;
  subFonts.erase(subFonts.lower_bound({number, 0}), subFonts.lower_bound({number + 1, 0}));
  if (!text.empty()) writer_->AppendBlock(text.data(), static_cast<uint32_t>(text.size()));
  sent_.font.clear();
}

// ---- choosing the record ------------------------------------------------------------------

namespace {

// The re-encoding vector (slot of `mappings`) of an encoding, and the
// matching suffix of a resident font's name.
int32_t VectorOf(int32_t encoding) {
  switch (PclSymbolSetOf(encoding)) {
    case 180: return 2;
    case 293: return 1;
    case 620: return 3;
    case 621: return 4;
    default: return IsPrinterSymbolSet(encoding) ? 5 : 0;
  }
}

// The code pages a printer font is shown in: those whose re-encoding
// vector names their own glyphs (any other would show Windows Latin 1's).
bool HasOwnVector(int32_t encoding) { return encoding == 4 || VectorOf(encoding) != 0; }

GPSFontRef* NewRecord(GPostScript& ps, int32_t kind, const std::string& name, int32_t encodingClass,
                      int32_t textEncoding) {
  auto* record = new GPSFontRef(&ps);
  record->SetName(name);
  record->Record()->SetKind(kind);
  record->Record()->SetEncodingClass(static_cast<int16_t>(encodingClass));
  // The codes of a downloaded TrueType font are looked up in the text's
  // encoding.
  record->SetValueC(textEncoding);
  return record;
}

void Attach(GPostScript& ps, GFont& font, GPSFontRef& record) {
  font.SetDownloadedFont(record.Clone());
  ps.ResidentFonts()->Add(font.Info(), font.Extra(), record.Clone());
}

}  // namespace

GPSFontRef* GPostScript::MakeDownloadRecord(GFont& font, int32_t encodingClass, int32_t textEncoding) {
  const bool bitmap = IsForceBitmap() || (font.FontKind() & 2) == 0;
  std::unique_ptr<GPSFontRef> record(NewRecord(*this, bitmap ? kPSType3Kind : downloadFormat_ == 8
                                                                                         ? kPSType42Kind
                                                                                         : kPSType1Kind,
                                               Decimal(GetFontNameCounter()) + (bitmap ? "BM" : "TT") +
                                                   font.FaceName(),
                                               encodingClass, textEncoding));
  SetFontNameCounter(GetFontNameCounter() + 1);
  // A TrueType font whose data cannot make the chosen kind is sent in the
  // other outline form, and as bitmaps when neither works: a sub-font that
  // nothing defines would lose the job at its first show.
  GPSFontDownload download(*this);
  GPSFont& body = *record->Record();
  if (body.Kind() == kPSType42Kind && !download.CanDownloadType42(font, *record)) {
    body.SetKind(GPSFontDownload::CanDownloadType1(font) ? kPSType1Kind : kPSType3Kind);
  } else if (body.Kind() == kPSType1Kind && !GPSFontDownload::CanDownloadType1(font)) {
    body.SetKind(download.CanDownloadType42(font, *record) ? kPSType42Kind : kPSType3Kind);
  }
  Attach(*this, font, *record);
  return record.release();
}

GPSFontRef* GPostScript::FindResidentFont(GFont& font) {
  // The font asks not to be replaced by a printer font.
  if ((font.ExtraValue(1) & 1) != 0) return nullptr;
  const GDeviceFontDescription* match = FindPrinterFontFor(DeviceFontLists(), font, PrinterRules());
  if (match == nullptr) return nullptr;
  auto* record = NewRecord(*this, kPSResidentKind, match->GetDeviceFontName(), font.Charset(), font.Charset());
  record->Record()->SetDeviceFont(*match);
  // The printer's memory for the font's code pages.
  const uint32_t range = font.LastChar() >= font.FirstChar() ? font.LastChar() - font.FirstChar() + 1u : 1u;
  const uint32_t pages = std::max<uint32_t>((range + 255) / 256, 1);
  record->AddSize((Memory().GetReserve() + pages + (range > 255 ? 1 : 0)) * 1024);
  // Listed under the weight the font is drawn in: a bold face serves only
  // bold asked of the face.
  font.SetDownloadedFont(record->Clone());
  ResidentFonts()->Add(StyledInfo(font), font.Extra(), record->Clone());
  return record;
}

GDeviceFontListComposite* GPostScript::DeviceFontLists() {
  return DeviceFonts() != nullptr ? DeviceFonts() : GetDeviceFontList();
}

PrinterFontRules GPostScript::PrinterRules() const {
  PrinterFontRules rules;
  // Substitution 2 takes only the printer's own PostScript fonts.
  if (fontSubstitution_ == 2) rules.onlyList = kPostScriptFontList;
  rules.showsCodePage = HasOwnVector;
  return rules;
}

const GDeviceFontDescription* GPostScript::FindDeviceFontFor(const GFontInfo& info, GDeviceFontList** in) {
  return FindPrinterFont(DeviceFontLists(), info, PrinterRules(), in);
}

uint16_t GPostScript::ClassifyFont(GFont& font) {
  const int32_t charset = font.Charset();
  if (charset >= 17 && charset <= 23) return kCannotPrint;
  const int32_t kind = font.FontKind();
  // Glyph-index text has no character map to a downloaded outline font.
  if (font.CodeMode() == GFont::kGlyphCodeMode && (kind & 2) != 0) return kCannotPrint;
  uint16_t answer = (kind & 2) != 0 ? kScalable : 0;
  if ((kind & 1) == 0) return static_cast<uint16_t>(answer | kNotDownloaded);
  answer = static_cast<uint16_t>(answer | kBitmap);
  if (FindPrinterFontFor(DeviceFontLists(), font, PrinterRules()) != nullptr)
    answer = static_cast<uint16_t>(answer | kPrinterFont);
  return answer;
}

uint16_t GPostScript::ClassifyFontInfo(const GFontInfo& font, int32_t mode, int32_t keyKind,
                                       const std::string** outData, const GDeviceFontDescription** outDescription) {
  if (outData != nullptr) *outData = nullptr;
  if (outDescription != nullptr) *outDescription = nullptr;
  if (font.charset >= 17 && font.charset <= 23) return kCannotPrint;
  uint16_t answer = 0;
  if (mode == 0) {
    answer = kBitmap;
  } else if (mode == 1 || mode == 2) {
    answer = kBitmap | kScalable;
  } else {
    return kNotDownloaded;
  }
  GDeviceFontList* list = nullptr;
  const GDeviceFontDescription* match = FindDeviceFontFor(font, &list);
  if (match == nullptr) return answer;
  if (outData != nullptr && list != nullptr) {
    if (keyKind == 0) *outData = list->MapShortKey(match->GetFontId());
    if (keyKind == 1) *outData = list->MapKey(static_cast<uint32_t>(font.charset));
  }
  if (outDescription != nullptr) *outDescription = match;
  return kPrinterFont;
}

namespace {

GPSFontRef* RecordFor(GPostScript& ps, GFont& font, int32_t textEncoding) {
  if (GDownloadedFontRef* attached = font.DownloadedFont(); attached != nullptr) {
    // A record of another generator, or of a job that is over, is not ours.
    auto* own = dynamic_cast<GPSFontRef*>(attached);
    if (own != nullptr && own->IsFresh() != 0 && own->Font()->Owner() == &ps) return own->Clone();
    delete font.DetachDownloadedFont();
  }
  if (GPSFontRef* listed = ps.ResidentFonts()->Find(font); listed != nullptr) return listed;
  if (textEncoding != 1) {
    if (GPSFontRef* resident = ps.FindResidentFont(font); resident != nullptr) return resident;
  }
  const int32_t encodingClass = textEncoding == 1 || (textEncoding >= 16 && textEncoding <= 23) ? 2 : textEncoding;
  return ps.MakeDownloadRecord(font, encodingClass, textEncoding);
}

}  // namespace

void GPostScript::SendEncoding(int32_t encoding) {
  GPSFontList* list = ResidentFonts();
  if (list->HasEncoding(encoding)) return;
  list->MarkEncoding(encoding);
  // Each vector once per job, whichever encodings share it.
  const int32_t vector = VectorOf(encoding);
  if (list->IsVectorSent(vector)) return;
  list->MarkVectorSent(vector);
  if (applicationMode_ != 0) return;
  std::string_view text = PSReencodingVectorText(vector);
  writer_->AppendBlock(text.data(), static_cast<uint32_t>(text.size()));
}

// ---- drawing a run ------------------------------------------------------------------------

uint16_t GPostScript::DrawTextString(GTextStringGraphic& graphic) {
  GFont* font = graphic.Font();
  GTextString* text = graphic.Text();
  if (!GetDocumentFlag() || font == nullptr || text == nullptr || text->Length() == 0 ||
      (text->CharSize() != 1 && text->CharSize() != 2)) {
    return TakeWriteError();
  }
  GPSWriter& w = *writer_;
  // No procedure call since the last run: the brush is the colour still.
  sent_.textColour = sent_.textColourMark == w.CallCount();
  if (GetPathDepth() == 0) w.Call(PSToken("O"));
  GPSFontState& state = FontState();
  if (!state.textProceduresSent) {
    std::string_view procedures = PSTextProcedureText();
    // The procedures go into the generator's dictionary, which must exist.
    w.WriteProcSet(kPSStandardProcSet);
    w.Append(std::string(PSProcSetTable[kPSStandardProcSet].name) + " begin\r\n");
    w.AppendBlock(procedures.data(), static_cast<uint32_t>(procedures.size()));
    w.Append("end\r\n");
    state.textProceduresSent = true;
  }
  std::unique_ptr<GPSFontRef> record(RecordFor(*this, *font, text->Encoding()));
  if (record->Record()->Kind() == kPSResidentKind) {
    const GDeviceFontDescription* device = record->Record()->DeviceFont();
    std::vector<uint16_t> units;
    const int32_t encoding =
        device != nullptr ? PrinterRunCodes(*text, *device, residentEncoding_, PrinterRules(), units) : 0;
    if (encoding != 0) {
      // One byte a code: a printer font's symbol sets hold no code above 255.
      std::vector<uint8_t> codes(units.size());
      for (size_t i = 0; i < units.size(); ++i) codes[i] = static_cast<uint8_t>(units[i]);
      if (encoding != residentEncoding_) {
        residentEncoding_ = encoding;
        SendEncoding(encoding);
      }
      const GTextString shown(codes.data(), static_cast<uint16_t>(codes.size()), 1, encoding, false);
      ShowText(*font, *record, encoding, shown, graphic.Escapements(), graphic.Position());
      record->SetUseStamp(static_cast<uint32_t>(GetUseStampCounter()));
      SetUseStampCounter(GetUseStampCounter() + 1);
      sent_.textColourMark = w.CallCount();
      return TakeWriteError();
    }
    // A character the printer font has no code for: the run, and the font
    // from now on, go as a download, so that nothing of the run is lost.
    delete font->DetachDownloadedFont();
    const int32_t e = text->Encoding();
    const int32_t encodingClass = e == 1 || (e >= 16 && e <= 23) ? 2 : e;
    record.reset(MakeDownloadRecord(*font, encodingClass, e));
  }
  GPSFontDownload download(*this);
  const int32_t kind = record->Record()->Kind();
  std::unique_ptr<GTextString> converted;
  if (kind != kPSType42Kind && text->Encoding() != record->Record()->EncodingClass()) {
    converted = std::make_unique<GTextString>(*text, record->Record()->EncodingClass(), CharCodes());
  }
  const GTextString& shown = converted != nullptr ? *converted : *text;
  const uint64_t before = w.TotalBytes();
  if (kind == kPSType42Kind) {
    download.DownloadType42Glyphs(*font, *record, *text);
  } else if (kind == kPSType1Kind) {
    download.DownloadType1Glyphs(*font, *record, *text, shown);
  } else {
    download.DownloadType3Glyphs(*font, *record, *text, shown);
  }
  if (w.TotalBytes() != before) sent_.font.clear();
  ShowText(*font, *record, text->Encoding(), shown, graphic.Escapements(), graphic.Position());
  record->SetUseStamp(static_cast<uint32_t>(GetUseStampCounter()));
  SetUseStampCounter(GetUseStampCounter() + 1);
  sent_.textColourMark = w.CallCount();
  return TakeWriteError();
}

uint16_t GPostScript::DownloadFace(GDownloadFace& command) {
  GFont* font = command.Font();
  if (!GetDocumentFlag() || font == nullptr) return TakeWriteError();
  std::unique_ptr<GPSFontRef> record(RecordFor(*this, *font, font->Charset()));
  sent_.font.clear();
  GPSFontDownload download(*this);
  switch (record->Record()->Kind()) {
    case kPSType42Kind:
      download.DownloadType42(*font, *record, 0, true);
      break;
    case kPSType3Kind:
      download.DownloadBitmapFace(*font, *record);
      break;
    default:
      // Type 1 faces and printer fonts are sent as text needs them.
      break;
  }
  return TakeWriteError();
}

// ---- selection and show -------------------------------------------------------------------

void GPostScript::SelectFont(GFont& font, const GPSFontRef& record, int32_t encoding, int32_t subFont) {
  const int32_t kind = record.Record()->Kind();
  GReal h = font.Height() > 0 ? GReal(font.Height()) : kSmallest;
  GReal sx = NonZero(font.FirstRatio());
  GReal sy = NonZero(font.SecondRatio());
  GAngle escapement;
  font.Escapement(escapement);
  GReal angle = escapement.Degrees();
  GReal shear = 0;
  // Outlines that carry the turn or the slant already are not given it again.
  if (kind == kPSType1Kind && font.OutlineForm() == GFontExtra::kTurnedOutlines) angle = 0;
  if (font.Italic() == 0 && font.ExtraValue(0) != 0 && font.OutlineForm() != GFontExtra::kSlantedOutlines) {
    shear = kItalicShear;
  }
  if (kind == kPSType3Kind) sx = 1, sy = 1, shear = 0, angle = 0;
  GPSWriter& w = *writer_;
  std::string name;
  if (kind == kPSResidentKind) {
    // The printer font's name is outside text: a string literal, with the
    // suffix that names its re-encoding vector.
    const GDeviceFontDescription* device = record.Record()->DeviceFont();
    const std::string base = device != nullptr ? device->GetDeviceFontName() : record.Name();
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "%03d", VectorOf(encoding));
    name = PSStringLiteral(base.substr(0, 120) + suffix);
  } else {
    char text[32];
    std::snprintf(text, sizeof text, "/F%03d%03d", record.Record()->Number(), subFont);
    name = text;
  }
  // The selection the printer has already is left out.
  char values[96];
  std::snprintf(values, sizeof values, "%a %a %a %a ", static_cast<double>(h * sx), static_cast<double>(shear),
                static_cast<double>(h * sy), static_cast<double>(angle));
  std::string key = values + name;
  if (key == sent_.font) return;
  w.Append("[ ");
  w.WriteReal(h * sx);
  w.WriteReal(0);
  w.WriteReal(h * sx * shear);
  w.WriteReal(-(h * sy));
  w.Append(" 0 0 ] ");
  w.WriteReal(-angle);
  w.Append(" " + name + " DF ");
  sent_.font = std::move(key);
}

void GPostScript::ShowText(GFont& font, const GPSFontRef& record, int32_t encoding, const GTextString& text,
                           const GTextEscapements* escapements, GPoint position) {
  if (text.Length() == 0) return;
  const int32_t kind = record.Record()->Kind();
  int32_t bold = 0;
  const uint16_t requested = font.ExtraWord();
  // A printer font is emboldened only where the printer has no face of the
  // weight asked for.
  const GDeviceFontDescription* device = kind == kPSResidentKind ? record.Record()->DeviceFont() : nullptr;
  const uint16_t weight = device != nullptr ? device->GetWeight() : font.Weight();
  if (weight < requested && requested >= 600 &&
      (kind == kPSType1Kind || kind == kPSType42Kind || kind == kPSResidentKind)) {
    bold = static_cast<int32_t>(std::floor(font.Height() * kPseudoBold));
  }
  GPSWriter& w = *writer_;
  if (!sent_.textColour) w.Append("BRUSH_TYPE psisfill pop\r\n");
  sent_.textColour = true;
  const bool hasX = escapements != nullptr && escapements->HasX();
  const bool hasY = escapements != nullptr && escapements->HasY();
  const int32_t subFont = OnlySubFont(text);
  if (subFont >= 0) {
    // One pass, read where the run is: its bytes (or the low bytes of its
    // units) and the escapements' own arrays when they cover it.
    const uint32_t n = text.Length();
    std::vector<uint8_t> low;
    const auto* codes = static_cast<const uint8_t*>(text.Data());
    if (text.CharSize() == 2) {
      const auto* units = static_cast<const uint16_t*>(text.Data());
      low.resize(n);
      for (uint32_t i = 0; i < n; ++i) low[i] = static_cast<uint8_t>(units[i] & 0xFF);
      codes = low.data();
    }
    std::vector<int16_t> xs;
    std::vector<int16_t> ys;
    const int16_t* dx = hasX ? escapements->XRun(n) : nullptr;
    const int16_t* dy = hasY ? escapements->YRun(n) : nullptr;
    if (hasX && dx == nullptr) {
      for (uint32_t i = 0; i < n; ++i) xs.push_back(escapements->X(i));
      dx = xs.data();
    }
    if (hasY && dy == nullptr) {
      for (uint32_t i = 0; i < n; ++i) ys.push_back(escapements->Y(i));
      dy = ys.data();
    }
    w.WriteNumber(position.x);
    w.WriteNumber(position.y);
    w.Call(PSToken("Q"));
    SelectFont(font, record, encoding, subFont);
    ShowRun(codes, n, dx, dy, bold);
    return;
  }
  for (auto& [subFont, pass] : Passes(text, escapements, position)) {
    w.WriteNumber(pass.x);
    w.WriteNumber(pass.y);
    w.Call(PSToken("Q"));
    SelectFont(font, record, encoding, subFont);
    // A pass's displacements hold those of the characters it skips: they
    // are not advances of its codes.
    w.WriteShow(pass.codes.data(), static_cast<uint32_t>(pass.codes.size()), hasX ? pass.dx.data() : nullptr,
                hasY ? pass.dy.data() : nullptr, bold);
  }
}

void GPostScript::ShowRun(const uint8_t* codes, uint32_t count, const int16_t* dx, const int16_t* dy,
                          int32_t bold) {
  if (dx != nullptr && dy == nullptr && count > 1 && ShowByWidths(codes, count, dx, bold)) return;
  writer_->WriteShow(codes, count, dx, dy, bold);
}

bool GPostScript::ShowByWidths(const uint8_t* codes, uint32_t count, const int16_t* dx, int32_t bold) {
  // Tables hang on the font selection the printer has; one per font and
  // size, as many as a job of many sizes needs, and no more.
  constexpr size_t kMostTables = 256;
  if (sent_.font.empty() || !FontState().textProceduresSent) return false;
  auto found = sent_.widthTables.find(sent_.font);
  const bool made = found != sent_.widthTables.end();
  if (!made && sent_.widthTables.size() >= kMostTables) return false;
  SentState::WidthTable table = made ? found->second : SentState::WidthTable{};
  if (!made) table.number = static_cast<int32_t>(sent_.widthTables.size());
  // Codes the table lacks, or holds with another advance (a kerned pair
  // seen first), get this run's advance, as long as the run gives each code
  // one advance and the changed entries cost less than the array. The last
  // character's advance moves nothing that is drawn.
  std::bitset<256> added;
  std::bitset<256> inRun;
  size_t changed = 0;
  for (uint32_t i = 0; i + 1 < count; ++i) {
    const uint8_t code = codes[i];
    if (inRun[code]) {
      if (table.advance[code] != dx[i]) return false;
      continue;
    }
    inRun.set(code);
    if (table.known[code]) {
      if (table.advance[code] == dx[i]) continue;
      ++changed;
    }
    table.known.set(code);
    table.advance[code] = dx[i];
    added.set(code);
  }
  constexpr size_t kEntryBytes = 8;
  constexpr size_t kArrayBytesPerCode = 3;
  if (changed * kEntryBytes > count * kArrayBytesPerCode) return false;
  GPSWriter& w = *writer_;
  if (sent_.currentWidthTable != table.number) {
    w.WriteNumber(table.number);
    w.Call(PSToken(made ? "XT" : "XN"));
    sent_.currentWidthTable = table.number;
  }
  if (added.any()) {
    constexpr size_t kPairsPerLine = 16;
    size_t written = 0;
    for (size_t code = 0; code < 256; ++code) {
      if (!added[code]) continue;
      if (written != 0 && written % kPairsPerLine == 0) w.Append("\r\n");
      w.WriteNumber(static_cast<int32_t>(code));
      w.WriteNumber(table.advance[code]);
      ++written;
    }
    w.WriteNumber(static_cast<int32_t>(written));
    w.Call(PSToken("XD"));
  }
  sent_.widthTables[sent_.font] = table;
  w.WriteShowByWidths(codes, count, bold);
  return true;
}

namespace {

// A decimal integer, as std::to_string writes it, at `at`; answers the end.
char* PutTextDecimal(char* at, int32_t value) {
  char digits[12];
  char* end = digits + sizeof digits;
  char* first = end;
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--first = '-';
  while (first != end) *at++ = *first++;
  return at;
}

char* PutText(char* at, std::string_view text) {
  for (char c : text) *at++ = c;
  return at;
}

// The codes as a string literal: parentheses and the backslash escaped,
// bytes outside printable ASCII as three octal digits (so a digit after one
// is never read as part of it), a backslash and line end (which the reader
// drops) before a line grows past kStringLine characters.
constexpr size_t kStringLine = 200;

size_t StringLength(const uint8_t* codes, uint32_t count) {
  size_t length = 2;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t c = codes[i];
    length += c == '(' || c == ')' || c == '\\' ? 2 : c < 0x20 || c > 0x7E ? 4 : 1;
  }
  return length + 3 * (length / kStringLine);
}

char* PutString(char* at, const uint8_t* codes, uint32_t count) {
  *at++ = '(';
  size_t onLine = 1;
  for (uint32_t i = 0; i < count; ++i) {
    if (onLine >= kStringLine) {
      at = PutText(at, "\\\r\n");
      onLine = 0;
    }
    const uint8_t c = codes[i];
    if (c == '(' || c == ')' || c == '\\') {
      *at++ = '\\';
      *at++ = static_cast<char>(c);
      onLine += 2;
    } else if (c < 0x20 || c > 0x7E) {
      *at++ = '\\';
      *at++ = static_cast<char>('0' + (c >> 6));
      *at++ = static_cast<char>('0' + ((c >> 3) & 7));
      *at++ = static_cast<char>('0' + (c & 7));
      onLine += 4;
    } else {
      *at++ = static_cast<char>(c);
      ++onLine;
    }
  }
  *at++ = ')';
  return at;
}

}  // namespace

int32_t GPSWriter::WriteShow(const uint8_t* codes, uint32_t count, const int16_t* x, const int16_t* y,
                             int32_t bold) {
  return WriteShowAs(codes, count, x, y, bold, "SH");
}

int32_t GPSWriter::WriteShowByWidths(const uint8_t* codes, uint32_t count, int32_t bold) {
  return WriteShowAs(codes, count, nullptr, nullptr, bold, "XW");
}

int32_t GPSWriter::WriteShowAs(const uint8_t* codes, uint32_t count, const int16_t* x, const int16_t* y,
                               int32_t bold, std::string_view plain) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Long runs are broken into lines (a conforming document has none over
  // 255 characters): the hex string every 39 codes, the displacements
  // every 16 numbers. Both readers skip the line ends.
  constexpr uint32_t kCodesPerLine = 39;
  constexpr uint32_t kNumbersPerLine = 16;
  const bool spaced = (x != nullptr || y != nullptr) && count > 1;
  const uint32_t numbers = spaced ? count * ((x != nullptr ? 1 : 0) + (y != nullptr ? 1 : 0)) : 0;
  const size_t hexLength = 2 + 2 * static_cast<size_t>(count) + 2 * (count / kCodesPerLine);
  const size_t stringLength = StringLength(codes, count);
  // The run's text is made in one buffer of its largest size: the codes, up
  // to six characters and a space a number, and the line ends.
  std::string text(32 + std::max(hexLength, stringLength) + 7 * size_t{numbers} + 2 * (numbers / kNumbersPerLine),
                   '\0');
  char* at = PutText(text.data(), "\r\n");
  if (stringLength <= hexLength) {
    at = PutString(at, codes, count);
  } else {
    *at++ = '<';
    for (uint32_t i = 0; i < count; ++i) {
      if (i != 0 && i % kCodesPerLine == 0) at = PutText(at, "\r\n");
      *at++ = kDigits[codes[i] >> 4];
      *at++ = kDigits[codes[i] & 0x0F];
    }
    *at++ = '>';
  }
  *at++ = ' ';
  if (spaced) {
    *at++ = '[';
    uint32_t written = 0;
    auto put = [&](int16_t value) {
      if (written != 0 && written % kNumbersPerLine == 0) at = PutText(at, "\r\n");
      at = PutTextDecimal(at, value);
      *at++ = ' ';
      ++written;
    };
    for (uint32_t i = 0; i < count; ++i) {
      if (x != nullptr) put(x[i]);
      if (y != nullptr) put(y[i]);
    }
    at = PutText(at, "] ");
    at = PutTextDecimal(at, bold);
    at = PutText(at, "  ");
    at = PutText(at, x != nullptr && y != nullptr ? "XYS\r\n" : x != nullptr ? "XS\r\n" : "YS\r\n");
  } else {
    *at++ = ' ';
    at = PutTextDecimal(at, bold);
    *at++ = ' ';
    at = PutText(at, plain);
    at = PutText(at, "\r\n");
  }
  return AppendBlock(text.data(), static_cast<uint32_t>(at - text.data()));
}
