// The device's text calls: one engine text call becomes one text graphic
// (opaque rectangle, the text string, underline and strike-out bars), and the
// two font escapes name or send a face.
//
// Each engine font carries a record (its consumer pointer) with one entry per
// text mode: modes 0..15 use a printer font for the charset slot of that
// number, 16 downloads the font, 17 substitutes a printer font found for 16,
// 18 is glyph-index text. The generator is asked about a printer font once
// per font and slot; the framework font made for a (font, mode) pair stays in
// the device's font list, so later calls find it again. Whether a font goes
// out as TrueType outlines or as bitmap glyphs follows the printer's text
// capabilities: what the printer cannot turn, slant or embolden is sent as
// the engine's glyph bitmaps.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "core/capabilities.h"
#include "core/colour.h"
#include "core/configuration.h"
#include "core/devicefont.h"
#include "core/osfactry.h"
#include "fonts/fontinfo.h"
#include "fonts/textgraphic.h"
#include "pipeline/clip.h"
#include "pipeline/brush.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/kernelgraphics.h"
#include "pipeline/paint.h"
#include "pipeline/pdl.h"
#include "pipeline/pen.h"
#include "pipeline/shapegraphic.h"
#include "platform/engine/engprinter.h"
#include "platform/engine/engtext.h"
#include "settings/valueattribute.h"
#include "winnt/devicetext.h"
#include "winnt/drawstate.h"
#include "winnt/graphicsdevicent.h"
#include "winnt/kernelfontnt.h"
#include "winnt/ttffilent.h"

namespace {

// BuildTextString refuses a longer string, because the glyph count is handed to the text graphic
// as a 16-bit number.
constexpr uint32_t kMaxGlyphs = 0xFFFF;
// The engine's list of extra rectangles carries no count and ends at an all-zero rectangle. This
// cap bounds the walk in TextOut when no such rectangle turns up.
constexpr uint32_t kMaxExtraRectangles = 256;
// BuildTextGraphicState also uses this value as a marker: a state built with it keeps its brush
// colour when text is forced to black.
constexpr uint16_t kOpaqueRop = 0xF0;
constexpr uint16_t kBarRop = 0xFC;
constexpr uint8_t kSymbolCharset = 2;
// With this charset SelectTextMode skips the slot search, so the slot stays at the download mode.
constexpr uint8_t kUnknownCharset = 255;
constexpr int32_t kSymbolEncoding = 3;
constexpr int32_t kUnicodeEncoding = 16;
constexpr int32_t kGlyphEncoding = 1;
constexpr uint32_t kErrorInvalidParameter = 87;
// Answer flags of the generator's printer-font match.
constexpr uint32_t kPrinterFontAvailable = 0x08;
constexpr uint32_t kPrinterFontScalable = 0x40;
constexpr uint32_t kPrinterFontGlyphs = 0x80;
// The font kind a font object carries (in its extra values): downloaded,
// printer font, glyph handles as codes.
constexpr int32_t kKindDownload = 1;
constexpr int32_t kKindPrinter = 2;
// The kind is a set of bits, so this one is added to either of the others: a printer font
// addressed by glyph handles has kind 2 | 4 = 6. Code that tests for equality with kKindPrinter
// therefore excludes that case.
constexpr int32_t kKindGlyphs = 4;
// The extra value that carries the kind.
constexpr int32_t kKindValue = 2;
// Printer-font flags the generators read from extra value 1.
constexpr int32_t kForbidPrinterFont = 1;
constexpr int32_t kUsePrinterFont = 2;
// Capability nodes of the device configuration.
constexpr int32_t kTextCapabilityNode = 112;
constexpr int32_t kOutlineCaps = 127;
constexpr int32_t kBitmapCaps = 128;
constexpr int32_t kGlyphIndexNode = 136;
constexpr uint32_t kPageScaledFlag = 0x10000;
// The largest em, in pixels, printed as glyph bitmaps. A bitmap glyph's
// bytes and its emboldening grow with the square of the em: above this the
// engine draws the text (or the face escape is refused), so no call costs
// more than a few megabytes.
constexpr int32_t kMaxBitmapEm = 2048;

// The operating system's major version, asked once per process.
std::atomic<uint16_t> gOsMajor{0};

// Zero means "not asked yet", so a reported zero is replaced by 5 before it is stored. The major
// version is the upper half of the version word: 0x00050001 gives 5. Two threads arriving together
// may both ask, and both store what they found.
uint16_t OsMajor() {
  uint16_t major = gOsMajor.load();
  if (major == 0) {
    GOSFactory* factory = GetOSFactory();
    major = factory != nullptr ? static_cast<uint16_t>(factory->GetOSVersion().version >> 16) : 5;
    if (major == 0) major = 5;
    gOsMajor = major;
  }
  return major;
}

// The key is made signed here and TextFont casts it back to unsigned, which restores the same
// bits. PrepareFaceFont calls FontKeyOf directly, so both routes reach the same list entries.
int32_t FontKeyOfEngine(FONTOBJ* font) { return static_cast<int32_t>(FontKeyOf(font->iUniq)); }

// The defaults stand when the configuration has no text node: the printer is then taken to turn,
// mirror, slant and embolden by itself, and only pageScale is changed.
struct TextCaps {
  bool rotation = true;
  bool mirroring = true;
  bool italic = true;
  bool bold = true;
  bool glyphCodes = false;   // bit 22
  bool outlines = false;     // bit 21 of the bitmap set
  bool pageScale = false;    // not all of 7, 8, 9, or 23
  bool glyphIndexNone = false;  // node 136 holds 0
};

// A missing capability set reads as all bits clear, and a TestBit result other than 1 also counts
// as clear.
bool Bit(GCapabilities* caps, uint32_t bit) { return caps != nullptr && caps->TestBit(bit) == 1; }

TextCaps ReadTextCaps(MPersistentComponent* configuration) {
  TextCaps caps;
  MPersistentComponent* node = configuration != nullptr ? configuration->FindById(kTextCapabilityNode) : nullptr;
  if (node == nullptr) {
    caps.pageScale = true;
    return caps;
  }
  // Once the text node exists, a missing set under it no longer leaves the optimistic defaults:
  // rotation, mirroring, italic and bold all become false, and CreateFont then turns to bitmaps
  // for such fonts.
  auto* outline = dynamic_cast<GCapabilities*>(node->FindById(kOutlineCaps));
  auto* bitmap = dynamic_cast<GCapabilities*>(node->FindById(kBitmapCaps));
  caps.rotation = Bit(outline, 19);
  caps.mirroring = Bit(outline, 20);
  caps.italic = Bit(outline, 11);
  caps.bold = Bit(outline, 10);
  caps.glyphCodes = Bit(outline, 22);
  caps.outlines = Bit(bitmap, 21);
  // With bits 7, 8 and 9 set and 23 clear this is false. With only 7 and 8 set, or with 23 set as
  // well, it is true.
  caps.pageScale = !(Bit(bitmap, 7) && Bit(bitmap, 8) && Bit(bitmap, 9)) || Bit(bitmap, 23);
  auto* glyphIndex = dynamic_cast<GValueAttribute*>(node->FindById(kGlyphIndexNode));
  caps.glyphIndexNone = glyphIndex != nullptr && glyphIndex->GetValue() == 0;
  return caps;
}

std::string FaceNameBytes(const std::u16string& name) {
  if (name.empty()) return {};
  // The buffer allows four bytes for each UTF-16 unit plus four spare, while the input length is
  // passed in bytes. A five-unit name gives a 24-byte buffer and an input length of 10.
  std::string bytes(name.size() * 4 + 4, '\0');
  const int32_t n = EngWideCharToMultiByte(EngGetCurrentCodePage(), name.data(),
                                           static_cast<int32_t>(name.size() * 2), bytes.data(),
                                           static_cast<int32_t>(bytes.size()));
  // A failed conversion to the current code page falls back to UTF-8, so the family name is not
  // lost.
  if (n <= 0) return EngUtf16ToUtf8(name.data(), name.size());
  bytes.resize(static_cast<size_t>(n));
  return bytes;
}

uint16_t GlyphCountOf(FONTOBJ* font) {
  GFontRecordNT* record = GFontRecordNT::Of(font);
  if (record == nullptr) return 0;
  const GTTFileViewNT view = record->View();
  uint32_t offset = 0;
  // The glyph count is the two bytes at offset 4 of the maxp table, so the table must hold at
  // least six bytes. A missing record, a short table or a failed read gives 0.
  if (view.FindTable(MakeTag("maxp"), offset) < 6) return 0;
  uint16_t count = 0;
  return view.File().U16(offset + 4, count) ? count : 0;
}

GPoint PixelOf(const POINTL& p) { return GPoint{ClampedPixel(p.x), ClampedPixel(p.y)}; }

}  // namespace

