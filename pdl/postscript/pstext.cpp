// Text of the PostScript generator: choosing the font record of a run,
// downloading what the printer lacks, selecting the PostScript font with a
// matrix of size, scales, shear and rotation, and showing the codes with
// the text procedures (SH, XS, YS, XYS) of the procset.
//
// A run's font is the record attached to the font, a record of the job's
// list that serves the font, or a new download record: a TrueType font as a
// Type 42 font, any other as a Type 3 bitmap font. 16-bit text of a bitmap
// font is shown through compact codes (GPSCharCodeMap) in sub-fonts of 256
// codes; 16-bit text of a Type 42 font keeps its codes, the high byte
// naming the sub-font. A run over several sub-fonts is shown in one pass per
// sub-font, each character placed where the whole run would put it.
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "fonts/font.h"
#include "fonts/textescapements.h"
#include "fonts/textgraphic.h"
#include "fonts/textstring.h"
#include "pdl/postscript/postscript.h"
#include "pdl/postscript/psfont.h"
#include "pdl/postscript/psfontdownload.h"
#include "pdl/postscript/psprocset.h"

namespace {

constexpr GReal kItalicShear = GReal(0.31623);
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
  if (!text.empty()) writer_->AppendBlock(text.data(), static_cast<uint32_t>(text.size()));
}

// ---- choosing the record ------------------------------------------------------------------

namespace {

GPSFontRef* MakeDownloadRecord(GPostScript& ps, GFont& font, int32_t encodingClass, int32_t textEncoding) {
  const bool bitmap = ps.IsForceBitmap() || (font.FontKind() & 2) == 0;
  auto* record = new GPSFontRef(&ps);
  record->SetName(Decimal(ps.GetFontNameCounter()) + (bitmap ? "BM" : "TT") + font.FaceName());
  ps.SetFontNameCounter(ps.GetFontNameCounter() + 1);
  record->Record()->SetKind(bitmap ? kPSType3Kind : kPSType42Kind);
  record->Record()->SetEncodingClass(static_cast<int16_t>(encodingClass));
  // The codes of a Type 42 font are looked up in the text's encoding.
  record->SetValueC(textEncoding);
  font.SetDownloadedFont(record->Clone());
  ps.ResidentFonts()->Add(font.Info(), font.Extra(), record->Clone());
  return record;
}

GPSFontRef* RecordFor(GPostScript& ps, GFont& font, int32_t textEncoding) {
  if (GDownloadedFontRef* attached = font.DownloadedFont(); attached != nullptr) {
    // A record of another generator, or of a job that is over, is not ours.
    auto* own = dynamic_cast<GPSFontRef*>(attached);
    if (own != nullptr && own->IsFresh() != 0 && own->Font()->Owner() == &ps) return own->Clone();
    delete font.DetachDownloadedFont();
  }
  if (GPSFontRef* listed = ps.ResidentFonts()->Find(font); listed != nullptr) return listed;
  const int32_t encodingClass = textEncoding == 1 || (textEncoding >= 16 && textEncoding <= 23) ? 2 : textEncoding;
  return MakeDownloadRecord(ps, font, encodingClass, textEncoding);
}

}  // namespace

// ---- drawing a run ------------------------------------------------------------------------

uint16_t GPostScript::DrawTextString(GTextStringGraphic& graphic) {
  GFont* font = graphic.Font();
  GTextString* text = graphic.Text();
  if (!GetDocumentFlag() || font == nullptr || text == nullptr || text->Length() == 0 ||
      (text->CharSize() != 1 && text->CharSize() != 2)) {
    return TakeWriteError();
  }
  GPSWriter& w = *writer_;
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
  GPSFontDownload download(*this);
  const int32_t kind = record->Record()->Kind();
  std::unique_ptr<GTextString> converted;
  if (kind == kPSType3Kind && text->Encoding() != record->Record()->EncodingClass()) {
    converted = std::make_unique<GTextString>(*text, record->Record()->EncodingClass(), CharCodes());
  }
  const GTextString& shown = converted != nullptr ? *converted : *text;
  if (kind == kPSType42Kind) {
    download.DownloadType42Glyphs(*font, *record, *text);
  } else {
    download.DownloadType3Glyphs(*font, *record, *text, shown);
  }
  ShowText(*font, kind, shown, graphic.Escapements(), graphic.Position());
  record->SetUseStamp(static_cast<uint32_t>(GetUseStampCounter()));
  SetUseStampCounter(GetUseStampCounter() + 1);
  return TakeWriteError();
}

