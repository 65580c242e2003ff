// Font download of the PCL XL generator: font headers and character records.
//
// TrueType fonts go out as format-0 fonts whose 'GT' segment is a small sfnt
// of the tables the printer needs ('cvt ', 'fpgm', 'gdir', 'head', 'maxp',
// 'prep') and whose characters carry the glyphs' 'glyf' bytes; other fonts go
// out as bitmap fonts of host-rendered glyphs. Data inside headers and
// character records is big-endian.
//
// Every record announces exactly the bytes that follow it: tables are read
// before the directory that lists them, a glyph too long for its record's
// 16-bit size goes with metrics only, and a bitmap is cut to the rows its box
// describes. Composite glyphs are walked within the glyph's own bytes, so a
// malformed glyph can neither read past its data nor recurse without end.
// A composite goes without USE_MY_METRICS on its components: its record
// carries its own metrics, and no 'hmtx' is sent to look a component's up in.
//
// Printer memory: before each download the least recently used fonts are
// evicted until the estimate fits (or nothing is left to evict); the download
// goes on in any case, and the printer reports what does not fit.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "fonts/compositeglyph.h"
#include "fonts/datablock.h"
#include "fonts/font.h"
#include "fonts/scaledfont.h"
#include "fonts/tablecache.h"
#include "fonts/textstring.h"
#include "fonts/ttbytes.h"
#include "fonts/ttfontqueries.h"
#include "pdl/pclxl/kestrin.h"
#include "pdl/pclxl/kestrinfont.h"