// ---- font list entries -------------------------------------------------------------------

GDeviceFontNT::GDeviceFontNT(GFont* font) : font_(font) { AddReference(font_); }

// Gives back the reference taken in the constructor, which is what keeps the font alive for as
// long as this list entry exists.
GDeviceFontNT::~GDeviceFontNT() { ReleaseReference(font_); }

void GDeviceFontNT::SetEngineFont(const void* engineFont) {
  if (font_ != nullptr) font_->SetEngineFont(const_cast<void*>(engineFont));
}

GDeviceTextFontsNT& GGraphicsDeviceNT::TextFonts() {
  if (textFonts_ == nullptr) textFonts_ = std::make_shared<GDeviceTextFontsNT>();
  return *textFonts_;
}

// ---- the text call -----------------------------------------------------------------------

int32_t GGraphicsDeviceNT::ClassifyFont(FONTOBJ* font) {
  if (font == nullptr) return -1;
  // The TrueType test comes first and also needs a nonzero iTTUniq. A TrueType font without one
  // gets its second chance at the raster test, and otherwise is left to the engine with -1.
  if ((font->flFontType & FO_TYPE_TRUETYPE) != 0 && font->iTTUniq != 0) return 1;
  if ((font->flFontType & FO_TYPE_RASTER) != 0) return 0;
  return -1;
}

