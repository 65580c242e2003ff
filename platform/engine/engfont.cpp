// Engine fonts and strings of the engine stand-in, rendered by FreeType.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "platform/engine/engobj.h"
#include "platform/engine/engtext.h"

namespace {

std::atomic<uint32_t> gFontUniq{1};

// One cached glyph. `data` points into `bits` and at `path`, so neither may be replaced once
// handed out.
struct GlyphEntry {
  GLYPHDATA data;
  std::vector<uint8_t> bits;  // a GLYPHBITS record
  PATHOBJ* path = nullptr;
};

std::u16string Wide(const char* text) {
  return text != nullptr ? EngUtf8ToUtf16(text, std::strlen(text)) : std::u16string();
}

// 26.6 to whole pixels, halves upwards: 96 (1.5 pixels) gives 128 >> 6 = 2, while 95 gives 1.
int32_t Round26(FT_Pos value) { return static_cast<int32_t>((value + 32) >> 6); }
FIX Fix26(FT_Pos value) { return static_cast<FIX>((value + 2) >> 2); }  // 26.6 to 28.4

}  // namespace

struct EngineFont : FONTOBJ {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // FreeType reads the face from this buffer without copying it, so it must stay unchanged until
  // the face is done.
  std::vector<uint8_t> file;
  IFIMETRICS metrics;
  XFORMOBJ* xform = nullptr;
  std::mutex mutex;  // a face is used by one thread at a time
  // Entries stay until the font is deleted. Strings and drivers hold pointers into them, which is
  // why each is allocated on its own.
  std::map<HGLYPH, std::unique_ptr<GlyphEntry>> glyphs;
  // Latin-1 characters' glyphs with their bits, once looked up: text pages
  // lay out thousands of them.
  struct Latin {
    HGLYPH glyph = 0;
    GlyphEntry* entry = nullptr;
  };
  // A null entry means the character has not been looked up yet. EngCreateString fills the slots,
  // after the glyph's bits were rendered.
  std::array<Latin, 256> latin{};

  // The face goes before the library that owns it. Either may still be null when EngCreateFontEx
  // gives up halfway.
  ~EngineFont() {
    for (auto& entry : glyphs) EngDeletePath(entry.second->path);
    EngDeleteXform(xform);
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

// Owns what the STROBJ part points at: `pgp` leads into `positions` and `pwszOrg` into `text`, so
// neither may change after EngCreateString has set those pointers.
struct EngineString : STROBJ {
  std::vector<GLYPHPOS> positions;
  std::u16string text;
  bool enumerated = false;
  uint32_t codePage = kEngineAnsiCodePage;
};

namespace {

// An unchecked downcast: the font must come from EngCreateFontEx.
EngineFont* FontOf(FONTOBJ* font) { return static_cast<EngineFont*>(font); }

// Copies the face's metrics in design units, unscaled. Fields read from the OS/2 table keep their
// defaults when the font has none.
void FillMetrics(EngineFont* font) {
  FT_Face face = font->face;
  IFIMETRICS& m = font->metrics;
  m.familyName = Wide(face->family_name);
  m.styleName = Wide(face->style_name);
  m.faceName = m.familyName;
  if (face->style_name != nullptr && std::strcmp(face->style_name, "Regular") != 0) {
    m.faceName += u" " + m.styleName;
  }
  m.fwdUnitsPerEm = face->units_per_EM;
  m.fwdUnderscorePosition = face->underline_position;
  m.fwdUnderscoreSize = face->underline_thickness;
  m.fwdMaxCharInc = face->max_advance_width;
  m.rclFontBox = RECTL{static_cast<int32_t>(face->bbox.xMin), static_cast<int32_t>(face->bbox.yMax),
                       static_cast<int32_t>(face->bbox.xMax), static_cast<int32_t>(face->bbox.yMin)};
  m.fwdMacAscender = face->ascender;
  m.fwdMacDescender = face->descender;
  // FreeType's descender is negative below the baseline, hence the plus: height 1200, ascender 900
  // and descender -200 leave a gap of 100.
  m.fwdMacLineGap = static_cast<int16_t>(face->height - face->ascender + face->descender);
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
    m.usWinWeight = os2->usWeightClass;
    m.fsSelection = os2->fsSelection;
    m.fsType = os2->fsType;
    m.fwdWinAscender = static_cast<int16_t>(os2->usWinAscent);
    m.fwdWinDescender = static_cast<int16_t>(os2->usWinDescent);
    m.fwdTypoAscender = os2->sTypoAscender;
    m.fwdTypoDescender = os2->sTypoDescender;
    m.fwdTypoLineGap = os2->sTypoLineGap;
    m.fwdAveCharWidth = os2->xAvgCharWidth;
    m.fwdStrikeoutSize = os2->yStrikeoutSize;
    m.fwdStrikeoutPosition = os2->yStrikeoutPosition;
    m.wcFirstChar = os2->usFirstCharIndex;
    m.wcLastChar = os2->usLastCharIndex;
    std::memcpy(m.panose, os2->panose, sizeof(m.panose));
    // The charsets of the code pages the font declares, Latin 1 first.
    static constexpr struct {
      uint32_t bit;
      uint8_t charset;
    } kRanges[] = {{0, 0}, {1, 238}, {2, 204}, {3, 161}, {4, 162}, {5, 177}, {6, 178}, {7, 186}, {31, 2}};
    size_t used = 0;
    // Table order decides the result: with bits 0 and 2 set, charSets begins 0, 204 and
    // jWinCharSet becomes 0.
    for (const auto& range : kRanges) {
      if ((os2->ulCodePageRange1 & (1u << range.bit)) != 0 && used < 16) m.charSets[used++] = range.charset;
    }
    if (used == 0) used = 1;  // no ranges: ANSI
    m.jWinCharSet = m.charSets[0];
  }
  m.jWinPitchAndFamily = FT_IS_FIXED_WIDTH(face) ? 1 : 2;
  if (auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA))) {
    if (hhea->caret_Slope_Rise != 0 || hhea->caret_Slope_Run != 0)
      m.ptlCaret = POINTL{hhea->caret_Slope_Run, hhea->caret_Slope_Rise};
  }
}