namespace {

constexpr uint32_t kMaxPiece = 65535;
// Component glyphs nest at most this deep (TrueType fonts use a few levels).
constexpr int kMaxComponentDepth = 16;
constexpr int32_t kShiftJis = 17;
constexpr int32_t kBig5 = 23;
constexpr int32_t kUnicode = 16;

uint32_t ScaledResolution(uint32_t resolution, GReal scale) {
  if (scale == GReal(1)) return resolution;
  const double scaled = std::round(static_cast<double>(resolution) * static_cast<double>(scale));
  return static_cast<uint32_t>(std::clamp(scaled, 1.0, 65535.0));
}

void PutTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

uint32_t Padded(uint32_t length) { return (length + 3) & ~3u; }

// Characters a font may hold, and the memory pages they take.
struct MemoryTerms {
  uint16_t chars;
  uint32_t pages;
  uint32_t extra;
};
MemoryTerms TermsOf(uint16_t first, uint16_t last) {
  uint32_t n = last == 0xFFFF ? 1024 : static_cast<uint16_t>(last - first + 1);
  n = std::min<uint32_t>(n, 1024);
  if (n >= 256) return {static_cast<uint16_t>(n), (n + 255) / 256, 1};
  return {static_cast<uint16_t>(n), 1, 0};
}

// A segment: its id, its 32-bit length and a 16-bit count of ranges.
std::vector<uint8_t> RangeSegment(const char* id, const std::vector<std::array<uint16_t, 2>>& ranges,
                                  bool galley) {
  std::vector<uint8_t> out = {static_cast<uint8_t>(id[0]), static_cast<uint8_t>(id[1])};
  const uint32_t perRange = galley ? 6 : 4;
  const uint32_t body = (galley ? 6 : 2) + perRange * static_cast<uint32_t>(ranges.size());
  AppendU32(out, body);
  if (galley) {
    AppendU16(out, 0);       // format
    AppendU16(out, 0xFFFF);  // default galley character
  }
  AppendU16(out, static_cast<uint32_t>(ranges.size()));
  for (const auto& r : ranges) {
    AppendU16(out, r[0]);
    AppendU16(out, r[1]);
    if (galley) AppendU16(out, r[0] == 0 ? 0x00A5 : 0xFF65);
  }
  return out;
}

// The galley-character segment: Shift-JIS fonts replace the yen and the
// half-width katakana middle dot where the download encoding needs it.
std::vector<uint8_t> GalleySegment(int32_t native, int32_t download) {
  if (native != kShiftJis) return RangeSegment("GC", {}, true);
  if (download == kShiftJis || download == 2) return RangeSegment("GC", {{0x0000, 0x00FF}}, true);
  if (download == kUnicode) {
    return RangeSegment("GC", {{0x0020, 0x007D}, {0x203E, 0x203E}, {0xFF61, 0xFF9F}}, true);
  }
  return {};
}

using Ranges = std::vector<std::array<uint16_t, 2>>;
const Ranges kListA = {{0x0000, 0x00A6}, {0x00A9, 0x00AF}, {0x00B2, 0x00B3}, {0x00B5, 0x00B5}, {0x00B7, 0x00F6},
                       {0x00F8, 0x00FF}, {0x20A9, 0x20A9}, {0x2195, 0x2195}, {0x21B5, 0x21B5}, {0x22A0, 0x22A0},
                       {0x2550, 0x2551}, {0x2554, 0x2554}, {0x2557, 0x2557}, {0x255A, 0x255A}, {0x255D, 0x255D},
                       {0x2560, 0x2560}, {0x2563, 0x2563}, {0x2566, 0x2566}, {0x2569, 0x2569}, {0x256C, 0x256C},
                       {0x2591, 0x2592}, {0xFF60, 0xFFDF}, {0xFFE7, 0xFFFF}};
const Ranges kListB = {{0x0000, 0x00A1}, {0x00A4, 0x00A4}, {0x00A6, 0x00A6}, {0x00A9, 0x00AF},
                       {0x00B2, 0x00B3}, {0x00B6, 0x00B6}, {0x00B9, 0x00D6}, {0x00D8, 0x00F6},
                       {0x00F8, 0x00FF}, {0x20A9, 0x20A9}, {0xFF60, 0xFFDF}, {0xFFE7, 0xFFFF}};
const Ranges kListC = {{0x0000, 0x00A6}, {0x00A9, 0x00AF}, {0x00B2, 0x00DF}, {0x00E2, 0x00E7}, {0x00EB, 0x00EB},
                       {0x00EE, 0x00F1}, {0x00F4, 0x00F6}, {0x00F8, 0x00F8}, {0x00FB, 0x00FB}, {0x00FD, 0x00FF},
                       {0x20A9, 0x20A9}, {0xFF60, 0xFFDF}, {0xFFE7, 0xFFFF}};
const Ranges kListD = {{0x0000, 0x00FF}, {0x20A9, 0x20A9}, {0xFF60, 0xFFDF}, {0xFFE7, 0xFFFF}};

bool IsGb(int32_t e) { return e == 18 || e == 19; }
bool IsKorean(int32_t e) { return e >= 20 && e <= 22; }

// The vertical-substitution segment of a vertical font: which codes keep
// their horizontal glyphs.
std::vector<uint8_t> VerticalSegment(int32_t native, int32_t text) {
  const Ranges ascii = {{0x0000, 0x007F}};
  if (native == kShiftJis) {
    if (text == kShiftJis) return RangeSegment("VE", {{0x0000, 0x00FF}}, false);
    if (text == kUnicode) return RangeSegment("VE", kListA, false);
    return {};
  }
  if (native == kBig5) {
    if (text == kBig5) return RangeSegment("VE", ascii, false);
    if (text == kUnicode) return RangeSegment("VE", kListB, false);
    return {};
  }
  if (IsGb(native)) {
    if (IsGb(text)) return RangeSegment("VE", ascii, false);
    if (text == kUnicode) return RangeSegment("VE", kListC, false);
    return {};
  }
  if (IsKorean(native)) {
    if (IsKorean(text)) return RangeSegment("VE", ascii, false);
    if (text == kUnicode) return RangeSegment("VE", kListD, false);
    return {};
  }
  if (native == kUnicode) return RangeSegment("VE", kListD, false);
  return RangeSegment("VE", ascii, false);
}

// One table of the 'GT' segment, read whole.
struct SfntTable {
  const char* tag;
  int32_t slot;
  std::unique_ptr<GDataBlock> block;
  uint32_t length = 0;
};

GTTFontQueries* TrueTypeOf(GFont& font) { return dynamic_cast<GTTFontQueries*>(&font); }

}  // namespace

// ---- header data ---------------------------------------------------------------------------