int32_t GGraphicsDeviceNT::TextOut(STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque,
                                   BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL*, uint32_t mix) {
  // A call out of order reports its error yet returns 1, so the engine takes the text as handled.
  // Further down, 0 means the text was not drawn here, and -1 that the device itself failed.
  if (uint16_t code = CheckCallOrder(kCallDrawing); code != 0) {
    SetLastErrorFromCode(code);
    return 1;
  }
  OsMajor();
  if (string == nullptr || string->cGlyphs == 0) return 1;  // nothing to draw
  const int32_t fontClass = ClassifyFont(font);
  if (fontClass < 0) return 0;  // the engine draws what is neither TrueType nor raster
  GFontRecordNT* record = GFontRecordNT::Of(font);
  if (record == nullptr) {
    EngSetLastError(kErrorNotEnoughMemory);
    return 0;
  }
  // This covers TrueType only. Raster fonts arrive in CreateFont with class 0, which leads to
  // bitmaps without this flag.
  const bool bitmap = fontClass == 1 && IsTrueTypeAsBitmap();
  // This has to run before TextFont and BuildTextString. It fills the mode entries that CreateFont
  // reads, and it may set the glyph-index flag on the string, which decides how the codes are
  // gathered.
  const int32_t mode = SelectTextMode(string, font, *record, fontClass);
  // CreateFont only ever sets this flag, so it is cleared for each call. Otherwise a later
  // allocation failure would be reported as "not supported" because of an earlier oversized font.
  fontTooLarge_ = false;
  GFont* textFont = TextFont(font, *record, mode, fontClass, bitmap);
  if (textFont == nullptr) {
    EngSetLastError(fontTooLarge_ ? kErrorNotSupported : kErrorNotEnoughMemory);
    return 0;
  }
  // Everything below is owned here until handed on: memory running out part
  // way frees what was built.
  GOwned<GFont> fontHold(textFont);  // a font no list keeps goes with a failed string
  GOwned<GGraphic> text(BuildTextString(string, font, textFont));
  if (text == nullptr) return 0;
  // The text graphic has been built with the font by now, so the guard must let go of it. Before
  // this point an early return still had to dispose of a font that no list holds.
  fontHold.release();
  auto* pdl = dynamic_cast<GPDL*>(GetPdlGenerator());
  // The high byte comes from level 9 and the low byte from the low four bits of the mix, so a mix
  // of 0x0D0D looks up level 13 and its background half is ignored. Without a generator the value
  // is 0xAACC.
  const uint16_t rop = pdl != nullptr
                           ? static_cast<uint16_t>((pdl->LevelValue(9) & 0xFF) << 8 | (pdl->LevelValue(mix & 0xF) & 0xFF))
                           : static_cast<uint16_t>(0xAA00 | 0xCC);
  GOwned<GTextGraphic> group(new GTextGraphic(nullptr, 0));
  GOwned<GGraphicBundle> textState(BuildTextGraphicState(clip, foreground, rop));
  GOwned<GGraphicBundle> opaqueState(opaque != nullptr ? BuildTextGraphicState(clip, opaqueBrush, kOpaqueRop)
                                                       : nullptr);
  // A failed state does not return at once. The text is still moved into the group, and the check
  // after the loop then drops the group with all it holds.
  bool ok = textState != nullptr && (opaque == nullptr || opaqueState != nullptr);
  if (opaqueState != nullptr) {
    // The new-expression allocates before it takes the state.
    group->Insert(new GRectangleGraphic(OrderedRect(opaque->left, opaque->top, opaque->right, opaque->bottom),
                                        opaqueState.release(), 0));
  }
  if (textState != nullptr) text->SetAttributes(textState.release());
  group->Insert(text.release());
  // The bars go in after the text, as the opaque rectangle goes in before it. Each bar gets a
  // state of its own because the rectangle graphic takes over the bundle it is given.
  for (uint32_t i = 0; ok && extra != nullptr && i < kMaxExtraRectangles; ++i) {
    const RECTL& bar = extra[i];
    if (bar.left == 0 && bar.top == 0 && bar.right == 0 && bar.bottom == 0) break;
    GOwned<GGraphicBundle> state(BuildTextGraphicState(clip, foreground, kBarRop));
    if (state == nullptr) {
      ok = false;
      break;
    }
    group->Insert(new GRectangleGraphic(OrderedRect(bar.left, bar.top, bar.right, bar.bottom), state.release(), 0));
  }
  if (!ok) return 0;
  // Ownership of the group passes to Submit before its result is known, so nothing here may touch
  // the group afterwards. A failure also moves the device into its failed state.
  if (uint16_t code = Submit(group.release()); code != 0) {
    SetLastErrorFromCode(code);
    SetState(kDeviceFailed);
    return -1;
  }
  return 1;
}

GGraphicBundle* GGraphicsDeviceNT::BuildTextGraphicState(CLIPOBJ* clip, BRUSHOBJ* brush, uint16_t rop) {
  // A null result means that building the clip failed, not that the text is unclipped, so the
  // whole call fails with it.
  GOwned<GClip> clipAttribute(BuildClipNT(clip, SupportsComplexClip()));
  if (clipAttribute == nullptr) {
    EngSetLastError(kErrorOutOfMemory);
    return nullptr;
  }
  GOwned<GGraphicBundle> bundle(new GGraphicBundle);
  bundle->SetClip(clipAttribute.release());
  GOwned<GPaint> paint(brush != nullptr ? BrushPaintNT(brush) : nullptr);
  // Only an existing paint is replaced: a missing brush still ends as no brush. The underline and
  // strike-out bars use another raster operation than the opaque rectangle, so they turn black
  // with the text while the background keeps its colour.
  if (paint != nullptr && rop != kOpaqueRop && IsTextAsBlack()) paint.reset(new GColorPaint(new GRGBColor(0, 0, 0)));
  if (paint != nullptr) bundle->SetBrush(new GBrush(paint.release(), 0));
  else bundle->SetBrush(new GNoBrush(0));
  bundle->SetPen(new GNoPen(0));
  bundle->SetRasterOperation(new GRasterOperation(rop, GRasterOperation::kQuaternary, 0));
  return bundle.release();
}

// ---- text modes --------------------------------------------------------------------------