// Loads into the face's single glyph slot, overwriting the glyph loaded before. The caller holds
// the font's mutex and copies what it needs before the next load.
bool LoadGlyph(EngineFont* font, HGLYPH glyph, FT_Int32 flags) {
  return glyph < static_cast<HGLYPH>(font->face->num_glyphs) && FT_Load_Glyph(font->face, glyph, flags) == 0;
}

// The 1-bit image of the loaded glyph as a GLYPHBITS record.
std::vector<uint8_t> Bits(FT_GlyphSlot slot) {
  const FT_Bitmap& bitmap = slot->bitmap;
  uint32_t rowBytes = (bitmap.width + 7) / 8;
  // At least one image byte, so a blank glyph such as a space still gives a non-empty record;
  // Glyph takes an empty one to mean not rendered yet.
  std::vector<uint8_t> record(offsetof(GLYPHBITS, aj) + std::max<size_t>(1, rowBytes * bitmap.rows));
  auto* bits = reinterpret_cast<GLYPHBITS*>(record.data());
  // bitmap_top counts upwards from the baseline, the record's origin downwards.
  bits->ptlOrigin = POINTL{slot->bitmap_left, -slot->bitmap_top};
  bits->sizlBitmap = SIZEL{static_cast<int32_t>(bitmap.width), static_cast<int32_t>(bitmap.rows)};
  for (uint32_t row = 0; row < bitmap.rows; ++row) {
    // FreeType may pad its rows, the record does not: a 9 pixel wide row with a pitch of 4 gives 2
    // bytes. The cast keeps the product signed, as a pitch can be negative.
    std::memcpy(bits->aj + row * rowBytes, bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch, rowBytes);
  }
  return record;
}

// State of one outline walk. `last` is the current point, which FreeType does not pass to the
// curve callbacks but the quadratic conversion needs.
struct OutlineSink {
  PATHOBJ* path;
  POINTFIX last;
};

POINTFIX Point(const FT_Vector* v) { return POINTFIX{Fix26(v->x), -Fix26(v->y)}; }