void GKestrin::WriteFontHeaderData(const uint8_t* bytes, uint32_t length, bool pad) {
  XLStream* s = stream_.get();
  static constexpr uint8_t kZeros[3] = {0, 0, 0};
  const uint32_t p = pad ? (4 - length % 4) % 4 : 0;
  auto piece = [s](const uint8_t* data, uint32_t n, uint32_t zeros) {
    XLWriteReadFontHeader(s, static_cast<uint16_t>(n + zeros));
    XLWriteDataLength(s, n + zeros);
    XLWriteBytes(s, data, n);
    XLWriteBytes(s, kZeros, zeros);
  };
  while (length >= kMaxPiece + 1) {
    piece(bytes, kMaxPiece, 0);
    bytes += kMaxPiece;
    length -= kMaxPiece;
  }
  if (length + p == 0) return;
  if (length + p <= kMaxPiece) {
    piece(bytes, length, p);
    return;
  }
  piece(bytes, length, 0);
  if (p != 0) piece(kZeros, 0, p);
}

void GKestrin::WriteFontTable(GTTFontQueries& font, int32_t table) {
  std::unique_ptr<GDataBlock> block;
  uint32_t length = font.ReadTable(table, 1, block);
  if (block == nullptr || block->Data() == nullptr) return;
  WriteFontHeaderData(block->Data(), std::min(length, block->Length()), true);
}

// ---- creating a download font ----------------------------------------------------------------

// A TrueType face whose header cannot be written (tables missing) goes as a
// bitmap font of its glyph bitmaps, under a bitmap font's name: text is never
// selected in a font the printer was not given.
GKestrinFontRef* GKestrin::DownloadFont(GFont& font, int32_t downloadEncoding, int32_t textEncoding) {
  const int32_t kind = font.FontKind();
  // Owned here until handed back: memory running out part way frees it.
  std::unique_ptr<GKestrinFontRef> resident(new GKestrinFontRef(this));
  const bool trueType = (kind & 2) != 0;
  const int32_t number = GetFontNameCounter();
  SetFontNameCounter(number + 1);
  auto name = [&](const char* format) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, format, number);
    return prefix + font.FaceName();
  };
  resident->SetName(name(trueType ? "%dTT" : "%dBM"));
  resident->SetState(trueType ? kKestrinTrueTypeFont : kKestrinBitmapFont);
  resident->SetValueC(downloadEncoding);
  font.SetDownloadedFont(resident->Clone());
  if (trueType && WriteTrueTypeFontHeader(font, *resident, textEncoding) != 0) {
    DownloadInitialGlyphs(font, *resident);
  } else {
    if (trueType) {
      FallBackToBitmaps(*resident);
      resident->SetName(name("%dBM"));
    }
    // Neither bitmap nor TrueType: its bitmaps (if any) are the only form
    // the printer can take, so it goes as a bitmap font too.
    GReal x = 1;
    GReal y = 1;
    GlyphScale(font, x, y);
    GScaledFont scaled(&font, x, y);
    WriteBitmapFontHeader(scaled, *resident);
  }
  ResidentFonts()->Add(font.Info(), font.Extra(), resident->Clone());
  return resident.release();
}

void GKestrin::FallBackToBitmaps(GKestrinFontRef& resident) {
  resident.SetState(kKestrinBitmapFont);
  resident.Record()->SetBitmapFallback(1);
}

// The font whose characters are about to be sent stays on the printer. The
// least recently used font goes first, so the fonts of the page being
// written (whose stamps are the newest) go only when no other can.
void GKestrin::MakeRoom(uint32_t bytes, GKestrinFontRef* keep) {
  GKestrinFontList* fonts = ResidentFonts();
  const GDownloadedFont* spare = keep != nullptr ? keep->Font() : nullptr;
  while (Memory().GetFree() < bytes && fonts->EvictOne(spare) != 0) {
  }
}

// ---- the bitmap font header --------------------------------------------------------------------