int32_t GGraphicsDeviceNT::SelectTextMode(STROBJ* string, FONTOBJ* font, GFontRecordNT& record, int32_t fontClass) {
  const IFIMETRICS* metrics = FONTOBJ_pifi(font);
  uint8_t charset = kUnknownCharset;
  bool doubleByte = false;
  if (metrics != nullptr && metrics->jWinCharSet == kSymbolCharset) {
    charset = kSymbolCharset;
  } else {
    uint32_t codePage = STROBJ_dwGetCodePage(string);
    // When the string names no code page, a TrueType face can still supply one through its name
    // table. A raster font has no such table and goes on with 0.
    if (codePage == 0 && fontClass == 1) {
      const GTTFileViewNT view = record.View();
      codePage = textnt::CodePageFromNameTable(view.File(), view.FontOffset());
    }
    // These are the Japanese, simplified Chinese, Korean and traditional Chinese code pages.
    // Strings in them stay with the charset slot below even where no printer font covers them.
    doubleByte = codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
    charset = textnt::CharsetOfCodePage(codePage);
  }
  int32_t slot = kTextModeDownload;
  if (charset != kUnknownCharset && metrics != nullptr) {
    // The first match wins. If the wanted charset is 204 and the font's list starts 0, 238, 204,
    // the slot is 2. A charset the font doesn't list leaves the slot at the download mode, and no
    // printer font is looked for.
    for (int32_t i = 0; i < 16; ++i) {
      if (metrics->charSets[i] == charset) {
        slot = i;
        break;
      }
    }
  }
  // Glyph-index text leaves before any printer font is asked about, because its codes are glyph
  // numbers and not characters.
  if ((string->flAccel & SO_GLYPHINDEX_TEXT) != 0) return kTextModeGlyphIndex;

  bool printer = false;
  if ((string->flAccel & SO_DO_NOT_SUBSTITUTE_DEVICE_FONT) == 0 && slot < kTextModeDownload) {
    const bool asks = fontClass == 1 || (metrics != nullptr && (metrics->flInfo & 0x80040000u) == 0x80040000u);
    // The first question for a slot also settles the download mode, asked with the same slot. If
    // that second answer offers a printer font, the record is marked for substitution, except for
    // a symbol face, and the mark stays for later strings.
    if (asks && record.modes[slot].evaluated == 0) {
      EvaluateMode(font, record, slot, slot, fontClass);
      if (record.modes[kTextModeDownload].evaluated == 0) {
        EvaluateMode(font, record, kTextModeDownload, slot, fontClass);
        if (record.modes[kTextModeDownload].printerFont != 0 && charset != kSymbolCharset) record.substitution = true;
      }
    }
    printer = record.modes[slot].printerFont != 0;
  }
  const uint16_t os = OsMajor();
  if (!printer) {
    if (slot < kTextModeDownload && (doubleByte || (os < 5 && charset == kSymbolCharset))) return slot;
    if (os < 5 || charset != kSymbolCharset) return kTextModeDownload;
    // The flag is set on the engine's own string object because BuildTextString reads it there.
    // Without it the glyph-index font would be given character codes.
    string->flAccel |= SO_GLYPHINDEX_TEXT;
    return kTextModeGlyphIndex;
  }
  std::vector<uint16_t> codes;
  if (string->pwszOrg != nullptr) codes.assign(string->pwszOrg, string->pwszOrg + string->cGlyphs);
  const bool covered = textnt::StringCovered(record.coverage, codes.data(), static_cast<uint32_t>(codes.size()));
  if (record.substitution && covered) {
    // CreateFont looks up its answer flags by mode, so the substitute mode needs a copy of the
    // entry that was found under the download mode.
    record.modes[kTextModeSubstitute] = record.modes[kTextModeDownload];
    record.modes[kTextModeSubstitute].evaluated = 1;
    return kTextModeSubstitute;
  }
  if (!record.substitution && covered) return slot;
  // The printer font lacks some character of this string. Double-byte text keeps its slot mode,
  // other text falls back to a download. The choice is made per string, so one engine font can use
  // several modes.
  return doubleByte ? slot : kTextModeDownload;
}

void GGraphicsDeviceNT::EvaluateMode(FONTOBJ* font, GFontRecordNT& record, int32_t mode, int32_t slot,
                                     int32_t fontClass) {
  GTextModeEntryNT& entry = record.modes[mode];
  // Marked before the question is asked, so that an answer of 0, which is also what a missing
  // generator gives, counts as an answer and isn't sought again for every string.
  entry.evaluated = 1;
  const GFontInfo info = FillFontInfo(font, mode, slot, fontClass);
  std::string coverage;
  const uint16_t answer = MatchDeviceFont(info, font, nullptr, &coverage);
  entry.printerFont = (answer & kPrinterFontAvailable) != 0 ? 1 : 0;
  entry.flags = answer;
  // Only a charset slot stores its coverage. The question for the download mode that follows must
  // not replace it, since SelectTextMode tests the string against it.
  if (entry.printerFont != 0 && mode < kTextModeDownload) record.coverage = textnt::CoverageFromAnswer(coverage);
}

uint16_t GGraphicsDeviceNT::MatchDeviceFont(const GFontInfo& info, FONTOBJ* font, std::string* name,
                                            std::string* coverage) {
  auto* pdl = dynamic_cast<GPDL*>(GetPdlGenerator());
  if (pdl == nullptr) return 0;
  int32_t italic = info.italic;
  int32_t weight = info.weight;
  // Simulated bold adds 300 only to weights up to 400: 400 is asked for as 700, while a face
  // already at 700 stays there. The caller's info is left as it was, the changes go into the copy.
  if ((font->flFontType & FO_SIM_BOLD) != 0 && weight <= 400) weight += 300;
  if ((font->flFontType & FO_SIM_ITALIC) != 0) italic = 1;
  GFontInfo asked = info;
  asked.italic = italic;
  asked.weight = static_cast<uint16_t>(weight);
  const std::string* data = nullptr;
  const GDeviceFontDescription* description = nullptr;
  const uint16_t answer = pdl->MatchDeviceFont(asked, 0, 1, &data, italic, weight, &description);
  if (coverage != nullptr && data != nullptr) *coverage = *data;
  // The name is filled only when the answer says a printer font is available. Otherwise the
  // caller's string is untouched, which is why PrepareFaceFont empties it first.
  if (name != nullptr && description != nullptr && (answer & kPrinterFontAvailable) != 0)
    *name = description->GetDeviceFontName();
  return answer;
}