// The loaded glyph's outline as a path in 28.4 device units (y down).
PATHOBJ* OutlinePath(FT_GlyphSlot slot) {
  PATHOBJ* path = EngCreatePath();
  if (path == nullptr) return nullptr;
  OutlineSink sink{path, {}};
  // Zeroed shift and delta leave the coordinates as they are. Each callback returns 0 to go on;
  // any other value ends the walk and fails the whole path.
  FT_Outline_Funcs funcs{};
  funcs.move_to = [](const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    PATHOBJ_bCloseFigure(s->path);  // the previous contour, if any
    s->last = Point(to);
    return PATHOBJ_bMoveTo(s->path, s->last) ? 0 : 1;
  };
  funcs.line_to = [](const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    s->last = Point(to);
    return PATHOBJ_bPolyLineTo(s->path, &s->last, 1) ? 0 : 1;
  };
  funcs.conic_to = [](const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    // Along one axis, a start of 0, control of 30 and end of 60 give the control points 20 and 40.
    POINTFIX c = Point(control), e = Point(to);
    // The quadratic as a cubic: control points two thirds towards the control.
    POINTFIX points[3] = {{s->last.x + 2 * (c.x - s->last.x) / 3, s->last.y + 2 * (c.y - s->last.y) / 3},
                          {e.x + 2 * (c.x - e.x) / 3, e.y + 2 * (c.y - e.y) / 3},
                          e};
    s->last = e;
    return PATHOBJ_bPolyBezierTo(s->path, points, 3) ? 0 : 1;
  };
  funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    POINTFIX points[3] = {Point(c1), Point(c2), Point(to)};
    s->last = points[2];
    return PATHOBJ_bPolyBezierTo(s->path, points, 3) ? 0 : 1;
  };
  // A glyph that is not an outline, or a walk that stopped early, gives null rather than a partial
  // path.
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || FT_Outline_Decompose(&slot->outline, &funcs, &sink) != 0) {
    EngDeletePath(path);
    return nullptr;
  }
  // No further move follows the last contour to close it.
  PATHOBJ_bCloseFigure(path);
  return path;
}

// Finds or builds the cache entry, adding the bits or the path when a mode first asks for it. The
// caller holds the font's mutex. A failed rendering returns null but keeps the metrics, so a later
// call tries again.
GlyphEntry* Glyph(EngineFont* font, HGLYPH glyph, uint32_t mode) {
  auto& entry = font->glyphs[glyph];
  if (!entry) {
    if (!LoadGlyph(font, glyph, FT_LOAD_DEFAULT)) {
      // The lookup above inserted a null entry. It must not stay, because the font's destructor
      // dereferences each one.
      font->glyphs.erase(glyph);
      return nullptr;
    }
    entry = std::make_unique<GlyphEntry>();
    FT_GlyphSlot slot = font->face->glyph;
    GLYPHDATA& d = entry->data;
    d.hg = glyph;
    // On a turned font the advance is a vector and fxD its length: (192, 256) in 26.6 gives 320,
    // which is 80 in 28.4 or 5 pixels.
    d.fxD = Fix26(static_cast<FT_Pos>(std::hypot(slot->advance.x, slot->advance.y)));
    d.ptqD = POINTFIX{Fix26(slot->advance.x), -Fix26(slot->advance.y)};
    d.fxA = Fix26(slot->metrics.horiBearingX);
    d.fxAB = Fix26(slot->metrics.horiBearingX + slot->metrics.width);
    d.fxInkTop = -Fix26(slot->metrics.horiBearingY);
    // Downwards from the baseline: a height of 768 and a bearing of 640 leave 128, so the ink ends
    // 2 pixels below it.
    d.fxInkBottom = Fix26(slot->metrics.height - slot->metrics.horiBearingY);
    d.rclInk = RECTL{Round26(slot->metrics.horiBearingX), -Round26(slot->metrics.horiBearingY),
                     Round26(slot->metrics.horiBearingX + slot->metrics.width),
                     Round26(slot->metrics.height - slot->metrics.horiBearingY)};
  }
  if (mode == FO_GLYPHBITS && entry->bits.empty()) {
    if (!LoadGlyph(font, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME)) return nullptr;
    entry->bits = Bits(font->face->glyph);
    entry->data.gdfBits = reinterpret_cast<GLYPHBITS*>(entry->bits.data());
  }
  if (mode == FO_PATHOBJ && entry->path == nullptr) {
    // An embedded bitmap would be loaded in place of the outline that OutlinePath needs.
    if (!LoadGlyph(font, glyph, FT_LOAD_NO_BITMAP)) return nullptr;
    entry->path = OutlinePath(font->face->glyph);
    entry->data.ppoPath = entry->path;
    if (entry->path == nullptr) return nullptr;
  }
  return entry.get();
}

// The engine's identity of a font file: one number per path, for the life of
// the process, as a file handle would be.
uintptr_t FileIdentity(const std::string& path) {
  static std::mutex mutex;
  static std::map<std::string, uintptr_t> files;
  std::lock_guard<std::mutex> hold(mutex);
  // An already known path keeps its number. Nothing is ever erased, so size + 1 is unused and
  // never 0. Paths are compared as text: two spellings of one file get two numbers.
  auto [it, added] = files.emplace(path, files.size() + 1);
  return it->second;
}

}  // namespace