void GKestrin::WriteBitmapFontHeader(const GScaledFont& font, GKestrinFontRef& resident) {
  XLStream* s = stream_.get();
  const MemoryTerms terms = TermsOf(font.FirstChar(), font.LastChar());
  resident.SetCapacity(terms.chars);
  const uint32_t e = (Memory().GetReserve() + terms.pages + terms.extra) * 1024;
  MakeRoom(e + 658);
  XLWriteBeginFontHeader(s, resident.Name(), 0);
  const uint16_t symbolSet = SymbolSetFor(resident.Encoding());
  std::vector<uint8_t> header = {0x00, 0x00, static_cast<uint8_t>(symbolSet >> 8), static_cast<uint8_t>(symbolSet),
                                 0xFE, 0x00, static_cast<uint8_t>(terms.chars >> 8), static_cast<uint8_t>(terms.chars)};
  WriteFontHeaderData(header.data(), static_cast<uint32_t>(header.size()), false);
  // Glyphs drawn at the page scale are that much denser on the page the
  // printer scales: their pixels then meet its own one for one, and the
  // page scale is not applied twice.
  std::vector<uint8_t> resolution = {0x42, 0x52, 0x00, 0x00, 0x00, 0x04};
  AppendU16(resolution, ScaledResolution(xResolution_, font.Horizontal()));
  AppendU16(resolution, ScaledResolution(yResolution_, font.Vertical()));
  WriteFontHeaderData(resolution.data(), static_cast<uint32_t>(resolution.size()), false);
  static constexpr uint8_t kNullSegment[6] = {0xFF, 0xFF, 0, 0, 0, 0};
  WriteFontHeaderData(kNullSegment, sizeof kNullSegment, false);
  XLWriteEndFontHeader(s);
  resident.Record()->SetGlyphScale(font.Horizontal(), font.Vertical());
  resident.AddSize(24);
  resident.AddSize(e + 650);
  resident.SetUseStamp(static_cast<uint32_t>(GetUseStampCounter()));
  SetUseStampCounter(GetUseStampCounter() + 1);
}

// ---- the TrueType font header ------------------------------------------------------------------