// ---- font description --------------------------------------------------------------------

GFontInfo GGraphicsDeviceNT::FillFontInfo(FONTOBJ* font, int32_t mode, int32_t slot, int32_t fontClass) {
  GFontInfo info;
  const IFIMETRICS* m = FONTOBJ_pifi(font);
  XFORMOBJ* xform = FONTOBJ_pxoGetXform(font);
  // Without metrics the result is a default description, so callers that need real values must
  // check the metrics themselves, as CreateFont does.
  if (m == nullptr) return info;
  info.verticalResolution = static_cast<int16_t>(font->sizLogResPpi.cy);
  info.horizontalResolution = static_cast<int16_t>(font->sizLogResPpi.cx);
  info.unitsPerEm = static_cast<int16_t>(m->fwdUnitsPerEm);
  const int32_t units = m->fwdUnitsPerEm;
  // The em is the length of the upright vector (0, units) after the font's transform, so rotation
  // doesn't change it. A 12-point font at 600 dots per inch gives 100 pixels.
  const int32_t em = textnt::TransformedLength(xform, 0, units);
  info.height = ClampedPixel(em);
  info.ascent = ClampedPixel(textnt::TransformedLength(xform, 0, m->fwdWinAscender));
  // The leading is the part of the cell beyond the em. An ascender of 1854 and a descender of 434
  // on 2048 units leave 240 units, which is about 12 pixels for an em of 100.
  info.internalLeading =
      ClampedPixel(textnt::TransformedLength(xform, 0, m->fwdWinAscender + m->fwdWinDescender - units));
  const int32_t gap = std::max(0, m->fwdMacAscender + m->fwdMacLineGap - m->fwdWinAscender - m->fwdWinDescender -
                                      m->fwdMacDescender);
  // The gap is scaled to pixels and rounded up: 67 units of 2048 at an em of 100 give (6700 +
  // 2047) / 2048 = 4. The 64-bit product keeps large ems from overflowing, and a zero unit count
  // gives 0.
  info.externalLeading = units > 0 ? ClampedPixel((int64_t{gap} * em + units - 1) / units) : 0;
  info.italic = (m->fsSelection & 0x01) != 0 ? 1 : 0;
  info.underline = (m->fsSelection & 0x02) != 0 ? 1 : 0;
  info.strikeOut = (m->fsSelection & 0x10) != 0 ? 1 : 0;
  info.weight = m->usWinWeight;
  info.fixedPitch = (m->jWinPitchAndFamily & 0x0F) == 1 ? 1 : 0;
  info.family = textnt::PitchFamily(m->jWinPitchAndFamily);
  info.averageWidth = ClampedPixel(textnt::TransformedLength(xform, m->fwdAveCharWidth, 0));
  info.maximumWidth = ClampedPixel(textnt::TransformedLength(xform, m->fwdMaxCharInc, 0));
  info.firstChar = m->wcFirstChar;
  info.lastChar = m->wcLastChar;
  info.defaultChar = 0x20;
  info.breakChar = 0x20;
  info.firstRatio = GReal(fontClass == 1 ? textnt::FontAspect(xform) : 1.0);
  info.secondRatio = GReal(1);
  info.SetFamilyName(FaceNameBytes(m->familyName));

  const bool symbol = m->jWinCharSet == kSymbolCharset;
  // The encoding follows the mode: a slot mode uses the charset of its slot, a download or a
  // substitute uses Unicode, and the rest use glyph numbers. Symbol faces keep their own encoding
  // in slot modes, and for downloads only below major version 5.
  if (mode < kTextModeDownload) {
    info.charset = symbol ? kSymbolEncoding
                          : textnt::InternalCharset(m->charSets[std::clamp(slot, 0, 15)], m->faceName);
  } else if (mode == kTextModeDownload) {
    info.charset = symbol && OsMajor() < 5 ? kSymbolEncoding : kUnicodeEncoding;
  } else if (mode == kTextModeSubstitute) {
    info.charset = kUnicodeEncoding;
  } else {
    info.charset = kGlyphEncoding;
  }
  if (mode == kTextModeGlyphIndex && fontClass == 1) {
    const uint16_t glyphs = GlyphCountOf(font);
    info.firstChar = 0;
    info.lastChar = glyphs == 1 ? 0xFFFE : static_cast<uint16_t>(glyphs - 1);
  }
  return info;
}

// ---- font objects ------------------------------------------------------------------------

GFont* GGraphicsDeviceNT::TextFont(FONTOBJ* font, GFontRecordNT& record, int32_t mode, int32_t fontClass,
                                   bool bitmap) {
  GFont* made = nullptr;
  // The engine gives iUniq 0 to fonts that must not be cached. Such a font is made afresh for each
  // call, and the guard in TextOut frees it if the string fails.
  if (font->iUniq == 0) {
    made = CreateFont(font, record, mode, fontClass, bitmap);
  } else {
    GFontListNT& list = TextFonts().List();
    const uint32_t key = static_cast<uint32_t>(FontKeyOfEngine(font));
    auto found = std::dynamic_pointer_cast<GDeviceFontNT>(list.Get(key, mode));
    if (found == nullptr) {
      GFont* fresh = CreateFont(font, record, mode, fontClass, bitmap);
      if (fresh == nullptr) return nullptr;
      std::shared_ptr<GDeviceFontNT> entry;
      try {
        entry = std::make_shared<GDeviceFontNT>(fresh);
      } catch (const std::bad_alloc&) {
        DeleteIfUnreferenced(fresh);  // nothing holds it yet
        throw;
      }
      list.Add(key, std::move(entry), mode);
      found = std::dynamic_pointer_cast<GDeviceFontNT>(list.Get(key, mode));
    }
    made = found != nullptr ? found->Font() : nullptr;
  }
  // The list outlives a single call, but the engine's font object is only good for the current
  // one. A font found in the list must be pointed at the present object before its glyphs are
  // used.
  if (made != nullptr) made->SetEngineFont(font);
  return made;
}