FONTOBJ* EngCreateFont(const std::string& path, uint32_t emPixels, uint32_t dpi) {
  return EngCreateFontEx(path, emPixels, dpi, 0, 0);
}

// Builds a font the caller releases with EngDeleteFont, or returns null. The escapement is in
// tenths of a degree. Whatever was opened before a failure is released by the EngineFont
// destructor.
FONTOBJ* EngCreateFontEx(const std::string& path, uint32_t emPixels, uint32_t dpi, int32_t escapement,
                         uint32_t simulations) {
  if (emPixels == 0 || emPixels > kLargestFontEm || dpi == 0) return nullptr;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  auto font = std::make_unique<EngineFont>();
  // Read whole in one go: a character at a time costs hosts that make many
  // fonts (every job of a print server) most of their time.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  // Covers an empty file as well as a failed tellg, which answers -1.
  if (size <= 0) return nullptr;
  font->file.resize(static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char*>(font->file.data()), size)) return nullptr;
  // Each step needs the one before it. Bitmap-only faces are refused, since the scale below
  // divides by the units per em.
  if (font->file.empty() || FT_Init_FreeType(&font->library) != 0 ||
      FT_New_Memory_Face(font->library, font->file.data(), static_cast<FT_Long>(font->file.size()), 0,
                         &font->face) != 0 ||
      !FT_IS_SCALABLE(font->face) || FT_Set_Pixel_Sizes(font->face, 0, emPixels) != 0) {
    return nullptr;
  }
  FillMetrics(font.get());
  // Every font made gets its own number, even from the same file; iFile is what such fonts share.
  font->iUniq = gFontUniq++;
  font->iTTUniq = font->iUniq;
  font->iFace = 1;
  font->iFile = FileIdentity(path);
  font->flFontType = FO_TYPE_TRUETYPE | (simulations & (FO_SIM_BOLD | FO_SIM_ITALIC));
  font->cxMax = static_cast<uint32_t>(Round26(font->face->size->metrics.max_advance));
  font->sizLogResPpi = SIZEL{static_cast<int32_t>(dpi), static_cast<int32_t>(dpi)};
  // Pixels to points, truncated: 100 pixels at 600 dpi are 12 points.
  font->ulStyleSize = emPixels * 72 / dpi;
  double scale = static_cast<double>(emPixels) / font->face->units_per_EM;
  const double radians = escapement * 3.14159265358979323846 / 1800.0;
  const double c = std::cos(radians), s = std::sin(radians);
  const double slant = (simulations & FO_SIM_ITALIC) != 0 ? 0.2 : 0;
  // Notional space grows downwards like device space: a scale, turned
  // counter-clockwise on the page.
  font->xform = EngCreateXform(scale * c, -scale * s, scale * s, scale * c, 0, 0);
  if (escapement != 0 || slant != 0) {
    // FreeType's y grows upwards: slant, then turn.
    auto fixed = [](double v) { return static_cast<FT_Fixed>(std::lround(v * 65536.0)); };
    // The turn multiplied by the slant, in 16.16. Upright italic gives 1, 0.2, 0, 1, so a point
    // moves right by a fifth of its height. It is set before any glyph is loaded, as cached glyphs
    // are not rendered again.
    FT_Matrix matrix{fixed(c), fixed(c * slant - s), fixed(s), fixed(s * slant + c)};
    FT_Set_Transform(font->face, &matrix, nullptr);
  }
  return font.release();
}

// Frees the cached glyphs too, so strings laid out with this font must not be used afterwards.
void EngDeleteFont(FONTOBJ* font) { delete FontOf(font); }

IFIMETRICS* FONTOBJ_pifi(FONTOBJ* font) { return font != nullptr ? &FontOf(font)->metrics : nullptr; }

// Serves the first glyph alone, whatever the count, and returns 1 or 0. The data belongs to the
// font's cache and lives as long as the font.
uint32_t FONTOBJ_cGetGlyphs(FONTOBJ* font, uint32_t mode, uint32_t count, HGLYPH* glyphs, void** data) {
  if (font == nullptr || glyphs == nullptr || data == nullptr || count == 0) return 0;
  if (mode != FO_GLYPHBITS && mode != FO_PATHOBJ) return 0;
  EngineFont* engine = FontOf(font);
  std::lock_guard<std::mutex> lock(engine->mutex);
  GlyphEntry* entry = Glyph(engine, glyphs[0], mode);
  if (entry == nullptr) return 0;
  *data = &entry->data;
  return 1;
}

XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* font) { return font != nullptr ? FontOf(font)->xform : nullptr; }