int32_t GKestrin::WriteTrueTypeFontHeader(GFont& font, GKestrinFontRef& resident, int32_t textEncoding) {
  GTTFontQueries* tt = TrueTypeOf(font);
  if (tt == nullptr) return 0;
  uint16_t glyphCount = 0;
  if (tt->TableSize(kSlotHead) == 0 || tt->TableSize(kSlotMaxp) == 0 || tt->TableSize(kSlotHhea) == 0 ||
      tt->TableSize(kSlotHmtx) == 0 || tt->GlyphCount(glyphCount) == 0) {
    return 0;
  }
  const bool vertical = font.IsVertical() == 1;
  int16_t descender = 0;
  if (vertical) {
    if (tt->TypoDescender(descender) == 0) return 0;
    if (tt->TableSize(kSlotVhea) != 0 && tt->TableSize(kSlotVmtx) != 0) resident.SetVertical(1);
  }
  // The tables in directory order; the directory lists what was read.
  SfntTable tables[] = {{"cvt ", kSlotCvt, nullptr, 0}, {"fpgm", kSlotFpgm, nullptr, 0},
                        {"head", kSlotHead, nullptr, 0}, {"maxp", kSlotMaxp, nullptr, 0},
                        {"prep", kSlotPrep, nullptr, 0}};
  for (SfntTable& t : tables) {
    const bool required = t.slot == kSlotHead || t.slot == kSlotMaxp;
    if (!required && tt->TableSize(t.slot) == 0) continue;
    uint32_t length = tt->ReadTable(t.slot, 1, t.block);
    if (t.block != nullptr && t.block->Data() != nullptr) t.length = std::min(length, t.block->Length());
    if (required && t.length == 0) return 0;
  }
  uint32_t u = 3;
  uint32_t tableBytes = 0;
  for (const SfntTable& t : tables) {
    if (t.slot != kSlotHead && t.slot != kSlotMaxp && t.length != 0) ++u;
    tableBytes += Padded(t.length);
  }
  const uint32_t v = 12 + 16 * u + tableBytes;
  const MemoryTerms terms = TermsOf(font.FirstChar(), font.LastChar());
  resident.SetCapacity(terms.chars);
  const uint32_t bigE = ((Memory().GetReserve() + terms.pages + terms.extra) * 256 + glyphCount) * 4;
  MakeRoom(bigE + v + 682);

  XLStream* s = stream_.get();
  XLWriteBeginFontHeader(s, resident.Name(), 0);
  const uint16_t symbolSet = SymbolSetFor(resident.Encoding());
  std::vector<uint8_t> header = {0x00, 0x00, static_cast<uint8_t>(symbolSet >> 8), static_cast<uint8_t>(symbolSet),
                                 0x01, 0x00, static_cast<uint8_t>(terms.chars >> 8), static_cast<uint8_t>(terms.chars)};
  WriteFontHeaderData(header.data(), static_cast<uint32_t>(header.size()), false);
  std::vector<uint8_t> gt = {0x47, 0x54};
  AppendU32(gt, v);
  WriteFontHeaderData(gt.data(), static_cast<uint32_t>(gt.size()), false);
  uint32_t c = 1;
  uint32_t log2c = 0;
  while (c * 2 <= u) {
    c *= 2;
    ++log2c;
  }
  std::vector<uint8_t> offsets = {0x00, 0x01, 0x00, 0x00};
  AppendU16(offsets, u);
  AppendU16(offsets, 16 * c);
  AppendU16(offsets, log2c);
  AppendU16(offsets, 16 * u - 16 * c);
  WriteFontHeaderData(offsets.data(), static_cast<uint32_t>(offsets.size()), false);
  std::vector<uint8_t> directory;
  uint32_t offset = 12 + 16 * u;
  for (const SfntTable& t : tables) {
    if (t.slot == kSlotHead) {
      PutTag(directory, "gdir");
      AppendU32(directory, 0);
      AppendU32(directory, 0);
      AppendU32(directory, 0);
    }
    if (t.length == 0) continue;
    PutTag(directory, t.tag);
    AppendU32(directory, 0);
    AppendU32(directory, offset);
    AppendU32(directory, Padded(t.length));
    offset += Padded(t.length);
  }
  WriteFontHeaderData(directory.data(), static_cast<uint32_t>(directory.size()), false);
  for (const SfntTable& t : tables) {
    if (t.length != 0) WriteFontHeaderData(t.block->Data(), t.length, true);
  }
  const int32_t native = font.Charset();
  uint32_t segmentBytes = 0;
  std::vector<uint8_t> galley = GalleySegment(native, resident.Encoding());
  if (!galley.empty()) WriteFontHeaderData(galley.data(), static_cast<uint32_t>(galley.size()), false);
  segmentBytes += static_cast<uint32_t>(galley.size());
  if (vertical) {
    std::vector<uint8_t> ve = VerticalSegment(native, textEncoding);
    if (!ve.empty()) WriteFontHeaderData(ve.data(), static_cast<uint32_t>(ve.size()), false);
    segmentBytes += static_cast<uint32_t>(ve.size());
    if (descender != -36) {
      std::vector<uint8_t> vr = {0x56, 0x52, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00};
      AppendU16(vr, static_cast<uint16_t>(descender));
      WriteFontHeaderData(vr.data(), static_cast<uint32_t>(vr.size()), false);
      segmentBytes += static_cast<uint32_t>(vr.size());
    }
  }
  static constexpr uint8_t kNullSegment[6] = {0xFF, 0xFF, 0, 0, 0, 0};
  WriteFontHeaderData(kNullSegment, sizeof kNullSegment, false);
  XLWriteEndFontHeader(s);
  resident.AddSize(14 + v + segmentBytes);
  resident.AddSize(bigE + 650);
  resident.SetUseStamp(static_cast<uint32_t>(GetUseStampCounter()));
  SetUseStampCounter(GetUseStampCounter() + 1);
  return 1;
}

// ---- TrueType characters -------------------------------------------------------------------------

void GKestrin::DownloadInitialGlyphs(GFont& font, GKestrinFontRef& resident) {
  GTTFontQueries* tt = TrueTypeOf(font);
  if (tt == nullptr) return;
  XLWriteBeginChar(stream_.get(), resident.Name());
  resident.AddCharacter(0xFFFF);
  uint32_t written = DownloadGlyph(*tt, resident, 0, 0xFFFF);
  if (font.Charset() == kShiftJis) {
    uint16_t code = 0;
    int32_t encoding = 0;
    if (resident.Encoding() == 2 || resident.Encoding() == kShiftJis) {
      code = 0xA5;
      encoding = kShiftJis;
    } else if (resident.Encoding() == kUnicode) {
      code = 0xFF65;
      encoding = kUnicode;
    }
    if (code != 0) {
      resident.AddCharacter(code);
      const uint16_t glyph = tt->GlyphIndex(code, encoding);
      if (glyph != 0) {
        resident.AddToCounter(1);
        written += DownloadGlyph(*tt, resident, glyph, code);
      }
    }
  }
  XLWriteEndChar(stream_.get());
  resident.AddSize(written);
}