GFont* GGraphicsDeviceNT::CreateFont(FONTOBJ* font, GFontRecordNT& record, int32_t mode, int32_t fontClass,
                                     bool bitmap) {
  const IFIMETRICS* metrics = FONTOBJ_pifi(font);
  if (metrics == nullptr) return nullptr;
  const bool trueType = fontClass == 1;
  const GTextModeEntryNT& entry = record.modes[std::clamp(mode, 0, kTextModeCount - 1)];
  bool printer = mode < kTextModeDownload ? entry.printerFont != 0
                                          : mode == kTextModeSubstitute || mode == kTextModeKindOnly;
  const uint32_t answer = entry.flags;
  GFontInfo info = FillFontInfo(font, mode, mode, fontClass);

  const bool simItalic = (font->flFontType & FO_SIM_ITALIC) != 0;
  const bool simBold = (font->flFontType & FO_SIM_BOLD) != 0;
  const int32_t italic = simItalic ? 1 : info.italic;
  // Unlike the question to the generator, this adds 300 to every weight and stops at 1000: 400
  // becomes 700, and 800 becomes 1000.
  const uint16_t weight = simBold ? static_cast<uint16_t>(std::min(1000, info.weight + 300)) : info.weight;
  const textnt::FontTurn turn = textnt::FontRotation(FONTOBJ_pxoGetXform(font));
  const bool rotated = turn.degrees != 0;
  const bool mirrored = turn.mirrorX || turn.mirrorY;
  // Mirroring is carried by the sign of the two ratios, while the turn itself goes into the
  // escapement.
  if (turn.mirrorX) info.firstRatio = -info.firstRatio;
  if (turn.mirrorY) info.secondRatio = -info.secondRatio;

  const TextCaps caps = ReadTextCaps(GetDeviceConfiguration());
  GFontExtra extra;
  if (caps.pageScale) extra.flags |= kPageScaledFlag;

  int32_t kind = mode == kTextModeSubstitute ? kKindPrinter : kKindDownload;
  if (printer) kind = kKindPrinter;
  if ((answer & kPrinterFontGlyphs) != 0 || ((kind & kKindPrinter) == 0 && caps.glyphCodes)) kind |= kKindGlyphs;

  // From here on the tests only ever switch to bitmaps, never back, so their order doesn't matter.
  // The one thing that overrules them is a scalable printer font, further down.
  if (!caps.mirroring && mirrored) bitmap = true;
  if (mode == kTextModeGlyphIndex && trueType && !printer && GlyphCountOf(font) > 255 && caps.glyphIndexNone)
    bitmap = true;
  if (!printer && ((rotated && !caps.rotation) || (simItalic && !caps.italic) || (simBold && !caps.bold) ||
                   (kind & kKindGlyphs) != 0))
    bitmap = true;
  // Even where the printer claims rotation, slant and weight separately, a turned font with a
  // simulated style is sent as bitmaps unless the outline capability is present.
  if (!printer && !caps.outlines && rotated && (simBold || simItalic)) bitmap = true;
  if (info.vertical != 0) bitmap = true;
  const bool symbol = metrics->jWinCharSet == kSymbolCharset;
  if (caps.outlines && !printer) {
    // Small sizes print better from the engine's hinted bitmaps.
    const int32_t limit = info.verticalResolution * 10 / 72;
    // The limit is ten points in pixels: at 600 dots per inch 600 * 10 / 72 = 83, so an em of 83
    // pixels goes out as bitmaps and one of 84 as outlines. Symbol faces take bitmaps at any size.
    if (info.height <= limit || symbol) bitmap = true;
  } else if (OsMajor() == 4 && symbol) {
    const uint32_t acp = EngGetCurrentCodePage();
    if (acp == 1255 || acp == 1256) bitmap = true;
  }

  extra.escapement = GAngle(GReal(turn.degrees));
  extra.orientation = extra.escapement;
  extra.word = weight;
  extra.values[0] = italic;
  extra.values[kKindValue] = kind;
  // A face drawn slanted (its caret leans) needs no slant from the printer.
  if (metrics->ptlCaret.x != 0 && metrics->ptlCaret.y != 0) extra.outlineForm = GFontExtra::kSlantedOutlines;

  // A scalable printer font wins over every reason for bitmaps above. A printer font that isn't
  // scalable gives way to them, and so does any raster font.
  const bool bitmapFont = (bitmap || fontClass == 0) && !(printer && (answer & kPrinterFontScalable) != 0);
  if (bitmapFont && info.height > kMaxBitmapEm) {
    fontTooLarge_ = true;
    return nullptr;
  }
  if (bitmapFont) {
    // TrueType bitmaps drop the glyph-handle bit, so BuildTextString may use the string's
    // characters again. The kind was already stored in the extra values above and therefore has to
    // be written a second time.
    if (trueType) kind &= ~kKindGlyphs;
    extra.values[1] = kForbidPrinterFont;
    extra.values[kKindValue] = kind;
    // The glyph manager emboldens what the face lacks; the engine slants.
    info.weight = weight;
    info.italic = italic;
    return new (std::nothrow) GBitmapFont(font, info, extra, this);
  }
  extra.values[1] = (kind & kKindPrinter) != 0 ? kUsePrinterFont : kForbidPrinterFont;
  auto* outline = new (std::nothrow) GTTFont(font, info, extra, this);
  if (outline == nullptr) return nullptr;
  // A font to be downloaded must prove usable as outlines. If it doesn't, it is discarded and
  // remade as bitmaps, so the size limit, which the outline route had skipped, has to be tested
  // now.
  if ((kind & kKindPrinter) == 0 && outline->IsUsable() == 0) {
    DeleteIfUnreferenced(outline);
    if (info.height > kMaxBitmapEm) {
      fontTooLarge_ = true;
      return nullptr;
    }
    extra.values[1] = kForbidPrinterFont;
    extra.values[kKindValue] = kKindDownload;
    info.weight = weight;
    info.italic = italic;
    return new (std::nothrow) GBitmapFont(font, info, extra, this);
  }
  return outline;
}