// Returns the font's own buffer, not a copy. `length` is left untouched when the result is null.
void* FONTOBJ_pvTrueTypeFontFile(FONTOBJ* font, uint32_t* length) {
  if (font == nullptr || FontOf(font)->file.size() > 0xFFFFFFFF) return nullptr;
  if (length != nullptr) *length = static_cast<uint32_t>(FontOf(font)->file.size());
  return FontOf(font)->file.data();
}

// 0 also stands for a character the font does not map.
HGLYPH EngGlyphOfChar(FONTOBJ* font, char16_t character) {
  if (font == nullptr) return 0;
  std::lock_guard<std::mutex> lock(FontOf(font)->mutex);
  return FT_Get_Char_Index(FontOf(font)->face, character);
}

// Places one glyph per UTF-16 unit, moving a pen by each advance. If a glyph cannot be rendered
// the whole string fails. The result points into the font's cache and must not outlive the font.
STROBJ* EngCreateString(FONTOBJ* font, const std::u16string& text, POINTL origin) {
  if (font == nullptr || text.size() > 0xFFFF) return nullptr;
  EngineFont* engine = FontOf(font);
  auto string = std::make_unique<EngineString>();
  string->text = text;
  std::lock_guard<std::mutex> lock(engine->mutex);
  FIX x = FixFromLong(origin.x);
  FIX y = FixFromLong(origin.y);
  string->positions.reserve(text.size());
  for (char16_t c : text) {
    HGLYPH glyph = 0;
    GlyphEntry* entry = nullptr;
    // Skips both the character lookup and the glyph map for characters seen before.
    if (c < engine->latin.size() && engine->latin[c].entry != nullptr) {
      glyph = engine->latin[c].glyph;
      entry = engine->latin[c].entry;
    } else {
      glyph = FT_Get_Char_Index(engine->face, c);
      entry = Glyph(engine, glyph, FO_GLYPHBITS);
      if (entry == nullptr) return nullptr;
      if (c < engine->latin.size()) engine->latin[c] = {glyph, entry};
    }
    // The position is rounded while the pen keeps its fraction, so errors do not add up: with
    // advances of 88 (5.5 pixels) the glyphs stand at 0, 6 and 11.
    string->positions.push_back(GLYPHPOS{glyph, &entry->data, POINTL{(x + 8) >> 4, (y + 8) >> 4}});
    x += entry->data.ptqD.x;
    y += entry->data.ptqD.y;
  }
  const FT_Size_Metrics& size = engine->face->size->metrics;
  string->cGlyphs = static_cast<uint32_t>(string->positions.size());
  // The pen ended at its starting height; an empty string counts as horizontal too.
  if (y == FixFromLong(origin.y)) string->flAccel |= SO_HORIZONTAL;
  // Taken after the last push_back, when the vector no longer moves.
  string->pgp = string->positions.empty() ? nullptr : string->positions.data();
  string->pwszOrg = string->text.c_str();
  // The descender is negative, so the bottom lies below the baseline: origin 100, ascender 12 and
  // descender -3 pixels span 88 to 103.
  string->rclBkGround = RECTL{origin.x, origin.y - Round26(size.ascender), (x + 8) >> 4,
                              origin.y - Round26(size.descender)};
  return string.release();
}

void EngDeleteString(STROBJ* string) { delete static_cast<EngineString*>(string); }

// Needed before a second pass, as STROBJ_bEnum otherwise reports no glyphs.
void STROBJ_vEnumStart(STROBJ* string) {
  if (string != nullptr) static_cast<EngineString*>(string)->enumerated = false;
}

// The result 0 means that no further batch follows, not that this one is empty: callers must use
// the count even then. With a null argument the outputs stay untouched.
int32_t STROBJ_bEnum(STROBJ* string, uint32_t* count, GLYPHPOS** positions) {
  if (string == nullptr || count == nullptr || positions == nullptr) return 0;
  auto* engine = static_cast<EngineString*>(string);
  // All positions come in one batch.
  *count = engine->enumerated ? 0 : string->cGlyphs;
  *positions = engine->enumerated ? nullptr : string->pgp;
  engine->enumerated = true;
  return 0;
}

uint32_t STROBJ_dwGetCodePage(STROBJ* string) {
  return string != nullptr ? static_cast<EngineString*>(string)->codePage : kEngineAnsiCodePage;
}

void EngSetStringCodePage(STROBJ* string, uint32_t codePage) {
  if (string != nullptr) static_cast<EngineString*>(string)->codePage = codePage;
}