namespace {

uint32_t DownloadGlyphAt(XLStream* s, GTTFontQueries& font, GKestrinFontRef& resident, uint16_t glyph,
                         uint16_t code, int depth) {
  resident.AddCharacter(0x10000u + glyph);
  std::unique_ptr<GDataBlock> block;
  uint32_t c = font.GlyphData(1, glyph, block);
  const uint8_t* data = block != nullptr ? block->Data() : nullptr;
  c = data != nullptr ? std::min(c, block->Length()) : 0;
  uint16_t advance = 0;
  int16_t leftBearing = 0;
  if (font.HorizontalMetrics(glyph, advance, leftBearing) == 0) {
    advance = 0;
    leftBearing = 0;
  }
  const bool vertical = resident.IsVertical() == 1;
  const uint32_t headerBytes = vertical ? 12 : 10;
  // The record's own size field is 16-bit: a longer glyph goes with metrics only.
  if (c + headerBytes - 2 > 0xFFFF) c = 0;
  std::vector<uint8_t> header = {0x01, static_cast<uint8_t>(vertical ? 0x02 : 0x01)};
  AppendU16(header, c + headerBytes - 2);
  AppendU16(header, static_cast<uint16_t>(leftBearing));
  AppendU16(header, advance);
  if (vertical) {
    uint16_t verticalAdvance = 0;
    int16_t topBearing = 0;
    if (font.VerticalMetrics(glyph, verticalAdvance, topBearing) == 0) topBearing = 0;
    AppendU16(header, static_cast<uint16_t>(topBearing));
  }
  AppendU16(header, glyph);
  XLWriteReadChar(s, code, c + headerBytes);
  XLWriteDataLength(s, c + headerBytes);
  XLWriteBytes(s, header.data(), header.size());
  // A composite that borrows a component's metrics goes with its own (the
  // record's): the font carries no 'hmtx', and a printer that looks the
  // component's metrics up there finds none and moves the glyph left by the
  // component's side bearing.
  std::vector<uint8_t> own(data, data + c);
  if (ClearComponentMetricsFlags(own)) {
    XLWriteBytes(s, own.data(), c);
  } else {
    XLWriteBytes(s, data, c);
  }
  uint32_t written = headerBytes + c;
  if (depth >= kMaxComponentDepth) return written;
  for (uint16_t component : CompositeComponents(GFontBytes(data, c))) {
    if (resident.HasCharacter(0x10000u + component) != 0) continue;
    written += DownloadGlyphAt(s, font, resident, component, 0xFFFF, depth + 1);
  }
  return written;
}

}  // namespace

uint32_t GKestrin::DownloadGlyph(GTTFontQueries& font, GKestrinFontRef& resident, uint16_t glyph, uint16_t code) {
  return DownloadGlyphAt(stream_.get(), font, resident, glyph, code, 0);
}

namespace {

// Distinct codes of the converted run that the font does not hold yet. Every
// run asks, and most find all their codes held: that is answered in one pass,
// and only a run with missing codes collects and counts them.
uint32_t MissingCodes(const GKestrinFontRef& resident, const GTextString& converted) {
  if (resident.HoldsAll(converted)) return 0;
  std::vector<uint16_t> codes;
  for (uint32_t i = 0; i < converted.Length(); ++i) {
    const uint16_t k = converted.CharAt(i);
    if (resident.HasCharacter(k) == 0) codes.push_back(k);
  }
  std::sort(codes.begin(), codes.end());
  return static_cast<uint32_t>(std::unique(codes.begin(), codes.end()) - codes.begin());
}

uint32_t DistinctCodes(const GTextString& converted) {
  std::vector<uint16_t> codes;
  for (uint32_t i = 0; i < converted.Length(); ++i) codes.push_back(converted.CharAt(i));
  std::sort(codes.begin(), codes.end());
  return static_cast<uint32_t>(std::unique(codes.begin(), codes.end()) - codes.begin());
}

}  // namespace