// ---- the string --------------------------------------------------------------------------

GGraphic* GGraphicsDeviceNT::BuildTextString(STROBJ* string, FONTOBJ*, GFont* textFont) {
  const uint32_t count = string->cGlyphs;
  if (count == 0 || count > kMaxGlyphs) return nullptr;
  // The engine's own array when it laid the glyphs out in one; else the
  // enumerated batches gathered.
  std::vector<GLYPHPOS> gathered;
  const GLYPHPOS* glyphs = string->pgp;
  if (glyphs == nullptr) {
    gathered.reserve(count);
    STROBJ_vEnumStart(string);
    for (;;) {
      uint32_t n = 0;
      GLYPHPOS* batch = nullptr;
      const int32_t more = STROBJ_bEnum(string, &n, &batch);
      if (more == -1) return nullptr;  // the engine failed to lay the glyphs out
      if (batch != nullptr) {
        // The batch is cut to what is still missing, so the gathered glyphs never exceed the
        // announced count. With 10 announced and 8 gathered, a batch of 5 adds 2. Too few at the
        // end fail the string.
        gathered.insert(gathered.end(), batch, batch + std::min<uint32_t>(n, count - gathered.size()));
      }
      if (more == 0 || gathered.size() >= count) break;
    }
    if (gathered.size() != count) return nullptr;
    glyphs = gathered.data();
  }

  const int32_t kind = textFont->ExtraValue(kKindValue);
  const int32_t fontEncoding = textFont->Charset();
  const bool glyphIndex = (string->flAccel & SO_GLYPHINDEX_TEXT) != 0;
  // Glyph handles are used when the string is glyph-index text, when it has no characters at all,
  // or when the font's kind asks for them.
  const bool handles = glyphIndex || string->pwszOrg == nullptr || (kind & kKindGlyphs) != 0;
  const bool fromHandles = handles || (fontEncoding == kSymbolEncoding && OsMajor() < 5);
  std::vector<uint16_t> codes(count);
  if (fromHandles) {
    for (uint32_t i = 0; i < count; ++i) codes[i] = static_cast<uint16_t>(glyphs[i].hg);
  } else {
    // Symbol characters usually sit in the private range from 0xF000, and the mask brings them
    // down to the face's own codes: 0xF041 becomes 0x0041.
    const uint16_t mask = fontEncoding == kSymbolEncoding ? 0x0FFF : 0xFFFF;
    for (uint32_t i = 0; i < count; ++i) codes[i] = static_cast<uint16_t>(string->pwszOrg[i] & mask);
  }

  std::vector<GPoint> points(count);
  const bool horizontal = (string->flAccel & SO_HORIZONTAL) != 0;
  const bool vertical = (string->flAccel & SO_VERTICAL) != 0;
  if (string->ulCharInc != 0) {
    // With a fixed increment only the first glyph's position is read and the rest are computed.
    // Starting at 100 with an increment of 12, reversed text lies at 100, 88 and 76. The sum is
    // 64-bit and is clamped to the pixel range afterwards.
    const int64_t step = (string->flAccel & SO_REVERSED) != 0 ? -int64_t{string->ulCharInc} : string->ulCharInc;
    const POINTL first = glyphs[0].ptl;
    for (uint32_t i = 0; i < count; ++i) {
      const int64_t along = step * i;
      points[i] = horizontal ? GPoint{ClampedPixel(first.x + along), ClampedPixel(first.y)}
                             : GPoint{ClampedPixel(first.x), ClampedPixel(first.y + along)};
    }
  } else {
    for (uint32_t i = 0; i < count; ++i) points[i] = PixelOf(glyphs[i].ptl);
    // The baseline of the first glyph for all along a line.
    if (horizontal) {
      const int16_t y = ClampedPixel(glyphs[0].ptl.y);
      for (uint32_t i = 0; i < count; ++i) points[i].y = y;
    } else if (vertical) {
      const int16_t x = ClampedPixel(glyphs[0].ptl.x);
      for (uint32_t i = 0; i < count; ++i) points[i].x = x;
    }
  }

  int32_t encoding = kUnicodeEncoding;
  if (fromHandles && kind != kKindPrinter)
    encoding = kGlyphEncoding;
  else if (fontEncoding == kSymbolEncoding)
    encoding = kSymbolEncoding;
  return new GTextStringGraphic(textFont, codes.data(), true, encoding, points.data(),
                                string->flAccel & SO_FLAG_DEFAULT_PLACEMENT, static_cast<uint16_t>(count), 0);
}

// ---- font escapes ------------------------------------------------------------------------