uint16_t GPostScript::DownloadFace(GDownloadFace& command) {
  GFont* font = command.Font();
  if (!GetDocumentFlag() || font == nullptr) return TakeWriteError();
  std::unique_ptr<GPSFontRef> record(RecordFor(*this, *font, font->Charset()));
  GPSFontDownload download(*this);
  if (record->Record()->Kind() == kPSType42Kind) {
    download.DownloadType42(*font, *record, 0, true);
  } else {
    download.DownloadBitmapFace(*font, *record);
  }
  return TakeWriteError();
}

// ---- selection and show -------------------------------------------------------------------

void GPostScript::SelectFont(GFont& font, int32_t kind, int32_t subFont, const std::string& recordName) {
  GReal h = font.Height() > 0 ? GReal(font.Height()) : kSmallest;
  GReal sx = NonZero(font.FirstRatio());
  GReal sy = NonZero(font.SecondRatio());
  GAngle escapement;
  font.Escapement(escapement);
  GReal angle = escapement.Degrees();
  GReal shear = 0;
  if (font.Italic() == 0 && font.ExtraValue(0) != 0) shear = kItalicShear;
  if (kind == kPSType3Kind) sx = 1, sy = 1, shear = 0, angle = 0;
  GPSWriter& w = *writer_;
  char name[32];
  std::snprintf(name, sizeof name, "/F%03d%03d", PSFontNumber(recordName), subFont);
  w.Append("[ ");
  w.WriteReal(h * sx);
  w.WriteReal(0);
  w.WriteReal(h * sx * shear);
  w.WriteReal(-(h * sy));
  w.Append(" 0 0 ] ");
  w.WriteReal(-angle);
  w.Append(std::string(" ") + name + " DF ");
}

void GPostScript::ShowText(GFont& font, int32_t kind, const GTextString& text, const GTextEscapements* escapements,
                           GPoint position) {
  if (text.Length() == 0) return;
  int32_t bold = 0;
  const uint16_t requested = font.ExtraWord();
  if (font.Weight() < requested && requested >= 600 && (kind == kPSType1Kind || kind == kPSType42Kind)) {
    bold = static_cast<int32_t>(std::floor(font.Height() * kPseudoBold));
  }
  GPSWriter& w = *writer_;
  w.Append("BRUSH_TYPE psisfill pop\r\n");
  GDownloadedFontRef* attached = font.DownloadedFont();
  const std::string recordName = attached != nullptr ? attached->Name() : std::string();
  const bool hasX = escapements != nullptr && escapements->HasX();
  const bool hasY = escapements != nullptr && escapements->HasY();
  if (text.CharSize() == 1) {
    std::vector<uint8_t> codes;
    std::vector<int16_t> dx;
    std::vector<int16_t> dy;
    for (uint32_t i = 0; i < text.Length(); ++i) {
      codes.push_back(static_cast<uint8_t>(text.CharAt(i)));
      dx.push_back(hasX ? escapements->X(i) : 0);
      dy.push_back(hasY ? escapements->Y(i) : 0);
    }
    w.WriteNumber(position.x);
    w.WriteNumber(position.y);
    w.Call(PSToken("Q"));
    SelectFont(font, kind, 0, recordName);
    PSWriteShow(w, codes.data(), static_cast<uint32_t>(codes.size()), hasX ? dx.data() : nullptr,
                hasY ? dy.data() : nullptr, bold);
    return;
  }
  for (auto& [subFont, pass] : Passes(text, escapements, position)) {
    w.WriteNumber(pass.x);
    w.WriteNumber(pass.y);
    w.Call(PSToken("Q"));
    SelectFont(font, kind, subFont, recordName);
    PSWriteShow(w, pass.codes.data(), static_cast<uint32_t>(pass.codes.size()), hasX ? pass.dx.data() : nullptr,
                hasY ? pass.dy.data() : nullptr, bold);
  }
}

int32_t PSWriteShow(GPSWriter& w, const uint8_t* codes, uint32_t count, const int16_t* x, const int16_t* y,
                    int32_t bold) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "\r\n<";
  for (uint32_t i = 0; i < count; ++i) {
    text += kDigits[codes[i] >> 4];
    text += kDigits[codes[i] & 0x0F];
  }
  text += "> ";
  if ((x != nullptr || y != nullptr) && count > 1) {
    text += "[";
    for (uint32_t i = 0; i < count; ++i) {
      if (x != nullptr) text += Decimal(x[i]) + " ";
      if (y != nullptr) text += Decimal(y[i]) + " ";
    }
    text += "] " + Decimal(bold) + "  ";
    text += x != nullptr && y != nullptr ? "XYS\r\n" : x != nullptr ? "XS\r\n" : "YS\r\n";
  } else {
    text += " " + Decimal(bold) + " SH\r\n";
  }
  return w.AppendBlock(text.data(), static_cast<uint32_t>(text.size()));
}