void GKestrin::DownloadTrueTypeGlyphs(GFont& font, GKestrinFontRef& resident, const GTextString& text,
                                      const GTextString& converted) {
  uint32_t m = MissingCodes(resident, converted);
  if (m == 0 || resident.Capacity() == 0) return;
  if (resident.Capacity() < m + resident.Count()) {
    resident.Release();
    m = DistinctCodes(converted);
  }
  MakeRoom(m * 250, &resident);
  if (resident.Size() == 0) {
    // Downloaded again after a removal: a header that cannot be written now
    // leaves the run to the bitmap path.
    if (WriteTrueTypeFontHeader(font, resident, text.Encoding()) == 0) {
      FallBackToBitmaps(resident);
      return;
    }
    DownloadInitialGlyphs(font, resident);
  }
  GTTFontQueries* tt = TrueTypeOf(font);
  if (tt == nullptr) return;
  XLStream* s = stream_.get();
  bool begun = false;
  uint32_t written = 0;
  for (uint32_t i = 0; i < converted.Length(); ++i) {
    const uint16_t k = converted.CharAt(i);
    if (resident.HasCharacter(k) != 0) continue;
    // Never more characters than the header announced.
    if (resident.Count() >= resident.Capacity()) break;
    resident.AddToCounter(1);
    resident.AddCharacter(k);
    const uint16_t glyph = tt->GlyphIndex((static_cast<uint32_t>(k) << 16) | text.CharAt(i), text.Encoding());
    if (glyph == 0) continue;
    if (!begun) XLWriteBeginChar(s, resident.Name());
    begun = true;
    written += DownloadGlyph(*tt, resident, glyph, k);
  }
  if (begun) XLWriteEndChar(s);
  resident.AddSize(written);
}

// ---- bitmap characters ---------------------------------------------------------------------------

void GKestrin::DownloadBitmapGlyphs(const GScaledFont& font, GKestrinFontRef& resident, const GTextString& text,
                                    const GTextString& converted) {
  uint32_t m = MissingCodes(resident, converted);
  if (m == 0) return;
  // A font that may hold no character is on the printer already; sending it
  // again would hold none either.
  if (resident.Capacity() == 0 && resident.Size() != 0) return;
  if (resident.Capacity() < m + resident.Count()) {
    resident.Release();
    m = DistinctCodes(converted);
  }
  const uint64_t h = static_cast<uint64_t>(std::max<int16_t>(font.Height(), 0));
  MakeRoom(static_cast<uint32_t>(std::min<uint64_t>(uint64_t{m} * (h / 8) * h, 0xFFFFFFFFu)), &resident);
  if (resident.Size() == 0) WriteBitmapFontHeader(font, resident);
  XLStream* s = stream_.get();
  bool begun = false;
  uint32_t written = 0;
  for (uint32_t i = 0; i < converted.Length(); ++i) {
    const uint16_t k = converted.CharAt(i);
    if (resident.HasCharacter(k) != 0) continue;
    if (resident.Count() >= resident.Capacity()) break;
    resident.AddToCounter(1);
    // Marked even without a bitmap (a blank), so it is not counted again.
    resident.AddCharacter(k);
    int16_t box[4] = {0, 0, 0, 0};
    std::unique_ptr<GDataBlock> block;
    uint32_t b = font.GlyphBitmap(text.CharAt(i), 1, box, block);
    if (b == 0 || block == nullptr || block->Data() == nullptr || box[2] <= 0 || box[3] <= 0) continue;
    // Glyph rows come padded to 32 bits; the record's rows to whole bytes,
    // as many as the box describes.
    const uint64_t width = static_cast<uint64_t>(box[2]);
    const uint64_t height = static_cast<uint64_t>(box[3]);
    const uint64_t sourceStride = (width + 31) / 32 * 4;
    const uint64_t stride = (width + 7) / 8;
    if (std::min(b, block->Length()) < sourceStride * height) continue;
    b = static_cast<uint32_t>(stride * height);
    std::vector<uint8_t> rows(b);
    for (uint64_t row = 0; row < height; ++row) {
      std::copy_n(block->Data() + row * sourceStride, stride, rows.begin() + static_cast<std::ptrdiff_t>(row * stride));
    }
    if (!begun) XLWriteBeginChar(s, resident.Name());
    begun = true;
    XLWriteReadChar(s, k, b + 10);
    XLWriteDataLength(s, b + 10);
    std::vector<uint8_t> header = {0x00, 0x00};
    for (int16_t v : box) AppendU16(header, static_cast<uint16_t>(v));
    XLWriteBytes(s, header.data(), header.size());
    XLWriteBytes(s, rows.data(), rows.size());
    written += b + 10;
  }
  if (begun) XLWriteEndChar(s);
  resident.AddSize(written);
}