int32_t GGraphicsDeviceNT::FontManagement(FONTOBJ* font, uint32_t mode, uint32_t inSize, const void* in,
                                          uint32_t outSize, void* out) {
  // Mode 8 needs no font and goes to the overload without one, ahead of the call-order check made
  // here.
  if (mode == 8) return FontManagement(mode, inSize, in, outSize, out);
  if (uint16_t code = CheckCallOrder(kCallEscape); code != 0) {
    SetLastErrorFromCode(code);
    return 0;
  }
  if (mode == 513) return GetFaceName(font, outSize, out);
  if (mode == 514) return DownloadFace(font, inSize, in);
  EngSetLastError(kErrorInvalidParameter);
  return 0;
}

GDeviceFontNT* GGraphicsDeviceNT::PrepareFaceFont(FONTOBJ* font, std::string* printerName) {
  const int32_t fontClass = ClassifyFont(font);
  if (fontClass < 0) return nullptr;
  GFontRecordNT* record = GFontRecordNT::Of(font);
  if (record == nullptr) return nullptr;
  const bool bitmap = fontClass == 0 || IsTrueTypeAsBitmap();
  GFontListNT& list = TextFonts().List();
  const uint32_t key = FontKeyOf(font->iUniq);
  // Faces share the list and the download mode with TextOut, so a font already made for text is
  // found here and the reverse. The returned pointer belongs to the list, and callers must not
  // delete it.
  auto entry = std::dynamic_pointer_cast<GDeviceFontNT>(list.Get(key, kTextModeDownload));
  if (entry == nullptr) {
    GFontInfo info = FillFontInfo(font, kTextModeDownload, kTextModeDownload, fontClass);
    GFontExtra extra;
    extra.values[1] = kForbidPrinterFont;
    extra.values[kKindValue] = kKindDownload;
    GFont* made = nullptr;
    if (!bitmap) {
      auto* outline = new (std::nothrow) GTTFont(font, info, extra, this);
      if (outline != nullptr && outline->IsUsable() == 0) {
        DeleteIfUnreferenced(outline);
        outline = nullptr;
      }
      made = outline;
    }
    // No outline font came about, because bitmaps were asked for, the outlines were unusable or
    // memory ran out. Bitmaps are the fallback in each case, and they are refused above the size
    // limit.
    if (made == nullptr && info.height > kMaxBitmapEm) return nullptr;
    if (made == nullptr) made = new (std::nothrow) GBitmapFont(font, info, extra, this);
    if (made == nullptr) return nullptr;
    list.Add(key, std::make_shared<GDeviceFontNT>(made), kTextModeDownload);
    entry = std::dynamic_pointer_cast<GDeviceFontNT>(list.Get(key, kTextModeDownload));
    if (entry == nullptr) return nullptr;
    entry->SetDownloaded(false);
  }
  // Number 0 means none given yet. Once assigned, the number stays with the entry, so the name
  // reported by GetFaceName matches the number the face is downloaded under.
  if (entry->FontNumber() == 0) {
    entry->SetFontNumber(list.NextFontNumber());
    list.AdvanceFontNumber();
  }
  entry->SetEngineFont(font);
  if (printerName != nullptr) {
    printerName->clear();
    // The name stays empty when the generator has no printer font. Both callers rely on that: one
    // then makes up a name, the other then sends the face.
    MatchDeviceFont(entry->Font()->Info(), font, printerName, nullptr);
  }
  return entry.get();
}

int32_t GGraphicsDeviceNT::GetFaceName(FONTOBJ* font, uint32_t outSize, void* out) {
  std::string name;
  GDeviceFontNT* entry = PrepareFaceFont(font, &name);
  if (entry == nullptr) return 0;
  if (name.empty()) {
    char text[16];
    // Font number 7 gives F007000, which needs eight bytes with its terminator.
    std::snprintf(text, sizeof text, "F%03d000", entry->FontNumber());
    name = text;
  }
  // The output belongs to the application: the name and its terminator must fit.
  if (out == nullptr || outSize < name.size() + 1) {
    EngSetLastError(kErrorInvalidParameter);
    return 0;
  }
  std::memcpy(out, name.c_str(), name.size() + 1);
  return 1;
}

int32_t GGraphicsDeviceNT::DownloadFace(FONTOBJ* font, uint32_t, const void*) {
  std::string name;
  GDeviceFontNT* entry = PrepareFaceFont(font, &name);
  if (entry == nullptr) return 0;
  // A face with a printer font needs no download, and one already sent or queued isn't sent twice.
  // Both count as success.
  if (!name.empty() || entry->Downloaded()) return 1;
  entry->SetDownloaded(true);
  if (!IsPageOpen()) {
    // With no page open the face can't be sent yet. Only its key is queued, not a pointer, because
    // the engine may end the font before SubmitPendingFaces runs.
    pendingFaces_.push_back(FontKeyOf(font->iUniq));
    return 1;
  }
  auto* command = new GDownloadFace(entry->Font(), entry->FontNumber());
  if (uint16_t code = Submit(command); code != 0) {
    SetLastErrorFromCode(code);
    SetState(kDeviceFailed);
    return 0;
  }
  return 1;
}

uint16_t GGraphicsDeviceNT::SubmitPendingFaces() {
  std::vector<uint32_t> keys;
  // The queue is emptied before the first face is sent, so a second call doesn't send the same
  // faces again.
  keys.swap(pendingFaces_);
  for (uint32_t key : keys) {
    // A face whose engine font ended meanwhile left the list: nothing to send.
    auto entry = std::dynamic_pointer_cast<GDeviceFontNT>(TextFonts().List().Get(key, kTextModeDownload));
    if (entry == nullptr) continue;
    if (uint16_t code = Submit(new GDownloadFace(entry->Font(), entry->FontNumber())); code != 0) return code;
  }
  return 0;
}
